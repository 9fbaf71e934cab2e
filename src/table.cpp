#include "table.hpp"

namespace slova {

void Table::add(std::string_view slovo) {
    if (index_.contains(slovo)) return;
    const std::string_view stored = words_.store(slovo);
    index_.insert(stored);
    s_.push_back(stored);
}

void Table::del() noexcept {
    s_.clear();
    s_.shrink_to_fit();
    index_.clear();
    words_.release();
}

}  // namespace slova
