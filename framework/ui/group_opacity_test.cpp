#include <gtest/gtest.h>

#include "framework/internal/raster/raster.h"
#include "framework/ui/element.h"
#include "framework/ui/offscreen.h"
#include "framework/ui/paint_testing.h"

namespace vesk::ui {
namespace {

using testing::Filled;
using testing::PaintWin;
using testing::Px;
using testing::Rgb;
using testing::Sized;

scene::Op fill(float x, float y, float w, float h) {
  scene::Op op;
  op.Kind = scene::kOpFill;
  op.Rect = {x, y, w, h};
  return op;
}

TEST(Overlapping, Table) {
  scene::Op shadow = fill(0, 0, 10, 10);
  shadow.Kind = scene::kOpShadow;
  shadow.Blur = 10;  // reaches 16 past its rectangle
  scene::Op inset = shadow;
  inset.Inset = true;
  inset.Cast = {2, 2, 6, 6};
  scene::Op hole = fill(100, 100, 5, 5);
  hole.Kind = scene::kOpHole;
  scene::Op push = fill(0, 0, 10, 10);
  push.Kind = scene::kOpPushClip;
  scene::Op pop;
  pop.Kind = scene::kOpPopClip;
  std::vector<scene::Op> many;
  for (int i = 0; i < 33; i++) many.push_back(fill(static_cast<float>(5 * i), 0, 4, 10));
  std::vector<scene::Op> deep;
  for (int i = 0; i < 8; i++) deep.push_back(push);
  scene::Op narrow = push;
  narrow.Rect = {0, 0, 2, 2};
  deep.push_back(narrow);  // a ninth clip does not narrow
  deep.push_back(fill(5, 5, 3, 3));
  deep.push_back(fill(6, 6, 3, 3));
  struct Case {
    const char* name;
    std::vector<scene::Op> ops;
    bool overlap, backdrop;
  };
  const Case kCases[] = {
      {"apart", {fill(0, 0, 10, 10), fill(20, 0, 10, 10)}, false, false},
      {"touching edges", {fill(0, 0, 10, 10), fill(10, 0, 10, 10)}, false, false},
      {"one pixel over", {fill(0, 0, 10, 10), fill(9, 0, 10, 10)}, true, false},
      {"outer shadow reaches 16", {shadow, fill(25, 0, 5, 5)}, true, false},
      {"outer shadow short of 16", {shadow, fill(26, 0, 5, 5)}, false, false},
      {"inset shadow counts its casting box", {inset, fill(8, 0, 5, 5)}, false, false},
      {"a hole samples the backdrop", {fill(0, 0, 10, 10), fill(5, 5, 10, 10), hole}, false, true},
      {"33 areas count as overlapping", many, true, false},
      {"the ninth clip is the eighth", deep, true, false},
      {"outside the clip", {fill(0, 0, 10, 10), fill(200, 200, 10, 10), fill(205, 205, 10, 10)}, false, false},
  };
  scene::Scene s;
  for (const Case& c : kCases) {
    auto [overlap, backdrop] = overlapping(s, c.ops, 0, 0, 190, 190);
    EXPECT_EQ(overlap, c.overlap) << c.name;
    EXPECT_EQ(backdrop, c.backdrop) << c.name;
  }
}

TEST(GlyphBounds, QuadOrCellWhicheverIsLarger) {
  scene::Scene s;
  scene::Glyph a;
  a.X = 10;
  a.Y = 5;
  a.W = 4;
  a.H = 4;
  a.UW = 6;
  a.VH = 3;
  scene::Glyph b = a;
  b.X = 30;
  s.Glyphs = {a, b};
  scene::Op op;
  op.Kind = scene::kOpGlyphs;
  op.Start = 0;
  op.End = 2;
  scene::Rect r = glyphBounds(s, op);
  EXPECT_EQ(r.X, 10);
  EXPECT_EQ(r.Y, 5);
  EXPECT_EQ(r.W, 26);
  EXPECT_EQ(r.H, 4);
  op.End = 3;
  r = glyphBounds(s, op);
  EXPECT_EQ(r.W, 0) << "a run past the glyph list is empty";
}

std::vector<const scene::Op*> layerOps(const scene::Scene& s) {
  std::vector<const scene::Op*> out;
  for (const auto& op : s.Ops) {
    if (op.Kind == scene::kOpImage && op.Image && op.Image->Scene) out.push_back(&op);
  }
  return out;
}

cstyle at(float x, float y, float w, float h, style::Color c) {
  cstyle s = Filled(w, h, c);
  s.Position = style::PositionMode::Absolute;
  s.Left = Px(x);
  s.Top = Px(y);
  return s;
}

// Three buttons side by side fade apart; once two overlap by a pixel, the row
// goes into a layer in that same frame, and back apart when they separate.
TEST(GroupOpacity, ApartUntilShapesOverlap) {
  PaintWin w(300, 100);
  cstyle row = Sized(200, 40);
  row.Opacity = {0.5f, true};
  nodeID r = w.Box(w.e.root, row);
  nodeID a = w.Box(r, at(0, 0, 40, 40, Rgb(200, 0, 0)));
  w.Box(r, at(50, 0, 40, 40, Rgb(0, 200, 0)));
  w.Box(r, at(100, 0, 40, 40, Rgb(0, 0, 200)));
  w.Frame();
  EXPECT_TRUE(layerOps(w.Painted()).empty());
  ASSERT_TRUE(w.X(r).fading);
  EXPECT_TRUE(w.X(r).fading->apart);
  int faded = 0;
  for (const auto& op : w.Painted().Ops) faded += op.Opacity == 0.5f;
  EXPECT_EQ(faded, 3);

  w.Restyle(a, at(11, 0, 40, 40, Rgb(200, 0, 0)));
  w.Frame();
  auto ops = layerOps(w.Painted());
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0]->Opacity, 0.5f);
  EXPECT_FALSE(w.X(r).fading->apart);
  EXPECT_EQ(w.Painted().Canvases.size(), 1u) << "only the layer's canvas stays";
  for (const auto& op : w.Painted().Ops) EXPECT_NE(op.Opacity, 0.5f * 0.5f);

