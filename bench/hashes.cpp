// Prints how fast a long word's key is made on one thread, for the
// benchmark's report: make_key() on words just under and over the length
// from which they go in stripes, and each way this processor has of hashing
// stripes, on words of 100 KB.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "fold.hpp"
#include "stripes.hpp"

namespace {

// Bytes hashed a second by `hash(p)` over words of n bytes at shifting
// offsets of one buffer, each hash fed into the next so that none is dropped
// or overlapped with the next.
template <class Hash>
double rate(const std::string& buffer, std::size_t n, Hash&& hash) {
    const std::size_t rounds = std::max<std::size_t>(1, (std::size_t{400} << 20) / n);
    std::uint64_t sum = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t r = 0; r < rounds; ++r) sum += hash(buffer.data() + (r * 4099 + sum % 64) % (buffer.size() - n));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (sum == 42) std::puts("");  // keeps the sum
    return static_cast<double>(rounds * n) / s / 1e9;
}

}  // namespace

int main() {
    std::string buffer(std::size_t{4} << 20, '\0');
    std::mt19937_64 random{1};
    for (char& c : buffer) c = static_cast<char>("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[random() % 52]);
    const std::size_t from = 16 + slova::detail::stripes_from;
    for (const std::size_t n : {std::size_t{1024}, from - 1, from, std::size_t{102400}})
        std::printf("make_key on words of %zu bytes: %.1f GB/s\n", n,
                    rate(buffer, n, [n](const char* p) { return slova::make_key(p, n, p + n).hash; }));
    constexpr std::size_t n = 102400;
    for (const slova::detail::StripeHash& way : slova::detail::stripe_hashes())
        std::printf("stripes of words of %zu bytes, %s: %.1f GB/s\n", n, way.name, rate(buffer, n, [&](const char* p) {
                        return way.hash(p, n / slova::detail::stripe_bytes, 5);
                    }));
    return 0;
}
