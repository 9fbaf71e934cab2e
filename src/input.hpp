// Reading text.txt: a large regular file is cut into chunks counted on every
// core this process may use; anything else is streamed on one. Either way the
// counts and the table are exactly those of one pass from the start.
#pragma once

#include <cstdint>

#include "simd.hpp"
#include "sys.hpp"
#include "table.hpp"

namespace slova {

struct Scanned {
    int err = 0;            // errno of a failed open or read, else 0
    std::uint64_t i = 0;    // tokens counted
    sys::Info input{};      // the file read, so that text.out is never it
};

Scanned scan_file(const char* path, Table& table);

// How a file is split; the counter picks these itself, the tests force them.
struct Plan {
    unsigned threads = 1;
    std::uint64_t chunk_size = 0;  // 0: stream the file on this thread
    Kernel kernel = best_kernel();
};

// Counts the open file `f` of `size` bytes by `plan`.
Scanned scan_open(sys::File f, std::uint64_t size, const Plan& plan, Table& table);

}  // namespace slova
