// The stored words, in order of first appearance, each as its length and its
// bytes one after the other: this is the list text.out is written from, so a
// distinct word costs its bytes and one more, with no vector of views beside.
//
// Records sit in blocks that never move. A record is found again by a 40-bit
// reference (block number and offset), which is what the table's slots keep.
// Every block ends in a few spare bytes, so that an 8-byte load anywhere in a
// record stays inside the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "zeroed.hpp"

namespace slova {

class Arena {
public:
    using Ref = std::uint64_t;
    static constexpr unsigned ref_bits = 40;

    // A record of more than this many bytes keeps beside them the hash its
    // word was filed under (the key's two halves are its first 16 bytes),
    // so that a long word is hashed once, however often it is merged,
    // indexed again or moved to a larger table.
    static constexpr std::size_t hashed_above = 16;

    // Copies the bytes, and `hash` with them past hashed_above bytes;
    // throws std::bad_alloc when memory or references run out.
    Ref store(std::string_view bytes, std::uint64_t hash) {
        // A text of millions of new words stores one a word: the common
        // case inline, the bytes copied without a call.
        const std::size_t n = bytes.size();
        if (n < short_copy && !blocks_.empty()) {
            Block& b = blocks_.back();
            if (b.capacity - b.used >= 1 + n) {
                const Ref ref = Ref{blocks_.size() - 1} << offset_bits | b.used;
                char* const p = b.data() + b.used;
                p[0] = static_cast<char>(n);
                copy_short(p + 1, bytes.data(), n);
                written_past(p + 1 + n);
                b.used += 1 + n;
                return ref;
            }
        }
        return store_any(bytes, hash);
    }

    // The stored bytes of a record, the end of its block for bounded loads,
    // and for a word past hashed_above bytes its hash.
    struct Stored {
        const char* data;
        std::size_t size;
        const char* limit;
        std::uint64_t hash = 0;
    };
    Stored at(Ref ref) const noexcept {
        const Block& b = blocks_[static_cast<std::size_t>(ref >> offset_bits)];
        return stored_at(b, b.data() + (ref & offset_mask));
    }

    // Where the record of `ref` is: any value may be given, and one that is
    // no reference gives bytes that may still be read, in the arena or a
    // static record of the empty word. A record's length byte and the
    // `readable` bytes after it may be read.
    const char* address(Ref ref) const noexcept {
        static constexpr char none[1 + spare] = {};
        const std::size_t block = static_cast<std::size_t>(ref >> offset_bits);
        return block < blocks_.size() ? blocks_[block].data() + (ref & offset_mask) : none;
    }
    // The same for a reference store() gave, without the test.
    const char* address_stored(Ref ref) const noexcept {
        return blocks_[static_cast<std::size_t>(ref >> offset_bits)].data() + (ref & offset_mask);
    }

    // Calls use(word) for each record in order: the walk the listing and the
    // merges take. Each word's storage may
    // be read 16 bytes from its start whatever its length (the spare bytes).
    template <class Use>
    void for_each(Use&& use) const {
        for_each_stored([&](const Stored& s) { use(std::string_view{s.data, s.size}); });
    }
    // The same, each with its block's end: a key made from a stored word
    // up to there reads it in whole 8-byte loads.
    template <class Use>
    void for_each_stored(Use&& use) const {
        for_each_record([&](Ref, const Stored& s) { use(s); });
    }
    // ...and with the reference store() gave it, from block `from_block` on (the
    // first of those another arena's splice brought), for an index made of
    // words stored already.
    template <class Use>
    void for_each_record(Use&& use, std::size_t from_block = 0) const {
        for (std::size_t k = from_block; k < blocks_.size(); ++k) {
            const Block& b = blocks_[k];
            const char* const first = b.data();
            const char* p = first;
            const char* const end = p + b.used;
            while (p < end) {
                const Stored s = stored_at(b, p);
                use(Ref{k} << offset_bits | static_cast<Ref>(p - first), s);
                p = s.data + s.size;
            }
        }
    }
    // Walks the records from block `from_block` on, in order, keeping those
    // for which decide(record, ref) is true, `ref` being where the record
    // stands once kept: each is moved down over those dropped before it in
    // its block, after decide() and before the next record's. ahead(record)
    // is called for each record `ahead_by` records before decide() is.
    // Returns how many records were dropped.
    template <class Ahead, class Decide>
    std::size_t keep_if(std::size_t from_block, std::size_t ahead_by, Ahead&& ahead, Decide&& decide);

    void release() noexcept;
    // Empties the arena, keeping its first blocks up to `keep` bytes for the
    // next records: their memory need not be asked for and faulted in again.
    void clear(std::size_t keep) noexcept;
    // The bytes its records take.
    std::size_t bytes() const noexcept {
        std::size_t n = 0;
        for (const Block& b : blocks_) n += b.used;
        return n;
    }
    // The bytes store() takes for a word of n bytes.
    static constexpr std::size_t record_size(std::size_t n) noexcept {
        return (n < long_mark ? 1 : 1 + sizeof(std::uint64_t)) + (n > hashed_above ? sizeof(std::uint64_t) : 0) + n;
    }
    // For an arena with nothing in it yet: room for `bytes` (up to the
    // largest block) of records in one block of just that size, for words
    // whose sizes are known beforehand.
    void reserve(std::size_t bytes);

