// Turns the bytes of the text into tokens, and tokens into the words a sink
// takes (sink.hpp), in order, the empty word in its place. Input may arrive
// in blocks of any size; a token cut by a block edge is joined again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "plan.hpp"
#include "simd.hpp"
#include "sink.hpp"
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
// The same where the words before are those of `known` and then `table`'s:
// the empty word goes into `table` only if `known` lacks it too.
Summary join(const Summary& earlier, const Summary& later, Table& table, const Table& known);

// Turns bytes into the text's words, in order, for a sink (sink.hpp).
class Scanner {
public:
    explicit Scanner(Sink& sink, const Plan& plan = {}, Start start = Start::text)
        : sink_(sink), start_(start), extract_(plan.kernel.extract),
          work_(std::make_unique<Work>()) {}  // zeroed: the spare folded bytes are read, masked off

    // Begins again, as a new one inside a text would, its work space kept;
    // but not the room a word of over a MiB took, which every thread that
    // met one would hold on to for the rest of the count.
    void restart() {
        start_ = Start::inside;
        empty_taken_ = false;
        summary_ = {};
        state_ = {};
        open_ = nullptr;
        if (carry_.capacity() > kept_carry)
            std::string{}.swap(carry_);
        else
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
    void take(std::string_view word, const char* limit) { sink_.take(make_key(word.data(), word.size(), limit), word); }
    // A word whose bytes lay in earlier feeds too, whole in carry_ now.
    void take_carry() { take(carry_, carry_.data() + carry_.size()); }

    Sink& sink_;
    Start start_;
    ExtractFn extract_;
    bool empty_taken_ = false;  // a sink has had the empty word
    Summary summary_;
    TokenState state_;
    // Where the word still running began in the current feed; null when it
    // began in an earlier one, whose bytes are then in carry_.
    const unsigned char* open_ = nullptr;
    std::string carry_;
    static constexpr std::size_t kept_carry = std::size_t{1} << 20;
    // A stretch's tokens and the keys of its words: some 70 KiB, kept off
    // the stack.
    struct Work {
        Stretch stretch;
        WordKey keys[Stretch::max_words + Words::spare_keys];
    };
    std::unique_ptr<Work> work_;
};

}  // namespace slova
