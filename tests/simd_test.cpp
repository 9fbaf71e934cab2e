#include "simd.hpp"

#include "bytes.hpp"
#include "fold.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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

// A stretch extracted by every kernel gives the plain one's offsets, counts
// and carried state. Blocks as dense as the rules allow, a word starting or
// ending at every other byte (32 to a block), at every phase and with each
// state carried in, so that a kernel writing a block's offsets several at a
// time must get its last ones right too; and random stretches of few
// byte values, dense in every class.
TEST(Kernels, ExtractAsThePlainOneDoesOnBlocksAsDenseAsTheRulesAllow) {
    constexpr std::size_t blocks = 3;
    const auto want = std::make_unique<Stretch>();
    const auto got = std::make_unique<Stretch>();
    const auto check = [&](const std::string& text, TokenState in, const std::string& what) {
        ASSERT_EQ(text.size(), 64 * blocks);
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        TokenState plain_state = in;
        available_kernels()[0].extract(p, blocks, plain_state, *want);
        for (const Kernel& k : available_kernels()) {
            TokenState state = in;
            // Not what the kernel before left: each must write every offset.
            std::fill(std::begin(got->starts), std::end(got->starts), Stretch::none);
            std::fill(std::begin(got->ends), std::end(got->ends), Stretch::none);
            k.extract(p, blocks, state, *got);
            const std::string where = std::string{k.name} + ", " + what;
            ASSERT_EQ(got->start_count, want->start_count) << where;
            ASSERT_EQ(got->end_count, want->end_count) << where;
            EXPECT_TRUE(std::equal(want->starts, want->starts + want->start_count, got->starts)) << where;
            EXPECT_TRUE(std::equal(want->ends, want->ends + want->end_count, got->ends)) << where;
            EXPECT_EQ(got->tokens, want->tokens) << where;
            EXPECT_EQ(got->first_token, want->first_token) << where;
            EXPECT_EQ(got->first_nul, want->first_nul) << where;
            EXPECT_EQ(got->first_empty, want->first_empty) << where;
            EXPECT_EQ(state.in_token, plain_state.in_token) << where;
            EXPECT_EQ(state.in_word, plain_state.in_word) << where;
        }
    };
    const TokenState states[] = {{0, 0}, {1, 0}, {1, 1}};
    for (const char* unit : {"a ", " a", "a\0", "a-", "ab ", "a\r\n"}) {
        std::string all;
        while (all.size() < 64 * blocks + 8) all += unit;
        for (std::size_t phase = 0; phase < 3; ++phase) {
            const std::string text = all.substr(phase, 64 * blocks);
            for (const TokenState& in : states)
                check(text, in, "'" + std::string{unit} + "' from " + std::to_string(phase) + ", state " +
                                    std::to_string(in.in_token) + std::to_string(in.in_word));
        }
    }
    std::mt19937 rng(11);
    const char few[] = {'a', 'Z', ' ', '\0', '-', '\n', '\x85', '\x1a'};
    std::string text(64 * blocks, ' ');
    for (int round = 0; round < 3000; ++round) {
        for (auto& c : text) c = few[rng() % (round % 2 == 0 ? 3 : sizeof few)];
        check(text, states[round % 3], "random, round " + std::to_string(round));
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
