/*
 * Drives the shared leaf and clip steps mostly by direct calls, so that counters, dirty bits and
 * flags can be compared around a single one. A tree is built in a Win, the engine's state is set
 * by hand where a case needs it, and the routine is called on one node. The out-of-flow test runs
 * a full Lay instead, because the list is filled while the enclosing box is arranged.
 */
#include <gtest/gtest.h>

#include "framework/ui/layout_testing.h"

namespace vesk::ui {
namespace {

using testing::Px;
using testing::Sized;
using testing::Win;

TEST(LeafPlacement, ChangesAndCounters) {
  Win w;
  nodeID box = w.Box(w.e.root, Sized(100, 100));
  nodeID leaf = w.Box(box, Sized(10, 10));
  const uint32_t moved0 = w.e.moved;
  const int64_t arranged0 = w.e.stats.Arranged;
  leafResult first = w.e.placeArrangeLeaf(leaf, true, 5, 5, 10, 10, 100, 100);
  EXPECT_TRUE(first.handled && first.changed && !first.overflow);
  EXPECT_EQ(w.e.moved, moved0 + 1);
  EXPECT_EQ(w.e.stats.Arranged, arranged0 + 1);
  EXPECT_TRUE(w.N(leaf).dirty & kDirtyPaint);
  EXPECT_TRUE(w.N(leaf).tight);

  // The same rectangle again: only the tight flag is written.
  w.e.n(leaf).dirty = 0;
  // Eligibility is turned off here to show that the early return still rewrites tight.
  leafResult again = w.e.placeArrangeLeaf(leaf, false, 5, 5, 10, 10, 100, 100);
  EXPECT_TRUE(again.handled);
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(w.N(leaf).dirty, 0u);
  EXPECT_EQ(w.e.moved, moved0 + 1);
  EXPECT_EQ(w.e.stats.Arranged, arranged0 + 1);
  EXPECT_FALSE(w.N(leaf).tight);

  // 95 + 10 = 105 passes the box width of 100, which is reported and not refused.
  leafResult out = w.e.placeArrangeLeaf(leaf, true, 95, 0, 10, 10, 100, 100);
  EXPECT_TRUE(out.overflow);

  // Not a plain leaf: a box with a child, or one with an extension record.
  nodeID parent = w.Box(box);
  w.Box(parent);
  EXPECT_FALSE(w.e.placeArrangeLeaf(parent, true, 0, 0, 1, 1, 100, 100).handled);
  nodeID extended = w.Box(box);
  // Asking for the record creates it, and even an empty one takes the leaf off the shortcut.
  w.e.x(extended);
  EXPECT_FALSE(w.e.placeArrangeLeaf(extended, true, 0, 0, 1, 1, 100, 100).handled);
}

TEST(LeafPlacement, TightRule) {
  // Eligibility comes from the caller, the rest from the engine's bottom inset and the leaf's
  // style. Each failing case changes one of them.
  struct Case {
    const char* name;
    cstyle leaf;
    float bottom_inset;
    bool eligible, tight;
  };
  cstyle collapse = Sized(10, 10);
  collapse.Collapse = true;
  cstyle baseline = Sized(10, 10);
  baseline.AlignSelf = style::Alignment::Baseline;
  const Case kCases[] = {
      {"fixed", Sized(10, 10), 0, true, true},
      {"not eligible", Sized(10, 10), 0, false, false},
      {"bottom inset", Sized(10, 10), 4, true, false},
      {"collapse", collapse, 0, true, false},
      {"baseline self alignment", baseline, 0, true, false},
  };
  for (const auto& c : kCases) {
    Win w;
    w.e.insets.Bottom = c.bottom_inset;
    nodeID box = w.Box(w.e.root, Sized(100, 100));
    nodeID leaf = w.Box(box, c.leaf);
    w.e.placeArrangeLeaf(leaf, c.eligible, 0, 0, 10, 10, 100, 100);
    EXPECT_EQ(w.N(leaf).tight, c.tight) << c.name;
  }
}

TEST(LeafPlacement, MarkPaintFastClimbsOnlyWhenNeeded) {
  Win w;
  nodeID a = w.Box(w.e.root, Sized(100, 100));
  nodeID b = w.Box(a, Sized(10, 10));
  nodeID c = w.Box(a, Sized(10, 10));
  w.Lay();
  for (node& n : w.e.nodes) n.dirty = 0;
  w.e.markPaintFast(b);
  EXPECT_TRUE(w.N(w.e.root).dirty & kPaintBelow);  // a was not marked: full climb
  // The root is cleared alone, so a second climb would show there while a keeps its paint-below
  // mark.
  w.e.n(w.e.root).dirty = 0;
  w.e.markPaintFast(c);
  EXPECT_TRUE(w.N(c).dirty & kDirtyPaint);
  EXPECT_EQ(w.N(w.e.root).dirty, 0u);  // a already carries paint-below: stop there
}

TEST(LeafPlacement, ClearLeafDirtyKeepsThisPass) {
  Win w;
  nodeID leaf = w.Box(w.e.root);
  node& n = w.e.n(leaf);
  // ipass is current and must survive. hpass and the altHeight entry are one pass old and must go,
  // hConst with them.
  n.ipass = w.e.pass;
  n.hpass = w.e.pass - 1;
  n.hConst = true;
  w.e.altHeight[leaf] = {10, 10, w.e.pass - 1};
  w.e.clearLeafDirty(leaf);
  EXPECT_EQ(w.N(leaf).ipass, w.e.pass);
  EXPECT_EQ(w.N(leaf).hpass, 0u);
  EXPECT_FALSE(w.N(leaf).hConst);
  EXPECT_EQ(w.e.altHeight.count(leaf), 0u);
}

// A box wholly outside the clip grown by 128 is only sized and deferred; one
// that reaches into the grown area is arranged with the clip in its coordinates.
TEST(ClippedArrangement, DefersFarBoxesAndRestoresTheClip) {
  struct Case {
    const char* name;
    float y;
    bool deferred;
  };
  // The clip ends at 600 and the margin takes it to 728, a bound that already counts as outside.
  const Case kCases[] = {
      {"far below the clip", 900, true},
      {"inside the grown area", 700, false},
      {"starting exactly 128 below", 728, true},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID box = w.Box(w.e.root, Sized(100, 100));
    nodeID kid = w.Box(box, Sized(10, 10));
    // Its laid flag tells whether the contents of kid were arranged or put off.
    nodeID inner = w.Box(kid, Sized(5, 5));
    w.e.layClipped = true;
    w.e.layClip = {0, 0, 100, 600};
    w.e.arrangeClipped(kid, 0, c.y, 10, 100);
    EXPECT_TRUE(w.N(kid).laid) << c.name;
    EXPECT_EQ(w.N(kid).deferred, c.deferred) << c.name;
    EXPECT_EQ(w.N(kid).h, 100) << c.name;
    EXPECT_EQ(w.N(inner).laid, !c.deferred) << c.name;
    EXPECT_EQ(w.e.layClip.Y, 0) << c.name;
    EXPECT_EQ(w.e.layClip.H, 600) << c.name;
  }
}

TEST(OutOfFlowList, SimpleAbsoluteLeaves) {
  struct Case {
    const char* name;
    bool right;
    float want_x;
  };
  // Both roads must agree: border 2 plus left 10 is 12, and with a fixed width the Right of 30
  // does not move the box.
  const Case kCases[] = {{"fast placement", false, 12}, {"with Right: the general routine", true, 12}};
  for (const auto& c : kCases) {
    Win w;
    cstyle bs = Sized(100, 100);
    bs.BorderWidth = 2;
    nodeID box = w.Box(w.e.root, bs);
    cstyle s = Sized(20, 10);
    s.Position = style::PositionMode::Absolute;
    s.Left = Px(10);
    s.Top = Px(20);
    if (c.right) s.Right = Px(30);
    nodeID kid = w.Box(box, s);
    w.Lay();
    EXPECT_EQ(w.Rect(kid), (std::vector<float>{c.want_x, 22, 20, 10})) << c.name;
    // This bit is what arrangeOutOfFlowList asks for before taking the leaf shortcut, so it tells
    // the two roads apart.
    EXPECT_EQ(bool(w.e.metaOf(kid).extra & kExtraSimpleAbs), !c.right) << c.name;
    EXPECT_TRUE(w.e.oofBuf.empty()) << c.name;
  }
}

TEST(FinishFlowIndex, PaintedRange) {
  for (bool painted : {false, true}) {
    Win w;
    nodeID col = w.Box(w.e.root);
    w.e.n(col).painted = painted;
    std::vector<flowSpan> spans;
    // The ids need not belong to real nodes: an ordered list of at least 32 spans is stored as
    // given.
    for (int i = 0; i < 40; i++) spans.push_back({nodeID(100 + i), float(i), float(i + 1)});
    w.e.finishFlowIndex(col, spans, true, false, 40, 0, 0, 50, true);
    const flowIndex& fi = *w.e.ext[col]->flow;
    EXPECT_TRUE(fi.valid);
    EXPECT_EQ(fi.visB, painted ? 40 : 0);
    EXPECT_EQ(fi.crossMax, 50);
    EXPECT_EQ(fi.pad, 32);
  }
}

}  // namespace
}  // namespace vesk::ui
