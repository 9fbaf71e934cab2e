// The distinct-word table: every distinct word once, in order of first
// appearance, stored in the form of its first occurrence.
//
// Layout. The words themselves sit in the table's word list (word_list.hpp),
// in order of first appearance, each as its length and bytes in an arena
// (arena.hpp): walking it is the listing of text.out. The table adds the
// index, an open-addressing array of 8-byte slots, eight to a cache line, in
// one of two forms:
//
//   a word of 1 to 8 bytes, whole:  its bytes folded, zero-padded (the key's k0)
//   any other word:                 a marker nibble, its distance from home,
//                                   a 16-bit tag, its 40-bit arena reference
//
// No byte of a word is 0x00, so a short word's trailing zeros give its
// length and it needs no length field: one 64-bit compare decides it, without
// leaving the slot's line. That covers most tokens of a text. The marker
// byte, 0x10 to 0x1F, sits where a short word has its 8th byte, which is
// 0x00 or a word byte (0x30 and up), so the forms never meet; its low half
// is the distance (up to 14; 15 when further). The tag (16 bits of the hash)
// passes over other long words without leaving the line; only on a match is
// the stored word read, its first 16 bytes compared, folded, with the key's
// (fold.hpp) in two loads, so that nearly every visit to the arena is a hit.
// 8 bytes a slot keeps the array of a text of millions of distinct words half
// the size of one whose slots also hold a reference beside the bytes. A free slot is 0, which
// neither form can be (the empty word takes the long form).
//
// Probing. A word's home slot is the top bits of its hash (whose last round
// is a multiplication, so those bits depend on all of the word), and a long
// word's tag 16 bits below those of any home in an array smaller than
// large_from; runs are probed linearly, which keeps a miss to one or two
// cache lines. In a larger array the home's lowest bits are the tag's top
// ones, a few, so the tag still tells most words apart, and it holds the
// bits each doubling adds to a home: with the distance, a long word's slot
// gives its new home without a visit to its stored bytes, which in a large
// arena is a miss a word. The hash is seeded per run (fold.hpp), so that no
// text can be made whose words share a run.
//
// Load and growth. At most half the slots are used while the array is small,
// so that nearly every word is in its home slot or the next (at_home), and
// at most 5/8 once it is large, for memory; a Dense table, whose size is
// chosen beforehand, takes up to 3/4 at any size. At 3/4 a new word's probe
// runs some eight slots on average and leaves the lines prefetched for it;
// at 5/8 about four, each slot of a large array a cache miss: there the
// shorter probes repay the memory. Past that the array is doubled and
// rebuilt (grow()), which needs no tombstones since nothing is ever removed.
// Doubling keeps the homes in order, so the old slots are read and the new
// written nearly in sequence. Where no other thread reads the table, its
// growth and the indexing of a list can be spread over threads (spread.hpp):
// the array is split in regions by home, each thread placing the words whose
// homes lie in its own, and the calling thread the few whose probe runs past
// a region's end.
// Large arrays stay on the system's pages (zeroed.cpp says why not huge ones).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "arena.hpp"
#include "fold.hpp"
#include "prefetch.hpp"
#include "spread.hpp"
#include "word_list.hpp"
#include "zeroed.hpp"

namespace slova {

class Table {
public:
    Table() = default;
    Table(Table&& other) noexcept { *this = std::move(other); }
    Table& operator=(Table&& other) noexcept;
    // For tests: every word is filed under the hash 0, so that all share one
    // probe run and one tag, and only their bytes tell them apart.
    struct AllCollide {};
    explicit Table(AllCollide) : hash_mask_(0) {}
    // One that keeps its load at up to 3/4 whatever its size: for memory,
    // where a small table's shorter probes matter less.
    struct Dense {};
    explicit Table(Dense) : dense_(true) {}
    // The index of a list of distinct words, which stay where they are.
    explicit Table(WordList&& words) { add_new(std::move(words)); }
    explicit Table(WordList&& words, const Spread& spread) { add_new(std::move(words), spread); }

