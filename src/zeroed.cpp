#include "zeroed.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "reserve.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace slova {

namespace {
constexpr std::size_t mapped_from = std::size_t{2} << 20;

#if defined(__linux__)
// Mappings given up, kept for the next ones: an index that doubles leaves
// its old array, and the arena's blocks that come after can be cut from it.
// Zeroing memory that is there costs a fraction of the system's faulting in
// fresh pages, which on many threads at once slows down further. Up to a
// bound, so that what nothing takes again stays small. Whatever goes back to
// the system goes outside the lock, which every thread making a large block
// takes: unmapping tens of MiB takes milliseconds.
class Kept {
public:
    // `bytes`, whole pages, cut from the smallest kept mapping that has
    // them, or null.
    void* take(std::size_t bytes) noexcept {
        char* p = nullptr;
        Region dropped{};
        {
            std::lock_guard lock{mu_};
            std::size_t best = count_;
            for (std::size_t k = 0; k < count_; ++k)
                if (kept_[k].bytes >= bytes && (best == count_ || kept_[k].bytes < kept_[best].bytes)) best = k;
            if (best == count_) return nullptr;
            Region& r = kept_[best];
            p = r.p;
            const std::size_t rest = r.bytes - bytes;
            total_ -= r.bytes;
            if (rest >= mapped_from) {
                // A mapping of its own from here on.
                r = {p + bytes, rest};
                total_ += rest;
            } else {
                // Too small for any block mapped on its own.
                dropped = {p + bytes, rest};
                r = kept_[--count_];
            }
        }
        if (dropped.bytes != 0) ::munmap(dropped.p, dropped.bytes);
        return p;
    }
    // Unmaps all of them: false if there were none.
    bool give_back() noexcept {
        Region gone[most];
        std::size_t n = 0;
        {
            std::lock_guard lock{mu_};
            n = count_;
            std::copy(kept_, kept_ + n, gone);
            count_ = 0;
            total_ = 0;
        }
        for (std::size_t k = 0; k < n; ++k) ::munmap(gone[k].p, gone[k].bytes);
        return n != 0;
    }
    // Keeps it, or false where that would keep too much.
    bool keep(void* p, std::size_t bytes) noexcept {
        std::lock_guard lock{mu_};
        if (count_ == most || total_ + bytes > most_bytes) return false;
        kept_[count_++] = {static_cast<char*>(p), bytes};
        total_ += bytes;
        return true;
    }

private:
    static constexpr std::size_t most = 64;
    static constexpr std::size_t most_bytes = std::size_t{64} << 20;
    struct Region {
        char* p;
        std::size_t bytes;
    };
    std::mutex mu_;
    Region kept_[most]{};
    std::size_t count_ = 0;
    std::size_t total_ = 0;
};
// Made before anything runs, whatever makes or gives up a block first.
constinit Kept kept;

std::size_t page_size() noexcept {
    static const std::size_t page = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
    }();
    return page;
}

// The pages `bytes` take, or 0 for a size no mapping can have.
std::size_t whole_pages(std::size_t bytes) noexcept {
    const std::size_t page = page_size();
    return bytes > SIZE_MAX - page ? 0 : (bytes + page - 1) / page * page;
}
#endif
}  // namespace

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
        // Mapped, not from the heap: a fresh mapping is never zeroed twice,
        // and one kept whole or in part is zeroed here, its pages there
        // already. Not asked onto huge pages, though a table is probed
        // at random: where the memory processes free goes back to a
        // hypervisor, a huge page must first come back from it, which can
        // cost more than the table saves on its probes, while small pages
        // come from what the system keeps. A system that puts all large
        // mappings on huge pages still does.
        bytes_ = whole_pages(bytes);
        if (bytes_ == 0) out_of_memory();
        if (void* again = kept.take(bytes_)) {
            std::memset(again, 0, bytes);
            p_ = again;
            mapped_ = true;
            return;
        }
        // None is large enough: those kept go back first, so that they never
        // add to the peak that a larger block, as an index doubles, makes;
        // and again where the mapping fails, for those that another thread
        // kept meanwhile.
        (void)kept.give_back();
        const auto map = [&] {
            return ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        };
        void* raw = map();
        if (raw == MAP_FAILED && kept.give_back()) raw = map();
        if (raw == MAP_FAILED) out_of_memory();
        p_ = raw;
        mapped_ = true;
        return;
    }
#endif
    p_ = std::calloc(bytes, 1);
    if (p_ == nullptr && bytes != 0 && give_back_kept()) p_ = std::calloc(bytes, 1);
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
    const std::uintptr_t page = page_size();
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

bool Zeroed::give_back_kept() noexcept {
#if defined(__linux__)
    return kept.give_back();
#else
    return false;
#endif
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

void Zeroed::give_up_for_reuse() noexcept {
#if defined(__linux__)
    if (p_ != nullptr && mapped_ && kept.keep(p_, bytes_)) {
        p_ = nullptr;
        bytes_ = 0;
    }
#endif
    *this = Zeroed{};
}

}  // namespace slova
