/*
 * Checks how the engine turns the surface's size into layout size, paint scale and signals, and
 * how title bar metrics, accessibility bounds and glass placements cross the zoom in their own
 * directions. The engine's fields are set directly, so the cases start from known values without a
 * platform window. The scroller cases run a real layout with insets and then repeat the extension,
 * which must leave its own result alone.
 */
#include <gtest/gtest.h>

#include "framework/ui/engine.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/materials.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

TEST(WindowSizeTest, SetSizeThroughZoomMarksAndSignals) {
  struct Case {
    const char* name;
    float zoom;  // 0: no zoom set
    float w, h, s;
    float wantW, wantH, wantScale;
    bool repaint;   // every node marked for repaint
    bool signaled;  // the size or scale signal changed
  };
  // The engine starts at 200 x 100, scale 1, signals holding that.
  const Case cases[] = {
      {"same size and scale: nothing", 0, 200, 100, 1, 200, 100, 1, false, false},
      {"scale alone repaints and signals", 0, 200, 100, 2, 200, 100, 2, true, true},
      {"resize signals without repaint", 0, 300, 100, 1, 300, 100, 1, false, true},
      {"zoom 1 uses the surface as it is", 1, 300, 100, 1, 300, 100, 1, false, true},
      {"zoom 2 halves the layout and doubles the paint", 2, 1000, 800, 1, 500, 400, 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestHost h;
    engine e(&h);
    // Set by hand to match the signals below, so a difference after setSize comes from that call.
    e.width = 200;
    e.height = 100;
    e.scale = 1;
    e.sizeSig = reactive::NewSignal(std::pair<float, float>(200, 100));
    e.scaleSig = reactive::NewSignal(1.0f);
    // Zoom 0 leaves the pointer null, while zoom 1 goes through an existing zoomState; both must
    // leave the numbers as they are.
    if (c.zoom > 0) {
      e.zoom = std::make_unique<zoomState>();
      e.zoom->z = c.zoom;
    }
    // Marks left from building the engine would look like a repaint, so the root starts with none.
    e.n(e.root).dirty = 0;
    e.setSize(c.w, c.h, c.s);
    EXPECT_EQ(e.width, c.wantW);
    EXPECT_EQ(e.height, c.wantH);
    EXPECT_EQ(e.scale, c.wantScale);
    EXPECT_EQ((e.n(e.root).dirty & kDirtyPaint) != 0, c.repaint);
    // Peek compares values with the starting ones: at zoom 2 the scale signal stays 1 and the size
    // signal alone, now 500 x 400, makes this true.
    bool changed = e.sizeSig->Peek() != std::pair<float, float>(200, 100) || e.scaleSig->Peek() != 1.0f;
    EXPECT_EQ(changed, c.signaled);
    // The scale signal holds the surface's scale, not the zoomed one.
    EXPECT_EQ(e.scaleSig->Peek(), c.s);
    if (e.zoom) {
      // The zoom keeps the undivided surface size, here 1000 while the layout width is 500.
      EXPECT_EQ(e.zoom->w, c.w);
      EXPECT_EQ(e.zoom->scale, c.s);
    }
  }
}

TEST(WindowSizeTest, TitleBarThroughZoom) {
  testing::TestHost h;
  engine e(&h);
  const TitleBar bar{32, 70, 140, 4, 70, 140};
  EXPECT_EQ(e.titleBar(bar), bar);
  e.zoom = std::make_unique<zoomState>();
  // A fresh zoomState is expected to have z 1, which returns the host's bar untouched, last two
  // fields included.
  EXPECT_EQ(e.titleBar(bar), bar);
  e.zoom->z = 2;
  // The first four fields are halved, and the last two come back as 0 instead of 35 and 70.
  EXPECT_EQ(e.titleBar(bar), (TitleBar{16, 35, 70, 2, 0, 0}));
}

TEST(WindowSizeTest, AccessTreeAndGlassThroughZoom) {
  struct Case {
    const char* name;
    float zoom;  // 0: no zoom set
    float factor;
  };
  for (const Case& c : {Case{"no zoom", 0, 1}, Case{"zoom 1", 1, 1}, Case{"zoom 2", 2, 2}}) {
    SCOPED_TRACE(c.name);
    testing::TestHost h;
    engine e(&h);
    if (c.zoom > 0) {
      e.zoom = std::make_unique<zoomState>();
      e.zoom->z = c.zoom;
    }
    AccessTree t;
    t.Nodes.resize(1);
    // The four numbers differ, so a factor applied to the wrong field would show.
    t.Nodes[0].Bounds = {10, 20, 30, 40};
    t.Nodes[0].LineBoxes.resize(1);
    t.Nodes[0].LineBoxes[0].Bounds = {1, 2, 3, 4};
    e.windowAccess(t);
    // Surface units are expected here, so zoom 2 multiplies, where setSize and titleBar divide.
    const float f = c.factor;
    EXPECT_EQ(t.Nodes[0].Bounds.X, 10 * f);
    EXPECT_EQ(t.Nodes[0].Bounds.H, 40 * f);
    EXPECT_EQ(t.Nodes[0].LineBoxes[0].Bounds.Y, 2 * f);
    EXPECT_EQ(t.Nodes[0].LineBoxes[0].Bounds.W, 3 * f);

    std::vector<platform::GlassPlacement> glass(1);
    glass[0].Frame = {10, 20, 30, 40};
    glass[0].Clip = {0, 0, 50, 60};
    glass[0].Radii = {1, 2, 3, 4};
    // Lengths such as radii scale with the frame; a corner of 8 becomes 16 at zoom 2.
    glass[0].CornerRadius = 8;
    windowGlass(e, glass);
    EXPECT_EQ(glass[0].Frame.Y, 20 * f);
    EXPECT_EQ(glass[0].Clip.W, 50 * f);
    EXPECT_EQ(glass[0].Radii[3], 4 * f);
    EXPECT_EQ(glass[0].CornerRadius, 8 * f);
  }
}

TEST(WindowSizeTest, ScrollersReachUnderTheBars) {
  struct Case {
    const char* name;
    double top, bottom;   // the insets
    bool titleScrolls;    // the host's title bar follows the content
    bool wrapped;         // the scroller sits in a plain box at the scroller's place
    float y, h;           // the scroller's place in the window
    float wantY, wantH, wantContentH;
    float wantKidY;       // its child, in the scroller
  };
  // The window is 400 x 300; the scroller's content is 500 high.
  const Case cases[] = {
      {"no insets: nothing", 0, 0, true, false, 0, 300, 0, 300, 500, 0},
      {"at the top inset, under a scrolling title", 32, 0, true, false, 32, 268, 0, 300, 532, 32},
      {"less than half a pixel below the inset counts", 32, 0, true, false, 32.4f, 100, 0.4f, 132, 532, 32},
      {"more than half a pixel below it does not", 32, 0, true, false, 32.6f, 100, 32.6f, 100, 500, 0},
      {"a title bar that does not scroll keeps it", 32, 0, false, false, 32, 268, 32, 268, 500, 0},
      {"found inside a plain box", 32, 0, true, true, 32, 268, 0, 300, 532, 32},
      {"bottom edge at the bottom inset", 0, 20, false, false, 0, 280, 0, 300, 520, 0},
      {"bottom edge elsewhere", 0, 20, false, false, 0, 250, 0, 250, 500, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::InputWin w;
    w.host.titleScrolls = c.titleScrolls;
    w.e.insets.Top = c.top;
    w.e.insets.Bottom = c.bottom;
    cstyle s{};
    s.Overflow = style::OverflowMode::ScrollY;
    nodeID parent = w.e.root;
    float y = c.y;
    // The box takes the scroller's offset and the scroller sits at 0 inside it, so the match at 32
    // works only if the walk adds up the parents' tops.
    if (c.wrapped) {
      parent = w.At(w.e.root, 0, c.y, 400, c.h);
      y = 0;
    }
    nodeID sc = w.At(parent, 0, y, 400, c.h, s);
    cstyle ks{};
    ks.Height = testing::Px(500);
    nodeID kid = w.Box(sc, ks);  // in flow, so the scroller measures its content
    w.Lay();  // the first layout follows a resize, so the extension runs
    // For the wrapped case the scroller's own y ends at -32 in a box at 32, which gives 0 in the
    // window.
    float absY = w.N(sc).y + (c.wrapped ? w.N(parent).y : 0);
    // A tolerance is needed because 32.4 - 32 is not exactly 0.4 in float.
    EXPECT_NEAR(absY, c.wantY, 1e-4);
    EXPECT_EQ(w.N(sc).h, c.wantH);
    EXPECT_EQ(w.e.x(sc).contentH, c.wantContentH);
    // The child moves down by as much as the scroller moved up, so it keeps its place in the
    // window.
    EXPECT_EQ(w.N(kid).y, c.wantKidY);
    // Once extended, another run changes nothing.
    w.e.extendUnderTop();
    w.e.extendUnderBottom();
    EXPECT_EQ(w.N(sc).h, c.wantH);
    EXPECT_EQ(w.N(kid).y, c.wantKidY);
  }
}

TEST(WindowSizeTest, TitleScrollSurfaceNeedsATitleThatScrolls) {
  testing::TestHost h;
  engine e(&h);
  // The host does implement the interface; the null comes from TitleScrolls being false at first.
  EXPECT_EQ(e.titleScrollSurface(), nullptr);
  h.titleScrolls = true;
  EXPECT_EQ(e.titleScrollSurface(), &h);
}

}  // namespace
}  // namespace vesk::ui
