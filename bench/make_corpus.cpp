// Writes a benchmark corpus to standard output, the same bytes on every run
// and every machine (a fixed generator, no library distributions):
//   make_corpus distinct WORDS    that many words, each twice, the second in capitals
//   make_corpus hostile BYTES     random bytes that the rules care about
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

// Word number k: 13 letters, k scattered over 26^13 so that neighbours share
// no prefix.
std::string word_of(std::uint64_t k) {
    std::string w;
    // One to one below 2^61, and 2^61 < 26^13: no two words alike.
    std::uint64_t x = (k * 0x9E3779B97F4A7C15ULL) & ((std::uint64_t{1} << 61) - 1);
    for (int d = 0; d < 13; ++d, x /= 26) w += static_cast<char>('a' + x % 26);
    return w;
}

// WORDS distinct words, each twice, on lines of their own with CR LF: the
// first time in small letters, the second in capitals, at places drawn at
// random over the whole text, so that the second finds its word anywhere in
// the table.
int distinct(std::uint64_t words) {
    SplitMix rng{1};
    // Every word's two places: a shuffle of 2 * WORDS entries, word k twice.
    std::vector<std::uint32_t> order(2 * words);
    for (std::uint64_t t = 0; t < order.size(); ++t) order[t] = static_cast<std::uint32_t>(t / 2);
    for (std::uint64_t t = order.size() - 1; t > 0; --t) std::swap(order[t], order[rng.next() % (t + 1)]);
    std::vector<bool> seen(words);
    std::string out;
    for (const std::uint32_t k : order) {
        std::string w = word_of(k);
        if (seen[k])
            for (char& c : w) c = static_cast<char>(c - 'a' + 'A');
        seen[k] = true;
        out += w;
        out += "\r\n";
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
    std::fprintf(stderr, "usage: make_corpus distinct WORDS | hostile BYTES\n");
    return 2;
}
