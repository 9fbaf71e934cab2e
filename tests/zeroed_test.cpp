// The memory of tables and arenas: parts made present by threads of their
// own, each touching only its own bytes; blocks given up and made again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "reserve.hpp"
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
// from them, and no two of them share a byte. A block moved from keeps
// nothing, a size no mapping can have is refused as before, and a block
// larger than every kept one is made only once they are given back.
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
        const std::pair<Zeroed, std::size_t> made[] = {
            {Zeroed{2 * mib}, 2 * mib}, {Zeroed{2 * mib + 4096}, 2 * mib + 4096}, {Zeroed{3 * mib + 1}, 3 * mib + 1}};
        for (const auto& [z, bytes] : made) EXPECT_TRUE(all_zero(z, bytes));
        for (const auto& [a, a_bytes] : made)
            for (const auto& [b, b_bytes] : made) {
                if (&a == &b) continue;
                const auto* const pa = static_cast<const char*>(a.get());
                const auto* const pb = static_cast<const char*>(b.get());
                EXPECT_TRUE(std::less<>{}(pa + a_bytes - 1, pb) || std::less<>{}(pb + b_bytes - 1, pa));
            }
    }
    (void)Zeroed::give_back_kept();
    Zeroed moved{4 * mib};
    const Zeroed to{std::move(moved)};
    moved.give_up_for_reuse();
    EXPECT_FALSE(Zeroed::give_back_kept());
    Zeroed{4 * mib}.give_up_for_reuse();
    EXPECT_THROW(Zeroed{SIZE_MAX - 100}, std::bad_alloc);
    // One that none of the kept ones has room for finds them given back
    // before it is made, so that they are not held beside it.
    (void)Zeroed::give_back_kept();
    Zeroed{4 * mib}.give_up_for_reuse();
    const Zeroed larger{8 * mib};
    EXPECT_FALSE(Zeroed::give_back_kept());
}

#if defined(__linux__)
// Under a limit on address space that the kept blocks would leave too little
// of, they go back and what is asked for is had: a block mapped on its own, a
// smaller one from the heap, and memory through operator new. (Under qemu's
// user mode the limit is taken and not applied: the test proves nothing there.)
TEST(Zeroed, KeptBlocksGoBackWhereMemoryRunsOut) {
#if defined(SLOVA_SANITIZED)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
    constexpr std::size_t mib = std::size_t{1} << 20;
    ASSERT_TRUE(hold_reserve());
    // Runs had() with 32 MiB kept and room for `room` more bytes only.
    const auto with_room = [&](std::size_t room, auto&& had) {
        (void)Zeroed::give_back_kept();
        Zeroed{32 * mib}.give_up_for_reuse();
        std::size_t pages = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%zu", &pages) != 1) ADD_FAILURE() << "no /proc/self/statm";
        if (statm != nullptr) std::fclose(statm);
        rlimit was{};
        EXPECT_EQ(::getrlimit(RLIMIT_AS, &was), 0);
        rlimit tight = was;
        tight.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + room;
        EXPECT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
        bool got = false;
        try {
            got = had();
        } catch (const std::bad_alloc&) {
        }
        EXPECT_EQ(::setrlimit(RLIMIT_AS, &was), 0);
        (void)Zeroed::give_back_kept();
        return got;
    };
    EXPECT_TRUE(with_room(40 * mib, [&] { return Zeroed{48 * mib}.get() != nullptr; }));
    EXPECT_TRUE(with_room(mib / 2, [&] { return Zeroed{mib}.get() != nullptr; }));
    // Called, not a new-expression, which the compiler may leave out.
    EXPECT_TRUE(with_room(mib / 2, [&] {
        void* const p = ::operator new(24 * mib);
        ::operator delete(p);
        return p != nullptr;
    }));
}
#endif

}  // namespace
}  // namespace slova
