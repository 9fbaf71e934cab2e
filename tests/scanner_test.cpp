#include "scanner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace slova {
namespace {

struct Result {
    std::uint64_t tokens;
    std::vector<std::string> words;
    bool operator==(const Result&) const = default;
};

void PrintTo(const Result& r, std::ostream* os) {
    *os << r.tokens << " tokens:";
    for (const auto& w : r.words) *os << ' ' << testing::PrintToString(w);
}

// Feeds the text in blocks of `block` bytes, as reads of that size would.
Result scan(const std::string& text, std::size_t block) {
    Table table;
    Scanner scanner{table};
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size(); at += block)
        if (!scanner.feed({p + at, std::min(block, text.size() - at)})) break;
    scanner.finish();
    return {scanner.i(), {table.s().begin(), table.s().end()}};
}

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

TEST(Scanner, CasesGiveTheSameResultForEveryBlockSize) {
    for (const auto& c : cases) {
        const std::size_t longest = std::max<std::size_t>(c.text.size(), 1);
        for (std::size_t block = 1; block <= longest; ++block)
            ASSERT_EQ(scan(c.text, block), c.want) << c.name << ", blocks of " << block;
    }
}

TEST(Scanner, LongTokensAreWhole) {
    const std::string word(300000, 'k');
    const std::string text = "a " + word + " " + std::string(254, 'z') + "! " + word + "\xFF" "x";
    const Result want{4, {"a", word, std::string(254, 'z')}};
    EXPECT_EQ(scan(text, 1 << 16), want);
    EXPECT_EQ(scan(text, 7), want);
}

}  // namespace
}  // namespace slova
