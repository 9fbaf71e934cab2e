// Zero-filled memory for the table's slots and the arenas' blocks. Large
// blocks are mapped on their own, on the system's pages, and kept for
// blocks made later once given up.
#pragma once

#include <cstddef>

namespace slova {

class Zeroed {
public:
    Zeroed() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit Zeroed(std::size_t bytes);
    // For memory that is all going to be written, read here and there
    // first: made present and writable at once. A page first read maps the
    // system's zero page, and its first write then flushes the TLB of every
    // processor the process runs on, which on many threads costs more than
    // the writes.
    struct Written {};
    Zeroed(std::size_t bytes, Written);
    // The same for bytes [from, from + bytes) of memory made without it, so
    // that threads can each make their own part present. Safe beside such
    // calls on other parts.
    void written(std::size_t from, std::size_t bytes) noexcept;
    Zeroed(Zeroed&& other) noexcept : p_(other.p_), bytes_(other.bytes_), mapped_(other.mapped_) {
        other.p_ = nullptr;
        other.bytes_ = 0;
    }
    Zeroed& operator=(Zeroed&& other) noexcept;
    Zeroed(const Zeroed&) = delete;
    Zeroed& operator=(const Zeroed&) = delete;
    ~Zeroed();

    void* get() const noexcept { return p_; }

    // Gives the memory up, a block mapped on its own kept, up to a bound,
    // for blocks made later rather than given back to the system.
    void give_up_for_reuse() noexcept;
    // Gives the kept ones back to the system, as memory runs out: false if
    // there were none.
    static bool give_back_kept() noexcept;

private:
    void* p_ = nullptr;
    std::size_t bytes_ = 0;
    bool mapped_ = false;
};

}  // namespace slova
