// Where tokens and their words begin and end, 64 bytes at a time, from the
// class masks of the vector kernels (simd.hpp): what a stretch of text gives.
// The extraction itself is in extract.hpp.
//
// A token starts at a 0x00 byte, or at any other non-whitespace byte that
// follows whitespace or the start. Its word is the run of word characters
// from its first byte: empty when that byte is not a word character. With w
// the word-character bits and s the starts of tokens that begin with one,
// w + s carries through each such run and sets the bit just past it, so
// (w + s) & ~w marks every word's end without a branch per word; word runs
// inside a token (after a '-', say) have no start bit and give no end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace slova {

// The classes of a 64-byte block's bytes, as a vector kernel (simd.hpp)
// finds them.
struct Masks {
    std::uint64_t space;  // bit k set: byte k is whitespace
    std::uint64_t word;   // bit k set: byte k is a word character
    std::uint64_t nul;    // bit k set: byte k is 0x00
};

// What a stretch of whole 64-byte blocks holds. Offsets count from the
// stretch's first byte; `none` marks an offset that does not exist.
struct Stretch {
    static constexpr std::size_t max_blocks = 64;
    static constexpr std::uint32_t none = ~std::uint32_t{0};
    // A word start needs a byte of whitespace before it, so at most half the
    // bytes, and one more, start words; spare entries after them, since the
    // offsets are written several at a time (detail::unrolled, and 32 a
    // block by the AVX-512 kernel).
    static constexpr std::size_t max_words = max_blocks * 32 + 1 + 16;

    // The stretch's bytes folded, and spare ones after them, so that two
    // 8-byte loads at any word start stay inside.
    unsigned char folded[max_blocks * 64 + 16];
    std::uint32_t starts[max_words];  // where each word begins
    std::uint32_t ends[max_words];    // one past where each word ends
    std::size_t start_count = 0;
    std::size_t end_count = 0;
    std::uint64_t tokens = 0;
    std::uint32_t first_token = none;  // of a token that is not a 0x00 byte
    std::uint32_t first_nul = none;
    std::uint32_t first_empty = none;  // of a token that gives the empty word
};

// Carried from one block to the next.
struct TokenState {
    std::uint64_t in_token = 0;  // 1: the last byte was not whitespace
    std::uint64_t in_word = 0;   // 1: ...and a word was running through it
};

}  // namespace slova
