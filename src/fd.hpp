// Thin, checked wrappers over the system calls the counter uses. Each returns
// 0 or the errno value of the failure.
#pragma once

#include <cstddef>
#include <string_view>
#include <sys/types.h>

namespace slova {

// Like open(2), but the descriptor is never 0, 1 or 2: with a standard stream
// closed at start, a file opened here must not stand in for it.
int open_safer(const char* path, int flags, mode_t mode = 0);

// read(2) that retries an interrupted call; returns the byte count or -1.
ssize_t read_retry(int fd, void* buf, std::size_t n);

// Writes all of `bytes`, across short writes and interrupted calls.
int write_all(int fd, std::string_view bytes);

// Prints "slova: what: reason" on standard error, or "slova: reason" when
// `what` is empty.
void report_error(std::string_view what, int err);

}  // namespace slova
