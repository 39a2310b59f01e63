// Creation, placement and the operations of top-level windows.
#include "framework/internal/windows/window_win.h"

#include "framework/base/log.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/dwm_values.h"
#include "framework/internal/windows/page_win.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/surface_win.h"
#include "framework/internal/windows/win_values.h"

namespace vesk::windows {

namespace {

// Full-screen and inactive-maximise state shared by one show at a time.
HWND g_showing = nullptr;

LRESULT CALLBACK refuseActivation(int code, WPARAM wparam, LPARAM lparam) {
  if ((code == HCBT_ACTIVATE || code == HCBT_SETFOCUS) && reinterpret_cast<HWND>(wparam) == g_showing) return 1;
  return CallNextHookExFn()(nullptr, code, wparam, lparam);
}

RECT toRECT(const pixelBox& b) {
  const auto s = saneBox(b);
  return {static_cast<LONG>(s.left), static_cast<LONG>(s.top), static_cast<LONG>(s.right),
          static_cast<LONG>(s.bottom)};
}
pixelBox toBox(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

void window::raise(void (platform::WindowHandler::*fn)()) {
  if (h != nullptr && !silenced) (h->*fn)();
}

Result<std::unique_ptr<window>> window::create(Backend* b, const platform::WindowOptions& opts,
                                               platform::WindowHandler* h) {
  std::unique_ptr<window> w(new window());
  w->b = b;
  w->h = h;
  w->opts = opts;
  w->movable = opts.Movable;
  w->closable = opts.Closable;
  w->frameless = opts.Frameless;
  w->shadow = opts.HasShadow;
  w->autoHideMenu = opts.AutoHideMenu;
  w->minW = opts.MinSize.Width, w->minH = opts.MinSize.Height;
  w->maxW = opts.MaxSize.Width, w->maxH = opts.MaxSize.Height;
  w->opacity = 1;
  w->hiddenTitleBar = windows::hiddenTitleBar(opts);
  // A window that needs composition gets it only when one exists or can be made.
  w->noRedirect = needsNoRedirect(opts, windowsBuild(), [b] { return b->composition() != nullptr; });

  HWND owner = nullptr;
  if (opts.Parent != nullptr) {
    for (const auto& [hwnd, other] : b->windows) {
      if (other == opts.Parent && !other->closed) {
        owner = hwnd;
        w->parent = other;
        break;
      }
    }
  }
  if (owner == nullptr && opts.Panel) owner = b->appHwnd();

  styleBits st;
  const wchar_t* cls = kClassWindow;
  if (opts.Flyout) {
    const bool topmost_parent =
        w->parent != nullptr && w->parent->isFlyout() && w->parent->IsAlwaysOnTop();
    st = flyoutStyles(opts, w->noRedirect, topmost_parent);
    if (opts.HasShadow) cls = kClassFlyoutShadow;
  } else {
    st = styles(opts, w->noRedirect);
    if (w->parent != nullptr && w->parent->isFlyout() && w->parent->IsAlwaysOnTop()) st.exStyle |= wv::kExTopmost;
  }
  const auto r = initialWindowBounds(opts, b->screenSpace());
  const auto box = saneBox(r);
  w->hwnd = createWindow(st.exStyle, cls, opts.Title, st.style, static_cast<int>(box.left),
                         static_cast<int>(box.top), static_cast<int>(box.width()), static_cast<int>(box.height()),
                         owner);
  if (w->hwnd == nullptr) return Failf("vesk: cannot create a window");
  b->windows[w->hwnd] = w.get();

  if (w->roundedNow() || (opts.Flyout && opts.HasShadow)) {
    const DWORD round = wv::kCornerRound;
    DwmSetWindowAttributeFn()(w->hwnd, dwm::kWindowCornerPreference, &round, sizeof(round));
  }
  // The menu bar is there before the window is placed, so that a size asked for
  // the client area is measured with it.
  if (b->appMenu && !opts.Flyout && !opts.Panel) installMenu(*w, b->appMenu);
  if (opts.Flyout) {
    w->PlaceFlyout(*opts.Flyout, {opts.Width, opts.Height});
  } else {
    w->placeInitially();
  }
  if (!opts.Closable) w->SetClosable(false);
  if (opts.AlwaysOnTop) {
    SetWindowPosFn()(w->hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  }
  if (opts.Opacity > 0 && opts.Opacity < 1) {
    w->opacity = opts.Opacity;
    w->updateLayered();
  }
  if (opts.BackgroundColor) w->SetBackgroundColor(*opts.BackgroundColor);
  if ((w->frameless || w->hiddenTitleBar) && !opts.Flyout) {
    if (w->shadow) w->SetHasShadow(true);
  }
  if (w->frameless || w->hiddenTitleBar) w->plainCaption();
  if (w->hiddenTitleBar) w->caption.reset(captionBar::create(w.get()));
  w->newTopEdge();
  if (opts.Surface) {
    w->surf = surface::create(w.get());
    if (!w->surf) {
      w->silenced = true;
      w->destroy();
      return Failf("vesk: cannot create the window's surface");
    }
  }
  // The theme, menu and icon steps belong to the shell and menu layers.
  {
    const DWORD dark = b->isDark() ? 1 : 0;
    DwmSetWindowAttributeFn()(w->hwnd, dwm::kUseImmersiveDarkMode, &dark, sizeof(dark));
  }
  if (!opts.Vibrancy.empty()) w->SetVibrancy(opts.Vibrancy);
  w->applyTransparentFramePolicy();
  if (opts.Modal && w->parent != nullptr) EnableWindowFn()(w->parent->hwnd, FALSE);
  if (opts.FullScreen) {
    w->setFullScreen(true, true);
  } else if (opts.Maximized) {
    w->showMaximized = true;
  }
  w->skipTaskbar = opts.SkipTaskbar;
  w->layoutControls();
  // A window without native content shows a page once the environment exists.
  if (auto st = w->startPage(); !st) {
    w->silenced = true;
    w->destroy();
    return std::unexpected(st.error());
  }
  return w;
}

window::~window() {
  silenced = true;
  if (!closed && hwnd != nullptr) {
    destroy();
  }
}

void window::placeInitially() {
  if (opts.StateBounds) {
    const auto& s = *opts.StateBounds;
    place(s.X, s.Y, s.X + s.Width, s.Y + s.Height, SWP_FRAMECHANGED);
    return;
  }
  int64_t width = 0, height = 0, left = 0, top = 0;
  UINT dpi = 96;
  HMONITOR mon = nullptr;
  if (opts.Center) {
    mon = MonitorFromPointFn()(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    dpi = monitorDPI(mon);
    width = scaleToDPI(opts.Width, dpi);
    height = scaleToDPI(opts.Height, dpi);
  } else {
    const auto space = b->screenSpace();
    const auto px = space.rectToPixels({opts.X, opts.Y, opts.Width, opts.Height});
    dpi = static_cast<UINT>(space.origin(px.display).dpi);
    left = px.rect.X, top = px.rect.Y, width = px.rect.Width, height = px.rect.Height;
  }
  const int64_t client_w = width, client_h = height;
  if (opts.UseContentSize) std::tie(width, height) = outerSize(width, height, dpi);
  if (opts.Center) {
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoWFn()(mon, &mi);
    const auto c = centerIn({mi.rcWork.left, mi.rcWork.top, mi.rcWork.right - mi.rcWork.left,
                             mi.rcWork.bottom - mi.rcWork.top},
                            width, height);
    left = c.left, top = c.top;
  }
  place(left, top, left + width, top + height, SWP_FRAMECHANGED);
  // A menu bar that wraps, for example, leaves the client short of the size asked.
  if (opts.UseContentSize && !frameless && !hiddenTitleBar) fitContent(width, height, client_w, client_h, false, 0, 0);
}

void window::place(int64_t left, int64_t top, int64_t right, int64_t bottom, UINT flags) {
  if (IsZoomedFn()(hwnd)) {
    setStyle(WS_MAXIMIZE, false);
    flags |= SWP_FRAMECHANGED;
  }
  const pixelBox r = saneBox({left, top, right, bottom});
  const pixelBox* prev = placing;
  placing = &r;
  SetWindowPosFn()(hwnd, nullptr, static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.width()),
                   static_cast<int>(r.height()), flags | SWP_NOZORDER | SWP_NOACTIVATE);
  placing = prev;
}

void window::fitContent(int64_t outer_w, int64_t outer_h, int64_t client_w, int64_t client_h, bool move_origin,
                        int64_t x, int64_t y) {
  RECT client{}, win{};
  GetClientRectFn()(hwnd, &client);
  GetWindowRectFn()(hwnd, &win);
  POINT origin{0, 0};
  ClientToScreenFn()(hwnd, &origin);
  const int64_t dx = move_origin ? x - origin.x : 0;
  const int64_t dy = move_origin ? y - origin.y : 0;
  const int64_t aw = client.right - client.left, ah = client.bottom - client.top;
  if (aw == client_w && ah == client_h && dx == 0 && dy == 0) return;
  const int64_t left = win.left + dx, top = win.top + dy;
  place(left, top, left + outer_w + client_w - aw, top + outer_h + client_h - ah, 0);
}

std::pair<int64_t, int64_t> window::outerSize(int64_t client_w, int64_t client_h, UINT dpi) {
  RECT r{0, 0, toInt32(client_w), toInt32(client_h)};
  const bool gets_app_menu = b->appMenu && !b->appMenu->Items.empty() && !isFlyout() && !opts.Panel;
  const bool with_menu = !autoHideMenu && !noRedirect && (hmenu != nullptr || gets_app_menu);
  addFrame(r, with_menu, dpi);
  return {r.right - r.left, r.bottom - r.top};
}

void window::addFrame(RECT& r, bool with_menu, UINT dpi) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrWFn()(hwnd, GWL_STYLE));
  const auto ex = static_cast<DWORD>(GetWindowLongPtrWFn()(hwnd, GWL_EXSTYLE));
  const bool plain = frameless || hiddenTitleBar;
  if (plain && (style & WS_THICKFRAME) == 0) return;
  auto adjust = AdjustWindowRectExForDpiOpt();
  if (adjust == nullptr) return;
  const pixelBox client = toBox(r);
  adjust(&r, style, plain ? FALSE : with_menu, ex, dpi);
  if (plain) r = toRECT(frameAround(client, toBox(r), hiddenTitleBar, windowsBuild(), frameBorderNow()));
}

bool window::isVisible() const { return hwnd != nullptr && IsWindowVisibleFn()(hwnd); }

void window::SetTitle(const std::string& title) {
  const auto t = u16(title);
  SetWindowTextWFn()(hwnd, wptr(t));
}

platform::Rect window::Bounds() {
  RECT r{};
  GetWindowRectFn()(hwnd, &r);
  return b->screenSpace().rectToDIP({r.left, r.top, r.right - r.left, r.bottom - r.top});
}

platform::Surface* window::Surface() { return surf.get(); }

platform::Rect window::WindowStateBounds() {
  RECT r{};
  GetWindowRectFn()(hwnd, &r);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void window::SetBounds(platform::Rect r) {
  showMaximized = false;
  const auto px = b->screenSpace().rectToPixels(r).rect;
  place(px.X, px.Y, px.X + px.Width, px.Y + px.Height, 0);
}

platform::Rect window::ContentBounds() {
  RECT win{}, client{};
  GetWindowRectFn()(hwnd, &win);
  GetClientRectFn()(hwnd, &client);
  POINT o{0, 0};
  ClientToScreenFn()(hwnd, &o);
  const auto space = b->screenSpace();
  const int64_t d = space.pixelDisplay({win.left, win.top, win.right - win.left, win.bottom - win.top});
  return space.toDIPOn(d, {o.x, o.y, client.right - client.left, client.bottom - client.top});
}

void window::SetContentBounds(platform::Rect r) {
  showMaximized = false;
  const auto space = b->screenSpace();
  const auto px = space.rectToPixels(r);
  const UINT dpi = static_cast<UINT>(space.origin(px.display).dpi);
  RECT w{toInt32(px.rect.X), toInt32(px.rect.Y), toInt32(px.rect.X + px.rect.Width),
         toInt32(px.rect.Y + px.rect.Height)};
  addFrame(w, false, dpi);
  place(w.left, w.top, w.right, w.bottom, 0);
  if (!frameless && !hiddenTitleBar) {
    fitContent(w.right - w.left, w.bottom - w.top, px.rect.Width, px.rect.Height, true, px.rect.X, px.rect.Y);
  }
}

void window::SetMinimumSize(platform::Size s) { minW = s.Width, minH = s.Height; }
void window::SetMaximumSize(platform::Size s) { maxW = s.Width, maxH = s.Height; }

void window::SetAspectRatio(double ratio) {
  aspect = ratio;
  if (sizing) return;
  sizing = [this](RECT* r, WPARAM edge) {
    RECT win{}, client{};
    GetWindowRectFn()(hwnd, &win);
    GetClientRectFn()(hwnd, &client);
    aspectInput in;
    in.frameW = (win.right - win.left) - (client.right - client.left);
    in.frameH = (win.bottom - win.top) - (client.bottom - client.top);
    const UINT dpi = dpiOf(hwnd);
    in.minW = clientLimit(minW, dpi, in.frameW);
    in.minH = clientLimit(minH, dpi, in.frameH);
    in.maxW = clientLimit(maxW, dpi, in.frameW);
    in.maxH = clientLimit(maxH, dpi, in.frameH);
    in.ratio = aspect;
    *r = toRECT(aspectRect(toBox(*r), static_cast<int64_t>(edge), in));
  };
}

void window::Show() {
  const bool focusable = opts.Flyout ? opts.Flyout->Focusable : opts.Focusable;
  if (!focusable) {
    ShowInactive();
    return;
  }
  // The surface's cloaking belongs to the surface layer.
  if (showMaximized) {
    showMaximized = false;
    ShowWindowFn()(hwnd, SW_MAXIMIZE);
  } else {
    ShowWindowFn()(hwnd, SW_SHOW);
  }
  SetForegroundWindowFn()(hwnd);
}

void window::behindForeground() {
  HWND fg = GetForegroundWindowFn()();
  if (fg == nullptr || fg == hwnd) return;
  if (GetWindowLongPtrWFn()(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) return;
  if (GetWindowThreadProcessIdFn()(fg, nullptr) == GetCurrentThreadIdFn()()) return;
  SetWindowPosFn()(hwnd, fg, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
}

void window::showMaximizedInactive() {
  const LONG_PTR ex = GetWindowLongPtrWFn()(hwnd, GWL_EXSTYLE);
  HWND owner = GetWindowFn()(hwnd, GW_OWNER);
  LONG_PTR tmp = ex | WS_EX_NOACTIVATE;
  if ((ex & WS_EX_APPWINDOW) || (owner == nullptr && !(ex & WS_EX_TOOLWINDOW))) tmp |= WS_EX_APPWINDOW;
  SetWindowLongPtrWFn()(hwnd, GWL_EXSTYLE, tmp);
  HHOOK hook = SetWindowsHookExWFn()(WH_CBT, refuseActivation, nullptr, GetCurrentThreadIdFn()());
  if (hook != nullptr) {
    HWND prev = g_showing;
    g_showing = hwnd;
    ShowWindowFn()(hwnd, SW_MAXIMIZE);
    g_showing = prev;
    UnhookWindowsHookExFn()(hook);
  } else {
    ShowWindowFn()(hwnd, SW_SHOWNOACTIVATE);
  }
  SetWindowLongPtrWFn()(hwnd, GWL_EXSTYLE, ex);
}

void window::ShowInactive() {
  if (showMaximized) {
    showMaximized = false;
    if (b->background()) behindForeground();
    showMaximizedInactive();
    if (b->background()) behindForeground();
    return;
  }
  if (b->background()) behindForeground();
  ShowWindowFn()(hwnd, SW_SHOWNOACTIVATE);
  if (b->background()) behindForeground();
}

void window::Hide() { ShowWindowFn()(hwnd, SW_HIDE); }
bool window::IsVisible() { return IsWindowVisibleFn()(hwnd) != FALSE; }

void window::Focus() {
  if (opts.Flyout && !opts.Flyout->Focusable) {
    Show();
    return;
  }
  const bool focusable = opts.Flyout ? opts.Flyout->Focusable : opts.Focusable;
  if (!focusable) return;
  if (IsIconicFn()(hwnd)) ShowWindowFn()(hwnd, SW_RESTORE);
  SetForegroundWindowFn()(hwnd);
}

bool window::IsFocused() {
  const bool focusable = opts.Flyout ? opts.Flyout->Focusable : opts.Focusable;
  if (!focusable) return false;
  return GetForegroundWindowFn()() == hwnd;
}

void window::Minimize() { ShowWindowFn()(hwnd, SW_MINIMIZE); }
bool window::IsMinimized() { return IsIconicFn()(hwnd) != FALSE; }

void window::Maximize() {
  if (IsWindowVisibleFn()(hwnd)) {
    ShowWindowFn()(hwnd, SW_MAXIMIZE);
  } else {
    showMaximized = true;
  }
}

void window::Unmaximize() {
  if (showMaximized) {
    showMaximized = false;
    return;
  }
  if (IsZoomedFn()(hwnd)) ShowWindowFn()(hwnd, SW_RESTORE);
}

bool window::IsMaximized() { return showMaximized || IsZoomedFn()(hwnd); }

void window::SetFullScreen(bool on) { setFullScreen(on, true); }

void window::setFullScreen(bool on, bool by_app) {
  if (on && by_app) fullByApp = true;
  if (on == fullScreen) return;
  if (!on) {
    if (!by_app && fullByApp) return;
    fullByApp = false;
    leavePageFullScreen();
  }
  EndMenuFn()();
  reframing = true;
  if (on) {
    saved.style = GetWindowLongPtrWFn()(hwnd, GWL_STYLE);
    saved.exStyle = GetWindowLongPtrWFn()(hwnd, GWL_EXSTYLE);
    saved.placement = {};
    saved.placement.length = sizeof(WINDOWPLACEMENT);
    static_assert(sizeof(WINDOWPLACEMENT) == 44);
    GetWindowPlacementFn()(hwnd, &saved.placement);
    fullScreen = true;
    SetWindowLongPtrWFn()(hwnd, GWL_STYLE, saved.style & ~static_cast<LONG_PTR>(WS_CAPTION | WS_THICKFRAME));
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoWFn()(MonitorFromWindowFn()(hwnd, MONITOR_DEFAULTTONEAREST), &mi);
    SetWindowPosFn()(hwnd, nullptr, mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right - mi.rcMonitor.left,
                     mi.rcMonitor.bottom - mi.rcMonitor.top, SWP_NOZORDER | SWP_FRAMECHANGED);
  } else {
    fullScreen = false;
    SetWindowLongPtrWFn()(hwnd, GWL_STYLE, saved.style);
    SetWindowLongPtrWFn()(hwnd, GWL_EXSTYLE, saved.exStyle);
    SetWindowPlacementFn()(hwnd, &saved.placement);
    SetWindowPosFn()(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    fitStyle();
  }
  reframing = false;
  attachMenu(*this);
  sized(IsIconicFn()(hwnd) ? SIZE_MINIMIZED : IsZoomedFn()(hwnd) ? SIZE_MAXIMIZED : SIZE_RESTORED);
  raise(on ? &platform::WindowHandler::EnteredFullScreen : &platform::WindowHandler::LeftFullScreen);
  captionChanged();
}

void window::Center() {
  RECT r{};
  GetWindowRectFn()(hwnd, &r);
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  GetMonitorInfoWFn()(MonitorFromWindowFn()(hwnd, MONITOR_DEFAULTTONEAREST), &mi);
  const auto c = centerIn({mi.rcWork.left, mi.rcWork.top, mi.rcWork.right - mi.rcWork.left,
                           mi.rcWork.bottom - mi.rcWork.top},
                          r.right - r.left, r.bottom - r.top);
  SetWindowPosFn()(hwnd, nullptr, static_cast<int>(c.left), static_cast<int>(c.top), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void window::StartDrag() {
  ReleaseCaptureFn()();
  SendMessageWFn()(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void window::TitleBarDoubleClicked() {
  if (IsMaximized()) {
    Unmaximize();
  } else if (hasStyle(WS_MAXIMIZEBOX)) {
    Maximize();
  }
}

void window::Close() {
  if (!closed) destroy();
}


}  // namespace vesk::windows
