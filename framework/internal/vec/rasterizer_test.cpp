#include "framework/internal/vec/rasterizer.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vesk::vec {
namespace {

using Mask = std::vector<uint8_t>;

void Square(Rasterizer& r, float x0, float y0, float x1, float y1, bool clockwise = true) {
  r.MoveTo(x0, y0);
  if (clockwise) {
    r.LineTo(x1, y0);
    r.LineTo(x1, y1);
    r.LineTo(x0, y1);
  } else {
    r.LineTo(x0, y1);
    r.LineTo(x1, y1);
    r.LineTo(x1, y0);
  }
}

Mask Fill(Rasterizer& r, int64_t w, int64_t h, bool even_odd = false) {
  Mask m(static_cast<size_t>(w * h), 0xEE);
  const bool ok = even_odd ? r.MaskEvenOdd(m, w) : r.Mask(m, w);
  EXPECT_TRUE(ok);
  return m;
}

uint8_t At(const Mask& m, int64_t w, int64_t x, int64_t y) { return m[static_cast<size_t>(y * w + x)]; }

TEST(Rasterizer, SquareOnPixelGrid) {
  Rasterizer r;
  r.Reset(10, 10);
  Square(r, 2, 2, 8, 8);
  const Mask m = Fill(r, 10, 10);
  for (int y = 0; y < 10; y++) {
    for (int x = 0; x < 10; x++) {
      const bool inside = x >= 2 && x < 8 && y >= 2 && y < 8;
      EXPECT_EQ(At(m, 10, x, y), inside ? 255 : 0) << x << "," << y;
    }
  }
}

TEST(Rasterizer, SquareOnHalfPixels) {
  Rasterizer r;
  r.Reset(10, 10);
  Square(r, 2.5f, 2.5f, 7.5f, 7.5f);
  const Mask m = Fill(r, 10, 10);
  struct Case {
    int x, y;
    uint8_t want;
  };
  const Case kCases[] = {
      {2, 2, 64}, {7, 2, 64}, {2, 7, 64}, {7, 7, 64},     // corners
      {4, 2, 128}, {2, 4, 128}, {7, 5, 128}, {5, 7, 128}, // edges
      {4, 4, 255}, {6, 6, 255},                           // inside
      {1, 4, 0},  {8, 4, 0},  {4, 1, 0},  {4, 8, 0},     // outside
  };
  for (const Case& c : kCases) EXPECT_EQ(At(m, 10, c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(Rasterizer, WindingDirectionDoesNotMatter) {
  Rasterizer r;
  r.Reset(16, 16);
  r.MoveTo(1, 1);
  r.LineTo(14, 3.3f);
  r.LineTo(5.5f, 13.7f);
  const Mask cw = Fill(r, 16, 16);
  r.Reset(16, 16);
  r.MoveTo(1, 1);
  r.LineTo(5.5f, 13.7f);
  r.LineTo(14, 3.3f);
  const Mask ccw = Fill(r, 16, 16);
  EXPECT_EQ(cw, ccw);
  int partial = 0;
  for (uint8_t v : cw) partial += v > 0 && v < 255;
  EXPECT_GT(partial, 0) << "the slanted edges should be anti-aliased";
}

// Non-zero fills the overlap of two squares wound the same way; even-odd
// leaves it empty.
TEST(Rasterizer, NonZeroAndEvenOdd) {
  struct Case {
    bool even_odd;
    uint8_t overlap, single;
  };
  const Case kCases[] = {{false, 255, 255}, {true, 0, 255}};
  for (const Case& c : kCases) {
    Rasterizer r;
    r.Reset(12, 12);
    Square(r, 1, 1, 7, 7);
    Square(r, 4, 4, 10, 10);
    const Mask m = Fill(r, 12, 12, c.even_odd);
    EXPECT_EQ(At(m, 12, 5, 5), c.overlap) << c.even_odd;
    EXPECT_EQ(At(m, 12, 2, 2), c.single) << c.even_odd;
    EXPECT_EQ(At(m, 12, 8, 8), c.single) << c.even_odd;
    EXPECT_EQ(At(m, 12, 11, 0), 0) << c.even_odd;
  }
}

// Opposite windings cancel under both rules.
TEST(Rasterizer, OppositeWindingMakesAHole) {
  for (bool even_odd : {false, true}) {
    Rasterizer r;
    r.Reset(12, 12);
    Square(r, 1, 1, 11, 11, true);
    Square(r, 4, 4, 8, 8, false);
    const Mask m = Fill(r, 12, 12, even_odd);
    EXPECT_EQ(At(m, 12, 5, 5), 0) << even_odd;
    EXPECT_EQ(At(m, 12, 2, 2), 255) << even_odd;
  }
}

// Geometry outside the mask: rows are skipped, columns left of it count into
// column 0, columns right of it are completed from the final sum.
TEST(Rasterizer, ClipsToTheMask) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float x0, y0, x1, y1;
    int64_t fill_x0, fill_x1, fill_y0, fill_y1;  // Expected 255 area, half-open.
  };
  const Case kCases[] = {
      {"past the right edge", 5, 2, 15, 8, 5, 10, 2, 8},
      {"past the left edge", -6, 1, 3, 4, 0, 3, 1, 4},
      {"past top and bottom", 2, -5, 4, 30, 2, 4, 0, 10},
      {"covering everything", -100, -100, 100, 100, 0, 10, 0, 10},
      {"entirely above", 2, -9, 8, -1, 0, 0, 0, 0},
      {"entirely below", 2, 11, 8, 19, 0, 0, 0, 0},
      {"entirely right", 12, 2, 18, 8, 0, 0, 0, 0},
      // Far enough out that cell indexes saturate: the coverage of the left
      // edge still lands in column 0, not lost to rounding.
      {"far past the left edge", -1e20f, 1, 3, 4, 0, 3, 1, 4},
      {"past the left edge by the largest float", -3e38f, 1, 3, 4, 0, 3, 1, 4},
      {"from minus infinity", -kInf, 1, 3, 4, 0, 3, 1, 4},
      {"to infinity on the right", 5, 2, kInf, 8, 5, 10, 2, 8},
      {"infinitely tall", 2, -kInf, 4, kInf, 2, 4, 0, 10},
  };
  for (const Case& c : kCases) {
    Rasterizer r;
    r.Reset(10, 10);
    Square(r, c.x0, c.y0, c.x1, c.y1);
    const Mask m = Fill(r, 10, 10);
    for (int y = 0; y < 10; y++) {
      for (int x = 0; x < 10; x++) {
        const bool in = x >= c.fill_x0 && x < c.fill_x1 && y >= c.fill_y0 && y < c.fill_y1;
        ASSERT_EQ(At(m, 10, x, y), in ? 255 : 0) << c.name << " at " << x << "," << y;
      }
    }
  }
}

// A wedge whose tip lies far to one side: its slanted edges cross into the
// mask nearly level, so it fills the columns on that side of its base whatever
// the distance, infinity included (where one edge runs back from the tip and
// so starts infinitely far out).
TEST(Rasterizer, FarPointsKeepTheirSide) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (float far : {1e10f, 1e20f, 3e38f, kInf}) {
    for (float side : {-1.0f, 1.0f}) {
      Rasterizer r;
      r.Reset(10, 10);
      r.MoveTo(side * far, 5);
      r.LineTo(5, 0.5f);
      r.LineTo(5, 9.5f);
      const Mask m = Fill(r, 10, 10);
      for (int y = 1; y < 9; y++) {
        for (int x = 0; x < 10; x++) {
          const bool in = side < 0 ? x < 5 : x >= 5;
          ASSERT_EQ(At(m, 10, x, y), in ? 255 : 0) << side * far << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(Rasterizer, HorizontalSegmentsAddNothing) {
  Rasterizer r;
  r.Reset(8, 8);
  r.MoveTo(1, 3);
  r.LineTo(7, 3);
  const Mask m = Fill(r, 8, 8);
  EXPECT_EQ(m, Mask(64, 0));
}

TEST(Rasterizer, ReuseLeavesNoTrace) {
  Rasterizer r;
  r.Reset(20, 20);
  Square(r, 1, 1, 19, 19);
  Fill(r, 20, 20);
  r.Reset(5, 5);
  EXPECT_EQ(Fill(r, 5, 5), Mask(25, 0));
  r.Reset(20, 20);
  Square(r, 2, 2, 4, 4);
  const Mask m = Fill(r, 20, 20);
  for (int y = 0; y < 20; y++) {
    for (int x = 0; x < 20; x++) {
      const bool in = x >= 2 && x < 4 && y >= 2 && y < 4;
      ASSERT_EQ(At(m, 20, x, y), in ? 255 : 0) << x << "," << y;
    }
  }
}

TEST(Rasterizer, MaskIsRepeatableAndStrided) {
  Rasterizer r;
  r.Reset(6, 4);
  Square(r, 1, 1, 5, 3);
  Mask a(6 * 4), b(9 * 4, 0x77);
  ASSERT_TRUE(r.Mask(a, 6));
  ASSERT_TRUE(r.Mask(b, 9));
  for (int y = 0; y < 4; y++) {
    for (int x = 0; x < 6; x++) EXPECT_EQ(a[y * 6 + x], b[y * 9 + x]);
    for (int x = 6; x < 9; x++) EXPECT_EQ(b[y * 9 + x], 0x77) << "bytes past w are not written";
  }
  // Too short a destination or stride is refused, not overrun.
  Mask small(6 * 4 - 1);
  EXPECT_FALSE(r.Mask(small, 6));
  EXPECT_FALSE(r.Mask(a, 5));
}

TEST(Rasterizer, Cubics) {
  // Control points evenly spaced on the chord: one segment, the same as a line.
  Rasterizer a, b;
  a.Reset(20, 20);
  b.Reset(20, 20);
  a.MoveTo(2, 2);
  a.CubeTo(7, 7, 12, 12, 17, 17);
  a.LineTo(2, 17);
  b.MoveTo(2, 2);
  b.LineTo(17, 17);
  b.LineTo(2, 17);
  EXPECT_EQ(Fill(a, 20, 20), Fill(b, 20, 20));

  // A huge cubic far left of the mask: at most 100 segments, all counted into
  // column 0, so the area to its right is covered.
  Rasterizer c;
  c.Reset(10, 10);
  c.MoveTo(0, 0);
  c.CubeTo(-1e6f, 3, -1e6f, 6, 0, 10);
  c.LineTo(10, 10);
  c.LineTo(10, 0);
  const Mask m = Fill(c, 10, 10);
  for (int y = 0; y < 10; y++) {
    for (int x = 1; x < 10; x++) ASSERT_EQ(At(m, 10, x, y), 255) << x << "," << y;
    EXPECT_GE(At(m, 10, 0, y), 250) << y;
  }

  // A cubic whose control points lie at infinity still ends at its end point,
  // so the path goes on from there: the square's right side is kept.
  Rasterizer e;
  e.Reset(10, 10);
  e.MoveTo(2, 2);
  e.CubeTo(std::numeric_limits<float>::infinity(), 2, std::numeric_limits<float>::infinity(), 2, 8, 2);
  e.LineTo(8, 8);
  e.LineTo(2, 8);
  const Mask sq = Fill(e, 10, 10);
  for (int y = 0; y < 10; y++) {
    for (int x = 0; x < 10; x++) {
      const bool in = x >= 2 && x < 8 && y >= 2 && y < 8;
      ASSERT_EQ(At(sq, 10, x, y), in ? 255 : 0) << x << "," << y;
    }
  }

  // A bulging cubic symmetric about x = 10 gives a symmetric mask.
  Rasterizer d;
  d.Reset(20, 20);
  d.MoveTo(2, 10);
  d.CubeTo(2, 0, 18, 0, 18, 10);
  const Mask s = Fill(d, 20, 20);
  int covered = 0;
  for (int y = 0; y < 20; y++) {
    for (int x = 0; x < 10; x++) {
      EXPECT_NEAR(At(s, 20, x, y), At(s, 20, 19 - x, y), 1) << x << "," << y;
      covered += At(s, 20, x, y) == 255;
    }
  }
  EXPECT_GT(covered, 20);
}

TEST(Rasterizer, NonFiniteInputIsHarmless) {
  Rasterizer r;
  r.Reset(8, 8);
  r.MoveTo(1, 1);
  r.LineTo(std::numeric_limits<float>::quiet_NaN(), 5);
  r.LineTo(-1e30f, 7);
  r.LineTo(1e30f, 2);
  r.CubeTo(std::numeric_limits<float>::infinity(), 0, 0, 0, 3, 3);
  Fill(r, 8, 8);
}

// A mask without columns (or rows) takes any path and writes nothing; a fresh
// rasterizer has no cells at all, so nothing may be added to column 0.
TEST(Rasterizer, EmptySizesTakeAnyPath) {
  struct Case {
    int64_t w, h;
  };
  const Case kCases[] = {{0, 6}, {-4, 6}, {6, 0}, {0, 0}};
  for (const Case& c : kCases) {
    Rasterizer r;
    r.Reset(c.w, c.h);
    Square(r, -5, 1, 3, 5);
    Square(r, -9, -2, -1, 9, false);
    std::vector<uint8_t> none;
    EXPECT_TRUE(r.Mask(none, 0)) << c.w << "x" << c.h;
    EXPECT_TRUE(r.MaskEvenOdd(none, 0)) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace vesk::vec
