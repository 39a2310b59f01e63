#include <gtest/gtest.h>

#include "framework/ui/engine.h"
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
    e.width = 200;
    e.height = 100;
    e.scale = 1;
    e.sizeSig = reactive::NewSignal(std::pair<float, float>(200, 100));
    e.scaleSig = reactive::NewSignal(1.0f);
    if (c.zoom > 0) {
      e.zoom = std::make_unique<zoomState>();
      e.zoom->z = c.zoom;
    }
    e.n(e.root).dirty = 0;
    e.setSize(c.w, c.h, c.s);
    EXPECT_EQ(e.width, c.wantW);
    EXPECT_EQ(e.height, c.wantH);
    EXPECT_EQ(e.scale, c.wantScale);
    EXPECT_EQ((e.n(e.root).dirty & kDirtyPaint) != 0, c.repaint);
    bool changed = e.sizeSig->Peek() != std::pair<float, float>(200, 100) || e.scaleSig->Peek() != 1.0f;
    EXPECT_EQ(changed, c.signaled);
    // The scale signal holds the surface's scale, not the zoomed one.
    EXPECT_EQ(e.scaleSig->Peek(), c.s);
    if (e.zoom) {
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
  EXPECT_EQ(e.titleBar(bar), bar);
  e.zoom->z = 2;
  EXPECT_EQ(e.titleBar(bar), (TitleBar{16, 35, 70, 2, 0, 0}));
}

}  // namespace
}  // namespace vesk::ui
