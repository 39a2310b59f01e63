/*
 * Drives the engine's presses, clicks, hover and cursor with synthetic platform events and checks
 * what the handlers hear. A test builds a small node tree in an InputWin, installs handlers that
 * append to a log or set a flag, lays the tree out, then sends events and compares the outcome
 * with the expected one. Layout has to come before the events, because hit testing and local
 * coordinates depend on node rectangles. Table tests make a new window and log for each row, so
 * capture, hover chain and click counts never carry over between rows.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/style/options.h"
#include "framework/ui/apply_style.h"
#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/input_testing.h"

namespace vesk::ui {
namespace {

using testing::Down;
using testing::Ev;
using testing::InputWin;
using testing::Up;
namespace ek = platform::event_kind;

platform::SurfaceEvent Move(double x, double y) { return Ev(ek::kPointerMove, x, y); }

// Writes an entry as name, kind and click count: kind 1 is a press, 2 a captured move, 3 a release
// and 4 a cancel. A release that ends a single click therefore reads "b 3/1", while moves and
// cancels always end in /0, since pointerTo fills in the count for kinds 1 and 3 alone. The name
// is captured by value because the handler outlives this call; the log is captured by reference
// and must still exist whenever an event is sent.
void LogPointer(InputWin& w, nodeID id, std::vector<std::string>& log, const std::string& name) {
  w.e.x(id).onPointer = [&log, name](const PointerEvent& p) {
    log.push_back(name + " " + std::to_string(p.Kind) + "/" + std::to_string(p.Clicks));
  };
}

// Follows one button's capture from press to release. The button covers 10 to 60 on both axes, so
// 20, 25 and 30 are inside it and 200 and 300 are outside. Moves reach the button even when they
// are outside, but a click also needs the primary button and a release point inside.
TEST(Press, CaptureAndClick) {
  struct Case {
    const char* name;
    std::vector<platform::SurfaceEvent> events;
    std::vector<std::string> want;
  };
  // A release at a new point yields an extra "b 2/0" because pointerUp runs pointerMoved first
  // when a press is held. In the out-of-range row the press reports the platform's count, 2 and
  // then 3, but pressClicks has slots for buttons 0 to 2 alone, so those releases report 0.
  const Case kCases[] = {
      {"press and release inside clicks", {Down(20, 20), Up(20, 20)}, {"b 1/1", "b 3/1", "b click"}},
      {"a release at another point inside moves there and clicks",
       {Down(20, 20), Up(25, 25)},
       {"b 1/1", "b 2/0", "b 3/1", "b click"}},
      {"moving out and releasing gives no click",
       {Down(20, 20), Move(200, 200), Up(200, 200)},
       {"b 1/1", "b 2/0", "b 3/1"}},
      {"moving back in before the release clicks",
       {Down(20, 20), Move(200, 200), Move(30, 30), Up(30, 30)},
       {"b 1/1", "b 2/0", "b 2/0", "b 3/1", "b click"}},
      {"a release elsewhere without a move first moves there",
       {Down(20, 20), Up(300, 20)},
       {"b 1/1", "b 2/0", "b 3/1"}},
      {"the secondary button captures but never clicks", {Down(20, 20, 1), Up(20, 20, 1)}, {"b 1/1", "b 3/1"}},
      {"a cancelled press delivers cancel", {Down(20, 20), Ev(ek::kPressCancelled)}, {"b 1/1", "b 4/0"}},
      {"a press on nothing delivers nothing", {Down(300, 200), Up(300, 200)}, {}},
      {"buttons out of range never count clicks",
       {Down(20, 20, -5, 2), Up(20, 20, -5), Down(20, 20, 7, 3), Up(20, 20, 7)},
       {"b 1/2", "b 3/0", "b 1/3", "b 3/0"}},
  };
  for (const auto& c : kCases) {
    InputWin w;
    std::vector<std::string> log;
    // Handing the log to Button is what produces the "b click" entries; LogPointer adds the
    // pointer kinds to the same log, so the order between release and click is checked too.
    nodeID b = w.Button(w.e.root, 10, 10, 50, 50, &log, "b");
    LogPointer(w, b, log, "b");
    w.Lay();
    for (const auto& ev : c.events) w.Send(ev);
    EXPECT_EQ(log, c.want) << c.name;
    // However the sequence ended, by release, cancel or a press on nothing, no capture and no
    // pressed look may remain.
    EXPECT_EQ(w.e.pressed, 0u) << c.name;
    EXPECT_FALSE(w.e.n(b).state & kPressed) << c.name;
  }
}

// A primary press sets kPressed and moves focus with setFocus(f, false), so the node gets focus
// while focusVisible stays off. onPress hears one true and one false, one for each change of the
// pressed state.
TEST(Press, PressedStateAndFocusWithoutRing) {
  InputWin w;
  std::vector<bool> pressed;
  nodeID b = w.Button(w.e.root, 10, 10, 50, 50);
  w.e.x(b).onPress = [&](bool on) { pressed.push_back(on); };
  w.Lay();
  w.Send(Down(20, 20));
  EXPECT_EQ(w.e.pressed, b);
  EXPECT_TRUE(w.e.n(b).state & kPressed);
  EXPECT_EQ(w.e.focused, b);
  EXPECT_FALSE(w.e.focusVisible);
  w.Send(Up(20, 20));
  EXPECT_EQ(pressed, (std::vector<bool>{true, false}));
}

// Checks two separate choices that pointerDown makes: the pressed node is the nearest pressable
// ancestor of the hit, and the focused node is the nearest focusable one from there up. A
// self-disabled node on the way leaves no pressed node, and focus is then cleared as it is for
// empty space.
TEST(Press, WhoIsPressedAndFocused) {
  struct Case {
    const char* name;
    // Builds the tree; answers the point to press and the nodes expected as
    // pressed and focused (0: none). A button at (300, 250) holds focus first.
    std::function<std::tuple<float, float, nodeID, nodeID>(InputWin&)> build;
  };
  const Case kCases[] = {
      {"a disabled child of a clickable card presses nothing and clears focus",
       [](InputWin& w) {
         nodeID card = w.Button(w.e.root, 0, 0, 200, 200);
         nodeID child = w.At(card, 10, 10, 50, 50);
         // Hit testing may still answer the card here. pointerDown also walks from the deepest
         // node up to that answer, and this flag on the way drops the press, so the card does not
         // act for its disabled child.
         w.e.n(child).flags |= kSelfDisabled;
         (void)card;
         return std::tuple<float, float, nodeID, nodeID>{20, 20, 0, 0};
       }},
      {"a disabled card presses nothing",
       [](InputWin& w) {
         nodeID card = w.Button(w.e.root, 0, 0, 200, 200);
         w.e.n(card).flags |= kSelfDisabled;
         return std::tuple<float, float, nodeID, nodeID>{20, 20, 0, 0};
       }},
      {"a label inside a focusable row focuses the row",
       [](InputWin& w) {
         nodeID row = w.At(w.e.root, 0, 0, 200, 40);
         w.e.n(row).flags |= kFocusable;
         nodeID label = w.At(row, 0, 0, 100, 40);
         // kPointerTarget makes the label pressable but not focusable, so the press stays on the
         // label while the search for focus goes on up to the row.
         w.e.n(label).flags |= kPointerTarget;
         return std::tuple<float, float, nodeID, nodeID>{20, 20, label, row};
       }},
      {"a press on empty space clears focus",
       [](InputWin&) { return std::tuple<float, float, nodeID, nodeID>{200, 150, 0, 0}; }},
      {"a press inside a keep-focus area leaves focus alone",
       [](InputWin& w) {
         nodeID area = w.At(w.e.root, 0, 0, 200, 200);
         w.e.x(area).keepFocusIn = true;
         nodeID b = w.At(area, 0, 0, 50, 50);
         w.e.n(b).flags |= kPointerTarget;
         // 0xFFFF stands for "focus unchanged": build is not given the id of the button that held
         // focus first, so the loop below translates the marker to that id.
         return std::tuple<float, float, nodeID, nodeID>{20, 20, b, 0xFFFF};
       }},
  };
  for (const auto& c : kCases) {
    InputWin w;
    nodeID first = w.Button(w.e.root, 300, 250, 20, 20);
    auto [x, y, pressed, focus] = c.build(w);
    w.Lay();
    // Focus must really be on the first button before the press. Otherwise a row expecting cleared
    // focus would pass without the press having cleared anything.
    ASSERT_TRUE(w.e.setFocus(first));
    w.Send(Down(x, y));
    EXPECT_EQ(w.e.pressed, pressed) << c.name;
    EXPECT_EQ(w.e.focused, focus == 0xFFFF ? first : focus) << c.name;
    w.Send(Up(x, y));
  }
}

// The count a node sees is the platform's count minus countBase. The press on b arrives as 2 while
// the last counted node was a, so the base becomes 1 and b sees 2 - 1 = 1; the next arrives as 3
// on the same node, the base stays, and b sees 2. Releases repeat the count stored at their press.
TEST(Press, ClickCountsRebasePerNode) {
  InputWin w;
  std::vector<std::string> log;
  nodeID a = w.Button(w.e.root, 0, 0, 50, 50);
  nodeID b = w.Button(w.e.root, 100, 0, 50, 50);
  LogPointer(w, a, log, "a");
  LogPointer(w, b, log, "b");
  w.Lay();
  // The platform counts a double click across both; B's count starts anew.
  w.Send(Down(10, 10, 0, 1));
  w.Send(Up(10, 10));
  w.Send(Down(110, 10, 0, 2));
  w.Send(Up(110, 10));
  w.Send(Down(110, 10, 0, 3));
  w.Send(Up(110, 10));
  EXPECT_EQ(log, (std::vector<std::string>{"a 1/1", "a 3/1", "b 1/1", "b 3/1", "b 1/2", "b 3/2"}));
}

// The platform counts a double click wherever its first press landed; one that
// pressed no node starts the count anew on the node the second press takes.
TEST(Press, ClickCountsStartAnewAfterAPressThatTookNoNode) {
  struct Case {
    const char* name;
    float firstX;
    std::vector<std::string> want;
  };
  // The button spans 0 to 50 and its disabled part 40 to 50, so x = 45 hits the part and x = 300
  // misses both. Neither press takes a node, which leaves countAt at its deciding marker; the
  // second press then gets base 1 and count 1. With x = 10 the base stays 0 and the second press
  // counts 2.
  const Case kCases[] = {
      {"the first press on the button counts on", 10, {"b 1/1", "b 3/1", "b 1/2", "b 3/2"}},
      {"the first press on empty space", 300, {"b 1/1", "b 3/1"}},
      {"the first press on a disabled part of the button", 45, {"b 1/1", "b 3/1"}},
  };
  for (const auto& c : kCases) {
    InputWin w;
    std::vector<std::string> log;
    nodeID b = w.Button(w.e.root, 0, 0, 50, 50);
    nodeID off = w.At(b, 40, 0, 10, 50);
    w.e.n(off).flags |= kSelfDisabled;
    LogPointer(w, b, log, "b");
    w.Lay();
    w.Send(Down(c.firstX, 10, 0, 1));
    w.Send(Up(c.firstX, 10));
    // The second press is the same in each row, on the enabled part and with a platform count of
    // 2, so any difference in the log comes from where the first one landed.
    w.Send(Down(10, 10, 0, 2));
    w.Send(Up(10, 10));
    EXPECT_EQ(log, c.want) << c.name;
  }
}

// After the pressed node retires, the release still has a press to end, but it returns before
// delivering a pointer event or calling rehover. Hover resumes with the next move.
TEST(Press, RetiredPressedNodeGetsNothingAndHoverWaits) {
  InputWin w;
  std::vector<std::string> log;
  nodeID b = w.Button(w.e.root, 10, 10, 50, 50, &log, "b");
  LogPointer(w, b, log, "b");
  w.Lay();
  w.Send(Down(20, 20));
  w.e.retire(b);
  // Read after retire, so that the comparison covers the release alone and not any hover pass made
  // while retiring.
  const int64_t hovers = w.e.stats.Hovers;
  w.Send(Up(20, 20));
  EXPECT_EQ(log, (std::vector<std::string>{"b 1/1"}));
  EXPECT_EQ(w.e.stats.Hovers, hovers);
  // The next press starts afresh.
  w.Send(Move(200, 200));
  EXPECT_GT(w.e.stats.Hovers, hovers);
}

// Setting the flag directly leaves the press captured, so the release itself has to refuse:
// pointerUp asks disabledUp just before it would click. The log holds clicks alone here, as no
// pointer logger is installed.
TEST(Press, DisabledBeforeReleaseGivesNoClick) {
  InputWin w;
  std::vector<std::string> log;
  nodeID b = w.Button(w.e.root, 10, 10, 50, 50, &log, "b");
  w.Lay();
  w.Send(Down(20, 20));
  w.e.n(b).flags |= kSelfDisabled;
  w.Send(Up(20, 20));
  EXPECT_TRUE(log.empty());
}

// Disabling the pressed node, or a part that holds it, cancels the press: the
// node hears the end of its press, and the pointer hovers again at once.
TEST(Press, DisablingThePressedPartCancelsThePress) {
  // The expected order follows the engine's own steps. A press sets the state before it sends kind
  // 1, and cancelPress clears the state before it sends kind 4, so each state entry comes ahead of
  // its pointer entry.
  struct Case {
    const char* name;
    bool parent;  // the card holding the button is disabled, else the button
  };
  const Case kCases[] = {{"the pressed button", false}, {"the card holding it", true}};
  for (const auto& c : kCases) {
    InputWin w;
    std::vector<std::string> log;
    nodeID card = w.At(w.e.root, 0, 0, 100, 100);
    nodeID b = w.Button(card, 10, 10, 50, 50, &log, "b");
    LogPointer(w, b, log, "b");
    w.e.x(b).onPress = [&log](bool on) { log.push_back(on ? "b pressed" : "b released"); };
    nodeID other = w.At(w.e.root, 200, 0, 50, 50);
    w.e.n(other).flags |= kHoverTracked;
    w.Lay();
    w.Send(Down(20, 20));
    // Disabling goes through Element here, not through a raw flag write, since the cancel has to
    // happen at this call: the log is compared before any further event is sent.
    Element(&w.e, c.parent ? card : b).Disabled(true);
    EXPECT_EQ(log, (std::vector<std::string>{"b pressed", "b 1/1", "b released", "b 4/0"})) << c.name;
    EXPECT_EQ(w.e.pressed, 0u) << c.name;
    EXPECT_FALSE(w.e.n(b).state & kPressed) << c.name;
    // This move hovers only if both pressed and pressLive were cleared. Were either still set,
    // pointerMoved would return before hoverAt and the other node would not be entered.
    w.Send(Move(210, 10));
    EXPECT_EQ(w.e.hovered, other) << c.name;
    log.clear();
    // The physical button is still down at the cancel, so its release arrives later. It must find
    // no press and deliver neither a pointer event nor a click.
    w.Send(Up(210, 10));
    EXPECT_TRUE(log.empty()) << c.name;
  }
}

// A second button pressed on another node while the first is held takes the
// press over: the node pressed first ends its press, and keeps no pressed look
// once both buttons are up, whichever comes up first. The primary button's
// release clicks only a node the primary button pressed.
TEST(Press, ASecondButtonOnAnotherNodeEndsTheFirstPress) {
  struct Case {
    const char* name;
    std::vector<platform::SurfaceEvent> events;
    std::vector<std::string> want;
  };
  // Taking over sends "a 4/0" before "b 1/1", because cancelPress runs before b is captured. In
  // the second row the primary's release goes to b, which now holds the capture, but b never got
  // kPressed from a primary press and is not clicked. In the third row the secondary's release
  // ends the shared press, so the primary's later release finds nothing to end and gives no click.
  const Case kCases[] = {
      {"the second button comes up first",
       {Down(20, 20), Down(220, 20, 1), Up(220, 20, 1), Up(220, 20)},
       {"a 1/1", "a 4/0", "b 1/1", "b 3/1"}},
      {"the first button comes up first over the node the second pressed",
       {Down(20, 20), Down(220, 20, 1), Up(220, 20), Up(220, 20, 1)},
       {"a 1/1", "a 4/0", "b 1/1", "b 3/1"}},
      {"on the same node the press stays", {Down(20, 20), Down(30, 20, 1), Up(30, 20, 1), Up(30, 20)},
       {"a 1/1", "a 1/1", "a 3/1"}},
      {"on the same node the first button's release clicks",
       {Down(20, 20), Down(30, 20, 1), Up(30, 20), Up(30, 20, 1)},
       {"a 1/1", "a 1/1", "a 3/1", "a click"}},
  };
  for (const auto& c : kCases) {
    InputWin w;
    std::vector<std::string> log;
    nodeID a = w.Button(w.e.root, 10, 10, 50, 50, &log, "a");
    nodeID b = w.Button(w.e.root, 210, 10, 50, 50, &log, "b");
    LogPointer(w, a, log, "a");
    LogPointer(w, b, log, "b");
    w.Lay();
    for (const auto& ev : c.events) w.Send(ev);
    EXPECT_EQ(log, c.want) << c.name;
    EXPECT_EQ(w.e.pressed, 0u) << c.name;
    EXPECT_FALSE(w.e.n(a).state & kPressed) << c.name;
    EXPECT_FALSE(w.e.n(b).state & kPressed) << c.name;
  }
}

// The menu search climbs from the deepest node under the press to the nearest onMenu. Hooks are
// gathered from that same deepest node upwards, so a hook on the leaf runs although the menu
// belongs to an ancestor two levels up.
TEST(Press, ContextMenuOfNearestHandler) {
  struct Case {
    const char* name;
    bool disabledBetween;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"the nearest menu handler opens, after the press hooks", false, {"hook", "menu 20,20"}},
      {"a disabled node first ends the walk", true, {}},
  };
  for (const auto& c : kCases) {
    InputWin w;
    std::vector<std::string> log;
    nodeID outer = w.At(w.e.root, 0, 0, 200, 200);
    w.e.x(outer).onMenu = [&log](bool byKey, float x, float y) {
      log.push_back(std::string(byKey ? "key " : "menu ") + std::to_string(int(x)) + "," + std::to_string(int(y)));
    };
    nodeID mid = w.At(outer, 0, 0, 100, 100);
    // The walk meets this node before it reaches the outer handler and gives up there. Hooks are
    // collected only once a handler is found, so the leaf's hook stays silent as well.
    if (c.disabledBetween) w.e.n(mid).flags |= kSelfDisabled;
    nodeID leaf = w.At(mid, 0, 0, 50, 50);
    w.e.x(leaf).menuPress = [&log](nodeID) { log.push_back("hook"); };
    w.Lay();
    // No release is sent: the menu opens on the secondary press itself.
    w.Send(Down(20, 20, 1));
    EXPECT_EQ(log, c.want) << c.name;
  }
}

// contextMenu clears menuGone just before it runs the hooks and reads it just after them. The flag
// therefore works only when set from inside a hook; setting it before the press would have no
// effect.
TEST(Press, MenuPressHookCancelsTheMenu) {
  InputWin w;
  bool opened = false;
  nodeID outer = w.At(w.e.root, 0, 0, 200, 200);
  w.e.x(outer).onMenu = [&](bool, float, float) { opened = true; };
  w.e.x(outer).menuPress = [&w](nodeID) { w.e.menuGone = true; };
  w.Lay();
  w.Send(Down(20, 20, 1));
  EXPECT_FALSE(opened);
}

TEST(Press, MenuReleaseGetsThePointWithoutAPress) {
  InputWin w;
  std::vector<std::string> log;
  w.Lay();
  w.Send(Down(300, 200));
  // Has to be set after the press, because pointerDown clears menuRelease. The press on empty
  // space captures nothing, which lets the release reach this callback; a held press would be
  // ended instead.
  w.e.menuRelease = [&](float x, float y) { log.push_back(std::to_string(int(x)) + "," + std::to_string(int(y))); };
  w.Send(Up(310, 210));
  EXPECT_EQ(log, (std::vector<std::string>{"310,210"}));
  // pointerUp moves the callback out and empties the member before the call, so it runs for one
  // release and a callback may install another.
  EXPECT_FALSE(w.e.menuRelease);
}

// The hover chain runs from the hovered node up to the root, and both leaves and enters follow
// that order, with all leaves ahead of the enters. Moving from a to b leaves outer in both chains,
// so outer hears nothing until the pointer leaves the window.
TEST(Hover, EnterAndLeaveInnermostFirst) {
  InputWin w;
  std::vector<std::string> log;
  auto tracked = [&](nodeID parent, float x, float y, float wd, float ht, std::string name) {
    nodeID id = w.At(parent, x, y, wd, ht);
    w.e.x(id).onHover = [&log, name](bool in) { log.push_back(name + (in ? " in" : " out")); };
    w.e.n(id).flags |= kHoverTracked;
    return id;
  };
  nodeID outer = tracked(w.e.root, 0, 0, 200, 200, "outer");
  nodeID a = tracked(outer, 0, 0, 50, 50, "a");
  tracked(outer, 100, 0, 50, 50, "b");
  w.Lay();
  w.Send(Move(10, 10));
  EXPECT_EQ(log, (std::vector<std::string>{"a in", "outer in"}));
  EXPECT_TRUE(w.e.n(a).state & kHovered);
  EXPECT_TRUE(w.e.n(outer).state & kHovered);
  log.clear();
  w.Send(Move(110, 10));
  EXPECT_EQ(log, (std::vector<std::string>{"a out", "b in"}));
  EXPECT_FALSE(w.e.n(a).state & kHovered);
  log.clear();
  w.Send(Ev(ek::kPointerLeft));
  EXPECT_EQ(log, (std::vector<std::string>{"b out", "outer out"}));
  EXPECT_EQ(w.e.hovered, 0u);
}

// onHover is called for disabled nodes too; what they miss is the kHovered state, so hover styling
// does not apply while a handler can still react.
TEST(Hover, DisabledNodeToldButNotStyled) {
  InputWin w;
  std::vector<bool> told;
  nodeID d = w.At(w.e.root, 0, 0, 50, 50);
  w.e.n(d).flags |= kHoverTracked;
  w.e.x(d).onHover = [&](bool in) { told.push_back(in); };
  w.e.n(d).flags |= kSelfDisabled;
  // moveHover tests kDisabled in the node's state, not kSelfDisabled in its flags, so writing the
  // flag alone would not be enough for this check.
  w.e.inheritDisabled(d);
  w.Lay();
  w.Send(Move(10, 10));
  EXPECT_EQ(told, (std::vector<bool>{true}));
  EXPECT_FALSE(w.e.n(d).state & kHovered);
}

// During a press pressHover revisits only the nodes that were hovered when the press first moved,
// and it skips the pressed node. Row b, from 50 to 90, was not among them and stays untouched at y
// = 60 until the release hovers afresh.
TEST(Hover, OnlyThePressChainChangesDuringAPress) {
  InputWin w;
  std::vector<std::string> log;
  auto row = [&](float y, std::string name) {
    nodeID id = w.Button(w.e.root, 0, y, 200, 40);
    w.e.n(id).flags |= kHoverTracked;
    w.e.x(id).onHover = [&log, name](bool in) { log.push_back(name + (in ? " in" : " out")); };
    return id;
  };
  nodeID a = row(0, "a");
  nodeID b = row(50, "b");
  w.Lay();
  w.Send(Move(10, 10));
  w.Send(Down(10, 10));
  log.clear();
  w.Send(Move(10, 60));  // over b, pressed on a: neither changes
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(w.e.n(b).state & kHovered);
  EXPECT_TRUE(w.e.n(a).state & kHovered);
  w.Send(Up(10, 60));
  EXPECT_EQ(log, (std::vector<std::string>{"a out", "b in"}));
  EXPECT_TRUE(w.e.n(b).state & kHovered);
}

// During a press a hovered node loses hover once the pointer leaves its box,
// though a part of it sticking out may still lie under the pointer. When the
// release finds that node under the pointer again it is entered again: hover
// states and handlers end as they began, balanced.
TEST(Hover, ANodeLeftDuringAPressIsEnteredAgainWhenTheReleaseFindsIt) {
  struct Case {
    const char* name;
    std::vector<platform::SurfaceEvent> press;
  };
  // The tip's box spans 10 to 60 and its badge 70 to 110, so x = 80 hovers the tip through the
  // badge while lying outside the tip's own box. The first captured move therefore takes the tip
  // out of the chain, and x = 82 does not bring it back before the release.
  const Case kCases[] = {
      {"a small move over the part sticking out", {Down(80, 20), Move(81, 20), Up(81, 20)}},
      {"out of the window and back", {Down(80, 20), Move(390, 290), Move(82, 22), Up(82, 22)}},
  };
  for (const auto& c : kCases) {
    InputWin w;
    std::vector<std::string> log;
    nodeID card = w.Button(w.e.root, 0, 0, 200, 200);
    nodeID tip = w.At(card, 10, 10, 50, 50);
    w.e.n(tip).flags |= kHoverTracked;
    w.e.x(tip).onHover = [&log](bool in) { log.push_back(in ? "tip in" : "tip out"); };
    w.At(tip, 60, 0, 40, 40);  // a badge beside the tip's box
    w.Lay();
    w.Send(Move(80, 20));
    ASSERT_EQ(w.e.hovered, tip) << c.name;
    for (const auto& ev : c.press) w.Send(ev);
    // The hovered id never changed during the press, so moveHover alone would return at once. The
    // release sets hoverLost for this reason, which makes the chain be rebuilt and the tip entered
    // again.
    EXPECT_EQ(w.e.hovered, tip) << c.name;
    EXPECT_TRUE(w.e.n(tip).state & kHovered) << c.name;
    ASSERT_FALSE(log.empty()) << c.name;
    EXPECT_EQ(log.back(), "tip in") << c.name;
    w.Send(Move(300, 250));
    EXPECT_FALSE(w.e.n(tip).state & kHovered) << c.name;
    EXPECT_EQ(log.back(), "tip out") << c.name;
    EXPECT_EQ(std::count(log.begin(), log.end(), "tip in"), std::count(log.begin(), log.end(), "tip out")) << c.name;
  }
}

// A hover handler may change what lies under the pointer, and hover moves
// again from inside it: every node told it is entered is told it is left, and
// no node keeps a hover look it was never going to lose.
TEST(Hover, AHandlerThatMovesHoverKeepsEnterAndLeaveBalanced) {
  struct Case {
    const char* name;
    // Run from the inner node's enter handler.
    std::function<void(InputWin&, nodeID card, nodeID overlay)> onEnter;
    std::vector<std::string> want;
  };
  // Hover enters the innermost node first, so the handler acts before the card has been told
  // anything. The nested move starts from a chain holding just the inner node and leaves it; the
  // outer move then sees that hovered has changed and stops. That is why no "card in" appears in
  // either list.
  const Case kCases[] = {
      {"an overlay above starts taking the pointer",
       [](InputWin& w, nodeID, nodeID overlay) { PassThrough(Element(&w.e, overlay), false); },
       {"inner in", "inner out", "overlay in", "overlay out"}},
      {"the card stops taking input",
       [](InputWin& w, nodeID card, nodeID) { Element(&w.e, card).IgnoreInput(true); },
       {"inner in", "inner out"}},
  };
  for (const auto& c : kCases) {
    InputWin w;
    std::vector<std::string> log;
    auto tracked = [&](nodeID parent, float x, float y, float wd, float ht, std::string name) {
      nodeID id = w.At(parent, x, y, wd, ht);
      w.e.n(id).flags |= kHoverTracked;
      w.e.x(id).onHover = [&log, name](bool in) { log.push_back(name + (in ? " in" : " out")); };
      return id;
    };
    nodeID card = tracked(w.e.root, 0, 0, 200, 200, "card");
    nodeID inner = tracked(card, 10, 10, 50, 50, "inner");
    nodeID overlay = tracked(w.e.root, 0, 0, 200, 200, "overlay");
    // The overlay covers the same area as the card and starts out letting the pointer through, so
    // that the first move reaches the inner node beneath it.
    PassThrough(Element(&w.e, overlay), true);
    bool once = false;
    // A copy of the logging handler is kept because the next statement replaces the one on the
    // node. The wrapper logs first and acts second, which puts "inner in" ahead of whatever the
    // nested move logs.
    auto told = w.e.x(inner).onHover;
    w.e.x(inner).onHover = [&, told](bool in) {
      told(in);
      if (in && !once) {
        once = true;
        c.onEnter(w, card, overlay);
      }
    };
    w.Lay();
    w.Send(Move(20, 20));
    w.Send(Move(300, 250));
    EXPECT_EQ(log, c.want) << c.name;
    for (nodeID id : {card, inner, overlay}) EXPECT_FALSE(w.e.n(id).state & kHovered) << c.name << " node " << id;
  }
}

// The inner node names no cursor, so updateCursor climbs to outer and finds shape 3. Away from
// both nodes it falls back to shape 1, which the host receives as 0.
TEST(Hover, CursorFromTheNearestStyle) {
  InputWin w;
  cstyle hand{};
  hand.Cursor = style::CursorShape{3};
  nodeID outer = w.At(w.e.root, 0, 0, 200, 200, hand);
  nodeID inner = w.At(outer, 0, 0, 50, 50);
  w.e.n(inner).flags |= kHoverTracked;
  w.e.n(outer).flags |= kHoverTracked;
  w.Lay();
  w.Send(Move(10, 10));
  ASSERT_FALSE(w.host.cursors.empty());
  EXPECT_EQ(w.host.cursors.back(), 2);  // the host gets the shape minus one
  w.Send(Move(300, 250));
  EXPECT_EQ(w.host.cursors.back(), 0);
  const size_t sent = w.host.cursors.size();
  w.Send(Move(310, 260));
  EXPECT_EQ(w.host.cursors.size(), sent);  // unchanged shapes are not sent again
}

// A node whose look changes under the pointer, or that names a cursor, follows
// the pointer though no handler asked for it.
TEST(Hover, StyledNodesFollowThePointerWithoutHandlers) {
  struct Case {
    const char* name;
    std::vector<styleattr::Attr> attrs;
    bool hovered;
    int cursor;  // the shape the host is told (one less than the style's), -1 unchecked
  };
  const Case kCases[] = {
      {"a hover look", {style::Hover(style::Width(60))}, true, -1},
      {"a cursor", {style::Cursor(style::CursorShape{3})}, true, 2},
      {"neither", {}, false, -1},
  };
  for (const auto& c : kCases) {
    InputWin w;
    nodeID b = w.Box(w.e.root);
    std::vector<styleattr::Attr> attrs{style::Width(50), style::Height(50)};
    // The fixed 50 by 50 size is common to all rows, so the pointer at 20, 20 is over the box each
    // time. A row without hover means that the node does not follow the pointer, not that it was
    // missed.
    attrs.insert(attrs.end(), c.attrs.begin(), c.attrs.end());
    w.e.setStyle(b, styleID(w.e.styles, attrs));
    w.Lay();
    w.Send(Move(20, 20));
    EXPECT_EQ(bool(w.e.n(b).state & kHovered), c.hovered) << c.name;
    if (c.cursor >= 0) {
      ASSERT_FALSE(w.host.cursors.empty()) << c.name;
      EXPECT_EQ(w.host.cursors.back(), c.cursor) << c.name;
    }
  }
}

// The pointer shows the cursor that the hovered node names now, not the one it
// named when the pointer last moved.
TEST(Hover, CursorFollowsARestyleUnderThePointer) {
  // No move is sent after the restyle. The hovered node stays the same, so the new shape 5, sent
  // to the host as 4, has to arrive without the pointer's help.
  InputWin w;
  cstyle hand{};
  hand.Cursor = style::CursorShape{3};
  nodeID b = w.At(w.e.root, 0, 0, 50, 50, hand);
  w.Lay();
  w.Send(Move(10, 10));
  ASSERT_FALSE(w.host.cursors.empty());
  ASSERT_EQ(w.host.cursors.back(), 2);
  cstyle other = w.e.style(b);
  other.Cursor = style::CursorShape{5};
  w.Restyle(b, other);
  EXPECT_EQ(w.host.cursors.back(), 4);
}

// The content is 160 high in a box of 100, so a wheel step of 60 scrolls exactly to the end. The
// pointer stays at y = 30, which is then 30 + 60 = 90 in the content, inside b's range of 80 to
// 160.
TEST(Hover, RehoverAfterScrolling) {
  InputWin w;
  cstyle s{};
  s.Overflow = style::OverflowMode::ScrollY;
  nodeID sc = w.At(w.e.root, 0, 0, 100, 100, s);
  nodeID a = w.Button(sc, 0, 0, 100, 80);
  nodeID b = w.Button(sc, 0, 80, 100, 80);
  w.e.n(a).flags |= kHoverTracked;
  w.e.n(b).flags |= kHoverTracked;
  w.Lay();
  w.e.x(sc).contentH = 160;
  w.Send(Move(50, 30));
  EXPECT_EQ(w.e.hovered, a);
  w.Send(testing::Wheel(50, 30, 0, 60, true));
  EXPECT_EQ(w.e.x(sc).scrollY, 60);
  EXPECT_EQ(w.e.hovered, b);
}

// Raising a node above the pointer moves hover to it before the frame paints:
// the frame that raises it draws it hovered, not a frame later.
TEST(Hover, RaisingANodeUnderThePointerHoversItBeforePaint) {
  InputWin w;
  nodeID low = w.Button(w.e.root, 0, 0, 100, 100);
  nodeID high = w.Button(w.e.root, 50, 50, 100, 100);
  bool drawnHovered = false;
  // Samples the state at paint time, so the check fails if hover is corrected only after drawing.
  // Both buttons cover 75, 75, and until the raise the later one is on top.
  w.e.x(low).draw = [&](Painter&, const scene::Rect&) { drawnHovered = w.e.n(low).state & kHovered; };
  w.e.frame(w.host.now());
  w.Send(Move(75, 75));
  ASSERT_EQ(w.e.hovered, high);
  cstyle raised = w.e.style(low);
  raised.ZIndex = 1;
  w.Restyle(low, raised);
  w.e.frame(w.host.now());
  EXPECT_EQ(w.e.hovered, low);
  EXPECT_TRUE(drawnHovered);
}

// The hovered inner node has no onMove, so track climbs to outer and stops at that first handler.
// The point is given relative to the handler's node: 110 - 100 = 10 and 120 - 100 = 20.
TEST(Pointer, TrackerTellsTheNearestMoveHandler) {
  InputWin w;
  std::vector<std::string> log;
  nodeID outer = w.At(w.e.root, 100, 100, 200, 100);
  w.e.x(outer).onMove = [&](float x, float y) { log.push_back(std::to_string(int(x)) + "," + std::to_string(int(y))); };
  w.e.n(outer).flags |= kHoverTracked;
  nodeID inner = w.At(outer, 0, 0, 50, 50);
  w.e.n(inner).flags |= kHoverTracked;
  w.Lay();
  w.Send(Move(110, 120));
  EXPECT_EQ(log, (std::vector<std::string>{"10,20"}));
}

// Space down only marks the focused button as pressed; the click waits for space up and requires
// that the button still has focus. When focus goes elsewhere in between, the pressed look must go
// without a click, and the later key up must add none.
TEST(Pointer, SpaceHeldAndReleased) {
  struct Case {
    const char* name;
    std::function<void(InputWin&, nodeID other)> between;
    bool clicks;
  };
  const Case kCases[] = {
      {"key up clicks", [](InputWin&, nodeID) {}, true},
      {"moving focus away releases without a click", [](InputWin& w, nodeID other) { w.e.setFocus(other, true); },
       false},
      {"window focus loss releases without a click", [](InputWin& w, nodeID) { w.Send(Ev(ek::kFocusLost)); }, false},
  };
  for (const auto& c : kCases) {
    InputWin w;
    std::vector<std::string> log;
    nodeID b = w.Button(w.e.root, 0, 0, 50, 50, &log, "b");
    nodeID other = w.Button(w.e.root, 100, 0, 50, 50);
    w.Lay();
    w.e.setFocus(b);
    w.Send(testing::KeyDown(platform::key::kSpace));
    EXPECT_TRUE(w.e.n(b).state & kPressed) << c.name;
    EXPECT_TRUE(log.empty()) << c.name;
    w.Send(testing::KeyDown(platform::key::kSpace, 0, true));  // auto-repeat changes nothing
    // Runs while space is still held, so each row's interruption falls between the key down and
    // the key up.
    c.between(w, other);
    w.Send(testing::KeyUp(platform::key::kSpace));
    EXPECT_FALSE(w.e.n(b).state & kPressed) << c.name;
    EXPECT_EQ(log.size(), c.clicks ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace vesk::ui
