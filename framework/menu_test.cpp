/*
 * Exercises the menu model from role defaults and snapshots through clicks, radio groups and
 * relabelling to what the platform is sent. Menus are built with NewMenu, which prepares the items
 * in place, and are then read from the items or through Menu::snapshot. The plain tests click by
 * calling menuItemClicked themselves. The in-app tests act on the UI thread through onMain and
 * read what the headless backend, its window or a RecordingContent has recorded, also on that
 * thread.
 */
#include "framework/menu.h"

#include <gtest/gtest.h>

#include "framework/in_app_test.h"
#include "framework/internal/platform/headless/headless.h"
#include "framework/main_loop.h"
#include "framework/window.h"

namespace vesk {
namespace {

// Arguments left out stay empty strings, which is what lets NewMenu fill in defaults, so a test
// passes just the fields it wants fixed.
std::shared_ptr<MenuItem> Item(std::string type = "", std::string role = "", std::string label = "") {
  auto it = std::make_shared<MenuItem>();
  it->Type = std::move(type);
  it->Role = std::move(role);
  it->Label = std::move(label);
  return it;
}

// Takes a new snapshot on each call and returns the item by value, since the snapshot is a
// temporary that is gone when the statement ends. The menu must not be null; an index past the end
// throws.
platform::MenuItem Snap(const std::shared_ptr<Menu>& m, size_t i) { return Menu::snapshot(m)->Items.at(i); }

TEST(MenuRoles, DefaultsFillOnlyWhatIsEmpty) {
  auto copy = Item("", "copy");
  auto own = Item("", "copy", "Duplicate it");
  auto custom = Item("", "noSuchRole");
  // Defaults are written into the items themselves, so the checks below read the items and need no
  // snapshot.
  auto m = NewMenu({copy, own, custom});
  EXPECT_EQ(copy->Label, "Copy");
  EXPECT_EQ(copy->Accelerator, "CmdOrCtrl+C");
  EXPECT_EQ(copy->Type, "normal");
  EXPECT_EQ(own->Label, "Duplicate it");
  // Label and accelerator are filled separately: an item with its own label still gets the
  // accelerator of its role.
  EXPECT_EQ(own->Accelerator, "CmdOrCtrl+C");
  // An unknown role falls back to its own name as the label and gets no accelerator.
  EXPECT_EQ(custom->Label, "noSuchRole");
  EXPECT_EQ(custom->Accelerator, "");
  // Without a document kind the close role is about the window.
  auto close = Item("", "close");
  NewMenu({close});
  EXPECT_EQ(close->Label, "Close Window");
}

TEST(MenuRoles, RoleSubmenus) {
  auto edit = Item("", "editMenu");
  auto empty = Item("", "editMenu");
  // A list that is present but empty counts as set, so the role's own entries are not filled in.
  // The edit item, whose Submenu is absent, does get them.
  empty->Submenu.emplace();
  auto file = Item("", "fileMenu");
  auto m = NewMenu({edit, empty, file});
  ASSERT_TRUE(edit->Submenu.has_value());
  EXPECT_EQ(edit->Type, "submenu");
  auto items = Snap(m, 0).Submenu->Items;
  // Seven commands and two separators make nine, so index 8 below is the last entry, the one with
  // the select-all accelerator.
  ASSERT_EQ(items.size(), 9u);
  int separators = 0;
  for (const auto& c : items) separators += c.Type == 1;
  EXPECT_EQ(separators, 2);
  EXPECT_EQ(items[0].Label, "Undo");
  EXPECT_EQ(items[8].Accelerator, "CmdOrCtrl+A");
  EXPECT_EQ(empty->Type, "submenu");
  ASSERT_TRUE(Snap(m, 1).Submenu);
  EXPECT_TRUE(Snap(m, 1).Submenu->Items.empty());
  // Without a document kind the file menu holds only the exit item.
  auto file_items = Snap(m, 2).Submenu->Items;
  ASSERT_EQ(file_items.size(), 1u);
  EXPECT_EQ(file_items[0].Role, "quit");
  EXPECT_EQ(file_items[0].Label, "Exit");
}

// None of these items sets Hidden: the role alone hides them, both in the snapshot and in
// IsVisible.
TEST(MenuRoles, HiddenRolesAreHiddenInEverySnapshot) {
  for (const char* role : {"about", "pasteAndMatchStyle", "help", "window", "appMenu"}) {
    auto it = Item("", role);
    auto m = NewMenu({it});
    EXPECT_FALSE(Snap(m, 0).Visible) << role;
    EXPECT_FALSE(it->IsVisible()) << role;
  }
  // Roles are matched by their whole name: "window" is hidden above, while "windowMenu" is shown.
  auto shown = Item("", "windowMenu");
  EXPECT_TRUE(Snap(NewMenu({shown}), 0).Visible);
}

TEST(MenuSnapshot, FieldsAndColours) {
  auto it = Item("checkbox", "", "L");
  it->Subtitle = "sub";
  it->Badge = "3";
  it->BadgeAlign = "end";
  it->BadgeShape = "pill";
  it->BadgeColor = "#ff000080";
  // Text that is no colour leaves the snapshot without a badge text colour; the rest of the item
  // still comes through. The blank BadgeColor below ends the same way.
  it->BadgeTextColor = "not a colour";
  it->Disabled = true;
  it->Checked = true;
  it->KeepOpen = true;
  it->ToolTip = "tip";
  it->Icon = std::make_shared<MenuIcon>(platform::MenuIcon{{1, 2, 3}, true, nullptr, false});
  auto blank = Item("", "", "B");
  blank->BadgeColor = "   ";
  // The type names become numbers in the snapshot: separator 1, checkbox 3, radio 4, and 0 for a
  // name that is not known.
  auto m = NewMenu({it, blank, Item("separator"), Item("radio"), Item("mystery")});
  auto s = Menu::snapshot(m);
  // A reference into s, not a new snapshot, so the last check of this test still looks at the copy
  // taken before SetChecked.
  const auto& a = s->Items[0];
  EXPECT_EQ(a.ID, it->uid());
  EXPECT_EQ(a.Type, 3);
  EXPECT_EQ(a.Subtitle, "sub");
  EXPECT_EQ(a.BadgeAlign, "end");
  EXPECT_EQ(a.BadgeShape, "pill");
  ASSERT_TRUE(a.BadgeColor.has_value());
  EXPECT_FALSE(a.BadgeTextColor.has_value());
  EXPECT_FALSE(a.Enabled);
  EXPECT_TRUE(a.Visible && a.Checked && a.KeepOpen);
  ASSERT_TRUE(a.Icon.has_value());
  EXPECT_EQ(a.Icon->PNG.size(), 3u);
  EXPECT_FALSE(s->Items[1].BadgeColor.has_value());
  EXPECT_EQ(s->Items[2].Type, 1);
  EXPECT_EQ(s->Items[3].Type, 4);
  EXPECT_EQ(s->Items[4].Type, 0);
  EXPECT_FALSE(Menu::snapshot(nullptr).has_value());
  // A snapshot is a copy: later changes of the item do not reach it.
  it->SetChecked(false);
  EXPECT_TRUE(a.Checked);
}

TEST(MenuRegistry, IdsAreConsecutiveAndKeptWhenPreparedAgain) {
  std::vector<std::shared_ptr<MenuItem>> items;
  for (int i = 0; i < 300; ++i) items.push_back(Item());
  auto m = NewMenu(items);
  // Ids follow the order of the items, so item 299 has the first id plus 299. The comparison
  // starts from items[0] and not from a fixed number, because ids are process-wide and earlier
  // tests may have used some.
  for (int i = 1; i < 300; ++i) EXPECT_EQ(items[i]->uid(), items[0]->uid() + i);
  int64_t first = items[0]->uid();
  auto again = NewMenu({items[0]});
  EXPECT_EQ(items[0]->uid(), first);
  // The newer menu is its parent now.
  EXPECT_EQ(items[0]->parent_.lock(), again);
  // A dropped item is gone from dispatch: a click on its id does nothing.
  int clicks = 0;
  {
    auto gone = Item();
    gone->Click = [&](MenuItem*, Window*) { ++clicks; };
    auto holder = NewMenu({gone});
    int64_t id = gone->uid();
    menuItemClicked(id, nullptr);
    EXPECT_EQ(clicks, 1);
    // The menu's list holds the item too, so both references must go before the item dies. The id
    // was read beforehand, while the item still existed.
    holder.reset();
    gone.reset();
    menuItemClicked(id, nullptr);
  }
  EXPECT_EQ(clicks, 1);
  // An id that belongs to no item is ignored in the same way.
  menuItemClicked(-5, nullptr);
}

TEST(MenuRadio, GroupsAreRunsOfAdjacentRadioItems) {
  auto a = Item("normal"), b = Item("radio"), c = Item("radio"), d = Item("separator"), e = Item("radio");
  // One item is checked on each side of the separator, so the click on b must clear c, in its own
  // run, and leave e, in the next run, alone.
  c->Checked = e->Checked = true;
  auto m = NewMenu({a, b, c, d, e});
  menuItemClicked(b->uid(), nullptr);
  EXPECT_TRUE(b->IsChecked());
  EXPECT_FALSE(c->IsChecked());
  EXPECT_TRUE(e->IsChecked());
  // radioGroupLocked expects menuMu to be held. The lock is taken only here, after the IsChecked
  // calls, because they need the same mutex and it is not recursive.
  std::lock_guard lock(menuMu());
  EXPECT_EQ(b->radioGroupLocked(), (std::vector<MenuItem*>{b.get(), c.get()}));
  EXPECT_EQ(e->radioGroupLocked(), (std::vector<MenuItem*>{e.get()}));
  // An item no longer in its parent's list is its own group.
  auto stray = Item("radio");
  EXPECT_EQ(stray->radioGroupLocked(), (std::vector<MenuItem*>{stray.get()}));
}

// The box has no Click callback, so the state is flipped by menuItemClicked itself.
TEST(MenuCheckbox, TwoClicksReturnToTheFirstState) {
  auto box = Item("checkbox");
  auto m = NewMenu({box});
  menuItemClicked(box->uid(), nullptr);
  EXPECT_TRUE(box->IsChecked());
  menuItemClicked(box->uid(), nullptr);
  EXPECT_FALSE(box->IsChecked());
}

TEST(MenuRelabel, RoleLabelsFollowTheLocaleOwnLabelsStay) {
  auto from_role = Item("", "paste");
  auto own = Item("", "paste", "Insert");
  auto m = NewMenu({from_role, own});
  // en-XA is a pseudo-locale, so the test asks only that the text differs from the English and is
  // not empty. Going back to "en" must then restore the exact label, which works only if
  // relabelling starts from the role and not from the current text.
  relabelMenusFor("en-XA");
  EXPECT_NE(from_role->Label, "Paste");
  EXPECT_FALSE(from_role->Label.empty());
  EXPECT_EQ(own->Label, "Insert");
  relabelMenusFor("en");
  EXPECT_EQ(from_role->Label, "Paste");
  // A program that sets a label afterwards keeps it.
  from_role->update([](MenuItem& it) { it.Label = "Mine"; });
  relabelMenusFor("en-XA");
  EXPECT_EQ(from_role->Label, "Mine");
}

TEST(MenuZoom, Levels) {
  struct Case {
    double z;
    bool in;
    double want;
  };
  // A value between two levels moves to the next one in the given direction: 1.05 in gives 1.1,
  // and 0.3 out gives 0.25. Values outside the range land on its end, even against the direction:
  // 9 in gives 5, and 0.1 out gives 0.25. 1.1005 is just past 1.1, so zooming in goes on to 1.25.
  constexpr Case kCases[] = {
      {1.0, true, 1.1}, {1.05, true, 1.1}, {5, true, 5},   {9, true, 5},      {0.3, false, 0.25},
      {1.0, false, 0.9}, {0.25, false, 0.25}, {0.1, false, 0.25}, {1.1005, true, 1.25}, {1.0995, false, 1}};
  for (const auto& c : kCases) EXPECT_DOUBLE_EQ(nextZoom(c.z, c.in), c.want) << c.z << (c.in ? " in" : " out");
}

TEST(MenuApply, ReplacesTheItemWithItsIdDepthFirst) {
  platform::Menu m;
  m.Items.resize(2);
  m.Items[0].ID = 1;
  m.Items[1].ID = 2;
  m.Items[1].Submenu = std::make_shared<platform::Menu>();
  m.Items[1].Submenu->Items.resize(1);
  // Id 3 sits one level down, inside item 2, so the first Apply has to descend to find it.
  m.Items[1].Submenu->Items[0].ID = 3;
  platform::MenuItem changed;
  changed.ID = 3;
  changed.Label = "new";
  m.Apply(changed);
  EXPECT_EQ(m.Items[1].Submenu->Items[0].Label, "new");
  // The same changed item is used again under id 2. It has no submenu of its own, so replacing
  // item 2 also drops the nested item 3.
  changed.ID = 2;
  changed.Label = "top";
  m.Apply(changed);
  EXPECT_EQ(m.Items[1].Label, "top");
  EXPECT_FALSE(m.Items[1].Submenu);  // replaced together with its submenu reference
}

// Casting to a reference throws if the backend is not the headless one, so a wrong setup fails at
// once. Its recordings are read and cleared on the UI thread.
platform::headless::Backend& Headless() { return dynamic_cast<platform::headless::Backend&>(backend()); }

// The posted snapshots carry the clicked radio item and the rest of its group.
IN_APP_TEST(MenuApp, RadioUpdatesArePostedInOneBatch) {
  auto a = Item("normal"), b = Item("radio"), c = Item("radio"), d = Item("separator"), e = Item("radio");
  auto m = NewMenu({a, b, c, d, e});
  onMain([&] {
    Headless().menu_updates.clear();
    menuItemClicked(b->uid(), nullptr);
  });
  // The updates are posted, not delivered within the click. An empty job queued behind them
  // returns once they have arrived.
  onMain([] {});
  auto updates = onMainValue<std::vector<platform::MenuItem>>([] { return Headless().menu_updates; });
  // Only the run {b, c} is sent, with the clicked item first; e belongs to another group and must
  // not appear.
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].ID, b->uid());
  EXPECT_TRUE(updates[0].Checked);
  EXPECT_EQ(updates[1].ID, c->uid());
  EXPECT_FALSE(updates[1].Checked);
  // An item never placed in a menu changes silently.
  auto loose = Item("checkbox");
  onMain([] { Headless().menu_updates.clear(); });
  loose->SetChecked(true);
  onMain([] {});
  EXPECT_TRUE(onMainValue<bool>([] { return Headless().menu_updates.empty(); }));
}

