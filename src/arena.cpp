#include "arena.hpp"

#include <algorithm>
#include <new>

namespace slova {

void Arena::reserve(std::size_t bytes) {
    // No larger than an ordinary block: offsets in a block must fit a reference.
    if (blocks_.empty() && bytes != 0 && bytes + spare <= largest_block) {
        add_block(bytes);
        blocks_.back().capacity = bytes;  // the block was made at least that large
    }
}

void Arena::add_block(std::size_t at_least) {
    // References hold the block number beside the offset.
    if (blocks_.size() >= (std::size_t{1} << (ref_bits - offset_bits))) throw std::bad_alloc();
    // Blocks double up to the largest, so that a small text costs a few KiB;
    // a record too large for one gets a block of its own.
    std::size_t bytes = blocks_.empty() ? first_block : std::min(largest_block, (blocks_.back().capacity + spare) * 2);
    if (at_least + spare > bytes) bytes = at_least + spare;
    blocks_.reserve(blocks_.size() + 1);
    Block b;
    b.memory = Zeroed{bytes};
    b.capacity = bytes - spare;
    blocks_.push_back(std::move(b));
}

Arena::Ref Arena::store_any(std::string_view bytes, std::uint64_t hash) {
    const std::size_t n = bytes.size();
    const std::size_t need = record_size(n);
    if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < need) add_block(need);
    Block& b = blocks_.back();
    const Ref ref = Ref{blocks_.size() - 1} << offset_bits | b.used;
    char* p = b.data() + b.used;
    if (n < long_mark) {
        *p++ = static_cast<char>(n);
    } else {
        *p++ = static_cast<char>(long_mark);
        const std::uint64_t len = n;
        std::memcpy(p, &len, sizeof len);
        p += sizeof len;
    }
    if (n > hashed_above) {
        std::memcpy(p, &hash, sizeof hash);
        p += sizeof hash;
    }
    if (n != 0) std::memcpy(p, bytes.data(), n);
    written_past(p + n);
    b.used += need;
    return ref;
}

void Arena::splice(Arena&& other) {
    if (blocks_.size() + other.blocks_.size() > (std::size_t{1} << (ref_bits - offset_bits))) throw std::bad_alloc();
    blocks_.reserve(blocks_.size() + other.blocks_.size());
    for (Block& b : other.blocks_) blocks_.push_back(std::move(b));
    other.release();
}

void Arena::clear(std::size_t keep) noexcept {
    std::size_t kept = 0;
    std::size_t blocks = 0;
    while (blocks < blocks_.size() && kept + blocks_[blocks].capacity <= keep) kept += blocks_[blocks++].capacity;
    blocks_.resize(blocks);
    for (Block& b : blocks_) b.used = 0;
}

void Arena::release() noexcept {
    blocks_.clear();
    blocks_.shrink_to_fit();
}

}  // namespace slova
