// Counting a regular file on several threads. The file is cut into chunks
// whose edges lie on token boundaries. The first chunk is counted straight
// into the table; each later chunk keeps a table of only the words the first
// chunk did not have, in order of first appearance, and those tables are
// merged in chunk order, so the result is that of one pass from the start.
// A text whose first chunk, judged on its first 256 KiB, is mostly new
// words goes from there to partitions by hash (partitions.hpp).
#pragma once

#include <cstdint>

#include "plan.hpp"
#include "sys.hpp"
#include "table.hpp"

namespace slova {

Scanned scan_chunks(sys::File f, std::uint64_t size, const Plan& plan, Table& table);

}  // namespace slova
