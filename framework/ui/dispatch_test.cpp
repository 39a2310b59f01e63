/*
 * Drives the UI engine with synthetic platform events and checks how it routes keys, pointer input
 * and wheel turns, and how far it scrolls to reveal a node. A test builds a small node tree in an
 * InputWin, lays it out so that nodes have boxes to hit, and then sends events or calls the engine
 * directly. What happened is read back from engine fields such as focus, press and scroll
 * position, or from a string log that the handlers append to, which also shows their order. Scroll
 * extents are written by hand after layout, so the expected positions follow from plain
 * arithmetic. The key tests share a fixture with three focusable nodes under one logging parent.
 */
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "framework/internal/reactive/reactive.h"
#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/scrolling.h"

namespace vesk::ui {
namespace {

using testing::Down;
using testing::Ev;
using testing::InputWin;
using testing::KeyDown;
using testing::KeyUp;
using testing::Up;
using testing::Wheel;
namespace ek = platform::event_kind;
namespace key = platform::key;
// Modifiers are separate bits, so a combination is written with |, as in kCtrl | kShift.
constexpr platform::Modifiers kShift = 1, kCtrl = 2, kAlt = 4;

// Registers a shortcut on the root as a view would, under |o|.
void Shortcut(InputWin& w, reactive::Owner& o, uint8_t mods, uint16_t k, std::function<void()> fn,
              std::function<bool()> when = nullptr) {
  // The second field is the node that the shortcut belongs to. The tests for a missing view and
  // for a modal layer build the same context with another node there.
  Context c{&w.e, w.e.root, 0, w.e.slot, w.e.serial};
  // Registering inside o.Run ties the shortcut to |o|: disposing the owner removes it. A null
  // |when| leaves the shortcut unconditional.
  o.Run([&] { ShortcutWhen(c, mods, k, std::move(when), std::move(fn)); });
}

TEST(Dispatch, ZoomDividesPointsAndPreciseDeltas) {
  InputWin w;
  std::vector<std::string> log;
  w.Button(w.e.root, 100, 50, 10, 10, &log, "b");
  cstyle s{};
  s.Overflow = style::OverflowMode::ScrollY;
  nodeID sc = w.At(w.e.root, 200, 0, 100, 100, s);
  w.At(sc, 0, 0, 100, 400);
  w.Lay();
  // The scroll range is content minus box, here 400 - 100 = 300, so neither wheel step below is
  // cut short.
  w.e.x(sc).contentH = 400;
  w.e.zoom = std::make_unique<zoomState>();
  w.e.zoom->z = 2;
  // At zoom 2 the surface point 201,101 becomes 100.5,50.5, inside the button's 10 by 10 box at
  // 100,50. Undivided it would miss the button.
  w.Send(Down(201, 101));
  w.Send(Up(201, 101));
  EXPECT_EQ(log, (std::vector<std::string>{"b click"}));
  // The point becomes 250,10, over the scroller, and the precise delta of 40 surface pixels
  // becomes 20.
  w.Send(Wheel(500, 20, 0, 40, true));
  EXPECT_EQ(w.e.x(sc).scrollY, 20);
  // A notch of a wheel is not a distance: it keeps its delta, covered by a
  // glide that has ended once its time is up.
  w.Send(Wheel(500, 20, 0, 40, false));
  // The glide runs on the host's clock, so the test moves that clock and then steps the glide
  // itself. The undivided 40 is added to the 20 already scrolled, which gives 60.
  w.host.advance(std::chrono::milliseconds(200));
  w.e.scrollSys->glideWheels(w.host.now());
  EXPECT_EQ(w.e.x(sc).scrollY, 60);
}

TEST(Dispatch, LayoutIndependentShortcuts) {
  InputWin w;
  reactive::Owner o = reactive::NewDetached();
  int copies = 0;
  Shortcut(w, o, kCtrl, key::Letter('c'), [&] { copies++; });
  // Ctrl with a Cyrillic layout: no framework key, the physical C.
  auto cyr = [](platform::SurfaceEventKind kind, platform::Modifiers m, bool repeat) {
    platform::SurfaceEvent e = Ev(kind);
    e.Key = 0;
    e.PhysicalKey = key::Letter('c');
    e.Mods = m;
    e.Repeat = repeat;
    return e;
  };
  EXPECT_TRUE(w.Send(cyr(ek::kKeyDown, kCtrl, false)));
  EXPECT_EQ(copies, 1);
  // byPos holds the keys that were recognised by their physical position, so that the matching
  // key-up can be reported under the same key.
  EXPECT_EQ(w.e.byPos, (std::vector<uint16_t>{key::Letter('c')}));
  // Auto-repeat keeps one entry.
  for (int i = 0; i < 100; i++) w.Send(cyr(ek::kKeyDown, kCtrl, true));
  EXPECT_EQ(w.e.byPos.size(), 1u);
  // Repeats run the shortcut too: 1 first press plus 100 repeats.
  EXPECT_EQ(copies, 101);
  // Its key-up reports C and forgets it.
  int ups = 0;
  // The event is sent with Key 0, so seeing C here shows that the engine filled it in from byPos
  // before calling the handler table.
  w.e.events[ek::kKeyUp] = [&](const platform::SurfaceEvent& e) {
    if (e.Key == key::Letter('c')) ups++;
    return false;
  };
  w.Send(cyr(ek::kKeyUp, kCtrl, false));
  EXPECT_EQ(ups, 1);
  EXPECT_TRUE(w.e.byPos.empty());
  // Remembered, then a plain C not repeated clears the memory.
  w.Send(cyr(ek::kKeyDown, kCtrl, false));
  // This event carries a framework key of its own, so the remembered position no longer applies.
  w.Send(KeyDown(key::Letter('c')));
  EXPECT_TRUE(w.e.byPos.empty());
  // Focus loss forgets everything.
  w.Send(cyr(ek::kKeyDown, kCtrl, false));
  w.Send(Ev(ek::kFocusLost));
  EXPECT_TRUE(w.e.byPos.empty());
  // Key-ups that never had a key-down leave nothing behind.
  for (int i = 0; i < 100; i++) w.Send(cyr(ek::kKeyUp, 0, false));
  EXPECT_TRUE(w.e.byPos.empty());
  o.Dispose();
}

TEST(Dispatch, TypedKeysOfATextInputAreNotHandled) {
  InputWin w;
  nodeID ed = w.At(w.e.root, 0, 0, 100, 30);
  w.e.n(ed).flags |= kFocusable | kTextEdit;
  w.e.x(ed).widget = std::make_shared<testing::FakeEditor>();
  // The handler consumes whatever it is given, so Send returns true for each row. Only the
  // separate Handled flag tells typed keys from the others.
  w.e.x(ed).onKey = [](const KeyEvent&) { return true; };
  w.Lay();
  ASSERT_TRUE(w.e.setFocus(ed));
  // A drag that Escape ends before the focused handlers see the key.
  struct dragging : pointerGesture {
    // The gesture must report itself active and return true from escape() for Escape to stop at
    // it.
    bool active() override { return true; }
    void press(int, float, float) override {}
    bool move(float, float) override { return false; }
    bool release(bool, float, float) override { return false; }
    bool escape() override { return true; }
  };
  const auto drag = std::make_shared<dragging>();
  // |handled| is the value expected in the event's Handled flag: false for keys that type text,
  // with or without Shift, and true for Ctrl combinations, arrows, Enter and Escape.
  struct Case {
    platform::Key k;
    platform::Modifiers m;
    bool handled;
    bool drag = false;
  };
  // In order: each key follows the one before it.
  const Case kCases[] = {
      {key::Letter('a'), 0, false},
      {key::Letter('a'), kShift, false},
      {key::Digit(3), 0, false},
      {key::kSpace, 0, false},
      {key::Letter('a'), kCtrl, true},
      {key::kLeft, 0, true},
      {key::kEnter, 0, true},
      {key::Letter('a'), 0, false},
      {key::kEscape, 0, true, true},  // right after a typed key
  };
  for (const auto& c : kCases) {
    // Only the last row has a drag in progress. It follows a plain letter, so a false left over
    // from that key would show up as a wrong answer for Escape.
    w.e.gesture = c.drag ? drag : nullptr;
    // Starts as true, so a row that expects false passes only if the dispatch wrote to the flag.
    bool handled = true;
    platform::SurfaceEvent e = KeyDown(c.k, c.m);
    e.Handled = &handled;
    EXPECT_TRUE(w.Send(e));
    EXPECT_EQ(handled, c.handled) << int(c.k) << " " << int(c.m);
  }
}

TEST(Dispatch, UnknownKindsReachTheHandlerTable) {
  InputWin w;
  std::vector<int> seen;
  // The table is indexed by event kind and accepts kinds the engine has no handling of its own
  // for. The handler's result becomes the result of Send.
  w.e.events[42] = [&](const platform::SurfaceEvent& e) {
    seen.push_back(e.Kind);
    return true;
  };
  EXPECT_TRUE(w.Send(Ev(42, 10, 10)));
  EXPECT_FALSE(w.Send(Ev(200, 10, 10)));  // nothing registered
  EXPECT_FALSE(w.Send(Ev(ek::kFileDrop)));
  EXPECT_EQ(seen, (std::vector<int>{42}));
}

TEST(Dispatch, WatchersSeeEveryEventInOrder) {
  InputWin w;
  std::vector<std::string> log;
  w.e.watchers.push_back([&](const platform::SurfaceEvent& e) { log.push_back("a" + std::to_string(e.Kind)); });
  w.e.watchers.push_back([&](const platform::SurfaceEvent& e) { log.push_back("b" + std::to_string(e.Kind)); });
  w.Send(Ev(ek::kPointerMove, 1, 1));
  w.Send(Ev(ek::kZoom));
  // The digits are the Kind values, 2 for a pointer move and 8 for a zoom. Both watchers run for
  // one event before the next event starts, in the order they were added.
  EXPECT_EQ(log, (std::vector<std::string>{"a2", "b2", "a8", "b8"}));
}

TEST(Dispatch, CloseFromAClickWaitsForTheOutermostReturn) {
  InputWin w;
  // Starts as true so that the test also fails if the click never runs.
  bool closedInside = true;
  nodeID b = w.Button(w.e.root, 0, 0, 50, 50);
  w.e.x(b).onClick = [&] {
    // A handler only asks for the close. The engine carries it out when the outermost event
    // returns, so the nodes stay usable while the handler is still running.
    w.e.closing = true;
    closedInside = w.e.closed;
  };
  w.Lay();
  w.Send(Down(10, 10));
  w.Send(Up(10, 10));
  EXPECT_FALSE(closedInside);
  EXPECT_TRUE(w.e.closed);
  // |handling| counts nested event handling. It has to be back at 0, since the deferred close
  // depends on knowing the outermost return.
  EXPECT_EQ(w.e.handling, 0);
}

TEST(Dispatch, AHandlerThatThrowsLeavesTheDepthRight) {
  InputWin w;
  nodeID b = w.Button(w.e.root, 0, 0, 50, 50);
  w.e.x(b).onClick = [&] {
    w.e.closing = true;
    throw std::runtime_error("boom");
  };
  w.Lay();
  // Taken before the events, because the exception must unwind the context stack to exactly this
  // depth as well as the engine's own counter.
  const size_t depth = contextDepth();
  w.Send(Down(10, 10));
  EXPECT_THROW(w.Send(Up(10, 10)), std::runtime_error);
  EXPECT_EQ(w.e.handling, 0);
  EXPECT_EQ(contextDepth(), depth);
  EXPECT_TRUE(w.e.closed);  // the deferred close still happened
}

TEST(Dispatch, BadSurfaceValuesChangeNothing) {
  InputWin w;
  cstyle s{};
  s.Overflow = style::OverflowMode::ScrollY;
  nodeID sc = w.At(w.e.root, 0, 0, 100, 100, s);
  std::vector<std::string> log;
  w.Button(sc, 0, 0, 100, 400, &log, "b");
  w.Lay();
  w.e.x(sc).contentH = 400;
  // Halfway into the range of 300, so an unwanted scroll in either direction would be noticed.
  w.e.x(sc).scrollY = 50;
  // The last two are finite as doubles but far beyond what a float can hold, so testing the double
  // for NaN and infinity alone would not catch them.
  const double kBad[] = {std::nan(""), INFINITY, -INFINITY, 1e300, -1e300};
  for (double v : kBad) {
    w.Send(Wheel(10, 10, 0, v, true));
    w.Send(Wheel(v, 10, 0, 10, true));
    w.Send(Wheel(10, 10, v, 0, true));
    EXPECT_EQ(w.e.x(sc).scrollY, 50);
    EXPECT_EQ(w.e.x(sc).scrollX, 0);
    w.Send(Down(v, 10));
    EXPECT_EQ(w.e.pressed, 0u);
    platform::SurfaceEvent p = Down(10, 10);
    // The position is good and only the pressure is bad: what the engine stores must still be a
    // finite number.
    p.Pressure = v;
    w.Send(p);
    EXPECT_TRUE(std::isfinite(w.e.pressure));
    // The press before this was on the button. A release at an unusable position still ends the
    // press, but it must not count as a click there.
    w.Send(Up(v, v));
    EXPECT_EQ(w.e.pressed, 0u);
  }
  // One bad axis drops the whole call: the valid 10 for y is not applied either, so the position
  // stays at 50 instead of 60.
  w.e.scrollBy(sc, std::nanf(""), 10);
  EXPECT_EQ(w.e.x(sc).scrollY, 50);
  EXPECT_TRUE(log.empty());  // a release without a position is no click
}

TEST(Dispatch, PressureBookkeeping) {
  struct Case {
    const char* name;
    platform::SurfaceEvent ev;
    float want;
  };
  // Takes the event by value and returns the changed copy, so the table rows can be written in
  // place.
  auto with = [](platform::SurfaceEvent e, double p) {
    e.Pressure = p;
    return e;
  };
  const Case kCases[] = {
      {"a press without pressure counts half", with(Down(300, 200), 0), 0.5f},
      {"pressure is clamped", with(Down(300, 200), 7), 1.0f},
      {"negative pressure is clamped", with(Ev(ek::kPointerMove, 1, 1), -3), 0.0f},
      {"a release keeps zero", with(Up(300, 200), 0), 0.0f},
  };
  for (const auto& c : kCases) {
    // A new window for each row, so no pressure carries over from the row before.
    InputWin w;
    w.Lay();
    w.Send(c.ev);
    EXPECT_EQ(w.e.pressure, c.want) << c.name;
  }
}

TEST(Dispatch, FocusLossEndsPressAndHover) {
  InputWin w;
  std::vector<std::string> log;
  nodeID b = w.Button(w.e.root, 0, 0, 50, 50, &log, "b");
  // Without hover tracking there would be no hovered node for the focus loss to clear.
  w.e.n(b).flags |= kHoverTracked;
  w.Lay();
  w.Send(Ev(ek::kPointerMove, 10, 10));
  w.Send(Down(10, 10));
  bool active = true;
  w.e.activeFn = [&](bool on) { active = on; };
  w.Send(Ev(ek::kFocusLost));
  EXPECT_EQ(w.e.pressed, 0u);
  EXPECT_EQ(w.e.hovered, 0u);
  EXPECT_TRUE(w.e.unfocused);
  EXPECT_FALSE(active);
  // The press was ended, not completed, so the button has not been clicked.
  EXPECT_TRUE(log.empty());
  w.Send(Ev(ek::kFocusGained));
  EXPECT_FALSE(w.e.unfocused);
  EXPECT_TRUE(active);
}

// --- keys ---

struct KeyWorld {
  InputWin w;
  reactive::Owner o = reactive::NewDetached();
  std::vector<std::string> log;
  nodeID button = 0, check = 0, editor = 0, outer = 0;
  std::shared_ptr<testing::FakeEditor> ed = std::make_shared<testing::FakeEditor>();

