#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "framework/base/log.h"
#include "framework/ui/element.h"
#include "framework/ui/layout_testing.h"
#include "framework/ui/motion_state.h"

namespace vesk::ui {
namespace {

using testing::All;
using testing::Pct;
using testing::Px;
using testing::Sides;
using testing::Sized;
using testing::Win;

TEST(BoxModel, ClampSize) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float v;
    style::Length min, max;
    float basis, want;
  };
  const Case kCases[] = {
      {"under max", 50, {}, Px(100), 500, 50},
      {"cut to max", 150, {}, Px(100), 500, 100},
      {"raised to min", 10, Px(40), {}, 500, 40},
      {"the minimum wins", 150, Px(200), Px(100), 500, 200},
      {"percent max of a bounded basis", 300, {}, Pct(50), 400, 200},
      {"percent max of an unbounded basis is ignored", 300, {}, Pct(50), 1e30f, 300},
      {"keywords count as unset", 300, testing::kMaxContent, testing::kMinContent, 500, 300},
      {"negative becomes 0", -5, {}, {}, 500, 0},
      {"NaN becomes 0", kNaN, {}, {}, 500, 0},
      {"an infinite max stays finite", 1e38f, {}, style::Length(INFINITY), 500, kHugeSize},
  };
  for (const auto& c : kCases) {
    const float got = clampSize(c.v, c.min, c.max, c.basis);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_TRUE(std::isfinite(got)) << c.name;
  }
}

TEST(BoxModel, EdgesAndGaps) {
  cstyle s{};
  s.BorderWidth = 2;
  s.Padding = All(3);
  edges4 e = edges(s);
  EXPECT_EQ(e.l + e.t + e.r + e.b, 20);
  EXPECT_TRUE(bordered(s));
  // A per-side record replaces BorderWidth on all four sides.
  s.Borders = testing::Sides(1, 0, 0, 0);
  e = edges(s);
  EXPECT_EQ(e.t, 4);
  EXPECT_EQ(e.l, 3);
  EXPECT_EQ(padAlong(s, false), 7);

  cstyle g{};
  g.Gap = 5;
  g.GapX = 9;
  g.MarkSet(19);
  EXPECT_EQ(gaps(g), (std::pair<float, float>{9, 5}));
  g.GapY = -0.0f;  // given but zero still wins over Gap
  g.MarkSet(20);
  EXPECT_EQ(gaps(g).second, 0);
}

TEST(BoxModel, BackfaceAndVisiblePart) {
  struct Case {
    float rx, ry;
    bool hidden, collapse, empty;
  };
  const Case kCases[] = {
      {180, 0, true, false, true},   // turned away
      {180, 180, true, false, false},  // turned twice: visible
      {180, 0, false, false, false},   // backface shown
      {0, 0, false, true, true},       // collapsed
  };
  for (const auto& c : kCases) {
    Win w;
    cstyle s = Sized(50, 50);
    s.BackfaceHidden = c.hidden;
    s.Pose.RotateX = c.rx;
    s.Pose.RotateY = c.ry;
    s.Collapse = c.collapse;
    nodeID b = w.Box(w.e.root, s);
    auto v = w.e.visiblePart(b, 1, 2, 50, 50);
    EXPECT_EQ(v.changed, c.empty) << c.rx << " " << c.ry;
    EXPECT_EQ(v.w == 0, c.empty) << c.rx << " " << c.ry;
    EXPECT_EQ(v.x, 1);
  }
}

// A card flipping over is judged by the pose it shows in this frame, not by the
// pose it is heading for: its front stays until the turn passes the edge.
TEST(BoxModel, BackfaceOfAMovingNodeFollowsItsShownPose) {
  struct Case {
    const char* name;
    float computed, shown;  // RotateY
    bool empty;
  };
  const Case kCases[] = {
      {"turning away, still facing", 180, 30, false},
      {"turning back, still away", 0, 150, true},
  };
  for (const auto& c : kCases) {
    Win w;
    cstyle s = Sized(50, 50);
    s.BackfaceHidden = true;
    s.Pose.RotateY = c.computed;
    nodeID b = w.Box(w.e.root, s);
    auto m = std::make_shared<motionState>();
    m->style = s;
    m->style.Pose.RotateY = c.shown;
    w.e.x(b).motion = m;
    w.e.nodes[b].flags |= kAnimating;
    auto v = w.e.visiblePart(b, 1, 2, 50, 50);
    EXPECT_EQ(v.changed, c.empty) << c.name;
    EXPECT_EQ(v.w == 0, c.empty) << c.name;
  }
}

