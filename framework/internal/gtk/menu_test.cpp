/*
 * Drives popup menus and menu bars on the test X server with real pointer and key input from
 * xdotool, and reads the results back from the GTK widgets and from the clicks a RecordingWindow
 * collects. PopupMenu blocks until its menu closes, so a popup test first arms a timer with
 * WhenPopupOpens, and the timer's action measures the menu and then clicks or presses Escape to
 * end the call. The menu bar tests instead pump the back end themselves. One back end serves the
 * whole program, so a test that sets the application menu has to clear it again before it ends.
 */
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/base/testing/x_server.h"
#include "framework/internal/gtk/menu_linux.h"
#include "framework/internal/gtk/testenv_test.h"
#include "framework/internal/gtk/window_linux.h"

namespace vesk::gtk {
namespace {

using testing::Pump;
using testing::RecordingWindow;
using testing::TheBackend;
using vesk::testing::RunProgram;

// An item that is visible unless the caller hides it. The type numbers are those of the menu
// builder: 0 plain, 1 separator, 2 submenu, 3 checkbox.
platform::MenuItem Item(int64_t id, std::string label, int64_t type = 0, bool enabled = true) {
  platform::MenuItem it;
  it.ID = id;
  it.Label = std::move(label);
  it.Type = type;
  it.Enabled = enabled;
  it.Visible = true;
  return it;
}

// One item for each case the tests need. The lines below reach the hidden and the checked item by
// position, so the order of the list matters.
platform::Menu Sample() {
  platform::Menu m;
  m.Items = {Item(11, "Open"), Item(0, "", 1), Item(12, "Greyed", 0, false), Item(13, "Hidden"),
             Item(14, "Check", 3)};
  m.Items[3].Visible = false;
  m.Items[4].Checked = true;
  return m;
}

// The recorder lives on the heap, so the pointer handed to NewWindow stays good when this struct
// is moved. It is declared before the window and so is destroyed after it.
struct Shown {
  std::unique_ptr<RecordingWindow> h = std::make_unique<RecordingWindow>();
  std::unique_ptr<platform::Window> w;
  Window* g() const { return static_cast<Window*>(w.get()); }
};

// Returns once the window has reported focus, so the input a test sends next finds it on the
// screen. The checks are EXPECT and not ASSERT because an ASSERT cannot leave a function that
// returns a value.
Shown ShowWindow(int x = 80) {
  Shown s;
  platform::WindowOptions o;
  o.Title = "menus";
  o.Width = 300;
  o.Height = 200;
  o.X = x;
  o.Y = 80;
  o.Resizable = o.Focusable = o.Closable = true;
  auto w = TheBackend().NewWindow(o, s.h.get());
  EXPECT_TRUE(w.has_value());
  s.w = std::move(*w);
  s.w->Show();
  EXPECT_TRUE(Pump([&] { return s.h->Saw("Focused"); }));
  return s;
}

// The screen centre of a menu item widget.
std::pair<int, int> ScreenCentre(GtkWidget* item) {
  // A menu item's allocation is relative to the GDK window it is drawn in, so that window's origin
  // is added. With the origin at (100, 50) and an allocation of 80 by 24 at (10, 20), the centre
  // is (150, 82).
  GtkAllocation a;
  gtk_widget_get_allocation(item, &a);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(item), &x, &y);
  return {x + a.x + a.width / 2, y + a.y + a.height / 2};
}

// The centre once the item is laid out and the window manager has placed its
// window: a rebuilt bar gets its sizes on a later frame, later still on a
// loaded machine.
std::pair<int, int> SettledCentre(GtkWidget* item) {
  // A position counts as settled when two readings in a row agree, with 100 ms of running the back
  // end between them. The start value matches no normal position, so the first reading is never
  // enough; it is also what comes back if the item is not laid out before Pump gives up.
  std::pair<int, int> last{-1, -1};
  Pump([&] {
    GtkAllocation a;
    gtk_widget_get_allocation(item, &a);
    if (!gtk_widget_get_mapped(item) || a.width <= 1 || a.height <= 1) return false;
    const auto now = ScreenCentre(item);
    const bool same = now == last;
    last = now;
    if (!same) testing::Settle(std::chrono::milliseconds(100));
    return same;
  });
  return last;
}

// While PopupMenu runs its own loop: once the menu is up, |act| runs on it.
void WhenPopupOpens(std::function<void(GtkWidget*)> act) {
  // Owned by the timeout source, whose destroy function deletes it however the timer ends.
  struct Job {
    std::function<void(GtkWidget*)> act;
    int ticks = 0;
  };
  auto* job = new Job{std::move(act)};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 50,
      +[](gpointer p) -> gboolean {
        auto* j = static_cast<Job*>(p);
        auto* m = static_cast<GtkWidget*>(TheBackend().open_popup());
        // 200 ticks of 50 ms make 10 s. After that the timer ends without acting, so it cannot
        // linger and act on the menu of a later test.
        if (++j->ticks > 200) return G_SOURCE_REMOVE;
        // The menu may be known to the back end before it is on the screen; its position can be
        // used only once it is mapped.
        if (!m || !gtk_widget_get_mapped(m)) return G_SOURCE_CONTINUE;
        j->act(m);
        return G_SOURCE_REMOVE;
      },
      job, +[](gpointer p) { delete static_cast<Job*>(p); });
}

