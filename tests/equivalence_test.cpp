// The fast paths against the reference, on random texts: every kernel, block
// sizes down to one byte, chunk sizes down to one byte, 1 to 16 threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "fast_count.hpp"
#include "random_text.hpp"
#include "reference.hpp"

namespace slova {
namespace {

using testing_support::file_count;
using testing_support::RandomText;
using testing_support::stream_count;

TEST(Equivalence, StreamingInAnyBlockSizeOnEveryKernel) {
    RandomText random{1};
    for (int round = 0; round < 200; ++round) {
        const std::string text = random.make(1 + random.pick(3000));
        const reference::Result want = reference::count(text);
        for (const Kernel& k : available_kernels()) {
            const Plan plan{.kernel = k};
            for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{63}, std::size_t{64},
                                            std::size_t{65}, std::size_t{1} + random.pick(500), text.size()})
                ASSERT_EQ(stream_count(text, block, plan), want) << k.name << ", blocks of " << block << ", round " << round;
        }
    }
}

// Two grids over random texts, one test body: chunks of every size down to
// one byte on a few thread counts, and every thread count on every kernel.
// Each grid is a test of its own, so a process of its own: under qemu the
// threads' memory is not all given back.
struct Grid {
    const char* name;
    unsigned seed;
    int rounds;
    unsigned least, spread;  // of a text's size
    bool every_kernel;       // else the best
    std::vector<unsigned> threads;
    std::vector<unsigned> chunks;
};

void PrintTo(const Grid& g, std::ostream* os) { *os << g.name; }

std::vector<unsigned> upto(unsigned from, unsigned to) {
    std::vector<unsigned> all;
    for (unsigned k = from; k <= to; ++k) all.push_back(k);
    return all;
}

class Grids : public testing::TestWithParam<Grid> {};