TEST(LayoutDriver, CleanTreeLaysOutNothing) {
  Win w;
  nodeID a = w.Box(w.e.root, Sized(100, 40));
  w.Box(a, Sized(10, 10));
  w.Lay();
  const auto arranged = w.e.stats.Arranged;
  const auto moved = w.e.moved;
  const auto measured = w.e.stats.Measured;
  w.Lay();
  EXPECT_EQ(w.e.stats.Arranged, arranged);
  EXPECT_EQ(w.e.moved, moved);
  EXPECT_EQ(w.e.stats.Measured, measured);
  EXPECT_FALSE(w.e.resized);
}

TEST(LayoutDriver, ResizeArrangesAgain) {
  Win w(300, 200);
  nodeID a = w.Box(w.e.root);
  w.Lay();
  EXPECT_EQ(w.Rect(a), (std::vector<float>{0, 0, 300, 0}));
  w.e.width = 500;
  w.Lay();
  EXPECT_EQ(w.Rect(w.e.root), (std::vector<float>{0, 0, 500, 200}));
  EXPECT_EQ(w.N(a).w, 500);
  EXPECT_EQ(w.e.laidW, 500);
  EXPECT_FALSE(w.e.resized);  // true only during the call
}

// A virtual list that dirties the root each time it is laid out: the driver must
// stop after four passes and leave the rest for the next frame.
class restless : public virtualLayout {
 public:
  explicit restless(engine* e) : e_(e) {}
  void layout(bool full) override {
    if (!full) return;
    calls++;
    e_->mark(list, kDirtyLayout);
  }
  std::pair<float, float> contentSize() override { return {0, 0}; }
  int calls = 0;
  nodeID list = 0;

 private:
  engine* e_;
};

TEST(LayoutDriver, AtMostFourRootPasses) {
  Win w;
  nodeID list = w.Box(w.e.root, Sized(100, 100));
  w.e.n(list).flags |= kVirtualList;
  auto v = std::make_shared<restless>(&w.e);
  v->list = list;
  w.e.x(list).virt = v;
  w.Lay();
  EXPECT_EQ(v->calls, 4);
  EXPECT_TRUE(w.N(w.e.root).dirty & kLayoutBelow);  // left for the next frame
  w.Lay();
  EXPECT_EQ(v->calls, 8);
}

TEST(LayoutDriver, LayersRunOnceWhenCleanAndAgainWhileDirty) {
  struct Case {
    const char* name;
    bool open, ghost, keep_dirty;
    int want;
  };
  const Case kCases[] = {
      {"clean open layer: once", true, false, false, 1},
      {"closed layer: never", false, false, false, 0},
      {"ghost layer: never", true, true, false, 0},
      {"a layer that stays dirty: once plus four", true, false, true, 5},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID top = w.e.alloc(kBox);
    w.e.layers.push_back({top, 0, false, c.open, c.ghost});
    int calls = 0;
    w.e.layoutLayer = [&](nodeID r) {
      calls++;
      w.e.n(r).dirty &= ~(kDirtyLayout | kLayoutBelow);
      if (c.keep_dirty) w.e.n(r).dirty |= kDirtyLayout;
    };
    w.Lay();
    w.e.n(top).dirty &= ~(kDirtyLayout | kLayoutBelow);
    calls = 0;
    w.Lay();
    EXPECT_EQ(calls, c.want) << c.name;
  }
}

TEST(LayoutDriver, ResizeMarksEveryLayerRoot) {
  Win w;
  nodeID top = w.e.alloc(kBox);
  w.e.layers.push_back({top, 0, false, false, false});  // closed layers too
  w.Lay();
  w.e.n(top).dirty = 0;
  w.e.height = 500;
  w.Lay();
  EXPECT_TRUE(w.N(top).dirty & kDirtyLayout);
}

