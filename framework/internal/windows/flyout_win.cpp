// Flyout placement, activation and dismissal, and click-through.
#include "framework/internal/windows/app_messages.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

namespace {

// A snapshot of the back end's windows in the form the family rules take; the pointers are
// borrowed, so it is built afresh for each decision.
std::vector<const familyMember*> family(Backend* b) {
  std::vector<const familyMember*> all;
  all.reserve(b->windows.size());
  for (const auto& [hwnd, w] : b->windows) all.push_back(w);
  return all;
}

}  // namespace

void window::PlaceFlyout(const platform::Flyout& f, platform::Size size) {
  if (!isFlyout() || closed) return;
  // Stored ahead of the early returns below, because flyoutMessage reads flyout.Focusable however
  // the placement ends.
  flyout = f;
  flyoutSize = size;
  // Tray anchors come from the tray layer, which this back end does not have
  // yet: a tray flyout is centred on the primary monitor.
  if (f.Tray != nullptr) {
    HMONITOR mon = MonitorFromPointFn()(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    const UINT dpi = monitorDPI(mon);
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoWFn()(mon, &mi);
    const platform::Rect work{mi.rcWork.left, mi.rcWork.top, mi.rcWork.right - mi.rcWork.left,
                              mi.rcWork.bottom - mi.rcWork.top};
    // Clamped to the work area, so a flyout larger than the screen is cut to fit before it is
    // centred.
    const int64_t w = std::min(scaleToDPI(size.Width, dpi), work.Width);
    const int64_t h = std::min(scaleToDPI(size.Height, dpi), work.Height);
    const auto c = centerIn(work, w, h);
    SetWindowPosFn()(hwnd, nullptr, toInt32(c.left), toInt32(c.top), toInt32(c.width()), toInt32(c.height()),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  if (parent == nullptr || parent->closed) return;
  const UINT dpi = dpiOf(parent->hwnd);
  POINT o{0, 0};
  ClientToScreenFn()(parent->hwnd, &o);
  const int64_t left = o.x + scaleToDPI(f.Anchor.X, dpi);
  const int64_t top = o.y + scaleToDPI(f.Anchor.Y, dpi);
  const platform::Rect anchor{left, top, scaleToDPI(f.Anchor.Width, dpi), scaleToDPI(f.Anchor.Height, dpi)};
  // Only the copy gets the scaled gap; the stored request keeps its unscaled values.
  platform::Flyout scaled = f;
  scaled.Gap = scaleToDPI(f.Gap, dpi);
  // An empty anchor is widened to one pixel for the monitor lookup: a zero-width anchor at x 200
  // gives the span 200 to 201. Place still receives the unwidened anchor.
  RECT ar{toInt32(anchor.X), toInt32(anchor.Y), toInt32(anchor.X + std::max<int64_t>(anchor.Width, 1)),
          toInt32(anchor.Y + std::max<int64_t>(anchor.Height, 1))};
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  GetMonitorInfoWFn()(MonitorFromRectFn()(&ar, MONITOR_DEFAULTTONEAREST), &mi);
  const platform::Rect work{mi.rcWork.left, mi.rcWork.top, mi.rcWork.right - mi.rcWork.left,
                            mi.rcWork.bottom - mi.rcWork.top};
  const auto p = scaled.Place(anchor, {scaleToDPI(size.Width, dpi), scaleToDPI(size.Height, dpi)}, work);
  SetWindowPosFn()(hwnd, nullptr, toInt32(p.X), toInt32(p.Y), toInt32(p.Width), toInt32(p.Height),
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

// The bool tells whether the first value is the message's result; cases that only observe a
// message return false.
std::pair<LRESULT, bool> window::flyoutMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE && flyout.Focusable) {
        const window* activated = nullptr;
        // lparam is the window gaining the activation. A null handle or one not in the map leaves
        // |activated| null, which the family rules read as another program.
        if (auto it = b->windows.find(reinterpret_cast<HWND>(lparam)); it != b->windows.end()) {
          activated = it->second;
        }
        const auto all = family(b);
        // With false for the tray argument the verdict is either keep or dismiss.
        const auto d = onDeactivate(this, activated, all, false);
        if (d != dismissal::keep) ownersInactive(activated);
        // After the activation change is complete.
        if (d == dismissal::dismiss) postMessage(hwnd, kMsgDismissFlyout, 0, 0);
      }
      return {0, false};
    case WM_MOUSEACTIVATE:
      // The click still reaches the flyout, but does not activate it.
      if (!flyout.Focusable) return {MA_NOACTIVATE, true};
      return {0, false};
    case WM_WINDOWPOSCHANGED: {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lparam);
      if (pos != nullptr && (pos->flags & SWP_SHOWWINDOW) && !vibrancy.empty()) {
        SendMessageWFn()(hwnd, WM_NCACTIVATE, TRUE, -1);
      }
      return {0, false};
    }
    case WM_NCCALCSIZE:
      // Returning 0 unchanged makes the client area cover the whole window, so no standard frame
      // is left.
      if (wparam == TRUE) return {0, true};
      return {0, false};
    case WM_NCACTIVATE:
      // TRUE replaces the incoming wparam, so the flyout keeps its active look when it loses the
      // activation; -1 tells DefWindowProc not to repaint the non-client area.
      if (!vibrancy.empty()) return {DefWindowProcWFn()(hwnd, msg, TRUE, -1), true};
      return {0, false};
    case kMsgDismissFlyout:
      dismissFlyout();
      return {0, true};
    default:
      return {0, false};
  }
}

void window::ownersInactive(const window* activated) {
  for (const auto* m : ownersLosingFocus(this, activated)) {
    auto* owner = const_cast<window*>(static_cast<const window*>(m));
    if (owner->flyoutLeft) continue;
    // Set before the send, which runs the owner's window procedure at once; it also keeps a second
    // call from notifying the same owner again.
    owner->flyoutLeft = true;
    SendMessageWFn()(owner->hwnd, WM_NCACTIVATE, FALSE, 0);
    if (owner->caption && owner->caption->active()) owner->caption->setActive(false);
  }
}

bool window::ownsFocusableFlyout() const {
  const auto all = family(b);
  // The qualifier is needed: inside the class the bare name finds this member, not the free
  // function.
  return windows::ownsFocusableFlyout(this, all);
}

void window::dismissFlyout() {
  // The dismissal arrives as a posted message, so the flyout may have been closed or hidden in the
  // meantime.
  if (closed || !IsWindowVisibleFn()(hwnd)) return;
  // ShouldClose can refuse, but it is asked only when there is a handler and the window is not
  // silenced.
  if (h == nullptr || silenced || h->ShouldClose()) Close();
}

void window::SetIgnoreMouseEvents(bool on) {
  ignoreMouse = on;
  setExStyle(WS_EX_TRANSPARENT, on);
  updateLayered();
}

}  // namespace vesk::windows
