/*
 * Checks the pose functions directly, without an engine, through tables of named cases. Exact
 * comparisons guard the right-angle values and the collapsed matrices, while mapped points and
 * ordinary angles get a tolerance. The plane cases go through poseMatrix and look at where a point
 * lands; the depth cases call pose3D with an unset plane, which stands for the identity.
 */
#include "framework/ui/pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk::ui {
namespace {

using scene::Affine;

// Set is required as well, since an unset Affine means the identity rather than a plane with no
// area.
bool collapsed(const Affine& m) {
  return m.Set && m.A == 0 && m.B == 0 && m.C == 0 && m.D == 0 && m.X == 0 && m.Y == 0 && m.G == 0 &&
         m.H == 0;
}

TEST(Pose, SinCosDegrees) {
  struct Case {
    float deg;
    double s, c;
  };
  // 450 and -270 both reduce to 90, and 720 to 0, so whole turns must not bring back rounding
  // noise.
  const Case kCases[] = {{-180, 0, -1}, {-90, -1, 0}, {0, 0, 1},    {90, 1, 0},
                         {180, 0, -1},  {450, 1, 0},  {-270, 1, 0}, {720, 0, 1}};
  for (const auto& c : kCases) {
    auto [s, co] = sincosDeg(c.deg);
    EXPECT_EQ(s, c.s) << c.deg;
    EXPECT_EQ(co, c.c) << c.deg;
  }
  auto [s30, c30] = sincosDeg(30);
  EXPECT_NEAR(s30, 0.5, 1e-15);
  EXPECT_NEAR(c30, std::sqrt(3.0) / 2, 1e-15);
}

TEST(Pose, PlaneTransforms) {
  struct Case {
    const char* name;
    style::Transform pose;
    float x, y, w, h;
    bool posed;
    float px, py;      // a point
    float want_x, want_y;  // where it lands
  };
  auto with = [](auto f) {
    style::Transform t;
    f(t);
    return t;
  };
  // In the centre case the origin is (50, 50): x = 0 lies 50 to its left, doubles to 100 and lands
  // at -50.
  const Case kCases[] = {
      {"empty pose", {}, 0, 0, 100, 100, false, 3, 4, 3, 4},
      {"X alone translates", with([](auto& t) { t.X = 10; }), 0, 0, 100, 100, true, 3, 4, 13, 4},
      {"XPercent against the width", with([](auto& t) { t.XPercent = 50; }), 0, 0, 200, 10, true, 0, 0, 100, 0},
      {"ScaleX with Scale 0 about the centre", with([](auto& t) { t.ScaleX = 2; }), 0, 0, 100, 100, true, 0, 50,
       -50, 50},
      {"Rotate 90 exactly", with([](auto& t) { t.Rotate = 90; }), 0, 0, 0, 0, true, 1, 0, 0, 1},
      {"SkewX 45", with([](auto& t) { t.SkewX = 45; }), 0, 0, 0, 0, true, 0, 1, 1, 1},
      {"origin at the top left", with([](auto& t) {
         // The box starts at (10, 10), so a zero origin means that corner: 20 is 10 away, doubles
         // to 20 and lands at 30.
         t.Scale = 2;
         t.OriginX = {0, true};
         t.OriginY = {0, true};
       }),
       10, 10, 100, 100, true, 20, 20, 30, 30},
  };
  for (const auto& c : kCases) {
    auto [m, posed] = poseMatrix(c.pose, c.x, c.y, c.w, c.h, 0, 0);
    EXPECT_EQ(posed, c.posed) << c.name;
    const scene::PointF p = m.Point(c.px, c.py);
    EXPECT_NEAR(p.X, c.want_x, 1e-5) << c.name;
    EXPECT_NEAR(p.Y, c.want_y, 1e-5) << c.name;
  }
  auto [moved, posed] = poseMatrix(style::Transform{}, 0, 0, 10, 10, 4, 5);
  EXPECT_TRUE(posed);  // the caller's extra translation alone
  EXPECT_TRUE(moved.IsTranslation());
  EXPECT_FALSE(moved.HasPerspective());
  auto [r90, _] = poseMatrix(with([](auto& t) { t.Rotate = 90; }), 0, 0, 0, 0, 0, 0);
  // Exact on purpose: a cosine computed from a rounded pi would leave a tiny A instead of 0.
  EXPECT_EQ(r90.A, 0);  // no rounding noise
  EXPECT_EQ(r90.B, 1);
}

TEST(Pose, DepthAndPerspective) {
  struct Case {
    const char* name;
    float rx, ry, z, persp;
    bool collapsed, behind;
  };
  // The weight at the origin is 1 - Z / Perspective: 1000 / 1000 gives 0, while 2000 / 1000 and
  // 200 / 100 both give -1. Of the last two only the one tilted by 30 degrees has a nonzero G, so
  // it is marked Behind instead of collapsing.
  const Case kCases[] = {
      {"edge-on with perspective collapses", 0, 90, 0, 500, true, false},
      {"edge-on about the horizontal axis too", 90, 0, 0, 500, true, false},
      {"depth at the viewer collapses", 0, 0, 1000, 1000, true, false},
      {"depth past the viewer without tilt collapses", 0, 0, 2000, 1000, true, false},
      {"a tilted plane past the viewer is behind", 0, 30, 200, 100, false, true},
      {"a plain tilt", 0, 30, 0, 1000, false, false},
  };
  for (const auto& c : kCases) {
    style::Transform t;
    t.RotateX = c.rx, t.RotateY = c.ry, t.Z = c.z, t.Perspective = c.persp;
    const Affine m = pose3D(t, Affine{});
    EXPECT_EQ(collapsed(m), c.collapsed) << c.name;
    EXPECT_EQ(m.Behind, c.behind) << c.name;
  }
  // No perspective here, so the edge-on angle must keep D and stay Set, unlike the first table
  // case.
  style::Transform squeeze;
  squeeze.RotateY = 90;
  const Affine line = pose3D(squeeze, Affine{});
  EXPECT_TRUE(line.Set);
  EXPECT_EQ(line.A, 0);  // squeezed to a vertical line
  EXPECT_EQ(line.D, 1);

  style::Transform tilt;
  tilt.RotateY = 30;
  tilt.Perspective = 1000;
  const Affine p = pose3D(tilt, Affine{});
  // G is sin(30) / Perspective = 0.5 / 1000, as the weight at the origin is 1 with Z at 0.
  EXPECT_NEAR(p.G, 0.5 / 1000, 1e-9);
  EXPECT_TRUE(p.HasPerspective());

  // NaN fails every equality test, so it passes the edge-on check and has to be caught by the test
  // on the weight.
  style::Transform nan;
  nan.RotateY = std::numeric_limits<float>::quiet_NaN();
  nan.Perspective = 100;
  EXPECT_TRUE(collapsed(pose3D(nan, Affine{})));
}

}  // namespace
}  // namespace vesk::ui
