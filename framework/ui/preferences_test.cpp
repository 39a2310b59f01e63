#include <gtest/gtest.h>

#include "framework/ui/paint_testing.h"

namespace vesk::ui {
namespace {

using testing::PaintWin;

TEST(PreferencesTest, SetPreferencesComparesWithTheEffectiveMotionState) {
  Preferences reduce;
  reduce.ReduceMotion = true;
  Preferences contrast;
  contrast.HighContrast = true;
  Preferences accent;
  accent.Accent.R = 200;
  accent.Accent.A = 255;
  accent.Accent.set = true;
  struct Case {
    const char* name;
    uint8_t setting;
    Preferences first, second;
    bool reduceAfter, desktopAfter;
    int counts;    // preference-change counter after both reports
    int reduced;   // reduceChanged calls
    bool repaint;  // the second report repainted
  };
  const Case cases[] = {
      {"same report twice changes nothing", 0, reduce, reduce, true, true, 1, 1, false},
      {"never reduce: remembered only", 2, {}, reduce, false, true, 0, 0, false},
      {"always reduce ignores the system", 1, reduce, {}, true, false, 1, 1, false},
      {"contrast change repaints", 0, {}, contrast, false, false, 1, 0, true},
      {"new accent repaints", 0, contrast, accent, false, false, 2, 0, true},
      {"motion follows the system", 0, {}, reduce, true, true, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaintWin w;
    w.e.motionSetting = c.setting;
    w.e.prefsSig = reactive::NewSignal(0);
    int reduced = 0;
    w.e.reduceChanged = [&] { reduced++; };
    w.e.setPreferences(c.first);
    w.e.n(w.e.root).dirty = 0;
    w.e.setPreferences(c.second);
    EXPECT_EQ(w.e.reduceMotion, c.reduceAfter);
    EXPECT_EQ(w.e.desktopReduce, c.desktopAfter);
    EXPECT_FALSE(w.e.prefs.ReduceMotion);
    EXPECT_EQ(w.e.prefsSig->Peek(), c.counts);
    EXPECT_EQ(reduced, c.reduced);
    EXPECT_EQ((w.e.n(w.e.root).dirty & kDirtyPaint) != 0, c.repaint);
  }
}

TEST(PreferencesTest, PressedAnswersForAncestorsAndRepaintsReaders) {
  PaintWin w;
  nodeID row = w.Box(w.e.root);
  nodeID child = w.Box(row);
  nodeID other = w.Box(w.e.root);
  Painter& p = w.e.painter;
  struct Case {
    const char* name;
    nodeID painted, pressed;
    bool want;
  };
  const Case cases[] = {
      {"the node itself", row, row, true},
      {"a child of the row", row, child, true},
      {"a sibling", row, other, false},
      {"a parent is not inside", child, row, false},
      {"nothing pressed", row, 0, false},
      {"painting no node", 0, row, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.e = &w.e;
    p.id = c.painted;
    w.e.pressed = c.pressed;
    EXPECT_EQ(p.Pressed(), c.want);
  }
  p.id = 0;
  // Row read the state: pressing its child repaints it; a hover of the child
  // does not walk up.
  ASSERT_TRUE(w.X(row).paintStates);
  w.e.n(row).dirty = 0;
  w.e.setState(child, kHovered, true);
  EXPECT_EQ(w.e.n(row).dirty & kDirtyPaint, 0u);
  w.e.setState(child, kPressed, true);
  EXPECT_NE(w.e.n(row).dirty & kDirtyPaint, 0u);
}

TEST(PreferencesTest, FillRadiiScalesEachCorner) {
  PaintWin w;
  scene::Scene s;
  s.Reset(100, 100, {});
  Painter& p = w.e.painter;
  p.e = &w.e;
  p.s = &s;
  p.scale = 2;
  style::Color red;
  red.R = 255;
  red.A = 255;
  red.set = true;
  p.FillRadii(1, 2, 10, 20, {1, 2, 3, 4}, red);
  ASSERT_EQ(s.Ops.size(), 1u);
  EXPECT_EQ(s.Ops[0].Radii, (std::array<float, 4>{2, 4, 6, 8}));
  EXPECT_EQ(s.Ops[0].Color.R, 255);
  p.s = nullptr;
}

}  // namespace
}  // namespace vesk::ui
