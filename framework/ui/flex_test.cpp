#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "framework/ui/layout_testing.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/spring.h"

namespace vesk::ui {
namespace {

using testing::All;
using testing::Pct;
using testing::Px;
using testing::RowStyle;
using testing::Sides;
using testing::Sized;
using testing::Win;

constexpr float kAuto = style::kAutoMargin;

// AlignContent changes nothing for one unwrapped line but keeps the fast rows and
// columns away, so these trees run through the general flex layout.
cstyle General(cstyle s) {
  if (s.AlignContent == style::Alignment::Unset) s.AlignContent = style::Alignment::Start;
  return s;
}

cstyle Row(float w, float h) {
  cstyle s = Sized(w, h);
  s.Direction = style::Axis::Row;
  return General(s);
}

struct item {
  float basis = 0, grow = 0, shrink = -1, min_w = 0, w = 0;
};

TEST(Flex, FlexibleLengths) {
  struct Case {
    const char* name;
    float row_w;
    std::vector<item> items;
    std::vector<float> want_x, want_w;
  };
  const Case kCases[] = {
      {"two halves of grow share all the space", 300, {{100, 0.5f}, {100, 0.5f}}, {0, 150}, {150, 150}},
      {"a factor sum below 1 still hands out all the space", 300, {{100, 0.5f}}, {0}, {300}},
      {"shrink weighed by base size", 240, {{200, 0, 1}, {100, 0, 1}}, {0, 160}, {160, 80}},
      {"minimum violation freezes the first item", 100, {{-1, 1, -1, 70}, {-1, 1}}, {0, 70}, {70, 30}},
      {"no grow keeps the bases", 300, {{100}, {50}}, {0, 100}, {100, 50}},
      {"shrink 0 overflows", 100, {{80, 0, 0}, {80, 0, 0}}, {0, 80}, {80, 80}},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID row = w.Box(w.e.root, Row(c.row_w, 20));
    std::vector<nodeID> ids;
    for (const item& it : c.items) {
      cstyle s{};
      s.Height = Px(10);
      if (it.basis > 0) s.Basis = Px(it.basis);
      if (it.basis < 0) s.Basis = style::Length(-1);
      s.Grow = it.grow;
      if (it.shrink >= 0) {
        s.Shrink = it.shrink;
        s.MarkSet(26);
      }
      if (it.min_w) s.MinWidth = Px(it.min_w);
      ids.push_back(w.Box(row, s));
    }
    w.Lay();
    for (size_t i = 0; i < ids.size(); i++) {
      EXPECT_FLOAT_EQ(w.N(ids[i]).x, c.want_x[i]) << c.name << " item " << i;
      EXPECT_FLOAT_EQ(w.N(ids[i]).w, c.want_w[i]) << c.name << " item " << i;
    }
  }
}

TEST(Flex, ResolveFlexibleLoopsAtMostOncePerItem) {
  // Each round freezes at least one item; the result sums margins, sizes and gaps.
  std::vector<kid> ks(3);
  for (kid& k : ks) {
    k.base = k.hyp = 0;
    k.grow = 1;
    k.maxMain = kUnbounded;
    k.ms = k.me = 1;
  }
  ks[0].maxMain = 10;
  ks[1].minMain = 50;
  const float extent = resolveFlexible(ks, 0, 3, true, 96, 4);
  EXPECT_FLOAT_EQ(ks[0].main, 10);
  EXPECT_FLOAT_EQ(ks[1].main, 50);
  EXPECT_FLOAT_EQ(ks[2].main, 30);
  EXPECT_FLOAT_EQ(extent, 4 + 6 + 90);
  for (const kid& k : ks) EXPECT_TRUE(std::isfinite(k.main));
}

TEST(Flex, LinesAndOrder) {
  struct Case {
    const char* name;
    cstyle box;
    std::vector<cstyle> items;
    std::vector<std::vector<float>> want;  // x, y, w, h per item
  };
  cstyle wrap = Row(100, 100);
  wrap.Wrap = true;
  wrap.GapX = 10;
  wrap.MarkSet(19);
  cstyle wide_first = wrap;
  cstyle ordered = Row(300, 20);
  auto orderOf = [](int16_t o) {
    cstyle s = Sized(50, 10);
    s.Order = o;
    return s;
  };
  cstyle reverse = Row(300, 20);
  reverse.Reverse = true;
  cstyle wrap_rev = Row(100, 100);
  wrap_rev.WrapReverse = true;
  wrap_rev.AlignContent = style::Alignment::Start;
  const Case kCases[] = {
      {"two of three share a line", wrap, {Sized(40, 10), Sized(40, 10), Sized(40, 10)},
       {{0, 0, 40, 10}, {50, 0, 40, 10}, {0, 10, 40, 10}}},
      {"a first item wider than the row does not break", wide_first, {Sized(150, 10), Sized(40, 10)},
       {{0, 0, 150, 10}, {0, 10, 40, 10}}},
      {"orders 1, 0, 1", ordered, {orderOf(1), orderOf(0), orderOf(1)},
       {{50, 0, 50, 10}, {0, 0, 50, 10}, {100, 0, 50, 10}}},
      {"reversed row", reverse, {Sized(50, 10), Sized(60, 10)}, {{250, 0, 50, 10}, {190, 0, 60, 10}}},
      {"wrap reverse starts lines at the bottom", wrap_rev, {Sized(60, 10), Sized(60, 20)},
       {{0, 90, 60, 10}, {0, 70, 60, 20}}},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID box = w.Box(w.e.root, c.box);
    std::vector<nodeID> ids;
    for (const cstyle& s : c.items) ids.push_back(w.Box(box, s));
    w.Lay();
    for (size_t i = 0; i < ids.size(); i++) EXPECT_EQ(w.Rect(ids[i]), c.want[i]) << c.name << " item " << i;
    EXPECT_TRUE(w.e.kidsBuf.empty()) << c.name;
    EXPECT_TRUE(w.e.linesBuf.empty()) << c.name;
  }
}

TEST(Flex, FreeSpace) {
  struct Case {
    const char* name;
    cstyle box;
    std::vector<cstyle> items;
    std::vector<float> want_x, want_y;
  };
  auto justified = [](float w, style::Alignment j) {
    cstyle s = Row(w, 50);
    s.Justify = j;
    return s;
  };
  cstyle both_auto = Sized(100, 10);
  both_auto.Margin = Sides(0, kAuto, 0, kAuto);
  cstyle lines = Row(100, 200);
  lines.Wrap = true;
  lines.AlignContent = style::Alignment::Center;
  cstyle between_lines = lines;
  between_lines.AlignContent = style::Alignment::SpaceBetween;
  between_lines.Height = Px(100);
  cstyle evenly = justified(300, style::Alignment::SpaceEvenly);
  cstyle centred_items = Row(100, 50);
  centred_items.Align = style::Alignment::Center;
  cstyle cross_auto = Sized(10, 10);
  cross_auto.Margin = Sides(kAuto, 0, 0, 0);
  const Case kCases[] = {
      {"justify centre on an overflowing line starts at the start", justified(100, style::Alignment::Center),
       {Sized(80, 10), Sized(80, 10)}, {0, 80}, {0, 0}},
      {"justify end on an overflowing line too", justified(100, style::Alignment(3)),
       {Sized(80, 10), Sized(80, 10)}, {0, 80}, {0, 0}},
      {"justify end", justified(100, style::Alignment(3)), {Sized(30, 10)}, {70}, {0}},
      {"space between with one item places it at the start", justified(300, style::Alignment::SpaceBetween),
       {Sized(50, 10)}, {0}, {0}},
      {"space evenly", evenly, {Sized(60, 10), Sized(60, 10)}, {60, 180}, {0, 0}},
      {"both main auto margins take the free space, justify ignored", justified(300, style::Alignment(3)),
       {both_auto}, {100}, {0}},
      {"align-content centre keeps negative free space", lines, {Sized(100, 300)}, {0}, {-50}},
      {"align-content space between with a single line adds nothing", between_lines, {Sized(50, 30)}, {0},
       {0}},
      {"align centre", centred_items, {Sized(10, 10), Sized(10, 30)}, {0, 10}, {20, 10}},
      {"a cross-start auto margin pushes to the end", centred_items, {cross_auto}, {0}, {40}},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID box = w.Box(w.e.root, c.box);
    std::vector<nodeID> ids;
    for (const cstyle& s : c.items) ids.push_back(w.Box(box, s));
    w.Lay();
    for (size_t i = 0; i < ids.size(); i++) {
      EXPECT_FLOAT_EQ(w.N(ids[i]).x, c.want_x[i]) << c.name << " item " << i;
      EXPECT_FLOAT_EQ(w.N(ids[i]).y, c.want_y[i]) << c.name << " item " << i;
    }
  }
}

// A content keyword as the cross-axis minimum holds however the item is
// aligned and whether or not its own cross size is fixed.
TEST(Flex, ContentKeywordBoundsOnTheCrossAxis) {
  struct Case {
    const char* name;
    bool row;
    style::Alignment align;
    cstyle item;
    std::vector<float> want;  // x, y, w, h
  };
  cstyle min_max_w{};
  min_max_w.MinWidth = testing::kMaxContent;
  cstyle min_min_h{};
  min_min_h.MinHeight = testing::kMinContent;
  cstyle fixed_h = min_min_h;
  fixed_h.Height = Px(20);
  const Case kCases[] = {
      {"column, start", false, style::Alignment::Start, min_max_w, {0, 0, 200, 10}},
      {"column, stretched", false, style::Alignment::Stretch, min_max_w, {0, 0, 200, 10}},
      {"row, start", true, style::Alignment::Start, min_min_h, {0, 0, 10, 50}},
      {"row, stretched", true, style::Alignment::Stretch, min_min_h, {0, 0, 10, 50}},
      {"row, fixed height", true, style::Alignment::Start, fixed_h, {0, 0, 10, 50}},
  };
  for (const auto& c : kCases) {
    Win w;
    cstyle bs = c.row ? Row(100, 20) : General(Sized(100, 20));
    bs.Align = c.align;
    nodeID box = w.Box(w.e.root, bs);
    nodeID item = w.Box(box, c.item);
    w.Box(item, c.row ? Sized(10, 50) : Sized(200, 10));
    w.Lay();
    EXPECT_EQ(w.Rect(item), c.want) << c.name;
  }
}

// Measuring a stretched item for its keyword bound lays out its content on the
// shared item buffer; a row of many children there makes the buffer move.
TEST(Flex, StretchedItemMeasuredByAWideNestedRow) {
  Win w;
  nodeID box = w.Box(w.e.root, Row(300, 40));
  cstyle capped = RowStyle();
  capped.MaxHeight = testing::kMinContent;
  capped.Wrap = true;  // measured through the general layout
  nodeID item = w.Box(box, capped);
  for (int i = 0; i < 100; i++) w.Box(item, Sized(1, 10));
  w.Lay();
  EXPECT_EQ(w.Rect(item), (std::vector<float>{0, 0, 100, 10}));
}

TEST(Flex, CollapsedItemKeepsItsBoxButTakesNoSpace) {
  Win w;
  cstyle rs = Row(300, 20);
  rs.GapX = 5;
  rs.MarkSet(19);
  nodeID row = w.Box(w.e.root, rs);
  cstyle col = Sized(100, 10);
  col.Margin = All(10);
  col.Collapse = true;
  nodeID a = w.Box(row, col);
  nodeID b = w.Box(row, Sized(40, 10));
  w.Lay();
  EXPECT_EQ(w.N(a).w, 100);  // its box keeps the full main size
  EXPECT_EQ(w.N(a).x, 0);    // margins scaled by the presence factor
  EXPECT_EQ(w.N(b).x, 5);    // only the gap before b, at b's own factor
}

// A child collapsing or expanding under motion takes its current fraction of
// its size and margins in the line, and is shown only over that part, while
// its box keeps the full size its content is laid out at.
TEST(Flex, ChildInACollapseMotionTakesItsFraction) {
  struct Case {
    const char* name;
    bool row, wrap, collapsing;
    float margin;
    int at_ms;  // into a linear collapse or expansion of 100 ms
    float want_self, want_next, want_next_cross;  // main offsets; the sibling's cross offset
    float want_shown;  // main size shown; -1: the whole box
  };
  const Case kCases[] = {
      {"row collapsing halfway", true, false, true, 0, 50, 0, 50, 0, 50},
      {"column collapsing halfway", false, false, true, 0, 50, 0, 50, 0, 50},
      {"row collapsed at the end", true, false, true, 0, 150, 0, 0, 0, 0},
      {"row expanding halfway from nothing", true, false, false, 0, 50, 0, 50, 0, 50},
      {"column expanding halfway from nothing", false, false, false, 0, 50, 0, 50, 0, 50},
      {"column expanded at the end", false, false, false, 0, 150, 0, 100, 0, -1},
      {"margins take the fraction too", true, false, true, 10, 50, 5, 60, 0, 50},
      {"a wrapping row breaks on the size taken", true, true, true, 0, 50, 0, 50, 0, 50},
  };
  for (const auto& c : kCases) {
    Win w;
    cstyle bs = c.row ? Row(120, 100) : General(Sized(100, 120));
    bs.Wrap = c.wrap;
    nodeID box = w.Box(w.e.root, bs);
    cstyle open = c.row ? Sized(100, 10) : Sized(10, 100);
    if (c.margin) open.Margin = c.row ? Sides(0, c.margin, 0, c.margin) : Sides(c.margin, 0, c.margin, 0);
    cstyle shut = open;
    shut.Collapse = true;
    nodeID item = w.Box(box, c.collapsing ? open : shut);
    nodeID next = w.Box(box, c.row ? Sized(60, 10) : Sized(10, 60));
    w.e.motion = &motionCode();
    w.e.frame(w.host.now());
    const cstyle& from = c.collapsing ? open : shut;
    const cstyle& to = c.collapsing ? shut : open;
    w.AnimateStyle(item, from, to, std::chrono::milliseconds(100), std::chrono::milliseconds(c.at_ms));
    const node& n = w.N(item);
    const node& m = w.N(next);
    EXPECT_EQ(c.row ? n.x : n.y, c.want_self) << c.name;
    EXPECT_EQ(c.row ? n.w : n.h, 100) << c.name << ": the box keeps its full size";
    EXPECT_EQ(c.row ? m.x : m.y, c.want_next) << c.name;
    EXPECT_EQ(c.row ? m.y : m.x, c.want_next_cross) << c.name;
    const auto v = w.e.visiblePart(item, n.x, n.y, n.w, n.h);
    if (c.want_shown < 0) {
      EXPECT_FALSE(v.changed) << c.name;
    } else {
      EXPECT_TRUE(v.changed) << c.name;
      EXPECT_EQ(c.row ? v.w : v.h, c.want_shown) << c.name;
      if (c.want_shown > 0) {
        EXPECT_EQ(c.row ? v.h : v.w, 10) << c.name;
      }
    }
  }
}

// A child that keeps the motion record of an earlier animation and is then
// collapsed or expanded without one takes all or none of its place at once,
// and shows all of it or nothing.
TEST(Flex, ChildCollapsedAtOnceAfterAMotion) {
  struct Case {
    const char* name;
    bool animate_collapse;  // the earlier motion: a collapse, else a colour change
    bool collapse_after;
    float want_next;
  };
  const Case kCases[] = {
      {"expanded after a collapse ended", true, false, 100},
      {"collapsed after a colour change ended", false, true, 0},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID box = w.Box(w.e.root, Row(300, 20));
    const cstyle open = Sized(100, 10);
    cstyle shut = open, red = open;
    shut.Collapse = true;
    red.Background = style::RGBA(255, 0, 0, 1);
    nodeID item = w.Box(box, open);
    nodeID next = w.Box(box, Sized(60, 10));
    w.e.motion = &motionCode();
    w.e.frame(w.host.now());
    const cstyle& to = c.animate_collapse ? shut : red;
    Transition t;
    t.Animation.Duration = std::chrono::milliseconds(100);
    w.e.handle([&] {
      w.Restyle(item, to);
      animateWith(w.e, item, &open, to, t, t.Animation);
    });
    w.e.frame(w.host.now());
    w.host.advance(std::chrono::milliseconds(150));
    w.e.frame(w.host.now());
    w.host.advance(std::chrono::milliseconds(20));
    w.e.handle([&] { w.Restyle(item, c.collapse_after ? shut : open); });
    w.e.frame(w.host.now());
    const node& n = w.N(item);
    EXPECT_EQ(w.N(next).x, c.want_next) << c.name;
    const auto v = w.e.visiblePart(item, n.x, n.y, n.w, n.h);
    EXPECT_EQ(v.changed, c.collapse_after) << c.name;
    EXPECT_EQ(v.w, c.collapse_after ? 0 : 100) << c.name;
  }
}

TEST(Flex, ScrollerUsesItsInnerBoxForPlacement) {
  Win w;
  cstyle sc = Row(200, 50);
  sc.Overflow = style::OverflowMode(4);
  sc.Justify = style::Alignment(3);
  nodeID box = w.Box(w.e.root, sc);
  nodeID kid = w.Box(box, Sized(50, 10));
  w.Lay();
  EXPECT_EQ(w.N(kid).x, 150);
  EXPECT_EQ(w.e.x(box).contentW, 50);  // the content, not the box it was placed in
}

// A widget whose first baseline sits at a fixed offset.
class Based : public Widget, public contentMeasurer, public baseliner {
 public:
  Based(float h, float b) : h_(h), b_(b) {}
  std::pair<float, float> measureContent(float, float) override { return {20, h_}; }
  std::pair<float, bool> firstBaseline() override { return {b_, true}; }

