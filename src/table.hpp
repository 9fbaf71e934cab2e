// The distinct-word table: every distinct word once, in order of first
// appearance, stored in the form of its first occurrence.
//
// Layout. The words themselves sit in an arena (arena.hpp), in order of first
// appearance, with a vector of views onto them: that vector is the listing of
// text.out, and the entry numbers index it. The index is an open-addressing
// array of 16-byte slots, four to a cache line:
//
//   k0     8 bytes  the word's first 8 bytes, ASCII letters folded, zero-padded
//   meta   4 bytes  length (255 for 255 and more) << 24 | 24 bits of the hash
//   entry  4 bytes  1 + the entry number; 0 marks a free slot
//
// A word of up to 8 bytes is wholly in k0 and the length, so finding it never
// leaves the slot; a longer one must also match the 24-bit tag before its
// stored bytes are compared (fold_equal), so that a comparison nearly always
// means a hit.
//
// Probing. A word's home slot is the top bits of its hash times a constant
// (Fibonacci hashing, so the low bits of a weak hash do not decide); runs are
// probed linearly, which keeps a miss to one or two cache lines. The hash is
// seeded per run (fold.hpp), so that no text can be made whose words share a
// run.
//
// Load and growth. At most 3/4 of the slots are used; past that the array is
// doubled and rebuilt from the entries in order (reading the arena in
// sequence) rather than by moving slots, which needs no tombstones since
// nothing is ever removed. 16 bytes is the smallest slot that keeps short
// words out of the arena and the entry number beside them; 8-byte slots would
// halve the array but send every hit to the arena. Large arrays sit on huge
// pages (zeroed.hpp): they are probed at random.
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

    // The words in order of first appearance.
    std::span<const std::string_view> words() const noexcept { return words_; }
    // How many distinct words there are.
    std::size_t size() const noexcept { return words_.size(); }

    // Releases the stored words; the table is empty afterwards.
    void del() noexcept;

private:
    struct Slot {
        std::uint64_t k0;     // the first 8 bytes, folded
        std::uint32_t meta;   // length (saturated at 255) << 24 | 24 bits of the hash
        std::uint32_t entry;  // 1 + index into words_, or 0 for a free slot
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
    std::vector<std::string_view> words_;
    Arena arena_;
};

}  // namespace slova
