// The surface's mouse, wheel, keyboard, character, focus and application-command
// messages.
#include <atomic>
#include <map>

#include "framework/internal/platform/cursor_masks.h"

#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/surface_ime.h"
#include "framework/internal/windows/surface_win.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

namespace {

constexpr int kShift = 1, kCtrl = 2, kAlt = 4, kWin = 8;

platform::Modifiers mods() {
  auto down = [](int vk) { return (GetKeyStateFn()(vk) & 0x8000) != 0; };
  int m = 0;
  if (down(VK_SHIFT)) m |= kShift;
  if (down(VK_CONTROL)) m |= kCtrl;
  if (down(VK_MENU)) m |= kAlt;
  if (down(VK_LWIN) || down(VK_RWIN)) m |= kWin;
  return static_cast<platform::Modifiers>(m);
}

int systemMetric(int index, HWND hwnd) {
  if (auto fn = GetSystemMetricsForDpiOpt()) {
    if (int v = fn(index, dpiOf(hwnd)); v != 0) return v;
  }
  return GetSystemMetricsFn()(index);
}

int64_t wheelLines() {
  static const int64_t lines = [] {
    UINT v = 0;
    const bool ok = SystemParametersInfoWFn()(SPI_GETWHEELSCROLLLINES, 0, &v, 0) != FALSE;
    return wheelLinesFrom(ok, v);
  }();
  return lines;
}

bool touchpadSource() {
  auto fn = GetCurrentInputMessageSourceOpt();
  if (fn == nullptr) return false;
  INPUT_MESSAGE_SOURCE src{};
  if (!fn(&src)) return false;
  return src.deviceType == IMDT_TOUCHPAD;
}

int16_t signedLow(LPARAM v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }
int16_t signedHigh(LPARAM v) { return static_cast<int16_t>(static_cast<uint16_t>((v >> 16) & 0xFFFF)); }

platform::SurfaceEvent ofKind(platform::SurfaceEventKind k) {
  platform::SurfaceEvent e;
  e.Kind = k;
  return e;
}

HCURSOR drawnCursor(platform::Cursor value) {
  if (value < platform::kCursorPlus || value > platform::kCursorZoomOut) return nullptr;
  const int n = platform::drawnCursorSize(GetSystemMetricsFn()(SM_CXCURSOR));
  const auto m = platform::cursorMasks(value, n);
  return CreateCursorFn()(GetModuleHandleWFn()(nullptr), m.hotX, m.hotY, n, n, m.andMask.data(), m.xorMask.data());
}

}  // namespace

HCURSOR cursorHandle(platform::Cursor value) {
  // Cursors are shared by every surface and never destroyed.
  static std::map<platform::Cursor, HCURSOR> cache;
  if (auto it = cache.find(value); it != cache.end()) return it->second;
  const uint32_t id = systemCursorFor(value);
  HCURSOR c = nullptr;
  if (id != 0) {
    c = drawnCursor(value);
    if (c == nullptr) c = LoadCursorWFn()(nullptr, MAKEINTRESOURCEW(id));
  }
  cache[value] = c;
  return c;
}

void surface::SetCursor(platform::Cursor c) {
  cursor = c;
  POINT pt{};
  GetCursorPosFn()(&pt);
  ScreenToClientFn()(hwnd, &pt);
  RECT r{};
  GetClientRectFn()(hwnd, &r);
  if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) SetCursorFn()(cursorHandle(c));
}

void surface::cancelPress() {
  buttons = 0;
  auto e = ofKind(platform::event_kind::kPressCancelled);
  e.Mods = mods();
  send(e);
}

void surface::takeKeyboard() {
  const bool focusable = w->opts.Flyout ? w->opts.Flyout->Focusable : w->opts.Focusable;
  if (focusable) SetFocusFn()(hwnd);
}

