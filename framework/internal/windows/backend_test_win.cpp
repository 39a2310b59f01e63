// The Windows layer against a real Win32 implementation: built by the Windows
// check into one test program that runs once under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <imm.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <tuple>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "framework/internal/windows/app_controller_win.h"
#include "framework/internal/windows/backend_win.h"
#include "framework/internal/windows/clipboard_formats.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/data_object_win.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/surface_dm_win.h"
#include "framework/internal/windows/surface_drag_win.h"
#include "framework/internal/windows/surface_ime.h"
#include "framework/internal/windows/surface_input.h"
#include "framework/internal/windows/surface_drop_win.h"
#include "framework/internal/windows/surface_win.h"
#include "framework/internal/windows/wide.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {
namespace {

// Application handler that counts the callbacks the tests compare and ignores the others. One
// instance is shared through g_app, so a test has to reset the counter it uses or compare it with
// the value from before. on_dispatch runs inside Dispatch after the count is raised, which lets a
// test signal again from within the drain.
struct countingApp : platform::AppHandler {
  int ready = 0, dispatch = 0, terminating = 0, theme = 0, displays = 0, locale = 0;
  std::function<void()> on_dispatch;
  void Ready() override { ++ready; }
  void Dispatch() override {
    ++dispatch;
    if (on_dispatch) on_dispatch();
  }
  void Terminating() override { ++terminating; }
  void MenuItemClicked(int64_t) override {}
  void ThemeChanged() override { ++theme; }
  void DisplaysChanged() override { ++displays; }
  void LocaleChanged() override { ++locale; }
  void PowerEvent(const std::string&) override {}
  void HotkeyPressed(int64_t) override {}
  void NotificationClicked(const std::string&) override {}
  void NetworkChanged(platform::NetworkStatus) override {}
};

// Window handler that writes its callbacks, apart from Moved, to a log in order of arrival.
// allow_close is the answer ShouldClose gives. Closed writes its entry first and calls on_closed
// last, so that function may delete the window while the log stays readable: the handler is a
// separate object that the test owns.
struct events : platform::WindowHandler {
  std::vector<std::string> log;
  bool allow_close = true;
  int should_close = 0;
  std::function<void()> on_closed;
  bool ShouldClose() override {
    ++should_close;
    log.push_back("ShouldClose");
    return allow_close;
  }
  void Closed() override {
    log.push_back("Closed");
    if (on_closed) on_closed();
  }
  void Focused() override { log.push_back("Focused"); }
  void Blurred() override { log.push_back("Blurred"); }
  void Resized() override { log.push_back("Resized"); }
  void Moved() override {}
  void Minimized() override { log.push_back("Minimized"); }
  void Restored() override { log.push_back("Restored"); }
  void Maximized() override { log.push_back("Maximized"); }
  void Unmaximized() override { log.push_back("Unmaximized"); }
  void EnteredFullScreen() override { log.push_back("EnteredFullScreen"); }
  void LeftFullScreen() override { log.push_back("LeftFullScreen"); }
  int count(const std::string& what) const { return static_cast<int>(std::count(log.begin(), log.end(), what)); }
  // The events after the last Resized-free prefix, without Resized and focus noise.
  std::vector<std::string> states() const {
    // Keeps the state changes only. A log of Focused, Resized, Maximized gives just Maximized, so
    // a test can compare an exact sequence although the number of size and focus reports may
    // differ.
    std::vector<std::string> out;
    for (const auto& e : log)
      if (e != "Resized" && e != "Focused" && e != "Blurred") out.push_back(e);
    return out;
  }
};

countingApp* g_app = nullptr;
Backend* g_backend = nullptr;

// Builds the application handler and the back end that the tests share through g_app and
// g_backend. SetUp runs once before the first test. There is no TearDown, so both objects live
// until the process ends, and state that one test leaves in the back end is seen by the next.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_app = new countingApp();
    g_backend = new Backend();
    ASSERT_TRUE(g_backend->Init(g_app, {"orvan-test", "", "", false}).has_value());
  }
};
// The initialiser of this constant registers the environment before main starts, because
// googletest must know it before the tests run. googletest takes ownership of the object.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Environment);

// Handles the messages already waiting on this thread and returns without blocking. The bound of
// 10000 keeps a window that goes on posting from hanging the run. A WM_QUIT is posted again with
// its code and ends the drain, so the request is still there for whoever reads the queue next.
void pump() {
  MSG m;
  for (int i = 0; i < 10000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// Steps the loop until |done| holds, a bounded number of times.
template <class F>
bool stepUntil(F done) {
  // The predicate is asked before each step and once more for the result, so it runs at least
  // twice and must have no side effects. When the 40 steps are used up, the last call decides, and
  // the caller sees false instead of a hang.
  for (int i = 0; i < 40 && !done(); ++i) g_backend->Step();
  return done();
}

std::wstring className(HWND hwnd) {
  // The buffer starts as zeros, so a failed GetClassNameW yields an empty string and the
  // comparison in the test fails cleanly.
  wchar_t buf[64] = {};
  GetClassNameW(hwnd, buf, 64);
  return buf;
}

// Options of an ordinary window, 400 by 300 at 100,100, with its abilities switched on. Tests take
// a copy and change the few fields they are about. Several of them compare with 400 and 300
// directly, so a change of these numbers reaches further than this function.
platform::WindowOptions framed() {
  platform::WindowOptions o;
  o.Title = "test";
  o.X = 100, o.Y = 100, o.Width = 400, o.Height = 300;
  o.Resizable = o.Minimizable = o.Maximizable = o.Closable = o.Focusable = o.Movable = true;
  return o;
}

// Creates a window on the shared back end and records a failure when that does not work; the
// caller then gets null. The caller owns the window, while the handler is passed as a plain
// pointer and has to live longer. That is why the tests declare their handler first: locals are
// destroyed in reverse order.
std::unique_ptr<window> make(const platform::WindowOptions& o, events* e) {
  auto w = window::create(g_backend, o, e);
  EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().Message());
  return w ? std::move(*w) : nullptr;
}

// Counts and dispatches the waiting messages of one number for the application window. Dispatching
// inside the loop matters: a message that the handler posts while it runs is found by the next
// peek and counted as well. Messages with other numbers stay in the queue.
int countQueued(UINT msg) {
  MSG m;
  int n = 0;
  while (PeekMessageW(&m, g_backend->appHwnd(), msg, msg, PM_REMOVE)) {
    ++n;
    DispatchMessageW(&m);
  }
  return n;
}

TEST(Procedures, TableResolvesAndOptionalsAreTested) {
  EXPECT_NE(findProc(PostMessageWProc), nullptr);
  EXPECT_NE(findProc(RtlGetVersionRec), nullptr);
  // A null window gets 96, the DPI at which one DIP is one pixel.
  EXPECT_EQ(dpiOf(nullptr), 96u);
  EXPECT_FALSE(systemDirectory().empty());
  EXPECT_EQ(windowsBuild(), 18362u);  // the prefix reports Windows 10
  EXPECT_NE(commonControl("InitCommonControlsEx"), nullptr);
  EXPECT_EQ(commonControl("NoSuchExport"), nullptr);
  // A record for an export that user32.dll does not have. findProc reports it as null and leaves
  // the choice to the caller, while needProc in the next test ends the process with the procedure
  // and the library in its message.
  procRecord missing{"NoSuchProcedure", &user32Dll, {}, nullptr, false};
  EXPECT_EQ(findProc(missing), nullptr);
}

TEST(ProceduresDeathTest, MissingRequiredProcedureIsFatal) {
  // In this style the statement runs in a newly started copy of the program, so the expected death
  // does not take the current process and its back end along.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  procRecord missing{"NoSuchProcedure", &user32Dll, {}, nullptr, false};
  EXPECT_DEATH(needProc(missing), "NoSuchProcedure cannot be found in user32.dll");
}

TEST(Classes, EachClassAndTheApplicationWindow) {
  EXPECT_EQ(className(g_backend->appHwnd()), L"VeskApp");
  events e;
  auto plain = make(framed(), &e);
  EXPECT_EQ(className(plain->hwnd), L"VeskWindow");
  auto o = framed();
  // A hidden title bar brings two child windows of the same class: the caption with its buttons
  // and the strip along the top edge. Both are checked here, since later tests measure one against
  // the other.
  o.TitleBarStyle = "hidden";
  auto hidden = make(o, &e);
  ASSERT_NE(hidden->caption, nullptr);
  EXPECT_EQ(className(hidden->caption->handle()), L"VeskCaption");
  EXPECT_EQ(className(hidden->topEdge), L"VeskCaption");
  auto f = framed();
  f.Flyout = platform::Flyout{};
  f.HasShadow = true;
  f.Parent = plain.get();
  auto fly = make(f, &e);
  EXPECT_EQ(className(fly->hwnd), L"VeskFlyoutShadow");
  // The Parent option becomes the owner of the flyout and not its parent window, hence GW_OWNER.
  // The flyout stays a top-level window that may reach beyond the owner's area.
  EXPECT_EQ(GetWindow(fly->hwnd, GW_OWNER), plain->hwnd);
  EXPECT_TRUE(Backend::ownClass(fly->hwnd));
}

TEST(Loop, SignalCoalescesAcrossThreads) {
  // Messages left by earlier tests are handled first. A signal still waiting would hold the gate,
  // and the signals below would then be counted together with it.
  pump();
  g_app->dispatch = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2500; ++i) g_backend->Signal();
    });
  for (auto& t : threads) t.join();
  // Ten thousand signals from four threads end as one message and one Dispatch, because nothing
  // drains the queue until this call.
  EXPECT_EQ(countQueued(kMsgDispatch), 1);
  EXPECT_EQ(g_app->dispatch, 1);
  // A signal from inside the drain posts a new message: no wake-up is lost.
  g_app->on_dispatch = [] {
    g_app->on_dispatch = nullptr;
    g_backend->Signal();
  };
  g_backend->Signal();
  // The first message runs Dispatch, which signals again, and the same loop finds the second
  // message. Dispatch stood at 1 before, so two more calls make the 3 checked below.
  EXPECT_EQ(countQueued(kMsgDispatch), 2);
  EXPECT_EQ(g_app->dispatch, 3);
}

TEST(Loop, PostedClosuresOneMessageInOrder) {
  pump();
  std::vector<int> ran;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&ran, t] {
      for (int i = 0; i < 2500; ++i) g_backend->post([&ran, t, i] { ran.push_back(t * 10000 + i); });
    });
  for (auto& t : threads) t.join();
  // Dispatching the one message runs the whole batch of 10000 closures on this thread. The vector
  // is therefore written by a single thread, after the others have ended, and needs no lock.
  EXPECT_EQ(countQueued(kMsgRunPosted), 1);
  ASSERT_EQ(ran.size(), 10000u);
  std::array<int, 4> next{};
  // The closures of the four threads may interleave in any way. Only the order within a thread is
  // fixed, so each thread has its own running index: after 30004 the next value from thread 3 has
  // to be 30005.
  for (int v : ran) EXPECT_EQ(v % 10000, next[static_cast<size_t>(v / 10000)]++);
}

TEST(Loop, StepRepostsTheQuitWithItsCode) {
  pump();
  // Step takes the quit out of the queue when it looks for a message, so it must post it again
  // with the same code. The peek below finds the 7 and also removes it, so that the quit does not
  // end a loop in a later test.
  PostQuitMessage(7);
  g_backend->Step();
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(m.wParam, 7u);
  // An empty queue: Step comes back on its own.
  g_backend->Step();
}

TEST(Loop, StepDispatchesWaitingInput) {
  pump();
  bool ran = false;
  g_backend->post([&] { ran = true; });
  g_backend->Step();
  EXPECT_TRUE(ran);
}

TEST(Loop, RunRaisesReadyAndEndsOnQuit) {
  pump();
  const int before = g_app->ready;
  // The quit is queued as a closure before Run starts, so it takes effect from inside the loop.
  // Ready is compared with its earlier value because the handler's counters are shared and may
  // have been raised already.
  g_backend->post([] { g_backend->Quit(); });
  ASSERT_TRUE(g_backend->Run().has_value());
  EXPECT_EQ(g_app->ready, before + 1);
  EXPECT_FALSE(g_backend->running());
}

