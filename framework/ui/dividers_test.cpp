/*
 * Paints small trees through the real frame path and checks the fills that dividers leave in the
 * scene. Each test builds a container, sets a rule with Dividers, runs a frame and then picks the
 * line-coloured fills out with Lines, so expected values are device pixels after rounding. The
 * cases cover placement, scaling, children that are skipped, rules that draw nothing, stale
 * elements, virtual lists and the debug outline.
 */
#include "framework/ui/dividers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/style/options.h"
#include "framework/ui/paint_testing.h"
#include "framework/ui/virtual_list.h"

namespace vesk::ui {
namespace {

using testing::PaintWin;
using testing::Rgb;
using testing::Sized;

// Lines finds dividers by this exact colour, so nothing else in a test scene may use it.
const style::Color kLine = Rgb(200, 0, 0);

// The thin fills of the line colour, as device-pixel rectangles.
std::vector<scene::Rect> Lines(const scene::Scene& s) {
  std::vector<scene::Rect> out;
  for (const scene::Op& op : s.Ops) {
    // Alpha is not compared, so a line drawn fully transparent would still be found and fail the
    // alpha 0 case.
    if (op.Kind == scene::kOpFill && op.Color.R == 200 && op.Color.G == 0 && op.Color.B == 0) out.push_back(op.Rect);
  }
  return out;
}

struct Case {
  const char* name;
  bool wrap;
  int skip;  // child made collapsing (1) or absolute (2), -1 none
  // Index of the child that skip applies to; it has no effect while skip is -1.
  int which;
  float width, scale;
  // Expected rectangles in the order they are painted, since the test compares them by index.
  std::vector<scene::Rect> lines;
};

TEST(Dividers, LinesBetweenChildren) {
  // A row 200 × 60 with border 2, padding 4 and gap 10 holding three 40 × 20
  // children (a 100-wide row when it wraps).
  const Case kCases[] = {
      {"row of three", false, -1, 0, 1, 1, {{51, 2, 1, 56}, {101, 2, 1, 56}}},
      {"half a pixel still draws one", false, -1, 0, 0.5f, 1, {{51, 2, 1, 56}, {101, 2, 1, 56}}},
      {"scale 2", false, -1, 0, 0.5f, 2, {{102, 4, 1, 112}, {202, 4, 1, 112}}},
      {"collapsing child joins its neighbours", false, 1, 1, 1, 1, {{51, 2, 1, 56}}},
      {"absolute child gets no line", false, 2, 2, 1, 1, {{51, 2, 1, 56}}},
      {"wrapped children on other lines", true, -1, 0, 1, 1, {{51, 2, 1, 56}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PaintWin w(300, 100);
    w.e.scale = c.scale;
    // Of 106, border and padding take 12, leaving 94: two children and a gap need 90 and fit, a
    // third would need 140 and wraps.
    cstyle row = Sized(c.wrap ? 106 : 200, 60);
    row.Direction = style::Axis::Row;
    row.BorderWidth = 2;
    row.Padding = testing::All(4);
    row.Gap = 10;
    row.Wrap = c.wrap;
    const nodeID r = w.Box(w.e.root, row);
    for (int i = 0; i < 3; i++) {
      cstyle k = Sized(40, 20);
      // A collapsed child takes no room, so the third child moves up to x 56 and the single line
      // stays at 51, halfway from 46.
      if (i == c.which && c.skip == 1) k.Collapse = true;
      if (i == c.which && c.skip == 2) k.Position = style::PositionMode::Absolute;
      w.Box(r, k);
    }
    // The rule has to be set before the frame runs, because lines are made while painting.
    Dividers(Element(&w.e, r), Rule{c.width, kLine});
    w.Frame();
    const std::vector<scene::Rect> got = Lines(w.Painted());
    ASSERT_EQ(got.size(), c.lines.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].X, c.lines[i].X) << i;
      EXPECT_EQ(got[i].Y, c.lines[i].Y) << i;
      EXPECT_EQ(got[i].W, c.lines[i].W) << i;
      EXPECT_EQ(got[i].H, c.lines[i].H) << i;
    }
  }
}

// A child part way through its collapse or expansion is passed over, so its two neighbours share
// one line. At 150 ms the 100 ms expansion is over and both gaps have theirs.
TEST(Dividers, ChildInACollapseMotionGetsNoLineUntilWhole) {
  struct Case {
    const char* name;
    bool collapsing;
    int at_ms;  // into a linear collapse or expansion of 100 ms
    size_t lines;
  };
  const Case kCases[] = {
      {"collapsing halfway", true, 50, 1},
      {"expanding halfway", false, 50, 1},
      {"expanded at the end", false, 150, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PaintWin w(300, 100);
    cstyle row = Sized(200, 60);
    row.Direction = style::Axis::Row;
    row.Gap = 10;
    const nodeID r = w.Box(w.e.root, row);
    cstyle open = Sized(40, 20);
    cstyle shut = open;
    shut.Collapse = true;
    w.Box(r, Sized(40, 20));
    const nodeID item = w.Box(r, c.collapsing ? open : shut);
    w.Box(r, Sized(40, 20));
    Dividers(Element(&w.e, r), Rule{1, kLine});
    w.e.motion = &motionCode();
    w.Frame();
    const cstyle& from = c.collapsing ? open : shut;
    const cstyle& to = c.collapsing ? shut : open;
    w.AnimateStyle(item, from, to, std::chrono::milliseconds(100), std::chrono::milliseconds(c.at_ms));
    EXPECT_EQ(Lines(w.Painted()).size(), c.lines);
  }
}

TEST(Dividers, NothingDrawsWithoutWidthColourOrForGrids) {
  struct Case {
    const char* name;
    Rule rule;
  };
  // Each row meets a different condition: the width test, the alpha test on the resolved colour,
  // and the test for a colour being set.
  const Case kCases[] = {{"width 0", {0, kLine}}, {"alpha 0", {1, Rgb(200, 0, 0, 0)}}, {"unset colour", {1, {}}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PaintWin w(300, 100);
    cstyle row = Sized(200, 60);
    row.Direction = style::Axis::Row;
    const nodeID r = w.Box(w.e.root, row);
    w.Box(r, Sized(40, 20));
    w.Box(r, Sized(40, 20));
    Dividers(Element(&w.e, r), c.rule);
    w.Frame();
    EXPECT_TRUE(Lines(w.Painted()).empty());
  }
}

TEST(Dividers, NoDrawerUntilAskedAndStaleElementsAreLeftAlone) {
  PaintWin w;
  const nodeID r = w.Box(w.e.root, Sized(100, 50));
  EXPECT_EQ(w.e.rules, nullptr);
  Element el(&w.e, r);
  // Removing the node after the Element was made leaves el stale, so Dividers has to return before
  // it installs a drawer.
  w.e.remove(r);
  Dividers(el, Rule{1, kLine});
  EXPECT_EQ(w.e.rules, nullptr);
}

TEST(Dividers, VirtualListLinesUnderEveryRowButTheLast) {
  testing::TestHost host;
  engine e{&host};
  e.width = 200;
  e.height = 100;
  std::shared_ptr<virtualList<int, int>> v;
  Element list;
  e.mount([&] {
    // No border or padding, so the first row starts at 0 and a line runs the full 200 of the
    // engine's width.
    auto made = newVirtual<int, int>(style::Of(style::Height(100.0f), style::Gap(4.0f)), [](const int& i) { return i; });
    v = made.first;
    list = made.second;
    v->at = [](int i) { return i; };
    v->mount = [](virtualList<int, int>::row_t&) { Box().baseStyle({style::Height(20.0f)}); };
    // The rows and gaps add up to 68, which fits the height of 100, so all three rows can be on
    // screen and only the last lacks a line.
    v->setItems(3);
    Dividers(list, Rule{1, kLine});
  });
  e.frame(host.now());
  const std::vector<scene::Rect> got = Lines(e.prev);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Y, 22);  // 20 + half the gap
  EXPECT_EQ(got[1].Y, 46);
  EXPECT_EQ(got[0].W, 200);
}

TEST(Dividers, DebugOutlineDrawsTheBoxesOnce) {
  PaintWin w;
  cstyle outer = Sized(100, 60);
  outer.Padding = testing::All(5);
  const nodeID o = w.Box(w.e.root, outer);
  w.Box(o, Sized(20, 20));
  // An empty rule draws no line, but the call creates the rules record that the next statement
  // dereferences and installs the drawer that paints the outline.
  Dividers(Element(&w.e, o), Rule{});
  w.e.x(o).rules->debug = true;
  w.Frame();
  int outlines = 0;
  for (const scene::Op& op : w.Painted().Ops) {
    // The debug outline uses fills with a border and a transparent inside, which sets them apart
    // from ordinary boxes.
    if (op.Kind == scene::kOpFill && op.Border[0] > 0 && op.Color.A == 0) outlines++;
  }
  // The outer box and its content box, the child's box.
  EXPECT_EQ(outlines, 3);
}

}  // namespace
}  // namespace vesk::ui
