// Word equality: two words are one when they have the same length and every
// pair of bytes is identical or the same ASCII letter in the other case.
// Nothing else folds: accented capitals stay distinct from their small letters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace slova {

constexpr unsigned char fold(unsigned char c) {
    return (c >= 0x61 && c <= 0x7A) ? static_cast<unsigned char>(c - 0x20) : c;
}

// Folds eight bytes at once: each byte in 0x61..0x7A loses its 0x20 bit.
constexpr std::uint64_t fold8(std::uint64_t x) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    const std::uint64_t low7 = x & ~high;
    const std::uint64_t ge_a = low7 + (0x80 - 0x61) * ones;  // high bit: low7 >= 'a'
    const std::uint64_t gt_z = low7 + (0x80 - 0x7B) * ones;  // high bit: low7 > 'z'
    const std::uint64_t lower = ge_a & ~gt_z & ~x & high;    // ...and the byte is below 0x80
    return x ^ (lower >> 2);
}

namespace detail {
inline std::uint64_t load8(const char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}
inline std::uint64_t load_tail(const char* p, std::size_t n) {
    std::uint64_t x = 0;
    std::memcpy(&x, p, n);
    return x;
}
}  // namespace detail

// Hash of the folded bytes, so that words equal under folding hash alike.
struct FoldHash {
    std::size_t operator()(std::string_view w) const noexcept {
        constexpr std::uint64_t k = 0x9E3779B97F4A7C15ULL;
        std::uint64_t h = w.size() * k;
        const char* p = w.data();
        std::size_t n = w.size();
        for (; n >= 8; p += 8, n -= 8) h = (h ^ fold8(detail::load8(p))) * k;
        if (n != 0) h = (h ^ fold8(detail::load_tail(p, n))) * k;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

struct FoldEqual {
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        if (a.size() != b.size()) return false;
        const char* p = a.data();
        const char* q = b.data();
        std::size_t n = a.size();
        for (; n >= 8; p += 8, q += 8, n -= 8)
            if (fold8(detail::load8(p)) != fold8(detail::load8(q))) return false;
        return n == 0 || fold8(detail::load_tail(p, n)) == fold8(detail::load_tail(q, n));
    }
};

}  // namespace slova