 private:
  float h_, b_;
};

TEST(Flex, BaselineAlignment) {
  Win w;
  cstyle rs = RowStyle();
  rs.Align = style::Alignment::Baseline;
  rs.Width = Px(200);
  nodeID row = w.Box(w.e.root, rs);
  nodeID a = w.Box(row, Sized(20, 30));
  nodeID b = w.Box(row, Sized(20, 25));
  w.e.x(a).widget = std::make_shared<Based>(30, 12);
  w.e.x(b).widget = std::make_shared<Based>(25, 20);
  w.Lay();
  EXPECT_EQ(w.N(a).y, 8);
  EXPECT_EQ(w.N(b).y, 0);
  EXPECT_EQ(w.N(row).h, 38);  // 20 above the baselines plus the larger 18 below

  // Measuring at another size arranges the baseline child and leaves the row
  // dirty, so the next commit lays it out again.
  const cstyle& s = w.e.style(row);
  w.Restyle(a, Sized(20, 40));
  w.Lay();
  w.e.n(row).dirty = 0;
  w.e.x(a).widget = std::make_shared<Based>(50, 12);
  w.e.n(a).h = 10;
  w.e.flex(row, s, false, false, true, 200, kUnbounded, 0, 0);
  EXPECT_TRUE(w.e.n(row).dirty & kDirtyLayout);
}

// Measuring a box whose baseline child was laid out at another size marks the
// box again while its parent's column is arranged; content added below it
// afterwards must still reach the next layout.
TEST(Flex, ContentAddedBesideABaselineRowIsLaidOut) {
  Win w(255, 66);
  cstyle grows{};
  grows.Grow = 1;
  nodeID top = w.Box(w.e.root, grows);
  cstyle rs = RowStyle();
  rs.Width = Px(59);
  nodeID col = w.Box(w.Box(top, rs), {});
  cstyle based = RowStyle();
  based.Align = style::Alignment::Baseline;
  w.Text(w.Box(col, based), "aaa aaa aaa aaa ", testing::MonoText(10));
  nodeID box = w.Box(col, {});
  w.Lay();
  nodeID text = w.Text(box, "aa", testing::MonoText(10));
  w.Lay();
  EXPECT_EQ(w.Rect(box), (std::vector<float>{0, 22, 59, 11}));
  EXPECT_EQ(w.Rect(text), (std::vector<float>{0, 0, 59, 11}));
  // And the tree settles: nothing is left for another layout.
  EXPECT_FALSE(w.N(w.e.root).dirty & (kDirtyLayout | kLayoutBelow));
}

// A baseline item is arranged while its row is measured, under the
// independence its caller's arrangement had set; what it held then must not
// be left taken for a box its content cannot resize.
TEST(Flex, BaselineItemFollowsItsContentAfterARowMeasurement) {
  Win w(160, 240);
  nodeID row = w.Box(w.e.root, RowStyle());
  cstyle based{};
  based.AlignSelf = style::Alignment::Baseline;
  nodeID item = w.Box(row, based);
  cstyle grows{};
  grows.Grow = 1;
  nodeID inner = w.Box(w.Box(item, grows), {});
  nodeID text = w.Text(inner, "aaa aaa aaa aaa aaa", testing::MonoText(10));
  w.Lay();
  ASSERT_EQ(w.Rect(item), (std::vector<float>{0, 0, 85, 11}));
  w.e.setText(text, "aa");
  w.Lay();
  EXPECT_EQ(w.Rect(item), (std::vector<float>{0, 0, 10, 11}));
  EXPECT_EQ(w.Rect(inner), (std::vector<float>{0, 0, 10, 11}));
}

TEST(Flex, ContentSizeAndOutOfFlow) {
  Win w;
  nodeID box = w.Box(w.e.root, Row(100, 100));
  flexResult empty = w.e.flex(box, w.e.style(box), false, false, false, 100, 100, 0, 0);
  EXPECT_FALSE(empty.outOfFlow);
  EXPECT_EQ(empty.w, 0);
  EXPECT_EQ(empty.h, 0);
  cstyle abs = Sized(10, 10);
  abs.Position = style::PositionMode::Absolute;
  w.Box(box, abs);
  flexResult only = w.e.flex(box, w.e.style(box), false, false, false, 100, 100, 0, 0);
  EXPECT_TRUE(only.outOfFlow);
  EXPECT_EQ(only.w, 0);
  w.Box(box, Sized(30, 20));
  w.Box(box, Sized(40, 10));
  flexResult two = w.e.flex(box, w.e.style(box), false, false, true, 100, kUnbounded, 0, 0);
  EXPECT_EQ(two.w, 70);
  EXPECT_EQ(two.h, 20);
  EXPECT_EQ(two.inner, 0);
}

// The same trees through the fast rows and columns and through flex give the
// same boxes.
TEST(Flex, AgreesWithTheFastPaths) {
  struct Case {
    const char* name;
    cstyle box;
    std::vector<cstyle> items;
  };
  auto grow = [](float g, float h) {
    cstyle s{};
    s.Grow = g;
    s.Height = Px(h);
    return s;
  };
  auto maxed = [](float g, float mx) {
    cstyle s{};
    s.Grow = g;
    s.MaxWidth = Px(mx);
    s.Height = Px(10);
    return s;
  };
  auto shrink = [](float f) {
    cstyle s = Sized(0, 10);
    s.Basis = Px(200);
    s.Shrink = f;
    s.MarkSet(26);
    return s;
  };
  cstyle row = Sized(300, 80);
  row.Direction = style::Axis::Row;
  cstyle row_gap = row;
  row_gap.Gap = 7;
  row_gap.Justify = style::Alignment::SpaceAround;
  row_gap.Align = style::Alignment::Center;
  cstyle col = Sized(120, 300);
  cstyle col_end = col;
  col_end.Justify = style::Alignment(3);
  col_end.Padding = All(4);
  cstyle margined = Sized(30, 20);
  margined.Margin = Sides(3, 4, 5, 6);
  cstyle pct = Sized(0, 10);
  pct.Width = Pct(25);
  cstyle capped_empty = Sized(150, 10);
  capped_empty.MaxWidth = Px(200);
  capped_empty.Padding = All(5);
  const Case kCases[] = {
      {"row of growers", row, {grow(1, 10), grow(2, 20), Sized(40, 30)}},
      {"row with gap, space around and centring", row_gap, {Sized(30, 10), margined, Sized(50, 40)}},
      {"row with a capped grower", row, {maxed(1, 40), maxed(1, 1000), Sized(20, 20)}},
      {"row shrinking", row, {Sized(200, 10), Sized(200, 10), pct}},
      // An empty box's fixed width is its automatic minimum, with or without a
      // maximum width.
      {"row shrinking beside an empty box with a width and a maximum", row, {Sized(200, 10), capped_empty}},
      {"column stretching its children", col, {Sized(0, 30), margined, grow(1, 0)}},
      {"column at the end with padding", col_end, {Sized(50, 30), Sized(0, 20)}},
      // A grow below zero or not a number is no grow: the items keep their
      // heights as their least size.
      {"column of items with a negative grow", col, {grow(-1, 200), grow(-1, 200)}},
      {"column of items whose grow is not a number", col,
       {grow(std::numeric_limits<float>::quiet_NaN(), 200), grow(0, 200)}},
      {"row with an infinite grow", row, {grow(std::numeric_limits<float>::infinity(), 10), grow(1, 10)}},
      {"row with an infinite shrink", row, {shrink(std::numeric_limits<float>::infinity()), shrink(1)}},
  };
  for (const auto& c : kCases) {
    std::vector<std::vector<float>> boxes[2];
    for (int general = 0; general < 2; general++) {
      Win w;
      nodeID box = w.Box(w.e.root, general ? General(c.box) : c.box);
      std::vector<nodeID> ids;
      for (const cstyle& s : c.items) ids.push_back(w.Box(box, s));
      w.Lay();
      for (nodeID id : ids) boxes[general].push_back(w.Rect(id));
    }
    EXPECT_EQ(boxes[0], boxes[1]) << c.name;
  }
}

// Lengths at the edges of the encoding resolve or fall back without NaN boxes.
TEST(Flex, LengthsAtTheEdges) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    cstyle item;
  };
  auto with = [](auto f) {
    cstyle s{};
    f(s);
    return s;
  };
  const Case kCases[] = {
      {"width 1e30", with([](cstyle& s) { s.Width = style::Length(1e30f); })},
      {"negative band", with([](cstyle& s) { s.Width = style::Length(-100050); })},
      {"percentage in the unbounded column", with([](cstyle& s) { s.Height = Pct(50); })},
      {"min-content basis", with([](cstyle& s) { s.Basis = style::Length(-3); })},
      {"max-content width", with([](cstyle& s) { s.Width = style::Length(-4); })},
      {"fit-content maximum", with([](cstyle& s) { s.MaxWidth = style::Length(-5); })},
      {"NaN width and grow", with([nan](cstyle& s) {
         s.Width = style::Length(nan);
         s.Grow = nan;
         s.Shrink = nan;
         s.MarkSet(26);
       })},
      {"NaN margins", with([nan](cstyle& s) { s.Margin = All(nan); })},
      {"huge basis", with([](cstyle& s) { s.Basis = style::Length(3e38f); })},
  };
  for (const auto& c : kCases) {
    for (bool row : {false, true}) {
      Win w;
      cstyle bs = General(Sized(0, 0));
      if (row) bs.Direction = style::Axis::Row;
      bs.Overflow = style::OverflowMode(5);
      bs.Width = Px(200);
      bs.Height = Px(100);
      nodeID box = w.Box(w.e.root, bs);
      nodeID a = w.Box(box, c.item);
      nodeID b = w.Box(box, Sized(10, 10));
      w.Lay();
      for (nodeID id : {a, b}) {
        for (float v : w.Rect(id)) EXPECT_TRUE(std::isfinite(v)) << c.name << (row ? " row" : " column");
      }
    }
  }
}