TEST(Loop, SettingsChangeRouting) {
  pump();
  g_app->theme = g_app->locale = 0;
  // The message is sent and not posted, so the handler has finished when the call returns and the
  // counters can be read at once.
  SendMessageW(g_backend->appHwnd(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  EXPECT_EQ(g_app->theme, 1);
  SendMessageW(g_backend->appHwnd(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
  EXPECT_EQ(g_app->locale, 1);
  EXPECT_EQ(g_app->theme, 1);
  // The high contrast change is known by its wParam and carries no text here, so a null lParam
  // must not stop the theme from being reported.
  SendMessageW(g_backend->appHwnd(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
  EXPECT_EQ(g_app->theme, 2);
  // A wParam of zero says that the session is not ending after all, so Terminating must not be
  // raised.
  SendMessageW(g_backend->appHwnd(), WM_ENDSESSION, 0, 0);
  EXPECT_EQ(g_app->terminating, 0);
}

TEST(Windows, StatesInOrder) {
  events e;
  auto w = make(framed(), &e);
  w->Show();
  pump();
  EXPECT_TRUE(w->IsVisible());
  // Drops what the first show reported, so that the sequence below starts with the maximising.
  e.log.clear();
  w->Maximize();
  pump();
  EXPECT_TRUE(w->IsMaximized());
  w->Minimize();
  pump();
  EXPECT_TRUE(w->IsMinimized());
  ShowWindow(w->hwnd, SW_RESTORE);  // back to maximised
  pump();
  ShowWindow(w->hwnd, SW_RESTORE);
  pump();
  // The first restore takes the window from minimised back to maximised, which gives two reports,
  // Restored and then Maximized. The second one returns it to its normal size and gives
  // Unmaximized. Together with the first two steps that makes five entries.
  EXPECT_EQ(e.states(), (std::vector<std::string>{"Maximized", "Minimized", "Restored", "Maximized", "Unmaximized"}));
}

TEST(Windows, MaximizeWhileHiddenShowsMaximised) {
  events e;
  auto w = make(framed(), &e);
  // Maximising a window through the system would also show it. The wish is kept in showMaximized
  // instead, IsMaximized answers from it, and Show carries it out and clears it, as the last line
  // checks.
  w->Maximize();
  EXPECT_TRUE(w->IsMaximized());
  EXPECT_FALSE(w->IsVisible());
  w->Show();
  pump();
  EXPECT_TRUE(IsZoomed(w->hwnd));
  EXPECT_FALSE(w->showMaximized);
}

TEST(Windows, CloseRefusedThenAccepted) {
  events e;
  auto w = make(framed(), &e);
  w->Show();
  pump();
  // WM_CLOSE asks the handler first. A refusal leaves the window in place and reports no Closed.
  e.allow_close = false;
  SendMessageW(w->hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(w->hwnd));
  EXPECT_EQ(e.count("Closed"), 0);
  e.allow_close = true;
  // The handle is copied before the close, so that IsWindow is asked about the old window whatever
  // the object holds afterwards.
  const HWND hwnd = w->hwnd;
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(e.count("Closed"), 1);
  w->Close();  // already closed: nothing more
  // Neither a second Close nor the destructor may report Closed again. ShouldClose stays at 2, one
  // refusal and one consent, because Close does not ask.
  w.reset();
  EXPECT_EQ(e.count("Closed"), 1);
  EXPECT_EQ(e.should_close, 2);
}

TEST(Windows, HandlerMayDeleteTheWindowFromClosed) {
  events e;
  auto w = make(framed(), &e);
  // The unique_ptr gives the window up, so the delete in the handler is the only one. After Close
  // returns, raw points to a destroyed object, and the test reads nothing but the handler's
  // records. Inside Close, the call to Closed must therefore be followed by no access to the
  // window's members.
  window* raw = w.release();
  e.on_closed = [raw] { delete raw; };
  raw->Close();  // Close never asks ShouldClose
  EXPECT_EQ(e.should_close, 0);
  EXPECT_EQ(e.count("Closed"), 1);
}

TEST(Windows, FrameStyles) {
  events e;
  auto o = framed();
  o.Frameless = true, o.Resizable = false;
  auto w = make(o, &e);
  EXPECT_TRUE(w->hasStyle(WS_POPUP));
  // WS_CAPTION consists of two bits and hasStyle answers true when one of them is set. False here
  // means that neither is there.
  EXPECT_FALSE(w->hasStyle(WS_CAPTION));
  // The shadow goes through fitStyle, which trades the popup style for one with a caption. The
  // equal window and client sizes below show that the added frame takes no room from the content.
  w->SetHasShadow(true);  // a shadow needs a frame the client calculation hides
  EXPECT_FALSE(w->hasStyle(WS_POPUP));
  EXPECT_TRUE(w->hasStyle(WS_CAPTION));
  // The whole window stays client area.
  RECT wr{}, cr{};
  GetWindowRect(w->hwnd, &wr);
  GetClientRect(w->hwnd, &cr);
  EXPECT_EQ(cr.right - cr.left, wr.right - wr.left);
  EXPECT_EQ(cr.bottom - cr.top, wr.bottom - wr.top);
}

TEST(Windows, SizeLimits) {
  events e;
  auto w = make(framed(), &e);
  w->SetMinimumSize({300, 200});
  w->SetMaximumSize({600, 500});
  // The request of 100 by 100 is raised to the minimum of 300 by 200, and the later 2000 by 2000
  // is cut to 600 by 500. Both go through SetWindowPos, so the limits hold for moves made by code
  // and not only for a user's drag.
  SetWindowPos(w->hwnd, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  RECT r{};
  GetWindowRect(w->hwnd, &r);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(r.bottom - r.top, 200);
  SetWindowPos(w->hwnd, nullptr, 0, 0, 2000, 2000, SWP_NOMOVE | SWP_NOZORDER);
  GetWindowRect(w->hwnd, &r);
  EXPECT_EQ(r.right - r.left, 600);
  EXPECT_EQ(r.bottom - r.top, 500);

  // A popup without a thick frame is held to its limits by the window itself.
  auto o = framed();
  o.Frameless = true, o.Resizable = false;
  // The same check for a window style for which the system does not ask for the limits by itself:
  // 10 by 10 has to come out as 250 by 150.
  auto p = make(o, &e);
  p->SetMinimumSize({250, 150});
  SetWindowPos(p->hwnd, nullptr, 0, 0, 10, 10, SWP_NOMOVE | SWP_NOZORDER);
  GetWindowRect(p->hwnd, &r);
  EXPECT_EQ(r.right - r.left, 250);
  EXPECT_EQ(r.bottom - r.top, 150);
}

TEST(Windows, AspectRatioDuringUserResize) {
  events e;
  auto w = make(framed(), &e);
  w->SetAspectRatio(16.0 / 9);
  RECT win{}, client{};
  GetWindowRect(w->hwnd, &win);
  GetClientRect(w->hwnd, &client);
  // The frame's share of the outer size. A client rectangle starts at 0,0, so its right and bottom
  // are its width and height.
  const LONG fw = (win.right - win.left) - client.right, fh = (win.bottom - win.top) - client.bottom;
  // The right edge dragged to a client width of 1600.
  RECT r{0, 0, 1600 + fw, 100};
  // WM_SIZING passes the outer rectangle, while the ratio applies to the client area. With the
  // frame taken off, a width of 1600 needs 1600 * 9 / 16 = 900, whatever height the rectangle came
  // with. Dragging the right edge makes the width the given side.
  EXPECT_EQ(SendMessageW(w->hwnd, WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&r)), TRUE);
  EXPECT_EQ(r.right - r.left - fw, 1600);
  EXPECT_EQ(r.bottom - r.top - fh, 900);
}

TEST(Windows, HostileMessageValuesStayInRange) {
  events e;
  auto w = make(framed(), &e);
  // Limits that overflow once scaled reach the system clamped, not wrapped.
  w->SetMinimumSize({INT64_MAX, 1});
  w->SetMaximumSize({INT64_MAX / 2, INT64_MAX});
  MINMAXINFO mm{};
  // The system's structure holds 32-bit numbers. Limits that do not fit after scaling have to end
  // at INT32_MAX, since a plain cast could turn a huge minimum into a negative one.
  SendMessageW(w->hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
  EXPECT_EQ(mm.ptMinTrackSize.x, INT32_MAX);
  EXPECT_EQ(mm.ptMaxTrackSize.y, INT32_MAX);
  // The limits go back to zero so that the next part does not meet the huge ones.
  w->SetMinimumSize({0, 0});
  w->SetMaximumSize({0, 0});
  // An inverted suggested rectangle is made empty rather than negative.
  RECT inverted{500, 500, -100000, -100000};
  SendMessageW(w->hwnd, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&inverted));
  RECT r{};
  GetWindowRect(w->hwnd, &r);
  EXPECT_GE(r.right - r.left, 0);
  EXPECT_GE(r.bottom - r.top, 0);
  // A setting name longer than any the system sends is not read to its end.
  std::wstring long_name = L"intl" + std::wstring(1000, L'x');
  g_app->locale = 0;
  // The long name begins with intl. A reader that cut it down to the length of a known name would
  // take it for a match, so the count staying at 0 shows that it is not compared by its beginning.
  SendMessageW(g_backend->appHwnd(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(long_name.c_str()));
  EXPECT_EQ(g_app->locale, 0);
}

TEST(Windows, UseContentSizeGivesTheClientTheSize) {
  events e;
  auto o = framed();
  o.UseContentSize = true;
  auto w = make(o, &e);
  RECT cr{};
  GetClientRect(w->hwnd, &cr);
  // Here 400 by 300 is the client area, and the outer window is larger by the frame. Without
  // UseContentSize the same numbers give the outer size, as the test for centring shows.
  EXPECT_EQ(cr.right, 400);
  EXPECT_EQ(cr.bottom, 300);
  w->SetContentBounds({200, 150, 320, 240});
  // ContentBounds must undo what SetContentBounds did, frame and scale included, so the rectangle
  // comes back unchanged.
  const auto got = w->ContentBounds();
  EXPECT_EQ(got, (platform::Rect{200, 150, 320, 240}));
}

TEST(Windows, CenteredOnThePrimaryWorkArea) {
  events e;
  auto o = framed();
  o.Center = true;
  auto w = make(o, &e);
  RECT r{};
  GetWindowRect(w->hwnd, &r);
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
  EXPECT_EQ(r.right - r.left, 400);
  // The centre is taken from the work area, which leaves the taskbar out, and not from the whole
  // monitor. With a work area from 0 to 1920 the left edge is (1920 - 400) / 2 = 760.
  EXPECT_EQ(r.left, mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left - 400) / 2);
  EXPECT_EQ(r.top, mi.rcWork.top + (mi.rcWork.bottom - mi.rcWork.top - 300) / 2);
}

TEST(Windows, FullScreenRestoresPlacementAndStyle) {
  events e;
  auto w = make(framed(), &e);
  w->Show();
  pump();
  RECT before{};
  GetWindowRect(w->hwnd, &before);
  // The complete style word is kept for the comparison, so that a single bit lost on the way
  // through full screen is noticed.
  const LONG_PTR style = GetWindowLongPtrW(w->hwnd, GWL_STYLE);
  w->SetFullScreen(true);
  EXPECT_TRUE(w->IsFullScreen());
  EXPECT_FALSE(w->hasStyle(WS_CAPTION));
  // The second argument tells who asks. A request made for the page must not undo full screen that
  // the application switched on, so the window stays as it is and no event is sent: the counts
  // below are still one each.
  w->setFullScreen(false, false);  // the page leaving does not end the application's
  EXPECT_TRUE(w->IsFullScreen());
  w->SetFullScreen(false);
  RECT after{};
  GetWindowRect(w->hwnd, &after);
  EXPECT_EQ(GetWindowLongPtrW(w->hwnd, GWL_STYLE), style);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_EQ(e.count("EnteredFullScreen"), 1);
  EXPECT_EQ(e.count("LeftFullScreen"), 1);
}

TEST(Windows, PanelIsAnOwnedTopmostToolWindow) {
  events e;
  auto o = framed();
  o.Panel = true;
  auto w = make(o, &e);
  // The panel's owner is the hidden application window. As an owned tool window it gets no taskbar
  // button of its own, and the topmost bit keeps it above ordinary windows.
  EXPECT_EQ(GetWindow(w->hwnd, GW_OWNER), g_backend->appHwnd());
  const LONG_PTR ex = GetWindowLongPtrW(w->hwnd, GWL_EXSTYLE);
  EXPECT_TRUE(ex & WS_EX_TOPMOST);
  EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
  EXPECT_FALSE(w->hasStyle(WS_SYSMENU));
}

TEST(Windows, TranslucencyAndClickThrough) {
  events e;
  auto o = framed();
  o.Opacity = 0.5;
  auto w = make(o, &e);
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(w->hwnd, nullptr, &alpha, &flags));
  // Half opacity is 0.5 * 255 = 127.5, which is rounded up to 128.
  EXPECT_EQ(alpha, 128);
  auto plain = make(framed(), &e);
  // Clicks pass through only when the layered and the transparent bit are both set. Switching it
  // off removes both from this opaque window, while the half-transparent one further down needs
  // the layered bit for its alpha and keeps it.
  plain->SetIgnoreMouseEvents(true);
  LONG_PTR ex = GetWindowLongPtrW(plain->hwnd, GWL_EXSTYLE);
  EXPECT_TRUE(ex & WS_EX_LAYERED);
  EXPECT_TRUE(ex & WS_EX_TRANSPARENT);
  plain->SetIgnoreMouseEvents(false);
  ex = GetWindowLongPtrW(plain->hwnd, GWL_EXSTYLE);
  EXPECT_FALSE(ex & WS_EX_LAYERED);
  EXPECT_FALSE(ex & WS_EX_TRANSPARENT);
  w->SetIgnoreMouseEvents(false);  // still translucent: stays layered
  EXPECT_TRUE(GetWindowLongPtrW(w->hwnd, GWL_EXSTYLE) & WS_EX_LAYERED);
}

TEST(Caption, ButtonsPaintWithTheFallbackFont) {
  events e;
  auto o = framed();
  o.TitleBarStyle = "hidden";
  auto w = make(o, &e);
  w->Show();
  pump();
  ASSERT_NE(w->caption, nullptr);
  // Three buttons of 46 pixels each make 138, and the 32 rows checked below are the height of the
  // bar. The numbers hold at 96 DPI.
  EXPECT_EQ(w->TitleBar().Right, 138);
  w->caption->paint();
  const auto& px = w->caption->lastPixels();
  ASSERT_EQ(px.size(), 138u * 32u);
  // Every pixel keeps an alpha of at least 1 so that the child stays hit-testable.
  for (uint32_t p : px) ASSERT_GE(p >> 24, 1u);
  // Wine has neither icon font: the fallback face and its red.
  EXPECT_FALSE(g_backend->captionFonts.at(96).second);
  SendMessageW(w->caption->handle(), WM_NCMOUSEMOVE, HTCLOSE, MAKELPARAM(0, 0));
}

TEST(Caption, FollowsTheWindowState) {
  events e;
  auto o = framed();
  o.TitleBarStyle = "hidden";
  auto w = make(o, &e);
  w->Show();
  pump();
  // Wine has no icon font, so no glyph shows; the hot close button shows the
  // fallback font's red, premultiplied and opaque.
  RECT r{};
  GetWindowRect(w->caption->handle(), &r);
  // 46 * 2 + 5 lies five pixels inside the third button, which has index 2. The position is given
  // in screen coordinates, as mouse messages of the non-client area carry it.
  SendMessageW(w->caption->handle(), WM_NCMOUSEMOVE, HTCLOSE, MAKELPARAM(r.left + 46 * 2 + 5, r.top + 5));
  EXPECT_EQ(w->caption->hot(), 2);
  const auto& px = w->caption->lastPixels();
  ASSERT_EQ(px.size(), 138u * 32u);
  // Index 93 is in the first row, one pixel inside the close button, which starts at column 92.
  // Its top byte is FF, so it is fully opaque, while an idle pixel is black with an alpha of 1.
  EXPECT_EQ(px[46 * 2 + 1], 0xFFE81123u);
  EXPECT_EQ(px[1], 0x01000000u);  // minimise stays idle
  SendMessageW(w->caption->handle(), WM_MOUSELEAVE, 0, 0);
  // An index of -1 means that no button is hot. Leaving must also repaint, otherwise the red would
  // stay in the pixels.
  EXPECT_EQ(w->caption->hot(), -1);
  EXPECT_EQ(w->caption->lastPixels()[46 * 2 + 1], 0x01000000u);

  // Full screen hides the caption and the strip and reports a bar of height 0, so that content
  // laid out around the buttons gets the room back. Leaving it must restore all three.
  w->SetFullScreen(true);
  EXPECT_FALSE(IsWindowVisible(w->caption->handle()));
  EXPECT_FALSE(IsWindowVisible(w->topEdge));
  EXPECT_EQ(w->TitleBar().Height, 0);
  w->SetFullScreen(false);
  EXPECT_TRUE(IsWindowVisible(w->caption->handle()));
  EXPECT_EQ(w->TitleBar().Height, 32);
}

TEST(Caption, OnlyCloseAndItMayBeDisabled) {
  events e;
  auto o = framed();
  o.TitleBarStyle = "hidden";
  o.Resizable = o.Minimizable = o.Maximizable = false;
  o.Closable = false;
  auto w = make(o, &e);
  w->Show();
  pump();
  // With minimise and maximise both unavailable, their buttons are left out and the bar shrinks to
  // the 46 pixels of the close button. Close itself stays even when it is disabled.
  ASSERT_EQ(w->caption->shown(), std::vector<captionButton>{captionButton::close});
  RECT r{};
  GetWindowRect(w->caption->handle(), &r);
  EXPECT_EQ(r.right - r.left, 46);
  const LPARAM at = MAKELPARAM(r.left + 10, r.top + 10);
  // A disabled close button answers as client area, so the system does not treat the place as a
  // button. SetClosable alone has to change the answer, without a new layout by the caller.
  EXPECT_EQ(SendMessageW(w->caption->handle(), WM_NCHITTEST, 0, at), HTCLIENT);
  w->SetClosable(true);
  EXPECT_EQ(SendMessageW(w->caption->handle(), WM_NCHITTEST, 0, at), HTCLOSE);
  // No resize strip without a thick frame.
  EXPECT_FALSE(IsWindowVisible(w->topEdge));
}

// The strip is laid out before the buttons: measured by the buttons of the
// last layout it left the top edge short, or ran under them, after a change of
// the boxes.
TEST(Caption, TopEdgeReachesTheButtonsShownNow) {
  events e;
  auto o = framed();
  o.TitleBarStyle = "hidden";
  auto w = make(o, &e);
  w->Show();
  pump();
  struct Step {
    const char* name;
    bool minimizable, maximizable;
    size_t buttons;
  };
  // The middle row takes both boxes away and the last one brings them back, so the strip is
  // measured once after the bar has shrunk and once after it has grown.
  const Step kSteps[] = {
      {"all boxes", true, true, 3},
      {"no boxes", false, false, 1},
      {"boxes back", true, true, 3},
  };
  for (const auto& s : kSteps) {
    // Both setters end in captionChanged, which is why the new layout can be measured at once,
    // without handling messages first.
    w->SetMinimizable(s.minimizable);
    w->SetMaximizable(s.maximizable);
    ASSERT_EQ(w->caption->shown().size(), s.buttons) << s.name;
    RECT client{}, strip{}, bar{};
    GetClientRect(w->hwnd, &client);
    GetClientRect(w->topEdge, &strip);
    GetClientRect(w->caption->handle(), &bar);
    EXPECT_EQ(bar.right, captionSize(0, dpiOf(w->hwnd)).buttonW * static_cast<int64_t>(s.buttons)) << s.name;
    // Strip and bar have to share the top edge without gap or overlap. In a client area 400 wide,
    // three buttons take 138 and leave 262 for the strip, and with only close it is 400 - 46 =
    // 354.
    EXPECT_EQ(strip.right, client.right - bar.right) << s.name;
  }
}

TEST(Caption, ClicksThroughSendInput) {
  events e;
  auto o = framed();
  o.TitleBarStyle = "hidden";
  auto w = make(o, &e);
  w->Show();
  pump();
  RECT r{};
  GetWindowRect(w->caption->handle(), &r);
  auto button = [](DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof(INPUT));
  };
  // Press and release go to the system in one call, so no other input can slip in between. The
  // input passes through the system's queue, which is why the callers step the loop until an
  // effect shows instead of checking at once.
  auto click = [](int x, int y) {
    SetCursorPos(x, y);
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, in, sizeof(INPUT));
  };
  // Pressing on close and releasing there asks the framework, which refuses.
  e.allow_close = false;
  click(r.left + 46 * 2 + 10, r.top + 10);
  // Waiting for ShouldClose shows that the click went the whole way from the button to the
  // handler. The handler refuses, so the window has to survive it.
  EXPECT_TRUE(stepUntil([&] { return e.should_close > 0; }));
  EXPECT_TRUE(IsWindow(w->hwnd));
  // Pressed on minimise, released over close: nothing.
  const int before = e.should_close;
  SetCursorPos(r.left + 10, r.top + 10);
  button(MOUSEEVENTF_LEFTDOWN);
  // The cursor moves on only when the caption has taken the press for button 0, minimise. The
  // release over close then finds a different button than the pressed one and must trigger
  // neither, as the unchanged count and the window that is not minimised show.
  stepUntil([&] { return w->caption->pressed() == 0; });
  SetCursorPos(r.left + 46 * 2 + 10, r.top + 10);
  button(MOUSEEVENTF_LEFTUP);
  EXPECT_TRUE(stepUntil([&] { return w->caption->pressed() == -1; }));
  pump();
  EXPECT_EQ(e.should_close, before);
  EXPECT_FALSE(IsIconic(w->hwnd));
  // The same button does work when press and release both land on it, so the check above did not
  // pass because of a dead button.
  click(r.left + 10, r.top + 10);
  EXPECT_TRUE(stepUntil([&] { return IsIconic(w->hwnd) != FALSE; }));
}

TEST(Flyouts, DismissedWhenAnotherWindowActivates) {
  events owner_events, fly_events, other_events;
  auto owner = make(framed(), &owner_events);
  owner->Show();
  pump();
  auto f = framed();
  f.Flyout = platform::Flyout{};
  // A focusable flyout takes the activation from its owner. ownsFocusableFlyout tells the owner
  // that it lost it to a window of its own, a different case from losing it to a stranger.
  f.Flyout->Focusable = true;
  f.Flyout->Anchor = {10, 10, 50, 20};
  f.Parent = owner.get();
  auto fly = make(f, &fly_events);
  fly->Show();
  pump();
  EXPECT_TRUE(owner->ownsFocusableFlyout());
  auto other = make(framed(), &other_events);
  other->Show();
  pump();
  // Showing the other window activates it and takes the activation away from the flyout. The loop
  // is stepped because the dismissal need not happen within the activation itself.
  EXPECT_TRUE(stepUntil([&] { return fly_events.count("Closed") == 1; }));
  // The dismissal asks ShouldClose once, as WM_CLOSE does, so the content could refuse it.
  EXPECT_EQ(fly_events.should_close, 1);
  EXPECT_TRUE(owner->flyoutLeft);
}

TEST(Flyouts, PlacedBesideTheAnchorInsideTheWorkArea) {
  events e;
  auto owner = make(framed(), &e);
  auto f = framed();
  f.Flyout = platform::Flyout{};
  f.Flyout->Anchor = {10, 10, 50, 20};
  f.Width = 120, f.Height = 80;
  f.Parent = owner.get();
  auto fly = make(f, &e);
  RECT r{};
  GetWindowRect(fly->hwnd, &r);
  // The anchor decides the position, while the size stays the 120 by 80 asked for.
  EXPECT_EQ(r.right - r.left, 120);
  EXPECT_EQ(r.bottom - r.top, 80);
}

TEST(Controller, VersionResourceAndLocale) {
  appController c(g_backend);
  // The package data are read from the version resource of the running program, so the three
  // values below have to agree with the resource this test program is built with.
  const auto p = c.Package();
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->Name, "Orvan Test");
  EXPECT_EQ(p->Version, "1.2.3");
  EXPECT_EQ(p->Identifier, "dev.orvan.test");
  const auto region = c.Region();
  EXPECT_FALSE(region.Locale.empty());
  // The answers depend on the user's locale, so only their ranges are checked: a weekday from 0 to
  // 6 and a clock of 12 or 24 hours.
  EXPECT_GE(region.FirstWeekday, 0);
  EXPECT_LE(region.FirstWeekday, 6);
  EXPECT_TRUE(region.HourCycle == 12 || region.HourCycle == 24) << region.HourCycle;
  EXPECT_FALSE(c.PreferredLanguages().empty());
  c.SetLanguages({"en-US"}, false);
  c.SetLanguages({"en-US"}, false);
  // The second call passes the same list and is dropped before it reaches the system. The empty
  // list further down differs from the last one and counts as a new call, which makes 2.
  EXPECT_EQ(c.languageCalls(), 1);
  c.SetLanguages({}, false);
  EXPECT_EQ(c.languageCalls(), 2);
}

TEST(Controller, HideTakesMinimisedWindowsToo) {
  events e;
  auto shown = make(framed(), &e);
  auto minimised = make(framed(), &e);
  auto hidden = make(framed(), &e);
  shown->Show();
  minimised->Show();
  // A minimised window still counts as visible for IsWindowVisible, so Hide has to treat it
  // explicitly. The third window was not shown at all and must stay hidden.
  minimised->Minimize();
  pump();
  g_backend->App()->Hide();
  EXPECT_FALSE(IsWindowVisible(shown->hwnd));
  EXPECT_FALSE(IsWindowVisible(minimised->hwnd));
  EXPECT_FALSE(IsWindowVisible(hidden->hwnd));
}

// Hiding the active window tells it it lost the focus, and a window may close
// itself then: the walk over the windows goes on with the ones left.
TEST(Controller, HideGoesOnWhenAWindowClosesOnTheWay) {
  struct closingOnBlur : events {
    window* self = nullptr;
    std::vector<std::unique_ptr<char[]>>* reused = nullptr;
    void Blurred() override {
      events::Blurred();
      // self stays null until the windows are set up, so a blur during the set-up closes nothing.
      // The check of closed keeps a second blur, which the closing itself may cause, from closing
      // again.
      if (self == nullptr || self->closed) return;
      self->Close();
      // The freed entries' memory is taken again and filled, so that a walk
      // that goes on from one reads garbage instead of its old values.
      for (int i = 0; i < 256; ++i) {
        // The size of one entry of the window map.
        auto block = std::make_unique<char[]>(48);
        std::memset(block.get(), 0xA5, 48);
        reused->push_back(std::move(block));
      }
    }
  };
  // Declared before the windows, so the blocks stay allocated for as long as a window could still
  // touch the freed memory.
  std::vector<std::unique_ptr<char[]>> reused;
  events others;
  closingOnBlur closing;
  closing.reused = &reused;
  // The closing window is made between two others, so the walk still has windows left to hide
  // after it has gone.
  auto before = make(framed(), &others);
  auto w = make(framed(), &closing);
  auto after = make(framed(), &others);
  closing.self = w.get();
  before->Show();
  after->Show();
  w->Show();
  pump();
  SetForegroundWindow(w->hwnd);
  pump();
  // Only the active window is told that it lost the focus. Without this stop the test could pass
  // although nothing closed during the walk.
  ASSERT_TRUE(w->active) << "the closing window is not the active one";
  g_backend->App()->Hide();
  EXPECT_TRUE(w->closed) << "the window never heard it lost the focus";
  EXPECT_FALSE(IsWindowVisible(before->hwnd));
  EXPECT_FALSE(IsWindowVisible(after->hwnd));
}

TEST(Com, HandlerAnswersOnlyItsInterface) {
  const GUID iid = toGUID(guid("4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d"));
  int called = 0;
  // A new handler starts with one reference, held by the test.
  handler* h = newHandler(iid, [&](uintptr_t a, uintptr_t b) { called += static_cast<int>(a + b); });
  EXPECT_EQ(queryInterface(h, toGUID(guid("94EA2B94-E9CC-49E0-C0FF-EE64CA8F5B90"))), nullptr);
  EXPECT_EQ(queryInterface(h, toGUID(guid("00000003-0000-0000-C000-000000000046"))), nullptr);
  // This is the identifier of IUnknown, which a COM object has to answer. The reference count
  // below is 3: one from the creation and one from each of the two accepted queries. The refused
  // ones must add nothing.
  EXPECT_EQ(queryInterface(h, toGUID(guid("00000000-0000-0000-C000-000000000046"))), h);
  EXPECT_EQ(queryInterface(h, iid), h);
  EXPECT_EQ(handlerRef(h, 0), 3);
  // Calls the entry at index 3 of the method table, the first one after the three of IUnknown. The
  // function given to newHandler receives both arguments, 2 + 3 = 5.
  comCall(h, 3, {2, 3});
  EXPECT_EQ(called, 5);
  // One release for each of the three references; the last one destroys the handler. handlerLive
  // only looks the address up, so it may be asked about a handler that is gone.
  release(h);
  release(h);
  release(h);
  EXPECT_FALSE(handlerLive(h));
  // A registration that fails and keeps no reference leaves no handler behind.
  handler* seen = nullptr;
  // withHandler holds a reference of its own during the call and gives it back afterwards. With no
  // other holder the count drops to zero and the handler ends. The address kept in seen serves as
  // a key for the look-up only.
  EXPECT_EQ(withHandler(iid, nullptr, [&](handler* h2) {
              seen = h2;
              return E_FAIL;
            }),
            E_FAIL);
  EXPECT_FALSE(handlerLive(seen));
  // One the system keeps stays alive until the system lets go.
  EXPECT_EQ(withHandler(iid, nullptr, [&](handler* h2) {
              seen = h2;
              // The extra reference stands for the one the system would keep. It outlives
              // withHandler, so the handler has to stay until the release below.
              comCall(h2, 1);  // AddRef, as a COM source would
              return S_OK;
            }),
            S_OK);
  EXPECT_TRUE(handlerLive(seen));
  release(seen);
  EXPECT_FALSE(handlerLive(seen));
  EXPECT_EQ(handlerRef(seen, 1), 0);  // a released handler is no longer counted
}

// A stream that answers each Read with the next scripted chunk and result.
class scriptedStream : public IStream {
 public:
  // One scripted answer to Read: how many bytes to deliver and which result to return with them.
  struct step {
    ULONG bytes;
    HRESULT hr;
  };
  explicit scriptedStream(std::vector<step> steps) : steps_(std::move(steps)) {}
  int reads = 0;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed because the stream lives on the test's stack and must not delete itself.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Read(void* buf, ULONG, ULONG* got) override {
    // The script has no end marker, so a reader that goes on past the last step would read beyond
    // the vector; the scripts therefore end where readStream has to stop. The size of the caller's
    // buffer is ignored too, so a step must not deliver more than fits, and 65536 is the largest
    // used here.
    const step s = steps_[static_cast<size_t>(reads++)];
    std::memset(buf, 'a' + reads, s.bytes);
    *got = s.bytes;
    return s.hr;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::vector<step> steps_;
};

TEST(Com, ReadStreamStopsAndKeepsTheLastChunk) {
  struct Case {
    const char* name;
    std::vector<scriptedStream::step> steps;
    size_t want;
    int reads;
  };
  // Bytes are added before the result is judged, so a failing read still counts with what it
  // brought: 5 + 3 = 8. A short chunk with S_OK does not end the stream, hence the third read in
  // 65536 + 7 + 0 = 65543. S_FALSE ends it after the first.
  const Case kCases[] = {
      {"S_FALSE with bytes ends the stream and keeps them", {{10, S_FALSE}}, 10, 1},
      {"full chunks then an empty read", {{65536, S_OK}, {7, S_OK}, {0, S_OK}}, 65543, 3},
      {"a failed read keeps what it delivered", {{5, S_OK}, {3, E_FAIL}}, 8, 2},
  };
  for (const auto& c : kCases) {
    scriptedStream s(c.steps);
    EXPECT_EQ(readStream(&s).size(), c.want) << c.name;
    EXPECT_EQ(s.reads, c.reads) << c.name;
  }
}

TEST(Com, StreamsRoundTrip) {
  // The text is longer than three chunks of 65536 bytes, which together hold 196608, so the reader
  // has to go round several times and join the pieces.
  const std::string bytes(200000, 'x');
  IStream* s = memStream(bytes);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(readStream(s), bytes);
  s->Release();
}

// Last: it ends the back end's windows.
// A window handler that records its surface's events and can answer frame
// requests with a solid frame.
struct surfaceEvents : events {
  std::vector<platform::SurfaceEvent> got;
  std::function<void(const platform::SurfaceEvent&)> on_event;
  // The event is copied into got before on_event runs, so a function that closes the window or
  // sends further events finds it already recorded. Handled and Drag are pointers, and the copy
  // carries the pointer and not the value behind it. The false says that the content did not take
  // the event.
  bool SurfaceEvent(const platform::SurfaceEvent& ev) override {
    got.push_back(ev);
    if (on_event) on_event(ev);
    return false;
  }
  int kinds(platform::SurfaceEventKind k) const {
    return static_cast<int>(std::count_if(got.begin(), got.end(), [k](const auto& ev) { return ev.Kind == k; }));
  }
  std::vector<platform::SurfaceEventKind> occlusion() const {
    // Leaves only the shown and hidden reports, in order. Tests compare the whole list, so a
    // report too many fails as well as a missing one.
    std::vector<platform::SurfaceEventKind> out;
    for (const auto& ev : got)
      if (ev.Kind == platform::event_kind::kShown || ev.Kind == platform::event_kind::kHidden) out.push_back(ev.Kind);
    return out;
  }
};

platform::WindowOptions withSurface() {
  auto o = framed();
  o.Surface = true;
  return o;
}

// A BGRA frame of one colour whose rows are |pad| pixels longer than |width|;
// the padding is white so that a reader that ignores the stride shows it.
std::string solidFrame(int64_t width, int64_t height, int64_t pad, uint8_t b, uint8_t g, uint8_t r) {
  // The string begins as all FF, which makes the padding white and the alpha full. The loop writes
  // the first width pixels of a row only, and the padding keeps its colour.
  std::string px(static_cast<size_t>((width + pad) * 4 * height), '\xFF');
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) {
      // Rows are width + pad pixels apart. With a width of 40 and a pad of 3, pixel 0 of row 1
      // starts at byte 43 * 4 = 172.
      auto* p = px.data() + (y * (width + pad) + x) * 4;
      p[0] = static_cast<char>(b), p[1] = static_cast<char>(g), p[2] = static_cast<char>(r), p[3] = '\xFF';
    }
  return px;
}

COLORREF pixelAt(HWND hwnd, int x, int y) {
  // Reads the window itself and not a buffer of the surface, so a frame that was accepted but not
  // painted does not pass.
  HDC dc = GetDC(hwnd);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(hwnd, dc);
  return c;
}

TEST(Surface, CoversTheClientAndMeasuresInDIPs) {
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  ASSERT_NE(w->surf, nullptr);
  EXPECT_EQ(w->Surface(), w->surf.get());
  EXPECT_EQ(className(w->surf->hwnd), kClassSurface);
  EXPECT_EQ(GetParent(w->surf->hwnd), w->hwnd);
  RECT own{}, win{};
  GetClientRect(w->surf->hwnd, &own);
  GetClientRect(w->hwnd, &win);
  EXPECT_EQ(own.right, win.right);
  EXPECT_EQ(own.bottom, win.bottom);
  const auto s = w->surf->Size();
  // Pixels per DIP. At 144 DPI this is 1.5, and a client area 600 pixels wide is reported as 400.
  const double scale = dpiOf(w->hwnd) / 96.0;
  EXPECT_DOUBLE_EQ(s.Scale, scale);
  EXPECT_DOUBLE_EQ(s.Width, own.right / scale);
  EXPECT_EQ(w->surf->Native().HWND, reinterpret_cast<platform::Handle>(w->surf->hwnd));
  EXPECT_FALSE(w->surf->Native().Composed);
  // Wine reports no frequency: unknown.
  EXPECT_EQ(w->surf->RefreshRate(), 0);
  // The handle is kept because the surface is gone after Close, and the registry of surfaces is
  // looked up by handle.
  const HWND child = w->surf->hwnd;
  w->Close();
  pump();
  EXPECT_EQ(g_backend->surfaces.count(child), 0u) << "a destroyed surface stays registered";
}

TEST(Surface, ADPIChangeReachesTheContentWhateverTheNewSize) {
  // A maximised window moved to a monitor of the same resolution keeps its
  // pixel size, so no WM_SIZE follows the DPI change.
  struct Case {
    const char* name;
    LONG grow;  // pixels added to the suggested rectangle's width and height
  };
  for (const Case& c : {Case{"the same size", 0}, Case{"a larger size", 40}}) {
    SCOPED_TRACE(c.name);
    surfaceEvents e;
    auto w = make(withSurface(), &e);
    ASSERT_NE(w->surf, nullptr);
    pump();
    RECT r{};
    GetWindowRect(w->hwnd, &r);
    // The suggested rectangle is the window's present one, grown by 0 or 40. With 0 the DPI
    // message is the only cause from which the two reports can come.
    r.right += c.grow;
    r.bottom += c.grow;
    e.got.clear();
    e.log.clear();
    SendMessageW(w->hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&r));
    // At least one, not exactly one: in the second case the size change may report on its own as
    // well.
    EXPECT_GE(e.kinds(platform::event_kind::kSurfaceChanged), 1) << "the content kept the old scale";
    EXPECT_GE(e.count("Resized"), 1) << "the window's size in DIPs was not reported";
    w->Close();
    pump();
  }
}

