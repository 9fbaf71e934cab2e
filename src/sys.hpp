// The few system services the counter uses, over POSIX (sys_posix.cpp) or
// Win32 (sys_windows.cpp). Failures come back as errno values, so that every
// system reports them alike (reason()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace slova::sys {

#if defined(_WIN32)
using File = void*;  // a HANDLE
#else
using File = int;  // a descriptor
#endif

struct Opened {
    File file;
    int err;  // 0, or why the file could not be opened
};

// A failure of the counter's own, beside the errno values: the report would
// overwrite the text it is a report of.
inline constexpr int input_is_output = -1;

// For reading. On POSIX the descriptor is never 0, 1 or 2: with a standard
// stream closed at start, a file opened here must not stand in for it.
Opened open_read(const char* path);
// For writing: created with normal rights when missing. An existing file is
// left as it is, so that it can be checked and locked before it is cut.
Opened open_write(const char* path);

struct Info {
    bool regular;
    std::uint64_t size;
    // Which file this is, whatever name or link it was opened by: its volume
    // and its number there, 0 where the system does not know one (a volume
    // without a serial, a network share without file numbers).
    std::uint64_t device;
    std::uint64_t node;
    std::uint64_t links;  // names the file has
    // Where either is unknown, the file's whole path with every link
    // followed, as the system gives it (Windows); else empty.
    std::string final_path;
    bool same_file(const Info& other) const noexcept;
};
int info(File f, Info& out);

inline bool Info::same_file(const Info& other) const noexcept {
    if (device != 0 && node != 0 && other.device != 0 && other.node != 0)
        return device == other.device && node == other.node;
    // A volume gives every file of it its serial, or none.
    if (device != other.device) return false;
    // A number of 0, or a number on a volume without a serial (wine gives
    // inode numbers, the same on two file systems), proves nothing: the
    // paths tell. Except for a file with several names, where a second
    // name has a path of its own and the number is all there is: taken as
    // the same, as a text must never be overwritten by its report.
    if (!final_path.empty() && !other.final_path.empty())
        return final_path == other.final_path || (node != 0 && node == other.node && links > 1 && other.links > 1);
    return node == other.node;
}

// Bytes read (0 at the end), or -1 with `err` set. Interrupted calls are retried.
// read() goes on from the file's position; read_at() reads at `offset` and,
// from any number of threads at once, leaves that position where it was, so
// that a file read at offsets can still be read in order from its start.
std::int64_t read(File f, void* buf, std::size_t n, int& err);
std::int64_t read_at(File f, void* buf, std::size_t n, std::uint64_t offset, int& err);

// Writes all of `bytes`, across short writes; returns 0 or the failure.
int write_all(File f, std::string_view bytes);
// Cuts the file to `length` bytes; returns 0 or the failure.
int truncate(File f, std::uint64_t length = 0);
// Drops the data of a file of `size` bytes, all it holds, for a rewrite from
// its start: its blocks are freed and it reads as zeros, its length left for
// truncate() once the rewrite is done. Where the file system cannot, the file
// is cut to length 0 and `kept` is set false. Returns 0 or the failure.
int clear(File f, std::uint64_t size, bool& kept);
// Waits for the exclusive lock on the whole file, held until the last handle
// to it is closed. A file system without locks is not a failure.
int lock(File f);
// A second handle to the same open file, sharing its lock.
Opened duplicate(File f);
int close(File f);

File standard_output();
File standard_error();

// Processors this process may run on.
unsigned usable_cpus();

// Called once at start: a closed pipe or a file-size limit must come back
// as a failed write, told and cleaned up, not as a signal that kills the run
// halfway through text.out.
void prepare_process();

// 64 bits from the system's random source, for the hash seed; a weaker mix
// of clock and addresses where the system has none to give.
std::uint64_t random_seed() noexcept;

// The reason errno value `err` gives: strerror's words, the same on every
// system.
const char* reason(int err);

#if defined(_WIN32)
// The errno value for a Win32 error; `path`, where given, names the file
// that could not be opened.
int errno_of(unsigned long win32_error, const char* path = nullptr);
#endif

// Prints "slova: what: reason" on standard error, or "slova: reason" when
// `what` is empty. `err` is an errno value or input_is_output.
void print_error(std::string_view what, int err);

}  // namespace slova::sys
