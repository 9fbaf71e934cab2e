// The threads of one count, started once at its beginning and kept to its
// end. Every stage, and every piece of work spread over threads between
// stages, would otherwise start threads of its own and join them after: a
// thread's start and its first steps on a fresh stack cost a good part of
// a short stage, and they came again at every stage and every growth of the
// known words' index. The crew's threads are started by the first of them,
// while the thread that made the crew goes on counting, and wait between
// jobs asleep.
//
// A job goes to the threads idle when it is handed out, and where they are
// too few the crew grows by threads for it: for a stage that wants more
// than the crew was started with, and for work spread while a stage's
// threads wait in it (the known words taking in new ones). Later jobs find
// those idle. It starts no larger than the first stage can use: under a
// limit on address space the C library keeps the stacks of threads that
// ended, and a count made again in one pass has to fit beside them. Only
// the thread that made the crew hands out jobs and waits for them.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace slova {

class Crew {
public:
    // A piece of work for some of the crew's threads: the t-th of those that
    // take it runs work(t). Its work must not throw: nothing may leave a
    // thread.
    class Job {
    public:
        explicit Job(std::function<void(unsigned)> work) : work_(std::move(work)) {}

    private:
        friend class Crew;
        std::function<void(unsigned)> work_;
        unsigned taken_ = 0;  // under the crew's lock, as the rest
        unsigned done_ = 0;
    };

    // Up to `size` threads, as many as can be had (under a limit on
    // processes or address space fewer, or none), each holding a reserve of
    // its own for telling that its memory ran out (reserve.hpp); room to
    // grow to `most`. One reserve serves a thread's jobs: a job whose memory
    // runs out ends the count, and the crew with it.
    Crew(unsigned size, unsigned most) noexcept;
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    // Every thread leaves once its job is done, and is joined.
    ~Crew();

    // Hands `job` to up to `n` threads, and returns how many took it: to
    // those idle, and to threads started for it where they are too few.
    // Once as many have started as will: a stage counts on the threads it
    // gets from the start.
    unsigned start(Job& job, unsigned n);
    // The same for work that this thread shares anyway, without waiting.
    unsigned start_now(Job& job, unsigned n);
    // Returns once every thread that took `job` has run it.
    void wait(Job& job);

private:
    struct Member {
        std::thread thread;
        std::condition_variable wake;
        Job* job = nullptr;  // under the lock: the job it runs, or is to run
        unsigned t = 0;
    };
    // Thread 0 starts the others first.
    void start_others() noexcept;
    void serve(unsigned i) noexcept;
    // Under the lock: thread i, idle, takes the job's next part.
    void give(Job& job, unsigned i) noexcept;
    unsigned take_or_grow(Job& job, unsigned n, std::unique_lock<std::mutex>& lock) noexcept;
    // Starts thread i, to serve from its first job on, and to start the
    // crew's others first if `starts_others`.
    bool start_thread(unsigned i, bool starts_others) noexcept;

    const unsigned size_;
    unsigned most_;
    std::unique_ptr<Member[]> members_;
    std::mutex mu_;
    std::condition_variable changed_;  // for this thread: started, or a job done
    unsigned started_ = 0;
    bool starting_ = true;  // thread 0 may start more
    bool ending_ = false;
};

}  // namespace slova
