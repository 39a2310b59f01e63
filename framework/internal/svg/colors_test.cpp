/*
 * Exercises colour parsing from whole values down to the argument splitter. Tables of accepted and
 * rejected texts go through parseColor, which reaches the hex, rgb, hsl and name paths. Separate
 * tests pin the size of the name table and the fields that colorArgs returns.
 */
#include "framework/internal/svg/colors.h"

#include <cmath>

#include <gtest/gtest.h>

namespace vesk::svg {
namespace {

void expectColor(std::optional<rgba> got, rgba want, const char* what) {
  // Leaves the helper on a failed parse, so the lines below never dereference an empty optional.
  ASSERT_TRUE(got) << what;
  // A tolerance is needed because some hues go through inexact factors, such as radians to
  // degrees.
  EXPECT_NEAR(got->r, want.r, 1e-9) << what;
  EXPECT_NEAR(got->g, want.g, 1e-9) << what;
  EXPECT_NEAR(got->b, want.b, 1e-9) << what;
  EXPECT_NEAR(got->a, want.a, 1e-9) << what;
}

TEST(ParseColor, Valid) {
  struct Case {
    const char* in;
    rgba want;
  };
  const Case kCases[] = {
      {"#F0A", {1, 0, 170 / 255.0, 1}},
      {"#ff00aa", {1, 0, 170 / 255.0, 1}},
      {"#ff00aa80", {1, 0, 170 / 255.0, 128 / 255.0}},
      {"#0008", {0, 0, 0, 136 / 255.0}},
      {"RED", {1, 0, 0, 1}},
      {"  red  ", {1, 0, 0, 1}},
      {"rebeccapurple", {0x66 / 255.0, 0x33 / 255.0, 0x99 / 255.0, 1}},
      {"transparent", {0, 0, 0, 0}},
      {"rgb(255 0 0 / 50%)", {1, 0, 0, 0.5}},
      {"rgba(255, 0, 0, 0.5)", {1, 0, 0, 0.5}},
      {"RGB(100%, 50%, 0%)", {1, 0.5, 0, 1}},
      {"rgb(300, -5, 0)", {1, 0, 0, 1}},
      {"rgb(0,0,0,2)", {0, 0, 0, 1}},
      {"red icc-color(foo, 1)", {1, 0, 0, 1}},
      {"hsl(120, 100%, 50%)", {0, 1, 0, 1}},
      {"hsl(-120deg 100% 50%)", {0, 0, 1, 1}},
      {"hsl(0.5turn, 100%, 50%)", {0, 1, 1, 1}},
      {"hsla(200grad 100% 50% / 25%)", {0, 1, 1, 0.25}},
      {"hsl(3.141592653589793rad, 100%, 50%)", {0, 1, 1, 1}},
      {"hsl(0, 0%, 100%, 0.5)", {1, 1, 1, 0.5}},
  };
  for (const auto& c : kCases) expectColor(parseColor(c.in), c.want, c.in);
}

TEST(ParseColor, Invalid) {
  // The last two hues overflow when converted to degrees: 1e308 * 360 exceeds the range of a
  // double.
  const char* kCases[] = {"",           "#12345",        "#123456789",  "#ggg",          "rgb (255,0,0)",
                          "rgb(1,2)",   "rgb(1,2,3,4,5)", "rgb(1 2 / 3)", "rgb(1/2/3)",   "foo(1,2,3)",
                          "redd",       "hsl(120, 100, 50)", "rgb(a,b,c)", "icc-color(x)", "url(#a)",
                          "rgb(1e400,0,0)", "#",         "hsl(1e308turn, 100%, 50%)", "hsl(1e307rad 50% 50%)"};
  for (const char* c : kCases) EXPECT_FALSE(parseColor(c)) << c;
}

TEST(NamedColors, TableIsComplete) {
  // A repeated key would be dropped silently by the map, so the count catches duplicates as well
  // as missing names.
  EXPECT_EQ(namedColorCount(), 148u);
  EXPECT_EQ(namedColor("darkgrey"), namedColor("darkgray"));
  EXPECT_EQ(namedColor("lightgoldenrodyellow"), 0xFAFAD2u);
  EXPECT_EQ(namedColor("mediumspringgreen"), 0x00FA9Au);
  EXPECT_FALSE(namedColor("transparent"));
}

TEST(ColorArgs, Forms) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(colorArgs("1, 2, 3"), (V{"1", "2", "3"}));
  EXPECT_EQ(colorArgs("1 2 3/4"), (V{"1", "2", "3", "4"}));
  EXPECT_EQ(colorArgs("1,,2"), (V{"1", "2"}));
  // The slash is the second field here, not the fourth, so the list is refused.
  EXPECT_FALSE(colorArgs("1 / 2 3"));
}

}  // namespace
}  // namespace vesk::svg
