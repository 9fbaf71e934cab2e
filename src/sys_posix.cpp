#include "sys.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace slova::sys {

namespace {

Opened open_safer(const char* path, int flags, mode_t mode) {
    const int fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) return {-1, errno};
    if (fd > STDERR_FILENO) return {fd, 0};
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int err = errno;
    ::close(fd);
    return moved < 0 ? Opened{-1, err} : Opened{moved, 0};
}

}  // namespace

Opened open_read(const char* path) { return open_safer(path, O_RDONLY, 0); }

Opened open_write(const char* path) { return open_safer(path, O_WRONLY | O_CREAT | O_TRUNC, 0666); }

int info(File f, Info& out) {
    struct stat st{};
    if (::fstat(f, &st) != 0) return errno;
    out = {S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
    return 0;
}

std::int64_t read(File f, void* buf, std::size_t n, int& err) {
    for (;;) {
        const ssize_t got = ::read(f, buf, n);
        if (got >= 0) return got;
        if (errno != EINTR) {
            err = errno;
            return -1;
        }
    }
}

std::int64_t read_at(File f, void* buf, std::size_t n, std::uint64_t offset, int& err) {
    for (;;) {
        const ssize_t got = ::pread(f, buf, n, static_cast<off_t>(offset));
        if (got >= 0) return got;
        if (errno != EINTR) {
            err = errno;
            return -1;
        }
    }
}

int write_all(File f, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(f, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

void truncate(File f) { (void)::ftruncate(f, 0); }

int close(File f) { return ::close(f) == 0 ? 0 : errno; }

File standard_output() { return STDOUT_FILENO; }
File standard_error() { return STDERR_FILENO; }

unsigned usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1);
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

}  // namespace slova::sys
