/*
 * Checks the date reader and writer against tables of literal cases: the three accepted layouts,
 * near misses that must be refused, and times at and before the epoch. The writer's results are
 * also parsed again, so the two functions are held to each other as well as to the expected text.
 */
#include "framework/base/http_date.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Day 9075 since the epoch plus 31777 seconds (8 * 3600 + 49 * 60 + 37).
constexpr int64_t k1994 = 784111777;  // 1994-11-06T08:49:37Z

TEST(HttpDate, ReadsTheThreeForms) {
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  };
  const Case kCases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", k1994},
      {"Sunday, 06-Nov-94 08:49:37 GMT", k1994},
      {"Sun Nov  6 08:49:37 1994", k1994},
      {"Sun Nov 16 08:49:37 1994", k1994 + 10 * 86400},
      {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
      {"Thursday, 01-Jan-37 00:00:00 GMT", 2114380800},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
      {"Wed, 31 Dec 1969 23:59:60 GMT", -1},
      {"Tue, 29 Feb 2028 12:00:00 GMT", 1835438400},
      // The day name is not held against the date.
      {"Mon, 06 Nov 1994 08:49:37 GMT", k1994},
      {"Sun, 29 Feb 2027 12:00:00 GMT", std::nullopt},
      {"Sun, 31 Apr 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
      {"sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov +994 08:49:37 GMT", std::nullopt},
      {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
      {"784111777", std::nullopt},
      {"", std::nullopt},
  };
  // EXPECT_EQ lets the loop go on after a failure, and the streamed text tells which row failed.
  for (const auto& c : kCases) EXPECT_EQ(ParseHttpDate(c.text), c.want) << c.text;
}

TEST(HttpDate, WritesTheFixedForm) {
  struct Case {
    int64_t t;
    const char* want;
  };
  const Case kCases[] = {
      {k1994, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
      {1835438400, "Tue, 29 Feb 2028 12:00:00 GMT"},
      {INT64_MAX, "Fri, 31 Dec 9999 23:59:59 GMT"},
      {INT64_MIN, "Mon, 01 Jan 0001 00:00:00 GMT"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FormatHttpDate(c.t), c.want) << c.t;
    // Out-of-range input comes back as the nearest limit, not as itself: INT64_MAX is written as
    // the last second of 9999 and reads back as 253402300799.
    EXPECT_EQ(ParseHttpDate(FormatHttpDate(c.t)), std::clamp<int64_t>(c.t, -62135596800, 253402300799)) << c.t;
  }
}

}  // namespace
}  // namespace vesk
