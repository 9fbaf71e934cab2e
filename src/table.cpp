#include "table.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "bytes.hpp"
#include "lookahead.hpp"
#include "sys.hpp"

namespace slova {

// The two forms of a slot stay apart only while no word byte, folded, can be
// a marker (0x10..0x1F) or 0x00.
static_assert([] {
    for (unsigned c = 0; c < 256; ++c)
        if (is_word(static_cast<unsigned char>(c)) && fold(static_cast<unsigned char>(c)) < 0x20) return false;
    return true;
}());

const std::uint64_t hash_seed = sys::random_seed();

constinit Table::Slot Table::no_slots[1 + probe_slots] = {};

bool Table::stored_is(Slot slot, const WordKey& key, std::string_view word) const noexcept {
    const Arena::Stored s = stored().at(ref_in(slot));
    if (s.size != word.size()) return false;
    // The key holds the first 16 bytes folded: most words are decided there.
    if (fold8(detail::load_upto8(s.data, s.size, s.limit)) != key.k0) return false;
    if (fits_half(s.size)) return true;
    if (fold8(detail::load_upto8(s.data + 8, s.size - 8, s.limit)) != key.k1) return false;
    return fits_key(s.size) || fold_equal({s.data, s.size}, word);
}

std::size_t Table::find(const WordKey& key, std::string_view word) const noexcept {
    const Slot* const all = slots();
    std::size_t at = home(key.hash);
    if (is_upto8(word.size())) {
        for (;; at = (at + 1) & mask_)
            if (const Slot slot = all[at]; slot == key.k0 || slot == 0) return at;
    }
    const Slot tag = long_tag(key);
    if (is_upto16(word.size())) {
        for (;; at = (at + 1) & mask_) {
            const Slot slot = all[at];
            if (slot == 0) return at;
            if ((slot & long_mask) == tag && record_is_upto16(stored().address_stored(ref_in(slot)), key, word.size())) return at;
        }
    }
    for (;; at = (at + 1) & mask_) {
        const Slot slot = all[at];
        if (slot == 0) return at;
        if ((slot & long_mask) == tag && stored_is(slot, key, word)) return at;
    }
}

bool Table::add(const WordKey& key, std::string_view word) {
    std::size_t at = 0;
    if (capacity_ != 0) {
        at = find(key, word);
        if (slots()[at] != 0) return false;
    }
    // Grown before the word is stored, so that a failure leaves the table as
    // it was.
    if (size() + 1 > most_words()) {
        grow();
        at = find(key, word);
    }
    const Arena::Ref ref = words_.append(word, key.hash);
    slots()[at] = slot_of(key, word.size(), ref, at);
    return true;
}

void Table::add_all(const WordList& words) {
    struct Waiting {
        std::string_view word;
        WordKey key;
    };
    Lookahead<Waiting> ahead;
    const auto use = [&](const Waiting& w) { add(w.key, w.word); };
    words.for_each_stored([&](const Arena::Stored& w) {
        const WordKey key = key_of(w);
        prefetch(key);
        ahead.push({{w.data, w.size}, key}, use);
    });
    ahead.drain(use);
}

// The other table's records are spliced after these and walked where they
// stand: a word this table has is dropped, and the others moved down over
// the dropped ones and indexed, each before the next is looked up.
void Table::add_all(Table&& other) {
    reserve(size() + other.size());
    const std::size_t first = words_.block_count();
    words_.append(std::move(other.words_));
    other.clear_index();
    // The keys of the records ahead, made as their slots are prefetched.
    constexpr std::size_t distance = 16;
    WordKey keys[2 * distance];
    std::size_t made = 0;
    std::size_t taken = 0;
    words_.keep_if(
        first, distance,
        [&](const Arena::Stored& w) {
            const WordKey key = key_of(w);
            prefetch(key);
            keys[made++ % (2 * distance)] = key;
        },
        [&](const Arena::Stored& w, Arena::Ref ref) {
            const WordKey& key = keys[taken++ % (2 * distance)];
            const std::string_view word{w.data, w.size};
            const std::size_t at = find(key, word);
            if (slots()[at] != 0) return false;
            slots()[at] = slot_of(key, word.size(), ref, at);
            return true;
        });
}

// The words are stored already: each only takes its slot, which is free.
void Table::add_new(WordList&& words) {
    reserve(size() + words.size());
    const std::size_t first = words_.block_count();
    words_.append(std::move(words));
    struct Waiting {
        Arena::Ref ref;
        std::string_view word;
        WordKey key;
    };
    Lookahead<Waiting> ahead;
    const auto place = [&](const Waiting& w) {
        const std::size_t at = find(w.key, w.word);
        slots()[at] = slot_of(w.key, w.word.size(), w.ref, at);
    };
    stored().for_each_record(
        [&](Arena::Ref ref, const Arena::Stored& w) {
            const WordKey key = key_of(w);
            prefetch(key);
            ahead.push({ref, {w.data, w.size}, key}, place);
        },
        first);
    ahead.drain(place);
}

void Table::reserve(std::size_t words) {
    if (most_words() >= words) return;
    std::size_t capacity = std::max<std::size_t>(1024, capacity_ * 2);
    while (most_words_in(capacity) < words) capacity *= 2;
    rebuild(capacity);
}

// Rebuilds the slots in an array of `capacity`, a larger power of two,
// reading the old slots in order: since a home is the hash's top bits, their
// new homes come in nearly the same order, so both arrays are walked almost
// in sequence (written at random, an array larger than the caches costs a
// miss and a write-back a slot). A short word's slot is all of its key, so
// its hash is made again from the slot alone. A long word's new home is its
// old one, its slot less its distance, followed by the hash bits the
// doubling adds, which its tag holds once the array is large; otherwise, or
// with its distance not known, its hash is read from its stored record
// (kept there past 16 bytes, made again from the bytes up to 16), fetched a
// few slots ahead.
void Table::rebuild(std::size_t capacity) {
    // Slots are read before they are written.
    Zeroed grown{(capacity + probe_slots) * sizeof(Slot), Zeroed::Written{}};
    Slot* const all = static_cast<Slot*>(grown.get());
    const auto bits = static_cast<unsigned>(std::countr_zero(capacity));
    const unsigned shift = 64 - bits;
    const auto place = [&](Slot slot, std::size_t home_at) {
        std::size_t at = home_at;
        while (all[at] != 0) at = (at + 1) & (capacity - 1);
        all[at] = is_long(slot) ? with_distance(slot, (at - home_at) & (capacity - 1)) : slot;
    };
    Lookahead<Slot> ahead;
    const auto place_long = [&](const Slot& slot) {
        place(slot, static_cast<std::size_t>(key_of(stored().at(ref_in(slot))).hash >> shift));
    };
    // The home's new bits are hash bits [64 - bits, 64 - old_bits), in the
    // tag while they lie at or above tag_from; the old ones at or below its
    // top, which large_from sets.
    const auto old_bits = static_cast<unsigned>(std::countr_zero(capacity_));
    const bool from_tag = capacity_ >= large_from && 64 - bits >= tag_from;
    const unsigned added = bits - old_bits;
    const unsigned added_at = tag_shift + (64 - bits - tag_from);
    const Slot* const old = slots();
    for (std::size_t k = 0; k < capacity_; ++k) {
        const Slot slot = old[k];
        if (slot == 0) continue;
        if (is_long(slot)) {
            if (const auto distance = static_cast<std::size_t>((slot & distance_mask) >> marker_shift);
                from_tag && distance < far) {
                const std::size_t old_home = (k - distance) & mask_;
                place(slot,
                      old_home << added | static_cast<std::size_t>((slot >> added_at) & ((Slot{1} << added) - 1)));
                continue;
            }
            // Its record's length and first 16 bytes, across two lines at most.
            const char* const record = stored().address_stored(ref_in(slot));
            __builtin_prefetch(record);
            __builtin_prefetch(record + Arena::readable);
            ahead.push(slot, place_long);
            continue;
        }
        place(slot, static_cast<std::size_t>((hash_of(slot, 0) & hash_mask_) >> shift));
    }
    ahead.drain(place_long);

    slots_ = std::move(grown);
    slots_at_ = all;
    capacity_ = capacity;
    mask_ = capacity - 1;
    shift_ = shift;
}

Table& Table::operator=(Table&& other) noexcept {
    slots_ = std::move(other.slots_);
    slots_at_ = std::exchange(other.slots_at_, no_slots);
    capacity_ = std::exchange(other.capacity_, 0);
    mask_ = std::exchange(other.mask_, 0);
    shift_ = std::exchange(other.shift_, 63);
    hash_mask_ = other.hash_mask_;
    dense_ = other.dense_;
    words_ = std::move(other.words_);
    return *this;
}

WordList Table::take_words() noexcept {
    WordList words = std::move(words_);
    del();
    return words;
}

void Table::clear_index() noexcept {
    // With no words, no slot is taken.
    if (capacity_ != 0) std::memset(slots(), 0, (capacity_ + probe_slots) * sizeof(Slot));
}

void Table::clear(std::size_t keep) noexcept {
    if (size() != 0) clear_index();
    words_.clear(keep);
}

void Table::del() noexcept {
    slots_ = Zeroed{};
    slots_at_ = no_slots;
    capacity_ = 0;
    mask_ = 0;
    shift_ = 63;
    words_.release();
}

}  // namespace slova
