#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "framework/ui/layout_testing.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/spring.h"

namespace vesk::ui {
namespace {

using testing::All;
using testing::Editor;
using testing::FixedIcon;
using testing::MonoText;
using testing::Px;
using testing::RowStyle;
using testing::Sized;
using testing::Win;

// Content widths of containers by kind: fixed children summed from their
// metadata, gaps only between row children, wrap and scrolling minimums.
TEST(ContentWidths, PerContainerKind) {
  struct Case {
    const char* name;
    style::Axis dir;
    bool wrap;
    style::OverflowMode ov;
    float want_max, want_min;
  };
  const Case kCases[] = {
      {"row", style::Axis::Row, false, {}, 208, 208},
      {"wrapped row", style::Axis::Row, true, {}, 208, 78},
      {"column ignores gaps", style::Axis::Column, false, {}, 78, 78},
      {"scrolling row", style::Axis::Row, false, style::OverflowMode(3), 208, 8},
      {"clipping column still has a minimum", style::Axis::Column, false, style::OverflowMode(2), 78,
       78},
  };
  for (const auto& c : kCases) {
    Win w;
    cstyle s{};
    s.Direction = c.dir;
    s.Wrap = c.wrap;
    s.Overflow = c.ov;
    s.Gap = 10;
    s.Padding = All(4);
    nodeID box = w.Box(w.e.root, s);
    for (float kw : {50, 60, 70}) w.Box(box, Sized(kw, 10));
    auto [mx, mn] = w.e.contentWidths(box);
    EXPECT_EQ(mx, c.want_max) << c.name;
    EXPECT_EQ(mn, c.want_min) << c.name;
  }
}

// Rule b of the contributions: bases, growth, margins and collapse in a row.
TEST(ContentWidths, FlexChildContributions) {
  struct Case {
    const char* name;
    float grow, basis;
    bool no_shrink, collapse;
    float margin;
    float want_max, want_min;
  };
  // The child is a column of a 300-wide and a 40-wide box: (300, 300).
  const Case kCases[] = {
      {"growing without basis: full widths", 1, 0, false, false, 0, 300, 300},
      {"basis below content, automatic minimum wins", 0, 100, false, false, 0, 300, 300},
      {"margins are added", 0, 0, false, false, 6, 312, 312},
      {"collapsed contributes nothing", 0, 0, false, true, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID row = w.Box(w.e.root, RowStyle());
    cstyle ks{};
    ks.Grow = c.grow;
    if (c.basis) ks.Basis = Px(c.basis);
    ks.NoShrink = c.no_shrink;
    ks.Collapse = c.collapse;
    if (c.margin) ks.Margin = All(c.margin);
    nodeID kid = w.Box(row, ks);
    w.Box(kid, Sized(300, 10));
    w.Box(kid, Sized(40, 10));
    auto [mx, mn] = w.e.contentWidths(row);
    EXPECT_EQ(mx, c.want_max) << c.name;
    EXPECT_EQ(mn, c.want_min) << c.name;
  }
}

// A row child collapsing or expanding under motion contributes the fraction
// its animation has reached of its widths and of the gap before it, whether
// the row holds it directly or through a group.
TEST(ContentWidths, CollapseInMotionCountsItsFraction) {
  struct Case {
    const char* name;
    bool grouped, collapsing;
    int at_ms;  // into a linear collapse or expansion of 100 ms
    float want;
  };
  // A 60-wide box, a gap of 10 and the 100-wide collapsing box.
  const Case kCases[] = {
      {"collapsing halfway", false, true, 50, 115},
      {"expanding halfway", false, false, 50, 115},
      {"collapsed at the end", false, true, 150, 60},
      {"expanded at the end", false, false, 150, 170},
      {"collapsing halfway in a group", true, true, 50, 115},
      {"expanding halfway in a group", true, false, 50, 115},
  };
  for (const auto& c : kCases) {
    Win w;
    cstyle rs = RowStyle();
    rs.Gap = 10;
    nodeID row = w.Box(w.e.root, rs);
    const nodeID holder = c.grouped ? w.Group(row) : row;
    w.Box(holder, Sized(60, 10));
    const cstyle open = Sized(100, 10);
    cstyle shut = open;
    shut.Collapse = true;
    nodeID kid = w.Box(holder, c.collapsing ? open : shut);
    w.e.motion = &motionCode();
    w.e.frame(w.host.now());
    const cstyle& from = c.collapsing ? open : shut;
    const cstyle& to = c.collapsing ? shut : open;
    w.AnimateStyle(kid, from, to, std::chrono::milliseconds(100), std::chrono::milliseconds(c.at_ms));
    auto [mx, mn] = w.e.contentWidths(row);
    EXPECT_EQ(mx, c.want) << c.name;
    EXPECT_EQ(mn, c.want) << c.name;
  }
}

// A basis below the child's content with an automatic minimum that allows it:
// the child's min-content is small (a wrapping text), so the basis caps both.
TEST(ContentWidths, BasisCapsAShrinkableChild) {
  struct Case {
    bool no_shrink;
    float basis, want_max, want_min;
  };
  // Text "aaaa bbbb cccc" at size 10: max 65 (12 letters, two spaces), min 20.
  const Case kCases[] = {{false, 40, 40, 20}, {true, 40, 40, 40}, {false, 100, 65, 20}, {true, 100, 100, 100}};
  for (const auto& c : kCases) {
    Win w;
    nodeID row = w.Box(w.e.root, RowStyle());
    cstyle ks = MonoText(10);
    ks.Basis = Px(c.basis);
    ks.NoShrink = c.no_shrink;
    nodeID kid = w.Box(row, ks);
    w.Text(kid, "aaaa bbbb cccc");
    auto [mx, mn] = w.e.contentWidths(row);
    EXPECT_EQ(mx, c.want_max) << c.basis << " " << c.no_shrink;
    EXPECT_EQ(mn, c.want_min) << c.basis << " " << c.no_shrink;
  }
}

TEST(ContentWidths, TextAndWidgets) {
  struct Case {
    const char* name;
    bool no_wrap, single;
    float want_max, want_min;
  };
  // "ab cde" in Vesk Mono 10: 5 letters of 5 and a space of 2.5; edges 3 + 3.
  const Case kCases[] = {
      {"wrapping: the wider word", false, false, 33.5f, 21},
      {"no wrap: min equals max", true, false, 33.5f, 33.5f},
      {"single line: the edges", false, true, 33.5f, 6},
  };
  for (const auto& c : kCases) {
    Win w;
    cstyle s = MonoText(10);
    s.NoWrap = c.no_wrap;
    s.MarkSet(104);
    s.SingleLine = c.single;
    s.MarkSet(105);
    s.Padding = testing::Sides(0, 3, 0, 3);
    nodeID t = w.Text(w.e.root, "ab cde", s);
    auto [mx, mn] = w.e.contentWidths(t);
    EXPECT_FLOAT_EQ(mx, c.want_max) << c.name;
    EXPECT_FLOAT_EQ(mn, c.want_min) << c.name;
  }

  Win w;
  cstyle pad{};
  pad.Padding = All(2);
  nodeID icon = w.Box(w.e.root, pad);
  w.e.x(icon).widget = std::make_shared<FixedIcon>(16, 16);
  nodeID editor = w.Box(w.e.root, pad);
  w.e.x(editor).widget = std::make_shared<Editor>(120, 14);
  EXPECT_EQ(w.e.contentWidths(icon), (std::pair<float, float>{20, 20}));
  EXPECT_EQ(w.e.contentWidths(editor), (std::pair<float, float>{124, 4}));
}

// A box with an aspect ratio and a fixed height but no width is as wide as the
// height makes it wherever it is measured, not only where fitWidthIn sizes it:
// a row used to lay it out at its edges, so it vanished.
TEST(ContentWidths, AspectRatioBoxIsWideAsItsHeightMakesIt) {
  struct Case {
    const char* name;
    style::Axis dir;
    float row_w;  // 0: the container is as wide as its content
    float want_w;
  };
  const Case kCases[] = {
      {"in a row of fixed width", style::Axis::Row, 300, 80},
      {"in a row as wide as its content", style::Axis::Row, 0, 80},
      {"in a column", style::Axis::Column, 300, 80},
  };
  for (const auto& c : kCases) {
    Win w;
    cstyle outer{};
    outer.Align = style::Alignment::Start;
    nodeID holder = w.Box(w.e.root, outer);
    cstyle box{};
    box.Direction = c.dir;
    box.Align = style::Alignment::Start;
    box.AlignContent = style::Alignment::Start;
    if (c.row_w) box.Width = Px(c.row_w);
    nodeID parent = w.Box(holder, box);
    cstyle ks{};
    ks.Height = Px(40);
    ks.AspectRatio = 2;
    nodeID kid = w.Box(parent, ks);
    w.Lay();
    EXPECT_EQ(w.Rect(kid), (std::vector<float>{0, 0, c.want_w, 40})) << c.name;
    EXPECT_EQ(w.e.contentWidths(kid), (std::pair<float, float>{80, 80})) << c.name;
    if (!c.row_w) {
      EXPECT_EQ(w.N(parent).w, c.want_w) << c.name;
    }
  }
}

TEST(ContentWidths, CachedUntilMarked) {
  Win w;
  nodeID row = w.Box(w.e.root, RowStyle());
  nodeID a = w.Box(row);
  nodeID leaf = w.Box(a, Sized(30, 5));
  nodeID b = w.Box(row);
  w.Box(b, Sized(20, 5));
  w.e.contentWidths(row);
  const auto measured = w.e.stats.Measured;
  EXPECT_EQ(w.e.contentWidths(row).first, 50);
  EXPECT_EQ(w.e.stats.Measured, measured);
  // Marking a leaf drops its ancestors' caches but not its siblings'.
  w.Restyle(leaf, Sized(60, 5));
  EXPECT_EQ(w.N(row).ipass, 0u);
  EXPECT_NE(w.N(b).ipass, 0u);
  EXPECT_EQ(w.e.contentWidths(row).first, 80);
  EXPECT_EQ(w.e.stats.Measured, measured + 2);  // row and a, not b
}

TEST(SizeBounds, WidthInAvailable) {
  struct Case {
    const char* name;
    style::Length width, min, max;
    float aspect, height, avail, want;
  };
  // The node holds a wrapped row of boxes 80, 80, 80 and 60 wide: max-content
  // 300, min-content 80.
  const Case kCases[] = {
      {"fit-content, room for some", testing::kFitContent, {}, {}, 0, 0, 150, 150},
      {"fit-content, less than min", testing::kFitContent, {}, {}, 0, 0, 50, 80},
      {"fit-content, unbounded", testing::kFitContent, {}, {}, 0, 0, 1e30f, 300},
      {"max-content", testing::kMaxContent, {}, {}, 0, 0, 50, 300},
      {"min-content", testing::kMinContent, {}, {}, 0, 0, 500, 80},
      {"shrink to fit", {}, {}, {}, 0, 0, 120, 120},
      {"percent of an unbounded basis: by content", testing::Pct(50), {}, {}, 0, 0, 1e30f, 300},
      {"max-content as a bound", {}, {}, testing::kMaxContent, 0, 0, 500, 300},
      {"the minimum wins", Px(150), Px(200), Px(100), 0, 0, 500, 200},
      {"aspect ratio from the height", {}, {}, {}, 2, 40, 500, 80},
  };
  for (const auto& c : kCases) {
    Win w;
    cstyle s{};
    s.Width = c.width;
    s.MinWidth = c.min;
    s.MaxWidth = c.max;
    s.AspectRatio = c.aspect;
    if (c.height) s.Height = Px(c.height);
    nodeID box = w.Box(w.e.root, s);
    cstyle wrap = RowStyle();
    wrap.Wrap = true;
    nodeID inner = w.Box(box, wrap);
    for (float kw : {80, 80, 80, 60}) w.Box(inner, Sized(kw, 10));
    EXPECT_EQ(w.e.fitWidthIn(box, c.avail, c.avail), c.want) << c.name;
  }
}

// A measured widget gets the available width less its edges, limited by its
// MaxWidth, and its height follows the width it got.
TEST(SizeBounds, MeasuredWidget) {
  struct Case {
    const char* name;
    style::Length max;
    float avail, want_w, want_h;
  };
  // Natural width 120; narrower than that it takes two lines of 14.
  const Case kCases[] = {
      {"room for its natural width", {}, 500, 124, 18},
      {"limited by the space", {}, 60, 60, 32},
      {"limited by MaxWidth", Px(80), 500, 80, 32},
      {"unbounded space", {}, 1e30f, 124, 18},
  };
  for (const auto& c : kCases) {
    Win w;
    cstyle s{};
    s.MaxWidth = c.max;
    s.Padding = All(2);
    nodeID ed = w.Box(w.e.root, s);
    w.e.x(ed).widget = std::make_shared<Editor>(120, 14);
    auto [mw, mh] = w.e.measure(ed, c.avail, 1e30f);
    EXPECT_EQ(mw, c.want_w) << c.name;
    EXPECT_EQ(mh, c.want_h) << c.name;
  }
}

TEST(SizeBounds, HeightBoundsWithKeywords) {
  Win w;
  cstyle s{};
  s.MaxHeight = testing::kMaxContent;
  s.Padding = All(5);
  nodeID box = w.Box(w.e.root, s);
  w.Box(box, Sized(10, 30));
  w.Box(box, Sized(10, 20));
  EXPECT_EQ(w.e.clampHFor(box, w.e.style(box), 500, 100, 1e30f), 60);  // 30 + 20 + edges
  EXPECT_EQ(w.e.clampHFor(box, w.e.style(box), 2, 100, 1e30f), 10);    // floored at the edges
  EXPECT_EQ(w.e.heightAt(box, 100, 1e30f), 60);
}

TEST(Baselines, FromTextAndChildren) {
  Win w;
  cstyle row = RowStyle();
  row.Align = style::Alignment::Baseline;
  nodeID r = w.Box(w.e.root, row);
  cstyle top{};
  top.Padding = testing::Sides(7, 0, 0, 0);
  nodeID a = w.Box(r, Sized(10, 50));
  nodeID holder = w.Box(r, top);
  nodeID t = w.Text(holder, "ab", MonoText(10));
  w.e.n(holder).y = 20;
  w.e.n(a).y = 0;
  w.e.n(a).h = 50;
  auto [tb, tf] = w.e.baselineOf(t);
  ASSERT_TRUE(tf);
  EXPECT_GT(tb, 5);
  EXPECT_LT(tb, 11);
  // The first child has no baseline of its own: its height stands in.
  auto [rb, rf] = w.e.baselineOf(r);
  EXPECT_TRUE(rf);
  EXPECT_EQ(rb, 50);
  // A widget that only measures has no baseline.
  w.e.x(a).widget = std::make_shared<Editor>(10, 10);
  EXPECT_FALSE(w.e.baselineOf(a).second);
}

TEST(DirtyChain, ClearAndRestore) {
  Win w;
  nodeID a = w.Box(w.e.root);
  nodeID b = w.Box(a);
  nodeID c = w.Box(b);
  w.Lay();
  w.e.mark(c, kDirtyLayout);
  ASSERT_EQ(w.N(a).dirtyKid, b);
  w.e.clearDirtyChain(a, c);
  EXPECT_EQ(w.N(a).dirty & kLayoutBelow, 0u);
  EXPECT_EQ(w.N(b).dirty & (kDirtyLayout | kLayoutBelow), 0u);
  EXPECT_EQ(w.N(c).dirty & kDirtyLayout, kDirtyLayout);  // the start keeps its own
  w.e.restoreDirtyChain(a, c);
  EXPECT_TRUE(w.N(a).dirty & kLayoutBelow);
  EXPECT_EQ(w.N(a).dirtyKid, b);
  EXPECT_EQ(w.N(b).dirtyKid, c);
  // Restoring onto a box that already names another child: several are dirty.
  w.e.n(a).dirtyKid = c;
  w.e.restoreDirtyChain(a, c);
  EXPECT_EQ(w.N(a).dirtyKid, kManyKids);
}

TEST(Fitter, ReportsOnlyChanges) {
  Win w(300, 200);
  nodeID box = w.Box(w.e.root, Sized(120, 40));
  (void)box;
  w.Lay();
  std::vector<std::pair<double, double>> told;
  double min_w = 0, max_w = 0;
  fitter f(&w.e, [&] { return std::pair{min_w, max_w}; }, [&](double a, double b) { told.push_back({a, b}); });
  f.measure();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], (std::pair<double, double>{120, 40}));
  f.measure();  // nothing moved
  EXPECT_EQ(told.size(), 1u);
  min_w = 200;
  w.e.moved++;
  f.measure();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].first, 200);
  // The window answers the report with a resize; a measurement equal to the
  // report before is not sent again.
  min_w = 0;
  w.e.width = 200;
  w.e.moved++;
  f.measure();
  EXPECT_EQ(told.size(), 2u);
}

// Under a window zoom the bounds come in window units and the report goes back
// in them, while the content is measured in the dips the engine lays out in.
TEST(Fitter, ZoomedWindowReportsInWindowUnits) {
  struct Case {
    const char* name;
    double min_w, max_w;
    std::pair<double, double> want;
  };
  const Case kCases[] = {
      {"natural width", 0, 0, {240, 80}},
      {"minimum in window units", 300, 0, {300, 80}},
      {"maximum in window units", 0, 200, {200, 80}},
  };
  for (const auto& c : kCases) {
    Win w(300, 200);
    w.e.zoom = std::make_unique<zoomState>();
    w.e.zoom->z = 2;
    w.Box(w.e.root, Sized(120, 40));
    w.Lay();
    std::vector<std::pair<double, double>> told;
    fitter f(&w.e, [&] { return std::pair{c.min_w, c.max_w}; }, [&](double a, double b) { told.push_back({a, b}); });
    f.measure();
    ASSERT_EQ(told.size(), 1u) << c.name;
    EXPECT_EQ(told[0], c.want) << c.name;
  }
}

}  // namespace
}  // namespace vesk::ui
