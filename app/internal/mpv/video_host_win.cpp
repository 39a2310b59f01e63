// The Win32 video window: a child of the player window that libmpv draws into,
// with window regions for the holes and a cursor watcher task.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "app/internal/mpv/video_host.h"
#include "app/internal/mpv/thread_reaper.h"
#include "framework/base/context.h"

namespace orvan::mpv {
namespace {

constexpr wchar_t kClassName[] = L"VeskEmbyMpvVideoHost";
constexpr UINT kZFlags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;  // 0x13

HWND ToHwnd(int64_t w) { return reinterpret_cast<HWND>(static_cast<intptr_t>(w)); }
int64_t FromHwnd(HWND w) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(w)); }

// The window procedure finds its host's shared half here, and holds it for the
// message: a callback that destroys the host returns into live state.
std::shared_mutex g_registry_mu;
std::map<HWND, std::shared_ptr<VideoHost::Impl>> g_registry;  // Guarded by g_registry_mu.

std::shared_ptr<VideoHost::Impl> Lookup(HWND w) {
  std::shared_lock lock(g_registry_mu);
  auto it = g_registry.find(w);
  return it == g_registry.end() ? nullptr : it->second;
}
void Register(HWND w, std::shared_ptr<VideoHost::Impl> h) {
  std::unique_lock lock(g_registry_mu);
  g_registry[w] = std::move(h);
}
void Unregister(HWND w) {
  std::unique_lock lock(g_registry_mu);
  g_registry.erase(w);
}

template <typename Fn>
Fn Resolve(const wchar_t* dll, const char* name) {
  HMODULE m = GetModuleHandleW(dll);
  // System libraries only from System32, whatever the search order holds.
  if (!m) m = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

std::vector<HWND> CaptionChildren(HWND parent) {
  std::vector<HWND> out;
  if (!parent) return out;
  HWND after = nullptr;
  while (out.size() < 16) {
    HWND c = FindWindowExW(parent, after, L"VeskCaption", nullptr);
    if (!c) break;
    out.push_back(c);
    after = c;
  }
  return out;
}

HWND FindCaptionButtons(HWND parent) {
  auto kids = CaptionChildren(parent);
  std::vector<CaptionCandidate> cands;
  for (HWND k : kids) {
    RECT r;
    CaptionCandidate c;
    if (GetWindowRect(k, &r)) c = {static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.bottom), true};
    cands.push_back(c);
  }
  int i = PickCaptionButtons(cands);
  return i < 0 ? nullptr : kids[static_cast<size_t>(i)];
}

void ApplyRegionPx(HWND w, int width, int height, const std::vector<PxCutout>& holes) {
  if (!w || width <= 1 || height <= 1) return;
  if (holes.empty()) {
    SetWindowRgn(w, nullptr, TRUE);
    return;
  }
  HRGN full = CreateRectRgn(0, 0, width, height);
  if (!full) return;
  for (const auto& h : holes) {
    HRGN hole = h.ell <= 1 ? CreateRectRgn(h.x1, h.y1, h.x2, h.y2)
                           : CreateRoundRectRgn(h.x1, h.y1, h.x2 + 1, h.y2 + 1, h.ell, h.ell);
    if (!hole) continue;
    CombineRgn(full, full, hole, RGN_DIFF);
    DeleteObject(hole);
  }
  // On success the system owns the region.
  if (!SetWindowRgn(w, full, TRUE)) DeleteObject(full);
}

}  // namespace

// Shared by the host, the window procedure (for one message) and the cursor
// watcher, which holds it while it runs.
struct VideoHost::Impl {
  explicit Impl(std::shared_ptr<internal::HostState> state) : st(std::move(state)) {}

  const std::shared_ptr<internal::HostState> st;
  HCURSOR arrow = nullptr;  // Immutable after New.
  vesk::Context stop_ctx;
  vesk::CancelFunc stop;
  // Set and taken by New and Destroy (or by a watcher callback that destroys
  // the host).
  std::thread watcher;

  static LRESULT CALLBACK WndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
  void WatchCursor();
  void MouseMoved(POINT p, bool from_watcher);
};

namespace {

std::once_flag g_class_once;
DWORD g_class_error = 0;

DWORD RegisterHostClass() {
  std::call_once(g_class_once, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &VideoHost::Impl::WndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc)) g_class_error = GetLastError();
  });
  return g_class_error;
}

}  // namespace

void VideoHost::Impl::MouseMoved(POINT p, bool from_watcher) {
  {
    std::lock_guard lock(st->mu);
    if (from_watcher && st->destroyed) return;
    if (st->has_last_mouse && st->last_mouse_x == p.x && st->last_mouse_y == p.y) return;
    st->last_mouse_x = p.x;
    st->last_mouse_y = p.y;
    st->has_last_mouse = true;
  }
  if (st->cb.OnMouseMove) st->cb.OnMouseMove();
}

