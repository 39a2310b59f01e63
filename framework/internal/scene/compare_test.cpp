/*
 * Checks that the glyph and op comparisons notice a change in each field they cover and ignore the
 * fields they leave out. Each table row changes one field of a copy of a fully filled sample, so a
 * field dropped from the comparison fails under its own name. Separate rows pin the float rules
 * for NaN and negative zero. The same tables hold for the SSE2 and the plain build, whichever is
 * compiled.
 */
#include "framework/internal/scene/compare.h"

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vesk::scene::internal {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Transform values are nonzero and Set is true, so rows that write 0 or false really change
// something. Calls return equal glyphs, which the tests rely on when they build a pair.
Glyph Sample() {
  Glyph g;
  g.Transform = Affine{1.5f, 0.25f, -0.5f, 2, 10, 20, 0.001f, 0.002f, true, false};
  g.X = 3.5f;
  g.Y = 7.25f;
  g.W = 9;
  g.H = 14;
  g.U = 100;
  g.V = 200;
  g.UW = 9;
  g.VH = 14;
  g.Color = {10, 20, 30, 255};
  g.Wide = 0;
  return g;
}

// Every compared field, one at a time: a change must be seen, whichever word
// of the record it lies in.
TEST(SameGlyphFields, SeesEveryField) {
  // The same member is the expected result after change has been applied to one of two equal
  // glyphs.
  struct Case {
    std::string name;
    std::function<void(Glyph&)> change;
    bool same;
  };
  // Changes are small on purpose, such as alpha 255 to 254, so one differing byte in a packed word
  // must be enough. Wide sits between Color and Colored, and its row shows that neither
  // neighbouring word compare runs into it.
  const std::vector<Case> cases = {
      {"nothing", [](Glyph&) {}, true},
      {"A", [](Glyph& g) { g.Transform.A = 1.25f; }, false},
      {"B", [](Glyph& g) { g.Transform.B = 0; }, false},
      {"C", [](Glyph& g) { g.Transform.C = 0; }, false},
      {"D", [](Glyph& g) { g.Transform.D = 1; }, false},
      {"transform X", [](Glyph& g) { g.Transform.X = 11; }, false},
      {"transform Y", [](Glyph& g) { g.Transform.Y = 21; }, false},
      {"G", [](Glyph& g) { g.Transform.G = 0; }, false},
      {"H", [](Glyph& g) { g.Transform.H = 0; }, false},
      {"Set", [](Glyph& g) { g.Transform.Set = false; }, false},
      {"Behind", [](Glyph& g) { g.Transform.Behind = true; }, false},
      {"X", [](Glyph& g) { g.X = 3.75f; }, false},
      {"Y", [](Glyph& g) { g.Y = 7; }, false},
      {"W", [](Glyph& g) { g.W = 8; }, false},
      {"H size", [](Glyph& g) { g.H = 13; }, false},
      {"U", [](Glyph& g) { g.U = 101; }, false},
      {"V", [](Glyph& g) { g.V = 201; }, false},
      {"UW", [](Glyph& g) { g.UW = 10; }, false},
      {"VH", [](Glyph& g) { g.VH = 15; }, false},
      {"colour red", [](Glyph& g) { g.Color.R = 11; }, false},
      {"colour alpha", [](Glyph& g) { g.Color.A = 254; }, false},
      {"Colored", [](Glyph& g) { g.Colored = true; }, false},
      {"Subpixel", [](Glyph& g) { g.Subpixel = true; }, false},
      {"Thin", [](Glyph& g) { g.Thin = true; }, false},
      {"Wide is not compared", [](Glyph& g) { g.Wide = 3; }, true},
  };
  for (const Case& c : cases) {
    const Glyph a = Sample();
    Glyph b = Sample();
    c.change(b);
    EXPECT_EQ(SameGlyphFields(a, b), c.same) << c.name;
    // Compared both ways round, as the result must not depend on which glyph comes first.
    EXPECT_EQ(SameGlyphFields(b, a), c.same) << c.name;
  }
}

// Floats compare by value: a NaN never matches, not even itself, and the two
// zeros are equal although their bits differ.
TEST(SameGlyphFields, FloatsByValue) {
  struct Case {
    std::string name;
    // Both sides have their own change, because the zero rows need 0 in one glyph and -0 in the
    // other.
    std::function<void(Glyph&)> a, b;
    bool same;
  };
  // The rows reach each of the three vector loads: A lies in the first, transform G and H in the
  // second, and the glyph's X and H in the third.
  const std::vector<Case> cases = {
      {"NaN A", [](Glyph& g) { g.Transform.A = kNaN; }, [](Glyph& g) { g.Transform.A = kNaN; }, false},
      {"NaN H", [](Glyph& g) { g.Transform.H = kNaN; }, [](Glyph& g) { g.Transform.H = kNaN; }, false},
      {"NaN X", [](Glyph& g) { g.X = kNaN; }, [](Glyph& g) { g.X = kNaN; }, false},
      {"NaN glyph H", [](Glyph& g) { g.H = kNaN; }, [](Glyph& g) { g.H = kNaN; }, false},
      {"zeros X", [](Glyph& g) { g.X = 0.0f; }, [](Glyph& g) { g.X = -0.0f; }, true},
      {"zeros G", [](Glyph& g) { g.Transform.G = 0.0f; }, [](Glyph& g) { g.Transform.G = -0.0f; }, true},
  };
  for (const Case& c : cases) {
    Glyph a = Sample();
    Glyph b = Sample();
    c.a(a);
    c.b(b);
    EXPECT_EQ(SameGlyphFields(a, b), c.same) << c.name;
  }
}

// Builds an op with most compared fields away from their zero values. Each call makes a new image,
// so ops from two calls never compare equal; copy one result instead.
Op SampleOp() {
  Op op;
  op.Kind = kOpFill;
  op.Rect = {1, 2, 30, 40};
  op.Transform = Affine{1, 0.5f, 0.25f, 2, 5, 6, 0.001f, 0.002f, true, false};
  op.Radii = {1, 2, 3, 4};
  op.Color = {1, 2, 3, 4};
  op.Paint = 1;
  op.Color2 = {5, 6, 7, 8};
  // The first value is 0 so that the negative zero row can replace it with -0 and still expect a
  // match.
  op.Gradient = {0, 1, 2, 3};
  op.Border = {1, 1, 2, 2};
  op.BorderColor = {9, 9, 9, 9};
  op.Blur = 3;
  op.Cast = {4, 5, 6, 7};
  op.CastRadii = {5, 6, 7, 8};
  op.Image = std::make_shared<Image>();
  op.Src = {0, 0, 8, 9};
  op.Opacity = 0.5f;
  return op;
}

// Every compared field of an op, one at a time, and the four that are not.
TEST(SameOpFields, SeesEveryField) {
  struct Case {
    std::string name;
    std::function<void(Op&)> change;
    bool same;
  };
  // Rows for Rect and Transform touch members at both ends of a vector load, which would show a
  // load that starts at the wrong place. The last four rows change fields that SameOpFields leaves
  // to its caller.
  const std::vector<Case> cases = {
      {"nothing", [](Op&) {}, true},
      {"Kind", [](Op& o) { o.Kind = kOpShadow; }, false},
      {"Rect.X", [](Op& o) { o.Rect.X = 1.5f; }, false},
      {"Rect.H", [](Op& o) { o.Rect.H = 41; }, false},
      {"Transform.A", [](Op& o) { o.Transform.A = 2; }, false},
      {"Transform.D", [](Op& o) { o.Transform.D = 1; }, false},
      {"Transform.X", [](Op& o) { o.Transform.X = 7; }, false},
      {"Transform.H", [](Op& o) { o.Transform.H = 0; }, false},
      {"Transform.Set", [](Op& o) { o.Transform.Set = false; }, false},
      {"Transform.Behind", [](Op& o) { o.Transform.Behind = true; }, false},
      {"Radii", [](Op& o) { o.Radii[3] = 0; }, false},
      {"Continuous", [](Op& o) { o.Continuous = true; }, false},
      {"Color", [](Op& o) { o.Color.A = 5; }, false},
      {"Paint", [](Op& o) { o.Paint = 2; }, false},
      {"Color2", [](Op& o) { o.Color2.R = 0; }, false},
      {"Gradient", [](Op& o) { o.Gradient[2] = 9; }, false},
      {"Border", [](Op& o) { o.Border[0] = 0; }, false},
      {"BorderColor", [](Op& o) { o.BorderColor.G = 0; }, false},
      {"Dashed", [](Op& o) { o.Dashed = true; }, false},
      {"BorderPaint", [](Op& o) { o.BorderPaint = true; }, false},
      {"Inset", [](Op& o) { o.Inset = true; }, false},
      {"Blur", [](Op& o) { o.Blur = 4; }, false},
      {"Cast", [](Op& o) { o.Cast.W = 0; }, false},
      {"CastRadii", [](Op& o) { o.CastRadii[1] = 0; }, false},
      {"Image by identity", [](Op& o) { o.Image = std::make_shared<Image>(); }, false},
      {"Src", [](Op& o) { o.Src.Y = 1; }, false},
      {"Grayscale", [](Op& o) { o.Grayscale = true; }, false},
      {"Pixelated", [](Op& o) { o.Pixelated = true; }, false},
      {"Opacity", [](Op& o) { o.Opacity = 1; }, false},
      {"NaN Blur", [](Op& o) { o.Blur = kNaN; }, false},
      {"NaN Src", [](Op& o) { o.Src.H = kNaN; }, false},
      {"negative zero Gradient", [](Op& o) { o.Gradient[0] = -0.0f; }, true},
      {"Start", [](Op& o) { o.Start = 3; }, true},
      {"End", [](Op& o) { o.End = 9; }, true},
      {"Stops", [](Op& o) { o.Stops = {1, 2}; }, true},
      {"Wide", [](Op& o) { o.Wide = 1; }, true},
  };
  // Built once and copied below, so both ops share one image pointer and the unchanged row can
  // match.
  const Op base = SampleOp();
  for (const Case& c : cases) {
    Op a = base;
    Op b = base;
    // Just b is changed; a stays equal to the base, so any difference comes from this row.
    c.change(b);
    EXPECT_EQ(SameOpFields(a, b), c.same) << c.name;
    EXPECT_EQ(SameOpFields(b, a), c.same) << c.name;
  }
  // A NaN matches not even itself.
  Op n = base;
  n.Rect.Y = kNaN;
  // Passing the same object twice shows that the comparison takes no shortcut for equal addresses:
  // an op with a NaN always counts as changed.
  EXPECT_FALSE(SameOpFields(n, n));
}

}  // namespace
}  // namespace vesk::scene::internal