    // The key this table files a stored word under, read up to the end of
    // its block; a long one's hash is the one stored with it, from the key
    // it was added with...
    WordKey key_of(const Arena::Stored& word) const noexcept {
        if (word.size > Arena::hashed_above) {
            const WordKey first = make_key(word.data, Arena::hashed_above, word.limit);
            return {first.k0, first.k1, word.hash & hash_mask_};
        }
        WordKey key = make_key(word.data, word.size, word.limit);
        key.hash &= hash_mask_;
        return key;
    }
    // ...and any word.
    WordKey key_of(std::string_view word) const noexcept {
        WordKey key = make_key(word);
        key.hash &= hash_mask_;
        return key;
    }

    // Enters `word` unless an equal word is already there; true if it was new.
    bool add(std::string_view word) { return add(key_of(word), word); }
    // The same, with the key already made from `word`.
    bool add(const WordKey& key, std::string_view word);
    // The same, with the common case inline: a short word found at home.
    bool add_fast(const WordKey& key, std::string_view word) {
        return !at_home(key, word.size()) && add(key, word);
    }
    // The same for a word whose slots and stored word are fetched already
    // (a large table's lookups in bursts): probed inline, so that a word
    // found costs no call; only a new one is entered out of line.
    bool add_probed(const WordKey& key, std::string_view word) {
        const std::size_t at = probe(key, word);
        return slots()[at] == 0 && enter_at(at, key, word);
    }

    // Whether a word equal to `word` is there. Safe beside other readers.
    bool contains(const WordKey& key, std::string_view word) const noexcept {
        return at_home(key, word.size()) || (capacity_ != 0 && slots()[find(key, word)] != 0);
    }
    // The same, probed inline, as add_probed() is.
    bool contains_probed(const WordKey& key, std::string_view word) const noexcept {
        return slots()[probe(key, word)] != 0;
    }

    // Grows now as far as adding up to `words` words in all would, in one
    // rebuild.
    void reserve(std::size_t words);
    // How many more words it takes before it grows.
    std::size_t room() const noexcept { return most_words() - size(); }

    // Enters all of `words` in their order, as add() one by one would.
    void add_all(const WordList& words);
    // The same with `other`'s words moved over instead of copied: those this
    // table has already are dropped from them. `other` is empty afterwards,
    // its index's memory kept.
    void add_all(Table&& other);
    // The same for distinct words none of which is here: they are moved
    // over, not copied, and only indexed.
    void add_new(WordList&& words);

    // reserve() and add_new() with their work on the index spread over
    // threads, for a table no other thread reads meanwhile: the array is
    // split in regions, each word placed by the thread of its home's region
    // while its probe stays there, the few others by this thread after.
    void reserve(std::size_t words, const Spread& spread);
    void add_new(WordList&& words, const Spread& spread) { add_new_spread(std::move(words), nullptr, spread); }
    // The same with each word's hash given, in the list's order, as
    // make_key() made it: each thread then makes the keys of only the words
    // of its own region, not of all of them.
    void add_new(WordList&& words, const std::vector<std::uint64_t>& hashes, const Spread& spread) {
        add_new_spread(std::move(words), hashes.data(), spread);
    }

    // The words in order of first appearance.
    const WordList& words() const noexcept { return words_; }
    // How many distinct words there are.
    std::size_t size() const noexcept { return words_.size(); }
    // The words, the index given up; the table is empty afterwards.
    WordList take_words() noexcept;

    // Releases the index and the stored words; the table is empty afterwards.
    void del() noexcept;
    // Empties the table, keeping its index's memory and up to `keep` bytes
    // of its stored words', for words to come.
    void clear(std::size_t keep) noexcept;

    // From now on the index grows on `spread`'s threads as words are added,
    // where no other thread reads the table while it does: the others wait
    // on the one adding to it.
    void grow_on(const Spread& spread) noexcept { growth_ = spread; }