TEST(Flex, LargeAndDeepTrees) {
  {
    // A long row of ordered children (the sort must not be quadratic) and a
    // wrapping row with one child wider than the row.
    Win w;
    cstyle rs = Row(1000, 50);
    rs.Wrap = true;
    nodeID row = w.Box(w.e.root, rs);
    constexpr int kN = 100000;
    nodeID last = 0;
    for (int i = 0; i < kN; i++) {
      cstyle s = Sized(i == 0 ? 5000 : 1, 1);
      s.Order = static_cast<int16_t>(i == 0 ? -1 : i % 3 == 0 ? 1 : 0);
      last = w.Box(row, s);
    }
    w.Lay();
    // The wide item takes the first line alone; 1000 of the others fill each
    // following line, and the last child (order 1) comes last of all.
    EXPECT_EQ(w.Rect(last), (std::vector<float>{998, 100, 1, 1}));
    EXPECT_TRUE(w.e.kidsBuf.empty());
  }
  {
    Win w;
    nodeID p = w.e.root;
    for (int i = 0; i < 200; i++) {
      cstyle s = General(Sized(0, 0));
      s.Padding = All(0.5f);
      p = w.Box(p, s);
    }
    nodeID leaf = w.Box(p, Sized(10, 10));
    w.Lay();
    EXPECT_EQ(w.N(leaf).w, 10);
  }
}