// Native content that notes what reaches it through its surface connection. The callbacks hold a
// plain this, so the content must live as long as they can be called.
class RecordingContent : public Content {
 public:
  std::shared_ptr<surface::Conn> conn;
  std::vector<std::pair<int, std::string>> events;
  int dev_tools = 0;
  void AttachContent(const std::shared_ptr<surface::Conn>& c) override {
    conn = c;
    c->Event = [this](const platform::SurfaceEvent& e) {
      // Other kinds of event are left out, so the tests can compare the exact list of edit
      // commands.
      if (e.Kind == platform::event_kind::kEditCommand) events.emplace_back(e.Kind, e.Text);
      return true;
    };
    c->ToggleDevTools = [this] { ++dev_tools; };
  }
};

IN_APP_TEST(MenuApp, RolesInAContentWindow) {
  auto content = std::make_shared<RecordingContent>();
  WindowOptions o;
  o.Hidden = true;
  o.Content = content;
  auto w = NewWindow(o);
  onMain([&] {
    for (const char* role : {"copy", "pasteAndMatchStyle", "zoomIn", "bold", "reload", "toggleDevTools"})
      performRole(role, w.get());
  });
  auto events = onMainValue<std::vector<std::pair<int, std::string>>>([&] { return content->events; });
  // 18 is the value of kEditCommand, the one kind that is recorded. Reload adds no entry, and
  // toggleDevTools arrives through its own callback, so six roles give four events.
  std::vector<std::pair<int, std::string>> want = {
      {18, "copy"}, {18, "pasteAndMatchStyle"}, {18, "zoomIn"}, {18, "bold"}};
  EXPECT_EQ(events, want);
  EXPECT_EQ(onMainValue<int>([&] { return content->dev_tools; }), 1);
  onMain([&] {
    performRole("togglefullscreen", w.get());
    performRole("zoom", w.get());
  });
  EXPECT_TRUE(w->IsFullScreen());
  EXPECT_TRUE(w->IsMaximized());
  w->Destroy();
  // A window without its native window does nothing.
  onMain([&] { performRole("copy", w.get()); });
  // w still holds the Window object after Destroy, so the call is valid but adds nothing to the
  // four earlier events.
  EXPECT_EQ(onMainValue<size_t>([&] { return content->events.size(); }), 4u);
}

