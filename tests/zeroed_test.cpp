// The memory of tables and arenas: parts made present by threads of their
// own, each touching only its own bytes; blocks given up and made again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "zeroed.hpp"

namespace slova {
namespace {

// Parts inside a page, across pages with either end inside one, on page
// edges, and all but a byte at each end; in a block mapped on its own and
// in one from the heap. Whatever its neighbours wrote stays, and the part
// reads as zero.
TEST(Zeroed, WrittenPartLeavesItsNeighboursAlone) {
    constexpr std::size_t mapped = std::size_t{4} << 20;
    constexpr std::size_t heap = std::size_t{64} << 10;
    for (const std::size_t bytes : {mapped, heap}) {
        const std::pair<std::size_t, std::size_t> parts[] = {
            {100, 3}, {5000, 9000}, {4095, 8194}, {4096, 8192}, {1, bytes - 2}, {0, bytes}, {bytes - 7000, 7000}};
        for (const auto& [from, size] : parts) {
            SCOPED_TRACE(std::to_string(bytes) + " bytes, part at " + std::to_string(from) + " of " +
                         std::to_string(size));
            Zeroed z{bytes};
            auto* const p = static_cast<unsigned char*>(z.get());
            std::memset(p, 0xAA, from);
            std::memset(p + from + size, 0xAA, bytes - from - size);
            z.written(from, size);
            EXPECT_TRUE(std::all_of(p, p + from, [](unsigned char c) { return c == 0xAA; }));
            EXPECT_TRUE(std::all_of(p + from, p + from + size, [](unsigned char c) { return c == 0; }));
            EXPECT_TRUE(std::all_of(p + from + size, p + bytes, [](unsigned char c) { return c == 0xAA; }));
        }
    }
}

// A block mapped on its own and given up for reuse is used again for blocks
// made after it, whole or cut in parts: whatever was written there is gone
// from them.
TEST(Zeroed, BlocksMadeFromOnesGivenUpReadAsZero) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    const auto all_zero = [](const Zeroed& z, std::size_t bytes) {
        const auto* const p = static_cast<const unsigned char*>(z.get());
        return std::all_of(p, p + bytes, [](unsigned char c) { return c == 0; });
    };
    for (const std::size_t given_up : {9 * mib, 2 * mib + 5}) {
        SCOPED_TRACE(std::to_string(given_up) + " bytes given up");
        Zeroed old{given_up};
        std::memset(old.get(), 0xAA, given_up);
        old.give_up_for_reuse();
        EXPECT_EQ(old.get(), nullptr);
        const Zeroed first{2 * mib};
        const Zeroed second{2 * mib + 4096};
        const Zeroed third{3 * mib + 1};
        EXPECT_TRUE(all_zero(first, 2 * mib));
        EXPECT_TRUE(all_zero(second, 2 * mib + 4096));
        EXPECT_TRUE(all_zero(third, 3 * mib + 1));
    }
}

#if defined(__linux__)
// Under a limit on address space that a kept block would leave too little
// of, the kept ones go back and the new one is had.
TEST(Zeroed, KeptBlocksGoBackWhereMemoryRunsOut) {
#if defined(SLOVA_SANITIZED)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
    constexpr std::size_t mib = std::size_t{1} << 20;
    (void)Zeroed::give_back_kept();
    Zeroed{32 * mib}.give_up_for_reuse();
    std::size_t pages = 0;
    {
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        ASSERT_NE(statm, nullptr);
        ASSERT_EQ(std::fscanf(statm, "%zu", &pages), 1);
        std::fclose(statm);
    }
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &was), 0);
    rlimit tight = was;
    tight.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + 40 * mib;
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
    bool had = false;
    try {
        const Zeroed big{48 * mib};
        had = big.get() != nullptr;
    } catch (const std::bad_alloc&) {
    }
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &was), 0);
    EXPECT_TRUE(had);
}
#endif

}  // namespace
}  // namespace slova
