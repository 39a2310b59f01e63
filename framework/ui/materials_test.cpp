/*
 * Checks native glass and vibrancy against a headless surface whose capabilities each test
 * switches on or off. Most tests build boxes, mark one as glass, run a frame by hand and compare
 * the placement lists the surface recorded, where one more list means one more hand-over. Because
 * the placement step looks at the engine's move counter, tests that change flags or scroll offsets
 * directly bump that counter themselves. The hole test runs a full engine frame instead and reads
 * the painted scene, while the vibrancy test fires the connection's change callback by hand.
 */
#include "framework/ui/materials.h"

#include <gtest/gtest.h>

#include "framework/internal/platform/headless/headless.h"
#include "framework/ui/element.h"
#include "framework/ui/layout_testing.h"
#include "framework/ui/theme.h"

namespace vesk::ui {
namespace {

using testing::Px;
using testing::Sized;
using testing::TestHost;

// A window whose host forwards the material and glass capabilities to the
// headless back end's surface; both are off until a test turns them on.
struct glassWin {
  // Member order matters: the host takes the connection's address and the engine the host's, so
  // each is built after what it points to and destroyed before it.
  platform::headless::HeadlessSurface surface{nullptr, nullptr};
  surface::Conn conn;
  struct windowHost : TestHost, surfaceMaterials {
    // No wake callback is given, since the tests run their frames themselves.
    explicit windowHost(surface::Conn* c) : surfaceMaterials(c, nullptr) {}
  } host{&conn};
  engine e{&host};

