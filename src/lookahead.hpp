// Lookups a fixed distance behind the words they are for: each word's slot is
// prefetched as it joins, and it is looked up once `distance` more words have
// joined, so that the cache misses of a large table overlap instead of coming
// one by one, and no more are in flight than the processor can keep.
#pragma once

#include <cstddef>
#include <string_view>

#include "fold.hpp"

namespace slova {

class Lookahead {
public:
    struct Entry {
        std::string_view word;
        WordKey key;
    };
    static constexpr std::size_t distance = 16;

    // Adds a word whose slot the caller has prefetched; the word that joined
    // `distance` words before it, if any, is looked up now with use(entry).
    template <class Use>
    void push(std::string_view word, const WordKey& key, Use&& use) {
        Entry& e = ring_[(head_ + count_) % distance];
        if (count_ == distance) {
            use(static_cast<const Entry&>(e));
            head_ = (head_ + 1) % distance;
        } else {
            ++count_;
        }
        e = {word, key};
    }

    // Looks up every word still waiting, in the order they came.
    template <class Use>
    void drain(Use&& use) {
        for (std::size_t k = 0; k < count_; ++k) use(static_cast<const Entry&>(ring_[(head_ + k) % distance]));
        head_ = 0;
        count_ = 0;
    }

private:
    Entry ring_[distance];
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace slova
