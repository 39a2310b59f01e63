/*
 * Lays out grids of boxes and texts in a test window and compares the children's rectangles with
 * values worked out by hand. Some tests run the whole layout with Lay, others arrange one grid
 * node alone at a given size, and a few drive a gridState directly, calling GridBegin, reading its
 * arrays and closing with GridEnd. A window's grids share one grid state, so several tests also
 * look at what it holds once layout has ended: the arrays have to be empty, and the reports have
 * to belong to the grid arranged last.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

#include "framework/internal/gridlayout/gridlayout.h"
#include "framework/ui/grid_state.h"
#include "framework/ui/layout_testing.h"

namespace vesk::ui {
namespace {

using namespace testing;
using style::Track;
using style::TrackKind;
using style::TrackList;
using style::TrackRepeat;

Track Fx(float v) { return Track{TrackKind::Fixed, false, v}; }
Track Fr(float v, float min = 0) { return Track{TrackKind::Fraction, false, v, min}; }
Track AutoT() { return Track{}; }
TrackList List(std::vector<Track> t, TrackRepeat r = TrackRepeat::None) { return style::makeTrackList(r, t); }

// An empty TrackList leaves that axis without explicit tracks, so its tracks come from the
// children placed there. A |w| or |h| of 0 leaves the size automatic.
cstyle GridOf(const TrackList& cols, const TrackList& rows, float w, float h) {
  cstyle s = Sized(w, h);
  s.Columns = cols.data();
  s.Rows = rows.data();
  return s;
}

constexpr float kAuto = style::kAutoMargin;

// One child in a 200 x 100 grid of two 100-wide columns and two 50-high rows.
TEST(GridContainer, ItemSizesAndMargins) {
  struct Case {
    const char* name;
    bool rtl;
    cstyle child;
    std::vector<float> want;
  };
  auto with = [](auto fn) {
    cstyle s{};
    fn(s);
    return s;
  };
  // The child sits in the first cell, 100 × 50. Sides takes top, right, bottom, left, so margins
  // 5, 6, 7, 8 leave x 8, y 5, width 100 - 14 = 86 and height 50 - 12 = 38.
  const Case kCases[] = {
      {"an automatic child fills its cell", false, with([](cstyle& s) { s.Padding = All(10); }),
       {0, 0, 100, 50}},
      {"both horizontal margins auto centre it", false,
       with([](cstyle& s) {
         // The free width 100 - 40 = 60 is split, so x is 30. The height stays automatic and still
         // fills the row's 50, although margins are set.
         s.Width = Px(40);
         s.Margin = Sides(0, kAuto, 0, kAuto);
       }),
       {30, 0, 40, 50}},
      {"both vertical margins auto centre it", false,
       with([](cstyle& s) {
         s.Height = Px(20);
         s.Margin = Sides(kAuto, 0, kAuto, 0);
       }),
       {0, 15, 100, 20}},
      {"only the top margin auto puts it at the end", false,
       with([](cstyle& s) {
         s.Height = Px(20);
         s.Margin = Sides(kAuto, 0, 0, 0);
       }),
       {0, 30, 100, 20}},
      {"JustifySelf end", false,
       with([](cstyle& s) {
         s.Width = Px(60);
         s.JustifySelf = style::Alignment::End;
       }),
       {40, 0, 60, 50}},
      {"right to left: an auto end margin wins over JustifySelf", true,
       with([](cstyle& s) {
         // In right to left the left margin is the end one, so the item goes to the start, x 0 in
         // reading direction; mirrored in 200 that is 200 - 0 - 40 = 160. JustifySelf alone would
         // give 100.
         s.Width = Px(40);
         s.JustifySelf = style::Alignment::End;
         s.Margin = Sides(0, 0, 0, kAuto);
       }),
       {160, 0, 40, 50}},
      {"right to left: the first cell is on the right", true, with([](cstyle&) {}), {100, 0, 100, 50}},
      {"a percentage width of the cell", false, with([](cstyle& s) { s.Width = Pct(50); }),
       {0, 0, 50, 50}},
      {"a minimum width beyond the cell", false, with([](cstyle& s) { s.MinWidth = Px(120); }),
       {0, 0, 120, 50}},
      {"fixed margins inside the cell", false,
       with([](cstyle& s) { s.Margin = Sides(5, 6, 7, 8); }), {8, 5, 86, 38}},
      {"a relative offset moves the box", false,
       with([](cstyle& s) {
         s.Position = style::PositionMode::Relative;
         s.Left = Px(7);
         s.Top = Px(3);
       }),
       {7, 3, 100, 50}},
  };
  TrackList cols = List({Fx(100), Fx(100)}), rows = List({Fx(50), Fx(50)});
  for (const auto& c : kCases) {
    Win w;
    w.e.rtl = c.rtl;
    nodeID g = w.Box(w.e.root, GridOf(cols, rows, 200, 100));
    nodeID k = w.Box(g, c.child);
    // Arranged alone: a right-to-left root would need the general layout.
    w.e.arrange(g, 200, 100);
    EXPECT_EQ(w.Rect(k), c.want) << c.name;
  }
}

// What GridBegin makes of one child: its lines, alignment and size flags.
TEST(GridContainer, ItemsFromChildren) {
  struct Case {
    const char* name;
    bool rtl;
    cstyle child;
    gridlayout::Item want;
  };
  auto with = [](auto fn) {
    cstyle s{};
    fn(s);
    return s;
  };
  auto item = [](uint8_t flags, float fw, float fh, uint8_t justify = 0, uint8_t align = 0) {
    gridlayout::Item it;
    it.Flags = flags, it.FixedW = fw, it.FixedH = fh, it.Justify = justify, it.Align = align;
    return it;
  };
  using gridlayout::kFillH, gridlayout::kFillW, gridlayout::kFixedH, gridlayout::kFixedW;
  // Row 0 comes from a RowStart of -4, which is clamped; ColSpan 0 is what the style gives when it
  // is unset.
  gridlayout::Item placed = item(kFillW | kFillH, 0, 0);
  placed.Col = 2, placed.Row = 0, placed.ColSpan = 0, placed.RowSpan = 3;
  gridlayout::Item self = item(kFillW | kFillH, 0, 0, 3, 2);
  // For a filling item the wanted sizes are the paddings: 4 + 2 = 6 across and 1 + 3 = 4 down.
  // Margins, automatic ones included, clear the fill flags of both axes, hence the zeros in the
  // last cases.
  const Case kCases[] = {
      {"fixed width and height", false, Sized(60, 20), item(kFixedW | kFixedH, 60, 20)},
      {"automatic sizes fill, never below the padding", false, with([](cstyle& s) { s.Padding = Sides(1, 2, 3, 4); }),
       item(kFillW | kFillH, 6, 4)},
      {"margins take both flags away", false,
       with([](cstyle& s) {
         s.Width = Px(60);
         s.Margin = All(2);
       }),
       item(0, 0, 0)},
      {"a percentage width neither fixes nor fills", false, with([](cstyle& s) { s.Width = Pct(50); }),
       item(kFillH, 0, 0)},
      {"a minimum width neither fixes nor fills", false, with([](cstyle& s) { s.MinWidth = Px(5); }),
       item(kFillH, 0, 0)},
      {"a fixed width with a maximum is not fixed", false,
       with([](cstyle& s) {
         // 60 cannot go into FixedW, since the maximum cuts it to 50; the item is left without a
         // width flag.
         s.Width = Px(60);
         s.MaxWidth = Px(50);
       }),
       item(kFillH, 0, 0)},
      {"an aspect ratio does not fill the height", false, with([](cstyle& s) { s.AspectRatio = 2; }),
       item(kFillW, 0, 0)},
      {"lines from the style", false,
       with([](cstyle& s) {
         s.ColumnStart = 2;
         s.RowStart = -4;
         s.RowSpan = 3;
       }),
       placed},
      {"self alignment over the container's", false,
       with([](cstyle& s) { s.AlignSelf = style::Alignment::Center; }), self},
      {"both auto side margins centre", false,
       with([](cstyle& s) { s.Margin = Sides(0, kAuto, 0, kAuto); }), item(0, 0, 0, 2, 0)},
      {"an auto start margin is the right one in right to left", true,
       with([](cstyle& s) { s.Margin = Sides(0, kAuto, 0, 0); }), item(0, 0, 0, 3, 0)},
      {"an auto bottom margin aligns to the start", false,
       with([](cstyle& s) { s.Margin = Sides(0, 0, kAuto, 0); }), item(0, 0, 0, 3, 1)},
  };
  TrackList cols = List({Fx(100), Fx(100)});
  for (const auto& c : kCases) {
    Win w;
    w.e.rtl = c.rtl;
    cstyle gs = GridOf(cols, TrackList(), 200, 100);
    // Set to End so that the fallback from the child to the container is seen in the cases without
    // an alignment of their own.
    gs.JustifyItems = style::Alignment::End;
    nodeID g = w.Box(w.e.root, gs);
    w.Box(g, c.child);
    // A state of its own, apart from the window's: its size is set by hand as layoutGrid would do,
    // and nothing is arranged.
    gridState st(&w.e);
    st.w = 200, st.h = 100;
    const gridlayout::Begun b = st.GridBegin(g);
    ASSERT_EQ(b.count, 1u) << c.name;
    const gridlayout::Item& it = st.items[0];
    EXPECT_EQ(it.Flags, c.want.Flags) << c.name;
    EXPECT_EQ(it.FixedW, c.want.FixedW) << c.name;
    EXPECT_EQ(it.FixedH, c.want.FixedH) << c.name;
    const uint8_t want_justify = c.want.Justify ? c.want.Justify : 3;  // JustifyItems
    EXPECT_EQ(it.Justify, want_justify) << c.name;
    EXPECT_EQ(it.Align, c.want.Align) << c.name;
    EXPECT_EQ(it.Col, c.want.Col) << c.name;
    EXPECT_EQ(it.Row, c.want.Row) << c.name;
    EXPECT_EQ(it.ColSpan, c.want.ColSpan) << c.name;
    EXPECT_EQ(it.RowSpan, c.want.RowSpan) << c.name;
    // Ended without arranging, so no repaint is asked for and no report is written; the arrays
    // still have to go back to empty.
    st.GridEnd(g, b.base, false, {});
    EXPECT_TRUE(st.items.empty() && st.kids.empty() && st.tracks.empty() && st.grids.empty()) << c.name;
  }
}

// A subtree that sets its own direction lays its grids out that way, whatever
// the window's: the nearest node upward that sets one decides.
TEST(GridContainer, DirectionOfTheNearestNodeThatSetsOne) {
  struct Case {
    const char* name;
    bool window_rtl;
    uint8_t outer_dir, grid_dir;  // 0 unset, 1 left to right, 2 right to left
    float want_x;                 // of the child in the first of two 100-wide columns
  };
  // The child fills the first column, at 0 in reading direction; in right to left it is mirrored
  // to 200 - 0 - 100 = 100.
  const Case kCases[] = {
      {"the window's left to right", false, 0, 0, 0},
      {"the window's right to left", true, 0, 0, 100},
      {"a left-to-right ancestor in a right-to-left window", true, 1, 0, 0},
      {"a right-to-left ancestor in a left-to-right window", false, 2, 0, 100},
      {"the grid's own direction over its ancestor's", false, 1, 2, 100},
  };
  TrackList cols = List({Fx(100), Fx(100)}), rows = List({Fx(50)});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Win w;
    w.e.rtl = c.window_rtl;
    nodeID outer = w.Box(w.e.root, Sized(200, 50));
    nodeID g = w.Box(outer, GridOf(cols, rows, 200, 50));
    nodeID k = w.Box(g, Sized(0, 0));
    if (c.outer_dir) w.e.x(outer).dir = c.outer_dir;
    if (c.grid_dir) w.e.x(g).dir = c.grid_dir;
    w.e.arrange(g, 200, 50);
    EXPECT_EQ(w.Rect(k), (std::vector<float>{c.want_x, 0, 100, 50}));
  }
}

// Hidden and leaving children take no part; an absolute one takes no cell.
TEST(GridContainer, ChildrenThatTakeNoCell) {
  Win w;
  TrackList cols = List({Fx(100)});
  nodeID g = w.Box(w.e.root, GridOf(cols, TrackList(), 200, 100));
  nodeID shown = w.Box(g, Sized(0, 10));
  nodeID hidden = w.Box(g, Sized(0, 10));
  w.e.n(hidden).flags |= kHidden;
  nodeID leaving = w.Box(g, Sized(0, 10));
  w.e.n(leaving).flags |= kLeaving;
  cstyle abs = Sized(5, 5);
  abs.Position = style::PositionMode::Absolute;
  w.Box(g, abs);
  // The group itself takes no cell; its child joins the grid's items. Having a group also switches
  // GridBegin to the other walk over the children, which has to pass over the hidden and leaving
  // ones just the same.
  nodeID grp = w.Group(g);
  nodeID in_group = w.Box(grp, Sized(0, 10));
  gridState st(&w.e);
  st.w = 200, st.h = 100;
  const gridlayout::Begun b = st.GridBegin(g);
  EXPECT_EQ(st.kids, (std::vector<nodeID>{shown, in_group}));
  EXPECT_TRUE(st.grids.back().hasOOF);
  st.GridEnd(g, b.base, true, {});
  EXPECT_TRUE(st.lastHasOOF);
}

TEST(GridContainer, OrdersAreStableAndPlaceFirst) {
  Win w;
  TrackList cols = List({Fx(50), Fx(50), Fx(50), Fx(50)});
  nodeID g = w.Box(w.e.root, GridOf(cols, TrackList(), 200, 100));
  // Sorted by order, with ties in document order, the children are 1, 3, 2, 0, so they get columns
  // 0, 50, 100 and 150.
  const int16_t orders[] = {2, 0, 1, 0};
  std::vector<nodeID> kids;
  for (int16_t o : orders) {
    cstyle s = Sized(0, 10);
    s.Order = o;
    kids.push_back(w.Box(g, s));
  }
  w.Lay();
  const float want[] = {150, 0, 100, 50};
  for (size_t i = 0; i < kids.size(); i++) EXPECT_EQ(w.N(kids[i]).x, want[i]) << i;
}

// Many children with arbitrary orders keep document order among equals.
TEST(GridContainer, ManyOrders) {
  // Wide enough for 3000 columns of one pixel, which puts the children in a single row, so x is
  // the child's place in the sorted sequence.
  Win w(4000, 300);
  TrackList cols = List({Fx(1)}, TrackRepeat::AutoFill);
  nodeID g = w.Box(w.e.root, GridOf(cols, TrackList(), 3000, 10));
  std::vector<nodeID> kids;
  for (int i = 0; i < 3000; i++) {
    cstyle s = Sized(0, 10);
    // Runs through -2, 2, 1, 0, -1 and repeats. The negative values check that the sort compares
    // signed orders, and the 600 children per value check its stability.
    s.Order = static_cast<int16_t>((i * 7919) % 5 - 2);
    kids.push_back(w.Box(g, s));
  }
  w.Lay();
  for (size_t i = 1; i < kids.size(); i++) {
    const int16_t a = w.e.style(kids[i - 1]).Order, b = w.e.style(kids[i]).Order;
    const float xa = w.N(kids[i - 1]).x, xb = w.N(kids[i]).x;
    if (a <= b) {
      EXPECT_LT(xa, xb) << i;
    } else {
      EXPECT_GT(xa, xb) << i;
    }
  }
}

// Measured or arranged in an indefinite width a grid is left to right and
// repeats its auto-fill track once.
TEST(GridContainer, IndefiniteWidth) {
  Win w;
  // Right to left on purpose: the horizontal scrolling makes the width indefinite, and then the
  // children must start at 0, not at the mirrored position.
  w.e.rtl = true;
  TrackList cols = List({Fx(50)}, TrackRepeat::AutoFill);
  cstyle gs = GridOf(cols, TrackList(), 200, 100);
  gs.Overflow = style::OverflowMode::ScrollX;
  nodeID g = w.Box(w.e.root, gs);
  nodeID a = w.Box(g, Sized(0, 10));
  nodeID b = w.Box(g, Sized(0, 10));
  EXPECT_EQ(w.e.measureWidths(g).first, 50);
  w.e.arrange(g, 200, 100);
  EXPECT_EQ(w.Rect(a), (std::vector<float>{0, 0, 50, 10}));
  // The two auto rows stretch over the box's 100.
  EXPECT_EQ(w.Rect(b), (std::vector<float>{0, 50, 50, 10}));
}

// A NaN track length counts 0, as every other length of the box model does: it
// must not carry NaN into the offsets of the tracks after it, where the boxes
// would all land at 0 on top of each other.
TEST(GridContainer, BrokenTrackLengths) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Track first;
    float want_x;  // of the third child
  };
  // The third child comes after the broken track and one of 50: 0 + 50 = 50, or 10 + 50 = 60 where
  // the length is valid and just the maximum is NaN.
  const Case kCases[] = {
      {"a NaN length counts 0", Fx(nan), 50},
      {"a NaN minimum counts 0", Track{TrackKind::Fixed, false, 0, nan}, 50},
      {"a NaN maximum is no maximum", Track{TrackKind::Fixed, false, 10, 0, nan}, 60},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID g = w.Box(w.e.root, GridOf(List({c.first, Fx(50), Fx(50)}), TrackList(), 300, 100));
    w.Box(g, Sized(0, 10));
    w.Box(g, Sized(0, 10));
    nodeID third = w.Box(g, Sized(0, 10));
    w.e.arrange(g, 300, 100);
    EXPECT_EQ(w.Rect(third)[0], c.want_x) << c.name;
    EXPECT_EQ(w.Rect(third)[2], 50) << c.name;
  }
}

TEST(GridContainer, ColumnContributions) {
  struct Case {
    const char* name;
    cstyle child;
    bool text;
    // Read off as the x of the second child, which starts where the first column ends, as there is
    // no gap.
    float want;  // the first auto column's width
  };
  cstyle margined = Sized(60, 0);
  margined.Margin = Sides(0, 0, 0, 10);
  cstyle padded{};
  padded.Padding = Sides(0, 8, 0, 8);
  // Margins are part of what a child adds to its column: 60 + 10 = 70. An empty child counts its
  // paddings, 8 + 8 = 16.
  const Case kCases[] = {
      {"a fixed width, margins not added", Sized(60, 0), false, 60},
      {"a fixed width with margins adds them", margined, false, 70},
      {"an empty automatic child is its padding", padded, false, 16},
      {"text at its max-content width", MonoText(10), true, 42.5f},
  };
  TrackList cols = List({AutoT(), AutoT()});
  for (const auto& c : kCases) {
    Win w;
    cstyle gs = GridOf(cols, TrackList(), 400, 100);
    // Packed to the start, which keeps the automatic columns from growing into the spare width of
    // 400 and hiding their content widths.
    gs.Justify = style::Alignment::Start;
    nodeID g = w.Box(w.e.root, gs);
    if (c.text) {
      w.Text(g, "aaaa aaaa", c.child);
    } else {
      w.Box(g, c.child);
    }
    nodeID second = w.Box(g, Sized(5, 5));
    w.Lay();
    EXPECT_EQ(w.N(second).x, c.want) << c.name;
  }
}

// Baseline-aligned texts of two sizes share the row's baseline; a wrapped text
// gives its row the height of its lines.
TEST(GridContainer, TextRows) {
  Win w;
  TrackList cols = List({Fx(50), Fx(50)});
  cstyle gs = GridOf(cols, TrackList(), 100, 0);
  gs.Align = style::Alignment::Baseline;
  nodeID g = w.Box(w.e.root, gs);
  nodeID small = w.Text(g, "ab", MonoText(10));
  nodeID big = w.Text(g, "ab", MonoText(20));
  nodeID wrapped = w.Text(g, "aaaa aaaa aaaa", MonoText(10));
  w.Lay();
  const float bs = w.e.baselineOf(small).first, bb = w.e.baselineOf(big).first;
  EXPECT_GT(bb, bs);
  // The larger text has the deeper baseline and stays at the top; the smaller one moves down by bb
  // - bs.
  EXPECT_EQ(w.N(small).y + bs, w.N(big).y + bb);
  EXPECT_EQ(w.N(big).y, 0);
  // The height of the text at its column's width of 50. Being more than one line, it shows that
  // the row was sized at that width and not from the unwrapped text.
  const float two_lines = w.e.heightAt(wrapped, 50, kUnbounded);
  EXPECT_GT(two_lines, w.N(small).h);
  EXPECT_EQ(w.N(wrapped).h, two_lines);
  EXPECT_EQ(w.N(wrapped).y, w.N(big).h);
}

TEST(GridContainer, OutOfFlowAndOverflowReports) {
  Win w;
  TrackList cols = List({Fx(100), Fx(100)});
  nodeID plain = w.Box(w.e.root, GridOf(cols, TrackList(), 200, 50));
  nodeID moving = w.Box(plain, Sized(0, 10));
  nodeID g = w.Box(w.e.root, GridOf(cols, TrackList(), 200, 50));
  nodeID leaf = w.Box(g, Sized(0, 10));
  cstyle abs = Sized(20, 20);
  abs.Position = style::PositionMode::Absolute;
  abs.Left = Px(5);
  nodeID a = w.Box(g, abs);
  w.Lay();
  // The absolute child takes no cell.
  EXPECT_EQ(w.Rect(leaf), (std::vector<float>{0, 0, 100, 10}));
  EXPECT_EQ(w.Rect(a), (std::vector<float>{5, 0, 20, 20}));
  EXPECT_TRUE(w.e.grid->lastHasOOF);

  // The grid's own leaves stay put while the absolute child moves, after
  // another grid reported no out-of-flow children.
  abs.Left = Px(30);
  w.Restyle(a, abs);
  // Makes |plain| lay out again in the same pass, so its report of no out-of-flow children
  // precedes that of |g| in the shared state.
  w.Restyle(moving, Sized(0, 20));
  w.Lay();
  EXPECT_EQ(w.Rect(a), (std::vector<float>{30, 0, 20, 20}));

  // A child past the container's box marks it as overflowing.
  EXPECT_FALSE(w.N(g).flags & kOverflows);
  // 300 in a box 200 wide: the right edge passes the container's, which is what sets the flag.
  w.Restyle(leaf, Sized(300, 10));
  w.Lay();
  EXPECT_TRUE(w.N(g).flags & kOverflows);
  EXPECT_TRUE(w.e.grid->lastOver);
}

// A grid inside a grid item shares the arrays; every frame gives back what it
// took.
TEST(GridContainer, NestedGrids) {
  Win w(800, 600);
  // The fractions halve the outer 400, so the inner grid repeats its 10 track 200 / 10 = 20 times.
  TrackList outer_cols = List({Fr(1), Fr(1)}), inner_cols = List({Fx(10)}, TrackRepeat::AutoFill);
  nodeID outer = w.Box(w.e.root, GridOf(outer_cols, TrackList(), 400, 0));
  nodeID inner = w.Box(outer, GridOf(inner_cols, TrackList(), 0, 0));
  std::vector<nodeID> cells;
  // Enough children to make the shared arrays grow while the outer grid's frame is still open,
  // which would break an outer layout that kept pointers into them.
  for (int i = 0; i < 300; i++) cells.push_back(w.Box(inner, Sized(0, 4)));
  nodeID right = w.Box(outer, Sized(0, 10));
  nodeID below = w.Box(outer, Sized(0, 10));
  w.Lay();
  // The inner grid gets 200 wide: 20 columns, 15 rows of 4.
  EXPECT_EQ(w.Rect(inner), (std::vector<float>{0, 0, 200, 60}));
  EXPECT_EQ(w.Rect(cells[21]), (std::vector<float>{10, 4, 10, 4}));
  EXPECT_EQ(w.Rect(right), (std::vector<float>{200, 0, 200, 10}));
  // The second row starts below the taller of the first row's items, the inner grid's 60, not the
  // 10 of its neighbour.
  EXPECT_EQ(w.Rect(below), (std::vector<float>{0, 60, 200, 10}));
  const gridState& gs = *w.e.grid;
  EXPECT_TRUE(gs.grids.empty());
  EXPECT_TRUE(gs.items.empty());
  EXPECT_TRUE(gs.kids.empty());
  EXPECT_TRUE(gs.tracks.empty());
  EXPECT_TRUE(gs.scratch.f.empty());
  EXPECT_TRUE(gs.scratch.boxes.empty());
}

// An item whose arrangement raises leaves the grid's arrays as they were, so
// the next layout starts clean.
// A widget that fails while it is measured.
class RaisingWidget : public Widget, public contentMeasurer {
 public:
  std::pair<float, float> measureContent(float, float) override { throw std::logic_error("measure"); }
};

// The failure comes while the child is measured, after GridBegin has pushed its frame and disarmed
// its own undo, so the arrays have to be emptied through GridEnd on the way out.
TEST(GridContainer, ARaisingItemEndsItsFrame) {
  Win w;
  TrackList cols = List({Fx(100), Fx(100)});
  nodeID g = w.Box(w.e.root, GridOf(cols, TrackList(), 200, 100));
  nodeID a = w.Box(g, Sized(0, 10));
  nodeID bad = w.Box(g, {});
  w.e.x(bad).widget = std::make_shared<RaisingWidget>();
  EXPECT_THROW(w.e.arrange(g, 200, 100), std::logic_error);
  const gridState& gs = *w.e.grid;
  EXPECT_TRUE(gs.grids.empty());
  EXPECT_TRUE(gs.items.empty() && gs.kids.empty() && gs.tracks.empty());
  EXPECT_TRUE(gs.scratch.f.empty() && gs.scratch.cs.empty() && gs.scratch.boxes.empty());
  // Without the failing child the same state must serve a normal layout; the mark keeps the grid
  // from being taken as already laid out.
  w.e.remove(bad);
  w.e.mark(g, kDirtyLayout);
  w.e.arrange(g, 200, 100);
  EXPECT_EQ(w.Rect(a), (std::vector<float>{0, 0, 100, 10}));
}

// Plain leaves are updated in place; the container repaints once when one moved
// and leaves that kept their box are not arranged again.
TEST(GridContainer, LeavesInPlace) {
  Win w;
  TrackList even = List({Fx(100), Fx(100)}), uneven = List({Fx(50), Fx(150)});
  nodeID g = w.Box(w.e.root, GridOf(even, TrackList(), 200, 100));
  nodeID a = w.Box(g, Sized(0, 10));
  nodeID b = w.Box(g, Sized(0, 10));
  w.Lay();
  // The steps share one window and depend on their order: the first changes the columns, the
  // second repeats them.
  struct Step {
    const char* name;
    const TrackList* cols;
    bool wantPaint;
    int64_t wantArranged;  // the container only, or it and its leaves
    float wantX;
  };
  // From 100/100 to 50/150 both leaves change their box, so the container and two leaves count 3.
  // Repeating 50/150 leaves the boxes equal, and the container alone is counted.
  const Step kSteps[] = {
      {"a moved leaf repaints the container", &uneven, true, 3, 50},
      {"nothing moved, nothing repainted", &uneven, false, 1, 50},
  };
  for (const auto& c : kSteps) {
    w.Restyle(g, GridOf(*c.cols, TrackList(), 200, 100));
    w.e.mark(g, kDirtyLayout);
    // Cleared so that the paint bits read below come from this arrange and not from earlier
    // layouts or the Restyle.
    for (nodeID id : {g, a, b}) w.e.n(id).dirty &= ~(kDirtyPaint | kPaintBelow);
    const int64_t before = w.e.stats.Arranged;
    w.e.arrange(g, 200, 100);
    EXPECT_EQ(bool(w.N(g).dirty & kDirtyPaint), c.wantPaint) << c.name;
    EXPECT_EQ(bool(w.N(b).dirty & kDirtyPaint), c.wantPaint) << c.name;
    EXPECT_EQ(w.e.stats.Arranged - before, c.wantArranged) << c.name;
    EXPECT_EQ(w.N(b).x, c.wantX) << c.name;
    EXPECT_TRUE(w.N(b).laid) << c.name;
  }
}

// Track lists make a grid only while grid layout is installed.
TEST(GridContainer, OnlyWithTheHook) {
  // The hook is global to the process, so the installed one is put back at the end for the tests
  // that follow.
  const gridlayout::LayoutFn installed = gridlayout::LayoutHook();
  TrackList cols = List({Fx(100), Fx(100)});
  for (bool hook : {true, false}) {
    gridlayout::SetLayoutHook(hook ? &gridlayout::layout : nullptr);
    Win w;
    nodeID g = w.Box(w.e.root, GridOf(cols, TrackList(), 200, 100));
    w.Box(g, Sized(0, 10));
    nodeID b = w.Box(g, Sized(0, 10));
    w.Lay();
    // With the hook the second child is in column two. Without it the track lists have no effect
    // and the boxes stack: full width 200, the second one below the first at y 10.
    EXPECT_EQ(w.Rect(b), hook ? (std::vector<float>{100, 0, 100, 10}) : (std::vector<float>{0, 10, 200, 10}))
        << hook;
  }
  gridlayout::SetLayoutHook(installed);
}

}  // namespace
}  // namespace vesk::ui
