/*
 * Pins the fast row, the fast wrapped row and the dispatch between them to exact positions, sizes
 * and refusals. Each test builds a tree under the root of a Win and then lays it out with Lay and
 * reads the nodes back, calls an engine method directly to see its handled flag and used size, or
 * does both. A refusal has to leave nodes and shared buffers as they were, because the general
 * layout then starts on the same tree. Where hand-worked numbers would not catch rounding, the
 * general layout itself is the reference.
 */
#include <gtest/gtest.h>

#include "framework/ui/layout_testing.h"

namespace vesk::ui {
namespace {

using testing::All;
using testing::FixedIcon;
using testing::Pct;
using testing::Px;
using testing::RowStyle;
using testing::Sized;
using testing::Win;

TEST(FastRow, Widths) {
  struct Case {
    const char* name;
    float box_w, gap;
    std::vector<cstyle> kids;
    std::vector<float> want_x, want_w;
    float used_w;
    bool overflow;
  };
  cstyle grow1{};
  grow1.Grow = 1;
  cstyle grow3{};
  grow3.Grow = 3;
  cstyle basis{};
  basis.Basis = Px(100);
  cstyle pct{};
  pct.Width = Pct(50);
  pct.MinWidth = Px(10);
  // Three widths of 100 and two gaps of 10 need 320, more than the 250 there is. Growing 1 and 3
  // splits 200 into 50 and 150, both starting from zero. Two bases of 100 exceed 150 by 50, so
  // each gives up 25. Half of 300 is 150, well above the minimum of 10.
  const Case kCases[] = {
      {"fixed widths overflow", 250, 10, {Sized(100, 10), Sized(100, 10), Sized(100, 10)}, {0, 110, 220},
       {100, 100, 100}, 320, true},
      {"grow one and three", 200, 0, {grow1, grow3}, {0, 50}, {50, 150}, 200, false},
      {"basis shrinks to the automatic minimum", 150, 0, {basis, basis}, {0, 75}, {75, 75}, 150, false},
      {"percent width with a minimum", 300, 0, {pct}, {0}, {150}, 150, false},
  };
  for (const auto& c : kCases) {
    Win w;
    cstyle bs = RowStyle();
    bs.Width = Px(c.box_w);
    bs.Height = Px(40);
    bs.GapX = c.gap;
    bs.MarkSet(19);
    nodeID box = w.Box(w.e.root, bs);
    std::vector<nodeID> ids;
    for (const auto& k : c.kids) ids.push_back(w.Box(box, k));
    w.Lay();
    for (size_t i = 0; i < ids.size(); i++) {
      EXPECT_FLOAT_EQ(w.N(ids[i]).x, c.want_x[i]) << c.name << " child " << i;
      EXPECT_FLOAT_EQ(w.N(ids[i]).w, c.want_w[i]) << c.name << " child " << i;
    }
    EXPECT_EQ(bool(w.N(box).flags & kOverflows), c.overflow) << c.name;
    // The used width shows only in the result, so the row is run once more by hand on the tree
    // that Lay has just arranged. The first case reports 320 although the box is 250 wide; the
    // others fill or stay within the box.
    fastResult r = w.e.fastRow(box, w.e.metaOf(box), 4, 0, c.box_w, 40, 0, 0, c.box_w, 40);
    EXPECT_TRUE(r.handled) << c.name;
    EXPECT_FLOAT_EQ(r.w, c.used_w) << c.name;
  }
}

// A percentage width is independent of content only when the row's own width is.
TEST(FastRow, WidthIndependence) {
  for (bool indep : {false, true}) {
    Win w;
    cstyle pct{};
    pct.Width = Pct(50);
    pct.MinWidth = Px(10);
    pct.Height = Px(10);
    cstyle bs = RowStyle();
    nodeID box = w.Box(w.e.root, bs);
    nodeID kid = w.Box(box, pct);
    w.Box(kid, Sized(5, 5));
    // No Lay runs in this test, so the state the row is arranged under is written by hand. The
    // child's height is fixed and layHIndep stays true, which leaves the width as the one thing
    // that can change the outcome.
    w.e.n(box).laid = true;
    w.e.layWIndep = indep;
    w.e.layHIndep = true;
    fastResult r = w.e.fastRow(box, w.e.metaOf(box), 4, 0, 300, 40, 0, 0, 300, 40);
    ASSERT_TRUE(r.handled);
    EXPECT_EQ(w.N(kid).w, 150);
    // The width comes to 150 both times; only the tight mark follows the row's own independence. A
    // child left tight under a row whose width may still depend on content would break the rule
    // this test keeps.
    EXPECT_EQ(w.N(kid).tight, indep);
  }
}

TEST(FastRow, CrossSizes) {
  Win w;
  cstyle bs = RowStyle();
  bs.Width = Px(300);
  bs.Height = Px(40);
  nodeID box = w.Box(w.e.root, bs);
  cstyle padded{};
  padded.Padding = testing::Sides(4, 0, 4, 0);
  padded.Width = Px(20);
  nodeID stretched = w.Box(box, padded);
  nodeID icon = w.Box(box);
  w.e.x(icon).widget = std::make_shared<FixedIcon>(16, 16);
  cstyle centred = Sized(10, 10);
  centred.AlignSelf = style::Alignment::Center;
  nodeID mid = w.Box(box, centred);
  // An automatic height measured at the final width: a column of two 7-high boxes.
  cstyle start{};
  start.AlignSelf = style::Alignment::Start;
  nodeID measured = w.Box(box, start);
  w.Box(measured, Sized(5, 7));
  w.Box(measured, Sized(5, 7));
  w.Lay();
  // The child without a height takes the row's full 40, its padding included rather than added.
  // The icon keeps its 16 by 16 instead of stretching and starts at 20, where the first child
  // ends. The centred child follows at 20 + 16 = 36, and (40 - 10) / 2 puts it at 15.
  EXPECT_EQ(w.Rect(stretched), (std::vector<float>{0, 0, 20, 40}));
  EXPECT_EQ(w.Rect(icon), (std::vector<float>{20, 0, 16, 16}));
  EXPECT_EQ(w.Rect(mid), (std::vector<float>{36, 15, 10, 10}));
  EXPECT_EQ(w.N(measured).h, 14);
}

TEST(FastRow, Declines) {
  struct Case {
    const char* name;
    cstyle kid;
  };
  cstyle baseline{};
  baseline.AlignSelf = style::Alignment::Baseline;
  cstyle aspect{};
  aspect.AspectRatio = 2;
  cstyle keyword_h{};
  keyword_h.Height = Px(10);
  keyword_h.MinHeight = testing::kMinContent;
  cstyle keyword_w{};
  keyword_w.Width = testing::kMaxContent;
  const Case kCases[] = {{"baseline", baseline}, {"aspect ratio", aspect},
                         {"keyword height bound", keyword_h}, {"keyword width", keyword_w}};
  for (const auto& c : kCases) {
    Win w;
    nodeID box = w.Box(w.e.root, RowStyle());
    // An ordinary child comes before the one that causes the refusal, so a row that arranged
    // children before checking all of them would be caught with this one already laid.
    nodeID a = w.Box(box, Sized(10, 10));
    w.Box(box, c.kid);
    // This is a copy of the nodes, not a reference, so the dirty bits compared below are the ones
    // from before the call.
    const auto before = w.e.nodes;
    fastResult r = w.e.fastRow(box, w.e.metaOf(box), 4, 0, 300, 40, 0, 0, 300, 40);
    EXPECT_FALSE(r.handled) << c.name;
    EXPECT_FALSE(w.N(a).laid) << c.name;
    EXPECT_EQ(w.N(a).dirty, before[a].dirty) << c.name;
    EXPECT_TRUE(w.e.fkBuf.empty()) << c.name;
  }
}

TEST(FastWrapRow, Lines) {
  struct Case {
    const char* name;
    int kids;
    float kid_w, kid_h;
    bool handled;
    float used_w, used_h;
    float second_line_y;
  };
  // Padding of 2 on each side leaves 320 of the 324. Three cards and two gaps are exactly 320,
  // which still fits; the second line then starts at 2 + 50 + 20 = 72, and the used height is 50 +
  // 20 + 50 = 120. Two cards of 150 with their gap use 310, and with no height the second line
  // starts at 2 + 0 + 20 = 22.
  const Case kCases[] = {
      {"six cards in lines of three", 6, 100, 50, true, 320, 120, 72},
      {"a card wider than the row declines", 1, 400, 50, false, 0, 0, 0},
      {"zero-high cards: only the gaps", 4, 150, 0, true, 310, 20, 22},
  };
  for (const auto& c : kCases) {
    Win w;
    cstyle bs = RowStyle();
    bs.Wrap = true;
    bs.GapX = 10;
    bs.MarkSet(19);
    bs.GapY = 20;
    bs.MarkSet(20);
    bs.Padding = All(2);
    bs.Width = Px(324);
    bs.Height = Px(200);
    nodeID box = w.Box(w.e.root, bs);
    std::vector<nodeID> ids;
    cstyle ks = Sized(c.kid_w, 0);
    ks.Height = Px(c.kid_h);
    for (int i = 0; i < c.kids; i++) ids.push_back(w.Box(box, ks));
    fastResult r = w.e.fastWrapRow(box, w.e.metaOf(box), 320, 2, 2, 324, 200);
    w.e.oofBuf.clear();
    EXPECT_EQ(r.handled, c.handled) << c.name;
    if (!r.handled) continue;
    EXPECT_EQ(r.w, c.used_w) << c.name;
    EXPECT_EQ(r.h, c.used_h) << c.name;
    const size_t per_line = c.kid_w == 100 ? 3 : 2;
    EXPECT_EQ(w.N(ids[per_line]).y, c.second_line_y) << c.name;
    EXPECT_EQ(w.N(ids[per_line]).x, 2) << c.name;
    EXPECT_TRUE(w.N(ids[0]).tight) << c.name;
  }
}

// Fractional sizes: the lines break and the cards land where the general layout
// puts them, to the last bit, even when a line is exactly as wide as the row.
TEST(FastWrapRow, FractionalSizesMatchTheGeneralLayout) {
  struct Case {
    const char* name;
    int kids, per_line;
    float kid_w, kid_h, gap_x, gap_y, pad;
  };
  const Case kCases[] = {
      {"a line exactly as wide as the row", 8, 8, 12.7f, 10, 0.1f, 0, 0},
      {"eleven wide cards, exact fit", 11, 11, 33.3f, 10, 3.3f, 0, 0},
      {"many lines under fractional padding", 40, 4, 7.7f, 12.7f, 1.1f, 0.1f, 0.3f},
  };
  for (const auto& c : kCases) {
    // The row is as wide as per_line cards and their gaps add up to.
    float line = 0;
    // The gap is added before the width, one card at a time, just as breakLines adds them up.
    // Multiplying instead could round to a slightly different float, and the exact fit under test
    // would be lost.
    for (int i = 0; i < c.per_line; i++) {
      if (i > 0) line += c.gap_x;
      line += c.kid_w;
    }
    Win w(1000, 1000);
    cstyle bs = RowStyle();
    bs.Wrap = true;
    bs.GapX = c.gap_x;
    bs.MarkSet(19);
    bs.GapY = c.gap_y;
    bs.MarkSet(20);
    bs.Padding = All(c.pad);
    bs.Width = Px(line + 2 * c.pad);
    bs.Height = Px(900);
    cstyle general = bs;
    general.AlignContent = style::Alignment::Start;  // keeps both fast dispatches away
    nodeID fast = w.Box(w.e.root, bs);
    nodeID slow = w.Box(w.e.root, general);
    cstyle ks = Sized(c.kid_w, c.kid_h);
    for (int i = 0; i < c.kids; i++) {
      w.Box(fast, ks);
      w.Box(slow, ks);
    }
    w.Lay();
    int i = 0;
    for (nodeID a = w.N(fast).first, b = w.N(slow).first; a && b; a = w.N(a).next, b = w.N(b).next, i++) {
      EXPECT_EQ(w.Rect(a), w.Rect(b)) << c.name << " child " << i;
    }
    // The rows above are only alike if the fast one really is the fast road.
    const float inner = w.N(fast).w - c.pad - c.pad;
    EXPECT_TRUE(w.e.fastWrapRow(fast, w.e.metaOf(fast), inner, c.pad, c.pad, w.N(fast).w, 900).handled)
        << c.name;
  }
}

TEST(FastWrapRow, LongRowKeepsNoFlowIndex) {
  Win w(1000, 1e6f);
  cstyle bs = RowStyle();
  bs.Wrap = true;
  bs.Height = Px(20000);  // a wrapped row's natural height is the general layout's
  nodeID box = w.Box(w.e.root, bs);
  for (int i = 0; i < 20000; i++) w.Box(box, Sized(100, 10));
  // With hasFlow set, flex would call updateFlowIndex even for a row that does not qualify, so the
  // test also covers a tree in which indexes are in use.
  w.e.hasFlow = true;  // as if some other box kept one
  w.Lay();
  // Cards of 100 without a gap fill the 1000 wide window ten to a line, so 20000 of them make 2000
  // lines. The last line starts at 1999 times 10, and its last card at 900.
  EXPECT_EQ(w.N(w.N(box).last).y, 1999 * 10);  // ten to a line
  EXPECT_EQ(w.N(w.N(box).last).x, 900);
  const nodeExt* x = w.e.ext[box].get();
  EXPECT_FALSE(x && x->flow && x->flow->valid);
}

// Which boxes the two fast dispatches take: clipping boxes only the second,
// scrolling horizontally neither; flexFast leaves oofBuf as it found it.
TEST(FlexFast, Dispatch) {
  {
    Win w;
    cstyle clip = Sized(100, 100);
    clip.Overflow = style::OverflowMode(2);
    clip.Justify = style::Alignment::Center;
    nodeID box = w.Box(w.e.root, clip);
    nodeID kid = w.Box(box, Sized(10, 20));
    w.Lay();
    // The free height is 100 - 20 = 80 and half of it goes above the child, which also shows that
    // a box with no direction set runs downwards.
    EXPECT_EQ(w.N(kid).y, 40);
  }
  {
    Win w;
    cstyle scroll = Sized(100, 100);
    scroll.Overflow = style::OverflowMode(4);
    nodeID box = w.Box(w.e.root, scroll);
    nodeID kid = w.Box(box, Sized(10, 20));
    w.Lay();  // the general layout's
    EXPECT_EQ(w.Rect(kid), (std::vector<float>{0, 0, 10, 20}));
  }
  struct Case {
    const char* name;
    bool rtl, scrolls_x, wrap_margin;
  };
  const Case kCases[] = {
      {"right to left", true, false, false},
      {"scrolls horizontally", false, true, false},
      {"wrapped child with margins", false, false, true},
  };
  for (const auto& c : kCases) {
    Win w;
    cstyle bs = RowStyle();
    bs.Wrap = c.wrap_margin;
    nodeID box = w.Box(w.e.root, bs);
    cstyle ks = Sized(10, 10);
    if (c.wrap_margin) ks.Margin = All(2);
    nodeID kid = w.Box(box, ks);
    // The absolute child gives a dispatch something to put into oofBuf. The checks below therefore
    // prove that a refusal takes out whatever was gathered, not merely that there was nothing to
    // gather.
    cstyle abs = Sized(5, 5);
    abs.Position = style::PositionMode::Absolute;
    w.Box(box, abs);
    flexFastResult r = w.e.flexFast(box, w.e.metaOf(box), c.rtl, c.scrolls_x, false, 100, 100, 0, 0);
    EXPECT_FALSE(r.handled) << c.name;
    EXPECT_EQ(r.oofStart, 0u) << c.name;
    EXPECT_TRUE(w.e.oofBuf.empty()) << c.name;
    EXPECT_FALSE(w.N(kid).laid) << c.name;
  }
}

}  // namespace
}  // namespace vesk::ui
