// A stage of counting a large file on every thread (parallel.hpp): a stretch
// of the text from an edge, counted by chunks or by partitions, which ends
// where the text does or where the other way should take over.
#pragma once

#include <cstdint>

#include "plan.hpp"
#include "scanner.hpp"

namespace slova {

struct Stage {
    int err = 0;             // errno of a failed read, else 0
    bool ended = false;      // the text is over: its end, or a Ctrl-Z
    std::uint64_t rest = 0;  // unless it is: the edge where the rest begins
    Summary total;           // the text up to there
    // Chunks that left the rest to partitions: whether their tokens were
    // known words often enough that the partitions pass over those too.
    bool known_often = false;
};

}  // namespace slova
