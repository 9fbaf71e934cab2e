#include "stripes.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "fold.hpp"

namespace slova::detail {
namespace {

std::string random_bytes(std::mt19937_64& random, std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random() & 0xFF);
    return s;
}

// Keys made on one processor's way are looked up on whichever way a thread
// takes, and the tests run on the way of the machine they run on: every way
// must give the portable one's hash, byte values, stripe counts and
// starting hashes all over.
TEST(Stripes, EveryWayGivesThePortableHash) {
    const auto ways = stripe_hashes();
    ASSERT_EQ(std::string(ways[0].name), "portable");
    std::mt19937_64 random{7};
    for (std::size_t stripes = 1; stripes <= 9; ++stripes)
        for (int trial = 0; trial < 200; ++trial) {
            // Off by one byte from any alignment the vectors might prefer.
            const std::string bytes = random_bytes(random, stripes * stripe_bytes + 1);
            const std::uint64_t h = random();
            const std::uint64_t want = ways[0].hash(bytes.data() + 1, stripes, h);
            for (const StripeHash& way : ways)
                ASSERT_EQ(way.hash(bytes.data() + 1, stripes, h), want) << way.name << ", " << stripes << " stripes";
        }
}

// Each way folds as fold8() does, and every byte of a stripe tells.
TEST(Stripes, FoldedBytesAgreeAndEveryByteTells) {
    std::mt19937_64 random{11};
    std::string word = random_bytes(random, 3 * stripe_bytes);
    std::string upper = word;
    for (char& c : upper) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
    for (const StripeHash& way : stripe_hashes()) {
        const std::uint64_t h = way.hash(word.data(), 3, 5);
        EXPECT_EQ(way.hash(upper.data(), 3, 5), h) << way.name;
        for (std::size_t at = 0; at < word.size(); ++at) {
            std::string other = upper;
            other[at] = static_cast<char>(other[at] ^ 0x01);
            EXPECT_NE(way.hash(other.data(), 3, 5), h) << way.name << ", byte " << at;  // equal by chance once in 2^64
        }
    }
}

// Words whose lanes, in pairs, take bytes that differ by what the lanes are
// started from: were lanes started from the hash XOR those constants, each
// pair would be equal, cancel where they are joined, and a family written in
// advance would share one hash under every seed. Through make_key(), so
// that the words take the stripes there.
TEST(Stripes, NoFixedFamilyOfWordsSharesAHash) {
    std::set<std::uint64_t> hashes;
    for (unsigned i = 0; i < 64; ++i) {
        std::string w(16, 'P');
        std::string stripe(stripe_bytes, '\0');
        for (std::size_t lane = 0; lane < stripe_lanes; lane += 2) {
            const std::uint64_t apart = stripe_start(lane) ^ stripe_start(lane + 1);
            for (unsigned k = 0; k < 8; ++k) {
                const auto by = static_cast<unsigned char>((apart >> (8 * k)) & 0xFF);
                // One of two bytes that do not fold, before or after the XOR.
                unsigned char b = 0x80;
                for (unsigned skip = (i >> ((lane + k) % 6)) & 1;; ++b)
                    if (fold(static_cast<unsigned char>(b ^ by)) == (b ^ by) && skip-- == 0) break;
                stripe[8 * lane + k] = static_cast<char>(b);
                stripe[8 * (lane + 1) + k] = static_cast<char>(b ^ by);
            }
        }
        w += stripe + std::string(stripes_from, 'Q');
        hashes.insert(make_key(w).hash);
    }
    EXPECT_EQ(hashes.size(), 64u);
}

}  // namespace
}  // namespace slova::detail
