#include "table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace slova {
namespace {

std::vector<std::string> entries(const Table& t) {
    return {t.s().begin(), t.s().end()};
}

TEST(Table, KeepsFirstFormInOrderOfFirstAppearance) {
    Table t;
    for (const char* w : {"Praha", "praha", "", "Brno", "PRAHA", "", "brno", "\xAC", "\x9F"}) t.add(w);
    EXPECT_EQ(entries(t), (std::vector<std::string>{"Praha", "", "Brno", "\xAC", "\x9F"}));
    EXPECT_EQ(t.j(), 5u);
}

TEST(Table, GrowsPastAnyFixedCapacity) {
    Table t;
    for (int k = 0; k < 20000; ++k) t.add("w" + std::to_string(k));
    for (int k = 0; k < 20000; ++k) t.add("W" + std::to_string(k));
    ASSERT_EQ(t.j(), 20000u);
    EXPECT_EQ(t.s()[19999], "w19999");
}

TEST(Table, StoresWordsLongerThanAnArenaBlock) {
    Table t;
    const std::string big(3 << 20, 'x');
    t.add("a");
    t.add(big);
    t.add("b");
    t.add(std::string(3 << 20, 'X'));
    EXPECT_EQ(entries(t), (std::vector<std::string>{"a", big, "b"}));
}

TEST(Table, DelEmptiesTheTable) {
    Table t;
    t.del();
    t.add("x");
    t.del();
    EXPECT_EQ(t.j(), 0u);
}

}  // namespace
}  // namespace slova
