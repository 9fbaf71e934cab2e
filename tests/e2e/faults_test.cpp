// Whole runs where something real fails: every failure is reported as
// "slova: FILE: reason" with exit status 1, and never leaves a report that
// looks right.
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../reference.hpp"
#include "sandbox.hpp"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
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

// A text.out that cannot be written: the totals are still shown, and no
// partial report is left.
TEST(Faults, UnwritableReportIsReported) {
    struct Case {
        const char* name;
        void (*make)(const Sandbox&);
        RunOptions options;
        int err;
        bool posix_only;
        std::optional<std::string> left;  // text.out afterwards, where it is a file
    };
    RunOptions as_nobody;
    as_nobody.unprivileged = true;
    // Room for the totals on standard output and the message (files here),
    // not for the 59 bytes of the report.
    RunOptions small_files;
    small_files.file_size = 40;
    const Case cases[] = {
        {"a directory", [](const Sandbox& b) { make_dir(b, "text.out"); }, {}, EISDIR, false, std::nullopt},
        {"a full device",
         [](const Sandbox& b) {
             std::filesystem::create_symlink("/dev/full", b.path("text.out"));
         },
         {}, ENOSPC, true, std::nullopt},
        {"no write right",
         [](const Sandbox& b) {
             b.write("text.out", old_report);
             std::filesystem::permissions(b.path("text.out"), std::filesystem::perms(0444));
         },
         as_nobody, EACCES, false, old_report},
        // The first write goes through in part, so the cut matters.
        {"a file-size limit", [](const Sandbox& b) { b.write("text.out", old_report); }, small_files, EFBIG, true,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.posix_only && !posix) {
            skip(c.name, "no such fault on Windows");
            continue;
        }
        if (c.options.unprivileged && !can_run_unprivileged()) {
            skip(c.name, "no unprivileged run here");
            continue;
        }
        Sandbox box;
        box.write("text.txt", "jedna dve tri dve");
        c.make(box);
        const Outcome r = box.run(c.options);
        EXPECT_EQ(r.err, message("text.out", c.err));
        EXPECT_EQ(r.out, expected_stdout(4, 3));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.text_out, c.left);
    }
}

// text.out as a second name of text.txt: the text is never overwritten.
TEST(Faults, ReportOverItsOwnTextIsRefused) {
    struct Case {
        const char* name;
        void (*link)(const std::filesystem::path& to, const std::filesystem::path& from);
    };
    const Case cases[] = {
        {"hard link", [](const auto& to, const auto& from) { std::filesystem::create_hard_link(to, from); }},
        {"symbolic link", [](const auto& to, const auto& from) { std::filesystem::create_symlink(to, from); }},
    };
    const std::string text = "Ahoj ahoj AHOJ svete";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        box.write("text.txt", text);
        try {
            c.link(box.path("text.txt"), box.path("text.out"));
        } catch (const std::filesystem::filesystem_error& e) {
            skip(c.name, e.what());
            continue;
        }
        const Outcome r = box.run();
        EXPECT_EQ(r.err, "slova: text.out: input file is output file\n");
        EXPECT_EQ(r.out, expected_stdout(4, 2));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(box.read("text.txt"), text);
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
    RunOptions no_reader;
    no_reader.broken_pipe = true;
    const Case cases[] = {{"full", full, ENOSPC}, {"closed", closed, EBADF}, {"a pipe with no reader", no_reader, EPIPE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if ((!c.options.stdout_path.empty() || c.options.broken_pipe) && !posix) {
            skip(c.name, "no such fault on Windows");
            continue;
        }
        Sandbox box;
        box.write("text.txt", "a b a");
        const Outcome r = box.run(c.options);
        EXPECT_EQ(r.err, message("write error", c.err));
        // With descriptor 1 closed, text.out must not have taken its place;
        // a closed pipe must not end the run before text.out is whole.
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
#elif defined(SLOVA_EMULATOR)
    GTEST_SKIP() << "too slow under the emulator: minutes to run 256 MiB out";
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

#if !defined(_WIN32)

// Fewer threads than processors, or none: the same result.
TEST(Faults, ThreadLimitsStillCountEverything) {
    // A text of few words, counted in chunks, and one of mostly new words,
    // counted in partitions.
    const BigText texts[] = {big_text(12 << 20, 3000), big_text(12 << 20, 2000000)};
    struct Case {
        const char* name;
        RunOptions options;
    };
    RunOptions one_process;
    one_process.unprivileged = true;
    one_process.processes = 1;
    // LeakSanitizer would want a thread of its own at exit.
    one_process.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    RunOptions tight;
    tight.address_space = 100u << 20;
    const Case cases[] = {{"one process", one_process}, {"a tight address space", tight}};
    for (const BigText& big : texts)
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.options.unprivileged && !can_run_unprivileged()) {
            skip(c.name, "no unprivileged run here");
            continue;
        }
#if defined(SLOVA_EMULATOR)
        if (c.options.processes != 0) {
            skip(c.name, "the emulator needs threads of its own");
            continue;
        }
#endif
#if defined(SLOVA_SANITIZED)
        if (c.options.address_space != 0) {
            skip(c.name, "the address sanitizer reserves more address space than the limit allows");
            continue;
        }
#endif
        Sandbox box;
        box.write("text.txt", big.text);
        // Where the unprivileged run can make its report.
        std::filesystem::permissions(box.path("."), std::filesystem::perms::all);
        const Outcome r = box.run(c.options);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, big.screen);
        EXPECT_TRUE(r.text_out == big.text_out) << "text.out differs";
    }
}

