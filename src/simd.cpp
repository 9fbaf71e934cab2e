#include "simd.hpp"

#include <array>
#include <cassert>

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

// Each kernel is one function that classifies a 64-byte block; the bulk
// classification and the token extraction are made from it.
#define SLOVA_KERNEL(name, target_attr, Flattener)                                                                        \
    target_attr void classify_##name(const unsigned char* p, std::size_t blocks, Masks* out,                      \
                                     unsigned char* folded) {                                                      \
        for (std::size_t b = 0; b < blocks; ++b) block_##name(p + 64 * b, out[b], folded + 64 * b);                 \
    }                                                                                                              \
    target_attr void extract_##name(const unsigned char* p, std::size_t blocks, TokenState& state, Stretch& out) { \
        detail::extract([](const unsigned char* q, Masks& m, unsigned char* f) { block_##name(q, m, f); },          \
                        Flattener{}, p, blocks, state, out);                                                       \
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
SLOVA_KERNEL(plain, , detail::Flatten<false>)

// A vector kernel's block, written once over a shim of its instruction set,
// `Ops`: a vector type V of `lanes` bytes, a type M of a mask of its lanes
// (a vector of all-ones lanes, or a mask register), and
//   load(p), store(p, v), splat(c), sub(a, b): vectors;
//   eq(a, b), below_or_at(a, b): the lanes where a == b, unsigned a <= b;
//   none(), either(m, n): no lane, the lanes of either;
//   flip(v, m, bits): v with `bits` flipped in the lanes of m;
//   Bits: put(k, m) takes the comparison mask of the block's k-th vector,
//   get() gives them all, lane j of vector k to bit lanes * k + j.
// A macro, not a template: a function's instruction set is its own, and a
// template without the kernel's would pass its vectors between functions
// that do not agree where vectors go (GCC and Clang refuse it).
#define SLOVA_VECTOR_KERNEL(name, target_attr, Flattener, Ops)                                                    \
    /* Unsigned range test lo <= b <= hi: b - lo wraps past hi - lo for everything outside. */                    \
    target_attr inline Ops::M in_range_##name(Ops::V b, unsigned char lo, unsigned char hi) {                     \
        return Ops::below_or_at(Ops::sub(b, Ops::splat(lo)), Ops::splat(static_cast<unsigned char>(hi - lo)));    \
    }                                                                                                              \
    template <std::size_t N>                                                                                       \
    target_attr inline Ops::M in_ranges_##name(Ops::V b, const ByteRange(&ranges)[N]) {                           \
        Ops::M any = Ops::none();                                                                                  \
        for (const ByteRange& r : ranges)                                                                          \
            any = Ops::either(any, r.lo == r.hi ? Ops::eq(b, Ops::splat(r.lo)) : in_range_##name(b, r.lo, r.hi)); \
        return any;                                                                                                \
    }                                                                                                              \
    target_attr inline void block_##name(const unsigned char* p, Masks& out, unsigned char* folded) {             \
        constexpr unsigned n = 64 / Ops::lanes;                                                                    \
        Ops::Bits space, word, nul;                                                                                \
        for (unsigned k = 0; k < n; ++k) {                                                                         \
            const Ops::V v = Ops::load(p + Ops::lanes * k);                                                        \
            const Ops::M small = in_range_##name(v, fold_from, fold_to);                                           \
            Ops::store(folded + Ops::lanes * k, Ops::flip(v, small, Ops::splat(fold_bit)));                        \
            space.put(k, in_ranges_##name(v, space_ranges));                                                       \
            word.put(k, in_ranges_##name(v, word_ranges));                                                         \
            nul.put(k, Ops::eq(v, Ops::splat(0)));                                                                 \
        }                                                                                                          \
        out = {space.get(), word.get(), nul.get()};                                                                \
    }                                                                                                              \
    SLOVA_KERNEL(name, target_attr, Flattener)

#ifdef SLOVA_X86_64

struct Sse2 {
    using V = __m128i;
    static constexpr unsigned lanes = 16;
    static V load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(unsigned char* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static V splat(unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); }
    static V sub(V a, V b) { return _mm_sub_epi8(a, b); }
    using M = V;
    static M eq(V a, V b) { return _mm_cmpeq_epi8(a, b); }
    static M below_or_at(V a, V b) { return _mm_cmpeq_epi8(_mm_min_epu8(a, b), a); }
    static M none() { return _mm_setzero_si128(); }
    static M either(M a, M b) { return _mm_or_si128(a, b); }
    static V flip(V v, M m, V bits) { return _mm_xor_si128(v, _mm_and_si128(m, bits)); }
    struct Bits {
        std::uint64_t all = 0;
        void put(unsigned k, V m) { all |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m))} << (16 * k); }
        std::uint64_t get() const { return all; }
    };
};
SLOVA_VECTOR_KERNEL(sse2, , detail::Flatten<false>, Sse2)