    // For the tests of its growth: the slots the index has now.
    std::size_t slot_count() const noexcept { return capacity_; }

private:
    // The lookups of many words at a time (lookup.hpp, shares.hpp).
    friend class Lookup;
    friend class Shares;

    // The common case of a lookup, cheap enough to try first everywhere: a
    // short word found in its home slot or the next. False says nothing
    // either way.
    bool at_home(const WordKey& key, std::size_t n) const noexcept { return at_home(homes().of(key, n)); }

    // The same in two steps, for many words at once: where a word's home is
    // and what its slot would hold, made while its key is, and the check
    // later, once the slot is in the cache. A Home is good until the table
    // grows.
    struct Home {
        const std::uint64_t* at;
        std::uint64_t want;
    };
    // The table's slots as they are now, in values of its own, so that a
    // loop over many words need not read the table again after each store.
    class Homes {
    public:
        Home of(const WordKey& key, std::size_t n) const noexcept {
            // For another word this value is no slot's: 0xFF is no word byte.
            // From the length's mask table, the row the key was made with.
            return {at(key), key.k0 | wide_of(n)};
        }
        const std::uint64_t* at(const WordKey& key) const noexcept {
            return first_ + static_cast<std::size_t>(key.hash >> shift_);
        }

    private:
        friend class Table;
        Homes(const std::uint64_t* first, unsigned shift) : first_(first), shift_(shift) {}
        const std::uint64_t* first_;
        unsigned shift_;
    };
    Homes homes() const noexcept { return {slots(), shift_}; }
    static bool at_home(const Home& h) noexcept { return (h.at[0] == h.want) | (h.at[1] == h.want); }

    // The next case, as cheap: a word of 9 to 16 bytes found in its home slot
    // or the next, its stored bytes compared with the key in two loads and
    // no loop. False says nothing either way.
    bool long_at_home(const WordKey& key, std::size_t n) const noexcept {
        const Slot* const at = home_slot(key);
        const Slot tag = long_tag(key);
        // Masks, not a choice: which of the two holds the word follows no pattern.
        const Slot in0 = Slot{0} - static_cast<Slot>((at[0] & long_mask) == tag);
        const Slot in1 = Slot{0} - static_cast<Slot>((at[1] & long_mask) == tag);
        const Slot pick = (at[0] & in0) | (at[1] & in1 & ~in0);
        // For no slot picked, some record or a static one: read, and not
        // taken.
        // Bitwise, so that neither test is a branch.
        return (static_cast<unsigned>(pick != 0) & static_cast<unsigned>(is_upto16(n)) &
                static_cast<unsigned>(record_is_upto16(stored().address(ref_in(pick)), key,
                                                       std::min(n, std::size_t{key_bytes})))) != 0;
    }

    // Starts bringing the word's slot into the cache, for a lookup soon after.
    // Branch-free on purpose: GCC 12 drops a prefetch behind a test.
    void prefetch(const WordKey& key) const noexcept {
        // The slots read from home on may run into the next line.
        const Slot* const at = home_slot(key);
        __builtin_prefetch(at);
        __builtin_prefetch(at + probe_slots - 1);
    }

