// Counting a stretch of the text straight into the table, as one pass
// would: on this thread, or on two where the text's words are mostly new.
// There, on so few threads, neither chunks nor partitions pay off: each
// enters every new word twice. Instead the work on each word is cut in two,
// in order: one thread reads the text, scans it and makes each word's key;
// the other enters the words into the table. They hand each other batches
// of some hundred KiB of text, a few in flight.
#pragma once

#include <cstdint>

#include "plan.hpp"
#include "reader.hpp"
#include "scanner.hpp"
#include "stage.hpp"
#include "sys.hpp"
#include "table.hpp"

namespace slova {

// The text from `begin`, an edge, up to the first edge at or after `next`,
// after parts summed up by `before` whose words are in `table`, straight
// into `table`.
Stage count_alone(Reader& in, std::uint64_t begin, std::uint64_t next, const Summary& before, const Plan& plan,
                  Table& table);

// The same with the reading and scanning on a thread of its own, which reads
// `f`; where no thread can be had, count_alone() with `in`. Throws
// std::bad_alloc when memory runs out.
Stage count_piped(sys::File f, Reader& in, std::uint64_t begin, std::uint64_t next, const Summary& before,
                  const Plan& plan, Table& table);

}  // namespace slova