  w.Restyle(a, at(0, 0, 40, 40, Rgb(200, 0, 0)));
  w.Frame();
  EXPECT_TRUE(layerOps(w.Painted()).empty());
  EXPECT_TRUE(w.X(r).fading->apart);
  EXPECT_TRUE(w.Painted().Canvases.empty());

  // Opaque again: the state is given up.
  row.Opacity = {1, true};
  w.Restyle(r, row);
  w.Frame();
  EXPECT_FALSE(w.X(r).fading);
}

// A control that dims itself for being disabled fades its label with its
// background apart, overlap or not: the dimming alone takes no layer. An
// opacity of its own on top of the dimming still does.
TEST(GroupOpacity, DisabledDimmingAloneTakesNoLayer) {
  struct Case {
    const char* name;
    float opacity;
    bool want_layer;
  };
  const Case kCases[] = {
      {"dimmed only", 1, false},
      {"translucent and dimmed", 0.8f, true},
  };
  for (const Case& c : kCases) {
    PaintWin w(300, 100);
    cstyle button = Filled(100, 40, Rgb(200, 200, 200));
    if (c.opacity < 1) {
      button.Opacity = {c.opacity, true};
      button.MarkSet(73);  // the opacity unit: the dimming multiplies it
    }
    const nodeID b = w.Box(w.e.root, button);
    w.Box(b, at(10, 10, 40, 20, Rgb(200, 0, 0)));
    Element(&w.e, b).Disabled(true);
    w.Frame();
    ASSERT_TRUE(w.e.dimsItself(b)) << c.name;
    EXPECT_EQ(!layerOps(w.Painted()).empty(), c.want_layer) << c.name;
  }
}

TEST(GroupOpacity, TooLargeForALayerIsPaintedApart) {
  PaintWin w(9000, 100);
  cstyle row = Sized(8500, 40);
  row.Opacity = {0.5f, true};
  nodeID r = w.Box(w.e.root, row);
  w.Box(r, at(0, 0, 40, 40, Rgb(200, 0, 0)));
  w.Box(r, at(20, 0, 40, 40, Rgb(0, 200, 0)));
  w.Frame();
  EXPECT_TRUE(layerOps(w.Painted()).empty());
  EXPECT_FALSE(w.X(r).fading) << "the state is dropped and tried again next frame";
}

// Copied children of a group painted apart are taken back when the group goes
// into a layer: the runs declared for them must go too, or the scene claims
// that whatever is painted in their place repeats the previous frame.
TEST(GroupOpacity, TakingBackDropsTheKeptRunsOfTheApartPainting) {
  PaintWin w(300, 200);
  cstyle row = Sized(200, 40);
  row.Opacity = {0.5f, true};
  nodeID r = w.Box(w.e.root, row);
  nodeID a = w.Box(r, at(0, 0, 40, 40, Rgb(200, 0, 0)));
  w.Box(r, at(50, 0, 40, 40, Rgb(0, 200, 0)));
  w.Box(r, at(100, 0, 40, 40, Rgb(0, 0, 200)));
  nodeID after = w.Box(w.e.root, Filled(200, 60, Rgb(90, 90, 90)));
  for (int i = 0; i < 3; i++) w.Box(after, Filled(30, 10, Rgb(0, 0, 0)));
  w.Frame();
  ASSERT_TRUE(w.X(r).fading && w.X(r).fading->apart);
  scene::Scene before;
  testing::CopyScene(w.Painted(), before);

  w.Restyle(a, at(11, 0, 40, 40, Rgb(200, 0, 0)));
  w.Frame();
  const scene::Scene& now = w.Painted();
  ASSERT_EQ(layerOps(now).size(), 1u);
  for (const scene::KeptRun& k : now.Kept) {
    for (int32_t i = 0; i < k.N; i++) {
      EXPECT_TRUE(scene::sameContent(before, k.From + i, now, k.At + i))
          << "op " << k.At + i << " kept as op " << k.From + i;
    }
  }
}

// Drawn by the CPU renderer: where the two children overlap, the group shows
// the top child faded once, not both faded on top of each other.
TEST(GroupOpacity, RendersTheSubtreeFadedOnce) {
  PaintWin w(100, 60);
  w.Restyle(w.e.root, Filled(0, 0, Rgb(255, 255, 255)));
  cstyle row = Sized(100, 60);
  row.Opacity = {0.5f, true};
  nodeID r = w.Box(w.e.root, row);
  w.Box(r, at(10, 10, 40, 40, Rgb(255, 0, 0)));
  w.Box(r, at(30, 10, 40, 40, Rgb(0, 0, 255)));
  w.Frame();
  const scene::Scene& sc = w.Painted();
  raster::Image img;
  img.Resize(sc.Width, sc.Height);
  raster::Render(img, sc);
  auto px = [&](int x, int y) {
    const uint8_t* p = img.Pix + 4 * (y * sc.Width + x);
    return std::array<int, 3>{p[2], p[1], p[0]};  // stored B, G, R
  };
  const auto overlap = px(40, 30), blueOnly = px(60, 30);
  for (int c = 0; c < 3; c++) EXPECT_NEAR(overlap[c], blueOnly[c], 2) << c;
  EXPECT_NEAR(blueOnly[0], 128, 3);
  EXPECT_NEAR(blueOnly[2], 255, 2);
}

}  // namespace
}  // namespace vesk::ui
