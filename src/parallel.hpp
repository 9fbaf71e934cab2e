// Counting a large regular file on every thread. Its first part (the
// prefix) is counted alone, straight into the table: most of a text's
// vocabulary, which later chunks then need not enter. The rest goes in
// stages, by chunks merged in order (chunks.hpp) while the text's words are
// mostly known and by partitions by hash (partitions.hpp) while they are
// mostly new, each handing over to the other where the words it meets say
// so (plan.hpp). A text whose prefix, judged on its start, is mostly new
// words starts in partitions. Either way the counts and the table are
// exactly those of one pass from the start; `words` gets the words.
#pragma once

#include <cstdint>

#include "disposal.hpp"
#include "plan.hpp"
#include "sys.hpp"
#include "word_list.hpp"

namespace slova {

// What is left to free once the text is over goes to `disposal`.
Scanned count_parallel(sys::File f, std::uint64_t size, const Plan& plan, WordList& words, Disposal& disposal);

}  // namespace slova
