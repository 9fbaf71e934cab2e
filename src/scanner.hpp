// Turns the bytes of the text into tokens, and each token into the word that
// the table looks up. Input may arrive in blocks of any size; a token cut by a
// block edge is joined again.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "table.hpp"

namespace slova {

class Scanner {
public:
    explicit Scanner(Table& table) : table_(table) {}

    // Returns false once the text has ended at a Ctrl-Z; give no more input then.
    bool feed(std::span<const unsigned char> block);
    // The input is over: a word still open is taken.
    void finish();

    // Tokens counted so far.
    std::uint64_t i() const noexcept { return i_; }

private:
    enum class State : std::uint8_t { between, word, tail };

    void take(std::string_view slovo);
    void nul_token();

    Table& table_;
    State state_ = State::between;
    // Whether any token has yet set the current word. A token that is empty as
    // a string looks the current word up again, so before the first word it
    // enters the empty word and afterwards it finds the word already there.
    bool word_taken_ = false;
    std::uint64_t i_ = 0;
    std::string carry_;  // the part of a word that lay in earlier blocks
};

}  // namespace slova
