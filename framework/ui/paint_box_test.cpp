/*
 * Paints small trees and checks the scene ops that come out: their kinds, order and geometry in
 * device pixels. Op 0 is the root's fill, so the ops of the box under test start at index 1. Kinds
 * turns the op list into a string with one digit per op, where 4 opens a clip and 5 closes it. The
 * table tests build a new window or painter for each case, so no state passes between cases. A
 * test that moves nodes or scrolls after layout has to mark a node with kDirtyPaint and run
 * another Frame before it reads the ops.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "framework/ui/paint_testing.h"

namespace vesk::ui {
namespace {

using testing::Filled;
using testing::Kinds;
using testing::PaintWin;
using testing::Rgb;
using testing::Sides;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The ops one custom draw callback adds to a plain 100 × 50 box at (0, 0).
std::vector<scene::Op> Drawn(const std::function<void(Painter&)>& draw, float scale = 1,
                             float opacity = 1) {
  PaintWin w;
  w.e.scale = scale;
  cstyle s = testing::Sized(100, 50);
  if (opacity < 1) s.Opacity = {opacity, true};
  nodeID n = w.Box(w.e.root, s);
  // Holding draw by reference is enough, because the only Frame runs before this function returns.
  w.X(n).draw = [&](Painter& p, const scene::Rect&) { draw(p); };
  w.Frame();
  const auto& ops = w.Painted().Ops;
  // The ops are copied because the window and its scene end with this function.
  return std::vector<scene::Op>(ops.begin() + 1, ops.end());  // without the root's fill
}

// An edge lands on floor(v * scale + 0.5), and the size is what lies between two rounded edges.
// For x 0.3 and width 10.4 the edges 0.3 and 10.7 become 0 and 11, so the width is 11, while
// rounding 10.4 by itself would give 10 and open a gap to a neighbour that starts at 10.7.
TEST(BoxPaint, SnappingRoundsBothEdges) {
  struct Case {
    const char* name;
    float scale, x, y, w, h;
    scene::Rect want;
  };
  const Case kCases[] = {
      {"whole dips", 1, 10, 20, 30, 40, {10, 20, 30, 40}},
      {"the size is the difference of the rounded edges", 1, 0.3f, 0.6f, 10.4f, 5, {0, 1, 11, 5}},
      {"halves round upward", 1, 0.5f, 1.5f, 1, 1, {1, 2, 1, 1}},
      {"scale 2", 2, 1.25f, 0, 3, 1, {3, 0, 6, 2}},
      {"scale 1.5", 1.5f, 1, 1, 1, 1, {2, 2, 1, 1}},
  };
  for (const auto& c : kCases) {
    Painter p;
    // Snapping needs nothing from a window, so a bare painter with a scale will do.
    p.scale = c.scale;
    const scene::Rect r = p.snapRect(c.x, c.y, c.w, c.h);
    EXPECT_EQ(r.X, c.want.X) << c.name;
    EXPECT_EQ(r.Y, c.want.Y) << c.name;
    EXPECT_EQ(r.W, c.want.W) << c.name;
    EXPECT_EQ(r.H, c.want.H) << c.name;
  }
}

// A width above zero is scaled, rounded and then held to at least one pixel: 1 * 1.5 = 1.5 becomes
// 2, and 1 * 0.4 = 0.4 would round to 0 but stays 1. Zero and NaN both give no border. In the
// per-side case the common width is 0, so the pixels come from the sides alone.
TEST(BoxPaint, BorderWidthsInPixels) {
  struct Case {
    const char* name;
    float scale;
    float width;
    style::Edges sides;
    scene::Quad want;
  };
  const Case kCases[] = {
      {"1 dip at scale 1.5 rounds to 2", 1.5f, 1, {}, {2, 2, 2, 2}},
      {"1 dip at scale 0.4 never rounds away", 0.4f, 1, {}, {1, 1, 1, 1}},
      {"no width, no border", 1, 0, {}, {0, 0, 0, 0}},
      {"per side", 1, 0, Sides(0, 2, 0, 0.2f), {0, 2, 0, 1}},
      {"NaN draws no border", 1, kNaN, {}, {0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    w.e.scale = c.scale;
    cstyle s = Filled(40, 20, Rgb(250, 250, 250));
    s.BorderWidth = c.width;
    s.Borders = c.sides;
    s.BorderColor = Rgb(0, 0, 0);
    w.Box(w.e.root, s);
    w.Frame();
    // One op for the root and one for the box: a border with an op of its own would add a third
    // digit.
    ASSERT_EQ(Kinds(w.Painted()), "00") << c.name;
    const scene::Op& op = w.Painted().Ops[1];
    EXPECT_EQ(op.Border, c.want) << c.name;
    EXPECT_EQ(op.Color.R, 250) << c.name << ": fill and border are one op";
  }
}

// The clip is the padding box: 100 × 50 less a 2 pixel border on each side leaves 96 × 46 at (2,
// 2), and the corner radius shrinks from 6 to 4. When both axes clip, the border is held back
// until after the pop, so that children cannot cover it. When one axis clips, the other gets a
// range of a million pixels either way, the corners are square and the border stays with the
// background.
TEST(BoxPaint, ClippingContainers) {
  struct Case {
    const char* name;
    style::OverflowMode mode;
    const char* kinds;
    scene::Rect clip;  // in pixels
    float clipRadius;
  };
  const Case kCases[] = {
      {"the border goes over the children", style::OverflowMode::Clip, "004050", {2, 2, 96, 46}, 4},
      {"scrolling clips like clipping", style::OverflowMode::ScrollY, "004050", {2, 2, 96, 46}, 4},
      {"horizontal only: border with the background, free vertical axis",
       style::OverflowMode::ClipX, "00405", {2, -1000000, 96, 2000000}, 0},
      {"vertical only", style::OverflowMode::ClipY, "00405", {-1000000, 2, 2000000, 46}, 0},
      {"visible does not clip", style::OverflowMode::Visible, "000", {}, 0},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    cstyle s = Filled(100, 50, Rgb(240, 240, 240));
    s.Overflow = c.mode;
    s.BorderWidth = 2;
    s.BorderColor = Rgb(0, 0, 0);
    s.Radius = 6;
    nodeID box = w.Box(w.e.root, s);
    nodeID kid = w.Box(box, Filled(200, 10, Rgb(200, 0, 0)));
    w.Frame();
    // Scrolling boxes need the general layout, which keeps children where
    // they are: place the child by hand.
    node& k = w.e.nodes[kid];
    k.x = 0, k.y = 0, k.w = 200, k.h = 10;
    // Without the mark the second frame would have no reason to take up the new geometry.
    w.e.mark(kid, kDirtyPaint);
    w.Frame();
    const auto& ops = w.Painted().Ops;
    ASSERT_EQ(Kinds(w.Painted()), c.kinds) << c.name;
    // In the visible case the third op is the child's fill and there is no clip to look at.
    if (c.kinds[2] != '4') continue;
    // Six ops mean that the border follows the pop as an op of its own; with five it is part of
    // the background op.
    const bool late = std::string(c.kinds).size() == 6;
    EXPECT_EQ(ops[1].Border[0], late ? 0 : 2) << c.name;
    EXPECT_EQ(ops[2].Rect.X, c.clip.X) << c.name;
    EXPECT_EQ(ops[2].Rect.Y, c.clip.Y) << c.name;
    EXPECT_EQ(ops[2].Rect.W, c.clip.W) << c.name;
    EXPECT_EQ(ops[2].Rect.H, c.clip.H) << c.name;
    EXPECT_EQ(ops[2].Radii[0], c.clipRadius) << c.name;
    if (late) {
      EXPECT_EQ(ops[5].Border[0], 2) << c.name;
      EXPECT_EQ(ops[5].Color.A, 0) << c.name << ": border only";
    }
    // Both orders have the pop at index 4: root, background, push, child, pop. It only ends the
    // clip, so it must carry neither a transform nor an opacity.
    const scene::Op& pop = ops[4];
    EXPECT_FALSE(pop.Transform.Set) << c.name;
    EXPECT_EQ(pop.Opacity, 0) << c.name;
  }
}

// An outer shadow is the box moved by the offset and grown by the spread on every side: spread 5
// turns 100 × 50 into 110 × 60 at (-5, -5) and radius 8 into 13. An inset one starts from the
// padding box and shrinks: with border 3 and spread 40 the width is 94 - 80 = 14, while the height
// 44 - 80 = -36 is held at 0.
TEST(BoxPaint, Shadows) {
  struct Case {
    const char* name;
    style::BoxShadow sh;
    float radius;
    float border;
    int ops;  // shadow ops
    scene::Rect rect;
    float radii0, blur;
  };
  auto sh = [](float x, float y, float blur, float spread, bool inset) {
    style::BoxShadow b;
    b.X = x, b.Y = y, b.Blur = blur, b.Spread = spread, b.Inset = inset;
    b.Color = Rgb(0, 0, 0, 100);
    return b;
  };
  const Case kCases[] = {
      {"no blur, spread or offset is nothing", sh(0, 0, 0, 0, false), 8, 0, 0, {}, 0, 0},
      {"an offset shadow", sh(2, 3, 10, 0, false), 8, 0, 1, {2, 3, 100, 50}, 8, 10},
      {"spread grows the shape and its radii", sh(0, 0, 4, 5, false), 8, 0, 1, {-5, -5, 110, 60}, 13, 4},
      {"a spread of -20 on radius 8 gives radius 0", sh(0, 0, 4, -20, false), 8, 0, 1,
       {20, 20, 60, 10}, 0, 4},
      {"inset sits inside the border", sh(0, 0, 6, 0, true), 0, 3, 1, {3, 3, 94, 44}, 0, 6},
      {"inset spread past half the padding box leaves a hole of 0", sh(0, 0, 6, 40, true), 0, 3, 1,
       {43, 43, 14, 0}, 0, 6},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    cstyle s = Filled(100, 50, Rgb(255, 255, 255));
    s.Shadow = c.sh;
    s.Radius = c.radius;
    s.BorderWidth = c.border;
    s.BorderColor = Rgb(0, 0, 0);
    w.Box(w.e.root, s);
    w.Frame();
    // Shadows are picked out by kind, since their place in the list depends on whether they are
    // inset.
    std::vector<scene::Op> shadows;
    for (const auto& op : w.Painted().Ops) {
      if (op.Kind == scene::kOpShadow) shadows.push_back(op);
    }
    ASSERT_EQ(shadows.size(), static_cast<size_t>(c.ops)) << c.name;
    // With no shadow expected the vector is empty, and shadows[0] must not be touched.
    if (!c.ops) continue;
    const scene::Op& op = shadows[0];
    EXPECT_EQ(op.Inset, c.sh.Inset) << c.name;
    EXPECT_EQ(op.Rect.X, c.rect.X) << c.name;
    EXPECT_EQ(op.Rect.Y, c.rect.Y) << c.name;
    EXPECT_EQ(op.Rect.W, c.rect.W) << c.name;
    EXPECT_EQ(op.Rect.H, c.rect.H) << c.name;
    EXPECT_EQ(op.Radii[0], c.radii0) << c.name;
    EXPECT_EQ(op.Blur, c.blur) << c.name;
  }
  // The inset one comes after the background, the outer one before it.
  PaintWin w;
  cstyle s = Filled(100, 50, Rgb(255, 255, 255));
  s.Shadow = sh(0, 0, 6, 0, true);
  w.Box(w.e.root, s);
  w.Frame();
  EXPECT_EQ(Kinds(w.Painted()), "001");
}

// The ring needs focus that is marked visible, a node that is not a text input, and ring options
// that do not hide it. It is painted after the box's own fill, which is why the last op is the one
// examined.
TEST(BoxPaint, FocusRing) {
  struct Case {
    const char* name;
    bool visible;
    bool textInput;
    bool hide;
    int rings;
  };
  const Case kCases[] = {
      {"visible focus draws a ring", true, false, false, 1},
      {"focus that is not visible draws none", false, false, false, 0},
      {"a text input draws none", true, true, false, 0},
      {"ring options can hide it", true, false, true, 0},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    cstyle s = Filled(40, 20, Rgb(255, 255, 255));
    s.Corners = {4, 4, 4, 4, true};
    nodeID n = w.Box(w.e.root, s);
    if (c.textInput) w.e.nodes[n].flags |= kTextEdit;
    if (c.hide) w.X(n).ring.hide = true;
    w.e.setFocus(n, c.visible);
    w.Frame();
    const auto& ops = w.Painted().Ops;
    ASSERT_EQ(ops.size(), 2u + c.rings) << c.name;
    if (!c.rings) continue;
    const scene::Op& ring = ops.back();
    // The distance from the box's edge to the ring's outer edge. With an offset of 2 and a width
    // of 2 it would be 4: the ring would start at x = -4 and a corner of 4 would become 8.
    const float g = w.e.theme->FocusRingOffset + w.e.theme->FocusRingWidth;
    EXPECT_EQ(ring.Rect.X, std::floor(-g + 0.5f)) << c.name;
    EXPECT_EQ(ring.Color.A, 0) << c.name << ": border only";
    EXPECT_EQ(ring.Border[0], w.e.theme->FocusRingWidth) << c.name;
    EXPECT_EQ(ring.Radii[0], 4 + g) << c.name << ": follows the corners";
  }
}

// A ring drawn inside the box (a negative offset) takes in its corners by as
// much, but a corner never turns inside out.
TEST(BoxPaint, AnInsetRingKeepsItsCornersOutward) {
  struct Case {
    const char* name;
    float radius;
    float want;
  };
  // The outer edge lies at -6 + 2 = -4, so a radius of 6 becomes 2, and a radius of 2 would become
  // -2 but stops at 0.
  const Case kCases[] = {
      {"a corner rounder than the inset shrinks by it", 6, 2},
      {"a corner less round than the inset becomes square", 2, 0},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    // The theme is replaced by a changed copy, so that no other holder of the shared one sees the
    // new ring values.
    auto t = std::make_shared<Theme>(*w.e.theme);
    t->FocusRingWidth = 2;
    t->FocusRingOffset = -6;  // the ring's outer edge 4 px inside the box
    w.e.theme = t;
    cstyle s = Filled(40, 20, Rgb(255, 255, 255));
    s.Corners = {c.radius, c.radius, c.radius, c.radius, true};
    nodeID n = w.Box(w.e.root, s);
    w.e.setFocus(n, true);
    w.Frame();
    const auto& ops = w.Painted().Ops;
    ASSERT_EQ(ops.size(), 3u) << c.name;
    for (float r : ops.back().Radii) EXPECT_EQ(r, c.want) << c.name;
  }
}

// The scroll offset is rounded in pixels, not in dips: 10.3 * 2 = 20.6 becomes 21 pixels, which is
// 10.5 dips. A fractional offset would put the child's edges between pixels.
TEST(BoxPaint, ScrollOffsetsLandOnPixels) {
  struct Case {
    const char* name;
    float scale, scroll, wantY;  // the child's top in pixels
  };
  const Case kCases[] = {
      {"10.3 dips at scale 2 move by 10.5", 2, 10.3f, -21},
      {"10.3 dips at scale 1 move by 10", 1, 10.3f, -10},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    w.e.scale = c.scale;
    cstyle s = Filled(100, 50, Rgb(240, 240, 240));
    s.Overflow = style::OverflowMode::ScrollY;
    nodeID box = w.Box(w.e.root, s);
    nodeID kid = w.Box(box, Filled(100, 300, Rgb(200, 0, 0)));
    w.Frame();
    node& k = w.e.nodes[kid];
    // Placed by hand, as in the clipping test, so that the height of 300 and the top at 0 do not
    // depend on layout.
    k.x = 0, k.y = 0, k.w = 100, k.h = 300;
    w.X(box).scrollY = c.scroll;
    w.e.mark(box, kDirtyPaint);
    w.Frame();
    ASSERT_EQ(Kinds(w.Painted()), "00405") << c.name;
    // Op 3 is the child, after the root, the box and the push.
    EXPECT_EQ(w.Painted().Ops[3].Rect.Y, c.wantY) << c.name;
  }
}

// Stands for a virtual list that has put its rows where its scroll position
// says: the position is all the painter asks of it.
struct scrolledRows final : virtualLayout {
  double pos = 0;
  // The test moves the rows itself, so a layout pass must leave them alone.
  void layout(bool) override {}
  std::pair<float, float> contentSize() override { return {0, 0}; }
  std::tuple<double, double, double> bar() override { return {pos, 1000, 50}; }
};

// Unlike a plain scrolling box, the rows already have the unrounded position subtracted from their
// y. The painter has to correct them by the difference to the nearest whole pixel: at scale 2 a
// position of 0.3 is 0.6 pixels, so the rows must show 1 pixel up.
TEST(BoxPaint, VirtualListRowsLandOnPixels) {
  struct Case {
    const char* name;
    float scale;
    double to;     // the list's scroll position after the first frame
    float wantPx;  // the first row's top in pixels from the list's top
  };
  const Case kCases[] = {
      {"10.3 dips at scale 2 show the rows 10.5 up", 2, 10.3, -21},
      {"10.3 dips at scale 1 show the rows 10 up", 1, 10.3, -10},
      {"0.4 dips at scale 1 keep the rows in place", 1, 0.4, 0},
      {"0.3 dips at scale 2 show the rows one pixel up", 2, 0.3, -1},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    w.e.scale = c.scale;
    cstyle s = Filled(100, 50, Rgb(240, 240, 240));
    s.Overflow = style::OverflowMode::ScrollY;
    nodeID list = w.Box(w.e.root, s);
    std::vector<nodeID> rows;
    for (int i = 0; i < 3; i++) rows.push_back(w.Box(list, Filled(100, 20, Rgb(0, 0, 200))));
    auto rowsAt = std::make_shared<scrolledRows>();
    // Does what a virtual list would: row i sits at 20 * i - pos. The subtraction is done in
    // double and narrowed last, and the mark makes the next frame paint the list again.
    auto place = [&](double pos) {
      rowsAt->pos = pos;
      for (size_t i = 0; i < rows.size(); i++) {
        node& r = w.e.nodes[rows[i]];
        r.x = 0, r.y = static_cast<float>(20.0 * static_cast<double>(i) - pos), r.w = 100, r.h = 20;
      }
      w.e.mark(list, kDirtyPaint);
    };
    w.Frame();
    w.X(list).virt = rowsAt;
    // A frame at position 0 comes first, so that the frame under test has painted rows to take
    // over.
    place(0);
    w.Frame();
    // Cleared after the setup frames, so that the counts below belong to the scrolled frame alone.
    w.e.stats = {};
    place(c.to);
    w.Frame();
    const float top = w.N(list).py;
    for (size_t i = 0; i < rows.size(); i++) {
      // Positions are compared relative to the list and in pixels: at scale 2 with the list 21
      // pixels down, row 1 belongs at -21 + 40 = 19. The tolerance covers the float conversion
      // from dips.
      EXPECT_NEAR((w.N(rows[i]).py - top) * c.scale, c.wantPx + 20 * c.scale * static_cast<float>(i), 1e-3)
          << c.name << ", row " << i;
    }
    // The two counters are added because either way of copying will do: some cases shift the rows,
    // and 0.4 dips at scale 1 leaves them in place.
    EXPECT_EQ(w.e.stats.Reused + w.e.stats.Moved, static_cast<int64_t>(rows.size()))
        << c.name << ": whole-pixel rows are copied, not painted again";
  }
}

TEST(BoxPaint, OpacityReachesEveryOp) {
  auto ops = Drawn([](Painter& p) { p.Fill(0, 0, 10, 10, 0, Rgb(0, 0, 0)); }, 1, 0.5f);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].Opacity, 0.5f);
  ops = Drawn([](Painter& p) {
    p.Clip(0, 0, 10, 10, 2, [&] { p.Fill(0, 0, 10, 10, 0, Rgb(0, 0, 0)); });
  }, 1, 0.25f);
  // The push, the fill and the pop.
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].Kind, scene::kOpPushClip);
  EXPECT_EQ(ops[0].Opacity, 0.25f);
  EXPECT_EQ(ops[2].Opacity, 0) << "a pop carries no opacity";
}

// Geometry from styles and custom paint never reaches the scene as NaN,
// infinity or beyond what a renderer can convert, and clips stay balanced.
TEST(BoxPaint, NonsenseGeometry) {
  struct Case {
    const char* name;
    std::function<void(Painter&)> draw;
  };
  const Case kCases[] = {
      {"NaN fill", [](Painter& p) { p.Fill(kNaN, 0, 10, 10, 0, Rgb(0, 0, 0)); }},
      {"infinite fill", [](Painter& p) { p.Fill(0, 0, kInf, 10, 0, Rgb(0, 0, 0)); }},
      {"fill at 1e30", [](Painter& p) { p.Fill(1e30f, 1e30f, 10, 10, 0, Rgb(0, 0, 0)); }},
      {"fill 1e30 wide", [](Painter& p) { p.Fill(-1e30f, 0, 2e30f, 10, 0, Rgb(0, 0, 0)); }},
      {"NaN radius", [](Painter& p) { p.Fill(0, 0, 10, 10, kNaN, Rgb(0, 0, 0)); }},
      {"infinite border", [](Painter& p) { p.Border(0, 0, 10, 10, kInf, 0, Rgb(0, 0, 0)); }},
      {"NaN shadow blur",
       [](Painter& p) { p.Shadow(0, 0, 10, 10, 0, 1, 1, kNaN, 0, Rgb(0, 0, 0)); }},
      {"shadow offset 1e30",
       [](Painter& p) { p.Shadow(0, 0, 10, 10, 0, 1e30f, 0, 2, 0, Rgb(0, 0, 0)); }},
      {"NaN clip",
       [](Painter& p) { p.Clip(kNaN, 0, 10, 10, 0, [&] { p.Fill(0, 0, 5, 5, 0, Rgb(0, 0, 0)); }); }},
      {"clip everywhere",
       [](Painter& p) {
         // The right edge is -1e30 + 2e30 = 1e30, so the origin and the far edge are both out of
         // range while the area still covers everything.
         p.Clip(-1e30f, -1e30f, 2e30f, 2e30f, 0, [&] { p.Fill(0, 0, 5, 5, 0, Rgb(0, 0, 0)); });
       }},
      {"wave over 1e30", [](Painter& p) { p.wave(0, 1e30f, 5, 1, Rgb(0, 0, 0)); }},
      {"dots over infinity", [](Painter& p) { p.dots(0, kInf, 5, 1, Rgb(0, 0, 0)); }},
      // Far out a float plus one is the same float: the slicing must still end.
      {"a wave far from the origin", [](Painter& p) { p.wave(1e14f, 1e14f + 1e9f, 5, 1, Rgb(0, 0, 0)); }},
      {"dots far from the origin", [](Painter& p) { p.dots(1e14f, 1e14f + 1e9f, 5, 1, Rgb(0, 0, 0)); }},
  };
  for (const auto& c : kCases) {
    // For the far wave and dots, returning at all is part of the test: near 1e14 neighbouring
    // floats are 8388608 apart, so a loop that adds a small step would never advance.
    const auto ops = Drawn(c.draw);
    int depth = 0;
    for (const auto& op : ops) {
      // Counts pushes against pops. A clip that is refused must leave out both, or everything
      // painted after it would be clipped wrongly.
      depth += op.Kind == scene::kOpPushClip ? 1 : op.Kind == scene::kOpPopClip ? -1 : 0;
      for (float v : {op.Rect.X, op.Rect.Y, op.Rect.W, op.Rect.H, op.Radii[0], op.Border[0],
                      op.Blur, op.Cast.X, op.Cast.W}) {
        // The limit of 2e9 lies just under 2147483647, so every value that passes also fits a
        // 32-bit integer.
        EXPECT_TRUE(std::isfinite(v) && std::fabs(v) <= 2e9f) << c.name << ": " << v;
      }
    }
    EXPECT_EQ(depth, 0) << c.name;
  }
  // Opacity from a style: NaN paints nothing.
  PaintWin w;
  cstyle s = Filled(10, 10, Rgb(0, 0, 0));
  s.Opacity = {kNaN, true};
  w.Box(w.e.root, s);
  w.Frame();
  // Only the root's fill is left; the box adds no op.
  EXPECT_EQ(Kinds(w.Painted()), "0");
}

}  // namespace
}  // namespace vesk::ui
