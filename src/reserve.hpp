// Memory held back for telling that memory ran out. Throwing std::bad_alloc
// takes memory of its own; the C++ run-time keeps a pool for that, but makes
// it at start, and under a tight enough limit it is missing, when a failed
// allocation would end the run in std::terminate instead of a message.
// libc++abi's pool is smaller still, room for a few exceptions, and what it
// hands out is less aligned than its unwinder assumes, which faults on it: a
// throw there must never need the pool. So every thread that may throw holds
// a reserve of its own and gives it back just before it throws: threads whose
// memory runs out together do not share one.
#pragma once

#include <utility>

namespace slova {

// Takes the calling thread's reserve, and has every failed operator new give
// the failing thread's back before it throws. False when even the reserve
// cannot be had.
bool hold_reserve() noexcept;

// Gives the calling thread's reserve back and throws std::bad_alloc: for
// memory that is not had through operator new.
[[noreturn]] void out_of_memory();

// A worker thread's reserve, made by the thread that starts it: a worker
// whose reserve cannot be had is not started, since it could not tell that
// its memory ran out. Made as a mapping of its own, which gives address space
// back however the C library serves the worker.
class WorkerReserve {
public:
    WorkerReserve() noexcept;  // none when the memory cannot be had
    WorkerReserve(WorkerReserve&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    WorkerReserve(const WorkerReserve&) = delete;
    WorkerReserve& operator=(const WorkerReserve&) = delete;
    WorkerReserve& operator=(WorkerReserve&&) = delete;
    ~WorkerReserve();

    bool had() const noexcept { return p_ != nullptr; }

    // Runs work() on the calling thread, the worker, with this reserve as
    // its own; what is left of it is given back after.
    template <class Work>
    void run(Work&& work) {
        const Held held{p_};
        p_ = nullptr;
        std::forward<Work>(work)();
    }

private:
    struct Held {
        // Made again by the worker where it can, where its own blocks come
        // from: the C library gives a thread a heap of its own or, where it
        // could make none, a mapping for each block, and what a thread frees
        // goes back where it came from, out of reach of another thread's.
        explicit Held(void* made) noexcept;
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held();
    };

    void* p_;
};

}  // namespace slova
