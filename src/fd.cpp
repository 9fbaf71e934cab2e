/*
 * Wraps descriptor calls so that callers see neither interrupted reads and writes nor short
 * writes; error lines use the same write loop.
 */
#include "fd.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace slova {

int open_safer(const char* path, int flags, mode_t mode) {
    int fd = ::open(path, flags | O_CLOEXEC, mode);
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    // Takes the lowest free descriptor from 3 up, so one call is enough even with 0, 1 and 2 all
    // closed.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    // close may change errno, which explains a -1 from the duplication.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

ssize_t read_retry(int fd, void* buf, std::size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd, buf, n);
        if (got >= 0 || errno != EINTR) return got;
    }
}

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // After 3 of 10 bytes, the next pass sends the other 7.
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

void report_error(std::string_view what, int err) {
    // Joined first, so that the line normally goes out in one write.
    std::string line = "slova: ";
    if (!what.empty()) {
        line += what;
        line += ": ";
    }
    line += std::strerror(err);
    line += '\n';
    // Nothing is left to tell a failure of standard error to.
    (void)write_all(STDERR_FILENO, line);
}

}  // namespace slova
