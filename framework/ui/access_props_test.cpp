/*
 * Checks how accessibility facts set on an element reach its tree node, the cursor and the focus.
 * Some tests fill an accessProps record by hand and let it describe a prepared node; others go
 * through the Element modifiers, which make the record on the element. The cursor and focus tests
 * then run a whole window: it is built and laid out before a pointer move or a focus change, and
 * the result is read from the host or the engine. Table cases each get a fresh record or window,
 * so none sees what an earlier one left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ui/access.h"
#include "framework/ui/element.h"
#include "framework/ui/input_testing.h"

namespace vesk::ui {
namespace {

namespace p = platform;

struct PropsWin : testing::InputWin {
  PropsWin() : InputWin(400, 300) {}
  // Dereferences the cast at once, so a modifier must have made the record first; the empty text
  // case below reads props itself for that reason.
  accessProps& Props(nodeID id) { return *dynamic_cast<accessProps*>(e.x(id).props.get()); }
};

TEST(AccessProps, KeyShortcuts) {
  struct Case {
    std::vector<std::string> added;
    const char* want;
  };
  const Case kCases[] = {
      {{"Ctrl+S"}, "Ctrl+S"},
      {{"Ctrl+S", "Ctrl+S"}, "Ctrl+S"},
      {{"Ctrl+S", "F5"}, "Ctrl+S F5"},
      {{"Ctrl+S", "S"}, "Ctrl+S S"},  // a part of a word is not the word
      {{"Ctrl+S", ""}, "Ctrl+S"},
  };
  for (const auto& c : kCases) {
    PropsWin w;
    nodeID b = w.At(w.e.root, 0, 0, 10, 10);
    // The texts go in one by one on the same element, so a later one meets the words already
    // joined.
    for (const auto& k : c.added) Element(&w.e, b).KeyShortcuts(k);
    EXPECT_EQ(w.Props(b).keys, c.want);
    EXPECT_TRUE(w.Props(b).has & kPropKeys);
  }
  // Words are split on any Unicode white space.
  accessProps a;
  // U+00A0 takes two bytes in UTF-8: F1 fills bytes 0 and 1, the space 2 and 3, and Ctrl+S starts
  // at 4. Were it not taken as white space, the whole string would be one word and Ctrl+S would be
  // added again.
  a.keys = std::string("F1\u00a0Ctrl+S");
  a.addKeys("Ctrl+S");
  EXPECT_EQ(a.keys, "F1\u00a0Ctrl+S");
  // Nothing given: no record at all.
  PropsWin w;
  nodeID b = w.At(w.e.root, 0, 0, 10, 10);
  Element(&w.e, b).KeyShortcuts("");
  EXPECT_EQ(w.e.x(b).props, nullptr);
}

// Each edit fills an empty record, which then describes a node that already holds values, so a
// check can tell a field written from one left alone.
TEST(AccessProps, Describe) {
  struct Case {
    const char* name;
    void (*edit)(accessProps&);
    void (*check)(const p::AccessNode&);
  };
  const Case kCases[] = {
      {"forced states",
       [](accessProps& a) {
         // The node starts with Focusable and Checked: clearing set drops Checked, on adds Busy,
         // and Focusable is outside both masks.
         a.set = p::StateChecked | p::StateBusy;
         a.on = p::StateBusy;
       },
       [](const p::AccessNode& n) { EXPECT_EQ(n.States, p::StateFocusable | p::StateBusy); }},
      {"range and step",
       [](accessProps& a) {
         a.min = 1, a.max = 9, a.now = 4, a.step = 0.5;
         a.has = kPropRange | kPropStep;
       },
       [](const p::AccessNode& n) {
         EXPECT_EQ(n.Min, 1);
         EXPECT_EQ(n.Max, 9);
         EXPECT_EQ(n.Now, 4);
         EXPECT_EQ(n.Step, 0.5);
       }},
      {"fields not given stay",
       [](accessProps& a) { a.value = std::string("v"); },
       [](const p::AccessNode& n) { EXPECT_EQ(n.Value, "old"); }},
      {"grid fields by their own bits",
       [](accessProps& a) {
         // Four numbers are filled but two bits given, so ColCount and RowIndex must keep the
         // node's 2.
         a.grid[0] = 5, a.grid[1] = 6, a.grid[2] = 7, a.grid[3] = 8;
         a.has = kPropRowCount | kPropColIndex;
       },
       [](const p::AccessNode& n) {
         EXPECT_EQ(n.RowCount, 5);
         EXPECT_EQ(n.ColCount, 2);
         EXPECT_EQ(n.RowIndex, 2);
         EXPECT_EQ(n.ColIndex, 8);
       }},
      {"place (0, 5)",
       [](accessProps& a) {
         // The position stays 0, which describe skips even with the bit set, so the node keeps its
         // 3.
         a.place[1] = 5;
         a.has = kPropPlace;
       },
       [](const p::AccessNode& n) {
         EXPECT_EQ(n.PosInSet, 3);
         EXPECT_EQ(n.SetSize, 5);
       }},
      {"the rest",
       [](accessProps& a) {
         a.value = std::string("v"), a.level = 2, a.current = p::CurrentPage, a.roleDescription = std::string("r"), a.popup = p::PopupTree;
         a.keys = std::string("k");
         a.has = kPropValue | kPropLevel | kPropCurrent | kPropRoleDescription | kPropPopup | kPropKeys;
       },
       [](const p::AccessNode& n) {
         EXPECT_EQ(n.Value, "v");
         EXPECT_EQ(n.Level, 2);
         EXPECT_EQ(n.Current, p::CurrentPage);
         EXPECT_EQ(n.RoleDescription, "r");
         EXPECT_EQ(n.HasPopup, p::PopupTree);
         EXPECT_EQ(n.KeyShortcuts, "k");
       }},
  };
  for (const auto& c : kCases) {
    accessProps a;
    c.edit(a);
    p::AccessNode n;
    // Checked is on beforehand so that the forced states case has something to turn off.
    n.States = p::StateFocusable | p::StateChecked;
    n.Value = "old";
    n.ColCount = n.RowIndex = 2;
    n.PosInSet = 3;
    a.describe(n);
    // The checks are plain functions that don't know their case; the trace puts its name into
    // their failures.
    SCOPED_TRACE(c.name);
    c.check(n);
  }
}

TEST(AccessProps, Modifiers) {
  PropsWin w;
  nodeID s = w.At(w.e.root, 0, 0, 10, 10);
  // Horizontal is on in the element's own states, so orientation 0 must clear it and not merely
  // leave it unset.
  w.e.x(s).states = p::StateHorizontal;
  Element(&w.e, s).Orientation(0).Step(2);
  p::AccessNode n;
  n.States = w.e.x(s).states;
  w.Props(s).describe(n);
  EXPECT_EQ(n.States & (p::StateHorizontal | p::StateVertical), 0u);  // 0 turns both off
  EXPECT_EQ(n.Step, 2);
  Element(&w.e, s).Orientation(2);
  // The same node is described again, now with Vertical in on and both bits still in set.
  w.Props(s).describe(n);
  EXPECT_EQ(n.States & (p::StateHorizontal | p::StateVertical), p::StateVertical);
  // Selected false still makes it selectable.
  Element(&w.e, s).AccessSelected(false);
  EXPECT_EQ(w.e.x(s).states & (p::StateSelectable | p::StateSelected), p::StateSelectable);
  Element(&w.e, s).AccessSelected(true);
  EXPECT_EQ(w.e.x(s).states & (p::StateSelectable | p::StateSelected), p::StateSelectable | p::StateSelected);
  // The wait cursor only when busy is forced on.
  EXPECT_EQ(w.Props(s).cursor(), 0);
  // The bits are added to the masks, which already hold the orientation; cursor looks at Busy
  // alone.
  Element(&w.e, s).prop([](accessProps& a) {
    a.set |= p::StateBusy;
    a.on |= p::StateBusy;
  });
  EXPECT_EQ(w.Props(s).cursor(), 24);
}

// Hovering an element forced busy shows the wait cursor; on the way to the
// root the nearest element that names a cursor, by its style or by being
// busy, decides.
TEST(AccessProps, BusyShowsTheWaitCursor) {
  // The outer element holds the inner one, and each flag gives one of them a cursor style or a
  // forced busy state.
  struct Case {
    const char* name;
    bool outerHand, outerBusy, innerBusy, innerForcedOff, innerHand;
    int want;  // what the host is told: the shape minus one
  };
  const Case kCases[] = {
      {"busy element", false, false, true, false, false, 23},
      {"inside a busy element", false, true, false, false, false, 23},
      {"a busy element below a styled one", true, false, true, false, false, 23},
      {"a styled element below a busy one", false, true, false, false, true, 2},
      {"busy forced off below a styled one", true, false, false, true, false, 2},
      {"busy forced off", false, false, false, true, false, 0},
  };
  for (const Case& c : kCases) {
    PropsWin w;
    cstyle outer_style{}, inner_style{};
    // Shape 3 reaches the host as 2, as the wait cursor's 24 reaches it as 23.
    if (c.outerHand) outer_style.Cursor = style::CursorShape{3};
    if (c.innerHand) inner_style.Cursor = style::CursorShape{3};
    nodeID outer = w.At(w.e.root, 0, 0, 200, 200, outer_style);
    nodeID inner = w.At(outer, 0, 0, 50, 50, inner_style);
    // With false, Busy goes into set but not into on, which forces it off.
    auto busy = [](bool on) {
      return [on](accessProps& a) {
        a.set |= p::StateBusy;
        if (on) a.on |= p::StateBusy;
      };
    };
    if (c.outerBusy) Element(&w.e, outer).prop(busy(true));
    // One call serves both flags: when just innerForcedOff is set, innerBusy is false and is
    // passed on as the state to force.
    if (c.innerBusy || c.innerForcedOff) Element(&w.e, inner).prop(busy(c.innerBusy));
    w.e.n(inner).flags |= kHoverTracked;
    w.e.n(outer).flags |= kHoverTracked;
    // Layout comes before the pointer event, so that the point (10, 10) lies in the inner element,
    // 50 by 50 at the outer one's corner.
    w.Lay();
    w.Send(testing::Ev(platform::event_kind::kPointerMove, 10, 10));
    // A host that was never told a cursor counts as 0, which is what the last case expects.
    const int got = w.host.cursors.empty() ? 0 : w.host.cursors.back();
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// Ignoring input on a box drops the focus if it is inside the box and leaves it alone elsewhere.
TEST(AccessProps, IgnoringInputTakesTheFocus) {
  struct Case {
    const char* name;
    bool focusInside;
    bool kept;
  };
  const Case kCases[] = {{"focus inside", true, false}, {"focus elsewhere", false, true}};
  for (const auto& c : kCases) {
    PropsWin w;
    nodeID box = w.At(w.e.root, 0, 0, 100, 100);
    nodeID inside = w.Button(box, 0, 0, 10, 10);
    // A child of the root placed below the box, so it isn't among the box's descendants.
    nodeID outside = w.Button(w.e.root, 0, 200, 10, 10);
    w.Lay();
    const nodeID target = c.focusInside ? inside : outside;
    // The focus is set before the box ignores input, since afterwards the inside button would
    // refuse it.
    w.e.setFocus(target);
    Element(&w.e, box).IgnoreInput(true);
    EXPECT_EQ(w.e.focused, c.kept ? target : 0) << c.name;
    // Focus can no longer enter.
    EXPECT_FALSE(w.e.setFocus(inside)) << c.name;
  }
}

}  // namespace
}  // namespace vesk::ui
