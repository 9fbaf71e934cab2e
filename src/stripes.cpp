#include "stripes.hpp"

#include <array>

#include "fold.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#define SLOVA_STRIPES_X86 1
#include <immintrin.h>
#endif

namespace slova::detail {

namespace {

constexpr auto lane_starts = [] {
    std::array<std::uint64_t, stripe_lanes> k{};
    for (std::size_t i = 0; i < stripe_lanes; ++i) k[i] = stripe_start(i);
    return k;
}();

// Four lanes at a time, over all the stripes: sixteen at once would not fit
// the registers, and the loads they skip come again from the first cache.
std::uint64_t hash_portable(const char* p, std::size_t stripes, std::uint64_t h) {
    std::uint64_t lane[stripe_lanes];
    for (std::size_t first = 0; first < stripe_lanes; first += 4) {
        std::uint64_t a = mix(h, lane_starts[first]), b = mix(h, lane_starts[first + 1]);
        std::uint64_t c = mix(h, lane_starts[first + 2]), d = mix(h, lane_starts[first + 3]);
        for (const char* q = p + 8 * first; q < p + stripes * stripe_bytes; q += stripe_bytes) {
            a = mix(a, fold8(load8(q)));
            b = mix(b, fold8(load8(q + 8)));
            c = mix(c, fold8(load8(q + 16)));
            d = mix(d, fold8(load8(q + 24)));
        }
        lane[first] = a, lane[first + 1] = b, lane[first + 2] = c, lane[first + 3] = d;
    }
    for (std::size_t half = stripe_lanes / 2; half != 0; half /= 2)
        for (std::size_t i = 0; i < half; ++i) lane[i] = mix(lane[i], lane[i + half]);
    return mix(h, lane[0]);
}

#if defined(SLOVA_STRIPES_X86)

#define SLOVA_STRIPES_AVX2 __attribute__((target("avx2")))

// AVX2 has no 64-bit product: each is made of three of 32 by 32 bits, the
// high halves' product dropped, as it falls past 64 bits.
struct Factor {
    __m256i low;
    __m256i high;
};
SLOVA_STRIPES_AVX2 inline Factor factor(std::uint64_t m) {
    return {_mm256_set1_epi64x(static_cast<long long>(m & 0xFFFFFFFF)), _mm256_set1_epi64x(static_cast<long long>(m >> 32))};
}
SLOVA_STRIPES_AVX2 inline __m256i times(__m256i x, Factor m) {
    const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), m.low), _mm256_mul_epu32(x, m.high));
    return _mm256_add_epi64(_mm256_mul_epu32(x, m.low), _mm256_slli_epi64(cross, 32));
}

// mix() in each of four lanes.
SLOVA_STRIPES_AVX2 inline __m256i mix4(__m256i h, __m256i x, Factor m1, Factor m2) {
    const __m256i product = times(_mm256_xor_si256(h, x), m1);
    return times(_mm256_or_si256(_mm256_slli_epi64(product, 29), _mm256_srli_epi64(product, 35)), m2);
}

// How far the bytes that fold run past the first of them.
constexpr char fold_span = static_cast<char>(fold_to - fold_from);

// fold8() on 32 bytes: a byte folds where, less fold_from, it is at most
// fold_span, that is where its minimum with fold_span is itself.
SLOVA_STRIPES_AVX2 inline __m256i fold32(__m256i v) {
    const __m256i from_first = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(fold_from)));
    const __m256i small = _mm256_cmpeq_epi8(_mm256_min_epu8(from_first, _mm256_set1_epi8(fold_span)), from_first);
    return _mm256_xor_si256(v, _mm256_and_si256(small, _mm256_set1_epi8(static_cast<char>(fold_bit))));
}

