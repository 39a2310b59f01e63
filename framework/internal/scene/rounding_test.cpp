/*
 * Compares the saturating floor and ceiling conversions with hand-worked results at the edges,
 * then with the standard functions over a range of small values.
 */
#include "framework/internal/scene/rounding.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace vesk::scene::internal {
namespace {

// The quick path below 2^52 must agree with std::floor and std::ceil, and the
// rest must saturate as SaturateInt64 does.
TEST(Rounding, FloorAndCeil) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr int64_t kLimit = int64_t{1} << 61;
  struct Case {
    double v;
    int64_t floor, ceil;
  };
  // The values around 4503599627370496 (2^52) sit on both sides of the switch between the quick
  // path and the library calls. Just below it, halves can still be represented, so the correction
  // by one is tested there as well.
  const std::vector<Case> cases = {
      {0.0, 0, 0},
      {-0.0, 0, 0},
      {0.5, 0, 1},
      {-0.5, -1, 0},
      {2.0, 2, 2},
      {-3.0, -3, -3},
      {-2.25, -3, -2},
      {1e-300, 0, 1},
      {-1e-300, -1, 0},
      {4503599627370495.5, 4503599627370495, 4503599627370496},
      {-4503599627370495.5, -4503599627370496, -4503599627370495},
      {4503599627370496.0, 4503599627370496, 4503599627370496},
      {-4503599627370497.0, -4503599627370497, -4503599627370497},
      {1e30, kLimit, kLimit},
      {-1e30, -kLimit, -kLimit},
      {kInf, kLimit, kLimit},
      {-kInf, -kLimit, -kLimit},
      {std::nan(""), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloorInt64(c.v), c.floor) << c.v;
    EXPECT_EQ(CeilInt64(c.v), c.ceil) << c.v;
  }
  // Steps of 0.125 are exact in binary, so the loop lands on whole numbers as well as the
  // fractions between them, on both sides of zero.
  for (double v = -70.0; v <= 70.0; v += 0.125) {
    EXPECT_EQ(FloorInt64(v), static_cast<int64_t>(std::floor(v))) << v;
    EXPECT_EQ(CeilInt64(v), static_cast<int64_t>(std::ceil(v))) << v;
  }
}

}  // namespace
}  // namespace vesk::scene::internal
