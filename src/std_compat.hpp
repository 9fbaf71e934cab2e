// Stand-ins for the parts of the C++20 library that not every standard
// library this is built with has yet: libc++ 14 (Debian 12's) has neither
// std::jthread nor std::make_unique_for_overwrite.
#pragma once

#include <cstddef>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace slova {

// A thread joined when it goes, as std::jthread is; no stop token: the
// workers are told to stop through their own state.
class JoiningThread {
public:
    template <class F, class... Args>
    explicit JoiningThread(F&& f, Args&&... args) : thread_(std::forward<F>(f), std::forward<Args>(args)...) {}
    JoiningThread(JoiningThread&&) noexcept = default;
    JoiningThread& operator=(JoiningThread&& other) noexcept {
        join();
        thread_ = std::move(other.thread_);
        return *this;
    }
    ~JoiningThread() { join(); }

private:
    void join() noexcept {
        if (thread_.joinable()) thread_.join();
    }
    std::thread thread_;
};

// An array of n elements left uninitialised, as make_unique_for_overwrite
// gives: a buffer about to be filled is not zeroed first.
template <class T>
    requires std::is_unbounded_array_v<T> && std::is_trivially_default_constructible_v<std::remove_extent_t<T>>
std::unique_ptr<T> make_unique_uninitialized(std::size_t n) {
    return std::unique_ptr<T>(new std::remove_extent_t<T>[n]);
}

}  // namespace slova
