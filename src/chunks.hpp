// Counting a stretch of a regular file on several threads while its words
// are mostly known. The stretch is cut into chunks whose edges lie on token
// boundaries; each chunk keeps a table of only the words the known words
// lack, in order of first appearance, and those tables are merged in chunk
// order, so the result is that of one pass from the start; on many threads
// that merge is spread over all of them by hash (shares.hpp). Once the
// words merged are many, the known words take them in.
#pragma once

#include <cstdint>

#include "plan.hpp"
#include "stage.hpp"
#include "sys.hpp"
#include "table.hpp"
#include "word_list.hpp"

namespace slova {

// The text of `f` from `from` (an edge) on, after parts summed up by
// `before` whose words are in `table`, in chunks of plan.chunk_size bytes on
// plan.threads threads. Stops early, at a chunk's edge, when the chunks
// bring so many new words that partitions would count the rest faster.
// The words `table` lacked go to `fresh`, in order: to be indexed by the
// caller, or only listed after table's where the text has ended. Throws
// std::bad_alloc when memory runs out.
Stage count_chunks(sys::File f, std::uint64_t size, std::uint64_t from, const Summary& before, const Plan& plan,
                   Table& table, WordList& fresh, Route& route);

}  // namespace slova
