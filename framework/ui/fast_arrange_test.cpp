/*
 * Checks that the shortcut layout paths give the same boxes as the general layout, or refuse and
 * leave the tree as it was. The main test builds each small tree twice, once with fastArrange off
 * and once on, changes one thing after the first Lay and compares the nodes after the second. In
 * the fast run it also calls tryFastArrange directly between the two, to pin down whether that
 * path takes the change. The other tests cover a deferred subtree, the depth bound, a lone text in
 * a box and the alignment arithmetic.
 */
#include <gtest/gtest.h>

#include <functional>

#include "framework/ui/layout_testing.h"

namespace vesk::ui {
namespace {

using testing::MonoText;
using testing::Pct;
using testing::Px;
using testing::Sized;
using testing::Win;

struct nodeState {
  float x, y, w, h;
  uint32_t dirty;
  nodeID dirtyKid;
  bool laid;
  // Floats are compared exactly, with no tolerance, so the two paths must reach the very same
  // numbers; a NaN in any box makes the comparison fail.
  friend bool operator==(const nodeState&, const nodeState&) = default;
};

// Entries carry no id and line up by position, so two snapshots compare only if both trees were
// built by the same calls. The mask picks which dirty bits count.
std::vector<nodeState> snapshot(Win& w, uint32_t mask) {
  std::vector<nodeState> out;
  // Ids start at 1, since 0 stands for no node.
  for (nodeID id = 1; id < w.e.nodes.size(); id++) {
    const node& n = w.e.nodes[id];
    if (n.flags & kRetired) continue;
    out.push_back({n.x, n.y, n.w, n.h, n.dirty & mask, n.dirtyKid, n.laid});
  }
  return out;
}

// The bits that count when the two paths are compared after a full Lay. A refusal is held to a
// stricter test, with every dirty bit in the mask.
constexpr uint32_t kLayoutBits = kDirtyLayout | kDirtyText | kLayoutBelow;

// A tree, a change made after its first layout, and the container the change
// sends to tryFastArrange with whether that path takes it.
struct fastCase {
  const char* name;
  std::function<nodeID(Win&)> build;  // answers the node the change is made to
  std::function<void(Win&, nodeID)> change;
  bool taken;
};

// A column through the general layout, whose children are never tight, so a
// change inside one climbs to the root instead of stopping at the child.
cstyle Column(float w) {
  cstyle s{};
  s.Width = Px(w);
  s.AlignContent = style::Alignment::Start;
  return s;
}

void markLayout(Win& w, nodeID id) { w.e.mark(id, kDirtyLayout); }

TEST(FastArrange, MatchesTheGeneralPathOrRefusesUntouched) {
  const fastCase kCases[] = {
      {"a column child with a fixed height is re-laid alone",
       [](Win& w) {
         nodeID col = w.Box(w.e.root, Column(200));
         nodeID a = w.Box(col, Sized(0, 30));
         w.Box(a, Sized(10, 10));
         w.Box(col, Sized(0, 40));
         return a;
       },
       [](Win& w, nodeID a) {
         // The leaf gets wider inside a box whose height is fixed at 30, so the sibling below has
         // no reason to move.
         w.Restyle(w.e.n(a).first, Sized(20, 10));
         markLayout(w, a);
       },
       true},
      {"a column child whose natural height changes refuses",
       [](Win& w) {
         nodeID col = w.Box(w.e.root, Column(200));
         nodeID a = w.Box(col, {});
         w.Box(a, Sized(10, 10));
         w.Box(col, Sized(0, 40));
         // The leaf goes from 10 to 25 tall and its parent has no height of its own, so the
         // sibling below must move by 15. Laying out the parent alone could not do that.
         return w.e.n(a).first;
       },
       [](Win& w, nodeID leaf) { w.Restyle(leaf, Sized(10, 25)); },
       false},
      {"a scrolling column's child whose natural height stays takes the path",
       [](Win& w) {
         cstyle sc = Column(200);
         sc.Height = Px(100);
         sc.Overflow = style::OverflowMode(3);
         nodeID col = w.Box(w.e.root, sc);
         nodeID a = w.Box(col, {});
         nodeID inner = w.Box(a, {});
         w.Box(inner, Sized(10, 10));
         w.Box(col, Sized(0, 40));
         // Only the width changes, from 10 to 30. The natural height stays 10 through both
         // auto-height boxes above the leaf, so nothing beside them moves.
         return inner;
       },
       [](Win& w, nodeID inner) { w.Restyle(w.e.n(inner).first, Sized(30, 10)); },
       true},
      {"a row whose dirty child changed its own layout refuses",
       [](Win& w) {
         cstyle row{};
         row.Direction = style::Axis::Row;
         nodeID r = w.Box(w.e.root, row);
         nodeID a = w.Box(r, Sized(0, 20));
         w.Box(a, Sized(10, 10));
         w.Box(r, Sized(30, 20));
         // No style changes here: the mark on the row's child is enough to bring about the
         // refusal.
         return a;
       },
       [](Win& w, nodeID a) { markLayout(w, a); },
       false},
      {"an absolute child sized by Left and Right",
       [](Win& w) {
         nodeID box = w.Box(w.e.root, Column(200));
         w.Box(box, Sized(0, 30));
         cstyle abs{};
         abs.Position = style::PositionMode::Absolute;
         // With both edges given, the width is 200 - 10 - 20 = 170 whatever the content does.
         abs.Left = Px(10);
         abs.Right = Px(20);
         abs.Height = Px(15);
         abs.AspectRatio = 1;  // keeps it from being tight
         nodeID a = w.Box(box, abs);
         w.Box(a, Sized(5, 5));
         return a;
       },
       [](Win& w, nodeID a) {
         w.Restyle(w.e.n(a).first, Sized(8, 5));
         markLayout(w, a);
       },
       true},
      {"an absolute child with only Left refuses",
       [](Win& w) {
         nodeID box = w.Box(w.e.root, Column(200));
         w.Box(box, Sized(0, 30));
         cstyle abs{};
         abs.Position = style::PositionMode::Absolute;
         // With no Right and no Width, the box takes its width from its content, so the leaf going
         // from 5 to 8 wide can change the box itself.
         abs.Left = Px(10);
         abs.Height = Px(15);
         nodeID a = w.Box(box, abs);
         w.Box(a, Sized(5, 5));
         return a;
       },
       [](Win& w, nodeID a) {
         w.Restyle(w.e.n(a).first, Sized(8, 5));
         markLayout(w, a);
       },
       false},
      {"an absolute child whose minimum width is its content refuses",
       [](Win& w) {
         nodeID box = w.Box(w.e.root, Column(200));
         w.Box(box, Sized(0, 30));
         cstyle abs = Sized(10, 15);
         abs.Position = style::PositionMode::Absolute;
         // The leaf later grows from 5 to 40 wide, which lifts this minimum above the box's own
         // width of 10. A fixed width is therefore no proof that content cannot resize the box.
         abs.MinWidth = testing::kMinContent;
         nodeID a = w.Box(box, abs);
         w.Box(a, Sized(5, 5));
         return w.e.n(a).first;
       },
       [](Win& w, nodeID leaf) { w.Restyle(leaf, Sized(40, 5)); },
       false},
      {"a percentage height in a column is independent",
       [](Win& w) {
         cstyle col = Column(200);
         col.Width = Pct(50);  // never a tight boundary
         col.Height = Px(200);
         col.Align = style::Alignment::Center;
         nodeID wrap = w.Box(w.e.root, Column(300));  // lays col out without making it tight
         nodeID c = w.Box(wrap, col);
         cstyle half{};
         // Half of the column's fixed 200 is 100, a height that does not come from the content, so
         // the leaf growing to 50 tall leaves it alone.
         half.Height = Pct(50);
         half.Width = Px(50);
         nodeID a = w.Box(c, half);
         w.Box(a, Sized(5, 5));
         w.Box(c, Sized(10, 10));
         return a;
       },
       [](Win& w, nodeID a) {
         w.Restyle(w.e.n(a).first, Sized(5, 50));
         markLayout(w, a);
       },
       true},
      {"a growing column child whose minimum height is its content refuses",
       [](Win& w) {
         cstyle col = Column(200);
         col.Height = Px(300);
         nodeID wrap = w.Box(w.e.root, Column(300));
         nodeID c = w.Box(wrap, col);
         cstyle a_style{};
         a_style.Grow = 1;
         // The minimum follows the leaf, which goes from 150 to 50 tall, so the child's height
         // cannot be taken as settled by Grow and MaxHeight alone.
         a_style.MinHeight = testing::kMaxContent;
         a_style.MaxHeight = Px(20);
         nodeID a = w.Box(c, a_style);
         w.Box(a, Sized(10, 150));
         w.Box(c, Sized(10, 10));
         return w.e.n(a).first;
       },
       [](Win& w, nodeID leaf) { w.Restyle(leaf, Sized(10, 50)); },
       false},
      {"a fixed height deep down whose minimum is its content refuses",
       [](Win& w) {
         nodeID col = w.Box(w.e.root, Column(200));
         nodeID mid = w.Box(col, {});
         cstyle a_style = Sized(0, 20);
         // The box says 20 tall, but its minimum follows a leaf that shrinks from 150 to 50. The
         // auto-height box around it would pass that change on to the column.
         a_style.MinHeight = testing::kMinContent;
         nodeID a = w.Box(mid, a_style);
         w.Box(a, Sized(10, 150));
         w.Box(col, Sized(10, 10));
         return w.e.n(a).first;
       },
       [](Win& w, nodeID leaf) { w.Restyle(leaf, Sized(10, 50)); },
       false},
      {"a row child whose basis is its content refuses",
       [](Win& w) {
         nodeID wrap = w.Box(w.e.root, Column(300));
         cstyle row = Sized(300, 50);
         row.Direction = style::Axis::Row;
         nodeID r = w.Box(wrap, row);
         cstyle a_style = Sized(20, 0);
         // The basis, not the width of 20, sets the starting size along the row. When the leaf
         // goes from 10 to 150 wide the item grows with it and pushes its sibling, and NoShrink
         // keeps it from giving the space back.
         a_style.Basis = testing::kMinContent;
         a_style.NoShrink = true;
         nodeID a = w.Box(r, a_style);
         nodeID inner = w.Box(a, {});
         w.Box(inner, Sized(10, 10));
         w.Box(r, Sized(10, 10));
         return w.e.n(inner).first;
       },
       [](Win& w, nodeID leaf) { w.Restyle(leaf, Sized(150, 10)); },
       false},
  };
  for (const auto& c : kCases) {
    std::vector<nodeState> after[2];
    // Both runs build their own window from scratch, so nothing cached by one path can help the
    // other.
    for (int fast = 0; fast < 2; fast++) {
      Win w;
      w.e.fastArrange = fast == 1;
      const nodeID target = c.build(w);
      w.Lay();
      c.change(w, target);
      if (fast) {
        // The root is asked for its laid size with only descendants dirty.
        const std::vector<nodeState> before = snapshot(w, ~0u);
        const bool took = w.e.tryFastArrange(w.e.root, false, 0, w.e.width, w.e.height);
        EXPECT_EQ(took, c.taken) << c.name;
        // A refusal must come before any write, because the general path then starts from this
        // very state.
        if (!took) {
          EXPECT_EQ(snapshot(w, ~0u), before) << c.name << ": a refusal changed something";
        }
      }
      // Runs whether or not the direct call took the change, so both windows are compared after a
      // complete layout.
      w.Lay();
      after[fast] = snapshot(w, kLayoutBits);
    }
    EXPECT_EQ(after[0], after[1]) << c.name;
  }
}

// A subtree far outside a scroller waits deferred while the scroller measures it;
// the height cached then is newer than the child's layout, so it cannot tell the
// re-layout of one child that the child keeps its laid height.
TEST(FastArrange, DeferredChildMeasuredMeanwhileIsLaidAgain) {
  Win w;
  cstyle sc{};
  sc.Direction = style::Axis::Row;
  sc.Width = Px(50);
  sc.MinHeight = Px(100);
  sc.Overflow = style::OverflowMode(4);
  nodeID scroller = w.Box(w.e.root, sc);
  // This child is 300 wide in a scroller 50 wide, which puts the next one far out of view and lets
  // it be deferred.
  w.Box(scroller, Sized(300, 10));
  cstyle row{};
  row.Direction = style::Axis::Row;
  nodeID far = w.Box(scroller, row);
  nodeID column = w.Box(far, {});
  nodeID inner = w.Box(column, {});
  cstyle grow = MonoText(10);
  grow.Grow = 1;
  nodeID wide = w.Text(column, "aaaaaaaaaa", grow);
  w.Lay();
  // The rest of the test means nothing unless the subtree really was deferred, so this stops the
  // test instead of only recording a failure.
  ASSERT_TRUE(w.N(far).deferred);
  w.e.realize(far);
  ASSERT_EQ(w.N(inner).h, 0);
  w.Text(inner, "aa", MonoText(10));
  w.Lay();
  w.e.realize(far);
  EXPECT_EQ(w.N(inner).h, 11);
  EXPECT_EQ(w.N(wide).y, 11);
}

TEST(FastArrange, DepthIsBounded) {
  Win w;
  nodeID p = w.Box(w.e.root, Column(200));
  std::vector<nodeID> chain{p};
  // Together with the column this makes sixteen nested containers above the leaf.
  for (int i = 0; i < 15; i++) chain.push_back(p = w.Box(p, {}));
  nodeID leaf = w.Box(p, Sized(0, 10));
  w.Lay();
  w.e.mark(leaf, kDirtyLayout);
  // The third argument is 13 here and 0 in the first test. Starting that far along, the call must
  // give up before it reaches the leaf.
  EXPECT_FALSE(w.e.tryFastArrange(chain[0], true, 13, w.N(chain[0]).w, w.N(chain[0]).h));
  // After the refusal an ordinary Lay must still find the leaf and clear the layout bits up to the
  // top of the chain.
  w.Lay();
  EXPECT_EQ(w.N(leaf).h, 10);
  EXPECT_EQ(w.N(chain[0]).dirty & (kDirtyLayout | kLayoutBelow), 0u);
}

cstyle Label() {
  cstyle s = MonoText(10);
  s.NoWrap = true;
  s.MarkSet(104);
  return s;
}

TEST(FastArrange, SingleText) {
  struct Case {
    const char* name;
    cstyle box;
    cstyle text;
    bool taken;
    // The expected x, y, width and height. A value of -1 is not checked, and the list stays empty
    // where a refusal is expected.
    std::vector<float> want;
  };
  cstyle row = Sized(100, 30);
  row.Direction = style::Axis::Row;
  row.Justify = style::Alignment::Center;
  cstyle between = row;
  between.Justify = style::Alignment::SpaceBetween;
  cstyle narrow = row;
  narrow.Width = Px(30);
  cstyle col_end = Sized(100, 50);
  col_end.Justify = style::Alignment(3);
  col_end.Align = style::Alignment::Center;
  cstyle wraps = MonoText(10);
  cstyle coloured = Label();
  coloured.MarkSet(100);
  const Case kCases[] = {
      {"centred in a row, filling the inner height", row, Label(), true, {30, 0, 40, 30}},
      {"space between refuses", between, Label(), false, {}},
      {"a label that no longer fits refuses", narrow, Label(), false, {}},
      {"at the end of a column, centred across", col_end, Label(), true, {30, -1, 40, -1}},
      {"a text that may wrap refuses", row, wraps, false, {}},
      {"a text with a colour of its own refuses", row, coloured, false, {}},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID box = w.Box(w.e.root, c.box);
    nodeID t = w.Text(box, "abcdefgh", c.text);
    // No Lay runs in this window, so the box is given by hand the laid state and size that
    // tryArrangeSingleText is to work from.
    w.e.n(box).laid = true;
    w.e.n(box).w = w.e.style(box).Width.v;
    w.e.n(box).h = w.e.style(box).Height.v;
    const bool took = w.e.tryArrangeSingleText(box, w.N(box).w, w.N(box).h);
    EXPECT_EQ(took, c.taken) << c.name;
    if (!took) {
      // A text still not laid shows that the refusal came before it was touched.
      EXPECT_FALSE(w.N(t).laid) << c.name;
      continue;
    }
    const std::vector<float> got = w.Rect(t);
    for (size_t i = 0; i < 4; i++) {
      if (c.want[i] >= 0) {
        EXPECT_FLOAT_EQ(got[i], c.want[i]) << c.name << " field " << i;
      }
    }
    if (c.want[1] < 0) {
      // The line height is left open; only the bottom edge is fixed, at the box's height of 50.
      EXPECT_FLOAT_EQ(got[1] + got[3], 50) << c.name << ": at the end";
    }
    // The general path gives the same box.
    Win g;
    g.e.fastArrange = false;
    nodeID gbox = g.Box(g.e.root, c.box);
    nodeID gt = g.Text(gbox, "abcdefgh", c.text);
    g.Lay();
    EXPECT_EQ(g.Rect(gt), got) << c.name;
  }
}

TEST(FastArrange, AlignSingle) {
  struct Case {
    uint8_t a;
    bool cross;
    bool ok;
    float pos, size;
  };
  // With start 5, space 100 and size 40, centring gives 5 + 60 / 2 = 35 and the end gives 5 + 60 =
  // 65. Across the axis 0 and 4 both stretch to 100; along it 0 acts as the start and 4 is
  // refused.
  const Case kCases[] = {{0, true, true, 5, 100},  {4, true, true, 5, 100}, {0, false, true, 5, 40},
                         {1, true, true, 5, 40},   {2, false, true, 35, 40}, {3, false, true, 65, 40},
                         {4, false, false, 0, 0},  {5, false, false, 0, 0},  {8, true, false, 0, 0}};
  for (const auto& c : kCases) {
    auto [ok, pos, size] = alignSingle(c.a, c.cross, 5, 100, 40);
    // The cast makes the value print as a number; a bare uint8_t would print as a character.
    EXPECT_EQ(ok, c.ok) << int(c.a) << c.cross;
    EXPECT_EQ(pos, c.pos) << int(c.a) << c.cross;
    EXPECT_EQ(size, c.size) << int(c.a) << c.cross;
  }
}

}  // namespace
}  // namespace vesk::ui
