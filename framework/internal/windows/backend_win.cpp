/*
 * Runs the Windows message side of the framework: sets up the process, registers window classes,
 * creates a zero-sized application window, pumps messages and hands each one to the object that
 * owns its handle. Init has to come first, because it publishes the backend that the shared window
 * procedure looks up and creates the window that posted work is addressed to. Signal, Wake and
 * post turn requests into messages for that window, and appMessage carries them out when the loop
 * in Run or Step dispatches them. Exiting stops this routing before it destroys the thread's
 * windows.
 */
#include "framework/internal/windows/backend_win.h"

#include <atomic>

#include "framework/base/win_error_win.h"
#include "framework/internal/windows/app_controller_win.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/compositor_win.h"
#include "framework/internal/windows/data_store_win.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/wide.h"
#include "framework/internal/windows/window_rules.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

namespace {

// The window procedure is a plain callback with no object pointer, so it finds its backend here.
// Null means messages get default handling only.
std::atomic<Backend*> g_backend{nullptr};
// Window classes belong to the process, not to a backend, so this flag lets a later backend reuse
// the ones already registered.
std::atomic<bool> g_classes_registered{false};

HINSTANCE exeModule() { return GetModuleHandleWFn()(nullptr); }

// The system's text for an error code, without its line break.
std::string systemError(DWORD err) { return vesk::WinErrorText(err); }

}  // namespace

Backend::Backend() = default;
Backend::~Backend() {
  if (comp != nullptr) {
    comp->free();
    delete comp;
  }
  Backend* self = this;
  // Clears the global only if it still names this object. If a second backend has been initialised
  // since, the exchange fails and the newer pointer stays.
  g_backend.compare_exchange_strong(self, nullptr);
}

Backend* Backend::current() { return g_backend.load(); }

bool Backend::IsMainThread() { return GetCurrentThreadIdFn()() == uiThreadId(); }

HWND createWindow(DWORD ex_style, const wchar_t* cls, const std::string& title, DWORD style, int x, int y, int w,
                  int h, HWND parent) {
  const std::u16string t = u16(title);
  // Windows looks up a class by name together with its module, so this must be the same module
  // that registerClasses puts in hInstance. The converted title sits in a local because the call
  // reads it through a pointer.
  return CreateWindowExWFn()(ex_style, cls, wptr(t), style, x, y, w, h, parent, nullptr, exeModule(), nullptr);
}

UINT registerWindowMessage(const wchar_t* name) { return RegisterWindowMessageWFn()(name); }

// With the nearest-monitor flag, a point outside every display still gives a monitor, so callers
// get no null for off-screen coordinates.
HMONITOR monitorAt(int x, int y) { return MonitorFromPointFn()(POINT{x, y}, MONITOR_DEFAULTTONEAREST); }

