/*
 * Checks how a column that scrolls vertically places its children, mostly through tables of cases.
 * A test builds boxes under the root of a Win, runs Lay, and compares rectangles and content
 * height with fixed numbers. The Declines test instead calls streamColumn directly, with no Lay
 * before it, to see what the routine left untouched. Each case gets a Win of its own, so no state
 * passes from one to the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/ui/layout_testing.h"

namespace vesk::ui {
namespace {

using namespace testing;

cstyle Scroller(float w, float h) {
  cstyle s = Sized(w, h);
  s.Overflow = style::OverflowMode::ScrollY;
  return s;
}

struct Kid {
  cstyle s;
  float inner = 0;  // the height of a fixed child inside, 0 for none
};

// Children of a vertically scrolling 200 x 300 column.
TEST(StreamColumn, SizesAndPositions) {
  // want holds one {x, y, width, height} per kid, in the same order; wantContent leaves out the
  // scroller's own padding, which the loop adds.
  struct Case {
    const char* name;
    cstyle box;
    std::vector<Kid> kids;
    std::vector<std::vector<float>> want;
    float wantContent;
  };
  // Takes the style by value, so the shared box and h20 stay unchanged.
  auto with = [](cstyle s, auto fn) {
    fn(s);
    return s;
  };
  const cstyle box = Scroller(200, 300);
  // A width of 0 is automatic: in the first case this child is stretched to 200, while the 50 wide
  // one keeps its 50.
  const cstyle h20 = Sized(0, 20);
  // In the case with margins and a gap, the second child starts at 50 + 4 + 10 + 8 = 72, and the
  // content ends at 72 + 10 = 82.
  const Case kCases[] = {
      {"automatic children stretch and stack", box, {{h20}, {Sized(50, 30)}},
       {{0, 0, 200, 20}, {0, 20, 50, 30}}, 50},
      {"a baseline child sits at its own left margin", box,
       {{with(Sized(50, 20), [](cstyle& s) {
         s.AlignSelf = style::Alignment::Baseline;
         // Sides takes top, right, bottom, left, so the 5 is the left margin and becomes x.
         s.Margin = Sides(0, 0, 0, 5);
       })}},
       {{5, 0, 50, 20}}, 20},
      {"a percentage height takes the natural height", box,
       {{with(Sized(0, 0), [](cstyle& s) { s.Height = Pct(50); }), 25}}, {{0, 0, 200, 25}}, 25},
      {"a basis with grow is taken as it is", box,
       {{with(cstyle{}, [](cstyle& s) {
          // The inner child is 25 high, yet the result is 40: the basis wins over the content, and
          // grow adds nothing although the box is 300 high.
          s.Basis = Px(40);
          s.Grow = 1;
        }),
         25}},
       {{0, 0, 200, 40}}, 40},
      {"grow alone keeps the natural height", box,
       {{with(cstyle{}, [](cstyle& s) { s.Grow = 1; }), 25}}, {{0, 0, 200, 25}}, 25},
      {"margins and the gap add up", with(box, [](cstyle& s) { s.Gap = 10; }),
       {{with(Sized(0, 50), [](cstyle& s) { s.Margin = Sides(0, 0, 4, 0); })},
        {with(Sized(0, 10), [](cstyle& s) { s.Margin = Sides(8, 0, 0, 0); })}},
       {{0, 0, 200, 50}, {0, 72, 200, 10}}, 82},
      {"horizontal margins narrow a stretched child", box,
       {{with(h20, [](cstyle& s) { s.Margin = Sides(0, 20, 0, 10); })}}, {{10, 0, 170, 20}}, 20},
      {"centred and end children", with(box, [](cstyle& s) { s.Align = style::Alignment::Center; }),
       {{Sized(50, 10)}, {with(Sized(50, 10), [](cstyle& s) { s.AlignSelf = style::Alignment::End; })}},
       {{75, 0, 50, 10}, {150, 10, 50, 10}}, 20},
      {"a minimum height lifts an empty child", box,
       {{with(cstyle{}, [](cstyle& s) { s.MinHeight = Px(40); })}}, {{0, 0, 200, 40}}, 40},
      {"a maximum height caps a fixed one", box,
       {{with(Sized(0, 30), [](cstyle& s) { s.MaxHeight = Px(10); })}}, {{0, 0, 200, 10}}, 10},
      {"the automatic minimum keeps the content", box,
       {{with(cstyle{}, [](cstyle& s) { s.MaxHeight = Px(100); }), 60}}, {{0, 0, 200, 60}}, 60},
      {"a relative offset moves the child but not the next", box,
       {{with(h20, [](cstyle& s) {
          // The offset is applied after stacking: the second child still starts at 20 and the
          // content height stays 40.
          s.Position = style::PositionMode::Relative;
          s.Left = Px(3);
          s.Top = Px(5);
        })},
        {h20}},
       {{3, 5, 200, 20}, {0, 20, 200, 20}}, 40},
      {"an aspect ratio gives the height from the width", box,
       {{with(cstyle{}, [](cstyle& s) { s.AspectRatio = 2; })}}, {{0, 0, 200, 100}}, 100},
      {"padding of the scroller offsets the content", with(box, [](cstyle& s) { s.Padding = All(7); }),
       {{h20}}, {{7, 7, 186, 20}}, 20},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID b = w.Box(w.e.root, c.box);
    std::vector<nodeID> kids;
    for (const Kid& k : c.kids) {
      nodeID id = w.Box(b, k.s);
      if (k.inner > 0) w.Box(id, Sized(0, k.inner));
      kids.push_back(id);
    }
    w.Lay();
    for (size_t i = 0; i < kids.size(); i++) EXPECT_EQ(w.Rect(kids[i]), c.want[i]) << c.name << " child " << i;
    // The stored content height includes the vertical padding: with 7 on each side, the 20 high
    // child gives 20 + 14 = 34.
    const float pads = w.e.metaOf(b).padT + w.e.metaOf(b).padB;
    EXPECT_EQ(w.e.x(b).contentH, c.wantContent + pads) << c.name;
  }
}

// Order, collapse and auto margins need the general layout: the routine
// declines before it changes anything.
TEST(StreamColumn, Declines) {
  struct Case {
    const char* name;
    cstyle kid;
  };
  cstyle ordered = Sized(0, 10), collapsed = Sized(0, 10), auto_margin = Sized(20, 10);
  ordered.Order = 1;
  collapsed.Collapse = true;
  auto_margin.Margin = Sides(0, style::kAutoMargin, 0, 0);
  const Case kCases[] = {{"order", ordered}, {"collapse", collapsed}, {"auto margin", auto_margin}};
  for (const auto& c : kCases) {
    Win w;
    nodeID b = w.Box(w.e.root, Scroller(200, 300));
    // A plain child comes first: a routine that placed children while still looking for reasons to
    // decline would leave this one marked as laid.
    nodeID first = w.Box(b, Sized(0, 10));
    w.Box(b, c.kid);
    const size_t oof = w.e.oofBuf.size();
    const fastResult r = w.e.streamColumn(b, w.e.metaOf(b), 4, 200, 0, 0, 200, 300);
    EXPECT_FALSE(r.handled) << c.name;
    EXPECT_FALSE(w.N(first).laid) << c.name;
    EXPECT_EQ(w.e.oofBuf.size(), oof) << c.name;
  }
}

// A child more than 128 dips below the visible part (0 to 600) is only sized;
// its content is laid out when something asks for it.
TEST(StreamColumn, FarChildrenAreDeferred) {
  // top is the height of the spacer above the tested child, and so its y. The limit is 600 + 128 =
  // 728: a child at 727 is arranged, one at 728 is deferred.
  struct Case {
    const char* name;
    float top;
    uint16_t flags;
    bool deferred;
  };
  const Case kCases[] = {
      {"700 to 800 is arranged", 700, 0, false},
      {"727 is still within reach", 727, 0, false},
      {"728 is far", 728, 0, true},
      {"900 to 1000 is only sized", 900, 0, true},
      {"a posed child is arranged however far", 900, kPosed, false},
  };
  for (const auto& c : kCases) {
    Win w(200, 600);
    nodeID b = w.Box(w.e.root, Scroller(200, 600));
    w.Box(b, Sized(0, c.top));
    nodeID far = w.Box(b, Sized(0, 100));
    // The flag has to be in place before Lay, where the choice to defer is made.
    w.e.n(far).flags |= c.flags;
    nodeID inner = w.Box(far, Sized(50, 30));
    w.Box(b, Sized(0, 100));
    w.Lay();
    // These checks must come before absRect below, which lays out the deferred content and clears
    // the mark.
    EXPECT_EQ(w.N(far).deferred, c.deferred) << c.name;
    EXPECT_TRUE(w.N(far).laid) << c.name;
    EXPECT_EQ(w.N(far).y, c.top) << c.name;
    EXPECT_EQ(w.N(far).h, 100) << c.name;
    EXPECT_EQ(w.N(inner).laid, !c.deferred) << c.name;
    // Asking where the content is realises the deferred child.
    EXPECT_EQ(w.e.absRect(inner).Y, c.top) << c.name;
    EXPECT_FALSE(w.N(far).deferred) << c.name;
    EXPECT_EQ(w.N(inner).w, 50) << c.name;
  }
}

TEST(StreamColumn, FlowIndex) {
  struct Case {
    const char* name;
    int kids;
    bool absolute;
    bool wantIndex;
  };
  const Case kCases[] = {
      {"a long column is indexed", 40, false, true},
      {"a short column is not", 10, false, false},
      {"an out-of-flow child stops the spans", 40, true, false},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID b = w.Box(w.e.root, Scroller(200, 300));
    for (int i = 0; i < c.kids; i++) w.Box(b, Sized(0, 10));
    if (c.absolute) {
      cstyle a = Sized(10, 10);
      a.Position = style::PositionMode::Absolute;
      w.Box(b, a);
    }
    w.Lay();
    const nodeExt& X = w.e.x(b);
    const bool indexed = X.flow && X.flow->valid;
    EXPECT_EQ(indexed, c.wantIndex) << c.name;
    if (indexed) {
      // ASSERT leaves the test on a mismatch, so the reads below stay in range. The indexed case
      // has 40 kids of 10 each, and the last covers 39 * 10 = 390 to 400.
      ASSERT_EQ(X.flow->spans.size(), size_t(c.kids)) << c.name;
      EXPECT_EQ(X.flow->spans[39].start, 390) << c.name;
      EXPECT_EQ(X.flow->spans[39].end, 400) << c.name;
    }
    // The absolute child adds nothing to the content height, which is 400 with or without it.
    EXPECT_EQ(X.contentH, 10 * c.kids) << c.name;
  }
}

// Groups are walked through as one flow, their layout marks cleared.
TEST(StreamColumn, GroupsAreTransparent) {
  Win w;
  nodeID b = w.Box(w.e.root, Scroller(200, 300));
  nodeID a = w.Box(b, Sized(0, 10));
  nodeID g = w.Group(b);
  // This child continues the same stack: it starts at 10, below a, and the child after the group
  // starts at 10 + 15 = 25.
  nodeID inner = w.Box(g, Sized(0, 15));
  nodeID after = w.Box(b, Sized(0, 5));
  w.Lay();
  EXPECT_EQ(w.Rect(a), (std::vector<float>{0, 0, 200, 10}));
  EXPECT_EQ(w.Rect(inner), (std::vector<float>{0, 10, 200, 15}));
  EXPECT_EQ(w.Rect(after), (std::vector<float>{0, 25, 200, 5}));
  EXPECT_FALSE(w.N(g).dirty & (kDirtyLayout | kLayoutBelow));
}

}  // namespace
}  // namespace vesk::ui