// Meant to run inside the popup's own loop, with the menu mapped. A failed ASSERT leaves only this
// function, not the test that called it. The 0.2 s pause lets the pointer arrive on the item
// before the button goes down.
void ClickItem(GtkWidget* menu, int64_t id) {
  GtkWidget* item = FindMenuItem(GTK_MENU_SHELL(menu), id);
  ASSERT_NE(item, nullptr);
  auto [x, y] = ScreenCentre(item);
  RunProgram({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "1"});
}

// PopupMenu returns after the menu has closed, and by then the choice must have been delivered, so
// the recorded clicks are compared straight after the call with no pumping in between. Escape must
// leave the list empty.
TEST(PopupMenu, AClickedItemReachesTheWindowAfterTheMenuCloses) {
  Shown s = ShowWindow();
  struct Case {
    const char* name;
    int64_t click;  // 0: Escape
    std::vector<int64_t> want;
  } cases[] = {
      {"normal item", 11, {11}},
      {"check item", 14, {14}},
      {"escape", 0, {}},
  };
  for (const Case& c : cases) {
    s.h->clicked.clear();
    int64_t id = c.click;
    WhenPopupOpens([id](GtkWidget* m) {
      if (id == 0) {
        RunProgram({"xdotool", "key", "Escape"});
      } else {
        ClickItem(m, id);
      }
    });
    TheBackend().PopupMenu(Sample(), s.w.get(), platform::Point{20, 20});
    EXPECT_EQ(TheBackend().open_popup(), nullptr) << c.name;
    EXPECT_EQ(s.h->clicked, c.want) << c.name;
  }
  s.w->Close();
}

// The menu takes the application's direction, not the one GTK read from the
// user's locale, and opens towards the text: leftwards from the point when
// it runs right to left.
TEST(PopupMenu, OpensInTheMenusOwnDirection) {
  Shown s = ShowWindow();
  const platform::Point at{150, 40};
  for (bool rtl : {false, true}) {
    platform::Menu menu = Sample();
    menu.RightToLeft = rtl;
    GtkTextDirection menu_dir = GTK_TEXT_DIR_NONE, item_dir = GTK_TEXT_DIR_NONE;
    int left = 0, right = 0;
    // The locals can be captured by reference because PopupMenu does not return while the menu is
    // open. Everything is measured before Escape is sent, as the menu's window goes away with it.
    WhenPopupOpens([&](GtkWidget* m) {
      menu_dir = gtk_widget_get_direction(m);
      item_dir = gtk_widget_get_direction(FindMenuItem(GTK_MENU_SHELL(m), 11));
      GdkWindow* gw = gtk_widget_get_window(gtk_widget_get_toplevel(m));
      int y = 0;
      gdk_window_get_origin(gw, &left, &y);
      right = left + gdk_window_get_width(gw);
      RunProgram({"xdotool", "key", "Escape"});
    });
    TheBackend().PopupMenu(menu, s.w.get(), at);
    const GtkTextDirection want = rtl ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR;
    EXPECT_EQ(menu_dir, want) << rtl;
    EXPECT_EQ(item_dir, want) << rtl;
    const int64_t x = s.w->ContentBounds().X + at.X;
    // With the content at x = 80 the point lies at 230: a left-to-right menu has its left edge
    // there, a right-to-left one its right edge. Two pixels of slack are allowed.
    EXPECT_NEAR(rtl ? right : left, x, 2) << rtl;
  }
  s.w->Close();
}

