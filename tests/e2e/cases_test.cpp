// Whole runs on ordinary texts: each case is a text.txt and the exact report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rule_cases.hpp"
#include "sandbox.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace slova::e2e {
namespace {

using namespace std::string_literals;

// Two empty lines (4 bytes), then totals of 15 and 23 bytes: 42 in all, of which the screen gets
// the last 38.
const std::string totals_zero_file = "\r\n\r\nPocet slov: 0\r\nPocet ruznych slov: 0\r\n";
const std::string totals_zero_screen = "Pocet slov: 0\r\nPocet ruznych slov: 0\r\n";

// Runs in a sandbox of its own and checks report, screen, error output and status; none of the
// checks is fatal, so one failing run shows every difference.
void expect_run(const std::string& text, const std::string& want_file, const std::string& want_screen,
                const RunOptions& options = {}) {
    Sandbox box;
    box.write("text.txt", text);
    const Outcome r = box.run(options);
    EXPECT_EQ(r.text_out, want_file);
    EXPECT_EQ(r.out, want_screen);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Run, TextsWithoutWordsGiveTheFortyTwoByteReport) {
    ASSERT_EQ(totals_zero_file.size(), 42u);
    // The last literal is split because a hex escape takes in all hex digits after it, and "after"
    // begins with two. Byte 0x1A ends the text, so the words behind it must not count.
    for (const std::string& text : {""s, " \t\r\n\v\f "s, "\x1A" "after the end"s}) {
        SCOPED_TRACE(testing::PrintToString(text));
        expect_run(text, totals_zero_file, totals_zero_screen);
    }
}

TEST(Run, CaseFoldedWordsGiveTheFiftyFiveByteReport) {
    // Each word keeps the form of its first occurrence: 6 + 7 bytes of words, then the 42 of the
    // ending.
    const std::string want = "Ahoj\r\nsvete\r\n\r\n\r\nPocet slov: 4\r\nPocet ruznych slov: 2\r\n";
    ASSERT_EQ(want.size(), 55u);
    expect_run("Ahoj ahoj AHOJ svete", want, "Pocet slov: 4\r\nPocet ruznych slov: 2\r\n");
}

TEST(Run, Cases) {
    for (const auto& c : testing_support::rule_cases) {
        SCOPED_TRACE(c.name);
        expect_run(c.text, expected_text_out(c.want.words, c.want.tokens),
                   expected_stdout(c.want.tokens, c.want.words.size()));
    }
}

// Large enough to be cut into chunks and counted on every core there is.
TEST(Run, LargeTextOfRealWords) {
    const BigText big = big_text(12 << 20, 20000);
    Sandbox box;
    box.write("text.txt", big.text);
    const Outcome r = box.run();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, big.screen);
    // Compared as a bool, so that a mismatch does not print both whole reports.
    EXPECT_TRUE(r.text_out == big.text_out) << "text.out differs";
}

TEST(Run, MoreThanFiveThousandDistinctWords) {
    std::string text;
    std::vector<std::string> words;
    for (int k = 0; k < 6000; ++k) {
        words.push_back("Slovo" + std::to_string(k));
        text += words.back() + " SLOVO" + std::to_string(k / 2) + "\r\n";
    }
    expect_run(text, expected_text_out(words, 12000), expected_stdout(12000, 6000));
}

// 5 GiB of 0x00 bytes, as a sparse file: each byte is a token of its own, so
// the count passes 2^32 and every counter on the way must be 64 bits wide.
TEST(Run, CountsPastThirtyTwoBits) {
#if defined(SLOVA_SANITIZED) || !defined(NDEBUG) || defined(_WIN32)
    GTEST_SKIP() << "reading 5 GiB takes too long in an unoptimised build or an emulator";
#else
    Sandbox box;
    box.write("text.txt", "");
    std::error_code ec;
    // Growing the empty file leaves a hole that reads as 0x00 bytes.
    std::filesystem::resize_file(box.path("text.txt"), 5ULL << 30, ec);
    if (ec) GTEST_SKIP() << "no room for a 5 GiB sparse file here";
    const Outcome r = box.run();
    // 5 * 2^30 tokens; a counter of 32 bits would wrap to 1073741824. All give the empty word,
    // hence one distinct word and one empty line in the list.
    EXPECT_EQ(r.out, expected_stdout(5368709120ULL, 1));
    EXPECT_EQ(r.text_out, expected_text_out({""}, 5368709120ULL));
    EXPECT_EQ(r.status, 0);
#endif
}

TEST(Run, ArgumentsChangeNothing) {
    RunOptions o;
    o.args = {"--help", "other.txt", "-w"};
    expect_run("a b", expected_text_out({"a", "b"}, 2), expected_stdout(2, 2), o);
}

TEST(Run, ReplacesALongerOldReportInPlace) {
    Sandbox box;
    box.write("text.txt", "kratky");
    // The new report takes 50 bytes, so any old tail left behind would show as trailing 'o's.
    box.write("text.out", std::string(10000, 'o'));
#if defined(_WIN32)
    const Outcome r = box.run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text_out, expected_text_out({"kratky"}, 1));
#else
    ASSERT_EQ(::chmod(box.path("text.out").c_str(), 0640), 0);
    // A second name for the same file: a report written elsewhere and renamed into place would
    // leave this one with the old bytes.
    ASSERT_EQ(::link(box.path("text.out").c_str(), box.path("link").c_str()), 0);
    struct stat before{};
    ASSERT_EQ(::stat(box.path("text.out").c_str(), &before), 0);

    const Outcome r = box.run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text_out, expected_text_out({"kratky"}, 1));
    struct stat after{};
    ASSERT_EQ(::stat(box.path("text.out").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(box.read("link"), r.text_out);
#endif
}

#if !defined(_WIN32)  // rights as permission bits, and FIFOs, are POSIX's
TEST(Run, NewReportGetsNormalRights) {
    Sandbox box;
    box.write("text.txt", "a");
    // The mask can only be read by setting it, so it is put back at once, before the run creates
    // its report.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(box.run().status, 0);
    struct stat st{};
    ASSERT_EQ(::stat(box.path("text.out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

TEST(Run, ReadsTheTextFromAFifo) {
    Sandbox box;
    ASSERT_EQ(::mkfifo(box.path("text.txt").c_str(), 0600), 0);
    std::string text;
    for (int k = 0; k < 100000; ++k) text += "w" + std::to_string(k % 7) + " ";
    RunOptions o;
    // Opening a FIFO for writing blocks until a reader opens it, so this has to go on beside the
    // program, not before it.
    o.beside = [&] {
        const int fd = ::open(box.path("text.txt").c_str(), O_WRONLY);
        if (fd < 0) return;
        for (std::size_t at = 0; at < text.size();) {
            // A write may take only part of the 300000 bytes, so the loop goes on from where it
            // stopped; closing then gives the reader its end of file.
            const ssize_t put = ::write(fd, text.data() + at, text.size() - at);
            if (put <= 0) break;
            at += static_cast<std::size_t>(put);
        }
        ::close(fd);
    };
    const Outcome r = box.run(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.text_out, expected_text_out({"w0", "w1", "w2", "w3", "w4", "w5", "w6"}, 100000));
}
#endif

}  // namespace
}  // namespace slova::e2e
