#include "scanner.hpp"

#include "fast_count.hpp"
#include "reference.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace slova {
namespace {

using Result = reference::Result;

struct Case {
    const char* name;
    std::string text;
    Result want;
};

const Case cases[] = {
    {"empty", "", {0, {}}},
    {"whitespace only", " \t\n\v\f\r ", {0, {}}},
    {"punctuation ends a word", "Hello, world.", {2, {"Hello", "world"}}},
    {"word is the leading run", "don't end. x_y a-b 123abc", {5, {"don", "end", "x", "a", "123abc"}}},
    {"braces bar and tilde are letters", "{a}|~", {1, {"{a}|~"}}},
    {"non-word start gives the empty word", "- (a _x ! [1] ab", {6, {"", "ab"}}},
    {"0xFF is an ordinary non-word byte", "\xFF" "ab ab\xFF" "cd", {2, {"", "ab"}}},
    {"case folds, first form stays", "Ahoj ahoj AHOJ svete", {4, {"Ahoj", "svete"}}},
    {"national letters do not fold", "\x9F" "as \xAC" "AS \xAC" "as", {3, {"\x9F" "as", "\xAC" "AS"}}},
    {"nul token repeats the previous word", std::string("a\0b c", 5), {3, {"a", "c"}}},
    {"nul token before any word gives the empty word", std::string("\0x y", 4), {2, {"", "y"}}},
    {"each nul is a token", std::string("\0\0\0", 3), {3, {""}}},
    {"nul ends a word and starts a token", std::string("ab\0", 3), {2, {"ab"}}},
    {"nul after a tail", std::string("-x\0z", 4), {2, {""}}},
    {"ctrl-z ends the text inside a word", "ab\x1A" "cd ef", {1, {"ab"}}},
    {"ctrl-z first", "\x1A" "ab", {0, {}}},
    {"ctrl-z after a tail", "a-b\x1A" "c", {1, {"a"}}},
    {"crlf line ends", "one\r\ntwo\r\n", {2, {"one", "two"}}},
    {"lf line ends", "one\ntwo\n", {2, {"one", "two"}}},
    {"lone cr separates", "one\rtwo\r", {2, {"one", "two"}}},
};

TEST(Scanner, CasesGiveTheSameResultForEveryBlockSizeOnEveryKernel) {
    for (const auto& c : cases) {
        // The reference must read the rules as this table does.
        ASSERT_EQ(reference::count(c.text), c.want) << c.name << ", reference";
        const std::size_t longest = std::max<std::size_t>(c.text.size(), 1);
        for (const Kernel& k : available_kernels())
            for (std::size_t block = 1; block <= longest; ++block)
                ASSERT_EQ(testing_support::stream_count(c.text, block, Plan{.kernel = k}), c.want)
                    << c.name << ", " << k.name << ", blocks of " << block;
    }
}

TEST(Scanner, LongTokensAreWhole) {
    const std::string word(300000, 'k');
    const std::string text = "a " + word + " " + std::string(254, 'z') + "! " + word + "\xFF" "x";
    const Result want{4, {"a", word, std::string(254, 'z')}};
    EXPECT_EQ(testing_support::stream_count(text, 1 << 16, Plan{}), want);
    EXPECT_EQ(testing_support::stream_count(text, 7, Plan{}), want);
}

}  // namespace
}  // namespace slova