// A content position is below the window's menu bar.
TEST(PopupMenu, OpensAtTheContentPointBelowAMenuBar) {
  Shown s = ShowWindow();
  platform::Menu bar;
  bar.Items = {Item(31, "Own item")};
  s.w->SetMenu(&bar);
  GtkWidget* content = s.g()->content_widget();
  GtkWidget* menu_bar = s.g()->menu_bar();
  ASSERT_NE(menu_bar, nullptr);
  // A new bar has no useful height until GTK has laid it out, and the content below it moves down
  // only then, so its origin is read after this wait.
  ASSERT_TRUE(Pump([&] { return gtk_widget_get_mapped(menu_bar) && gtk_widget_get_allocated_height(menu_bar) > 1; }));
  testing::Settle(std::chrono::milliseconds(100));
  int cx = 0, cy = 0;
  gdk_window_get_origin(gtk_widget_get_window(content), &cx, &cy);
  // Shows that the bar takes its room from the top of ContentBounds. Without that difference the
  // test could not tell a menu placed from the content widget from one placed from ContentBounds.
  ASSERT_GT(cy, s.w->ContentBounds().Y);
  const platform::Point at{150, 40};
  int left = 0, top = 0;
  WhenPopupOpens([&](GtkWidget* m) {
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(m)), &left, &top);
    RunProgram({"xdotool", "key", "Escape"});
  });
  TheBackend().PopupMenu(Sample(), s.w.get(), at);
  EXPECT_NEAR(left, cx + at.X, 2);
  EXPECT_NEAR(top, cy + at.Y, 2);
  s.w->Close();
}

TEST(PopupMenu, HiddenItemsDoNotShowAndGreyedOnesCannotBeChosen) {
  GtkWidget* m = gtk_menu_new();
  // This menu belongs to no window or item, so the test holds a reference of its own and gives it
  // up after destroying the widget.
  g_object_ref_sink(m);
  std::vector<int64_t> got;
  auto click = std::make_shared<std::function<void(int64_t)>>([&](int64_t id) { got.push_back(id); });
  FillMenu(GTK_MENU_SHELL(m), Sample(), click);
  EXPECT_FALSE(gtk_widget_get_visible(FindMenuItem(GTK_MENU_SHELL(m), 13)));
  EXPECT_FALSE(gtk_widget_get_sensitive(FindMenuItem(GTK_MENU_SHELL(m), 12)));
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(FindMenuItem(GTK_MENU_SHELL(m), 14))));
  // Patching the check mark is no click.
  platform::MenuItem off = Item(14, "Check", 3);
  EXPECT_TRUE(PatchMenu(GTK_MENU_SHELL(m), off));
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(FindMenuItem(GTK_MENU_SHELL(m), 14))));
  // Covers both ways the mark was set from code: item 14 started checked when the menu was filled,
  // and the patch then cleared it.
  EXPECT_TRUE(got.empty());
  gtk_widget_destroy(m);
  g_object_unref(m);
}

