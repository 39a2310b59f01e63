/*
 * Pins the edges of the number parsers: the limits of the target type, signs, stray text around
 * the digits and values too large to hold. Most cases are tables of input and expected result.
 */
#include "framework/base/numbers.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(ParseInt, Table) {
  struct Case {
    const char* in;
    bool ok;
    int64_t want;
  };
  constexpr Case kCases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"+7", true, 7},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"+-1", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"12abc", false, 0},
  };
  for (const auto& c : kCases) {
    auto r = ParseInt<int64_t>(c.in);
    // Stops the test on a mismatch, since the lines below read the value or the error that c.ok
    // promises.
    ASSERT_EQ(r.has_value(), c.ok) << c.in;
    if (c.ok) EXPECT_EQ(*r, c.want) << c.in;
    else EXPECT_EQ(r.error().Code(), ErrorCode::kInvalidArgument) << c.in;
  }
}

TEST(ParseInt, RangeOfTheTargetType) {
  EXPECT_EQ(*ParseInt<uint8_t>("255"), 255);
  EXPECT_EQ(ParseInt<uint8_t>("256").error().Message(), "number \"256\" out of range");
  // For an unsigned type std::from_chars does not accept a minus sign, so this is an error and not
  // 4294967295.
  EXPECT_FALSE(ParseInt<uint32_t>("-1"));
  EXPECT_EQ(*ParseInt<int>("ff", 16), 255);
}

TEST(ParseIntPrefix, StopsAtTheFirstNonDigit) {
  size_t used = 0;
  EXPECT_EQ(*ParseIntPrefix<int>("1920x1080", &used), 1920);
  EXPECT_EQ(used, 4u);
  EXPECT_FALSE(ParseIntPrefix<int>("x1", &used));
  // The whole run of digits is read before the range is judged, so 99999 fails for int16_t instead
  // of stopping at 9999.
  EXPECT_FALSE(ParseIntPrefix<int16_t>("99999 OK", &used));
}

TEST(ParseDigits, RefusesSignsThatParseIntTakes) {
  EXPECT_EQ(*ParseDigits<int64_t>("0123"), 123);
  // The first four fail the check of the first character; "1 " and 2^63 pass it and are refused by
  // ParseInt.
  for (const char* bad : {"+1", "-1", "", " 1", "1 ", "9223372036854775808"})
    EXPECT_FALSE(ParseDigits<int64_t>(bad)) << bad;
}

TEST(ParseDouble, Table) {
  EXPECT_DOUBLE_EQ(*ParseDouble("1.5"), 1.5);
  EXPECT_DOUBLE_EQ(*ParseDouble("-2e3"), -2000);
  EXPECT_DOUBLE_EQ(*ParseDouble("+0.25"), 0.25);
  EXPECT_TRUE(std::isinf(*ParseDouble("inf")));
  EXPECT_FALSE(ParseDouble("1e999"));
  EXPECT_FALSE(ParseDouble("1.5s"));
  EXPECT_FALSE(ParseDouble(""));
}

TEST(TruncInt64, OutsideNumbersNeverLeaveTheRange) {
  const struct {
    double in;
    int64_t want;
  } kCases[] = {
      {2.9, 2},
      {-2.9, -2},
      {1e300, 9'000'000'000'000'000'000},
      {-1e300, -9'000'000'000'000'000'000},
      {std::numeric_limits<double>::infinity(), 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  // 1e300 is clamped to 9e18, which is below the int64_t limit of about 9.22e18, so the cast stays
  // defined.
  for (const auto& c : kCases) EXPECT_EQ(TruncInt64(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace vesk
