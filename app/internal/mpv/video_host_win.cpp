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
#include "framework/base/context.h"

namespace orvan::mpv {
namespace {

constexpr wchar_t kClassName[] = L"VeskEmbyMpvVideoHost";
constexpr UINT kZFlags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;  // 0x13

HWND ToHwnd(int64_t w) { return reinterpret_cast<HWND>(static_cast<intptr_t>(w)); }
int64_t FromHwnd(HWND w) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(w)); }

// The window procedure finds its host here.
std::shared_mutex g_registry_mu;
std::map<HWND, VideoHost*> g_registry;  // Guarded by g_registry_mu.

VideoHost* Lookup(HWND w) {
  std::shared_lock lock(g_registry_mu);
  auto it = g_registry.find(w);
  return it == g_registry.end() ? nullptr : it->second;
}
void Register(HWND w, VideoHost* h) {
  std::unique_lock lock(g_registry_mu);
  g_registry[w] = h;
}
void Unregister(HWND w) {
  std::unique_lock lock(g_registry_mu);
  g_registry.erase(w);
}

template <typename Fn>
Fn Resolve(const wchar_t* dll, const char* name) {
  HMODULE m = GetModuleHandleW(dll);
  if (!m) m = LoadLibraryW(dll);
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

struct VideoHost::Impl {
  VideoHost* host = nullptr;
  HCURSOR arrow = nullptr;
  vesk::Context stop_ctx;
  vesk::CancelFunc stop;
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
    std::lock_guard lock(host->mu_);
    if (from_watcher && host->destroyed_) return;
    if (host->has_last_mouse_ && host->last_mouse_x_ == p.x && host->last_mouse_y_ == p.y) return;
    host->last_mouse_x_ = p.x;
    host->last_mouse_y_ = p.y;
    host->has_last_mouse_ = true;
  }
  if (host->cb_.OnMouseMove) host->cb_.OnMouseMove();
}

