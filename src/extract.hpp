// The token extraction of tokens.hpp, written once and compiled into every
// kernel (simd.cpp) with that kernel's instruction set, so that popcount and
// trailing-zero counts are single instructions wherever the processor has
// them. Only the kernels include this.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "tokens.hpp"

namespace slova {

namespace detail {

// The offsets of the set bits of `bits`, plus `base`, written at `out`:
// the first `unrolled` whether there are that many or not, so that the
// usual count of a block (prose has some ten words in 64 bytes) costs no
// branch that depends on it.
inline constexpr unsigned unrolled = 12;

// The lowest set bit's offset, for any value, zero included (what it gives
// for zero is written past the count, where it is never read). With `tzcnt`
// (x86 BMI; only kernels that have it ask for it) that is one instruction;
// elsewhere the top bit is forced so that
// no test for zero is made (std::countr_zero makes one, which the compiler
// turns into a branch after every bit).
template <bool Tzcnt>
[[gnu::always_inline]] inline std::uint32_t lowest(std::uint64_t bits) {
#if defined(__x86_64__)
    // In asm: the intrinsic could not be inlined into this function, which
    // has no target of its own.
    if constexpr (Tzcnt) {
        std::uint64_t at;
        asm("tzcnt %1, %0" : "=r"(at) : "r"(bits) : "cc");
        return static_cast<std::uint32_t>(at);
    }
#endif
    return static_cast<std::uint32_t>(__builtin_ctzll(bits | std::uint64_t{1} << 63));
}

// Writes the offsets, returns the end of those written. A kernel whose
// instruction set packs the set lanes of a mask in one instruction brings
// its own.
template <bool Tzcnt>
struct Flatten {
    [[gnu::always_inline]] std::uint32_t* operator()(std::uint32_t* out, std::uint32_t base, std::uint64_t bits) const {
        const auto count = static_cast<unsigned>(std::popcount(bits));
        for (unsigned k = 0; k < unrolled; ++k) {
            out[k] = base + lowest<Tzcnt>(bits);
            bits &= bits - 1;
        }
        if (count > unrolled) [[unlikely]] {
            for (unsigned k = unrolled; bits != 0; ++k) {
                out[k] = base + lowest<Tzcnt>(bits);
                bits &= bits - 1;
            }
        }
        return out + count;
    }
};

[[gnu::always_inline]] inline void first_of(std::uint32_t& first, std::uint32_t base, std::uint64_t bits) {
    // Whether one is found yet first: that settles early in a stretch, while
    // whether a block has such bits follows no pattern.
    if (first == Stretch::none && bits != 0) first = base + static_cast<std::uint32_t>(std::countr_zero(bits));
}

// The whole stretch, with `classify(p, masks, folded)` filling the masks of
// the 64 bytes at p and writing them folded, and `flatten` as Flatten's.
// Inlined into each kernel.
template <class Classify, class Flattener>
[[gnu::always_inline]] inline void extract(Classify classify, Flattener flatten, const unsigned char* p,
                                           std::size_t blocks, TokenState& state, Stretch& out) {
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