// The bookkeeping of a huge text is that of the chunks being counted, not of
// all of them: here the text ends at a Ctrl-Z early in a file of 8 TiB.
TEST(Faults, HugeTextNeedsLittleBookkeeping) {
#if defined(SLOVA_SANITIZED)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
    Sandbox box;
    std::string text(9 << 20, ' ');
    text.replace(0, 5, "slovo");
    text += "\x1A";
    box.write("text.txt", text);
    std::error_code ec;
    std::filesystem::resize_file(box.path("text.txt"), std::uint64_t{8} << 40, ec);
    if (ec) GTEST_SKIP() << "no room for an 8 TiB sparse file here";
    RunOptions o;
    o.address_space = 256u << 20;
    const Outcome r = box.run(o);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text_out, expected_text_out({"slovo"}, 1));
#endif
}

// No descriptor above the standard three: the reason is the real one.
TEST(Faults, NoDescriptorLeftIsTold) {
#if defined(SLOVA_SANITIZED)
    GTEST_SKIP() << "the sanitizers' run-time cannot start without descriptors to spare";
#endif
    Sandbox box;
    box.write("text.txt", "a b");
    RunOptions o;
    o.open_files = 3;
    o.close_stdin = true;
    const Outcome r = box.run(o);
    EXPECT_EQ(r.err, message("text.txt", EMFILE));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.text_out, std::nullopt);
}

[[maybe_unused]] std::string find_tool(const char* name) {
    for (const char* dir : {"/usr/bin/", "/bin/"}) {
        const std::string p = std::string(dir) + name;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

// The processors this process may run on, by number.
[[maybe_unused]] std::vector<int> allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        for (int k = 0; k < CPU_SETSIZE; ++k)
            if (CPU_ISSET(k, &set)) cpus.push_back(k);
    return cpus;
}

[[maybe_unused]] unsigned usable_cpus() {
    return std::max(1u, static_cast<unsigned>(allowed_cpus().size()));
}

std::string find_strace() {
    for (const char* p : {"/usr/bin/strace", "/bin/strace"})
        if (::access(p, X_OK) == 0) return p;
    return {};
}

// A run of the counter under strace, tracing `calls` into `log` and, where
// given, with strace's `inject` making one of them fail.
RunOptions under_strace(const std::string& strace, const std::string& log, const std::string& calls,
                        const std::string& inject = {}) {
    RunOptions o;
    // LeakSanitizer does not work under a tracer.
    o.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    o.wrapper = {strace, "-o", log, "-e", "trace=" + calls};
    if (!inject.empty()) o.wrapper.insert(o.wrapper.end(), {"-e", "inject=" + inject});
    return o;
}

struct Traced {
    Outcome outcome;
    std::vector<std::string> trace;  // strace's lines, one a call
};

// As under_strace, with the trace read back.
Traced run_traced(const Sandbox& box, const std::string& strace, const std::string& calls,
                  const std::string& inject = {}) {
    const std::string log = box.path("../trace-" + std::to_string(::getpid()));
    Traced t{box.run(under_strace(strace, log, calls, inject)), {}};
    {
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) t.trace.push_back(line);
    }
    std::filesystem::remove(log);
    return t;
}

