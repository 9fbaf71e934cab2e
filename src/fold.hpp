// Word equality: two words are one when they have the same length and every
// pair of bytes is identical or the same ASCII letter in the other case.
// Nothing else folds: accented capitals stay distinct from their small letters.
#pragma once

#include <bit>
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

// The first n (< 8) bytes of a load, the others zero.
inline std::uint64_t keep_first(std::uint64_t x, std::size_t n) {
    const std::uint64_t low = (std::uint64_t{1} << (8 * n)) - 1;
    return std::endian::native == std::endian::little ? x & low : x & ~(~std::uint64_t{0} >> (8 * n));
}

// Up to eight bytes at p, zero-padded; reads past the word only where
// `limit` allows, so that no load leaves the caller's buffer.
inline std::uint64_t load_upto8(const char* p, std::size_t n, const char* limit) {
    if (n >= 8) return load8(p);
    if (limit - p >= 8) return keep_first(load8(p), n);
    std::uint64_t x = 0;
    if (n != 0) std::memcpy(&x, p, n);  // the empty word may have no bytes at all
    return x;
}

constexpr std::uint64_t mul1 = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t mul2 = 0xC2B2AE3D27D4EB4FULL;

constexpr std::uint64_t mix(std::uint64_t h, std::uint64_t x) {
    return std::rotl((h ^ x) * mul1, 29) * mul2;
}

}  // namespace detail

// A word's identity under folding: the first 16 bytes folded and zero-padded,
// and a hash of all of its folded bytes and its length. For words of up to 16
// bytes, (k0, k1, length) is the whole word.
struct WordKey {
    std::uint64_t k0;
    std::uint64_t k1;
    std::uint64_t hash;
};

// Mixed into every hash, drawn from the system once a run: words crafted in
// advance to share a slot would share it under one seed only, so no fixed text
// can make the table slow. Nothing written depends on the hash.
extern const std::uint64_t hash_seed;

inline std::uint64_t short_hash(std::uint64_t k0, std::uint64_t k1, std::size_t n) {
    // Most words fit in k0 alone, and k1 is zero then: one round is enough.
    const std::uint64_t h0 = detail::mix(hash_seed ^ n, k0);
    const std::uint64_t h = k1 == 0 ? h0 : detail::mix(h0, k1);
    return h ^ (h >> 32);
}

// The bytes from p up to `limit` may be read, the word being its first n.
inline WordKey make_key(const char* p, std::size_t n, const char* limit) {
    const std::uint64_t k0 = fold8(detail::load_upto8(p, n, limit));
    const std::uint64_t k1 = n > 8 ? fold8(detail::load_upto8(p + 8, n - 8, limit)) : 0;
    if (n <= 16) return {k0, k1, short_hash(k0, k1, n)};
    std::uint64_t h = detail::mix(detail::mix(hash_seed ^ n, k0), k1);
    for (std::size_t at = 16; at < n; at += 8) h = detail::mix(h, fold8(detail::load_upto8(p + at, n - at, limit)));
    return {k0, k1, h ^ (h >> 32)};
}

inline WordKey make_key(std::string_view w) {
    return make_key(w.data(), w.size(), w.data() + w.size());
}

inline bool fold_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const char* const a_end = a.data() + a.size();
    const char* const b_end = b.data() + b.size();
    for (std::size_t at = 0; at < a.size(); at += 8) {
        const std::size_t n = a.size() - at;
        if (fold8(detail::load_upto8(a.data() + at, n, a_end)) != fold8(detail::load_upto8(b.data() + at, n, b_end)))
            return false;
    }
    return true;
}

}  // namespace slova
