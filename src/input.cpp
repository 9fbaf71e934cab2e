#include "input.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "chunks.hpp"
#include "fd.hpp"
#include "scanner.hpp"

namespace slova {

namespace {

constexpr std::size_t read_size = 1 << 16;  // small enough to leave the caches to the table
constexpr std::uint64_t parallel_from = 2 << 20;

unsigned usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

Plan plan_for(const struct stat& st) {
    Plan plan;
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) < parallel_from) return plan;
    plan.threads = usable_cpus();
    if (plan.threads == 1) return plan;
    // A few chunks a thread keeps the threads evenly busy; the cap bounds the
    // memory of the tables not yet merged.
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    plan.chunk_size = std::clamp<std::uint64_t>(size / (plan.threads * 4ULL), 1 << 20, 8 << 20);
    return plan;
}

Scanned stream(int fd, const Plan& plan, Table& table) {
    Scanner scanner{table, Start::text, plan.kernel};
    const auto block = std::make_unique_for_overwrite<unsigned char[]>(read_size);
    Scanned r;
    for (;;) {
        const ssize_t got = read_retry(fd, block.get(), read_size);
        if (got < 0) {
            r.err = errno;
            break;
        }
        if (got == 0 || !scanner.feed({block.get(), static_cast<std::size_t>(got)})) break;
    }
    scanner.finish();
    r.i = scanner.i();
    return r;
}

}  // namespace

Scanned scan_fd(int fd, std::uint64_t size, const Plan& plan, Table& table) {
    if (plan.chunk_size == 0) return stream(fd, plan, table);
    return scan_chunks(fd, size, plan, table);
}

Scanned scan_file(const char* path, Table& table) {
    const int fd = open_safer(path, O_RDONLY | O_NOCTTY);
    if (fd < 0) return {errno, 0};
    struct stat st{};
    Scanned r;
    if (::fstat(fd, &st) != 0) r.err = errno;
    else r = scan_fd(fd, static_cast<std::uint64_t>(st.st_size), plan_for(st), table);
    ::close(fd);
    return r;
}

}  // namespace slova
