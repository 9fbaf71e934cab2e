#include "table.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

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

namespace {

// Region r of `regions` in an array of `capacity` slots.
struct Region {
    std::size_t begin;
    std::size_t end;
};
Region region(std::size_t capacity, unsigned r, unsigned regions) noexcept {
    return {capacity / regions * r, r + 1 == regions ? capacity : capacity / regions * (r + 1)};
}

// Words a part is given at least, where each walks all of them.
std::size_t words_a_part(const Spread& spread) noexcept { return std::max<std::size_t>(1, spread.slots_a_part() / 4); }

// Words a region's thread names that it left for the calling thread to
// place; past these, that thread walks the region's words itself.
constexpr std::size_t left_named = 256;

}  // namespace

bool Table::stored_is(Slot slot, const WordKey& key, std::string_view word) const noexcept {
    const Arena::Stored s = stored().at(ref_in(slot));
    if (s.size != word.size()) return false;
    // The key holds the first 16 bytes folded: most words are decided there.
    if (fold8(detail::load_upto8(s.data, s.size, s.limit)) != key.k0) return false;
    if (fits_half(s.size)) return true;
    if (fold8(detail::load_upto8(s.data + 8, s.size - 8, s.limit)) != key.k1) return false;
    return fits_key(s.size) || fold_equal({s.data, s.size}, word);
}

std::size_t Table::find(const WordKey& key, std::string_view word) const noexcept { return probe(key, word); }

