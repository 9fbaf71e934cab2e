// Prints the byte-classification kernels this processor runs and the one the
// counter picks, for the benchmark's report.
#include <cstdio>

#include "simd.hpp"

int main() {
    std::printf("kernels:");
    for (const slova::Kernel& k : slova::available_kernels()) std::printf(" %s", k.name);
    std::printf("; counting with %s\n", slova::best_kernel().name);
    return 0;
}
