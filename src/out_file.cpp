#include "out_file.hpp"

#include <cstdlib>
#include <cstring>

namespace slova {

void OutFile::Free::operator()(char* p) const noexcept { std::free(p); }

OutFile::OutFile(const char* path, const sys::Info& input) {
    // Not through operator new, whose failure would spend the memory held
    // back for telling that memory ran out.
    large_.reset(static_cast<char*>(std::malloc(buffer_size + room_limit)));
    if (large_) {
        buf_ = large_.get();
        capacity_ = buffer_size;
    }
    const sys::Opened out = sys::open_write(path);
    if (out.err != 0) {
        error_ = out.err;
        return;
    }
    sys::Info info{};
    int err = sys::info(out.file, info);
    // Checked before anything is cut: a link from text.out to text.txt would
    // otherwise replace the text by its own report.
    if (err == 0 && info.regular && input.regular && info.same_file(input)) {
        sys::close(out.file);
        error_ = sys::input_is_output;
        return;
    }
    // Another run in this folder finishes its report first, so that the two
    // never write into one file.
    if (err == 0) err = sys::lock(out.file);
    sys::Opened spare{};
    if (err == 0) {
        spare = sys::duplicate(out.file);
        err = spare.err;
    }
    if (err != 0) {
        // The totals are shown all the same: an old report left whole beside
        // them would read as this run's.
        if (info.regular) (void)sys::truncate(out.file);
        sys::close(out.file);
        error_ = err;
        return;
    }
    file_ = out.file;
    spare_ = spare.file;
    regular_ = info.regular;
    open_ = true;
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

// The first write drops the old report, all of it as it is now that this run
// holds the lock (a run before it may have made it longer), and then cuts the
// file to what was written: from there on the file ends where the new report
// does, so that a run stopped midway leaves the head of its list and nothing
// after it.
void OutFile::write_out(std::string_view bytes) {
    if (error_ != 0 || bytes.empty()) return;
    std::uint64_t stale = 0;
    if (!cleared_) {
        cleared_ = true;
        sys::Info now{};
        bool kept = false;
        int err = regular_ ? sys::info(file_, now) : 0;
        if (err == 0 && regular_) err = sys::clear(file_, now.size, kept);
        if (err != 0) return fail(err);
        stale = kept ? now.size : 0;
    }
    if (const int err = sys::write_all(file_, bytes); err != 0) return fail(err);
    written_ += bytes.size();
    if (stale > written_)
        if (const int err = sys::truncate(file_, written_); err != 0) fail(err);
}

void OutFile::flush() {
    if (!open_) return;
    write_out({buf_, used_});
    used_ = 0;
}

void OutFile::put(std::string_view bytes) {
    if (error_ != 0) return;
    if (used_ + bytes.size() > capacity_) {
        flush();
        if (bytes.size() > capacity_) {
            write_out(bytes);
            return;
        }
    }
    if (!bytes.empty()) std::memcpy(buf_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

int OutFile::close() {
    if (!open_) return error_;
    flush();
    open_ = false;
    // Network file systems tell of a failed write only here.
    if (const int err = sys::close(file_); err != 0 && error_ == 0) fail(err);
    if (const int err = sys::close(spare_); err != 0 && error_ == 0) error_ = err;
    return error_;
}

}  // namespace slova