// The labels and sensitivity of every item of |shell|, depth first.
void Labels(GtkMenuShell* shell, std::vector<std::pair<std::string, bool>>* out) {
  // An item comes before the items of its submenu, which fixes the order in which a test lists
  // what it expects.
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* l = children; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(w));
    out->emplace_back(label ? label : "", gtk_widget_get_sensitive(w) != FALSE);
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w))) Labels(GTK_MENU_SHELL(sub), out);
  }
  g_list_free(children);
}

// One item placed in two menus of a snapshot carries one id in both places.
TEST(MenuPatch, EveryPlaceOfTheItemChanges) {
  platform::Menu m;
  auto sub = std::make_shared<platform::Menu>();
  sub->Items = {Item(41, "Shared"), Item(42, "Inner")};
  m.Items = {Item(41, "Shared"), Item(43, "More", 2)};
  m.Items[1].Submenu = sub;
  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  auto click = std::make_shared<std::function<void(int64_t)>>([](int64_t) {});
  FillMenu(GTK_MENU_SHELL(menu), m, click);

  // ID 41 stands at the top level and again inside the submenu of 43. Both places must change,
  // while "More" and "Inner" keep their label and stay enabled.
  EXPECT_TRUE(PatchMenu(GTK_MENU_SHELL(menu), Item(41, "Renamed", 0, false)));
  std::vector<std::pair<std::string, bool>> got;
  Labels(GTK_MENU_SHELL(menu), &got);
  std::vector<std::pair<std::string, bool>> want = {
      {"Renamed", false}, {"More", true}, {"Renamed", false}, {"Inner", true}};
  EXPECT_EQ(got, want);
  gtk_widget_destroy(menu);
  g_object_unref(menu);
}

TEST(MenuBar, WindowsShowTheirOwnMenuElseTheApplicationMenuPatchedInPlace) {
  platform::Menu app;
  app.Items = {Item(21, "App item")};
  // Set before the window exists, so the window has to pick the menu up when it is created.
  TheBackend().SetApplicationMenu(&app);
  Shown s = ShowWindow(120);
  ASSERT_NE(s.g()->menu_bar(), nullptr);
  GtkMenuShell* bar = GTK_MENU_SHELL(s.g()->menu_bar());
  ASSERT_NE(FindMenuItem(bar, 21), nullptr);

  platform::Menu own;
  own.Items = {Item(31, "Own item"), Item(32, "Other")};
  s.w->SetMenu(&own);
  bar = GTK_MENU_SHELL(s.g()->menu_bar());
  EXPECT_EQ(FindMenuItem(bar, 21), nullptr);
  GtkWidget* item = FindMenuItem(bar, 31);
  ASSERT_NE(item, nullptr);

  // A new label or a greyed state is patched into the same widget. Turning the plain item into a
  // checkbox changes its kind, so the patch is refused and the bar is built again with a new
  // widget.
  struct Case {
    platform::MenuItem change;
    bool same_widget;
  } cases[] = {
      {Item(31, "Renamed"), true},
      {Item(31, "Greyed", 0, false), true},
      {Item(31, "Now a check", 3), false},
  };
  for (const Case& c : cases) {
    TheBackend().UpdateMenuItem(c.change);
    // Fetched again after each change, since a rebuild may replace the bar and its items.
    bar = GTK_MENU_SHELL(s.g()->menu_bar());
    GtkWidget* now = FindMenuItem(bar, 31);
    ASSERT_NE(now, nullptr) << c.change.Label;
    EXPECT_EQ(now == item, c.same_widget) << c.change.Label;
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(now)), c.change.Label.c_str());
    EXPECT_EQ(gtk_widget_get_sensitive(now), c.change.Enabled);
    item = now;
  }
  // An item of the application menu does not reach a window with its own,
  // nor does an item of no shown menu rebuild the bar.
  GtkWidget* bar_before = s.g()->menu_bar();
  // Nothing shows item 21 at this point, yet the stored application menu must take the new label:
  // it appears further down, once the window falls back to that menu.
  TheBackend().UpdateMenuItem(Item(21, "App renamed"));
  TheBackend().UpdateMenuItem(Item(99, "In no menu"));
  EXPECT_EQ(s.g()->menu_bar(), bar_before);
  EXPECT_EQ(FindMenuItem(GTK_MENU_SHELL(s.g()->menu_bar()), 21), nullptr);

  // A click on the bar reaches the window. Under a loaded machine a press now
  // and then never reaches the bar at all (no event comes in 10 s); the pointer
  // then leaves and clicks again, and every click that lands must name item 32.
  auto [x, y] = SettledCentre(FindMenuItem(GTK_MENU_SHELL(s.g()->menu_bar()), 32));
  for (int attempt = 0; attempt < 3 && s.h->clicked.empty(); ++attempt) {
    // 60 pixels below the item's centre the pointer is off the bar, so moving back makes it enter
    // the item afresh on each attempt.
    RunProgram({"xdotool", "mousemove", std::to_string(x), std::to_string(y + 60)});
    testing::Settle(std::chrono::milliseconds(100));
    RunProgram({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
    testing::Settle(std::chrono::milliseconds(200));
    RunProgram({"xdotool", "mousedown", "1"});
    testing::Settle(std::chrono::milliseconds(200));
    RunProgram({"xdotool", "mouseup", "1"});
    Pump([&] { return !s.h->clicked.empty(); }, std::chrono::seconds(4));
  }
  ASSERT_FALSE(s.h->clicked.empty());
  for (int64_t id : s.h->clicked) EXPECT_EQ(id, 32);

  // Without its own menu the window falls back to the application menu.
  s.w->SetMenu(nullptr);
  GtkWidget* back = FindMenuItem(GTK_MENU_SHELL(s.g()->menu_bar()), 21);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(back)), "App renamed");
  TheBackend().SetApplicationMenu(nullptr);
  // With neither a menu of its own nor an application menu, the window has no bar at all.
  EXPECT_EQ(s.g()->menu_bar(), nullptr);
  s.w->Close();
}

