/*
 * Checks the snapping functions at and around their halfway points, then decorateStrokes on one
 * five-glyph line whose range is changed step by step. Expected values are multiples of an eighth,
 * which float holds exactly, so plain equality works.
 */
#include "framework/internal/text/rendering.h"

#include <gtest/gtest.h>

namespace vesk::text {
namespace {

TEST(Snap, BaselineHalvesAwayAndEighthsHalvesDown) {
  EXPECT_EQ(snapBaseline(10.5f), 11);
  EXPECT_EQ(snapBaseline(-10.5f), -11);
  EXPECT_EQ(snapBaseline(10.49f), 10);
  struct Case {
    float in, want;
  } cases[] = {{0.0625f, 0}, {0.0626f, 0.125f}, {-0.0625f, -0.125f}, {1.2f, 1.25f}, {3, 3}};
  for (const auto& c : cases) EXPECT_EQ(snapEighth(c.in), c.want) << c.in;
}

TEST(DecorateStrokes, OneStrokePerFontStretch) {
  Font a, b;
  a.underlineTop = -2;
  a.underlineThick = 1;
  a.strikeTop = 5;
  a.strikeThick = 1.5f;
  b.underlineTop = -1.3f;
  b.underlineThick = 0.7f;
  auto g = [](Font* f, float x, float adv) {
    Glyph gl;
    gl.Font = f;
    gl.X = x;
    gl.Advance = adv;
    return gl;
  };
  // The glyph without a font splits the two b glyphs, so three strokes come out rather than two.
  const std::vector<Glyph> glyphs = {g(&a, 0, 10), g(&a, 10, 10), g(&b, 20, 5),
                                     g(nullptr, 25, 5), g(&b, 30, 5)};
  Line line;
  line.Baseline = 16;
  line.Glyphs = glyphs;
  decoRange r;
  r.line = &line;
  r.i = 0;
  r.j = 4;
  r.x = 1;
  r.y = 0.3f;
  r.scale = 1.5f;
  auto key = [](const Stroke& s) { return std::tuple(s.X0, s.X1, s.Top, s.Bottom); };
  auto under = decorateStrokes(r);
  ASSERT_EQ(under.size(), 3u);
  EXPECT_EQ(key(under[0]), std::tuple(1.5f, 31.5f, 27.f, 28.5f));
  // The baseline is (16 + 0.3) * 1.5 = 24.45, rounded to 24; b's offset 1.95 rounds to 2, giving
  // 26. The bottom, 26 + 1.05, snaps to 27.
  EXPECT_EQ(key(under[1]), std::tuple(31.5f, 39.f, 26.f, 27.f));
  EXPECT_EQ(key(under[2]), std::tuple(46.5f, 54.f, 26.f, 27.f));

  r.d = 1;
  r.j = 1;
  auto strike = decorateStrokes(r);
  ASSERT_EQ(strike.size(), 1u);
  // Here 24.45 - 7.5 = 16.95 snaps to 17, and 16.95 + 2.25 = 19.2 to 19.25.
  EXPECT_EQ(key(strike[0]), std::tuple(1.5f, 31.5f, 17.f, 19.25f));

  r.i = 3;
  r.j = 3;
  EXPECT_TRUE(decorateStrokes(r).empty());
  r.j = 99;  // Past the line: as far as it goes.
  EXPECT_EQ(decorateStrokes(r).size(), 1u);
}

}  // namespace
}  // namespace vesk::text
