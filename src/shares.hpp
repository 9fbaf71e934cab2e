// The words merged from chunks, split by hash into shares, so that many
// threads can merge at once: each share is entered by one thread, chunk
// after chunk in their order, and a chunk's words new to its share are
// marked where they stand in the chunk. The merging thread then lists the
// marked words chunk by chunk, which keeps the order of first appearance
// without a lookup of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "arena.hpp"
#include "table.hpp"

namespace slova {

class Shares {
public:
    explicit Shares(unsigned count) : tables_(count) {}

    unsigned count() const noexcept { return static_cast<unsigned>(tables_.size()); }

    // A chunk's words sorted by share, and which of them were new to their
    // share once entered. Words are named by their place in the chunk's
    // list, their ordinal.
    struct Sorted {
        std::vector<Arena::Ref> refs;         // by ordinal
        std::vector<std::uint32_t> ordinals;  // grouped by share, each share's in order
        std::vector<std::size_t> begin;       // share s's from begin[s] to begin[s + 1]
        std::vector<char> fresh;              // by ordinal: new to the merged words
        std::vector<std::uint64_t> hashes;    // by ordinal, of those new: their keys'
    };

    // Sorts the words of `chunk` by share. Throws std::bad_alloc.
    void sort(const Table& chunk, Sorted& into) const;

    // Enters into share `s` that share's words of `chunk`, marking those it
    // lacked. One thread a share at a time; shares apart may be entered at
    // once. Throws std::bad_alloc.
    void enter(unsigned s, const Table& chunk, Sorted& sorted);

    // Empties share `s`, keeping its index's memory: its words went on.
    void clear(unsigned s) noexcept { tables_[s].clear(0); }

private:
    // The hash's lowest bits: a share's table finds its homes and tags in
    // the top ones, which then still tell its words apart.
    unsigned share_of(const WordKey& key) const noexcept {
        return static_cast<unsigned>(((key.hash & 0xFFFF) * tables_.size()) >> 16);
    }

    std::vector<Table> tables_;
};

}  // namespace slova
