// The byte rules of the input text. Every byte is an unsigned value 0x00..0xFF;
// no code page, locale or case table is involved, so results never depend on
// the system the counter runs on.
#pragma once

#include <array>
#include <cstdint>

namespace slova {

// Separates tokens. CR counts as whitespace so that lone-CR line ends split
// words the same way CR LF and LF do; no byte from 0x80 up is whitespace.
constexpr bool is_space(unsigned char c) {
    return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x20;
}

// The 194 bytes a word is made of: digits, A-Z, and 0x61 up to and including
// 0xFE, which takes in {|}~, 0x7F and the national letters of DOS code pages.
constexpr bool is_word(unsigned char c) {
    return (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0xFE);
}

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
