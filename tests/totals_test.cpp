#include "totals.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace slova {
namespace {

TEST(Report, TotalsArePlainDecimalWithCrLf) {
    EXPECT_EQ(totals(0, 0), "Pocet slov: 0\r\nPocet ruznych slov: 0\r\n");
    EXPECT_EQ(file_totals(4, 2), "\r\n\r\nPocet slov: 4\r\nPocet ruznych slov: 2\r\n");
}

// Counts past 2^31 and 2^32 must not wrap on the way to the report.
TEST(Report, CountsBeyond32Bits) {
    EXPECT_EQ(totals(5368709120ULL, 4294967296ULL),
              "Pocet slov: 5368709120\r\nPocet ruznych slov: 4294967296\r\n");
    EXPECT_EQ(totals(std::numeric_limits<std::uint64_t>::max(), 1),
              "Pocet slov: 18446744073709551615\r\nPocet ruznych slov: 1\r\n");
}

}  // namespace
}  // namespace slova
