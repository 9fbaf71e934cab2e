// The bytes of the two totals. Every line ends in CR LF, as DOS text does;
// numbers are plain decimal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace slova {

inline constexpr std::string_view line_end = "\r\n";

// The two total lines, as shown on standard output.
std::string totals(std::uint64_t words, std::uint64_t distinct);

// What follows the word list in text.out: two empty lines, then the totals.
std::string file_totals(std::uint64_t words, std::uint64_t distinct);

}  // namespace slova
