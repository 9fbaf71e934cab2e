// The counter's own paths, run on a text in memory, with results in the
// reference's form.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "input.hpp"
#include "reference.hpp"
#include "scanner.hpp"

namespace slova::testing_support {

inline reference::Result result_of(const Table& table, std::uint64_t tokens) {
    return {tokens, {table.s().begin(), table.s().end()}};
}

// One scanner fed in blocks of `block` bytes, as reads of that size would.
inline reference::Result stream_count(const std::string& text, std::size_t block, Kernel kernel) {
    Table table;
    Scanner scanner{table, Start::text, kernel};
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size(); at += block)
        if (!scanner.feed({p + at, std::min(block, text.size() - at)})) break;
    scanner.finish();
    return result_of(table, scanner.i());
}

// The whole file path, on a memory-backed file, by the given plan.
inline reference::Result file_count(const std::string& text, const Plan& plan) {
    const int fd = ::memfd_create("text.txt", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("memfd");
    Table table;
    const Scanned r = scan_fd(fd, text.size(), plan, table);
    ::close(fd);
    if (r.err != 0) throw std::runtime_error("scan failed");
    return result_of(table, r.i);
}

}  // namespace slova::testing_support
