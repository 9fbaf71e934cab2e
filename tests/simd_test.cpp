#include "simd.hpp"

#include "bytes.hpp"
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
    // The plain kernel against the byte rules, bit by bit; the others
    // against it.
    for (unsigned k = 0; k < 64; ++k) {
        ASSERT_EQ(want_folded[k], fold(block[k])) << "plain, " << what;
        ASSERT_EQ(((want.space >> k) & 1) != 0, is_space(block[k])) << "plain, lane " << k << ", " << what;
        ASSERT_EQ(((want.word >> k) & 1) != 0, is_word(block[k])) << "plain, lane " << k << ", " << what;
        ASSERT_EQ(((want.nul >> k) & 1) != 0, block[k] == 0) << "plain, lane " << k << ", " << what;
    }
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

}  // namespace
}  // namespace slova
