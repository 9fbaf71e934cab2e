// The few system services the counter uses, over POSIX (sys_posix.cpp) or
// Win32 (sys_windows.cpp). Failures come back as errno values, so that every
// system reports them through strerror alike.
#pragma once

#include <cstddef>
#include <cstdint>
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

// For reading. On POSIX the descriptor is never 0, 1 or 2: with a standard
// stream closed at start, a file opened here must not stand in for it.
Opened open_read(const char* path);
// For writing: created with normal rights when missing, otherwise cut to
// length 0 in place (same file, links and rights).
Opened open_write(const char* path);

struct Info {
    bool regular;
    std::uint64_t size;
};
int info(File f, Info& out);

// Bytes read (0 at the end), or -1 with `err` set. Interrupted calls are retried.
std::int64_t read(File f, void* buf, std::size_t n, int& err);
std::int64_t read_at(File f, void* buf, std::size_t n, std::uint64_t offset, int& err);

// Writes all of `bytes`, across short writes; returns 0 or the failure.
int write_all(File f, std::string_view bytes);
// Cuts the file to length 0; best effort (a device may refuse).
void truncate(File f);
int close(File f);

File standard_output();
File standard_error();

// Processors this process may run on.
unsigned usable_cpus();

// Prints "slova: what: reason" on standard error, or "slova: reason" when
// `what` is empty.
void report_error(std::string_view what, int err);

}  // namespace slova::sys
