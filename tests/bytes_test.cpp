#include "bytes.hpp"

#include <gtest/gtest.h>

namespace slova {
namespace {

TEST(ByteClasses, WhitespaceIsExactlyTheSixControlAndSpaceBytes) {
    std::string spaces;
    for (unsigned c = 0; c < 256; ++c)
        if (is_space(static_cast<unsigned char>(c))) spaces += static_cast<char>(c);
    EXPECT_EQ(spaces, "\t\n\v\f\r ");
}

TEST(ByteClasses, WordCharactersAreDigitsCapitalsAndSmallUpTo0xFE) {
    int count = 0;
    for (unsigned c = 0; c < 256; ++c) {
        const auto b = static_cast<unsigned char>(c);
        const bool expected = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 0xFE);
        EXPECT_EQ(is_word(b), expected) << "byte " << c;
        count += is_word(b);
    }
    EXPECT_EQ(count, 194);
    for (const int c : {0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0xFE}) EXPECT_TRUE(is_word(static_cast<unsigned char>(c))) << c;
    for (const int c : {0x5F, 0x2D, 0x27, 0x40, 0x5B, 0x60, 0x00, 0xFF}) EXPECT_FALSE(is_word(static_cast<unsigned char>(c))) << c;
}

TEST(ByteClasses, TableAgreesWithRules) {
    EXPECT_EQ(byte_class[0x00], ByteClass::nul);
    EXPECT_EQ(byte_class[0x1A], ByteClass::end);
    EXPECT_EQ(byte_class[0x0D], ByteClass::space);
    EXPECT_EQ(byte_class[0xFF], ByteClass::other);
    EXPECT_EQ(byte_class[0xFE], ByteClass::word);
}

}  // namespace
}  // namespace slova
