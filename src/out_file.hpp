// text.out, written through a large buffer. The first failure sticks: later
// writes are dropped, and on any failure, the close included, the file is cut
// back to empty so that no partial report is left behind looking like a
// whole one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "sys.hpp"

namespace slova {

class OutFile {
public:
    // Opens the report of the text `input`: refused when it is that very file
    // under another name; otherwise, once no other run holds it, cut to
    // length 0 in place (same file, links and rights), or created.
    OutFile(const char* path, const sys::Info& input);
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile();

    void put(std::string_view bytes);
    // Writes what is buffered and closes the file; returns the first failure.
    int close();

private:
    void flush();
    void fail(int err);
    void cut_back();

    static constexpr std::size_t buffer_size = 1 << 20;
    sys::File file_{};
    // A second handle to the file, which keeps it and its lock until the
    // first one has closed without a late failure: a failed close can then
    // still cut the report back.
    sys::File spare_{};
    bool open_ = false;
    bool regular_ = false;  // a device cannot be cut back, nor needs it
    int error_ = 0;
    std::string buf_;
};

}  // namespace slova
