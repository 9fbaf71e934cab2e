#include "reader.hpp"

#include <algorithm>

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

std::size_t first_edge(Bytes bytes) {
    const auto edge = std::find_if(bytes.begin(), bytes.end(), [](unsigned char c) { return is_space(c) || c == 0x00; });
    return static_cast<std::size_t>(edge - bytes.begin());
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
