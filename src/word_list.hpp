// The distinct words in order of first appearance, each in the form of its
// first occurrence: what text.out lists. A table (table.hpp) indexes one to
// find words in it; the partitions (partitions.hpp) build theirs without an
// index, each word known to be new, and hand them on whole.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "arena.hpp"

namespace slova {

class WordList {
public:
    WordList() = default;
    WordList(WordList&& other) noexcept : words_(std::move(other.words_)), size_(std::exchange(other.size_, 0)) {}
    WordList& operator=(WordList&& other) noexcept {
        words_ = std::move(other.words_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    // `word` goes last: the caller knows that no equal word is there. `hash`
    // is its key's (Arena::store).
    Arena::Ref append(std::string_view word, std::uint64_t hash) {
        const Arena::Ref ref = words_.store(word, hash);
        ++size_;
        return ref;
    }
    // All of `other`'s words after these, moved over; `other` is empty
    // afterwards.
    void append(WordList&& other) {
        words_.splice(std::move(other.words_));
        size_ += std::exchange(other.size_, 0);
    }
    // Before the first append(): room for words of `bytes` in all
    // (Arena::record_size), in one block.
    void reserve(std::size_t bytes) { words_.reserve(bytes); }

    std::size_t size() const noexcept { return size_; }
    // The bytes the stored words take.
    std::size_t bytes() const noexcept { return words_.bytes(); }
    template <class Use>
    void for_each(Use&& use) const {
        words_.for_each(std::forward<Use>(use));
    }
    template <class Use>
    void for_each_stored(Use&& use) const {
        words_.for_each_stored(std::forward<Use>(use));
    }
    const Arena& stored() const noexcept { return words_; }
    // Where the records of a list appended now would begin.
    std::size_t block_count() const noexcept { return words_.block_count(); }

    // Keeps the words from block `from_block` on for which decide() is true
    // (Arena::keep_if).
    template <class Ahead, class Decide>
    void keep_if(std::size_t from_block, std::size_t ahead_by, Ahead&& ahead, Decide&& decide) {
        size_ -= words_.keep_if(from_block, ahead_by, std::forward<Ahead>(ahead), std::forward<Decide>(decide));
    }

    // Empties the list, its first blocks of `keep` bytes kept (Arena::clear).
    void clear(std::size_t keep) noexcept {
        words_.clear(keep);
        size_ = 0;
    }
    void release() noexcept {
        words_.release();
        size_ = 0;
    }

private:
    Arena words_;
    std::size_t size_ = 0;
};

}  // namespace slova
