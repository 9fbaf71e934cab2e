// Word equality: two words are one when they have the same length and every
// pair of bytes is identical or the same ASCII letter in the other case.
// Nothing else folds: accented capitals stay distinct from their small letters.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "stripes.hpp"

namespace slova {

// The bytes that fold, ASCII's small letters, and the bit they lose; the
// vector code folds by these too (simd.cpp, stripes.cpp).
inline constexpr unsigned char fold_from = 0x61;
inline constexpr unsigned char fold_to = 0x7A;
inline constexpr unsigned char fold_bit = 0x20;

constexpr unsigned char fold(unsigned char c) {
    return (c >= fold_from && c <= fold_to) ? static_cast<unsigned char>(c - fold_bit) : c;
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

// A mask keeping the first n bytes of a load, all eight from n = 8 on.
// Without a branch: word lengths follow no pattern a predictor could learn.
constexpr std::uint64_t first_bytes(std::size_t n) {
    const unsigned shift = 8 * static_cast<unsigned>(n < 7 ? n : 7);
    const std::uint64_t all = 0 - static_cast<std::uint64_t>(n >= 8);
    constexpr std::uint64_t ones = ~std::uint64_t{0};
    return all | (std::endian::native == std::endian::little ? ~(ones << shift) : ~(ones >> shift));
}

// The first n (< 8) bytes of a load, the others zero.
constexpr std::uint64_t keep_first(std::uint64_t x, std::size_t n) { return x & first_bytes(n); }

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

// A word's length class decides how its key holds it, which form its slot
// takes (table.hpp) and how a stored word is compared with it:
//   empty   no bytes (its slot takes the long form: a free slot is 0)
//   upto8   1 to 8 bytes: all in the key's first half, and in a slot
//   upto16  9 to 16 bytes: all in the key's two halves
//   longer  the key holds the first 16 and a hash of all of them
enum class LengthClass { empty, upto8, upto16, longer };
inline constexpr std::size_t half_bytes = 8;  // of a key's half, and a slot
inline constexpr std::size_t key_bytes = 2 * half_bytes;

constexpr LengthClass length_class(std::size_t n) {
    return n == 0 ? LengthClass::empty
           : n <= half_bytes ? LengthClass::upto8
           : n <= key_bytes  ? LengthClass::upto16
                             : LengthClass::longer;
}
// The tests the lookups make of it, one compare each (held to the classes
// below): word lengths follow no pattern, so each test a lookup branches on
// is a misprediction waiting, and some are folded into masks instead.
constexpr bool is_upto8(std::size_t n) { return n - 1 < half_bytes; }
constexpr bool is_upto16(std::size_t n) { return n - (half_bytes + 1) < half_bytes; }
// Empty or upto8: the key's first half is all of it.
constexpr bool fits_half(std::size_t n) { return n <= half_bytes; }
// Anything but longer: the key is all of it.
constexpr bool fits_key(std::size_t n) { return n <= key_bytes; }
static_assert([] {
    for (std::size_t n = 0; n < 3 * key_bytes; ++n) {
        const LengthClass c = length_class(n);
        if (is_upto8(n) != (c == LengthClass::upto8) || is_upto16(n) != (c == LengthClass::upto16) ||
            fits_half(n) != (c == LengthClass::empty || c == LengthClass::upto8) ||
            fits_key(n) != (c != LengthClass::longer))
            return false;
    }
    return !is_upto8(~std::size_t{0}) && !is_upto16(~std::size_t{0}) && !fits_key(~std::size_t{0});
}());

// A word's identity under folding: the first 16 bytes folded and zero-padded,
// and a hash of all of its folded bytes (and of its length, past 16 bytes:
// up to there the zero padding tells it). For words of up to 16 bytes,
// (k0, k1) is the whole word.
struct WordKey {
    std::uint64_t k0;
    std::uint64_t k1;
    std::uint64_t hash;
};

// Mixed into every hash, drawn from the system once a run: words crafted in
// advance to share a slot would share it under one seed only, so no fixed text
// can make the table slow. Nothing written depends on the hash.
extern const std::uint64_t hash_seed;

namespace detail {
inline std::uint64_t finish(std::uint64_t h) { return h ^ (h >> 32); }

// The seed for each half of a key, kept in a loop's own values: the seed is
// a global, which every store there might have changed as far as the
// compiler knows. The second is odd: a word of up to 8 bytes has k1 = 0, so
// its hash is its first half times that alone, which an odd factor keeps one
// to one.
struct Seeds {
    std::uint64_t k0;
    std::uint64_t k1;
};
inline Seeds seeds() { return {hash_seed, (hash_seed ^ mul2) | 1}; }

// The hash of a word's first 16 bytes folded: they are the whole word up to
// 16 bytes, since no word byte is 0x00. One wide multiplication where there
// is one, its two halves combined, which depend on every bit of both
// factors; the seed on both sides, so that no pair of words can be known to
// share a hash.
inline std::uint64_t hash16(std::uint64_t k0, std::uint64_t k1, Seeds seeds) {
#if defined(__x86_64__) && defined(__GNUC__)
    // In asm: in the scanner's loops GCC 12 kept the 128-bit product in
    // memory, a store and a load on every word's way to its slot.
    std::uint64_t lo, hi;
    asm("mulq %3" : "=a"(lo), "=d"(hi) : "a"(k0 ^ seeds.k0), "rm"(k1 ^ seeds.k1) : "cc");
    return lo ^ hi;
#elif defined(__SIZEOF_INT128__)
    __extension__ using Wide = unsigned __int128;
    const Wide p = static_cast<Wide>(k0 ^ seeds.k0) * (k1 ^ seeds.k1);
    return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
#else
    return finish(mix(mix(seeds.k0, k0), k1));
#endif
}
inline std::uint64_t hash16(std::uint64_t k0, std::uint64_t k1) { return hash16(k0, k1, seeds()); }
}  // namespace detail

// The bytes from p up to `limit` may be read, the word being its first n.
inline WordKey make_key(const char* p, std::size_t n, const char* limit) {
    using namespace detail;
    std::uint64_t k0, k1;
    if (limit - p >= 16) [[likely]] {
        // Both loads lie in the buffer: the bytes past the word are masked
        // off instead of tested for, so that word lengths cost no branches.
        k0 = fold8(load8(p) & first_bytes(n));
        k1 = fold8(load8(p + 8) & first_bytes(n - (n < 8 ? n : 8)));
    } else {
        k0 = fold8(load_upto8(p, n, limit));
        k1 = fits_half(n) ? 0 : fold8(load_upto8(p + 8, n - 8, limit));
    }
    std::uint64_t h = hash16(k0, k1);
    if (!fits_key(n)) [[unlikely]] {
        h = mix(h, n);
        std::size_t at = 16;
        // Where a word runs on for kilobytes, most of it goes in stripes,
        // whose sixteen lanes are joined once; what is left after them takes
        // the lanes below.
        if (n - at >= stripes_from) {
            const std::size_t stripes = (n - at) / stripe_bytes;
            h = hash_stripes(p + at, stripes, h);
            at += stripes * stripe_bytes;
        }
        // Four lanes, each its own chain of multiplications, so that a long
        // word is hashed at the multiplier's throughput, not its latency.
        // Each starts from its own mix of the hash so far: a step mixes the
        // lane XOR its bytes, so lanes started from the hash XOR constants
        // would be made equal, under every seed, by bytes differing by
        // those constants, and cancel out where they are joined.
        if (n - at >= 32) {
            std::uint64_t a = h, b = mix(h, mul1), c = mix(h, mul2), d = mix(h, mul1 + mul2);
            for (; n - at >= 32; at += 32) {
                a = mix(a, fold8(load8(p + at)));
                b = mix(b, fold8(load8(p + at + 8)));
                c = mix(c, fold8(load8(p + at + 16)));
                d = mix(d, fold8(load8(p + at + 24)));
            }
            h = mix(mix(mix(a, b), c), d);
        }
        for (; at < n; at += 8) h = mix(h, fold8(load_upto8(p + at, n - at, limit)));
        h = finish(h);
    }
    return {k0, k1, h};
}

namespace detail {
struct FirstBytes {
    std::uint64_t k0;
    std::uint64_t k1;
    std::uint64_t wide;  // all ones for a word not upto8, whose slot is not its bytes
};
// For n = 0..key_bytes, masks keeping a word's first n bytes of two 8-byte loads.
inline constexpr auto word_masks = [] {
    std::array<FirstBytes, key_bytes + 1> m{};
    for (std::size_t n = 0; n <= key_bytes; ++n)
        m[n] = {first_bytes(n), fits_half(n) ? 0 : first_bytes(n - 8), is_upto8(n) ? 0 : ~std::uint64_t{0}};
    return m;
}();
}  // namespace detail

// The same key, from the word's bytes already folded at `folded`, of which 16
// may be read whatever the word's length: two loads and two masks. A word
// longer than 16 bytes is read from p, up to `limit`.
inline WordKey key_of_folded(const unsigned char* folded, const char* p, std::size_t n, const char* limit,
                             detail::Seeds seeds = detail::seeds()) {
    using namespace detail;
    if (!fits_key(n)) [[unlikely]] return make_key(p, n, limit);
    std::uint64_t k0, k1;
    std::memcpy(&k0, folded, 8);
    std::memcpy(&k1, folded + 8, 8);
    k0 &= word_masks[n].k0;
    k1 &= word_masks[n].k1;
    return {k0, k1, hash16(k0, k1, seeds)};
}

// All ones for a word of n bytes not upto8, whose slot is not its bytes, else 0.
inline std::uint64_t wide_of(std::size_t n) { return fits_key(n) ? detail::word_masks[n].wide : ~std::uint64_t{0}; }

// The hash of a word of up to 16 bytes, from its key's two halves.
inline std::uint64_t hash_of(std::uint64_t k0, std::uint64_t k1) { return detail::hash16(k0, k1); }

inline WordKey make_key(std::string_view w) {
    return make_key(w.data(), w.size(), w.data() + w.size());
}

inline bool fold_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // A word met again mostly comes in the same letters as before.
    if (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0) return true;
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