    // Once the word's slot is in the cache (a while after prefetch()): brings
    // in the stored word its home slot names, if a long word is there, for
    // the comparison a long word's lookup makes. Worth it for every word
    // of a table too large for the caches (large()), and in a smaller one
    // for the words not found at home.
    void fetch_stored(const WordKey& key) const noexcept {
        // The first of the four slots from home with the word's tag, if any:
        // nearly always the word's own.
        const Slot* const at = home_slot(key);
        const Slot tag = long_tag(key);
        Slot pick = 0;
        for (std::size_t k = probe_slots; k-- > 0;) pick = (at[k] & long_mask) == tag ? at[k] : pick;
        // Prefetched, not loaded: a load holds up everything after it until
        // its line arrives. Its length and first 16 bytes, which may run
        // into the next line.
        const char* const record = stored().address(ref_in(pick));
        prefetch_line(record);
        prefetch_line(record + Arena::readable);
    }
    bool large() const noexcept { return capacity_ >= large_from; }

private:
    using Slot = std::uint64_t;
    static constexpr bool little = std::endian::native == std::endian::little;
    // Where the marker byte of the long form is: where a short word has its
    // 8th byte.
    static constexpr unsigned marker_shift = little ? 56 : 0;
    static constexpr unsigned payload_shift = little ? 0 : 8;
    static constexpr Slot ref_mask = (Slot{1} << Arena::ref_bits) - 1;
    // The tag: hash bits tag_from and up, below the home's bits in every
    // array smaller than large_from, and holding the bits that each doubling
    // past it adds to the home.
    static constexpr unsigned tag_bits = 16;
    static constexpr unsigned tag_from = 28;
    static constexpr unsigned large_from_bits = 20;
    static_assert(tag_from + tag_bits == 64 - large_from_bits);
    static constexpr unsigned tag_shift = payload_shift + Arena::ref_bits;
    // The marker's high half and the tag's bits: what a long word's slot is
    // first compared on. The marker's low half is the distance from home.
    static constexpr Slot long_mask = Slot{0xF0} << marker_shift | ((Slot{1} << tag_bits) - 1) << tag_shift;
    static constexpr Slot distance_mask = Slot{0x0F} << marker_shift;
    // A distance of this or more is written as this: not known.
    static constexpr std::size_t far = 15;

    // What a long word's slot holds besides its reference and its distance.
    static Slot long_tag(const WordKey& key) noexcept {
        const Slot tag = (key.hash >> tag_from) & ((Slot{1} << tag_bits) - 1);
        return Slot{0x10} << marker_shift | tag << tag_shift;
    }
    static bool is_long(Slot slot) noexcept {
        const auto marker = static_cast<unsigned>((slot >> marker_shift) & 0xFF);
        return marker - 0x10 < 0x10;
    }
    static Arena::Ref ref_in(Slot slot) noexcept { return (slot >> payload_shift) & ref_mask; }
    // A long word's slot at `distance` slots from its home.
    static Slot with_distance(Slot slot, std::size_t distance) noexcept {
        return (slot & ~distance_mask) | static_cast<Slot>(std::min(distance, far)) << marker_shift;
    }
    Slot slot_of(const WordKey& key, std::size_t n, Arena::Ref ref, std::size_t at) const noexcept {
        if (is_upto8(n)) return key.k0;
        return with_distance(long_tag(key) | ref << payload_shift, (at - home(key.hash)) & mask_);
    }

