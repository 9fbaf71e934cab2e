// The barrier between the steps of the partitions: no thread goes on before
// every one has arrived, and each then sees what all wrote before, whether
// it watched the round or slept through it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "barrier.hpp"

namespace slova {
namespace {

// Each round every thread writes its own slot, plain, then checks all the
// others' after the barrier. Every few rounds one thread is late by more
// than the watch, so that the others go to sleep.
TEST(Barrier, EveryThreadSeesEveryWriteOfTheRoundBefore) {
    constexpr unsigned threads = 6;
    constexpr unsigned rounds = 300;
    Barrier barrier;
    std::vector<unsigned> written(threads, 0);
    std::atomic<unsigned> wrong{0};
    const auto run = [&](unsigned t) {
        barrier.wait_open();
        for (unsigned r = 1; r <= rounds; ++r) {
            if (r % 50 == t) std::this_thread::sleep_for(2 * Barrier::watch_for);
            written[t] = r;
            barrier.arrive_and_wait();
            for (unsigned u = 0; u < threads; ++u)
                if (written[u] != r) ++wrong;
            // Nobody writes the next round's before everybody has read this one's.
            barrier.arrive_and_wait();
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run, t);
    barrier.open(threads);
    run(0);
    for (std::thread& th : pool) th.join();
    EXPECT_EQ(wrong, 0u);
}

// One thread alone passes at once; threads that wait before it is open go
// on only once it is.
TEST(Barrier, OpensForThoseWaiting) {
    Barrier alone;
    alone.open(1);
    alone.arrive_and_wait();
    alone.arrive_and_wait();

    Barrier later;
    std::atomic<bool> opened{false};
    std::atomic<bool> passed_early{false};
    std::thread waiting{[&] {
        later.wait_open();
        if (!opened) passed_early = true;
        later.arrive_and_wait();
    }};
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    opened = true;
    later.open(2);
    later.arrive_and_wait();
    waiting.join();
    EXPECT_FALSE(passed_early);
}

}  // namespace
}  // namespace slova
