/*
 * Runs the element tree against a test client that plays the window: trees go in through Update,
 * and what comes out is read as sent actions or as lines of a log. A node's parent is given as an
 * index into the node list, with -1 for the top level, while lookups and log lines use node IDs.
 * The first group covers fetching, identity, navigation, focus and teardown, including handlers
 * that destroy the window in the middle of a call. The second group checks which notifications an
 * update raises and, in most tests, their exact order. Most tests start from a Fixture, which has
 * the first tree in place, and then apply a second tree and compare the log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framework/internal/windows/uia_model.h"
#include "framework/internal/windows/uia_testing.h"
#include "framework/internal/windows/uia_text.h"

namespace vesk::windows {
namespace {

namespace p = platform;
using testing::Client;
using testing::Name;
using testing::Show;
using Log = std::vector<std::string>;

// The parent is a list index and not an ID: in {N(1, -1), N(2, -1), N(3, 1)} node 3 sits under
// node 2. The bounds are the same for each node, so tests that hit-test must set their own.
p::AccessNode N(uint64_t id, int64_t parent, p::AccessRole role = p::RoleGeneric, std::string label = "") {
  p::AccessNode n;
  n.ID = id;
  n.Parent = parent;
  n.Role = role;
  n.Label = std::move(label);
  n.Bounds = {0, 0, 10, 10};
  return n;
}

// The default focus of 0 names no node in these tests, since their IDs start at 1.
p::AccessTree T(std::vector<p::AccessNode> nodes, uint64_t focus = 0) {
  p::AccessTree t;
  t.Nodes = std::move(nodes);
  t.Focus = focus;
  return t;
}

// A client whose first request is answered with |first| inside the request,
// as an engine with a clean layout does.
struct Fixture {
  explicit Fixture(p::AccessTree first) {
    // The handler keeps a pointer to this fixture, so a fixture must stay where it was built. It
    // keeps its own copy of the tree.
    c.deliver = [this, first](const p::SurfaceEvent& e) {
      if (e.Kind == p::event_kind::kAccessibilityRequested) c.Update(first);
      return true;
    };
    // Root() sends the request that the handler answers, so the handler must be set before this
    // call.
    root = c.Root();
    // Drops the request itself, so tests see only what they cause to be sent.
    c.sent.clear();
  }
  // Declared before the root reference, so the reference is released first and the client is still
  // there at that moment.
  Client c;
  uiaRef<uiaElement> root;
};

TEST(UiaTree, FirstRequestFetchesTheTreeQuietly) {
  Fixture f(T({N(1, -1, p::RoleButton, "a"), N(2, -1), N(3, 1)}, 3));
  EXPECT_EQ(f.c.Kids(f.root), "#1 #2");
  EXPECT_EQ(f.c.Kids(f.c.Find(2)), "#3");
  // Filling the tree for the first time raises nothing, and the focus it carries is recorded
  // without an event.
  EXPECT_TRUE(f.c.log.empty());
  EXPECT_EQ(f.c.Tree()->focus, 3u);
  // The tree is there: a second request sends nothing.
  f.c.Root();
  EXPECT_TRUE(f.c.sent.empty());
}

TEST(UiaTree, ObjectIdsAnswered) {
  struct Case {
    int32_t id;
    bool want;
  };
  // Of the negative IDs tried, only -4 and -25 are answered; zero and the positive one are too.
  for (const Case& c : {Case{-4, true}, Case{-25, true}, Case{0, true}, Case{7, true}, Case{-1, false},
                        Case{-3, false}, Case{INT32_MIN, false}}) {
    EXPECT_EQ(uiaSurface::answers(c.id), c.want) << c.id;
  }
}

TEST(UiaTree, IdentityFollowsNodeIDs) {
  Fixture f(T({N(1, -1), N(2, -1), N(3, 1)}));
  uiaRef<uiaElement> e1 = f.c.Find(1), e3 = f.c.Find(3);
  // Same shape, a label changed: same objects.
  f.c.Update(T({N(1, -1, p::RoleGeneric, "x"), N(2, -1), N(3, 1)}));
  EXPECT_EQ(f.c.Find(1).get(), e1.get());
  // Node 3 moves under node 2: same element, new parent.
  f.c.Update(T({N(1, -1), N(2, -1), N(3, 1 + 0)}));
  f.c.Update(T({N(1, -1), N(2, -1), N(3, 1)}));
  // Node 2 is now at index 0, so the parent index 0 puts node 3 under it although the list order
  // has changed.
  f.c.Update(T({N(2, -1), N(3, 0), N(1, -1)}));
  EXPECT_EQ(f.c.Find(3).get(), e3.get());
  EXPECT_EQ(f.c.Nav(e3, 0), "#2");
  EXPECT_EQ(f.c.Kids(e1), "");
  // Node 1 leaves and comes back two trees later: a new element, the old one dead.
  f.c.Update(T({N(2, -1), N(3, 0)}));
  f.c.Update(T({N(2, -1), N(3, 0)}));
  f.c.Update(T({N(2, -1), N(3, 0), N(1, -1)}));
  EXPECT_NE(f.c.Find(1).get(), e1.get());
  // The reference kept the old object alive, but it does not come back to life when its ID
  // returns.
  EXPECT_TRUE(e1->dead);
  std::optional<std::array<int32_t, 3>> a, b;
  EXPECT_EQ(e1->getRuntimeId(a), kUIA_E_ELEMENTNOTAVAILABLE);
  f.c.Find(1)->getRuntimeId(b);
  // The runtime ID is a leading 3 followed by the low and high halves of the 64-bit node ID, so ID
  // 1 gives 1 and 0.
  EXPECT_EQ(*b, (std::array<int32_t, 3>{3, 1, 0}));
}

TEST(UiaTree, BrokenTreesAreRefusedWhole) {
  struct Case {
    const char* name;
    p::AccessTree t;
  };
  // A parent must be -1 or the index of an earlier entry, and IDs must not repeat. Each case
  // breaks one of these rules.
  const Case kCases[] = {
      {"parent past the list", T({N(1, -1), N(2, 5)})},
      {"forward parent", T({N(1, 1), N(2, -1)})},
      {"own index", T({N(1, 0)})},
      {"parent below -1", T({N(1, -2)})},
      {"repeated ID", T({N(1, -1), N(1, 0)})},
  };
  int logged = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh client per case, so that the refusal mark of one case cannot hide that of the next.
    Fixture f(T({N(7, -1)}));
    EXPECT_FALSE(f.c.Tree()->update(c.t));
    // A refused tree leaves the one before it in place, with its elements alive.
    EXPECT_EQ(f.c.Kids(f.root), "#7");
    EXPECT_FALSE(f.c.Find(7)->dead);
    logged += f.c.Tree()->refusedLogged;
  }
  EXPECT_EQ(logged, 5);
}

TEST(UiaTree, NavigationAndDeadElements) {
  Fixture f(T({N(1, -1), N(2, -1), N(3, -1)}));
  auto e2 = f.c.Find(2);
  struct Case {
    uiaRef<uiaElement> e;
    int32_t dir;
    const char* want;
  };
  // Directions 0 to 4 are parent, next, previous, first child and last child. The root has neither
  // parent nor siblings here, and numbers outside the range give null rather than an error.
  const Case kCases[] = {
      {f.root, 0, "null"}, {f.root, 1, "null"}, {f.root, 2, "null"}, {f.root, 3, "#1"}, {f.root, 4, "#3"},
      {e2, 0, "root"},     {e2, 1, "#3"},       {e2, 2, "#1"},       {e2, 3, "null"},   {e2, 5, "null"},
      {e2, -1, "null"},    {f.c.Find(3), 1, "null"}, {f.c.Find(1), 2, "null"},
  };
  for (const Case& c : kCases) EXPECT_EQ(f.c.Nav(c.e, c.dir), c.want) << Name(c.e.get()) << " " << c.dir;

  std::optional<std::array<int32_t, 3>> rid;
  EXPECT_EQ(f.root->getRuntimeId(rid), kS_OK);
  EXPECT_FALSE(rid);
  // Filled with ones so that the check below proves the call clears it: the root succeeds with an
  // empty rectangle.
  uiaRect r{1, 1, 1, 1};
  EXPECT_EQ(f.root->boundingRectangle(r), kS_OK);
  EXPECT_EQ(r, uiaRect{});

  f.c.Update(T({N(1, -1), N(3, -1)}));
  ASSERT_TRUE(e2->dead);
  uiaRef<uiaElement> out;
  EXPECT_EQ(e2->navigate(0, out), kUIA_E_ELEMENTNOTAVAILABLE);
  EXPECT_EQ(e2->getRuntimeId(rid), kUIA_E_ELEMENTNOTAVAILABLE);
  EXPECT_EQ(e2->boundingRectangle(r), kUIA_E_ELEMENTNOTAVAILABLE);
  EXPECT_EQ(e2->setFocus(), kUIA_E_ELEMENTNOTAVAILABLE);
  EXPECT_EQ(e2->getFocus(out), kUIA_E_ELEMENTNOTAVAILABLE);
  EXPECT_EQ(e2->elementFromPoint(1, 1, out), kUIA_E_ELEMENTNOTAVAILABLE);
  uiaValue v;
  EXPECT_EQ(e2->getPropertyValue(30005, v), kUIA_E_ELEMENTNOTAVAILABLE);
  // supports() answers from the kind of element and not from its life, so a dead one still passes
  // here while the calls above fail.
  EXPECT_TRUE(e2->supports(uia_slot::kFragment));
}

TEST(UiaTree, ScreenRectAndHitTest) {
  p::AccessNode big = N(1, -1), small = N(2, 0);
  big.Bounds = {10, 20, 100, 50};
  small.Bounds = {20, 30, 10, 10};
  Fixture f(T({big, small}));
  f.c.dpiValue = 144;
  f.c.originValue = {300, 400};
  // At 144 dpi the scale is 1.5: left is 300 + 10 * 1.5 = 315, top is 400 + 20 * 1.5 = 430, and
  // 100 by 50 becomes 150 by 75.
  EXPECT_EQ(f.c.Find(1)->screenRect(), (uiaRect{315, 430, 150, 75}));
  struct Case {
    double x, y;
    const char* want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // The small node covers 330 to 345 by 445 to 460, so its bounds count from the window and not
  // from its parent, and it wins over the parent behind it. Right and bottom edges are outside:
  // 465 and 505 miss while 464.9 and 504.9 hit. Points that are not finite hit nothing.
  const Case kCases[] = {
      {315, 430, "#1"}, {331, 446, "#2"}, {465, 440, "null"}, {464.9, 504.9, "#1"}, {320, 505, "null"},
      {nan, 440, "null"}, {inf, inf, "null"}, {-1e308, 1e308, "null"},
  };
  for (const Case& c : kCases) {
    uiaRef<uiaElement> out;
    EXPECT_EQ(f.root->elementFromPoint(c.x, c.y, out), kS_OK);
    EXPECT_EQ(Name(out.get()), c.want) << c.x << "," << c.y;
  }
}

TEST(UiaTree, FocusAndSetFocus) {
  p::AccessNode a = N(1, -1), b = N(2, -1);
  a.Actions = p::ActionFocus;
  b.Actions = p::ActionFocus;
  b.States = p::StateDisabled;
  p::AccessNode c = N(3, -1);
  c.States = p::StateDisabled;
  Fixture f(T({a, b, c}, 1));
  uiaRef<uiaElement> out;
  f.root->getFocus(out);
  EXPECT_EQ(Name(out.get()), "#1");
  EXPECT_EQ(f.c.Find(1)->setFocus(), kS_OK);
  EXPECT_EQ(f.c.Find(2)->setFocus(), kS_OK);  // focus goes through on a disabled node with the focus action
  EXPECT_EQ(f.c.Find(3)->setFocus(), kS_OK);  // no focus action: only the window
  EXPECT_EQ(f.root->setFocus(), kS_OK);
  // Each of the four calls focuses the window, but just the two nodes with the focus action send
  // something.
  EXPECT_EQ(f.c.focusCalls, 4);
  ASSERT_EQ(f.c.sent.size(), 2u);
  EXPECT_EQ(f.c.sent[0].Action, p::ActFocus);
  EXPECT_EQ(f.c.sent[1].ID, 2u);
  // No node has ID 99, so the focus query gives null instead of the node focused before.
  f.c.Update(T({a, b, c}, 99));
  f.root->getFocus(out);
  EXPECT_FALSE(out);
}

TEST(UiaTree, TeardownKillsHeldElements) {
  Fixture f(T({N(1, -1), N(2, 0)}));
  uiaRef<uiaElement> e2 = f.c.Find(2);
  f.c.TakeLog();
  f.c.Destroy();
  EXPECT_TRUE(e2->dead);
  EXPECT_TRUE(f.root->dead);
  // Nodes are disconnected in tree order and the root last.
  EXPECT_EQ(f.c.TakeLog(), (Log{"disconnect #1", "disconnect #2", "disconnect root"}));
  uiaRef<uiaElement> out;
  EXPECT_EQ(e2->fragmentRoot(out), kUIA_E_ELEMENTNOTAVAILABLE);
  EXPECT_EQ(e2->invoke(), kUIA_E_ELEMENTNOTAVAILABLE);
  // Updates after teardown are ignored.
  f.c.Update(T({N(3, -1)}));
  EXPECT_EQ(f.c.Tree(), nullptr);
}

// An action whose handler closes the window: the element and tree outlive the
// send and nothing of the destroyed surface is read afterwards.
TEST(UiaTree, ActionThatDestroysTheSurface) {
  p::AccessNode b = N(1, -1, p::RoleButton);
  b.Actions = p::ActionPress | p::ActionFocus;
  auto c = std::make_unique<Client>();
  bool first = true;
  Client* raw = c.get();
  // The first request gets a tree; whatever is sent after that destroys the window from inside the
  // send.
  c->deliver = [&](const p::SurfaceEvent& e) {
    if (e.Kind == p::event_kind::kAccessibilityRequested && first) {
      first = false;
      raw->Update(T({b}));
      return true;
    }
    raw->Destroy();
    return true;
  };
  uiaRef<uiaElement> root = c->Root();
  uiaRef<uiaElement> e = c->Find(1);
  // The action was delivered, so the call succeeds although the element is dead by the time it
  // returns. The next call is the one that fails.
  EXPECT_EQ(e->invoke(), kS_OK);
  EXPECT_TRUE(e->dead);
  EXPECT_EQ(e->invoke(), kUIA_E_ELEMENTNOTAVAILABLE);
  EXPECT_EQ(e->setFocus(), kUIA_E_ELEMENTNOTAVAILABLE);
  // Destroys the client while both element references are still held.
  c.reset();
  // The held references outlive the client.
  EXPECT_TRUE(root->dead);
}

// The engine closes the window while it builds the first tree: the request
// still answers a root, dead, that the caller can look at and let go.
TEST(UiaTree, FirstRequestThatDestroysTheSurface) {
  Client c;
  c.deliver = [&](const p::SurfaceEvent& e) {
    if (e.Kind == p::event_kind::kAccessibilityRequested) {
      // Both calls run inside Root(), so the tree is gone before Root() has returned its element.
      c.Update(T({N(1, -1)}));
      c.Destroy();
    }
    return true;
  };
  uiaRef<uiaElement> root = c.Root();
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->dead);
  EXPECT_EQ(c.Tree(), nullptr);
}

// A client that closes the window when it hears of a property change, as a
// listener in the process may do. The update that raised it stops telling and
// touches nothing of what the teardown freed: neither the element being
// compared, the node it was compared with, the root, which nothing else holds
// here, nor, on a rebuild that also drops a node, the elements the teardown
// freed while the one that left the tree still waits for its disconnection.
TEST(UiaTree, NotificationThatDestroysTheSurface) {
  struct Closer : Client {
    void propertyChanged(uiaElement& e, int32_t id, const uiaValue& a, const uiaValue& b) override {
      // Logs before closing, so that the one change told is still on record.
      Client::propertyChanged(e, id, a, b);
      Destroy();
    }
  };
  // An update that keeps the shape and one that changes it are both run, since the window may go
  // away during either.
  for (bool rebuild : {false, true}) {
    SCOPED_TRACE(rebuild);
    Closer c;
    // Long texts, so that the node copies own heap memory.
    p::AccessTree first = T({N(1, -1, p::RoleGeneric, "a"), N(2, -1, p::RoleGeneric, "b")});
    first.Nodes[0].Description = std::string(100, 'd');
    if (rebuild) first.Nodes.push_back(N(4, -1));
    c.deliver = [&](const p::SurfaceEvent&) {
      c.Update(first);
      return true;
    };
    // The returned root is not kept, so the tree alone holds it when the teardown comes.
    c.Root();
    p::AccessTree next = first;
    next.Nodes[0].Label = "x";
    next.Nodes[0].Description = std::string(100, 'e');
    next.Nodes[1].Label = "y";
    // Node 4 leaves and node 3 enters in the same update, which forces a rebuild with an element
    // waiting to be dropped.
    if (rebuild) next.Nodes.back() = N(3, -1);
    c.Update(next);
    // Only the first label change is told: the new description of node 1 and the new label of node
    // 2 come after the teardown.
    Log want{"prop #1 30005 \"a\" \"x\"", "disconnect #1", "disconnect #2"};
    if (rebuild) {
      want = {"structure root 2 ", "prop #1 30005 \"a\" \"x\"", "disconnect #1", "disconnect #2", "disconnect #3"};
    }
    want.push_back("disconnect root");
    EXPECT_EQ(c.TakeLog(), want);
    EXPECT_EQ(c.Tree(), nullptr);
  }
}

// A listener that makes the window's owner let go of the tree being applied
// (the engine's own) while the surface stays: the focus and the announcements
// that follow the property changes are still told, from what was given.
TEST(UiaTree, NotificationThatDropsTheGivenTree) {
  struct Dropper : Client {
    std::function<void()> onChange;
    void propertyChanged(uiaElement& e, int32_t id, const uiaValue& a, const uiaValue& b) override {
      Client::propertyChanged(e, id, a, b);
      if (auto fn = std::move(onChange)) fn();
    }
  };
  struct Case {
    const char* name;
    bool rebuild;
    bool freed;  // freed outright, or emptied for reuse
  };
  for (const Case& k : {Case{"same shape, freed", false, true}, Case{"same shape, emptied", false, false},
                        Case{"rebuild, freed", true, true}, Case{"rebuild, emptied", true, false}}) {
    SCOPED_TRACE(k.name);
    Dropper c;
    p::AccessTree first = T({N(1, -1, p::RoleGeneric, "a"), N(2, -1, p::RoleGeneric, "b")}, 1);
    first.Announcements = {"ready"};
    first.Alerts = {"earlier"};
    c.deliver = [&](const p::SurfaceEvent&) {
      c.Update(first);
      return true;
    };
    c.Root();
    // Held on the heap so that the listener can free it while Update is still working from a
    // reference to it.
    auto next = std::make_unique<p::AccessTree>(first);
    next->Nodes[0].Label = "x";
    next->Focus = 2;
    next->Announcements = {"hello"};
    next->Alerts = {"oops"};
    if (k.rebuild) next->Nodes.insert(next->Nodes.begin() + 2, N(3, -1));
    c.TakeLog();
    c.onChange = [&] {
      if (k.freed) {
        next.reset();
      } else {
        *next = p::AccessTree{};
      }
    };
    c.Update(*next);
    const Log log = c.TakeLog();
    for (const char* want : {"event #2 20005", "winevent focus", "event #-1 20024", "event #-2 20024"}) {
      // Looks for single lines instead of comparing the whole log, because the cases differ in
      // their structure lines.
      EXPECT_TRUE(std::find(log.begin(), log.end(), want) != log.end()) << want;
    }
    EXPECT_EQ(c.Tree()->focus, 2u);
  }
}

TEST(UiaNotify, StructureChanges) {
  struct Case {
    const char* name;
    p::AccessTree next;
    Log want;
  };
  // Starting from node 1 with children 2 and 3, one added node is told on itself with 0, and one
  // removed is told on its parent with 1 and the lost child's runtime ID. Two added under one
  // parent become a single 2 on the parent. A new node with children is told once, for its top
  // node, and a mere reorder is not told.
  const Case kCases[] = {
      {"one added", T({N(1, -1), N(2, 0), N(3, 0), N(4, 0)}), {"structure #4 0 3,4,0"}},
      {"two added", T({N(1, -1), N(2, 0), N(3, 0), N(4, 0), N(5, 0)}), {"structure #1 2 3,1,0"}},
      {"one removed", T({N(1, -1), N(2, 0)}), {"structure #1 1 3,3,0", "disconnect #3"}},
      {"swapped", T({N(1, -1), N(3, 0), N(2, 0)}), {}},
      {"new node with children", T({N(1, -1), N(2, 0), N(3, 0), N(8, -1), N(9, 3)}), {"structure #8 0 3,8,0"}},
      {"top level added", T({N(1, -1), N(2, 0), N(3, 0), N(6, -1)}), {"structure #6 0 3,6,0"}},
      {"root invalidated", T({N(6, -1), N(7, -1)}),
       {"structure root 2 ", "disconnect #1", "disconnect #2", "disconnect #3"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(T({N(1, -1), N(2, 0), N(3, 0)}));
    f.c.Update(c.next);
    Log got = f.c.TakeLog();
    // Both logs are sorted because this test is about which lines appear, not their order.
    std::sort(got.begin(), got.end());
    Log want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

TEST(UiaNotify, PropertyChanges) {
  // Builds node 5 twice over, before and after an edit, so that the two copies differ only in what
  // the case changes.
  auto with = [](p::AccessRole role, auto edit) {
    p::AccessNode n = N(5, -1, role);
    edit(n);
    return n;
  };
  struct Case {
    const char* name;
    p::AccessNode before, after;
    Log want;
  };
  auto none = [](p::AccessNode&) {};
  // Lines are in the order they must be raised. In "below min" both raw values lie under the
  // minimum of 5, so the change is told as 5 to 5. The tree item starts as 3, since it is not
  // expandable, and goes to 1.
  const Case kCases[] = {
      {"label", with(2, [](auto& n) { n.Label = "a"; }), with(2, [](auto& n) { n.Label = "b"; }),
       {"prop #5 30005 \"a\" \"b\""}},
      {"disabled", with(2, none), with(2, [](auto& n) { n.States = p::StateDisabled; }),
       {"prop #5 30010 true false"}},
      {"invalid then description",
       with(2, none), with(2, [](auto& n) { n.States = p::StateInvalid; n.Description = "d"; }),
       {"prop #5 30103 true false", "prop #5 30159 \"\" \"d\""}},
      {"toggle mixed", with(p::RoleCheckBox, [](auto& n) { n.States = p::StateChecked; }),
       with(p::RoleCheckBox, [](auto& n) { n.States = p::StateChecked | p::StateMixed; }),
       {"prop #5 30086 1 2"}},
      {"slider", with(p::RoleSlider, [](auto& n) { n.Now = 10; }), with(p::RoleSlider, [](auto& n) { n.Now = 20; }),
       {"prop #5 30047 10 20"}},
      {"below min", with(p::RoleSlider, [](auto& n) { n.Now = 1; n.Min = 5; }),
       with(p::RoleSlider, [](auto& n) { n.Now = 2; n.Min = 5; }), {"prop #5 30047 5 5"}},
      {"typing", with(p::RoleTextBox, [](auto& n) { n.Value = "a"; n.SelStart = n.SelEnd = 1; }),
       with(p::RoleTextBox, [](auto& n) { n.Value = "ab"; n.SelStart = n.SelEnd = 2; }),
       {"prop #5 30045 \"a\" \"ab\"", "event #5 20015", "event #5 20014"}},
      {"runs only", with(p::RoleTextBox, none),
       with(p::RoleTextBox, [](auto& n) { n.TextRuns.push_back({}); }), {"event #5 20015"}},
      {"aria", with(2, none), with(2, [](auto& n) { n.States = p::StateBusy; }),
       {"prop #5 30102 \"\" \"busy=true\""}},
      {"tree item expands", with(p::RoleTreeItem, none),
       with(p::RoleTreeItem, [](auto& n) { n.States = p::StateExpanded; }), {"prop #5 30070 3 1"}},
      {"nothing", with(2, none), with(2, none), {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(T({c.before}));
    f.c.Update(T({c.after}));
    EXPECT_EQ(f.c.TakeLog(), c.want);
  }
}

TEST(UiaNotify, SelectionEvents) {
  // The list is entry 0 and its items count up from ID 10, so the second item is #11 in the
  // expected lines.
  auto list = [](bool multi, std::vector<bool> checked) {
    p::AccessNode l = N(1, -1, p::RoleList);
    l.States = p::StateSelectable | (multi ? p::StateMultiSelectable : 0);
    std::vector<p::AccessNode> ns{l};
    for (size_t i = 0; i < checked.size(); i++) {
      p::AccessNode it = N(10 + i, 0, p::RoleListItem);
      it.States = p::StateSelectable | (checked[i] ? p::StateChecked : 0);
      ns.push_back(it);
    }
    return T(ns);
  };
  struct Case {
    const char* name;
    p::AccessTree before, after;
    Log want;
  };
  // In a multi-select list, 20010 marks an item that joins others, 20012 one that is now alone and
  // 20011 one that was dropped. In a single-select list a dropped item gives the property change
  // and no event.
  const Case kCases[] = {
      {"second in multi", list(true, {true, false}), list(true, {true, true}),
       {"prop #11 30079 false true", "event #11 20010"}},
      {"only one in multi", list(true, {false, false}), list(true, {true, false}),
       {"prop #10 30079 false true", "event #10 20012"}},
      {"deselect in multi", list(true, {true, false}), list(true, {false, false}),
       {"prop #10 30079 true false", "event #10 20011"}},
      // The selection moves from the second item to the first in one tree:
      // the first is then the only one chosen.
      {"move in multi", list(true, {false, true}), list(true, {true, false}),
       {"prop #10 30079 false true", "event #10 20012", "prop #11 30079 true false", "event #11 20011"}},
      {"deselect in single", list(false, {true, false}), list(false, {false, false}), {"prop #10 30079 true false"}},
      {"select in single", list(false, {false, false}), list(false, {false, true}),
       {"prop #11 30079 false true", "event #11 20012"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.before);
    f.c.Update(c.after);
    EXPECT_EQ(f.c.TakeLog(), c.want);
  }
}

TEST(UiaNotify, FocusAnnouncementsAndOrder) {
  Fixture f(T({N(1, -1), N(2, -1), N(3, 1)}, 1));
  // Rebuild: structure, then properties, then disconnections, focus, announcement, alert.
  p::AccessTree t = T({N(1, -1, p::RoleGeneric, "x"), N(2, -1)}, 2);
  t.Announcements = {"hello", "there"};
  t.Alerts = {"oops"};
  f.c.Update(t);
  // The two announcer nodes appear at the top level in this update, hence the 2 on the root. Node
  // 3 leaves node 2, which is told with 1 and node 3's runtime ID.
  EXPECT_EQ(f.c.TakeLog(), (Log{"structure root 2 ", "structure #2 1 3,3,0", "prop #1 30005 \"\" \"x\"",
                                "disconnect #3", "event #2 20005", "winevent focus", "event #-1 20024",
                                "event #-2 20024"}));
  uiaValue v;
  f.c.Find(~uint64_t{0})->getPropertyValue(30005, v);
  // Separate announcements are joined with a space into the label of one node.
  EXPECT_EQ(Show(v), "\"hello there\"");
  f.c.Find(~uint64_t{0} - 1)->getPropertyValue(30135, v);
  EXPECT_EQ(Show(v), "2");
  std::optional<std::array<int32_t, 3>> rid;
  f.c.Find(~uint64_t{0})->getRuntimeId(rid);
  // Both halves of the ID have their bits all set and read as -1 in 32 signed bits, which is also
  // why the log shows this node as #-1.
  EXPECT_EQ(*rid, (std::array<int32_t, 3>{3, -1, -1}));
  // Same announcement again: live region again, no name change; the same focus: nothing.
  p::AccessTree again = T({N(1, -1, p::RoleGeneric, "x"), N(2, -1)}, 2);
  // One string equal to the two joined before, so the label stays the same. The event is raised
  // even so, and the alert node stays silent because this tree brings no alert.
  again.Announcements = {"hello there"};
  f.c.Update(again);
  EXPECT_EQ(f.c.TakeLog(), (Log{"event #-1 20024"}));
  // The announcer nodes stay with their text.
  f.c.Update(T({N(1, -1, p::RoleGeneric, "x"), N(2, -1)}, 2));
  EXPECT_EQ(f.c.TakeLog(), Log{});
  // The nodes are still listed after an update that carries no texts for them.
  EXPECT_EQ(f.c.Kids(f.root), "#1 #2 #-1 #-2");
  // A focus naming no node raises nothing.
  f.c.Update(T({N(1, -1, p::RoleGeneric, "x"), N(2, -1)}, 77));
  EXPECT_EQ(f.c.TakeLog(), Log{});
}

TEST(UiaNotify, NothingWhileNoClientListens) {
  Fixture f(T({N(1, -1), N(2, -1)}, 1));
  f.c.listeningOn = false;
  f.c.Update(T({N(3, -1, p::RoleButton, "x")}, 3));
  EXPECT_EQ(f.c.sinkCalls, 0);
  // Disconnections do not depend on a listener: elements that leave the tree are let go even while
  // nothing is raised.
  EXPECT_EQ(f.c.TakeLog(), (Log{"disconnect #1", "disconnect #2"}));
  // The focus was recorded, so it is not raised once a client listens.
  f.c.listeningOn = true;
  f.c.Update(T({N(3, -1, p::RoleButton, "x")}, 3));
  EXPECT_EQ(f.c.TakeLog(), Log{});
}

}  // namespace
}  // namespace vesk::windows