TEST_P(Grids, EveryCaseAgreesWithTheReference) {
    const Grid& g = GetParam();
    RandomText random{g.seed};
    for (int round = 0; round < g.rounds; ++round) {
        const std::string text = random.make(g.least + random.pick(g.spread));
        const reference::Result want = reference::count(text);
        const testing_support::TextFile file{text};
        for (const Kernel& k : available_kernels()) {
            if (!g.every_kernel && std::string_view{k.name} != best_kernel().name) continue;
            for (const unsigned threads : g.threads)
                for (const unsigned chunk : g.chunks)
                    ASSERT_EQ(file.count(Plan{threads, chunk, k}), want)
                        << k.name << ", " << threads << " threads, chunks of " << chunk << ", round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Equivalence, Grids,
    testing::Values(
        // 0 threads: no worker thread could be made, this one counts every chunk.
        Grid{"ChunksOfEverySizeDownToOneByte", 2, 12, 300, 1500, false, {0, 2, 5}, upto(1, 80)},
        Grid{"EveryThreadCountOnEveryKernel", 3, 6, 5000, 5000, true, upto(1, 16), {31, 257, 2048}}),
    [](const testing::TestParamInfo<Grid>& p) { return std::string(p.param.name); });

// A text of mostly new words goes to partitions after its first chunk; the
// result must be the same, 0x00 tokens and a Ctrl-Z included: large texts
// of numbered words, beginning with a word or with 0x00 tokens, and small
// random ones that take that path when the plan says so from a few tokens.
TEST(Equivalence, MostlyNewWordsAfterTheFirstChunk) {
    struct Case {
        std::string text;
        std::vector<std::uint64_t> chunks;
        std::vector<unsigned> threads;
        std::uint64_t mostly_new_from;
    };
    std::vector<Case> cases;
    RandomText random{4};
    for (const bool word_first : {true, false}) {
        std::string text = word_first ? "" : std::string(3, '\0');
        for (int k = 0; k < 30000; ++k) {
            text += "w" + std::to_string(k * 7919 % 100003);
            text += random.pick(50) == 0 ? std::string(1, '\0') : std::string(k % 9 == 0 ? "\r\n" : " ");
        }
        text += random.make(2000);  // 0x00, Ctrl-Z and the rest of the bytes that matter
        // The rest may begin with a 0x00 token: after the first chunk's
        // words it looks one of them up again, and enters nothing.
        const std::uint64_t nul_at = text.find('\0', 40000);
        cases.push_back({text, {40000, 65536, 100000, nul_at}, {1, 2, 7}, Plan{}.mostly_new_from});
    }
    RandomText small{5};
    for (int round = 0; round < 100; ++round) cases.push_back({small.make(50 + small.pick(400)), {7, 31, 100}, {3}, 1});
    unsigned partitioned = 0;
    for (const Case& c : cases) {
        const reference::Result want = reference::count(c.text);
        const testing_support::TextFile file{c.text};
        for (const std::uint64_t chunk : c.chunks)
            for (const unsigned threads : c.threads) {
                Plan plan{threads, chunk, best_kernel()};
                plan.mostly_new_from = c.mostly_new_from;
                // Partitions on one thread and two as well.
                plan.partitions_from_threads = 0;
                if (c.mostly_new_from == 1) plan.mostly_new_percent = 0;
                Route route;
                ASSERT_EQ(file.count(plan, &route), want)
                    << (c.text.size() < 1000 ? testing::PrintToString(c.text) : "a large text") << ", chunks of "
                    << chunk << ", " << threads << " threads";
                partitioned += route.partitions;
            }
    }
    EXPECT_GT(partitioned, 100u);
}

// A text of mostly new words goes to partitions by hash: a word must be
// listed where it first appears, whichever piece, window and partition that
// is, on one thread or many. Here every word comes twice, the second time in
// capitals somewhere later, among 0x00 tokens, tokens giving the empty word,
// and a Ctrl-Z. Under ThreadSanitizer, where each piece costs milliseconds,
// the text is an eighth as long and so are all but the smallest pieces, so
// that each count still has as many pieces and windows.
TEST(Equivalence, MostlyNewWordsOnEveryThreadInOrderOfFirstAppearance) {
#if defined(SLOVA_THREAD_SANITIZED)
    constexpr int scale = 8;
#else
    constexpr int scale = 1;
#endif
    RandomText random{6};
    std::vector<std::string> order;
    for (int k = 0; k < 6000 / scale; ++k) order.push_back("word" + std::to_string(k * 7919 % 6007));
    std::vector<std::string> tokens;
    std::vector<std::size_t> pending;
    for (std::size_t next = 0; next < order.size() || !pending.empty();) {
        if (next < order.size() && (pending.empty() || random.pick(2) == 0)) {
            tokens.push_back(order[next]);
            pending.push_back(next++);
        } else {
            const std::size_t at = random.pick(static_cast<unsigned>(pending.size()));
            std::string upper = order[pending[at]];
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            tokens.push_back(upper);
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    std::string text;
    for (const std::string& t : tokens) {
        text += t;
        const unsigned r = random.pick(40);
        text += r == 0 ? std::string(1, '\0') : r == 1 ? std::string(" -") : std::string(r < 8 ? "\r\n" : " ");
    }
    for (const std::string& whole : {text, text.substr(0, text.size() / 2) + "\x1A" + text.substr(text.size() / 2)}) {
        const reference::Result want = reference::count(whole);
        const testing_support::TextFile file{whole};
        for (const std::uint64_t chunk : {std::uint64_t{40}, std::uint64_t{1000 / scale}, std::uint64_t{4096 / scale}})
            for (const unsigned threads : {1u, 2u, 5u, 16u}) {
                Plan plan{threads, chunk, best_kernel()};
                plan.mostly_new_from = 1;
                plan.mostly_new_percent = 0;
                plan.partitions_from_threads = 0;
                Route route;
                ASSERT_EQ(file.count(plan, &route), want) << "chunks of " << chunk << ", " << threads << " threads";
                EXPECT_EQ(route.partitions, 1u) << "chunks of " << chunk << ", " << threads << " threads";
            }
    }
}

// A large text goes in stages, chunks handing over to partitions or to a
// stretch counted alone and back where its words say so: here forced to at
// every chance, or the known words brought up to date after every chunk,
// with 0x00 tokens and a Ctrl-Z at any edge; the first chunk's last steps
// judged too, or only the chunks after it. Each way must have been taken
// for the test to hold.
TEST(Equivalence, StagesHandOverAtEveryEdge) {
    enum class Force { refresh, partitions, alone };
    RandomText random{7};
    Route seen;
    // Few rounds: every stage starts threads, which under qemu cost memory
    // that is not given back.
    for (int round = 0; round < 6; ++round) {
        const std::string text = random.make(200 + random.pick(3000));
        const reference::Result want = reference::count(text);
        const testing_support::TextFile file{text};
        for (const std::uint64_t chunk : {3u, 64u, 300u})
            for (const unsigned threads : {0u, 2u, 5u})
                for (const Force force : {Force::refresh, Force::partitions, Force::alone}) {
                    Plan plan{threads, chunk, best_kernel(), 2 * chunk};
                    plan.probe_size = 1 + random.pick(static_cast<unsigned>(2 * chunk));
                    plan.refresh_from = 1;
                    plan.judged_from = 1;
                    plan.partitions_above = force == Force::refresh ? UINT64_MAX / 100 : 0;
                    plan.chunks_below = force == Force::refresh ? 0 : UINT64_MAX / 100;
                    plan.tokens_left_per_word = random.pick(2) == 0 ? 0 : Plan{}.tokens_left_per_word;
                    plan.partitions_from_threads = force == Force::alone ? ~0u : 0u;
                    plan.alone_chunks = 1 + random.pick(3);
                    plan.pass_over_from_percent = random.pick(2) == 0 ? 0 : 101;
                    plan.judge_first_chunk = random.pick(2) == 0;
                    // The known words' index grown and indexed on every
                    // thread, in regions of a few slots, or on this one.
                    plan.spread_slots = random.pick(2) == 0 ? 1 + random.pick(64) : Plan{}.spread_slots;
                    // The chunks' words merged on every thread, or on this one.
                    plan.shared_merge_from = random.pick(2) == 0 ? 1 : ~0u;
                    Route route;
                    ASSERT_EQ(file.count(plan, &route), want)
                        << testing::PrintToString(text) << ", chunks of " << chunk << ", " << threads
                        << " threads, forced " << static_cast<int>(force);
                    seen.refreshes += route.refreshes;
                    seen.to_partitions += route.to_partitions;
                    seen.first_to_partitions += route.first_to_partitions;
                    seen.to_chunks += route.to_chunks;
                    seen.alone += route.alone;
                    seen.partitions += route.partitions;
                    seen.passed_over += route.passed_over;
                    seen.merged_on_all += route.merged_on_all;
                }
    }
    EXPECT_GT(seen.refreshes, 0u);
    EXPECT_GT(seen.to_partitions, 0u);
    EXPECT_GT(seen.first_to_partitions, 0u);
    EXPECT_GT(seen.to_chunks, 0u);
    EXPECT_GT(seen.alone, 0u);
    EXPECT_GT(seen.partitions, 0u);
    EXPECT_GT(seen.passed_over, 0u);
    EXPECT_LT(seen.passed_over, seen.partitions);
    EXPECT_GT(seen.merged_on_all, 0u);
}

// Partitions after chunks pass over the known words only where the chunks'
// tokens were mostly of known words: each chunk's tokens of words the known
// ones lacked are counted as the chunk's own, not as all of its thread's
// chunks so far. Here two tokens in ten are of known words, or seven.
TEST(Equivalence, PartitionsPassOverKnownWordsOnlyWhereChunksMetThemOften) {
    std::string prefix;
    while (prefix.size() < 20000)
        for (int k = 0; k < 200; ++k) prefix += "k" + std::to_string(k) + " ";
    for (const unsigned known_in_ten : {2u, 7u}) {
        std::string text = prefix;
        for (int i = 0; text.size() < 200000; ++i)
            text += (static_cast<unsigned>(i) % 10 < known_in_ten ? "k" + std::to_string(i % 200) : "n" + std::to_string(i)) +
                    " ";
        const reference::Result want = reference::count(text);
        const testing_support::TextFile file{text};
        for (const unsigned threads : {0u, 1u, 3u}) {
            Plan plan{threads, 2000, best_kernel(), prefix.size()};
            plan.judge_first_chunk = false;
            plan.judged_from = 1000;
            plan.partitions_from_threads = 0;
            plan.pass_over_from_percent = 50;
            Route route;
            ASSERT_EQ(file.count(plan, &route), want) << known_in_ten << " in ten, " << threads << " threads";
            EXPECT_GT(route.partitions, 0u) << known_in_ten << " in ten, " << threads << " threads";
            EXPECT_EQ(route.passed_over > 0, known_in_ten >= 5) << known_in_ten << " in ten, " << threads << " threads";
        }
    }
}

// A plan whose count goes to partitions from its first probe on, on any
// thread count, in chunks of 4000 bytes, judged on `judged_from` tokens.
Plan partitions_from_the_start(unsigned threads, std::uint64_t judged_from) {
    Plan plan{threads, 4000, best_kernel()};
    plan.mostly_new_from = 1;
    plan.judged_from = judged_from;
    plan.partitions_from_threads = 0;
    return plan;
}

// Partitions whose new words have thinned out leave the rest to chunks, which
// need every word listed so far indexed first: only where the rest holds
// enough tokens a word listed to repay that, unless the plan says to leave
// wherever the share of new words does. Here unique words, then either a few
// of them again and again, or each once more in capitals.
TEST(Equivalence, PartitionsLeaveForChunksOnlyWhereTheRestRepaysTheIndex) {
    std::string unique;
    for (int k = 0; k < 3000; ++k) unique += "w" + std::to_string(k) + " ";
    std::string few_again = unique, each_again = unique;
    for (int i = 0; i < 20000; ++i) few_again += "W" + std::to_string(i % 50) + " ";
    for (int k = 0; k < 3000; ++k) each_again += "W" + std::to_string(k) + " ";
    std::string twice_again = each_again;
    for (int k = 0; k < 3000; ++k) twice_again += "w" + std::to_string(k) + " ";
    struct Case {
        const char* name;
        const std::string& text;
        std::uint64_t tokens_left_per_word;
        bool leaves;
    };
    const Case cases[] = {
        {"a few words again and again", few_again, Plan{}.tokens_left_per_word, true},
        {"each word once more", each_again, Plan{}.tokens_left_per_word, false},
        {"each word twice more", twice_again, Plan{}.tokens_left_per_word, false},
        {"each word once more, leaving wherever new words thin out", each_again, 0, true},
    };
    for (const Case& c : cases) {
        const reference::Result want = reference::count(c.text);
        const testing_support::TextFile file{c.text};
        for (const unsigned threads : {1u, 3u}) {
            Plan plan = partitions_from_the_start(threads, 100);
            plan.tokens_left_per_word = c.tokens_left_per_word;
            Route route;
            ASSERT_EQ(file.count(plan, &route), want) << c.name << ", " << threads << " threads";
            EXPECT_GT(route.partitions, 0u) << c.name << ", " << threads << " threads";
            EXPECT_EQ(route.to_chunks > 0, c.leaves) << c.name << ", " << threads << " threads";
        }
    }
}

// Texts whose share of new words swings across both lines, over and over:
// partitions and chunks take turns, and each turn to chunks indexes every
// word listed so far again. All those together stay within the text's
// tokens. One swings from one new word in twenty tokens to one in three and
// back. The other is made for windows of 4000 bytes on eight threads: a
// window of a few words again, three of short new words, eight of long ones,
// over and over, and at the end spaces that hold no tokens but make the text
// left look long; there a stage judged on the windows it has counted, not
// on those it has listed, left more words to index than it counted tokens.
TEST(Equivalence, PartitionsIndexTheirWordsAgainNoMoreOftenThanTheTextHasTokens) {
    std::string swinging;
    for (int k = 0; k < 3000; ++k) swinging += "u" + std::to_string(k) + " ";
    int fresh = 0;
    for (int period = 0; period < 30; ++period) {
        for (int i = 0; i < 3000; ++i)
            swinging += (i % 20 == 0 ? "n" + std::to_string(fresh++) : "c" + std::to_string(i % 50)) + " ";
        for (int i = 0; i < 6000; ++i)
            swinging += (i % 3 == 0 ? "n" + std::to_string(fresh++) : "c" + std::to_string(i % 50)) + " ";
    }
    fresh = 0;
    const auto new_word = [&](std::size_t n) {
        std::string w = "n" + std::to_string(fresh++);
        w.resize(std::max(n, w.size()), 'q');
        return w + " ";
    };
    const auto window = [](std::string bytes) {
        bytes.resize(4000, ' ');
        return bytes;
    };
    std::string few;
    for (int i = 0; i < 444; ++i) few += "r000000" + std::to_string(i % 10) + " ";
    few = window(few);
    std::string crafted;
    for (int k = 0; k < 40; ++k) crafted += new_word(100);
    while (crafted.size() < 2612099) {
        crafted += few;
        for (int w = 0; w < 3; ++w) {
            std::string s;
            while (s.size() + 9 <= 4000) s += new_word(8);
            crafted += window(s);
        }
        for (int w = 0; w < 8; ++w) {
            std::string s;
            while (s.size() + 100 <= 4000) s += new_word(99);
            crafted += window(s);
        }
    }
    crafted.resize(2612099);
    crafted += std::string(4 << 20, ' ');
    struct Case {
        const char* name;
        const std::string& text;
        std::vector<unsigned> threads;
        std::uint64_t judged_from;
    };
    const Case cases[] = {{"swinging", swinging, {3, 8}, 100}, {"crafted", crafted, {8}, 20}};
    for (const Case& c : cases) {
        const reference::Result want = reference::count(c.text);
        const testing_support::TextFile file{c.text};
        for (const unsigned threads : c.threads) {
            const Plan plan = partitions_from_the_start(threads, c.judged_from);
            Route route;
            ASSERT_EQ(file.count(plan, &route), want) << c.name << ", " << threads << " threads";
            EXPECT_GT(route.to_chunks, 0u) << c.name << ", " << threads << " threads";
            EXPECT_LE(route.indexed_again, want.tokens) << c.name << ", " << threads << " threads";
        }
    }
}

// The first chunk is counted in steps of 64 KiB and more; where its last
// steps bring many new words (each word here comes twice, once capitalised,
// as often as not after a 0x00 token) the rest starts in partitions, with
// none of the chunks between; not where they settle, nor where the plan
// says not to judge them. The same count every way.
TEST(Equivalence, FirstChunkSendsTheRestOnByItsLastSteps) {
    std::string pairs;
    for (int k = 0; pairs.size() < 1500000; ++k) {
        const std::string w = "w" + std::to_string(k);
        std::string upper = w;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        pairs += w + (k % 2 == 0 ? std::string(" \0 ", 3) : " ") + upper + (k % 7 == 0 ? "\r\n" : " ");
    }
    // The same, but the first chunk's last step only repeats its own words:
    // with the steps before, it would still make up a share of new words.
    std::string settling = pairs.substr(0, 650000);
    while (settling.size() < 800000) settling += pairs.substr(0, 50000);
    settling += pairs.substr(650000);
    struct Case {
        const char* name;
        const std::string& text;
        bool judged;
        bool sent_on;
    };
    const Case cases[] = {
        {"new words to the end of the first chunk", pairs, true, true},
        {"...not judged there", pairs, false, false},
        {"a first chunk that settles", settling, true, false},
    };
    for (const Case& c : cases) {
        const reference::Result want = reference::count(c.text);
        const testing_support::TextFile file{c.text};
        Plan plan{3, 100000, best_kernel(), 700000};
        plan.probe_size = 1 << 16;
        plan.judged_from = 20000;
        plan.judge_first_chunk = c.judged;
        Route route;
        ASSERT_EQ(file.count(plan, &route), want) << c.name;
        EXPECT_EQ(route.first_to_partitions, c.sent_on ? 1u : 0u) << c.name;
        EXPECT_GT(route.partitions, 0u) << c.name;
    }
}

// On two threads a stretch of mostly new words is scanned on one and entered
// on the other, which hand each other batches of a few hundred KiB: words
// cut by a batch's edge, a Ctrl-Z anywhere, texts of a few batches.
TEST(Equivalence, TwoThreadsSplitByStageAcrossBatches) {
    RandomText random{8};
    for (int round = 0; round < 4; ++round) {
        std::string text = random.make(600000 + random.pick(800000), false);
        if (round % 2 == 1) text.insert(random.pick(static_cast<unsigned>(text.size())), "\x1A");
        const reference::Result want = reference::count(text);
        const testing_support::TextFile file{text};
        Plan plan{2, 100000 + random.pick(200000), best_kernel()};
        plan.probe_size = 1 + random.pick(4096);
        // Mostly new words from the first probe on, so alone, to the end.
        plan.mostly_new_from = 1;
        plan.mostly_new_percent = 0;
        plan.partitions_from_threads = ~0u;
        plan.chunks_below = 0;
        Route route;
        ASSERT_EQ(file.count(plan, &route), want) << "round " << round;
        EXPECT_GT(route.alone, 0u) << "round " << round;
    }
}

// Mostly new words in long tokens take the plan's line between alone and
// partitions as any others do; either way the same count.
TEST(Equivalence, LongTokensOfNewWordsGoAloneOrToPartitionsByThreads) {
    std::mt19937 rng{9};
    std::string text;
    while (text.size() < 400000) {
        std::string w(40 + rng() % 40, 'a');
        for (char& c : w) c = static_cast<char>('a' + rng() % 26);
        text += w + (rng() % 9 == 0 ? "\r\n" : " ");
    }
    const reference::Result want = reference::count(text);
    const testing_support::TextFile file{text};
    const unsigned line = Plan{}.partitions_from_threads;
    for (const unsigned threads : {line - 1, line}) {
        Plan plan{threads, 20000, best_kernel()};
        plan.probe_size = 4096;
        plan.mostly_new_from = 1;
        Route route;
        ASSERT_EQ(file.count(plan, &route), want) << threads << " threads";
        const bool alone = threads < line;
        EXPECT_EQ(route.alone > 0, alone) << threads << " threads";
        EXPECT_EQ(route.partitions > 0, !alone) << threads << " threads";
    }
}

// Partitions that start before any word, at a 0x00 token whose join enters
// the empty word, while a later token gives it to its partition as a new
// word: listed once. Chunks of mostly new words hand over to partitions
// here as soon as a worker has counted one, before the first is merged.
TEST(Equivalence, EmptyWordOnceWherePartitionsJoinALeadingNul) {
    using namespace std::string_literals;
    const std::string text = std::string(65, '\r') + "\0\f\r\x02" "Ahoj ahoj AH\0O\0\0sset DON \x02" "Aho"s +
                             std::string(40, '\r') + " \x02" "Ahoj ahoj AHOJ don"s;
    const reference::Result want = reference::count(text);
    const testing_support::TextFile file{text};
    for (int round = 0; round < 20; ++round)
        for (const std::uint64_t chunk : {4u, 8u, 16u}) {
            Plan plan{4, chunk, best_kernel()};
            plan.mostly_new_from = UINT64_MAX;
            plan.shared_merge_from = 1;
            plan.refresh_from = 1;
            plan.judged_from = 1;
            plan.partitions_above = 0;
            plan.chunks_below = UINT64_MAX / 100;
            plan.partitions_from_threads = 0;
            plan.alone_chunks = 1;
            plan.judge_first_chunk = false;
            plan.spread_slots = 1;
            ASSERT_EQ(file.count(plan), want) << "chunks of " << chunk << ", round " << round;
        }
}

// The edges between chunks, where a token or a Ctrl-Z or a 0x00 token with
// no word before it may fall.
TEST(Equivalence, TextsThatStressChunkEdges) {
    using namespace std::string_literals;
    const std::string texts[] = {
        "\0\0\0 \0a b"s,           // 0x00 tokens before any word, across chunks
        "   \0\0x"s,               // ...after leading whitespace
        "   \0 x y"s,              // the empty word before the words of its chunk
        "  \0 \0 - x - y - z"s,     // ...and given again by later chunks' tokens
        std::string(100, ' ') + "\0 ab\0 cd"s,
        "---- ab\0\0cd"s,          // the empty word first, then 0x00 tokens after a word
        std::string(500, 'w') + " x " + std::string(300, 'W'),  // tokens longer than chunks
        "a b c\x1A d e f"s + std::string(100, ' ') + "g\x1A",   // Ctrl-Z in an early chunk
        std::string(200, ' ') + "\x1A" + "late",
        "ab\xFF" "cd\0ef gh"s,
    };
    for (const std::string& text : texts) {
        const reference::Result want = reference::count(text);
        const testing_support::TextFile file{text};
        for (std::uint64_t chunk = 1; chunk <= text.size() + 1; ++chunk)
            for (const unsigned threads : {0u, 1u, 3u, 16u}) {
                ASSERT_EQ(file.count(Plan{threads, chunk, best_kernel()}), want)
                    << testing::PrintToString(text) << ", chunks of " << chunk << ", " << threads << " threads";
                // A first chunk longer than the others, judged after its
                // first byte or two and then counted on.
                for (const std::uint64_t probe : {1u, 2u}) {
                    Plan plan{threads, chunk, best_kernel(), 3 * chunk};
                    plan.probe_size = probe;
                    ASSERT_EQ(file.count(plan), want) << testing::PrintToString(text) << ", chunks of " << chunk << ", "
                                                      << threads << " threads, judged after " << probe;
                }
            }
    }
}

}  // namespace
}  // namespace slova
