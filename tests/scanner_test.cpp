#include "scanner.hpp"

#include "fast_count.hpp"
#include "reference.hpp"
#include "rule_cases.hpp"
#include "sinks.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace slova {
namespace {

using namespace std::string_literals;

// Every word a scanner gives, in order.
struct Recorder final : Sink {
    void take(const Words& words) override {
        for (std::size_t k = words.begin(); k < words.end(); ++k) {
            words.make_key(k);
            taken.emplace_back(words.word(k));
        }
    }
    void take(const WordKey&, std::string_view word) override { taken.emplace_back(word); }
    std::vector<std::string> taken;
};

std::span<const unsigned char> bytes(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(Scanner, CasesGiveTheSameResultForEveryBlockSizeOnEveryKernel) {
    for (const auto& c : testing_support::rule_cases) {
        // The reference must read the rules as this table does.
        ASSERT_EQ(reference::count(c.text), c.want) << c.name << ", reference";
        // Every block size on the short cases; a few on the long ones.
        const std::size_t longest = c.text.size() < 1000 ? std::max<std::size_t>(c.text.size(), 1) : 70;
        for (const Kernel& k : available_kernels())
            for (std::size_t block = 1; block <= longest; ++block)
                ASSERT_EQ(testing_support::stream_count(c.text, block, Plan{.kernel = k}), c.want)
                    << c.name << ", " << k.name << ", blocks of " << block;
        ASSERT_EQ(testing_support::stream_count(c.text, 1 << 16, Plan{}), c.want) << c.name << ", blocks of 64 KiB";
    }
}

// A word's key holds its first 16 bytes, which decide shorter words whole;
// longer words sharing those 16 bytes and their length must still be told
// apart by the rest of their bytes.
TEST(Scanner, LongWordsSharingTheirFirstSixteenBytesStayApart) {
    std::string text;
    for (int round = 0; round < 2; ++round)
        for (int k = 0; k < 5000; ++k) text += "sixteenByteStart" + std::to_string(1000 + k) + (round == 1 ? " SHORT " : " ");
    const reference::Result want = reference::count(text);
    ASSERT_EQ(want.words.size(), 5001u);
    for (const std::size_t block : {std::size_t{7}, std::size_t{1} << 16})
        EXPECT_EQ(testing_support::stream_count(text, block, Plan{}), want) << "blocks of " << block;
}

// Words of kilobytes, hashed mostly in stripes, found again in the other
// case wherever block edges cut them, whether made from the block or from
// the bytes carried over; and told apart by a byte anywhere in them.
TEST(Scanner, WordsOfKilobytesMeetTheirOtherCaseAcrossBlocks) {
    std::string text;
    for (const std::size_t n : {std::size_t{4112}, std::size_t{4113}, std::size_t{5000}, std::size_t{20000}})
        for (const std::size_t changed : {std::size_t{0}, n / 2, n - 1, n}) {
            std::string w(n, 'k');
            for (std::size_t at = 0; at < n; at += 3) w[at] = 'm';
            if (changed < n) w[changed] = 'z';
            std::string upper = w;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            text += w + " " + upper + "\n";
        }
    const reference::Result want = reference::count(text);
    ASSERT_EQ(want.words.size(), 16u);
    for (const std::size_t block : {std::size_t{7}, std::size_t{4097}, std::size_t{1} << 16})
        EXPECT_EQ(testing_support::stream_count(text, block, Plan{}), want) << "blocks of " << block;
}

// The sinks on a table small enough for the caches (every word checked at
// home first) and on a large one (words looked up in bursts), and on a large
// one that grows while the new words are entered: known words of every
// form, under the other case, mixed with new ones. Enter enters only the new
// ones, after the known; PassOverKnown hands only those over.
TEST(Scanner, SinksTellKnownWordsFromNewOnSmallAndLargeTables) {
    std::vector<std::string> known, fresh;
    std::string text;
    for (std::size_t k = 0; k < 3000; ++k) {
        const std::string n = std::to_string(k);
        for (const std::string& w : {"w" + n, "medium" + n, "aMuchLongerWordNumber" + n}) {
            known.push_back(w);
            for (const char c : w) text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            text += ' ';
        }
        for (const std::string& w : {"n" + n, "newMedium" + n, "aMuchLongerNewWordNumber" + n})
            if (k % 3 == 0) {
                fresh.push_back(w);
                text += w + ' ';
            }
    }
    enum class Size { small, large, growing };
    for (const Size size : {Size::small, Size::large, Size::growing}) {
        const auto where = size == Size::small ? "small" : size == Size::large ? "large" : "growing";
        // Words the text does not have, in the growing one: so many that
        // half of the new words fill it up.
        std::vector<std::string> others_there;
        const auto filled = [&] {
            Table t;
            if (size != Size::small) t.reserve(300000);
            for (const std::string& w : known) t.add(w);
            if (size == Size::growing) {
                for (std::size_t k = 0; t.room() > fresh.size() / 2; ++k) {
                    others_there.push_back("x" + std::to_string(k));
                    t.add(others_there.back());
                }
            }
            return t;
        };
        const Table table = filled();
        // A million slots or more is large.
        ASSERT_EQ(table.slot_count() >= (std::size_t{1} << 20), size != Size::small) << where;
        Recorder others;
        PassOverKnown pass{table, others};
        Scanner passing{pass};
        passing.feed(bytes(text));
        passing.finish();
        EXPECT_EQ(others.taken, fresh) << where;

        others_there.clear();
        Table entered = filled();
        const std::size_t slots = entered.slot_count();
        Enter into{entered};
        Scanner entering{into};
        entering.feed(bytes(text));
        entering.finish();
        EXPECT_EQ(entered.slot_count() > slots, size == Size::growing) << where;
        std::vector<std::string> want = known, got;
        want.insert(want.end(), others_there.begin(), others_there.end());
        want.insert(want.end(), fresh.begin(), fresh.end());
        entered.words().for_each([&](std::string_view w) { got.emplace_back(w); });
        EXPECT_EQ(got, want) << where;
    }
}

// A scanner restarted after some text, fed or not to its end, takes the next
// text's words as a new one inside a text would: the empty word among them
// again, no word carried over, the summary its own.
TEST(Scanner, RestartBeginsAsANewScannerInsideAText) {
    // Fed in pieces, so that words run on across feeds, one of over a MiB
    // still open at the restart, and one after it.
    const std::string long_word(std::size_t{5} << 18, 'w');
    const std::pair<std::string, std::string> cases[] = {
        {"- a", "- b"}, {"ab", "cd -"}, {"-x\0"s, "\0y"s}, {"a " + long_word, long_word + "z " + long_word}};
    const auto feed = [](Scanner& s, const std::string& text) {
        constexpr std::size_t piece = std::size_t{1} << 16;
        for (std::size_t at = 0; at < text.size(); at += piece) s.feed(bytes(text.substr(at, piece)));
    };
    for (const auto& [before, after] : cases) {
        Recorder fresh_words, restarted_words;
        Scanner fresh{fresh_words, Plan{}, Start::inside}, restarted{restarted_words};
        feed(restarted, before);
        restarted_words.taken.clear();
        restarted.restart();
        for (Scanner* s : {&fresh, &restarted}) {
            feed(*s, after);
            s->finish();
        }
        const std::string_view shown = std::string_view{before}.substr(0, 8);
        EXPECT_TRUE(restarted_words.taken == fresh_words.taken) << shown;
        EXPECT_EQ(restarted.tokens(), fresh.tokens()) << shown;
        EXPECT_EQ(restarted.summary().word_taken, fresh.summary().word_taken) << shown;
        EXPECT_EQ(restarted.summary().leading_nul, fresh.summary().leading_nul) << shown;
    }
}

// Two parts as one, in every case of what each took: the later part's
// leading 0x00 token enters the empty word, after the earlier part's words,
// only when the earlier took no word.
TEST(Scanner, JoinCases) {
    struct Case {
        bool earlier_taken, earlier_nul, later_taken, later_nul;
        bool taken, nul, enters_empty;
    };
    const Case cases[] = {
        {false, false, false, false, false, false, false}, {false, false, false, true, false, true, true},
        {false, false, true, false, true, false, false},   {false, false, true, true, true, true, true},
        {false, true, false, false, false, true, false},   {false, true, false, true, false, true, true},
        {false, true, true, false, true, true, false},     {false, true, true, true, true, true, true},
        {true, false, false, false, true, false, false},   {true, false, false, true, true, false, false},
        {true, false, true, false, true, false, false},    {true, false, true, true, true, false, false},
        {true, true, false, false, true, true, false},     {true, true, false, true, true, true, false},
        {true, true, true, false, true, true, false},      {true, true, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        Table table;
        table.add("earlier");
        const Summary joined = join({3, c.earlier_taken, c.earlier_nul}, {4, c.later_taken, c.later_nul}, table);
        const auto where = testing::Message() << c.earlier_taken << c.earlier_nul << c.later_taken << c.later_nul;
        EXPECT_EQ(joined.tokens, 7u) << where;
        EXPECT_EQ(joined.word_taken, c.taken) << where;
        EXPECT_EQ(joined.leading_nul, c.nul) << where;
        std::vector<std::string> words;
        table.words().for_each([&](std::string_view w) { words.emplace_back(w); });
        const std::vector<std::string> want =
            c.enters_empty ? std::vector<std::string>{"earlier", ""} : std::vector<std::string>{"earlier"};
        EXPECT_EQ(words, want) << where;
    }
}

}  // namespace
}  // namespace slova
