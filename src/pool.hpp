// Worker threads for a stage of counting, from the count's crew (crew.hpp):
// as many as it has idle, up to those wanted. Under a limit on processes or
// address space fewer, or none, were started, and the stage counts on those
// there are (the calling thread always counts too).
#pragma once

#include <functional>
#include <utility>

#include "crew.hpp"

namespace slova {

class Pool {
public:
    // Hands work(t) to up to `workers` threads, worker t running it. When
    // the pool goes, stop() is called, then every worker is waited for.
    Pool(Crew& crew, unsigned workers, std::function<void(unsigned)> work, std::function<void()> stop)
        : crew_(crew), job_(std::move(work)), stop_(std::move(stop)), size_(crew_.start(job_, workers)) {}
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() {
        stop_();
        crew_.wait(job_);
    }

    // How many took it.
    unsigned size() const noexcept { return size_; }

private:
    Crew& crew_;
    Crew::Job job_;
    std::function<void()> stop_;
    unsigned size_;
};

}  // namespace slova
