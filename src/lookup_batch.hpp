// Lookups gathered in small batches: each word's slot is prefetched as it
// joins, and the words are looked up in order once the batch is full, so
// that the cache misses of a large table overlap instead of coming one by one.
#pragma once

#include <cstddef>
#include <string_view>

#include "fold.hpp"

namespace slova {

class LookupBatch {
public:
    struct Entry {
        std::string_view word;
        WordKey key;
    };
    static constexpr std::size_t size = 16;

    // Adds a word whose slot the caller has prefetched; true once full.
    bool push(std::string_view word, const WordKey& key) noexcept {
        entries_[count_++] = {word, key};
        return count_ == size;
    }

    // Calls use(entry) for each word in the order it came, and empties the batch.
    template <class Use>
    void drain(Use&& use) {
        const std::size_t n = count_;
        count_ = 0;
        for (std::size_t k = 0; k < n; ++k) use(entries_[k]);
    }

private:
    Entry entries_[size];
    std::size_t count_ = 0;
};

}  // namespace slova
