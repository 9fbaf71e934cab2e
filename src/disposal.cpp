#include "disposal.hpp"

#include <utility>

namespace slova {

void Disposal::free(std::vector<Table>&& tables) noexcept {
    wait();
    tables_ = std::move(tables);
    try {
        thread_.emplace([this] { tables_.clear(); });
    } catch (...) {  // no thread to be had
        tables_.clear();
    }
}

void Disposal::wait() noexcept { thread_.reset(); }

}  // namespace slova
