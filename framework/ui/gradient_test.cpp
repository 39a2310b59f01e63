/*
 * Fills rectangles with linear gradients from a custom draw callback in a test window and compares
 * the scene operations that result. Draw runs one frame and copies out its operations and stops,
 * Filled narrows that to a single rectangle, and ExpectLine compares the gradient line. The checks
 * on shows and on the Oklab conversions call the functions directly and need no window. An
 * operation holds its stops as a begin and end index into the scene's shared stop list, so the two
 * vectors of Drawn belong together.
 */
#include "framework/ui/gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "framework/ui/paint_testing.h"
#include "framework/ui/theme.h"

namespace vesk::ui {
namespace {

using testing::PaintWin;
using testing::Rgb;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The scene a custom draw callback paints into a 100 × 100 box at (0, 0), with
// the root's own fill left out of its ops.
struct Drawn {
  std::vector<scene::Op> ops;
  std::vector<scene::Stop> stops;
};
// The window dies when this returns, so both lists are copied out. Dropping the root's fill needs
// at least that one operation in the scene. The stops are kept whole because the operations index
// into them from the start of the scene's list.
Drawn Draw(const std::function<void(Painter&)>& draw, float scale = 1) {
  PaintWin w;
  w.e.scale = scale;
  nodeID n = w.Box(w.e.root, testing::Sized(100, 100));
  w.X(n).draw = [&](Painter& p, const scene::Rect&) { draw(p); };
  w.Frame();
  const auto& s = w.Painted();
  return {std::vector<scene::Op>(s.Ops.begin() + 1, s.Ops.end()), s.Stops};
}

// The one gradient op of a rectangle filled with |g|.
scene::Op Filled(const LinearGradient& g, float w, float h, float scale = 1) {
  auto d = Draw([&](Painter& p) { p.FillGradient(g, 0, 0, w, h, 0); }, scale);
  EXPECT_EQ(d.ops.size(), 1u);
  // A count other than one is already reported above; an empty list then yields a default
  // operation, so the caller's checks fail instead of reading past the end.
  return d.ops.empty() ? scene::Op{} : d.ops[0];
}

void ExpectLine(const scene::Op& op, std::array<float, 4> want, const char* name) {
  for (int i = 0; i < 4; i++) EXPECT_NEAR(op.Gradient[i], want[i], 1e-3f) << name << " [" << i << "]";
}

TEST(Gradient, LineThroughTheBoxCentre) {
  // Half the length of the 45 degree line over a 100 × 100 box: 50·sin 45 + 50·cos 45 = 70.71.
  // Multiplied by 0.7071 it gives 50 again, so the wanted line runs from (0, 100) to (100, 0), the
  // box's corners.
  const float h = 70.710678f;
  struct Case {
    const char* name;
    float angle, w, h, start, end;
    std::array<float, 4> want;
  };
  // At 90 degrees the line covers x 0 to 100, so start 0.25 and end 0.75 land on 25 and 75. Equal
  // fractions of 0.3 leave no length, and the end moves to 30.5; for 0.6 and 0.2 the start wins
  // and the line is 60 to 60.5.
  const Case kCases[] = {
      {"0 runs upward", 0, 100, 20, 0, 0, {50, 20, 50, 0}},
      {"90 runs rightward", 90, 100, 20, 0, 0, {0, 10, 100, 10}},
      {"180 runs downward", 180, 100, 20, 0, 0, {50, 0, 50, 20}},
      {"270 runs leftward", 270, 100, 20, 0, 0, {100, 10, 0, 10}},
      {"45 reaches the corners' perpendiculars", 45, 100, 100, 0, 0,
       {50 - h * 0.70710678f, 50 + h * 0.70710678f, 50 + h * 0.70710678f, 50 - h * 0.70710678f}},
      {"start and end place the ends along the line", 90, 100, 20, 0.25f, 0.75f, {25, 10, 75, 10}},
      {"equal ends are a hard edge half a pixel long", 90, 100, 20, 0.3f, 0.3f, {30, 10, 30.5f, 10}},
      {"a reversed pair is a hard edge at the start", 90, 100, 20, 0.6f, 0.2f, {60, 10, 60.5f, 10}},
      {"a NaN angle runs upward", kNaN, 100, 20, 0, 0, {50, 20, 50, 0}},
  };
  for (const auto& c : kCases) {
    LinearGradient g;
    g.From = Rgb(255, 0, 0);
    g.To = Rgb(0, 0, 255);
    g.Angle = c.angle;
    g.Start = c.start;
    g.End = c.end;
    const scene::Op op = Filled(g, c.w, c.h);
    EXPECT_EQ(op.Paint, scene::kPaintLinear) << c.name;
    EXPECT_EQ(op.Color, (scene::Color{255, 0, 0, 255})) << c.name;
    EXPECT_EQ(op.Color2, (scene::Color{0, 0, 255, 255})) << c.name;
    ExpectLine(op, c.want, c.name);
  }
}

TEST(Gradient, PaintKinds) {
  struct Case {
    const char* name;
    bool oklab, stops;
    uint8_t want;
  };
  const Case kCases[] = {
      {"two colours in sRGB", false, false, scene::kPaintLinear},
      {"two colours in Oklab", true, false, scene::kPaintLinearOklab},
      {"stops in sRGB", false, true, scene::kPaintStops},
      {"stops in Oklab", true, true, scene::kPaintStopsOklab},
  };
  for (const auto& c : kCases) {
    LinearGradient g;
    g.From = Rgb(255, 0, 0);
    g.To = Rgb(0, 0, 255);
    g.Oklab = c.oklab;
    // From and To stay set, so the zero Color checked below shows that a non-empty Stops overrides
    // them.
    if (c.stops) g.Stops = {{Rgb(1, 2, 3), 0}, {Rgb(4, 5, 6), 1}};
    const scene::Op op = Filled(g, 40, 40);
    EXPECT_EQ(op.Paint, c.want) << c.name;
    if (c.stops) {
      EXPECT_EQ(op.Color, scene::Color{}) << c.name << ": stops carry the colours";
      EXPECT_EQ(op.Stops[1] - op.Stops[0], 2) << c.name;
    }
  }
}

TEST(Gradient, StopsNeverGoBackAndStopAt32) {
  struct Case {
    const char* name;
    std::vector<float> at;
    std::vector<float> want;
  };
  std::vector<float> forty, first32;
  for (int i = 0; i < 40; i++) forty.push_back(i / 40.0f);
  // Of 40 positions 0 to 31/40 = 0.775 survive. They rise strictly, so the limit alone, not the
  // ordering rule, changes this list.
  first32.assign(forty.begin(), forty.begin() + 32);
  const Case kCases[] = {
      {"a stop before an earlier one moves up to it", {0.5f, 0.2f, 0.8f}, {0.5f, 0.5f, 0.8f}},
      {"a NaN position keeps the one before", {0.1f, kNaN, 0.9f}, {0.1f, 0.1f, 0.9f}},
      {"stops past the 32nd are dropped", forty, first32},
  };
  for (const auto& c : kCases) {
    LinearGradient g;
    for (float a : c.at) g.Stops.push_back({Rgb(10, 20, 30), a});
    // Two fills in one scene, since the index ranges can be compared only when both append to the
    // same stop list.
    auto d = Draw([&](Painter& p) {
      p.FillGradient(g, 0, 0, 50, 50, 0);
      p.FillGradient(g, 0, 50, 50, 50, 0);
    });
    ASSERT_EQ(d.ops.size(), 2u) << c.name;
    const auto& a = d.ops[0].Stops;
    const auto& b = d.ops[1].Stops;
    EXPECT_EQ(b[0], a[1]) << c.name << ": the second op's stops follow the first's";
    ASSERT_EQ(a[1] - a[0], static_cast<int32_t>(c.want.size())) << c.name;
    for (size_t i = 0; i < c.want.size(); i++) {
      const auto& st = d.stops[a[0] + i];
      EXPECT_EQ(st.At, c.want[i]) << c.name << " stop " << i;
      EXPECT_EQ(st.Color, (scene::Color{10, 20, 30, 255})) << c.name;
    }
  }
}

TEST(Gradient, EmptyBoxWithStopsEndsHalfAPixelOn) {
  // With no extent the line has no length either, so it is drawn out half a pixel in the direction
  // of the angle: at 90 degrees from (0, 0) to (0.5, 0).
  LinearGradient g;
  g.Angle = 90;
  g.Stops = {{Rgb(0, 0, 0), 0}, {Rgb(255, 255, 255), 1}};
  // 0.2 dips snap to no width and height.
  const scene::Op op = Filled(g, 0.2f, 0.2f);
  EXPECT_EQ(op.Rect.W, 0);
  ExpectLine(op, {0, 0, 0.5f, 0}, "zero box");
}

TEST(Gradient, RadiusIsScaledAndTheRectangleSnapped) {
  LinearGradient g;
  g.From = Rgb(0, 0, 0);
  g.To = Rgb(255, 255, 255);
  // At scale 1.5 the radius 4 becomes 6, x 1 becomes 1.5 and snaps to 2, and the width 10 becomes
  // 15.
  auto d = Draw([&](Painter& p) { p.FillGradient(g, 1, 1, 10, 10, 4); }, 1.5f);
  ASSERT_EQ(d.ops.size(), 1u);
  const auto& op = d.ops[0];
  EXPECT_EQ(op.Kind, scene::kOpFill);
  for (float r : op.Radii) EXPECT_EQ(r, 6);
  EXPECT_EQ(op.Rect.X, 2);
  EXPECT_EQ(op.Rect.W, 15);
  EXPECT_FALSE(op.Continuous);
}

TEST(Gradient, Shows) {
  const style::Color clear = Rgb(255, 0, 0, 0);
  const style::Color red = Rgb(255, 0, 0);
  struct Case {
    const char* name;
    style::Color from, to;
    std::vector<style::Color> stops;
    bool want;
  };
  const Case kCases[] = {
      {"a transparent start and a visible end", clear, red, {}, true},
      {"both ends transparent", clear, clear, {}, false},
      {"all stops transparent, visible ends unused", red, red, {clear, clear}, false},
      {"one visible stop", clear, clear, {clear, red}, true},
  };
  for (const auto& c : kCases) {
    LinearGradient g;
    g.From = c.from;
    g.To = c.to;
    for (const auto& s : c.stops) g.Stops.push_back({s, 0});
    EXPECT_EQ(g.shows(nullptr), c.want) << c.name;
    EXPECT_EQ(g.shows(DarkTheme().get()), c.want) << c.name;
  }
}

TEST(Oklab, KnownValuesAndNoClamping) {
  struct Case {
    const char* name;
    std::array<double, 3> rgb, lab;
  };
  // Reference values of the published definition.
  const Case kCases[] = {
      {"white", {1, 1, 1}, {1, 0, 0}},
      {"black", {0, 0, 0}, {0, 0, 0}},
      {"red", {1, 0, 0}, {0.627955, 0.224863, 0.125846}},
      {"green", {0, 1, 0}, {0.866440, -0.233888, 0.179498}},
      {"blue", {0, 0, 1}, {0.452014, -0.032457, -0.311528}},
  };
  for (const auto& c : kCases) {
    const auto lab = toOklab(c.rgb[0], c.rgb[1], c.rgb[2]);
    const auto rgb = fromOklab(c.lab[0], c.lab[1], c.lab[2]);
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(lab[i], c.lab[i], 1e-4) << c.name << " to Oklab [" << i << "]";
      EXPECT_NEAR(rgb[i], c.rgb[i], 1e-4) << c.name << " from Oklab [" << i << "]";
    }
  }
  const auto zero = fromOklab(0, 0, 0);
  for (double v : zero) EXPECT_EQ(v, 0);

  // Out-of-gamut and negative values pass through and come back (the
  // published constants are inverse to about seven digits).
  const std::array<double, 3> wide[] = {{1.2, -0.1, 0.5}, {-0.02, 0.3, 1.5}};
  for (const auto& w : wide) {
    const auto lab = toOklab(w[0], w[1], w[2]);
    const auto back = fromOklab(lab[0], lab[1], lab[2]);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(back[i], w[i], 1e-6) << w[0] << " [" << i << "]";
  }
  // A negative linear value takes the linear branch, not a mirrored power.
  EXPECT_NEAR(toOklab(-0.5, -0.5, -0.5)[0], std::cbrt(-0.5 / 12.92), 1e-7);
}

}  // namespace
}  // namespace vesk::ui
