// The message handler of top-level windows, their frame and sizing, and their end.
#include "framework/internal/windows/window_win.h"

#include "framework/internal/windows/dwm_values.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/surface_win.h"

namespace vesk::windows {

namespace {

RECT toRECT(const pixelBox& b) {
  const auto s = saneBox(b);
  return {static_cast<LONG>(s.left), static_cast<LONG>(s.top), static_cast<LONG>(s.right),
          static_cast<LONG>(s.bottom)};
}
pixelBox toBox(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// The release that belongs to the press a mouse activation names; 0 for none.
UINT releaseOf(UINT press) {
  switch (press) {
    case WM_LBUTTONDOWN: return WM_LBUTTONUP;
    case WM_RBUTTONDOWN: return WM_RBUTTONUP;
    case WM_MBUTTONDOWN: return WM_MBUTTONUP;
    case WM_XBUTTONDOWN: return WM_XBUTTONUP;
    default: return 0;
  }
}

std::optional<pixelBox> workOf(HMONITOR m, pixelBox* monitor = nullptr) {
  if (m == nullptr) return std::nullopt;
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  if (!GetMonitorInfoWFn()(m, &mi)) return std::nullopt;
  if (monitor) *monitor = toBox(mi.rcMonitor);
  return toBox(mi.rcWork);
}

}  // namespace

int64_t window::frameBorderNow() const {
  return frameBorder(frameless || hiddenTitleBar, isFlyout(), windowsBuild(), hasStyle(WS_THICKFRAME));
}

std::pair<LRESULT, bool> window::message(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (b->taskbarButtonCreated != 0 && msg == b->taskbarButtonCreated) {
    taskbarButton = true;
    applyTaskbar(*this);
    return {0, true};
  }
  {
    // A window keeps its active look while it owns a focusable flyout.
    const bool keep_active = msg == WM_NCACTIVATE && wparam == FALSE && !isFlyout() && !flyoutLeft && ownsFocusableFlyout();
    HWND self = hwnd;
    Backend* be = b;
    auto r = windowMenuMessage(*this, msg, keep_active ? TRUE : wparam, lparam);
    if (r.second) return r;
    // A menu command may have closed the window.
    if (auto it = be->windows.find(self); it == be->windows.end() || it->second != this) return {0, true};
  }
  if (isFlyout()) {
    auto r = flyoutMessage(msg, wparam, lparam);
    if (r.second) return r;
  }
  switch (msg) {
    case WM_MOUSEACTIVATE: {
      const bool focusable = opts.Flyout ? opts.Flyout->Focusable : opts.Focusable;
      if (!focusable) return {MA_NOACTIVATE, true};
      if (ownsFocusableFlyout() || (!active && opts.ConsumeActivationClick && LOWORD(lparam) == HTCLIENT)) {
        // The system drops the press but still delivers its release, which the
        // surface swallows.
        if (surf) surf->ateUp = releaseOf(HIWORD(lparam));
        return {MA_ACTIVATEANDEAT, true};
      }
      return {0, false};
    }
    case WM_NCACTIVATE:
      if (wparam == FALSE && !isFlyout() && !flyoutLeft && ownsFocusableFlyout()) {
        return {DefWindowProcWFn()(hwnd, msg, TRUE, lparam), true};
      }
      if (frameless && opts.Transparent && vibrancy.empty() && !shadow) return {1, true};
      return {0, false};
    case WM_DESTROY: {
      cleanup();
      // The handler may delete this window: nothing touches it afterwards.
      platform::WindowHandler* handler = silenced ? nullptr : h;
      if (handler) handler->Closed();
      return {0, true};
    }
    case WM_MOVE:
      raise(&platform::WindowHandler::Moved);
      return {0, true};
    case WM_SIZE:
      if (!reframing) sized(wparam);
      return {0, true};
    case WM_TIMER:
      if (wparam != 2) return {0, false};
      // The page's controller is made again after a failed try.
      KillTimerFn()(hwnd, 2);
      createWebView();
      return {0, true};
    case WM_ACTIVATE: {
      active = LOWORD(wparam) != WA_INACTIVE;
      if (active) flyoutLeft = false;
      if (caption) {
        const bool look = active || (!isFlyout() && !flyoutLeft && ownsFocusableFlyout());
        caption->setActive(look);
      }
      syncWebViewEnabled();
      raise(active ? &platform::WindowHandler::Focused : &platform::WindowHandler::Blurred);
      return {0, false};
    }
    case WM_CLOSE: {
      const bool ok = h == nullptr || silenced || h->ShouldClose();
      if (ok) destroy();
      return {0, true};
    }
    case WM_ERASEBKGND:
      if (bgBrush != nullptr && vibrancy.empty()) {
        RECT r{};
        GetClientRectFn()(hwnd, &r);
        FillRectFn()(reinterpret_cast<HDC>(wparam), &r, bgBrush);
      }
      return {1, true};
    case WM_SHOWWINDOW:
      hidden = wparam == 0;
      putIsVisible();
      if (surf) {
        // A window shown before its content draws becomes visible after 1 s.
        if (wparam != 0 && surf->cloaked) SetTimerFn()(surf->hwnd, 3, 1000, nullptr);
        // The window is visible only once this message is done.
        if (wparam != 0) surf->queue(&surface::paintHidden);
        surf->queue(&surface::tellOcclusion);
      }
      return {0, false};
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lparam);
      if (mm == nullptr) return {0, true};
      const auto t = minMaxTrack({minW, minH, maxW, maxH}, dpiOf(hwnd));
      if (t.setMin) mm->ptMinTrackSize = {t.minX, t.minY};
      if (t.maxX) mm->ptMaxTrackSize.x = *t.maxX;
      if (t.maxY) mm->ptMaxTrackSize.y = *t.maxY;
      return {0, true};
    }
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
      if (pos == nullptr) return {0, false};
      const bool moves_and_sizes = !(pos->flags & SWP_NOSIZE) && !(pos->flags & SWP_NOMOVE);
      if (!fullScreen && moves_and_sizes && !hasStyle(WS_MAXIMIZEBOX) && IsZoomedFn()(hwnd)) {
        const pixelBox r{pos->x, pos->y, int64_t{pos->x} + pos->cx, int64_t{pos->y} + pos->cy};
        pixelBox mon;
        RECT rr = toRECT(r);
        if (auto work = workOf(MonitorFromRectFn()(&rr, MONITOR_DEFAULTTONULL), &mon)) {
          if (auto fixed = maximizeInWorkArea(r, mon, *work)) {
            pos->x = toInt32(fixed->left), pos->y = toInt32(fixed->top);
            pos->cx = toInt32(fixed->width()), pos->cy = toInt32(fixed->height());
          }
        }
      }
      if (hasStyle(WS_POPUP) && !hasStyle(WS_THICKFRAME) && !fullScreen && !isFlyout() &&
          !(pos->flags & SWP_NOSIZE)) {
        const auto [w, hgt] = keepSizeLimits(pos->cx, pos->cy, {minW, minH, maxW, maxH}, dpiOf(hwnd));
        pos->cx = toInt32(w), pos->cy = toInt32(hgt);
      }
      if (!movable) pos->flags |= SWP_NOMOVE;
      return {0, false};
    }
    case WM_NCCALCSIZE:
      if ((frameless || hiddenTitleBar) && wparam == TRUE && !fullScreen) {
        auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
        const pixelBox proposed = toBox(p->rgrc[0]);
        const bool maximized = showMaximized || IsZoomedFn()(hwnd);
        std::optional<pixelBox> work;
        if (maximized) work = workOf(MonitorFromRectFn()(&p->rgrc[0], MONITOR_DEFAULTTONULL));
        pixelBox computed = proposed;
        const bool thick = hasStyle(WS_THICKFRAME);
        if (!maximized && thick) {
          DefWindowProcWFn()(hwnd, msg, wparam, lparam);
          computed = toBox(p->rgrc[0]);
        }
        p->rgrc[0] = toRECT(
            frameClient(proposed, computed, maximized, work, thick, hiddenTitleBar, windowsBuild(), frameBorderNow()));
        return {0, true};
      }
      return {0, false};
    case WM_NCPAINT:
      if (frameless && opts.Transparent && vibrancy.empty() && !shadow) return {0, true};
      return {0, false};
    case WM_ENTERMENULOOP:
      // The menus take the keyboard: keys the content saw pressed are let go.
      inMenu = true;
      if (surf) surf->liftKeys();
      return {0, false};
    case WM_EXITMENULOOP:
      inMenu = false;
      return {0, false};
    case WM_COMMAND:
      if (HIWORD(wparam) == 0x1800 /* THBN_CLICKED */ && lparam == 0) return {0, true};
      return {0, false};
    case WM_SIZING:
      if (aspect > 0 && sizing && lparam != 0) {
        sizing(reinterpret_cast<RECT*>(lparam), wparam);
        return {1, true};
      }
      return {0, false};
    case WM_DPICHANGED: {
      RECT r{};
      if (placing != nullptr) {
        r = toRECT(*placing);
      } else if (lparam != 0) {
        r = toRECT(toBox(*reinterpret_cast<const RECT*>(lparam)));
      } else {
        return {0, true};
      }
      RECT before{}, after{};
      GetClientRectFn()(hwnd, &before);
      SetWindowPosFn()(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
      GetClientRectFn()(hwnd, &after);
      // The same pixels at another DPI are another size in DIPs, yet no WM_SIZE
      // comes for them (a maximised window moved to a monitor of the same
      // resolution): without one the content, the caption buttons and the
      // embedded views would stay at the old scale.
      if (!reframing && after.right - after.left == before.right - before.left &&
          after.bottom - after.top == before.bottom - before.top) {
        sized(state == 1 ? SIZE_MINIMIZED : state == 2 ? SIZE_MAXIMIZED : SIZE_RESTORED);
        // A minimised window's surface keeps its size; its restore resizes it.
        if (!closed && surf && state != 1) {
          RECT own{};
          GetClientRectFn()(surf->hwnd, &own);
          surf->sizeChanged(own.right - own.left, own.bottom - own.top);
        }
      }
      return {0, true};
    }
    default:
      return {0, false};
  }
}

