#include "framework/internal/raster/shape.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vesk::raster {
namespace {

TEST(ShapeSolidSpan, SquareCornersAtFractionalEdges) {
  const shape s = newShape({0.25f, 0, 10.5f, 10}, {0, 0, 0, 0});
  for (int y = 0; y < 10; y++) {
    const auto sp = s.solidSpan(y, y + 1);
    EXPECT_EQ(sp.first, 1) << y;
    EXPECT_EQ(sp.second, 10) << y;
    EXPECT_FLOAT_EQ(s.coverage(0.5f, y + 0.5f), 0.75f);
    EXPECT_FLOAT_EQ(s.coverage(10.5f, y + 0.5f), 0.75f);
    EXPECT_FLOAT_EQ(s.coverage(5.5f, y + 0.5f), 1);
  }
  // Outside the rectangle's rows there is no span.
  EXPECT_EQ(s.solidSpan(-1, 0), (std::pair<int64_t, int64_t>{0, 0}));
  EXPECT_EQ(s.solidSpan(9.5f, 10.5f), (std::pair<int64_t, int64_t>{0, 0}));
}

TEST(ShapeContinuous, CornerGeometry) {
  struct Case {
    float side;
    float want_cx;
  };
  const Case cases[] = {{16, 1}, {100, 0}};
  for (const Case& c : cases) {
    const shape s = newShape({0, 0, c.side, c.side}, {-8, -8, -8, -8});
    ASSERT_TRUE(s.continuous);
    for (const contCorner& k : s.corners) {
      EXPECT_FLOAT_EQ(k.cx, c.want_cx) << c.side;
      EXPECT_FLOAT_EQ(k.cy, c.want_cx) << c.side;
    }
  }
  // On a 100 x 100 box the corners reach 12.23 px along each edge: the top row
  // is fully covered from column 13 on but not at column 11.
  const shape s = newShape({0, 0, 100, 100}, {-8, -8, -8, -8});
  EXPECT_NEAR(s.corners[0].e, 12.23f, 0.005f);
  EXPECT_FLOAT_EQ(s.coverage(13.5f, 0.5f), 1);
  EXPECT_LT(s.coverage(11.5f, 0.5f), 1);
  EXPECT_FLOAT_EQ(s.coverage(50.5f, 0.5f), 1);
  EXPECT_FLOAT_EQ(s.coverage(0.5f, 0.5f), 0);
  // The inside bound of the corner inset lies inside the shape.
  for (float d : {0.5f, 2.0f, 5.0f, 9.0f}) {
    const float in = s.inset(0, d);
    EXPECT_LE(s.corners[0].dist(in, d), 0) << d;
    EXPECT_GT(in, 0) << d;
  }
  EXPECT_EQ(s.inset(0, 13), 0);
}

TEST(ShapeContinuous, ZeroRadiiArePlainRectangle) {
  const shape s = newShape({0, 0, 10, 10}, {-0.0f, -0.0f, -0.0f, -0.0f});
  EXPECT_FALSE(s.continuous);
  EXPECT_EQ(s.solidSpan(0, 1), (std::pair<int64_t, int64_t>{0, 10}));
}

TEST(ShapeCircular, CoverageAndSpans) {
  const shape s = newShape({0, 0, 40, 40}, {10, 0, 0, 0});
  // The top-left corner's centre pixel is outside, the straight edges are full.
  EXPECT_FLOAT_EQ(s.coverage(0.5f, 0.5f), 0);
  EXPECT_FLOAT_EQ(s.coverage(39.5f, 0.5f), 1);
  EXPECT_FLOAT_EQ(s.coverage(20.5f, 20.5f), 1);
  // Row 0 of the span starts after the rounded corner; from row 10 on it is whole.
  EXPECT_GE(s.solidSpan(0, 1).first, 5);
  EXPECT_EQ(s.solidSpan(10, 11), (std::pair<int64_t, int64_t>{0, 40}));
  EXPECT_FLOAT_EQ(s.inset(0, 0), 10);
  EXPECT_FLOAT_EQ(s.inset(0, 10), 0);
  // Every pixel of the span is fully covered.
  for (int y = 0; y < 10; y++) {
    const auto sp = s.solidSpan(y, y + 1);
    for (int64_t x = sp.first; x < sp.second; x++) EXPECT_FLOAT_EQ(s.coverage(x + 0.5f, y + 0.5f), 1);
  }
}

// A round corner or side looks the same however far the opposite side lies:
// a list's rounded background tens of millions of pixels tall keeps its
// anti-aliased edges and corners.
TEST(ShapeCircular, FarSidesLeaveNearEdgesAlone) {
  const scene::Rect near{2.25f, 3, 12, 100};
  const shape want = newShape(near, {6, 6, 6, 6});
  struct Case {
    float w, h;
  };
  const Case kCases[] = {{12, 3e7f}, {12, 1e9f}, {1e9f, 100}, {1e9f, 1e9f}};
  for (const Case& c : kCases) {
    const shape got = newShape({near.X, near.Y, c.w, c.h}, {6, 6, 6, 6});
    for (int y = 0; y < 40; y++) {
      for (int x = 0; x < 8; x++) {
        ASSERT_FLOAT_EQ(got.coverage(x + 0.5f, y + 0.5f), want.coverage(x + 0.5f, y + 0.5f))
            << c.w << "x" << c.h << " at " << x << "," << y;
      }
    }
  }
}

TEST(ShapeContinuous, SolidSpanIsCovered) {
  const shape s = newShape({3, 2, 60, 40}, {-12, -6, -12, -6});
  for (int y = 2; y < 42; y++) {
    const auto sp = s.solidSpan(y, y + 1);
    for (int64_t x = sp.first; x < sp.second; x++)
      EXPECT_FLOAT_EQ(s.coverage(x + 0.5f, y + 0.5f), 1) << x << "," << y;
  }
}

}  // namespace
}  // namespace vesk::raster
