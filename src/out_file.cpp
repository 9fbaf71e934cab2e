#include "out_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "fd.hpp"

namespace slova {

OutFile::OutFile(const char* path)
    : fd_(open_safer(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0666)) {
    if (fd_ < 0) error_ = errno;
    else buf_.reserve(buffer_size);
}

// Reached with the file still open only when the report was cut short.
OutFile::~OutFile() {
    if (fd_ >= 0) {
        (void)::ftruncate(fd_, 0);
        ::close(fd_);
    }
}

void OutFile::fail(int err) {
    error_ = err;
    buf_.clear();
    // Best effort: a device such as /dev/full cannot be truncated.
    (void)::ftruncate(fd_, 0);
}

void OutFile::flush() {
    if (error_ != 0) return;
    if (const int err = write_all(fd_, buf_); err != 0) fail(err);
    buf_.clear();
}

void OutFile::put(std::string_view bytes) {
    if (error_ != 0) return;
    if (buf_.size() + bytes.size() > buffer_size) {
        flush();
        if (bytes.size() > buffer_size) {
            if (const int err = write_all(fd_, bytes); err != 0) fail(err);
            return;
        }
    }
    buf_ += bytes;
}

int OutFile::close() {
    if (fd_ < 0) return error_;
    flush();
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    return error_;
}

}  // namespace slova
