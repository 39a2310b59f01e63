/*
 * Drives a select in a test window with short text steps that become pointer and key events, then
 * compares the open state, the focused option, the ring, the value and the change count. Most
 * tests share one fixture, whose Do() runs a step and then a frame, so that a following step finds
 * the list laid out. Options are made when the list opens, so settings for them must be in place
 * before the opening step. One further test builds a bare popup and reads the name its panel gets
 * in the access tree.
 */
#include "framework/ui/select.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/ui/control.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/text_node.h"
#include "framework/ui/widget.h"

namespace vesk::ui {
namespace {

using testing::Down;
using testing::Ev;
using testing::KeyDown;
using testing::Up;
namespace ek = platform::event_kind;
namespace key = platform::key;

// Banana and blueberry share a first letter and stand side by side, which lets type-ahead both
// cycle between them and tell them apart by spelling; the other first letters occur once.
const std::vector<std::string> kFruit = {"apple", "banana", "blueberry", "cherry", "date"};

struct SelectWin : testing::InputWin {
  reactive::Signal<std::string> sel = reactive::NewSignal<std::string>("");
  reactive::Signal<bool> open = reactive::NewSignal<bool>(false);
  // Turned on, it puts "aardvark" ahead of the other options, also in a list that is already open.
  reactive::Signal<bool> early = reactive::NewSignal<bool>(false);
  SelectParts<std::string> parts;
  // The latest node made for a label. An entry outlives its list, so it can point at a node that
  // is gone.
  std::map<std::string, nodeID> opt;
  nodeID next = 0, other = 0;
  int changes = 0;
  std::vector<std::string> log;
  // Options built hidden when the list opens.
  std::vector<std::string> hidden;
  // Options named by what they show, not by a label: a check mark, shown only
  // on the selected one, then the option's text.
  bool marked = false;