// The rule is checked twice over for each window: the bar must be right after creation and
// SetMenu, and must stay right when the application menu is set again. The windows are never
// shown, as the bar exists without that.
TEST(MenuBar, APanelShowsOnlyAMenuOfItsOwn) {
  platform::Menu app;
  app.Items = {Item(21, "App item")};
  platform::Menu own;
  own.Items = {Item(31, "Own item")};
  struct Case {
    const char* name;
    bool panel;
    const platform::Menu* menu;
    int64_t want;  // the item the bar shows; 0 for no bar
  } cases[] = {
      {"ordinary window", false, nullptr, 21},
      {"panel", true, nullptr, 0},
      {"panel with its own menu", true, &own, 31},
  };
  TheBackend().SetApplicationMenu(&app);
  for (const Case& c : cases) {
    // Declared before the window, so it is still there when the window is destroyed at the end of
    // each round.
    RecordingWindow h;
    platform::WindowOptions o;
    o.Title = c.name;
    o.Width = 300;
    o.Height = 200;
    o.Resizable = o.Focusable = o.Closable = true;
    o.Panel = c.panel;
    auto w = TheBackend().NewWindow(o, &h);
    ASSERT_TRUE(w.has_value()) << c.name;
    auto* g = static_cast<Window*>(w->get());
    // A case without a menu makes no call at all, so it tests what the window chose for itself
    // when it was created.
    if (c.menu) (*w)->SetMenu(c.menu);
    // A later change of the application menu keeps to the same rule.
    TheBackend().SetApplicationMenu(&app);
    if (c.want == 0) {
      EXPECT_EQ(g->menu_bar(), nullptr) << c.name;
    } else {
      ASSERT_NE(g->menu_bar(), nullptr) << c.name;
      EXPECT_NE(FindMenuItem(GTK_MENU_SHELL(g->menu_bar()), c.want), nullptr) << c.name;
    }
    (*w)->Close();
  }
  TheBackend().SetApplicationMenu(nullptr);
}

}  // namespace
}  // namespace vesk::gtk