IN_APP_TEST(MenuApp, RolesInAPageWindow) {
  WindowOptions o;
  o.Hidden = true;
  auto w = NewWindow(o);
  auto evals = [&] {
    return onMainValue<std::vector<std::string>>(
        [&] { return dynamic_cast<platform::headless::HeadlessWindow*>(w->native())->evals; });
  };
  onMain([&] {
    performRole("copy", w.get());
    performRole("pasteAndMatchStyle", w.get());
    performRole("strikethrough", w.get());
  });
  // In a page the editing roles become scripts. Here pasteAndMatchStyle turns into a plain paste,
  // while native content gets the role name unchanged, and strikethrough takes the command's own
  // spelling with a capital T.
  EXPECT_EQ(evals(), (std::vector<std::string>{R"(document.execCommand("copy"))", R"(document.execCommand("paste"))",
                                               R"(document.execCommand("strikeThrough"))"}));
  auto zoom = [&] { return onMainValue<double>([&] { return w->native()->Zoom(); }); };
  onMain([&] { performRole("zoomIn", w.get()); });
  EXPECT_DOUBLE_EQ(zoom(), 1.1);
  // Without the reset, zooming out would go from 1.1 to 1 instead of from 1 to 0.9.
  onMain([&] { performRole("resetZoom", w.get()); });
  onMain([&] { performRole("zoomOut", w.get()); });
  EXPECT_DOUBLE_EQ(zoom(), 0.9);
  w->Destroy();
}

