// Writes a benchmark corpus to standard output, the same bytes on every run
// and every machine (a fixed generator, no library distributions):
//   make_corpus distinct WORDS     that many words, each twice, the second in capitals
//   make_corpus pairs WORDS        that many words, each followed at once by its capitals
//   make_corpus hostile BYTES      random bytes that the rules care about
//   make_corpus random BYTES       random bytes, any but Ctrl-Z
//   make_corpus zipf WORDS EXPONENT SEED BYTES [PROSE]
//                                  sentences of words drawn by Zipf's law over WORDS
//                                  words with national letters, some in capitals; with
//                                  PROSE, each sentence followed by the next line of it
//   make_corpus short BYTES        tokens of one to three letters
//   make_corpus long BYTES WORDS   tokens of 100 B to 1 MB, WORDS distinct
//   make_corpus spaces BYTES       long runs of whitespace, a short word between them
//   make_corpus compound BYTES     words glued of stems, as German writes its nouns
//   make_corpus log BYTES          lines of a program's log: times, ids, numbers
// A text given in BYTES ends at its first token boundary past that size.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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

std::uint64_t mix(std::uint64_t x) { return SplitMix{x}.next(); }

// Output in large writes, counting what has been written.
struct Out {
    std::string buf;
    std::uint64_t written = 0;
    std::uint64_t size() const { return written + buf.size(); }
    void flush() {
        std::fwrite(buf.data(), 1, buf.size(), stdout);
        written += buf.size();
        buf.clear();
    }
    void put(char c) { buf += c; }
    void put(const std::string& s) {
        buf += s;
        if (buf.size() > (1 << 20)) flush();
    }
    ~Out() { flush(); }
};

std::string capitals(std::string w) {
    for (char& c : w)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return w;
}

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
    Out out;
    for (const std::uint32_t k : order) {
        std::string w = word_of(k);
        if (seen[k]) w = capitals(w);
        seen[k] = true;
        out.put(w + "\r\n");
    }
    return 0;
}

