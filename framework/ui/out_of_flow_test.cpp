/*
 * Checks where absolutely positioned, attached and relatively offset children land, and how a
 * virtual list hides its other children while it has rows. The placement tests build a small tree
 * in a window fixture, call the arranging routine directly with the size of the containing block,
 * and compare the position, the overflow result or the tight flag. The list tests plug in a fake
 * layout whose set of ids decides what is a row and whether the list is empty. They run a layout
 * first, then empty the set and look at what comes back.
 */
#include <gtest/gtest.h>

#include <set>

#include "framework/ui/element.h"
#include "framework/ui/layout_testing.h"

namespace vesk::ui {
namespace {

using testing::All;
using testing::Pct;
using testing::Px;
using testing::Sized;
using testing::Win;

// Absolute children in a 200 x 100 box with a 2-dip border and 10 of padding.
TEST(OutOfFlow, AbsolutePlacement) {
  struct Case {
    const char* name;
    bool rtl;
    style::Length left, right, top, bottom, width, height;
    bool auto_margins;
    std::vector<float> want;  // x, y, w, h
  };
  constexpr float kAuto = style::kAutoMargin;
  (void)kAuto;
  // Offsets count from the padding box, which the 2-dip border leaves at (2, 2) with 196 x 96
  // dips; the padding of 10 plays no part. Stretching between 10 and 30 gives 196 - 10 - 30 = 156,
  // a right offset of 5 puts a 20-wide child at 2 + 196 - 5 - 20 = 173, auto margins share out 196
  // - 40 to give 2 + 78 = 80, and 10 percent of 96 puts the top at 11.6.
  const Case kCases[] = {
      {"no offsets: top left", false, {}, {}, {}, {}, Px(20), Px(10), false, {2, 2, 20, 10}},
      {"no offsets, right to left: top right", true, {}, {}, {}, {}, Px(20), Px(10), false, {178, 2, 20, 10}},
      {"left and right stretch", false, Px(10), Px(30), {}, {}, {}, Px(10), false, {12, 2, 156, 10}},
      {"left wins over right", false, Px(10), Px(30), {}, {}, Px(20), Px(10), false, {12, 2, 20, 10}},
      {"left wins over right in rtl too", true, Px(10), Px(30), {}, {}, Px(20), Px(10), false, {12, 2, 20, 10}},
      {"right alone", false, {}, Px(5), {}, Px(5), Px(20), Px(10), false, {173, 83, 20, 10}},
      {"top and bottom stretch", false, {}, {}, Px(10), Px(20), Px(20), {}, false, {2, 12, 20, 66}},
      {"auto margins centre", false, Px(0), Px(0), {}, {}, Px(40), Px(10), true, {80, 2, 40, 10}},
      {"percent offsets", false, Pct(50), {}, Pct(10), {}, Px(20), Px(10), false, {100, 11.6f, 20, 10}},
  };
  for (const auto& c : kCases) {
    Win w;
    cstyle bs = Sized(200, 100);
    bs.BorderWidth = 2;
    bs.Padding = All(10);
    nodeID box = w.Box(w.e.root, bs);
    cstyle s{};
    s.Position = style::PositionMode::Absolute;
    s.Left = c.left, s.Right = c.right, s.Top = c.top, s.Bottom = c.bottom;
    s.Width = c.width, s.Height = c.height;
    if (c.auto_margins) s.Margin = testing::Sides(0, style::kAutoMargin, 0, style::kAutoMargin);
    nodeID kid = w.Box(box, s);
    w.Lay();
    // Right to left: arranged alone, since right-to-left boxes take the general road.
    w.e.arrangeOutOfFlow(box, w.e.style(box), c.rtl, nullptr, 200, 100);
    EXPECT_EQ(w.Rect(kid), c.want) << c.name;
  }
}

TEST(OutOfFlow, PercentOffsetOfAnUnboundedBlockIsUnset) {
  Win w;
  cstyle s = Sized(20, 10);
  s.Position = style::PositionMode::Absolute;
  s.Left = Pct(50);
  nodeID box = w.Box(w.e.root, Sized(100, 100));
  nodeID kid = w.Box(box, s);
  // The 1e30f is a width without bound. Half of it would put the child at 5e29, so the percentage
  // has to count as unset and leave x at the origin.
  w.e.arrangeOneOutOfFlow(kid, w.e.style(kid), false, 0, 0, 1e30f, 100, 100, 100);
  EXPECT_EQ(w.N(kid).x, 0);
}

TEST(OutOfFlow, AttachedPoints) {
  struct Case {
    const char* name;
    uint8_t attach;
    bool rtl;
    float x, y;
  };
  // A 20 x 10 child on a 200 x 100 padding box.
  const Case kCases[] = {
      {"41: child middle-left on the top-right corner", 41, false, 200, -5},
      {"41 right to left: child middle-right", 41, true, 180, -5},
      {"1: top left on top left", 1, false, 0, 0},
      {"65: centre on centre", 65, false, 90, 45},
      {"255: both points beyond the table are bottom right", 255, false, 180, 90},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID box = w.Box(w.e.root, Sized(200, 100));
    cstyle s = Sized(20, 10);
    s.Attach = style::Attachment(c.attach);
    nodeID kid = w.Box(box, s);
    const bool over = w.e.arrangeOneOutOfFlow(kid, w.e.style(kid), c.rtl, 0, 0, 200, 100, 200, 100);
    EXPECT_EQ(w.N(kid).x, c.x) << c.name;
    EXPECT_EQ(w.N(kid).y, c.y) << c.name;
    // Tests only the top and right edges, which is enough because no case leaves the box at the
    // left or the bottom.
    EXPECT_EQ(over, c.y < 0 || c.x + 20 > 200) << c.name;
    EXPECT_FALSE(w.N(kid).tight) << c.name;
  }
}

TEST(OutOfFlow, OverflowAndTightness) {
  struct Case {
    const char* name;
    style::Length left, width;
    float bottom_inset;
    bool over, tight;
  };
  // Tight needs both a size that does not depend on content and no bottom inset; overflow is
  // separate, so a child at 90 with width 20 ends at 110, past the box's 100, and is still tight.
  const Case kCases[] = {
      {"inside, fixed size", Px(10), Px(20), 0, false, true},
      {"negative position", style::Length(-100010), Px(20), 0, true, true},
      {"past the right edge", Px(90), Px(20), 0, true, true},
      {"shrink-to-fit width depends on content", Px(10), {}, 0, false, false},
      {"a bottom inset stops tight boundaries", Px(10), Px(20), 8, false, false},
  };
  for (const auto& c : kCases) {
    Win w;
    w.e.insets.Bottom = c.bottom_inset;
    nodeID box = w.Box(w.e.root, Sized(100, 100));
    cstyle s{};
    s.Position = style::PositionMode::Absolute;
    s.Left = c.left;
    s.Width = c.width;
    s.Height = Px(10);
    nodeID kid = w.Box(box, s);
    w.Box(kid, Sized(5, 5));  // not a plain leaf: arranged through the general routine
    const bool over = w.e.arrangeOneOutOfFlow(kid, w.e.style(kid), false, 0, 0, 100, 100, 100, 100);
    EXPECT_EQ(over, c.over) << c.name;
    EXPECT_EQ(w.N(kid).tight, c.tight) << c.name;
  }
}

TEST(Relative, Offsets) {
  struct Case {
    style::Length left, right, top, bottom;
    style::PositionMode pos;
    bool rtl;
    float dx, dy;
  };
  // With both sides given, left wins in left-to-right and right wins in right-to-left, where it
  // moves the box by -10. Top 3 wins over bottom 9, a lone bottom of 9 moves up by 9, and 10
  // percent of the 200 width is 20. An absolute box gets no relative shift, since its offsets
  // already placed it.
  const Case kCases[] = {
      {Px(10), Px(10), {}, {}, {}, false, 10, 0},
      {Px(10), Px(10), {}, {}, {}, true, -10, 0},
      {{}, Px(4), Px(3), Px(9), style::PositionMode::Relative, false, -4, 3},
      {{}, {}, {}, Px(9), {}, false, 0, -9},
      {Pct(10), {}, {}, {}, {}, false, 20, 0},
      {Px(10), {}, {}, {}, style::PositionMode::Absolute, false, 0, 0},
  };
  for (const auto& c : kCases) {
    cstyle s{};
    s.Left = c.left, s.Right = c.right, s.Top = c.top, s.Bottom = c.bottom;
    s.Position = c.pos;
    EXPECT_EQ(relative(s, c.rtl, 200, 100), (std::pair<float, float>{c.dx, c.dy}));
  }
}

// A virtual list's rows as a set, and a list layout that does nothing else.
class rows : public virtualLayout, public rowsOwner {
 public:
  void layout(bool) override {}
  std::pair<float, float> contentSize() override { return {0, float(ids.size()) * 10}; }
  bool empty() override { return ids.empty(); }
  bool isRow(nodeID id) override { return ids.count(id) > 0; }
  bool laidEmpty() override { return laid_empty; }
  void setLaidEmpty(bool e) override { laid_empty = e; }
  std::set<nodeID> ids;
  // Starts true, so a test that finds it false after a layout knows that the engine wrote it.
  bool laid_empty = true;
};

TEST(ListExtras, HiddenWhileTheListHasRows) {
  Win w;
  nodeID list = w.Box(w.e.root, Sized(100, 100));
  w.e.n(list).flags |= kVirtualList;
  auto r = std::make_shared<rows>();
  w.e.x(list).virt = r;
  nodeID extra = w.Box(list);
  nodeID inner = w.Box(extra);
  nodeID app_hidden = w.Box(list);
  // Hidden before the first layout, so the list never takes this one over and must not show it
  // later.
  w.e.n(app_hidden).flags |= kHidden;
  nodeID g = w.Group(list);
  nodeID grouped = w.Box(g);
  nodeID row = w.Box(list);
  r->ids = {row};
  // Focus has to be set while the extra is still visible; the layout below then has something to
  // take away.
  w.e.setFocus(inner);
  ASSERT_EQ(w.e.focused, inner);

  w.Lay();
  EXPECT_TRUE(w.N(extra).flags & kHidden);
  EXPECT_TRUE(w.e.x(extra).over);
  EXPECT_TRUE(w.N(grouped).flags & kHidden);
  EXPECT_FALSE(w.N(row).flags & kHidden);
  EXPECT_EQ(w.e.focused, 0u);  // focus left the hidden extra
  EXPECT_FALSE(r->laid_empty);

  // The list empties: the extras it hid come back, the application's stay hidden.
  r->ids.clear();
  // Called by hand with the emptiness argument true, without another layout. The result tells
  // whether anything was shown again: true for the extra and for the group, false for the child
  // the application hid.
  EXPECT_TRUE(w.e.showListExtra(list, extra, true, r.get()));
  EXPECT_TRUE(w.e.showListExtra(list, g, true, r.get()));
  EXPECT_FALSE(w.e.showListExtra(list, app_hidden, true, r.get()));
  EXPECT_FALSE(w.N(extra).flags & kHidden);
  EXPECT_FALSE(w.e.x(extra).over);
  // An extra that returns needs a new layout, having been left out while hidden.
  EXPECT_TRUE(w.N(extra).dirty & kDirtyLayout);
  EXPECT_TRUE(w.N(app_hidden).flags & kHidden);
}

// An extra the list hid that the application then hides itself is the
// application's: the list emptying must not bring it back.
TEST(ListExtras, HiddenByTheApplicationWhileTheListHidesIt) {
  Win w;
  nodeID list = w.Box(w.e.root, Sized(100, 100));
  w.e.n(list).flags |= kVirtualList;
  auto r = std::make_shared<rows>();
  w.e.x(list).virt = r;
  nodeID extra = w.Box(list);
  nodeID row = w.Box(list);
  r->ids = {row};
  w.Lay();
  ASSERT_TRUE(w.e.x(extra).over);

  // The hidden flag is already set by the list at this point, so the flag alone cannot show who
  // wants the element hidden; the call also has to end the list's claim on it.
  Element(&w.e, extra).Hidden(true);
  r->ids.clear();
  EXPECT_FALSE(w.e.showListExtra(list, extra, true, r.get()));
  EXPECT_TRUE(w.N(extra).flags & kHidden);
}

TEST(ListExtras, RewindowNoticesEmptiness) {
  Win w;
  nodeID list = w.Box(w.e.root, Sized(100, 100));
  w.e.n(list).flags |= kVirtualList;
  auto r = std::make_shared<rows>();
  w.e.x(list).virt = r;
  nodeID row = w.Box(list);
  r->ids = {row};
  w.Lay();
  // Confirms the recorded state before the rows go: the layout saw a row, so the empty set below
  // contradicts what was recorded.
  ASSERT_FALSE(r->laid_empty);
  r->ids.clear();
  // Both bits are set by hand, the list's own and the one on its parent, the root, where the walk
  // starts. The walk must then ask for a layout, because rewindowing alone does not bring extras
  // back.
  w.e.n(list).dirty |= kDirtyRewindow;
  w.e.n(w.e.root).dirty |= kRewindowBelow;
  w.e.window(w.e.root);
  EXPECT_TRUE(w.N(list).dirty & kDirtyLayout);
}

}  // namespace
}  // namespace vesk::ui