LRESULT CALLBACK VideoHost::Impl::WndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  std::shared_ptr<Impl> impl = Lookup(w);
  if (!impl) return DefWindowProcW(w, msg, wp, lp);
  internal::HostState& st = *impl->st;
  const HostCallbacks& cb = st.cb;
  switch (msg) {
    case WM_DESTROY:
      Unregister(w);
      return DefWindowProcW(w, msg, wp, lp);
    case WM_SETCURSOR: {
      bool hidden;
      {
        std::lock_guard lock(st.mu);
        hidden = st.cursor_hidden;
      }
      if (hidden) SetCursor(nullptr);
      else if (impl->arrow) SetCursor(impl->arrow);
      return 1;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
      // Shortcuts keep working while the video window has the focus.
      PostMessageW(ToHwnd(st.parent), msg, wp, lp);
      return 0;
    case WM_MOUSEMOVE: {
      POINT p;
      if (GetCursorPos(&p)) impl->MouseMoved(p, false);
      return 0;
    }
    case WM_LBUTTONDOWN:
      {
        std::lock_guard lock(st.mu);
        st.clicks.Down();
      }
      SetFocus(ToHwnd(st.parent));
      return 0;
    case WM_LBUTTONUP: {
      bool click;
      {
        std::lock_guard lock(st.mu);
        click = st.clicks.Up();
      }
      if (click && cb.OnClick) cb.OnClick();
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      {
        std::lock_guard lock(st.mu);
        st.clicks.DoubleClick();
      }
      if (cb.OnDoubleClick) cb.OnDoubleClick();
      return 0;
    case WM_MOUSEWHEEL:
      if (cb.OnWheel) cb.OnWheel(static_cast<short>(HIWORD(wp)));
      return 0;
    default:
      return DefWindowProcW(w, msg, wp, lp);
  }
}

void VideoHost::Impl::WatchCursor() {
  HWND parent = ToHwnd(st->parent);
  while (!stop_ctx.WaitFor(std::chrono::milliseconds(35))) {
    POINT p;
    if (!GetCursorPos(&p)) continue;
    bool changed;
    {
      std::lock_guard lock(st->mu);
      if (st->destroyed) return;
      changed = !st->has_last_mouse || st->last_mouse_x != p.x || st->last_mouse_y != p.y;
    }
    if (!changed || !IsWindowVisible(parent) || IsIconic(parent)) continue;
    HWND at = WindowFromPoint(p);
    if (!at) continue;
    if (at != parent && GetAncestor(at, GA_ROOT) != parent) continue;
    MouseMoved(p, true);
  }
}

VideoHost::VideoHost(int64_t parent, HostCallbacks cb)
    : st_(std::make_shared<internal::HostState>(parent, std::move(cb))), impl_(std::make_shared<Impl>(st_)) {}

Result<std::unique_ptr<VideoHost>> VideoHost::New(int64_t parent, HostCallbacks cb) {
  if (parent == 0) return vesk::Failf("mpv: parent window handle is 0");
  if (DWORD err = RegisterHostClass()) return vesk::Failf("mpv: RegisterClassExW failed ({})", err);
  std::unique_ptr<VideoHost> host(new VideoHost(parent, std::move(cb)));
  internal::HostState& st = *host->st_;
  DWORD style = WS_CHILD;
  if (!st.underlay) style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  HWND w = CreateWindowExW(0, kClassName, L"", style, 0, 0, 1, 1, ToHwnd(parent), nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  if (!w) return vesk::Failf("mpv: CreateWindowExW failed ({})", GetLastError());
  host->impl_->arrow = LoadCursorW(nullptr, IDC_ARROW);
  POINT p;
  {
    std::lock_guard lock(st.mu);
    if (GetCursorPos(&p)) {
      st.last_mouse_x = p.x;
      st.last_mouse_y = p.y;
      st.has_last_mouse = true;
    }
    st.window = FromHwnd(w);
  }
  Register(w, host->impl_);
  SetWindowPos(w, st.underlay ? HWND_BOTTOM : HWND_TOP, 0, 0, 0, 0, kZFlags);
  if (st.underlay) {
    for (HWND c : CaptionChildren(ToHwnd(parent))) SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, kZFlags);
  }
  auto [ctx, cancel] = vesk::WithCancel(vesk::Context::Background());
  host->impl_->stop_ctx = ctx;
  host->impl_->stop = cancel;
  if (st.cb.OnMouseMove) host->impl_->watcher = std::thread([keep = host->impl_] { keep->WatchCursor(); });
  return host;
}

VideoHost::~VideoHost() { Destroy(); }

void VideoHost::SetBoundsDIP(float x, float y, float w, float h) {
  PxRect r = BoundsToPixels(x, y, w, h, Scale());
  internal::HostState& st = *st_;
  HWND win;
  bool size_changed, visible, region;
  std::vector<PxCutout> holes;
  {
    std::lock_guard lock(st.mu);
    if (st.destroyed || st.window == 0 || r == st.last) return;
    size_changed = r.w != st.last.w || r.h != st.last.h;
    st.last = r;
    holes = st.last_cutouts;
    visible = st.visible;
    region = st.has_region;
    win = ToHwnd(st.window);
    ++st.geometry_calls;
  }
  HWND z = st.underlay ? HWND_BOTTOM : HWND_TOP;
  SetWindowPos(win, z, r.x, r.y, r.w, r.h, visible ? SWP_NOACTIVATE : (SWP_NOZORDER | SWP_NOACTIVATE));
  if (!st.underlay && region && size_changed) ApplyRegionPx(win, r.w, r.h, holes);
}

void VideoHost::SetCutoutsDIP(const std::vector<CutoutDIP>& cutouts) {
  auto update = TakeCutouts(cutouts);
  if (!update) return;
  ApplyRegionPx(ToHwnd(update->window), update->size.w, update->size.h, update->holes);
}

void VideoHost::SetVisible(bool visible) {
  internal::HostState& st = *st_;
  HWND win;
  PxRect r;
  {
    std::lock_guard lock(st.mu);
    if (st.destroyed || st.window == 0 || st.visible == visible) return;
    st.visible = visible;
    r = st.last;
    win = ToHwnd(st.window);
  }
  if (!visible) {
    ShowWindow(win, SW_HIDE);
    return;
  }
  HWND z = st.underlay ? HWND_BOTTOM : HWND_TOP;
  if (r.w > 1 && r.h > 1) SetWindowPos(win, z, r.x, r.y, r.w, r.h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  else SetWindowPos(win, z, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  ShowWindow(win, SW_SHOWNA);
}

void VideoHost::SetCursorHidden(bool hidden) {
  internal::HostState& st = *st_;
  {
    std::lock_guard lock(st.mu);
    if (st.destroyed || st.window == 0 || st.cursor_hidden == hidden) return;
    st.cursor_hidden = hidden;
  }
  // An underlay only acts through WM_SETCURSOR.
  if (st.underlay) return;
  if (hidden) SetCursor(nullptr);
  else if (impl_->arrow) SetCursor(impl_->arrow);
}

void VideoHost::Destroy() {
  internal::HostState& st = *st_;
  HWND win;
  {
    std::lock_guard lock(st.mu);
    if (st.destroyed || st.window == 0) return;
    st.destroyed = true;
    st.cursor_hidden = false;
    win = ToHwnd(st.window);
    st.window = 0;
  }
  if (impl_->stop) impl_->stop();
  if (impl_->watcher.joinable()) {
    // From the watcher's own callback it cannot be waited for here; it sees
    // the stop as soon as the callback returns.
    if (impl_->watcher.get_id() == std::this_thread::get_id()) internal::JoinLater(std::move(impl_->watcher));
    else impl_->watcher.join();
  }
  Unregister(win);
  DestroyWindow(win);
}

double WindowScale(int64_t window) {
  using GetDpiFn = UINT(WINAPI*)(HWND);
  static GetDpiFn get_dpi = Resolve<GetDpiFn>(L"user32.dll", "GetDpiForWindow");
  if (window == 0 || !get_dpi) return 1;
  return ScaleFromDpi(static_cast<int>(get_dpi(ToHwnd(window))));
}

void SetWindowControlsHidden(int64_t window, bool hidden) {
  HWND b = FindCaptionButtons(ToHwnd(window));
  if (!b) return;
  if (hidden) SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
  else SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

bool IsCursorOverWindowControls(int64_t window) {
  HWND b = FindCaptionButtons(ToHwnd(window));
  POINT p;
  return b && GetCursorPos(&p) && WindowFromPoint(p) == b;
}

void ReclaimXErrorHandler() {}

void ForceDarkWindowBackdrop(int64_t window) {
  using DwmSetFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  static DwmSetFn set_attr = Resolve<DwmSetFn>(L"dwmapi.dll", "DwmSetWindowAttribute");
  if (window == 0 || !set_attr) return;
  BOOL on = TRUE;
  set_attr(ToHwnd(window), 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, &on, sizeof(on));
}

}  // namespace orvan::mpv