// WORDS distinct words, each on its line and at once again in capitals on
// the next: every other lookup finds the word just entered.
int pairs(std::uint64_t words) {
    Out out;
    for (std::uint64_t k = 0; k < words; ++k) {
        const std::string w = word_of(k);
        out.put(w + "\r\n" + capitals(w) + "\r\n");
    }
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

// Every byte value alike but Ctrl-Z, which would end the text.
int random_bytes(std::uint64_t bytes) {
    SplitMix rng{9};
    Out out;
    while (out.size() < bytes) {
        std::string block(4096, ' ');
        for (char& c : block) {
            const unsigned b = rng.below(255);
            c = static_cast<char>(b < 0x1A ? b : b + 1);
        }
        out.put(block);
    }
    return 0;
}

// The letters of generated words: ASCII, and national letters of the DOS code
// pages (small and capital Czech letters of CP852, German umlauts of CP850),
// which never fold.
const char ascii[] = "abcdefghijklmnopqrstuvwxyz";
const unsigned char national[] = {0xA0, 0x9F, 0xD4, 0x82, 0xD8, 0xA1, 0xE5, 0xA2, 0xFD, 0xE7, 0x9C,
                                  0xA3, 0x85, 0xEC, 0xA7, 0xAC, 0xFC, 0xE6, 0xA6, 0x84, 0x94, 0x81};
constexpr unsigned letters = 26 + sizeof national;
char letter(unsigned k) { return k < 26 ? ascii[k] : static_cast<char>(national[k - 26]); }

// Word of rank k among n: its first D letters, D the least with letters^D >=
// n, spell k scattered one to one over letters^D, so no two ranks give the
// same word or the same word folded; a few more letters, mostly ASCII, follow,
// more for rarer words, as real vocabularies have them.
struct Vocabulary {
    unsigned digits = 1;
    std::uint64_t span = letters;
    explicit Vocabulary(std::uint64_t n) {
        while (span < n) span *= letters, ++digits;
    }
    std::string word(std::uint64_t k) const {
        std::string w;
        // 0x9E3779B1 is prime to letters (2^4 * 3), so k -> x is one to one.
        std::uint64_t x = (k * 0x9E3779B1ULL + 7) % span;
        for (unsigned d = 0; d < digits; ++d, x /= letters) w += letter(static_cast<unsigned>(x % letters));
        std::uint64_t h = mix(k);
        const unsigned pad = static_cast<unsigned>(h % 4) + (k > 100 ? 1 : 0) + (k > 10000 ? 2 : 0);
        for (unsigned p = 0; p < pad; ++p) {
            h = mix(h);
            w += h % 8 == 0 ? letter(26 + static_cast<unsigned>((h >> 8) % sizeof national))
                            : ascii[(h >> 8) % 26];
        }
        return w;
    }
};

// Draws ranks 0..n-1 with weight 1/(k+1)^s in constant time (Walker's alias
// method), from 64-bit draws: high half picks the column, low half the coin.
struct Zipf {
    std::vector<std::uint32_t> threshold, alias;
    Zipf(std::uint64_t n, double s) : threshold(n), alias(n) {
        std::vector<double> p(n);
        double sum = 0;
        for (std::uint64_t k = 0; k < n; ++k) sum += p[k] = std::pow(static_cast<double>(k + 1), -s);
        std::vector<std::uint32_t> small, large;
        for (std::uint64_t k = 0; k < n; ++k) {
            p[k] *= static_cast<double>(n) / sum;
            (p[k] < 1 ? small : large).push_back(static_cast<std::uint32_t>(k));
        }
        while (!small.empty() && !large.empty()) {
            const std::uint32_t a = small.back(), b = large.back();
            small.pop_back();
            threshold[a] = static_cast<std::uint32_t>(p[a] * 4294967296.0);
            alias[a] = b;
            p[b] -= 1 - p[a];
            if (p[b] < 1) {
                large.pop_back();
                small.push_back(b);
            }
        }
        for (const std::uint32_t k : small) threshold[k] = UINT32_MAX, alias[k] = k;
        for (const std::uint32_t k : large) threshold[k] = UINT32_MAX, alias[k] = k;
    }
    std::uint64_t draw(std::uint64_t r) const {
        const std::uint64_t col = ((r >> 32) * threshold.size()) >> 32;
        return (r & 0xFFFFFFFF) < threshold[col] ? col : alias[col];
    }
};

// Sentences of 4 to 20 words: the first capitalised, some in capitals, some
// followed by a comma, a full stop at the end, lines of about 70 bytes with CR
// LF.
struct Sentences {
    SplitMix rng;
    std::size_t line = 0;
    explicit Sentences(std::uint64_t seed) : rng{seed} {}
    template <class Word>
    void sentence(Out& out, Word&& word) {
        const unsigned n = 4 + rng.below(17);
        for (unsigned t = 0; t < n; ++t) {
            std::string w = word();
            const unsigned r = rng.below(100);
            if (r < 2)
                w = capitals(w);
            else if ((t == 0 || r < 8) && w[0] >= 'a' && w[0] <= 'z')
                w[0] = static_cast<char>(w[0] - 'a' + 'A');
            if (t + 1 == n)
                w += '.';
            else if (rng.below(10) == 0)
                w += ',';
            line += w.size() + 1;
            if (line > 70) {
                out.put(w + "\r\n");
                line = 0;
            } else {
                out.put(w + ' ');
            }
        }
    }
};

std::vector<std::string> lines_of(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find('\n', at);
        end = end == std::string::npos ? all.size() : end + 1;
        lines.push_back(all.substr(at, end - at));
        at = end;
    }
    return lines;
}

