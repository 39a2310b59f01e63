/*
 * Compares rotation, product, inverse, point, vector and bounds mapping, and the normalisation of
 * 3x3 matrices, with hand-worked results. Most tests walk a table of cases and name the case on
 * failure. Whole transforms go through ExpectSame, which allows no tolerance, while points taken
 * through an inverse and mapped bounds are compared within a small error. Make builds transforms
 * the factories do not offer, such as shears and perspective maps.
 */
#include "framework/internal/scene/affine.h"

#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

namespace vesk::scene {
namespace {

// Set is true whatever the coefficients, so Make(1, 0, 0, 1, 0, 0) maps like the identity but does
// not equal Affine{}. Cases that expect a normalised identity therefore want Affine{}.
Affine Make(float a, float b, float c, float d, float x, float y, float g = 0, float h = 0,
            bool behind = false) {
  return Affine{a, b, c, d, x, y, g, h, true, behind};
}

// Equal compares floats by value: 0 and -0 match, so a negated zero in a rotation passes, while a
// NaN fails even against itself.
void ExpectSame(const Affine& got, const Affine& want, const char* what) {
  EXPECT_TRUE(got.Equal(want)) << what << ": got (" << got.A << " " << got.B << " " << got.C << " "
                               << got.D << " " << got.X << " " << got.Y << " " << got.G << " " << got.H
                               << " set=" << got.Set << " behind=" << got.Behind << ")";
}

TEST(Rotation, QuarterTurnsAreExact) {
  struct Case {
    float degrees;
    Affine want;
  };
  // Whole turns must come back unset, not merely with identity coefficients. 450 reduces to 90,
  // 540 to 180, and 270 gives the same matrix as -90.
  const Case kCases[] = {
      {0, Affine{}},
      {360, Affine{}},
      {-720, Affine{}},
      {90, Make(0, 1, -1, 0, 0, 0)},
      {-90, Make(0, -1, 1, 0, 0, 0)},
      {270, Make(0, -1, 1, 0, 0, 0)},
      {180, Make(-1, 0, 0, -1, 0, 0)},
      {-180, Make(-1, 0, 0, -1, 0, 0)},
      {540, Make(-1, 0, 0, -1, 0, 0)},
      {450, Make(0, 1, -1, 0, 0, 0)},
  };
  for (const Case& c : kCases) ExpectSame(Rotation(c.degrees), c.want, std::to_string(c.degrees).c_str());
}

TEST(Rotation, OtherAnglesTurnClockwise) {
  const Affine t = Rotation(30);
  ASSERT_TRUE(t.Set);
  // The wanted values are computed in double and rounded to float once; exact equality holds the
  // rotation to the same result.
  EXPECT_EQ(t.A, static_cast<float>(std::cos(30 * std::numbers::pi / 180)));
  EXPECT_EQ(t.B, static_cast<float>(std::sin(30 * std::numbers::pi / 180)));
  EXPECT_EQ(t.C, -t.B);
  EXPECT_EQ(t.D, t.A);
  // With y down, a positive angle moves (1, 0) downwards.
  EXPECT_GT(t.Point(1, 0).Y, 0);
}

TEST(Affine, Mul) {
  struct Case {
    const char* name;
    Affine a, b, want;
  };
  // The argument acts first: moving the origin by (1, 1) and then scaling by (2, 3) leaves an
  // offset of (2, 3), while the reverse order leaves (1, 1). In the last case the scale reaches
  // the perspective term too: 0.5 * 2 = 1.
  const Case kCases[] = {
      {"unset left", Affine{}, Affine::Translation(3, 4), Affine::Translation(3, 4)},
      {"unset right", Affine::Scale(2, 2), Affine{}, Affine::Scale(2, 2)},
      {"translations cancel", Affine::Translation(5, 0), Affine::Translation(-5, 0), Affine{}},
      {"translations add", Affine::Translation(5, 1), Affine::Translation(2, 3), Affine::Translation(7, 4)},
      {"scale after translate", Affine::Scale(2, 3), Affine::Translation(1, 1), Make(2, 0, 0, 3, 2, 3)},
      {"translate after scale", Affine::Translation(1, 1), Affine::Scale(2, 3), Make(2, 0, 0, 3, 1, 1)},
      {"rotation and back", Rotation(90), Rotation(-90), Affine{}},
      {"perspective times identity-like", Make(1, 0, 0, 1, 0, 0, 0.5f, 0), Affine::Scale(2, 2),
       Make(2, 0, 0, 2, 0, 0, 1, 0)},
  };
  for (const Case& c : kCases) ExpectSame(c.a.Mul(c.b), c.want, c.name);
}

TEST(Affine, MulAppliesTheArgumentFirst) {
  const Affine a = Rotation(90), b = Affine::Translation(10, 0);
  const PointF p = a.Mul(b).Point(1, 2);
  const PointF b1 = b.Point(1, 2);
  const PointF q = a.Point(b1.X, b1.Y);
  EXPECT_EQ(p.X, q.X);
  EXPECT_EQ(p.Y, q.Y);
}

TEST(Affine, MulWithoutNormalisationCollapses) {
  // The bottom-right entry of the product is 0: nothing to normalise by.
  const Affine p = Make(1, 0, 0, 1, 0, 0, 1, 0);
  const Affine q = Make(1, 0, 0, 1, -1, 0);
  // p's bottom row (1 0 1) times q's last column (-1 0 1) is -1 + 0 + 1 = 0.
  const Affine r = p.Mul(q);
  ExpectSame(r, Affine::Collapsed(), "collapsed");
  EXPECT_EQ(r.Bounds({1, 2, 3, 4}).W, 0);
  EXPECT_EQ(r.Point(7, 9).X, 0);
}

TEST(Affine, Inverse) {
  struct Case {
    const char* name;
    Affine t;
    bool ok;
    float x, y, want_x, want_y;  // The inverse maps (x, y) to (want_x, want_y).
  };
  // The perspective case reads backwards: (100, 40) has w = 1 + 0.01 * 100 = 2 and lands on (50,
  // 20). The shear is singular as 1 * 4 - 2 * 2 = 0, and the huge case would need an offset near
  // -1e60, far outside float.
  const Case kCases[] = {
      {"unset", Affine{}, true, 3, 4, 3, 4},
      {"scale 2 and translate", Make(2, 0, 0, 2, 10, 20), true, 30, 60, 10, 20},
      {"rotation", Rotation(90), true, 0, 1, 1, 0},
      {"zero scale", Affine::Scale(0, 0), false, 0, 0, 0, 0},
      {"singular shear", Make(1, 2, 2, 4, 0, 0), false, 0, 0, 0, 0},
      {"huge", Make(1e-30f, 0, 0, 1e-30f, 1e30f, 0), false, 0, 0, 0, 0},
      {"nan", Make(std::numeric_limits<float>::quiet_NaN(), 0, 0, 1, 0, 0), false, 0, 0, 0, 0},
      {"perspective", Make(1, 0, 0, 1, 0, 0, 0.01f, 0), true, 50, 20, 100, 40},
  };
  for (const Case& c : kCases) {
    const auto inv = c.t.Inverse();
    ASSERT_EQ(inv.has_value(), c.ok) << c.name;
    if (!c.ok) continue;
    const PointF p = inv->Point(c.x, c.y);
    EXPECT_NEAR(p.X, c.want_x, 1e-4) << c.name;
    EXPECT_NEAR(p.Y, c.want_y, 1e-4) << c.name;
  }
}

TEST(Affine, InverseOfInverseRoundTrips) {
  const Affine ts[] = {Rotation(33).Mul(Affine::Translation(4, -7)), Make(1.5f, 0.2f, -0.3f, 0.8f, 5, 6),
                       Make(1, 0.1f, 0, 1, 3, 4, 0.002f, -0.001f)};
  for (const Affine& t : ts) {
    const auto inv = t.Inverse();
    ASSERT_TRUE(inv.has_value());
    const PointF p = t.Point(12, -5);
    const PointF q = inv->Point(p.X, p.Y);
    EXPECT_NEAR(q.X, 12, 1e-3);
    EXPECT_NEAR(q.Y, -5, 1e-3);
    // The product with the inverse is the identity within rounding.
    const Affine id = t.Mul(*inv);
    const PointF r = id.Point(100, 200);
    EXPECT_NEAR(r.X, 100, 1e-2);
    EXPECT_NEAR(r.Y, 200, 1e-2);
  }
}

TEST(Affine, PointWithPerspective) {
  // w = 1 + 0.001 x; far left of the eye plane it would be negative.
  const Affine t = Make(1, 0, 0, 1, 0, 0, 0.001f, 0);
  const PointF p = t.Point(-2000, 5);
  // Here w is 1 - 2 = -1 and is raised to 1e-6, so the point lands very far out but keeps its
  // sign.
  EXPECT_EQ(p.X, -2000 / 0.000001f);
  EXPECT_EQ(p.Y, 5 / 0.000001f);
  const PointF q = t.Point(1000, 10);
  EXPECT_EQ(q.X, 500);
  EXPECT_EQ(q.Y, 5);
  // Behind flips the sign of the constant term.
  const Affine b = Make(1, 0, 0, 1, 0, 0, 0.001f, 0, true);
  EXPECT_FLOAT_EQ(b.Point(3000, 4).X, 1500);
}

TEST(Affine, Bounds) {
  struct Case {
    const char* name;
    Affine t;
    Rect in, want;
  };
  // Mirroring sends x from 1..4 to -2..-8, so the left side comes from the old right one. The eye
  // plane case has w = 1 - 0.1 * 10 = 0 at x = 10. In the last case (100, 100) shrinks to (50,
  // 50), but (0, 100) keeps w = 1 and sets the height.
  const Case kCases[] = {
      {"unset", Affine{}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"mirror scale", Affine::Scale(-2, 1), {1, 2, 3, 4}, {-8, 2, 6, 4}},
      {"rotation 90", Rotation(90), {0, 0, 10, 20}, {-20, 0, 20, 10}},
      {"eye plane at a corner", Make(1, 0, 0, 1, 0, 0, -0.1f, 0), {0, 0, 10, 10},
       {-1000000, -1000000, 2000000, 2000000}},
      {"perspective", Make(1, 0, 0, 1, 0, 0, 0.01f, 0), {0, 0, 100, 100}, {0, 0, 50, 100}},
  };
  for (const Case& c : kCases) {
    const Rect r = c.t.Bounds(c.in);
    EXPECT_NEAR(r.X, c.want.X, 1e-4) << c.name;
    EXPECT_NEAR(r.Y, c.want.Y, 1e-4) << c.name;
    EXPECT_NEAR(r.W, c.want.W, 1e-4) << c.name;
    EXPECT_NEAR(r.H, c.want.H, 1e-4) << c.name;
  }
}

TEST(Affine, VectorAt) {
  const PointF v = Rotation(90).VectorAt(100, 100, 1, 0);
  EXPECT_EQ(v.X, 0);
  EXPECT_EQ(v.Y, 1);
  const Affine p = Make(1, 0, 0, 1, 0, 0, 0.01f, 0);
  // Under perspective the result depends on the point: the vector's end (200, 0) has w = 3 and
  // maps to 200/3, its start (100, 0) has w = 2 and maps to 50.
  const PointF w = p.VectorAt(100, 0, 100, 0);
  EXPECT_FLOAT_EQ(w.X, 200.0f / 3 - 50);
}

TEST(FromMatrix, NormalisesAndMarksBehind) {
  // Dividing by |-2| = 2 gives a diagonal of 1 and G = 0.5 / 2 = 0.25; the corner's sign survives
  // as Behind.
  const double negative[9] = {2, 0, 0, 0, 2, 0, 0.5, 0, -2};
  const auto b = internal::FromMatrix(negative);
  ASSERT_TRUE(b.has_value());
  ExpectSame(*b, Make(1, 0, 0, 1, 0, 0, 0.25f, 0, true), "behind");
  // A negative corner without perspective has no meaning: collapsed.
  const double flat[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
  ExpectSame(*internal::FromMatrix(flat), Affine::Collapsed(), "flat");
  const double identity[9] = {3, 0, 0, 0, 3, 0, 0, 0, 3};
  ExpectSame(*internal::FromMatrix(identity), Affine{}, "identity");
  const double tiny[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1e-13};
  EXPECT_FALSE(internal::FromMatrix(tiny).has_value());
  const double huge[9] = {1e300, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_FALSE(internal::FromMatrix(huge).has_value());
}

}  // namespace
}  // namespace vesk::scene