// Every processor with AVX2 has these too; with them popcount and the
// trailing-zero count of the token extraction are one instruction each.
#define SLOVA_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

struct Avx2 {
    using V = __m256i;
    static constexpr unsigned lanes = 32;
    SLOVA_AVX2 static V load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    SLOVA_AVX2 static void store(unsigned char* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    SLOVA_AVX2 static V splat(unsigned char c) { return _mm256_set1_epi8(static_cast<char>(c)); }
    SLOVA_AVX2 static V sub(V a, V b) { return _mm256_sub_epi8(a, b); }
    using M = V;
    SLOVA_AVX2 static M eq(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
    SLOVA_AVX2 static M below_or_at(V a, V b) { return _mm256_cmpeq_epi8(_mm256_min_epu8(a, b), a); }
    SLOVA_AVX2 static M none() { return _mm256_setzero_si256(); }
    SLOVA_AVX2 static M either(M a, M b) { return _mm256_or_si256(a, b); }
    SLOVA_AVX2 static V flip(V v, M m, V bits) { return _mm256_xor_si256(v, _mm256_and_si256(m, bits)); }
    struct Bits {
        std::uint64_t all = 0;
        SLOVA_AVX2 void put(unsigned k, V m) {
            all |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(m))} << (32 * k);
        }
        std::uint64_t get() const { return all; }
    };
};
SLOVA_VECTOR_KERNEL(avx2, SLOVA_AVX2, detail::Flatten<true>, Avx2)

// A block is one vector, and every comparison gives its 64 bits at once.
// VBMI2's byte compression packs the offsets of a mask's bits in one
// instruction, so that no loop over them is made.
#define SLOVA_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt")))

struct Avx512 {
    using V = __m512i;
    using M = __mmask64;
    static constexpr unsigned lanes = 64;
    SLOVA_AVX512 static V load(const unsigned char* p) { return _mm512_loadu_si512(p); }
    SLOVA_AVX512 static void store(unsigned char* p, V v) { _mm512_storeu_si512(p, v); }
    SLOVA_AVX512 static V splat(unsigned char c) { return _mm512_set1_epi8(static_cast<char>(c)); }
    SLOVA_AVX512 static V sub(V a, V b) { return _mm512_sub_epi8(a, b); }
    SLOVA_AVX512 static M eq(V a, V b) { return _mm512_cmpeq_epi8_mask(a, b); }
    SLOVA_AVX512 static M below_or_at(V a, V b) { return _mm512_cmple_epu8_mask(a, b); }
    static M none() { return 0; }
    static M either(M a, M b) { return a | b; }
    SLOVA_AVX512 static V flip(V v, M m, V bits) { return _mm512_mask_blend_epi8(m, v, _mm512_xor_si512(v, bits)); }
    struct Bits {
        std::uint64_t all = 0;
        void put(unsigned, M m) { all = m; }
        std::uint64_t get() const { return all; }
    };
};
alignas(64) constexpr unsigned char lane_numbers[64] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
    44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

