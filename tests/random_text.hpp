// Random texts over the bytes that matter to the rules, for comparing the
// fast paths with the reference.
#pragma once

#include <random>
#include <string>

namespace slova::testing_support {

class RandomText {
public:
    explicit RandomText(std::uint32_t seed) : rng_(seed) {}

    // `end_of_text`: whether a Ctrl-Z may appear (rarely, so that most of the
    // text is still read).
    std::string make(std::size_t size, bool end_of_text = true) {
        static constexpr unsigned char separators[] = {' ', ' ', ' ', '\n', '\r', '\t', '\v', '\f', 0x00};
        static constexpr unsigned char letters[] = {'a', 'A', 'b', 'B', 'z', 'Z', 'q', '0', '9', '{', '~', 0x7F,
                                                    0x80, 0x9F, 0xAC, 0xE1, 0xC1, 0xFE};
        static constexpr unsigned char others[] = {'-', '.', '_', '\'', '!', '[', '`', '@', 0xFF, 0x01, '/'};
        std::string s;
        while (s.size() < size) {
            const unsigned roll = pick(100);
            if (roll < 30) {
                s += static_cast<char>(separators[pick(sizeof separators)]);
            } else if (roll < 85) {
                // A few letters from a small alphabet, so that words repeat in
                // either case; now and then a long one.
                const std::size_t n = pick(20) == 0 ? 1 + pick(300) : 1 + pick(4);
                for (std::size_t k = 0; k < n; ++k) s += static_cast<char>(letters[pick(sizeof letters)]);
            } else if (roll < 99 || !end_of_text) {
                s += static_cast<char>(others[pick(sizeof others)]);
            } else if (pick(8) == 0) {
                s += '\x1A';
            }
        }
        return s;
    }

    unsigned pick(std::size_t n) { return static_cast<unsigned>(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_)); }

private:
    std::mt19937 rng_;
};

}  // namespace slova::testing_support
