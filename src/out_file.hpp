// text.out, written through a large buffer. The first failure sticks: later
// writes are dropped, and on any failure, the close included, the file is cut
// back to empty so that no partial report is left behind looking like a
// whole one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sys.hpp"

namespace slova {

class OutFile {
public:
    // Opens the report of the text `input`: refused when it is that very file
    // under another name; otherwise, once no other run holds it, emptied of
    // its old data in place (same file, links and rights), or created. No
    // byte of an old report is left in it, so that a run cut short leaves no
    // old totals behind a new list.
    OutFile(const char* path, const sys::Info& input);
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile();

    void put(std::string_view bytes);
    // Room for `n` (at most room_limit) bytes at the end of the buffer, to be
    // written there and then made part of the file with wrote(); null after
    // a failure, when nothing more is written.
    static constexpr std::size_t room_limit = 64;
    char* room(std::size_t n) {
        if (used_ + n > buffer_size) flush();
        return error_ != 0 ? nullptr : buf_.get() + used_;
    }
    void wrote(std::size_t n) noexcept { used_ += n; }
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
    std::unique_ptr<char[]> buf_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;  // bytes in the file
    // The length the old report leaves until close() cuts it: its data is
    // gone, but the file keeps its length where the system can drop data
    // without cutting (sys::clear).
    std::uint64_t stale_ = 0;
};

}  // namespace slova