SLOVA_STRIPES_AVX2 inline __m256i load32(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

// Lanes 0 to 3, 4 to 7, 8 to 11 and 12 to 15 in a vector each.
SLOVA_STRIPES_AVX2 std::uint64_t hash_avx2(const char* p, std::size_t stripes, std::uint64_t h) {
    const Factor m1 = factor(mul1), m2 = factor(mul2);
    const __m256i start = _mm256_set1_epi64x(static_cast<long long>(h));
    __m256i q0 = mix4(start, load32(lane_starts.data()), m1, m2);
    __m256i q1 = mix4(start, load32(lane_starts.data() + 4), m1, m2);
    __m256i q2 = mix4(start, load32(lane_starts.data() + 8), m1, m2);
    __m256i q3 = mix4(start, load32(lane_starts.data() + 12), m1, m2);
    for (std::size_t s = 0; s < stripes; ++s, p += stripe_bytes) {
        q0 = mix4(q0, fold32(load32(p)), m1, m2);
        q1 = mix4(q1, fold32(load32(p + 32)), m1, m2);
        q2 = mix4(q2, fold32(load32(p + 64)), m1, m2);
        q3 = mix4(q3, fold32(load32(p + 96)), m1, m2);
    }
    q0 = mix4(q0, q2, m1, m2);
    q1 = mix4(q1, q3, m1, m2);
    q0 = mix4(q0, q1, m1, m2);
    q0 = mix4(q0, _mm256_permute4x64_epi64(q0, 0xEE), m1, m2);  // lanes 2 and 3 down to 0 and 1
    q0 = mix4(q0, _mm256_permute4x64_epi64(q0, 0x01), m1, m2);  // lane 1 down to 0
    return mix(h, static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm256_castsi256_si128(q0))));
}

#define SLOVA_STRIPES_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq")))

// The zero-masking forms with every lane kept: GCC 12's plain ones start
// from an undefined vector, which its warnings take for uninitialised.
constexpr __mmask8 all = 0xFF;

// mix() in each of eight lanes.
SLOVA_STRIPES_AVX512 inline __m512i mix8(__m512i h, __m512i x) {
    const __m512i product = _mm512_mullo_epi64(_mm512_xor_si512(h, x), _mm512_set1_epi64(static_cast<long long>(mul1)));
    return _mm512_mullo_epi64(_mm512_maskz_rol_epi64(all, product, 29), _mm512_set1_epi64(static_cast<long long>(mul2)));
}

// fold8() on 64 bytes.
SLOVA_STRIPES_AVX512 inline __m512i fold64(__m512i v) {
    const __m512i from_first = _mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(fold_from)));
    const __mmask64 small = _mm512_cmple_epu8_mask(from_first, _mm512_set1_epi8(fold_span));
    return _mm512_mask_sub_epi8(v, small, v, _mm512_set1_epi8(static_cast<char>(fold_bit)));
}

// Lanes 0 to 7 in one vector, 8 to 15 in the other; the halves of the join
// brought down by moving lanes, the lanes above them left over.
SLOVA_STRIPES_AVX512 std::uint64_t hash_avx512(const char* p, std::size_t stripes, std::uint64_t h) {
    const __m512i start = _mm512_set1_epi64(static_cast<long long>(h));
    __m512i low = mix8(start, _mm512_loadu_si512(lane_starts.data()));
    __m512i high = mix8(start, _mm512_loadu_si512(lane_starts.data() + 8));
    for (std::size_t s = 0; s < stripes; ++s, p += stripe_bytes) {
        low = mix8(low, fold64(_mm512_loadu_si512(p)));
        high = mix8(high, fold64(_mm512_loadu_si512(p + 64)));
    }
    __m512i lanes = mix8(low, high);
    lanes = mix8(lanes, _mm512_maskz_permutexvar_epi64(all, _mm512_set_epi64(7, 6, 5, 4, 7, 6, 5, 4), lanes));
    lanes = mix8(lanes, _mm512_maskz_permutexvar_epi64(all, _mm512_set_epi64(7, 6, 5, 4, 3, 2, 3, 2), lanes));
    lanes = mix8(lanes, _mm512_maskz_permutexvar_epi64(all, _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 1), lanes));
    return mix(h, static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm512_maskz_extracti32x4_epi32(0xF, lanes, 0))));
}

bool has_avx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq");
}

#endif

struct Ways {
    std::array<StripeHash, 3> all{};
    std::size_t count = 0;
};

const Ways& ways() {
    static const Ways w = [] {
        Ways r;
        r.all[r.count++] = {"portable", hash_portable};
#if defined(SLOVA_STRIPES_X86)
        if (__builtin_cpu_supports("avx2")) r.all[r.count++] = {"avx2", hash_avx2};
        if (has_avx512()) r.all[r.count++] = {"avx512", hash_avx512};
#endif
        return r;
    }();
    return w;
}

}  // namespace

std::uint64_t hash_stripes(const char* p, std::size_t stripes, std::uint64_t h) {
    static const auto fastest = ways().all[ways().count - 1].hash;
    return fastest(p, stripes, h);
}

std::span<const StripeHash> stripe_hashes() { return {ways().all.data(), ways().count}; }

}  // namespace slova::detail