// A widget that fails while it is measured.
class Throws : public Widget, public contentMeasurer {
 public:
  std::pair<float, float> measureContent(float, float) override { throw std::runtime_error("measure"); }
};

TEST(Flex, SharedBuffersAreTruncatedOnEveryWayOut) {
  Win w;
  nodeID outer = w.Box(w.e.root, Row(300, 100));
  w.Box(outer, Sized(10, 10));
  nodeID inner = w.Box(outer, General(Sized(0, 50)));
  w.Box(inner, Sized(10, 10));
  nodeID bad = w.Box(inner, {});
  w.e.x(bad).widget = std::make_shared<Throws>();
  EXPECT_THROW(w.Lay(), std::runtime_error);
  EXPECT_TRUE(w.e.kidsBuf.empty());
  EXPECT_TRUE(w.e.linesBuf.empty());
}

TEST(Flex, IdleBufferIsReleasedAfterTwoFrames) {
  Win w;
  nodeID row = w.Box(w.e.root, Row(400, 10));
  for (int i = 0; i < 100; i++) w.Box(row, Sized(1, 1));
  w.e.frame(w.host.now());
  ASSERT_GT(w.e.kidsBuf.capacity(), 64u);
  w.e.mark(w.e.root, kDirtyPaint);
  w.e.frame(w.host.now());
  EXPECT_GT(w.e.kidsBuf.capacity(), 64u);  // one frame without layout
  w.e.mark(w.e.root, kDirtyPaint);
  w.e.frame(w.host.now());
  EXPECT_EQ(w.e.kidsBuf.capacity(), 0u);  // the second
  EXPECT_EQ(w.e.linesBuf.capacity(), 0u);
}

