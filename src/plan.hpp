// How a text is counted, and what counting it gives. The counter picks the
// plan itself (input.cpp); the tests force every field, so that each path is
// reached on small texts too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simd.hpp"
#include "sys.hpp"

namespace slova {

struct Plan {
    unsigned threads = 1;          // threads for the chunks after the first
    std::uint64_t chunk_size = 0;  // 0: stream the file on this thread
    Kernel kernel = best_kernel();
    // The first chunk, counted before the others start: its words are the
    // ones every later chunk looks up first. 0: chunk_size.
    std::uint64_t prefix_size = 0;
    // A first chunk of at least this many tokens, with more than one distinct
    // word in `mostly_new_share` of them, is a text of mostly new words: the
    // rest goes to partitions (partitions.hpp), where merging chunks could
    // not pay off.
    std::uint64_t mostly_new_from = 4096;
    std::uint64_t mostly_new_share = 4;
    // How much of the first chunk is counted before that is judged, so that
    // a text of mostly new words is not counted further on one thread.
    // 0: all of it.
    std::uint64_t probe_size = 1 << 18;
};

struct Scanned {
    int err = 0;               // errno of a failed open or read, else 0
    std::uint64_t tokens = 0;  // tokens counted
    sys::Info input{};         // the file read, so that text.out is never it
};

}  // namespace slova