// A close that fails late, as network file systems report write errors:
// the report is cut back all the same. strace makes that close fail; which
// close it is comes from a first, traced run.
TEST(Faults, FailedCloseCutsTheReportBack) {
    const std::string strace = find_strace();
    if (strace.empty()) GTEST_SKIP() << "no strace here";
    Sandbox box;
    box.write("text.txt", "jedna dve tri dve");
    const Traced traced = run_traced(box, strace, "openat,open,close");
    ASSERT_EQ(traced.outcome.status, 0);

    int fd = -1;
    unsigned closes = 0, which = 0;
    for (const std::string& line : traced.trace) {
        if (line.find("\"text.out\"") != std::string::npos) {
            const auto eq = line.rfind("= ");
            if (eq != std::string::npos) fd = std::stoi(line.substr(eq + 2));
        } else if (line.rfind("close(", 0) == 0) {
            ++closes;
            if (fd >= 0 && line.rfind("close(" + std::to_string(fd) + ")", 0) == 0) which = closes;
        }
        if (which != 0) break;
    }
    ASSERT_NE(which, 0u) << "no close of text.out in the trace";

    const Outcome r =
        box.run(under_strace(strace, "/dev/null", "close", "close:error=EIO:when=" + std::to_string(which)));
    EXPECT_EQ(r.err, message("text.out", EIO));
    EXPECT_EQ(r.out, expected_stdout(4, 3));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.text_out, "");
}

// A run on the first `processors` this process may run on, under strace
// making the text's reads fail as `inject` says (strace's counts are of
// each call and thread, here of the text's reads alone); none, said for
// the case `name`, where that cannot be had here.
[[maybe_unused]] std::optional<RunOptions> failing_text_reads(const Sandbox& box, std::size_t processors,
                                                              const std::string& inject, const char* name) {
    const char* why = nullptr;
    const std::string strace = find_strace();
    const std::string taskset = find_tool("taskset");
    const std::vector<int> cpus = allowed_cpus();
    if (strace.empty() || taskset.empty()) why = "no strace or taskset here";
    else if (cpus.size() < processors) why = "too few processors";
    if (why != nullptr) {
        skip(name, why);
        return std::nullopt;
    }
    std::string on = std::to_string(cpus[0]);
    for (std::size_t k = 1; k < processors; ++k) on += "," + std::to_string(cpus[k]);
    RunOptions o = under_strace(strace, "/dev/null", "read,pread64", inject);
    o.wrapper.insert(o.wrapper.begin() + 1, {"-f", "-P", box.path("text.txt")});
    o.wrapper.insert(o.wrapper.begin(), {taskset, "-c", on});
    return o;
}

// A read that fails in the middle of a text of mostly new words, counted in
// one pass on one processor and on two threads on two (one reading, one
// entering): the failure is told, and the old report stays as it was.
// Every read of the text from the given one on fails: one pass makes some
// ninety, and so does the reading thread on two processors, where the other
// thread makes a few.
TEST(Faults, FailedReadMidTextLeavesTheOldReport) {
#if defined(SLOVA_EMULATOR)
    GTEST_SKIP() << "the emulator's own reads would fail too";
#else
    const BigText big = big_text(6 << 20, 1000000);
    struct Case {
        const char* name;
        std::size_t processors;
        unsigned from_read;
    };
    const Case cases[] = {{"one pass", 1, 20}, {"two threads", 2, 40}, {"two threads, late", 2, 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        box.write("text.txt", big.text);
        box.write("text.out", old_report);
        const std::string inject = "read,pread64:error=EIO:when=" + std::to_string(c.from_read) + "+";
        const std::optional<RunOptions> o = failing_text_reads(box, c.processors, inject, c.name);
        if (!o) continue;
        const Outcome r = box.run(*o);
        EXPECT_EQ(r.err, message("text.txt", EIO));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.text_out, std::optional{old_report});
    }
#endif
}

