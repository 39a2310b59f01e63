/*
 * Builds small node trees in a test window and checks which node the engine names for a point.
 * Three queries are exercised: hit gives the node that takes pointer input, hitUnder pairs it with
 * the scroller whose bars react, and deepHit gives the innermost node whether or not it takes
 * input. The usual order is to create nodes, set flags or extra state on them, lay out, then
 * query, since the boxes being searched come from layout. Node id 0 stands for no hit.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/ui/engine.h"
#include "framework/ui/input_testing.h"

namespace vesk::ui {
namespace {

using testing::InputWin;

// A child that keeps its size in a smaller parent.
cstyle Big() {
  cstyle s = testing::Sized(100, 100);
  // The minimums equal the wanted size, so a 50 x 50 parent cannot squeeze the box. It reaches
  // past the parent's edge, which the two cases with a point at (90, 90) depend on.
  s.MinWidth = testing::Px(100);
  s.MinHeight = testing::Px(100);
  return s;
}

TEST(Hit, FixtureBoxesSitWhereTheyArePut) {
  InputWin w;
  nodeID b = w.At(w.e.root, 10, 20, 30, 40);
  w.Lay();
  EXPECT_EQ(w.Rect(b), (std::vector<float>{10, 20, 30, 40}));
}

TEST(Hit, Targets) {
  // Each case builds a tree and names the node a point must hit (by index into
  // the ids it returns, -1 for none).
  struct Case {
    const char* name;
    // Runs against the fresh window of its own case.
    std::function<std::vector<nodeID>(InputWin&)> build;
    float x, y;
    int want;
  };
  // A box does not include its right edge: a button at x 10 with width 50 ends just before 60, so
  // x = 20 hits and x = 60 misses.
  const Case kCases[] = {
      {"a clickable box", [](InputWin& w) { return std::vector<nodeID>{w.Button(w.e.root, 10, 10, 50, 50)}; },
       20, 20, 0},
      {"the right edge is outside", [](InputWin& w) { return std::vector<nodeID>{w.Button(w.e.root, 10, 10, 50, 50)}; },
       60, 20, -1},
      {"a plain child of a clickable box gives the box",
       [](InputWin& w) {
         nodeID b = w.Button(w.e.root, 10, 10, 100, 100);
         // Offsets add up through parents: the inner box starts at 10 + 10 = 20 and ends at 40, so
         // (25, 25) lies inside both nodes. At sets no pointer flag, so the point goes to the
         // parent.
         return std::vector<nodeID>{b, w.At(b, 10, 10, 20, 20)};
       },
       25, 25, 0},
      {"a clickable child wins over its clickable parent",
       [](InputWin& w) {
         nodeID b = w.Button(w.e.root, 10, 10, 100, 100);
         return std::vector<nodeID>{b, w.Button(b, 10, 10, 20, 20)};
       },
       25, 25, 1},
      {"a child sticking out of a clickable parent gives the parent there",
       [](InputWin& w) {
         nodeID b = w.Button(w.e.root, 10, 10, 50, 50);
         // The parent ends at 10 + 50 = 60, so (90, 90) is reached only through the oversized
         // child, which takes no input itself.
         return std::vector<nodeID>{b, w.Box(b, Big())};
       },
       90, 90, 0},
      {"a clipping parent hides what sticks out",
       [](InputWin& w) {
         cstyle s{};
         s.Overflow = style::OverflowMode::Clip;
         nodeID b = w.At(w.e.root, 10, 10, 50, 50, s);
         w.e.n(b).flags |= kPointerTarget;
         return std::vector<nodeID>{b, w.Box(b, Big())};
       },
       90, 90, -1},
      {"the later sibling is on top",
       [](InputWin& w) {
         nodeID a = w.Button(w.e.root, 10, 10, 50, 50);
         return std::vector<nodeID>{a, w.Button(w.e.root, 30, 30, 50, 50)};
       },
       40, 40, 1},
      {"a pass-through overlay lets the button below take the point",
       [](InputWin& w) {
         nodeID b = w.Button(w.e.root, 10, 10, 50, 50);
         nodeID over = w.At(w.e.root, 0, 0, 200, 200);
         w.e.n(over).flags |= kPointerTarget;
         // The overlay comes later in the tree and carries the pointer flag, so without pass it
         // would win at (20, 20).
         w.e.x(over).pass = true;
         return std::vector<nodeID>{b, over};
       },
       20, 20, 0},
      {"a pass-through overlay's own children still take points",
       [](InputWin& w) {
         w.Button(w.e.root, 10, 10, 50, 50);
         nodeID over = w.At(w.e.root, 0, 0, 200, 200);
         w.e.x(over).pass = true;
         // Returns just the overlay's child: a hit on the button underneath would give another id
         // and fail the case.
         return std::vector<nodeID>{w.Button(over, 15, 15, 10, 10)};
       },
       20, 20, 0},
      {"a disabled button is still the target",
       [](InputWin& w) {
         nodeID b = w.Button(w.e.root, 10, 10, 50, 50);
         // Unlike kLeaving and kHidden below, this flag does not take the node out of the search.
         w.e.n(b).flags |= kSelfDisabled;
         return std::vector<nodeID>{b};
       },
       20, 20, 0},
      {"a leaving node is never a target",
       [](InputWin& w) {
         nodeID b = w.Button(w.e.root, 10, 10, 50, 50);
         w.e.n(b).flags |= kLeaving;
         return std::vector<nodeID>{b};
       },
       20, 20, -1},
      {"a hidden node is never a target",
       [](InputWin& w) {
         nodeID b = w.Button(w.e.root, 10, 10, 50, 50);
         w.e.n(b).flags |= kHidden;
         return std::vector<nodeID>{b};
       },
       20, 20, -1},
      {"an ignored subtree takes nothing",
       [](InputWin& w) {
         nodeID p = w.At(w.e.root, 0, 0, 100, 100);
         w.e.x(p).ignore = true;
         return std::vector<nodeID>{w.Button(p, 10, 10, 50, 50)};
       },
       20, 20, -1},
      {"an invisible style takes nothing",
       [](InputWin& w) {
         cstyle s{};
         s.Invisible = true;
         nodeID b = w.At(w.e.root, 10, 10, 50, 50, s);
         w.e.n(b).flags |= kPointerTarget;
         return std::vector<nodeID>{b};
       },
       20, 20, -1},
      {"a hover-only node is a target",
       [](InputWin& w) {
         nodeID b = w.At(w.e.root, 10, 10, 50, 50);
         w.e.n(b).flags |= kHoverTracked;
         return std::vector<nodeID>{b};
       },
       20, 20, 0},
      {"a node with a wheel handler takes the point",
       [](InputWin& w) {
         nodeID b = w.At(w.e.root, 10, 10, 50, 50);
         // No flag is set here: having the handler is enough to make the node a target.
         w.e.x(b).onScroll = [](float, float) { return true; };
         return std::vector<nodeID>{b};
       },
       20, 20, 0},
      {"a scrolled container moves its children",
       [](InputWin& w) {
         cstyle s{};
         s.Overflow = style::OverflowMode::ScrollY;
         nodeID sc = w.At(w.e.root, 0, 0, 100, 100, s);
         nodeID a = w.Button(sc, 0, 0, 100, 80);
         nodeID b = w.Button(sc, 0, 80, 100, 80);
         w.Lay();
         // With an offset of 60, window y 30 is content y 90. The first button covers 0 to 80 and
         // the second 80 to 160, so the point lands on the second; unscrolled it would be on the
         // first.
         w.e.x(sc).scrollY = 60;
         return std::vector<nodeID>{a, b};
       },
       50, 30, 1},
  };
  for (const auto& c : kCases) {
    InputWin w;
    auto ids = c.build(w);
    w.Lay();
    // A want of -1 becomes node id 0. It has to be tested before the cast, which would turn it
    // into a huge index.
    const nodeID want = c.want < 0 ? 0 : ids[static_cast<size_t>(c.want)];
    EXPECT_EQ(w.e.hit(c.x, c.y), want) << c.name;
  }
}

TEST(Hit, NonFinitePointsHitNothing) {
  InputWin w;
  // The button covers (10, 10), so a zero answer must come from the non-finite coordinate. Ordered
  // comparisons with NaN are false, so a check that merely rejects points outside the box would
  // let NaN through.
  w.Button(w.e.root, 0, 0, 400, 300);
  w.Lay();
  const float kBad[] = {std::nanf(""), INFINITY, -INFINITY};
  for (float v : kBad) {
    EXPECT_EQ(w.e.hit(v, 10), 0u);
    EXPECT_EQ(w.e.hit(10, v), 0u);
    EXPECT_EQ(w.e.deepHit(v, v), 0u);
  }
}

TEST(Hit, UnderNamesTheScrollerWhoseBarsReact) {
  InputWin w;
  cstyle s{};
  s.Overflow = style::OverflowMode::ScrollY;
  nodeID sc = w.At(w.e.root, 0, 0, 100, 100, s);
  nodeID inner = w.At(sc, 0, 0, 100, 300);
  nodeID b = w.Button(inner, 0, 0, 50, 50);
  w.Lay();
  // The scroller is 100 high, so a content height of 300 leaves 200 to scroll.
  w.e.x(sc).contentH = 300;
  // Over the button: the button answers for both.
  EXPECT_EQ(w.e.hitUnder(10, 10), (std::pair<nodeID, nodeID>{b, b}));
  // Over empty content: no target, the scroller still counts.
  EXPECT_EQ(w.e.hitUnder(80, 80), (std::pair<nodeID, nodeID>{0, sc}));
  // A clickable card around the scroller takes the point, and the bars of the
  // scroller inside it react.
  InputWin v;
  nodeID card = v.Button(v.e.root, 0, 0, 200, 200);
  nodeID sc2 = v.At(card, 0, 0, 100, 100, s);
  v.At(sc2, 0, 0, 100, 300);
  v.Lay();
  v.e.x(sc2).contentH = 300;
  EXPECT_EQ(v.e.hitUnder(80, 80), (std::pair<nodeID, nodeID>{card, sc2}));
}

TEST(Hit, DeepHitFindsAnyNode) {
  InputWin w;
  nodeID b = w.Button(w.e.root, 0, 0, 100, 100);
  nodeID plain = w.At(b, 10, 10, 20, 20);
  w.Lay();
  EXPECT_EQ(w.e.hit(15, 15), b);
  EXPECT_EQ(w.e.deepHit(15, 15), plain);
  // No child reaches this point. The root takes no pointer input, yet deepHit still names it.
  EXPECT_EQ(w.e.deepHit(350, 250), w.e.root);
}

TEST(Hit, ModalLayerMakesTheTreeBelowInert) {
  InputWin w;
  nodeID b = w.Button(w.e.root, 0, 0, 100, 100);
  w.Lay();
  // The layer's root is allocated apart from the window's tree, so it needs its own arrange.
  nodeID lr = w.e.alloc(kBox);
  w.e.setStyle(lr, w.St(testing::Sized(400, 300)));
  w.e.arrange(lr, 400, 300);
  nodeID inLayer = w.At(lr, 200, 200, 50, 50);
  w.e.n(inLayer).flags |= kPointerTarget;
  // The first arrange ran before inLayer existed; this one gives it a box.
  w.e.arrange(lr, 400, 300);
  layer l;
  l.root = lr;
  l.flags = 0x3;  // modal, full window
  l.open = true;
  w.e.layers.push_back(l);
  EXPECT_EQ(w.e.hit(10, 10), 0u);  // the button is below the modal layer
  EXPECT_EQ(w.e.hit(210, 210), inLayer);
  EXPECT_TRUE(w.e.inert(w.e.root));
  w.e.layers.clear();
  // Removing the layer is enough to bring the button back, without a new layout.
  EXPECT_EQ(w.e.hit(10, 10), b);
}

}  // namespace
}  // namespace vesk::ui
