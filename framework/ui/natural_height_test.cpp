#include <gtest/gtest.h>

#include "framework/ui/layout_testing.h"

namespace vesk::ui {
namespace {

using testing::All;
using testing::MonoText;
using testing::Pct;
using testing::Px;
using testing::RowStyle;
using testing::Sized;
using testing::Win;

std::pair<bool, float> natural(Win& w, nodeID id, float width, float base = 1e30f) {
  return w.e.naturalHeightConst(id, w.e.style(id), w.e.metaOf(id), width, base);
}

TEST(NaturalHeight, FromStyleWithoutMeasuring) {
  struct Case {
    const char* name;
    cstyle s;
    float base;
    bool constant;
    float want;
  };
  cstyle fixed = Sized(0, 40);
  fixed.Padding = All(30);
  cstyle pct{};
  pct.Height = Pct(25);
  cstyle aspect{};
  aspect.AspectRatio = 4;
  cstyle empty{};
  empty.Padding = testing::Sides(3, 0, 5, 0);
  const Case kCases[] = {
      {"fixed height raised to the edges", fixed, 1e30f, true, 60},
      {"percentage of a bounded base", pct, 200, true, 50},
      {"aspect ratio", aspect, 1e30f, false, 50},
      {"empty box: its edges", empty, 1e30f, true, 8},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID id = w.Box(w.e.root, c.s);
    const auto measured = w.e.stats.Measured;
    EXPECT_EQ(natural(w, id, 200, c.base), (std::pair<bool, float>{c.constant, c.want})) << c.name;
    EXPECT_EQ(w.e.stats.Measured, measured) << c.name;
    EXPECT_EQ(w.N(id).hpass, 0u) << c.name;
  }
}

TEST(NaturalHeight, TwoCaches) {
  Win w;
  nodeID t = w.Text(w.e.root, "aaaa bbbb cccc", MonoText(10));
  const auto m0 = w.e.stats.Measured;
  auto wide = natural(w, t, 200);
  EXPECT_FALSE(wide.first);  // a wrapping text depends on its width
  auto narrow = natural(w, t, 30);
  EXPECT_GT(narrow.second, wide.second);
  auto again = natural(w, t, 200);
  EXPECT_EQ(again.second, wide.second);
  EXPECT_EQ(w.e.stats.Measured, m0 + 2);  // the third answer came from the second cache
  // Marking the node drops both caches.
  w.e.mark(t, kDirtyLayout);
  EXPECT_EQ(w.e.altHeight.count(t), 0u);
  natural(w, t, 200);
  EXPECT_EQ(w.e.stats.Measured, m0 + 3);
}

// A change below a child reaches both caches of every ancestor: a box measured
// at two widths (a flex item is, at the available and at its final width) once
// answered the width of its older measurement with the height from before the
// change.
TEST(NaturalHeight, ChangeInsideDropsTheSecondCacheOfAncestors) {
  Win w;
  nodeID box = w.Box(w.e.root);
  nodeID inner = w.Box(box);
  w.Text(inner, "aaaa bbbb cccc", MonoText(10));
  const float wide = natural(w, box, 200).second;
  const float narrow = natural(w, box, 30).second;
  ASSERT_GT(narrow, wide);
  w.Box(inner, Sized(10, 30));
  EXPECT_EQ(natural(w, box, 200).second, wide + 30);
  EXPECT_EQ(natural(w, box, 30).second, narrow + 30);
}

TEST(NaturalHeight, ConstantTextAnswersAnyWidth) {
  Win w;
  cstyle s = MonoText(10);
  s.SingleLine = true;
  s.MarkSet(105);
  nodeID t = w.Text(w.e.root, "aaaa bbbb cccc", s);
  auto a = natural(w, t, 200);
  EXPECT_TRUE(a.first);
  const auto m = w.e.stats.Measured;
  EXPECT_EQ(natural(w, t, 20), a);
  EXPECT_EQ(w.e.stats.Measured, m);
}

TEST(NaturalHeight, PercentOfUnboundedIsMeasured) {
  Win w;
  cstyle s{};
  s.Height = Pct(50);
  nodeID box = w.Box(w.e.root, s);
  w.Box(box, Sized(10, 30));
  EXPECT_EQ(natural(w, box, 100).second, 30);
}

TEST(FastContentHeight, ColumnsAndRows) {
  struct Case {
    const char* name;
    bool row;
    std::vector<cstyle> kids;
    bool handled, constant;
    float want;
  };
  cstyle collapse = Sized(10, 10);
  collapse.Collapse = true;
  cstyle margin = Sized(10, 10);
  margin.Margin = testing::Sides(3, 0, 4, 0);
  cstyle basis{};
  basis.Basis = Px(25);
  cstyle absolute = Sized(10, 500);
  absolute.Position = style::PositionMode::Absolute;
  cstyle aspect{};
  aspect.AspectRatio = 1;
  const Case kCases[] = {
      {"column sums with gaps", false, {Sized(10, 10), Sized(10, 20)}, true, true, 35},
      {"column margins", false, {margin, Sized(10, 20)}, true, true, 42},
      {"column basis", false, {basis}, true, true, 25},
      {"out-of-flow children take no space", false, {Sized(10, 10), absolute}, true, true, 10},
      {"collapse declines", false, {collapse}, false, false, 0},
      {"row: the tallest", true, {Sized(10, 10), Sized(10, 20), margin}, true, true, 20},
      {"row with an aspect ratio declines", true, {aspect}, false, false, 0},
  };
  for (const auto& c : kCases) {
    Win w;
    cstyle bs = c.row ? RowStyle() : cstyle{};
    bs.Gap = 5;
    nodeID box = w.Box(w.e.root, bs);
    for (const auto& k : c.kids) w.Box(box, k);
    heightResult r = w.e.contentHeightFast(box, w.e.metaOf(box), 100);
    EXPECT_EQ(r.handled, c.handled) << c.name;
    if (!r.handled) continue;
    EXPECT_EQ(r.constant, c.constant) << c.name;
    EXPECT_EQ(r.h, c.want) << c.name;
  }
}

// A column child whose height is bounded by its content (a content keyword as
// its minimum or maximum) is as tall as its content at the width it gets: the
// column's height was once cached as constant and answered every later width,
// so a narrowed window kept the height of the wide one.
TEST(FastContentHeight, ColumnChildBoundedByItsContentDependsOnTheWidth) {
  struct Case {
    const char* name;
    style::Length height, min, max;
  };
  const Case kCases[] = {
      {"fixed height raised to its content", Px(5), testing::kMaxContent, {}},
      {"fixed height cut to its content", Px(500), {}, testing::kMinContent},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID col = w.Box(w.e.root);
    cstyle ks{};
    ks.Height = c.height;
    ks.MinHeight = c.min;
    ks.MaxHeight = c.max;
    nodeID kid = w.Box(col, ks);
    w.Text(kid, "aaaa bbbb cccc", MonoText(10));
    const auto [wide_const, wide] = natural(w, col, 200);
    EXPECT_FALSE(wide_const) << c.name;
    EXPECT_EQ(wide, 11) << c.name;
    EXPECT_EQ(natural(w, col, 30).second, 33) << c.name;
  }
}

// A wrapping text in a row has no height at an unbounded width that holds at its
// final width: the general layout must measure it.
TEST(FastContentHeight, RowWithWrappingTextDeclines) {
  Win w;
  nodeID row = w.Box(w.e.root, RowStyle());
  w.Text(row, "aaaa bbbb", MonoText(10));
  EXPECT_FALSE(w.e.contentHeightFast(row, w.e.metaOf(row), 100).handled);
  cstyle nw = MonoText(10);
  nw.NoWrap = true;
  nw.MarkSet(104);
  Win w2;
  nodeID row2 = w2.Box(w2.e.root, RowStyle());
  w2.Text(row2, "aaaa bbbb", nw);
  heightResult r = w2.e.contentHeightFast(row2, w2.e.metaOf(row2), 100);
  EXPECT_TRUE(r.handled && r.constant);
  EXPECT_GT(r.h, 0);
}

// Laying text out: a column of two texts takes their real heights, and a second
// layout of the clean tree shapes and measures nothing.
TEST(TextLayout, ColumnOfTexts) {
  Win w(60, 300);
  nodeID col = w.Box(w.e.root, MonoText(10));
  nodeID a = w.Text(col, "aaaa bbbb cccc");
  nodeID b = w.Text(col, "dd");
  w.Lay();
  EXPECT_EQ(w.N(a).w, 60);
  EXPECT_GT(w.N(a).h, w.N(b).h);  // wrapped onto two lines at 60
  EXPECT_EQ(w.N(b).y, w.N(a).h);
  const auto shaped = w.e.stats.Shaped, measured = w.e.stats.Measured;
  w.Lay();
  EXPECT_EQ(w.e.stats.Shaped, shaped);
  EXPECT_EQ(w.e.stats.Measured, measured);
  // Changed text is shaped again once marked.
  w.e.texts[b] = "dd dd dd dd dd dd";
  w.e.mark(b, kDirtyLayout | kDirtyText);
  w.Lay();
  EXPECT_GT(w.e.stats.Shaped, shaped);
  EXPECT_EQ(w.N(b).h, w.N(a).h);  // two lines now
}

}  // namespace
}  // namespace vesk::ui
