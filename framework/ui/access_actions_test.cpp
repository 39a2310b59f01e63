#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/ui/access.h"
#include "framework/ui/element.h"
#include "framework/ui/input_testing.h"

namespace vesk::ui {
namespace {

namespace p = platform;

// A window with accessibility switched on and a log its nodes write to. The nodes hold the address
// of the log and of the window itself, so an ActWin must stay where it was made while they live.
struct ActWin : testing::InputWin {
  ActWin() : InputWin(400, 300) { e.access = true; }
  std::vector<std::string> log;
  // A focusable node of |role| that logs its clicks and keys.
  nodeID Thing(nodeID parent, uint8_t role, const std::string& name, float x = 0, float y = 0) {
    nodeID id = Button(parent, x, y, 40, 20, &log, name);
    e.x(id).role = role;
    // The name is copied into the handler because the parameter is gone by the time a key arrives.
    // Returning true reports the key as handled.
    e.x(id).onKey = [this, name](const KeyEvent& k) {
      log.push_back(name + " key " + std::to_string(k.Key));
      return true;
    };
    return id;
  }
  // Takes 64 bits, not a nodeID, so that tests can set the high bits of a request. It enters
  // through event, so the dispatch to the action code is covered too.
  void Act(uint64_t id, uint8_t kind) {
    p::SurfaceEvent ev;
    ev.Kind = p::event_kind::kAccessibilityAction;
    ev.ID = id;
    ev.Action = kind;
    e.event(ev);
  }
};

using Log = std::vector<std::string>;

TEST(AccessActions, Admission) {
  struct Case {
    const char* name;
    // Runs after the layout, just before the request: it changes the window and returns the ID to
    // send. That is the situation of a client acting on a tree that has since changed.
    std::function<uint64_t(ActWin&, nodeID)> target;
    uint8_t kind;
    Log want;
  };
  // Bit 61 alone marks an ID as foreign, to be handed to foreignAction. With bit 62 set as well it
  // is the engine's own again, and the low 32 bits name the node.
  const uint64_t b61 = uint64_t{1} << 61, b62 = uint64_t{1} << 62;
  const Case kCases[] = {
      {"press", [](ActWin&, nodeID b) { return uint64_t{b}; }, p::ActPress, {"b click"}},
      {"unknown kind presses", [](ActWin&, nodeID b) { return uint64_t{b}; }, 200, {"b click"}},
      {"node 0", [](ActWin&, nodeID) { return uint64_t{0}; }, p::ActPress, {}},
      {"past the table", [](ActWin& w, nodeID) { return uint64_t{w.e.nodes.size() + 5}; }, p::ActPress, {}},
      {"dead node",
       [](ActWin& w, nodeID b) {
         w.e.remove(b);
         w.e.recycle();
         return uint64_t{b};
       },
       p::ActPress, {}},
      {"foreign id", [b61](ActWin&, nodeID b) { return b61 | b; }, p::ActPress, {}},
      {"bits 61 and 62: the low 32 bits name the node", [b61, b62](ActWin&, nodeID b) { return b61 | b62 | b; },
       p::ActPress, {"b click"}},
      {"high bits above 32 are ignored", [](ActWin&, nodeID b) { return (uint64_t{7} << 40) | b; }, p::ActPress,
       {"b click"}},
      // A node taken away with an exit animation still plays it; one inside a
      // hidden box is not shown. Neither takes a stale request.
      {"leaving node",
       [](ActWin& w, nodeID b) {
         w.e.n(b).flags |= kLeaving;
         return uint64_t{b};
       },
       p::ActPress, {}},
      {"inside a leaving box",
       [](ActWin& w, nodeID b) {
         // The flag is set on the parent, not on the button: admission has to walk up through the
         // ancestors, since the button's own flags look fine.
         w.e.n(w.e.n(b).parent).flags |= kLeaving;
         return uint64_t{b};
       },
       p::ActPress, {}},
      {"inside a hidden box",
       [](ActWin& w, nodeID b) {
         w.e.n(w.e.n(b).parent).flags |= kHidden;
         return uint64_t{b};
       },
       p::ActPress, {}},
      {"inside a box its style makes invisible",
       [](ActWin& w, nodeID b) {
         cstyle s{};
         s.Invisible = true;
         w.Restyle(w.e.n(b).parent, s);
         return uint64_t{b};
       },
       p::ActPress, {}},
      {"under a modal layer",
       [](ActWin& w, nodeID b) {
         layer dlg;
         dlg.flags = kLayerModal;
         // The button hangs below the root and not in the new layer, so the modal layer puts it
         // out of reach.
         w.e.pushLayer(dlg, nullptr);
         return uint64_t{b};
       },
       p::ActPress, {}},
      // A drag keeps its source alive, out of the window, after its element
      // was taken away; a request from the tree that showed it must not click it.
      {"inside a box taken out of the window",
       [](ActWin& w, nodeID b) {
         // The button still has its parent, but the walk up now ends at the box, which is neither
         // the root nor a layer.
         w.e.unlink(w.e.n(b).parent);
         return uint64_t{b};
       },
       p::ActPress, {}},
      {"inside an access-hidden box",
       [](ActWin& w, nodeID b) {
         w.e.x(w.e.n(b).parent).accessHidden = true;
         return uint64_t{b};
       },
       p::ActPress, {}},
      {"press inside an access-disabled box",
       [](ActWin& w, nodeID b) {
         Element(&w.e, w.e.n(b).parent).AccessDisabled(true);
         return uint64_t{b};
       },
       p::ActPress, {}},
      {"increment inside an access-disabled box",
       [](ActWin& w, nodeID b) {
         // Stepping is refused like pressing. If it got through, the button would take the focus
         // and log a key.
         Element(&w.e, w.e.n(b).parent).AccessDisabled(true);
         return uint64_t{b};
       },
       p::ActIncrement, {}},
      // Neither pointer nor keyboard reaches what ignores input.
      {"press inside a box that ignores input",
       [](ActWin& w, nodeID b) {
         Element(&w.e, w.e.n(b).parent).IgnoreInput(true);
         return uint64_t{b};
       },
       p::ActPress, {}},
      {"press on a node that ignores input",
       [](ActWin& w, nodeID b) {
         Element(&w.e, b).IgnoreInput(true);
         return uint64_t{b};
       },
       p::ActPress, {}},
      {"expand through the click of a node that ignores input",
       [](ActWin& w, nodeID b) {
         // Without an expander, an expand request falls back to a click, so input that is ignored
         // has to be checked before that fallback.
         Element(&w.e, b).IgnoreInput(true);
         return uint64_t{b};
       },
       p::ActExpand, {}},
      {"disabled node", [](ActWin& w, nodeID b) {
         Element(&w.e, b).Disabled(true);
         return uint64_t{b};
       },
       p::ActPress, {}},
  };
  for (const auto& c : kCases) {
    ActWin w;
    nodeID box = w.At(w.e.root, 0, 0, 200, 200);
    nodeID b = w.Thing(box, p::RoleButton, "b");
    w.Lay();
    int foreign = 0;
    // Installed for every case, so an ID of the engine's own that was wrongly taken as foreign
    // would be counted too.
    w.e.foreignAction = [&](engine&, const p::SurfaceEvent&) { foreign++; };
    w.Act(c.target(w, b), c.kind);
    EXPECT_EQ(w.log, c.want) << c.name;
    // The foreign case is recognised by its name, so renaming it in the table means changing it
    // here.
    EXPECT_EQ(foreign, std::string(c.name) == "foreign id" ? 1 : 0) << c.name;
  }
}

TEST(AccessActions, FocusAndScrollStayAllowedWhenDisabledForAssistiveTechnology) {
  ActWin w;
  nodeID box = w.At(w.e.root, 0, 0, 200, 200);
  nodeID b = w.Thing(box, p::RoleButton, "b");
  // Disabled for assistive technology only: the button can still take the focus, and focus
  // requests pass while the press below is dropped.
  Element(&w.e, box).AccessDisabled(true);
  w.Lay();
  w.Act(b, p::ActFocus);
  EXPECT_EQ(w.e.focused, b);
  // Focus asked for this way is shown, as it is for a keyboard user.
  EXPECT_TRUE(w.e.focusVisible);
  w.Act(b, p::ActPress);
  EXPECT_EQ(w.log, Log{});
}

TEST(AccessActions, SteppingKeys) {
  struct Case {
    const char* name;
    uint8_t role;
    bool rtl;
    int orientation;  // 0: none given
    uint8_t kind;
    int key;
  };
  // Keys 12 to 15 are Left, Right, Up and Down. Increment is Right, or Left where the text runs
  // right to left. Spin buttons and sliders told to be vertical use Up and Down whatever the
  // direction.
  const Case kCases[] = {
      {"slider up, left to right", p::RoleSlider, false, 0, p::ActIncrement, 13},
      {"slider down, left to right", p::RoleSlider, false, 0, p::ActDecrement, 12},
      {"slider up, right to left", p::RoleSlider, true, 0, p::ActIncrement, 12},
      {"slider down, right to left", p::RoleSlider, true, 0, p::ActDecrement, 13},
      {"spin button up in right to left", p::RoleSpinButton, true, 0, p::ActIncrement, 14},
      {"spin button down", p::RoleSpinButton, false, 0, p::ActDecrement, 15},
      {"vertical slider up", p::RoleSlider, false, 2, p::ActIncrement, 14},
      {"horizontal slider told so", p::RoleSlider, false, 1, p::ActIncrement, 13},
  };
  for (const auto& c : kCases) {
    ActWin w;
    nodeID s = w.Thing(w.e.root, c.role, "s");
    // Set on the root and not on the slider, so the direction has to be found by walking up the
    // parents.
    if (c.rtl) w.e.x(w.e.root).dir = 2;
    // 1 is horizontal and 2 vertical. Without an orientation a slider steps sideways.
    if (c.orientation) Element(&w.e, s).Orientation(c.orientation);
    w.Lay();
    w.Act(s, c.kind);
    EXPECT_EQ(w.log, (Log{"s key " + std::to_string(c.key)})) << c.name;
    EXPECT_EQ(w.e.focused, s) << c.name;
  }
}

// Stepping a slider whose focus is refused must not step the focused one.
TEST(AccessActions, StepsOnlyWhatTookTheFocus) {
  ActWin w;
  nodeID other = w.Thing(w.e.root, p::RoleSlider, "focused");
  nodeID box = w.At(w.e.root, 0, 50, 200, 100);
  nodeID inside = w.Thing(box, p::RoleSlider, "ignored");
  // Ignoring input on the box covers the slider inside it, so both requests end before any key is
  // sent.
  Element(&w.e, box).IgnoreInput(true);
  w.Lay();
  // Something else must hold the focus, or a stray key would have nowhere to show up. Here it
  // would be logged as "focused key 13" or "focused key 12".
  w.e.setFocus(other);
  w.Act(inside, p::ActIncrement);
  w.Act(inside, p::ActDecrement);
  EXPECT_EQ(w.log, Log{});
  EXPECT_EQ(w.e.focused, other);
}

TEST(AccessActions, ExpandAndCollapse) {
  // Reports its state through describe and records the requests it gets. It leaves open unchanged,
  // so calls holds just what the engine asked for.
  struct Expander : Widget, accessExpander, accessDescriber {
    bool open = false;
    std::vector<bool> calls;
    void accessExpand(bool expand) override { calls.push_back(expand); }
    void describe(p::AccessNode& n) override {
      // The engine fills a scratch node to learn the current state, and passes the request on only
      // when that differs from the one wanted.
      if (open) n.States |= p::StateExpanded;
    }
  };
  struct Case {
    const char* name;
    bool open;
    uint8_t kind;
    std::vector<bool> calls;
  };
  const Case kCases[] = {
      {"expand a closed one", false, p::ActExpand, {true}},
      {"expand an open one does nothing", true, p::ActExpand, {}},
      {"collapse an open one", true, p::ActCollapse, {false}},
      {"collapse a closed one does nothing", false, p::ActCollapse, {}},
  };
  for (const auto& c : kCases) {
    ActWin w;
    nodeID d = w.Thing(w.e.root, p::RoleDisclosure, "d");
    auto x = std::make_shared<Expander>();
    x->open = c.open;
    w.e.x(d).widget = x;
    w.Lay();
    w.Act(d, c.kind);
    EXPECT_EQ(x->calls, c.calls) << c.name;
    // The node has a click handler as well. The expander goes first, so no click may be logged.
    EXPECT_EQ(w.log, Log{}) << c.name;
  }
  // A tree item without a click handler is focused and gets Right or Left,
  // whatever the writing direction.
  struct TreeCase {
    bool expanded;
    uint8_t kind;
    Log want;
  };
  const TreeCase kTree[] = {
      {false, p::ActExpand, {"t key 13"}},
      {true, p::ActCollapse, {"t key 12"}},
      {true, p::ActExpand, {}},
  };
  for (const auto& c : kTree) {
    ActWin w;
    nodeID t = w.Thing(w.e.root, p::RoleTreeItem, "t");
    // Thing gives every node a click handler, and with one the request would click and never reach
    // the arrow keys.
    w.e.x(t).onClick = nullptr;
    // Right to left on purpose: a slider would swap its keys here, while a tree item still opens
    // with Right (13) and closes with Left (12).
    w.e.x(w.e.root).dir = 2;
    if (c.expanded) w.e.x(t).states |= p::StateExpanded;
    w.Lay();
    w.Act(t, c.kind);
    EXPECT_EQ(w.log, c.want);
  }
  // With a click handler, expanding clicks.
  ActWin w;
  // This node has no expander and is not marked as expanded, so the request ends in a click.
  nodeID mb = w.Thing(w.e.root, p::RoleMenuButton, "m");
  w.Lay();
  w.Act(mb, p::ActExpand);
  EXPECT_EQ(w.log, (Log{"m click"}));
}

TEST(AccessActions, PressWithOnlyAPointerHandler) {
  ActWin w;
  // A plain box without a click handler, so a press has to be played as pointer events.
  nodeID b = w.At(w.e.root, 10, 20, 40, 30);
  std::vector<PointerEvent> got;
  auto count = reactive::NewSignal(0);
  int runs = 0;
  auto root = reactive::NewRoot();
  root.Run([&] {
    // The effect runs once when it is made, so runs stands at 1 before the press.
    reactive::NewEffect([&] {
      count.Get();
      runs++;
    });
  });
  w.e.x(b).onPointer = [&](const PointerEvent& ev) {
    got.push_back(ev);
    // Each pointer event writes the signal, so one press writes it twice. Unbatched, that would
    // run the effect two more times and end at 3.
    count.Set(count.Peek() + 1);
  };
  w.Lay();
  w.Act(b, p::ActPress);
  // Stops the test here if an event is missing, since the lines below index both.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Kind, 1);
  EXPECT_EQ(got[1].Kind, 3);
  // The press lands in the middle of the 40 by 30 box: (20, 15) inside it and, with its corner at
  // (10, 20), (30, 35) in the window.
  EXPECT_EQ(got[0].X, 20);
  EXPECT_EQ(got[0].Y, 15);
  EXPECT_EQ(got[0].Window.X, 30);
  EXPECT_EQ(got[0].Window.Y, 35);
  EXPECT_EQ(got[0].Clicks, 1);
  EXPECT_FLOAT_EQ(got[0].Pressure, 0.5f);
  EXPECT_EQ(got[1].Pressure, 0);
  EXPECT_EQ(runs, 2);  // press and release in one batch: one more run
  // Ends the effect, so nothing below can run it again.
  root.Dispose();
  // A disabled one gets nothing.
  got.clear();
  Element(&w.e, b).Disabled(true);
  w.Act(b, p::ActPress);
  EXPECT_TRUE(got.empty());
}

TEST(AccessActions, EditorsTakeTextRequests) {
  // Keeps a copy of each request, so the test can check that it came through whole.
  struct Ed : Widget, accessEditor {
    std::vector<p::SurfaceEvent> got;
    void accessEdit(const p::SurfaceEvent& ev) override { got.push_back(ev); }
  };
  struct Case {
    uint8_t kind;
    bool focuses;
  };
  // Selecting text goes to the editor without moving the focus, while the two requests that change
  // text take it first.
  const Case kCases[] = {{p::ActSetValue, true}, {p::ActInsertText, true}, {p::ActSelectText, false}};
  for (const auto& c : kCases) {
    ActWin w;
    nodeID tb = w.Thing(w.e.root, p::RoleTextBox, "tb");
    auto ed = std::make_shared<Ed>();
    w.e.x(tb).widget = ed;
    w.Lay();
    p::SurfaceEvent ev;
    ev.Kind = p::event_kind::kAccessibilityAction;
    ev.ID = tb;
    ev.Action = c.kind;
    // A long text has to arrive uncut, which the size check below confirms.
    ev.Text = std::string(100000, 'a');
    ev.From = 5;
    ev.To = -2;
    w.e.event(ev);
    ASSERT_EQ(ed->got.size(), 1u) << int(c.kind);
    EXPECT_EQ(ed->got[0].Text.size(), 100000u);
    EXPECT_EQ(w.e.focused == tb, c.focuses) << int(c.kind);
    // Thing also gave this node a click handler. Once an editor takes the request, no click may
    // follow.
    EXPECT_EQ(w.log, Log{});
  }
  // A focus handler may take the text box away (an element swapped for
  // another on focus); the request then goes nowhere.
  for (const auto& c : kCases) {
    // Selecting text does not take the focus, so the handler below would never run for it.
    if (!c.focuses) continue;
    ActWin w;
    nodeID tb = w.Thing(w.e.root, p::RoleTextBox, "tb");
    auto ed = std::make_shared<Ed>();
    w.e.x(tb).widget = ed;
    w.e.x(tb).onFocus = [&w, tb](bool in) {
      // Removes the node in the middle of the request. The widget outlives it through shared
      // pointers, so the engine has to check that the node is still alive before it edits.
      if (in) w.e.remove(tb);
    };
    w.Lay();
    w.Act(tb, c.kind);
    EXPECT_TRUE(ed->got.empty()) << int(c.kind);
  }
  // Without an editor, setting a value presses and selecting text does nothing.
  ActWin w;
  nodeID b = w.Thing(w.e.root, p::RoleButton, "b");
  w.Lay();
  // Setting a value falls back to a click when there is no editor. Selecting text has no such
  // fallback, which leaves one entry in the log.
  w.Act(b, p::ActSetValue);
  w.Act(b, p::ActSelectText);
  EXPECT_EQ(w.log, (Log{"b click"}));
}

}  // namespace
}  // namespace vesk::ui