TEST(Flex, DefersChildrenFarOutsideTheClip) {
  Win w;
  cstyle sc = General(Sized(100, 100));
  sc.Overflow = style::OverflowMode(3);
  nodeID list = w.Box(w.e.root, sc);
  std::vector<nodeID> cards, leaves;
  for (int i = 0; i < 4; i++) {
    cards.push_back(w.Box(list, Sized(100, 200)));
    leaves.push_back(w.Box(cards.back(), Sized(10, 10)));
  }
  w.Lay();
  // Cards start at 0, 200, 400, 600; the clip grown by 128 ends at 228.
  EXPECT_FALSE(w.N(cards[0]).deferred);
  EXPECT_FALSE(w.N(cards[1]).deferred);
  EXPECT_TRUE(w.N(cards[2]).deferred);
  EXPECT_TRUE(w.N(cards[3]).deferred);
  EXPECT_EQ(w.Rect(cards[3]), (std::vector<float>{0, 600, 100, 200}));
  EXPECT_FALSE(w.N(leaves[3]).laid);
  // absRect reaches a deferred subtree and realises it.
  const scene::Rect r = w.e.absRect(leaves[3]);
  EXPECT_FALSE(w.N(cards[3]).deferred);
  EXPECT_TRUE(w.N(leaves[3]).laid);
  EXPECT_EQ(r.Y, 600);
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

TEST(FitFrame, RunsOnlyWhenItMay) {
  testing::Win w;
  w.Box(w.e.root, testing::Sized(100, 40));
  EXPECT_FALSE(w.e.fitFrame());  // nothing presented yet
  w.e.frame(w.host.now());
  const auto frames = w.e.stats.Frames;
  w.e.asked = false;
  EXPECT_FALSE(w.e.fitFrame());  // nothing asked for and nothing dirty
  EXPECT_EQ(w.e.stats.Frames, frames);
  bool inner = true;
  w.e.beforeLayout.push_back([&] { inner = w.e.fitFrame(); });
  w.e.mark(w.e.root, kDirtyLayout);
  EXPECT_TRUE(w.e.fitFrame());
  EXPECT_FALSE(inner);  // re-entered from inside the frame
  EXPECT_EQ(w.e.stats.Frames, frames + 1);
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

TEST(Flex, RightToLeft) {
  struct Case {
    const char* name;
    cstyle box;
    std::vector<std::vector<float>> want;
  };
  cstyle row = testing::Sized(300, 40);
  row.Direction = style::Axis::Row;
  row.AlignContent = style::Alignment::Start;
  cstyle reversed = row;
  reversed.Reverse = true;
  cstyle col = testing::Sized(300, 100);
  col.AlignContent = style::Alignment::Start;
  col.Align = style::Alignment::Start;
  cstyle margined = row;
  margined.Padding = testing::Sides(0, 10, 0, 5);
  const Case kCases[] = {
      {"a row runs from the right", row, {{250, 0, 50, 20}, {190, 0, 60, 20}}},
      {"a reversed row runs from the left", reversed, {{0, 0, 50, 20}, {50, 0, 60, 20}}},
      {"a column starts its cross axis at the right", col, {{250, 0, 50, 20}, {240, 20, 60, 20}}},
      {"padding stays on its own side", margined, {{240, 0, 50, 20}, {180, 0, 60, 20}}},
  };
  for (const auto& c : kCases) {
    testing::Win w;
    w.e.rtl = true;
    nodeID box = w.Box(w.e.root, c.box);
    nodeID a = w.Box(box, testing::Sized(50, 20));
    nodeID b = w.Box(box, testing::Sized(60, 20));
    w.Lay();
    EXPECT_EQ(w.Rect(a), c.want[0]) << c.name;
    EXPECT_EQ(w.Rect(b), c.want[1]) << c.name;
  }
}

}  // namespace
}  // namespace vesk::ui