// The text ends at a Ctrl-Z, and nothing after it is read, on one thread or
// on two (where the reading thread reads a few blocks a batch): a read past
// it that would fail changes nothing. The Ctrl-Z falls in the 46th block of
// 64 KiB, which on two threads is the reading thread's 42nd, after the
// first 256 KiB: in the middle of a batch of four blocks. Every read of
// the text after that block fails.
TEST(Faults, NothingPastACtrlZIsRead) {
#if defined(SLOVA_EMULATOR)
    GTEST_SKIP() << "the emulator's own reads would fail too";
#else
    const BigText big = big_text(6 << 20, 1000000);
    const std::size_t at = (256u << 10) + 41 * (64u << 10) + 1000;
    const std::string text = big.text.substr(0, at) + "\x1A" + big.text.substr(at);
    const reference::Result want = reference::count(text);
    struct Case {
        const char* name;
        std::size_t processors;
        const char* failing;  // from the first block past the Ctrl-Z's
    };
    const Case cases[] = {{"one pass", 1, "read:error=EIO:when=47+"}, {"two threads", 2, "pread64:error=EIO:when=43+"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        box.write("text.txt", text);
        const std::optional<RunOptions> o = failing_text_reads(box, c.processors, c.failing, c.name);
        if (!o) continue;
        const Outcome r = box.run(*o);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, expected_stdout(want.tokens, want.words.size()));
        EXPECT_TRUE(r.text_out == expected_text_out(want.words, want.tokens)) << "text.out differs";
    }
#endif
}

const std::string out_of_memory = "slova: " + std::string(std::strerror(ENOMEM)) + "\n";

// A whole report of another text, with totals of its own.
std::string older_whole_report() {
    std::vector<std::string> words;
    for (int i = 0; i < 99; ++i) words.push_back("stare" + std::to_string(i));
    return expected_text_out(words, 99);
}

BigText small_text(const std::string& text, const std::vector<std::string>& words, std::uint64_t tokens) {
    return {text, expected_text_out(words, tokens), expected_stdout(tokens, words.size())};
}

// Under every limit on address space, in fine steps, a run gives either the
// whole report or "out of memory" with text.out as it was or empty: never
// the old report's data dropped and nothing in its place, never an abort.
TEST(Faults, TightAddressSpaceGivesTheReportOrNone) {
#if defined(SLOVA_SANITIZED)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limits allow";
#elif defined(SLOVA_EMULATOR)
    GTEST_SKIP() << "the emulator's own address space is in the limit";
#else
    const BigText tiny = small_text("Ahoj ahoj AHOJ svete\n", {"Ahoj", "svete"}, 4);
    const BigText repetitive = big_text(12 << 20, 3000);
    const BigText mostly_new = big_text(12 << 20, 2000000);
    struct Case {
        const char* name;
        const BigText& text;
        std::uint64_t from, to, step;  // KiB
    };
    const Case cases[] = {
        {"a tiny text", tiny, 2304, 7168, 32},
        {"a repetitive text", repetitive, 4 << 10, 24 << 10, 512},
        {"a text of mostly new words", mostly_new, 32 << 10, 128 << 10, 3 << 10},
    };
    const std::string old = older_whole_report();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        box.write("text.txt", c.text.text);
        unsigned counted = 0;
        for (std::uint64_t kib = c.from; kib <= c.to; kib += c.step) {
            SCOPED_TRACE(std::to_string(kib) + " KiB");
            box.write("text.out", old);
            RunOptions o;
            o.address_space = kib << 10;
            const Outcome r = box.run(o);
            if (r.status == 127 && r.out.empty() && r.text_out == old) continue;  // not even loaded
            if (r.status == 0) {
                ++counted;
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(r.out, c.text.screen);
                EXPECT_TRUE(r.text_out == c.text.text_out) << "text.out differs";
            } else {
                EXPECT_EQ(r.err, out_of_memory);
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, "");
                EXPECT_TRUE(r.text_out == old || r.text_out == "") << "text.out neither as it was nor empty";
            }
        }
        EXPECT_GT(counted, 0u) << "no limit in the table let the text be counted";
    }
