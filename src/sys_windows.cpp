#include "sys.hpp"

#include <bit>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

namespace slova::sys {

int errno_of(unsigned long win32_error, const char* path) {
    switch (win32_error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: {
        // Win32 refuses to open a directory as a file with "access denied".
        const DWORD attributes = path != nullptr ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
        return EACCES;
    }
    // Another program has the file open without sharing it, has locked
    // part of it, or has it mapped (no cut then): the user must learn it is
    // in use, not that rights are missing.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return EBUSY;
    case ERROR_CANT_RESOLVE_FILENAME:  // a symbolic link that leads back to itself
        return ELOOP;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
        return EPIPE;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    default:
        return EIO;
    }
}

// The C library here has no words for some of the errno values above
// (ELOOP) and its own for others: the reasons are given as elsewhere.
const char* reason(int err) {
    switch (err) {
    case ENOENT: return "No such file or directory";
    case EIO: return "Input/output error";
    case EBADF: return "Bad file descriptor";
    case ENOMEM: return "Cannot allocate memory";
    case EACCES: return "Permission denied";
    case EBUSY: return "Device or resource busy";
    case EISDIR: return "Is a directory";
    case EMFILE: return "Too many open files";
    case EFBIG: return "File too large";
    case ENOSPC: return "No space left on device";
    case EPIPE: return "Broken pipe";
    case ELOOP: return "Too many levels of symbolic links";
    default: return std::strerror(err);
    }
}

namespace {

Opened open_file(const char* path, DWORD access, DWORD disposition, DWORD flags = 0) {
    const HANDLE h = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {nullptr, errno_of(GetLastError(), path)};
    return {h, 0};
}

DWORD chunk_of(std::size_t n) {
    return static_cast<DWORD>(n < std::numeric_limits<DWORD>::max() ? n : std::numeric_limits<DWORD>::max());
}

// What a read finishes on: a handle that several threads read at once
// cannot itself tell whose read is done. One a read, not one a thread: a
// thread_local object with a destructor, under mingw-w64's emulated
// thread-local storage, was destroyed after its storage was freed as the
// thread ended.
class ReadEvent {
public:
    ReadEvent() : h_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ReadEvent(const ReadEvent&) = delete;
    ReadEvent& operator=(const ReadEvent&) = delete;
    ~ReadEvent() {
        if (h_ != nullptr) CloseHandle(h_);
    }
    HANDLE get() const noexcept { return h_; }

private:
    HANDLE h_;
};

// Up to `n` bytes at `offset` of a handle opened for asynchronous reads.
std::int64_t read_from(File f, void* buf, std::size_t n, std::uint64_t offset, int& err) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const ReadEvent done;
    at.hEvent = done.get();
    if (at.hEvent == nullptr) {
        err = errno_of(GetLastError());
        return -1;
    }
    DWORD got = 0;
    if ((ReadFile(f, buf, chunk_of(n), nullptr, &at) || GetLastError() == ERROR_IO_PENDING) &&
        GetOverlappedResult(f, &at, &got, TRUE))
        return got;
    const DWORD e = GetLastError();
    if (e == ERROR_HANDLE_EOF || e == ERROR_BROKEN_PIPE) return 0;  // a pipe's writer gone: the end too
    err = errno_of(e);
    return -1;
}

// The path as the system has it, links followed; only compared, never
// shown. Its volume by drive letter, or, where it has none, by its device
// name (wine has no device name for a file system it gives no serial); a
// file gives the same kind each time. Empty where the system cannot say.
std::string final_path_of(File f) {
    for (const DWORD volume : {VOLUME_NAME_DOS, VOLUME_NAME_NT}) {
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = GetFinalPathNameByHandleW(f, path.data(), static_cast<DWORD>(path.size()),
                                                      FILE_NAME_NORMALIZED | volume);
            if (n == 0) break;
            if (n < path.size()) {
                path.resize(n);
                return {reinterpret_cast<const char*>(path.data()), path.size() * sizeof(wchar_t)};
            }
            path.resize(n);  // the room needed
        }
    }
    return {};
}

}  // namespace

// For asynchronous reads, which unlike reads at an offset on an ordinary
// handle do not move its file pointer: read_at() leaves alone the position
// read() goes on from.
Opened open_read(const char* path) { return open_file(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OVERLAPPED); }

Opened open_write(const char* path) { return open_file(path, GENERIC_WRITE, OPEN_ALWAYS); }

int info(File f, Info& out) {
    out = {};
    if (GetFileType(f) != FILE_TYPE_DISK) return 0;
    BY_HANDLE_FILE_INFORMATION file{};
    if (!GetFileInformationByHandle(f, &file)) return errno_of(GetLastError());
    out.regular = (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    out.size = std::uint64_t{file.nFileSizeHigh} << 32 | file.nFileSizeLow;
    out.device = file.dwVolumeSerialNumber;
    out.node = std::uint64_t{file.nFileIndexHigh} << 32 | file.nFileIndexLow;
    out.links = file.nNumberOfLinks;
    if (out.device == 0 || out.node == 0) out.final_path = final_path_of(f);
    return 0;
}

// The position is the handle's file pointer, moved here by hand: the system
// moves it for no asynchronous read. A pipe has none, and reads in order.
std::int64_t read(File f, void* buf, std::size_t n, int& err) {
    LARGE_INTEGER at{};
    const bool seekable = SetFilePointerEx(f, LARGE_INTEGER{}, &at, FILE_CURRENT) != 0;
    const std::int64_t got = read_from(f, buf, n, seekable ? static_cast<std::uint64_t>(at.QuadPart) : 0, err);
    if (got > 0 && seekable) {
        at.QuadPart += got;
        if (!SetFilePointerEx(f, at, nullptr, FILE_BEGIN)) {
            err = errno_of(GetLastError());
            return -1;
        }
    }
    return got;
}

std::int64_t read_at(File f, void* buf, std::size_t n, std::uint64_t offset, int& err) {
    return read_from(f, buf, n, offset, err);
}

int write_all(File f, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD put = 0;
        if (!WriteFile(f, bytes.data(), chunk_of(bytes.size()), &put, nullptr)) return errno_of(GetLastError());
        bytes.remove_prefix(put);
    }
    return 0;
}

int truncate(File f, std::uint64_t length) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFilePointerEx(f, at, nullptr, FILE_BEGIN) || !SetEndOfFile(f)) return errno_of(GetLastError());
    return 0;
}

int clear(File f, std::uint64_t, bool& kept) {
    kept = false;
    return truncate(f, 0);
}

int lock(File f) {
    OVERLAPPED whole{};
    if (LockFileEx(f, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) return 0;
    const DWORD e = GetLastError();
    return e == ERROR_NOT_SUPPORTED || e == ERROR_INVALID_FUNCTION ? 0 : errno_of(e);
}

Opened duplicate(File f) {
    HANDLE copy = nullptr;
    const HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, f, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return {nullptr, errno_of(GetLastError())};
    return {copy, 0};
}

int close(File f) { return CloseHandle(f) ? 0 : errno_of(GetLastError()); }

File standard_output() { return GetStdHandle(STD_OUTPUT_HANDLE); }
File standard_error() { return GetStdHandle(STD_ERROR_HANDLE); }

void prepare_process() {}

std::uint64_t random_seed() noexcept {
    std::uint64_t seed = 0;
    if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&seed), sizeof seed, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0)
        return seed;
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return static_cast<std::uint64_t>(now.QuadPart) ^ reinterpret_cast<std::uintptr_t>(&seed) ^ GetCurrentProcessId();
}

unsigned usable_cpus() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
}

}  // namespace slova::sys
