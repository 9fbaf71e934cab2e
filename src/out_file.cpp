#include "out_file.hpp"

namespace slova {

OutFile::OutFile(const char* path) {
    const sys::Opened out = sys::open_write(path);
    file_ = out.file;
    open_ = out.err == 0;
    error_ = out.err;
    if (open_) buf_.reserve(buffer_size);
}

// Reached with the file still open only when the report was cut short.
OutFile::~OutFile() {
    if (open_) {
        sys::truncate(file_);
        sys::close(file_);
    }
}

void OutFile::fail(int err) {
    error_ = err;
    buf_.clear();
    sys::truncate(file_);
}

void OutFile::flush() {
    if (error_ != 0) return;
    if (const int err = sys::write_all(file_, buf_); err != 0) fail(err);
    buf_.clear();
}

void OutFile::put(std::string_view bytes) {
    if (error_ != 0) return;
    if (buf_.size() + bytes.size() > buffer_size) {
        flush();
        if (bytes.size() > buffer_size) {
            if (const int err = sys::write_all(file_, bytes); err != 0) fail(err);
            return;
        }
    }
    buf_ += bytes;
}

int OutFile::close() {
    if (!open_) return error_;
    flush();
    open_ = false;
    if (const int err = sys::close(file_); err != 0 && error_ == 0) error_ = err;
    return error_;
}

}  // namespace slova
