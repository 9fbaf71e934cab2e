// Counting the rest of a text of mostly new words on every thread. Merging
// per-chunk tables would enter nearly every word twice, the second time on
// one thread; instead the words are divided by hash among the threads.
//
// The text is read in windows of one piece per thread. First each thread
// scans its piece, which it holds whole, and hands every word the earlier
// part's table lacks to the partition its hash names, in the piece's order.
// Then each thread enters its partition's words of every piece, in piece
// order, into a table of that partition's words only; a word it finds new
// is marked where its piece keeps it. So a word is marked at its first
// appearance, whatever the piece. Last, the marked words of each piece are
// listed in order. The steps of successive windows overlap, a window a step
// (count_partitioned). Memory is that of the words (each is stored twice:
// in its partition and in the list) and of three windows' pieces.
#pragma once

#include <cstdint>

#include "disposal.hpp"
#include "plan.hpp"
#include "scanner.hpp"
#include "stage.hpp"
#include "sys.hpp"
#include "table.hpp"
#include "word_list.hpp"

namespace slova {

// The text of `f` from `from` (an edge) on, after parts summed up by
// `before` whose words are in `table`, on plan.threads threads in pieces of
// plan.chunk_size bytes. With `pass_over_known`, the words of `table` are
// looked up as the pieces are scanned and only the others handed over: worth
// it where they come often. Stops early, at a window's edge,
// once a window brings so few new words that chunks would count the rest
// faster. Afterwards `words` holds every word in order of first appearance,
// `table`'s first, and `table` is empty. Where the text is over, the
// partitions' tables go to `disposal`. Throws std::bad_alloc when memory
// runs out.
Stage count_partitioned(sys::File f, std::uint64_t size, std::uint64_t from, const Summary& before,
                        const Plan& plan, Table& table, bool pass_over_known, WordList& words, Route& route,
                        Disposal& disposal);

}  // namespace slova
