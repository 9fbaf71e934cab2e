// Reading text.txt: a large regular file is cut into chunks counted on every
// core this process may use (parallel.hpp); anything else is read in one
// pass. Either way the counts and the words are exactly those of one pass
// from the start.
#pragma once

#include <cstdint>

#include "disposal.hpp"
#include "plan.hpp"
#include "sys.hpp"
#include "word_list.hpp"

namespace slova {

// What the count leaves to free goes to `disposal`, to be freed meanwhile.
Scanned scan_file(const char* path, WordList& words, Disposal& disposal);

// Counts the open file `f` of `size` bytes by `plan`.
Scanned scan_open(sys::File f, std::uint64_t size, const Plan& plan, WordList& words, Disposal& disposal);

}  // namespace slova
