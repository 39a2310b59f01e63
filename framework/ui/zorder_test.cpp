/*
 * Checks the order in which children are painted and hit, and the shift that holds sticky nodes in
 * view. The ordering tests build small trees, read the engine's flattened and sorted child list,
 * and compare it with document order or with the ops of a painted frame. The sticky tests first
 * try the one-axis rule on bare numbers and then the same rule through a laid-out list that is
 * scrolled by hand. The list of sticky nodes is checked last, for when it drops entries whose
 * nodes are gone.
 */
#include <gtest/gtest.h>

#include "framework/ui/element.h"
#include "framework/ui/layout_testing.h"
#include "framework/ui/paint_testing.h"
#include "framework/ui/zorder.h"

namespace vesk::ui {
namespace {

using testing::Px;
using testing::Sized;
using testing::Win;

cstyle Z(int16_t z) {
  cstyle s = Sized(10, 10);
  s.ZIndex = z;
  return s;
}
// A sticky node sorts by 2 * z + 1, halfway between its own z-index and the next.
cstyle Sticky(int16_t z) {
  cstyle s = Z(z);
  s.Position = style::PositionMode(3);
  return s;
}

// zKids appends to the shared zBuf and returns where its part starts. The part is copied out and
// cut off again, so the buffer is left as it was found.
std::vector<nodeID> zList(engine& e, nodeID id) {
  const size_t at = e.zKids(id);
  std::vector<nodeID> out(e.zBuf.begin() + static_cast<std::ptrdiff_t>(at), e.zBuf.end());
  e.zBuf.resize(at);
  return out;
}

TEST(ZOrder, ChildrenSortedByKey) {
  struct Case {
    const char* name;
    std::vector<cstyle> kids;
    std::vector<int> want;  // indexes into kids, in paint order
  };
  // Attach other than 0 takes away the sticky half step, so this child has key 0 and stays in
  // document order.
  cstyle attached = Sticky(0);
  attached.Attach = style::Attachment(1);
  const Case kCases[] = {
      {"z-indexes 1, 0, -1", {Z(1), Z(0), Z(-1)}, {2, 1, 0}},
      {"equal keys keep document order", {Z(1), Z(0), Z(1), Z(0)}, {1, 3, 0, 2}},
      {"a sticky child paints above its z-index 0 siblings", {Z(0), Sticky(0), Z(0)}, {0, 2, 1}},
      {"and below z-index 1", {Z(1), Sticky(0)}, {1, 0}},
      {"an attached child is not sticky", {Z(0), attached, Z(0)}, {0, 1, 2}},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID box = w.Box(w.e.root, Sized(100, 100));
    std::vector<nodeID> ids;
    for (const cstyle& s : c.kids) ids.push_back(w.Box(box, s));
    std::vector<nodeID> want;
    // The cases name children by index because node ids exist only after the boxes are built.
    for (int i : c.want) want.push_back(ids[i]);
    EXPECT_EQ(zList(w.e, box), want) << c.name;
  }
}

// Flattened, the box holds a, b, c, d with keys 2, -2, 0, 0. Sorted that is b, c, d, a: c and d
// tie and keep document order although c lies two groups deep.
TEST(ZOrder, GroupsAreFlattenedAndRangesStack) {
  Win w;
  nodeID box = w.Box(w.e.root, Sized(100, 100));
  nodeID a = w.Box(box, Z(1));
  nodeID g = w.Group(box);
  nodeID b = w.Box(g, Z(-1));
  nodeID g2 = w.Group(g);
  nodeID c = w.Box(g2, Z(0));
  nodeID d = w.Box(box, Z(0));
  EXPECT_TRUE(w.e.zOrdered(box));
  EXPECT_FALSE(w.e.zOrdered(a));

  const size_t outer = w.e.zKids(box);
  EXPECT_EQ(outer, 0u);
  const size_t inner = w.e.zKids(a);  // a nested list appends behind and truncates to its own start
  // The outer list has four entries, so the empty list of a starts at 4 and the outer one stays
  // intact below it.
  EXPECT_EQ(inner, 4u);
  w.e.zBuf.resize(inner);
  EXPECT_EQ(std::vector<nodeID>(w.e.zBuf.begin(), w.e.zBuf.end()), (std::vector<nodeID>{b, c, d, a}));
  w.e.zBuf.resize(outer);

  // Groups do not appear in the flattened list, so marks on them would linger; they are set here
  // to see settleGroups clear them, in the nested group too.
  w.e.n(g).painted = w.e.n(g2).painted = true;
  w.e.n(g).dirty |= kDirtyPaint | kPaintBelow;
  w.e.n(g2).dirty |= kDirtyPaint;
  w.e.n(c).dirty |= kDirtyPaint;
  w.e.settleGroups(box);
  EXPECT_FALSE(w.N(g).painted);
  EXPECT_FALSE(w.N(g2).painted);
  EXPECT_EQ(w.N(g).dirty & (kDirtyPaint | kPaintBelow), 0u);
  EXPECT_EQ(w.N(g2).dirty & kDirtyPaint, 0u);
  EXPECT_TRUE(w.N(c).dirty & kDirtyPaint);  // real children keep their marks
}

// What a region says of everything in it holds also when its siblings are
// painted and hit in z order, where the flattened list takes the region's
// children out of it: hidden, they are neither painted nor hit; ignoring input,
// they are painted but not hit.
TEST(ZOrder, ARegionSpeaksForItsChildren) {
  struct Case {
    const char* name;
    cstyle sibling;
    bool hidden;
  };
  const Case kCases[] = {
      {"hidden, document order", Sized(10, 10), true},
      {"hidden, beside a z-indexed sibling", Z(1), true},
      {"hidden, beside a sticky sibling", Sticky(0), true},
      {"ignoring input, document order", Sized(10, 10), false},
      {"ignoring input, beside a z-indexed sibling", Z(1), false},
      {"ignoring input, beside a sticky sibling", Sticky(0), false},
  };
  for (const auto& c : kCases) {
    testing::PaintWin w;
    nodeID box = w.Box(w.e.root, testing::Filled(100, 100, testing::Rgb(0, 255, 0)));
    nodeID g = w.Group(box);
    nodeID inside = w.Box(g, testing::Filled(50, 50, testing::Rgb(255, 0, 0)));
    w.e.n(inside).flags |= kPointerTarget;
    // The nested group checks that the region's state reaches children more than one group down.
    nodeID nested = w.Group(g);
    nodeID deeper = w.Box(nested, testing::Filled(50, 50, testing::Rgb(255, 0, 0)));
    w.e.n(deeper).flags |= kPointerTarget;
    cstyle filled = c.sibling;
    filled.Background = testing::Rgb(0, 0, 255);
    nodeID sib = w.Box(box, filled);
    w.Lay();
    ASSERT_EQ(w.e.hit(10, 10), inside) << c.name;
    // The region is painted once while shown, so its children carry painted marks when it is
    // hidden.
    w.Frame();
    const Element region(&w.e, g);
    if (c.hidden) {
      region.Hidden(true);
    } else {
      region.IgnoreInput(true);
    }
    w.Frame();

    EXPECT_EQ(w.e.hit(10, 10), 0u) << c.name;
    EXPECT_EQ(w.e.hit(10, 60), 0u) << c.name;
    // The box was given no kPointerTarget, so hit reports nothing while deepHit still lands on it.
    EXPECT_EQ(w.e.deepHit(10, 10), box) << c.name;
    int red = 0;
    // Both red boxes belong to the region, so the count is 2 when it merely ignores input and 0
    // when it is hidden.
    for (const auto& op : w.Painted().Ops) red += op.Kind == scene::kOpFill && op.Color == scene::Color{255, 0, 0, 255};
    EXPECT_EQ(red, c.hidden ? 0 : 2) << c.name;
    // Ignoring input does not shorten the list; hiding drops the group whole, nested children
    // included.
    const std::vector<nodeID> listed = c.hidden ? std::vector<nodeID>{sib} : std::vector<nodeID>{inside, deeper, sib};
    EXPECT_EQ(zList(w.e, box), listed) << c.name;

    // Shown again, it paints what a fresh paint draws, not ops of a frame it
    // was left out of.
    region.Hidden(false);
    region.IgnoreInput(false);
    w.Frame();
    // Copied by value, because the fresh frame that follows paints again and the two sets of ops
    // are compared.
    const std::vector<scene::Op> again = w.Painted().Ops;
    w.FrameFresh();
    // Must stop here on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(again.size(), w.Painted().Ops.size()) << c.name;
    for (size_t i = 0; i < again.size(); i++) {
      EXPECT_EQ(again[i].Kind, w.Painted().Ops[i].Kind) << c.name << " op " << i;
      EXPECT_EQ(again[i].Color, w.Painted().Ops[i].Color) << c.name << " op " << i;
      EXPECT_EQ(again[i].Rect.Y, w.Painted().Ops[i].Rect.Y) << c.name << " op " << i;
    }
    EXPECT_EQ(w.e.hit(10, 10), inside) << c.name;
  }
}

// More than 32 children take the std::stable_sort path instead of the insertion sort; the result
// has to be the same order.
TEST(ZOrder, LongListsKeepTheStableOrder) {
  Win w;
  nodeID box = w.Box(w.e.root, Sized(100, 100));
  std::vector<nodeID> ids;
  // The mix gives keys -2, 0, 1 and 2 with thousands of ties, so an unstable sort would be
  // noticed.
  for (int i = 0; i < 10000; i++) ids.push_back(w.Box(box, i % 7 == 0 ? Sticky(0) : Z(int16_t(i % 3 - 1))));
  const std::vector<nodeID> got = zList(w.e, box);
  ASSERT_EQ(got.size(), ids.size());
  auto key = [&](nodeID id) { return 2 * w.e.style(id).ZIndex + (w.e.style(id).Position == style::PositionMode(3)); };
  for (size_t i = 1; i < got.size(); i++) {
    // Ids rise in the order the boxes were made, so among equal keys a smaller id must come first.
    ASSERT_TRUE(key(got[i - 1]) < key(got[i]) || (key(got[i - 1]) == key(got[i]) && got[i - 1] < got[i]))
        << "at " << i;
  }
  EXPECT_TRUE(w.e.zBuf.empty());
}

// zUsed covers the whole window and lets zOrdered return early. Once another box sets it, a box
// whose own children have key 0 must still report false.
TEST(ZOrder, OrderedOnlyOnceUsed) {
  Win w;
  nodeID box = w.Box(w.e.root, Sized(100, 100));
  w.Box(box, Z(0));
  EXPECT_FALSE(w.e.zUsed);
  EXPECT_FALSE(w.e.zOrdered(box));
  nodeID other = w.Box(w.e.root, Sized(10, 10));
  w.Box(other, Z(3));
  EXPECT_TRUE(w.e.zUsed);
  EXPECT_FALSE(w.e.zOrdered(box));
  EXPECT_TRUE(w.e.zOrdered(other));
}

TEST(Sticky, StickRule) {
  struct Case {
    const char* name;
    bool start_set, end_set, rtl;
    float s, e, ms, me, cs, ce, ls, le;
    float want;
  };
  const Case kCases[] = {
      {"inside the lines: no shift", true, false, false, 10, 20, 0, 0, -100, 100, 0, 100, 0},
      {"held at the start line", true, false, false, -50, -30, 0, 0, -50, 100, 0, 100, 50},
      {"not pushed out of the block", true, false, false, -140, -120, 0, 0, -140, 10, 0, 100, 130},
      {"held at the end line", false, true, false, 120, 130, 0, 0, 0, 500, 0, 100, -30},
      {"too small for both: the start line wins", true, true, false, 10, 210, 0, 0, -1000, 1000, 0, 100, -10},
      {"right to left: the end line wins", true, true, true, 10, 210, 0, 0, -1000, 1000, 0, 100, -110},
      {"a margin counts as far as the block leaves room", true, false, false, -50, -30, 10, 0, -55, 100, 0, 100,
       55},
      {"an unset side does nothing", false, false, false, -50, -30, 0, 0, -50, 100, 0, 100, 0},
  };
  // With both sides set and a box of 10 to 210, the end rule gives -110. Left to right the start
  // rule runs after it and pulls that back to -10; right to left the end rule runs last and -110
  // stands.
  for (const auto& c : kCases) {
    EXPECT_FLOAT_EQ(stick(c.start_set, c.end_set, c.rtl, c.s, c.e, c.ms, c.me, c.cs, c.ce, c.ls, c.le), c.want)
        << c.name;
  }
}

// A list scrolled vertically with two sections, each led by a sticky header.
struct stickyList {
  Win w;
  nodeID list, section, header, body, header2;
  // Header 20 and body 130 fill a section of 150, and two sections make 300 of content in a list
  // 100 high.
  explicit stickyList(style::Length top = Px(0)) {
    cstyle ls = Sized(200, 100);
    ls.Overflow = style::OverflowMode(3);
    list = w.Box(w.e.root, ls);
    section = w.Box(list, Sized(200, 150));
    cstyle hs = Sized(200, 20);
    hs.Position = style::PositionMode(3);
    hs.Top = top;
    header = w.Box(section, hs);
    body = w.Box(section, Sized(200, 130));
    nodeID s2 = w.Box(list, Sized(200, 150));
    header2 = w.Box(s2, hs);
    w.Lay();
  }
  float headerAt(float scroll) {
    // The scroll offset is written straight into the node's extension; absRect works out the
    // sticky shift from it without another layout.
    w.e.x(list).scrollY = scroll;
    return w.e.absRect(header).Y;
  }
};

TEST(Sticky, HeaderInAScrolledList) {
  struct Case {
    float scroll, want;
  };
  // Explicit zero offset: the header holds at the list's inner top until its
  // section's end reaches it, then leaves with the section.
  const Case kCases[] = {{0, 0}, {50, 0}, {130, 0}, {140, -10}, {150, -20}};
  // At scroll 140 the section ends at 10, so a header 20 high can move from -140 to -10 and no
  // further.
  stickyList L;
  ASSERT_EQ(L.w.e.stickies.size(), 2u);
  for (const auto& c : kCases) EXPECT_FLOAT_EQ(L.headerAt(c.scroll), c.want) << "scrolled " << c.scroll;
  // The last case left the list scrolled by 150.
  EXPECT_FLOAT_EQ(L.w.e.absRect(L.body).Y, 20 - 150);  // the body is not sticky

  // An unset Length differs from Px(0): with four unset offsets stickyShift returns no shift at
  // all.
  stickyList unset(style::Length{});
  EXPECT_FLOAT_EQ(unset.headerAt(50), -50);  // all offsets unset: not shifted
}

TEST(Sticky, DeadNodesLeaveAtTheNextRefreshAfterAMove) {
  stickyList L;
  engine& e = L.w.e;
  // Brings stuckMoved level with moved, so the next call returns early unless something moves.
  e.unstick();
  // Cleared so that the paint mark checked at the end can come from the refresh alone.
  e.n(L.header2).dirty &= ~kDirtyPaint;
  e.remove(L.header);
  e.unstick();  // nothing moved: nothing refreshed
  EXPECT_EQ(e.stickies.size(), 2u);
  // Counts as a move, so unstick now drops the removed header, closes the gap and marks the node
  // that remains.
  e.moved++;
  e.unstick();
  ASSERT_EQ(e.stickies.size(), 1u);
  EXPECT_EQ(e.stickies[0].id, L.header2);
  EXPECT_TRUE(e.n(L.header2).dirty & kDirtyPaint);
}

}  // namespace
}  // namespace vesk::ui