// A fixed-size box laid out by a fast path is a tight boundary: dirt inside it
// stops there, and the driver lays out the queued boundary alone.
TEST(LayoutDriver, TightBoundariesStopDirt) {
  Win w;
  nodeID side = w.Box(w.e.root, Sized(50, 50));
  w.Box(side, Sized(10, 10));
  nodeID card = w.Box(w.e.root, Sized(100, 60));
  nodeID inner = w.Box(card);
  nodeID leaf = w.Box(inner, Sized(10, 10));
  w.Lay();
  ASSERT_TRUE(w.N(card).tight);
  ASSERT_FALSE(w.N(inner).tight);  // its height follows its content
  w.Restyle(leaf, Sized(10, 30));
  EXPECT_EQ(w.N(w.e.root).dirty & kLayoutBelow, 0u);
  ASSERT_EQ(w.e.tightDirty, (std::vector<nodeID>{card}));
  const auto arranged = w.e.stats.Arranged;
  w.Lay();
  EXPECT_TRUE(w.e.tightDirty.empty());
  EXPECT_EQ(w.N(inner).h, 30);
  EXPECT_EQ(w.N(card).h, 60);
  EXPECT_EQ(w.e.stats.Arranged, arranged + 3);  // card, inner and the leaf; not the root
}

// A box the fast paths refuse (a transparent group among its children) goes
// through the general layout, inside a frame and outside one, and logs nothing.
TEST(LayoutDriver, GroupedChildrenTakeTheGeneralLayout) {
  Win w;
  nodeID col = w.Box(w.e.root, Sized(100, 100));
  nodeID g = w.Group(col);
  nodeID kid = w.Box(g, Sized(10, 10));
  nodeID kid2 = w.Box(g, Sized(20, 10));
  w.Lay();
  EXPECT_EQ(w.Rect(kid), (std::vector<float>{0, 0, 10, 10}));
  EXPECT_EQ(w.Rect(kid2), (std::vector<float>{0, 10, 20, 10}));

  std::vector<std::string> lines;
  log::SetSinkForTesting([&](std::string_view l) { lines.emplace_back(l); });
  w.Restyle(kid, Sized(10, 30));
  w.e.frame(w.host.now());
  log::SetSinkForTesting(nullptr);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(w.Rect(kid2), (std::vector<float>{0, 30, 20, 10}));
}

TEST(LayoutDriver, QueuedBoundariesThatNoLongerShow) {
  struct Case {
    const char* name;
    uint16_t own, above;
    bool over;  // the hidden ancestor is a list extra its list hid
    bool laid_out;
  };
  const Case kCases[] = {
      {"plain", 0, 0, false, true},
      {"hidden itself", kHidden, 0, false, false},
      {"leaving", kLeaving, 0, false, false},
      {"under a hidden box", 0, kHidden, false, false},
      {"under an extra its list hid", 0, kHidden, true, true},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID outer = w.Box(w.e.root, Sized(100, 100));
    nodeID card = w.Box(outer, Sized(50, 50));
    nodeID inner = w.Box(card);
    w.Lay();
    w.e.n(inner).dirty |= kDirtyLayout;
    w.e.n(card).dirty |= kLayoutBelow;
    w.e.n(card).flags |= c.own;
    w.e.n(outer).flags |= c.above;
    if (c.over) w.e.x(outer).over = true;
    w.e.tightDirty = {card};
    w.e.layoutTight();
    EXPECT_TRUE(w.e.tightDirty.empty()) << c.name;
    EXPECT_EQ(!(w.N(inner).dirty & kDirtyLayout), c.laid_out) << c.name;
  }
}

TEST(LayoutDriver, SmallerThanEdgesHasEmptyContent) {
  Win w;
  cstyle s = Sized(10, 10);
  s.Padding = All(20);
  nodeID box = w.Box(w.e.root, s);
  nodeID kid = w.Box(box);
  w.Lay();
  EXPECT_EQ(w.N(box).w, 40);  // never narrower than its edges
  EXPECT_EQ(w.Rect(kid), (std::vector<float>{20, 20, 0, 0}));
}

TEST(LayoutDriver, FlowWalkSkipsHiddenAndLeaving) {
  struct Case {
    const char* name;
    uint16_t flags;
    bool in_flow;
  };
  const Case kCases[] = {
      {"plain", 0, true},
      {"hidden", kHidden, false},
      {"leaving", kLeaving, false},
      {"leaving, animated in layout", kLeaving | kLayoutAnimated, true},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID a = w.Box(w.e.root, Sized(0, 10));
    nodeID b = w.Box(w.e.root, Sized(0, 20));
    w.e.n(a).flags |= c.flags;
    w.Lay();
    EXPECT_EQ(w.N(b).y, c.in_flow ? 10 : 0) << c.name;
  }
}

