/*
 * Exercises how the engine grants, moves and shows the keyboard focus, and how a disabled node is
 * dimmed. The tests build small trees of buttons, then either call setFocus directly or send
 * pointer and key events, and compare the focused node, the state bits and the order of callbacks.
 * The group tests share a fixture that puts a focus group between two ordinary buttons, so that
 * entering, moving inside and leaving can each be told from the node reached. Most rules are
 * tables of cases, with a new window built for each case.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/input_testing.h"

namespace vesk::ui {
namespace {

using testing::Down;
using testing::InputWin;
using testing::KeyDown;
using testing::Up;
namespace key = platform::key;
constexpr platform::Modifiers kShift = 1;

TEST(Focus, Refusals) {
  struct Case {
    const char* name;
    // Makes the target unfit for the focus, through the target itself or through its parent; each
    // case uses the node it needs.
    std::function<void(InputWin&, nodeID parent, nodeID target)> spoil;
  };
  const Case kCases[] = {
      {"disabled itself", [](InputWin& w, nodeID, nodeID t) { w.e.n(t).flags |= kSelfDisabled; }},
      {"inside a disabled parent", [](InputWin& w, nodeID p, nodeID) { w.e.n(p).flags |= kSelfDisabled; }},
      {"inside a hidden parent", [](InputWin& w, nodeID p, nodeID) { w.e.n(p).flags |= kHidden; }},
      {"leaving", [](InputWin& w, nodeID, nodeID t) { w.e.n(t).flags |= kLeaving; }},
      {"ignoring input", [](InputWin& w, nodeID p, nodeID) { w.e.x(p).ignore = true; }},
      {"retired", [](InputWin& w, nodeID, nodeID t) { w.e.retire(t); }},
  };
  for (const auto& c : kCases) {
    InputWin w;
    nodeID first = w.Button(w.e.root, 300, 0, 10, 10);
    nodeID p = w.At(w.e.root, 0, 0, 100, 100);
    nodeID t = w.Button(p, 0, 0, 50, 50);
    // Another node holds the focus first, so the checks show that a refused setFocus leaves the
    // focus where it was instead of clearing it.
    ASSERT_TRUE(w.e.setFocus(first));
    c.spoil(w, p, t);
    EXPECT_FALSE(w.e.setFocus(t)) << c.name;
    EXPECT_EQ(w.e.focused, first) << c.name;
  }
}

TEST(Focus, StatesAndCallbacks) {
  InputWin w;
  std::vector<std::string> log;
  nodeID outer = w.At(w.e.root, 0, 0, 200, 200);
  nodeID a = w.Button(outer, 0, 0, 50, 50);
  nodeID b = w.Button(w.e.root, 300, 0, 50, 50);
  w.e.x(a).onFocus = [&](bool on) { log.push_back(std::string("a ") + (on ? "in" : "out")); };
  w.e.x(b).onFocus = [&](bool on) { log.push_back(std::string("b ") + (on ? "in" : "out")); };
  // Logs into the same list as the two onFocus callbacks, so the final comparison fixes the order
  // across all three: the old node goes out, the new one comes in, and then the move is reported.
  w.e.focusMoved.push_back([&](nodeID from, nodeID to) {
    log.push_back("moved " + std::to_string(from) + ">" + std::to_string(to));
  });
  // The second argument asks for the ring. The focus-within bit is expected on the node itself and
  // on its ancestors up to the root.
  w.e.setFocus(a, true);
  EXPECT_TRUE(w.e.n(a).state & kFocused);
  EXPECT_TRUE(w.e.n(a).state & kFocusShown);
  EXPECT_TRUE(w.e.n(a).state & kFocusWithin);
  EXPECT_TRUE(w.e.n(outer).state & kFocusWithin);
  EXPECT_TRUE(w.e.n(w.e.root).state & kFocusWithin);
  // b lies directly under the root, outside outer. So outer loses the focus-within bit, while the
  // root, an ancestor of both buttons, keeps it.
  w.e.setFocus(b, false);
  EXPECT_FALSE(w.e.n(a).state & (kFocused | kFocusShown | kFocusWithin));
  EXPECT_FALSE(w.e.n(outer).state & kFocusWithin);
  EXPECT_TRUE(w.e.n(w.e.root).state & kFocusWithin);
  EXPECT_FALSE(w.e.n(b).state & kFocusShown);
  // The same node with another visibility only changes the ring.
  log.clear();
  w.e.setFocus(b, true);
  EXPECT_TRUE(w.e.n(b).state & kFocusShown);
  EXPECT_TRUE(log.empty());
  w.e.setFocus(a);
  EXPECT_EQ(log, (std::vector<std::string>{"b out", "a in", "moved " + std::to_string(b) + ">" + std::to_string(a)}));
}

TEST(Focus, RingFromKeyboardNotPointer) {
  InputWin w;
  nodeID a = w.Button(w.e.root, 0, 0, 50, 50);
  w.Button(w.e.root, 100, 0, 50, 50);
  w.Lay();
  w.Send(Down(10, 10));
  w.Send(Up(10, 10));
  EXPECT_EQ(w.e.focused, a);
  EXPECT_FALSE(w.e.focusVisible);
  // Tab goes on to the second button and Shift+Tab comes back to a. The focused node is then the
  // same as after the click, and only the ring tells the keyboard from the pointer.
  w.Send(KeyDown(key::kTab));
  w.Send(KeyDown(key::kTab, kShift));
  EXPECT_EQ(w.e.focused, a);
  EXPECT_TRUE(w.e.focusVisible);
  // Pressing the focused node again hides the ring.
  w.Send(Down(10, 10));
  w.Send(Up(10, 10));
  EXPECT_FALSE(w.e.focusVisible);
  EXPECT_FALSE(w.e.n(a).state & kFocusShown);
}

TEST(Focus, TabSkipsNoTabStopsButStartsFromThem) {
  InputWin w;
  nodeID a = w.Button(w.e.root, 0, 0, 50, 50);
  nodeID skip = w.Button(w.e.root, 100, 0, 50, 50);
  nodeID c = w.Button(w.e.root, 200, 0, 50, 50);
  // Takes the node out of the Tab order but leaves it focusable, as the setFocus below relies on.
  TabStop(Element(&w.e, skip), false);
  w.Lay();
  std::vector<nodeID> order = w.e.focusOrder();
  EXPECT_EQ(order, (std::vector<nodeID>{a, c}));
  // Focused through the pointer, the skipped node is where Tab starts.
  w.e.setFocus(skip);
  // While it has the focus, the skipped node appears in the order at its place in the tree. That
  // gives Tab a position to start from: after skip comes c, not a.
  EXPECT_EQ(w.e.focusOrder(), (std::vector<nodeID>{a, skip, c}));
  w.Send(KeyDown(key::kTab));
  EXPECT_EQ(w.e.focused, c);
}

TEST(Focus, TabCallsTheTabInHook) {
  InputWin w;
  std::vector<bool> told;
  nodeID a = w.Button(w.e.root, 0, 0, 50, 50);
  // The argument is true when Tab goes backwards. With a as the only button made here, Shift+Tab
  // comes round to it again and the hook is called a second time.
  w.e.x(a).onTabIn = [&](bool back) { told.push_back(back); };
  w.Lay();
  w.Send(KeyDown(key::kTab));
  w.Send(KeyDown(key::kTab, kShift));
  EXPECT_EQ(told, (std::vector<bool>{false, true}));
}

// A window with three places for Tab to stop: a button, a focus group of four members in a row,
// and another button. From a fresh window the first Tab lands on before, the second enters the
// group and the third reaches after.
struct GroupWorld {
  InputWin w;
  nodeID before = 0, group = 0, after = 0;
  std::vector<nodeID> members;
  // In the cases below, axes 1 lets the horizontal arrows move and axes 2 the vertical ones. A
  // checked index of -1 matches no member, so none is checked.
  GroupWorld(uint8_t axes, uint8_t role, int checked) {
    before = w.Button(w.e.root, 0, 0, 20, 20);
    group = w.At(w.e.root, 0, 50, 300, 40);
    w.e.x(group).role = role;
    FocusGroup(Element(&w.e, group), axes);
    for (int i = 0; i < 4; i++) {
      nodeID m = w.Button(group, i * 50.0f, 0, 40, 40);
      // The members' role depends on the group's: 5 inside a group of role 30, otherwise 2. The
      // toolbar case with role 29 therefore has a checked member of role 2.
      w.e.x(m).role = role == 30 ? 5 : 2;
      if (i == checked) w.e.setState(m, kChecked, true);
      members.push_back(m);
    }
    after = w.Button(w.e.root, 0, 200, 20, 20);
    w.Lay();
  }
};

TEST(FocusGroups, EntryAndArrows) {
  struct Case {
    const char* name;
    uint8_t axes, role;
    int checked;
    std::vector<platform::Key> keys;
    int want;  // member index, -1 before, 4 after
  };
  // Each case starts with two Tabs, which enter the group; the keys after them test the movement.
  // In the last case End, Home and End go from member 0 to 3, back to 0 and to 3 again.
  const Case kCases[] = {
      {"Tab enters a radio group on the checked button", 1, 30, 2, {key::kTab, key::kTab}, 2},
      {"Tab enters a plain group on the first member", 1, 0, -1, {key::kTab, key::kTab}, 0},
      {"a toolbar never enters on a checked member for that alone", 1, 29, 2, {key::kTab, key::kTab}, 0},
      {"Tab leaves the group for the next stop", 1, 30, 2, {key::kTab, key::kTab, key::kTab}, 4},
      {"Right moves to the next member", 1, 0, -1, {key::kTab, key::kTab, key::kRight}, 1},
      {"Left wraps to the last", 1, 0, -1, {key::kTab, key::kTab, key::kLeft}, 3},
      {"Down does nothing on a horizontal group", 1, 0, -1, {key::kTab, key::kTab, key::kDown}, 0},
      {"Down moves on a vertical group", 2, 0, -1, {key::kTab, key::kTab, key::kDown}, 1},
      {"End goes to the last, Home to the first", 3, 0, -1, {key::kTab, key::kTab, key::kEnd, key::kHome, key::kEnd},
       3},
  };
  for (const auto& c : kCases) {
    GroupWorld g(c.axes, c.role, c.checked);
    for (platform::Key k : c.keys) g.w.Send(KeyDown(k));
    const nodeID want = c.want < 0 ? g.before : c.want >= 4 ? g.after : g.members[static_cast<size_t>(c.want)];
    EXPECT_EQ(g.w.e.focused, want) << c.name;
    // The focus was moved by keys alone, so the ring must show in each case.
    EXPECT_TRUE(g.w.e.focusVisible) << c.name;
  }
}

TEST(FocusGroups, ReturnsToTheLastStop) {
  GroupWorld g(1, 0, -1);
  g.w.Send(KeyDown(key::kTab));
  g.w.Send(KeyDown(key::kTab));
  g.w.Send(KeyDown(key::kRight));
  g.w.Send(KeyDown(key::kRight));
  g.w.Send(KeyDown(key::kTab));
  EXPECT_EQ(g.w.e.focused, g.after);
  // The two Rights went from member 0 to member 2. Coming back must land there, neither on the
  // first member nor on the last, which is the nearest one to after.
  g.w.Send(KeyDown(key::kTab, kShift));
  EXPECT_EQ(g.w.e.focused, g.members[2]);
}

TEST(FocusGroups, RightToLeftSwapsArrowsAndSkipsUnavailableMembers) {
  GroupWorld g(1, 0, -1);
  g.w.e.rtl = true;
  g.w.e.n(g.members[3]).flags |= kSelfDisabled;
  g.w.Send(KeyDown(key::kTab));
  g.w.Send(KeyDown(key::kTab));
  ASSERT_EQ(g.w.e.focused, g.members[0]);
  g.w.Send(KeyDown(key::kRight));  // previous in right to left, wrapping past the disabled one
  EXPECT_EQ(g.w.e.focused, g.members[2]);
  // Left is the forward direction here: from member 2 it passes the disabled member 3 and wraps to
  // member 0.
  g.w.Send(KeyDown(key::kLeft));
  EXPECT_EQ(g.w.e.focused, g.members[0]);
}

// Arrows follow the direction of the group, or of the part of the window that
// holds it, before the window's own.
TEST(FocusGroups, ArrowsFollowTheNearestDirection) {
  struct Case {
    const char* name;
    bool windowRtl;
    bool onGroup;  // the direction is set on the group itself, else on the root
    uint8_t dir;
    int want;  // member that Right moves to from the first
  };
  // A want of 1 means that Right went forward, and 3 that it went backward and wrapped from member
  // 0 to the last. A dir of 1 is left to right, 2 is right to left, and 0 leaves the choice to the
  // window.
  const Case kCases[] = {
      {"a left-to-right window", false, false, 0, 1},
      {"a right-to-left window", true, false, 0, 3},
      {"a left-to-right group in a right-to-left window", true, true, 1, 1},
      {"a right-to-left group in a left-to-right window", false, true, 2, 3},
      {"a right-to-left window whose content is left to right", true, false, 1, 1},
  };
  for (const auto& c : kCases) {
    GroupWorld g(1, 0, -1);
    g.w.e.rtl = c.windowRtl;
    g.w.e.x(c.onGroup ? g.group : g.w.e.root).dir = c.dir;
    g.w.Send(KeyDown(key::kTab));
    g.w.Send(KeyDown(key::kTab));
    // The expected members count from the first one, so a wrong entry point would make the arrow
    // check meaningless.
    ASSERT_EQ(g.w.e.focused, g.members[0]) << c.name;
    g.w.Send(KeyDown(key::kRight));
    EXPECT_EQ(g.w.e.focused, g.members[static_cast<size_t>(c.want)]) << c.name;
  }
}

TEST(Dimming, OnlyANodeDisabledItselfDims) {
  struct Case {
    const char* name;
    bool self;
    float factor, want;
    bool autoOff = false;
  };
  // A factor of 0 or 3 lies outside the accepted range and gives 0.5, while 0.25 is used as it is.
  const Case kCases[] = {
      {"half by default", true, 0, 0.5f},
      {"the theme's factor", true, 0.25f, 0.25f},
      {"a factor outside (0, 1] counts as half", true, 3, 0.5f},
      {"disabled through an ancestor only: not dimmed", false, 0, 1},
      {"the theme turns dimming off", true, 0, 1, true},
  };
  for (const auto& c : kCases) {
    InputWin w;
    // A changed copy is installed, so other holders of the window's theme don't see the change.
    // Without a theme, a default one is the base.
    auto t = std::make_shared<Theme>(w.e.theme ? *w.e.theme : Theme{});
    t->DisabledOpacity = c.factor;
    t->DisableAutoDimming = c.autoOff;
    w.e.theme = t;
    nodeID p = w.At(w.e.root, 0, 0, 100, 100);
    nodeID b = w.At(p, 0, 0, 10, 10);
    w.e.n(c.self ? b : p).flags |= kSelfDisabled;
    w.e.inheritDisabled(c.self ? b : p);
    // b is disabled in every case, by its own flag or through p. Any difference in opacity then
    // comes from where the flag was set or from the theme.
    ASSERT_TRUE(w.e.n(b).state & kDisabled) << c.name;
    const cstyle& r = w.e.style(b);
    // A style that sets no opacity counts as fully opaque, which is what the undimmed cases
    // expect.
    const float op = r.IsSet(73) ? r.Opacity.v : 1;
    EXPECT_FLOAT_EQ(op, c.want) << c.name;
  }
}

}  // namespace
}  // namespace vesk::ui
