#include "input.hpp"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "fd.hpp"

namespace slova {

int scan_file(const char* path, Scanner& scanner) {
    const int fd = open_safer(path, O_RDONLY | O_NOCTTY);
    if (fd < 0) return errno;

    constexpr std::size_t block_size = 1 << 18;
    const auto block = std::make_unique_for_overwrite<unsigned char[]>(block_size);
    int err = 0;
    for (;;) {
        const ssize_t got = read_retry(fd, block.get(), block_size);
        if (got < 0) {
            err = errno;
            break;
        }
        if (got == 0 || !scanner.feed({block.get(), static_cast<std::size_t>(got)})) break;
    }
    ::close(fd);
    scanner.finish();
    return err;
}

}  // namespace slova