void surface::pointer(platform::SurfaceEventKind kind, LPARAM lparam, int64_t button) {
  const double x = signedLow(lparam), y = signedHigh(lparam);
  const double scale = 96.0 / dpiOf(w->hwnd);
  auto e = ofKind(kind);
  e.X = x * scale;
  e.Y = y * scale;
  e.Mods = mods();
  if (kind == platform::event_kind::kPointerDown || kind == platform::event_kind::kPointerUp) e.Button = button;
  if (kind == platform::event_kind::kPointerDown) {
    const auto dbl = std::chrono::milliseconds(GetDoubleClickTimeFn()());
    e.Clicks = clicks.Press(button, static_cast<uint32_t>(GetMessageTimeFn()()), dbl, x, y,
                            systemMetric(SM_CXDOUBLECLK, hwnd) / 2.0, systemMetric(SM_CYDOUBLECLK, hwnd) / 2.0);
  }
  // Pen and touch pressure belong to the pointer messages.
  send(e);
}

bool surface::rawKey(platform::SurfaceEventKind kind, uint32_t vk, LPARAM lparam, platform::Key physical,
                     platform::Modifiers m) {
  const auto code = keyCode(vk, lparam);
  if (code == 0) return false;
  auto e = ofKind(kind);
  e.PhysicalKey = physical;
  e.Code = code;
  e.Mods = m;
  if (kind == platform::event_kind::kRawKeyDown) e.Repeat = ((lparam >> 30) & 1) != 0;
  return send(e);
}

void surface::appKey(platform::Key key) {
  auto down = ofKind(platform::event_kind::kKeyDown);
  down.Key = key;
  down.Mods = mods();
  send(down);
  if (!registered()) return;
  auto up = ofKind(platform::event_kind::kKeyUp);
  up.Key = key;
  up.Mods = mods();
  send(up);
}

