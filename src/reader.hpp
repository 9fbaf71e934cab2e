// Reading a file in blocks, and feeding a scanner from a source of blocks:
// the one read loop of the counter, used by the stream, the chunks and the
// rest of a text alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "scanner.hpp"
#include "std_compat.hpp"
#include "sys.hpp"

namespace slova {

// Small enough to leave the caches to the table.
inline constexpr std::size_t read_size = 1 << 16;

using Bytes = std::span<const unsigned char>;

// A file and a buffer of read_size bytes to read it into.
class Reader {
public:
    explicit Reader(sys::File f) : file_(f), buf_(make_unique_uninitialized<unsigned char[]>(read_size)) {}

    // The next bytes from the file's position; empty at the end, or on a
    // failure with `err` set.
    Bytes read(int& err);
    // Up to `n` (at most read_size) bytes at `at`, in the same way.
    Bytes read_at(std::uint64_t at, std::size_t n, int& err);

private:
    sys::File file_;
    std::unique_ptr<unsigned char[]> buf_;
};

// A token never spans whitespace, and 0x00 always starts one: a text may be
// cut just before either. The first such place in `bytes`, or its size.
std::size_t first_edge(Bytes bytes);

// The first edge in the file in [from, to), or `to` when there is none.
std::uint64_t edge_at_or_after(Reader& in, std::uint64_t from, std::uint64_t to, int& err);

// The text from `at`, an edge, up to the first edge at or after `next` (or
// the end of the file), a block at each call: empty once it is all given,
// or on a failure with `err` set. Past `next` only the end of the last token
// is read, so that a token belongs whole to the part it starts in.
class ToEdge {
public:
    ToEdge(Reader& in, std::uint64_t at, std::uint64_t next) : in_(in), at_(at), next_(next) {}
    Bytes operator()(int& err);

private:
    Reader& in_;
    std::uint64_t at_;
    std::uint64_t next_;
    bool done_ = false;
};

struct Fed {
    int err = 0;             // a read failed
    bool ended = false;      // a Ctrl-Z ended the text
    std::uint64_t bytes = 0; // fed before the end, the Ctrl-Z's block not included
};

// Feeds `scanner` with what `next(err)` gives until it gives nothing, fails
// or the text ends at a Ctrl-Z, then finishes the scanner.
template <class Next>
Fed feed_all(Scanner& scanner, Next&& next) {
    Fed r;
    for (;;) {
        const Bytes block = next(r.err);
        if (r.err != 0) return r;
        if (block.empty()) break;
        if (!scanner.feed(block)) {
            r.ended = true;
            break;
        }
        r.bytes += block.size();
    }
    scanner.finish();
    return r;
}

}  // namespace slova
