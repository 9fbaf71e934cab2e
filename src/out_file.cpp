#include "out_file.hpp"

#include <cstring>

#include "std_compat.hpp"

namespace slova {

OutFile::OutFile(const char* path, const sys::Info& input) {
    const sys::Opened out = sys::open_write(path);
    if (out.err != 0) {
        error_ = out.err;
        return;
    }
    sys::Info info{};
    int err = sys::info(out.file, info);
    // Checked before anything is cut: a link from text.out to text.txt would
    // otherwise replace the text by its own report.
    if (err == 0 && info.regular && input.regular && info.same_file(input)) err = sys::input_is_output;
    // Another run in this folder finishes its report first, so that the two
    // never write into one file.
    if (err == 0) err = sys::lock(out.file);
    sys::Opened spare{};
    bool have_spare = false;
    if (err == 0) {
        spare = sys::duplicate(out.file);
        err = spare.err;
        have_spare = err == 0;
    }
    bool kept = false;
    if (err == 0 && info.regular) err = sys::clear(out.file, info.size, kept);
    if (err != 0) {
        if (have_spare) sys::close(spare.file);
        sys::close(out.file);
        error_ = err;
        return;
    }
    file_ = out.file;
    spare_ = spare.file;
    regular_ = info.regular;
    stale_ = kept ? info.size : 0;
    open_ = true;
    buf_ = make_unique_uninitialized<char[]>(buffer_size + room_limit);
}

// Reached with the file still open only when the report was cut short.
OutFile::~OutFile() {
    if (!open_) return;
    cut_back();
    sys::close(file_);
    sys::close(spare_);
}

// Best effort: the failure that led here is the one to tell.
void OutFile::cut_back() {
    if (regular_) (void)sys::truncate(spare_);
}

void OutFile::fail(int err) {
    error_ = err;
    used_ = 0;
    cut_back();
}

void OutFile::flush() {
    if (error_ != 0 || !open_) return;
    if (const int err = sys::write_all(file_, {buf_.get(), used_}); err != 0) {
        fail(err);
    } else {
        written_ += used_;
    }
    used_ = 0;
}

void OutFile::put(std::string_view bytes) {
    if (error_ != 0) return;
    if (used_ + bytes.size() > buffer_size) {
        flush();
        if (bytes.size() > buffer_size) {
            if (const int err = sys::write_all(file_, bytes); err != 0) {
                fail(err);
            } else {
                written_ += bytes.size();
            }
            return;
        }
    }
    if (!bytes.empty()) std::memcpy(buf_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

int OutFile::close() {
    if (!open_) return error_;
    flush();
    // The old length past the new report, cleared at the start.
    if (error_ == 0 && stale_ > written_)
        if (const int err = sys::truncate(file_, written_); err != 0) fail(err);
    open_ = false;
    // Network file systems tell of a failed write only here.
    if (const int err = sys::close(file_); err != 0 && error_ == 0) fail(err);
    if (const int err = sys::close(spare_); err != 0 && error_ == 0) error_ = err;
    return error_;
}

}  // namespace slova
