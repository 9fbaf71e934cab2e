// Counting a regular file on several threads. The file is cut into chunks
// whose edges lie on token boundaries; each chunk gets a table of its own in
// order of first appearance, and the tables are merged in chunk order, so
// the result is that of one pass from the start.
#pragma once

#include <cstdint>

#include "input.hpp"

namespace slova {

Scanned scan_chunks(sys::File f, std::uint64_t size, const Plan& plan, Table& table);

}  // namespace slova