void window::sized(WPARAM type) {
  if (type != SIZE_MINIMIZED) {
    if (surf) {
      surf->fillUncovered();
      surf->fit();
    }
    layoutControls();
    if (!vibrancy.empty()) extendGlass(false);
    resizeWebView();
  }
  switch (type) {
    case SIZE_RESTORED:
      if (state == 1) raise(&platform::WindowHandler::Restored);
      if (state == 2) raise(&platform::WindowHandler::Unmaximized);
      state = 0;
      break;
    case SIZE_MINIMIZED:
      if (state != 1) {
        state = 1;
        raise(&platform::WindowHandler::Minimized);
      }
      break;
    case SIZE_MAXIMIZED:
      if (!fullScreen && !hasStyle(WS_MAXIMIZEBOX)) {
        RECT win{}, frame{};
        GetWindowRectFn()(hwnd, &win);
        DwmGetWindowAttributeFn()(hwnd, dwm::kExtendedFrameBounds, &frame, sizeof(frame));
        pixelBox mon;
        if (auto work = workOf(MonitorFromWindowFn()(hwnd, MONITOR_DEFAULTTONEAREST), &mon)) {
          if (auto fixed = fitWorkArea(toBox(win), toBox(frame), mon, *work)) {
            SetWindowPosFn()(hwnd, nullptr, toInt32(fixed->left), toInt32(fixed->top), toInt32(fixed->width()),
                             toInt32(fixed->height()), SWP_NOZORDER | SWP_NOACTIVATE);
          }
        }
      }
      if (state != 2) {
        if (state == 1) raise(&platform::WindowHandler::Restored);
        state = 2;
        raise(&platform::WindowHandler::Maximized);
      }
      break;
    default:
      break;
  }
  if (surf) surf->queue(&surface::tellOcclusion);
  putIsVisible();
  raise(&platform::WindowHandler::Resized);
}

