// Work on a table's index spread over threads: the parts of one job, run at
// once, for the moments when every other thread of the count waits on it
// (the known words taking in new ones between stages). The threads are the
// count's crew where it has one; else they are started for the job and
// joined at its end. Either way it is worth it only where a part's work is
// large: the callers give each part enough.
#pragma once

#include <cstddef>
#include <functional>

namespace slova {

class Crew;

class Spread {
public:
    // On up to `threads` threads, this one among them; 1: this one alone.
    // A part is given at least `slots_a_part` slots of an index: less, and
    // waking or starting its thread costs more than placing its words. The
    // tests make it small, so that small tables are split too.
    explicit Spread(unsigned threads = 1, std::size_t slots_a_part = std::size_t{1} << 16,
                    Crew* crew = nullptr) noexcept
        : threads_(threads < 1 ? 1 : threads), slots_a_part_(slots_a_part < 1 ? 1 : slots_a_part), crew_(crew) {}

    unsigned threads() const noexcept { return threads_; }
    std::size_t slots_a_part() const noexcept { return slots_a_part_; }

    // Runs part(k) once for every k < parts, on as many threads as can be
    // had, each claiming the next part until none is left, and returns once
    // all have run. A part must not throw: nothing may leave a thread.
    void run(unsigned parts, const std::function<void(unsigned)>& part) const noexcept;

private:
    unsigned threads_;
    std::size_t slots_a_part_;
    Crew* crew_;
};

}  // namespace slova