  // Builds the window with the list closed. The popup's builder copies disabled and labels because
  // it runs after the constructor has returned; hidden and marked are read through the fixture, so
  // a test can still set them before the first opening.
  SelectWin(const std::string& selected, std::vector<std::string> disabled = {},
            std::vector<std::string> labels = kFruit) {
    sel.Set(selected);
    e.mount([&] {
      parts = SelectBaseOpen(sel, open);
      parts.Trigger.Style({style::Width(100), style::Height(20)});
      parts.Popup([this, disabled, labels](Element) {
        Show(early, [this] { Add("aardvark", {}); });
        for (const auto& l : labels) Add(l, disabled);
      });
    });
    // A neighbour for Tab to move on to, and below it a target for presses outside the list; both
    // write to the log when clicked.
    next = Button(e.root, 150, 0, 50, 20, &log, "next");
    other = Button(e.root, 250, 200, 100, 50, &log, "other");
    // The select reports a user's change on its trigger, not on the option.
    e.onChange[parts.Trigger.id] = [this] { changes++; };
    Frame();
  }
  void Add(const std::string& l, const std::vector<std::string>& disabled) {
    Element o = parts.Item(l).Style({style::Width(100), style::Height(20)});
    if (marked) {
      o.Children([&] {
        auto v = sel;
        // Reads the signal with Get, so the mark follows the selected value.
        ui::Text("\u2713").Hidden([v, l] { return v.Get() != l; });
        ui::Text(l);
      });
    } else {
      o.Label(l);
    }
    for (const auto& d : disabled) {
      if (d == l) o.Disabled(true);
    }
    for (const auto& h : hidden) {
      if (h == l) o.Hidden(true);
    }
    opt[l] = o.id;
  }
  void Frame() { e.frame(host.now()); }
  scene::PointF Center(nodeID id) {
    const scene::Rect r = e.absRect(id);
    return {r.X + r.W / 2, r.Y + r.H / 2};
  }
  // Names what has the focus: the trigger, the neighbour button, the list's own root or an option.
  // An empty result means something else or nothing.
  std::string Focused() {
    if (e.focused == parts.Trigger.id) return "trigger";
    if (e.focused == next) return "next";
    if (open.Peek() && !e.layers.empty() && e.focused == e.layers.back().root) return "list";
    for (const auto& [l, id] : opt) {
      // Skips entries whose node was retired with an earlier list.
      if (id == e.focused && e.alive(id, e.n(id).gen)) return l;
    }
    return "";
  }
  // One step of a sequence.
  void Do(const std::string& step) {
    const auto colon = step.find(':');
    const std::string what = step.substr(0, colon);
    const std::string arg = colon == std::string::npos ? "" : step.substr(colon + 1);
    const scene::PointF t = Center(parts.Trigger.id);
    if (what == "down") {
      Send(Down(t.X, t.Y));
    } else if (what == "up") {
      // One unit away on both axes stays under the drag threshold of 4, so this is a click in
      // place.
      Send(Up(t.X + 1, t.Y + 1));
    } else if (what == "upon") {
      const scene::PointF p = Center(opt.at(arg));
      // The pointer moves onto the option before the release, as a real drag would.
      Send(Ev(ek::kPointerMove, p.X, p.Y));
      Send(Up(p.X, p.Y));
    } else if (what == "move") {
      const scene::PointF p = Center(opt.at(arg));
      // One unit off the centre, so that a pointer already resting exactly there still makes a
      // movement.
      Send(Ev(ek::kPointerMove, p.X + 1, p.Y));
    } else if (what == "focus") {
      e.setFocus(parts.Trigger.id, true);
    } else if (what == "key") {
      static const std::map<std::string, platform::Key> kKeys = {
          {"Down", key::kDown}, {"Up", key::kUp},         {"Home", key::kHome},     {"End", key::kEnd},
          {"PageUp", key::kPageUp}, {"Enter", key::kEnter}, {"Space", key::kSpace}, {"Tab", key::kTab},
          {"Escape", key::kEscape}};
      Send(KeyDown(kKeys.at(arg)));
      // Space gets its release as well. In the "Space opens" case that release reaches a list
      // which is already open and must choose nothing.
      if (arg == "Space") Send(testing::KeyUp(key::kSpace));
    } else if (what == "type") {
      Send(KeyDown(key::Letter(arg[0])));
    } else if (what == "tick") {
      host.advance(std::chrono::milliseconds(std::stoi(arg)));
    } else if (what == "outside") {
      // The point lies in the middle of the "other" button, 250 + 50 across and 200 + 25 down. Its
      // log staying empty shows that the press was swallowed.
      Send(Down(300, 225));
      Send(Up(300, 225));
    }
    Frame();
  }
};

// Event sequences → (open, focused option, ring, selected value, change handler ran).
TEST(Select, Sequences) {
  struct Case {
    const char* name;
    std::string selected;
    std::vector<std::string> disabled;
    std::vector<std::string> steps;
    bool open;
    std::string focused;
    bool ring;
    std::string value;
    bool changed;
  };
  // Down opens on apple with nothing selected, and b moves to banana. A following c makes the
  // prefix "bc", which matches nothing, so banana stays; after 1100 ms the prefix starts again as
  // "c" and finds cherry. The ring tells the two ways of opening apart: absent after a press,
  // present after a key.
  const std::vector<Case> kCases = {
      {"press opens at once, no ring", "cherry", {}, {"down"}, true, "cherry", false, "cherry", false},
      {"release near the press keeps it open", "cherry", {}, {"down", "up"}, true, "cherry", false, "cherry", false},
      {"press, drag, release chooses", "cherry", {}, {"down", "upon:banana"}, false, "trigger", false, "banana", true},
      {"press with nothing selected focuses the list", "", {}, {"down"}, true, "list", false, "", false},
      {"second press closes", "cherry", {}, {"down", "up", "down"}, false, "trigger", false, "cherry", false},
      {"Down opens on the selected, ringed", "cherry", {}, {"focus", "key:Down"}, true, "cherry", true, "cherry", false},
      {"Enter opens", "cherry", {}, {"focus", "key:Enter"}, true, "cherry", true, "cherry", false},
      {"Space opens", "cherry", {}, {"focus", "key:Space"}, true, "cherry", true, "cherry", false},
      {"Down with nothing selected: first enabled", "", {"apple"}, {"focus", "key:Down"}, true, "banana", true, "", false},
      {"Up with nothing selected: last enabled", "", {"date"}, {"focus", "key:Up"}, true, "cherry", true, "", false},
      {"selected but disabled: first enabled", "banana", {"banana"}, {"focus", "key:Down"}, true, "apple", true, "banana", false},
      {"Down on the last stays", "date", {}, {"focus", "key:Down", "key:Down"}, true, "date", true, "date", false},
      {"Up on the first stays", "apple", {}, {"focus", "key:Down", "key:Up"}, true, "apple", true, "apple", false},
      {"Down skips disabled", "banana", {"blueberry"}, {"focus", "key:Down", "key:Down"}, true, "cherry", true, "banana", false},
      {"Home skips disabled", "date", {"apple"}, {"focus", "key:Down", "key:Home"}, true, "banana", true, "date", false},
      {"PageUp", "date", {}, {"focus", "key:Down", "key:PageUp"}, true, "apple", true, "date", false},
      {"End", "apple", {"date"}, {"focus", "key:Down", "key:End"}, true, "cherry", true, "apple", false},
      {"b twice cycles", "", {}, {"focus", "key:Down", "type:b", "type:b"}, true, "blueberry", true, "", false},
      {"b then c spells nothing", "", {}, {"focus", "key:Down", "type:b", "type:c"}, true, "banana", true, "", false},
      {"b, a pause, then c starts afresh", "", {}, {"focus", "key:Down", "type:b", "tick:1100", "type:c"}, true, "cherry", true, "", false},
      {"b then l spells blueberry", "", {}, {"focus", "key:Down", "type:b", "type:l"}, true, "blueberry", true, "", false},
      {"type-ahead skips disabled", "", {"banana"}, {"focus", "key:Down", "type:b"}, true, "blueberry", true, "", false},
      {"Enter chooses", "cherry", {}, {"focus", "key:Down", "key:Down", "key:Enter"}, false, "trigger", true, "date", true},
      {"choosing the selected fires nothing", "cherry", {}, {"focus", "key:Down", "key:Enter"}, false, "trigger", true, "cherry", false},
      {"Escape closes", "cherry", {}, {"focus", "key:Down", "key:Down", "key:Escape"}, false, "trigger", true, "cherry", false},
      {"Tab closes and moves on", "cherry", {}, {"focus", "key:Down", "key:Tab"}, false, "next", true, "cherry", false},
      {"outside press closes", "cherry", {}, {"focus", "key:Down", "outside"}, false, "trigger", true, "cherry", false},
      {"hover after a move focuses without a ring", "cherry", {}, {"focus", "key:Down", "move:banana"}, true, "banana", false, "cherry", false},
      {"hovering a disabled option does nothing", "cherry", {"banana"}, {"focus", "key:Down", "move:banana"}, true, "cherry", true, "cherry", false},
  };
  for (const Case& c : kCases) {
    SelectWin w(c.selected, c.disabled);
    // A fresh window for each case keeps typed letters, the clock and the pointer's place from
    // leaking into the next one.
    for (const auto& s : c.steps) w.Do(s);
    EXPECT_EQ(w.open.Peek(), c.open) << c.name;
    EXPECT_EQ(w.Focused(), c.focused) << c.name;
    // The ring is compared where the case names a focus.
    if (!c.focused.empty()) {
      EXPECT_EQ(w.e.focusVisible, c.ring) << c.name;
    }
    EXPECT_EQ(w.sel.Peek(), c.value) << c.name;
    EXPECT_EQ(w.changes > 0, c.changed) << c.name;
    EXPECT_TRUE(c.open || w.log.empty()) << c.name;  // an outside press does nothing else
  }
}

// Hidden options take no focus, so every key that lands on one would leave
// the highlight where it was, or outside the list.
TEST(Select, KeysPassHiddenOptions) {
  struct Case {
    const char* name;
    std::string selected;
    std::vector<std::string> hidden;
    std::vector<std::string> steps;
    std::string focused;
  };
  // Down opens on the selected banana, and a second Down passes the hidden blueberry to reach
  // cherry. When the selected option itself is hidden, opening falls back to the first shown one,
  // apple.
  const std::vector<Case> kCases = {
      {"Down passes a hidden option", "banana", {"blueberry"}, {"focus", "key:Down", "key:Down"}, "cherry"},
      {"Up passes a hidden option", "cherry", {"blueberry"}, {"focus", "key:Down", "key:Up"}, "banana"},
      {"Home passes a hidden first", "date", {"apple"}, {"focus", "key:Down", "key:Home"}, "banana"},
      {"End passes a hidden last", "apple", {"date"}, {"focus", "key:Down", "key:End"}, "cherry"},
      {"Down with nothing selected: first shown", "", {"apple"}, {"focus", "key:Down"}, "banana"},
      {"selected but hidden: first shown", "banana", {"banana"}, {"focus", "key:Down"}, "apple"},
      {"type-ahead passes a hidden option", "", {"banana"}, {"focus", "key:Down", "type:b"}, "blueberry"},
  };
  for (const Case& c : kCases) {
    SelectWin w(c.selected);
    // Set before the steps, since the options read it as the list is built.
    w.hidden = c.hidden;
    for (const auto& s : c.steps) w.Do(s);
    EXPECT_TRUE(w.open.Peek()) << c.name;
    EXPECT_EQ(w.Focused(), c.focused) << c.name;
  }
}

// A list that opens under a resting pointer keeps its initial focus.
TEST(Select, RestingPointerKeepsTheInitialFocus) {
  SelectWin w("cherry");
  w.Do("focus");
  w.Do("key:Down");
  // The list is opened once just to learn where banana stands; its place can be measured while the
  // list is laid out.
  const scene::PointF b = w.Center(w.opt.at("banana"));
  w.Do("key:Escape");
  w.Send(Ev(ek::kPointerMove, b.X, b.Y));  // rests where banana will be
  w.Do("focus");
  // Opens by key with the pointer over banana, which must not draw the focus away from cherry.
  w.Do("key:Down");
  w.Frame();
  EXPECT_EQ(w.Focused(), "cherry");
  // The first real movement over the option ends the pointer's rest and takes the focus.
  w.Do("move:banana");
  EXPECT_EQ(w.Focused(), "banana");
}

// Two states are told apart here: checked follows the selected value, while the accessible
// selection follows the highlight as long as there is one.
TEST(Select, CheckedAndAccessibleSelection) {
  SelectWin w("cherry");
  w.Do("focus");
  w.Do("key:Down");
  auto x = [&](const std::string& l) -> const nodeExt& { return w.e.x(w.opt.at(l)); };
  EXPECT_TRUE(w.e.n(w.opt.at("cherry")).state & kChecked);
  EXPECT_FALSE(w.e.n(w.opt.at("date")).state & kChecked);
  EXPECT_TRUE(x("cherry").selected && x("cherry").selectable);
  w.Do("key:Down");  // the highlighted option is the accessible selection
  EXPECT_TRUE(x("date").selected);
  EXPECT_FALSE(x("cherry").selected);
  // Moving the highlight has not changed the value, so cherry keeps its check.
  EXPECT_TRUE(w.e.n(w.opt.at("cherry")).state & kChecked);
  EXPECT_EQ(w.e.x(w.parts.Trigger.id).role, 16);
  // This bit is set while the list is open and gone once Escape has closed it.
  EXPECT_TRUE(w.e.x(w.parts.Trigger.id).states & 0x20);
  EXPECT_EQ(w.e.x(w.e.layers.back().root).role, 254);
  EXPECT_EQ(x("date").role, 253);
  w.Do("key:Escape");
  EXPECT_FALSE(w.e.x(w.parts.Trigger.id).states & 0x20);
}

// A popup menu without a name of its own is named as its trigger is named.
TEST(Popup, AMenuTakesItsTriggersName) {
  struct Case {
    const char* name;
    uint8_t role;
    const char* own;  // the panel's own label, or none
    const char* want;
  };
  constexpr Case kCases[] = {
      {"menu named by its trigger's text", 38, "", "Tools"},
      {"menu with a name of its own", 38, "Mine", "Mine"},
      {"list box stays unnamed", 254, "", ""},
  };
  for (const Case& c : kCases) {
    testing::InputWin w;
    // Turned on before the mount, so that access trees are collected for the host.
    w.e.access = true;
    reactive::Signal<bool> open = reactive::NewSignal<bool>(false);
    // Held by the test, because newPopup, unlike the select's own maker, gives the trigger nothing
    // that keeps the popup alive.
    std::shared_ptr<popupBase> pb;
    w.e.mount([&] {
      pb = newPopup(*currentContext(), open);
      Element t = ButtonBase().Children([] { ui::Text("Tools"); });
      pb->triggeredBy(t);
      // Copied to a string for the builder, which runs when the popup opens.
      const std::string own = c.own;
      pb->popup(c.role, [pb, own](Element root) {
        if (!own.empty()) root.Label(own);
        pb->item(40, [] {}).Label("Cut");
      }, std::nullopt);
    });
    open.Set(true);
    w.e.frame(w.host.now());
    // Sends the tree to the host now; the panel's name is worked out as the tree is built, after
    // the builder had its chance to set one.
    w.e.tellAccess();
    ASSERT_FALSE(w.host.accessTrees.empty()) << c.name;
    ASSERT_FALSE(w.e.layers.empty()) << c.name;
    const nodeID panel = w.e.layers.back().root;
    const AccessNode* found = nullptr;
    for (const auto& n : w.host.accessTrees.back().Nodes) {
      if (n.ID == panel) found = &n;
    }
    ASSERT_NE(found, nullptr) << c.name;
    EXPECT_EQ(found->Label, c.want) << c.name;
  }
}

// Options added to an open list join the keyboard order where they stand.
TEST(Select, OptionsAddedWhileOpenAreSortedIntoTreeOrder) {
  SelectWin w("apple");
  w.Do("focus");
  w.Do("key:Down");
  // Aardvark registers last, at index 5, but stands first in the tree.
  w.early.Set(true);
  w.Frame();
  // The key sorts the items first, which moves apple from index 0 to 1 and leaves aardvark above
  // it. In the order of registration Up would have stayed on apple.
  w.Do("key:Up");
  EXPECT_EQ(w.Focused(), "aardvark");
  w.Do("key:End");
  // From date at index 5 the search starts at 6, which wraps to 0.
  w.Do("type:a");  // cycles from the end to the first a-word in tree order
  EXPECT_EQ(w.Focused(), "aardvark");
}

// A highlighted option that goes hears no focus change: without that the
// list kept naming it as highlighted, so no option read as selected, and an
// option later made in its node would read as highlighted.
TEST(Select, RemovedHighlightedOptionLeavesTheHighlight) {
  SelectWin w("cherry");
  // Set before opening, so that aardvark is part of the first build.
  w.early.Set(true);
  w.Do("focus");
  w.Do("key:Down");
  w.Do("key:Home");
  // These two make sure that the highlight is on the option about to go; otherwise the checks
  // after its removal would prove nothing.
  ASSERT_EQ(w.Focused(), "aardvark");
  ASSERT_EQ(w.parts.hi.Peek(), w.opt.at("aardvark"));
  w.early.Set(false);
  w.Frame();
  EXPECT_EQ(w.parts.hi.Peek(), 0u);
  // With no highlight left, the accessible selection falls back to the selected value.
  EXPECT_TRUE(w.e.x(w.opt.at("cherry")).selected);
}

// Type-ahead matches an option by the text it shows: a check mark kept
// hidden on the options that are not chosen is not part of their names.
TEST(Select, TypeAheadReadsTheShownText) {
  struct Case {
    const char* name;
    std::string selected;
    std::vector<std::string> steps;
    std::string focused;
  };
  // Were the hidden mark part of the name, an unselected option's text would begin with it and no
  // letter could match. In the last case the search from date wraps to banana, and the second b
  // goes on to blueberry.
  const std::vector<Case> kCases = {
      {"a letter finds the option behind a hidden mark", "", {"focus", "key:Down", "type:c"}, "cherry"},
      {"spelling reads past the hidden mark", "", {"focus", "key:Down", "type:b", "type:l"}, "blueberry"},
      {"the letter cycles among the unmarked", "date", {"focus", "key:Down", "type:b", "type:b"}, "blueberry"},
  };
  for (const Case& c : kCases) {
    SelectWin w(c.selected);
    // Must be set before the opening step, when the options choose between a label and shown text.
    w.marked = true;
    for (const auto& s : c.steps) w.Do(s);
    EXPECT_TRUE(w.open.Peek()) << c.name;
    EXPECT_EQ(w.Focused(), c.focused) << c.name;
  }
}

// With 3001 options, type-ahead from item0 has to pass the other 2999 items to reach zebra at
// index 3000, and Up then steps to its direct neighbour.
TEST(Select, ThousandsOfOptions) {
  std::vector<std::string> many;
  for (int i = 0; i < 3000; i++) many.push_back("item" + std::to_string(i));
  many.push_back("zebra");
  SelectWin w("", {}, many);
  w.Do("focus");
  w.Do("key:Down");
  EXPECT_EQ(w.Focused(), "item0");
  w.Do("type:z");
  EXPECT_EQ(w.Focused(), "zebra");
  w.Do("key:Up");
  EXPECT_EQ(w.Focused(), "item2999");
}

TEST(Select, RaisesOutsideAView) {
  // Both signals can be made here; the select raises before it makes a popup, because no view is
  // being built.
  EXPECT_THROW(SelectBaseOpen(reactive::NewSignal<std::string>(""), reactive::NewSignal<bool>(false)), Misuse);
}

}  // namespace
}  // namespace vesk::ui
