// What a count leaves behind once the text is over, freed on a thread of its
// own while the report is written. The partitions' tables hold every word a
// second time, and giving all that memory back took the one thread left
// some tens of milliseconds before it could write a byte.
#pragma once

#include <optional>
#include <vector>

#include "std_compat.hpp"
#include "table.hpp"

namespace slova {

class Disposal {
public:
    Disposal() = default;
    Disposal(const Disposal&) = delete;
    Disposal& operator=(const Disposal&) = delete;
    ~Disposal() { wait(); }

    // Frees `tables` on a thread of its own, or here where none can be had.
    void free(std::vector<Table>&& tables) noexcept;
    // Returns once everything given is freed.
    void wait() noexcept;

private:
    std::vector<Table> tables_;
    std::optional<JoiningThread> thread_;
};

}  // namespace slova
