// Stand-ins for the two helpers the Wine test program cannot link (their
// Unicode tables need ICU), then the menu, dialog, tray and taskbar cases.
#include <gtest/gtest.h>

#include "framework/internal/windows/menu.h"
#include "framework/internal/windows/tray.h"

namespace vesk::windows {

Result<accelerator::Accelerator> parseMenuAccelerator(std::string_view text) {
  // The shortcuts the cases below build.
  if (text == "Ctrl+O") return accelerator::Accelerator{accelerator::kCtrl, "o"};
  if (text == "Ctrl+C") return accelerator::Accelerator{accelerator::kCtrl, "c"};
  if (text == "Ctrl+Shift+S") return accelerator::Accelerator{accelerator::kCtrl | accelerator::kShift, "s"};
  // Whole texts are compared, so any other shortcut fails to parse; the bar case relies on this
  // for its "Nope" item.
  return Fail(Error("accelerator: not in the test table"));
}

std::string trayRefusalLine(std::string_view tip, const Error& err) {
  return fmt::format("vesk: the notification area did not take the tray icon \"{}\": {}", tip, err.Message());
}

}  // namespace vesk::windows

#include <windows.h>
#include <shobjidl.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "framework/internal/platform/page_rules.h"
#include "framework/internal/windows/app_controller_win.h"
#include "framework/internal/windows/backend_win.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/darkmenu.h"
#include "framework/internal/windows/dialog_win.h"
#include "framework/internal/windows/menu_procs_win.h"
#include "framework/internal/windows/menu_win.h"
#include "framework/internal/windows/png_codec.h"
#include "framework/internal/windows/surface_win.h"
#include "framework/internal/windows/tray_win.h"
#include "framework/internal/windows/wide.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {
namespace {

// Keeps what a window reports. |on_click| runs while the click is being reported, when a popup's
// looks are still in the table; |answer| decides what a surface event returns, and without it the
// answer is false.
struct menuEvents : platform::WindowHandler {
  std::vector<int64_t> clicks;
  std::vector<platform::SurfaceEvent> got;
  std::function<void(int64_t)> on_click;
  std::function<bool(const platform::SurfaceEvent&)> answer;
  void MenuItemClicked(int64_t id) override {
    clicks.push_back(id);
    if (on_click) on_click(id);
  }
  bool SurfaceEvent(const platform::SurfaceEvent& ev) override {
    got.push_back(ev);
    return answer ? answer(ev) : false;
  }
  bool ShouldClose() override { return true; }
};

// The cases share one backend, which must exist before the first of them runs. What a case leaves
// in it reaches the next one, so windows are closed and the application menu is reset at the end.
Backend& be() { return *Backend::current(); }

platform::WindowOptions opts(bool surface, bool frameless = false) {
  platform::WindowOptions o;
  o.Title = "menus";
  o.X = 120, o.Y = 120, o.Width = 400, o.Height = 300;
  o.Resizable = o.Minimizable = o.Maximizable = o.Closable = o.Focusable = o.Movable = true;
  o.Surface = surface;
  o.Frameless = frameless;
  return o;
}

// Failure is recorded with EXPECT and answered with null, because ASSERT cannot be used in a
// function that returns a value.
std::unique_ptr<window> newWindow(const platform::WindowOptions& o, menuEvents* e) {
  auto w = window::create(&be(), o, e);
  EXPECT_TRUE(w.has_value());
  return w ? std::move(*w) : nullptr;
}

platform::MenuItem item(int64_t id, std::string label, std::string accel = "", std::string role = "") {
  platform::MenuItem it;
  it.ID = id;
  it.Label = std::move(label);
  it.Accelerator = std::move(accel);
  it.Role = std::move(role);
  it.Enabled = it.Visible = true;
  return it;
}

// The parent item has id 0, as it only opens its submenu and reports no click of its own.
platform::MenuItem sub(std::string label, std::vector<platform::MenuItem> items) {
  platform::MenuItem it = item(0, std::move(label));
  auto m = std::make_shared<platform::Menu>();
  m->Items = std::move(items);
  it.Submenu = m;
  return it;
}

// SendInput types into whatever window has the focus and takes no target, so the window meant to
// get the key must be in front first.
void key(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &in, sizeof in);
}
void press(WORD vk) {
  key(vk, false);
  key(vk, true);
}