std::size_t Table::find_compared(const WordKey& key, std::string_view word) const noexcept {
    const Slot* const all = slots();
    const Slot tag = long_tag(key);
    for (std::size_t at = home(key.hash);; at = (at + 1) & mask_) {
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

bool Table::enter_at(std::size_t at, const WordKey& key, std::string_view word) {
    // A word that makes the index grow is probed again in the new one. With
    // no slots yet, most_words() is 0: the first word grows the index here,
    // and the shared free slots are never written.
    if (size() + 1 > most_words()) return add(key, word);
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

void Table::reserve(std::size_t words) { reserve(words, growth_); }

void Table::reserve(std::size_t words, const Spread& spread) {
    if (most_words() >= words) return;
    std::size_t capacity = std::max<std::size_t>(1024, capacity_ * 2);
    while (most_words_in(capacity) < words) capacity *= 2;
    rebuild(capacity, spread);
}

// Every thread walks all of the new words and places those whose home is in
// its region: making a word's key again costs less than the probe it saves
// this thread, and with the hashes given, only the region's words' keys are
// made. A word whose probe would run past the region's end is left for this
// thread, a few of them each by reference, and if more, by a walk over all
// words of that region again.
void Table::add_new_spread(WordList&& words, const std::uint64_t* hashes, const Spread& spread) {
    reserve(size() + words.size(), spread);
    // Each part walks all of the words: a few words are placed faster here.
    const auto regions = static_cast<unsigned>(
        std::min<std::size_t>(regions_for(capacity_, spread), words.size() / words_a_part(spread)));
    if (regions <= 1) {
        add_new(std::move(words));
        return;
    }
    struct Left {
        std::size_t count = 0;
        Arena::Ref refs[left_named];
    };
    struct Waiting {
        Arena::Ref ref;
        std::size_t size;
        WordKey key;
    };
    // Made before the words are appended: what may fail, fails while the
    // table is as it was.
    std::vector<Left> left(regions);
    const std::size_t first = words_.block_count();
    Slot* const all = slots();
    // Calls use(ref, word, key) for each new word whose home lies in `to`.
    const auto each_in = [&](const Region& to, auto&& use) {
        std::size_t k = 0;
        stored().for_each_record(
            [&](Arena::Ref ref, const Arena::Stored& w) {
                if (hashes != nullptr) {
                    const std::size_t h = home(hashes[k++] & hash_mask_);
                    if (h >= to.begin && h < to.end) use(ref, w, key_of(w));
                    return;
                }
                const WordKey key = key_of(w);
                if (const std::size_t h = home(key.hash); h >= to.begin && h < to.end) use(ref, w, key);
            },
            first);
    };
    const std::function<void(unsigned)> part = [&](unsigned r) {
        const Region to = region(capacity_, r, regions);
        Left& l = left[r];
        Lookahead<Waiting> ahead;
        const auto place = [&](const Waiting& w) {
            std::size_t at = home(w.key.hash);
            // A hash given wrong brings a word of another region: left too,
            // so that the hashes can only cost time, never a word.
            const bool here = at >= to.begin;
            while (here && at < to.end && all[at] != 0) ++at;
            if (here && at < to.end)
                all[at] = slot_of(w.key, w.size, w.ref, at);
            else if (l.count < left_named)
                l.refs[l.count++] = w.ref;
            else
                l.count = left_named + 1;
        };
        each_in(to, [&](Arena::Ref ref, const Arena::Stored& w, const WordKey& key) {
            prefetch(key);
            ahead.push({ref, w.size, key}, place);
        });
        ahead.drain(place);
    };
    words_.append(std::move(words));
    spread.run(regions, part);
    const auto place_anywhere = [&](Arena::Ref ref, const Arena::Stored& w, const WordKey& key) {
        const std::size_t at = find(key, {w.data, w.size});
        if (all[at] == 0) all[at] = slot_of(key, w.size, ref, at);
    };
    for (unsigned r = 0; r < regions; ++r) {
        const Left& l = left[r];
        if (l.count <= left_named) {
            for (std::size_t k = 0; k < l.count; ++k) {
                const Arena::Stored w = stored().at(l.refs[k]);
                place_anywhere(l.refs[k], w, key_of(w));
            }
            continue;
        }
        // Too many left to name: each word of the region found or placed.
        each_in(region(capacity_, r, regions), place_anywhere);
    }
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
template <class Place>
void Table::rehome(std::size_t begin, std::size_t end, unsigned bits, Place&& place) const {
    const unsigned shift = 64 - bits;
    struct Waiting {
        std::size_t k;
        Slot slot;
    };
    Lookahead<Waiting> ahead;
    const auto place_long = [&](const Waiting& w) {
        place(w.k, w.slot, static_cast<std::size_t>(key_of(stored().at(ref_in(w.slot))).hash >> shift));
    };
    // The home's new bits are hash bits [64 - bits, 64 - old_bits), in the
    // tag while they lie at or above tag_from; the old ones at or below its
    // top, which large_from sets.
    const auto old_bits = static_cast<unsigned>(std::countr_zero(capacity_));
    const bool from_tag = capacity_ >= large_from && 64 - bits >= tag_from;
    const unsigned added = bits - old_bits;
    const unsigned added_at = tag_shift + (64 - bits - tag_from);
    const Slot* const old = slots();
    for (std::size_t k = begin; k < end; ++k) {
        const Slot slot = old[k];
        if (slot == 0) continue;
        if (is_long(slot)) {
            if (const auto distance = static_cast<std::size_t>((slot & distance_mask) >> marker_shift);
                from_tag && distance < far) {
                const std::size_t old_home = (k - distance) & mask_;
                place(k, slot,
                      old_home << added | static_cast<std::size_t>((slot >> added_at) & ((Slot{1} << added) - 1)));
                continue;
            }
            // Its record's length and first 16 bytes, across two lines at most.
            const char* const record = stored().address_stored(ref_in(slot));
            __builtin_prefetch(record);
            __builtin_prefetch(record + Arena::readable);
            ahead.push({k, slot}, place_long);
            continue;
        }
        place(k, slot, static_cast<std::size_t>((hash_of(slot, 0) & hash_mask_) >> shift));
    }
    ahead.drain(place_long);
}

unsigned Table::regions_for(std::size_t capacity, const Spread& spread) noexcept {
    return static_cast<unsigned>(std::clamp<std::size_t>(capacity / spread.slots_a_part(), 1, spread.threads()));
}

void Table::rebuild(std::size_t capacity, const Spread& spread, Before before) {
    const unsigned regions = regions_for(capacity, spread);
    // Slots are read before they are written: made present first, by each
    // region's thread where there are regions.
    const std::size_t bytes = (capacity + probe_slots) * sizeof(Slot);
    Zeroed grown = regions > 1 ? Zeroed{bytes} : Zeroed{bytes, Zeroed::Written{}};
    Slot* const all = static_cast<Slot*>(grown.get());
    const auto bits = static_cast<unsigned>(std::countr_zero(capacity));
    const auto place = [&](std::size_t, Slot slot, std::size_t home_at) {
        std::size_t at = home_at;
        while (all[at] != 0) at = (at + 1) & (capacity - 1);
        all[at] = is_long(slot) ? with_distance(slot, (at - home_at) & (capacity - 1)) : slot;
    };
    if (regions > 1) {
        // Old slots r of `regions` have their new homes in region r of the
        // new array, nearly all: those that do not, or whose probe would run
        // past its end, are left where they are, and placed after. Each
        // placed one is cleared, so that only those left are found again.
        struct Left {
            std::size_t first = SIZE_MAX;
            std::size_t last = 0;
        };
        std::vector<Left> left(regions);
        Slot* const old = slots();
        spread.run(regions, [&](unsigned r) {
            const Region from = region(capacity_, r, regions);
            const Region to = region(capacity, r, regions);
            grown.written(to.begin * sizeof(Slot),
                          (to.end - to.begin + (r + 1 == regions ? probe_slots : 0)) * sizeof(Slot));
            Left& l = left[r];
            rehome(from.begin, from.end, bits, [&](std::size_t k, Slot slot, std::size_t home_at) {
                std::size_t at = home_at >= to.begin && home_at < to.end ? home_at : to.end;
                while (at < to.end && all[at] != 0) ++at;
                if (at == to.end) {
                    l.first = std::min(l.first, k);
                    l.last = std::max(l.last, k);
                    return;
                }
                all[at] = is_long(slot) ? with_distance(slot, at - home_at) : slot;
                old[k] = 0;
            });
        });
        for (const Left& l : left)
            if (l.first <= l.last) rehome(l.first, l.last + 1, bits, place);
    } else {
        rehome(0, capacity_, bits, place);
    }

    if (before == Before::reused) slots_.give_up_for_reuse();
    slots_ = std::move(grown);
    slots_at_ = all;
    capacity_ = capacity;
    mask_ = capacity - 1;
    shift_ = 64 - bits;
}

Table& Table::operator=(Table&& other) noexcept {
    slots_ = std::move(other.slots_);
    slots_at_ = std::exchange(other.slots_at_, no_slots);
    capacity_ = std::exchange(other.capacity_, 0);
    mask_ = std::exchange(other.mask_, 0);
    shift_ = std::exchange(other.shift_, 63);
    hash_mask_ = other.hash_mask_;
    dense_ = other.dense_;
    growth_ = other.growth_;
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
