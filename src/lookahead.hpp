// Work a fixed distance behind the entries it is for: each entry's memory is
// prefetched as it joins, and it is used once `distance` more entries have
// joined, so that the cache misses of a large table overlap instead of coming
// one by one, and no more are in flight than the processor can keep.
#pragma once

#include <cstddef>

namespace slova {

template <class Entry>
class Lookahead {
public:
    static constexpr std::size_t distance = 16;

    // Adds an entry whose memory the caller has prefetched; the entry that
    // joined `distance` entries before it, if any, is used now with use(entry).
    template <class Use>
    void push(const Entry& entry, Use&& use) {
        Entry& e = ring_[(head_ + count_) % distance];
        if (count_ == distance) {
            use(static_cast<const Entry&>(e));
            head_ = (head_ + 1) % distance;
        } else {
            ++count_;
        }
        e = entry;
    }

    // Uses every entry still waiting, in the order they came.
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
