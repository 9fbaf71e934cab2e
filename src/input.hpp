// Reading text.txt: a large regular file is cut into chunks counted on every
// core this process may use (chunks.hpp); anything else, and a text whose
// first part is mostly new words, is read in one pass. Either way the counts
// and the table are exactly those of one pass from the start.
#pragma once

#include <cstdint>

#include "plan.hpp"
#include "sys.hpp"
#include "table.hpp"

namespace slova {

Scanned scan_file(const char* path, Table& table);

// Counts the open file `f` of `size` bytes by `plan`.
Scanned scan_open(sys::File f, std::uint64_t size, const Plan& plan, Table& table);

}  // namespace slova