IN_APP_TEST(MenuApp, PopupShowsTheSnapshotAndClicksComeBackById) {
  auto content = std::make_shared<RecordingContent>();
  WindowOptions o;
  o.Hidden = true;
  o.Content = content;
  auto w = NewWindow(o);
  Window* clicked_in = nullptr;
  auto it = Item("", "", "Do it");
  it->Click = [&](MenuItem*, Window* win) { clicked_in = win; };
  auto m = NewMenu({it, Item("", "copy")});
  onMain([] { Headless().popups.clear(); });
  m->popup(w.get(), platform::Point{3, 4}, true);
  auto popups = onMainValue<std::vector<std::pair<platform::Menu, std::optional<platform::Point>>>>(
      [] { return Headless().popups; });
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_TRUE(popups[0].first.RightToLeft);
  ASSERT_EQ(popups[0].first.Items.size(), 2u);
  EXPECT_EQ(popups[0].first.Items[0].Label, "Do it");
  EXPECT_EQ(popups[0].second->X, 3);
  int64_t id = popups[0].first.Items[0].ID;
  // The click enters through the window's platform handler with only the id from the snapshot, so
  // the window passed to Click has to come from the handler.
  onMain([&] { dynamic_cast<platform::headless::HeadlessWindow*>(w->native())->handler()->MenuItemClicked(id); });
  EXPECT_EQ(clicked_in, w.get());
  w->Destroy();
}

