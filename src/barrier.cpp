#include "barrier.hpp"

#include <thread>

namespace slova {

void Barrier::open(unsigned threads) {
    {
        std::lock_guard lock{mu_};
        threads_ = threads;
        round_.fetch_add(1, std::memory_order_release);
    }
    changed_.notify_all();
}

void Barrier::wait_open() {
    std::unique_lock lock{mu_};
    changed_.wait(lock, [&] { return round_.load(std::memory_order_acquire) != 0; });
}

void Barrier::arrive_and_wait() {
    const std::uint64_t round = round_.load(std::memory_order_relaxed);
    // Every arrival before the last one is seen by the last, which opens
    // the next round.
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == threads_) {
        arrived_.store(0, std::memory_order_relaxed);
        {
            // Under the lock, so that no thread between its test and its
            // sleep misses the change.
            std::lock_guard lock{mu_};
            round_.store(round + 1, std::memory_order_release);
        }
        changed_.notify_all();
        return;
    }
    const auto since = std::chrono::steady_clock::now();
    for (unsigned k = 1;; ++k) {
        if (round_.load(std::memory_order_acquire) != round) return;
        if (k % 64 == 0) {
            if (std::chrono::steady_clock::now() - since > watch_for) break;
            std::this_thread::yield();
        }
    }
    std::unique_lock lock{mu_};
    changed_.wait(lock, [&] { return round_.load(std::memory_order_acquire) != round; });
}

}  // namespace slova
