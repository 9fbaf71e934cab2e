// The rules, case by case: a text and what counting it must give. The scanner
// test reads each case in every block size on every kernel; the end-to-end
// test runs the built program on each.
#pragma once

#include <string>
#include <vector>

#include "reference.hpp"

namespace slova::testing_support {

using namespace std::string_literals;

// The name only labels failure messages. The text and the expected result decide the case.
struct RuleCase {
    const char* name;
    // A std::string, because cases hold 0x00 bytes. Those need the s suffix on the literal:
    // without it the text would stop at its first 0x00.
    std::string text;
    // Compared whole: the token count, and the distinct words in order of first appearance, each
    // in its first form.
    reference::Result want;
};

// Longer than four 64 KiB blocks, so its token runs across several reads. It must stay above
// rule_cases, which copies it while being initialized.
inline const std::string long_word(300000, 'L');

// In "a\0b c" the tokens are a, 0x00 with b, and c: the second keeps the word a, so b is never
// listed and three tokens give two words. Literals are split after a hex escape where the next
// letter, as in "\x9F" "as", would otherwise be read as another hex digit.
inline const std::vector<RuleCase> rule_cases = {
    {"empty", "", {0, {}}},
    {"whitespace only", " \t\n\v\f\r ", {0, {}}},
    {"punctuation ends a word", "Hello, world.", {2, {"Hello", "world"}}},
    {"word is the leading run", "don't end. x_y a-b 123abc", {5, {"don", "end", "x", "a", "123abc"}}},
    {"braces bar and tilde are letters", "{a}|~", {1, {"{a}|~"}}},
    {"non-word start gives the empty word, listed once", "- (a _x ! [1] ab -", {7, {"", "ab"}}},
    {"0xFF is an ordinary non-word byte", "\xFF" "ab ab\xFF" "cd", {2, {"", "ab"}}},
    {"0xFF is no end of text", "ab\xFF\xFF cd", {2, {"ab", "cd"}}},
    {"case folds, first form stays", "Ahoj ahoj AHOJ svete", {4, {"Ahoj", "svete"}}},
    {"national letters do not fold", "\x9F" "as \xAC" "AS \xAC" "as", {3, {"\x9F" "as", "\xAC" "AS"}}},
    {"nul token repeats the previous word", "a\0b c"s, {3, {"a", "c"}}},
    {"nul token before any word gives the empty word", "\0x y"s, {2, {"", "y"}}},
    {"nul tokens before any word, and after one", "\0\0x y\0"s, {4, {"", "y"}}},
    {"each nul is a token", "\0\0\0"s, {3, {""}}},
    {"nul ends a word and starts a token", "ab\0"s, {2, {"ab"}}},
    {"nul after a tail", "-x\0z"s, {2, {""}}},
    {"ctrl-z ends the text inside a word", "ab\x1A" "cd ef", {1, {"ab"}}},
    {"ctrl-z first", "\x1A" "ab", {0, {}}},
    {"ctrl-z after a tail", "a-b\x1A" "c", {1, {"a"}}},
    {"crlf line ends", "one two\r\nthree\r\n", {3, {"one", "two", "three"}}},
    {"lf line ends", "one two\nthree\n", {3, {"one", "two", "three"}}},
    {"lone cr separates", "one two\rthree\r", {3, {"one", "two", "three"}}},
    {"tokens of 254 and 255 bytes", std::string(254, 'a') + " " + std::string(255, 'b'),
     {2, {std::string(254, 'a'), std::string(255, 'b')}}},
    {"a token longer than a read block", "x " + long_word + " " + long_word + "." + " " + std::string(254, 'z') +
                                             "! " + long_word + "\xFF" "x",
     {5, {"x", long_word, std::string(254, 'z')}}},
};

}  // namespace slova::testing_support
