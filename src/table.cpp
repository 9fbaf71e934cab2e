#include "table.hpp"

#include <algorithm>
#include <limits>
#include <new>

namespace slova {

namespace {
constexpr std::size_t inline_length = 16;

std::uint32_t saturated(std::size_t n) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}
}  // namespace

std::size_t Table::find(const WordKey& key, std::string_view slovo) const noexcept {
    const std::uint32_t len = saturated(slovo.size());
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = home(key.hash);; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.entry == 0) return at;
        if (slot.k0 == key.k0 && slot.k1 == key.k1 && slot.len == len &&
            (slovo.size() <= inline_length || fold_equal(s_[slot.entry - 1], slovo)))
            return at;
    }
}

void Table::add(const WordKey& key, std::string_view slovo) {
    std::size_t at = 0;
    if (!slots_.empty()) {
        at = find(key, slovo);
        if (slots_[at].entry != 0) return;
    }
    // Entries are numbered in 32 bits: a table that full would need far more
    // memory than any machine has, so it is reported as running out of it.
    if (s_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) throw std::bad_alloc();
    // Keep the load at most 7/10, so probe runs stay short.
    if ((s_.size() + 1) * 10 > slots_.size() * 7) {
        grow();
        at = home(key.hash);
        while (slots_[at].entry != 0) at = (at + 1) & (slots_.size() - 1);
    }
    s_.push_back(words_.store(slovo));
    slots_[at] = {key.k0, key.k1, saturated(slovo.size()), static_cast<std::uint32_t>(s_.size())};
}

void Table::grow() {
    const std::size_t capacity = std::max<std::size_t>(1024, slots_.size() * 2);
    std::vector<Slot> bigger(capacity, Slot{0, 0, 0, 0});
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    const std::size_t mask = capacity - 1;
    for (const Slot& slot : slots_) {
        if (slot.entry == 0) continue;
        const std::uint64_t hash = slot.len <= inline_length ? short_hash(slot.k0, slot.k1, slot.len)
                                                             : make_key(s_[slot.entry - 1]).hash;
        std::size_t at = home(hash);
        while (bigger[at].entry != 0) at = (at + 1) & mask;
        bigger[at] = slot;
    }
    slots_ = std::move(bigger);
}

void Table::del() noexcept {
    s_.clear();
    s_.shrink_to_fit();
    slots_.clear();
    slots_.shrink_to_fit();
    shift_ = 64;
    words_.release();
}

}  // namespace slova
