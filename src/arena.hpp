// Storage for the stored words: one growing arena instead of a heap block per
// word, so millions of distinct words cost little more than their bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace slova {

class Arena {
public:
    // Copies the bytes and returns a view that stays valid until release().
    std::string_view store(std::string_view bytes);
    void release() noexcept;

private:
    static constexpr std::size_t block_size = 1 << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace slova
