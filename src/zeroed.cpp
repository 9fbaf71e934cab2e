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
constexpr std::size_t huge_page = std::size_t{2} << 20;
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
    if (bytes >= huge_page) {
        // Over-allocate to cut out a block aligned to the huge page size.
        const std::size_t span = bytes + huge_page;
        void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) out_of_memory();
        const auto start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (start + huge_page - 1) & ~(huge_page - 1);
        if (aligned > start) ::munmap(raw, aligned - start);
        // The tail from the page after the block's end: one cut inside a page
        // is refused, and would leave the whole tail mapped for good.
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const std::uintptr_t tail = (aligned + bytes + page - 1) & ~(page - 1);
        if (start + span > tail) ::munmap(reinterpret_cast<void*>(tail), start + span - tail);
        p_ = reinterpret_cast<void*>(aligned);
        mapped_ = true;
        ::madvise(p_, bytes, MADV_HUGEPAGE);  // advice only: small pages still work
        return;
    }
#endif
    p_ = std::calloc(bytes, 1);
    if (p_ == nullptr && bytes != 0) out_of_memory();
}

Zeroed::Zeroed(std::size_t bytes, Written) : Zeroed(bytes) {
    if (bytes == 0) return;
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (::madvise(p_, bytes, MADV_POPULATE_WRITE) == 0) return;
#endif
    // Where the system cannot populate (or calloc gave pages not yet
    // touched): written now, which faults each page in writable.
    std::memset(p_, 0, bytes);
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