#endif
}

// Where the threads' memory runs out, the count made again in one pass fits
// wherever one pass alone does, but for the threads' stacks, which the C
// library keeps (under these limits it makes the threads no heaps of their
// own), and what of its heap the threads' count leaves in use. Long new
// words, so that the chunks' tables are large; and stretches of tokens of up
// to a megabyte between stretches of new words, whose blocks, once freed,
// once had the C library serve blocks of that size from its heap for the
// rest of the run, where the pass made again no longer fitted.
TEST(Faults, CountMadeAgainInOnePassFitsWhereOnePassDoes) {
#if defined(SLOVA_SANITIZED)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limits allow";
#elif defined(SLOVA_EMULATOR)
    GTEST_SKIP() << "the emulator's own address space is in the limit";
#else
    const std::string taskset = find_tool("taskset");
    if (taskset.empty()) GTEST_SKIP() << "no taskset here";
    const unsigned cpus = usable_cpus();
    if (cpus < 2) GTEST_SKIP() << "one processor: no threads to run out";
    std::mt19937 rng{5};
    // Every token a new word, in the order given.
    struct Text {
        std::string text;
        std::vector<std::string> words;
        void add(std::string w) {
            text += w + ' ';
            words.push_back(std::move(w));
        }
    };
    Text long_new;
    while (long_new.text.size() < (6u << 20)) {
        std::string w = "w" + std::to_string(long_new.words.size());
        w.resize(100 + rng() % 2901, 'x');
        long_new.add(std::move(w));
    }
    Text stretches;
    for (int stretch = 0; stretch < 12; ++stretch) {
        const std::size_t end = stretches.text.size() + (1u << 20);
        while (stretches.text.size() < end) {
            std::string w = "w" + std::to_string(stretches.words.size());
            if (stretch % 2 == 0)
                w.resize(w.size() + (std::size_t{100} << (rng() % 14)), 'q');  // 100 bytes to 800 KiB
            else
                w.resize(w.size() + stretches.words.size() % 8, 'x');
            stretches.add(std::move(w));
        }
    }
    const std::uint64_t stacks = std::uint64_t{cpus} * (128 << 10);
    // What of the heap the threads' count leaves in use grows with the
    // threads.
    const std::uint64_t heap_left = (1u << 20) + std::uint64_t{cpus} * (256 << 10);
    const struct Case {
        const char* name;
        const Text& text;
        std::uint64_t heap_left;  // bytes
    } cases[] = {{"long new words", long_new, 0}, {"stretches of long tokens and of new words", stretches, heap_left}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BigText big = small_text(c.text.text, c.text.words, c.text.words.size());
        Sandbox box;
        box.write("text.txt", big.text);
        unsigned fitted = 0;
        for (std::uint64_t mib = 8; mib <= 48; ++mib) {
            SCOPED_TRACE(std::to_string(mib) + " MiB");
            RunOptions one;
            one.wrapper = {taskset, "-c", "0"};
            one.address_space = mib << 20;
            if (box.run(one).status != 0) continue;
            ++fitted;
            RunOptions all;
            all.address_space = (mib << 20) + stacks + c.heap_left;
            const Outcome r = box.run(all);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, big.screen);
            EXPECT_TRUE(r.text_out == big.text_out) << "text.out differs";
        }
        EXPECT_GT(fitted, 0u) << "one pass fitted under no limit of the table";
    }
#endif
}

