// The memory of tables and arenas: parts made present by threads of their
// own, each touching only its own bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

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

}  // namespace
}  // namespace slova