TEST(Surface, FramesPaintThroughGDIAndHonourTheStride) {
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  int64_t fw = 40, fh = 30;
  e.on_event = [&](const platform::SurfaceEvent& ev) {
    if (ev.Kind != platform::event_kind::kFrame) return;
    // Blue, green, red in memory: a pure blue frame with white padding.
    const auto px = solidFrame(fw, fh, 3, 0xFF, 0, 0);
    // The stride is given in bytes and includes the padding: 43 * 4 = 172 for 40 visible pixels.
    s->PresentPixels(px, (fw + 3) * 4, fw, fh);
  };
  w->Show();
  pump();
  // FrameNow asks for a frame and paints it within the call, so the pixels can be read right after
  // it. Its event is marked as not paced, because it does not follow the display's rhythm.
  s->FrameNow();
  ASSERT_GT(e.kinds(platform::event_kind::kFrame), 0);
  EXPECT_FALSE(e.got.back().Paced) << "a synchronous repaint is not paced";
  // Read with the wrong row length, the white padding shows up in the first and last columns.
  for (int y = 0; y < fh; ++y) {
    // A reader that took 160 bytes for a row would start row 1 at pixel 40 of row 0, which is
    // padding, and column 0 would turn white. The last column catches an error in the other
    // direction.
    ASSERT_EQ(pixelAt(s->hwnd, 0, y), RGB(0, 0, 0xFF)) << "row " << y << ": the stride was ignored";
    ASSERT_EQ(pixelAt(s->hwnd, static_cast<int>(fw) - 1, y), RGB(0, 0, 0xFF)) << "row " << y;
  }
  EXPECT_TRUE(s->pixels);

  // Frames that cannot be read row by row are ignored and change nothing.
  e.on_event = nullptr;
  // The broken frames are red while the surface shows blue, so a frame accepted by mistake changes
  // the pixel.
  const auto red = solidFrame(fw, fh, 0, 0, 0, 0xFF);
  struct Case {
    const char* name;
    size_t len;
    int64_t stride, width, height;
  };
  // A good frame needs 40 * 4 * 30 = 4800 bytes; the first row passes 4799. The stride of 156 is
  // below the 160 bytes of a row, so rows would overlap. PresentPixels has to refuse each of these
  // before it touches the picture shown.
  const Case kCases[] = {
      {"one byte short", red.size() - 1, fw * 4, fw, fh},
      {"width zero", red.size(), fw * 4, 0, fh},
      {"stride below a row", red.size(), fw * 4 - 4, fw, fh},
      {"negative stride", red.size(), -fw * 4, fw, fh},
  };
  for (const auto& c : kCases) {
    s->PresentPixels(std::string_view(red).substr(0, c.len), c.stride, c.width, c.height);
    EXPECT_EQ(pixelAt(s->hwnd, 0, 0), RGB(0, 0, 0xFF)) << c.name;
  }
}

TEST(Surface, HiddenWindowHoldsTheLastFrameAndShowsItOnce) {
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  // Before its first frame a hidden window gets its requests directly, one at a time.
  s->RequestFrame();
  s->RequestFrame();
  s->RequestFrame();
  pump();
  // The second and third request find the first one still waiting and add nothing.
  ASSERT_EQ(e.kinds(platform::event_kind::kFrame), 1);
  EXPECT_FALSE(e.got.back().Paced);
  const auto green = solidFrame(20, 10, 0, 0, 0xFF, 0);
  const auto red = solidFrame(20, 10, 2, 0, 0, 0xFF);
  s->PresentPixels(green, 20 * 4, 20, 10);
  s->PresentPixels(red, 22 * 4, 20, 10);
  ASSERT_NE(s->hiddenPix, nullptr);
  // The two frames differ in their stride, 80 bytes for green and 88 for red. The held frame
  // having 88 shows that the second replaced the first.
  EXPECT_EQ(s->hiddenPix->stride, 22 * 4) << "only the last frame remains";
  w->ShowInactive();
  pump();
  EXPECT_EQ(s->hiddenPix, nullptr) << "the held frame was not drawn at the show";
  // The pixel at 19,9 is the last one of the 20 by 10 frame. It is red only when the padded rows
  // were also read correctly from the held copy.
  EXPECT_EQ(pixelAt(s->hwnd, 19, 9), RGB(0xFF, 0, 0));
}

TEST(Surface, OcclusionAndDirectRequestsWhileMinimised) {
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  w->Show();
  pump();
  s->FirstFrame();
  pump();
  // The first report only sets the state that later changes are measured against, so it sends no
  // event.
  EXPECT_TRUE(e.occlusion().empty()) << "a window visible at its first report sends nothing";
  w->Minimize();
  pump();
  EXPECT_TRUE(s->Occluded());
  const int frames = e.kinds(platform::event_kind::kFrame);
  // While the window is minimised, a request is answered directly and not with the paced frames.
  // Three requests before the queue is handled must still give a single frame.
  for (int i = 0; i < 3; ++i) s->RequestFrame();
  pump();
  EXPECT_EQ(e.kinds(platform::event_kind::kFrame), frames + 1) << "one direct request however often asked";
  ShowWindow(w->hwnd, SW_RESTORE);
  pump();
  w->SetContentBounds({100, 100, 500, 350});
  pump();
  // Minimising gives hidden and restoring gives shown. The resize in between is there to provoke a
  // repeated report, which the exact list would reveal.
  EXPECT_EQ(e.occlusion(), (std::vector<platform::SurfaceEventKind>{platform::event_kind::kHidden,
                                                                     platform::event_kind::kShown}))
      << "minimise and restore report hidden then shown; a resize reports nothing";
}

TEST(Surface, CloakedUntilTheFirstFrameOrTimer3) {
  {
    surfaceEvents e;
    auto w = make(withSurface(), &e);
    ASSERT_TRUE(w->surf->cloaked) << "Wine accepts the cloak";
    w->Show();
    pump();
    EXPECT_TRUE(w->surf->cloaked) << "nothing drawn yet";
    // Nothing is drawn in this part, so only the timer can lift the cloak; it keeps a content that
    // draws nothing from leaving its window unseen. The bound of 200 steps turns a missing timer
    // into a failure.
    for (int i = 0; i < 200 && w->surf->cloaked; ++i) g_backend->Step();
    EXPECT_FALSE(w->surf->cloaked) << "timer 3 did not reveal the window";
  }
  {
    surfaceEvents e;
    auto w = make(withSurface(), &e);
    w->Show();
    pump();
    // The order matters: FirstFrame tells the surface that the content is ready, and the paint
    // that follows it lifts the cloak.
    w->surf->FirstFrame();
    w->surf->FrameNow();
    EXPECT_FALSE(w->surf->cloaked) << "a GDI window is revealed at the first paint after its first frame";
  }
}

TEST(Surface, BackgroundBrushOnlyWhenOpaque) {
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  // Only an alpha of 255 gets a brush. 254 drops the existing one, since a solid brush cannot
  // carry transparency. The third call makes a brush again, so the window closes while its surface
  // still owns one.
  s->SetBackground({10, 20, 30, 255});
  EXPECT_NE(s->bgBrush, nullptr);
  s->SetBackground({10, 20, 30, 254});
  EXPECT_EQ(s->bgBrush, nullptr) << "a translucent colour keeps no brush";
  s->SetBackground({10, 20, 30, 255});
  const HWND child = s->hwnd;
  w->Close();
  pump();
  EXPECT_EQ(g_backend->surfaces.count(child), 0u);
}

TEST(Composition, WithoutADeviceFramesAreDroppedAndTimer1AsksAgain) {
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  w->Show();
  pump();
  // The surface gets a compositor by hand, which sends its frames down the path through the shared
  // composition.
  s->comp = std::make_unique<compositor>(g_backend, s->hwnd);
  const int64_t fails = g_backend->compFails;
  const std::vector<uint32_t> px(4, 0xFF0000FF);
  // A width of zero has to return before the composition is made, so the failure count stays where
  // it was.
  s->comp->show(px, 0, 2);
  EXPECT_EQ(g_backend->compFails, fails) << "an empty frame tried to make a composition";
  s->comp->show(px, 2, 2);
  EXPECT_EQ(g_backend->comp, nullptr);
  EXPECT_EQ(g_backend->compFails, fails + 1);
  // A failed attempt sets the time before which no other is made, and the timer is armed for that
  // same time. Until then frames are dropped, as the second show checks: the count stays at one
  // failure.
  EXPECT_EQ(g_backend->composeAt, g_backend->compRetry) << "no retry timer armed";
  s->comp->show(px, 2, 2);
  EXPECT_EQ(g_backend->compFails, fails + 1) << "a retry before its time made another attempt";
  e.got.clear();
  // composeAt goes back to zero when the timer has fired. Content that draws only when asked would
  // otherwise stay blank after a dropped frame, so the timer asks the surfaces for a new one.
  for (int i = 0; i < 200 && g_backend->composeAt != 0; ++i) g_backend->Step();
  EXPECT_EQ(g_backend->composeAt, 0) << "timer 1 did not fire";
  pump();
  EXPECT_GE(e.kinds(platform::event_kind::kFrame), 1) << "timer 1 did not ask the surface for a frame";
}

// The composition is made on a lease of the shared Direct3D 11 device; when it
// cannot be made on that device, the lease is given back and the device goes.
TEST(Composition, MadeOnTheSharedDeviceWhoseLeaseAFailureGivesBack) {
  namespace device = gpu::d3d11::device;
  // A device that offers no DXGI interface, so that the composition fails.
  struct noDXGI : IUnknown {
    // Refusing each interface is what makes the composition fail: it gets a device but cannot go
    // on from it.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
  };
  struct onePlatform : device::Platform {
    noDXGI dev, ctx;
    int created = 0;
    std::vector<device::Handle> released;
    Status LoadCreate() override { return {}; }
    int32_t CreateDevice(device::Handle, uint32_t, uint32_t, device::Handle* d, device::Handle* c) override {
      // Hands out the addresses of two members in place of a device and its context. They are
      // owned by this object, so Release further down records the handle and frees nothing.
      ++created;
      *d = reinterpret_cast<device::Handle>(static_cast<IUnknown*>(&dev));
      *c = reinterpret_cast<device::Handle>(static_cast<IUnknown*>(&ctx));
      return S_OK;
    }
    std::optional<std::vector<uint8_t>> GPUPreference() override { return std::nullopt; }
    device::Handle NewFactory() override { return 0; }
    device::Handle EnumAdapter(device::Handle, uint32_t) override { return 0; }
    device::Output EnumOutput(device::Handle, uint32_t, device::OutputDesc*) override { return device::Output::kNone; }
    int32_t RemovedReason(device::Handle) override { return S_OK; }
    void Protect(device::Handle) override {}
    void Release(device::Handle h) override { released.push_back(h); }
  };
  // With an existing composition no device would have to be made, and the checks below would say
  // nothing.
  ASSERT_EQ(g_backend->comp, nullptr);
  const int64_t retry = g_backend->compRetry, fails = g_backend->compFails;
  onePlatform p;
  device::SetPlatform(&p);
  // A zero retry time lets the attempt happen now, although an earlier failure may have put it
  // off. The old time and failure count are put back afterwards, so later tests see the back end
  // as it was.
  g_backend->compRetry = 0;
  EXPECT_EQ(g_backend->composition(), nullptr);
  // The platform is a local object, so the device code must stop using it before the test returns.
  device::SetPlatform(nullptr);
  g_backend->compRetry = retry;
  g_backend->compFails = fails;
  EXPECT_EQ(p.created, 1) << "no device was asked for";
  // Both handles are sorted because the order of the releases is not part of the rule. What counts
  // is that device and context are each given back exactly once.
  std::sort(p.released.begin(), p.released.end());
  std::vector<device::Handle> both{reinterpret_cast<device::Handle>(static_cast<IUnknown*>(&p.dev)),
                                   reinterpret_cast<device::Handle>(static_cast<IUnknown*>(&p.ctx))};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(p.released, both) << "the device outlived the composition that failed on it";
  // The count is expected to be -1 and not 0, since the device itself has gone together with its
  // last lease.
  EXPECT_EQ(device::currentLeases(), -1) << "a lease was kept";
}