void window::destroy() {
  if (closed || destroying) return;
  destroying = true;
  if (opts.Modal && parent != nullptr && !parent->closed) {
    EnableWindowFn()(parent->hwnd, TRUE);
    if (GetForegroundWindowFn()() == hwnd && IsWindowVisibleFn()(parent->hwnd) && !IsIconicFn()(parent->hwnd)) {
      parent->Focus();
    }
  }
  // WM_DESTROY runs cleanup and Closed, after which this object may be gone.
  DestroyWindowFn()(hwnd);
}

void window::cleanup() {
  if (closed) return;
  destroying = true;
  closed = true;
  if (opts.Modal && parent != nullptr && !parent->closed) EnableWindowFn()(parent->hwnd, TRUE);
  if (caption) {
    caption->forget();
    caption.reset();
  }
  if (topEdge != nullptr) b->topEdges.erase(topEdge);
  closeWebViews();
  surf.reset();
  closeWebView();
  if (bgBrush != nullptr) {
    DeleteObjectFn()(bgBrush);
    bgBrush = nullptr;
  }
  // Windows this one owned lose their owner with it.
  for (auto& [hwnd_other, other] : b->windows) {
    if (other->parent == this) other->parent = nullptr;
  }
  forgetMenu(*this);
  forgetIcons(*this);
  b->windows.erase(hwnd);
}

}  // namespace vesk::windows
