// What a scanner (scanner.hpp) gives: the words of the text in order, a
// stretch's words at a time, each with its key, and now and then one word
// alone (one whose bytes lay in earlier feeds, or the empty word in its
// place). Where they go is a sink's business: entered into a table, passed
// over where known words have them (sinks.hpp), handed to the partitions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fold.hpp"
#include "tokens.hpp"

namespace slova {

// Words [begin(), end()) of a stretch, in order. Their keys are made by the
// sink that takes them, as it goes, so that each word's lookup can start the
// moment its key is there.
class Words {
public:
    // Keys past end() that may be read: stale ones, which still name some
    // slot, so that prefetches a fixed distance ahead need no test.
    static constexpr std::size_t spare_keys = 32;

    Words(const Stretch& stretch, const unsigned char* base, std::size_t end_shift, const char* limit,
          WordKey* keys, std::size_t begin, std::size_t end) noexcept
        : st_(stretch), base_(base), end_shift_(end_shift), limit_(limit), keys_(keys), begin_(begin), end_(end),
          seeds_(detail::seeds()) {}

    std::size_t begin() const noexcept { return begin_; }
    std::size_t end() const noexcept { return end_; }
    std::size_t size(std::size_t k) const noexcept { return st_.ends[k + end_shift_] - st_.starts[k]; }
    // The word as it stands in the bytes fed, which stay there until the
    // scanner is fed again.
    std::string_view word(std::size_t k) const noexcept {
        return {reinterpret_cast<const char*>(base_ + st_.starts[k]), size(k)};
    }
    // Makes word k's key, which key(k) then gives; `n` is its size(k).
    WordKey make_key(std::size_t k, std::size_t n) const noexcept {
        const std::uint32_t at = st_.starts[k];
        const WordKey key = key_of_folded(st_.folded + at, reinterpret_cast<const char*>(base_ + at), n, limit_, seeds_);
        keys_[k] = key;
        return key;
    }
    WordKey make_key(std::size_t k) const noexcept { return make_key(k, size(k)); }
    const WordKey& key(std::size_t k) const noexcept { return keys_[k]; }

private:
    const Stretch& st_;
    const unsigned char* base_;
    std::size_t end_shift_;  // the end of the word at starts[k] is ends[k + end_shift_]
    const char* limit_;      // no word is read past here
    WordKey* keys_;
    std::size_t begin_;
    std::size_t end_;
    detail::Seeds seeds_;
};

// A word whose key another thread made, as a scanner on one thread hands
// its words on to a table on another (alone.hpp): the bytes stay where they
// were until the word is entered.
struct KeyedWord {
    WordKey key;
    const char* data;
    std::size_t size;
};

// Words [0, end()) of such a list, in the same form as Words for the sinks'
// loops; keys past end() may be read, as there.
class KeyedWords {
public:
    KeyedWords(const KeyedWord* words, std::size_t end) noexcept : words_(words), end_(end) {}
    std::size_t begin() const noexcept { return 0; }
    std::size_t end() const noexcept { return end_; }
    std::size_t size(std::size_t k) const noexcept { return words_[k].size; }
    std::string_view word(std::size_t k) const noexcept { return {words_[k].data, words_[k].size}; }
    const WordKey& make_key(std::size_t k, std::size_t) const noexcept { return words_[k].key; }
    const WordKey& make_key(std::size_t k) const noexcept { return words_[k].key; }
    const WordKey& key(std::size_t k) const noexcept { return words_[k].key; }

private:
    const KeyedWord* words_;
    std::size_t end_;
};

class Sink {
public:
    // A stretch's words, in order: make_key() for each before its key().
    virtual void take(const Words& words) = 0;
    // One word, its key made.
    virtual void take(const WordKey& key, std::string_view word) = 0;

protected:
    ~Sink() = default;
};

}  // namespace slova
