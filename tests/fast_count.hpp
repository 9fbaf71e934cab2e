// The counter's own paths, run on a text in memory, with results in the
// reference's form.
#pragma once

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "input.hpp"
#include "reader.hpp"
#include "reference.hpp"
#include "scanner.hpp"
#include "sinks.hpp"

namespace slova::testing_support {

inline reference::Result result_of(const WordList& words, std::uint64_t tokens) {
    reference::Result r{tokens, {}};
    words.for_each([&](std::string_view w) { r.words.emplace_back(w); });
    // The count text.out gives is the list's own, kept apart from its words.
    if (r.words.size() != words.size()) throw std::logic_error("the word list miscounts its words");
    return r;
}

// One scanner fed in blocks of `block` bytes, as reads of that size would.
inline reference::Result stream_count(const std::string& text, std::size_t block, const Plan& plan) {
    Table table;
    Enter into{table};
    Scanner scanner{into, plan};
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t at = 0;
    feed_all(scanner, [&](int&) {
        const Bytes next{p + at, std::min(block, text.size() - at)};
        at += next.size();
        return next;
    });
    return result_of(table.words(), scanner.tokens());
}

// A text as a file of its own, for the file paths: memory-backed where the
// system has that, a temporary file elsewhere.
class TextFile {
public:
    explicit TextFile(const std::string& text) {
#if defined(__linux__)
        const int fd = ::memfd_create("text.txt", MFD_CLOEXEC);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("memfd");
        file_ = fd;
#else
        path_ = std::filesystem::temp_directory_path() /
                ("slova-text-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        {
            std::ofstream out(path_, std::ios::binary);
            out << text;
            if (!out.flush()) throw std::runtime_error("temporary file");
        }
        const sys::Opened in = sys::open_read(path_.string().c_str());
        if (in.err != 0) throw std::runtime_error("temporary file");
        file_ = in.file;
#endif
        size_ = text.size();
    }
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile() {
        sys::close(file_);
#if !defined(__linux__)
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
#endif
    }

    // The whole file path, by the given plan; `route`, if given, is told
    // which ways the count went.
    reference::Result count(const Plan& plan, Route* route = nullptr) const {
#if defined(__linux__)
        // A count made again in one pass reads on from the file's position.
        ::lseek(file_, 0, SEEK_SET);
#endif
        WordList words;
        Disposal disposal;
        const Scanned r = scan_open(file_, size_, plan, words, disposal);
        if (r.err != 0) throw std::runtime_error("scan failed");
        if (route != nullptr) *route = r.route;
        return result_of(words, r.tokens);
    }

private:
    sys::File file_{};
    std::uint64_t size_ = 0;
#if !defined(__linux__)
    std::filesystem::path path_;
#endif
};

inline reference::Result file_count(const std::string& text, const Plan& plan) {
    return TextFile{text}.count(plan);
}

}  // namespace slova::testing_support
