#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/internal/reactive/reactive.h"
#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/menu_drawn.h"
#include "framework/ui/menu_model.h"
#include "framework/ui/menu_trigger.h"

namespace vesk::ui {
namespace {

using testing::Down;
using testing::InputWin;
using testing::KeyDown;
using testing::Up;
namespace key = platform::key;

// A window with one element carrying a menu trigger, and a second element.
struct MenuWin : InputWin {
  std::vector<std::string> log;
  nodeID target = 0, other = 0, button = 0;
  std::shared_ptr<menuTrigger> t, t2;
  std::function<void(Menu&)> build;
  reactive::Owner view;

  // kind: 0 context (native first), 1 drawn context, 2 menu button.
  explicit MenuWin(int kind, std::function<void(Menu&)> b = nullptr) : build(std::move(b)) {
    if (!build) build = [this](Menu& m) { Standard(m); };
    e.mount([this, kind] {
      view = reactive::CurrentOwner();
      target = At(e.root, 20, 20, 100, 30);
      other = At(e.root, 200, 20, 100, 30);
      e.n(other).flags |= kFocusable;
      auto fill = [this](Menu& m) { build(m); };
      t = menuTriggerWith(Element(&e, target), fill, kind != 0, kind == 2);
      t2 = menuTriggerWith(Element(&e, other), [this](Menu& m) { m.Item("Other").OnClick([this] { log.push_back("other"); }); },
                           true, false);
    });
    Frame();
  }
  void Standard(Menu& m) {
    m.Item("Open").OnClick([this] { log.push_back("open"); });
    m.Item("Save").Disabled().OnClick([this] { log.push_back("save"); });
    m.Separator();
    m.Item("Close").OnClick([this] { log.push_back("close"); });
  }
  void Frame() { e.frame(host.now()); }
  drawnMenu* dm() { return t->dm.get(); }
  int Hi() { return dm() ? dm()->hi.Peek() : -2; }
  bool Key(platform::Key k, platform::Modifiers m = 0) {
    bool used = Send(KeyDown(k, m));
    Frame();
    return used;
  }
};

TEST(PlatformMenu, IdsCountDepthFirstAndFieldsCarry) {
  Menu m;
  m.Item("A").Shortcut(2 | 1, key::Letter('z')).Tooltip("tip").Subtitle("sub");
  m.Submenu("B", [](Menu& s) {
    s.Item("B1").Checked(true);
    s.Item("B2").Disabled();
  });
  m.Item("C").Trailing("t").Danger().ID("c");
  std::vector<const MenuItem*> list;
  const platform::Menu p = platformMenu(m, list);
  ASSERT_EQ(list.size(), 5u);
  ASSERT_EQ(p.Items.size(), 3u);
  EXPECT_EQ(p.Items[0].ID, 1);
  EXPECT_EQ(p.Items[0].Accelerator, "Ctrl+Shift+z");
  EXPECT_EQ(p.Items[0].ToolTip, "tip");
  EXPECT_EQ(p.Items[0].Subtitle, "sub");
  EXPECT_TRUE(p.Items[0].Enabled && p.Items[0].Visible);
  EXPECT_EQ(p.Items[1].ID, 2);
  EXPECT_EQ(p.Items[1].Type, 2);
  ASSERT_TRUE(p.Items[1].Submenu);
  EXPECT_EQ(p.Items[1].Submenu->Items[0].ID, 3);
  EXPECT_TRUE(p.Items[1].Submenu->Items[0].Checked);
  EXPECT_EQ(p.Items[1].Submenu->Items[0].Type, 3);
  EXPECT_EQ(p.Items[1].Submenu->Items[1].ID, 4);
  EXPECT_FALSE(p.Items[1].Submenu->Items[1].Enabled);
  EXPECT_EQ(p.Items[2].ID, 5);
  EXPECT_EQ(list[2]->label, "B1");
  EXPECT_EQ(list[4]->label, "C");
}

TEST(MenuStyles, LaterCallsOverrideAndOptionsGoUnder) {
  Menu m;
  EXPECT_FALSE(m.styled);
  m.Style({style::Width(10)});
  m.Submenu("S", [](Menu&) {});
  EXPECT_TRUE(m.styled);
  EXPECT_FALSE(m.items[0]->sub->styled);  // Style acts on this menu only
  m.item(style::Height(3));
  EXPECT_TRUE(m.itemStyled);
  EXPECT_TRUE(m.items[0]->sub->itemStyled);  // defaults reach submenus
}

// (trigger kind, host popups, by key) -> native popup shown, layer open, open
// signal, menuOpen.
TEST(MenuTriggers, NativeOrDrawnByKindAndHost) {
  struct Case {
    int kind;
    bool popups;
    bool native;
  };
  constexpr Case kCases[] = {
      {0, true, true},    // the edit menu prefers the native popup
      {0, false, false},  // without popups the same menu is drawn
      {1, true, false},   // item menus are always drawn
      {1, false, false},
  };
  for (const auto& c : kCases) {
    MenuWin w(c.kind);
    w.host.popupsOn = c.popups;
    w.e.contextMenu(w.target, false, 30, 40);
    w.Frame();
    SCOPED_TRACE(::testing::Message() << c.kind << " " << c.popups);
    EXPECT_EQ(w.host.menus.size(), c.native ? 1u : 0u);
    EXPECT_EQ(w.e.layers.size(), c.native ? 0u : 1u);
    EXPECT_EQ(w.t->open.Peek(), !c.native);
    EXPECT_EQ(w.e.menuOpen, c.native ? nullptr : w.t.get());
    EXPECT_EQ(w.dm() != nullptr, !c.native);
    if (!c.native) {
      // A context menu is placed at the press point.
      EXPECT_EQ(w.dm()->l.at.X, 30);
      EXPECT_EQ(w.dm()->l.at.Y, 40);
      EXPECT_TRUE(w.dm()->l.byFrom);
    }
  }
}

TEST(MenuTriggers, EmptyBuildShowsNothing) {
  for (int kind : {0, 1, 2}) {
    MenuWin w(kind, [](Menu&) {});
    w.e.contextMenu(w.target, false, 30, 40);
    if (kind == 2) w.t->toggle(true);
    w.Frame();
    EXPECT_TRUE(w.host.menus.empty()) << kind;
    EXPECT_TRUE(w.e.layers.empty()) << kind;
    EXPECT_FALSE(w.t->open.Peek()) << kind;
    EXPECT_EQ(w.e.menuOpen, nullptr) << kind;
  }
}

TEST(MenuTriggers, NativePointIsScaledByTheZoom) {
  MenuWin w(0);
  w.e.zoom = std::make_unique<zoomState>();
  w.e.zoom->z = 1.5f;
  w.e.contextMenu(w.target, false, 30, 40);
  ASSERT_EQ(w.host.menus.size(), 1u);
  EXPECT_FLOAT_EQ(w.host.menus[0].x, 45);
  EXPECT_FLOAT_EQ(w.host.menus[0].y, 60);
}

// A menu button moved by its pose opens its native menu under the button as
// it shows, not under its laid-out box.
TEST(MenuTriggers, NativeButtonMenuOpensUnderThePosedButton) {
  InputWin w;
  nodeID button = 0;
  w.e.mount([&] {
    cstyle moved{};
    moved.Pose.Y = 100;
    moved.MarkSet(75);
    button = w.At(w.e.root, 20, 20, 100, 30, moved);
    menuTriggerWith(Element(&w.e, button), [](Menu& m) { m.Item("Open"); }, false, true);
  });
  w.e.frame(w.host.now());
  w.e.setFocus(button, true);
  w.Send(KeyDown(key::kEnter));
  ASSERT_EQ(w.host.menus.size(), 1u);
  EXPECT_FLOAT_EQ(w.host.menus[0].x, 20);
  EXPECT_FLOAT_EQ(w.host.menus[0].y, 150);
}

// Bad native choices do nothing; a good one runs once; the choice still works
// after the trigger's view is gone, since the callback holds the built menu.
TEST(MenuTriggers, NativeChoices) {
  struct Case {
    int64_t id;
    const char* want;
  };
  constexpr Case kCases[] = {
      {0, ""}, {-3, ""}, {5, ""}, {2, ""} /* disabled */, {3, ""} /* separator */, {1, "open"}, {4, "close"},
  };
  for (const auto& c : kCases) {
    MenuWin w(0);
    w.e.contextMenu(w.target, false, 1, 1);
    ASSERT_EQ(w.host.menus.size(), 1u);
    w.host.choose(c.id);
    EXPECT_EQ(w.log.empty() ? "" : w.log[0], c.want) << c.id;
    EXPECT_LE(w.log.size(), 1u);
  }
  MenuWin w(0);
  w.e.contextMenu(w.target, false, 1, 1);
  w.host.dismiss();
  w.host.choose(1);
  EXPECT_TRUE(w.log.empty());  // a dismissed popup calls nothing
  w.e.contextMenu(w.target, false, 1, 1);
  w.view.Dispose();
  w.t.reset();
  w.host.choose(1);
  EXPECT_EQ(w.log, std::vector<std::string>{"open"});
}

TEST(MenuTriggers, NativeMenuIsASnapshotButDrawnOneFollows) {
  auto label = reactive::NewSignal<std::string>("one");
  for (int kind : {0, 1}) {
    MenuWin w(kind, [label](Menu& m) { m.Item(label.Get()); });
    w.e.contextMenu(w.target, false, 1, 1);
    w.Frame();
    label.Set("two");
    w.Frame();
    if (kind == 0) {
      EXPECT_EQ(w.host.menus.at(0).menu.Items.at(0).Label, "one");
    } else {
      ASSERT_TRUE(w.dm());
      EXPECT_EQ(w.dm()->m->items.at(0)->label, "two");
      EXPECT_EQ(w.e.layers.size(), 1u);
    }
    label.Set("one");
  }
}

TEST(MenuTriggers, OneDrawnChainPerWindow) {
  MenuWin w(1);
  w.e.contextMenu(w.target, false, 1, 1);
  w.Frame();
  ASSERT_EQ(w.e.menuOpen, w.t.get());
  w.e.contextMenu(w.other, false, 210, 30);
  w.Frame();
  EXPECT_EQ(w.e.menuOpen, w.t2.get());
  EXPECT_FALSE(w.t->open.Peek());
  EXPECT_EQ(w.t->dm, nullptr);
  EXPECT_EQ(w.e.layers.size(), 1u);
}

TEST(MenuTriggers, ButtonKeysAndPlacement) {
  struct Case {
    platform::Key k;
    bool open;
    int hi;  // highlighted entry after the key
  };
  // Entries: Open, Save (disabled), separator, Close.
  constexpr Case kCases[] = {
      {key::kDown, true, 0}, {key::kEnter, true, 0}, {key::kSpace, true, 0}, {key::kUp, true, 3},
      {key::kLeft, false, -2},
  };
  for (const auto& c : kCases) {
    MenuWin w(2);
    w.e.setFocus(w.target, true);
    w.Key(c.k);
    EXPECT_EQ(w.t->open.Peek(), c.open) << c.k;
    EXPECT_EQ(w.Hi(), c.hi) << c.k;
    if (c.open) {
      EXPECT_EQ(w.dm()->l.anchor, w.target);
      EXPECT_EQ(w.dm()->l.place.Offset, 4);
      EXPECT_EQ(w.e.x(w.target).role, 28);
      EXPECT_TRUE(w.e.x(w.target).states & platform::StateExpanded);
    }
  }
  // On an open button menu Up is taken without effect and Down closes it.
  MenuWin w(2);
  w.e.setFocus(w.target, true);
  w.Key(key::kDown);
  w.e.setFocus(w.target, true);
  EXPECT_TRUE(w.Key(key::kUp));
  EXPECT_TRUE(w.t->open.Peek());
  w.Key(key::kDown);
  EXPECT_FALSE(w.t->open.Peek());
  EXPECT_FALSE(w.e.x(w.target).states & platform::StateExpanded);
}

// The open state is the application's signal; written false while the menu is
// shown, the next opening replaces that menu instead of leaving it on screen.
TEST(MenuTriggers, OpenWrittenFalseWhileShownLeavesNoMenuBehind) {
  MenuWin w(2);
  w.e.setFocus(w.target, true);
  w.Key(key::kDown);
  ASSERT_TRUE(w.t->open.Peek());
  w.t->open.Set(false);
  w.e.setFocus(w.target, true);
  w.Key(key::kDown);
  EXPECT_TRUE(w.t->open.Peek());
  EXPECT_EQ(w.e.layers.size(), 1u);
  w.Key(key::kEscape);
  EXPECT_TRUE(w.e.layers.empty());
  EXPECT_FALSE(w.t->open.Peek());
}

// A menu taller than the window scrolls; opened from its button by a key, the
// highlighted entry is in view once the menu is laid out, also the last one
// that Up highlights.
TEST(MenuTriggers, KeyOpenedLongMenuShowsItsHighlight) {
  struct Case {
    platform::Key k;
    int hi;
  };
  constexpr Case kCases[] = {{key::kDown, 0}, {key::kUp, 39}};
  for (const auto& c : kCases) {
    MenuWin w(2, [](Menu& m) {
      for (int i = 0; i < 40; i++) m.Item(fmt::format("Entry {}", i));
    });
    w.e.setFocus(w.target, true);
    w.Key(c.k);
    w.Frame();
    ASSERT_EQ(w.Hi(), c.hi) << c.k;
    const scene::Rect panel = w.e.absRect(w.dm()->panel.id);
    const scene::Rect row = w.e.absRect(w.dm()->rows[static_cast<size_t>(c.hi)]);
    EXPECT_GE(row.Y, panel.Y) << c.k;
    EXPECT_LE(row.Y + row.H, panel.Y + panel.H) << c.k;
  }
}

// A button menu's panel is named as assistive technology names its button.
TEST(MenuTriggers, ButtonMenuTakesTheButtonsName) {
  struct Case {
    const char* name;
    const char* label;    // the button's own label, or none
    const char* content;  // a text inside the button, or none
    const char* want;
  };
  constexpr Case kCases[] = {
      {"labelled button", "Actions", "File", "Actions"},
      {"button named by its text", "", "File", "File"},
      {"button with neither", "", "", ""},
  };
  for (const Case& c : kCases) {
    MenuWin w(2);
    w.e.x(w.target).label = c.label;
    if (*c.content) w.Text(w.target, c.content);
    w.e.setFocus(w.target, true);
    w.Key(key::kDown);
    ASSERT_NE(w.dm(), nullptr) << c.name;
    EXPECT_EQ(w.e.x(w.dm()->panel.id).label, c.want) << c.name;
  }
}

TEST(MenuTriggers, DisposingTheViewClosesTheMenu) {
  MenuWin w(1);
  w.e.contextMenu(w.target, false, 1, 1);
  w.Frame();
  ASSERT_EQ(w.e.layers.size(), 1u);
  w.view.Dispose();
  EXPECT_TRUE(w.e.layers.empty());
  EXPECT_EQ(w.e.menuOpen, nullptr);
}

// ---- Drawn menus ----

// A drawn context menu opened by key (first entry highlighted) or pointer.
struct DrawnWin : MenuWin {
  explicit DrawnWin(std::function<void(Menu&)> b = nullptr, bool byKey = true) : MenuWin(1, std::move(b)) {
    w().e.contextMenu(target, byKey, 30, 40);
    Frame();
  }
  MenuWin& w() { return *this; }
  std::string Label(int i) { return dm()->m->items.at(i)->label; }
};

TEST(DrawnMenus, RowsCarryTheirLookAndAccessibility) {
  DrawnWin w([](Menu& m) {
    m.Item("Plain").Subtitle("sub").Trailing("trail").Tooltip("tip").Shortcut(2, key::Letter('o'));
    m.Item("Tick").Checked(true);
    m.Item("Dot").Radio(true);
    m.Separator();
    m.Item("Only tip").Tooltip("tip");
    m.Submenu("More", [](Menu& s) { s.Item("x"); });
  });
  drawnMenu& d = *w.dm();
  EXPECT_TRUE(d.marks);
  ASSERT_EQ(d.rows.size(), 6u);
  EXPECT_EQ(d.rows[3], 0u);  // separators have no row id
  EXPECT_EQ(w.e.x(d.panel.id).role, 38);
  const nodeExt& plain = w.e.x(d.rows[0]);
  EXPECT_EQ(plain.role, 40);
  EXPECT_EQ(plain.label, "Plain");
  EXPECT_EQ(plain.description, "sub\ntrail\ntip");
  EXPECT_EQ(plain.desc, "tip");
  EXPECT_EQ(testing::keysOf(plain), "Ctrl+O");
  EXPECT_EQ(w.e.x(d.rows[1]).role, 41);
  EXPECT_EQ(w.e.x(d.rows[2]).role, 42);
  EXPECT_EQ(w.e.x(d.rows[4]).description, "");  // the tooltip alone says it all
  EXPECT_EQ(w.e.x(d.rows[5]).states & platform::StateExpandable, platform::StateExpandable);
  // Mark column: every row starts with it; a checked entry shows a tick, a
  // checked radio entry a dot.
  auto firstText = [&](nodeID row) { return w.e.texts[w.e.n(row).first]; };
  EXPECT_EQ(firstText(d.rows[0]), "");
  EXPECT_EQ(firstText(d.rows[1]), "✓");
  EXPECT_EQ(firstText(d.rows[2]), "•");
}

TEST(DrawnMenus, RefreshKeepsLeadingRowsAndTheHighlight) {
  auto third = reactive::NewSignal<std::string>("c");
  auto front = reactive::NewSignal<int>(0);
  auto checkbox = reactive::NewSignal<bool>(false);
  DrawnWin w([&](Menu& m) {
    for (int i = 0; i < front.Get(); i++) m.Item(fmt::format("new{}", i));
    m.Item("a");
    m.Item("b");
    m.Item(third.Get());
    m.Item("keep").ID("k");
    if (checkbox.Get()) m.Item("box").Checked(false);
  });
  drawnMenu& d = *w.dm();
  const std::vector<nodeID> before = d.rows;
  d.setHi(1, true);
  third.Set("C");
  w.Frame();
  EXPECT_EQ(d.rows[0], before[0]);
  EXPECT_EQ(d.rows[1], before[1]);
  EXPECT_NE(d.rows[2], before[2]);
  EXPECT_EQ(d.hi.Peek(), 1);

  // Highlight follows the id across inserted entries...
  d.setHi(3, true);
  front.Set(2);
  w.Frame();
  EXPECT_EQ(d.hi.Peek(), 5);
  EXPECT_EQ(w.Label(5), "keep");
  EXPECT_EQ(w.e.focused, d.rows[5]);  // focus left the removed row for the new one
  // ...and stays by index for an entry without one.
  front.Set(0);
  w.Frame();
  d.setHi(1, true);
  front.Set(1);
  w.Frame();
  EXPECT_EQ(d.hi.Peek(), 1);

  // The first checkbox entry rebuilds every row (they all gain the mark column).
  const nodeID first = d.rows[0];
  checkbox.Set(true);
  w.Frame();
  EXPECT_TRUE(d.marks);
  EXPECT_NE(d.rows[0], first);
}

TEST(DrawnMenus, RefreshToNothingClosesAndFocusGoesToThePanel) {
  auto n = reactive::NewSignal<int>(3);
  DrawnWin w([&](Menu& m) {
    for (int i = 0; i < n.Get(); i++) m.Item(fmt::format("e{}", i));
  });
  drawnMenu& d = *w.dm();
  d.setHi(2, true);
  n.Set(2);  // the focused, highlighted row goes
  w.Frame();
  EXPECT_EQ(d.hi.Peek(), -1);
  EXPECT_EQ(w.e.focused, d.panel.id);
  n.Set(0);
  w.Frame();
  EXPECT_EQ(w.dm(), nullptr);
  EXPECT_TRUE(w.e.layers.empty());
  EXPECT_FALSE(w.t->open.Peek());
}

TEST(Legibility, ContrastFigures) {
  auto rgb = [](uint8_t r, uint8_t g, uint8_t b) {
    style::Color c;
    c.R = r, c.G = g, c.B = b, c.A = 255, c.set = true;
    return c;
  };
  EXPECT_NEAR(contrastRatio(rgb(0, 0, 0), rgb(255, 255, 255)), 21.0, 1e-9);
  EXPECT_NEAR(contrastRatio(rgb(255, 255, 255), rgb(0, 0, 0)), 21.0, 1e-9);
  EXPECT_NEAR(relativeLuminance(rgb(255, 0, 0)), 0.2126, 1e-9);
  EXPECT_NEAR(relativeLuminance(rgb(10, 10, 10)), 10 / 255.0 / 12.92, 1e-12);  // the linear toe
  const style::Color white = rgb(255, 255, 255), accent = rgb(0, 90, 200), red = rgb(220, 40, 40);
  // The accent text passes, so red must reach min(4.5, its contrast) to replace it.
  EXPECT_TRUE(legibleOn(white, accent, white));
  EXPECT_FALSE(legibleOn(red, accent, white));
  // Against a weak reference the bar lowers to the reference's own contrast.
  EXPECT_TRUE(legibleOn(rgb(120, 120, 120), rgb(100, 100, 100), rgb(118, 118, 118)));
  EXPECT_TRUE(mutedLegibleOn(rgb(150, 150, 150), rgb(0, 0, 0), white));
  EXPECT_FALSE(mutedLegibleOn(rgb(40, 40, 40), rgb(0, 0, 0), white));
}

// ---- Navigation ----

// Entries: Open, Save (disabled), separator, Close.
TEST(DrawnMenuKeys, Table) {
  struct Case {
    std::vector<platform::Key> keys;
    int hi;
    bool open;
    const char* chosen;
  };
  const Case kCases[] = {
      {{}, 0, true, ""},
      {{key::kDown}, 1, true, ""},                          // disabled entries are reached
      {{key::kDown, key::kDown}, 3, true, ""},              // separators are skipped
      {{key::kDown, key::kDown, key::kDown}, 0, true, ""},  // wraps
      {{key::kUp}, 3, true, ""},
      {{key::kEnd}, 3, true, ""},
      {{key::kPageDown, key::kHome}, 0, true, ""},
      {{key::kDown, key::kEnter}, 1, true, ""},  // a disabled entry is not chosen
      {{key::kEnter}, -1, false, "open"},
      {{key::kSpace}, -1, false, "open"},
      {{key::kEscape}, -1, false, ""},
      {{key::kTab}, -1, false, ""},
      {{key::Letter('c')}, 3, true, ""},
      {{key::Letter('c'), key::kSpace}, 3, true, ""},  // Space is not taken after type-ahead
  };
  for (const auto& c : kCases) {
    DrawnWin w;
    for (auto k : c.keys) w.Key(k);
    std::string keys;
    for (auto k : c.keys) keys += fmt::format("{} ", k);
    SCOPED_TRACE(keys);
    EXPECT_EQ(w.t->open.Peek(), c.open);
    if (c.open) {
      EXPECT_EQ(w.Hi(), c.hi);
      EXPECT_EQ(w.e.focused, w.dm()->rows[c.hi]);
    } else {
      EXPECT_EQ(w.e.layers.size(), 0u);
    }
    EXPECT_EQ(w.log.empty() ? "" : w.log[0], c.chosen);
  }
}

TEST(DrawnMenuKeys, ModifiersAndUnknownKeysPassOn) {
  DrawnWin w;
  EXPECT_FALSE(w.Key(key::kDown, platform::modifier::kShift << 1));  // Ctrl
  EXPECT_EQ(w.Hi(), 0);
  EXPECT_FALSE(w.Key(key::kF1));
  EXPECT_TRUE(w.Key(key::kDown, platform::modifier::kShift));
  EXPECT_EQ(w.Hi(), 1);
}

std::function<void(Menu&)> WithSubmenu(std::vector<std::string>* log) {
  return [log](Menu& m) {
    m.Item("First").OnClick([log] { log->push_back("first"); });
    m.Submenu("More", [log](Menu& s) {
      s.Item("Inner").OnClick([log] { log->push_back("inner"); });
      s.Item("Second");
    });
    m.Item("Last");
    m.Submenu("Off", [](Menu& s) { s.Item("never"); }).Disabled();
  };
}

// (direction, keys) -> submenu open, focus, chosen.
TEST(DrawnMenuKeys, SubmenusByKey) {
  struct Case {
    bool rtl;
    std::vector<platform::Key> keys;
    bool subOpen;
    int subHi;  // highlight in the submenu, or the parent's when closed
    bool open;
  };
  const Case kCases[] = {
      {false, {key::kDown, key::kRight}, true, 0, true},
      {false, {key::kDown, key::kEnter}, true, 0, true},
      {false, {key::kDown, key::kLeft}, false, 1, true},  // Left on the top menu does nothing
      {false, {key::kDown, key::kRight, key::kLeft}, false, 1, true},
      {false, {key::kDown, key::kRight, key::kEscape}, false, 1, true},  // one level only
      {false, {key::kDown, key::kRight, key::kTab}, false, -1, false},   // the whole chain
      {true, {key::kDown, key::kLeft}, true, 0, true},
      {true, {key::kDown, key::kLeft, key::kRight}, false, 1, true},
      {false, {key::kUp, key::kRight}, false, 3, true},  // a disabled submenu stays shut
  };
  for (const auto& c : kCases) {
    std::vector<std::string> log;
    DrawnWin w(WithSubmenu(&log));
    w.e.rtl = c.rtl;
    for (auto k : c.keys) w.Key(k);
    SCOPED_TRACE(::testing::Message() << c.rtl << " " << c.keys.size() << " " << c.keys.back());
    ASSERT_EQ(w.t->open.Peek(), c.open);
    if (!c.open) {
      EXPECT_TRUE(w.e.layers.empty());
      continue;
    }
    drawnMenu& d = *w.dm();
    EXPECT_EQ(d.sub != nullptr, c.subOpen);
    EXPECT_EQ(d.subAt.Peek(), c.subOpen ? 1 : -1);
    EXPECT_EQ(w.e.layers.size(), c.subOpen ? 2u : 1u);
    if (c.subOpen) {
      EXPECT_EQ(d.sub->hi.Peek(), c.subHi);
      EXPECT_EQ(w.e.focused, d.sub->rows[0]);
      EXPECT_EQ(d.sub->l.place.Side, c.rtl ? 4 : 3);
      EXPECT_TRUE(w.e.x(d.rows[1]).states & platform::StateExpanded);
    } else {
      EXPECT_EQ(d.hi.Peek(), c.subHi);
      EXPECT_EQ(w.e.focused, d.rows[c.subHi]);  // focus came back to the parent's row
    }
  }
}

TEST(DrawnMenuKeys, ChoosingInASubmenuClosesTheChainFirst) {
  std::vector<std::string> log;
  int layersWhenRun = -1;
  DrawnWin* wp = nullptr;
  DrawnWin w([&](Menu& m) {
    WithSubmenu(&log)(m);
    m.items[1]->sub->items[0]->OnClick([&] { layersWhenRun = static_cast<int>(wp->e.layers.size()); });
  });
  wp = &w;
  w.e.setFocus(w.other, false);
  w.e.contextMenu(w.target, true, 30, 40);  // reopen with the focus noted
  w.Frame();
  w.Key(key::kDown);
  w.Key(key::kRight);
  w.Key(key::kEnter);
  EXPECT_EQ(layersWhenRun, 0);
  EXPECT_FALSE(w.t->open.Peek());
}

TEST(DrawnMenuTypeAhead, LettersCycleNarrowAndExpire) {
  auto build = [](Menu& m) {
    for (const char* s : {"Alpha", "Save", "Select", "Send", "Seven"}) m.Item(s);
  };
  struct Case {
    std::vector<char> keys;
    std::vector<int> pauses_ms;  // before each key
    int hi;
  };
  const Case kCases[] = {
      {{'s'}, {0}, 1},
      {{'s', 's'}, {0, 100}, 2},
      {{'s', 'e'}, {0, 100}, 2},  // from the current one on: "Select" after "Save"
      {{'s', 'e', 'v'}, {0, 100, 100}, 4},
      {{'s', 'e'}, {0, 1100}, 1},  // a pause starts afresh: "e" alone matches nothing
      {{'x'}, {0}, 0},
  };
  for (const auto& c : kCases) {
    DrawnWin w(build);
    for (size_t i = 0; i < c.keys.size(); i++) {
      w.host.advance(std::chrono::milliseconds(c.pauses_ms[i]));
      w.Key(key::Letter(c.keys[i]));
    }
    EXPECT_EQ(w.Hi(), c.hi) << std::string(c.keys.begin(), c.keys.end());
  }
}

TEST(DrawnMenuTypeAhead, LongAndShortLabelsAndLowerCase) {
  std::string lng(5000, 'x');
  DrawnWin w([&](Menu& m) {
    m.Item("");
    m.Item("É");
    m.Item(lng);
    m.Item("XY");
  });
  w.Key(key::Letter('x'));
  EXPECT_EQ(w.Hi(), 2);
  w.Key(key::Letter('y'));
  EXPECT_EQ(w.Hi(), 3);  // "xy" narrows past the long label
}

TEST(AimTriangle, Table) {
  struct Case {
    float ax, ay, px, py;
    bool want;
  };
  // Submenu panel at x 100..200, y 0..100.
  constexpr Case kCases[] = {
      {50, 50, 60, 50, true},    // straight at it
      {50, 50, 60, 45, true},    // inside the triangle
      {50, 50, 60, 90, false},   // too steep
      {50, 50, 40, 50, false},   // away from it
      {50, 50, 50, 60, false},   // no movement towards the edge
      {150, 50, 160, 50, false},  // already within its span
      {250, 50, 240, 50, true},  // a submenu on the left
      {50, 50, 100, 0, true},    // on the border
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(towardSubmenu(100, 0, 100, 100, c.ax, c.ay, c.px, c.py), c.want)
        << c.ax << "," << c.ay << " -> " << c.px << "," << c.py;
  }
}

// Pointer travel: hovering follows at once unless the pointer heads into the
// open submenu, which then stays for 300 ms from the last movement.
TEST(DrawnMenuPointer, HoverFollowsAndAimingDelays) {
  std::vector<std::string> log;
  DrawnWin w(WithSubmenu(&log), false);
  drawnMenu& d = *w.dm();
  EXPECT_EQ(w.e.focused, d.panel.id);  // opened by the pointer: the panel, no ring
  d.pointerAt(1);
  w.Frame();
  ASSERT_TRUE(d.sub);
  EXPECT_EQ(d.hi.Peek(), 1);
  EXPECT_EQ(w.e.focused, d.rows[1]);
  const scene::Rect sr = w.e.absRect(d.sub->panel.id);
  const scene::Rect r1 = w.e.absRect(d.rows[1]);
  ASSERT_GT(sr.W, 0);
  // Head towards the submenu across row 2.
  w.e.pointer = {r1.X + r1.W - 30, r1.Y + r1.H / 2};
  d.moved();
  w.e.pointer = {r1.X + r1.W - 25, r1.Y + r1.H / 2 + 1};
  d.pointerAt(2);
  EXPECT_EQ(d.aimed, 2);
  EXPECT_TRUE(d.sub);
  EXPECT_EQ(d.hi.Peek(), 1);
  // Stopping there switches when the timer fires.
  w.host.advance(std::chrono::milliseconds(300));
  w.host.fireDue();
  w.e.runTimers(w.host.now());
  EXPECT_EQ(d.hi.Peek(), 2);
  EXPECT_FALSE(d.sub);
  // Moving away from an open submenu switches at once.
  d.pointerAt(1);
  ASSERT_TRUE(d.sub);
  w.e.pointer = {r1.X + 10, r1.Y + r1.H / 2};
  d.moved();
  w.e.pointer = {r1.X + 5, r1.Y + r1.H / 2};
  d.pointerAt(0);
  EXPECT_EQ(d.hi.Peek(), 0);
  EXPECT_FALSE(d.sub);
  // A disabled submenu entry takes the highlight but does not open.
  d.pointerAt(3);
  EXPECT_EQ(d.hi.Peek(), 3);
  EXPECT_FALSE(d.sub);
  // A timer that fires after the menu closed does nothing.
  d.pointerAt(1);
  w.e.pointer = {r1.X + r1.W - 30, r1.Y + r1.H / 2};
  d.moved();
  w.e.pointer = {r1.X + r1.W - 25, r1.Y + r1.H / 2 + 1};
  d.pointerAt(2);
  w.t->close();
  w.host.advance(std::chrono::seconds(1));
  w.host.fireDue();
  w.e.runTimers(w.host.now());
  EXPECT_FALSE(w.t->open.Peek());
}

TEST(DrawnMenuPointer, ReleaseToChoose) {
  struct Case {
    int row;         // row released over, -1 for empty space
    float dx, dy;    // the press lies this far from the release
    const char* chosen;
    bool open;
  };
  const Case kCases[] = {
      {0, 3, 3, "", true},  // within 4 px in both directions: the menu stays for clicking
      {0, 4, 0, "first", false},
      {0, 0, -4, "first", false},
      {1, 10, 10, "", true},  // a submenu entry only stays open
      {-1, 10, 10, "", true},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> log;
    DrawnWin w(WithSubmenu(&log), false);
    drawnMenu& d = *w.dm();
    float x = 390, y = 290;
    if (c.row >= 0) {
      const scene::Rect r = w.e.absRect(d.rows[c.row]);
      x = r.X + r.W / 2;
      y = r.Y + r.H / 2;
    }
    d.releaseFrom({x - c.dx, y - c.dy})(x, y);
    EXPECT_EQ(log.empty() ? "" : log[0], c.chosen) << c.row << " " << c.dx;
    EXPECT_EQ(w.t->open.Peek(), c.open) << c.row << " " << c.dx;
  }
}

TEST(DrawnMenuPointer, PressDragReleaseThroughTheEngine) {
  std::vector<std::string> log;
  MenuWin w(1, WithSubmenu(&log));
  w.Send(Down(30, 40, 1));
  w.Frame();
  ASSERT_TRUE(w.dm());
  const scene::Rect r = w.e.absRect(w.dm()->rows[0]);
  w.Send(Up(r.X + r.W / 2, r.Y + r.H / 2, 1));
  EXPECT_EQ(log, std::vector<std::string>{"first"});
  EXPECT_FALSE(w.t->open.Peek());
}

TEST(DrawnMenus, HighlightCallbacksOldBeforeNew) {
  std::vector<std::string> told;
  DrawnWin w([&](Menu& m) {
    for (const char* s : {"a", "b"}) {
      std::string n = s;
      m.Item(n).OnHighlight([&told, n](bool on) { told.push_back(fmt::format("{}{}", n, on ? "+" : "-")); });
    }
  });
  w.Key(key::kDown);
  w.Key(key::kEscape);
  EXPECT_EQ(told, (std::vector<std::string>{"a+", "a-", "b+", "b-"}));
}

// A highlight handler may close the menu, which destroys it, at every point
// the highlight changes: nothing may touch the menu afterwards.
TEST(DrawnMenus, HighlightHandlerThatClosesTheMenu) {
  struct Case {
    const char* name;
    std::string closesOn;  // entry and state, like "a+"
    bool reopenByKey;      // open again by key, which highlights the first entry
    std::vector<platform::Key> keys;
    std::vector<std::string> clicked;
    // When set, the handler is armed only once the keys are in, and the menu
    // is then built again with these entries while it is open.
    std::vector<std::string> rebuilt = {};
    // The entries the menu opens with; "sub" is a submenu holding "x".
    std::vector<std::string> first = {"a", "b"};
    // After the keys, the pointer enters this entry's row, or clicks it.
    int hover = -1, click = -1;
  };
  const Case cases[] = {
      {"highlighted by key", "a+", false, {key::kDown}, {}},
      {"left for the next entry", "a-", false, {key::kDown, key::kDown}, {}},
      {"left by closing", "a-", false, {key::kDown, key::kEscape}, {}},
      {"left by choosing it", "a-", false, {key::kDown, key::kEnter}, {"a"}},
      {"highlighted on opening", "a+", true, {}, {}},
      {"left as a rebuild drops it", "b-", false, {key::kDown, key::kDown}, {}, {"a"}},
      {"followed to its new place in a rebuild", "b+", false, {key::kDown, key::kDown}, {}, {"new", "a", "b"}},
      {"in a submenu a rebuild closes", "x-", false, {key::kDown, key::kRight}, {}, {"a"}, {"sub", "b"}},
      {"a submenu entry the pointer enters", "sub+", false, {}, {}, {}, {"a", "sub"}, 1},
      {"a submenu entry clicked", "sub+", false, {}, {}, {}, {"a", "sub"}, -1, 1},
      {"in a submenu the pointer leaves for the next entry", "x-", false, {key::kDown, key::kRight}, {}, {},
       {"sub", "b"}, 1},
      {"in a submenu left as Tab closes the chain", "x-", false, {key::kDown, key::kRight, key::kTab}, {}, {},
       {"sub", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuWin* win = nullptr;
    bool armed = false;
    std::vector<std::string> clicked;
    auto entries = reactive::NewSignal(std::vector<std::string>(c.first));
    DrawnWin w(
        [&](Menu& m) {
          auto dress = [&](MenuItem& it, const std::string& n) {
            it.ID(n)
                .OnClick([&clicked, n] { clicked.push_back(n); })
                .OnHighlight([&, n](bool on) {
                  if (armed && win && n + (on ? "+" : "-") == c.closesOn) win->t->close();
                });
          };
          for (const std::string& n : entries.Get()) {
            if (n == "sub") {
              dress(m.Submenu(n, [&](Menu& s) { dress(s.Item("x"), "x"); }), n);
            } else {
              dress(m.Item(n), n);
            }
          }
        },
        false);
    win = &w.w();
    if (c.reopenByKey) {
      w.Key(key::kEscape);
      ASSERT_FALSE(w.dm());
      armed = true;
      w.e.contextMenu(w.target, true, 30, 40);
      w.Frame();
    }
    armed = c.rebuilt.empty();
    for (platform::Key k : c.keys) w.Key(k);
    if (c.hover >= 0) w.dm()->pointerAt(c.hover);
    if (c.click >= 0) w.e.activate(w.dm()->rows.at(c.click));
    w.Frame();
    if (!c.rebuilt.empty()) {
      armed = true;
      entries.Set(c.rebuilt);
      w.Frame();
    }
    EXPECT_FALSE(w.dm());
    EXPECT_FALSE(w.t->open.Peek());
    EXPECT_EQ(clicked, c.clicked);
  }
}

// ---- Edit entries ----

// An editor widget that answers commands from a table and records runs.
class CommandEditor : public testing::FakeEditor, public commander {
 public:
  bool Command(const std::string& name, bool run) override {
    asked.push_back(name);
    if (run) ran.push_back(name);
    return can.count(name) > 0;
  }
  std::set<std::string> can;
  std::vector<std::string> asked, ran;
};
class SelectOnly : public Widget, public commander {
 public:
  bool Command(const std::string& name, bool run) override {
    if (run) ran.push_back(name);
    return name == "selectAll";
  }
  std::vector<std::string> ran;
};

std::vector<std::string> Entries(const platform::Menu& m) {
  std::vector<std::string> out;
  for (const auto& it : m.Items) out.push_back(it.Type == 1 ? "-" : it.Label + (it.Enabled ? "" : "(off)"));
  return out;
}

TEST(EditItems, EntriesPerTarget) {
  using V = std::vector<std::string>;
  struct Case {
    int target;  // 0 editor, 1 read-only editor, 2 select-only widget, 3 none, 4 editor focused inside
    V want;
  };
  const Case kCases[] = {
      {0, V{"Undo(off)", "-", "Cut", "Copy", "Paste(off)", "Delete(off)", "-", "Select All"}},
      {1, V{"Copy", "-", "Select All"}},
      {2, V{"Copy(off)", "-", "Select All"}},
      {3, V{}},
      {4, V{"Undo(off)", "-", "Cut", "Copy", "Paste(off)", "Delete(off)", "-", "Select All"}},
  };
  for (const auto& c : kCases) {
    auto ed = std::make_shared<CommandEditor>();
    ed->can = {"cut", "copy", "selectAll"};
    ed->ro = c.target == 1;
    MenuWin w(0, [](Menu& m) { m.EditItems(); });
    nodeID inner = w.At(w.target, 0, 0, 10, 10);
    w.e.n(inner).flags |= kFocusable;
    if (c.target == 0 || c.target == 1) w.e.x(w.target).widget = ed;
    if (c.target == 2) w.e.x(w.target).widget = std::make_shared<SelectOnly>();
    if (c.target == 4) {
      w.e.x(inner).widget = ed;
      w.e.setFocus(inner);
    }
    w.e.contextMenu(w.target, false, 5, 5);
    SCOPED_TRACE(c.target);
    if (c.want.empty()) {
      EXPECT_TRUE(w.host.menus.empty());
      EXPECT_TRUE(w.e.layers.empty());
      continue;
    }
    ASSERT_EQ(w.host.menus.size(), 1u);
    EXPECT_EQ(Entries(w.host.menus[0].menu), c.want);
  }
}

// The enabled states come from the latest build, and a chosen entry runs the
// target's command; a native choice after the target went runs nothing.
TEST(EditItems, StatesFollowEachBuildAndChoicesRunTheCommand) {
  auto ed = std::make_shared<CommandEditor>();
  MenuWin w(1, [](Menu& m) { m.EditItems(); });
  w.e.x(w.target).widget = ed;
  ed->can = {"copy"};
  w.e.contextMenu(w.target, true, 5, 5);
  w.Frame();
  ASSERT_TRUE(w.dm());
  EXPECT_TRUE(w.dm()->m->items[3]->disabled == false);  // Copy
  EXPECT_TRUE(w.dm()->m->items[2]->disabled);           // Cut
  w.t->close();
  ed->can = {"cut", "copy"};
  w.e.contextMenu(w.target, true, 5, 5);
  w.Frame();
  EXPECT_FALSE(w.dm()->m->items[2]->disabled);
  w.dm()->activate(2, true);
  EXPECT_EQ(ed->ran, std::vector<std::string>{"cut"});

  MenuWin n(0, [](Menu& m) { m.EditItems(); });
  auto ed2 = std::make_shared<CommandEditor>();
  ed2->can = {"copy"};
  n.e.x(n.target).widget = ed2;
  n.e.contextMenu(n.target, false, 5, 5);
  n.host.choose(4);  // Copy
  EXPECT_EQ(ed2->ran, std::vector<std::string>{"copy"});
  n.e.contextMenu(n.target, false, 5, 5);
  n.e.remove(n.target);
  n.host.choose(4);
  EXPECT_EQ(ed2->ran, std::vector<std::string>{"copy"});
}

TEST(EditItems, LabelsAndNoRedo) {
  EXPECT_EQ(editLabel("undo"), "Undo");
  EXPECT_EQ(editLabel("cut"), "Cut");
  EXPECT_EQ(editLabel("copy"), "Copy");
  EXPECT_EQ(editLabel("paste"), "Paste");
  EXPECT_EQ(editLabel("delete"), "Delete");
  EXPECT_EQ(editLabel("selectAll"), "Select All");
  EXPECT_EQ(editLabel("redo"), "Select All");
  Menu m;
  m.EditItems();  // built without a trigger node
  EXPECT_TRUE(m.items.empty());
}

TEST(MenuTriggers, ButtonPressOpensAndReleaseNearbyKeepsItOpen) {
  MenuWin w(2);
  const scene::Rect b = w.e.absRect(w.target);
  w.Send(Down(b.X + 5, b.Y + 5));
  w.Frame();
  ASSERT_TRUE(w.t->open.Peek());
  EXPECT_EQ(w.Hi(), -1);  // opened by the pointer: nothing highlighted
  EXPECT_EQ(w.e.focused, w.dm()->panel.id);
  // Below the button's left edge, 4 px apart.
  const scene::Rect p = w.e.absRect(w.dm()->panel.id);
  EXPECT_FLOAT_EQ(p.X, b.X);
  EXPECT_FLOAT_EQ(p.Y, b.Y + b.H + 4);
  w.Send(Up(b.X + 6, b.Y + 6));
  EXPECT_TRUE(w.t->open.Peek());
  EXPECT_TRUE(w.log.empty());
  // A second press on the button closes it rather than reopening.
  w.Send(Down(b.X + 5, b.Y + 5));
  w.Send(Up(b.X + 5, b.Y + 5));
  w.Frame();
  EXPECT_FALSE(w.t->open.Peek());
  EXPECT_TRUE(w.e.layers.empty());
}

// The button's own press opens the menu; dragging on to an entry and letting
// go there chooses it, as with a context menu.
TEST(MenuTriggers, ButtonPressDraggedOntoAnEntryChoosesIt) {
  MenuWin w(2);
  const scene::Rect b = w.e.absRect(w.target);
  w.Send(Down(b.X + 5, b.Y + 5));
  w.Frame();
  ASSERT_TRUE(w.dm());
  const scene::Rect r = w.e.absRect(w.dm()->rows[0]);
  w.Send(testing::Ev(platform::event_kind::kPointerMove, r.X + r.W / 2, r.Y + r.H / 2));
  w.Send(Up(r.X + r.W / 2, r.Y + r.H / 2));
  EXPECT_EQ(w.log, std::vector<std::string>{"open"});
  EXPECT_FALSE(w.t->open.Peek());
  EXPECT_TRUE(w.e.layers.empty());
}

TEST(MenuTriggers, OutsidePressClosesAndReachesBelow) {
  MenuWin w(1);
  w.e.setFocus(w.other, false);
  w.e.contextMenu(w.target, true, 30, 40);
  w.Frame();
  ASSERT_TRUE(w.t->open.Peek());
  w.Send(Down(390, 290));
  w.Send(Up(390, 290));
  w.Frame();
  EXPECT_FALSE(w.t->open.Peek());
  EXPECT_EQ(w.e.menuOpen, nullptr);
}

TEST(MenuTriggers, SelectionStaysActiveWhileItsMenuIsOpen) {
  MenuWin w(1);
  EXPECT_FALSE(w.e.showsSelection(0));
  w.e.setFocus(w.other, false);
  EXPECT_TRUE(w.e.showsSelection(w.other));
  w.e.contextMenu(w.target, true, 30, 40);
  w.Frame();
  ASSERT_NE(w.e.focused, w.other);
  EXPECT_TRUE(w.e.showsSelection(w.other));  // focus returns there on close
  EXPECT_FALSE(w.e.showsSelection(w.target));
  w.Send(testing::Ev(platform::event_kind::kFocusLost));
  EXPECT_FALSE(w.e.showsSelection(w.other));
}

// A highlight change restyles the rows whose state changed, not every row.
TEST(DrawnMenus, HighlightRestylesOnlyTheTwoRows) {
  DrawnWin w([](Menu& m) {
    for (int i = 0; i < 12; i++) m.Item(fmt::format("e{}", i));
  });
  w.Frame();
  const int64_t before = w.e.stats.Restyled;
  w.dm()->setHi(6, true);
  w.Frame();
  EXPECT_LE(w.e.stats.Restyled - before, 2);
  EXPECT_GT(w.e.stats.Restyled - before, 0);
}

// A danger entry keeps its colour on the highlight only when it stays legible
// on the accent.
TEST(DrawnMenus, DangerOnTheHighlightFollowsContrast) {
  auto rgb = [](uint8_t r, uint8_t g, uint8_t b) {
    style::Color c;
    c.R = r, c.G = g, c.B = b, c.A = 255, c.set = true;
    return c;
  };
  struct Case {
    style::Color accent, danger;
    uint8_t want;  // the text colour's role
  };
  const Case kCases[] = {
      {rgb(0, 60, 160), rgb(230, 40, 40), 11},     // red on a dark accent: the accent text
      {rgb(250, 250, 250), rgb(160, 0, 0), 12},  // dark red on a pale accent stays red
  };
  for (const auto& c : kCases) {
    auto th = std::make_shared<Theme>(*LightTheme());
    th->Accent = c.accent;
    th->Danger = c.danger;
    th->AccentText = rgb(255, 255, 255);
    if (c.want == 12) th->AccentText = rgb(0, 0, 0);
    DrawnWin w([](Menu& m) {
      m.Item("safe");
      m.Item("Delete").Danger();
    });
    w.e.setTheme(th);
    w.dm()->setHi(1, true);
    w.Frame();
    EXPECT_EQ(w.e.style(w.dm()->rows[1]).TextColor.token, c.want);
    EXPECT_EQ(w.e.style(w.dm()->rows[1]).Background.token, 8);
    w.dm()->setHi(0, true);
    w.Frame();
    EXPECT_EQ(w.e.style(w.dm()->rows[1]).TextColor.token, 12);  // not highlighted: danger
  }
}

// The panel's and the rows' corners follow the theme's radius, as every other
// rounded control does; a radius the menu sets itself stays as given.
TEST(DrawnMenus, CornersFollowTheThemeRadius) {
  struct Case {
    float themeRadius;
    bool ownStyles;
    float panel, row;
  };
  const Case kCases[] = {
      {6, false, 8, 5},
      {9, false, 11, 8},
      {2, false, 4, 1},
      {0, false, 2, 0},  // never below 0
      {9, true, 10, 6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(fmt::format("theme radius {} own {}", c.themeRadius, c.ownStyles));
    DrawnWin w([&](Menu& m) {
      if (c.ownStyles) {
        m.Style({style::Radius(10)});
        m.ItemStyle({style::Radius(6)});
      }
      m.Item("a");
      m.Item("b");
    });
    auto th = std::make_shared<Theme>(*LightTheme());
    th->Radius = c.themeRadius;
    w.e.setTheme(th);
    w.Frame();
    EXPECT_EQ(w.e.style(w.dm()->panel.id).Radius, c.panel);
    EXPECT_EQ(w.e.style(w.dm()->rows[1]).Radius, c.row);
  }
}

// A text field inside an entry's content keeps its typing keys; only the
// menu's movement and closing keys reach the menu.
TEST(DrawnMenuKeys, ATextFieldInsideTheMenuKeepsItsKeys) {
  nodeID field = 0;
  DrawnWin w([&](Menu& m) {
    m.Item("Find").Content([&](const MenuItemContent&) {
      Element f = Box();
      f.eng()->n(f.id).flags |= kFocusable | kTextEdit;
      field = f.id;
    });
    m.Item("Fable");
  });
  ASSERT_TRUE(field);
  w.e.setFocus(field);
  EXPECT_FALSE(w.Key(key::Letter('f')));
  EXPECT_FALSE(w.Key(key::kEnter));
  EXPECT_EQ(w.Hi(), 0);
  EXPECT_TRUE(w.Key(key::kDown));
  EXPECT_EQ(w.Hi(), 1);
}

TEST(DrawnMenuPointer, RealPointerMovesHighlightAndOpenSubmenus) {
  std::vector<std::string> log;
  MenuWin w(1, WithSubmenu(&log));
  w.e.contextMenu(w.target, false, 30, 40);
  w.Frame();
  drawnMenu& d = *w.dm();
  const scene::Rect r1 = w.e.absRect(d.rows[1]);
  w.Send(testing::Ev(platform::event_kind::kPointerMove, r1.X + 5, r1.Y + r1.H / 2));
  w.Frame();
  EXPECT_EQ(d.hi.Peek(), 1);
  ASSERT_TRUE(d.sub);
  EXPECT_EQ(w.e.focused, d.rows[1]);  // a pointer-opened submenu leaves focus on the row
  const scene::Rect r0 = w.e.absRect(d.rows[0]);
  w.Send(testing::Ev(platform::event_kind::kPointerMove, r0.X + 5, r0.Y + r0.H / 2));
  w.Frame();
  EXPECT_EQ(d.hi.Peek(), 0);
  EXPECT_FALSE(d.sub);
  EXPECT_EQ(w.e.layers.size(), 1u);
}

// A label of thousands of characters stays one line under the menu's width cap.
TEST(DrawnMenus, LongLabelsStayOnOneLineUnderMaxWidth) {
  const std::string lng(3000, 'w');
  DrawnWin w([&](Menu& m) {
    m.MaxWidth(200);
    m.Item(lng);
    m.Submenu("sub", [&](Menu& s) { s.Item(lng); });
  });
  w.Frame();
  drawnMenu& d = *w.dm();
  EXPECT_LE(w.e.absRect(d.panel.id).W, 200);
  EXPECT_LE(w.e.absRect(d.rows[0]).H, 40);
  EXPECT_EQ(d.maxWidthOf(), 200);
  d.activate(1, true);
  w.Frame();
  ASSERT_TRUE(d.sub);
  EXPECT_EQ(d.sub->maxWidthOf(), 200);  // submenus take the cap from up the chain
  EXPECT_LE(w.e.absRect(d.sub->panel.id).W, 200);
}

// The trigger's node goes while its drawn menu is open, its owner still alive:
// the layer closes and the menu's watch stops following the build callback.
TEST(MenuTriggers, RemovingTheTriggerNodeClosesItsMenu) {
  auto label = reactive::NewSignal<std::string>("a");
  int builds = 0;
  MenuWin w(1, [&](Menu& m) {
    builds++;
    m.Item(label.Get());
  });
  w.e.contextMenu(w.target, true, 30, 40);
  w.Frame();
  ASSERT_EQ(w.e.layers.size(), 1u);
  w.t.reset();
  w.e.remove(w.target);
  w.e.recycle();
  w.host.drain();
  w.Frame();
  EXPECT_TRUE(w.e.layers.empty());
  EXPECT_EQ(w.e.menuOpen, nullptr);
  const int before = builds;
  label.Set("b");
  w.Frame();
  EXPECT_EQ(builds, before);
}

}  // namespace
}  // namespace vesk::ui