int zipf(std::uint64_t words, double exponent, std::uint64_t seed, std::uint64_t bytes, const char* prose) {
    const Vocabulary vocabulary(words);
    const Zipf ranks(words, exponent);
    const std::vector<std::string> lines = prose ? lines_of(prose) : std::vector<std::string>{};
    std::size_t next_line = 0;
    SplitMix rng{seed};
    Sentences text(seed + 1);
    Out out;
    while (out.size() < bytes) {
        text.sentence(out, [&] { return vocabulary.word(ranks.draw(rng.next())); });
        if (!lines.empty()) {
            out.put("\r\n" + lines[next_line]);
            next_line = (next_line + 1) % lines.size();
            text.line = 0;
        }
    }
    out.put("\r\n");
    return 0;
}

int short_tokens(std::uint64_t bytes) {
    SplitMix rng{3};
    Out out;
    while (out.size() < bytes) {
        const unsigned r = rng.below(100);
        const unsigned n = r < 50 ? 1 : r < 85 ? 2 : 3;
        std::string t;
        if (rng.below(20) == 0) t += '-';
        for (unsigned k = 0; k < n; ++k) {
            char c = ascii[rng.below(26)];
            if (rng.below(10) == 0) c = static_cast<char>(c - 'a' + 'A');
            t += c;
        }
        t += rng.below(16) == 0 ? "\r\n" : " ";
        out.put(t);
    }
    return 0;
}

int long_tokens(std::uint64_t bytes, unsigned words) {
    SplitMix rng{4};
    // Word i: 100 B to 1 MB, its length spread evenly on a log scale; its
    // first two letters spell i (words <= letters^2), the rest drawn from its
    // own generator, mostly ASCII.
    const auto word = [](unsigned i) {
        SplitMix own{1000 + i};
        const auto n = static_cast<std::size_t>(100 * std::pow(10.0, 4 * static_cast<double>(own.next() >> 11) / 9007199254740992.0));
        std::string w;
        w += letter(i % letters);
        w += letter(i / letters % letters);
        while (w.size() < n) {
            std::uint64_t x = own.next();
            for (int b = 0; b < 8 && w.size() < n; ++b, x >>= 8) {
                const unsigned k = x & 63;
                w += k < 52 ? ascii[k % 26] : letter(26 + (k - 52));
            }
        }
        return w;
    };
    Out out;
    while (out.size() < bytes) {
        std::string w = word(rng.below(words));
        if (rng.below(4) == 0) w = capitals(w);
        out.put(w + (rng.below(2) ? "\r\n" : " "));
    }
    return 0;
}

int spaces(std::uint64_t bytes) {
    SplitMix rng{5};
    const Vocabulary vocabulary(500);
    static const char pool[] = "        \t\t\r\n\r\n\v\f";
    Out out;
    while (out.size() < bytes) {
        std::string run(1 + rng.below(400), ' ');
        for (char& c : run) c = pool[rng.below(sizeof pool - 1)];
        out.put(run + vocabulary.word(rng.below(500)));
    }
    out.put("\r\n");
    return 0;
}