std::pair<LRESULT, bool> surface::inputMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_SETFOCUS: {
      std::weak_ptr<surface*> me = self_;
      send(ofKind(platform::event_kind::kFocusGained));
      if (me.expired()) return {0, true};
      if (ime && latinKeyboard(input.Traits.Keyboard) && !imeASCII) SetTimerFn()(hwnd, 6, 10, nullptr);
      return {0, true};
    }
    case WM_KILLFOCUS:
      clientComposition.Reset();
      setIMEASCII(false);
      send(ofKind(platform::event_kind::kFocusLost));
      return {0, true};
    case WM_SETCURSOR:
      if (LOWORD(lparam) != HTCLIENT) return {0, false};
      SetCursorFn()(cursorHandle(cursor));
      return {1, true};
    case WM_GETDLGCODE:
      return {DLGC_WANTALLKEYS | DLGC_WANTCHARS, true};
    case WM_MOUSEMOVE:
      if (!tracking) {
        TRACKMOUSEEVENT t{};
        static_assert(sizeof(t) == 24);
        t.cbSize = sizeof(t);
        t.dwFlags = TME_LEAVE;
        t.hwndTrack = hwnd;
        TrackMouseEventFn()(&t);
        tracking = true;
      }
      pointer(platform::event_kind::kPointerMove, lparam, 0);
      return {0, true};
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: {
      const int64_t button = msg <= WM_LBUTTONDBLCLK ? 0 : msg <= WM_RBUTTONDBLCLK ? 1 : 2;
      takeKeyboard();
      clientComposition.Reset();
      if (buttons == 0) SetCaptureFn()(hwnd);
      buttons |= 1 << button;
      canceledUp = false;
      pointer(platform::event_kind::kPointerDown, lparam, button);
      return {0, true};
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      const int64_t button = msg == WM_LBUTTONUP ? 0 : msg == WM_RBUTTONUP ? 1 : 2;
      if (canceledUp && buttons == 0) {
        canceledUp = false;
        return {0, true};
      }
      buttons &= ~(1 << button);
      if (buttons == 0) ReleaseCaptureFn()();
      pointer(platform::event_kind::kPointerUp, lparam, button);
      // The default handling raises WM_CONTEXTMENU.
      return {0, msg != WM_RBUTTONUP};
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      const bool vertical = msg == WM_MOUSEWHEEL;
      POINT pt{signedLow(lparam), signedHigh(lparam)};
      ScreenToClientFn()(hwnd, &pt);
      const double scale = 96.0 / dpiOf(w->hwnd);
      const int16_t delta = signedHigh(static_cast<LPARAM>(wparam));
      platform::SurfaceEvent e;
      e.X = pt.x * scale;
      e.Y = pt.y * scale;
      e.Mods = mods();
      if (wheelZooms(vertical, delta, static_cast<uint32_t>(wparam & 0xFFFF))) {
        e.Kind = platform::event_kind::kZoom;
        e.Scale = pinchScale(delta);
      } else {
        e.Kind = platform::event_kind::kScroll;
        const double amount = wheelAmount(delta, wheelLines());
        if (vertical) {
          e.DY = -amount;
        } else {
          e.DX = amount;
        }
        e.Precise = preciseWheel(delta, touchpadSource());
      }
      send(e);
      return {0, true};
    }
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
      return {1, true};
    case WM_XBUTTONUP:
      appKey(xButtonKey(HIWORD(wparam)));
      return {1, true};
    case WM_APPCOMMAND: {
      const platform::Key key = appCommandKey(static_cast<uint32_t>((lparam >> 16) & 0xFFF));
      if (key == 0) return {0, false};
      appKey(key);
      return {1, true};
    }
    case WM_CAPTURECHANGED: {
      const HWND to = reinterpret_cast<HWND>(lparam);
      if (buttons != 0 && to != hwnd) {
        cancelPress();
        if (!registered()) return {0, true};
      }
      buttons = 0;
      return {0, true};
    }
    case WM_MOUSELEAVE:
      tracking = false;
      send(ofKind(platform::event_kind::kPointerLeft));
      return {0, true};
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      keyTaken = menuRan = acted = false;
      clientComposition.Reset();
      const auto vk = static_cast<uint32_t>(wparam);
      const auto m = mods();
      if (modifierVK(vk)) {
        auto e = ofKind(platform::event_kind::kModifiersChanged);
        e.Mods = m;
        send(e);
        if (!registered()) return {0, true};
      }
      // Menu accelerators belong to the menu layer; without it no key runs one.
      const auto kp = keyAndPosition(vk, lparam, false, m);
      bool raw = false;
      if (kp.keyEvent) {
        auto e = ofKind(platform::event_kind::kKeyDown);
        e.Key = kp.key;
        e.PhysicalKey = kp.physical;
        e.Code = keyCode(vk, lparam);
        e.Mods = m;
        e.Repeat = ((lparam >> 30) & 1) != 0;
        e.Handled = &acted;
        keyTaken = send(e);
      } else {
        raw = true;
        keyTaken = rawKey(platform::event_kind::kRawKeyDown, vk, lparam, kp.physical, m);
      }
      return {0, msg == WM_KEYDOWN || (raw && keyTaken)};
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      const auto vk = static_cast<uint32_t>(wparam);
      const auto m = mods();
      if (modifierVK(vk)) {
        auto e = ofKind(platform::event_kind::kModifiersChanged);
        e.Mods = m;
        send(e);
        if (!registered()) return {0, true};
      }
      const auto kp = keyAndPosition(vk, lparam, true, m);
      bool taken = false;
      if (kp.keyEvent) {
        auto e = ofKind(platform::event_kind::kKeyUp);
        e.Key = kp.key;
        e.PhysicalKey = kp.physical;
        e.Code = keyCode(vk, lparam);
        e.Mods = m;
        send(e);
      } else if (vk == VK_PROCESSKEY && ((lparam >> 24) & 1) == 0) {
        // The input method swallowed the key: a key-down the content saw gets its up.
        const auto physical = platform::PhysicalKeyForScanCode(static_cast<uint32_t>((lparam >> 16) & 0xFF), false);
        std::weak_ptr<surface*> me = self_;
        held.Lift(0, physical, m, [me](const platform::SurfaceEvent& e) {
          if (auto p = me.lock()) (*p)->send(e);
        });
      } else {
        taken = rawKey(platform::event_kind::kRawKeyUp, vk, lparam, kp.physical, m);
      }
      return {0, msg == WM_KEYUP || taken};
    }
    case WM_CHAR: {
      if (menuRan || acted) return {0, true};
      if (auto text = chars.unit(static_cast<uint32_t>(wparam & 0xFFFF))) {
        auto e = ofKind(platform::event_kind::kTextInput);
        e.Text = std::move(*text);
        send(e);
      }
      return {0, true};
    }
    case WM_SYSCHAR:
      if (menuRan || keyTaken) return {0, true};
      // Alt+Space opens the system menu by default.
      if (wparam <= 32) return {0, false};
      SendMessageWFn()(w->hwnd, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wparam));
      return {0, true};
    default:
      return imeMessage(msg, wparam, lparam);
  }
}

}  // namespace vesk::windows