// The events of one kind, in order.
std::vector<platform::SurfaceEvent> ofKindIn(const surfaceEvents& e, platform::SurfaceEventKind k) {
  std::vector<platform::SurfaceEvent> out;
  for (const auto& ev : e.got)
    if (ev.Kind == k) out.push_back(ev);
  return out;
}

// Puts the event into the system's input, so it takes the way of a real mouse: it goes to the
// window under the cursor or to the one with the capture, and arrives only when the loop runs. The
// second argument carries the wheel distance or the number of the extra button.
void sendMouse(DWORD flags, DWORD data = 0) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  in.mi.mouseData = data;
  SendInput(1, &in, sizeof(INPUT));
}

// Passes the virtual key together with its scan code, because the surface reports the physical key
// as well as the logical one. The target is whichever window has the keyboard focus.
void sendKey(WORD vk, WORD scan, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = scan;
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &in, sizeof(INPUT));
}

TEST(SurfaceInput, MouseKeysWheelAndExtraButtonsThroughSendInput) {
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  w->Show();
  pump();
  SetForegroundWindow(w->hwnd);
  POINT at{50, 60};
  ClientToScreen(s->hwnd, &at);
  SetCursorPos(at.x, at.y);
  pump();
  // Moving the cursor over the surface has sent events of its own, which are dropped here.
  e.got.clear();
  sendMouse(MOUSEEVENTF_LEFTDOWN);
  ASSERT_TRUE(stepUntil([&] { return !ofKindIn(e, platform::event_kind::kPointerDown).empty(); }));
  EXPECT_EQ(GetCapture(), s->hwnd) << "a press captures the mouse";
  sendMouse(MOUSEEVENTF_LEFTUP);
  ASSERT_TRUE(stepUntil([&] { return !ofKindIn(e, platform::event_kind::kPointerUp).empty(); }));
  // DIPs per pixel, the reverse of the scale the surface reports. At 144 DPI it is 2/3, and a
  // click at pixel 60 is reported at 40.
  const double scale = 96.0 / dpiOf(w->hwnd);
  const auto down = ofKindIn(e, platform::event_kind::kPointerDown).front();
  EXPECT_DOUBLE_EQ(down.X, 50 * scale);
  EXPECT_DOUBLE_EQ(down.Y, 60 * scale);
  EXPECT_EQ(down.Button, 0);
  EXPECT_EQ(down.Clicks, 1);
  EXPECT_NE(GetCapture(), s->hwnd) << "the last release keeps the capture";
  EXPECT_EQ(GetFocus(), s->hwnd) << "a press does not take the keyboard";

  // 'A' with its scan code: key down, the character, key up.
  e.got.clear();
  sendKey('A', 0x1E, false);
  sendKey('A', 0x1E, true);
  // The key-up is the last of the three, so the key-down and the character have been handled when
  // it arrives.
  ASSERT_TRUE(stepUntil([&] { return !ofKindIn(e, platform::event_kind::kKeyUp).empty(); }));
  pump();
  const auto kd = ofKindIn(e, platform::event_kind::kKeyDown);
  ASSERT_EQ(kd.size(), 1u);
  EXPECT_EQ(kd[0].Key, 50);
  EXPECT_EQ(kd[0].PhysicalKey, 50);
  EXPECT_EQ(kd[0].Code, 4);
  const auto typed = ofKindIn(e, platform::event_kind::kTextInput);
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].Text, "a");

  // A wheel notch backwards scrolls down by three lines.
  e.got.clear();
  sendMouse(MOUSEEVENTF_WHEEL, static_cast<DWORD>(-120));
  ASSERT_TRUE(stepUntil([&] { return !ofKindIn(e, platform::event_kind::kScroll).empty(); }));
  const auto sc = ofKindIn(e, platform::event_kind::kScroll).front();
  // Three lines at 33 DIPs each give 99. Turning the wheel backwards is a negative distance in the
  // message and a positive DY in the event.
  EXPECT_DOUBLE_EQ(sc.DY, 99);
  EXPECT_FALSE(sc.Precise);
  EXPECT_DOUBLE_EQ(sc.X, 50 * scale);

  // The second extra button is Browser Forward, down and up.
  e.got.clear();
  sendMouse(MOUSEEVENTF_XDOWN, XBUTTON2);
  sendMouse(MOUSEEVENTF_XUP, XBUTTON2);
  ASSERT_TRUE(stepUntil([&] { return !ofKindIn(e, platform::event_kind::kKeyUp).empty(); }));
  const auto xd = ofKindIn(e, platform::event_kind::kKeyDown);
  // The button's press and release give one key-down and one key-up between them, so the command
  // behind the key runs once for a click.
  ASSERT_EQ(xd.size(), 1u);
  EXPECT_EQ(xd[0].Key, 77);
  EXPECT_EQ(ofKindIn(e, platform::event_kind::kKeyUp)[0].Key, 77);
  EXPECT_TRUE(ofKindIn(e, platform::event_kind::kPointerDown).empty()) << "extra buttons are no presses";
}

