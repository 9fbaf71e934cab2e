#include "reserve.hpp"

#include <cstdlib>
#include <cxxabi.h>
#include <new>

#include "zeroed.hpp"

#if defined(__unix__)
#include <sys/mman.h>
#endif

#if defined(_LIBCPPABI_VERSION)
// Exported by libc++abi, though its header leaves it out.
namespace __cxxabiv1 {
extern "C" void* __cxa_get_globals();
}
#endif

namespace slova {

namespace {

// Room for a few exceptions and the allocator's own bookkeeping.
constexpr std::size_t reserve_size = std::size_t{16} << 10;

// The calling thread's: plain values, so that reaching them as memory runs
// out takes none. A worker's may be a mapping of its own.
thread_local void* held = nullptr;
thread_local bool held_mapped = false;

void* map_reserve() noexcept {
#if defined(__unix__)
    void* p = ::mmap(nullptr, reserve_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
#else
    return std::malloc(reserve_size);
#endif
}

void unmap_reserve(void* p) noexcept {
#if defined(__unix__)
    if (p != nullptr) ::munmap(p, reserve_size);
#else
    std::free(p);
#endif
}

void give_back() noexcept {
    void* p = std::exchange(held, nullptr);
    if (held_mapped) {
        unmap_reserve(p);
    } else {
        std::free(p);
    }
    held_mapped = false;
}

// libc++abi makes a thread's state for exceptions at its first throw; made
// now, it takes none of the memory given back for the throw. (libstdc++'s is
// in the thread's own storage.)
void make_exception_state() noexcept {
#if defined(_LIBCPPABI_VERSION)
    (void)__cxxabiv1::__cxa_get_globals();
#endif
}

// A retry only where the mappings kept for reuse were given back: what one
// allocation could not have, a freed reserve would rarely give, and the
// exception may need it.
void on_failure() {
    if (Zeroed::give_back_kept()) return;
    out_of_memory();
}

}  // namespace

bool hold_reserve() noexcept {
    std::set_new_handler(on_failure);
    if (held == nullptr) held = std::malloc(reserve_size);
    make_exception_state();
    return held != nullptr;
}

void out_of_memory() {
    give_back();
    throw std::bad_alloc();
}

WorkerReserve::WorkerReserve() noexcept : p_(map_reserve()) {}

WorkerReserve::~WorkerReserve() { unmap_reserve(p_); }

WorkerReserve::Held::Held(void* made) noexcept {
    give_back();
    held = std::malloc(reserve_size);
    held_mapped = held == nullptr;
    if (held_mapped) {
        held = made;
    } else {
        unmap_reserve(made);
    }
    make_exception_state();
}

WorkerReserve::Held::~Held() { give_back(); }

}  // namespace slova