int compound(std::uint64_t bytes) {
    // 4000 stems of 3 to 8 letters with umlauts and sharp s (CP850), drawn by
    // Zipf's law, one to four glued into a word, sometimes with a linking s
    // or en; a noun starts with a capital.
    SplitMix rng{6};
    static const unsigned char umlauts[] = {0x84, 0x94, 0x81, 0xE1};
    std::vector<std::string> stems;
    for (unsigned i = 0; i < 4000; ++i) {
        std::string s;
        s += ascii[i % 26];
        s += ascii[i / 26 % 26];
        s += ascii[(i / 676 + 3 * i) % 26];
        for (unsigned k = rng.below(6); k > 0; --k)
            s += rng.below(10) == 0 ? static_cast<char>(umlauts[rng.below(4)]) : ascii[rng.below(26)];
        stems.push_back(s);
    }
    const Zipf ranks(stems.size(), 1.1);
    Sentences text(7);
    Out out;
    while (out.size() < bytes)
        text.sentence(out, [&] {
            const unsigned r = rng.below(10);
            const unsigned n = r < 4 ? 1 : r < 7 ? 2 : r < 9 ? 3 : 4;
            std::string w;
            for (unsigned k = 0; k < n; ++k) {
                if (k > 0 && rng.below(4) == 0) w += rng.below(2) ? "s" : "en";
                w += stems[ranks.draw(rng.next())];
            }
            if (n > 1 || rng.below(3) == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
            return w;
        });
    out.put("\r\n");
    return 0;
}

int log_lines(std::uint64_t bytes) {
    SplitMix rng{8};
    static const char* const levels[] = {"INFO", "INFO", "INFO", "INFO", "DEBUG", "DEBUG", "WARN", "ERROR"};
    static const char* const actions[] = {"request", "response", "retry", "cache-miss", "connect", "close", "commit"};
    static const char* const paths[] = {"/api/v1/items/", "/api/v1/users/", "/static/img/", "/api/v2/orders/",
                                        "/healthz?", "/login?next=/home&id="};
    const Vocabulary users(5000);
    std::uint64_t ms = 1798160400000;  // a fixed start, counted up in milliseconds
    Out out;
    char line[400];
    while (out.size() < bytes) {
        ms += rng.below(40);
        const std::uint64_t s = ms / 1000;
        const unsigned sec = static_cast<unsigned>(s % 60), min = static_cast<unsigned>(s / 60 % 60),
                       hour = static_cast<unsigned>(s / 3600 % 24), day = static_cast<unsigned>(s / 86400 % 28 + 1);
        const std::string user = users.word(rng.below(5000));
        const int n = std::snprintf(
            line, sizeof line, "2026-12-%02u %02u:%02u:%02u.%03u host%02u svc[%u]: %s %s %08llx user=%s %s%u status=%u took %ums\r\n",
            day, hour, min, sec, static_cast<unsigned>(ms % 1000), rng.below(16), 1000 + rng.below(64), levels[rng.below(8)],
            actions[rng.below(7)], static_cast<unsigned long long>(rng.next() & 0xFFFFFFFF), user.c_str(),
            paths[rng.below(6)], rng.below(100000), rng.below(8) == 0 ? 404u : 200u, rng.below(2000));
        out.put(std::string(line, static_cast<std::size_t>(n)));
    }
    return 0;
}

std::uint64_t number(const char* s) { return std::strtoull(s, nullptr, 10); }

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 3 && mode == "distinct") return distinct(number(argv[2]));
    if (argc == 3 && mode == "pairs") return pairs(number(argv[2]));
    if (argc == 3 && mode == "hostile") return hostile(number(argv[2]));
    if ((argc == 6 || argc == 7) && mode == "zipf")
        return zipf(number(argv[2]), std::strtod(argv[3], nullptr), number(argv[4]), number(argv[5]),
                    argc == 7 ? argv[6] : nullptr);
    if (argc == 3 && mode == "random") return random_bytes(number(argv[2]));
    if (argc == 3 && mode == "short") return short_tokens(number(argv[2]));
    if (argc == 4 && mode == "long") return long_tokens(number(argv[2]), static_cast<unsigned>(number(argv[3])));
    if (argc == 3 && mode == "spaces") return spaces(number(argv[2]));
    if (argc == 3 && mode == "compound") return compound(number(argv[2]));
    if (argc == 3 && mode == "log") return log_lines(number(argv[2]));
    std::fprintf(stderr,
                 "usage: make_corpus distinct WORDS | pairs WORDS | hostile BYTES | zipf WORDS EXPONENT SEED BYTES [PROSE]\n"
                 "       | random BYTES | short BYTES | long BYTES WORDS | spaces BYTES | compound BYTES | log BYTES\n");
    return 2;
}
