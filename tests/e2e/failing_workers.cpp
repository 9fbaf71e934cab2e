// The counter as built, but with every allocation of 64 KiB or more made off
// its main thread refused: the worker threads run out of memory, and nothing
// else does. Built with its own copy of zeroed.cpp, whose hook asks here; the
// library's copy is then never linked in.
#include <cstdlib>
#include <new>
#include <thread>

#include "run.hpp"

namespace {

std::thread::id main_thread;
bool armed = false;  // not before main(): the run-time's own start is left alone

bool refuse(std::size_t bytes) noexcept {
    return armed && bytes >= (std::size_t{64} << 10) && std::this_thread::get_id() != main_thread;
}

void* allocate(std::size_t bytes) {
    if (refuse(bytes)) throw std::bad_alloc();
    if (void* p = std::malloc(bytes != 0 ? bytes : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

namespace slova::test {
bool refused(std::size_t bytes) noexcept { return refuse(bytes); }
}  // namespace slova::test

void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

int main() {
    main_thread = std::this_thread::get_id();
    armed = true;
    return slova::run();
}
