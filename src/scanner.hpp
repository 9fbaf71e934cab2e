// Turns the bytes of the text into tokens, and each token into the word that
// the table looks up. Input may arrive in blocks of any size; a token cut by a
// block edge is joined again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "plan.hpp"
#include "simd.hpp"
#include "table.hpp"
#include "tokens.hpp"

namespace slova {

// A token that is empty as a string (it starts with 0x00) looks the current
// word up again: before the first word it enters the empty word, after it it
// finds that word already there and changes nothing. So what a part of the
// text does at its start depends on the parts before it; this is all of it.
struct Summary {
    std::uint64_t tokens = 0;
    bool word_taken = false;   // some token set the current word
    bool leading_nul = false;  // a 0x00 token came before any token that did
};

// Where the bytes given to a scanner stand in the whole text.
enum class Start : std::uint8_t {
    text,   // at the start, or after parts that took no word: a leading
            // 0x00 token enters the empty word
    inside  // after an earlier part: whether it does is only known when the
            // parts are joined, so it is recorded in the summary
};

// A scanner for the part that follows parts summed up by `before`, counted
// straight on into the same table.
constexpr Start start_after(const Summary& before) { return before.word_taken ? Start::inside : Start::text; }

// Two adjacent parts as one. `later`'s leading 0x00 token, if any, enters the
// empty word into `table` when `earlier` took no word: call this after
// `earlier`'s words are in `table` and before `later`'s.
Summary join(const Summary& earlier, const Summary& later, Table& table);

// Where a scanner that enters nothing hands its words, each with a view
// into the bytes it was fed (an empty view, for the empty word, at its
// token), to be entered elsewhere.
struct Emit {
    void (*word)(void* to, const WordKey& key, std::string_view word) = nullptr;
    void* to = nullptr;
};

class Scanner {
public:
    // Words whose slots are prefetched ahead of the one looked up: enough to
    // overlap the misses of a large table, few enough to stay in flight.
    static constexpr std::size_t prefetch_distance = 16;
    // How many words after its slot is fetched a word is checked at home.
    static constexpr std::size_t check_lag = 32;
    // Words looked up together on a table too large for the caches, and how
    // many bursts ahead their slots and then their stored words are fetched.
    static constexpr std::size_t burst = 8;
    static constexpr std::size_t slots_ahead = 2;
    static constexpr std::size_t stored_ahead = 1;

    // Words found in `known` are passed over: they first appeared before
    // these bytes, so they are no news to whoever merges the tables.
    explicit Scanner(Table& table, const Plan& plan = {}, Start start = Start::text, const Table* known = nullptr)
        : table_(table), known_(known), start_(start), extract_(plan.kernel.extract),
          empty_entered_(empty_known()),
          work_(std::make_unique<Work>()) {}  // zeroed: the spare folded bytes are read, masked off
    // One that hands every word not in `known` to `emit`, in order, the
    // bytes fed staying where they are until the words are entered.
    Scanner(Emit emit, const Plan& plan, Start start, const Table* known = nullptr)
        : Scanner(no_table(), plan, start, known) {
        emit_ = emit;
    }

    // An emitting scanner made to begin again, as a new one inside a text
    // would, handing its words to `emit`: its work space is kept.
    void restart(Emit emit) {
        emit_ = emit;
        start_ = Start::inside;
        empty_entered_ = empty_known();
        summary_ = {};
        state_ = {};
        open_ = nullptr;
        carry_.clear();
    }

    // Returns false once the text has ended at a Ctrl-Z; give no more input then.
    bool feed(std::span<const unsigned char> block);
    // The input is over: a word still open is taken.
    void finish();

    std::uint64_t tokens() const noexcept { return summary_.tokens; }
    const Summary& summary() const noexcept { return summary_; }

private:
    // The words of the stretch at `base` of `bytes` bytes, in the feed that
    // began at `feed_start`; words are read no further than `limit`.
    void words_of(const unsigned char* feed_start, const unsigned char* base, bool was_in_word,
                  const unsigned char* limit);
    void enter(const WordKey& key, std::string_view word) {
        if (emit_.word != nullptr)
            emit_.word(emit_.to, key, word);
        else
            table_.add_fast(key, word);
    }
    void look_up(const WordKey& key, std::string_view word) {
        if (known_ == nullptr || !known_->contains(key, word)) enter(key, word);
    }
    // A word whose bytes lay in earlier feeds too, whole in carry_ now.
    void take_carry();
    // The empty word, for the token at `at`.
    void take_empty(const unsigned char* at);
    // Whether the empty word is among the known words, and so never news.
    bool empty_known() const noexcept { return known_ != nullptr && known_->contains(make_key({}), {}); }
    // What an emitting scanner prefetches from and enters nothing into.
    static Table& no_table();

    Table& table_;
    Emit emit_;
    const Table* known_;
    Start start_;
    ExtractFn extract_;
    bool empty_entered_;  // the empty word is known or entered already
    Summary summary_;
    TokenState state_;
    // Where the word still running began in the current feed; null when it
    // began in an earlier one, whose bytes are then in carry_.
    const unsigned char* open_ = nullptr;
    std::string carry_;
    // A stretch's tokens and the keys of its words: some 70 KiB, kept off
    // the stack.
    struct Work {
        Stretch stretch;
        WordKey keys[Stretch::max_words + std::max(prefetch_distance, (slots_ahead + 1) * burst)];
        Table::Home homes[Stretch::max_words];    // where each is looked up first
        std::uint32_t rest[Stretch::max_words];  // words not found at home
    };
    std::unique_ptr<Work> work_;
};

}  // namespace slova
