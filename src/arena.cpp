#include "arena.hpp"

#include <cstring>

namespace slova {

std::string_view Arena::store(std::string_view bytes) {
    const std::size_t n = bytes.size();
    if (n == 0) return {};
    if (n > left_) {
        // A word longer than a block gets a block of its own, so the current
        // block's free space is not wasted on it.
        if (n > block_size / 4) {
            auto own = std::make_unique_for_overwrite<char[]>(n);
            std::memcpy(own.get(), bytes.data(), n);
            blocks_.push_back(std::move(own));
            return {blocks_.back().get(), n};
        }
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size));
        next_ = blocks_.back().get();
        left_ = block_size;
    }
    std::memcpy(next_, bytes.data(), n);
    std::string_view stored{next_, n};
    next_ += n;
    left_ -= n;
    return stored;
}

void Arena::release() noexcept {
    blocks_.clear();
    blocks_.shrink_to_fit();
    next_ = nullptr;
    left_ = 0;
}

}  // namespace slova
