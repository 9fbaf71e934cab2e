// Where the threads of a stage meet between its steps (partitions.cpp).
//
// A mutex and a condition variable rather than std::barrier and std::latch,
// with which the threads of the mingw-w64 build never went on under wine.
// A step is short, and a thread woken from a condition variable can take
// longer to go on than the threads' steps differ by, every thread waiting
// on it: so a thread that arrives early first watches the round for a
// while, giving way to any other thread the system has for its processor,
// and only then sleeps.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace slova {

class Barrier {
public:
    // Lets the threads that wait in wait_open() go on, `threads` of them
    // to meet at each arrive_and_wait(); none arrives before it is open.
    void open(unsigned threads);
    void wait_open();
    // Returns once all of open()'s threads have arrived: what each did
    // before is seen by all after.
    void arrive_and_wait();

    // How long an early thread watches before it sleeps.
    static constexpr std::chrono::microseconds watch_for{500};

private:
    std::mutex mu_;
    std::condition_variable changed_;
    unsigned threads_ = 0;
    // Apart from the round, which the early threads read while the others
    // arrive.
    alignas(64) std::atomic<unsigned> arrived_{0};
    alignas(64) std::atomic<std::uint64_t> round_{0};  // 0: not open yet
};

}  // namespace slova
