// Byte classification in bulk: for each 64-byte block, one bit per byte for
// whitespace, word characters and 0x00 (Masks, tokens.hpp), and the block's
// bytes folded. All the vector code lives here; the rules it encodes are
// those of bytes.hpp, and the tests hold each kernel to them byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "tokens.hpp"

namespace slova {

// A test hook, which the counter never calls: classifies `blocks`
// consecutive 64-byte blocks starting at `p`, and writes their bytes to
// `folded` with the ASCII small letters made capitals (the folding of
// fold.hpp), so that the tests can hold each kernel's masks to the rules.
using ClassifyFn = void (*)(const unsigned char* p, std::size_t blocks, Masks* out, unsigned char* folded);

// Extracts the tokens of `blocks` (at most Stretch::max_blocks) whole blocks
// at `p` into `out` (tokens.hpp), classifying them on the way.
using ExtractFn = void (*)(const unsigned char* p, std::size_t blocks, TokenState& state, Stretch& out);

struct Kernel {
    const char* name;
    ClassifyFn classify;  // for the tests only
    ExtractFn extract;
};

// The fastest kernel this processor runs.
Kernel best_kernel();

// Every kernel this processor runs, the plain one first.
std::span<const Kernel> available_kernels();

}  // namespace slova
