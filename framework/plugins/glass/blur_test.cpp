/*
 * Checks the arithmetic behind a blur that varies along a mask. blurLevels splits a range of radii
 * into bands, blurWanted finds the part of a rectangle where a band is needed, blurWeight fades a
 * layer in across its band, and maskLine places the gradient in the rectangle. blurOps hands out
 * the finished layers, with the line in p[0] and the band in p[1], the two inputs of blurWeight.
 * The text form of the materials is compared at the end.
 */
#include "framework/plugins/glass/blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vesk::glass {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Gives a mask end of which only the alpha matters here; set marks the colour as specified.
style::Color Alpha(uint8_t a) {
  style::Color c;
  c.A = a;
  c.set = true;
  return c;
}

TEST(BlurLevels, Decomposition) {
  struct Case {
    const char* name;
    float a, b;
    std::vector<blurLevel> want;
  };
  // Bands are found by halving down from the high end: 20, 10, 5, 2.5, 1.25. Each layer adds only
  // what the blur below it lacks, so in the range 2 to 10 the band 2 to 2.5 needs sqrt(6.25 − 4) =
  // 1.5. A base layer has lo = −1 and hi = 0 and applies everywhere.
  const Case kCases[] = {
      {"0 to 20 doubles in five layers",
       0,
       20,
       {{1.25f, 0, 1.25f},
        {2.1650635f, 1.25f, 2.5f},
        {4.330127f, 2.5f, 5},
        {8.660254f, 5, 10},
        {17.320508f, 10, 20}}},
      {"a constant blur is one base layer", 10, 10, {{10, -1, 0}}},
      {"2 to 10: a base of 2, then 2.5, 5 and 10",
       2,
       10,
       {{2, -1, 0}, {1.5f, 2, 2.5f}, {4.330127f, 2.5f, 5}, {8.660254f, 5, 10}}},
      {"nothing to blur", 0, 0, {}},
      {"a negative low counts as 0", -5, 1, {{1, 0, 1}}},
      {"an infinite high never halves down: nothing", 0, kInf, {}},
      {"a NaN high: nothing", 0, kNaN, {}},
  };
  for (const auto& c : kCases) {
    const auto got = blurLevels(c.a, c.b);
    // Has to stop the test on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_NEAR(got[i].blur, c.want[i].blur, 1e-4f) << c.name << " level " << i;
      EXPECT_EQ(got[i].lo, c.want[i].lo) << c.name << " level " << i;
      EXPECT_EQ(got[i].hi, c.want[i].hi) << c.name << " level " << i;
    }
  }
}

TEST(BlurLevels, HugeRadiiComposeToTheirBands) {
  // Each layer adds to the blur before it: sqrt(lo² + blur²) is its band's
  // high, however large the radii, up to the largest float.
  struct Case {
    const char* name;
    float a, b;
  };
  // 1e20 squared is 1e40, beyond the largest float of about 3.4e38, so a plain hi² − lo² in floats
  // would become infinite.
  const Case kCases[] = {
      {"past the square of a float", 0, 1e20f},
      {"from a huge base", 1e19f, 1e30f},
      {"up to the largest float", 0, 3.4e38f},
  };
  for (const auto& c : kCases) {
    const auto got = blurLevels(c.a, c.b);
    ASSERT_FALSE(got.empty()) << c.name;
    EXPECT_EQ(got.back().hi, c.b) << c.name;
    for (size_t i = 0; i < got.size(); i++) {
      const blurLevel& l = got[i];
      ASSERT_TRUE(std::isfinite(l.blur) && l.blur > 0) << c.name << " level " << i << ": " << l.blur;
      // A base layer has no band to compose to.
      if (l.lo < 0) continue;
      // Doubles hold these squares, about 1e77 at most, so the check itself can't overflow.
      const double lo = l.lo, blur = l.blur;
      // Dividing by the band's high makes the tolerance relative, which an absolute one could not
      // be at these sizes.
      EXPECT_NEAR(std::sqrt(lo * lo + blur * blur) / l.hi, 1, 1e-6) << c.name << " level " << i;
    }
  }
}

// Gathers what blurOps passes to its callback, in the order it is called.
std::vector<blurOp> Ops(bool square, const ui::LinearGradient* mask, const scene::Rect& r,
                        float radius) {
  std::vector<blurOp> out;
  blurOps(square, mask, [&](const blurOp& op) { out.push_back(op); }, r, radius);
  return out;
}

