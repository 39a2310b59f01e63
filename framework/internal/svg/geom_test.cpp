/*
 * Runs the geometry functions on small inputs whose results can be worked out by hand, in tables
 * of cases where the grammar or the number of shapes makes that practical. Text cases go through
 * the scanner, the transform parser or the path parser, and the resulting value, error position,
 * command letters or points are compared with the table. The bounds and flattening tests also
 * build their paths from text, so a parser fault can show up there too. Comparisons are exact
 * where the result must be bit for bit predictable and use a tolerance where sines, roots or
 * rounding come in. The tests share constants and one helper but no state.
 */
#include "framework/internal/svg/geom.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace vesk::svg {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The table separates underflow from overflow: 1e-400 reads as 0 and counts as a number, while
// 1e400 is rejected. An incomplete exponent is left unread, so "1e+" gives 1 and stops at byte 1,
// in front of the e.
TEST(Scanner, NumberGrammar) {
  struct Case {
    const char* in;
    bool ok;
    double want;
    size_t end;  // position after the read; 0 on failure
  };
  const Case kCases[] = {
      {"5.", true, 5, 2},
      {".5", true, 0.5, 2},
      {"-.5", true, -0.5, 3},
      {"+7", true, 7, 2},
      {"-.5e-3x", true, -0.0005, 6},
      {"2em", true, 2, 1},
      {"1e", true, 1, 1},
      {"1e+", true, 1, 1},
      {"1E2", true, 100, 3},
      {"1.5.5", true, 1.5, 3},
      {"-0", true, -0.0, 2},
      {"1e-400", true, 0, 6},
      {"0.0000e99999", true, 0, 12},
      {"1e400", false, 0, 0},
      {"123456789e99999999999", false, 0, 0},
      {"-.", false, 0, 0},
      {".", false, 0, 0},
      {"+", false, 0, 0},
      {"", false, 0, 0},
      {"NaN", false, 0, 0},
      {"Infinity", false, 0, 0},
      {"inf", false, 0, 0},
      {" 1", false, 0, 0},
      {"0x10", true, 0, 1},
      {"1_000", true, 1, 1},
  };
  for (const auto& c : kCases) {
    scanner sc{c.in};
    auto v = sc.number();
    ASSERT_EQ(v.has_value(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(*v, c.want) << c.in;
      // -0.0 == 0.0 holds, so the equality check alone would miss a lost sign on the input "-0".
      EXPECT_EQ(std::signbit(*v), std::signbit(c.want)) << c.in;
    }
    // Checked for failures too: the position must still be 0 after a rejected number, which lets a
    // caller report or retry from the same byte.
    EXPECT_EQ(sc.pos, c.end) << c.in;
  }
}

TEST(Scanner, SkipSepTakesOneComma) {
  scanner sc{" \t, ,1"};
  sc.skipSep();
  // Space, tab, comma and space are consumed, which leaves the position on the second comma at
  // byte 4.
  EXPECT_EQ(sc.pos, 4u);
  // The second comma in a row stops the list, so the 4 behind it is not read, yet the three
  // numbers before it are kept.
  EXPECT_EQ(numbers("1,2 3,,4"), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(numbers(" 0,0,24,24 "), (std::vector<double>{0, 0, 24, 24}));
  EXPECT_TRUE(numbers("x1").empty());
  EXPECT_TRUE(numbers("").empty());
}

TEST(ParseTransform, IdentityOnAnyError) {
  const char* kCases[] = {"",           "   ",           "scale(2) foo(1)",       "translate(1 2 3)",
                          "matrix(1 0 0 1 0 0 7)", "rotate(45", "translate 10", "Scale(2)",
                          "scale(2,,3)", "rotate(1 2)", "scale(2) x", "skewX()"};
  // The comparison is exact because the result must be the untouched default matrix. In "scale(2)
  // foo(1)" the valid scale is thrown away along with the unknown function.
  for (const char* c : kCases) EXPECT_EQ(parseTransform(c), matrix{}) << c;
}

TEST(ParseTransform, Lists) {
  struct Case {
    const char* in;
    point from, want;
  };
  const Case kCases[] = {
      {"translate(10)", {0, 0}, {10, 0}},
      {"translate (10, 5)", {0, 0}, {10, 5}},
      {"translate(10 0) scale(2)", {1, 1}, {12, 2}},
      {"translate(10 0),scale(2)", {1, 1}, {12, 2}},
      {"rotate(90 10 10)", {20, 10}, {10, 20}},
      {"rotate(,90)", {1, 0}, {0, 1}},
      {"scale(2, 3 )", {1, 1}, {2, 3}},
      {"matrix(1 2 3 4 5 6)", {1, 1}, {9, 12}},
      {"skewX(45)", {0, 1}, {1, 1}},
      {"skewY(45)", {1, 0}, {1, 1}},
  };
  for (const auto& c : kCases) {
    // The rightmost transform acts first: for "translate(10 0) scale(2)" the point (1, 1) becomes
    // (2, 2) and then (12, 2). The rotation about (10, 10) takes (20, 10), which lies 10 to the
    // right of the centre, to 10 below it at (10, 20).
    point p = parseTransform(c.in).apply(c.from);
    EXPECT_NEAR(p.x, c.want.x, 1e-9) << c.in;
    EXPECT_NEAR(p.y, c.want.y, 1e-9) << c.in;
  }
}

TEST(Matrix, MulIsOuterTimesInner) {
  matrix outer{2, 0, 0, 2, 0, 0}, inner{1, 0, 0, 1, 5, 0};
  // The inner translation gives (6, 0) and the outer scale doubles it to (12, 0). With the
  // operands swapped the result would be (7, 0).
  point p = outer.mul(inner).apply({1, 0});
  EXPECT_EQ(p, (point{12, 0}));
}

TEST(Matrix, Invert) {
  auto inv = matrix{2, 0, 0, 4, 6, 8}.invert();
  ASSERT_TRUE(inv);
  point p = inv->apply(matrix{2, 0, 0, 4, 6, 8}.apply({3, 5}));
  EXPECT_NEAR(p.x, 3, 1e-12);
  EXPECT_NEAR(p.y, 5, 1e-12);
  const matrix kSingular[] = {{0, 0, 0, 0, 0, 0}, {kNaN, 0, 0, 1, 0, 0}, {1e200, 0, 0, 1e200, 0, 0},
                              {kInf, 0, 0, 1, 0, 0}, {1, 2, 2, 4, 0, 0}};
  // Covers each way to have no usable determinant: zero (1*4 - 2*2 in the last matrix), NaN,
  // infinite input, and finite entries whose product 1e200*1e200 overflows.
  for (const auto& m : kSingular) EXPECT_FALSE(m.invert()) << m.a;
}

TEST(Matrix, Stretch) {
  // The translation of 9 must not count, since only the linear part changes lengths. The extra
  // parentheses keep the commas inside the braces from splitting the macro arguments.
  EXPECT_DOUBLE_EQ((matrix{3, 0, 0, 2, 9, 9}.stretch()), 3);
  EXPECT_NEAR(parseTransform("rotate(30) scale(2 0.5)").stretch(), 2, 1e-12);
  EXPECT_EQ((matrix{0, 0, 0, 0, 1, 1}.stretch()), 0);
}

TEST(Box, UniteIsIEEEAware) {
  // The union spans x from -1 to 1 and y from 0 to 3, so the sizes come from the outer edges and
  // are not sums of the two boxes.
  box b = box{0, 0, 1, 1}.unite({-1, 2, 1, 1});
  EXPECT_EQ(b.x, -1);
  EXPECT_EQ(b.y, 0);
  EXPECT_EQ(b.w, 2);
  EXPECT_EQ(b.h, 3);
  // NaN and signed zero are tried on both sides, because a plain comparison such as a < b ? a : b
  // gives a different answer depending on the operand order.
  EXPECT_TRUE(std::isnan(box{0, 0, 1, 1}.unite({kNaN, 0, 0, 0}).x));
  EXPECT_TRUE(std::isnan(box{kNaN, 0, 1, 1}.unite({0, 0, 0, 0}).x));
  EXPECT_TRUE(std::signbit(box{0.0, 0, 0, 0}.unite({-0.0, 0, 0, 0}).x));
  EXPECT_TRUE(std::signbit(box{-0.0, 0, 0, 0}.unite({0.0, 0, 0, 0}).x));
}

TEST(Box, TransformRotated) {
  box b = box{0, 0, 10, 10}.transform(parseTransform("rotate(45)"));
  // The square's diagonal becomes its width, 10 * sqrt(2), and the corners at (10, 0) and (0, 10)
  // land symmetrically about x = 0.
  EXPECT_NEAR(b.w, 14.1421356, 1e-6);
  EXPECT_NEAR(b.x + b.w / 2, 0, 1e-9);
}

// Spells the commands as letters so that a mismatch is readable. The index string follows the
// numeric values of path::Op and must change with them.
std::string opsOf(const path& p) {
  std::string s;
  for (uint8_t op : p.ops) s += "MLCZ"[op];
  return s;
}

TEST(ParsePath, ErrorsAndOps) {
  struct Case {
    const char* d;
    ptrdiff_t ret;
    const char* ops;
  };
  const Case kCases[] = {
      {"M0 0 L10 0 L10 10 Z", -1, "MLLZ"},
      {"M10 10", -1, "M"},
      {"L10 10", 0, ""},
      {"  L10 10", 2, ""},
      {"M0 0 L10", 8, "M"},
      {"M0 0 Z 5 5", 7, "MZ"},
      {"M0 0 L10 0 Z L5 5", -1, "MLZML"},
      {"M0 0 10 10", -1, "ML"},
      {"M0 0 H5 V5 h1 v1", -1, "MLLLL"},
      {"M0 0 C1 1 2 2 3 3 S4 4 5 5", -1, "MCC"},
      {"M0 0 Q1 1 2 2 T3 3 t1 1", -1, "MCCC"},
      {"M0 0 A0 5 0 0 1 10 0", -1, "ML"},
      {"M0 0 A5 5 0 2 1 10 0", 12, "M"},
      {"M0 0 A5 5 0 0 1 10", 18, "M"},
      {"M0 0 X", 5, "M"},
      {"m1 1 Z z", -1, "MZ"},
      {"", -1, ""},
  };
  for (const auto& c : kCases) {
    path p;
    // A return value of -1 means that everything was read; otherwise it is the byte of the
    // offending item, such as 12 for the arc flag "2", or the text length when a number is missing
    // at the end.
    EXPECT_EQ(parsePathAt(c.d, p), c.ret) << c.d;
    // Commands finished before the error must survive it. The letters also show the rewrites:
    // drawing after Z inserts a new M, an arc with a zero radius becomes L, and a second Z in a
    // row adds nothing.
    EXPECT_EQ(opsOf(p), c.ops) << c.d;
  }
}

TEST(ParsePath, Coordinates) {
  struct Case {
    const char* d;
    std::vector<point> pts;
  };
  const Case kCases[] = {
      {"M0-5L.5.5", {{0, -5}, {0.5, 0.5}}},
      {"m1 1 2 2", {{1, 1}, {3, 3}}},
      {"M10 10 L20 10 Z m5 5", {{10, 10}, {20, 10}, {15, 15}}},
      {"M0 0 L10 0 Z L5 5", {{0, 0}, {10, 0}, {0, 0}, {5, 5}}},
      {"M1 1 h2 v3 H0 V0", {{1, 1}, {3, 1}, {3, 4}, {0, 4}, {0, 0}}},
      // S after L: first control is the current point.
      {"M0 0 L1 0 S2 2 3 0", {{0, 0}, {1, 0}, {1, 0}, {2, 2}, {3, 0}}},
      // S after C reflects the C's second control.
      {"M0 0 C0 1 1 1 1 0 S2 -1 2 0", {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {2, -1}, {2, 0}}},
      {"M0 0 c0 1 1 1 1 0", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
  };
  for (const auto& c : kCases) {
    path p;
    EXPECT_EQ(parsePathAt(c.d, p), -1) << c.d;
    // Points are listed per command, three for a cubic and none for Z. After Z the current point
    // is back at the start of the subpath, so "Z m5 5" moves from (10, 10) to (15, 15).
    EXPECT_EQ(p.pts, c.pts) << c.d;
  }
}

TEST(ParsePath, QuadraticsAndSmoothQuadratics) {
  path p;
  ASSERT_EQ(parsePathAt("M0 0 Q3 3 6 0 T12 0 T18 0", p), -1);
  ASSERT_EQ(p.pts.size(), 10u);
  // Two thirds: a quadratic becomes a cubic by moving each end point that fraction of the way to
  // the control. For Q3 3 from (0, 0) to (6, 0) this gives controls (2, 2) and (4, 2).
  constexpr double k = 0.6666666666666666;
  EXPECT_EQ(p.pts[1], (point{k * 3, k * 3}));
  EXPECT_EQ(p.pts[2], (point{6 + k * (3 - 6), k * 3}));
  // The first T reflects (3, 3) about (6, 0) to (9, -3); the second reflects
  // that computed control about (12, 0) to (15, 3).
  EXPECT_NEAR(p.pts[4].y, k * -3, 1e-12);
  // Point 0 is the move and each cubic adds three points, so index 7 is the first control of the
  // third curve, about (14, 2).
  EXPECT_NEAR(p.pts[7].y, k * 3, 1e-12);
  EXPECT_NEAR(p.pts[7].x, 12 + k * 3, 1e-12);
}

TEST(ParsePath, Arcs) {
  {
    // Radii 1 are scaled up to 5: a half circle in two cubics.
    path p;
    ASSERT_EQ(parsePathAt("M0 0 A1 1 0 0 1 10 0", p), -1);
    EXPECT_EQ(opsOf(p), "MCC");
    // Op 2 is the second cubic, which continues the arc begun by op 1. Point 3 is where the two
    // meet, at the top or bottom of the half circle.
    EXPECT_EQ(p.arcs, (std::vector<int>{2}));
    EXPECT_EQ(p.pts.back(), (point{10, 0}));
    EXPECT_NEAR(p.pts[3].x, 5, 1e-9);
    EXPECT_NEAR(std::fabs(p.pts[3].y), 5, 1e-9);
  }
  {
    // Exactly a quarter turn stays one cubic.
    path p;
    ASSERT_EQ(parsePathAt("M10 0 A10 10 0 0 1 0 10", p), -1);
    EXPECT_EQ(opsOf(p), "MC");
    EXPECT_TRUE(p.arcs.empty());
  }
  {
    path p;
    // The relative end point (0, 0) is the current point itself, so the arc adds no command, not
    // even the line that a zero radius gives elsewhere.
    ASSERT_EQ(parsePathAt("M3 3 a0 0 0 0 1 0 0", p), -1);
    EXPECT_EQ(opsOf(p), "M");
  }
  {
    // Compact flags touching each other and the next number.
    path p;
    // After the rotation 0, the run "1110" must be read as flag 1, flag 1 and x = 10. Reading the
    // flags as ordinary numbers would swallow it whole.
    ASSERT_EQ(parsePathAt("M0 0a5 5 0 1110 0", p), -1);
    EXPECT_EQ(p.pts.back(), (point{10, 0}));
  }
  {
    // Large arc: three quarters of a circle in three cubics.
    path p;
    ASSERT_EQ(parsePathAt("M10 0 A10 10 0 1 0 0 10", p), -1);
    EXPECT_EQ(opsOf(p), "MCCC");
    EXPECT_EQ(p.arcs, (std::vector<int>{2, 3}));
  }
  // Hostile radii never crash and keep the end point exact.
  for (double r : {kNaN, kInf, 1e308, 1e-308}) {
    path p;
    p.moveTo({0, 0});
    p.arcTo(true, false, r, r, 0, 10, 0);
    EXPECT_EQ(p.cur, (point{10, 0})) << r;
  }
}

TEST(ParsePath, ArcRadiiFarFromTheChord) {
  // Radii far beyond the chord bend it by less than a double can tell: the arc
  // keeps to the chord's box. Radii far below it grow to the same half circle
  // as radii of 1 do.
  path unit;
  ASSERT_EQ(parsePathAt("M0 0 A1 1 0 0 1 20 10", unit), -1);
  // The half circle over the same chord serves as the reference box for the tiny radii.
  // Dereferencing relies on the arc having added cubics, without which bounds() has no value.
  const box half = *unit.bounds();
  struct Case {
    const char* d;
    box want;
  };
  const Case kCases[] = {
      {"M0 0 A1e18 1e18 0 0 1 20 10", {0, 0, 20, 10}},
      {"M0 0 A1e20 1e20 0 0 1 20 10", {0, 0, 20, 10}},
      {"M0 0 A1e30 3e30 30 0 1 20 10", {0, 0, 20, 10}},
      {"M0 0 A1e80 1e80 0 0 0 20 10", {0, 0, 20, 10}},
      {"M0 0 A1e200 1e200 0 0 1 20 10", {0, 0, 20, 10}},
      {"M0 0 A1e-200 1e-200 0 0 1 20 10", half},
      {"M0 0 A1e-300 1e-300 0 0 1 20 10", half},
  };
  for (const auto& c : kCases) {
    path p;
    ASSERT_EQ(parsePathAt(c.d, p), -1) << c.d;
    // The end point has to be exact even when the radii are extreme; only the box gets a
    // tolerance.
    EXPECT_EQ(p.cur, (point{20, 10})) << c.d;
    auto b = p.bounds();
    ASSERT_TRUE(b) << c.d;
    EXPECT_NEAR(b->x, c.want.x, 1e-6) << c.d;
    EXPECT_NEAR(b->y, c.want.y, 1e-6) << c.d;
    EXPECT_NEAR(b->w, c.want.w, 1e-6) << c.d;
    EXPECT_NEAR(b->h, c.want.h, 1e-6) << c.d;
  }
}

TEST(Path, RectAndEllipse) {
  path p;
  // Radii of half the width and height leave no straight part, yet the line commands remain. In
  // the next case a zero ry alone is enough to make all corners sharp, despite rx = 3.
  p.rect(0, 0, 10, 4, 5, 2);
  EXPECT_EQ(opsOf(p), "MLCLCLCLCZ");
  // The four sides are kept at zero length.
  EXPECT_EQ(p.pts[0], p.pts[1]);
  path sharp;
  sharp.rect(0, 0, 10, 4, 3, 0);
  EXPECT_EQ(opsOf(sharp), "MLLLZ");
  path e;
  e.lineTo({7, 7});
  e.ellipse(0, 0, 2, 1);
  EXPECT_EQ(opsOf(e), "MLMCCCCZ");
  EXPECT_EQ(e.pts[2], (point{2, 0}));
  // The factor 4/3 * (sqrt(2) - 1) places the control points so that a cubic approximates a
  // quarter circle; here it is multiplied by ry = 1.
  EXPECT_EQ(e.pts[3], (point{2, 0.5522847498307936}));
  EXPECT_EQ(e.pts[5], (point{0, 1}));
}

TEST(Path, Bounds) {
  struct Case {
    const char* d;
    bool ok;
    box want;
  };
  const Case kCases[] = {
      {"M0 0 L10 0 L10 10 Z", true, {0, 0, 10, 10}},
      {"M10 10", false, {}},
      {"M10 10 M20 20 L30 20", true, {20, 20, 10, 0}},
      {"M0 0 C0 10 10 10 10 0", true, {0, 0, 10, 7.5}},
  };
  for (const auto& c : kCases) {
    path p;
    parsePathAt(c.d, p);
    auto b = p.bounds();
    ASSERT_EQ(b.has_value(), c.ok) << c.d;
    if (!c.ok) continue;
    // A lone move adds nothing, so the third box starts at (20, 20). The cubic's controls reach y
    // = 10, but the curve peaks at t = 0.5 with 2 * 3/8 * 10 = 7.5.
    EXPECT_NEAR(b->x, c.want.x, 1e-12) << c.d;
    EXPECT_NEAR(b->y, c.want.y, 1e-12) << c.d;
    EXPECT_NEAR(b->w, c.want.w, 1e-12) << c.d;
    EXPECT_NEAR(b->h, c.want.h, 1e-12) << c.d;
  }
}

TEST(Extrema, Roots) {
  // The quadratic term of the derivative cancels here (0 - 30 + 30 - 0), so the root must come
  // from the linear remainder; dividing by that term would fail.
  roots r = extrema(0, 10, 10, 0);
  ASSERT_EQ(r.n, 1);
  EXPECT_DOUBLE_EQ(r.t[0], 0.5);
  EXPECT_EQ(extrema(0, 1, 2, 3).n, 0);
  // The derivative is proportional to 6t^2 - 6t + 1, with roots near 0.21 and 0.79, both inside
  // the open interval.
  EXPECT_EQ(extrema(0, 1, -1, 0).n, 2);
  EXPECT_EQ(extrema(kNaN, 0, 0, 0).n, 0);
}

TEST(Steps, Clamped) {
  EXPECT_EQ(steps({0, 0}, {1, 0}, {2, 0}, {3, 0}), 1);
  // D = 1 pixel: sqrt(7.5) rounds up to 3.
  EXPECT_EQ(steps({0, 0}, {0, 0.5}, {0, 0}, {0, 0}), 3);
  // Huge finite curves hit the upper limit, while NaN and infinity fall back to a single chord.
  EXPECT_EQ(steps({0, 0}, {1e9, 1e9}, {-1e9, 0}, {0, 0}), 1000);
  EXPECT_EQ(steps({0, 0}, {kNaN, 0}, {0, 0}, {0, 0}), 1);
  EXPECT_EQ(steps({0, 0}, {kInf, 0}, {0, 0}, {0, 0}), 1);
}

TEST(Flatten, Polygons) {
  struct Case {
    const char* d;
    std::vector<size_t> sizes;
    std::vector<bool> closed;
  };
  const Case kCases[] = {
      {"M0 0 L10 0 L10 10 Z", {3}, {true}},
      {"M10 10", {}, {}},
      {"M5 5 Z", {2}, {true}},
      {"M0 0 L10 0 M20 20 L30 30", {2, 2}, {false, false}},
      {"M0 0 L1 1 Z L2 2", {2, 2}, {true, false}},
  };
  for (const auto& c : kCases) {
    path p;
    parsePathAt(c.d, p);
    polys out;
    p.flatten(true, out, {});
    ASSERT_EQ(static_cast<size_t>(out.len()), c.sizes.size()) << c.d;
    for (int i = 0; i < out.len(); i++) {
      // A closed polygon does not repeat its first point: the triangle has 3 points and its
      // closing edge is carried by the flag alone.
      EXPECT_EQ(out.last(i) - out.first(i), c.sizes[i]) << c.d;
      EXPECT_EQ(out.closed[i], c.closed[i]) << c.d;
    }
  }
}

TEST(Flatten, StepCountFollowsTheDeviceMatrix) {
  path p;
  parsePathAt("M0 0 C0 100 100 100 100 0", p);
  polys one, ten, mapped;
  p.flatten(false, one, {});
  p.flatten(false, ten, {10, 0, 0, 10, 0, 0});
  p.flatten(true, mapped, {10, 0, 0, 10, 0, 0});
  // The chord error shrinks with the square of the step count, so a tenfold scale needs about
  // sqrt(10) times the steps. The first point belongs to the move and is subtracted; rounding up
  // to whole steps explains the loose tolerance.
  double ratio = static_cast<double>(ten.pts.size() - 1) / static_cast<double>(one.pts.size() - 1);
  EXPECT_NEAR(ratio, std::sqrt(10.0), 0.1);
  // Without the transform the points stay in path coordinates.
  EXPECT_EQ(ten.pts.back(), (point{100, 0}));
  EXPECT_EQ(mapped.pts.back(), (point{1000, 0}));
  EXPECT_EQ(mapped.pts.size(), ten.pts.size());
}

TEST(Flatten, PointLimitTurnsCubicsIntoChords) {
  polys out;
  out.moveTo({0, 0});
  // Fills the list to exactly the limit, counting the point from moveTo, so that the path below
  // starts with no room left for subdivision.
  for (size_t i = 1; i < kMaxFlattenPoints; i++) out.lineTo({0, 0});
  out.end(false);
  path p;
  parsePathAt("M0 0 C0 100 100 100 100 0 C0 100 100 100 100 0", p);
  size_t before = out.pts.size();
  p.flatten(true, out, {});
  // One point for the move and one for the end of each cubic.
  EXPECT_EQ(out.pts.size() - before, 3u);
}

TEST(Polys, ResetKeepsCapacityAndLonePointsDrop) {
  polys ps;
  ps.moveTo({1, 1});
  ps.moveTo({2, 2});
  ps.lineTo({3, 3});
  ps.end(true);
  // No polygon is being built any more, so this second end must change nothing. The lone point (1,
  // 1) was already dropped by the moveTo that followed it.
  ps.end(true);
  EXPECT_EQ(ps.len(), 1);
  EXPECT_EQ(ps.pts.size(), 2u);
  size_t cap = ps.pts.capacity();
  ps.reset();
  EXPECT_EQ(ps.len(), 0);
  EXPECT_EQ(ps.pts.capacity(), cap);
}

}  // namespace
}  // namespace vesk::svg
