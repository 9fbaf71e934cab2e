#pragma once

#include "scanner.hpp"

namespace slova {

// Streams the file at `path` through the scanner in large blocks, up to its
// end or its first Ctrl-Z. Returns 0 or the errno value of the failed open or
// read; memory use does not grow with the file's size.
int scan_file(const char* path, Scanner& scanner);

}  // namespace slova