// A worker that cannot be started, whatever the reason, leaves the others to
// count, on either path: the first allocation of the thread starting them,
// after it has started one, fails (the count's own thread starts only that
// one). Or the first start fails, that of the thread that would start the
// others: the count's own thread starts them as the stages want them.
TEST(Faults, WorkerThatCannotStartLeavesTheOthers) {
#if !defined(SLOVA_FAIL_ONCE)
    GTEST_SKIP() << "no preloaded library here (sanitizers, an emulator or a static C library)";
#else
    const std::string timeout = find_tool("timeout");
    if (timeout.empty()) GTEST_SKIP() << "no timeout here";
    if (usable_cpus() < 2) GTEST_SKIP() << "one processor: no threads to start";
    struct Case {
        const char* name;
        BigText big;
        bool first_start;
    };
    const BigText few = big_text(12 << 20, 3000);
    const BigText many = big_text(12 << 20, 2000000);
    const Case cases[] = {{"chunks", few, false},
                          {"partitions", many, false},
                          {"chunks, the first start failing", few, true},
                          {"partitions, the first start failing", many, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        box.write("text.txt", c.big.text);
        RunOptions o;
        o.environment = {std::string("LD_PRELOAD=") + SLOVA_FAIL_ONCE};
        if (c.first_start) o.environment.push_back("SLOVA_FAIL_FIRST_START=1");
        // A hang is a failure, not a test run that never ends.
        o.wrapper = {timeout, "60"};
        const Outcome r = box.run(o);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.big.screen);
        EXPECT_TRUE(r.text_out == c.big.text_out) << "text.out differs";
    }
#endif
}

// Threads that cannot start, on four processors: every start from the k-th
// on fails, for each k up to one past the last a run makes (strace counts
// each thread's starts apart). The count's threads are started by the first
// of them while the count goes on, and the text goes to partitions and back
// to chunks, its known words' index made on those threads and on threads
// started for it where they are too few: the count goes on with those there
// are, or on this thread.
TEST(Faults, ThreadsThatCannotStartMidCountLeaveTheOthers) {
#if defined(SLOVA_EMULATOR)
    GTEST_SKIP() << "the emulator starts threads of its own";
#else
    const std::string strace = find_strace();
    const std::string taskset = find_tool("taskset");
    const std::vector<int> cpus = allowed_cpus();
    if (strace.empty() || taskset.empty()) GTEST_SKIP() << "no strace or taskset here";
    if (cpus.size() < 4) GTEST_SKIP() << "too few processors";
    std::string on = std::to_string(cpus[0]);
    for (std::size_t k = 1; k < 4; ++k) on += "," + std::to_string(cpus[k]);
    const BigText big = big_text(24 << 20, 300000);
    Sandbox box;
    box.write("text.txt", big.text);
    const auto starts = [&](const std::string& log, const std::string& inject) {
        RunOptions o = under_strace(strace, log, "clone,clone3", inject);
        o.wrapper.insert(o.wrapper.begin() + 1, "-f");
        o.wrapper.insert(o.wrapper.begin(), {taskset, "-c", on});
        return o;
    };
    const std::string log = box.path("../starts-" + std::to_string(::getpid()));
    ASSERT_EQ(box.run(starts(log, {})).status, 0);
    std::size_t made = 0;
    {
        std::ifstream in{log};
        for (std::string line; std::getline(in, line);)
            made += line.find("clone") != std::string::npos && line.find("resumed") == std::string::npos;
    }
    std::remove(log.c_str());
    ASSERT_GE(made, 3u);
    for (std::size_t k = 2; k <= made + 1; ++k) {
        SCOPED_TRACE("thread starts failing from the " + std::to_string(k) + "th");
        const Outcome r = box.run(starts("/dev/null", "clone,clone3:error=EAGAIN:when=" + std::to_string(k) + "+"));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, big.screen);
        EXPECT_TRUE(r.text_out == big.text_out) << "text.out differs";
    }
#endif
}

