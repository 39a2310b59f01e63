/*
 * Checks the text parsers and viewBoxTransform on literal inputs, from plain values to malformed
 * and overflowing ones. Each test calls the functions directly and shares no state, so the order
 * of the tests does not matter. In the tables an empty optional stands for text that must be
 * refused.
 */
#include "framework/internal/svg/style.h"

#include <cmath>

#include <gtest/gtest.h>

namespace vesk::svg {
namespace {

// An inch is 96 user units, so 2.54cm, 25.4mm and 101.6q all give 96, and 3pt gives 3 * 96 / 72 =
// 4. Here em and rem are both 16 and ex is 8. Only percentages use ref: 2em is 32 although ref is
// 99.
TEST(ParseLength, Units) {
  struct Case {
    const char* in;
    double ref;
    std::optional<double> want;
  };
  // Blanks around the whole text are dropped, but a unit must be known and touch its number.
  const Case kCases[] = {
      {"12", 0, 12},          {"1in", 0, 96},         {"2.54cm", 0, 96},     {"10%", 300, 30},
      {"2em", 99, 32},        {"2REM", 0, 32},        {"3ex", 0, 24},        {"-3px", 0, -3},
      {"3pt", 0, 4},          {"1pc", 0, 16},         {"25.4mm", 0, 96},     {"101.6q", 0, 96},
      {" 5 ", 0, 5},          {"1 px", 0, std::nullopt}, {"1foo", 0, std::nullopt}, {"px", 0, std::nullopt},
      {"", 0, std::nullopt},  {"1e400px", 0, std::nullopt},
      // Lengths whose units take them past the range of a double.
      {"1e308in", 0, std::nullopt}, {"-1e308cm", 0, std::nullopt}, {"2e307em", 0, std::nullopt},
      {"1e300%", 1e10, std::nullopt},
  };
  for (const auto& c : kCases) {
    auto v = parseLength(c.in, c.ref);
    // Fatal on a mismatch, so *c.want below is never read from an empty optional.
    ASSERT_EQ(v.has_value(), c.want.has_value()) << c.in;
    if (v) {
      EXPECT_NEAR(*v, *c.want, 1e-9) << c.in;
    }
  }
}

TEST(ParseEmAndFontSize, Relative) {
  EXPECT_EQ(parseEm("1.5em", 20), 30);
  EXPECT_EQ(parseEm("50%", 20), 10);
  // Unlike em, rem ignores the font size passed in: 2 * 16 = 32, not 40.
  EXPECT_EQ(parseEm("2rem", 20), 32);
  EXPECT_EQ(parseEm("2EM", 10), 20);
  EXPECT_FALSE(parseEm("em", 10));
  EXPECT_FALSE(parseEm("1e308em", 20));
  // Still too large after the division by 100: 1e306 * 1e10 is past the range of a double.
  EXPECT_FALSE(parseEm("1e308%", 1e10));
  struct Case {
    const char* in;
    double parent;
    std::optional<double> want;
  };
  // larger multiplies the parent's size by 1.2 and smaller divides by it. Keywords are matched by
  // exact case, units are not, so "Large" fails where "2EM" passes. Zero is a valid size, a
  // negative one is not.
  const Case kCases[] = {
      {"larger", 10, 12},  {"smaller", 12, 10}, {"large", 0, 18},  {"xx-small", 0, 9},
      {"Large", 0, std::nullopt}, {"-1px", 0, std::nullopt}, {"2EM", 10, 20}, {"0", 10, 0},
  };
  for (const auto& c : kCases) {
    auto v = parseFontSize(c.in, c.parent);
    ASSERT_EQ(v.has_value(), c.want.has_value()) << c.in;
    if (v) {
      EXPECT_NEAR(*v, *c.want, 1e-9) << c.in;
    }
  }
}

TEST(ParseWeight, KeywordsAndNumbers) {
  struct Case {
    const char* in;
    int parent;
    std::optional<int> want;
  };
  // The relative keywords step by ranges of the parent's weight: bolder takes 300 to 400, 400 to
  // 700 and 600 to 900. Numbers must lie within 1 to 1000, and a fraction is cut off, not rounded.
  const Case kCases[] = {
      {"bolder", 400, 700}, {"bolder", 600, 900},  {"bolder", 300, 400}, {"lighter", 800, 700},
      {"lighter", 500, 100}, {"lighter", 600, 400}, {"1000", 0, 1000},   {"550.9", 0, 550},
      {"1001", 0, std::nullopt}, {"0", 0, std::nullopt}, {"Bold", 0, std::nullopt}, {"normal", 900, 400},
  };
  for (const auto& c : kCases) EXPECT_EQ(parseWeight(c.in, c.parent), c.want) << c.in << " " << c.parent;
}

TEST(ParseOpacity, ClampAndFallback) {
  EXPECT_EQ(parseOpacity("50%", 1), 0.5);
  EXPECT_EQ(parseOpacity("1.5", 0), 1);
  EXPECT_EQ(parseOpacity("-1", 1), 0);
  EXPECT_EQ(parseOpacity("half", 0.25), 0.25);
  EXPECT_EQ(parseOpacity("", 0.25), 0.25);
}

TEST(ParseDashes, Lists) {
  using V = std::vector<double>;
  // An odd list is repeated once so that dashes and gaps pair up; a single 10% of 100 likewise
  // becomes {10, 10}.
  EXPECT_EQ(parseDashes("5 10 15", 0), (V{5, 10, 15, 5, 10, 15}));
  EXPECT_EQ(parseDashes("5,10", 0), (V{5, 10}));
  EXPECT_EQ(parseDashes("10%", 100), (V{10, 10}));
  // A list of zeros, a negative entry or an unreadable one gives a solid stroke; the good entries
  // before it are not kept.
  EXPECT_EQ(parseDashes("0 0", 0), V{});
  EXPECT_EQ(parseDashes("5 -1", 0), V{});
  EXPECT_EQ(parseDashes("none", 0), V{});
  EXPECT_EQ(parseDashes("", 0), V{});
  EXPECT_EQ(parseDashes("5 x", 0), V{});
}

TEST(URLID, References) {
  EXPECT_EQ(urlID("url(#grad)"), "grad");
  EXPECT_EQ(urlID(" url( '#grad' ) "), "grad");
  EXPECT_EQ(urlID("url(\"#grad\")"), "grad");
  // Only references within the document count, so a file name before the "#" gives the empty id.
  EXPECT_EQ(urlID("url(other.svg#grad)"), "");
  EXPECT_EQ(urlID("url()"), "");
  EXPECT_EQ(urlID("URL(#a)"), "");
  EXPECT_EQ(urlID("url(#a"), "");
}

TEST(ParsePaint, Kinds) {
  auto p = parsePaint("url(#g) red");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, paintSpec::kRef);
  EXPECT_EQ(p->id, "g");
  EXPECT_EQ(p->fallback, paintSpec::kColor);
  EXPECT_EQ(p->color, (rgba{1, 0, 0, 1}));
  // A missing fallback and an explicit "none" give the same result.
  EXPECT_EQ(parsePaint("url(#g)")->fallback, paintSpec::kNone);
  EXPECT_EQ(parsePaint("url(#g) none")->fallback, paintSpec::kNone);
  EXPECT_EQ(parsePaint("url(#g) currentcolor")->fallback, paintSpec::kCurrent);
  // currentcolor is matched in any case, while none and the context keywords must be written
  // exactly.
  EXPECT_EQ(parsePaint("CURRENTCOLOR")->kind, paintSpec::kCurrent);
  EXPECT_EQ(parsePaint("none")->kind, paintSpec::kNone);
  EXPECT_EQ(parsePaint("context-fill")->kind, paintSpec::kContextFill);
  EXPECT_EQ(parsePaint("context-stroke")->kind, paintSpec::kContextStroke);
  // Only a colour, none or currentcolor may follow a reference. Anything else makes the whole
  // paint invalid, reference included.
  const char* kInvalid[] = {"url(#g) url(#h)", "url(#g) context-fill", "url(x.svg#g)", "url(#g) bogus",
                            "Context-fill",    "nonsense",             "None"};
  for (const char* c : kInvalid) EXPECT_FALSE(parsePaint(c)) << c;
}

// With one nested call per reference, this input could exhaust the stack and crash the test
// instead of failing an expectation.
TEST(ParsePaint, LongReferenceChainsDoNotRecurse) {
  std::string s;
  for (int i = 0; i < 200000; i++) s += "url(#a) ";
  EXPECT_FALSE(parsePaint(s));
}

TEST(ParseAspect, Forms) {
  struct Case {
    const char* in;
    aspect want;
  };
  // The fields are none, ax, ay and slice, where Min, Mid and Max give 0, 0.5 and 1. A leading
  // "defer" is skipped, and {} is the default that unreadable text falls back to.
  const Case kCases[] = {
      {"xMinYMax slice", {false, 0, 1, true}},
      {"defer none", {true, 0.5, 0.5, false}},
      {"xMaxYMin meet", {false, 1, 0, false}},
      {"xminymax", {}},
      {"", {}},
      {"xMidYMid bogus", {}},
      {"xMidYMidd", {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(parseAspect(c.in), c.want) << c.in;
}

TEST(ParseViewBox, Forms) {
  EXPECT_TRUE(parseViewBox("0,0,24,24"));
  EXPECT_TRUE(parseViewBox(" 0 0 24 24"));
  EXPECT_FALSE(parseViewBox("0 0 24 0"));
  EXPECT_FALSE(parseViewBox("0 0 24"));
  EXPECT_FALSE(parseViewBox("0 0 24 24 1"));
  EXPECT_FALSE(parseViewBox("0 0 -1 24"));
}

TEST(ViewBoxTransform, MeetSliceNone) {
  // meet takes the smaller scale, min(100 / 10, 100 / 20) = 5. The box becomes 50 wide, and half
  // of the spare 50 moves it right by 25.
  EXPECT_EQ(viewBoxTransform(false, false, 0, 0, 10, 20, 0.5, 0.5, 100, 100), (matrix{5, 0, 0, 5, 25, 0}));
  // slice takes the larger scale, 10. The box becomes 200 high, 100 too many, and half of that is
  // cut off at the top.
  EXPECT_EQ(viewBoxTransform(false, true, 0, 0, 10, 20, 0.5, 0.5, 100, 100), (matrix{10, 0, 0, 10, 0, -50}));
  EXPECT_EQ(viewBoxTransform(true, false, 0, 0, 10, 20, 0.5, 0.5, 100, 100), (matrix{10, 0, 0, 5, 0, 0}));
  // The box's origin is scaled as well: -5 * 2 = -10.
  EXPECT_EQ(viewBoxTransform(false, false, 5, 5, 10, 10, 0, 0, 20, 20), (matrix{2, 0, 0, 2, -10, -10}));
  // A box without width has no scale, so the default matrix comes back.
  EXPECT_EQ(viewBoxTransform(false, false, 0, 0, 0, 10, 0, 0, 20, 20), matrix{});
}

}  // namespace
}  // namespace vesk::svg
