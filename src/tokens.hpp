// Where tokens and their words begin and end, 64 bytes at a time, from the
// class masks of the vector kernels (simd.hpp). Written once here and
// compiled into every kernel with that kernel's instruction set, so that
// popcount and trailing-zero counts are single instructions wherever the
// processor has them.
//
// A token starts at a 0x00 byte, or at any other non-whitespace byte that
// follows whitespace or the start. Its word is the run of word characters
// from its first byte: empty when that byte is not a word character. With w
// the word-character bits and s the starts of tokens that begin with one,
// w + s carries through each such run and sets the bit just past it, so
// (w + s) & ~w marks every word's end without a branch per word; word runs
// inside a token (after a '-', say) have no start bit and give no end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "simd.hpp"

namespace slova {

// What a stretch of whole 64-byte blocks holds. Offsets count from the
// stretch's first byte; `none` marks an offset that does not exist.
struct Stretch {
    static constexpr std::size_t max_blocks = 64;
    static constexpr std::uint32_t none = ~std::uint32_t{0};
    // A word start needs a byte of whitespace before it, so at most half the
    // bytes, and one more, start words; spare entries after them, since the
    // offsets are written several at a time (detail::unrolled).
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

namespace detail {

// The offsets of the set bits of `bits`, plus `base`, written at `out`:
// the first `unrolled` whether there are that many or not, so that the
// usual count of a block (prose has some ten words in 64 bytes) costs no
// branch that depends on it.
inline constexpr unsigned unrolled = 14;

// The lowest set bit's offset. With the top bit forced the value is never
// zero, so no test for zero is made (std::countr_zero makes one, which the
// compiler turns into a branch after every bit); for zero it gives 63,
// written past the count, where it is never read.
[[gnu::always_inline]] inline std::uint32_t lowest(std::uint64_t bits) {
    return static_cast<std::uint32_t>(__builtin_ctzll(bits | std::uint64_t{1} << 63));
}

[[gnu::always_inline]] inline std::uint32_t* flatten(std::uint32_t* out, std::uint32_t base, std::uint64_t bits) {
    const auto count = static_cast<unsigned>(std::popcount(bits));
    for (unsigned k = 0; k < unrolled; ++k) {
        out[k] = base + lowest(bits);
        bits &= bits - 1;
    }
    if (count > unrolled) [[unlikely]] {
        for (unsigned k = unrolled; bits != 0; ++k) {
            out[k] = base + lowest(bits);
            bits &= bits - 1;
        }
    }
    return out + count;
}

[[gnu::always_inline]] inline void first_of(std::uint32_t& first, std::uint32_t base, std::uint64_t bits) {
    if (bits != 0 && first == Stretch::none) first = base + static_cast<std::uint32_t>(std::countr_zero(bits));
}

// The whole stretch, with `classify(p, masks, folded)` filling the masks of
// the 64 bytes at p and writing them folded. Inlined into each kernel.
template <class Classify>
[[gnu::always_inline]] inline void extract(Classify classify, const unsigned char* p, std::size_t blocks,
                                           TokenState& state, Stretch& out) {
    out.first_token = out.first_nul = out.first_empty = Stretch::none;
    std::uint32_t* starts = out.starts;
    std::uint32_t* ends = out.ends;
    std::uint64_t tokens = 0;
    std::uint64_t in_token = state.in_token;
    std::uint64_t in_word = state.in_word;
    for (std::size_t b = 0; b < blocks; ++b, p += 64) {
        Masks m;
        classify(p, m, out.folded + 64 * b);
        const auto base = static_cast<std::uint32_t>(64 * b);
        const std::uint64_t after_space = (m.space << 1) | (in_token ^ 1);
        const std::uint64_t token_starts = ~m.space & ~m.nul & after_space;
        const std::uint64_t word_starts = token_starts & m.word;
        tokens += static_cast<std::uint64_t>(std::popcount(token_starts) + std::popcount(m.nul));
        std::uint64_t sum;
        const bool carry_a = __builtin_add_overflow(m.word, word_starts, &sum);
        const bool carry_b = __builtin_add_overflow(sum, in_word, &sum);
        in_word = static_cast<std::uint64_t>(carry_a | carry_b);
        in_token = (~m.space >> 63) & 1;
        starts = flatten(starts, base, word_starts);
        ends = flatten(ends, base, sum & ~m.word);
        if ((token_starts | m.nul) != 0) [[likely]] {
            first_of(out.first_token, base, token_starts);
            first_of(out.first_nul, base, m.nul);
            first_of(out.first_empty, base, token_starts & ~m.word);
        }
    }
    out.start_count = static_cast<std::size_t>(starts - out.starts);
    out.end_count = static_cast<std::size_t>(ends - out.ends);
    out.tokens = tokens;
    state.in_token = in_token;
    state.in_word = in_word;
}

}  // namespace detail

}  // namespace slova
