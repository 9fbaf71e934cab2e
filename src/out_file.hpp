// text.out, written through a large buffer. The first failure sticks: later
// writes are dropped, and on failure the file is cut back to empty so that no
// partial report is left behind looking like a whole one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "sys.hpp"

namespace slova {

class OutFile {
public:
    // Creates the file, or cuts an existing one to length 0 in place.
    explicit OutFile(const char* path);
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile();

    void put(std::string_view bytes);
    // Writes what is buffered and closes the file; returns the first failure.
    int close();

private:
    void flush();
    void fail(int err);

    static constexpr std::size_t buffer_size = 1 << 20;
    sys::File file_{};
    bool open_ = false;
    int error_ = 0;
    std::string buf_;
};

}  // namespace slova
