#include "zeroed.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "reserve.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace slova {

namespace {
constexpr std::size_t mapped_from = std::size_t{2} << 20;
}

#if defined(SLOVA_REFUSE_HOOK)
// Only in a test program built with this file: whether to refuse `bytes`,
// as a system out of memory would.
namespace test {
bool refused(std::size_t bytes) noexcept;
}
#endif

Zeroed::Zeroed(std::size_t bytes) : bytes_(bytes) {
#if defined(SLOVA_REFUSE_HOOK)
    if (test::refused(bytes)) out_of_memory();
#endif
#if defined(__linux__)
    if (bytes >= mapped_from) {
        // Mapped, not from the heap: given back whole when freed, and never
        // zeroed twice. Not asked onto huge pages, though a table is probed
        // at random: where the memory processes free goes back to a
        // hypervisor, a huge page must first come back from it, which can
        // cost more than the table saves on its probes, while small pages
        // come from what the system keeps. A system that puts all large
        // mappings on huge pages still does.
        void* raw = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) out_of_memory();
        p_ = raw;
        mapped_ = true;
        return;
    }
#endif
    p_ = std::calloc(bytes, 1);
    if (p_ == nullptr && bytes != 0) out_of_memory();
}

Zeroed::Zeroed(std::size_t bytes, Written) : Zeroed(bytes) { written(0, bytes); }

void Zeroed::written(std::size_t from, std::size_t bytes) noexcept {
    if (bytes == 0) return;
    char* const begin = static_cast<char*>(p_) + from;
#if defined(__linux__)
    // Whole pages only; those at the ends, which a neighbouring part may
    // share, are written below, byte by byte of this part's own. A page of
    // a fresh mapping comes zeroed at its first write: one byte of each is
    // written, not all. Not asked of the system for the whole range at once
    // (MADV_POPULATE_WRITE), which holds the process's memory map meanwhile:
    // other threads' mappings wait on it, and their populates behind those,
    // so that on 15 threads it took as long as on one.
    static const std::uintptr_t page = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::uintptr_t>(size) : std::uintptr_t{4096};
    }();
    const auto first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(page - 1);
    if (mapped_ && first < last) {
        std::memset(begin, 0, first - reinterpret_cast<std::uintptr_t>(begin));
        for (std::uintptr_t p = first; p < last; p += page) *reinterpret_cast<volatile char*>(p) = 0;
        std::memset(reinterpret_cast<char*>(last), 0, reinterpret_cast<std::uintptr_t>(begin) + bytes - last);
        return;
    }
#endif
    // From the heap (calloc may give pages not yet touched): written now,
    // which faults each page in writable.
    std::memset(begin, 0, bytes);
}

Zeroed& Zeroed::operator=(Zeroed&& other) noexcept {
    Zeroed gone{std::move(*this)};
    p_ = std::exchange(other.p_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
    mapped_ = other.mapped_;
    return *this;
}

Zeroed::~Zeroed() {
    if (p_ == nullptr) return;
#if defined(__linux__)
    if (mapped_) {
        ::munmap(p_, bytes_);
        return;
    }
#endif
    std::free(p_);
}

}  // namespace slova
