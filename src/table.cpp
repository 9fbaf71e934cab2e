#include "table.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include "lookup_batch.hpp"
#include "sys.hpp"

namespace slova {

const std::uint64_t hash_seed = sys::random_seed();

namespace {

constexpr std::size_t inline_length = 8;

// Calls use(key, word) for each of `words` in order, in prefetched batches.
template <class Use>
void in_batches(const Table& table, std::span<const std::string_view> words, Use use) {
    LookupBatch batch;
    const auto each = [&](const LookupBatch::Entry& e) { use(e.key, e.word); };
    for (const std::string_view w : words) {
        const WordKey key = table.key_of(w);
        table.prefetch(key);
        if (batch.push(w, key)) batch.drain(each);
    }
    batch.drain(each);
}

}  // namespace

std::size_t Table::find(const WordKey& key, std::string_view slovo) const noexcept {
    const std::uint32_t meta = meta_of(key, slovo.size());
    const std::size_t mask = capacity_ - 1;
    const Slot* const all = slots();
    for (std::size_t at = home(key.hash);; at = (at + 1) & mask) {
        const Slot& slot = all[at];
        if (slot.entry == 0) return at;
        if (slot.k0 == key.k0 && slot.meta == meta &&
            (slovo.size() <= inline_length || fold_equal(words_[slot.entry - 1], slovo)))
            return at;
    }
}

void Table::add(const WordKey& key, std::string_view slovo) {
    std::size_t at = 0;
    if (capacity_ != 0) {
        at = find(key, slovo);
        if (slots()[at].entry != 0) return;
    }
    // Entries are numbered in 32 bits: a table that full would need far more
    // memory than any machine has, so it is reported as running out of it.
    if (words_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) throw std::bad_alloc();
    words_.push_back(arena_.store(slovo));
    // Keep the load at most 3/4, so probe runs stay short.
    if (words_.size() * 4 > capacity_ * 3) {
        try {
            grow();
        } catch (...) {
            words_.pop_back();
            throw;
        }
        return;  // the rebuilt slots hold the new word already
    }
    slots()[at] = {key.k0, meta_of(key, slovo.size()), static_cast<std::uint32_t>(words_.size())};
}

void Table::add_all(const Table& other) {
    in_batches(*this, other.words(), [&](const WordKey& key, std::string_view w) { add(key, w); });
}

// Rebuilds the slots from the entries, in their order: the stored words are
// read in sequence.
void Table::grow() {
    const std::size_t capacity = std::max<std::size_t>(1024, capacity_ * 2);
    slots_ = Zeroed{capacity * sizeof(Slot)};
    capacity_ = capacity;
    mask_ = capacity - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    Slot* const all = slots();
    std::uint32_t entry = 0;
    in_batches(*this, words_, [&](const WordKey& key, std::string_view w) {
        std::size_t at = home(key.hash);
        while (all[at].entry != 0) at = (at + 1) & mask_;
        all[at] = {key.k0, meta_of(key, w.size()), ++entry};
    });
}

void Table::del() noexcept {
    words_.clear();
    words_.shrink_to_fit();
    slots_ = Zeroed{};
    capacity_ = 0;
    mask_ = 0;
    shift_ = 63;
    arena_.release();
}

}  // namespace slova
