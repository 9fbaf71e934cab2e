// Counts on many threads whose workers are refused the k-th block of index
// memory they ask for, for every k up to past the last they ask for: in a
// chunk's table, a share of the merge, a partition. Built with its own copy
// of zeroed.cpp, whose hook asks here. The count is then made again in one
// pass, so the result is always the reference's: a failure that left a word
// out, or a word twice, would show.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "fast_count.hpp"
#include "random_text.hpp"
#include "reference.hpp"

namespace {

// Made before main(), on its thread: the one that is never refused.
const std::thread::id main_thread = std::this_thread::get_id();
std::atomic<long> refuse_at{0};  // 0: none
std::atomic<long> asked{0};      // off the main thread, since the count began

}  // namespace

namespace slova::test {
bool refused(std::size_t) noexcept {
    if (std::this_thread::get_id() == main_thread) return false;
    return asked.fetch_add(1) + 1 == refuse_at.load();
}
}  // namespace slova::test

namespace slova {
namespace {

TEST(Faults, WorkersRefusedIndexMemoryStillCountEverything) {
#if !defined(__linux__)
    GTEST_SKIP() << "the count made again needs the file's position set back";
#endif
    testing_support::RandomText random{21};
    unsigned refused = 0;
    for (int round = 0; round < 3; ++round) {
        const std::string text = random.make(2000 + random.pick(3000));
        const reference::Result want = reference::count(text);
        const testing_support::TextFile file{text};
        for (const unsigned threads : {2u, 8u})
            for (const std::uint64_t chunk : {17u, 300u}) {
                Plan plan{threads, chunk, best_kernel()};
                plan.shared_merge_from = 1;
                plan.refresh_from = 1;
                for (long k = 1;; ++k) {
                    asked = 0;
                    refuse_at = k;
                    const reference::Result got = file.count(plan);
                    const bool reached = asked.load() >= k;
                    refuse_at = 0;
                    ASSERT_EQ(got, want) << "round " << round << ", " << threads << " threads, chunks of " << chunk
                                         << ", refused the " << k << "th";
                    if (!reached) break;
                    ++refused;
                }
            }
    }
    EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace slova