LRESULT CALLBACK VideoHost::Impl::WndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  VideoHost* host = Lookup(w);
  if (!host) return DefWindowProcW(w, msg, wp, lp);
  const HostCallbacks& cb = host->cb_;
  switch (msg) {
    case WM_DESTROY:
      Unregister(w);
      return DefWindowProcW(w, msg, wp, lp);
    case WM_SETCURSOR: {
      bool hidden;
      HCURSOR arrow;
      {
        std::lock_guard lock(host->mu_);
        hidden = host->cursor_hidden_;
        arrow = host->impl_->arrow;
      }
      if (hidden) SetCursor(nullptr);
      else if (arrow) SetCursor(arrow);
      return 1;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
      // Shortcuts keep working while the video window has the focus.
      PostMessageW(ToHwnd(host->parent_), msg, wp, lp);
      return 0;
    case WM_MOUSEMOVE: {
      POINT p;
      if (GetCursorPos(&p)) host->impl_->MouseMoved(p, false);
      return 0;
    }
    case WM_LBUTTONDOWN:
      {
        std::lock_guard lock(host->mu_);
        host->clicks_.Down();
      }
      SetFocus(ToHwnd(host->parent_));
      return 0;
    case WM_LBUTTONUP: {
      bool click;
      {
        std::lock_guard lock(host->mu_);
        click = host->clicks_.Up();
      }
      if (click && cb.OnClick) cb.OnClick();
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      {
        std::lock_guard lock(host->mu_);
        host->clicks_.DoubleClick();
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
  HWND parent = ToHwnd(host->parent_);
  while (!stop_ctx.WaitFor(std::chrono::milliseconds(35))) {
    POINT p;
    if (!GetCursorPos(&p)) continue;
    bool changed;
    {
      std::lock_guard lock(host->mu_);
      if (host->destroyed_) return;
      changed = !host->has_last_mouse_ || host->last_mouse_x_ != p.x || host->last_mouse_y_ != p.y;
    }
    if (!changed || !IsWindowVisible(parent) || IsIconic(parent)) continue;
    HWND at = WindowFromPoint(p);
    if (!at) continue;
    if (at != parent && GetAncestor(at, GA_ROOT) != parent) continue;
    MouseMoved(p, true);
  }
}

VideoHost::VideoHost(int64_t parent, HostCallbacks cb)
    : parent_(parent), underlay_(cb.Underlay), cb_(std::move(cb)), impl_(std::make_unique<Impl>()) {
  impl_->host = this;
}

Result<std::unique_ptr<VideoHost>> VideoHost::New(int64_t parent, HostCallbacks cb) {
  if (parent == 0) return vesk::Failf("mpv: parent window handle is 0");
  if (DWORD err = RegisterHostClass()) return vesk::Failf("mpv: RegisterClassExW failed ({})", err);
  std::unique_ptr<VideoHost> host(new VideoHost(parent, std::move(cb)));
  DWORD style = WS_CHILD;
  if (!host->underlay_) style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  HWND w = CreateWindowExW(0, kClassName, L"", style, 0, 0, 1, 1, ToHwnd(parent), nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  if (!w) return vesk::Failf("mpv: CreateWindowExW failed ({})", GetLastError());
  host->impl_->arrow = LoadCursorW(nullptr, IDC_ARROW);
  POINT p;
  if (GetCursorPos(&p)) {
    host->last_mouse_x_ = p.x;
    host->last_mouse_y_ = p.y;
    host->has_last_mouse_ = true;
  }
  host->window_ = FromHwnd(w);
  Register(w, host.get());
  SetWindowPos(w, host->underlay_ ? HWND_BOTTOM : HWND_TOP, 0, 0, 0, 0, kZFlags);
  if (host->underlay_) {
    for (HWND c : CaptionChildren(ToHwnd(parent))) SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, kZFlags);
  }
  auto [ctx, cancel] = vesk::WithCancel(vesk::Context::Background());
  host->impl_->stop_ctx = ctx;
  host->impl_->stop = cancel;
  if (host->cb_.OnMouseMove) {
    Impl* impl = host->impl_.get();
    impl->watcher = std::thread([impl] { impl->WatchCursor(); });
  }
  return host;
}

VideoHost::~VideoHost() { Destroy(); }

int64_t VideoHost::WID() const {
  std::lock_guard lock(mu_);
  return window_;
}

double VideoHost::Scale() const { return WindowScale(parent_); }

void VideoHost::SetBoundsDIP(float x, float y, float w, float h) {
  PxRect r = BoundsToPixels(x, y, w, h, Scale());
  HWND win;
  bool size_changed, visible, region;
  std::vector<PxCutout> holes;
  {
    std::lock_guard lock(mu_);
    if (destroyed_ || window_ == 0 || r == last_) return;
    size_changed = r.w != last_.w || r.h != last_.h;
    last_ = r;
    holes = last_cutouts_;
    visible = visible_;
    region = has_region_;
    win = ToHwnd(window_);
    ++geometry_calls_;
  }
  HWND z = underlay_ ? HWND_BOTTOM : HWND_TOP;
  SetWindowPos(win, z, r.x, r.y, r.w, r.h, visible ? SWP_NOACTIVATE : (SWP_NOZORDER | SWP_NOACTIVATE));
  if (!underlay_ && region && size_changed) ApplyRegionPx(win, r.w, r.h, holes);
}

void VideoHost::SetCutoutsDIP(const std::vector<CutoutDIP>& cutouts) {
  auto update = TakeCutouts(cutouts);
  if (!update) return;
  ApplyRegionPx(ToHwnd(update->window), update->size.w, update->size.h, update->holes);
}

void VideoHost::SetVisible(bool visible) {
  HWND win;
  PxRect r;
  {
    std::lock_guard lock(mu_);
    if (destroyed_ || window_ == 0 || visible_ == visible) return;
    visible_ = visible;
    r = last_;
    win = ToHwnd(window_);
  }
  if (!visible) {
    ShowWindow(win, SW_HIDE);
    return;
  }
  HWND z = underlay_ ? HWND_BOTTOM : HWND_TOP;
  if (r.w > 1 && r.h > 1) SetWindowPos(win, z, r.x, r.y, r.w, r.h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  else SetWindowPos(win, z, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  ShowWindow(win, SW_SHOWNA);
}

void VideoHost::SetCursorHidden(bool hidden) {
  {
    std::lock_guard lock(mu_);
    if (destroyed_ || window_ == 0 || cursor_hidden_ == hidden) return;
    cursor_hidden_ = hidden;
  }
  // An underlay only acts through WM_SETCURSOR.
  if (underlay_) return;
  if (hidden) SetCursor(nullptr);
  else if (impl_->arrow) SetCursor(impl_->arrow);
}

void VideoHost::Destroy() {
  HWND win;
  {
    std::lock_guard lock(mu_);
    if (destroyed_ || window_ == 0) return;
    destroyed_ = true;
    cursor_hidden_ = false;
    win = ToHwnd(window_);
    window_ = 0;
  }
  if (impl_->stop) impl_->stop();
  // The watcher holds a pointer to this host: wait for it to end.
  if (impl_->watcher.joinable()) {
    if (impl_->watcher.get_id() == std::this_thread::get_id()) impl_->watcher.detach();
    else impl_->watcher.join();
  }
  Unregister(win);
  DestroyWindow(win);
}

int VideoHost::GeometryCallsForTesting() const {
  std::lock_guard lock(mu_);
  return geometry_calls_;
}

int VideoHost::RegionCallsForTesting() const {
  std::lock_guard lock(mu_);
  return region_calls_;
}

std::vector<PxCutout> VideoHost::CutoutsForTesting() const {
  std::lock_guard lock(mu_);
  return last_cutouts_;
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

void ForceDarkWindowBackdrop(int64_t window) {
  using DwmSetFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  static DwmSetFn set_attr = Resolve<DwmSetFn>(L"dwmapi.dll", "DwmSetWindowAttribute");
  if (window == 0 || !set_attr) return;
  BOOL on = TRUE;
  set_attr(ToHwnd(window), 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, &on, sizeof(on));
}

}  // namespace orvan::mpv
