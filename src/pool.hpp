// Worker threads for a stage of counting, as many as can be had: under a
// limit on processes or address space fewer, or none, start, and the stage
// counts on those there are (the calling thread always counts too). Each
// worker holds a reserve of its own for telling that its memory ran out
// (reserve.hpp).
#pragma once

#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "reserve.hpp"

namespace slova {

class Pool {
public:
    // Starts up to `workers` threads, worker t running work(t). When the
    // pool goes, stop() is called, then every worker is joined.
    Pool(unsigned workers, std::function<void(unsigned)> work, std::function<void()> stop)
        : work_(std::move(work)), stop_(std::move(stop)) {
        try {
            threads_.reserve(workers);
            // All made before the first worker starts, which may take the
            // memory there is.
            std::vector<WorkerReserve> reserves(workers);
            for (unsigned t = 0; t < workers && reserves[t].had(); ++t)
                threads_.emplace_back([this, t, reserve = std::move(reserves[t])]() mutable {
                    reserve.run([&] { work_(t); });
                });
        } catch (...) {  // system_error, or bad_alloc for a thread's own state: fewer workers
        }
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() {
        stop_();
        for (std::thread& t : threads_) t.join();
    }

    // How many started.
    unsigned size() const noexcept { return static_cast<unsigned>(threads_.size()); }

private:
    std::function<void(unsigned)> work_;
    std::function<void()> stop_;
    std::vector<std::thread> threads_;
};

}  // namespace slova
