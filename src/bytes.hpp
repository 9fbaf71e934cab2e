// The byte rules of the input text. Every byte is an unsigned value 0x00..0xFF;
// no code page, locale or case table is involved, so results never depend on
// the system the counter runs on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace slova {

// A class of bytes as inclusive ranges: written once here, read both by the
// byte tests below and by every vector kernel (simd.cpp).
struct ByteRange {
    unsigned char lo;
    unsigned char hi;
};

// Separates tokens. CR counts as whitespace so that lone-CR line ends split
// words the same way CR LF and LF do; no byte from 0x80 up is whitespace.
inline constexpr ByteRange space_ranges[] = {{0x09, 0x0D}, {0x20, 0x20}};

// The 194 bytes a word is made of: digits, A-Z, and 0x61 up to and including
// 0xFE, which takes in {|}~, 0x7F and the national letters of DOS code pages.
inline constexpr ByteRange word_ranges[] = {{0x30, 0x39}, {0x41, 0x5A}, {0x61, 0xFE}};

template <std::size_t N>
constexpr bool in_ranges(const ByteRange (&ranges)[N], unsigned char c) {
    for (const ByteRange& r : ranges)
        if (c >= r.lo && c <= r.hi) return true;
    return false;
}

constexpr bool is_space(unsigned char c) { return in_ranges(space_ranges, c); }
constexpr bool is_word(unsigned char c) { return in_ranges(word_ranges, c); }

// Ctrl-Z: the text ends at the first one; nothing after it is read.
constexpr unsigned char end_of_text = 0x1A;

// `nul`: a 0x00 byte always starts a token of its own, one that is empty as a
// string. `other`: a byte that is neither whitespace nor a word character.
enum class ByteClass : std::uint8_t { space, word, other, nul, end };

constexpr ByteClass classify(unsigned char c) {
    if (c == end_of_text) return ByteClass::end;
    if (c == 0x00) return ByteClass::nul;
    if (is_space(c)) return ByteClass::space;
    if (is_word(c)) return ByteClass::word;
    return ByteClass::other;
}

inline constexpr std::array<ByteClass, 256> byte_class = [] {
    std::array<ByteClass, 256> t{};
    for (unsigned c = 0; c < 256; ++c) t[c] = classify(static_cast<unsigned char>(c));
    return t;
}();

}  // namespace slova