// Keys typed from another thread while the UI thread runs a modal loop; joined
// on every way out.
class typist {
 public:
  // Started just before the call that blocks the UI thread, since nothing after that call runs
  // until the modal loop ends.
  explicit typist(std::function<void()> fn)
      : t_([fn = std::move(fn)] {
          // Gives the menu or dialog time to open; keys sent earlier would go to the window behind
          // it.
          std::this_thread::sleep_for(std::chrono::milliseconds(600));
          fn();
        }) {}
  // Waiting here keeps alive the locals that |fn| captured by reference, and puts the thread's end
  // before the checks after the block.
  ~typist() { t_.join(); }

 private:
  std::thread t_;
};

// Brings the dialog titled |title| to the front, so that typed keys reach it.
bool front(const wchar_t* title) {
  // Looks 50 times with 100 ms between, so it gives up after about five seconds if the dialog does
  // not appear.
  for (int i = 0; i < 50; ++i) {
    if (HWND h = FindWindowW(nullptr, title)) {
      SetForegroundWindow(h);

      // The change of foreground window takes a moment to settle, and a key sent at once could
      // miss the dialog.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Resets the build number on every way out, including the early return of a failed ASSERT, so that
// a pretended build does not leak into the next case.
struct buildScope {
  explicit buildScope(uint32_t build) { setWindowsBuildForTesting(build); }
  ~buildScope() { setWindowsBuildForTesting(0); }
};

// The state is captured by value and stays valid after the argument is gone. The second member of
// the state stands for high contrast, as the bar case shows.
struct themeScope {
  explicit themeScope(menuThemeState s) {
    menuThemeForTesting = [s] { return s; };
  }
  ~themeScope() { menuThemeForTesting = nullptr; }
};

void pumpAll() {
  MSG m;
  // The limit of 1000 messages keeps a window that always has another message waiting from holding
  // the test forever.
  for (int i = 0; i < 1000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

TEST(WinMenus, PopupChosenByKeyboardIsOwnerDrawnAndHooked) {
  // Popups are owner-drawn from build 22000 on, so this number makes the system ask for
  // measurements whatever it really runs on.
  buildScope build(22621);
  menuEvents e;
  auto w = newWindow(opts(false), &e);
  w->Show();
  pumpAll();
  platform::Menu m;
  auto check = item(2, "Second");
  check.Type = kItemCheckbox;
  check.Checked = true;
  m.Items = {item(1, "First"), check};
  size_t hooked = 0;
  bool measured = false;
  // The looks have to be examined during the click: once PopupMenu returns they have been dropped,
  // and there would be nothing left to measure.
  e.on_click = [&](int64_t) {
    for (const auto& [id, look] : be().menus.looks) measured = measured || (look.dpi != 0 && look.width > 0);
  };
  {
    typist t([&] {
      // The menu windows belong to the UI thread, so the count is posted there. It must be taken
      // while the menu is open, because the map is empty again afterwards.
      be().post([&] { hooked = be().menuWindows.size(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // The first Down selects "First" and the second selects "Second", which Return then chooses,
      // so the reported click is 2.
      press(VK_DOWN);
      press(VK_DOWN);
      press(VK_RETURN);
    });
    be().PopupMenu(m, w.get(), platform::Point{10, 10});
  }
  EXPECT_EQ(e.clicks, std::vector<int64_t>{2});
  EXPECT_TRUE(measured) << "WM_MEASUREITEM reached the look";
  EXPECT_EQ(hooked, 1u) << "the hook subclassed the menu window";
  // The popup's owner is gone with its entries, looks and the hook.
  EXPECT_TRUE(be().menus.entries.empty());
  EXPECT_TRUE(be().menus.looks.empty());
  EXPECT_TRUE(be().menuWindows.empty());
  EXPECT_EQ(be().menuHook, nullptr);
  EXPECT_EQ(be().popups, 0);
  EXPECT_EQ(be().popupDPI, 0);
  w->Close();
}

TEST(WinMenus, UnknownItemDataGoesToDefaultProcessing) {
  menuEvents e;
  auto w = newWindow(opts(false), &e);
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_MENU;
  // No look has this id. The number is looked up in the table and never followed as a pointer, so
  // the message is left unhandled.
  dis.itemData = 0xDEAD;
  MEASUREITEMSTRUCT mis{};
  mis.CtlType = ODT_MENU;
  mis.itemData = 0xBEEF;
  EXPECT_FALSE(menuItemMessage(be(), w->hwnd, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis)).second);
  EXPECT_FALSE(menuItemMessage(be(), w->hwnd, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis)).second);
  // An lParam of 0 carries no structure at all and has to be refused before anything is read from
  // it.
  EXPECT_FALSE(menuItemMessage(be(), w->hwnd, WM_DRAWITEM, 0, 0).second);
  w->Close();
}

TEST(WinMenus, BarFillsTheAcceleratorMapAndRunsShortcuts) {
  menuEvents e;
  auto w = newWindow(opts(true), &e);
  platform::Menu m;
  m.Items = {sub("&File", {item(7, "&Open", "Ctrl+O"), item(8, "Copy", "Ctrl+C", "copy"), item(9, "Bad", "Nope")})};
  w->SetMenu(&m);
  ASSERT_NE(w->hmenu, nullptr);
  EXPECT_EQ(GetMenu(w->hwnd), w->hmenu);
  // Two shortcuts from three items: "Nope" does not parse, while the item with an edit role is
  // registered like any other.
  EXPECT_EQ(w->accels.size(), 2u);
  EXPECT_TRUE(w->accels.contains({'O', accelerator::kCtrl}));
  HMENU file = GetSubMenu(w->hmenu, 0);
  wchar_t buf[64] = {};
  GetMenuStringW(file, 0, buf, 64, MF_BYPOSITION);
  EXPECT_EQ(std::wstring(buf), L"&Open\tCtrl+O");
  GetMenuStringW(file, 2, buf, 64, MF_BYPOSITION);
  EXPECT_EQ(std::wstring(buf), L"Bad");

  BYTE keys[256] = {};
  GetKeyboardState(keys);
  // In this array the high bit of a byte means that the key is down. The modifiers are read from
  // the thread's key state, so no real key press is needed.
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  EXPECT_EQ(currentModifiers(), accelerator::kCtrl);
  EXPECT_TRUE(w->accelerators('O', 0, false));
  EXPECT_EQ(e.clicks, std::vector<int64_t>{7});
  // The edit item runs only as an edit shortcut, in the content, and not when greyed.
  EXPECT_FALSE(w->accelerators('C', 0, false));
  // Says no only to the question whether the command is enabled, which makes the item count as
  // grey, so its shortcut does not run.
  e.answer = [](const platform::SurfaceEvent& ev) { return ev.Kind != platform::event_kind::kEditCommandEnabled; };
  EXPECT_FALSE(w->accelerators('C', 0, true));
  e.answer = nullptr;
  e.got.clear();
  e.answer = [](const platform::SurfaceEvent&) { return true; };
  EXPECT_TRUE(w->accelerators('C', 0, true));
  ASSERT_FALSE(e.got.empty());
  EXPECT_EQ(e.got.back().Kind, platform::event_kind::kEditCommand);
  EXPECT_EQ(e.got.back().Text, "copy");
  // The edit shortcut went to the content as a command, so no second click was reported.
  EXPECT_EQ(e.clicks, std::vector<int64_t>{7});
  // An item whose state cannot be read is no greyed item: its shortcut runs.
  const UINT open = w->accels.at({'O', accelerator::kCtrl});
  // Removes the Win32 item but leaves its entry and shortcut in place. GetMenuState then answers
  // -1, which has every bit set, MF_GRAYED included, so a bare test of that bit would take the
  // missing item for a grey one.
  ASSERT_TRUE(RemoveMenu(file, open, MF_BYCOMMAND));
  ASSERT_EQ(GetMenuState(file, open, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_TRUE(w->accelerators('O', 0, false));
  EXPECT_EQ(e.clicks, (std::vector<int64_t>{7, 7}));
  // Lets go of Ctrl again, as the key state belongs to the thread and would otherwise last into
  // the following cases.
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);

  // A snapshot without items gives no bar.
  platform::Menu empty;
  w->SetMenu(&empty);
  EXPECT_EQ(w->hmenu, nullptr);
  EXPECT_EQ(GetMenu(w->hwnd), nullptr);
  EXPECT_TRUE(w->accels.empty());
  EXPECT_TRUE(be().menus.entries.empty());
  w->Close();
}

TEST(WinMenus, EditItemsFollowTheContent) {
  menuEvents e;
  auto w = newWindow(opts(true), &e);
  platform::Menu m;
  auto off = item(3, "Cut", "", "cut");
  off.Enabled = false;
  m.Items = {sub("&Edit", {item(1, "Copy", "", "copy"), item(2, "Paste", "", "paste"), off, item(4, "Plain")})};
  w->SetMenu(&m);
  HMENU edit = GetSubMenu(w->hmenu, 0);
  // The content allows "copy" alone, so "paste" has to turn grey although it was built enabled.
  e.answer = [](const platform::SurfaceEvent& ev) {
    return ev.Kind == platform::event_kind::kEditCommandEnabled && ev.Text == "copy";
  };
  // The system sends this message just before a submenu opens, and the edit items are brought up
  // to date then. Sending it directly avoids running a menu loop.
  SendMessageW(w->hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(edit), 0);
  auto grey = [&](UINT pos) { return (GetMenuState(edit, pos, MF_BYPOSITION) & MF_GRAYED) != 0; };
  EXPECT_FALSE(grey(0));
  EXPECT_TRUE(grey(1));
  EXPECT_TRUE(grey(2)) << "built disabled stays grey";
  // This item has no edit role, so the content's answer does not affect it.
  EXPECT_FALSE(grey(3));
  // Choosing paste in native content sends the role and reports no click.
  e.got.clear();
  const UINT paste = GetMenuItemID(edit, 1);
  // The message goes straight to the window, so the grey state set above does not hold it back.
  SendMessageW(w->hwnd, WM_COMMAND, paste, 0);
  ASSERT_EQ(e.got.size(), 1u);
  EXPECT_EQ(e.got[0].Kind, platform::event_kind::kEditCommand);
  EXPECT_EQ(e.got[0].Text, "paste");
  EXPECT_TRUE(e.clicks.empty());
  SendMessageW(w->hwnd, WM_COMMAND, GetMenuItemID(edit, 3), 0);
  EXPECT_EQ(e.clicks, std::vector<int64_t>{4});
  // The id lies within the valid range but no item was built with it, so the lookup in the table
  // finds nothing.
  SendMessageW(w->hwnd, WM_COMMAND, 0xEFFE, 0);  // no entry: ignored
  EXPECT_EQ(e.clicks.size(), 1u);
  w->Close();
}

TEST(WinMenus, UpdateMenuItemOnLiveAndStoredMenus) {
  menuEvents e;
  platform::Menu app;
  app.Items = {sub("&View", {item(5, "Old", "Ctrl+O")})};
  be().SetApplicationMenu(&app);
  auto w = newWindow(opts(false), &e);
  ASSERT_NE(w->hmenu, nullptr);
  auto changed = item(5, "New");
  changed.Checked = true;
  // The change goes two ways: into the Win32 items already built and into the stored snapshot from
  // which later windows get their bar.
  be().UpdateMenuItem(changed);
  HMENU view = GetSubMenu(w->hmenu, 0);
  wchar_t buf[64] = {};
  GetMenuStringW(view, 0, buf, 64, MF_BYPOSITION);
  EXPECT_EQ(std::wstring(buf), L"New\tCtrl+O") << "the accelerator text stays";
  EXPECT_NE(GetMenuState(view, 0, MF_BYPOSITION) & MF_CHECKED, 0u);
  // An id in no live menu still reaches the stored snapshot.
  be().SetApplicationMenu(nullptr);
  be().SetApplicationMenu(&app);
  be().UpdateMenuItem(item(5, "Later"));
  // The stored snapshot takes the new item whole, without an accelerator, while a live item keeps
  // the accelerator text it was built with.
  ASSERT_TRUE(be().appMenu);
  EXPECT_EQ(be().appMenu->Items[0].Submenu->Items[0].Label, "Later");
  auto w2 = newWindow(opts(false), &e);
  GetMenuStringW(GetSubMenu(w2->hmenu, 0), 0, buf, 64, MF_BYPOSITION);
  EXPECT_EQ(std::wstring(buf), L"Later") << "the new item has no accelerator";
  w->Close();
  w2->Close();
  // Without this, windows of the following cases would also get this bar, and their entry counts
  // would be wrong.
  be().SetApplicationMenu(nullptr);
  EXPECT_TRUE(be().menus.entries.empty());
}

// A window is placed before the application menu is attached to it: a size
// measured without the menu bar lost the bar's height to it.
TEST(WinMenus, ContentSizeLeavesRoomForTheApplicationMenuBar) {
  menuEvents e;
  platform::Menu app;
  app.Items = {sub("&File", {item(6, "Open", "Ctrl+O")})};
  be().SetApplicationMenu(&app);
  struct Case {
    const char* name;
    bool centered, auto_hide, bar;
  };
  // The first two rows take different ways of placing the window, and each must add the bar's
  // height; the third has no bar at first, so nothing may be added for it.
  const Case kCases[] = {
      {"placed", false, false, true},
      {"centred", true, false, true},
      {"menu hidden until Alt", false, true, false},
  };
  for (const auto& c : kCases) {
    auto o = opts(true);
    o.UseContentSize = true;
    o.Center = c.centered;
    o.AutoHideMenu = c.auto_hide;
    auto w = newWindow(o, &e);
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_EQ(GetMenu(w->hwnd) != nullptr, c.bar) << c.name;
    RECT cr{};
    GetClientRect(w->hwnd, &cr);
    // A client rectangle starts at 0, 0, so right and bottom are its width and height. The bar
    // lies outside it, which is why a forgotten bar would show up as a smaller bottom.
    EXPECT_EQ(cr.right, 400) << c.name;
    EXPECT_EQ(cr.bottom, 300) << c.name;
    w->Close();
  }
  be().SetApplicationMenu(nullptr);
}

TEST(WinMenus, PopupMenuBarOfAFramelessWindow) {
  menuEvents e;
  auto w = newWindow(opts(false, true), &e);
  w->Show();
  pumpAll();
  platform::Menu m;
  m.Items = {item(11, "&Go"), item(12, "&Stop")};
  w->SetMenu(&m);
  ASSERT_NE(w->hmenu, nullptr);
  EXPECT_EQ(GetMenu(w->hwnd), nullptr) << "a frameless window keeps its bar detached";
  SetForegroundWindow(w->hwnd);
  // Stands for Alt+S. The call returns only after the popup has closed, and the mnemonic of
  // "&Stop" picks the item, so no typing thread is needed.
  SendMessageW(w->hwnd, WM_SYSCOMMAND, SC_KEYMENU, 's');
  EXPECT_EQ(e.clicks, std::vector<int64_t>{12});
  // A character that matches no mnemonic closes the popup at once.
  SendMessageW(w->hwnd, WM_SYSCOMMAND, SC_KEYMENU, 'z');
  EXPECT_EQ(e.clicks.size(), 1u);
  // The remembered mnemonic is cleared once the popup is gone, so that it cannot choose an item in
  // a later one.
  EXPECT_EQ(w->openMenuKey.popup, 0u);
  EXPECT_EQ(be().menus.entries.size(), 2u) << "only the bar's own entries remain";
  w->Close();
}

// A hook procedure is a plain function without a context argument, so the window to watch and the
// count have to be globals.
HWND g_framed = nullptr;
int g_framePaints = 0;
LRESULT CALLBACK countFramePaints(int code, WPARAM wp, LPARAM lp) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(lp);
  // The hook sees all messages sent on this thread, hence the test for the one window. WM_NCPAINT
  // is what redraws the frame, and the menu bar with it.
  if (code == HC_ACTION && m->hwnd == g_framed && m->message == WM_NCPAINT) ++g_framePaints;
  // The message is passed on in every case, since other hooks may be waiting for it.
  return CallNextHookEx(nullptr, code, wp, lp);
}

TEST(WinMenus, ThemeChangeRepaintsTheMenuBar) {
  menuEvents e;
  auto w = newWindow(opts(false), &e);
  platform::Menu m;
  m.Items = {sub("&File", {item(1, "x")})};
  w->SetMenu(&m);
  w->Show();
  pumpAll();
  g_framed = w->hwnd;
  // Set to zero only after the window has been shown and its messages pumped, so its first paints
  // do not count.
  g_framePaints = 0;
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, countFramePaints, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  be().applyTheme();
  // Removed before the check, so the hook is gone whether or not the count is right.
  UnhookWindowsHookEx(hook);
  g_framed = nullptr;
  EXPECT_GE(g_framePaints, 1) << "the bar keeps the old theme's colours";
  w->Close();
}

TEST(WinMenus, BarMessagesPaintAndIgnoreAddressZero) {
  buildScope build(22621);
  themeScope theme({true, false});
  menuEvents e;
  auto w = newWindow(opts(false), &e);
  platform::Menu m;
  m.Items = {sub("&File", {item(1, "x")}), sub("&Edit", {item(2, "y")})};
  w->SetMenu(&m);
  ASSERT_TRUE(drawsMenuBar(*w));
  // The lParam of these messages is an address. With 0 they must still be answered as handled, but
  // without reading or drawing anything.
  for (UINT msg : {kMsgBarDraw, kMsgBarDrawItem, kMsgBarMeasureItem})
    EXPECT_TRUE(menuBarMessage(*w, msg, 0, 0).second) << msg;

  HDC screen = GetDC(nullptr);
  auto bm = newBitmap(screen, 60, 30);
  ReleaseDC(nullptr, screen);
  ASSERT_TRUE(bm);
  uahDrawMenuItem rec{};
  // The hot state asks for the rounded highlight; position 1 below names the second item, "&Edit".
  rec.dis.itemState = ODS_HOTLIGHT;
  rec.dis.hDC = bm->dc;
  rec.dis.rcItem = {0, 0, 60, 30};
  rec.um.hmenu = w->hmenu;
  rec.position = 1;
  EXPECT_TRUE(menuBarMessage(*w, kMsgBarDrawItem, 0, reinterpret_cast<LPARAM>(&rec)).second);
  // GDI may hold drawing calls back in a batch, so they are flushed before the pixels are read
  // straight from memory.
  GdiFlush();
  const auto c = menuBarColors(22621, true);
  EXPECT_EQ(bm->px[0] & 0xFFFFFF, rgbOf(c.background)) << "the corner outside the highlight";
  // A row is 60 pixels wide, so this index is x 5 in row 15, halfway down and well inside the
  // highlight. The mask drops the top byte, which is no part of the colour.
  EXPECT_EQ(bm->px[15 * 60 + 5] & 0xFFFFFF, rgbOf(c.hot)) << "inside the rounded highlight";
  bm->free();

  uahMeasureMenuItem mr{};
  mr.mis.itemWidth = 40;
  mr.mis.itemHeight = 10;
  EXPECT_TRUE(menuBarMessage(*w, kMsgBarMeasureItem, 0, reinterpret_cast<LPARAM>(&mr)).second);
  // The system proposed a height of 10, and the handler must raise it.
  EXPECT_GE(mr.mis.itemHeight, 30u);
  // Light Windows 10 leaves the bar to the system.
  setWindowsBuildForTesting(19045);
  menuThemeForTesting = [] { return menuThemeState{false, false}; };
  EXPECT_FALSE(menuBarMessage(*w, kMsgBarDraw, 0, 0).second);
  menuThemeForTesting = [] { return menuThemeState{true, true}; };
  EXPECT_FALSE(drawsMenuBar(*w)) << "never in high contrast";
  w->Close();
}

TEST(WinDialogs, MessageBoxesAnsweredByKeyboard) {
  platform::MessageBoxOptions o;
  o.Type = "question";
  o.Title = "Question";
  o.Message = "Pick";
  o.Buttons = {"One", "Two", "Three"};
  // The ids are indexes into Buttons, so Enter should report 1 for "Two".
  o.DefaultID = 1;
  o.CancelID = 0;
  o.CheckboxLabel = "Remember";
  o.CheckboxChecked = true;
  std::pair<int64_t, bool> r;
  {
    typist t([] {
      front(L"Question");
      press(VK_RETURN);
    });
    r = messageBox(be(), nullptr, o);
  }
  EXPECT_EQ(r.first, 1) << "Enter takes the default button";
  EXPECT_TRUE(r.second);
  // Differs from the default button's 1 and from the earlier 0, so a result of 2 can only come
  // from cancelling.
  o.CancelID = 2;
  {
    // Wine's task dialog ignores Esc; closing it does what Esc does on Windows.
    typist t([] {
      front(L"Question");
      // Posted rather than sent, so the typing thread does not wait for the dialog to deal with
      // it.
      PostMessageW(FindWindowW(nullptr, L"Question"), WM_CLOSE, 0, 0);
    });
    r = messageBox(be(), nullptr, o);
  }
  EXPECT_EQ(r.first, 2) << "Esc reports CancelID";
  // The classic box: two labels are OK and Cancel, Cancel answers 1.
  o.Buttons = {"Yes", "No"};
  {
    typist t([] {
      front(L"Question");
      press(VK_ESCAPE);
    });
    r = legacyMessageBox(nullptr, o, o.Buttons);
  }
  // CancelID is still 2 here, but the classic box reports the index of the second label instead.
  EXPECT_EQ(r.first, 1);
  // The classic box shows no checkbox and reports false, even though the options ask for a ticked
  // one.
  EXPECT_FALSE(r.second);
  {
    typist t([] {
      front(L"Question");
      press(VK_RETURN);
    });
    r = legacyMessageBox(nullptr, o, o.Buttons);
  }
  EXPECT_EQ(r.first, 0);
}

TEST(WinDialogs, OpenDialogReturnsTheTypedPath) {
  wchar_t tmp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, tmp);
  const std::wstring file = std::wstring(tmp) + L"orvan-pick.mkv";
  // An open dialog accepts only existing files by default, so the file has to be there before its
  // name is typed.
  HANDLE f = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  platform::OpenDialogOptions o;
  o.Title = "Pick a video";
  o.ButtonLabel = "_Open";
  // Starts the dialog in the file's folder, which lets the bare file name be enough.
  o.DefaultPath = wstrW(tmp);
  o.Filters = {{"Videos", {"mkv"}, {"video/*"}}, {"All", {"*"}, {}}};
  std::vector<std::string> got;
  int calls = 0;
  {
    typist t([] {
      front(L"Pick a video");
      for (char c : std::string("orvan-pick.mkv")) {
        // The low byte is the virtual key and bit 0 of the high byte says that Shift is needed.
        // Asking the current layout makes the dash and the dot come out right on different
        // keyboards.
        const SHORT vk = VkKeyScanW(static_cast<wchar_t>(c));
        if ((vk >> 8) & 1) key(VK_SHIFT, false);
        press(static_cast<WORD>(vk & 0xFF));
        if ((vk >> 8) & 1) key(VK_SHIFT, true);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      press(VK_RETURN);
    });
    be().Dialogs()->ShowOpenDialog(nullptr, o, [&](std::vector<std::string> paths, std::optional<Error> err) {
      ++calls;
      got = std::move(paths);
      EXPECT_FALSE(err);
    });
  }
  // Checked without pumping any messages, so the callback must have run exactly once before
  // ShowOpenDialog returned.
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].ends_with("orvan-pick.mkv")) << got[0];
  DeleteFileW(file.c_str());
}

TEST(WinDialogs, FolderCheckAnswersItsInterfacesAndLivesByTheDialog) {
  IFileOpenDialog* dlg = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                             reinterpret_cast<void**>(&dlg)),
            S_OK);
  const size_t before = folderChecksLive();
  auto undo = checkFolders(be(), dlg);
  EXPECT_EQ(folderChecksLive(), before + 1) << "the dialog holds it";
  // Undone while the dialog is still alive; the count is read only after the last Release, when
  // nothing can hold the check any longer.
  undo();
  dlg->Release();
  EXPECT_EQ(folderChecksLive(), before) << "gone with the dialog's last reference";
}

TEST(WinDialogs, FolderCheckRefusesWhatIsNoFolderWithAWarning) {
  IFileOpenDialog* dlg = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                             reinterpret_cast<void**>(&dlg)),
            S_OK);
  const size_t before = folderChecksLive();
  IFileDialogEvents* check = newFolderCheck(be(), dlg);
  // Starts as a non-null value to show that a refused QueryInterface clears the pointer, as COM
  // requires.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(check->QueryInterface(IID_IDropTarget, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(check->QueryInterface(IID_IFileDialogEvents, &out), S_OK);
  EXPECT_EQ(out, check);
  // The successful query took a second reference, so this release leaves the one that
  // newFolderCheck gave.
  EXPECT_EQ(check->Release(), 1u);
  EXPECT_EQ(check->OnShareViolation(dlg, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(check->OnFolderChange(dlg), S_OK);
  // A dialog with nothing chosen: the warning, answered with Enter, and the dialog stays.
  HRESULT hr = S_OK;
  {
    typist t([] {
      front(L"orvan-test");
      press(VK_RETURN);
    });
    hr = check->OnFileOk(dlg);
  }
  // S_FALSE from OnFileOk tells the dialog to stay open, whereas S_OK would let it close with the
  // refused choice.
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(check->Release(), 0u);
  EXPECT_EQ(folderChecksLive(), before);
  dlg->Release();
}

std::string smallPNG(int64_t side) {
  rgbaImage img;
  img.width = img.height = side;
  // Four bytes per pixel, so a side of 32 gives 4096 bytes; with all of them at 0x80 the picture
  // is grey and half transparent.
  img.pix.assign(static_cast<size_t>(side * side * 4), static_cast<char>(0x80));
  return encodePNG(img).value();
}

struct trayEvents : trayHandler {
  int clicked = 0, right = 0;
  void Clicked() override { ++clicked; }
  void RightClicked() override { ++right; }
};

TEST(WinTray, AddRightClickMenuAndDestroy) {
  trayEvents h;
  // The tray is put together by hand and handed to the backend's map, which owns it from then on;
  // |tp| is only a view of it. Callback messages find the tray through its id in that map.
  auto t = std::make_unique<tray>();
  t->b = &be();
  t->h = &h;
  t->id = ++be().nextTray;
  t->tip = std::string(200, 't');
  tray* tp = t.get();
  be().trays[tp->id] = std::move(t);
  ASSERT_TRUE(tp->SetImage(smallPNG(32), false).has_value());
  EXPECT_FALSE(tp->SetImage("not a png", false).has_value());
  EXPECT_NE(tp->icon, nullptr) << "the old icon stays";
  tp->add();
  EXPECT_TRUE(tp->added);
  // The field holds 128 characters including the closing NUL, so a tip of 200 is cut to 127.
  EXPECT_EQ(wcslen(tp->data(0).szTip), 127u);
  EXPECT_EQ(tp->Bounds().Width, 0) << "Wine has no icon rectangles";
  // The wParam carries the tray's id and the lParam the mouse message, which is how one window
  // serves several icons.
  SendMessageW(be().appHwnd(), kTrayCallback, tp->id, WM_LBUTTONUP);
  SendMessageW(be().appHwnd(), kTrayCallback, tp->id + 100, WM_LBUTTONUP);  // unknown id
  SendMessageW(be().appHwnd(), kTrayCallback, tp->id, WM_MOUSEMOVE);       // unknown message
  EXPECT_EQ(h.clicked, 1);
  SendMessageW(be().appHwnd(), kTrayCallback, tp->id, WM_RBUTTONUP);  // no menu: nothing shown
  EXPECT_EQ(h.right, 1);
  auto m = std::make_shared<platform::Menu>();
  m->Items = {item(31, "Quit")};
  tp->SetMenu(m);
  {
    // A right click with a menu set runs a menu loop inside SendMessageW, and Esc from the other
    // thread is what ends it.
    typist k([] { press(VK_ESCAPE); });
    SendMessageW(be().appHwnd(), kTrayCallback, tp->id, WM_RBUTTONUP);
  }
  EXPECT_EQ(h.right, 2);
  EXPECT_TRUE(be().menus.entries.empty()) << "the tray menu's owner is dropped";
  // Takes the tray out of the map that owned it, so |tp| must not be used after this call.
  tp->Destroy();
  EXPECT_FALSE(be().trays.contains(1));
  EXPECT_TRUE(be().trays.empty());
}

TEST(WinTaskbar, IconsButtonsAndTheJumpList) {
  menuEvents e;
  auto w = newWindow(opts(false), &e);
  const std::string png = smallPNG(64);
  ASSERT_TRUE(w->SetIcon(png).has_value());
  EXPECT_NE(w->icons[0], nullptr);
  EXPECT_NE(w->icons[1], nullptr);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(w->hwnd, WM_GETICON, ICON_SMALL, 0)), w->icons[0]);
  const HICON kept = w->icons[1];
  // A PNG's signature and first chunk take 33 bytes, so 30 bytes break off inside that chunk and
  // cannot be decoded.
  EXPECT_FALSE(w->SetIcon(png.substr(0, 30)).has_value());
  EXPECT_EQ(w->icons[1], kept) << "bad data keeps the icons";
  ASSERT_TRUE(w->SetIcon("").has_value());
  EXPECT_EQ(w->icons[0], nullptr);
  EXPECT_EQ(SendMessageW(w->hwnd, WM_GETICON, ICON_BIG, 0), 0);

  ASSERT_NE(taskbar(be()), nullptr) << "ITaskbarList3 with HrInit";
  w->progress = {"normal", 0.5};
  applyTaskbar(*w);
  w->SetSkipTaskbar(true);
  EXPECT_TRUE(w->skipTaskbar);
  // Asking for the state it already has must change nothing, so the single call below is enough to
  // undo both.
  w->SetSkipTaskbar(true);
  w->SetSkipTaskbar(false);
  EXPECT_FALSE(w->skipTaskbar);
  w->Close();
  const auto closed = w->SetIcon(png);
  ASSERT_FALSE(closed.has_value()) << "a closed window takes no icon";
  EXPECT_EQ(closed.error().Message(), platform::kWindowDestroyed);
  // The refused call must not leave icons on a closed window, as nothing would release them later.
  EXPECT_EQ(w->icons[0], nullptr);
  EXPECT_EQ(w->icons[1], nullptr);

  appController app(&be());
  const auto st = app.ClearRecentDocuments();
  ASSERT_FALSE(st.has_value());
  // The call fails in this environment, and the check is that the error text gives the HRESULT.
  EXPECT_NE(st.error().Message().find("failed (HRESULT"), std::string::npos) << st.error().Message();
}

}  // namespace
}  // namespace vesk::windows
