// Turns the bytes of the text into tokens, and each token into the word that
// the table looks up. Input may arrive in blocks of any size; a token cut by a
// block edge is joined again.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "simd.hpp"
#include "table.hpp"

namespace slova {

// Where the bytes given to a scanner stand in the whole text.
enum class Start : std::uint8_t {
    text,   // at the start: a leading 0x00 token enters the empty word
    inside  // after an earlier part: whether it does is only known later,
            // so it is recorded (leading_nul) and left to whoever joins the parts
};

class Scanner {
public:
    // Words found in `known` are passed over: they first appeared before
    // these bytes, so they are no news to whoever merges the tables.
    explicit Scanner(Table& table, Start start = Start::text, Kernel kernel = best_kernel(),
                     const Table* known = nullptr)
        : table_(table), known_(known), start_(start), classify_(kernel.classify),
          empty_entered_(known != nullptr && known->contains(make_key({}), {})) {}

    // Returns false once the text has ended at a Ctrl-Z; give no more input then.
    bool feed(std::span<const unsigned char> block);
    // The input is over: a word still open is taken.
    void finish();

    // Tokens counted so far.
    std::uint64_t i() const noexcept { return i_; }
    // Whether any token has set the current word.
    bool word_taken() const noexcept { return word_taken_; }
    // Whether a 0x00 token came before any token that set the word.
    bool leading_nul() const noexcept { return leading_nul_; }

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
    bool empty_entered_;  // the empty word is known or entered already
    std::uint64_t i_ = 0;
    // A token that is empty as a string looks the current word up again: so
    // before the first word it enters the empty word, and after it, it finds
    // the word already there and changes nothing.
    bool word_taken_ = false;
    bool leading_nul_ = false;
    bool in_token_ = false;       // the last byte seen was not whitespace
    bool in_word_ = false;        // ...and belongs to a word, held in carry_
    std::string carry_;           // the part of a word that lay in earlier blocks

    struct Pending {
        std::string_view word;  // in the caller's block: looked up before feed() returns
        WordKey key;
    };
    static constexpr std::size_t batch = 16;
    Pending pending_[batch];
    std::size_t pending_count_ = 0;

    // Words of up to 16 bytes lately found in a table, direct-mapped by hash:
    // the few thousand most frequent words of a text are most of its tokens,
    // and this keeps them out of the table's cache misses. A free entry has
    // length 0, which no word looked up here has.
    struct Seen {
        std::uint64_t k0;
        std::uint64_t k1;
        std::uint64_t len;
    };
    // Made only once the table outgrows the first-level cache: before that it
    // would cost a small text more in page faults than it saves.
    static constexpr std::size_t seen_size = 16384;
    static constexpr std::size_t seen_length = 16;
    static constexpr std::size_t seen_from = 2048;  // words in the table
    std::unique_ptr<Seen[]> seen_;
};

}  // namespace slova
