// Preloaded into the counter: the first allocation a thread other than the
// process's first makes after it has started another thread fails, once in
// the whole run. So the thread that starts the count's workers fails to
// start the rest once its first is running. With SLOVA_FAIL_FIRST_START in
// the environment, the run's first thread start fails instead, and only it.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>

extern "C" void* __libc_malloc(std::size_t n);

namespace {
std::atomic<bool> spent{false};
__attribute__((tls_model("initial-exec"))) thread_local bool armed = false;
using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
}  // namespace

extern "C" int pthread_create(pthread_t* t, const pthread_attr_t* attr, void* (*run)(void*), void* arg) {
    static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    static const bool first_start = std::getenv("SLOVA_FAIL_FIRST_START") != nullptr;
    if (first_start) return spent.exchange(true) ? real(t, attr, run, arg) : EAGAIN;
    const int r = real(t, attr, run, arg);
    // The process's first thread only starts the one that starts the rest.
    if (r == 0 && !spent.load() && ::gettid() != ::getpid()) armed = true;
    return r;
}

extern "C" void* malloc(std::size_t n) {
    if (armed) {
        armed = false;
        if (!spent.exchange(true)) {
            errno = ENOMEM;
            return nullptr;
        }
    }
    return __libc_malloc(n);
}
