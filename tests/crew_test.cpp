// The count's threads: every job runs once on each thread that took it, and
// is over when its wait returns; a job handed out while another runs gets
// threads of its own; a crew still starting its threads can end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "crew.hpp"
#include "spread.hpp"

namespace slova {
namespace {

// Each thread of a round writes its own slot, plain, and the waiting thread
// reads them all: a wait that returned before the last thread was done, or
// a slot given twice, shows as a wrong round.
TEST(Crew, EveryThreadOfAJobRunsOnceBeforeItsWaitReturns) {
    constexpr unsigned size = 6;
    Crew crew{size, size};
    std::vector<unsigned> written(size, 0);
    unsigned wrong = 0;
    for (unsigned round = 1; round <= 500; ++round) {
        const unsigned n = 1 + round % size;
        Crew::Job job{[&](unsigned t) { written[t] += round; }};
        const unsigned took = round % 2 == 0 ? crew.start(job, n) : crew.start_now(job, n);
        crew.wait(job);
        if (round % 2 == 0 && took != n) ++wrong;
        for (unsigned t = 0; t < took; ++t) {
            if (written[t] != round) ++wrong;
            written[t] = 0;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// Work handed out while a stage's threads are busy in it gets threads
// started for it, up to the most the crew may have; the stage goes on.
TEST(Crew, GrowsForAJobWhileAnotherRuns) {
    Crew crew{3, 8};
    std::atomic<bool> release{false};
    std::atomic<unsigned> in_stage{0};
    Crew::Job stage{[&](unsigned) {
        ++in_stage;
        while (!release) std::this_thread::yield();
    }};
    ASSERT_EQ(crew.start(stage, 3), 3u);
    while (in_stage != 3) std::this_thread::yield();

    std::atomic<unsigned> parts{0};
    Crew::Job spread{[&](unsigned) { ++parts; }};
    EXPECT_EQ(crew.start_now(spread, 4), 4u);
    crew.wait(spread);
    EXPECT_EQ(parts, 4u);
    // No more than the most: 8 in all, 3 busy.
    Crew::Job more{[&](unsigned) { ++parts; }};
    EXPECT_EQ(crew.start(more, 9), 5u);
    crew.wait(more);
    EXPECT_EQ(parts, 9u);

    release = true;
    crew.wait(stage);
}

// A crew that could start no threads of its own still grows for a job; one
// made to have none runs none.
TEST(Crew, EmptyOrEndedEarly) {
    {
        Crew none{0, 0};
        Crew::Job job{[](unsigned) { ADD_FAILURE() << "ran on an empty crew"; }};
        EXPECT_EQ(none.start(job, 4), 0u);
        none.wait(job);
    }
    {
        Crew later{0, 2};
        std::atomic<unsigned> ran{0};
        Crew::Job job{[&](unsigned) { ++ran; }};
        EXPECT_EQ(later.start(job, 2), 2u);
        later.wait(job);
        EXPECT_EQ(ran, 2u);
    }
    // Ended while its first thread is still starting the others, at
    // different points of that: joins those started, and hangs on none.
    for (int i = 0; i < 20; ++i) {
        Crew many{64, 64};
        std::this_thread::sleep_for(std::chrono::microseconds(100 * i));
    }
}

// Work spread on a crew too small for it, and unable to grow, runs on
// threads of its own too: every part once.
TEST(Crew, SpreadBeyondTheCrewRunsEveryPartOnce) {
    Crew small{1, 1};
    const Spread spread{4, 1, &small};
    for (unsigned round = 0; round < 50; ++round) {
        std::vector<std::atomic<unsigned>> ran(64);
        spread.run(64, [&](unsigned k) { ++ran[k]; });
        for (unsigned k = 0; k < ran.size(); ++k) ASSERT_EQ(ran[k], 1u) << "part " << k;
    }
}

}  // namespace
}  // namespace slova