  explicit glassWin(bool glass = true) {
    conn.Surface = &surface;
    surface.glassSupported = glass;
    e.width = 400;
    e.height = 300;
  }
  nodeID Box(nodeID parent, cstyle s) {
    nodeID id = e.alloc(kBox);
    // The tests count on boxes being stacked in the order they are created.
    e.insert(parent, id, 0);
    e.setStyle(id, e.styles.internp(s));
    return id;
  }
  Element El(nodeID id) { return Element(&e, id); }
  const node& N(nodeID id) { return e.n(id); }
  // Lays out, takes every node as painted and runs the placement step.
  void Frame() {
    e.layout();
    // Layout alone does not paint, and place() skips unpainted nodes, so the flag is forced here.
    for (node& n : e.nodes) n.painted = true;
    if (e.glass) e.glass->place();
  }
  const std::vector<std::vector<platform::GlassPlacement>>& lists() { return surface.glassLists; }
};

TEST(Materials, WithoutTheCapabilitiesNothingHappens) {
  {
    glassWin w(false);
    nodeID box = w.Box(w.e.root, Sized(100, 40));
    w.e.layout();
    // Cleared so that the later check proves NativeGlass itself marked nothing.
    w.e.n(box).dirty = 0;
    EXPECT_FALSE(NativeGlassSupported(w.e.ctx));
    w.El(box).NativeGlass({});
    EXPECT_FALSE(w.e.glass);
    EXPECT_EQ(w.N(box).dirty, 0u);
    EXPECT_FALSE(w.e.ext[box] && w.e.ext[box]->gone);
    EXPECT_FALSE(Vibrancy(w.e.ctx).Peek());
    w.Frame();
    EXPECT_TRUE(w.lists().empty());
  }
  {
    // A host without either capability.
    TestHost h;
    engine e{&h};
    EXPECT_FALSE(NativeGlassSupported(e.ctx));
    EXPECT_FALSE(Vibrancy(e.ctx).Peek());
  }
}

TEST(Materials, Placements) {
  glassWin w;
  cstyle sc = Sized(200, 100);
  sc.Overflow = style::OverflowMode(3);
  nodeID list = w.Box(w.e.root, sc);
  // This sibling pushes the glass down to y 80 in a scroller 100 high, which leaves 20 of its 40
  // visible.
  w.Box(list, Sized(200, 80));
  cstyle gs = Sized(100, 40);
  gs.Radius = 6;
  nodeID glass = w.Box(list, gs);
  NativeGlassSpec look;
  look.Style = 3;
  look.Tint = style::Color{10, 20, 30, 128, 0, true, {}};
  EXPECT_TRUE(NativeGlassSupported(w.e.ctx));
  w.El(glass).NativeGlass(look);
  EXPECT_TRUE(w.N(glass).dirty & kDirtyPaint);
  w.Frame();
  ASSERT_EQ(w.lists().size(), 1u);
  ASSERT_EQ(w.lists()[0].size(), 1u);
  const platform::GlassPlacement& p = w.lists()[0][0];
  EXPECT_EQ(p.ID, uint64_t(glass) | uint64_t(w.e.n(glass).gen) << 32);
  EXPECT_EQ(p.Frame, (platform::RectF{0, 80, 100, 40}));  // the whole box
  EXPECT_EQ(p.Clip, (platform::RectF{0, 80, 100, 20}));   // the half the scroller shows
  EXPECT_EQ(p.Radii, (std::array<double, 4>{6, 6, 6, 6}));
  EXPECT_EQ(p.CornerRadius, 6);
  EXPECT_EQ(p.Style, 3);
  EXPECT_EQ(p.Tint, (platform::Color{10, 20, 30, 128}));

  // Nothing moved: nothing recomputed or handed over; a move to the same
  // placements is recomputed but not handed over.
  w.Frame();
  // Forces a recompute whose result is the same, which tests the list comparison and not the early
  // return.
  w.e.moved++;
  w.Frame();
  EXPECT_EQ(w.lists().size(), 1u);

  // Scrolled: the clip follows.
  w.e.x(list).scrollY = 30;
  w.e.moved++;
  w.Frame();
  ASSERT_EQ(w.lists().size(), 2u);
  EXPECT_EQ(w.lists()[1][0].Clip, (platform::RectF{0, 50, 100, 40}));
}

TEST(Materials, GlassCutsAHoleInThePaintedScene) {
  struct Case {
    const char* name;
    float scale, opacity;
    bool supported;
    scene::Rect rect;  // device pixels
    float radius, opAlpha;
  };
  const Case kCases[] = {
      {"at scale 1", 1, 1, true, {10, 20, 100, 40}, 6, 0},
      {"at scale 1.5 the rectangle snaps", 1.5f, 1, true, {15, 30, 150, 60}, 9, 0},
      {"a half-transparent element's hole is half cut, once", 1, 0.5f, true, {10, 20, 100, 40}, 6, 0.5f},
      {"without the capability nothing is cut", 1, 1, false, {}, 0, 0},
  };
  for (const auto& c : kCases) {
    glassWin w(c.supported);
    w.e.scale = c.scale;
    cstyle pad = Sized(0, 0);
    // The padding puts the box at (10, 20); at scale 1.5 that gives (15, 30), size 150 by 60 and
    // radius 9.
    pad.Padding.Left = 10;
    pad.Padding.Top = 20;
    pad.Padding.set = true;
    w.e.setStyle(w.e.root, w.e.styles.internp(pad));
    cstyle gs = Sized(100, 40);
    gs.Radius = 6;
    if (c.opacity < 1) gs.Opacity = {c.opacity, true};
    nodeID glass = w.Box(w.e.root, gs);
    w.El(glass).NativeGlass({});
    // A full frame, unlike the fixture's Frame(), so the painted flag checked below is set by
    // painting itself.
    w.e.frame(w.host.now());
    const scene::Op* hole = nullptr;
    int holes = 0;
    for (const scene::Op& op : w.e.prev.Ops) {
      if (op.Kind != scene::kOpHole) continue;
      hole = &op;
      holes++;
    }
    if (!c.supported) {
      EXPECT_EQ(holes, 0) << c.name;
      continue;
    }
    ASSERT_EQ(holes, 1) << c.name;
    EXPECT_EQ(hole->Rect.X, c.rect.X) << c.name;
    EXPECT_EQ(hole->Rect.Y, c.rect.Y) << c.name;
    EXPECT_EQ(hole->Rect.W, c.rect.W) << c.name;
    EXPECT_EQ(hole->Rect.H, c.rect.H) << c.name;
    EXPECT_EQ(hole->Radii, (scene::Quad{c.radius, c.radius, c.radius, c.radius})) << c.name;
    EXPECT_FLOAT_EQ(hole->Opacity, c.opAlpha) << c.name;
    EXPECT_TRUE(w.N(glass).painted) << c.name;  // so the placement step takes it
  }
}

TEST(Materials, DroppedRemovedAndTinted) {
  glassWin w;
  nodeID holder = w.Box(w.e.root, Sized(300, 100));
  nodeID a = w.Box(holder, Sized(100, 40));
  nodeID b = w.Box(w.e.root, Sized(100, 40));
  NativeGlassSpec clear;
  clear.Tint = style::Color{255, 255, 255, 0, 0, true, {}};
  w.El(a).NativeGlass({});
  w.El(b).NativeGlass(clear);
  w.Frame();
  ASSERT_EQ(w.lists().back().size(), 2u);
  EXPECT_FALSE(w.lists().back()[1].Tint);  // alpha 0 is no tint

  // The flag is set behind the engine's back, so the move counter has to be bumped for place() to
  // look again.
  w.e.n(holder).flags |= kHidden;  // a hidden ancestor drops a
  w.e.moved++;
  w.Frame();
  ASSERT_EQ(w.lists().back().size(), 1u);
  // The low half of the ID is the node, so the mask shows which of the two is left.
  EXPECT_EQ(w.lists().back()[0].ID & 0xFFFFFFFF, b);

  w.e.n(holder).flags &= ~kHidden;
  w.e.remove(a);
  w.e.remove(b);
  const size_t before = w.lists().size();
  // Removal ran each node's gone handler, which marked the glass dirty; this frame hands over the
  // empty list and the next finds nothing new.
  w.Frame();
  w.Frame();
  ASSERT_EQ(w.lists().size(), before + 1);  // the empty list, once
  EXPECT_TRUE(w.lists().back().empty());
  EXPECT_TRUE(w.e.glass->elems.empty());
}

// A tint naming a theme role follows a theme switch that moves nothing: the
// native pane took the old theme's colour and kept it.
TEST(Materials, ThemedTintFollowsThemeSwitch) {
  glassWin w;
  nodeID box = w.Box(w.e.root, Sized(100, 40));
  NativeGlassSpec look;
  // Half alpha is 127.5 of 255, which the checks below expect as 128.
  look.Tint = roleColor(kRoleBackground).Alpha(0.5f);
  w.El(box).NativeGlass(look);
  SetTheme(w.e.ctx, LightTheme());
  w.Frame();
  ASSERT_FALSE(w.lists().empty());
  ASSERT_EQ(w.lists().back().size(), 1u);
  EXPECT_EQ(w.lists().back()[0].Tint, (platform::Color{0xff, 0xff, 0xff, 128}));

  // The move counter is not touched here: the changed theme pointer is what makes place() resolve
  // the tint again.
  SetTheme(w.e.ctx, DarkTheme());
  w.Frame();
  ASSERT_EQ(w.lists().back().size(), 1u);
  EXPECT_EQ(w.lists().back()[0].Tint, (platform::Color{0x18, 0x18, 0x1b, 128}));
}

TEST(Materials, WindowZoomScalesPlacements) {
  glassWin w;
  cstyle s = Sized(100, 40);
  s.Radius = 4;
  nodeID g = w.Box(w.e.root, s);
  w.e.zoom = std::make_unique<zoomState>();
  // At 1.25 the width 100 becomes 125, the height 40 becomes 50 and the radius 4 becomes 5.
  w.e.zoom->z = 1.25;
  w.El(g).NativeGlass({});
  w.Frame();
  ASSERT_EQ(w.lists().size(), 1u);
  const platform::GlassPlacement& p = w.lists()[0][0];
  EXPECT_EQ(p.Frame.W, 125);
  EXPECT_EQ(p.Clip.H, 50);
  EXPECT_EQ(p.CornerRadius, 5);
  EXPECT_EQ(p.Radii[2], 5);
}

TEST(Materials, VibrancyFollowsTheWindow) {
  glassWin w;
  w.surface.showsMaterial = true;
  reactive::Reader<bool> r = Vibrancy(w.e.ctx);
  reactive::Reader<bool> again = Vibrancy(w.e.ctx);
  EXPECT_TRUE(r.Peek());
  // Vibrancy() installed this callback on its first call, because the surface offers the material
  // capability.
  ASSERT_TRUE(w.conn.Changed);
  w.surface.showsMaterial = false;
  EXPECT_TRUE(again.Peek());  // nothing reported yet: the first value stays
  w.conn.Changed();
  EXPECT_FALSE(r.Peek());
  EXPECT_FALSE(again.Peek());  // the same signal
}

}  // namespace
}  // namespace vesk::ui
