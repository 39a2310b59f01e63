#include "framework/internal/scene/compare.h"

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vesk::scene::internal {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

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
  struct Case {
    std::string name;
    std::function<void(Glyph&)> change;
    bool same;
  };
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
    EXPECT_EQ(SameGlyphFields(b, a), c.same) << c.name;
  }
}

// Floats compare by value: a NaN never matches, not even itself, and the two
// zeros are equal although their bits differ.
TEST(SameGlyphFields, FloatsByValue) {
  struct Case {
    std::string name;
    std::function<void(Glyph&)> a, b;
    bool same;
  };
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

}  // namespace
}  // namespace vesk::scene::internal
