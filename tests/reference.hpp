// A plain, obviously correct counter, written straight from the rules with
// no regard for speed: the fast paths are held to it.
#pragma once

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace slova::reference {

struct Result {
    std::uint64_t tokens = 0;
    std::vector<std::string> words;  // distinct, in order of first appearance
    bool operator==(const Result&) const = default;
};

// For test failure messages: the count, then each word with its bytes escaped.
inline void PrintTo(const Result& r, std::ostream* os) {
    *os << r.tokens << " tokens:";
    for (const auto& w : r.words) {
        *os << " \"";
        for (const char byte : w) {
            const auto c = static_cast<unsigned char>(byte);
            if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') *os << c;
            else *os << "\\x" << "0123456789ABCDEF"[c >> 4] << "0123456789ABCDEF"[c & 15];
        }
        *os << '"';
    }
}

inline bool whitespace(unsigned char c) { return c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32; }

inline bool word_char(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 0xFE);
}

inline std::string folded(std::string w) {
    for (char& c : w)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return w;
}

inline Result count(std::string_view text) {
    // The text ends at its first Ctrl-Z.
    text = text.substr(0, text.find('\x1A'));
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };

    Result r;
    std::set<std::string> seen;  // folded forms of the words entered
    std::string slovo;           // the current word: empty until a word is taken
    std::size_t p = 0;
    for (;;) {
        // The token reader: skip whitespace; the token is the first byte
        // found and all bytes after it up to whitespace or a 0x00.
        while (p < text.size() && whitespace(at(p))) ++p;
        if (p == text.size()) break;
        const std::size_t start = p++;
        while (p < text.size() && !whitespace(at(p)) && at(p) != 0) ++p;
        const std::string_view token = text.substr(start, p - start);
        ++r.tokens;

        // The word rule: a token that is empty as a string keeps the word.
        if (token[0] != '\0') {
            std::size_t n = 0;
            while (n < token.size() && word_char(static_cast<unsigned char>(token[n]))) ++n;
            slovo = std::string(token.substr(0, n));
        }
        if (seen.insert(folded(slovo)).second) r.words.push_back(slovo);
    }
    return r;
}

}  // namespace slova::reference