TEST(BlurOps, Layers) {
  const scene::Rect box{0, 0, 100, 40};
  auto plain = Ops(true, nullptr, box, 20);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].blur, 20);
  EXPECT_EQ(plain[0].p[1], (std::array<float, 4>{20, 20, -1, 0}));
  EXPECT_EQ(plain[0].p[0], (std::array<float, 4>{}));
  EXPECT_EQ(blurWeight(plain[0].p[0], plain[0].p[1], 50, 20), 1) << "full weight everywhere";

  struct Case {
    const char* name;
    float radius;
    bool masked;
  };
  const Case kNone[] = {
      {"zero radius", 0, false},
      {"negative radius", -3, false},
      {"NaN radius", kNaN, false},
      {"infinite radius", kInf, false},
      {"infinite radius under a mask", kInf, true},
      {"a mask whose alphas are both 0", 20, true},
  };
  ui::LinearGradient clear;
  clear.From = Alpha(0);
  clear.To = Alpha(0);
  ui::LinearGradient fading;
  fading.From = Alpha(0);
  fading.To = Alpha(255);
  for (const auto& c : kNone) {
    // The radius doubles as the selector: a masked case with radius 20 gets the fully transparent
    // mask, any other the fading one. A new masked case with radius 20 would therefore get the
    // transparent mask too.
    const ui::LinearGradient* m = c.masked ? (c.radius == 20 ? &clear : &fading) : nullptr;
    EXPECT_TRUE(Ops(true, m, box, c.radius).empty()) << c.name;
    EXPECT_TRUE(Ops(false, m, box, c.radius).empty()) << c.name;
  }
  EXPECT_TRUE(Ops(true, nullptr, {0, 0, 0, 40}, 20).empty()) << "empty rectangle";

  // A huge radius under an opaque mask is still that radius at both ends.
  ui::LinearGradient opaque;
  opaque.From = Alpha(255);
  opaque.To = Alpha(255);
  // The alpha has to be reduced to a fraction before it meets the radius: 1e37 × 255 is past the
  // largest float. Equal ends make the blur constant, hence a single base layer.
  const auto huge = Ops(true, &opaque, box, 1e37f);
  ASSERT_EQ(huge.size(), 1u);
  EXPECT_EQ(huge[0].blur, 1e37f);
  EXPECT_EQ(huge[0].p[1], (std::array<float, 4>{1e37f, 1e37f, -1, 0}));
}

TEST(BlurOps, SquareCornersShrinkEachLayer) {
  // A mask from transparent at the top to opaque at the bottom of a 100 × 100
  // box.
  ui::LinearGradient m;
  m.From = Alpha(0);
  m.To = Alpha(255);
  m.Angle = 180;  // downward: blur 0 at the top, 20 at the bottom
  const scene::Rect box{0, 0, 100, 100};
  const auto sq = Ops(true, &m, box, 20);
  const auto round = Ops(false, &m, box, 20);
  ASSERT_EQ(sq.size(), 5u);
  ASSERT_EQ(round.size(), 5u);
  for (const auto& op : round) {
    EXPECT_EQ(op.rect.Y, 0);
    EXPECT_EQ(op.rect.H, 100) << "rounded corners: every layer covers the box";
  }
  // The layer of band 10..20 is wanted only where the blur exceeds 10: below
  // y = 50. The band 1.25.. one below y = 6.25, rounded outward to 6.
  const float wantY[] = {6, 12, 25, 50};
  // The blur grows by 0.2 per unit of y, so the lows 1.25, 2.5, 5 and 10 are passed at y = 6.25,
  // 12.5, 25 and 50, and the tops are rounded down. Level 0 has no entry in wantY, so the index is
  // one behind.
  for (size_t i = 1; i < sq.size(); i++) {
    EXPECT_EQ(sq[i].rect.Y, wantY[i - 1]) << "level " << i;
    EXPECT_EQ(sq[i].rect.Y + sq[i].rect.H, 100) << "level " << i;
    EXPECT_EQ(sq[i].rect.X, 0);
    EXPECT_EQ(sq[i].rect.W, 100);
  }
  EXPECT_EQ(sq[0].rect.H, 100) << "the first band starts at 0 and covers all";
}

