#include <string>

#include "sys.hpp"

namespace slova::sys {

void print_error(std::string_view what, int err) {
    std::string line = "slova: ";
    if (!what.empty()) {
        line += what;
        line += ": ";
    }
    line += err == input_is_output ? "input file is output file" : reason(err);
    line += '\n';
    // Nothing is left to tell a failure of standard error to.
    (void)write_all(standard_error(), line);
}

}  // namespace slova::sys
