// Memory held back for telling that memory ran out. Throwing std::bad_alloc
// takes memory of its own; the C++ run-time keeps a pool for that, but makes
// it at start, and under a tight enough limit it is missing, when a failed
// allocation would end the run in std::terminate instead of a message.
#pragma once

namespace slova {

// Takes the reserve, and has every failed operator new give it back before
// it throws. False when even the reserve cannot be had.
bool hold_reserve() noexcept;

// Gives the reserve back and throws std::bad_alloc: for memory that is not
// had through operator new.
[[noreturn]] void out_of_memory();

}  // namespace slova
