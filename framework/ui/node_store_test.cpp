#include <gtest/gtest.h>

#include "framework/base/misuse.h"
#include "framework/style/options.h"
#include "framework/ui/apply_style.h"
#include "framework/ui/engine.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

// A window with a clean tree root > a > {b, c}; d under b.
struct Tree {
  testing::TestHost host;
  engine e{&host};
  nodeID a = 0, b = 0, c = 0, d = 0;

  Tree() {
    a = e.alloc(kBox);
    e.insert(e.root, a, 0);
    b = e.alloc(kBox);
    e.insert(a, b, 0);
    c = e.alloc(kBox);
    e.insert(a, c, 0);
    d = e.alloc(kBox);
    e.insert(b, d, 0);
    Clean();
  }
  void Clean() {
    for (node& n : e.nodes) {
      n.dirty = 0;
      n.dirtyKid = 0;
      n.laid = true;
    }
    e.tightDirty.clear();
    e.accessDirty = false;
    e.asked = false;
    host.frameRequests = 0;
  }
};

TEST(NodeStore, NewNodesAndInsertMarks) {
  struct Case {
    bool access;
    uint32_t parent_own, root_below;
  };
  const Case kCases[] = {
      {false, 0x5, 0x10000 | 0x40000},
      {true, 0xD, 0x10000 | 0x40000 | 0x80000},
  };
  for (const auto& c : kCases) {
    Tree t;
    t.e.access = c.access;
    nodeID k = t.e.alloc(kBox);
    EXPECT_EQ(t.e.n(k).dirty, 0x7u);
    t.e.insert(t.b, k, 0);
    EXPECT_EQ(t.e.n(t.b).dirty & 0xFFFF, c.parent_own) << c.access;
    EXPECT_EQ(t.e.n(t.e.root).dirty, c.root_below) << c.access;
    EXPECT_TRUE(t.e.accessDirty);
    EXPECT_EQ(t.host.frameRequests, 1);
  }
}

TEST(NodeStore, RepaintClimbsAsPaintBelow) {
  Tree t;
  t.e.mark(t.d, kDirtyRepaint);
  for (nodeID id : {t.b, t.a, t.e.root}) {
    EXPECT_EQ(t.e.n(id).dirty, kPaintBelow) << id;
  }
  // A node carrying repaint gets it to its new ancestors when inserted.
  Tree u;
  nodeID k = u.e.alloc(kBox);
  u.e.n(k).dirty |= kDirtyRepaint;
  u.e.insert(u.c, k, 0);
  EXPECT_EQ(u.e.n(u.a).dirty & kPaintBelow, kPaintBelow);
  EXPECT_EQ(u.e.n(u.a).dirty & 0x400000, 0u);
}

TEST(NodeStore, AccessAloneWithoutClientDoesNotWake) {
  Tree t;
  t.e.mark(t.d, kDirtyAccess);
  EXPECT_TRUE(t.e.accessDirty);
  EXPECT_EQ(t.host.frameRequests, 0);
  EXPECT_EQ(t.e.n(t.e.root).dirty, 0u);
  t.e.access = true;
  t.e.mark(t.d, kDirtyAccess);
  EXPECT_EQ(t.host.frameRequests, 1);
  EXPECT_EQ(t.e.n(t.e.root).dirty, kAccessBelow);
}

