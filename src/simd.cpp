#include "simd.hpp"

#include <array>

#include "bytes.hpp"

#if defined(__x86_64__) || defined(_M_X64)
#define SLOVA_X86_64 1
#include <immintrin.h>
#endif

namespace slova {

namespace {

void classify_plain(const unsigned char* p, std::size_t blocks, Masks* out) {
    for (std::size_t b = 0; b < blocks; ++b, p += 64) {
        Masks m{0, 0, 0};
        for (unsigned k = 0; k < 64; ++k) {
            const std::uint64_t bit = std::uint64_t{1} << k;
            switch (byte_class[p[k]]) {
            case ByteClass::space: m.space |= bit; break;
            case ByteClass::word: m.word |= bit; break;
            case ByteClass::nul: m.nul |= bit; break;
            case ByteClass::other:
            case ByteClass::end: break;
            }
        }
        out[b] = m;
    }
}

#ifdef SLOVA_X86_64

// Unsigned range test lo <= b <= hi, lane by lane: b - lo wraps past hi-lo
// for everything outside.
inline __m128i in_range(__m128i b, unsigned char lo, unsigned char hi) {
    const __m128i t = _mm_sub_epi8(b, _mm_set1_epi8(static_cast<char>(lo)));
    return _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(static_cast<char>(hi - lo))), t);
}

inline std::uint64_t bits16(__m128i m) {
    return static_cast<std::uint16_t>(_mm_movemask_epi8(m));
}

void classify_sse2(const unsigned char* p, std::size_t blocks, Masks* out) {
    for (std::size_t b = 0; b < blocks; ++b, p += 64) {
        Masks m{0, 0, 0};
        for (unsigned k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const __m128i space = _mm_or_si128(in_range(v, 0x09, 0x0D), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x20)));
            const __m128i word = _mm_or_si128(_mm_or_si128(in_range(v, 0x30, 0x39), in_range(v, 0x41, 0x5A)),
                                              in_range(v, 0x61, 0xFE));
            const __m128i nul = _mm_cmpeq_epi8(v, _mm_setzero_si128());
            m.space |= bits16(space) << (16 * k);
            m.word |= bits16(word) << (16 * k);
            m.nul |= bits16(nul) << (16 * k);
        }
        out[b] = m;
    }
}

__attribute__((target("avx2"))) inline __m256i in_range(__m256i b, unsigned char lo, unsigned char hi) {
    const __m256i t = _mm256_sub_epi8(b, _mm256_set1_epi8(static_cast<char>(lo)));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(static_cast<char>(hi - lo))), t);
}

__attribute__((target("avx2"))) inline std::uint64_t bits32(__m256i m) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
}

__attribute__((target("avx2"))) void classify_avx2(const unsigned char* p, std::size_t blocks, Masks* out) {
    for (std::size_t b = 0; b < blocks; ++b, p += 64) {
        Masks m{0, 0, 0};
        for (unsigned k = 0; k < 2; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
            const __m256i space =
                _mm256_or_si256(in_range(v, 0x09, 0x0D), _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x20)));
            const __m256i word = _mm256_or_si256(
                _mm256_or_si256(in_range(v, 0x30, 0x39), in_range(v, 0x41, 0x5A)), in_range(v, 0x61, 0xFE));
            const __m256i nul = _mm256_cmpeq_epi8(v, _mm256_setzero_si256());
            m.space |= bits32(space) << (32 * k);
            m.word |= bits32(word) << (32 * k);
            m.nul |= bits32(nul) << (32 * k);
        }
        out[b] = m;
    }
}

#endif

struct Kernels {
    std::array<Kernel, 3> all{};
    std::size_t count = 0;
};

const Kernels& kernels() {
    static const Kernels k = [] {
        Kernels r;
        r.all[r.count++] = {"plain", classify_plain};
#ifdef SLOVA_X86_64
        r.all[r.count++] = {"sse2", classify_sse2};
        if (__builtin_cpu_supports("avx2")) r.all[r.count++] = {"avx2", classify_avx2};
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
