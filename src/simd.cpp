#include "simd.hpp"

#include <array>

#include "bytes.hpp"
#include "fold.hpp"
#include "extract.hpp"
#include "tokens.hpp"

#if defined(__x86_64__) || defined(_M_X64)
#define SLOVA_X86_64 1
#include <immintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define SLOVA_NEON 1
#include <arm_neon.h>
#endif

namespace slova {

namespace {

// The bytes that fold, and the bit they lose (fold.hpp).
constexpr unsigned char fold_from = 0x61;
constexpr unsigned char fold_to = 0x7A;
constexpr char fold_bit = 0x20;
static_assert(fold(fold_from) == fold_from - fold_bit && fold(fold_to) == fold_to - fold_bit &&
              fold(fold_from - 1) == fold_from - 1 && fold(fold_to + 1) == fold_to + 1);

// Each kernel is one function that classifies a 64-byte block; the bulk
// classification and the token extraction are made from it.
#define SLOVA_KERNEL(name, target_attr, tzcnt)                                                                            \
    target_attr void classify_##name(const unsigned char* p, std::size_t blocks, Masks* out,                      \
                                     unsigned char* folded) {                                                      \
        for (std::size_t b = 0; b < blocks; ++b) block_##name(p + 64 * b, out[b], folded + 64 * b);                 \
    }                                                                                                              \
    target_attr void extract_##name(const unsigned char* p, std::size_t blocks, TokenState& state, Stretch& out) { \
        detail::extract<tzcnt>([](const unsigned char* q, Masks& m, unsigned char* f) { block_##name(q, m, f); },   \
                               p, blocks, state, out);                                                             \
    }

inline void block_plain(const unsigned char* p, Masks& out, unsigned char* folded) {
    Masks m{0, 0, 0};
    for (unsigned k = 0; k < 64; ++k) {
        folded[k] = fold(p[k]);
        const std::uint64_t bit = std::uint64_t{1} << k;
        switch (byte_class[p[k]]) {
        case ByteClass::space: m.space |= bit; break;
        case ByteClass::word: m.word |= bit; break;
        case ByteClass::nul: m.nul |= bit; break;
        case ByteClass::other:
        case ByteClass::end: break;
        }
    }
    out = m;
}
SLOVA_KERNEL(plain, , false)

#ifdef SLOVA_X86_64

// Unsigned range test lo <= b <= hi, lane by lane: b - lo wraps past hi-lo
// for everything outside.
inline __m128i in_range(__m128i b, unsigned char lo, unsigned char hi) {
    const __m128i t = _mm_sub_epi8(b, _mm_set1_epi8(static_cast<char>(lo)));
    return _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(static_cast<char>(hi - lo))), t);
}

template <std::size_t N>
inline __m128i in_ranges(__m128i b, const ByteRange (&ranges)[N]) {
    __m128i any = _mm_setzero_si128();
    for (const ByteRange& r : ranges)
        any = _mm_or_si128(any, r.lo == r.hi ? _mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(r.lo)))
                                             : in_range(b, r.lo, r.hi));
    return any;
}

inline std::uint64_t bits16(__m128i m) {
    return static_cast<std::uint16_t>(_mm_movemask_epi8(m));
}

inline void block_sse2(const unsigned char* p, Masks& out, unsigned char* folded) {
    Masks m{0, 0, 0};
    for (unsigned k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i small = _mm_and_si128(in_range(v, fold_from, fold_to), _mm_set1_epi8(fold_bit));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(folded + 16 * k), _mm_xor_si128(v, small));
        const __m128i space = in_ranges(v, space_ranges);
        const __m128i word = in_ranges(v, word_ranges);
        const __m128i nul = _mm_cmpeq_epi8(v, _mm_setzero_si128());
        m.space |= bits16(space) << (16 * k);
        m.word |= bits16(word) << (16 * k);
        m.nul |= bits16(nul) << (16 * k);
    }
    out = m;
}
SLOVA_KERNEL(sse2, , false)

// Every processor with AVX2 has these too; with them popcount and the
// trailing-zero count of the token extraction are one instruction each.
#define SLOVA_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

SLOVA_AVX2 inline __m256i in_range(__m256i b, unsigned char lo, unsigned char hi) {
    const __m256i t = _mm256_sub_epi8(b, _mm256_set1_epi8(static_cast<char>(lo)));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(static_cast<char>(hi - lo))), t);
}

