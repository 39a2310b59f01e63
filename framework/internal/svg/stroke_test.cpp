/*
 * Builds small polygons by hand, runs them through stroker and dash, and checks the pieces that
 * come out by count, signed area, point count and extent. Most stroke tests go through strokeOf,
 * which also checks that no piece has a negative area. Pieces are found by index, which relies on
 * stroke's order within a polygon: segments first, then joins, then caps. The dash tests reduce
 * each dash to its end points, or feed the dashes back into the stroker.
 */
#include "framework/internal/svg/stroke.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace vesk::svg {
namespace {

// Needs at least one point, since pts[0] is read before anything else.
polys polyline(std::vector<point> pts, bool closed) {
  polys p;
  p.moveTo(pts[0]);
  for (size_t i = 1; i < pts.size(); i++) p.lineTo(pts[i]);
  p.end(closed);
  return p;
}

// Shoelace sum, signed by the direction of travel. Starting with the last point as prev counts the
// closing edge without a special case: the unit square (0,0), (1,0), (1,1), (0,1) sums to 2 and
// gives 1.
double area(const polys& p, int i) {
  double a = 0;
  size_t f = p.first(i), l = p.last(i);
  point prev = p.pts[l - 1];
  for (size_t k = f; k < l; k++) {
    a += prev.x * p.pts[k].y - prev.y * p.pts[k].x;
    prev = p.pts[k];
  }
  return a / 2;
}

point unitOf(point v) {
  const double l = std::hypot(v.x, v.y);
  return {v.x / l, v.y / l};
}

box bounds(const polys& p) {
  box b{p.pts[0].x, p.pts[0].y, 0, 0};
  for (point q : p.pts) b = b.unite({q.x, q.y, 0, 0});
  return b;
}

polys strokeOf(const polys& in, uint8_t cap, uint8_t join, double hw = 1, double miter = 4) {
  polys out;
  stroker s;
  s.hw = hw;
  s.cap = cap;
  s.join = join;
  s.miter = miter;
  s.tol = 0.01;
  s.out = &out;
  s.stroke(in);
  for (int i = 0; i < out.len(); i++) EXPECT_GE(area(out, i), 0) << "piece " << i;
  return out;
}

TEST(Stroke, CapsOfAStraightLine) {
  polys line = polyline({{0, 0}, {10, 0}}, false);
  struct Case {
    uint8_t cap;
    int pieces;
    double width;
    double total_area;
  };
  const double kDisc = std::numbers::pi;  // two half discs of radius 1
  // The line is 10 long and 2 wide, so the bare segment has area 20. Square caps add two 1 by 2
  // rectangles, round caps two half discs. The apex of a round cap lies at about 1.006 instead of
  // 1, hence the looser bound on the width.
  const Case kCases[] = {{0, 1, 10, 20}, {2, 3, 12, 24}, {1, 3, 12, 20 + kDisc}};
  for (const auto& c : kCases) {
    polys out = strokeOf(line, c.cap, 0);
    ASSERT_EQ(out.len(), c.pieces) << int(c.cap);
    box b = bounds(out);
    EXPECT_NEAR(b.w, c.width, 0.05) << int(c.cap);
    EXPECT_NEAR(b.h, 2, 1e-3) << int(c.cap);
    double sum = 0;
    for (int i = 0; i < out.len(); i++) sum += area(out, i);
    EXPECT_NEAR(sum, c.total_area, 0.01) << int(c.cap);
  }
}

TEST(Stroke, MiterLimitOnARightAngle) {
  polys corner = polyline({{0, 0}, {10, 0}, {10, 10}}, false);
  // For a right angle the stroker's k is sqrt(0.5), about 0.707. A limit of 1.4 gives 0.99, below
  // 1, so the corner is bevelled; 1.5 gives 1.06 and keeps the miter. Piece 2 is the join, after
  // the two segments.
  polys bevel = strokeOf(corner, 0, 0, 1, 1.4);
  polys miter = strokeOf(corner, 0, 0, 1, 1.5);
  ASSERT_EQ(bevel.len(), 3);
  ASSERT_EQ(miter.len(), 3);
  EXPECT_EQ(bevel.last(2) - bevel.first(2), 3u);
  EXPECT_EQ(miter.last(2) - miter.first(2), 4u);
  // The mitred corner reaches the outer corner point (11, -1).
  box b = bounds(miter);
  EXPECT_NEAR(b.x + b.w, 11, 1e-9);
  EXPECT_NEAR(b.y, -1, 1e-9);
}

TEST(Stroke, ClosedAndOpenSquares) {
  // The last point repeats the first. Closed, the stroker drops the repeat and joins all four
  // corners; open, it stays a fifth point, which gives four segments, three joins and two caps.
  std::vector<point> sq = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  polys closed = strokeOf(polyline(sq, true), 2, 0);
  EXPECT_EQ(closed.len(), 8);  // four sides, four mitred corners, no caps
  for (int i = 4; i < 8; i++) EXPECT_EQ(closed.last(i) - closed.first(i), 4u);
  polys open = strokeOf(polyline(sq, false), 2, 0);
  EXPECT_EQ(open.len(), 4 + 3 + 2);
}

TEST(Stroke, Dots) {
  // Two equal points collapse to one, which sends the polygon to dot instead of segment.
  polys dot = polyline({{5, 5}, {5, 5}}, true);
  polys round = strokeOf(dot, 1, 0);
  ASSERT_EQ(round.len(), 1);
  EXPECT_GE(round.last(0) - round.first(0), 8u);
  box b = bounds(round);
  // The disc has 23 corners, so no corner lies opposite the first one and the middle of the bounds
  // is off by about 0.005. The area has no such error, because the corners sit on a radius chosen
  // to match the circle's area.
  EXPECT_NEAR(b.x + b.w / 2, 5, 1e-2);
  EXPECT_NEAR(area(round, 0), std::numbers::pi, 1e-9);
  polys square = strokeOf(dot, 2, 0);
  ASSERT_EQ(square.len(), 1);
  EXPECT_NEAR(area(square, 0), 4, 1e-12);
  EXPECT_EQ(strokeOf(dot, 0, 0).len(), 0);
}

TEST(Stroke, TurnBack) {
  polys back = polyline({{0, 0}, {10, 0}, {0, 0}}, false);
  polys round = strokeOf(back, 0, 1);
  ASSERT_EQ(round.len(), 3);
  EXPECT_NEAR(area(round, 2), std::numbers::pi / 2, 0.01);  // a half disc
  // It rounds the far end of the turn, past the point, not the inside of the
  // segments it lies on: however the exact turn is signed.
  for (const auto& pts : {std::vector<point>{{0, 0}, {10, 0}, {0, 0}}, std::vector<point>{{10, 0}, {0, 0}, {10, 0}},
                          std::vector<point>{{0, 0}, {0, 10}, {0, 0}}, std::vector<point>{{0, 10}, {0, 0}, {0, 10}}}) {
    const point turn = pts[1];
    const point out_dir = unitOf({turn.x - pts[0].x, turn.y - pts[0].y});
    polys disc = strokeOf(polyline(pts, false), 0, 1);
    ASSERT_EQ(disc.len(), 3);
    // Distance past the turning point along the incoming direction. A half disc on the wrong side
    // would reach about 0 instead of 1.
    double reach = -1e9;
    for (size_t k = disc.first(2); k < disc.last(2); k++) {
      reach = std::max(reach, (disc.pts[k].x - turn.x) * out_dir.x + (disc.pts[k].y - turn.y) * out_dir.y);
    }
    EXPECT_NEAR(reach, 1, 0.02) << turn.x << "," << turn.y;
  }
  // Straight back, the two offsets are opposite, so the bevel is a flat triangle of no area. The
  // miter join ends there too, as its k is 0 and no limit can lift it to 1.
  for (uint8_t join : {0, 2}) {
    polys out = strokeOf(back, 0, join);
    ASSERT_EQ(out.len(), 3);
    EXPECT_NEAR(area(out, 2), 0, 1e-9) << int(join);
  }
}

TEST(Stroke, RoundJoinWithinToleranceIsABevel) {
  polys shallow = polyline({{0, 0}, {10, 0}, {20, 0.01}}, false);
  polys out;
  stroker s;
  s.hw = 1;
  s.join = 1;
  s.tol = 0.1;
  s.out = &out;
  s.stroke(shallow);
  ASSERT_EQ(out.len(), 3);
  EXPECT_EQ(out.last(2) - out.first(2), 3u);
}

TEST(Stroke, WedgeSteps) {
  polys out;
  stroker s;
  s.hw = 1000;
  s.tol = 1e-9;
  s.out = &out;
  // A full turn has no centre vertex, so the point count equals the number of steps. The tiny
  // tolerance asks for over two million, which the wedge caps at 256.
  s.wedge({0, 0}, {1000, 0}, 2 * std::numbers::pi);
  EXPECT_EQ(out.last(0) - out.first(0), 256u);
  out.reset();
  s.tol = 5000;  // a coarse tolerance still gives a full turn eight steps
  s.wedge({0, 0}, {1000, 0}, 2 * std::numbers::pi);
  EXPECT_EQ(out.last(0) - out.first(0), 8u);
}

TEST(Stroke, OutlineLimitDropsTheRest) {
  polys out;
  out.moveTo({0, 0});
  // Fills out to exactly the limit, so the stroker counts as full before its first segment and
  // adds neither that nor the caps.
  for (size_t i = 1; i < kMaxOutlinePoints; i++) out.lineTo({0, 0});
  out.end(false);
  stroker s;
  s.hw = 1;
  s.cap = 1;
  s.out = &out;
  s.stroke(polyline({{0, 0}, {10, 0}}, false));
  EXPECT_EQ(out.len(), 1);
}

// Keeps only the x of each dash's first and last point, so it suits horizontal lines.
std::vector<std::pair<double, double>> dashesOf(const polys& in, std::vector<double> d, double offset,
                                                int budget = kMaxDashes) {
  polys out;
  dash(in, d, out, budget, offset);
  std::vector<std::pair<double, double>> r;
  for (int i = 0; i < out.len(); i++) {
    EXPECT_FALSE(out.closed[i]);
    r.push_back({out.pts[out.first(i)].x, out.pts[out.last(i) - 1].x});
  }
  return r;
}

TEST(Dash, Offsets) {
  polys line = polyline({{0, 0}, {10, 0}}, false);
  using V = std::vector<std::pair<double, double>>;
  EXPECT_EQ(dashesOf(line, {2, 2}, 0), (V{{0, 2}, {4, 6}, {8, 10}}));
  EXPECT_EQ(dashesOf(line, {2, 2}, 1), (V{{0, 1}, {3, 5}, {7, 9}}));
  // An offset of -1 wraps to 3 in the 4 long pattern. That is one unit into the gap, so the first
  // dash starts at 1.
  EXPECT_EQ(dashesOf(line, {2, 2}, -1), (V{{1, 3}, {5, 7}, {9, 10}}));
  // An offset exactly at a dash's end keeps that dash, with nothing left of it.
  EXPECT_EQ(dashesOf(line, {2, 2}, 2), (V{{0, 0}, {2, 4}, {6, 8}}));
  // Zero-length dashes are pairs of equal points, drawn as dots.
  EXPECT_EQ(dashesOf(line, {0, 4}, 0), (V{{0, 0}, {4, 4}, {8, 8}}));
  EXPECT_EQ(dashesOf(line, {2, 2}, 0, 2), (V{{0, 2}, {4, 6}}));
}

// A pattern longer than the largest double still has a place for every offset.
TEST(Dash, PatternLongerThanADouble) {
  polys line = polyline({{0, 0}, {10, 0}}, false);
  using V = std::vector<std::pair<double, double>>;
  // Offsets wrap by the whole pattern. With two entries, -1.5e308 lands at 0.5e308, inside the
  // first dash; with four it lands at 2.5e308, inside the third entry, which is drawn as well.
  const struct {
    std::vector<double> dashes;
    double offset;
    V want;
  } kCases[] = {
      {{1e308, 1e308}, 5e307, {{0, 10}}},
      {{1e308, 1e308}, -1.5e308, {{0, 10}}},  // half a dash back from the end of the first
      {{1e308, 1e308}, -5e307, {}},           // inside the gap
      {{1e308, 1e308, 1e308, 1e308}, -1.5e308, {{0, 10}}},
      {{1e308, 1e308, 1e308, 1e308}, -5e307, {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(dashesOf(line, c.dashes, c.offset), c.want) << c.dashes.size() << " dashes, offset " << c.offset;
  }
}

TEST(Dash, RestartsPerPolygonAndWalksTheClosingEdge) {
  polys two = polyline({{0, 0}, {3, 0}}, false);
  two.moveTo({0, 5});
  two.lineTo({3, 5});
  two.end(false);
  using V = std::vector<std::pair<double, double>>;
  // Each line is 3 long. Were the pattern carried over, the second line would start with one unit
  // of gap left.
  EXPECT_EQ(dashesOf(two, {2, 2}, 0), (V{{0, 2}, {0, 2}}));
  polys sq = polyline({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, true);
  polys out;
  dash(sq, std::vector<double>{3, 1}, out, kMaxDashes, 0);
  EXPECT_EQ(out.len(), 4);
  EXPECT_EQ(out.pts.back(), (point{0, 1}));  // the last dash runs up the closing edge
}

TEST(Dash, RowOfDotsWithRoundCaps) {
  polys dashes;
  dash(polyline({{0, 0}, {10, 0}}, false), std::vector<double>{0, 4}, dashes, kMaxDashes, 0);
  polys out = strokeOf(dashes, 1, 0);
  // Dots fall at 0, 4 and 8; each zero-length dash becomes a single round dot.
  EXPECT_EQ(out.len(), 3);
}

TEST(Dash, BudgetBoundsHugeCounts) {
  polys line = polyline({{0, 0}, {1e9, 0}}, false);
  polys out;
  dash(line, std::vector<double>{1, 1}, out, kMaxDashes, 0);
  EXPECT_EQ(out.len(), kMaxDashes);
  // Dash k covers 2k to 2k + 1, so the last of 65536 ends at 131071.
  EXPECT_NEAR(out.pts.back().x, 2.0 * (kMaxDashes - 1) + 1, 1e-6);
}

// The pattern position is the same for every polygon; finding it again per
// polygon made a long dash array times many subpaths quadratic.
TEST(Dash, LongArraysOverManySubpaths) {
  std::vector<double> pattern(1'000'000, 1.0);
  polys many;
  for (int i = 0; i < 20000; i++) {
    many.moveTo({0, double(i)});
    many.lineTo({0.5, double(i)});
    many.end(false);
  }
  polys out;
  // The offset leaves 0.25 used of entry 999998. That entry is even, so it is drawn, and its
  // remaining 0.75 covers each 0.5 long line whole.
  dash(many, pattern, out, kMaxDashes, 999'998.25);
  ASSERT_EQ(out.len(), 20000);
  EXPECT_NEAR(out.pts[out.last(0) - 1].x, 0.5, 1e-9);
}

}  // namespace
}  // namespace vesk::svg
