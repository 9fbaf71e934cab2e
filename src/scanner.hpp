// Turns the bytes of the text into tokens, and each token into the word that
// the table looks up. Input may arrive in blocks of any size; a token cut by a
// block edge is joined again.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "lookup_batch.hpp"
#include "plan.hpp"
#include "simd.hpp"
#include "table.hpp"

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

class Scanner {
public:
    // Words found in `known` are passed over: they first appeared before
    // these bytes, so they are no news to whoever merges the tables.
    explicit Scanner(Table& table, const Plan& plan = {}, Start start = Start::text, const Table* known = nullptr)
        : table_(table), known_(known), start_(start), classify_(plan.kernel.classify), cache_from_(plan.cache_from),
          empty_entered_(known != nullptr && known->contains(make_key({}), {})) {}

    // Returns false once the text has ended at a Ctrl-Z; give no more input then.
    bool feed(std::span<const unsigned char> block);
    // The input is over: a word still open is taken.
    void finish();

    std::uint64_t tokens() const noexcept { return summary_.tokens; }
    const Summary& summary() const noexcept { return summary_; }

private:
    void block(const unsigned char* base, const Masks& m, unsigned valid, const unsigned char* end);
    // Words found are looked up in batches, their slots prefetched first.
    void take(const unsigned char* p, std::size_t n, const unsigned char* end);
    void take_carry();
    void flush();
    void take_empty();
    void nul_before_any_word();

    Table& table_;
    const Table* known_;
    Start start_;
    ClassifyFn classify_;
    std::size_t cache_from_;
    bool empty_entered_;  // the empty word is known or entered already
    Summary summary_;
    bool in_token_ = false;       // the last byte seen was not whitespace
    bool in_word_ = false;        // ...and belongs to a word, held in carry_
    std::string carry_;           // the part of a word that lay in earlier blocks
    // Words in the caller's block: looked up before feed() returns.
    LookupBatch pending_;

    // Words of up to 16 bytes lately found in a table, direct-mapped by hash:
    // the few thousand most frequent words of a text are most of its tokens,
    // and this keeps them out of the table's cache misses. A free entry has
    // length 0, which no word looked up here has.
    struct Seen {
        std::uint64_t k0;
        std::uint64_t k1;
        std::uint64_t len;
    };
    // Made only once the tables hold Plan::cache_from words.
    static constexpr std::size_t seen_size = 16384;
    static constexpr std::size_t seen_length = 16;
    std::unique_ptr<Seen[]> seen_;
};

}  // namespace slova