template <std::size_t N>
SLOVA_AVX2 inline __m256i in_ranges(__m256i b, const ByteRange (&ranges)[N]) {
    __m256i any = _mm256_setzero_si256();
    for (const ByteRange& r : ranges)
        any = _mm256_or_si256(any, r.lo == r.hi ? _mm256_cmpeq_epi8(b, _mm256_set1_epi8(static_cast<char>(r.lo)))
                                                : in_range(b, r.lo, r.hi));
    return any;
}

SLOVA_AVX2 inline std::uint64_t bits32(__m256i m) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
}

SLOVA_AVX2 inline void block_avx2(const unsigned char* p, Masks& out, unsigned char* folded) {
    Masks m{0, 0, 0};
    for (unsigned k = 0; k < 2; ++k) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
        const __m256i small = _mm256_and_si256(in_range(v, fold_from, fold_to), _mm256_set1_epi8(fold_bit));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(folded + 32 * k), _mm256_xor_si256(v, small));
        const __m256i space = in_ranges(v, space_ranges);
        const __m256i word = in_ranges(v, word_ranges);
        const __m256i nul = _mm256_cmpeq_epi8(v, _mm256_setzero_si256());
        m.space |= bits32(space) << (32 * k);
        m.word |= bits32(word) << (32 * k);
        m.nul |= bits32(nul) << (32 * k);
    }
    out = m;
}
SLOVA_KERNEL(avx2, SLOVA_AVX2, true)

#endif

#ifdef SLOVA_NEON

template <std::size_t N>
inline uint8x16_t in_ranges(uint8x16_t b, const ByteRange (&ranges)[N]) {
    uint8x16_t any = vdupq_n_u8(0);
    for (const ByteRange& r : ranges)
        any = vorrq_u8(any, r.lo == r.hi ? vceqq_u8(b, vdupq_n_u8(r.lo))
                                         : vcleq_u8(vsubq_u8(b, vdupq_n_u8(r.lo)), vdupq_n_u8(static_cast<std::uint8_t>(r.hi - r.lo))));
    return any;
}

// NEON has no byte movemask: each lane keeps its own bit of a byte, and
// pairwise sums fold the 64 lanes into 64 bits, lane k to bit k.
inline std::uint64_t bits64(uint8x16_t m0, uint8x16_t m1, uint8x16_t m2, uint8x16_t m3) {
    const uint8x16_t bit = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
                            0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
    const uint8x16_t s01 = vpaddq_u8(vandq_u8(m0, bit), vandq_u8(m1, bit));
    const uint8x16_t s23 = vpaddq_u8(vandq_u8(m2, bit), vandq_u8(m3, bit));
    const uint8x16_t s = vpaddq_u8(s01, s23);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(s, s)), 0);
}

inline void block_neon(const unsigned char* p, Masks& out, unsigned char* folded) {
    uint8x16_t space[4], word[4], nul[4];
    for (unsigned k = 0; k < 4; ++k) {
        const uint8x16_t v = vld1q_u8(p + 16 * k);
        const uint8x16_t small = vcleq_u8(vsubq_u8(v, vdupq_n_u8(fold_from)), vdupq_n_u8(fold_to - fold_from));
        vst1q_u8(folded + 16 * k, veorq_u8(v, vandq_u8(small, vdupq_n_u8(fold_bit))));
        space[k] = in_ranges(v, space_ranges);
        word[k] = in_ranges(v, word_ranges);
        nul[k] = vceqq_u8(v, vdupq_n_u8(0));
    }
    out = {bits64(space[0], space[1], space[2], space[3]), bits64(word[0], word[1], word[2], word[3]),
           bits64(nul[0], nul[1], nul[2], nul[3])};
}
SLOVA_KERNEL(neon, , false)

#endif

struct Kernels {
    std::array<Kernel, 3> all{};
    std::size_t count = 0;
};

const Kernels& kernels() {
    static const Kernels k = [] {
        Kernels r;
        r.all[r.count++] = {"plain", classify_plain, extract_plain};
#ifdef SLOVA_X86_64
        r.all[r.count++] = {"sse2", classify_sse2, extract_sse2};
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
            __builtin_cpu_supports("popcnt"))
            r.all[r.count++] = {"avx2", classify_avx2, extract_avx2};
#endif
#ifdef SLOVA_NEON
        r.all[r.count++] = {"neon", classify_neon, extract_neon};  // always there on aarch64
#endif
        return r;
    }();
    return k;
}

}  // namespace

Kernel best_kernel() {
    const Kernels& k = kernels();
    return k.all[k.count - 1];
}

std::span<const Kernel> available_kernels() {
    const Kernels& k = kernels();
    return {k.all.data(), k.count};
}

}  // namespace slova
