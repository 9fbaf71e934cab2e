/*
 * Builds the closing count lines as byte strings; the file's version is the screen's with two line
 * ends before it, so the two cannot drift apart.
 */
#include "totals.hpp"

#include <charconv>

namespace slova {

namespace {
void append_line(std::string& out, std::string_view label, std::uint64_t n) {
    // 2^64 - 1 has 20 decimal digits, so the conversion always fits.
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out += label;
    out.append(digits, end);
    out += line_end;
}
}  // namespace

std::string totals(std::uint64_t words, std::uint64_t distinct) {
    std::string out;
    append_line(out, "Pocet slov: ", words);
    append_line(out, "Pocet ruznych slov: ", distinct);
    return out;
}

std::string file_totals(std::uint64_t words, std::uint64_t distinct) {
    std::string out{line_end};
    out += line_end;
    out += totals(words, distinct);
    return out;
}

}  // namespace slova
