#include "reserve.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace slova {

namespace {

// Room for a few exceptions and the allocator's own bookkeeping.
constexpr std::size_t reserve_size = std::size_t{16} << 10;

std::atomic<void*> reserve{nullptr};

void give_back() noexcept { std::free(reserve.exchange(nullptr)); }

// Not a retry: what one allocation could not have, a freed reserve would
// rarely give, and the exception may need it.
void on_failure() { out_of_memory(); }

}  // namespace

bool hold_reserve() noexcept {
    std::set_new_handler(on_failure);
    if (reserve.load() != nullptr) return true;
    void* p = std::malloc(reserve_size);
    if (p == nullptr) return false;
    reserve.store(p);
    return true;
}

void out_of_memory() {
    give_back();
    throw std::bad_alloc();
}

}  // namespace slova