TEST(BlurWanted, HalfPlanes) {
  const scene::Rect box{10, 10, 80, 40};
  struct Case {
    const char* name;
    float e, f, lo;
    std::array<float, 4> line;
    bool found;
    scene::Rect want;
  };
  // The blur runs from e at the line's start to f at its end, and what exceeds lo is kept. Falling
  // from 10 to 0 over x = 10 to 90, it passes 2.5 three quarters along, at x = 70, which leaves a
  // width of 60. With lo = 5.03 the cut is at 50.24 and moves out to 50. Only touching lo at the
  // very end doesn't count.
  const Case kCases[] = {
      {"constant above lo: all", 5, 5, 2, {}, true, box},
      {"constant below lo: nothing", 5, 5, 6, {}, false, {}},
      {"rising to the right", 0, 10, 5, {10, 30, 90, 30}, true, {50, 10, 40, 40}},
      {"falling to the right", 10, 0, 2.5f, {10, 30, 90, 30}, true, {10, 10, 60, 40}},
      // 2x + y > 130: from x = 60 on the top edge and x = 40 on the bottom one.
      {"a diagonal cut keeps the bounding box of what is left", 0, 10, 5, {10, 10, 90, 50}, true,
       {40, 10, 50, 40}},
      {"a cut through no whole pixel rounds outward", 0, 10, 5.03f, {10, 30, 90, 30}, true,
       {50, 10, 40, 40}},
      {"never reaches lo", 0, 10, 10, {10, 30, 90, 30}, false, {}},
  };
  for (const auto& c : kCases) {
    auto [found, r] = blurWanted(box, c.e, c.f, c.lo, c.line);
    EXPECT_EQ(found, c.found) << c.name;
    // The rectangle has no meaning when nothing was found, so it isn't compared.
    if (!found) continue;
    EXPECT_EQ(r.X, c.want.X) << c.name;
    EXPECT_EQ(r.Y, c.want.Y) << c.name;
    EXPECT_EQ(r.W, c.want.W) << c.name;
    EXPECT_EQ(r.H, c.want.H) << c.name;
  }
}

TEST(BlurWeight, AlongTheLine) {
  const std::array<float, 4> line{0, 0, 100, 0};
  struct Case {
    const char* name;
    std::array<float, 4> band;
    float x, want;
  };
  // The band holds the blur at both ends of the line, then lo and hi. At x = 75 the blur is 15,
  // halfway from 10 to 20, so the weight is 0.5.
  const Case kCases[] = {
      {"base layer is full", {0, 20, -1, 0}, 0, 1},
      {"below the band", {0, 20, 10, 20}, 25, 0},
      {"halfway through the band", {0, 20, 10, 20}, 75, 0.5f},
      {"past the line's end clamps", {0, 20, 10, 20}, 500, 1},
      {"before its start clamps", {0, 20, 0, 10}, -50, 0},
  };
  // The line is horizontal, so the y of 7 has no influence.
  for (const auto& c : kCases) EXPECT_FLOAT_EQ(blurWeight(line, c.band, c.x, 7), c.want) << c.name;
}

TEST(MaskLine, GradientGeometry) {
  struct Case {
    const char* name;
    float angle, start, end;
    std::array<float, 4> want;
  };
  // The result is the start point followed by the end point. Start and end both 0 stand for the
  // full line, while other equal ends are set half a pixel apart so that the line keeps a length
  // to divide by.
  const Case kCases[] = {
      {"downward", 180, 0, 0, {50, 0, 50, 20}},
      {"rightward, part of the line", 90, 0.5f, 1, {50, 10, 100, 10}},
      {"equal ends: half a pixel", 90, 0.5f, 0.5f, {50, 10, 50.5f, 10}},
      {"NaN angle runs upward", kNaN, 0, 0, {50, 20, 50, 0}},
  };
  for (const auto& c : kCases) {
    const auto got = maskLine({0, 0, 100, 20}, c.angle, c.start, c.end);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(got[i], c.want[i], 1e-3f) << c.name << " [" << i << "]";
  }
}

TEST(Materials, Strings) {
  ui::LinearGradient m;
  m.From = Alpha(255);
  m.To = Alpha(0);
  m.Angle = 180;
  ui::LinearGradient third;
  third.From = Alpha(85);
  third.To = Alpha(128);
  third.Angle = 22.5f;
  struct Case {
    std::string got, want;
  };
  // Mask alphas print as whole percentages: 85 of 255 is 33% and 128 is 50%. Radii and angles use
  // the shortest text that reads back as the same float.
  const Case kCases[] = {
      {Blur{8, &m}.String(), "blur(8) mask(100%→0% 180°)"},
      {Blur{0.1f, nullptr}.String(), "blur(0.1)"},
      {Blur{1.0f / 3, &third}.String(), "blur(0.33333334) mask(33%→50% 22.5°)"},
      {ScrollEdge{true, false, {}}.String(), "scroll-edge hard"},
      {ScrollEdge{false, true, {}}.String(), "scroll-edge soft bottom"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace vesk::glass