TEST(NodeStore, TightBoundaries) {
  // b is a tight boundary: layout from d stops there and b is queued once.
  Tree t;
  t.e.n(t.b).tight = true;
  t.e.mark(t.d, kDirtyLayout | kDirtyPaint);
  EXPECT_EQ(t.e.tightDirty, std::vector<nodeID>{t.b});
  EXPECT_EQ(t.e.n(t.b).dirtyKid, t.d);
  EXPECT_EQ(t.e.n(t.e.root).dirty, kPaintBelow);
  nodeID k = t.e.alloc(kBox);
  t.e.link(t.b, k, 0);
  t.e.n(k).dirty = 0;
  t.e.mark(k, kDirtyLayout);
  EXPECT_EQ(t.e.tightDirty, std::vector<nodeID>{t.b});
  EXPECT_EQ(t.e.n(t.b).dirtyKid, kManyKids);

  // With a bottom inset nothing stops layout dirt.
  Tree u;
  u.e.n(u.b).tight = true;
  u.e.insets.Bottom = 10;
  u.e.mark(u.d, kDirtyLayout);
  EXPECT_TRUE(u.e.tightDirty.empty());
  EXPECT_EQ(u.e.n(u.e.root).dirty & kLayoutBelow, kLayoutBelow);

  // A tight node marked with layout alone is queued, and the engine wakes: nothing
  // else would ask for the frame that lays it out.
  Tree v;
  v.e.n(v.d).tight = true;
  v.e.mark(v.d, kDirtyLayout);
  EXPECT_EQ(v.e.tightDirty, std::vector<nodeID>{v.d});
  EXPECT_EQ(v.e.n(v.e.root).dirty, 0u);
  EXPECT_EQ(v.host.frameRequests, 1);
}

TEST(NodeStore, MarkStopsWhereAncestorsCarryTheBits) {
  Tree t;
  t.e.mark(t.d, kDirtyPaint);
  t.e.n(t.e.root).dirty = 0;  // A stop proves the walk ended at a.
  t.e.mark(t.c, kDirtyPaint);
  EXPECT_EQ(t.e.n(t.e.root).dirty, 0u);
  // Layout through a second child of a: a's dirtyKid says several.
  t.Clean();
  t.e.mark(t.d, kDirtyLayout);
  EXPECT_EQ(t.e.n(t.a).dirtyKid, t.b);
  t.e.mark(t.c, kDirtyLayout);
  EXPECT_EQ(t.e.n(t.a).dirtyKid, kManyKids);
}

TEST(NodeStore, StaleHandlesAfterRemoveAndReuse) {
  Tree t;
  uint32_t gen = t.e.n(t.b).gen;
  uint32_t dgen = t.e.n(t.d).gen;
  t.e.remove(t.b);
  EXPECT_FALSE(t.e.alive(t.b, gen));
  EXPECT_FALSE(t.e.alive(t.d, dgen));
  EXPECT_EQ(t.e.n(t.a).first, t.c);
  // Not reusable before the frame ends.
  nodeID fresh = t.e.alloc(kBox);
  EXPECT_NE(fresh, t.b);
  EXPECT_NE(fresh, t.d);
  t.e.recycle();
  // Most recently freed first; the generation moved twice.
  nodeID again = t.e.alloc(kBox);
  EXPECT_EQ(again, t.b);
  EXPECT_EQ(t.e.n(again).gen, gen + 2);
  EXPECT_FALSE(t.e.alive(t.b, gen));
  // Retiring twice does nothing.
  t.e.retire(t.c);
  t.e.retire(t.c);
  EXPECT_EQ(t.e.retired, std::vector<nodeID>{t.c});
}

TEST(NodeStore, OutsideTheArraysRaises) {
  testing::TestHost host;
  engine e{&host};
  EXPECT_THROW(e.n(999), Misuse);
  EXPECT_THROW(e.mark(999, kDirtyPaint), Misuse);
  EXPECT_NO_THROW(e.mark(0, kDirtyPaint));
  EXPECT_FALSE(e.alive(999, 1));
}

TEST(NodeStore, RetireRunsOwnersAndClearsReferences) {
  Tree t;
  int gone = 0;
  bool cleaned = false;
  auto o = reactive::NewRoot();
  o.Run([&] { reactive::OnCleanup([&] { cleaned = true; }); });
  t.e.x(t.d).owner = o;
  t.e.x(t.d).gone = [&] { gone++; };
  t.e.hovered = t.d;
  t.e.pressed = t.b;
  t.e.remove(t.b);
  EXPECT_TRUE(cleaned);
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(t.e.hovered, 0u);
  EXPECT_TRUE(t.e.hoverLost);
  EXPECT_EQ(t.e.pressed, 0u);
  // Children retire before their parent.
  EXPECT_EQ(t.e.retired, (std::vector<nodeID>{t.d, t.b}));
}