// text.out opened, but a later step of the opening fails: the totals are
// shown, so the old report beside them is cut to empty.
TEST(Faults, FailedOpeningCutsTheOldReport) {
    struct Case {
        const char* name;
        RunOptions options;
        int err;
    };
    const std::string strace = find_strace();
    RunOptions two_files;
    // The standard three and text.out: no second handle to it.
    two_files.open_files = 4;
    const RunOptions lock_fails = under_strace(strace, "/dev/null", "flock", "flock:error=EIO");
    const Case cases[] = {{"no second handle", two_files, EMFILE}, {"a failed lock", lock_fails, EIO}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
#if defined(SLOVA_SANITIZED) || defined(SLOVA_EMULATOR)
        if (c.options.open_files != 0) {
            skip(c.name, "the run-time or the emulator needs descriptors of its own");
            continue;
        }
#endif
        if (!c.options.wrapper.empty() && strace.empty()) {
            skip(c.name, "no strace here");
            continue;
        }
        Sandbox box;
        box.write("text.txt", "Ahoj ahoj AHOJ svete");
        box.write("text.out", older_whole_report());
        const Outcome r = box.run(c.options);
        EXPECT_EQ(r.err, message("text.out", c.err));
        EXPECT_EQ(r.out, expected_stdout(4, 2));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.text_out, "");
    }
}

// Where the old report cannot be punched out, as on file systems without
// holes, it is cut to nothing instead: nothing of the longer old report is
// left after the new one. strace refuses the punch as such a file system does.
TEST(Faults, OldReportCutWhereItCannotBePunchedOut) {
    const std::string strace = find_strace();
    if (strace.empty()) GTEST_SKIP() << "no strace here";
    const std::string old = older_whole_report();
    const std::string want = expected_text_out({"Ahoj", "svete"}, 4);
    ASSERT_GT(old.size(), want.size());
    Sandbox box;
    box.write("text.txt", "Ahoj ahoj AHOJ svete");
    box.write("text.out", old);
    const Traced traced = run_traced(box, strace, "fallocate", "fallocate:error=EOPNOTSUPP");
    const Outcome& r = traced.outcome;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected_stdout(4, 2));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text_out, want);
    bool refused = false;
    for (const std::string& line : traced.trace)
        refused = refused || (line.rfind("fallocate(", 0) == 0 && line.find("(INJECTED)") != std::string::npos);
    EXPECT_TRUE(refused) << "no punch refused in the trace: the cut was not needed";
}

// Killed while it writes a long report over a longer old one: text.out holds
// the head of the new list and nothing after it, no zero bytes in place of
// the old report. strace, tracing only the calls on text.out, kills it as it
// starts its second write there: counting every write let the writes of a
// sanitizer's run-time, whose number varies from run to run, move the kill.
TEST(Faults, KilledWhileWritingLeavesTheHeadOfTheList) {
    const std::string strace = find_strace();
    if (strace.empty()) GTEST_SKIP() << "no strace here";
    const BigText big = big_text(3 << 20, 1 << 22);
    ASSERT_GT(big.text_out.size(), 2u << 20) << "the report needs three writes";
    Sandbox box;
    box.write("text.txt", big.text);
    box.write("text.out", std::string(big.text_out.size() * 2, 'o') + older_whole_report());
    RunOptions killed = under_strace(strace, "/dev/null", "write", "write:signal=SIGKILL:when=2");
    killed.wrapper.insert(killed.wrapper.end(), {"-P", box.path("text.out")});
    const Outcome r = box.run(killed);
    EXPECT_EQ(r.out, "");
    ASSERT_TRUE(r.text_out.has_value());
    EXPECT_FALSE(r.text_out->empty());
    EXPECT_LT(r.text_out->size(), big.text_out.size());
    EXPECT_TRUE(big.text_out.compare(0, r.text_out->size(), *r.text_out) == 0) << "not the head of the report";
}

#endif

#if defined(_WIN32)

