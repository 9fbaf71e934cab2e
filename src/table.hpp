// The distinct-word table: every distinct word once, in order of first
// appearance, stored in the form of its first occurrence.
#pragma once

#include <boost/unordered/unordered_flat_set.hpp>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "arena.hpp"
#include "fold.hpp"

namespace slova {

class Table {
public:
    // Enters `slovo` unless an equal word is already there.
    void add(std::string_view slovo);

    // The entries in order of first appearance.
    std::span<const std::string_view> s() const noexcept { return s_; }
    // How many entries are in use.
    std::size_t j() const noexcept { return s_.size(); }

    // Releases the stored words; the table is empty afterwards.
    void del() noexcept;

private:
    std::vector<std::string_view> s_;
    boost::unordered_flat_set<std::string_view, FoldHash, FoldEqual> index_;
    Arena words_;
};

}  // namespace slova
