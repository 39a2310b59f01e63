/*
 * Checks how counts of seconds, nanoseconds and file-time ticks become instants, and what happens
 * past the ends of the clock's range. Results go through NanosOf, so they compare as exact
 * integers with values worked out by hand. UnixTime must give none out of range, while the clamped
 * forms must land on the clock's two end instants, so those tests compare the overloads with each
 * other.
 */
#include "framework/base/wall_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk {
namespace {

using std::chrono::system_clock;

int64_t NanosOf(system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

TEST(UnixTime, HeldInstantsAndTheYearsBeyond) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t seconds, nanoseconds;
    std::optional<int64_t> want;  // nanoseconds since 1970
  };
  // {10, -1} folds to 9 s and 999999999 ns. 9223372036 s alone would fit in 64 bits of
  // nanoseconds, but UnixTime refuses that second because a fraction above .854775807 would
  // overflow.
  const Case kCases[] = {
      {0, 0, 0},
      {784111777, 0, 784111777000000000},
      {784111777, 250, 784111777000000250},
      {-1, 0, -1000000000},
      {-1, 999999999, -1},
      {10, -1, 9999999999},
      {0, 2500000000, 2500000000},
      {0, -2500000000, -2500000000},
      // 2262-04-11, about the last day the clock holds, and the first beyond it.
      {9223286400, 0, 9223286400000000000},
      {9223372036, 0, std::nullopt},
      {32503680000, 0, std::nullopt},   // 3000-01-01
      {156630364800, 0, std::nullopt},  // 6933-06-06
      {-9223372036, 0, std::nullopt},
      {kMax, 0, std::nullopt},
      {kMin, 0, std::nullopt},
      {9223372035, 854775807, 9223372035854775807},
      {0, kMax, std::nullopt},
      {0, kMin, std::nullopt},
      {kMax, kMin, std::nullopt},
      {kMin, kMax, std::nullopt},
  };
  for (const Case& c : kCases) {
    const auto t = UnixTime(c.seconds, c.nanoseconds);
    // ASSERT rather than EXPECT: were only |t| set, reading *c.want below would be undefined.
    ASSERT_EQ(t.has_value(), c.want.has_value()) << c.seconds << " " << c.nanoseconds;
    if (t) {
      EXPECT_EQ(NanosOf(*t), *c.want) << c.seconds << " " << c.nanoseconds;
    }
  }
}

TEST(ClampedUnixTime, KeepsFractionsAndClampsToTheClock) {
  EXPECT_EQ(NanosOf(ClampedUnixTime(1.5)), 1500000000);
  // floor gives -1, leaving a fraction of 0.75: -1 s + 750000000 ns.
  EXPECT_EQ(NanosOf(ClampedUnixTime(-0.25)), -250000000);
  EXPECT_EQ(NanosOf(ClampedUnixTime(std::nan(""))), 0);
  const auto last = ClampedUnixTime(253402300799.0);  // 9999-12-31T23:59:59Z
  EXPECT_EQ(last, ClampedUnixTime(std::numeric_limits<double>::infinity()));
  EXPECT_GT(last, ClampedUnixTime(9.2e9));
  EXPECT_GT(last, ClampedUnixTime(4102444800.0));  // 2100
  const auto first = ClampedUnixTime(-std::numeric_limits<double>::infinity());
  EXPECT_LT(first, ClampedUnixTime(-9.2e9));

  // A double near 784111777 has steps of about 119 ns and could not carry these 250 ns exactly.
  EXPECT_EQ(NanosOf(ClampedUnixTime(int64_t{784111777}, 250)), 784111777000000250);
  EXPECT_EQ(ClampedUnixTime(int64_t{32503680000}, 0), last);
  // Clamping drops the nanoseconds too, so this equals |last| exactly.
  EXPECT_EQ(ClampedUnixTime(std::numeric_limits<int64_t>::max(), 999999999), last);
  EXPECT_EQ(ClampedUnixTime(std::numeric_limits<int64_t>::min(), 0), first);
}

TEST(ClampedFileTime, CountsFrom1601InTicks) {
  constexpr int64_t k1970 = 116444736000000000;  // 1970 in ticks after 1601
  struct Case {
    int64_t ticks;
    int64_t want_nanos;
  } kCases[] = {
      {k1970, 0},
      {k1970 + 15'000'000, 1'500'000'000},
      {k1970 + 1, 100},
      {k1970 - 1, -100},
  };
  // One tick before 1970 splits into -1 s and 9999999 ticks, or 999999900 ns, which makes -100 ns.
  for (const Case& c : kCases) EXPECT_EQ(NanosOf(ClampedFileTime(c.ticks)), c.want_nanos) << c.ticks;
  // Beyond the clock's range a file still counts as the newest, or the oldest.
  EXPECT_EQ(ClampedFileTime(std::numeric_limits<int64_t>::max()),
            ClampedUnixTime(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(ClampedFileTime(0), ClampedUnixTime(-std::numeric_limits<double>::infinity()));
}

}  // namespace
}  // namespace vesk
