// Whole runs where something real fails: every failure is reported as
// "slova: FILE: reason" with exit status 1, and never leaves a report that
// looks right.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "sandbox.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace slova::e2e {
namespace {

std::string message(const std::string& what, int err) {
    return "slova: " + what + ": " + std::strerror(err) + "\n";
}

const std::string old_report = "an older report\r\n";

#if defined(_WIN32)
constexpr bool posix = false;
#else
constexpr bool posix = true;
#endif

// Said plainly, not in the form of a skipped test: the other cases of the
// table still ran.
void skip(const char* name, const char* why) { std::cout << "case \"" << name << "\" not run: " << why << "\n"; }

void make_dir(const Sandbox& b, const char* name) { ASSERT_TRUE(std::filesystem::create_directory(b.path(name))); }

// A text.txt that cannot be read: nothing on standard output, and text.out
// stays exactly as it was, or absent.
TEST(Faults, UnreadableTextLeavesTheOldReport) {
    struct Case {
        const char* name;
        void (*make)(const Sandbox&);
        int err;
        bool unprivileged;
    };
    const Case cases[] = {
        {"missing", [](const Sandbox&) {}, ENOENT, false},
        {"a directory", [](const Sandbox& b) { make_dir(b, "text.txt"); }, EISDIR, false},
        {"no read right",
         [](const Sandbox& b) {
             b.write("text.txt", "secret words");
             std::filesystem::permissions(b.path("text.txt"), std::filesystem::perms::none);
         },
         EACCES, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unprivileged && !can_run_unprivileged()) {
            skip(c.name, "no unprivileged run here");
            continue;
        }
        for (const bool had_report : {false, true}) {
            Sandbox box;
            c.make(box);
            if (had_report) box.write("text.out", old_report);
            RunOptions o;
            o.unprivileged = c.unprivileged;
            const Outcome r = box.run(o);
            EXPECT_EQ(r.err, message("text.txt", c.err));
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.text_out, had_report ? std::optional{old_report} : std::nullopt);
        }
    }
}

// A text.out that cannot be written: the totals are still shown.
TEST(Faults, UnwritableReportIsReported) {
    struct Case {
        const char* name;
        void (*make)(const Sandbox&);
        int err;
        bool unprivileged;
        bool posix_only;
    };
    const Case cases[] = {
        {"a directory", [](const Sandbox& b) { make_dir(b, "text.out"); }, EISDIR, false, false},
        {"a full device",
         [](const Sandbox& b) {
             std::filesystem::create_symlink("/dev/full", b.path("text.out"));
         },
         ENOSPC, false, true},
        {"no write right",
         [](const Sandbox& b) {
             b.write("text.out", old_report);
             std::filesystem::permissions(b.path("text.out"), std::filesystem::perms(0444));
         },
         EACCES, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.posix_only && !posix) {
            skip(c.name, "no such device on Windows");
            continue;
        }
        if (c.unprivileged && !can_run_unprivileged()) {
            skip(c.name, "no unprivileged run here");
            continue;
        }
        Sandbox box;
        box.write("text.txt", "jedna dve tri dve");
        c.make(box);
        RunOptions o;
        o.unprivileged = c.unprivileged;
        const Outcome r = box.run(o);
        EXPECT_EQ(r.err, message("text.out", c.err));
        EXPECT_EQ(r.out, expected_stdout(4, 3));
        EXPECT_EQ(r.status, 1);
        if (c.unprivileged) {
            EXPECT_EQ(box.read("text.out"), old_report);
        }
    }
}

// Standard output full or closed: the report is whole, the failure is told.
TEST(Faults, UnwritableStandardOutputIsReported) {
    struct Case {
        const char* name;
        RunOptions options;
        int err;
    };
    RunOptions full;
    full.stdout_path = "/dev/full";
    RunOptions closed;
    closed.close_stdout = true;
    const Case cases[] = {{"full", full, ENOSPC}, {"closed", closed, EBADF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.options.stdout_path.empty() && !posix) {
            skip(c.name, "no /dev/full on Windows");
            continue;
        }
        Sandbox box;
        box.write("text.txt", "a b a");
        const Outcome r = box.run(c.options);
        EXPECT_EQ(r.err, message("write error", c.err));
        // With descriptor 1 closed, text.out must not have taken its place.
        EXPECT_EQ(r.text_out, expected_text_out({"a", "b"}, 3));
        EXPECT_EQ(r.status, 1);
    }
}

// A text that never ends runs the heap out: the failure is told, no report.
TEST(Faults, OutOfMemoryIsReported) {
#if defined(SLOVA_SANITIZED)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#elif defined(_WIN32)
    GTEST_SKIP() << "no address-space limit or FIFO on Windows";
#else
    Sandbox box;
    ASSERT_EQ(::mkfifo(box.path("text.txt").c_str(), 0600), 0);
    box.write("text.out", old_report);
    RunOptions o;
    o.address_space = 256u << 20;
    o.beside = [&] {
        const int fd = ::open(box.path("text.txt").c_str(), O_WRONLY);
        if (fd < 0) return;
        const std::string word(1 << 16, 'a');
        // One endless token; stops when the counter is gone.
        while (::write(fd, word.data(), word.size()) > 0) {
        }
        ::close(fd);
    };
    ::signal(SIGPIPE, SIG_IGN);
    const Outcome r = box.run(o);
    EXPECT_EQ(r.err, "slova: " + std::string(std::strerror(ENOMEM)) + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.text_out, old_report);
#endif
}

}  // namespace
}  // namespace slova::e2e