TEST(LayoutDriver, GroupsAreTransparent) {
  Win w;
  nodeID col = w.Box(w.e.root, Sized(100, 100));
  nodeID a = w.Box(col);
  nodeID g = w.Group(col);
  nodeID empty = w.Group(g);
  nodeID b = w.Box(g);
  nodeID hidden = w.Box(g);
  w.e.n(hidden).flags |= kHidden;
  nodeID c = w.Box(col);
  (void)empty;
  std::vector<nodeID> walk;
  for (nodeID k = w.e.flowFrom(w.N(col).first, col, false); k; k = w.e.nextKid(k, col)) walk.push_back(k);
  EXPECT_EQ(walk, (std::vector<nodeID>{a, b, c}));
  w.e.n(g).dirty |= kDirtyLayout | kLayoutBelow;
  w.e.n(g).dirtyKid = b;
  for (nodeID k = w.e.flowFrom(w.N(col).first, col, true); k; k = w.e.nextKidCommit(k, col)) {
  }
  EXPECT_EQ(w.N(g).dirty & (kDirtyLayout | kLayoutBelow), 0u);
  EXPECT_EQ(w.N(g).dirtyKid, 0u);
}

TEST(LayoutDriver, PlacingAtTheSamePlaceMarksNothing) {
  Win w;
  nodeID a = w.Box(w.e.root, Sized(10, 10));
  w.Lay();
  w.e.place(a, 5, 6);
  const auto moved = w.e.moved;
  const auto dirty = w.N(w.e.root).dirty;
  w.e.place(a, 5, 6);
  EXPECT_EQ(w.e.moved, moved);
  EXPECT_EQ(w.N(w.e.root).dirty, dirty);
  w.e.place(a, std::nanf(""), 1);
  EXPECT_EQ(w.N(a).x, 0);  // NaN positions never reach the tree
}

TEST(LayoutDriver, OverflowFlagFollowsChildren) {
  struct Case {
    float x, y;
    bool over;
  };
  const Case kCases[] = {{0, 0, false}, {-1, 0, true}, {0, 95, true}, {90, 0, false}};
  for (const auto& c : kCases) {
    Win w;
    nodeID box = w.Box(w.e.root, Sized(100, 100));
    nodeID kid = w.Box(box, Sized(10, 10));
    w.Lay();
    w.e.n(kid).x = c.x;
    w.e.n(kid).y = c.y;
    w.e.noteOverflow(box);
    EXPECT_EQ(bool(w.N(box).flags & kOverflows), c.over) << c.x << "," << c.y;
  }
}