// Asks for the monitor's own DPI where the system offers that function, for example 144 on a
// display scaled to 150 percent. A null monitor, an absent function, a failed call or a zero
// answer falls back to the DPI reported without a window.
UINT monitorDPI(HMONITOR m) {
  if (m != nullptr) {
    if (auto fn = procAs<GetDpiForMonitorProc>(findProc(GetDpiForMonitorRec))) {
      UINT x = 0, y = 0;
      if (SUCCEEDED(fn(m, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x != 0) return x;
    }
  }
  return dpiOf(nullptr);
}

Status Backend::Init(platform::AppHandler* handler, const platform::AppOptions& opts) {
  h_ = handler;
  name_ = opts.Name;
  background_ = opts.Background;
  // Must be stored before any window exists, since window creation already sends messages through
  // wndProc.
  g_backend.store(this);
  CoInitializeExFn()(nullptr, COINIT_APARTMENTTHREADED);
  // DPI awareness has to be chosen before the first window is created; afterwards the process may
  // be stuck with the earlier mode. The function is optional, and without it this step is skipped.
  if (auto fn = SetProcessDpiAwarenessContextOpt()) fn(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // Common controls 6: the context stays active for the life of the process so
  // that comctl32 loaded later is that version.
  if (auto create = CreateActCtxWOpt()) {
    const std::wstring source = systemDirectory() + L"\\shell32.dll";
    ACTCTXW ctx{};
    ctx.cbSize = sizeof(ctx);
    ctx.dwFlags = ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    ctx.lpSource = source.c_str();
    ctx.lpAssemblyDirectory = systemDirectory().c_str();
    ctx.lpResourceName = MAKEINTRESOURCEW(124);
    HANDLE actx = create(&ctx);
    if (actx != INVALID_HANDLE_VALUE) {
      ULONG_PTR cookie = 0;
      ActivateActCtxFn()(actx, &cookie);
    }
  }
  RETURN_IF_ERROR(registerClasses());
  app_hwnd_ = createWindow(0, kClassApp, "", 0, 0, 0, 0, 0, nullptr);
  if (app_hwnd_ == nullptr) return Failf("vesk: cannot create the application window");
  // Closures queued before the window existed had no message posted for them. One message now is
  // enough, as runPosted takes the waiting batch.
  if (posted_.pending()) postMessage(app_hwnd_, kMsgRunPosted, 0, 0);
  taskbarCreated = registerWindowMessage(L"TaskbarCreated");
  taskbarButtonCreated = registerWindowMessage(L"TaskbarButtonCreated");
  // The user's dark or light preference, for the frames, caption buttons and
  // popup menus made from now on: until a theme change arrives nothing else
  // reads it. OLE and the drop targets start with the first surface.
  applyTheme();
  return Ok();
}

Status Backend::registerClasses() {
  if (g_classes_registered.load()) return Ok();
  HCURSOR arrow = LoadCursorWFn()(nullptr, MAKEINTRESOURCEW(0x7F00));
  HICON icon = LoadIconWFn()(exeModule(), MAKEINTRESOURCEW(1));
  struct cls {
    const wchar_t* name;
    UINT style;
  };
  static constexpr cls kClasses[] = {
      {kClassApp, CS_VREDRAW | CS_HREDRAW},
      {kClassWindow, CS_VREDRAW | CS_HREDRAW},
      {kClassCaption, CS_DBLCLKS},
      {kClassFlyoutShadow, CS_DROPSHADOW | CS_HREDRAW | CS_VREDRAW},
  };
  for (const auto& c : kClasses) {
    WNDCLASSEXW wc{};
    // 80 bytes is the structure's size with 8-byte pointers: four 4-byte integers and eight
    // pointer-sized fields, 16 + 64. A 32-bit build stops here.
    static_assert(sizeof(WNDCLASSEXW) == 80);
    wc.cbSize = sizeof(wc);
    wc.style = c.style;
    wc.lpfnWndProc = &Backend::wndProc;
    wc.hInstance = exeModule();
    wc.hIcon = icon;
    wc.hIconSm = icon;
    wc.hCursor = arrow;
    wc.lpszClassName = c.name;
    if (RegisterClassExWFn()(&wc) == 0) {
      // Read straight after the failed call, before another system call can overwrite the thread's
      // error code.
      const DWORD err = ::GetLastError();
      return Failf("vesk: cannot register the window class: {}", systemError(err));
    }
  }
  g_classes_registered.store(true);
  return Ok();
}

// Serves all the registered classes. The handle decides the receiver: first the application
// window, then the maps in turn, and the first match wins. The second half of the pair says
// whether the message was handled; if not, or if no owner is found, the default procedure answers.
// Messages sent while a window is still being created arrive before its handle is stored, so they
// take the default path too.
LRESULT CALLBACK Backend::wndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Backend* b = g_backend.load();
  std::pair<LRESULT, bool> r{0, false};
  if (b != nullptr && !b->exiting_) {
    if (hwnd == b->app_hwnd_) {
      r = b->appMessage(msg, wparam, lparam);
    } else if (auto w = b->windows.find(hwnd); w != b->windows.end()) {
      r = w->second->message(msg, wparam, lparam);
    } else if (auto c = b->captions.find(hwnd); c != b->captions.end()) {
      r = c->second->message(msg, wparam, lparam);
    } else if (auto t = b->topEdges.find(hwnd); t != b->topEdges.end()) {
      r = t->second->topEdgeMessage(msg, wparam, lparam);
    } else if (auto s = b->surfaces.find(hwnd); s != b->surfaces.end()) {
      r = s->second->message(msg, wparam, lparam);
    }
  }
  if (r.second) return r.first;
  return DefWindowProcWFn()(hwnd, msg, wparam, lparam);
}

std::pair<LRESULT, bool> Backend::appMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  // Menu messages get the first look; one that is handled there never reaches the switch.
  if (auto r = menuItemMessage(*this, appHwnd(), msg, wparam, lparam); r.second) return r;
  switch (msg) {
    case WM_QUERYENDSESSION:
      return {1, true};
    case WM_ENDSESSION:
      // A zero wparam means the session end was cancelled. Otherwise the process may be ended once
      // this message returns, so the handler's shutdown work has to happen inside the call.
      if (wparam != 0 && h_) h_->Terminating();
      return {0, true};
    case WM_SETTINGCHANGE: {
      // Stays empty when the message carries no text, which keeps that case apart from a text of
      // zero length.
      std::optional<std::u16string> text;
      if (lparam != 0) {
        // The text may come from any process: read a bounded prefix only.
        const auto* p = reinterpret_cast<const char16_t*>(lparam);
        size_t n = 0;
        while (n < kSettingTextMax && p[n] != 0) ++n;
        text = std::u16string(p, n);
      }
      const auto a = settingsChange(static_cast<uint64_t>(wparam),
                                    text ? std::optional<std::u16string_view>(*text) : std::nullopt);
      // Order matters: old menu fonts are dropped and the new theme applied before the handler
      // hears of the change, so whatever it rebuilds uses the new state. The result is unhandled
      // so that default processing still runs.
      if (a.themeChanged) dropMenuFonts(*this);
      if (a.applyTheme) applyTheme();
      if (h_ && a.themeChanged) h_->ThemeChanged();
      if (a.applyTheme) traysAppearance(*this);
      if (h_ && a.localeChanged) h_->LocaleChanged();
      return {0, false};
    }
    case WM_DISPLAYCHANGE:
      if (h_) h_->DisplaysChanged();
      return {0, false};
    case WM_TIMER:
      if (wparam == 4) {
        cookieViewTimer(*this);
        return {0, true};
      }
      // Other timers are not the application window's.
      if (wparam != 1) return {0, false};
      recompose();
      return {0, true};
    case kMsgDispatch:
      // Disarmed before Dispatch, so a Signal raised while the handler works posts a fresh
      // message. Disarming afterwards would lose that request.
      signaled_.disarm();
      if (h_) h_->Dispatch();
      return {0, true};
    case kMsgWake:
      return {0, true};
    case kMsgDeviceRemoved:
      deviceRemoved(reinterpret_cast<HANDLE>(wparam));
      return {0, true};
    case kMsgTray:
      trayMessage(*this, static_cast<uint32_t>(wparam), LOWORD(lparam));
      return {0, true};
    case kMsgCloseCookieView:
      closeCookieViewNow(*this);
      return {0, true};
    case kMsgReady:
      if (h_) h_->Ready();
      return {0, true};
    case kMsgRunPosted:
      runPosted();
      return {0, true};
    default:
      // This message number is assigned at run time, so it cannot be a case label. It is zero if
      // registration failed, and the test keeps an ordinary message 0 from matching then.
      if (taskbarCreated != 0 && msg == taskbarCreated) {
        traysAgain(*this);
        return {0, true};
      }
      return {0, false};
  }
}

Status Backend::Run() {
  running_ = true;
  // Posted rather than called, so that Ready runs from inside the loop, with message handling
  // already under way.
  postMessage(app_hwnd_, kMsgReady, 0, 0);
  const auto get = GetMessageWFn();
  const auto translate = TranslateMessageFn();
  const auto dispatch = DispatchMessageWFn();
  for (;;) {
    const BOOL r = get(&msg_, nullptr, 0, 0);
    // GetMessage gives 0 for a quit message and -1 for an error. Testing only for zero would treat
    // -1 as a message and dispatch stale data.
    if (r == 0 || r == -1) break;
    translate(&msg_);
    dispatch(&msg_);
  }
  running_ = false;
  return Ok();
}

// Waits up to 500 milliseconds for input, then drains the queue without blocking. The
// input-available flag also ends the wait for messages that were seen earlier but not removed.
void Backend::Step() {
  MsgWaitForMultipleObjectsExFn()(0, nullptr, 500, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  const auto peek = PeekMessageWFn();
  MSG m{};
  while (peek(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // Run's loop must still see the quit, with its exit code.
      PostQuitMessageFn()(static_cast<int>(m.wParam));
      return;
    }
    TranslateMessageFn()(&m);
    DispatchMessageWFn()(&m);
  }
}

void Backend::Quit() { PostQuitMessageFn()(0); }

void Backend::Signal() {
  // Repeated signals collapse into one message: arm succeeds only when no dispatch is outstanding,
  // and the message's arrival disarms it.
  if (app_hwnd_ != nullptr && signaled_.arm()) postMessage(app_hwnd_, kMsgDispatch, 0, 0);
}

void Backend::Wake() {
  // The message does no work of its own; its arrival is what ends a blocking wait in the loop.
  if (app_hwnd_ != nullptr) postMessage(app_hwnd_, kMsgWake, 0, 0);
}

void Backend::post(std::function<void()> fn) {
  // Without the application window a posted message would land in the calling
  // thread's queue with no window to run it, and every later closure would wait
  // behind it for good; Init posts for what was queued before it.
  if (posted_.push(std::move(fn)) && app_hwnd_ != nullptr) postMessage(app_hwnd_, kMsgRunPosted, 0, 0);
}

void Backend::runPosted() {
  // The batch is taken out of the queue before its closures run.
  for (auto& fn : posted_.take()) fn();
}

bool Backend::ownClass(HWND hwnd) {
  wchar_t name[64];
  const int n = GetClassNameWFn()(hwnd, name, 64);
  if (n <= 0) return false;
  const std::wstring_view s(name, static_cast<size_t>(n));
  return s == kClassApp || s == kClassWindow || s == kClassCaption || s == kClassFlyoutShadow;
}

void Backend::Exiting() {
  if (exiting_ || app_hwnd_ == nullptr) return;
  // Windows lets only the creating thread destroy a window, so a call from another thread leaves
  // everything as it is.
  if (GetWindowThreadProcessIdFn()(app_hwnd_, nullptr) != GetCurrentThreadIdFn()()) return;
  // Set before the first DestroyWindow, so the destruction messages get default handling and do
  // not reach window objects or the handler.
  exiting_ = true;
  struct collect {
    HWND app;
    std::vector<HWND> found;
  } c{app_hwnd_, {}};
  auto cb = [](HWND hwnd, LPARAM lp) -> BOOL {
    auto* c = reinterpret_cast<collect*>(lp);
    if (hwnd != c->app && ownClass(hwnd)) c->found.push_back(hwnd);
    return TRUE;
  };
  EnumThreadWindowsFn()(GetCurrentThreadIdFn()(), cb, reinterpret_cast<LPARAM>(&c));
  c.found.push_back(app_hwnd_);
  // Handles are collected first because destroying windows during the enumeration would change the
  // list being walked. The application window goes last.
  for (HWND hwnd : c.found) DestroyWindowFn()(hwnd);
  app_hwnd_ = nullptr;
}

// Created on first use and kept by the backend; the caller gets a borrowed pointer.
platform::AppController* Backend::App() {
  if (!app_) app_ = std::make_unique<appController>(this);
  return app_.get();
}

Result<std::unique_ptr<platform::Window>> Backend::NewWindow(const platform::WindowOptions& opts,
                                                             platform::WindowHandler* handler) {
  ASSIGN_OR_RETURN(auto w, window::create(this, opts, handler));
  return std::unique_ptr<platform::Window>(std::move(w));
}

dipSpace Backend::screenSpace() const {
  std::vector<screenDisplay> displays;
  auto cb = [](HMONITOR m, HDC, LPRECT, LPARAM lp) -> BOOL {
    auto* out = reinterpret_cast<std::vector<screenDisplay>*>(lp);
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    // A monitor whose information cannot be read stays, with empty rectangles.
    if (!GetMonitorInfoWFn()(m, &mi)) mi = MONITORINFO{};
    screenDisplay d;
    // Converts edges to origin and size. A monitor left of the primary one with left -1920 and
    // right 0 becomes x -1920, width 1920.
    d.bounds = {mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right - mi.rcMonitor.left,
                mi.rcMonitor.bottom - mi.rcMonitor.top};
    d.work = {mi.rcWork.left, mi.rcWork.top, mi.rcWork.right - mi.rcWork.left, mi.rcWork.bottom - mi.rcWork.top};
    d.dpi = monitorDPI(m);
    d.handle = reinterpret_cast<uintptr_t>(m);
    out->push_back(d);
    return TRUE;
  };
  EnumDisplayMonitorsFn()(nullptr, nullptr, cb, reinterpret_cast<LPARAM>(&displays));
  return dipSpace(std::move(displays), dpiOf(nullptr));
}

bool Backend::RestoreWindowState(platform::WindowOptions& opts, platform::Rect r) {
  auto restored = restoreStateBounds(opts, r, screenSpace().displays());
  // On failure the options stay untouched. On success centring is switched off, since the restored
  // bounds already fix the position.
  if (!restored) return false;
  opts.StateBounds = *restored;
  opts.Center = false;
  return true;
}

}  // namespace vesk::windows
