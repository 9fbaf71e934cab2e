// The sinks that look a scanner's words up in tables (sink.hpp). On a table
// that fits the caches, every word's home is fetched as its key is made and
// checked a fixed number of words later, once its line is in; only the words
// not found there are looked up in full, in order. On a larger one a word's
// lookup misses twice, on its slot and then on the stored word the slot
// names: there the words go in bursts, the slots of the burst after next
// prefetched and the stored words of the next one, so that misses overlap.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "lookup.hpp"
#include "sink.hpp"
#include "table.hpp"

namespace slova {

namespace detail {

// How many words after its home is fetched a word is checked there.
inline constexpr std::size_t check_lag = 32;
// Words looked up together on a large table, and how many bursts ahead
// their slots and then their stored words are fetched.
inline constexpr std::size_t burst = 8;
inline constexpr std::size_t slots_ahead = 3;
inline constexpr std::size_t stored_ahead = 1;
static_assert((slots_ahead + 1) * burst <= Words::spare_keys);

// Where a stretch's words stand after the check at home: made with new and
// no (), uninitialised, since each stretch writes what it reads of it.
struct HomeChecks {
    Lookup::Home homes[Stretch::max_words];
    std::uint32_t missed[Stretch::max_words];  // in order
};

}  // namespace detail

// Enters every word into a table.
class Enter final : public Sink {
public:
    explicit Enter(Table& table) : table_(&table), checks_(new detail::HomeChecks) {}
    void take(const Words& words) override;
    void take(const WordKey& key, std::string_view word) override { table_->add_fast(key, word); }
    // Words keyed already, at most Stretch::max_words of them.
    void take(const KeyedWords& words);
    // From now on into `table`.
    void enter_into(Table& table) noexcept { table_ = &table; }

private:
    template <class W>
    void enter(const W& words);
    Table* table_;
    std::unique_ptr<detail::HomeChecks> checks_;
};

// Passes over the words a table of known words has, and hands the others
// on: they first appeared before the text this scanner is given, so they
// are no news to whoever merges what it finds.
class PassOverKnown final : public Sink {
public:
    PassOverKnown(const Table& known, Sink& others)
        : known_(known), others_(others), checks_(new detail::HomeChecks) {}
    void take(const Words& words) override;
    void take(const WordKey& key, std::string_view word) override {
        if (!known_.contains(key, word)) hand_on(key, word);
    }
    // Tokens handed on so far: those of words the known ones lack.
    std::uint64_t handed_on() const noexcept { return handed_on_; }

private:
    void hand_on(const WordKey& key, std::string_view word) {
        ++handed_on_;
        others_.take(key, word);
    }
    const Table& known_;
    Sink& others_;
    std::uint64_t handed_on_ = 0;
    std::unique_ptr<detail::HomeChecks> checks_;
};

}  // namespace slova
