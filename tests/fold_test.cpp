#include "fold.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace slova {
namespace {

// The eight-at-once fold must agree with the byte rule for every byte in
// every lane, or words would compare differently by their position.
TEST(Fold, WideFoldMatchesByteFoldInEveryLane) {
    for (unsigned lane = 0; lane < 8; ++lane)
        for (unsigned c = 0; c < 256; ++c) {
            const std::uint64_t x = std::uint64_t{c} << (8 * lane);
            const std::uint64_t want = std::uint64_t{fold(static_cast<unsigned char>(c))} << (8 * lane);
            ASSERT_EQ(fold8(x), want) << "byte " << c << " lane " << lane;
        }
}

TEST(Fold, Equality) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {"Praha", "PRAHA", true},
        {"a1", "A1", true},
        {"abc", "abcd", false},
        {"abc", "abc{", false},
        {"{", "[", false},          // 0x7B and 0x5B are not a letter pair
        {"\xAC", "\x9F", false},    // accented capital and small letter stay apart
        {"\xE1", "\xC1", false},    // bytes from 0x80 up never fold
        {"", "", true},
        {"", "a", false},
        {"longerThanEightBytes", "LONGERTHANEIGHTBYTES", true},
        {"longerThanEightBytes", "LONGERTHANEIGHTBYTEZ", false},
        // Past 48 bytes the hash runs in lanes of 8 bytes each: a difference
        // in any lane, or in the bytes after them, must still tell.
        {std::string(40, 'x') + "Mixed Case Past The Lanes", std::string(40, 'X') + "MIXED CASE PAST THE LANES", true},
        {std::string(40, 'x') + "Mixed Case Past The Lanes", std::string(40, 'x') + "Mixed Case Past The Lanez", false},
        {std::string(70, 'q'), std::string(20, 'q') + "r" + std::string(49, 'q'), false},
        {std::string(70, 'q'), std::string(44, 'q') + "r" + std::string(25, 'q'), false},
        // Past 4 KiB most of it goes in stripes, then the lanes above.
        {std::string(4200, 'x') + "Mixed Case", std::string(4200, 'X') + "MIXED CASE", true},
        {std::string(4200, 'q'), std::string(3000, 'q') + "r" + std::string(1199, 'q'), false},
        {std::string(4200, 'q'), std::string(4150, 'q') + "r" + std::string(49, 'q'), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fold_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
        const WordKey ka = make_key(c.a), kb = make_key(c.b);
        EXPECT_EQ(ka.k0 == kb.k0 && ka.k1 == kb.k1 && c.a.size() == c.b.size(), c.equal || c.a.size() > 16)
            << c.a << " vs " << c.b;
        if (c.equal) {
            EXPECT_EQ(ka.hash, kb.hash) << c.a;
        } else if (c.a.size() == c.b.size() && c.a.size() > 16) {
            EXPECT_NE(ka.hash, kb.hash) << c.a << " vs " << c.b;  // equal by chance once in 2^64
        }
    }
}

// A word's key must not depend on the bytes after it, which the key may read
// ahead of the word when the buffer allows.
TEST(Fold, KeyIgnoresBytesAfterTheWord) {
    std::string buffer;
    for (int k = 0; k < 92; ++k) buffer += "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
    for (std::size_t n = 0; n + 8 <= buffer.size(); ++n) {
        const std::string alone = buffer.substr(0, n);
        const WordKey in_buffer = make_key(buffer.data(), n, buffer.data() + buffer.size());
        const WordKey own = make_key(alone);
        EXPECT_EQ(in_buffer.k0, own.k0) << n;
        EXPECT_EQ(in_buffer.k1, own.k1) << n;
        EXPECT_EQ(in_buffer.hash, own.hash) << n;
    }
}

// Every byte of a word of kilobytes goes into its hash, those where the
// stripes hand over to the lanes after them too: words that differ in one
// byte must not share a hash under every seed.
TEST(Fold, EveryByteOfAWordOfKilobytesTells) {
    std::mt19937_64 random{3};
    for (const std::size_t n : {16 + detail::stripes_from, 16 + detail::stripes_from + detail::stripe_bytes + 40}) {
        std::string w(n, '\0');
        for (char& c : w) c = static_cast<char>(0x80 + (random() & 0x7E));  // none folds, before or after a flip
        const std::uint64_t hash = make_key(w).hash;
        for (std::size_t at = 0; at < n; ++at) {
            std::string other = w;
            other[at] = static_cast<char>(other[at] ^ 0x01);
            ASSERT_NE(make_key(other).hash, hash) << "byte " << at << " of " << n;  // equal by chance once in 2^64
        }
    }
}

// Long words whose second 8 bytes past the 16th are their first 8 XOR a
// constant of the hash: no two of them may share a hash, or a text of them
// written in advance would fill one probe run under every seed.
TEST(Fold, NoFixedFamilyOfLongWordsSharesAHash) {
    constexpr std::uint64_t constant = detail::mul1;
    std::set<std::uint64_t> hashes;
    for (unsigned i = 0; i < 64; ++i) {
        std::string w(16, 'P');
        // Bytes that do not fold, before and after the XOR.
        for (unsigned k = 0; k < 8; ++k) w += static_cast<char>(0x80 + ((i >> (k % 6)) & 1) * 0x10 + k);
        for (unsigned k = 0; k < 8; ++k)
            w += static_cast<char>(static_cast<unsigned char>(w[16 + k]) ^ ((constant >> (8 * k)) & 0xFF));
        w += std::string(16, 'Q');
        hashes.insert(make_key(w).hash);
    }
    EXPECT_EQ(hashes.size(), 64u);
}

}  // namespace
}  // namespace slova