// After any run of restyles, resizes, insertions and removals, the incremental
// layout places every node where a layout of the same tree built afresh does,
// once the deferred parts of both are realised: a cache, dirty bit or tight flag
// that outlives a change it depends on shows up as a box that keeps its old size
// or place.
TEST(LayoutDriver, IncrementalAgreesWithAFreshLayout) {
  struct Item {
    int parent = -1;  // -1: the root
    cstyle s{};
    std::string text;  // a text node when not empty
    bool gone = false;
    bool hidden = false;
  };
  struct Tree {
    std::vector<Item> items;
    std::vector<nodeID> ids;
    void Build(Win& w) {
      ids.assign(items.size(), 0);
      for (size_t i = 0; i < items.size(); i++) Add(w, i);
    }
    void Add(Win& w, size_t i) {
      ids.resize(items.size());
      const Item& it = items[i];
      if (it.gone) return;
      const nodeID p = it.parent < 0 ? w.e.root : ids[size_t(it.parent)];
      ids[i] = it.text.empty() ? w.Box(p, it.s) : w.Text(p, it.text, it.s);
      if (it.hidden) Element(&w.e, ids[i]).Hidden(true);
    }
    // Marks the item and everything below it gone.
    void Drop(size_t k) {
      std::vector<bool> below(items.size());
      below[k] = true;
      for (size_t i = k + 1; i < items.size(); i++) {
        if (items[i].parent >= 0 && below[size_t(items[i].parent)]) below[i] = true;
      }
      for (size_t i = 0; i < items.size(); i++) items[i].gone = items[i].gone || below[i];
    }
  };
  for (uint32_t seed = 1; seed <= 500; seed++) {
    std::mt19937 g(seed);
    auto pick = [&g](uint32_t n) { return g() % n; };
    auto length = [&]() -> style::Length {
      switch (pick(9)) {
        case 0: return Px(float(pick(200)));
        case 1: return Pct(float(pick(120)));
        case 2: return Px(float(pick(40) + 1));
        case 3: return testing::kMinContent;
        case 4: return testing::kMaxContent;
        case 5: return testing::kFitContent;
        default: return {};
      }
    };
    auto margin = [&] { return pick(4) == 0 ? style::kAutoMargin : float(pick(8)); };
    auto boxStyle = [&] {
      cstyle s{};
      s.Direction = pick(2) ? style::Axis::Row : style::Axis::Column;
      if (pick(3) == 0) s.Width = length();
      if (pick(3) == 0) s.Height = length();
      if (pick(5) == 0) s.MinWidth = length();
      if (pick(5) == 0) s.MaxWidth = length();
      if (pick(5) == 0) s.MinHeight = length();
      if (pick(5) == 0) s.MaxHeight = length();
      if (pick(4) == 0) s.Padding = All(float(pick(12)));
      if (pick(4) == 0) s.Gap = float(pick(30));
      if (pick(4) == 0) s.Wrap = true;
      if (pick(3) == 0) s.Grow = float(pick(3));
      if (pick(4) == 0) s.Shrink = float(pick(3));
      if (pick(6) == 0) s.NoShrink = true;
      if (pick(4) == 0) s.Justify = style::Alignment(pick(8));
      // Every alignment, baseline and the distributions included.
      if (pick(4) == 0) s.Align = style::Alignment(pick(9));
      if (pick(6) == 0) s.AlignSelf = style::Alignment(pick(9));
      if (pick(8) == 0) s.Basis = length();
      if (pick(10) == 0) s.Margin = All(float(pick(8)));
      if (pick(10) == 0) s.Direction = style::Axis::Stack;
      if (pick(12) == 0) s.AspectRatio = float(pick(4) + 1) / 2;
      if (pick(10) == 0) {
        s.Position = pick(2) ? style::PositionMode::Absolute : style::PositionMode::Relative;
        if (pick(2)) s.Left = length();
        if (pick(2)) s.Top = length();
        if (pick(3) == 0) s.Right = length();
        if (pick(3) == 0) s.Bottom = length();
      }
      if (pick(8) == 0) s.Overflow = style::OverflowMode(pick(8));
      if (pick(10) == 0) s.Reverse = true;
      if (pick(10) == 0) s.AlignContent = style::Alignment(pick(8));
      if (pick(12) == 0) s.Collapse = true;
      if (pick(10) == 0) s.WrapReverse = true;
      if (pick(8) == 0) s.Margin = Sides(margin(), margin(), margin(), margin());
      if (pick(8) == 0) s.Order = static_cast<int16_t>(int(pick(3)) - 1);
      return s;
    };
    // A box under the root, then boxes and texts under random boxes.
    Tree t;
    auto item = [&](int parent) {
      Item it{parent, boxStyle(), ""};
      if (pick(4) == 0) {
        it.s = testing::MonoText(10);
        if (pick(2)) it.s.Grow = 1;
        it.text.assign(pick(30) + 1, 'a');
        for (size_t k = 3; k < it.text.size(); k += 4 + pick(4)) it.text[k] = ' ';
      }
      t.items.push_back(it);
    };
    auto someBox = [&] {
      for (;;) {
        const size_t k = pick(uint32_t(t.items.size()));
        if (t.items[k].text.empty() && !t.items[k].gone) return k;
      }
    };
    t.items.push_back({-1, boxStyle(), ""});
    for (int i = 0; i < 14; i++) item(int(someBox()));
    float W = 400, H = 300;
    Win a(W, H);
    a.e.rtl = seed % 4 == 0;
    t.Build(a);
    a.Lay();
    for (int step = 0; step < 30; step++) {
      std::string what;
      switch (pick(7)) {
        case 0:
        case 1: {
          const size_t k = someBox();
          t.items[k].s = boxStyle();
          a.Restyle(t.ids[k], t.items[k].s);
          what = fmt::format("restyle {}", k);
          break;
        }
        case 2:
          W = float(pick(500) + 1), H = float(pick(400) + 1);
          a.e.width = W, a.e.height = H;
          what = fmt::format("resize to {}x{}", W, H);
          break;
        case 3: {
          const size_t k = someBox();
          item(int(k));
          t.Add(a, t.items.size() - 1);
          what = fmt::format("add under {}", k);
          break;
        }
        case 4: {
          const size_t k = pick(uint32_t(t.items.size()));
          Item& it = t.items[k];
          if (k == 0 || it.gone || it.text.empty()) continue;
          it.text.assign(pick(30) + 1, 'a');
          for (size_t c = 3; c < it.text.size(); c += 4 + pick(4)) it.text[c] = ' ';
          a.e.setText(t.ids[k], it.text);
          what = fmt::format("text of {}", k);
          break;
        }
        case 5: {
          const size_t k = pick(uint32_t(t.items.size()));
          Item& it = t.items[k];
          if (k == 0 || it.gone) continue;
          it.hidden = !it.hidden;
          Element(&a.e, t.ids[k]).Hidden(it.hidden);
          what = fmt::format("{} {}", it.hidden ? "hide" : "show", k);
          break;
        }
        default: {
          const size_t k = pick(uint32_t(t.items.size()));
          if (k == 0 || t.items[k].gone) continue;
          t.Drop(k);
          a.e.remove(t.ids[k]);
          what = fmt::format("remove {}", k);
        }
      }
      a.Lay();
      Win b(W, H);
      b.e.rtl = a.e.rtl;
      Tree fresh = t;
      fresh.Build(b);
      b.Lay();
      bool same = true;
      for (size_t i = 0; i < t.items.size() && same; i++) {
        if (t.items[i].gone) continue;
        bool shown = true;
        for (int p = int(i); p >= 0; p = t.items[size_t(p)].parent) shown = shown && !t.items[size_t(p)].hidden;
        if (!shown) continue;
        // Far outside a clip a subtree may wait unlaid until something shows it.
        for (auto [w, id] : {std::pair{&a, t.ids[i]}, std::pair{&b, fresh.ids[i]}}) {
          w->e.realizeAncestors(id);
          w->e.realize(id);
        }
        EXPECT_EQ(a.Rect(t.ids[i]), b.Rect(fresh.ids[i]))
            << "seed " << seed << ", step " << step << " (" << what << "), item " << i;
        same = a.Rect(t.ids[i]) == b.Rect(fresh.ids[i]);
      }
      if (!same) break;
    }
  }
}

