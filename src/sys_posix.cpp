#include "sys.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#if defined(__linux__)
#include <sys/random.h>
#endif

namespace slova::sys {

namespace {

// A descriptor above the standard three. Under a limit of three open files
// there is none, and the system says EINVAL for that: what the user needs to
// hear is that there are too many open files.
Opened above_standard(int fd) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved >= 0) return {moved, 0};
    return {-1, errno == EINVAL ? EMFILE : errno};
}

Opened open_safer(const char* path, int flags, mode_t mode) {
    const int fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) return {-1, errno};
    if (fd > STDERR_FILENO) return {fd, 0};
    const Opened moved = above_standard(fd);
    ::close(fd);
    return moved;
}

}  // namespace

Opened open_read(const char* path) { return open_safer(path, O_RDONLY, 0); }

Opened open_write(const char* path) { return open_safer(path, O_WRONLY | O_CREAT, 0666); }

int info(File f, Info& out) {
    struct stat st{};
    if (::fstat(f, &st) != 0) return errno;
    out = {S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_dev),
           static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_nlink), {}};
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

int truncate(File f, std::uint64_t length) {
    return ::ftruncate(f, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

// A cut to length 0 followed by a rewrite makes ext4 write the new data out
// when the file is closed (its auto_da_alloc), and a cut waits for any such
// writing still under way: for a small report rewritten run after run that
// wait is many times what punching costs, and a large part of a run on a
// small text; closing a large report waits for all of it to be written.
// Punching the old data out frees its blocks as a cut does, so that nothing
// of it can come back after a crash, and starts no writing.
int clear(File f, std::uint64_t size, bool& kept) {
    kept = false;
    if (size == 0) return 0;
#if defined(__linux__)
    if (::fallocate(f, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) {
        kept = true;
        return 0;
    }
#endif
    return truncate(f, 0);
}

int lock(File f) {
    for (;;) {
        if (::flock(f, LOCK_EX) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return 0;
        return errno;
    }
}

Opened duplicate(File f) { return above_standard(f); }

int close(File f) { return ::close(f) == 0 ? 0 : errno; }

const char* reason(int err) { return std::strerror(err); }

File standard_output() { return STDOUT_FILENO; }
File standard_error() { return STDERR_FILENO; }

unsigned usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1);
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

void prepare_process() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
    // The counting threads need some KiB of stack, not the megabytes a
    // thread gets by default; and the C library keeps the stacks of ended
    // threads mapped for reuse, address space that a count made again in one
    // pass, after the threads' memory ran out, may need. The thread
    // sanitizer refuses to start threads on stacks under 1 MiB: there the
    // default stays, so that its runs count on threads too.
#if !defined(SLOVA_THREAD_SANITIZED)
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) == 0) {
        if (::pthread_attr_setstacksize(&attr, std::size_t{128} << 10) == 0) (void)::pthread_setattr_default_np(&attr);
        ::pthread_attr_destroy(&attr);
    }
#endif
    // Under a limit on address space or data, one heap for every thread: the
    // C library gives a thread a heap of its own that reserves 64 MiB of
    // address space and keeps it after the thread ends, so that a count
    // made again in one pass, after the threads' memory ran out, might not
    // fit where one pass alone does. Without a limit the heaps of their own
    // stay, as the threads then allocate without waiting on each other.
    // And large blocks mapped each on its own, always: by default a large
    // block freed has every block up to its size (up to 32 MiB on a 64-bit
    // system) served from the heap from then on, where what is freed stays
    // reserved, and the pass made again found the room the threads' blocks
    // had left taken.
    const auto limited = [](int resource) {
        rlimit r{};
        return ::getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY;
    };
    if (limited(RLIMIT_AS) || limited(RLIMIT_DATA)) {
        (void)::mallopt(M_ARENA_MAX, 1);
        (void)::mallopt(M_MMAP_THRESHOLD, 128 << 10);  // the C library's own to start with
    }
#endif
}

std::uint64_t random_seed() noexcept {
    std::uint64_t seed = 0;
#if defined(__linux__)
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed)) return seed;
#endif
    // Still differs from run to run: the clock, and where the stack and the
    // program were placed.
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return now ^ reinterpret_cast<std::uintptr_t>(&seed) ^ (reinterpret_cast<std::uintptr_t>(&random_seed) << 17);
}

}  // namespace slova::sys