    // The hash's top bits, as many as the array has slots: below capacity_
    // without a mask. With no slots the shift leaves one bit, and no_slots
    // has room past it.
    std::size_t home(std::uint64_t hash) const noexcept {
        return static_cast<std::size_t>(hash >> shift_);
    }
    // Where the word's home slot is, for the lookups on the table itself
    // (Homes keeps its own copy of the values it is made from).
    const Slot* home_slot(const WordKey& key) const noexcept { return slots() + home(key.hash); }
    // Enters the word, which is not there, in free slot `at`.
    bool enter_at(std::size_t at, const WordKey& key, std::string_view word);
    // The slot holding the word, or the free slot where it would go.
    std::size_t find(const WordKey& key, std::string_view word) const noexcept;
    // The same, inline: for a word of 1 to 16 bytes, whose probe reads only
    // slots and, on a tag that matches, the stored word's first 16 bytes;
    // any other through find_compared().
    std::size_t probe(const WordKey& key, std::string_view word) const noexcept {
        const std::size_t n = word.size();
        const Slot* const all = slots();
        std::size_t at = home(key.hash);
        if (is_upto8(n)) {
            for (;; at = (at + 1) & mask_)
                if (const Slot slot = all[at]; slot == key.k0 || slot == 0) return at;
        }
        if (!is_upto16(n)) return find_compared(key, word);
        const Slot tag = long_tag(key);
        for (;; at = (at + 1) & mask_) {
            const Slot slot = all[at];
            if (slot == 0 || ((slot & long_mask) == tag && record_is_upto16(stored().address_stored(ref_in(slot)), key, n)))
                return at;
        }
    }
    // find() for the empty word and those past 16 bytes: a tag that matches
    // has the stored word compared in full.
    std::size_t find_compared(const WordKey& key, std::string_view word) const noexcept;
    bool stored_is(Slot slot, const WordKey& key, std::string_view word) const noexcept;
    // The same for a word of 9 to 16 bytes, in two loads and no branch: such
    // a word has a length byte of its own, and the record's 16 bytes after
    // it may be read (Arena::readable), whatever record it is.
    static bool record_is_upto16(const char* record, const WordKey& key, std::size_t n) noexcept {
        const std::uint64_t k0 = fold8(detail::load8(record + 1));
        const std::uint64_t k1 = fold8(detail::load8(record + 9) & detail::word_masks[n].k1);
        return (static_cast<unsigned char>(record[0]) == n) & (k0 == key.k0) & (k1 == key.k1);
    }
    // Grown by one word after another, whose records soon fill blocks as
    // large as the old array: that is kept for them (Zeroed).
    void grow() { rebuild(std::max<std::size_t>(1024, capacity_ * 2), growth_, Before::reused); }
    // Every slot free again, the array kept.
    void clear_index() noexcept;
    enum class Before : bool { dropped, reused };  // the array before
    void rebuild(std::size_t capacity, const Spread& spread = Spread{}, Before before = Before::dropped);
    // Calls place(k, slot, home) for each used slot k in [begin, end) of
    // the array, with its home in an array of 2^bits slots.
    template <class Place>
    void rehome(std::size_t begin, std::size_t end, unsigned bits, Place&& place) const;
    void add_new_spread(WordList&& words, const std::uint64_t* hashes, const Spread& spread);
    // Into how many regions an array of `capacity` slots is split on
    // `spread`: 1 where the work is too little to share.
    static unsigned regions_for(std::size_t capacity, const Spread& spread) noexcept;
    // The array doubles once it would hold more than this many words.
    std::size_t most_words() const noexcept { return most_words_in(capacity_); }
    std::size_t most_words_in(std::size_t capacity) const noexcept {
        if (dense_) return capacity / 4 * 3;
        return capacity < large_from ? capacity / 2 : capacity / 8 * 5;
    }
    static constexpr std::size_t large_from = std::size_t{1} << large_from_bits;

    Slot* slots() const noexcept { return slots_at_; }

    // Slots read from a home on without a test for the array's end: that
    // many more than capacity_ are made, and stay free.
    static constexpr std::size_t probe_slots = 4;
    // A table with no slots yet reads these free slots, so that lookups
    // need no test for it: from a home of 0 or 1.
    static constinit Slot no_slots[1 + probe_slots];

    // capacity_ slots, and probe_slots more that stay free, for at_home()
    // and fetch_stored() to read past the last; all zero is a free slot.
    Zeroed slots_;
    Slot* slots_at_ = no_slots;
    std::size_t capacity_ = 0;
    std::size_t mask_ = 0;  // capacity_ - 1, or 0 with no slots
    unsigned shift_ = 63;   // 64 - log2(capacity_); with no slots, a home of 0 or 1
    std::uint64_t hash_mask_ = ~std::uint64_t{0};
    bool dense_ = false;
    Spread growth_{};
    static_assert(Arena::hashed_above == key_bytes, "a long word's key is its first 16 bytes and its hash");
    WordList words_;
    const Arena& stored() const noexcept { return words_.stored(); }
};

}  // namespace slova
