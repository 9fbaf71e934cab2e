// Writes a benchmark corpus to standard output, the same bytes on every run
// and every machine (a fixed generator, no library distributions):
//   make_corpus distinct TOKENS   words from a large vocabulary, about half new
//   make_corpus hostile BYTES     random bytes that the rules care about
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct SplitMix {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
};

// Word number k of the vocabulary: letters of k in base 26, some capitals.
std::string vocabulary_word(std::uint64_t k, SplitMix& rng) {
    std::string w;
    std::uint64_t x = k * 0x9E3779B1ULL % 308915776ULL;  // scattered over 26^6
    for (int d = 0; d < 6; ++d, x /= 26) w += static_cast<char>('a' + x % 26);
    if (rng.below(4) == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    return w;
}

int distinct(std::uint64_t tokens) {
    SplitMix rng{1};
    std::string out;
    std::uint64_t made = 0;
    for (std::uint64_t t = 0; t < tokens; ++t) {
        // Half the tokens bring a new word; the rest repeat an earlier one.
        const std::uint64_t k = (t % 2 == 0 || made == 0) ? made++ : rng.next() % made;
        out += vocabulary_word(k, rng);
        out += rng.below(12) == 0 ? "\r\n" : (rng.below(6) == 0 ? ", " : " ");
        if (out.size() > (1 << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

int hostile(std::uint64_t bytes) {
    SplitMix rng{2};
    static const unsigned char pool[] = {0x00, 0x00, 0xFF, 0xFF, '\r', '\r', '\n', ' ', ' ', '\t', 'a', 'A', 'z', 'Z',
                                         '0', '{', '~', 0x7F, 0x80, 0x9F, 0xAC, 0xFE, '-', '_', '.', 0x01};
    std::string out;
    std::uint64_t written = 0;
    while (written + out.size() < bytes) {
        if (rng.below(2000) == 0) {
            // A long token of word characters.
            const unsigned n = 1000 + rng.below(200000);
            for (unsigned k = 0; k < n; ++k) out += static_cast<char>('a' + rng.below(26));
        } else {
            out += static_cast<char>(pool[rng.below(sizeof pool)]);
        }
        if (out.size() > (1 << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            written += out.size();
            out.clear();
        }
    }
    out.resize(static_cast<std::size_t>(bytes - written - 1));
    out += '\x1A';  // the only Ctrl-Z, at the very end
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "distinct") == 0) return distinct(std::strtoull(argv[2], nullptr, 10));
    if (argc == 3 && std::strcmp(argv[1], "hostile") == 0) return hostile(std::strtoull(argv[2], nullptr, 10));
    std::fprintf(stderr, "usage: make_corpus distinct TOKENS | hostile BYTES\n");
    return 2;
}