  KeyWorld() {
    outer = w.At(w.e.root, 0, 0, 400, 300);
    // Logs each key that comes up from a focused child and consumes F1 alone. A log without an
    // "outer key" entry therefore means that nothing was focused or that the key was stopped
    // earlier.
    w.e.x(outer).onKey = [this](const KeyEvent& e) {
      log.push_back("outer key " + std::to_string(e.Key));
      return e.Key == key::kF1;
    };
    button = w.Button(outer, 0, 0, 50, 50, &log, "button");
    check = w.Button(outer, 100, 0, 50, 50, &log, "check");
    // The role is what sets this node apart from |button| when Enter arrives: a button clicks
    // before shortcuts are tried, a check box only after them.
    w.e.x(check).role = 4;
    editor = w.At(outer, 200, 0, 100, 30);
    w.e.n(editor).flags |= kFocusable | kTextEdit;
    w.e.x(editor).widget = ed;
    w.Lay();
  }
  ~KeyWorld() { o.Dispose(); }
  void Short(uint8_t m, uint16_t k, std::string name) {
    // |name| is captured by value because the shortcut runs long after this call has returned.
    Shortcut(w, o, m, k, [this, name] { log.push_back(name); });
  }
};

TEST(Keys, DispatchChain) {
  // |consumed| is the expected result of Send and |want| the exact log. Together the rows fix the
  // order: focused handlers up the tree, then Enter on a button, then shortcuts from newest to
  // oldest, and then defaults such as Enter on a check box, Tab and Escape.
  struct Case {
    const char* name;
    std::function<void(KeyWorld&)> setup;
    platform::Key k;
    platform::Modifiers m;
    bool consumed;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"a focused handler up the tree consumes first",
       [](KeyWorld& k) {
         // F1 is the key that |outer| consumes, so the shortcut must stay silent although it
         // matches.
         k.w.e.setFocus(k.button);
         k.Short(0, key::kF1, "F1 shortcut");
       },
       key::kF1, 0, true, {"outer key 16"}},
      {"Enter on a focused button clicks before an Enter shortcut",
       [](KeyWorld& k) {
         k.w.e.setFocus(k.button);
         k.Short(0, key::kEnter, "enter shortcut");
       },
       key::kEnter, 0, true, {"outer key 1", "button click"}},
      {"Enter on a focused check box leaves it to an Enter shortcut",
       [](KeyWorld& k) {
         k.w.e.setFocus(k.check);
         k.Short(0, key::kEnter, "enter shortcut");
       },
       key::kEnter, 0, true, {"outer key 1", "enter shortcut"}},
      {"Enter on a focused check box without a shortcut toggles it",
       [](KeyWorld& k) { k.w.e.setFocus(k.check); }, key::kEnter, 0, true, {"outer key 1", "check click"}},
      {"a bare letter shortcut yields to a text input",
       [](KeyWorld& k) {
         // A bare letter is text for the focused input, so it is neither consumed nor given to the
         // shortcut, although |outer| has already seen it.
         k.w.e.setFocus(k.editor);
         k.Short(0, key::Letter('f'), "f shortcut");
       },
       key::Letter('f'), 0, false, {"outer key 55"}},
      {"a Ctrl letter shortcut works inside a text input",
       [](KeyWorld& k) {
         k.w.e.setFocus(k.editor);
         k.Short(kCtrl, key::Letter('f'), "ctrl f shortcut");
       },
       key::Letter('f'), kCtrl, true, {"outer key 55", "ctrl f shortcut"}},
      {"an Alt letter shortcut is not typing",
       [](KeyWorld& k) {
         k.w.e.setFocus(k.editor);
         k.Short(kAlt, key::Letter('f'), "alt f shortcut");
       },
       key::Letter('f'), kAlt, true, {"outer key 55", "alt f shortcut"}},
      {"a bare letter shortcut works once focus leaves the input",
       [](KeyWorld& k) {
         k.w.e.setFocus(k.button);
         k.Short(0, key::Letter('f'), "f shortcut");
       },
       key::Letter('f'), 0, true, {"outer key 55", "f shortcut"}},
      {"a read-only input leaves letters to shortcuts",
       [](KeyWorld& k) {
         // A read-only input cannot take the letter as text, so the same key that the editable
         // input kept now reaches the shortcut.
         k.ed->ro = true;
         k.w.e.setFocus(k.editor);
         k.Short(0, key::Letter('f'), "f shortcut");
       },
       key::Letter('f'), 0, true, {"outer key 55", "f shortcut"}},
      {"the later of two registrations wins",
       [](KeyWorld& k) {
         // Nothing is focused here, so the log has no "outer key" entry, and only the newer of the
         // two equal shortcuts runs.
         k.Short(kCtrl, key::Letter('f'), "first");
         k.Short(kCtrl, key::Letter('f'), "second");
       },
       key::Letter('f'), kCtrl, true, {"second"}},
      {"modifiers compare exactly",
       [](KeyWorld& k) { k.Short(kCtrl, key::Letter('f'), "ctrl f"); }, key::Letter('f'), kCtrl | kShift, false,
       {}},
      {"a false condition passes the shortcut over",
       [](KeyWorld& k) {
         k.Short(kCtrl, key::Letter('f'), "first");
         // Being newer, this one is asked first. Its condition is false, so the search goes on to
         // the older registration instead of ending with the key unhandled.
         Shortcut(k.w, k.o, kCtrl, key::Letter('f'), [&k] { k.log.push_back("never"); }, [] { return false; });
       },
       key::Letter('f'), kCtrl, true, {"first"}},
      {"Escape with a focused node is consumed", [](KeyWorld& k) { k.w.e.setFocus(k.button); }, key::kEscape, 0,
       true, {"outer key 2"}},
      {"Escape with nothing focused and no callback passes", [](KeyWorld&) {}, key::kEscape, 0, false, {}},
      {"the window's Escape callback answers",
       [](KeyWorld& k) {
         // Returns false, yet the key counts as consumed: having the callback is enough, whatever
         // it answers.
         k.w.e.escapeFn = [&k] {
           k.log.push_back("escape callback");
           return false;
         };
       },
       key::kEscape, 0, true, {"escape callback"}},
      {"Tab moves focus", [](KeyWorld& k) { k.w.e.setFocus(k.button); }, key::kTab, 0, true, {"outer key 4"}},
      {"Ctrl+Tab is not focus movement", [](KeyWorld& k) { k.w.e.setFocus(k.button); }, key::kTab, kCtrl, false,
       {"outer key 4"}},
  };
  for (const auto& c : kCases) {
    KeyWorld k;
    c.setup(k);
    // Drops anything logged during setup, so the comparison covers the key press alone.
    k.log.clear();
    EXPECT_EQ(k.w.Send(KeyDown(c.k, c.m)), c.consumed) << c.name;
    EXPECT_EQ(k.log, c.want) << c.name;
  }
}

TEST(Keys, TabWalksTheOrderAndWraps) {
  KeyWorld k;
  // |want| points into the fixture because node ids are only known once it is built.
  struct Step {
    platform::Modifiers m;
    nodeID* want;
  };
  const Step kSteps[] = {
      {0, &k.button}, {0, &k.check}, {0, &k.editor}, {0, &k.button}, {kShift, &k.editor}, {kShift, &k.check},
  };
  // Focus starts empty, so the first Tab lands on the first stop. |outer| is not a stop. The
  // fourth Tab wraps from the editor to the button, and the first Shift+Tab wraps back again.
  for (const auto& s : kSteps) {
    k.w.Send(KeyDown(key::kTab, s.m));
    EXPECT_EQ(k.w.e.focused, *s.want);
    EXPECT_TRUE(k.w.e.focusVisible);
  }
  // Shift+Tab with nothing focused takes the last stop.
  k.w.e.setFocus(0);
  k.w.Send(KeyDown(key::kTab, kShift));
  EXPECT_EQ(k.w.e.focused, k.editor);
}

TEST(Keys, ShortcutsGoWithTheirOwner) {
  KeyWorld k;
  k.Short(kCtrl, key::Letter('f'), "first");
  reactive::Owner later = reactive::NewDetached();
  Shortcut(k.w, later, kCtrl, key::Letter('f'), [&k] { k.log.push_back("second"); });
  k.w.Send(KeyDown(key::Letter('f'), kCtrl));
  // With its owner gone the newer shortcut no longer hides the older one, which answers the same
  // key again.
  later.Dispose();
  k.w.Send(KeyDown(key::Letter('f'), kCtrl));
  EXPECT_EQ(k.log, (std::vector<std::string>{"second", "first"}));
}

TEST(Keys, ShortcutOutsideAViewRaises) {
  InputWin w;
  // Node 0 means no view, so there is nothing to attach the shortcut to and the registration must
  // throw.
  Context none{&w.e, 0, 0, w.e.slot, w.e.serial};
  EXPECT_ANY_THROW(ShortcutWhen(none, kCtrl, key::Letter('a'), nullptr, [] {}));
}

TEST(Keys, ModalLayerHoldsShortcutsBelow) {
  KeyWorld k;
  k.Short(kCtrl, key::Letter('s'), "main save");
  nodeID lr = k.w.e.alloc(kBox);
  layer l;
  l.root = lr;
  l.flags = 0x1;
  l.open = true;
  // The layer is put straight into the list, without pushLayer, which is why the test also empties
  // the list itself at the end.
  k.w.e.layers.push_back(l);
  k.w.Send(KeyDown(key::Letter('s'), kCtrl));
  // The shortcut on the root is held back while this layer is open, even though nothing in the
  // layer answers the key yet.
  EXPECT_TRUE(k.log.empty());
  // Registered against the layer's own root, so the same key combination is found in the layer
  // that holds the others back.
  Context in{&k.w.e, lr, 0, k.w.e.slot, k.w.e.serial};
  k.o.Run([&] { ShortcutWhen(in, kCtrl, key::Letter('s'), nullptr, [&k] { k.log.push_back("dialog save"); }); });
  k.w.Send(KeyDown(key::Letter('s'), kCtrl));
  EXPECT_EQ(k.log, (std::vector<std::string>{"dialog save"}));
  k.w.e.layers.clear();
}

TEST(Keys, ContextMenuKeyOpensAtTheFocusedNode) {
  // The node sits at 10,10 and is 50 wide. The menu opens at its bottom, 10 + 20 = 30, but at most
  // 32 below its top, so a height of 100 gives 42 and not 110. The x is 10 at the left edge or 10
  // + 50 = 60 at the right one.
  struct Case {
    const char* name;
    platform::Key k;
    platform::Modifiers m;
    bool rtl;
    float h;
    std::string want;
    uint8_t dir = 0;  // the direction of the part holding the node: 1 left to right, 2 right to left
  };
  const Case kCases[] = {
      {"the menu key at the left edge", key::kContextMenu, 0, false, 20, "key 10,30"},
      {"Shift+F10 too", key::Function(10), kShift, false, 20, "key 10,30"},
      {"never more than 32 px below the top", key::kContextMenu, 0, false, 100, "key 10,42"},
      {"the right edge in right to left", key::kContextMenu, 0, true, 20, "key 60,30"},
      {"F10 alone is no menu key", key::Function(10), 0, false, 20, ""},
      {"a left-to-right part of a right-to-left window at the left edge", key::kContextMenu, 0, true, 20,
       "key 10,30", 1},
      {"a right-to-left part of a left-to-right window at the right edge", key::kContextMenu, 0, false, 20,
       "key 60,30", 2},
  };
  for (const auto& c : kCases) {
    InputWin w;
    std::string got;
    nodeID part = w.At(w.e.root, 0, 0, 400, 300);
    // 0 leaves the direction to the window's |rtl|. A direction set on this part overrides it for
    // the nodes inside.
    w.e.x(part).dir = c.dir;
    nodeID b = w.Button(part, 10, 10, 50, c.h);
    w.e.x(b).onMenu = [&](bool byKey, float x, float y) {
      got = std::string(byKey ? "key " : "pointer ") + std::to_string(int(x)) + "," + std::to_string(int(y));
    };
    w.Lay();
    w.e.rtl = c.rtl;
    w.e.setFocus(b);
    w.Send(KeyDown(c.k, c.m));
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(Keys, EscapeCancelsAGestureFirst) {
  struct gesture : pointerGesture {
    bool active() override { return true; }
    void press(int, float, float) override {}
    bool move(float, float) override { return false; }
    bool release(bool, float, float) override { return false; }
    bool escape() override {
      // Counted and not just noted, so that a second call for one key press would fail the test.
      escaped++;
      return true;
    }
    int escaped = 0;
  };
  KeyWorld k;
  auto g = std::make_shared<gesture>();
  k.w.e.gesture = g;
  k.w.e.setFocus(k.button);
  EXPECT_TRUE(k.w.Send(KeyDown(key::kEscape)));
  EXPECT_EQ(g->escaped, 1);
  // Had the key gone on to the focused button, |outer| would have logged it.
  EXPECT_TRUE(k.log.empty());  // the focused handlers never saw it
}

TEST(Keys, RawKeysReachHandlersWithoutAKey) {
  KeyWorld k;
  // Starts at -1 so that the expected 0 can only come from the handler having run.
  int seen = -1;
  k.w.e.x(k.button).onKey = [&](const KeyEvent& e) {
    seen = e.Key;
    return e.Code == 77;
  };
  k.w.e.setFocus(k.button);
  platform::SurfaceEvent raw = Ev(ek::kRawKeyDown);
  raw.Code = 77;
  // A raw key is identified by its Code. The Key set here must not reach the handler, which sees 0
  // instead.
  raw.Key = 9;
  EXPECT_TRUE(k.w.Send(raw));
  EXPECT_EQ(seen, 0);
}

// --- the wheel ---

TEST(Wheel, WhichContainerScrolls) {
  // Both scrollers have a range of 300: 400 - 100 for the inner, 500 - 200 for the outer. An inner
  // start of 300 leaves no room downwards, so the outer one takes the 30. A delta of 1000 moves
  // the inner one to 300, and the remaining 700 is not passed on.
  struct Case {
    const char* name;
    platform::SurfaceEvent ev;
    bool disableInner;
    float innerStart;
    bool consumed;
    float innerY, innerX, outerY;
  };
  const Case kCases[] = {
      {"the inner scroller takes the wheel", Wheel(20, 20, 0, 30, true), false, 0, true, 30, 0, 0},
      {"at its bottom it passes to the next scroller", Wheel(20, 20, 0, 30, true), false, 300, true, 300, 0, 30},
      {"upwards at its top it passes too", Wheel(20, 20, 0, -30, true), false, 0, false, 0, 0, 0},
      {"Shift turns a vertical wheel horizontal", Wheel(20, 20, 0, 30, true, kShift), false, 0, true, 0, 30, 0},
      {"over a disabled region the scroller above it scrolls", Wheel(20, 20, 0, 30, true), true, 0, true, 0, 0, 30},
      {"past the end it clamps", Wheel(20, 20, 0, 1000, true), false, 0, true, 300, 0, 0},
  };
  for (const auto& c : kCases) {
    InputWin w;
    cstyle outerStyle{};
    outerStyle.Overflow = style::OverflowMode::ScrollY;
    nodeID outer = w.At(w.e.root, 0, 0, 200, 200, outerStyle);
    cstyle innerStyle{};
    innerStyle.Overflow = style::OverflowMode::Scroll;
    nodeID inner = w.At(outer, 0, 0, 100, 100, innerStyle);
    w.At(inner, 0, 0, 400, 400);
    w.At(outer, 0, 100, 200, 400);
    w.Lay();
    w.e.x(outer).contentH = 500;
    w.e.x(inner).contentH = 400;
    w.e.x(inner).contentW = 400;
    w.e.x(inner).scrollY = c.innerStart;
    if (c.disableInner) w.e.n(inner).flags |= kSelfDisabled;
    // False only when no scroller under the point could move, as when both already stand at the
    // top and the wheel turns upwards.
    EXPECT_EQ(w.Send(c.ev), c.consumed) << c.name;
    EXPECT_EQ(w.e.x(inner).scrollY, c.innerY) << c.name;
    EXPECT_EQ(w.e.x(inner).scrollX, c.innerX) << c.name;
    EXPECT_EQ(w.e.x(outer).scrollY, c.outerY) << c.name;
  }
}

TEST(Wheel, HandlersComeFirst) {
  InputWin w;
  std::vector<std::string> log;
  nodeID outer = w.At(w.e.root, 0, 0, 200, 200);
  w.e.x(outer).onScroll = [&](float, float dy) {
    log.push_back("outer " + std::to_string(int(dy)));
    return true;
  };
  nodeID inner = w.At(outer, 0, 0, 100, 100);
  w.e.x(inner).onScroll = [&](float, float dy) {
    log.push_back("inner " + std::to_string(int(dy)));
    // Returning false lets the wheel go on to the parent's handler, whose true then makes Send
    // report it as consumed.
    return false;
  };
  w.Lay();
  EXPECT_TRUE(w.Send(Wheel(20, 20, 0, 5)));
  EXPECT_EQ(log, (std::vector<std::string>{"inner 5", "outer 5"}));
}

TEST(Wheel, ScrollByClamps) {
  struct Case {
    const char* name;
    float contentH, start, dy, want;
  };
  // The upper limit is max(0, content - box): 300 - 100 = 200, and 0 rather than -50 when the
  // content is only 50 high.
  const Case kCases[] = {
      {"within range", 300, 0, 50, 50},
      {"past the end stops at content minus box", 300, 0, 500, 200},
      {"before the start stops at 0", 300, 20, -100, 0},
      {"content smaller than the box stays at 0", 50, 0, 30, 0},
  };
  for (const auto& c : kCases) {
    InputWin w;
    nodeID sc = w.At(w.e.root, 0, 0, 100, 100);
    w.Lay();
    w.e.x(sc).contentH = c.contentH;
    w.e.x(sc).scrollY = c.start;
    const uint32_t moved = w.e.moved;
    w.e.scrollBy(sc, 0, c.dy);
    EXPECT_EQ(w.e.x(sc).scrollY, c.want) << c.name;
    // |moved| may change only when the position really did, so a scroll that is clamped back to
    // where it started must leave it alone.
    EXPECT_EQ(w.e.moved != moved, c.want != c.start) << c.name;
  }
}

TEST(Reveal, ScrollsAncestorsJustEnough) {
  struct Case {
    const char* name;
    float y, h;
    bool focus;
    float want;
  };
  // The view is 100 high. A node from 150 to 170 needs 170 - 100 = 70, or 74 with the ring's
  // margin of 4. A node 300 high cannot fit, so its top is put at the view's top: 150.
  const Case kCases[] = {
      {"a node below the fold scrolls until its bottom shows", 150, 20, false, 70},
      {"a focused node leaves room for its ring", 150, 20, true, 74},
      {"a node already visible stays", 20, 20, false, 0},
      {"a node taller than the viewport shows its top", 150, 300, false, 150},
  };
  for (const auto& c : kCases) {
    InputWin w;
    cstyle s{};
    s.Overflow = style::OverflowMode::ScrollY;
    nodeID sc = w.At(w.e.root, 0, 0, 100, 100, s);
    nodeID b = w.Button(sc, 0, c.y, 50, c.h);
    w.At(sc, 0, 0, 10, 600);
    w.Lay();
    w.e.x(sc).contentH = 600;
    // Works on a copy of the theme, so the ring sizes set here do not leak into a theme that
    // others may share.
    auto t = std::make_shared<Theme>(w.e.theme ? *w.e.theme : Theme{});
    t->FocusRingWidth = 2;
    t->FocusRingOffset = 2;  // a margin of 4
    w.e.theme = t;
    if (c.focus) w.e.setFocus(b, true);
    w.e.reveal(b);
    EXPECT_EQ(w.e.x(sc).scrollY, c.want) << c.name;
  }
}

// A scroller that reaches under the window's bars shows only the band between
// them; a node under a bar is not yet visible.
TEST(Reveal, KeepsClearOfTheBarsAScrollerReachesUnder) {
  struct Case {
    const char* name;
    float underTop, under;
    float start;  // scroll position before the reveal
    float y;      // the node's place in the content
    float want;
  };
  // With 20 covered at the bottom the band ends at 80, so 170 - 80 = 90. With 20 covered at the
  // top the node at 110 must show at 20, so 110 - 20 = 90, scrolling back from 100.
  const Case kCases[] = {
      {"under the bottom bar: scrolled above it", 0, 20, 0, 150, 90},
      {"under the top bar: scrolled below it", 20, 0, 100, 110, 90},
      {"inside the band stays", 20, 20, 0, 30, 0},
  };
  for (const auto& c : kCases) {
    InputWin w;
    cstyle s{};
    s.Overflow = style::OverflowMode::ScrollY;
    nodeID sc = w.At(w.e.root, 0, 0, 100, 100, s);
    nodeID b = w.Button(sc, 0, c.y, 50, 20);
    w.At(sc, 0, 0, 10, 600);
    w.Lay();
    nodeExt& E = w.e.x(sc);
    E.contentH = 600;
    E.underTop = c.underTop;
    E.under = c.under;
    E.scrollY = c.start;
    w.e.reveal(b);
    EXPECT_EQ(w.e.x(sc).scrollY, c.want) << c.name;
  }
}

// A posed node is revealed where it is drawn.
TEST(Reveal, TakesTheNodeAsDrawn) {
  struct Case {
    const char* name;
    float y, poseY;
    float want;
  };
  // The pose is added to the laid-out place: 20 + 130 = 150, whose bottom at 170 needs 70, while
  // 150 - 130 = 20 is already in view.
  const Case kCases[] = {
      {"a node drawn below the fold by its pose", 20, 130, 70},
      {"a node drawn inside the view by its pose", 150, -130, 0},
  };
  for (const auto& c : kCases) {
    InputWin w;
    cstyle s{};
    s.Overflow = style::OverflowMode::ScrollY;
    nodeID sc = w.At(w.e.root, 0, 0, 100, 100, s);
    cstyle b = {};
    b.Pose.Y = c.poseY;
    nodeID n = w.At(sc, 0, c.y, 50, 20, b);
    w.At(sc, 0, 0, 10, 600);
    w.Lay();
    w.e.x(sc).contentH = 600;
    w.e.reveal(n);
    EXPECT_EQ(w.e.x(sc).scrollY, c.want) << c.name;
  }
}

// A scroller that snaps decides itself where a reveal leaves it; it is asked
// with the position the reveal wanted, kept inside the scroll range.
TEST(Reveal, ASnappingScrollerIsAskedFirst) {
  struct Snapper : snapEngine {
    bool takes = false;
    nodeID scroller = 0;
    float askedY = -1;
    // Borrowed, not owned. The test clears w.e.snap before the window goes away.
    InputWin* w = nullptr;
    bool notch(nodeID, float, float) override { return false; }
    void scrolled(nodeID) override {}
    void halt(nodeID) override {}
    void laid() override {}
    std::tuple<bool, float, float> reveal(nodeID id, nodeID, float, float y) override {
      // Recorded before the decision, so the row in which the snapper declines can check the
      // request as well.
      askedY = y;
      if (!takes || id != scroller) return {false, 0, 0};
      float& sy = w->e.x(id).scrollY;
      const float before = sy;
      sy = std::ceil(y / 50) * 50;  // rests on a 50 px grid
      // Reports that the scroller was handled and how far it moved on each axis. A request for 70
      // rests at ceil(70 / 50) * 50 = 100.
      return {true, 0, sy - before};
    }
  };
  struct Case {
    const char* name;
    float y, h;
    bool takes;
    float asked, want;
  };
  // The third row wants 620 + 20 - 100 = 540, but the range ends at 600 - 100 = 500, and that is
  // what the snapper is asked for.
  const Case kCases[] = {
      {"the snapping takes it and rests on its grid", 150, 20, true, 70, 100},
      {"declined, the reveal scrolls as usual", 150, 20, false, 70, 70},
      {"the position asked for stays inside the range", 620, 20, true, 500, 500},
  };
  for (const auto& c : kCases) {
    InputWin w;
    cstyle s{};
    s.Overflow = style::OverflowMode::ScrollY;
    nodeID sc = w.At(w.e.root, 0, 0, 100, 100, s);
    nodeID b = w.Button(sc, 0, c.y, 50, c.h);
    w.Lay();
    w.e.x(sc).contentH = 600;
    w.e.x(sc).snap = true;
    auto snapper = std::make_shared<Snapper>();
    snapper->takes = c.takes;
    snapper->scroller = sc;
    snapper->w = &w;
    w.e.snap = snapper;
    w.e.reveal(b);
    EXPECT_EQ(snapper->askedY, c.asked) << c.name;
    EXPECT_EQ(w.e.x(sc).scrollY, c.want) << c.name;
    w.e.snap = nullptr;
  }
}

TEST(Reveal, CaretOfAFocusedEditor) {
  InputWin w;
  cstyle s{};
  s.Overflow = style::OverflowMode::ScrollY;
  nodeID sc = w.At(w.e.root, 0, 0, 100, 100, s);
  nodeID ed = w.At(sc, 0, 0, 100, 400);
  w.e.n(ed).flags |= kFocusable | kTextEdit;
  auto fake = std::make_shared<testing::FakeEditor>();
  // The caret line runs from 200 to 216, so showing it takes 216 - 100 = 116. Revealing the editor
  // as a whole would have stayed at its top, since it is taller than the view.
  fake->caretRect = scene::Rect{10, 200, 0, 16};
  w.e.x(ed).widget = fake;
  w.Lay();
  w.e.x(sc).contentH = 400;
  w.e.setFocus(ed, true);
  w.e.reveal(ed);
  EXPECT_EQ(w.e.x(sc).scrollY, 116);  // only as far as the caret line
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

TEST(Dispatch, AccessibilityRequestWaitsForPendingLayout) {
  struct Case {
    const char* name;
    bool dirty;
    bool sentAtOnce;
  };
  const Case kCases[] = {
      {"a clean tree is sent at once", false, true},
      {"pending layout waits for the next frame", true, false},
  };
  for (const auto& c : kCases) {
    testing::InputWin w;
    w.e.mount([] {});
    // Runs one frame first so that the tree is laid out. After that only mark() decides whether
    // layout is pending.
    w.e.frame(w.host.now());
    if (c.dirty) w.e.mark(w.e.root, kDirtyLayout);
    w.Send(testing::Ev(platform::event_kind::kAccessibilityRequested));
    // No tree builder exists yet; the engine records that it told the tree.
    EXPECT_EQ(w.e.accessSent, c.sentAtOnce) << c.name;
    // The request is remembered in both cases; pending layout delays only the sending.
    EXPECT_TRUE(w.e.access) << c.name;
  }
}

TEST(Dispatch, PassiveLayersLetPointsThrough) {
  testing::InputWin w;
  std::vector<std::string> log;
  w.Button(w.e.root, 0, 0, 100, 100, &log, "b");
  w.Lay();
  layer tip;
  tip.flags = kLayerPassive | kLayerEscape;
  // The layer's button covers the same area but has no log. The click can be logged only if it
  // went through the layer to the button below.
  w.e.pushLayer(tip, [&w](Element root) { w.Button(root.id, 0, 0, 100, 100); });
  w.Lay();
  w.Send(testing::Down(10, 10));
  w.Send(testing::Up(10, 10));
  EXPECT_EQ(log, (std::vector<std::string>{"b click"}));
  w.e.popLayer(tip);
}

TEST(Hover, PassThroughChangeRehovers) {
  testing::InputWin w;
  nodeID b = w.Button(w.e.root, 0, 0, 100, 100);
  w.e.n(b).flags |= kHoverTracked;
  // Added after |b| with the same box, so it lies on top and takes the hover first.
  nodeID over = w.At(w.e.root, 0, 0, 100, 100);
  w.e.n(over).flags |= kHoverTracked;
  w.Lay();
  w.Send(testing::Ev(platform::event_kind::kPointerMove, 10, 10));
  EXPECT_EQ(w.e.hovered, over);
  PassThrough(Element(&w.e, over), true);
  // No pointer event is sent in between: the change itself must look up again what lies under the
  // last pointer position.
  EXPECT_EQ(w.e.hovered, b);
}

}  // namespace
}  // namespace vesk::ui