// Keys must not reach a control that can no longer be seen.
TEST(NodeStore, TurningInvisibleTakesFocusFromInside) {
  struct Case {
    const char* name;
    nodeID Tree::*made;
    bool keeps;
  };
  const Case kCases[] = {
      {"the focused node", &Tree::d, false},
      {"an ancestor", &Tree::b, false},
      {"a sibling of the ancestor", &Tree::c, true},
  };
  for (const auto& c : kCases) {
    Tree t;
    t.e.n(t.d).flags |= kFocusable;
    ASSERT_TRUE(t.e.setFocus(t.d)) << c.name;
    const styleattr::Attr gone[] = {style::Invisible(true)};
    t.e.setStyle(t.*c.made, styleID(t.e.styles, gone));
    EXPECT_EQ(t.e.focused, c.keeps ? t.d : 0u) << c.name;
  }
}

TEST(NodeStore, DisabledInheritance) {
  Tree t;
  t.e.setState(t.d, kHovered | kPressed, true);
  t.e.n(t.c).flags |= kSelfDisabled;
  t.e.inheritDisabled(t.c);
  t.e.n(t.a).flags |= kSelfDisabled;
  t.e.inheritDisabled(t.a);
  for (nodeID id : {t.a, t.b, t.c, t.d}) EXPECT_TRUE(t.e.n(id).state & kDisabled) << id;
  EXPECT_EQ(t.e.n(t.d).state & (kHovered | kPressed), 0);
  t.e.n(t.a).flags &= ~kSelfDisabled;
  t.e.inheritDisabled(t.a);
  EXPECT_FALSE(t.e.n(t.a).state & kDisabled);
  EXPECT_FALSE(t.e.n(t.d).state & kDisabled);
  EXPECT_TRUE(t.e.n(t.c).state & kDisabled);
  // A node linked under a disabled parent becomes disabled.
  t.e.n(t.a).flags |= kSelfDisabled;
  t.e.inheritDisabled(t.a);
  nodeID k = t.e.alloc(kBox);
  t.e.insert(t.d, k, 0);
  EXPECT_TRUE(t.e.n(k).state & kDisabled);
}

TEST(NodeStore, DeepChainsDoNotOverflow) {
  testing::TestHost host;
  engine e{&host};
  nodeID top = e.alloc(kBox);
  e.insert(e.root, top, 0);
  nodeID p = top;
  for (int i = 0; i < 100000; i++) {
    nodeID k = e.alloc(kBox);
    e.link(p, k, 0);
    p = k;
  }
  e.markTree(top, kDirtyLayout | kDirtyPaint);
  EXPECT_EQ(e.n(p).dirtyKid, kManyKids);
  e.n(top).flags |= kSelfDisabled;
  e.inheritDisabled(top);
  EXPECT_TRUE(e.n(p).state & kDisabled);
  e.remove(top);
  EXPECT_EQ(e.retired.size(), 100001u);
  e.recycle();
}

TEST(NodeStore, MarkTreeMarksEveryDescendant) {
  Tree t;
  t.e.access = true;
  t.e.markTree(t.a, kDirtyPaint);
  for (nodeID id : {t.b, t.c, t.d}) {
    EXPECT_EQ(t.e.n(id).dirty & (kDirtyPaint | kDirtyAccess), kDirtyPaint | kDirtyAccess) << id;
  }
  EXPECT_EQ(t.e.n(t.a).dirty & kPaintBelow, kPaintBelow);
  EXPECT_EQ(t.e.n(t.d).dirtyKid, 0u);  // Only layout marks reset the chains.
}

}  // namespace
}  // namespace vesk::ui
