#include "table.hpp"

#include <algorithm>
#include <limits>
#include <new>

namespace slova {

namespace {
constexpr std::size_t inline_length = 8;
}  // namespace

std::size_t Table::find(const WordKey& key, std::string_view slovo) const noexcept {
    const std::uint32_t meta = meta_of(key, slovo.size());
    const std::size_t mask = capacity_ - 1;
    const Slot* const all = slots();
    for (std::size_t at = home(key.hash);; at = (at + 1) & mask) {
        const Slot& slot = all[at];
        if (slot.entry == 0) return at;
        if (slot.k0 == key.k0 && slot.meta == meta &&
            (slovo.size() <= inline_length || fold_equal(s_[slot.entry - 1], slovo)))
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
    if (s_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) throw std::bad_alloc();
    s_.push_back(words_.store(slovo));
    // Keep the load at most 3/4, so probe runs stay short.
    if (s_.size() * 4 > capacity_ * 3) {
        try {
            grow();
        } catch (...) {
            s_.pop_back();
            throw;
        }
        return;  // the rebuilt slots hold the new word already
    }
    slots()[at] = {key.k0, meta_of(key, slovo.size()), static_cast<std::uint32_t>(s_.size())};
}

void Table::add_all(const Table& other) {
    // In batches, every slot of a batch prefetched before the first lookup,
    // so that the cache misses of a large table overlap.
    constexpr std::size_t batch = 16;
    WordKey keys[batch];
    const auto words = other.s();
    for (std::size_t at = 0; at < words.size(); at += batch) {
        const std::size_t n = std::min(batch, words.size() - at);
        for (std::size_t k = 0; k < n; ++k) {
            keys[k] = make_key(words[at + k]);
            prefetch(keys[k]);
        }
        for (std::size_t k = 0; k < n; ++k) add(keys[k], words[at + k]);
    }
}

// Rebuilds the slots from the entries, in their order: the stored words are
// read in sequence, and the new slots prefetched in batches.
void Table::grow() {
    const std::size_t capacity = std::max<std::size_t>(1024, capacity_ * 2);
    Zeroed bigger_block{capacity * sizeof(Slot)};
    slots_ = std::move(bigger_block);
    capacity_ = capacity;
    mask_ = capacity - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    const std::size_t mask = capacity - 1;
    Slot* const all = slots();

    constexpr std::size_t batch = 16;
    WordKey keys[batch];
    for (std::size_t from = 0; from < s_.size(); from += batch) {
        const std::size_t n = std::min(batch, s_.size() - from);
        for (std::size_t k = 0; k < n; ++k) {
            keys[k] = make_key(s_[from + k]);
            prefetch(keys[k]);
        }
        for (std::size_t k = 0; k < n; ++k) {
            std::size_t at = home(keys[k].hash);
            while (all[at].entry != 0) at = (at + 1) & mask;
            all[at] = {keys[k].k0, meta_of(keys[k], s_[from + k].size()), static_cast<std::uint32_t>(from + k + 1)};
        }
    }
}

void Table::del() noexcept {
    s_.clear();
    s_.shrink_to_fit();
    slots_ = Zeroed{};
    capacity_ = 0;
    mask_ = 0;
    shift_ = 63;
    words_.release();
}

}  // namespace slova
