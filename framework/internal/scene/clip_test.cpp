/*
 * Tests the folding of clip transforms, the making and comparing of clip shapes, the choice of the
 * transformed path and the corner stack. Most tests are tables whose rows carry a name or index
 * that is printed on failure. Clip builds the push-clip ops they share, and the expected floats
 * are mostly exact because the inputs are small whole numbers.
 */
#include "framework/internal/scene/clip.h"

#include <limits>

#include <gtest/gtest.h>

namespace vesk::scene {
namespace {

Op Clip(Rect r, Affine t = {}, Quad radii = {}) {
  Op op;
  op.Kind = kOpPushClip;
  op.Rect = r;
  op.Transform = t;
  op.Radii = radii;
  return op;
}

// Checks which transforms disappear into the rectangle and radii, and that the rest leave the op's
// geometry alone.
TEST(MovedClipOp, FoldsSimpleTransforms) {
  auto mask = Image::Make(1, 1, std::vector<uint8_t>(4, 255));
  struct Case {
    const char* name;
    Op op;
    bool folded;
    Rect want_rect;
    float want_radius;
  };
  // Same scale and radii as the uniform row that folds, so the paint alone is what stops the
  // folding; the masked op below does the same for the image.
  Op gradient = Clip({0, 0, 10, 10}, Affine::Scale(2, 2), {4, 4, 4, 4});
  gradient.Paint = kPaintLinear;
  Op masked = Clip({0, 0, 10, 10}, Affine::Scale(2, 2), {4, 4, 4, 4});
  masked.Image = mask;
  // The uniform row doubles {1, 2, 10, 10} to {2, 4, 20, 20} and radius 4 to 8. Scale (2, 3) folds
  // with square corners, but a single radius of 1 is enough to prevent it.
  const Case kCases[] = {
      {"uniform scale", Clip({1, 2, 10, 10}, Affine::Scale(2, 2), {4, 4, 4, 4}), true, {2, 4, 20, 20}, 8},
      {"gradient paint", gradient, false, {0, 0, 10, 10}, 4},
      {"mask image", masked, false, {0, 0, 10, 10}, 4},
      {"non-uniform square", Clip({1, 1, 10, 10}, Affine::Scale(2, 3)), true, {2, 3, 20, 30}, 0},
      {"non-uniform round", Clip({1, 1, 10, 10}, Affine::Scale(2, 3), {1, 0, 0, 0}), false, {1, 1, 10, 10}, 1},
      {"translation", Clip({1, 1, 10, 10}, Affine::Translation(5, 6), {3, 3, 3, 3}), true, {6, 7, 10, 10}, 3},
      {"mirror", Clip({1, 1, 10, 10}, Affine::Scale(-1, 1)), false, {1, 1, 10, 10}, 0},
      {"rotation", Clip({1, 1, 10, 10}, Rotation(45)), false, {1, 1, 10, 10}, 0},
  };
  for (const Case& c : kCases) {
    const Op m = MovedClipOp(c.op);
    // A cleared Set flag is the sign that the transform was folded.
    EXPECT_EQ(!m.Transform.Set, c.folded) << c.name;
    EXPECT_EQ(m.Rect.X, c.want_rect.X) << c.name;
    EXPECT_EQ(m.Rect.Y, c.want_rect.Y) << c.name;
    EXPECT_EQ(m.Rect.W, c.want_rect.W) << c.name;
    EXPECT_EQ(m.Rect.H, c.want_rect.H) << c.name;
    EXPECT_EQ(m.Radii[0], c.want_radius) << c.name;
  }
}

TEST(MovedClipOp, TranslatedGradientStaysInPlace) {
  struct Case {
    uint8_t paint;
    std::array<float, 4> in, want;
  };
  // The move is (5, 7). Linear rows shift both points, radial and conic rows just the first, and
  // stripes keep their values.
  const Case kCases[] = {
      {kPaintLinear, {0, 0, 10, 20}, {5, 7, 15, 27}},
      {kPaintStopsOklab, {1, 2, 3, 4}, {6, 9, 8, 11}},
      {kPaintRadial, {1, 2, 30, 0}, {6, 9, 30, 0}},
      {kPaintConic, {1, 2, 0.5f, 0}, {6, 9, 0.5f, 0}},
      {kPaintStripes, {0, 1, 3, 6}, {0, 1, 3, 6}},
  };
  for (const Case& c : kCases) {
    Op op = Clip({0, 0, 10, 10}, Affine::Translation(5, 7));
    op.Paint = c.paint;
    op.Gradient = c.in;
    const Op m = MovedClipOp(op);
    EXPECT_FALSE(m.Transform.Set);
    for (int i = 0; i < 4; i++) EXPECT_EQ(m.Gradient[i], c.want[i]) << int(c.paint) << " " << i;
  }
}

TEST(ClipShapeOf, TakesPaintStopsAndMask) {
  std::vector<Stop> stops(40);
  // Each stop's position equals its index, so the first stop kept shows where the range began.
  for (size_t i = 0; i < stops.size(); i++) stops[i].At = static_cast<float>(i);
  auto mask = Image::Make(2, 2, std::vector<uint8_t>(16, 255));
  // Moves the version off its starting value, so the check for 2 below cannot pass on a fresh
  // image's version.
  mask->BumpVersion();
  Op op = Clip({0, 0, 10, 10}, Affine::Translation(1, 1));
  op.Paint = kPaintStops;
  op.Gradient = {0, 0, 10, 0};
  // Holds 38 stops, which the limit cuts to 32 starting at index 2.
  op.Stops = {2, 40};
  op.Image = mask;
  op.Src = {0, 0, 2, 2};
  const ClipShape c = ClipShapeOf(op, stops);
  EXPECT_EQ(c.Rect.X, 1);
  EXPECT_EQ(c.Gradient[0], 1);
  ASSERT_EQ(c.Stops.size(), 32u);
  EXPECT_EQ(c.Stops[0].At, 2);
  EXPECT_EQ(c.Mask, mask);
  EXPECT_EQ(c.MaskVersion, 2u);

  // A solid clip ignores paint fields; an invalid stop range gives no stops.
  Op solid = Clip({0, 0, 10, 10});
  solid.Color = {1, 2, 3, 4};
  EXPECT_EQ(ClipShapeOf(solid, stops).Color, Color{});
  // A reversed range, on an op that is otherwise the valid one from above.
  op.Stops = {5, 3};
  EXPECT_TRUE(ClipShapeOf(op, stops).Stops.empty());
}

TEST(ClipShape, Same) {
  auto mask = Image::Make(1, 1, std::vector<uint8_t>(4, 255));
  std::vector<Stop> stops(4);
  // The rotation does not fold, so the comparison covers a shape that still has its transform.
  Op op = Clip({0, 0, 10, 10}, Rotation(10), {2, 2, 2, 2});
  op.Image = mask;
  // Takes the mask version before the bump; the shape made after it shares the same image but
  // records a newer number.
  const ClipShape a = ClipShapeOf(op, stops);
  EXPECT_TRUE(a.Same(ClipShapeOf(op, stops)));
  mask->BumpVersion();
  EXPECT_FALSE(a.Same(ClipShapeOf(op, stops))) << "mask version differs";

  Op z = Clip({0, 0, 10, 10});
  Op nz = z;
  nz.Rect.X = -0.0f;
  EXPECT_TRUE(ClipShapeOf(z, stops).Same(ClipShapeOf(nz, stops))) << "0 equals -0";
  Op nan = z;
  // Even two shapes made from the same op differ once the rectangle holds a NaN.
  nan.Rect.W = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(ClipShapeOf(nan, stops).Same(ClipShapeOf(nan, stops)));
}

TEST(Reshaped, Table) {
  Scene s;
  // Glyph 0 has no transform, glyph 1 is moved and glyph 2 is rotated, so a range gives true here
  // when it is valid and includes glyph 2.
  s.Glyphs.resize(3);
  s.Glyphs[1].Transform = Affine::Translation(3, 0);
  s.Glyphs[2].Transform = Rotation(20);
  EffectOp e;
  // Covers glyph 2 alone, which makes the one effect record a reshaped one.
  e.Glyphs = {2, 3};
  s.Effects.push_back(e);
  // For effect ops start picks the effect record: 0 names the one above and 4 names none.
  auto op = [](uint8_t kind, Affine t, int32_t start = 0, int32_t end = 0) {
    Op o;
    o.Kind = kind;
    o.Rect = {0, 0, 10, 10};
    o.Transform = t;
    o.Start = start;
    o.End = end;
    return o;
  };
  struct Case {
    const char* name;
    Op op;
    bool want;
  };
  // The range 1 to 9 includes the rotated glyph, so its false result comes from the bounds check
  // and not from the glyphs.
  const Case kCases[] = {
      {"plain fill", op(kOpFill, {}), false},
      {"translated fill", op(kOpFill, Affine::Translation(2, 2)), false},
      {"rotated fill", op(kOpFill, Rotation(5)), true},
      {"scaled clip folds", op(kOpPushClip, Affine::Scale(2, 2)), false},
      {"rotated clip", op(kOpPushClip, Rotation(5)), true},
      {"glyphs translated only", op(kOpGlyphs, {}, 0, 2), false},
      {"glyph rotated", op(kOpGlyphs, {}, 1, 3), true},
      {"glyph range invalid", op(kOpGlyphs, {}, 1, 9), false},
      {"glyph range reversed", op(kOpGlyphs, {}, 3, 1), false},
      {"effect with rotated glyph", op(kOpEffect, {}, 0), true},
      {"effect index invalid", op(kOpEffect, {}, 4), false},
  };
  for (const Case& c : kCases) EXPECT_EQ(Reshaped(s, c.op), c.want) << c.name;
}

TEST(ClipCorners, Push) {
  ClipCorners cc;
  // Stays at index 0 for the cases below; radius 10 gives corner squares 11 wide.
  EXPECT_EQ(cc.Push(Clip({0, 0, 100, 100}, {}, {10, 10, 10, 10})), -1) << "empty stack";
  struct Case {
    const char* name;
    Rect r;
    int64_t want;
  };
  // The bottom-right square begins at 89, so a clip spanning 85 to 95 overlaps it. The edge row
  // spans 20 to 80 and passes between the squares ending at 11 and starting at 89.
  const Case kCases[] = {
      {"inside the straight part", {20, 20, 60, 60}, -1},
      {"over the top-left corner square", {5, 5, 20, 20}, 0},
      {"over the bottom-right corner square", {85, 85, 10, 10}, 0},
      {"along the edge between corners", {20, 0, 60, 5}, -1},
      {"outside the clip", {200, 200, 10, 10}, -1},
  };
  for (const Case& c : kCases) {
    // Works on a copy, so each row sees just the outer clip and not the rows before it.
    ClipCorners s = cc;
    EXPECT_EQ(s.Push(Clip(c.r)), c.want) << c.name;
  }
  // A continuous corner reaches further: 10 x 1.528665 + 1.
  ClipCorners cont;
  Op round = Clip({0, 0, 100, 100}, {}, {10, 0, 0, 0});
  round.Continuous = true;
  cont.Push(round);
  EXPECT_NEAR(cont.open[0].reach[0], 16.28665f, 1e-4);
  // A square corner gets no reach at all, not even the extra 1.
  EXPECT_EQ(cont.open[0].reach[1], 0);
  // Starts at 15, inside the continuous reach of about 16.29; a plain corner of the same radius
  // reaches 11 and would give -1.
  EXPECT_EQ(cont.Push(Clip({15, 15, 10, 10})), 0);
  // A transformed clip records no cut-outs, and inner clips narrow the area.
  ClipCorners tr;
  tr.Push(Clip({0, 0, 50, 50}, Rotation(30), {10, 10, 10, 10}));
  EXPECT_EQ(tr.open[0].reach[0], 0);
  EXPECT_EQ(tr.Push(Clip({1000, 1000, 5, 5})), -1);
  // The second clip lies far from the rotated one's bounds, so the visible area is empty.
  EXPECT_EQ(tr.open[1].area.W, 0);
}

}  // namespace
}  // namespace vesk::scene