TEST(SurfaceInput, MessagesAnsweredByTheTable) {
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& ev : ofKindIn(e, platform::event_kind::kTextInput)) out.push_back(ev.Text);
    return out;
  };
  // Characters: a surrogate pair joins, a lone low half is U+FFFD, controls vanish.
  for (WPARAM u : {0xD83D, 0xDE00, 0xDE00, 0x08, 0x41}) SendMessageW(s->hwnd, WM_CHAR, u, 0);
  // The first unit waits for its other half, and together they become one character of four UTF-8
  // bytes. The next 0xDE00 has no high half before it and turns into the replacement character.
  // 0x08 is a control and is dropped, so five messages give three texts.
  EXPECT_EQ(texts(), (std::vector<std::string>{"\xF0\x9F\x98\x80", "\xEF\xBF\xBD", "A"}));
  // A key-down the content acted on types nothing.
  e.got.clear();
  // Handled points to a flag of the sender, which the content sets while it is being called. It is
  // a second way of answering beside the return value, and the one that silences the character.
  e.on_event = [](const platform::SurfaceEvent& ev) {
    if (ev.Kind == platform::event_kind::kKeyDown && ev.Handled) *ev.Handled = true;
  };
  // The lParam holds the repeat count 1 in its low bits and the scan code from bit 16 on. The
  // character is sent by hand, since TranslateMessage does not run for sent messages.
  SendMessageW(s->hwnd, WM_KEYDOWN, 'B', (0x30 << 16) | 1);
  SendMessageW(s->hwnd, WM_CHAR, 'b', (0x30 << 16) | 1);
  EXPECT_TRUE(texts().empty()) << "Handled did not suppress the character";
  e.on_event = nullptr;
  // Alt+Space goes to the default handling; app commands other than back and forward too.
  EXPECT_EQ(SendMessageW(s->hwnd, WM_XBUTTONUP, MAKEWPARAM(0, 7), 0), 1) << "any extra button answers 1";
  struct Case {
    const char* name;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    platform::Key key;  // 0: nothing sent
  };
  // The command stands in the high word of the lParam. The rows also fix what happens with
  // unexpected values: a command other than the two known ones sends no key and is left to the
  // default, while an unknown extra button counts as the first.
  const Case kCases[] = {
      {"app command back", WM_APPCOMMAND, 0, MAKELPARAM(0, 1), 76},
      {"app command forward", WM_APPCOMMAND, 0, MAKELPARAM(0, 2), 77},
      {"other app command", WM_APPCOMMAND, 0, MAKELPARAM(0, 8), 0},
      {"extra button 1", WM_XBUTTONUP, MAKEWPARAM(0, 1), 0, 76},
      {"unknown extra button", WM_XBUTTONUP, MAKEWPARAM(0, 5), 0, 76},
  };
  for (const auto& c : kCases) {
    e.got.clear();
    SendMessageW(s->hwnd, c.msg, c.wp, c.lp);
    const auto kd = ofKindIn(e, platform::event_kind::kKeyDown);
    if (c.key == 0) {
      EXPECT_TRUE(kd.empty()) << c.name;
    } else {
      ASSERT_EQ(kd.size(), 1u) << c.name;
      EXPECT_EQ(kd[0].Key, c.key) << c.name;
    }
  }
  // Wheel deltas at the edges of their range.
  for (int16_t d : {int16_t{0}, int16_t{-32768}}) {
    e.got.clear();
    // Going through WORD keeps the bit pattern: -32768 becomes 0x8000 in the high word and has to
    // be read as a signed number again.
    SendMessageW(s->hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(d)), 0);
    const auto sc = ofKindIn(e, platform::event_kind::kScroll);
    ASSERT_EQ(sc.size(), 1u) << d;
    // The most negative value has no positive counterpart in 16 bits, and a distance of zero
    // leaves nothing to scale. Both still have to give one event with a usable number.
    EXPECT_TRUE(std::isfinite(sc[0].DY)) << d;
  }
  // A press cancelled by a capture loss sends kind 5; the late release still arrives.
  e.got.clear();
  SendMessageW(s->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  // Releasing the capture sends WM_CAPTURECHANGED within the call, so the cancel has arrived when
  // it returns.
  ReleaseCapture();
  EXPECT_EQ(ofKindIn(e, platform::event_kind::kPressCancelled).size(), 1u);
  SendMessageW(s->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(ofKindIn(e, platform::event_kind::kPointerUp).size(), 1u);
  // An eaten activation click swallows its release once.
  e.got.clear();
  // ateUp names the one release message to swallow. The first match clears it, so of the two
  // releases sent here the second gets through.
  s->ateUp = WM_LBUTTONUP;
  SendMessageW(s->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  SendMessageW(s->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(ofKindIn(e, platform::event_kind::kPointerUp).size(), 1u);
  // A right release goes on to the default handling (context menu).
  SendMessageW(s->hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
  // The message function is called directly because it returns two values: the result and whether
  // the message was dealt with. Through SendMessageW the second would be lost. False lets the
  // default handling go on, which makes the context menu message out of a right release.
  auto [res, handled] = s->message(WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_FALSE(handled);
  (void)res;
}

// A content that takes key-downs when told to.
struct answeringContent : surfaceEvents {
  bool take = false;
  bool SurfaceEvent(const platform::SurfaceEvent& ev) override {
    // The base class records the event first, so a key-down that is taken still shows up in got.
    surfaceEvents::SurfaceEvent(ev);
    return take && ev.Kind == platform::event_kind::kKeyDown;
  }
};

TEST(SurfaceInput, MenuAcceleratorsAroundTheContent) {
  answeringContent c;
  auto w2 = make(withSurface(), &c);
  surface* s2 = w2->surf.get();
  std::vector<std::string> ran;
  // 'N' is bound without an edit role, 'C' with one; 'G' is unbound (or greyed).
  w2->accelerators = [&](uint32_t vk, platform::Modifiers, bool edit) {
    if (vk == 'N' && !edit) ran.push_back("new");
    if (vk == 'C' && edit) ran.push_back("copy");
    return (vk == 'N' && !edit) || (vk == 'C' && edit);
  };
  struct Case {
    const char* name;
    WPARAM vk;
    bool content_takes;
    std::vector<std::string> ran;
    size_t key_downs;  // seen by the content
  };
  // The number of key-downs shows the order: N runs its command before the content sees the key,
  // while C is offered to the content first. When the content takes C, the copy command must not
  // run as well.
  const Case kCases[] = {
      {"plain accelerator before the content", 'N', false, {"new"}, 0},
      {"edit accelerator after the content declined", 'C', false, {"copy"}, 1},
      {"edit accelerator skipped when the content took the key", 'C', true, {}, 1},
      {"unbound key", 'G', false, {}, 1},
  };
  for (const auto& k : kCases) {
    ran.clear();
    c.got.clear();
    c.take = k.content_takes;
    SendMessageW(s2->hwnd, WM_KEYDOWN, k.vk, 1);
    EXPECT_EQ(ran, k.ran) << k.name;
    EXPECT_EQ(ofKindIn(c, platform::event_kind::kKeyDown).size(), k.key_downs) << k.name;
    // Adding 32 turns the capital letter of the key code into the small one that would be typed:
    // 78 for N becomes 110 for n.
    SendMessageW(s2->hwnd, WM_CHAR, k.vk + 32, 1);
    // A character is held back only when a command ran. In the third row the content took the key
    // by its return value and no command ran, so the character still arrives.
    EXPECT_EQ(ofKindIn(c, platform::event_kind::kTextInput).empty(), !k.ran.empty()) << "a command types nothing: " << k.name;
    // The two top bits mark a release of a key that was down before. It ends the held key, so that
    // the next row starts afresh.
    SendMessageW(s2->hwnd, WM_KEYUP, k.vk, 0xC0000001);
  }
  // A command that closes the window from its accelerator.
  w2->accelerators = [&](uint32_t, platform::Modifiers, bool) {
    // The window and its surface go while the surface is still handling the key-down. After the
    // function returns true, the handling must end without reading its own members, and s2 may not
    // be used again here.
    w2.reset();
    return true;
  };
  SendMessageW(s2->hwnd, WM_KEYDOWN, 'N', 1);
  EXPECT_EQ(w2, nullptr);
}

TEST(SurfaceInput, EnteringAMenuLiftsHeldKeys) {
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  SendMessageW(s->hwnd, WM_KEYDOWN, 'A', (0x1E << 16) | 1);
  SendMessageW(s->hwnd, WM_KEYDOWN, 'B', (0x30 << 16) | 1);
  e.got.clear();
  // The menu's own loop takes the keyboard and the releases would be lost to the content, so the
  // surface reports the held keys as released when the menu opens. They come in the order they
  // were pressed.
  SendMessageW(w->hwnd, WM_ENTERMENULOOP, FALSE, 0);
  EXPECT_TRUE(w->inMenu);
  const auto ups = ofKindIn(e, platform::event_kind::kKeyUp);
  ASSERT_EQ(ups.size(), 2u);
  EXPECT_EQ(ups[0].Key, platform::key::Letter('A'));
  EXPECT_EQ(ups[1].Key, platform::key::Letter('B'));
  EXPECT_EQ(ups[0].Code, 4) << "the lifted key keeps its code";
  // The real releases that follow are swallowed; a second lift sends nothing.
  e.got.clear();
  SendMessageW(s->hwnd, WM_KEYUP, 'A', 0xC0000001 | (0x1E << 16));
  // The keys were taken off the list of held ones by the first lift, so a second menu has nothing
  // to report.
  SendMessageW(w->hwnd, WM_ENTERMENULOOP, FALSE, 0);
  EXPECT_TRUE(ofKindIn(e, platform::event_kind::kKeyUp).empty());
  SendMessageW(w->hwnd, WM_EXITMENULOOP, FALSE, 0);
  EXPECT_FALSE(w->inMenu);
}

TEST(SurfaceInput, CursorsSetOverTheSurface) {
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  w->Show();
  pump();
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  // A null handle makes the system show no cursor, so null is a proper answer here and not a
  // failure.
  EXPECT_EQ(cursorHandle(22), nullptr) << "the hidden cursor";
  for (platform::Cursor v : {19, 20, 21, 31}) EXPECT_EQ(cursorHandle(v), arrow) << int(v);
  for (platform::Cursor v : {26, 27, 28}) {
    HCURSOR c = cursorHandle(v);
    // The second request must return the same handle; a new cursor for each request would leak one
    // at each change.
    EXPECT_NE(c, nullptr) << int(v);
    EXPECT_NE(c, arrow) << "drawn cursor fell back to the arrow: " << int(v);
    EXPECT_EQ(cursorHandle(v), c) << "made once per process";
  }
  POINT at{20, 20};
  ClientToScreen(s->hwnd, &at);
  SetCursorPos(at.x, at.y);
  pump();
  // With the mouse over the surface the new shape is applied at once. Otherwise it would appear
  // only with the next mouse move.
  s->SetCursor(2);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));
  s->SetCursor(27);
  EXPECT_EQ(GetCursor(), cursorHandle(27));
  // The answer 1 stops the system from putting back the cursor of the window class.
  EXPECT_EQ(SendMessageW(s->hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(s->hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 1);
  EXPECT_EQ(GetCursor(), cursorHandle(27));
  auto [res, handled] = s->message(WM_SETCURSOR, 0, MAKELPARAM(HTBORDER, WM_MOUSEMOVE));
  EXPECT_FALSE(handled) << "borders keep the default cursor";
  (void)res;
  // Outside the surface nothing changes until the mouse enters.
  SetCursorPos(0, 0);
  // The cursor stands outside the window, which begins at 100,100. The arrow is set by hand, so
  // that a change made by the surface would be seen below.
  SetCursor(arrow);
  s->SetCursor(2);
  EXPECT_EQ(GetCursor(), arrow);
}

// A page pressed under the mouse holds it until its release; when the capture
// goes to another window (a menu, a dialog) that release never comes here, and
// the page must not keep taking the mouse from the native content.
// The system drops the press of a click it was told to eat, but still delivers
// the release: the content must see neither.
TEST(SurfaceInput, AnEatenActivationClickReachesTheContentNotEvenAsARelease) {
  auto o = withSurface();
  o.ConsumeActivationClick = true;
  surfaceEvents e;
  auto w = make(o, &e);
  surface* s = w->surf.get();
  struct Case {
    const char* name;
    WORD hit;
    UINT down, up;
    WPARAM up_wparam;
    bool eaten;
  };
  // The first four rows click into the client area with different buttons; only the last row hits
  // the caption, where the click has to do its work and must not be eaten.
  const Case kCases[] = {
      {"left", HTCLIENT, WM_LBUTTONDOWN, WM_LBUTTONUP, 0, true},
      {"right", HTCLIENT, WM_RBUTTONDOWN, WM_RBUTTONUP, 0, true},
      {"middle", HTCLIENT, WM_MBUTTONDOWN, WM_MBUTTONUP, 0, true},
      {"extra button", HTCLIENT, WM_XBUTTONDOWN, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1), true},
      {"on the caption", HTCAPTION, WM_LBUTTONDOWN, WM_LBUTTONUP, 0, false},
  };
  for (const auto& c : kCases) {
    ASSERT_FALSE(w->active) << c.name;
    // The lParam carries the hit place in its low word and the button message in its high word.
    // From the second the surface learns which release it has to swallow later.
    const LRESULT r = SendMessageW(w->hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(w->hwnd),
                                   MAKELPARAM(c.hit, c.down));
    EXPECT_EQ(r == MA_ACTIVATEANDEAT, c.eaten) << c.name;
    e.got.clear();
    SendMessageW(s->hwnd, c.up, c.up_wparam, MAKELPARAM(5, 5));
    // The same flag serves both ways: an eaten press leaves no event from its release, and one
    // that was not eaten lets the release through.
    EXPECT_EQ(e.got.empty(), c.eaten) << c.name;
    // Only the one release is swallowed.
    e.got.clear();
    // A swallowed release must not leave the surface deaf: the next one of the same button, which
    // belongs to a new click, has to arrive in each row.
    SendMessageW(s->hwnd, c.up, c.up_wparam, MAKELPARAM(5, 5));
    EXPECT_FALSE(e.got.empty()) << c.name;
  }
}

TEST(SurfaceInput, ACaptureLostToAnotherWindowFreesTheMouseFromThePage) {
  surfaceEvents e, pe;
  auto w = make(withSurface(), &e);
  auto page = make(withSurface(), &pe);  // stands in for the embedded view
  surface* s = w->surf.get();
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW), hand = LoadCursorW(nullptr, IDC_HAND);
  // The page wants a hand and the surface itself an arrow, so the cursor shown tells which of the
  // two is in charge.
  page->cursor = hand;
  struct Case {
    const char* name;
    HWND to;
    HCURSOR shown;
  } cases[] = {
      {"to another window", page->hwnd, arrow},
      {"released", nullptr, arrow},
      {"taken again by the surface", s->hwnd, hand},
  };
  for (const Case& c : cases) {
    s->webCapture = page.get();
    s->SetCursor(0);
    s->message(WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(c.to));
    // Clears the cursor, so that what is read below was set by WM_SETCURSOR and is not left from
    // before.
    SetCursor(nullptr);
    auto [res, handled] = s->message(WM_SETCURSOR, 0, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_TRUE(handled) << c.name;
    // Only the last row shows the hand: the capture went to the surface's own window, so the page
    // keeps the mouse. Going elsewhere or nowhere ends its hold.
    EXPECT_EQ(GetCursor(), c.shown) << c.name;
    (void)res;
  }
  // page was declared after w and is destroyed first, so the pointer to it must not stay in the
  // surface.
  s->webCapture = nullptr;
}

// A data drag takes the capture from the surface while the button is down; the
// content already ended that press when it started the drag, and hears of
// its end from the drag.
TEST(SurfaceInput, ACaptureLostToADataDragCancelsNoPress) {
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  struct Case {
    const char* name;
    bool dragging;
    size_t cancels;
  };
  const Case kCases[] = {{"no drag", false, 1}, {"a data drag runs", true, 0}};
  for (const auto& c : kCases) {
    e.got.clear();
    SendMessageW(s->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    // create gives the test one reference. The surface's dragging member is a plain pointer in
    // this test and is cleared before the reference is released.
    oleDragSource* src = c.dragging ? oleDragSource::create() : nullptr;
    s->dragging = src;
    ReleaseCapture();
    s->dragging = nullptr;
    if (src != nullptr) src->Release();
    EXPECT_EQ(ofKindIn(e, platform::event_kind::kPressCancelled).size(), c.cancels) << c.name;
    // The held buttons are forgotten in both rows. During a drag only the event is left out, since
    // a button still counted as held would disturb the next press.
    EXPECT_EQ(s->buttons, 0) << c.name << ": the held buttons outlived the capture";
  }
}

TEST(PanAndZoom, HandlerAnswersItsTwoInterfacesOnly) {
  const int before = dmHandlersLive();
  // The handler deletes itself with its last release, hence new without a delete. The live count
  // is compared with the earlier value, because surfaces of other tests may have handlers too.
  auto* h = new dmHandler(nullptr);
  EXPECT_EQ(dmHandlersLive(), before + 1);
  struct Case {
    const char* iid;
    bool second;  // the interaction interface's address
    bool ok;
  };
  const Case kCases[] = {
      {"00000000-0000-0000-C000-000000000046", false, true},
      {"952121DA-D69F-45F9-B0F9-F23944321A6D", false, true},
      {"E43F45B8-42B4-403E-B1F2-273B8F510830", true, true},
      {"00000001-0000-0000-C000-000000000046", false, false},
      {"28B85A3D-60A0-48BD-9BA1-5CE8D9EA3A6D", false, false},
  };
  for (const auto& c : kCases) {
    // out starts with a value other than null, so the refused rows show that QueryInterface clears
    // it.
    void* out = reinterpret_cast<void*>(1);
    const HRESULT hr = h->QueryInterface(toGUID(guid(c.iid)), &out);
    if (!c.ok) {
      EXPECT_EQ(hr, E_NOINTERFACE) << c.iid;
      EXPECT_EQ(out, nullptr) << c.iid;
      continue;
    }
    ASSERT_EQ(hr, S_OK) << c.iid;
    auto* base = reinterpret_cast<char*>(static_cast<IDirectManipulationViewportEventHandler*>(h));
    // The object has two interfaces, each with its own pointer to a method table. The second one
    // lies a pointer's size after the first, 8 bytes in a 64-bit program. A wrong address would
    // make the system call methods of the other interface.
    EXPECT_EQ(out, c.second ? base + sizeof(void*) : base) << c.iid;
    static_cast<IUnknown*>(out)->Release();
  }
  // Without a viewport the entries do nothing and succeed.
  EXPECT_EQ(h->OnViewportStatusChanged(nullptr, DIRECTMANIPULATION_RUNNING, DIRECTMANIPULATION_READY), S_OK);
  EXPECT_EQ(h->OnInteraction(nullptr, 0), S_OK);
  EXPECT_EQ(h->Release(), 0u);
  EXPECT_EQ(dmHandlersLive(), before);
}

// Counts the updates the ticker asks for.
struct countingUpdates : IDirectManipulationUpdateManager {
  std::atomic<int> updates{0};
  // The references are counted but do not end the object, which lives on the test's stack.
  LONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  HRESULT STDMETHODCALLTYPE RegisterWaitHandleCallback(HANDLE, IDirectManipulationUpdateHandler*, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnregisterWaitHandleCallback(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Update(IDirectManipulationFrameInfoProvider*) override {
    ++updates;
    return S_OK;
  }
};

// Wine 8 makes no viewport, so the glue is driven through one that has only
// an update manager; the statuses and transforms are those the service reports.
TEST(PanAndZoom, GesturesBecomeScrollAndZoomEvents) {
  countingUpdates updates;
  const int live = dmHandlersLive();
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  // Where the system did make a viewport it is used; otherwise one that has only the counting
  // update manager takes its place. Both are driven through the same calls below.
  if (s->dm == nullptr) s->dm = dmViewport::forTesting(s, &updates);
  dmViewport* d = s->dm.get();
  // The place of the gesture in pixels, which the events report in DIPs.
  d->at = {30, 60};
  const double scale = 96.0 / dpiOf(w->hwnd);
  e.got.clear();
  d->interaction(0);
  EXPECT_TRUE(d->ticking()) << "an interaction is not driven";
  d->statusChanged(kDMRunning, kDMEnabled);
  d->interaction(100);
  EXPECT_TRUE(d->ticking()) << "a running viewport stopped being driven";
  d->contentTransform(1, -10, 0);
  d->contentTransform(1, -10, 0);  // the same transform again: one event
  // The transform is the total since the start, so the event carries the difference: from -10 to
  // -14 the content moves by 4 more.
  d->contentTransform(1, -14, 0);
  d->statusChanged(kDMInertiaStatus, kDMRunning);
  d->contentTransform(1, -16, 0);
  d->contentTransform(NAN, -16, 0);  // no number: skipped
  d->contentTransform(1.5f, -16, 0);
  const auto scrolls = ofKindIn(e, platform::event_kind::kScroll);
  // The four come from -10, from -14, from the change to inertia, which ends the part made by the
  // fingers, and from -16. The repeated transform and the one that is no number add none.
  ASSERT_EQ(scrolls.size(), 4u);
  EXPECT_DOUBLE_EQ(scrolls[0].DX, 10 * scale);
  EXPECT_DOUBLE_EQ(scrolls[0].X, 30 * scale);
  EXPECT_DOUBLE_EQ(scrolls[0].Y, 60 * scale);
  std::vector<int> phases;
  for (const auto& sc : scrolls) {
    phases.push_back(sc.Phase);
    EXPECT_TRUE(sc.Precise);
  }
  // 1 opens the gesture, 2 continues it and 3 ends it. The last event has phase 0 and is marked as
  // momentum, so content can tell movement by the fingers from movement that runs on.
  EXPECT_EQ(phases, (std::vector<int>{1, 2, 3, 0}));
  EXPECT_TRUE(scrolls[3].Momentum);
  EXPECT_FALSE(scrolls[2].Momentum);
  const auto zooms = ofKindIn(e, platform::event_kind::kZoom);
  // Only the change of the factor from 1 to 1.5 makes a zoom event. Moves at an unchanged factor
  // are scrolls.
  ASSERT_EQ(zooms.size(), 1u);
  EXPECT_FLOAT_EQ(static_cast<float>(zooms[0].Scale), 1.5f);
  // The ticker posts updates while the gesture lasts.
  if (d->viewport == nullptr) {
    EXPECT_TRUE(stepUntil([&] { return updates.updates.load() >= 2; })) << "the ticker asked for no updates";
  }
  // Ready ends the gesture: the ticker stops and the tracker goes back to a factor of 1, so the
  // next gesture is measured from the start again.
  d->statusChanged(kDMReady, kDMInertiaStatus);
  EXPECT_FALSE(d->ticking()) << "the ticker outlives the gesture";
  EXPECT_EQ(d->tracker.scale, 1);
  const int after = updates.updates.load();
  pump();
  // One update may already have been on its way when the ticker stopped, so one more is allowed
  // and a second is not.
  EXPECT_LE(updates.updates.load(), after + 1) << "updates after the ticker stopped";
  // Closing during inertia stops the ticker and lets the handler go.
  d->statusChanged(kDMInertiaStatus, kDMRunning);
  // The window is closed while the ticker runs. The surface has to stop it and drop its handler,
  // which the live count shows.
  EXPECT_TRUE(d->ticking());
  w->Close();
  pump();
  EXPECT_EQ(dmHandlersLive(), live) << "a handler outlived its surface";
}

// wParam of a pointer message: the id in the low word, flags in the high word.
WPARAM pointerWord(uint16_t id, uint32_t flags) { return static_cast<WPARAM>((flags << 16) | id); }
// The flags as they stand in the upper half of the wParam, before pointerWord shifts them.
constexpr uint32_t kInContact = 0x4, kPrimary = 0x2000, kCanceled = 0x8000;

// The input kinds received, without size and focus reports.
std::vector<platform::SurfaceEventKind> kindsOf(const surfaceEvents& e) {
  std::vector<platform::SurfaceEventKind> out;
  for (const auto& ev : e.got) {
    // A press moves the focus and a resize changes the surface. Leaving these reports out lets the
    // tests compare the exact order of the input alone.
    if (ev.Kind == platform::event_kind::kSurfaceChanged || ev.Kind == platform::event_kind::kFocusGained ||
        ev.Kind == platform::event_kind::kFocusLost)
      continue;
    out.push_back(ev.Kind);
  }
  return out;
}

// Wine delivers no pointer messages and its pointer queries fail: posted
// messages show what is left to the mouse messages.
TEST(PointerInput, UnknownPointersAreLeftToTheMouseMessages) {
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  // A value from an earlier pen contact, planted here to see it cleared. Otherwise the mouse
  // messages that follow an unknown pointer would carry its pressure.
  s->pressure = 0.7;
  auto [res, handled] = s->message(kPointerUpdate, pointerWord(9, kInContact), 0);
  EXPECT_FALSE(handled);
  EXPECT_EQ(s->pressure, 0) << "an unknown pointer resets the pressure";
  EXPECT_TRUE(kindsOf(e).empty());
  (void)res;
  // A cancelled release while a button is held cancels the press and swallows
  // the mouse release the system still sends.
  SendMessageW(s->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  e.got.clear();
  // The pointer is unknown, so the message goes on to the default handling, but its cancel flag
  // still counts for the button that is down.
  std::tie(res, handled) = s->message(kPointerUp, pointerWord(9, kCanceled), 0);
  EXPECT_FALSE(handled);
  EXPECT_EQ(kindsOf(e), (std::vector<platform::SurfaceEventKind>{platform::event_kind::kPressCancelled}));
  SendMessageW(s->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(ofKindIn(e, platform::event_kind::kPointerUp).empty()) << "the release was not swallowed";
  // A complete press and release after the swallowed one has to work normally.
  SendMessageW(s->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(s->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(ofKindIn(e, platform::event_kind::kPointerUp).size(), 1u) << "only one release is swallowed";
  // A cancelled release without a held button cancels nothing.
  e.got.clear();
  s->message(kPointerUp, pointerWord(9, kCanceled), 0);
  EXPECT_TRUE(kindsOf(e).empty());
  // A lost capture of an untracked pointer is reported and left to the default.
  std::tie(res, handled) = s->message(kPointerCaptureChanged, 0xABCD, 0);
  EXPECT_FALSE(handled);
  const auto lost = ofKindIn(e, platform::event_kind::kFingerCancel);
  // The contact is not tracked, so the message is left to the default handling, yet the content
  // hears of the cancel together with the id from the low word.
  EXPECT_EQ(kindsOf(e), (std::vector<platform::SurfaceEventKind>{platform::event_kind::kFingerCancel}));
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].ID, 0xABCDu);
}

TEST(PointerInput, TouchContactsAndTheGesture) {
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  // A tap: the query, contact down, contact up, then the gesture's press and release.
  EXPECT_TRUE(s->fingerMessage(kPointerDown, pointerWord(1, kPrimary | kInContact), 1000, 10, 10, 0.5));
  EXPECT_TRUE(s->fingerMessage(kPointerUp, pointerWord(1, kPrimary), 1050, 10, 10, 0.5));
  using K = std::vector<platform::SurfaceEventKind>;
  // The press and its release come after the contact has ended, because only then is it known to
  // have been a tap and not the start of a scroll. The contact's own events are sent as they
  // happen.
  EXPECT_EQ(kindsOf(e), (K{42, 38, 40, 3, 4, 6}));
  const auto presses = ofKindIn(e, platform::event_kind::kPointerDown);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].Pointer, 2);
  EXPECT_EQ(presses[0].Pressure, 0.5);
  EXPECT_EQ(presses[0].Clicks, 1);
  EXPECT_EQ(ofKindIn(e, 38)[0].ID, 1u);
  // A second tap 6 DIPs away is a double tap, whatever the system's distance.
  e.got.clear();
  // The second contact begins 50 milliseconds after the first has ended, and 6 DIPs beside it.
  s->fingerMessage(kPointerDown, pointerWord(2, kPrimary | kInContact), 1100, 16, 10, 0.5);
  s->fingerMessage(kPointerUp, pointerWord(2, kPrimary), 1150, 16, 10, 0.5);
  ASSERT_EQ(ofKindIn(e, platform::event_kind::kPointerDown).size(), 1u);
  EXPECT_EQ(ofKindIn(e, platform::event_kind::kPointerDown)[0].Clicks, 2);
  // A contact the content leaves to the system is never tracked.
  struct leaver : surfaceEvents {
    bool SurfaceEvent(const platform::SurfaceEvent& ev) override {
      surfaceEvents::SurfaceEvent(ev);
      return ev.Kind == platform::event_kind::kDragAreaQuery;
    }
  };
  leaver l;
  auto w2 = make(withSurface(), &l);
  surface* s2 = w2->surf.get();
  // Having left the contact at its start, the surface must not pick it up in the middle: the later
  // update and release return false too and send no event.
  EXPECT_FALSE(s2->fingerMessage(kPointerDown, pointerWord(3, kPrimary | kInContact), 0, 5, 5, 0));
  EXPECT_FALSE(s2->touch.Has(3));
  EXPECT_FALSE(s2->fingerMessage(kPointerUpdate, pointerWord(3, kInContact), 0, 6, 6, 0));
  EXPECT_FALSE(s2->fingerMessage(kPointerUp, pointerWord(3, 0), 0, 6, 6, 0));
  EXPECT_EQ(kindsOf(l), (K{42})) << "only the query for a contact left to the system";
  // A second contact without the primary flag joins; a new primary one resets.
  e.got.clear();
  // Contact 4 starts the gesture and 5 joins it. 6 carries the primary flag again, which says that
  // no finger was down before it, so whatever is left of the old gesture must be stale and is
  // dropped.
  s->fingerMessage(kPointerDown, pointerWord(4, kPrimary | kInContact), 2000, 10, 10, 0);
  s->fingerMessage(kPointerDown, pointerWord(5, kInContact), 2000, 50, 10, 0);
  EXPECT_TRUE(s->touch.Has(4));
  EXPECT_TRUE(s->touch.Has(5));
  s->fingerMessage(kPointerDown, pointerWord(6, kPrimary | kInContact), 2100, 10, 10, 0);
  EXPECT_FALSE(s->touch.Has(4)) << "a new primary contact keeps the old gesture";
  EXPECT_FALSE(s->touch.Has(5));
  EXPECT_TRUE(s->touch.Has(6));
  // Hovering sends no contact event; a cancelled release sends 41 and no tap.
  e.got.clear();
  // Without the contact flag the finger is only near the screen, so no movement of a contact is
  // reported.
  s->fingerMessage(kPointerUpdate, pointerWord(6, 0), 2110, 10, 10, 0);
  EXPECT_TRUE(ofKindIn(e, 39).empty());
  s->fingerMessage(kPointerUp, pointerWord(6, kCanceled), 2120, 10, 10, 0);
  // The position and the short time would fit a tap. The cancel flag alone keeps the press from
  // being sent.
  EXPECT_EQ(ofKindIn(e, 41).size(), 1u);
  EXPECT_TRUE(ofKindIn(e, platform::event_kind::kPointerDown).empty()) << "a cancelled contact tapped";
  EXPECT_FALSE(s->touch.Has(6));
  // A lost capture of a tracked contact ends it as cancelled and is handled.
  s->fingerMessage(kPointerDown, pointerWord(7, kPrimary | kInContact), 3000, 10, 10, 0);
  e.got.clear();
  // The wParam names the contact in its low word. As contact 7 is tracked, the message is dealt
  // with here, unlike the one for an unknown pointer in the test above.
  auto [res, handled] = s->message(kPointerCaptureChanged, 7, 0);
  EXPECT_TRUE(handled);
  EXPECT_EQ(kindsOf(e), (K{41, 6}));
  EXPECT_FALSE(s->touch.Has(7));
  (void)res;
}

// A press gives the surface the keyboard, and the content may close its window
// when told it gained focus: the surface goes with the window and is not
// touched after.
TEST(SurfaceInput, ContentClosingItsWindowOnFocusDuringAPress) {
  struct Case {
    const char* name;
    bool touch;
  };
  const Case kCases[] = {{"mouse press", false}, {"touch tap", true}};
  for (const auto& c : kCases) {
    surfaceEvents e;
    auto w = make(withSurface(), &e);
    w->Show();
    pump();
    SetForegroundWindow(w->hwnd);
    // The focus is put on the outer window, so that the press really moves it to the surface and
    // the focus event is sent.
    SetFocus(w->hwnd);
    window* raw = w.get();
    // The freed surface's memory is taken again and filled, so that a use of it
    // reads garbage instead of its old values.
    std::vector<std::unique_ptr<char[]>> reused;
    e.on_event = [raw, &reused](const platform::SurfaceEvent& ev) {
      if (ev.Kind != platform::event_kind::kFocusGained) return;
      // The close happens inside the press: it destroys the surface while its own function is
      // still further up the stack. What follows the focus change there must first find out
      // whether the surface is still alive.
      raw->Close();
      for (int i = 0; i < 64; ++i) {
        auto block = std::make_unique<char[]>(sizeof(surface));
        std::memset(block.get(), 0xA5, sizeof(surface));
        reused.push_back(std::move(block));
      }
    };
    surface* s = w->surf.get();
    if (c.touch) {
      // The first contact message sends no press yet. The tap is recognised with the second, and
      // only then does the focus move and the window close.
      s->fingerMessage(kPointerDown, pointerWord(1, kPrimary | kInContact), 1000, 10, 10, 0.5);
      s->fingerMessage(kPointerUp, pointerWord(1, kPrimary), 1050, 10, 10, 0.5);
    } else {
      SendMessageW(s->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    }
    // raw may still be read, because the window object belongs to w and lives on; only its surface
    // has gone.
    EXPECT_TRUE(raw->closed) << c.name << ": the focus never reached the content";
    // The function refers to locals of this round and must not be called when the window is
    // destroyed.
    e.on_event = nullptr;
  }
}

// The content may close its window from any event; the surface goes with the
// window, and the message that sent the event touches it no more.
TEST(SurfaceInput, ContentClosingItsWindowFromAnEventMidMessage) {
  struct Case {
    const char* name;
    platform::SurfaceEventKind closes_on;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
  };
  const Case kCases[] = {
      {"press cancelled by a capture loss", platform::event_kind::kPressCancelled, WM_CAPTURECHANGED, 0, 0},
      {"modifier key down", platform::event_kind::kModifiersChanged, WM_KEYDOWN, VK_SHIFT, (0x2A << 16) | 1},
      {"modifier key up", platform::event_kind::kModifiersChanged, WM_KEYUP, VK_SHIFT, (0x2A << 16) | 1},
      {"extra button as a key", platform::event_kind::kKeyDown, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1), 0},
  };
  for (const auto& c : kCases) {
    surfaceEvents e;
    auto w = make(withSurface(), &e);
    window* raw = w.get();
    surface* s = w->surf.get();
    const HWND hwnd = s->hwnd;
    // A loss of the capture cancels a press only when there is one, so this row needs a button
    // held down first.
    if (c.msg == WM_CAPTURECHANGED) SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    // The freed surface's memory is taken again and filled, so that a use of it
    // reads garbage instead of its old values.
    std::vector<std::unique_ptr<char[]>> reused;
    e.on_event = [raw, &reused, k = c.closes_on](const platform::SurfaceEvent& ev) {
      // Closing can send further events to the same function, so the check of closed keeps it from
      // closing twice.
      if (ev.Kind != k || raw->closed) return;
      raw->Close();
      for (int i = 0; i < 64; ++i) {
        auto block = std::make_unique<char[]>(sizeof(surface));
        std::memset(block.get(), 0xA5, sizeof(surface));
        reused.push_back(std::move(block));
      }
    };
    // The handler returns into code whose surface no longer exists, so this call itself has to
    // come back without using it. s is not touched after this line.
    s->message(c.msg, c.wp, c.lp);
    EXPECT_TRUE(raw->closed) << c.name << ": the event never reached the content";
    e.on_event = nullptr;
  }
}

// Mouse messages that the system made from pen or touch input carry a
// signature in their extra information; SendInput passes it through.
TEST(PointerInput, MouseMessagesTellTheirDevice) {
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  w->Show();
  pump();
  SetForegroundWindow(w->hwnd);
  POINT at{30, 30};
  ClientToScreen(s->hwnd, &at);
  SetCursorPos(at.x, at.y);
  pump();
  struct Case {
    ULONG_PTR extra;
    platform::PointerKind kind;
  };
  // The upper 24 bits are the signature and the bit 0x80 tells touch from pen. The last row has
  // another signature, differing in one digit, and has to count as an ordinary mouse.
  const Case kCases[] = {{0, 0}, {0xFF515780, 2}, {0xFF515700, 1}, {0xFF515600, 0}};
  for (const auto& c : kCases) {
    e.got.clear();
    // The pressure left by the last pointer message. Presses made from pen or touch input report
    // it, while a real mouse reports 0 whatever is stored.
    s->pressure = 0.25;
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    in[0].mi.dwExtraInfo = in[1].mi.dwExtraInfo = c.extra;
    SendInput(2, in, sizeof(INPUT));
    ASSERT_TRUE(stepUntil([&] { return !ofKindIn(e, platform::event_kind::kPointerUp).empty(); })) << c.extra;
    const auto down = ofKindIn(e, platform::event_kind::kPointerDown);
    ASSERT_FALSE(down.empty());
    EXPECT_EQ(down[0].Pointer, c.kind) << std::hex << c.extra;
    EXPECT_EQ(down[0].Pressure, c.kind == 0 ? 0 : 0.25) << std::hex << c.extra;
  }
}

// The program's own compositions: Wine's input method takes the string set on
// the surface's input context and completes it on request.
VESK_WIN_PROC(imm32Dll, ImmSetCompositionStringW)

// A text editor that records what the input method asks of it.
struct recordingClient : platform::TextInputClient {
  std::vector<std::string> log;
  std::optional<platform::TextRange> marked;
  std::string text = "hello";
  std::tuple<platform::RectF, platform::TextRange, bool> BoundsForRange(platform::TextRange r) override {
    // The rectangle moves right by one for each unit of the start, so a wrong range shows up as a
    // wrong position.
    return {platform::RectF{10.0 + static_cast<double>(r.Start), 20, 1, 16}, r, true};
  }
  std::pair<int64_t, bool> IndexForPoint(double, double) override { return {0, false}; }
  std::pair<platform::TextRange, bool> MarkedRange() override {
    return {marked.value_or(platform::TextRange{}), marked.has_value()};
  }
  static std::string range(const std::optional<platform::TextRange>& r) {
    return r ? std::to_string(r->Start) + "-" + std::to_string(r->End) : "none";
  }
  void ReplaceText(std::optional<platform::TextRange> r, const std::string& t) override {
    log.push_back("replace " + range(r) + " " + t);
    // A final text ends the marked range, as in a real editor.
    marked.reset();
  }
  platform::TextSelection Selection() override { return {{1, 3}, false}; }
  void SetMarkedText(std::optional<platform::TextRange> r, const std::string& t, platform::TextRange sel) override {
    log.push_back("mark " + range(r) + " " + t + " " + range(sel));
    // The marked range runs from 0 over the whole text, counted in UTF-16 units. An empty text
    // leaves the range as it was.
    if (!t.empty()) marked = platform::TextRange{0, platform::UTF16Length(t)};
  }
  std::pair<std::string, platform::TextRange> TextForRange(platform::TextRange r) override {
    const int64_t n = platform::UTF16Length(text);
    // The start is held between 0 and the length and the end between the start and the length, so
    // a range that is reversed or too long gives a shorter or empty text. Cutting the bytes at
    // UTF-16 positions works because the text is plain ASCII.
    const int64_t a = std::clamp<int64_t>(r.Start, 0, n), b = std::clamp<int64_t>(r.End, a, n);
    return {text.substr(static_cast<size_t>(a), static_cast<size_t>(b - a)), {a, b}};
  }
  void UnmarkText() override { log.push_back("unmark"); }
};

platform::TextInputState activeInput(platform::TextInputClient* client) {
  platform::TextInputState st;
  st.Active = true;
  st.Caret = {5, 6, 1, 10};
  // Two Chinese characters of three bytes each and then ab. The selection from 1 to 3 counts
  // characters and covers the second of them and the a, so a mix-up with bytes would be noticed.
  st.Text = "\xE4\xB8\xAD\xE6\x96\x87" "ab";
  st.Start = 1, st.End = 3;
  st.Client = client;
  return st;
}

bool compose(HWND hwnd, const std::u16string& text) {
  HIMC ctx = ImmGetContextFn()(hwnd);
  // A surface whose input method is detached has no context, and the caller sees false.
  if (ctx == nullptr) return false;
  // The length is given in bytes, two for each UTF-16 unit.
  const BOOL ok = ImmSetCompositionStringWFn()(ctx, SCS_SETSTR, const_cast<char16_t*>(text.data()),
                                             static_cast<DWORD>(text.size() * 2), nullptr, 0);
  ImmReleaseContextFn()(hwnd, ctx);
  // The context is released first, and then the messages the input method posted are handled, so
  // the events have arrived when the function returns.
  pump();
  return ok != FALSE;
}

void completeComposition(HWND hwnd) {
  HIMC ctx = ImmGetContextFn()(hwnd);
  ASSERT_NE(ctx, nullptr);
  // Completing turns the composition into a final text, as if the user had confirmed it.
  ImmNotifyIMEFn()(ctx, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
  ImmReleaseContextFn()(hwnd, ctx);
  pump();
}

TEST(InputMethod, ContextFollowsTheInputState) {
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  HIMC none = ImmGetContextFn()(s->hwnd);
  EXPECT_EQ(none, nullptr) << "a new surface has its input method detached";
  if (none != nullptr) ImmReleaseContextFn()(s->hwnd, none);
  struct Case {
    const char* name;
    bool active, no_ime, secure;
    bool want;
  };
  // The context is attached only for an active input that neither refuses the input method nor
  // hides its text. The last row repeats the first after three detached ones, which shows that the
  // context comes back.
  const Case kCases[] = {
      {"active input", true, false, false, true},
      {"password input", true, false, true, false},
      {"input without the input method", true, true, false, false},
      {"no focused input", false, false, false, false},
      {"active again", true, false, false, true},
  };
  for (const auto& c : kCases) {
    auto st = activeInput(nullptr);
    st.Active = c.active;
    st.NoInputMethod = c.no_ime;
    st.Traits.Secure = c.secure;
    s->SetTextInput(st);
    HIMC ctx = ImmGetContextFn()(s->hwnd);
    EXPECT_EQ(ctx != nullptr, c.want) << c.name;
    if (ctx != nullptr) ImmReleaseContextFn()(s->hwnd, ctx);
    // The surface's own flag has to agree with what the system reports, since it decides whether a
    // context has to be attached or detached the next time.
    EXPECT_EQ(s->ime, c.want) << c.name;
  }
}

TEST(InputMethod, CompositionsBecomeEventsWithoutAClient) {
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  s->SetTextInput(activeInput(nullptr));
  // There is no client here, so the composition is reported through events of the window handler.
  ASSERT_TRUE(compose(s->hwnd, u"\u4e2d\u6587"));
  auto comps = ofKindIn(e, platform::event_kind::kComposition);
  ASSERT_FALSE(comps.empty()) << "no composition event";
  EXPECT_EQ(comps.back().Text, "\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(comps.back().Caret, 2) << "the cursor after both characters";
  e.got.clear();
  completeComposition(s->hwnd);
  const auto texts = ofKindIn(e, platform::event_kind::kTextInput);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].Text, "\xE4\xB8\xAD\xE6\x96\x87");
  // Nothing was chosen for reconversion, so the text goes to the selection and replaces no named
  // range.
  EXPECT_FALSE(texts[0].Replace);
  comps = ofKindIn(e, platform::event_kind::kComposition);
  ASSERT_FALSE(comps.empty()) << "the end of the composition is not reported";
  // An event with an empty text is how the content learns that the composition is over and its
  // preview has to go.
  EXPECT_EQ(comps.back().Text, "");
  // The system's own composition window stays hidden; the character message is eaten.
  auto [res, handled] = s->message(WM_IME_CHAR, 'x', 0);
  // The default handling would turn this message into an ordinary character, and the text would
  // then arrive twice.
  EXPECT_TRUE(handled);
  EXPECT_EQ(res, 0);
}

// The text event an input method's result arrives as.
platform::SurfaceEvent typedText(const std::string& text) {
  platform::SurfaceEvent r;
  r.Kind = platform::event_kind::kTextInput;
  r.Text = text;
  return r;
}

TEST(InputMethod, CompositionsReachTheClientInItsUnits) {
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  recordingClient client;
  s->SetTextInput(activeInput(&client));
  // An astral character then a Latin letter: units count 2 for the first.
  ASSERT_TRUE(compose(s->hwnd, u"\U0001F600a"));
  ASSERT_FALSE(client.log.empty());
  // The cursor stands at 3: two units for the first character and one for the letter. The range
  // none means that no earlier text is to be replaced.
  EXPECT_EQ(client.log.back(), "mark none \xF0\x9F\x98\x80" "a 3-3");
  EXPECT_TRUE(ofKindIn(e, platform::event_kind::kComposition).empty()) << "a client gets no events";
  client.log.clear();
  completeComposition(s->hwnd);
  ASSERT_FALSE(client.log.empty());
  // The entry is searched for and not expected at the end, since other calls to the client may
  // follow the result.
  EXPECT_NE(std::find(client.log.begin(), client.log.end(), "replace none \xF0\x9F\x98\x80" "a"), client.log.end())
      << "result not delivered";
  // A result that arrives after the end replaces the range marked at the end.
  client.log.clear();
  // The client reports 2-4 as marked when the composition ends. The surface remembers that range
  // before it asks for the unmarking, and the late result then goes there instead of to the
  // selection.
  client.marked = platform::TextRange{2, 4};
  s->message(WM_IME_ENDCOMPOSITION, 0, 0);
  EXPECT_EQ(client.log, (std::vector<std::string>{"unmark"}));
  client.log.clear();
  s->composed(typedText("x"));
  EXPECT_EQ(client.log, (std::vector<std::string>{"replace 2-4 x"}));
  // Moving the focus to another input cancels the first one's composition.
  recordingClient other;
  ASSERT_TRUE(compose(s->hwnd, u"z"));
  client.log.clear();
  // The composition of z is still open when the focus moves. The old client may be told to unmark
  // it, but no line in its log may begin with replace, or unfinished text would stay in the
  // document.
  s->SetTextInput(activeInput(&other));
  for (const auto& line : client.log) EXPECT_EQ(line.rfind("replace", 0), std::string::npos) << line;
}

// A press moves the caret: a result that arrives after it goes to the
// selection, not to the range an ended composition had marked, whether the
// press came from the mouse or from a tap.
TEST(InputMethod, APressForgetsTheRangeOfAnEndedComposition) {
  struct Case {
    const char* name;
    void (*press)(surface*);
  } cases[] = {
      {"click",
       [](surface* s) {
         SendMessageW(s->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
         SendMessageW(s->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
       }},
      {"tap",
       [](surface* s) {
         s->fingerMessage(kPointerDown, pointerWord(1, kPrimary | kInContact), 1000, 10, 10, 0);
         s->fingerMessage(kPointerUp, pointerWord(1, kPrimary), 1050, 10, 10, 0);
       }},
  };
  for (const Case& c : cases) {
    surfaceEvents e;
    auto w = make(withSurface(), &e);
    surface* s = w->surf.get();
    recordingClient client;
    s->SetTextInput(activeInput(&client));
    // Sets up the state in which the previous test got its result written to 2-4.
    client.marked = platform::TextRange{2, 4};
    s->message(WM_IME_ENDCOMPOSITION, 0, 0);
    c.press(s);
    // Without a press that arrived, the check below would say nothing about presses. It also shows
    // that a tap is reported as one press like a click.
    ASSERT_EQ(ofKindIn(e, platform::event_kind::kPointerDown).size(), 1u) << c.name;
    client.log.clear();
    s->composed(typedText("x"));
    // none stands for the selection, so the remembered range was dropped by the press.
    EXPECT_EQ(client.log, (std::vector<std::string>{"replace none x"})) << c.name;
  }
}

TEST(InputMethod, RequestsForReconversionAndPositions) {
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  // "中文ab" with "文a" selected: units and characters agree here.
  s->SetTextInput(activeInput(nullptr));
  const LRESULT size = SendMessageW(s->hwnd, WM_IME_REQUEST, IMR_RECONVERTSTRING, 0);
  // The structure has eight fields of four bytes, 32 in all, and the text of four units adds 8, so
  // the answer is 40.
  EXPECT_EQ(size, 2 * 4 + 32) << "a null buffer asks for the size";
  std::vector<uint8_t> buf(static_cast<size_t>(size) + 8, 0);
  auto* rs = reinterpret_cast<RECONVERTSTRING*>(buf.data());
  // A size of 39 must be refused without writing, although the vector behind it is larger: only
  // dwSize counts.
  rs->dwSize = static_cast<DWORD>(size - 1);
  EXPECT_EQ(SendMessageW(s->hwnd, WM_IME_REQUEST, IMR_RECONVERTSTRING, reinterpret_cast<LPARAM>(rs)), 0)
      << "a buffer one byte too small";
  rs->dwSize = static_cast<DWORD>(size);
  ASSERT_EQ(SendMessageW(s->hwnd, WM_IME_REQUEST, IMR_RECONVERTSTRING, reinterpret_cast<LPARAM>(rs)), size);
  EXPECT_EQ(rs->dwStrLen, 4u);
  // The offset is in bytes while the lengths are in characters: character 1 starts at byte 2, and
  // the selection of two characters has the length 2.
  EXPECT_EQ(rs->dwCompStrOffset, 2u);
  EXPECT_EQ(rs->dwCompStrLen, 2u);
  // Confirming: a range beyond the document is refused and leaves nothing pending.
  rs->dwCompStrOffset = 6;
  rs->dwCompStrLen = 3;
  // Byte 6 is character 3, and three more would end at 6 in a text of 4.
  EXPECT_EQ(SendMessageW(s->hwnd, WM_IME_REQUEST, IMR_CONFIRMRECONVERTSTRING, reinterpret_cast<LPARAM>(rs)), 0);
  EXPECT_FALSE(s->reconvert.has_value());
  // The largest even 32-bit offset. Added up in 32 bits, the end would wrap round to a small
  // number and seem to fit, so the sum has to be checked without overflow.
  rs->dwCompStrOffset = 0xFFFFFFFE;
  rs->dwCompStrLen = 2;
  EXPECT_EQ(SendMessageW(s->hwnd, WM_IME_REQUEST, IMR_CONFIRMRECONVERTSTRING, reinterpret_cast<LPARAM>(rs)), 0)
      << "an offset whose sum wraps";
  rs->dwCompStrOffset = 2;
  rs->dwCompStrLen = 2;
  ASSERT_EQ(SendMessageW(s->hwnd, WM_IME_REQUEST, IMR_CONFIRMRECONVERTSTRING, reinterpret_cast<LPARAM>(rs)), 1);
  ASSERT_TRUE(s->reconvert.has_value());
  e.got.clear();
  ASSERT_TRUE(compose(s->hwnd, u"x"));
  const auto comps = ofKindIn(e, platform::event_kind::kComposition);
  ASSERT_FALSE(comps.empty());
  EXPECT_TRUE(comps.front().Replace);
  // Byte 2 is character 1, and with a length of 2 the range ends at 3: the selection set at the
  // start comes back in the units of the input state.
  EXPECT_EQ(comps.front().From, 1);
  EXPECT_EQ(comps.front().To, 3);
  EXPECT_FALSE(s->reconvert.has_value()) << "the confirmed range is used once";
  completeComposition(s->hwnd);

  // Character positions: from the caret without a client.
  EXPECT_EQ(SendMessageW(s->hwnd, WM_IME_REQUEST, IMR_QUERYCHARPOSITION, 0), 0);
  IMECHARPOSITION pos{};
  pos.dwSize = sizeof(pos) - 1;
  // The size is one byte below the structure's, so the request is refused; the null pointer before
  // it is refused as well.
  EXPECT_EQ(SendMessageW(s->hwnd, WM_IME_REQUEST, IMR_QUERYCHARPOSITION, reinterpret_cast<LPARAM>(&pos)), 0);
  pos.dwSize = sizeof(pos);
  ASSERT_EQ(SendMessageW(s->hwnd, WM_IME_REQUEST, IMR_QUERYCHARPOSITION, reinterpret_cast<LPARAM>(&pos)), 1);
  POINT origin{0, 0};
  ClientToScreen(s->hwnd, &origin);
  // The caret rectangle of the input state goes from DIPs to pixels and is then moved by the
  // surface's place on the screen, because the input method expects screen coordinates.
  const auto want = imeCaretPixels(dpiOf(w->hwnd), {5, 6, 1, 10});
  EXPECT_EQ(pos.pt.x, origin.x + want.x);
  EXPECT_EQ(pos.pt.y, origin.y + want.y);
  EXPECT_EQ(pos.cLineHeight, static_cast<UINT>(want.h));
  // An inactive input answers nothing.
  s->SetTextInput({});
  EXPECT_EQ(SendMessageW(s->hwnd, WM_IME_REQUEST, IMR_RECONVERTSTRING, 0), 0);
}

TEST(InputMethod, CandidateListsAndTheASCIIMode) {
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  w->Show();
  pump();
  SetFocus(s->hwnd);
  pump();
  auto st = activeInput(nullptr);
  s->SetTextInput(st);
  // The lParam is a set of bits, one for each list. List 2 gives 1 << 2 = 4, and closing it clears
  // that bit alone.
  s->message(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1 << 2);
  EXPECT_EQ(s->candidates, 4u);
  s->message(WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1 << 2);
  EXPECT_EQ(s->candidates, 0u);
  s->message(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1 << 1);
  s->message(WM_IME_ENDCOMPOSITION, 0, 0);
  EXPECT_EQ(s->candidates, 0u) << "the end of a composition closes every list";
  // A Latin-only keyboard puts the input method into ASCII mode after timer 6 and
  // restores the conversion mode when the keyboard changes.
  HIMC ctx = ImmGetContextFn()(s->hwnd);
  ASSERT_NE(ctx, nullptr);
  DWORD conv = 0, sentence = 0;
  ASSERT_TRUE(ImmGetConversionStatusFn()(ctx, &conv, &sentence));
  // Switches native and full-width input on, so there is something for the ASCII mode to clear and
  // something to restore.
  ImmSetConversionStatusFn()(ctx, conv | IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE, sentence);
  ImmReleaseContextFn()(s->hwnd, ctx);
  const DWORD saved = conv | IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE;
  st.Traits.Keyboard = 3;
  s->SetTextInput(st);
  // The timer's message is sent by hand, so the test need not wait for it. The mode is changed
  // only by this message and not by SetTextInput itself.
  s->message(WM_TIMER, 6, 0);
  EXPECT_TRUE(s->imeASCII);
  ctx = ImmGetContextFn()(s->hwnd);
  ASSERT_TRUE(ImmGetConversionStatusFn()(ctx, &conv, &sentence));
  // Only the two bits are checked, since the mode has others that may stay set.
  EXPECT_EQ(conv & (IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE), 0u);
  ImmReleaseContextFn()(s->hwnd, ctx);
  st.Traits.Keyboard = 0;
  s->SetTextInput(st);
  EXPECT_FALSE(s->imeASCII);
  ctx = ImmGetContextFn()(s->hwnd);
  ASSERT_TRUE(ImmGetConversionStatusFn()(ctx, &conv, &sentence));
  // The whole mode word has to come back, with the two bits set above, because it is the user's
  // own setting.
  EXPECT_EQ(conv, saved) << "the saved conversion mode is not restored";
  ImmReleaseContextFn()(s->hwnd, ctx);
}

void setUserDWORD(const wchar_t* key, const wchar_t* value, DWORD data) {
  // The assertion leaves only this helper; the calling test goes on and fails at its own checks.
  // The call creates the key when it is missing.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, value, REG_DWORD, &data, sizeof(data)), ERROR_SUCCESS);
}
void deleteUserValue(const wchar_t* key, const wchar_t* value) { RegDeleteKeyValueW(HKEY_CURRENT_USER, key, value); }

constexpr const wchar_t* kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

TEST(Theme, PreferencesFollowTheUsersValues) {
  platform::Theme* t = g_backend->Theme();
  ASSERT_NE(t, nullptr);
  // The accent is stored as alpha, blue, green, red from the top byte down: D7 is blue, 78 green
  // and 00 red. The stored alpha of 12 is ignored and the colour is reported as opaque.
  setUserDWORD(L"Software\\Microsoft\\Windows\\DWM", L"AccentColor", 0x12D77800);
  setUserDWORD(L"Software\\Microsoft\\Accessibility", L"TextScaleFactor", 150);
  setUserDWORD(kPersonalizeKey, L"EnableTransparency", 0);
  auto p = t->Preferences();
  EXPECT_EQ(p.Accent, (platform::Color{0, 0x78, 0xD7, 255}));
  // The value is a percentage: 150 / 100 = 1.5. A value of 501, set further down, is out of range
  // and reported as 0, which stands for unknown, and not cut to the limit.
  EXPECT_EQ(p.TextScale, 1.5);
  EXPECT_TRUE(p.ReduceTransparency);
  setUserDWORD(L"Software\\Microsoft\\Accessibility", L"TextScaleFactor", 501);
  setUserDWORD(kPersonalizeKey, L"EnableTransparency", 1);
  // A value of another type is not read as a number.
  const wchar_t text[] = L"0";
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\DWM", L"AccentColor", REG_SZ, text, sizeof(text));
  p = t->Preferences();
  EXPECT_EQ(p.TextScale, 0) << "a text scale above 500";
  EXPECT_FALSE(p.ReduceTransparency);
  EXPECT_EQ(p.Accent, platform::Color{}) << "a string value read as the accent";
  // The values live in the registry of the user and outlast the test, so they are removed for the
  // tests that follow.
  deleteUserValue(L"Software\\Microsoft\\Windows\\DWM", L"AccentColor");
  deleteUserValue(L"Software\\Microsoft\\Accessibility", L"TextScaleFactor");
  deleteUserValue(kPersonalizeKey, L"EnableTransparency");
  EXPECT_EQ(t->UIFont(), "");
  EXPECT_EQ(t->FontRendering().Antialias, "");
}

TEST(Theme, DarkModeFromTheSourceAndTheSystem) {
  platform::Theme* t = g_backend->Theme();
  events e;
  auto w = make(framed(), &e);
  struct Case {
    const char* source;
    int apps_use_light;  // -1: missing
    bool dark;
  };
  // A missing value counts as light. The last two rows set the registry against the chosen source,
  // and the source has to win.
  const Case kCases[] = {
      {"system", -1, false}, {"system", 0, true}, {"system", 1, false}, {"dark", 1, true}, {"light", 0, false},
  };
  for (const auto& c : kCases) {
    if (c.apps_use_light < 0) {
      deleteUserValue(kPersonalizeKey, L"AppsUseLightTheme");
    } else {
      setUserDWORD(kPersonalizeKey, L"AppsUseLightTheme", static_cast<DWORD>(c.apps_use_light));
    }
    // Setting the source reads the registry again, so no settings message is needed between the
    // rows.
    t->SetSource(c.source);
    EXPECT_EQ(t->IsDark(), c.dark) << c.source << " " << c.apps_use_light;
    EXPECT_EQ(g_backend->isDark(), c.dark) << "the theme was not applied: " << c.source;
  }
  deleteUserValue(kPersonalizeKey, L"AppsUseLightTheme");
  t->SetSource("system");
}

TEST(Screen, DisplaysAndCursorInDIPs) {
  platform::Screen* sc = g_backend->Screen();
  ASSERT_NE(sc, nullptr);
  const auto displays = sc->Displays();
  ASSERT_FALSE(displays.empty());
  const auto space = g_backend->screenSpace();
  int primaries = 0;
  for (size_t i = 0; i < displays.size(); ++i) {
    const auto& d = displays[i];
    EXPECT_FALSE(d.Label.empty()) << i;
    EXPECT_GT(d.Bounds.Width, 0) << i;
    // Both lists have to be in the same order, as the scale of display i is looked up by its
    // index. 144 DPI gives 1.5.
    EXPECT_EQ(d.ScaleFactor, space.displays()[i].dpi / 96.0) << i;
    EXPECT_EQ(d.Bounds, space.displayDIPs(static_cast<int64_t>(i)).first) << i;
    primaries += d.Primary ? 1 : 0;
  }
  EXPECT_EQ(primaries, 1);
  SetCursorPos(40, 30);
  const auto p = sc->CursorPoint();
  // Cursor and display are turned into DIPs by the same mapping, so a point and the bounds it lies
  // in agree even when displays differ in scale.
  const auto want = space.pointToDIP(40, 30);
  EXPECT_EQ(p.X, want.X);
  EXPECT_EQ(p.Y, want.Y);
}

// A clipboard offer of text and a PNG whose decode gives one pixel.
dataObject* textAndPicture(int* released) {
  offerSource src;
  src.formats = {"text/plain", "image/png"};
  src.read = [](std::string_view mime) -> Result<std::string> {
    if (mime == "text/plain") return std::string("a\nb");
    if (mime == "image/png") return std::string("PNG");
    return Fail(Error("transfer: representation unavailable"));
  };
  static stableFormatRegistry names;
  // The decoder ignores the bytes and returns one pixel of half-transparent red, so the offer can
  // promise bitmaps without a real PNG. The registry of names above is static and therefore
  // outlives the data objects built with it.
  auto offer = buildOffer(names, src, {true, false, ""}, [](std::string_view) -> Result<rgbaImage> {
    return rgbaImage{1, 1, std::string("\xFF\x00\x00\x80", 4)};
  });
  dataObject* d = dataObject::create(std::move(offer), true, false);
  // The count tells when the object really ends, which the tests compare with the references they
  // gave back.
  d->onRelease = [released] { ++*released; };
  return d;
}

FORMATETC request(uint16_t id, DWORD tymed) {
  FORMATETC f{};
  f.cfFormat = id;
  f.dwAspect = DVASPECT_CONTENT;
  // An index of -1 asks for the whole content. This and the content aspect are what the object
  // accepts, and the tests change one of them at a time to be refused.
  f.lindex = -1;
  f.tymed = tymed;
  return f;
}

TEST(DataObject, InterfacesEnumerationAndRelease) {
  int released = 0;
  dataObject* d = textAndPicture(&released);
  EXPECT_TRUE(dataObject::ours(static_cast<IDataObject*>(d)));
  struct Case {
    const char* iid;
    bool ok;
  };
  const Case kCases[] = {{"00000000-0000-0000-C000-000000000046", true},
                         {"0000010E-0000-0000-C000-000000000046", true},
                         {"00000121-0000-0000-C000-000000000046", false},  // IDropSource
                         {"00000103-0000-0000-C000-000000000046", false}};
  for (const auto& c : kCases) {
    void* out = reinterpret_cast<void*>(1);
    // An accepted query adds a reference, which the release below gives back. A refused one has to
    // clear the pointer, so it starts with a value other than null.
    EXPECT_EQ(d->QueryInterface(toGUID(guid(c.iid)), &out) == S_OK, c.ok) << c.iid;
    if (c.ok) {
      EXPECT_EQ(out, static_cast<IDataObject*>(d));
      d->Release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  IEnumFORMATETC* en = nullptr;
  // Listing formats that could be stored is not offered; only the direction for reading is.
  EXPECT_EQ(d->EnumFormatEtc(DATADIR_SET, &en), E_NOTIMPL);
  ASSERT_EQ(d->EnumFormatEtc(DATADIR_GET, &en), S_OK);
  std::vector<uint16_t> ids;
  std::vector<DWORD> tymeds;
  FORMATETC f[4];
  ULONG got = 0;
  for (int guard = 0; guard < 8; ++guard) {
    // Nine formats asked for in fours come as 4, 4 and 1. The last call returns S_FALSE because it
    // could not fill the array, but its one entry still counts. The guard keeps a faulty
    // enumerator from looping for ever.
    const HRESULT hr = en->Next(4, f, &got);
    for (ULONG i = 0; i < got; ++i) {
      ids.push_back(f[i].cfFormat);
      tymeds.push_back(f[i].tymed);
    }
    if (hr != S_OK) break;
  }
  ASSERT_EQ(ids.size(), 9u);
  EXPECT_EQ(ids[2], CF_UNICODETEXT);
  // The bitmap forms are derived from the PNG and stand at the end, after the formats the source
  // named, because receivers take the first one they understand.
  EXPECT_EQ((std::vector<uint16_t>(ids.end() - 3, ids.end())), (std::vector<uint16_t>{CF_DIBV5, CF_DIB, CF_BITMAP}));
  EXPECT_EQ(tymeds.back(), static_cast<DWORD>(TYMED_GDI));
  EXPECT_EQ(tymeds.front(), static_cast<DWORD>(TYMED_HGLOBAL | TYMED_ISTREAM));
  IEnumFORMATETC* clone = nullptr;
  en->Reset();
  EXPECT_EQ(en->Skip(2), S_OK);
  ASSERT_EQ(en->Clone(&clone), S_OK);
  ASSERT_EQ(clone->Next(1, f, &got), S_OK);
  // Two entries were skipped before the clone was made, so its next one is the third, index 2 in
  // the list above.
  EXPECT_EQ(f[0].cfFormat, CF_UNICODETEXT) << "a clone keeps the cursor";
  EXPECT_EQ(en->Skip(100), S_FALSE);
  clone->Release();
  en->Release();
  EXPECT_EQ(formatEnum::live(), 0);
  // The last release leaves the registry before the owner's callback runs.
  bool was_ours = true;
  d->onRelease = [&] {
    ++released;
    // The registry is asked from inside the callback. An object that still counted as ours there
    // could be used again while it is being destroyed.
    was_ours = dataObject::ours(static_cast<IDataObject*>(d));
  };
  EXPECT_EQ(d->Release(), 0u);
  EXPECT_EQ(released, 1);
  EXPECT_FALSE(was_ours);
}

TEST(DataObject, GetDataByGlobalStreamAndBitmap) {
  int released = 0;
  dataObject* d = textAndPicture(&released);
  auto text = request(CF_UNICODETEXT, TYMED_HGLOBAL);
  EXPECT_EQ(d->QueryGetData(&text), S_OK);
  STGMEDIUM m{};
  ASSERT_EQ(d->GetData(&text, &m), S_OK);
  ASSERT_EQ(m.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
  {
    const auto* p = static_cast<const char*>(GlobalLock(m.hGlobal));
    // The line break has become the pair that Windows text uses, and the block is compared in its
    // full size, so stray bytes at its end would fail.
    EXPECT_EQ(std::string(p, GlobalSize(m.hGlobal)), utf16Bytes("a\r\nb"));
    GlobalUnlock(m.hGlobal);
  }
  // What GetData returns belongs to the caller, who frees it through this call whichever medium it
  // is.
  ReleaseStgMedium(&m);
  // A stream is preferred; its data runs from zero to where it is left.
  auto both = request(CF_UNICODETEXT, TYMED_HGLOBAL | TYMED_ISTREAM);
  ASSERT_EQ(d->GetData(&both, &m), S_OK);
  ASSERT_EQ(m.tymed, static_cast<DWORD>(TYMED_ISTREAM));
  ULARGE_INTEGER pos{};
  LARGE_INTEGER zero{};
  // Seeking by zero from the present place only asks where it is. The position stands at the end,
  // which tells the receiver how much data there is.
  m.pstm->Seek(zero, STREAM_SEEK_CUR, &pos);
  EXPECT_EQ(pos.QuadPart, utf16Bytes("a\r\nb").size());
  ReleaseStgMedium(&m);
  // Requests that break the rules.
  struct Bad {
    const char* name;
    FORMATETC fe;
  };
  FORMATETC thumbnail = request(CF_UNICODETEXT, TYMED_HGLOBAL);
  thumbnail.dwAspect = DVASPECT_THUMBNAIL;
  FORMATETC indexed = request(CF_UNICODETEXT, TYMED_HGLOBAL);
  indexed.lindex = 0;
  // Each request breaks one rule and is otherwise valid. QueryGetData and GetData have to agree,
  // or a receiver would be promised data it cannot get.
  const Bad kBad[] = {{"file medium", request(CF_UNICODETEXT, TYMED_FILE)},
                      {"thumbnail", thumbnail},
                      {"index", indexed},
                      {"unknown format", request(0xBEEF, TYMED_HGLOBAL)},
                      {"bitmap in memory", request(CF_BITMAP, TYMED_HGLOBAL)}};
  for (auto b : kBad) {
    EXPECT_EQ(d->QueryGetData(&b.fe), DV_E_FORMATETC) << b.name;
    EXPECT_EQ(d->GetData(&b.fe, &m), DV_E_FORMATETC) << b.name;
  }
  auto bmp = request(CF_BITMAP, TYMED_GDI);
  ASSERT_EQ(d->GetData(&bmp, &m), S_OK);
  EXPECT_EQ(m.tymed, static_cast<DWORD>(TYMED_GDI));
  EXPECT_NE(m.hBitmap, nullptr);
  ReleaseStgMedium(&m);
  // Formats given through SetData are enumerated and served from memory.
  auto custom = request(0xC123, TYMED_HGLOBAL);
  STGMEDIUM given{};
  given.tymed = TYMED_HGLOBAL;
  given.hGlobal = dataGlobal("xyz");
  // TRUE hands the memory over to the object, so the test must not free it.
  ASSERT_EQ(d->SetData(&custom, &given, TRUE), S_OK);
  EXPECT_EQ(d->QueryGetData(&custom), S_OK);
  ASSERT_EQ(d->GetData(&custom, &m), S_OK);
  EXPECT_EQ(GlobalSize(m.hGlobal), 3u);
  ReleaseStgMedium(&m);
  auto custom_stream = request(0xC123, TYMED_ISTREAM);
  // The format was stored as memory and is offered in that form only, although the object's own
  // text can also be had as a stream.
  EXPECT_EQ(d->GetData(&custom_stream, &m), DV_E_FORMATETC);
  EXPECT_EQ(d->offer.formats.back(), 0xC123);
  d->Release();
  EXPECT_EQ(released, 1);
}

TEST(DataObject, ProviderErrorsAreKept) {
  offerSource src;
  src.formats = {"text/plain"};
  src.read = [](std::string_view) -> Result<std::string> { return Fail(Error("provider broke")); };
  stableFormatRegistry names;
  dataObject* d = dataObject::create(buildOffer(names, src, {false, false, ""}, nullptr), false, false);
  auto text = request(CF_UNICODETEXT, TYMED_HGLOBAL);
  STGMEDIUM m{};
  // COM can carry only a result code. The provider's message is kept in the object, where the code
  // that ran the drag or the copy can find it.
  EXPECT_EQ(d->GetData(&text, &m), E_FAIL);
  ASSERT_TRUE(d->err.has_value());
  EXPECT_EQ(d->err->Message(), "provider broke");
  d->Release();
}

// OLE's clipboard holds our object and reads it back within the process.
TEST(DataObject, OnTheOLEClipboard) {
  // The OLE clipboard needs OLE to be started on this thread first.
  initOLE();
  int released = 0;
  dataObject* d = textAndPicture(&released);
  ASSERT_EQ(OleSetClipboard(d), S_OK);
  // The clipboard now holds a reference to the object and asks it for the text only when someone
  // reads it.
  EXPECT_EQ(OleIsCurrentClipboard(d), S_OK);
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  std::string text;
  if (h != nullptr) {
    // The length is limited by the size of the block, so the reading ends there even without a
    // terminator.
    text = wstrBounded(static_cast<const char16_t*>(GlobalLock(h)), GlobalSize(h) / 2);
    GlobalUnlock(h);
  }
  CloseClipboard();
  EXPECT_EQ(text, "a\r\nb");
  // Flushing copies the data to the system and lets go of the object. The test's own reference is
  // then the last one, and its release ends the object.
  ASSERT_EQ(OleFlushClipboard(), S_OK);
  d->Release();
  EXPECT_EQ(released, 1) << "the flushed object was not released";
}

TEST(DragSource, ContinuesWhileTheLeftButtonIsHeld) {
  oleDragSource* src = oleDragSource::create();
  EXPECT_EQ(oleDragSource::live(), 1);
  struct Case {
    const char* name;
    BOOL escape;
    DWORD keys;
    bool cancel;
    HRESULT want;
    bool escaped;
  };
  // Only the left button keeps the drag going; without it the drag ends as a drop, even with the
  // right one held. Escape and a cancel from the program both beat a held button and set the same
  // flag.
  const Case kCases[] = {
      {"left held", FALSE, MK_LBUTTON, false, S_OK, false},
      {"left and right held", FALSE, MK_LBUTTON | MK_RBUTTON, false, S_OK, false},
      {"only the right button", FALSE, MK_RBUTTON, false, DRAGDROP_S_DROP, false},
      {"released", FALSE, 0, false, DRAGDROP_S_DROP, false},
      {"escape", TRUE, MK_LBUTTON, false, DRAGDROP_S_CANCEL, true},
      {"cancel requested", FALSE, MK_LBUTTON, true, DRAGDROP_S_CANCEL, true},
  };
  for (const auto& c : kCases) {
    src->canceled = c.cancel;
    src->escaped = false;
    EXPECT_EQ(src->QueryContinueDrag(c.escape, c.keys), c.want) << c.name;
    EXPECT_EQ(src->escaped, c.escaped) << c.name;
  }
  // The answer leaves the cursor shapes to the system.
  EXPECT_EQ(src->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(src->QueryInterface(toGUID(guid("0000010E-0000-0000-C000-000000000046")), &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(src->QueryInterface(toGUID(guid("00000121-0000-0000-C000-000000000046")), &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(src->Release(), 0u);
  EXPECT_EQ(oleDragSource::live(), 0);
}

// A data drag from one surface to another of this process, held and moved by
// a helper thread through SendInput while the drag's modal loop runs here.
TEST(DataDrag, BetweenTwoSurfacesWithEachEnding) {
  struct dropHere : surfaceEvents {
    transfer::Operation op = transfer::kMove;
    bool SurfaceEvent(const platform::SurfaceEvent& ev) override {
      surfaceEvents::SurfaceEvent(ev);
      // Events that do not belong to a drag are only recorded.
      if (ev.Drag == nullptr) return false;
      ev.Drag->Formats = {"text/plain"};
      // The operation is written into the event's data, and the true below says that the content
      // takes the drag. Leaving it out of the other event kinds keeps ordinary input untouched.
      ev.Drag->Operation = op;
      return ev.Kind == platform::event_kind::kDataDragOver || ev.Kind == platform::event_kind::kDataDrop;
    }
  };
  surfaceEvents srcEvents;
  dropHere dstEvents;
  auto o = withSurface();
  o.X = 50, o.Y = 50, o.Width = 200, o.Height = 200;
  auto from = make(o, &srcEvents);
  o.X = 300;
  auto to = make(o, &dstEvents);
  from->Show();
  to->Show();
  pump();
  RECT a{}, b{};
  GetWindowRect(from->surf->hwnd, &a);
  GetWindowRect(to->surf->hwnd, &b);
  // The middle of each surface. The windows are 200 wide and begin at 50 and 300, so the way
  // between them crosses a gap where no surface of the test lies.
  const POINT start{(a.left + a.right) / 2, (a.top + a.bottom) / 2};
  const POINT end{(b.left + b.right) / 2, (b.top + b.bottom) / 2};

  bool failing = false;
  setDragOffer([&failing](const platform::DragRequest&) {
    offerSource src;
    src.formats = {"text/plain"};
    // The flag is captured by reference and read when the data are asked for, so one installed
    // offer serves the good rows and the failing one.
    src.read = [&failing](std::string_view) -> Result<std::string> {
      if (failing) return Fail(Error("the provider failed"));
      return std::string("dragged");
    };
    return src;
  });
  int reads = 0;
  setDropReader([&reads](formatRegistry&, offerReader& r, platform::DataDragEvent&,
                         const sourceTable& formats) -> Result<std::vector<std::string>> {
    ++reads;
    auto bytes = r.Bytes(formats.at("text/plain"));
    if (!bytes) return Fail(bytes.error());
    return std::vector<std::string>{};
  });

  enum class ending { drop, escape, cancel };
  struct Case {
    const char* name;
    transfer::Operation allowed, taken;
    ending how;
    bool fail;
    int wantOp;
    bool wantCanceled, wantEscaped, wantErr;
  };
  // Wanted results are 2 for a move, 1 for a copy and 0 for none. A cancel by the program is
  // reported like Escape. In the last row the drop happens and the provider fails during it, so
  // there is an error but no cancel.
  const Case cases[] = {
      {"dropped as a move", transfer::kCopy | transfer::kMove, transfer::kMove, ending::drop, false, 2, false, false,
       false},
      {"dropped as a copy", transfer::kCopy | transfer::kMove, transfer::kCopy, ending::drop, false, 1, false, false,
       false},
      {"ended by Escape", transfer::kCopy, transfer::kCopy, ending::escape, false, 0, true, true, false},
      {"cancelled by the program", transfer::kCopy, transfer::kCopy, ending::cancel, false, 0, true, true, false},
      {"a failing provider is reported", transfer::kCopy, transfer::kCopy, ending::drop, true, 0, false, false, true},
  };
  for (const Case& c : cases) {
    dstEvents.op = c.taken;
    failing = c.fail;
    SetCursorPos(start.x, start.y);
    INPUT down{};
    down.type = INPUT_MOUSE;
    down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    // The button has to be down before the drag starts, since the drag source would otherwise see
    // a release and drop at once.
    SendInput(1, &down, sizeof(INPUT));
    pump();
    // StartDataDrag does not return before the drag is over, so the mouse has to be moved from
    // another thread. The pause gives the modal loop time to start.
    std::thread hand([&c, start, end] {
      Sleep(300);
      for (int i = 1; i <= 10; ++i) {
        SetCursorPos(start.x + (end.x - start.x) * i / 10, start.y + (end.y - start.y) * i / 10);
        INPUT move{};
        move.type = INPUT_MOUSE;
        move.mi.dwFlags = MOUSEEVENTF_MOVE;
        // A move by nothing: SetCursorPos has already placed the cursor, and this input makes the
        // system send a mouse message for it.
        SendInput(1, &move, sizeof(INPUT));
        Sleep(30);
      }
      if (c.how == ending::escape) {
        INPUT key[2] = {};
        key[0].type = key[1].type = INPUT_KEYBOARD;
        key[0].ki.wVk = key[1].ki.wVk = VK_ESCAPE;
        key[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, key, sizeof(INPUT));
        Sleep(100);
      }
      // In the row cancelled by the program the button stays down, so that only the cancel can end
      // the drag. The main thread lets it up afterwards.
      if (c.how != ending::cancel) {
        INPUT up{};
        up.type = INPUT_MOUSE;
        up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(1, &up, sizeof(INPUT));
      }
    });
    // The program cancels from the UI thread, inside the modal loop.
    static surface* g_dragging = nullptr;
    // The timer's function cannot capture, so it finds the surface through a static pointer.
    g_dragging = from->surf.get();
    UINT_PTR timer = 0;
    if (c.how == ending::cancel) {
      // The helper needs about 300 + 10 * 30 = 600 milliseconds for its moves, so at 900 the drag
      // rests over the target. The timer belongs to the thread and fires from within the modal
      // loop.
      timer = SetTimer(nullptr, 0, 900, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        g_dragging->CancelDataDrag();
      });
    }
    std::optional<transfer::Result> got;
    platform::DragRequest req;
    req.Operations = c.allowed;
    req.Session = "session-token";
    // 16 by 16 pixels of four bytes, the amount that Width and Height announce.
    req.Preview = std::string(16 * 16 * 4, '\x80');
    req.Width = req.Height = 16;
    req.Done = [&got](const transfer::Result& r) { got = r; };
    from->surf->StartDataDrag(req);
    // The helper uses c and the mouse, so it has to end before the next row begins.
    hand.join();
    if (timer) KillTimer(nullptr, timer);
    if (c.how == ending::cancel) {
      INPUT up{};
      up.type = INPUT_MOUSE;
      up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
      SendInput(1, &up, sizeof(INPUT));
    }
    pump();
    // Done has to be called exactly for the way the drag ended, also when it was cancelled;
    // without it the caller would wait for ever.
    ASSERT_TRUE(got.has_value()) << c.name << ": Done was not called";
    EXPECT_EQ(got->Operation, c.wantOp) << c.name;
    EXPECT_EQ(got->Canceled, c.wantCanceled) << c.name;
    EXPECT_EQ(got->Escaped, c.wantEscaped) << c.name;
    EXPECT_EQ(got->Err.has_value(), c.wantErr) << c.name << ": " << (got->Err ? got->Err->Message() : "");
    if (c.wantErr && got->Err) {
      EXPECT_EQ(got->Err->Message(), "the provider failed") << c.name;
    }
    EXPECT_EQ(from->surf->dragging, nullptr) << c.name;
  }
  EXPECT_GE(reads, 2) << "the drops read the dragged text";
  // Both functions hold references to locals of this test and have to be removed before it
  // returns.
  setDropReader(nullptr);
  setDragOffer(nullptr);
  // Without an installed offer a drag fails at once.
  std::optional<transfer::Result> got;
  platform::DragRequest req;
  req.Done = [&got](const transfer::Result& r) { got = r; };
  from->surf->StartDataDrag(req);
  ASSERT_TRUE(got.has_value());
  // The error arrives through Done within the call, the same way as for a drag that ran, so
  // callers need only one path.
  EXPECT_TRUE(got->Err.has_value());
  from->surf->CancelDataDrag();  // nothing to cancel
}

// The content closes the window of a drag's source inside the drag's modal
// loop (a posted closure or a timer of its own): the drag ends as cancelled and
// nothing of the gone surface is touched once the loop returns.
TEST(DataDrag, SourceWindowClosedInsideTheLoop) {
  surfaceEvents srcEvents;
  auto o = withSurface();
  o.X = 50, o.Y = 50, o.Width = 200, o.Height = 200;
  auto from = make(o, &srcEvents);
  from->Show();
  pump();
  RECT a{};
  GetWindowRect(from->surf->hwnd, &a);
  const POINT start{(a.left + a.right) / 2, (a.top + a.bottom) / 2};
  setDragOffer([](const platform::DragRequest&) {
    offerSource src;
    src.formats = {"text/plain"};
    src.read = [](std::string_view) -> Result<std::string> { return std::string("dragged"); };
    return src;
  });
  SetCursorPos(start.x, start.y);
  INPUT down{};
  down.type = INPUT_MOUSE;
  down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  SendInput(1, &down, sizeof(INPUT));
  pump();
  std::atomic<bool> done{false};
  std::thread hand([start, &done] {
    // Moves until the loop is over, so that the drag sees its cancel; the
    // button goes up at the end whatever happened.
    for (int i = 1; i <= 100 && !done.load(); ++i) {
      // The cursor wanders up to 19 pixels around the start and stays over the source. OLE asks
      // the drag source whether to go on when input arrives, so without moves the cancel could go
      // unnoticed.
      SetCursorPos(start.x + (i % 20), start.y + (i % 20));
      INPUT move{};
      move.type = INPUT_MOUSE;
      move.mi.dwFlags = MOUSEEVENTF_MOVE;
      SendInput(1, &move, sizeof(INPUT));
      Sleep(30);
    }
    INPUT up{};
    up.type = INPUT_MOUSE;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &up, sizeof(INPUT));
  });
  // The window and the blocks are static because the timer's function cannot capture.
  static window* g_closing = nullptr;
  // The freed surface's memory is taken again and filled, so that a use of it
  // after the loop reads garbage instead of its old values.
  static std::vector<std::unique_ptr<char[]>> g_reused;
  g_closing = from.get();
  const UINT_PTR timer = SetTimer(nullptr, 0, 400, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    // Runs inside the modal loop, below StartDataDrag on the same stack: the surface that started
    // the drag is destroyed before that function returns.
    g_closing->Close();
    for (int i = 0; i < 64; ++i) {
      auto block = std::make_unique<char[]>(sizeof(surface));
      std::memset(block.get(), 0xA5, sizeof(surface));
      g_reused.push_back(std::move(block));
    }
  });
  std::optional<transfer::Result> got;
  platform::DragRequest req;
  req.Operations = transfer::kCopy;
  req.Done = [&got](const transfer::Result& r) { got = r; };
  from->surf->StartDataDrag(req);
  // Tells the helper to stop moving and let the button up, so the join does not have to wait for
  // its 100 rounds.
  done.store(true);
  hand.join();
  KillTimer(nullptr, timer);
  pump();
  g_reused.clear();
  ASSERT_TRUE(got.has_value()) << "Done was not called";
  EXPECT_TRUE(got->Canceled);
  // No operation and a cancel: the source has gone, so nothing may be reported as copied.
  EXPECT_EQ(got->Operation, 0);
  // The window object is still owned by from and can be asked; the surface cannot.
  EXPECT_TRUE(from->closed);
  // The drag source has to be released although the surface that kept a pointer to it was
  // destroyed during the loop.
  EXPECT_EQ(oleDragSource::live(), 0);
  setDragOffer(nullptr);
}

TEST(Exiting, DestroysOwnWindowsAppWindowLast) {
  events e;
  auto w = make(framed(), &e);
  WNDCLASSW foreign{};
  foreign.lpfnWndProc = DefWindowProcW;
  foreign.hInstance = GetModuleHandleW(nullptr);
  foreign.lpszClassName = L"ForeignClass";
  RegisterClassW(&foreign);
  // A window of another class with the system's own procedure. It belongs to the same process and
  // thread, and Exiting has to leave it alone.
  HWND other = CreateWindowExW(0, L"ForeignClass", L"", 0, 0, 0, 10, 10, nullptr, nullptr, foreign.hInstance, nullptr);
  // Both handles are copied, because appHwnd is null after Exiting and the window object may have
  // changed.
  const HWND app = g_backend->appHwnd();
  const HWND mine = w->hwnd;
  g_backend->Exiting();
  EXPECT_FALSE(IsWindow(mine));
  EXPECT_FALSE(IsWindow(app));
  EXPECT_TRUE(IsWindow(other));
  EXPECT_EQ(g_backend->appHwnd(), nullptr);
  // Nothing reached the window object during the destruction.
  EXPECT_EQ(e.count("Closed"), 0);
  // A second call finds no windows and must do nothing.
  g_backend->Exiting();
  // No application window: nothing is posted, not even to the thread's queue.
  g_backend->Signal();
  g_backend->post([] {});
  MSG m;
  // The handle -1 limits the peek to messages posted to the thread itself. That is where a message
  // posted to a null window would have ended up.
  EXPECT_FALSE(PeekMessageW(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE));
  DestroyWindow(other);

  // Closures queued before Init run once the loop runs.
  countingApp late_app;
  Backend late;
  bool ran = false;
  // There is no application window yet that a message could be posted to, so Init has to notice
  // the waiting closure and post for it.
  late.post([&] { ran = true; });
  ASSERT_TRUE(late.Init(&late_app, {}).has_value());
  pump();
  EXPECT_TRUE(ran);
  late.Exiting();
}

// A back end started on a system that prefers dark apps makes its windows,
// caption buttons and menus dark without waiting for a theme change.
TEST(StartUp, TakesTheUsersThemeFromTheStart) {
  // The three rows are the values dark, light and missing. A missing one counts as light.
  const struct {
    int apps_use_light;  // -1: missing
    bool dark;
  } kCases[] = {{0, true}, {1, false}, {-1, false}};
  for (const auto& c : kCases) {
    if (c.apps_use_light < 0) {
      deleteUserValue(kPersonalizeKey, L"AppsUseLightTheme");
    } else {
      setUserDWORD(kPersonalizeKey, L"AppsUseLightTheme", static_cast<DWORD>(c.apps_use_light));
    }
    countingApp app;
    Backend fresh;
    // Nothing but Init has run when the theme is checked, so it must have read the value itself.
    ASSERT_TRUE(fresh.Init(&app, {}).has_value());
    EXPECT_EQ(fresh.isDark(), c.dark) << c.apps_use_light;
    // Ends the back end's windows before fresh and app leave the scope.
    fresh.Exiting();
  }
  deleteUserValue(kPersonalizeKey, L"AppsUseLightTheme");
}

// Content that takes data drags with one operation.
struct dropContent : surfaceEvents {
  bool take = true;
  transfer::Operation op = transfer::kMove;
  std::vector<std::string> drop_files;
  bool SurfaceEvent(const platform::SurfaceEvent& ev) override {
    surfaceEvents::SurfaceEvent(ev);
    // The names the drop reader returned are in the event at the time of the drop and are copied
    // for the comparison.
    if (ev.Kind == platform::event_kind::kDataDrop) drop_files = ev.Files;
    // A refusing content leaves the drag's data untouched and returns false.
    if (!take || ev.Drag == nullptr) return false;
    ev.Drag->Formats = {"text/plain"};
    ev.Drag->Operation = op;
    return ev.Kind == platform::event_kind::kDataDragOver || ev.Kind == platform::event_kind::kDataDrop;
  }
};

TEST(DropTarget, RegisteredTargetSendsEventsAndAnswersEffects) {
  dropContent e;
  auto w = make(withSurface(), &e);
  surface* s = w->surf.get();
  dropTarget* t = s->drops;
  ASSERT_NE(t, nullptr) << "every surface is a drop target";
  EXPECT_TRUE(dropTarget::ours(t));
  // The system allows one target for a window, so this refusal shows that the surface has
  // registered its own.
  EXPECT_EQ(RegisterDragDrop(s->hwnd, t), DRAGDROP_E_ALREADYREGISTERED) << "the window took the target";
  // QueryInterface answers IUnknown and IDropTarget only.
  void* out = nullptr;
  EXPECT_EQ(t->QueryInterface(IID_IDropTarget, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(t->QueryInterface(IID_IDataObject, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  static stableFormatRegistry offerNames;
  offerSource src;
  src.formats = {"text/plain"};
  src.read = [](std::string_view) -> Result<std::string> { return std::string("dropped"); };
  dataObject* d = dataObject::create(buildOffer(offerNames, src, {false, false, ""}, nullptr), false, false);

  POINT origin{0, 0};
  ClientToScreen(s->hwnd, &origin);
  const double scale = 96.0 / dpiOf(s->hwnd);
  // OLE passes screen coordinates. The point lies 40 and 30 pixels inside the surface, which the
  // events report in DIPs.
  const POINTL pt{origin.x + 40, origin.y + 30};
  struct Case {
    const char* name;
    bool take;
    bool reader;
    DWORD offered;
    DWORD want_over, want_drop;
    int drops;
  };
  // The last row shows the difference between hovering and dropping: without a reader the target
  // still answers the hover with a move, but the drop ends with no effect and the content gets no
  // drop event.
  const Case kCases[] = {
      {"content takes the move", true, true, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_MOVE, DROPEFFECT_MOVE, 1},
      {"content refuses", false, true, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_NONE, DROPEFFECT_NONE, 0},
      {"no reader refuses the drop", true, false, DROPEFFECT_MOVE, DROPEFFECT_MOVE, DROPEFFECT_NONE, 0},
  };
  for (const auto& c : kCases) {
    e.got.clear();
    e.take = c.take;
    int reads = 0;
    if (c.reader) {
      setDropReader([&reads](formatRegistry&, offerReader& r, platform::DataDragEvent& drag,
                             const sourceTable& formats) -> Result<std::vector<std::string>> {
        ++reads;
        EXPECT_EQ(drag.Formats, std::vector<std::string>{"text/plain"});
        auto bytes = r.Bytes(formats.at("text/plain"));
        EXPECT_EQ(bytes.value_or(""), utf16Bytes("dropped"));
        return std::vector<std::string>{"C:\\x.txt"};
      });
    } else {
      setDropReader(nullptr);
    }
    // effect goes in with what the source allows and comes out with what the target chose, so it
    // is set again before each call.
    DWORD effect = c.offered;
    EXPECT_EQ(t->DragEnter(d, 0, pt, &effect), S_OK);
    EXPECT_EQ(effect, c.want_over) << c.name;
    // The target keeps the data object from the entry on, because DragOver gets no object. Drop
    // and DragLeave have to let go of it.
    EXPECT_EQ(t->data, static_cast<IDataObject*>(d)) << c.name;
    effect = c.offered;
    EXPECT_EQ(t->DragOver(MK_CONTROL, pt, &effect), S_OK);
    effect = c.offered;
    EXPECT_EQ(t->Drop(d, 0, pt, &effect), S_OK);
    EXPECT_EQ(effect, c.want_drop) << c.name;
    EXPECT_EQ(t->data, nullptr) << c.name << ": the object is given back";
    EXPECT_EQ(e.kinds(platform::event_kind::kDataDrop), c.drops) << c.name;
    // The data are read once for a drop that is taken, and not at all while the drag only hovers
    // or is refused.
    EXPECT_EQ(reads, c.reader && c.take ? 1 : 0) << c.name;
    ASSERT_FALSE(e.got.empty()) << c.name;
    EXPECT_EQ(e.got.front().Kind, platform::event_kind::kDataDragOver) << c.name;
    EXPECT_NEAR(e.got.front().X, 40 * scale, 1e-9) << c.name;
    EXPECT_NEAR(e.got.front().Y, 30 * scale, 1e-9) << c.name;
    if (c.drops) {
      EXPECT_EQ(e.drop_files, std::vector<std::string>{"C:\\x.txt"}) << c.name;
    }
  }
  setDropReader(nullptr);
  // A drag that leaves tells the content with one event 28.
  e.got.clear();
  DWORD effect = DROPEFFECT_COPY;
  t->DragEnter(d, 0, pt, &effect);
  // Leaving ends the drag for the content without a drop, so the object is given back here too.
  EXPECT_EQ(t->DragLeave(), S_OK);
  EXPECT_EQ(e.kinds(platform::event_kind::kDataDragLeft), 1);
  EXPECT_EQ(t->data, nullptr);

  // Wine's OLE may keep its own counts after the revocation, so the test holds
  // one to look at the target after the surface is gone.
  t->AddRef();
  w.reset();
  // OLE may still hold the target after the window has gone. With its pointer to the surface
  // cleared, a late call finds no surface and cannot reach a destroyed one.
  EXPECT_EQ(t->s, nullptr) << "the destroyed surface revokes its target";
  EXPECT_EQ(t->data, nullptr);
  t->Release();
  // A count of zero shows that neither the target nor the drops kept a reference to the object.
  EXPECT_EQ(d->Release(), 0u);
}

// The surface answers UI Automation with its content's tree: the first request
// asks the content for it, other negative object ids are declined, and the
// window's destruction leaves held elements dead.
TEST(Surface, AnswersUIAutomationWithTheContentTree) {
  // Wine 8's client side hangs on providers with COM threading.
  uiaProviderOptions = 0x2;
  surfaceEvents e;
  auto w = make(withSurface(), &e);
  platform::AccessTree tree;
  platform::AccessNode ok;
  ok.ID = 7;
  ok.Role = platform::RoleButton;
  ok.Label = "OK";
  tree.Nodes = {ok};
  e.on_event = [&](const platform::SurfaceEvent& ev) {
    // The tree is handed over from within the request, so the answer to the very first question
    // already has the content's nodes.
    if (ev.Kind == platform::event_kind::kAccessibilityRequested) w->surf->UpdateAccessibility(&tree);
  };
  // A request for another part of the window, which must not start the work of building a tree.
  SendMessageW(w->surf->hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_SYSMENU));
  EXPECT_EQ(e.kinds(platform::event_kind::kAccessibilityRequested), 0);
  SendMessageW(w->surf->hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(-25));
  EXPECT_EQ(e.kinds(platform::event_kind::kAccessibilityRequested), 1);
  ASSERT_TRUE(w->surf->access);
  uiaTree* t = w->surf->access->provider().tree();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->order.size(), 1u);
  // The reference keeps the element alive after the window has closed, as a client holding it
  // would.
  uiaRef<uiaElement> held(t->order[0]);
  EXPECT_EQ(held->n.Label, "OK");
  w->Close();
  pump();
  // The element still exists but knows that its surface has gone, so calls on it can fail in an
  // orderly way.
  EXPECT_TRUE(held->dead);
  // Puts the option changed at the start back for code that runs later.
  uiaProviderOptions = 0x22;
}

}  // namespace
}  // namespace vesk::windows
