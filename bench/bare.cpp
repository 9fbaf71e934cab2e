// Bare loops that bound what the counter can do on this machine, for the
// benchmark to print beside the whole job:
//   bare random MB THREADS   independent random 8-byte reads over an array
//                            of MB megabytes a thread, each prefetched 16
//                            reads ahead, as the table's lookups are
//   bare touch MB [THREADS]  the first write to MB megabytes of fresh
//                            memory, on small pages and on huge pages; or
//                            shared out over THREADS threads, on small ones
//   bare report FILE BYTES [THREADS]
//                            writing BYTES to FILE in writes of 1 MiB, as
//                            text.out is written in order: over an old file
//                            of the same size, cut back to empty first; or
//                            with the bytes shared out over THREADS threads,
//                            each writing its own stretch at its offsets; the
//                            fastest of three times
//   bare read FILE THREADS   reading FILE in pieces of 1 MiB at their
//                            offsets, shared out over THREADS threads as
//                            they come, as a count's chunks are read; the
//                            fastest of three times
// Prints one line of figures.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t huge = std::size_t{2} << 20;

std::uint64_t* fresh(std::size_t bytes, bool huge_pages) {
    void* raw = ::mmap(nullptr, bytes + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) std::exit(1);
    auto* p = reinterpret_cast<std::uint64_t*>((reinterpret_cast<std::uintptr_t>(raw) + huge - 1) & ~(huge - 1));
    ::madvise(p, bytes, huge_pages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    return p;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs work(t) for t in [0, threads), each on a thread of its own, all at
// once, and waits for them.
template <class Work>
void on_threads(unsigned threads, Work&& work) {
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back([&work, t] { work(t); });
    for (auto& th : pool) th.join();
}

// The least of three runs of round(), which returns the seconds it timed.
template <class Round>
double fastest_of_three(Round&& round) {
    double best = round();
    for (int k = 1; k < 3; ++k) best = std::min(best, round());
    return best;
}

int random_reads(std::size_t mb, unsigned threads) {
    const std::size_t n = (mb << 20) / 8;
    constexpr std::size_t reads = 4000000;
    constexpr std::size_t ahead = 16;
    std::vector<double> ns(threads);
    on_threads(threads, [&](unsigned t) {
        std::uint64_t* a = fresh(mb << 20, true);
        for (std::size_t k = 0; k < n; ++k) a[k] = k;
        std::vector<std::uint64_t> at(reads + ahead);
        std::uint64_t x = 0x9E3779B97F4A7C15ULL + t;
        for (auto& v : at) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            v = x % n;
        }
        const auto t0 = std::chrono::steady_clock::now();
        std::uint64_t sum = 0;
        for (std::size_t k = 0; k < reads; ++k) {
            __builtin_prefetch(a + at[k + ahead]);
            sum += a[at[k]];
        }
        ns[t] = seconds_since(t0) * 1e9 / reads;
        if (sum == 42) std::puts("");  // keeps the reads
    });
    double all = 0;
    for (const double v : ns) all += v;
    std::printf("random reads, %zu MB a thread, %u thread(s): %.1f ns a read\n", mb, threads, all / threads);
    return 0;
}

int touch(std::size_t mb) {
    const std::size_t bytes = mb << 20;
    for (const bool huge_pages : {false, true}) {
        auto* p = reinterpret_cast<unsigned char*>(fresh(bytes, huge_pages));
        const auto t0 = std::chrono::steady_clock::now();
        for (std::size_t k = 0; k < bytes; k += 4096) p[k] = 1;
        std::printf("first touch of %zu MB on %s pages: %.4f s\n", mb, huge_pages ? "huge" : "small", seconds_since(t0));
    }
    return 0;
}

// The same MB shared out over THREADS threads, each touching a mapping of
// its own on small pages, as the threads of a count each fill their tables.
int touch_on(std::size_t mb, unsigned threads) {
    const std::size_t bytes = (mb << 20) / threads / 4096 * 4096;
    std::vector<unsigned char*> parts(threads);
    for (auto& p : parts) p = reinterpret_cast<unsigned char*>(fresh(bytes, false));
    const auto t0 = std::chrono::steady_clock::now();
    on_threads(threads, [&](unsigned t) {
        for (std::size_t k = 0; k < bytes; k += 4096) parts[t][k] = 1;
    });
    std::printf("first touch of %zu MB on small pages, shared out over %u threads: %.4f s\n", mb, threads,
                seconds_since(t0));
    return 0;
}

// Writes [begin, end) of the report at its offsets, 1 MiB a write.
void write_stretch(int fd, const std::vector<char>& block, std::size_t begin, std::size_t end) {
    for (std::size_t at = begin; at < end;) {
        const std::size_t n = std::min(block.size(), end - at);
        if (::pwrite(fd, block.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) std::exit(1);
        at += n;
    }
}

int report(const char* path, std::size_t bytes, unsigned threads) {
    const std::vector<char> block(std::size_t{1} << 20, 'x');
    // Stretches of whole blocks, the last one shorter.
    const std::size_t share = ((bytes + threads - 1) / threads + block.size() - 1) / block.size() * block.size();
    const double best = fastest_of_three([&] {
        int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) std::exit(1);
        write_stretch(fd, block, 0, bytes);  // the old report
        ::close(fd);
        const auto t0 = std::chrono::steady_clock::now();
        fd = ::open(path, O_WRONLY);
        if (fd < 0 || ::ftruncate(fd, 0) != 0) std::exit(1);
        on_threads(threads, [&](unsigned t) {
            write_stretch(fd, block, std::min(bytes, share * t), std::min(bytes, share * (t + 1)));
        });
        ::close(fd);
        return seconds_since(t0);
    });
    if (threads == 1)
        std::printf("writing a report of %.1f MB over an old one: %.4f s\n", static_cast<double>(bytes) / 1e6, best);
    else
        std::printf("writing a report of %.1f MB over an old one, shared out over %u threads: %.4f s\n",
                    static_cast<double>(bytes) / 1e6, threads, best);
    ::unlink(path);
    return 0;
}

// Reads all of [at, at + n) into `buf`; false on a failure or a short file.
bool read_piece(int fd, char* buf, std::size_t n, off_t at) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, buf, n, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buf += got;
        n -= static_cast<std::size_t>(got);
        at += got;
    }
    return true;
}