TEST(ScrollContent, OffsetsStayInRange) {
  struct Case {
    const char* name;
    float sx, sy, cw, ch, want_x, want_y;
  };
  const Case kCases[] = {
      {"content smaller than the box", 30, 30, 50, 20, 0, 0},
      {"within range", 30, 30, 300, 300, 30, 30},
      {"past the end", 500, 500, 300, 300, 200, 250},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID b = w.Box(w.e.root, Sized(100, 50));
    w.Lay();
    nodeExt& x = w.e.x(b);
    x.scrollX = c.sx, x.scrollY = c.sy, x.contentW = c.cw, x.contentH = c.ch;
    w.e.clampScroll(b);
    EXPECT_EQ(w.e.x(b).scrollX, c.want_x) << c.name;
    EXPECT_EQ(w.e.x(b).scrollY, c.want_y) << c.name;
  }
}

// A scroller that stops scrolling on an axis (its overflow restyled) drops its
// offset there: before, its children stayed drawn, hit and reported shifted by
// the old offset with no way left to scroll them back.
TEST(ScrollContent, AnAxisThatStopsScrollingDropsItsOffset) {
  struct Case {
    const char* name;
    uint8_t now;  // the overflow mode after the restyle
    float want_x, want_y;
  };
  const Case kCases[] = {
      {"visible", 1, 0, 0},
      {"clipped", 2, 0, 0},
      {"vertical only", 3, 0, 120},
      {"horizontal only", 4, 30, 0},
      {"both still", 5, 30, 120},
  };
  for (const auto& c : kCases) {
    Win w;
    cstyle sc = Sized(100, 100);
    sc.Overflow = style::OverflowMode(5);
    nodeID box = w.Box(w.e.root, sc);
    nodeID kid = w.Box(box, Sized(300, 300));
    w.Lay();
    w.e.scrollBy(box, 30, 120);
    w.Lay();
    sc.Overflow = style::OverflowMode(c.now);
    w.Restyle(box, sc);
    w.Lay();
    EXPECT_EQ(w.e.x(box).scrollX, c.want_x) << c.name;
    EXPECT_EQ(w.e.x(box).scrollY, c.want_y) << c.name;
    EXPECT_EQ(w.e.absRect(kid).X, -c.want_x) << c.name;
    EXPECT_EQ(w.e.absRect(kid).Y, -c.want_y) << c.name;
  }
}