// A "close" item of a window that nothing else holds: its own Click still
// gets the window, closed by then, and not freed memory.
IN_APP_TEST(MenuApp, ClickAfterTheCloseRoleGetsTheClosedWindow) {
  WindowOptions o;
  o.Hidden = true;
  auto w = NewWindow(o);
  const int64_t id = w->ID();
  int closed = 0;
  w->OnClosed([&] { closed++; });
  int64_t clicked_id = 0;
  bool clicked_visible = true;
  auto close = Item("", "close");
  // The values are copied out during the call, because the window pointer may not outlive it.
  close->Click = [&](MenuItem*, Window* win) {
    clicked_id = win->ID();
    clicked_visible = win->IsVisible();
  };
  auto m = NewMenu({close});
  // The handler is fetched while w is still held; after the reset the test has no other way to
  // reach the window.
  platform::WindowHandler* handler = onMainValue<platform::WindowHandler*>(
      [&] { return dynamic_cast<platform::headless::HeadlessWindow*>(w->native())->handler(); });
  w.reset();
  onMain([&] { handler->MenuItemClicked(close->uid()); });
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(clicked_id, id);
  EXPECT_FALSE(clicked_visible);
}

IN_APP_TEST(MenuApp, ClicksInAnEmbeddedViewAreHandedItsHostWindow) {
  WindowOptions o;
  o.Hidden = true;
  // Native content, which can hold embedded views.
  o.Content = std::make_shared<RecordingContent>();
  auto host = NewWindow(o);
  auto view = onMainValue<Result<WebView>>([&] { return host->newWebView({}); });
  ASSERT_TRUE(view) << view.error().Message();
  Window* clicked_in = nullptr;
  auto it = Item("", "", "Do it");
  it->Click = [&](MenuItem*, Window* win) { clicked_in = win; };
  auto m = NewMenu({it});
  struct Case {
    const char* name;
    Window* from;
  };
  // A click from the view's own window and one from the host must both report the host.
  const Case kCases[] = {{"view", view->window().get()}, {"host", host.get()}};
  for (const auto& c : kCases) {
    // Cleared for each case, so the second cannot pass on the pointer left by the first.
    clicked_in = nullptr;
    onMain([&] { menuItemClicked(it->uid(), c.from); });
    EXPECT_EQ(clicked_in, host.get()) << c.name;
  }
  host->Destroy();
}

}  // namespace
}  // namespace vesk