int read_file(const char* path, unsigned threads) {
    const int fd = ::open(path, O_RDONLY);
    const off_t size = fd < 0 ? -1 : ::lseek(fd, 0, SEEK_END);
    if (size < 0) {
        std::perror(path);
        if (fd >= 0) ::close(fd);
        return 1;
    }
    constexpr std::size_t piece = std::size_t{1} << 20;
    const auto bytes = static_cast<std::size_t>(size);
    const std::size_t pieces = (bytes + piece - 1) / piece;
    // Each thread's buffer made and written before the clock starts.
    std::vector<std::vector<char>> bufs(threads, std::vector<char>(piece));
    const double best = fastest_of_three([&] {
        std::atomic<std::size_t> next{0};
        std::atomic<bool> failed{false};
        const auto t0 = std::chrono::steady_clock::now();
        on_threads(threads, [&](unsigned t) {
            for (std::size_t k; (k = next.fetch_add(1)) < pieces;)
                if (!read_piece(fd, bufs[t].data(), std::min(piece, bytes - k * piece), static_cast<off_t>(k * piece)))
                    failed = true;
        });
        const double s = seconds_since(t0);
        if (failed) {
            std::fprintf(stderr, "%s: a read failed\n", path);
            std::exit(1);
        }
        return s;
    });
    std::printf("reading %.1f MB in pieces of 1 MiB on %u thread(s): %.4f s\n", static_cast<double>(bytes) / 1e6, threads,
                best);
    ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "random") == 0)
        return random_reads(std::strtoull(argv[2], nullptr, 10), static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
    if (argc == 3 && std::strcmp(argv[1], "touch") == 0) return touch(std::strtoull(argv[2], nullptr, 10));
    if (argc == 4 && std::strcmp(argv[1], "touch") == 0)
        return touch_on(std::strtoull(argv[2], nullptr, 10), static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "report") == 0)
        return report(argv[2], std::strtoull(argv[3], nullptr, 10),
                      argc == 5 ? std::max(1u, static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10))) : 1);
    if (argc == 4 && std::strcmp(argv[1], "read") == 0)
        return read_file(argv[2], std::max(1u, static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10))));
    std::fprintf(stderr,
                 "usage: bare random MB THREADS | bare touch MB [THREADS] | bare report FILE BYTES [THREADS]"
                 " | bare read FILE THREADS\n");
    return 2;
}