TEST(ScrollContent, FollowEndStaysAtTheEnd) {
  struct Case {
    float scrolled, want;
  };
  // Content 200 high in a 50 box: the end is 150; it grows to 300 (end 250).
  const Case kCases[] = {{150, 250}, {149.6f, 250}, {100, 100}};
  for (const auto& c : kCases) {
    Win w;
    nodeID b = w.Box(w.e.root, Sized(100, 50));
    w.Lay();
    nodeExt& x = w.e.x(b);
    x.followEnd = true;
    x.contentH = 200;
    x.endY = 150;
    x.scrollY = c.scrolled;
    x.contentH = 300;
    w.e.clampScroll(b);
    EXPECT_EQ(w.e.x(b).scrollY, c.want) << c.scrolled;
  }
}

// A grid of one fixed column gives a content width of the test's choosing,
// which lets the scroll-content rules be checked on their own.
TEST(ScrollContent, RightToLeftKeepsItsDistanceFromTheRightEnd) {
  struct Case {
    const char* name;
    bool rtl;
    float scroll_after_grow;  // scrollX set before the content grows by 100
    float want;
  };
  const Case kCases[] = {
      {"left to right starts at 0", false, -1, 0},
      {"right to left at the right end follows it", true, 200, 300},
      {"right to left scrolled left keeps its distance", true, 50, 150},
  };
  auto columns = [](float w) {
    return style::makeTrackList(style::TrackRepeat::None, {style::Track{style::TrackKind::Fixed, false, w}});
  };
  for (const auto& c : kCases) {
    Win w;
    w.e.rtl = c.rtl;
    style::TrackList narrow = columns(300), wide = columns(400);
    cstyle s = Sized(100, 50);
    s.Overflow = style::OverflowMode(4);
    s.Columns = narrow.data();
    nodeID box = w.Box(w.e.root, s);
    // Right-to-left columns take the general road, so the box is arranged alone.
    w.e.arrange(box, 100, 50);
    EXPECT_EQ(w.e.x(box).contentW, 300) << c.name;
    EXPECT_EQ(w.e.x(box).scrollX, c.rtl ? 200 : 0) << c.name;
    if (c.scroll_after_grow >= 0) w.e.x(box).scrollX = c.scroll_after_grow;
    s.Columns = wide.data();
    w.Restyle(box, s);
    w.e.mark(box, kDirtyLayout);
    w.e.arrange(box, 100, 50);
    EXPECT_EQ(w.e.x(box).scrollX, c.want) << c.name;
    EXPECT_EQ(w.e.x(box).scrollRTL, c.rtl) << c.name;
  }
}

// The scroller itself changes width (a window resized) while its content keeps
// its width: the start of right-to-left content is its right end, so the view
// keeps its distance from there, as a left-to-right view keeps its offset.
TEST(ScrollContent, RightToLeftResizedKeepsItsDistanceFromTheRightEnd) {
  struct Case {
    const char* name;
    float scrolled;  // scrollX set at width 100, or -1 for the starting place
    float width;     // the new width of the scroller
    float want;
  };
  const Case kCases[] = {
      {"narrower at the start still shows the start", -1, 60, 240},
      {"wider at the start still shows the start", -1, 150, 150},
      {"narrower while scrolled keeps the distance", 50, 60, 90},
      {"wider while scrolled keeps the distance", 50, 120, 30},
      {"much wider reaches the far end", 50, 250, 0},
  };
  const style::TrackList cols =
      style::makeTrackList(style::TrackRepeat::None, {style::Track{style::TrackKind::Fixed, false, 300}});
  for (const auto& c : kCases) {
    Win w;
    w.e.rtl = true;
    cstyle s = Sized(100, 50);
    s.Overflow = style::OverflowMode(4);
    s.Columns = cols.data();
    nodeID box = w.Box(w.e.root, s);
    w.e.arrange(box, 100, 50);
    ASSERT_EQ(w.e.x(box).contentW, 300) << c.name;
    ASSERT_EQ(w.e.x(box).scrollX, 200) << c.name;
    if (c.scrolled >= 0) w.e.x(box).scrollX = c.scrolled;
    w.e.arrange(box, c.width, 50);
    EXPECT_EQ(w.e.x(box).contentW, 300) << c.name;
    EXPECT_EQ(w.e.x(box).scrollX, c.want) << c.name;
  }
}

}  // namespace
}  // namespace vesk::ui
