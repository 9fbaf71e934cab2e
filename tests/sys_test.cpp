#include "sys.hpp"

#include <gtest/gtest.h>

namespace slova {
namespace {

// The hash seed comes from the system's random source, never a constant.
TEST(Sys, RandomSeedsDiffer) { EXPECT_NE(sys::random_seed(), sys::random_seed()); }

}  // namespace
}  // namespace slova
