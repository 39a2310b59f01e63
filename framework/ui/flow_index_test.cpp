#include <gtest/gtest.h>

#include "framework/ui/layout_testing.h"
#include "framework/ui/paint_testing.h"

namespace vesk::ui {
namespace {

using testing::Sized;
using testing::Win;

const flowIndex* indexOf(Win& w, nodeID id) {
  const nodeExt* x = w.e.ext[id].get();
  return x && x->flow && x->flow->valid ? x->flow.get() : nullptr;
}

TEST(FlowIndex, BuiltForLongOrderedColumns) {
  struct Case {
    const char* name;
    int kids;
    uint16_t flag;  // put on child 5
    bool want;
  };
  const Case kCases[] = {
      {"31 children", 31, 0, false},
      {"32 children", 32, 0, true},
      {"32 with one hidden", 32, kHidden, false},
      {"a posed child", 40, kPosed, false},
      {"an animated child", 40, kAnimating, false},
  };
  for (const auto& c : kCases) {
    Win w(200, 4000);
    nodeID col = w.Box(w.e.root, Sized(200, 4000));
    std::vector<nodeID> kids;
    for (int i = 0; i < c.kids; i++) kids.push_back(w.Box(col, Sized(100, 20)));
    w.e.n(kids[5]).flags |= c.flag;
    w.Lay();
    const flowIndex* fi = indexOf(w, col);
    EXPECT_EQ(fi != nullptr, c.want) << c.name;
    if (fi) {
      EXPECT_EQ(fi->spans.size(), size_t(c.kids)) << c.name;
      EXPECT_EQ(fi->spans[1].start, 20) << c.name;
      EXPECT_EQ(fi->pad, 32) << c.name;
      EXPECT_EQ(fi->crossMax, 100) << c.name;
      EXPECT_EQ(fi->visB, 0) << c.name;  // never painted
      EXPECT_TRUE(w.e.hasFlow);
    }
  }
}

TEST(FlowIndex, DroppedWhenAChildLeavesTheCount) {
  Win w(200, 4000);
  nodeID col = w.Box(w.e.root, Sized(200, 4000));
  std::vector<nodeID> kids;
  for (int i = 0; i < 32; i++) kids.push_back(w.Box(col, Sized(100, 20)));
  w.Lay();
  ASSERT_NE(indexOf(w, col), nullptr);
  const flowSpan* storage = w.e.ext[col]->flow->spans.data();
  w.e.n(kids[3]).flags |= kHidden;
  w.e.mark(col, kDirtyLayout);
  w.Lay();
  EXPECT_EQ(indexOf(w, col), nullptr);
  w.e.n(kids[3]).flags &= ~kHidden;
  w.e.mark(col, kDirtyLayout);
  w.Lay();
  ASSERT_NE(indexOf(w, col), nullptr);
  EXPECT_EQ(w.e.ext[col]->flow->spans.data(), storage);  // the span storage is reused
}

// Built from placed children: order, out-of-flow children and shadows.
TEST(FlowIndex, BuildFromPlacedChildren) {
  struct Case {
    const char* name;
    int overlap_at;  // child whose y moves above its predecessor, or -1
    bool absolute, shadow;
    bool want;
    float pad;
  };
  const Case kCases[] = {
      {"in order", -1, false, false, true, 32},
      {"a later child above an earlier one", 7, false, false, false, 0},
      {"an out-of-flow child", -1, true, false, false, 0},
      {"a shadow and blur widen the pad", -1, false, true, true, 50},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID col = w.Box(w.e.root);
    for (int i = 0; i < 40; i++) {
      cstyle s = Sized(50, 10);
      if (c.absolute && i == 2) s.Position = style::PositionMode::Absolute;
      if (c.shadow && i == 4) {
        s.Blur = 10;
        s.Shadow.Y = 2;
        s.Shadow.Blur = 2;
        s.Shadow.Color = style::RGBA(0, 0, 0, 1);
      }
      nodeID k = w.Box(col, s);
      w.e.n(k).y = float(i * 10);
      w.e.n(k).h = 10;
      if (i == c.overlap_at) w.e.n(k).y = 5;
    }
    w.e.buildFlowIndex(col, false, 40);
    const flowIndex* fi = indexOf(w, col);
    EXPECT_EQ(fi != nullptr, c.want) << c.name;
    if (fi) {
      EXPECT_EQ(fi->pad, c.pad) << c.name;
    }
  }
}

TEST(FlowIndex, GroupChildren) {
  Win w;
  nodeID col = w.Box(w.e.root);
  std::vector<nodeID> groups;
  for (int i = 0; i < 40; i++) {
    nodeID g = w.Group(col);
    groups.push_back(g);
    nodeID k = w.Box(g, Sized(50, 10));
    w.e.n(k).y = float(i * 10);
    w.e.n(k).h = 10;
  }
  w.e.updateFlowIndex(col, false, true);
  const flowIndex* fi = indexOf(w, col);
  ASSERT_NE(fi, nullptr);
  EXPECT_EQ(fi->spans[3].id, groups[3]);
  EXPECT_EQ(fi->spans[3].start, 30);

  // One group with two children: the box keeps none, and each group is judged
  // alone (each too small for an index of its own).
  w.Box(groups[0], Sized(50, 10));
  w.e.updateFlowIndex(col, false, true);
  EXPECT_EQ(indexOf(w, col), nullptr);
  EXPECT_EQ(indexOf(w, groups[0]), nullptr);
  // Not ordered: every index is dropped.
  w.e.updateFlowIndex(col, false, false);
  EXPECT_EQ(indexOf(w, col), nullptr);
}

// A row taken out of an indexed column, or moved to another box, is no longer
// found at its old place by a hit test that runs before the next layout (a
// hover after the click that moved it): the index still held the row there.
TEST(FlowIndex, RowTakenOutIsNotHitBeforeTheNextLayout) {
  struct Case {
    const char* name;
    bool moved;  // linked into another box rather than left unattached
  };
  const Case kCases[] = {
      {"detached", false},
      {"moved to another box", true},
  };
  for (const auto& c : kCases) {
    Win w(400, 1000);
    nodeID col = w.Box(w.e.root, Sized(200, 800));
    nodeID other = w.Box(w.e.root, Sized(200, 20));
    std::vector<nodeID> kids;
    for (int i = 0; i < 40; i++) {
      kids.push_back(w.Box(col, Sized(100, 20)));
      w.e.n(kids.back()).flags |= kPointerTarget;
    }
    w.Lay();
    ASSERT_NE(indexOf(w, col), nullptr) << c.name;
    ASSERT_EQ(w.e.hit(10, 5 * 20 + 5), kids[5]) << c.name;
    w.e.detach(kids[5]);
    if (c.moved) w.e.link(other, kids[5], 0);
    EXPECT_NE(w.e.hit(10, 5 * 20 + 5), kids[5]) << c.name;
    EXPECT_EQ(w.e.hit(10, 6 * 20 + 5), kids[6]) << c.name;
  }
}

// A long scrolled column with only its eighth child drawn, 20 above the visible
// part; a shadow 50 below it reaches 10 into view.
struct shadowedColumn {
  testing::PaintWin w{200, 100};
  nodeID list = 0, kid = 0;
  shadowedColumn(bool grouped, bool shadow_first) {
    cstyle ls = Sized(200, 100);
    ls.Overflow = style::OverflowMode(3);
    list = w.Box(w.e.root, ls);
    for (int i = 0; i < 40; i++) {
      const nodeID parent = grouped ? w.Group(list) : list;
      const nodeID k = w.Box(parent, i == 7 ? Look(shadow_first) : Sized(200, 20));
      if (i == 7) kid = k;
    }
    w.Lay();
    w.e.x(list).scrollY = 200;
    w.Frame();
  }
  static cstyle Look(bool shadow) {
    cstyle s = testing::Filled(200, 20, testing::Rgb(0, 0, 255));
    if (shadow) {
      s.Shadow.Y = 50;
      s.Shadow.Color = testing::Rgb(255, 0, 0);
    }
    return s;
  }
  int redPixels() {
    const vesk::testing::RGBAImage img = testing::DrawScene(w.Painted());
    int n = 0;
    for (size_t i = 0; i + 3 < img.pix.size(); i += 4) n += img.pix[i] > 200 && img.pix[i + 1] < 50;
    return n;
  }
};

// A shadow given without a layout (a restyle that only repaints) must still be
// painted where it reaches into view: the index kept the reach it was built
// with, and painting skipped the child as too far away.
TEST(FlowIndex, ShadowGivenWithoutALayoutStillPaints) {
  for (bool grouped : {false, true}) {
    shadowedColumn built(grouped, true), restyled(grouped, false);
    ASSERT_NE(indexOf(restyled.w, restyled.list), nullptr) << grouped;
    restyled.w.Restyle(restyled.kid, shadowedColumn::Look(true));
    restyled.w.Frame();
    ASSERT_GT(built.redPixels(), 0) << grouped;
    EXPECT_EQ(restyled.redPixels(), built.redPixels()) << "grouped " << grouped;
  }
}

}  // namespace
}  // namespace vesk::ui
