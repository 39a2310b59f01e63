/*
 * Paints a drag into an empty scene and reads the recorded ops to tell whether the insertion line
 * was drawn. Each case gets its own window and varies the drop state, the node under the pointer
 * and the line's width.
 */
#include "framework/ui/item_drag.h"

#include <gtest/gtest.h>

#include "framework/ui/paint_testing.h"

namespace vesk::ui {
namespace {

using testing::PaintWin;

TEST(ItemDragTest, InsertionLineOnlyOverTheSourceGrid) {
  struct Case {
    const char* name;
    bool dropState;  // a value drag is tracked
    int over;        // 1 the source grid, 2 another grid, 0 nothing
    float lineWidth;
    bool paints;  // the line is painted
  };
  const Case cases[] = {
      {"over the source grid", true, 1, 40, true},
      {"over another grid", true, 2, 40, false},
      {"outside any target", true, 0, 40, false},
      {"no drop state", false, 1, 40, false},
      {"empty grid: zero-width line", true, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaintWin w;
    nodeID grid = w.Box(w.e.root);
    nodeID other = w.Box(w.e.root);
    if (c.dropState) {
      auto d = std::make_shared<drops>();
      d->valueOver = c.over == 1 ? grid : c.over == 2 ? other : 0;
      w.e.drop = d;
    }
    itemDrag drag;
    drag.e = &w.e;
    drag.grid = grid;
    drag.items = {3};  // one item: no count badge among the ops
    float seenX = -1, seenY = -1;
    // Keeps the position it is asked for, which shows that dragPaint passes on the point stored by
    // dragMove. The clip (0, 0, 100, 100) contains the line.
    drag.line = [&](float x, float y) {
      seenX = x;
      seenY = y;
      return std::array<float, 8>{10, 20, c.lineWidth, 2, 0, 0, 100, 100};
    };
    drag.dragMove(12, 34);
    scene::Scene s;
    s.Reset(100, 100, {});
    Painter& p = w.e.painter;
    p.e = &w.e;
    p.s = &s;
    drag.dragPaint(p);
    // The scene is destroyed before the window that owns the painter, so the painter must let go
    // of it here.
    p.s = nullptr;
    // One character per op: the string is empty exactly when nothing was painted.
    std::string kinds;
    for (const auto& op : s.Ops) kinds += static_cast<char>('0' + op.Kind);
    EXPECT_EQ(!kinds.empty(), c.paints) << kinds;
    if (c.paints) {
      EXPECT_EQ(seenX, 12);
      EXPECT_EQ(seenY, 34);
      bool filled = false;
      for (const auto& op : s.Ops) {
        if (op.Kind == scene::kOpFill) {
          filled = true;
          style::Color role;
          role.A = 255;
          role.set = true;
          role.token = 8;
          // Resolved by the same painter, so the expected color follows the theme in force.
          const style::Color want = p.resolve(role);
          EXPECT_EQ(op.Color.R, want.R);
          EXPECT_EQ(op.Color.G, want.G);
          EXPECT_EQ(op.Color.B, want.B);
          EXPECT_EQ(op.Radii[0], 1);
        }
      }
      EXPECT_TRUE(filled);
    }
  }
}

}  // namespace
}  // namespace vesk::ui