// Flatten's job (extract.hpp), for the masks it is given: a word starts only
// after a byte that is not a word's, and ends only after one that is, so
// neither comes in two bytes running, and a block has at most 32 of each.
// Both stores of 16 are made whatever the count, so that no branch depends
// on it; the stretch's arrays have room for them (a block's 32 start no
// further on than 32 a block).
struct FlattenAvx512 {
    SLOVA_AVX512 std::uint32_t* operator()(std::uint32_t* out, std::uint32_t base, std::uint64_t bits) const {
        const __m512i packed = _mm512_maskz_compress_epi8(bits, _mm512_load_si512(lane_numbers));
        const __m512i at = _mm512_set1_epi32(static_cast<int>(base));
        put(out, quarter<0>(packed), at);
        put(out + 16, quarter<1>(packed), at);
        const auto count = static_cast<unsigned>(std::popcount(bits));
        assert(count <= 32);
        return out + count;
    }
    // The zero-masking forms with every lane kept: GCC 12's plain ones start
    // from an undefined vector, which its warnings take for uninitialised.
    template <int Q>
    SLOVA_AVX512 static __m128i quarter(__m512i v) {
        return _mm512_maskz_extracti32x4_epi32(0xF, v, Q);
    }
    SLOVA_AVX512 static void put(std::uint32_t* to, __m128i sixteen, __m512i at) {
        _mm512_storeu_si512(to, _mm512_add_epi32(_mm512_maskz_cvtepu8_epi32(0xFFFF, sixteen), at));
    }
};
SLOVA_VECTOR_KERNEL(avx512, SLOVA_AVX512, FlattenAvx512, Avx512)

#endif

#ifdef SLOVA_NEON

struct Neon {
    using V = uint8x16_t;
    static constexpr unsigned lanes = 16;
    static V load(const unsigned char* p) { return vld1q_u8(p); }
    static void store(unsigned char* p, V v) { vst1q_u8(p, v); }
    static V splat(unsigned char c) { return vdupq_n_u8(c); }
    static V sub(V a, V b) { return vsubq_u8(a, b); }
    using M = V;
    static M eq(V a, V b) { return vceqq_u8(a, b); }
    static M below_or_at(V a, V b) { return vcleq_u8(a, b); }
    static M none() { return vdupq_n_u8(0); }
    static M either(M a, M b) { return vorrq_u8(a, b); }
    static V flip(V v, M m, V bits) { return veorq_u8(v, vandq_u8(m, bits)); }
    // NEON has no byte movemask: each lane keeps its own bit of a byte, and
    // pairwise sums fold the 64 lanes into 64 bits, lane k to bit k.
    struct Bits {
        V m[4];
        void put(unsigned k, V v) { m[k] = v; }
        std::uint64_t get() const {
            const uint8x16_t bit = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
                                    0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
            const uint8x16_t s01 = vpaddq_u8(vandq_u8(m[0], bit), vandq_u8(m[1], bit));
            const uint8x16_t s23 = vpaddq_u8(vandq_u8(m[2], bit), vandq_u8(m[3], bit));
            const uint8x16_t s = vpaddq_u8(s01, s23);
            return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(s, s)), 0);
        }
    };
};
SLOVA_VECTOR_KERNEL(neon, , detail::Flatten<false>, Neon)

#endif

struct Kernels {
    std::array<Kernel, 4> all{};
    std::size_t count = 0;
};

const Kernels& kernels() {
    static const Kernels k = [] {
        Kernels r;
        r.all[r.count++] = {"plain", classify_plain, extract_plain};
#ifdef SLOVA_X86_64
        r.all[r.count++] = {"sse2", classify_sse2, extract_sse2};
        // The AVX-512 kernel's target takes in the scalar extensions of
        // AVX2's.
        const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                          __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
        if (avx2) r.all[r.count++] = {"avx2", classify_avx2, extract_avx2};
        if (avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vbmi2"))
            r.all[r.count++] = {"avx512", classify_avx512, extract_avx512};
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
