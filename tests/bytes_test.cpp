#include "bytes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace slova {
namespace {

// Every byte value's class, against the rules as written out by hand: among
// them the bytes that surprise, `{|}~`, 0x7F and 0x80 up to 0xFE being word
// characters, and `_ - ' .`, 0xFF, 0x85 and 0xA0 not.
TEST(ByteClasses, EveryByteHasItsClass) {
    const std::string spaces = "\t\n\v\f\r ";
    std::string words = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (unsigned c = 'a'; c <= 0xFE; ++c) words += static_cast<char>(c);
    ASSERT_EQ(words.size(), 194u);
    for (unsigned c = 0; c < 256; ++c) {
        const auto b = static_cast<unsigned char>(c);
        const char ch = static_cast<char>(c);
        const bool space = spaces.find(ch) != std::string::npos;
        const bool word = words.find(ch) != std::string::npos;
        EXPECT_EQ(is_space(b), space) << "byte " << c;
        EXPECT_EQ(is_word(b), word) << "byte " << c;
        const ByteClass want = c == 0x1A ? ByteClass::end
                               : c == 0x00 ? ByteClass::nul
                               : space     ? ByteClass::space
                               : word      ? ByteClass::word
                                           : ByteClass::other;
        EXPECT_EQ(byte_class[c], want) << "byte " << c;
    }
}

}  // namespace
}  // namespace slova
