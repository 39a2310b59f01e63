/*
 * Builds small node trees, lays them out and compares rectangles, flags and caches with values
 * worked out by hand. The tests reach straight into engine state, setting flags, insets or cache
 * stamps to isolate one condition, so the point at which they do so, before or after Lay, matters.
 * Tables hold the cases that differ in style alone, and the scenarios that need several layouts
 * have tests of their own. The last part adds a widget that dirties another node in the middle of
 * a layout.
 */
#include <gtest/gtest.h>

#include "framework/ui/layout_testing.h"

namespace vesk::ui {
namespace {

using testing::All;
using testing::MonoText;
using testing::Pct;
using testing::Px;
using testing::Sides;
using testing::Sized;
using testing::Win;

constexpr float kAuto = style::kAutoMargin;

cstyle Stack(float w, float h) {
  cstyle s = Sized(w, h);
  s.Direction = style::Axis::Stack;
  return s;
}

// Expected values are x, y, width and height relative to the box, which is 200 by 100 in each
// case.
TEST(Stack, AlignsEachChildInTheWholeBox) {
  struct Case {
    const char* name;
    bool rtl;
    cstyle box, kid;
    std::vector<float> want;
  };
  cstyle end = Sized(50, 20);
  end.JustifySelf = style::Alignment(3);
  // The width is left unset because a set one wins over stretch; the result is the full 200.
  cstyle stretch{};
  stretch.JustifySelf = style::Alignment::Stretch;
  stretch.Height = Px(20);
  cstyle centred = Sized(50, 20);
  // The free 150 is split between the two auto margins, which gives x 75.
  centred.Margin = Sides(0, kAuto, 0, kAuto);
  cstyle bottom = Sized(50, 20);
  bottom.AlignSelf = style::Alignment(3);
  // Sides takes top, right, bottom, left. The end position is 100 - 20 - 5 = 75, so the margin
  // stays between the child and the bottom edge.
  bottom.Margin = Sides(0, 0, 5, 0);
  // Lengths of 0 act as unset here: stretch gives 200 - 20 = 180 by 100 - 20 = 80 inside the
  // margins.
  cstyle both = Sized(0, 0);
  both.Margin = All(10);
  cstyle middle = Sized(40, 40);
  cstyle box_centre = Stack(200, 100);
  // The child has no alignment of its own and takes the box's: (200 - 40) / 2 = 80 across and (100
  // - 40) / 2 = 30 down.
  box_centre.Justify = style::Alignment::Center;
  box_centre.Align = style::Alignment::Center;
  const Case kCases[] = {
      {"end, left to right", false, Stack(200, 100), end, {150, 0, 50, 20}},
      {"end, right to left", true, Stack(200, 100), end, {0, 0, 50, 20}},
      {"start in right to left sits at the right", true, Stack(200, 100), Sized(50, 20), {150, 0, 50, 20}},
      {"stretch without a width", false, Stack(200, 100), stretch, {0, 0, 200, 20}},
      {"both horizontal margins auto", false, Stack(200, 100), centred, {75, 0, 50, 20}},
      {"end on the vertical axis with a margin", false, Stack(200, 100), bottom, {0, 75, 50, 20}},
      {"stretch both ways inside margins", false, Stack(200, 100), both, {10, 10, 180, 80}},
      {"the box's own alignment", false, box_centre, middle, {80, 30, 40, 40}},
  };
  for (const auto& c : kCases) {
    Win w;
    w.e.rtl = c.rtl;
    nodeID box = w.Box(w.e.root, c.box);
    nodeID kid = w.Box(box, c.kid);
    w.Lay();
    EXPECT_EQ(w.Rect(kid), c.want) << c.name;
    // The stack must cut its entries off the shared buffer again; leftovers would pile up from one
    // layout to the next.
    EXPECT_TRUE(w.e.kidsBuf.empty()) << c.name;
  }
}

// A content keyword bound of a child's height measures its content at the
// width the child takes, also when that width comes from its content.
TEST(Stack, HeightBoundsMeasureAtTheChildsWidth) {
  struct Case {
    const char* name;
    style::Length height, min_h, max_h;
    float want_h;
  };
  // At the right width the text is one line of 11. So the stretched 20 already meets its minimum,
  // the fixed 5 rises to 11, and the maximum cuts 20 down to 11.
  const Case kCases[] = {
      {"stretched with a min-content minimum", {}, testing::kMinContent, {}, 20},
      {"a fixed height raised to min-content", Px(5), testing::kMinContent, {}, 11},
      {"stretched with a max-content maximum", {}, {}, testing::kMaxContent, 11},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID box = w.Box(w.e.root, Stack(200, 20));
    cstyle ks{};
    // Centring keeps the width open, so it comes from the text: 65 in a box of 200 starts at (200
    // - 65) / 2 = 67.5.
    ks.JustifySelf = style::Alignment::Center;
    ks.Height = c.height;
    ks.MinHeight = c.min_h;
    ks.MaxHeight = c.max_h;
    nodeID kid = w.Box(box, ks);
    // 65 wide on one line, 11 high; a word a line when squeezed to nothing.
    w.Text(kid, "aaaa bbbb cccc", MonoText(10));
    w.Lay();
    EXPECT_EQ(w.Rect(kid), (std::vector<float>{67.5f, 0, 65, c.want_h})) << c.name;
  }
}

// The margined child needs 100 + 10 + 10 = 120, which beats the 80 of its sibling. The absolute
// child is 500 high and must not count.
TEST(Stack, ContentSizeIsTheLargestChild) {
  Win w;
  cstyle st{};
  st.Direction = style::Axis::Stack;
  st.Width = Px(200);
  nodeID box = w.Box(w.e.root, st);
  w.Box(box, Sized(30, 80));
  cstyle margined = Sized(20, 100);
  margined.Margin = Sides(10, 0, 10, 0);
  w.Box(box, margined);
  cstyle abs = Sized(10, 500);
  abs.Position = style::PositionMode::Absolute;
  w.Box(box, abs);
  w.Lay();
  EXPECT_EQ(w.N(box).h, 120);
  // A measuring call with open height. It still reports the absolute child through outOfFlow, and
  // inner stays 0 because only a commit fills it in.
  flexResult r = w.e.layoutStack(box, w.e.style(box), false, false, true, 200, kUnbounded, 0, 0);
  EXPECT_TRUE(r.outOfFlow);
  EXPECT_EQ(r.h, 120);
  EXPECT_EQ(r.inner, 0);
}

TEST(TightBoundary, Conditions) {
  struct Case {
    const char* name;
    cstyle parent, box;
    double bottom_inset;
    bool want;
  };
  cstyle col = Sized(300, 300);
  cstyle base_parent = col;
  base_parent.Direction = style::Axis::Row;
  base_parent.Align = style::Alignment::Baseline;
  // The style is taken by value, so each case alters its own copy and the shared one stays as it
  // was.
  auto with = [](cstyle s, auto f) {
    f(s);
    return s;
  };
  const cstyle fixed = Sized(100, 50);
  const Case kCases[] = {
      {"fixed width and height", col, fixed, 0, true},
      {"a percentage width", col, with(fixed, [](cstyle& s) { s.Width = Pct(50); }), 0, false},
      {"no height", col, with(fixed, [](cstyle& s) { s.Height = {}; }), 0, false},
      {"inside a baseline-aligned parent", base_parent, fixed, 0, false},
      {"a bottom window inset", col, fixed, 10, false},
      {"a stack", col, with(fixed, [](cstyle& s) { s.Direction = style::Axis::Stack; }), 0, false},
      {"baseline alignment of its own", col, with(fixed, [](cstyle& s) { s.AlignSelf = style::Alignment::Baseline; }), 0, false},
      {"a scroller", col, with(fixed, [](cstyle& s) { s.Overflow = style::OverflowMode(3); }), 0, false},
      {"a clipping box", col, with(fixed, [](cstyle& s) { s.Overflow = style::OverflowMode(2); }), 0, true},
      {"an aspect ratio", col, with(fixed, [](cstyle& s) { s.AspectRatio = 2; }), 0, false},
      {"collapsed", col, with(fixed, [](cstyle& s) { s.Collapse = true; }), 0, false},
      {"a keyword minimum", col, with(fixed, [](cstyle& s) { s.MinWidth = style::Length(-3); }), 0, false},
      {"a fixed maximum", col, with(fixed, [](cstyle& s) { s.MaxWidth = Px(80); }), 0, true},
      {"a content basis", col, with(fixed, [](cstyle& s) { s.Basis = style::Length(-4); }), 0, false},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID p = w.Box(w.e.root, c.parent);
    nodeID box = w.Box(p, c.box);
    w.Box(box, Sized(10, 10));
    w.Lay();
    // Set after the layout, so the tree is the same in each case and only the test for the
    // boundary sees the inset.
    w.e.insets.Bottom = c.bottom_inset;
    EXPECT_EQ(w.e.isTightBoundary(box), c.want) << c.name;
  }
  {
    Win w;
    nodeID box = w.Box(w.e.root, fixed);
    EXPECT_FALSE(w.e.isTightBoundary(box)) << "not laid";
    w.Lay();
    // Raised by hand on a box that is laid and otherwise qualifies, so the flag alone explains the
    // answer.
    w.e.n(box).flags |= kHidden;
    EXPECT_FALSE(w.e.isTightBoundary(box)) << "hidden";
  }
}

// A fixed box whose flex basis is its content takes its content's size in the
// row: a change inside it once stopped at the box and left it at its old width.
TEST(TightBoundary, ContentBasisFollowsTheContent) {
  Win w;
  cstyle row = Sized(300, 100);
  row.Direction = style::Axis::Row;
  nodeID r = w.Box(w.e.root, row);
  cstyle boxed = Sized(20, 20);
  boxed.Basis = style::Length(-4);
  nodeID box = w.Box(r, boxed);
  nodeID leaf = w.Box(box, Sized(30, 10));
  w.Lay();
  // The content basis beats the fixed width of 20, so the leaf's 30 decides.
  EXPECT_EQ(w.N(box).w, 30);
  w.Restyle(leaf, Sized(50, 10));
  w.Lay();
  // This holds only if the dirt went past the box to the row; a relayout inside the box alone
  // would leave it at 30.
  EXPECT_EQ(w.N(box).w, 50);
}

TEST(TightBoundary, BottomInsetLaysOutFromTheRoot) {
  Win w;
  nodeID card = w.Box(w.e.root, Sized(100, 100));
  nodeID leaf = w.Box(card, Sized(10, 10));
  w.Lay();
  // This has to come before Restyle, because the choice between a local layout and one from the
  // root is made when the node is marked.
  w.e.insets.Bottom = 20;
  w.Restyle(leaf, Sized(10, 30));
  // With the inset no node counts as a boundary: nothing is queued and the root learns that
  // something below it is dirty.
  EXPECT_TRUE(w.e.tightDirty.empty());
  EXPECT_TRUE(w.N(w.e.root).dirty & kLayoutBelow);
  w.Lay();
  EXPECT_EQ(w.N(leaf).h, 30);
}

TEST(Deferral, CanDefer) {
  struct Case {
    const char* name;
    cstyle s;
    uint16_t flags;
    bool kid, sticky_registered, want;
  };
  cstyle plain = Sized(50, 50);
  cstyle scroller = plain;
  scroller.Overflow = style::OverflowMode(3);
  cstyle sticky = plain;
  sticky.Position = style::PositionMode(3);
  sticky.Top = Px(1);
  cstyle zed = plain;
  zed.ZIndex = 2;
  // The last two rows belong together: both nodes affect stacking while a sticky node is
  // registered, but only the one that is itself sticky is refused.
  const Case kCases[] = {
      {"a box with a child", plain, 0, true, false, true},
      {"a box without children", plain, 0, false, false, false},
      {"a scroller", scroller, 0, true, false, false},
      {"posed", plain, kPosed, true, false, false},
      {"leaving", plain, kLeaving, true, false, false},
      {"a virtual list", plain, kVirtualList, true, false, false},
      {"sticky while sticky nodes are registered", sticky, 0, true, true, false},
      {"a z-index with sticky nodes registered", zed, 0, true, true, true},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID box = w.Box(w.e.root, c.s);
    if (c.kid) w.Box(box, Sized(5, 5));
    w.e.n(box).flags |= c.flags;
    // These two lines force the list into the wanted state, whether or not creating the box
    // registered it.
    if (!c.sticky_registered) w.e.stickies.clear();
    if (c.sticky_registered && w.e.stickies.empty()) w.e.stickies.push_back({box, w.N(box).gen});
    EXPECT_EQ(w.e.canDefer(box), c.want) << c.name;
  }
}

TEST(Deferral, RealizeKeepsSizeAndCaches) {
  Win w;
  nodeID card = w.Box(w.e.root, Sized(0, 0));
  nodeID leaf = w.Box(card, Sized(10, 10));
  node& C = w.e.n(card);
  // The state flex leaves behind is built by hand: a size is recorded, but the child has not been
  // laid out.
  C.laid = C.deferred = true;
  C.w = 80, C.h = 40;
  // The stamps just have to be non-zero and recognisable, as 0 would mean an empty cache.
  C.hpass = 7, C.hConst = true, C.ipass = 9;
  w.e.altHeight[card] = {80, 40, 7};
  w.e.realize(card);
  EXPECT_FALSE(w.N(card).deferred);
  EXPECT_EQ(w.N(card).w, 80);
  EXPECT_EQ(w.N(card).h, 40);
  // Shows that the subtree really was arranged and not merely unflagged.
  EXPECT_TRUE(w.N(leaf).laid);
  EXPECT_EQ(w.N(card).hpass, 7u);
  EXPECT_TRUE(w.N(card).hConst);
  EXPECT_EQ(w.N(card).ipass, 9u);
  EXPECT_EQ(w.e.altHeight.count(card), 1u);
  EXPECT_FALSE(w.e.layClipped);
  const auto arranged = w.e.stats.Arranged;
  w.e.realize(card);  // not deferred any more: nothing happens
  EXPECT_EQ(w.e.stats.Arranged, arranged);
}

TEST(Deferral, RealizeAncestorsStopsAtSixteen) {
  Win w;
  std::vector<nodeID> chain;
  nodeID p = w.e.root;
  for (int i = 0; i < 20; i++) {
    p = w.Box(p, {});
    chain.push_back(p);
  }
  nodeID leaf = w.Box(p, Sized(1, 1));
  w.Lay();
  // Done after Lay, so each level has a size to be realised at.
  for (nodeID id : chain) w.e.n(id).deferred = true;
  w.e.realizeAncestors(leaf);
  for (size_t i = 0; i < chain.size(); i++) {
    // The leaf is not deferred and uses up no slot. The 16 nearest levels, indexes 4 to 19, are
    // realised and the outer 4 remain.
    EXPECT_EQ(w.N(chain[i]).deferred, i < 4) << "level " << i;
  }
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

// A widget that marks another node the first time it is measured.
class Marker : public Widget, public contentMeasurer {
 public:
  // Keeps a pointer to the test's variable, so the target can be chosen after the widget is
  // attached; the variable must outlive the widget's use.
  Marker(engine* e, nodeID* target) : e_(e), target_(target) {}
  std::pair<float, float> measureContent(float, float) override {
    if (*target_ && armed_) {
      // Disarmed before marking, so a second measurement in the same layout does not queue the
      // target again.
      armed_ = false;
      e_->mark(*target_, kDirtyLayout);
    }
    // The size is constant, so the marking is the only effect a measurement has.
    return {10, 10};
  }
  bool armed_ = false;

 private:
  engine* e_;
  nodeID* target_;
};

TEST(TightBoundary, LayoutTightKeepsWhatWasQueuedMeanwhile) {
  testing::Win w;
  nodeID target = 0;
  nodeID card1 = w.Box(w.e.root, testing::Sized(100, 100));
  nodeID probe = w.Box(card1, {});
  auto marker = std::make_shared<Marker>(&w.e, &target);
  w.e.x(probe).widget = marker;
  nodeID card2 = w.Box(w.e.root, testing::Sized(100, 100));
  nodeID leaf = w.Box(card2, testing::Sized(10, 10));
  // The widget is unarmed and the target still 0, so this first layout leaves a clean tree to
  // start from.
  w.Lay();
  target = leaf;
  marker->armed_ = true;
  w.e.mark(probe, kDirtyLayout);
  // The probe has no fixed size, so its dirt climbs to the first ancestor that does.
  ASSERT_EQ(w.e.tightDirty, (std::vector<nodeID>{card1}));
  w.e.layoutTight();
  // The leaf (sized on its own, so it stops its own dirt) was queued while card1
  // was arranged: it stays for the next round.
  EXPECT_EQ(w.e.tightDirty, (std::vector<nodeID>{leaf}));
  EXPECT_TRUE(w.N(leaf).dirty & kDirtyLayout);
  w.Lay();
  EXPECT_TRUE(w.e.tightDirty.empty());
  EXPECT_EQ(w.N(leaf).dirty & (kDirtyLayout | kLayoutBelow), 0u);
}

}  // namespace
}  // namespace vesk::ui
