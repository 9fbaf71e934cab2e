// The distinct-word table: every distinct word once, in order of first
// appearance, stored in the form of its first occurrence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "arena.hpp"
#include "fold.hpp"
#include "zeroed.hpp"

namespace slova {

class Table {
public:
    Table() = default;
    // For tests: every word is filed under the hash 0, so that all share one
    // probe run and one tag, and only their bytes tell them apart.
    struct AllCollide {};
    explicit Table(AllCollide) : hash_mask_(0) {}

    // The key this table files `slovo` under.
    WordKey key_of(std::string_view slovo) const noexcept {
        WordKey key = make_key(slovo);
        key.hash &= hash_mask_;
        return key;
    }

    // Enters `slovo` unless an equal word is already there.
    void add(std::string_view slovo) { add(key_of(slovo), slovo); }
    // The same, with the key already made from `slovo`.
    void add(const WordKey& key, std::string_view slovo);

    // Whether a word equal to `slovo` is there. Safe beside other readers.
    bool contains(const WordKey& key, std::string_view slovo) const noexcept {
        return capacity_ != 0 && slots()[find(key, slovo)].entry != 0;
    }

    // Starts bringing the word's slot into the cache, for a lookup soon after.
    // Branch-free on purpose: GCC 12 drops a prefetch behind a test. With no
    // slots yet, this prefetches the null address, which is harmless.
    void prefetch(const WordKey& key) const noexcept {
        __builtin_prefetch(slots() + (home(key.hash) & mask_));
    }

    // Enters all of `other`'s words in its order, as add() one by one would.
    void add_all(const Table& other);

    // The entries in order of first appearance.
    std::span<const std::string_view> s() const noexcept { return s_; }
    // How many entries are in use.
    std::size_t j() const noexcept { return s_.size(); }

    // Releases the stored words; the table is empty afterwards.
    void del() noexcept;

private:
    // Open addressing, linear probing. A word of up to 8 bytes is compared in
    // the slot itself (its folded bytes and length); a longer one by a hash
    // tag and length first, then against its stored bytes.
    struct Slot {
        std::uint64_t k0;     // the first 8 bytes, folded
        std::uint32_t meta;   // length (saturated at 255) << 24 | 24 bits of the hash
        std::uint32_t entry;  // 1 + index into s_, or 0 for a free slot
    };
    static std::uint32_t meta_of(const WordKey& key, std::size_t len) noexcept {
        const auto n = static_cast<std::uint32_t>(len < 255 ? len : 255);
        return n << 24 | static_cast<std::uint32_t>(key.hash >> 40);
    }

    std::size_t home(std::uint64_t hash) const noexcept {
        return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ULL) >> shift_);
    }
    // The slot holding the word, or the free slot where it would go.
    std::size_t find(const WordKey& key, std::string_view slovo) const noexcept;
    void grow();

    Slot* slots() const noexcept { return static_cast<Slot*>(slots_.get()); }

    Zeroed slots_;  // capacity_ slots; all zero is a free slot
    std::size_t capacity_ = 0;
    std::size_t mask_ = 0;  // capacity_ - 1, or 0 with no slots
    unsigned shift_ = 63;   // 64 - log2(capacity_); any valid shift with no slots
    std::uint64_t hash_mask_ = ~std::uint64_t{0};
    std::vector<std::string_view> s_;
    Arena words_;
};

}  // namespace slova
