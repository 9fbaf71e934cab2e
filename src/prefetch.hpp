// A prefetch the compiler keeps. GCC 12 drops __builtin_prefetch of an
// address chosen by a test (a ternary it turns into a branch), without a
// word: the prefetch of a stored word through the arena's bounds test was
// gone from the binary. An asm statement cannot be dropped.
#pragma once

namespace slova {

inline void prefetch_line(const void* p) noexcept {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#elif defined(__GNUC__) && defined(__aarch64__)
    asm volatile("prfm pldl1keep, %0" : : "Q"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
}

}  // namespace slova
