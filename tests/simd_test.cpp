#include "simd.hpp"

#include "fold.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace slova {
namespace {

void expect_same(const unsigned char* block, const char* what) {
    Masks want{}, got{};
    unsigned char want_folded[64], folded[64];
    available_kernels()[0].classify(block, 1, &want, want_folded);
    for (unsigned k = 0; k < 64; ++k) ASSERT_EQ(want_folded[k], fold(block[k])) << "plain, " << what;
    for (const Kernel& k : available_kernels()) {
        k.classify(block, 1, &got, folded);
        EXPECT_EQ(got.space, want.space) << k.name << ", " << what;
        EXPECT_EQ(got.word, want.word) << k.name << ", " << what;
        EXPECT_EQ(got.nul, want.nul) << k.name << ", " << what;
        EXPECT_TRUE(std::equal(folded, folded + 64, want_folded)) << k.name << ", folded, " << what;
    }
}

// Each vector kernel must classify and fold every byte value in every lane
// exactly as the plain rules do.
TEST(Kernels, AgreeWithThePlainRulesOnEveryByteInEveryLane) {
    ASSERT_STREQ(available_kernels()[0].name, "plain");
    unsigned char block[64];
    for (unsigned c = 0; c < 256; ++c) {
        for (unsigned lane = 0; lane < 64; ++lane) {
            std::fill(std::begin(block), std::end(block), static_cast<unsigned char>(0x41));
            block[lane] = static_cast<unsigned char>(c);
            expect_same(block, "one byte");
        }
    }
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        for (auto& b : block) b = static_cast<unsigned char>(rng());
        expect_same(block, "random");
    }
}

// The vector kernel each architecture always has is there to be tested.
TEST(Kernels, TheArchitecturesVectorKernelIsAvailable) {
    std::vector<std::string> names;
    for (const Kernel& k : available_kernels()) names.emplace_back(k.name);
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_NE(std::find(names.begin(), names.end(), "sse2"), names.end());
#elif defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    EXPECT_NE(std::find(names.begin(), names.end(), "neon"), names.end());
#endif
    EXPECT_EQ(best_kernel().name, names.back());
}

TEST(Kernels, PlainMasksFollowTheByteClasses) {
    unsigned char block[64] = {};
    block[0] = ' ';
    block[1] = 'a';
    block[2] = 0xFF;
    block[63] = '\r';
    Masks m{};
    unsigned char folded[64];
    available_kernels()[0].classify(block, 1, &m, folded);
    EXPECT_EQ(m.space, (1ULL << 0) | (1ULL << 63));
    EXPECT_EQ(m.word, 1ULL << 1);
    EXPECT_EQ(m.nul, ~((1ULL << 0) | (1ULL << 1) | (1ULL << 2) | (1ULL << 63)));
}

}  // namespace
}  // namespace slova
