#include <algorithm>
#include <cstring>

#include "sys.hpp"

namespace slova::sys {

// Made in place, not in a string: the failure to tell may be that memory ran out.
void print_error(std::string_view what, int err) {
    char line[512];
    std::size_t n = 0;
    const auto add = [&](std::string_view s) {
        const std::size_t k = std::min(s.size(), sizeof line - 1 - n);
        std::memcpy(line + n, s.data(), k);
        n += k;
    };
    add("slova: ");
    if (!what.empty()) {
        add(what);
        add(": ");
    }
    add(err == input_is_output ? "input file is output file" : reason(err));
    line[n++] = '\n';
    // Nothing is left to tell a failure of standard error to.
    (void)write_all(standard_error(), {line, n});
}

}  // namespace slova::sys
