// The system layer's own rules, which the rest of the counter builds on.
#include "sys.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace slova::sys {
namespace {

// A file of its own in the temporary folder, removed afterwards.
class TempFile {
public:
    explicit TempFile(const std::string& bytes) {
        static std::mt19937_64 rng{std::random_device{}()};
        path_ = std::filesystem::temp_directory_path() / ("slova-sys-" + std::to_string(rng()));
        std::ofstream f(path_, std::ios::binary);
        f << bytes;
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Bytes that differ from place to place, so that a read from the wrong
// offset shows.
std::string numbered_bytes(std::size_t n) {
    std::string s(n, '\0');
    std::mt19937 rng{5};
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

std::string read_at(File f, std::uint64_t at, std::size_t n) {
    std::string got(n, '\0');
    int err = 0;
    const std::int64_t r = sys::read_at(f, got.data(), n, at, err);
    EXPECT_EQ(err, 0);
    got.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
    return got;
}

std::string read_rest(File f) {
    std::string all;
    char buf[1 << 12];
    for (;;) {
        int err = 0;
        const std::int64_t r = sys::read(f, buf, sizeof buf, err);
        EXPECT_EQ(err, 0);
        if (r <= 0) return all;
        all.append(buf, static_cast<std::size_t>(r));
    }
}

// Reads at offsets, from one thread or several at once, leave the position
// that reads in order go on from: a file counted in chunks can be counted
// again in one pass from byte 0, as after the threads ran out of memory.
// The hash seed comes from the system's random source, never a constant.
TEST(Sys, RandomSeedsDiffer) { EXPECT_NE(random_seed(), random_seed()); }

TEST(Sys, ReadsAtOffsetsLeaveThePositionAlone) {
    constexpr std::size_t size = 1 << 20;
    constexpr std::size_t piece = 1 << 14;
    const std::string bytes = numbered_bytes(size);
    const TempFile file{bytes};
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const Opened in = open_read(file.path().c_str());
        ASSERT_EQ(in.err, 0);
        std::vector<std::thread> pool;
        std::vector<int> wrong(threads, 0);
        const auto work = [&](unsigned t) {
            // Each thread its share of the pieces, the last first, ending
            // near the end of the file.
            for (std::size_t k = size / piece; k-- > 0;)
                if (k % threads == t && read_at(in.file, k * piece, piece) != bytes.substr(k * piece, piece))
                    ++wrong[t];
        };
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work, t);
        work(0);
        for (auto& t : pool) t.join();
        for (unsigned t = 0; t < threads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
        EXPECT_EQ(read_at(in.file, size - 10, 100), bytes.substr(size - 10));
        EXPECT_TRUE(read_rest(in.file) == bytes) << "the reads in order did not start at byte 0";
        EXPECT_EQ(close(in.file), 0);
    }
}

// And a read at an offset in between reads in order does not move them on.
TEST(Sys, ReadsInOrderGoOnPastReadsAtOffsets) {
    const std::string bytes = numbered_bytes(100000);
    const TempFile file{bytes};
    const Opened in = open_read(file.path().c_str());
    ASSERT_EQ(in.err, 0);
    char head[1000];
    int err = 0;
    ASSERT_EQ(sys::read(in.file, head, sizeof head, err), 1000);
    EXPECT_EQ(std::string(head, sizeof head), bytes.substr(0, 1000));
    EXPECT_EQ(read_at(in.file, 50000, 5000), bytes.substr(50000, 5000));
    EXPECT_TRUE(read_rest(in.file) == bytes.substr(1000));
    EXPECT_EQ(read_at(in.file, 0, 10), bytes.substr(0, 10));
    EXPECT_EQ(close(in.file), 0);
}

// Whether text.out is text.txt: the volume and the file's number where both
// are known; else the whole paths, or for a file of several names the
// number; and where nothing tells them apart, the same, so that a text is
// never overwritten by its report.
TEST(Sys, SameFileOnlyWhereItIsKnown) {
    // Volume, number, names, final path.
    const auto id = [](std::uint64_t device, std::uint64_t node, std::uint64_t links, std::string path) {
        return Info{true, 10, device, node, links, std::move(path)};
    };
    struct Case {
        const char* name;
        Info a, b;
        bool same;
    };
    const Case cases[] = {
        {"one file", id(7, 42, 1, ""), id(7, 42, 1, ""), true},
        {"a hard link", id(7, 42, 2, ""), id(7, 42, 2, ""), true},
        {"another file", id(7, 42, 1, ""), id(7, 43, 1, ""), false},
        {"another volume", id(7, 42, 1, ""), id(8, 42, 1, ""), false},
        {"a volume with a serial, one without", id(7, 42, 1, ""), id(0, 42, 1, "/b/x"), false},
        {"no serials, one number", id(0, 2, 1, "/a/text.txt"), id(0, 2, 1, "/b/text.out"), false},
        {"no serial, one path", id(0, 2, 1, "/a/text.txt"), id(0, 2, 1, "/a/text.txt"), true},
        {"no serial, a file of two names", id(0, 2, 2, "/a/text.txt"), id(0, 2, 2, "/a/text.out"), true},
        {"no serial, two numbers", id(0, 2, 2, "/a/text.txt"), id(0, 3, 2, "/a/text.out"), false},
        {"no file numbers, two paths", id(7, 0, 1, "/a/text.txt"), id(7, 0, 1, "/a/text.out"), false},
        {"no file numbers, one path", id(7, 0, 1, "/a/text.txt"), id(7, 0, 1, "/a/text.txt"), true},
        {"nothing known", id(0, 0, 1, ""), id(0, 0, 1, ""), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.same_file(c.b), c.same);
        EXPECT_EQ(c.b.same_file(c.a), c.same);
    }
}

#if defined(_WIN32)

// On a volume without a serial, as wine gives a tmpfs, the final paths tell
// two files apart, and a hard link is still the file it names.
TEST(Sys, SameFileOnAVolumeWithoutSerial) {
    const std::string dir = "Z:\\dev\\shm\\slova-sys-" + std::to_string(GetCurrentProcessId());
    if (!CreateDirectoryA(dir.c_str(), nullptr)) GTEST_SKIP() << "no " << dir << " here";
    const std::string a = dir + "\\a", b = dir + "\\b", c = dir + "\\c";
    std::ofstream(a) << "a";
    std::ofstream(c) << "c";
    const bool linked = CreateHardLinkA(b.c_str(), a.c_str(), nullptr);
    const auto info_of = [](const std::string& path) {
        Info i{};
        const Opened f = open_read(path.c_str());
        EXPECT_EQ(f.err, 0);
        if (f.err == 0) {
            EXPECT_EQ(info(f.file, i), 0);
            close(f.file);
        }
        return i;
    };
    const Info ia = info_of(a), ib = info_of(b), ic = info_of(c);
    for (const auto& p : {a, b, c}) DeleteFileA(p.c_str());
    RemoveDirectoryA(dir.c_str());
    if (ia.device != 0) GTEST_SKIP() << dir << " has a serial";
    ASSERT_TRUE(linked);
    EXPECT_FALSE(ia.final_path.empty());
    EXPECT_TRUE(ia.same_file(ib));
    EXPECT_FALSE(ia.same_file(ic));
    // Another file that happens to have the same number, on another volume
    // without a serial.
    Info elsewhere = ic;
    elsewhere.node = ia.node;
    EXPECT_FALSE(ia.same_file(elsewhere));
}

// Each Win32 failure the counter can meet gives the reason a user needs.
TEST(Sys, Win32ErrorsGiveTheRealReason) {
    const TempFile file{"x"};
    const std::string dir = std::filesystem::temp_directory_path().string();
    struct Case {
        unsigned long code;
        const char* path;  // the file that could not be opened
        const char* reason;
    };
    const Case cases[] = {
        {ERROR_CANT_RESOLVE_FILENAME, nullptr, "Too many levels of symbolic links"},
        {ERROR_SHARING_VIOLATION, nullptr, "Device or resource busy"},
        {ERROR_LOCK_VIOLATION, nullptr, "Device or resource busy"},
        {ERROR_USER_MAPPED_FILE, nullptr, "Device or resource busy"},
        {ERROR_BROKEN_PIPE, nullptr, "Broken pipe"},
        {ERROR_NO_DATA, nullptr, "Broken pipe"},
        {ERROR_PIPE_NOT_CONNECTED, nullptr, "Broken pipe"},
        {ERROR_ACCESS_DENIED, dir.c_str(), "Is a directory"},
        {ERROR_ACCESS_DENIED, file.path().c_str(), "Permission denied"},
        {ERROR_ACCESS_DENIED, nullptr, "Permission denied"},
        {ERROR_DISK_FULL, nullptr, "No space left on device"},
        {ERROR_HANDLE_DISK_FULL, nullptr, "No space left on device"},
        {ERROR_FILE_TOO_LARGE, nullptr, "File too large"},
        {ERROR_FILE_NOT_FOUND, nullptr, "No such file or directory"},
        {ERROR_PATH_NOT_FOUND, nullptr, "No such file or directory"},
        {ERROR_NOT_ENOUGH_MEMORY, nullptr, "Cannot allocate memory"},
        {ERROR_OUTOFMEMORY, nullptr, "Cannot allocate memory"},
        {ERROR_TOO_MANY_OPEN_FILES, nullptr, "Too many open files"},
        {ERROR_INVALID_HANDLE, nullptr, "Bad file descriptor"},
        // Any other: a failure of the device.
        {ERROR_IO_DEVICE, nullptr, "Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(reason(errno_of(c.code, c.path)), c.reason);
    }
}

#endif

}  // namespace
}  // namespace slova::sys