    // Moves `other`'s records after these, in their order; `other` is empty
    // afterwards. References into this arena stay good; those into `other`
    // do not. Its blocks are this arena's from the block_count() before on.
    void splice(Arena&& other);
    std::size_t block_count() const noexcept { return blocks_.size(); }

private:
    static constexpr unsigned offset_bits = 21;
    static constexpr Ref offset_mask = (Ref{1} << offset_bits) - 1;
    static constexpr unsigned char long_mark = 0xFF;  // 8 bytes of length follow
    static constexpr std::size_t spare = 16;

public:
    // How many bytes from a word's start may always be read.
    static constexpr std::size_t readable = spare;

private:
    static constexpr std::size_t first_block = std::size_t{4} << 10;
    // Past this, blocks are all of this size, each mapped on its own (zeroed.hpp).
    static constexpr std::size_t largest_block = std::size_t{2} << 20;

    struct Block {
        Zeroed memory;
        std::size_t capacity = 0;  // bytes for records, the spare ones not counted
        std::size_t used = 0;
        char* data() const noexcept { return static_cast<char*>(memory.get()); }
    };
    void add_block(std::size_t at_least);
    Ref store_any(std::string_view bytes, std::uint64_t hash);
    // Copies n < short_copy bytes in at most two overlapping loads and
    // stores a size. A rule of its own, of the bytes this copies inline, not
    // a word's length class.
    static constexpr std::size_t short_copy = 16;
    // The spare bytes after a record written, though the next record may
    // overwrite them: a word is read 16 bytes from its start, and a page
    // first read maps the system's zero page, whose first write then
    // flushes the TLB of every processor the process runs on.
    static void written_past(char* end) noexcept { std::memset(end, 0, spare); }
    static void copy_short(char* to, const char* from, std::size_t n) noexcept {
        if (n >= 8) {
            std::uint64_t a, z;
            std::memcpy(&a, from, 8);
            std::memcpy(&z, from + n - 8, 8);
            std::memcpy(to, &a, 8);
            std::memcpy(to + n - 8, &z, 8);
        } else if (n >= 4) {
            std::uint32_t a, z;
            std::memcpy(&a, from, 4);
            std::memcpy(&z, from + n - 4, 4);
            std::memcpy(to, &a, 4);
            std::memcpy(to + n - 4, &z, 4);
        } else {
            for (std::size_t k = 0; k < n; ++k) to[k] = from[k];
        }
    }
    // The record at p in block b.
    static Stored stored_at(const Block& b, const char* p) noexcept {
        Stored s;
        s.data = record(p, s.size, s.hash);
        s.limit = b.data() + b.capacity + spare;
        return s;
    }
    // The record at p: its bytes, their count in `n`, and past
    // hashed_above bytes their hash in `hash`: a length byte, or long_mark
    // and 8 bytes of length; then the hash, where there is one; then the
    // bytes.
    static const char* record(const char* p, std::size_t& n, std::uint64_t& hash) noexcept {
        n = static_cast<unsigned char>(*p++);
        if (n == long_mark) {
            std::uint64_t len;
            std::memcpy(&len, p, sizeof len);
            n = static_cast<std::size_t>(len);
            p += sizeof len;
        }
        if (n <= hashed_above) return p;
        std::memcpy(&hash, p, sizeof hash);
        return p + sizeof hash;
    }

    std::vector<Block> blocks_;
};

template <class Ahead, class Decide>
std::size_t Arena::keep_if(std::size_t from_block, std::size_t ahead_by, Ahead&& ahead, Decide&& decide) {
    // Where a walk over the records stands: block and offset.
    struct Place {
        std::size_t block;
        std::size_t at;
    };
    const auto settle = [&](Place& p) {
        while (p.block < blocks_.size() && p.at >= blocks_[p.block].used) p = {p.block + 1, 0};
    };
    const auto stored = [&](const Place& p, std::size_t& bytes) {
        const Block& b = blocks_[p.block];
        const char* const start = b.data() + p.at;
        const Stored s = stored_at(b, start);
        bytes = static_cast<std::size_t>(s.data - start) + s.size;
        return s;
    };
    // The lead walk runs ahead_by records ahead, over bytes not moved yet:
    // a record is only ever moved down, within the bytes of those dropped
    // before it and its own.
    Place lead{from_block, 0};
    settle(lead);
    for (std::size_t k = 0; k < ahead_by && lead.block < blocks_.size(); ++k) {
        std::size_t bytes;
        ahead(stored(lead, bytes));
        lead.at += bytes;
        settle(lead);
    }
    std::size_t dropped = 0;
    for (std::size_t k = from_block; k < blocks_.size(); ++k) {
        Block& b = blocks_[k];
        std::size_t kept = 0;
        for (std::size_t at = 0; at < b.used;) {
            std::size_t bytes;
            const Stored s = stored({k, at}, bytes);
            if (lead.block < blocks_.size()) {
                std::size_t lead_bytes;
                ahead(stored(lead, lead_bytes));
                lead.at += lead_bytes;
                settle(lead);
            }
            if (decide(s, Ref{k} << offset_bits | kept)) {
                if (kept != at) std::memmove(b.data() + kept, b.data() + at, bytes);
                kept += bytes;
            } else {
                ++dropped;
            }
            at += bytes;
        }
        b.used = kept;
    }
    return dropped;
}

}  // namespace slova
