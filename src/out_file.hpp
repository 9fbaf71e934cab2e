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
    // under another name; otherwise locked against other runs, or created.
    // An old report is dropped in place (same file, links and rights) at the
    // first write, and the file kept at the written length from there on: a
    // run cut short leaves no byte of the old report, and no old totals behind
    // a new list. A failure once the file is open cuts it back to empty.
    // Nothing here or later allocates, so that memory running out cannot
    // come between the old report dropped and the new one written.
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
        if (used_ + n > capacity_) flush();
        return error_ != 0 ? nullptr : buf_ + used_;
    }
    void wrote(std::size_t n) noexcept { used_ += n; }
    // Writes what is buffered and closes the file; returns the first failure.
    int close();

private:
    void flush();
    void write_out(std::string_view bytes);
    void fail(int err);
    void cut_back();

    static constexpr std::size_t buffer_size = 1 << 20;
    // Where the large buffer cannot be had: the same bytes, in more writes.
    static constexpr std::size_t small_size = 1 << 12;
    struct Free {
        void operator()(char* p) const noexcept;
    };
    sys::File file_{};
    // A second handle to the file, which keeps it and its lock until the
    // first one has closed without a late failure: a failed close can then
    // still cut the report back.
    sys::File spare_{};
    bool open_ = false;
    bool regular_ = false;  // a device cannot be cut back, nor needs it
    int error_ = 0;
    std::unique_ptr<char, Free> large_;
    char small_[small_size + room_limit];
    char* buf_ = small_;
    std::size_t capacity_ = small_size;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;  // bytes in the file
    bool cleared_ = false;       // the old report dropped
};

}  // namespace slova