// A file another program holds open without sharing: the user learns it is
// in use. text.txt: nothing shown, text.out untouched; text.out: the totals
// shown, text.out untouched.
TEST(Faults, FileInUseIsTold) {
    for (const std::string name : {"text.txt", "text.out"}) {
        SCOPED_TRACE(name);
        Sandbox box;
        box.write("text.txt", "jedna dve tri dve");
        box.write("text.out", old_report);
        const HANDLE held = CreateFileA(box.path(name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const Outcome r = box.run();
        CloseHandle(held);
        EXPECT_EQ(r.err, "slova: " + name + ": Device or resource busy\n");
        EXPECT_EQ(r.out, name == "text.txt" ? "" : expected_stdout(4, 3));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(box.read("text.out"), old_report);
    }
}

#endif

// An exclusive lock on a file, held by this process as a run of the counter
// holds it on text.out; the file is read through the same handle, which
// Windows requires while the lock stands.
class HeldLock {
public:
    explicit HeldLock(const std::string& path) {
#if defined(_WIN32)
        file_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        OVERLAPPED whole{};
        held_ = file_ != INVALID_HANDLE_VALUE && LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
#else
        // Not passed on to the counter, or its copy would keep the lock held.
        file_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        held_ = file_ >= 0 && ::flock(file_, LOCK_EX) == 0;
#endif
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() { release(); }

    bool held() const { return held_; }
    std::string read() const {
        std::string all;
        char buf[4096];
#if defined(_WIN32)
        LARGE_INTEGER zero{};
        SetFilePointerEx(file_, zero, nullptr, FILE_BEGIN);
        DWORD got = 0;
        while (ReadFile(file_, buf, sizeof buf, &got, nullptr) && got > 0) all.append(buf, got);
#else
        ssize_t got = 0;
        while ((got = ::pread(file_, buf, sizeof buf, static_cast<off_t>(all.size()))) > 0)
            all.append(buf, static_cast<std::size_t>(got));
#endif
        return all;
    }
    void release() {
        if (!held_) return;
        held_ = false;
#if defined(_WIN32)
        UnlockFile(file_, 0, 0, MAXDWORD, MAXDWORD);
        CloseHandle(file_);
#else
        ::close(file_);
#endif
    }

private:
#if defined(_WIN32)
    HANDLE file_ = INVALID_HANDLE_VALUE;
#else
    int file_ = -1;
#endif
    bool held_ = false;
};

// A second run waits for the first to finish its report before it cuts
// text.out: here the first run is this test, holding the lock.
TEST(Faults, RunsInOneFolderTakeTurns) {
    Sandbox box;
    box.write("text.txt", "a b a");
    box.write("text.out", old_report);
    HeldLock lock{box.path("text.out")};
    ASSERT_TRUE(lock.held());
    std::string while_held;
    RunOptions o;
    o.beside = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        while_held = lock.read();
        lock.release();
    };
    const Outcome r = box.run(o);
    EXPECT_EQ(while_held, old_report);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text_out, expected_text_out({"a", "b"}, 3));
}

#if !defined(_WIN32)

// Two runs on different texts, queued behind a lock held here: whichever
// writes last, text.out is that run's report alone, with nothing of the
// other's after it. In both orders of the texts, as the system may wake
// either run first.
TEST(Faults, QueuedRunsLeaveOneRunsReport) {
    std::vector<std::string> many;
    std::string long_text;
    for (int i = 0; i < 2000; ++i) {
        many.push_back("slovo" + std::to_string(i));
        long_text += many.back() + ' ';
    }
    const BigText texts[] = {small_text(long_text, many, 2000),
                             small_text("Ahoj ahoj AHOJ svete", {"Ahoj", "svete"}, 4)};
    for (const int first : {0, 1}) {
        SCOPED_TRACE(first == 0 ? "the longer text first" : "the shorter text first");
        const BigText& a = texts[first];
        const BigText& b = texts[1 - first];
        Sandbox box;
        box.write("text.txt", a.text);
        box.write("text.out", old_report);
        HeldLock lock{box.path("text.out")};
        ASSERT_TRUE(lock.held());
        Outcome second;
        RunOptions first_run;
        first_run.beside = [&] {
            // The first run has counted its text and waits for the lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            box.write("text.txt", b.text);
            RunOptions second_run;
            second_run.capture_name = "second";
            second_run.beside = [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                lock.release();
            };
            second = box.run(second_run);
        };
        const Outcome r = box.run(first_run);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, a.screen);
        EXPECT_EQ(second.err, "");
        EXPECT_EQ(second.status, 0);
        EXPECT_EQ(second.out, b.screen);
        EXPECT_TRUE(r.text_out == a.text_out || r.text_out == b.text_out) << "text.out is no run's report";
    }
}

#endif

}  // namespace
}  // namespace slova::e2e
