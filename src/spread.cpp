#include "spread.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace slova {

void Spread::run(unsigned parts, const std::function<void(unsigned)>& part) const noexcept {
    if (parts == 0) return;
    std::atomic<unsigned> next{0};
    const auto claim_all = [&] {
        for (unsigned k = next.fetch_add(1, std::memory_order_relaxed); k < parts;
             k = next.fetch_add(1, std::memory_order_relaxed))
            part(k);
    };
    std::vector<std::thread> started;
    try {
        const unsigned others = std::min(threads_, parts) - 1;
        started.reserve(others);
        for (unsigned t = 0; t < others; ++t) started.emplace_back(claim_all);
    } catch (...) {  // system_error, or bad_alloc: fewer threads, or this one alone
    }
    claim_all();
    for (std::thread& t : started) t.join();
}

}  // namespace slova
