#include "spread.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "crew.hpp"

namespace slova {

void Spread::run(unsigned parts, const std::function<void(unsigned)>& part) const noexcept {
    if (parts == 0) return;
    std::atomic<unsigned> next{0};
    const auto claim_all = [&] {
        for (unsigned k = next.fetch_add(1, std::memory_order_relaxed); k < parts;
             k = next.fetch_add(1, std::memory_order_relaxed))
            part(k);
    };
    const unsigned others = std::min(threads_, parts) - 1;
    // On the crew's threads, which grows for the job while a stage's threads
    // wait in it; on threads of the job's own where it cannot.
    std::optional<Crew::Job> job;
    unsigned took = 0;
    if (crew_ != nullptr && others != 0) try {
            job.emplace([&](unsigned) { claim_all(); });
            took = crew_->start_now(*job, others);
        } catch (...) {  // bad_alloc for the job: threads of its own
        }
    std::vector<std::thread> started;
    try {
        started.reserve(others - took);
        for (unsigned t = took; t < others; ++t) started.emplace_back(claim_all);
    } catch (...) {  // system_error, or bad_alloc: fewer threads, or this one alone
    }
    claim_all();
    for (std::thread& t : started) t.join();
    if (job) crew_->wait(*job);
}

}  // namespace slova
