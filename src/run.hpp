#pragma once

namespace slova {

// One whole run in the current directory: counts text.txt, writes text.out
// and the totals on standard output. Returns the exit status.
int run();

}  // namespace slova
