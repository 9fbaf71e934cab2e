#include "reader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "bytes.hpp"

namespace slova {

namespace {
Bytes got(const unsigned char* buf, std::int64_t n) {
    return n > 0 ? Bytes{buf, static_cast<std::size_t>(n)} : Bytes{};
}
}  // namespace

Bytes Reader::read(int& err) { return got(buf_.get(), sys::read(file_, buf_.get(), read_size, err)); }

Bytes Reader::read_at(std::uint64_t at, std::size_t n, int& err) {
    return got(buf_.get(), sys::read_at(file_, buf_.get(), std::min(n, read_size), at, err));
}

// Every edge byte is below 0x21: 8 bytes at a time are passed over while
// none of them is, which inside a token of megabytes, where every chunk's
// start is sought, is nearly all of it.
std::size_t first_edge(Bytes bytes) {
    static_assert([] {
        for (unsigned c = 0x21; c < 256; ++c)
            if (is_space(static_cast<unsigned char>(c))) return false;
        return true;
    }());
    const auto is_edge = [](unsigned char c) { return is_space(c) || c == 0x00; };
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const unsigned char* const p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t x;
        std::memcpy(&x, p + k, 8);
        // Some byte below 0x21 (exact for a bound up to 0x80).
        if (((x - ones * 0x21) & ~x & highs) == 0) continue;
        for (std::size_t j = k; j < k + 8; ++j)
            if (is_edge(p[j])) return j;
    }
    for (; k < n; ++k)
        if (is_edge(p[k])) return k;
    return n;
}

std::uint64_t edge_at_or_after(Reader& in, std::uint64_t from, std::uint64_t to, int& err) {
    while (from < to) {
        const Bytes got = in.read_at(from, static_cast<std::size_t>(std::min<std::uint64_t>(read_size, to - from)), err);
        if (got.empty()) return to;
        const std::size_t edge = first_edge(got);
        if (edge != got.size()) return from + edge;
        from += got.size();
    }
    return to;
}

Bytes ToEdge::operator()(int& err) {
    if (done_) return {};
    const bool past_end = at_ >= next_;
    Bytes got = in_.read_at(at_, past_end ? read_size : static_cast<std::size_t>(std::min<std::uint64_t>(read_size, next_ - at_)), err);
    if (past_end) {
        const std::size_t edge = first_edge(got);
        done_ = edge != got.size();
        got = got.first(edge);
    }
    at_ += got.size();
    return got;
}

}  // namespace slova
