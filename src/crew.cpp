#include "crew.hpp"

#include <algorithm>

#include "reserve.hpp"

namespace slova {

Crew::Crew(unsigned size, unsigned most) noexcept : size_(std::min(size, most)), most_(most) {
    try {
        if (most_ != 0) members_ = std::make_unique<Member[]>(most_);
    } catch (...) {  // bad_alloc: no crew, nor room to grow
        most_ = 0;
    }
    // Counted before it starts, since it counts those it starts.
    started_ = 1;
    if (members_ == nullptr || size_ == 0 || !start_thread(0, true)) {
        started_ = 0;
        starting_ = false;
    }
}

Crew::~Crew() {
    std::unique_lock lock{mu_};
    ending_ = true;
    changed_.wait(lock, [&] { return !starting_; });
    const unsigned started = started_;
    lock.unlock();
    // Woken with the lock free, so that none wakes only to wait for it.
    for (unsigned i = 0; i < started; ++i) members_[i].wake.notify_one();
    for (unsigned i = 0; i < started; ++i) members_[i].thread.join();
}

bool Crew::start_thread(unsigned i, bool starts_others) noexcept {
    // Made by the thread that starts it: a worker whose reserve cannot be
    // had could not tell that its memory ran out.
    WorkerReserve reserve;
    if (!reserve.had()) return false;
    try {
        members_[i].thread = std::thread([this, i, starts_others, reserve = std::move(reserve)]() mutable {
            reserve.run([this, i, starts_others] {
                if (starts_others) start_others();
                serve(i);
            });
        });
    } catch (...) {  // system_error, or bad_alloc for the thread's own state
        return false;
    }
    return true;
}

void Crew::start_others() noexcept {
    for (unsigned i = 1; i < size_; ++i) {
        {
            std::lock_guard lock{mu_};
            if (ending_) break;
        }
        if (!start_thread(i, false)) break;
        std::lock_guard lock{mu_};
        started_ = i + 1;
        changed_.notify_all();
    }
    std::lock_guard lock{mu_};
    starting_ = false;
    changed_.notify_all();
}

void Crew::serve(unsigned i) noexcept {
    Member& m = members_[i];
    std::unique_lock lock{mu_};
    for (;;) {
        m.wake.wait(lock, [&] { return m.job != nullptr || ending_; });
        if (m.job == nullptr) return;
        Job& job = *m.job;
        const unsigned t = m.t;
        lock.unlock();
        job.work_(t);
        lock.lock();
        m.job = nullptr;
        if (++job.done_ == job.taken_) changed_.notify_all();
    }
}

void Crew::give(Job& job, unsigned i) noexcept {
    Member& m = members_[i];
    m.job = &job;
    m.t = job.taken_++;
    m.wake.notify_one();
}

unsigned Crew::start(Job& job, unsigned n) {
    std::unique_lock lock{mu_};
    changed_.wait(lock, [&] { return started_ >= n || !starting_; });
    return take_or_grow(job, n, lock);
}

unsigned Crew::start_now(Job& job, unsigned n) {
    std::unique_lock lock{mu_};
    return take_or_grow(job, n, lock);
}

unsigned Crew::take_or_grow(Job& job, unsigned n, std::unique_lock<std::mutex>& lock) noexcept {
    // Each thread once: one that ran its part at once takes no other.
    for (unsigned i = 0; i < started_ && job.taken_ < n; ++i)
        if (members_[i].job == nullptr) give(job, i);
    // Grown only by this thread, once the first has started all of its own.
    while (job.taken_ < n && !starting_ && started_ < most_) {
        const unsigned i = started_;
        lock.unlock();
        // Never one that starts others: this thread grows the crew alone
        // from now on, thread 0 among them where the first start failed.
        const bool started = start_thread(i, false);
        lock.lock();
        if (!started) break;
        started_ = i + 1;
        give(job, i);
    }
    return job.taken_;
}

void Crew::wait(Job& job) {
    std::unique_lock lock{mu_};
    changed_.wait(lock, [&] { return job.done_ == job.taken_; });
}

}  // namespace slova
