// The surface's mouse, wheel, keyboard, character, focus and application-command
// messages, and the pen and touch pointer messages that come before the mouse
// messages the system makes of them.
#include <atomic>
#include <map>
#include <tuple>

#include "framework/internal/platform/cursor_masks.h"

#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/surface_ime.h"
#include "framework/internal/windows/surface_win.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

namespace {

constexpr int kShift = 1, kCtrl = 2, kAlt = 4, kWin = 8;

platform::Modifiers mods() { return surfaceMods(); }

}  // namespace

// GetKeyState answers for the moment of the message being handled, not for the keyboard right now,
// so a late message still gets the modifiers it was typed with. The high bit means down; the low
// bit is only the toggle state. The two Windows keys are asked one by one because no virtual key
// stands for both.
platform::Modifiers surfaceMods() {
  auto down = [](int vk) { return (GetKeyStateFn()(vk) & 0x8000) != 0; };
  int m = 0;
  if (down(VK_SHIFT)) m |= kShift;
  if (down(VK_CONTROL)) m |= kCtrl;
  if (down(VK_MENU)) m |= kAlt;
  if (down(VK_LWIN) || down(VK_RWIN)) m |= kWin;
  return static_cast<platform::Modifiers>(m);
}

namespace {

// Prefers the metric for the window's own DPI. A missing function or a result of 0 falls back to
// the plain system metric.
int systemMetric(int index, HWND hwnd) {
  if (auto fn = GetSystemMetricsForDpiOpt()) {
    if (int v = fn(index, dpiOf(hwnd)); v != 0) return v;
  }
  return GetSystemMetricsFn()(index);
}

// Asks the system at the first scroll and keeps the answer for the life of the process.
// wheelLinesFrom replaces a failed query or an unusable count.
int64_t wheelLines() {
  static const int64_t lines = [] {
    UINT v = 0;
    const bool ok = SystemParametersInfoWFn()(SPI_GETWHEELSCROLLLINES, 0, &v, 0) != FALSE;
    return wheelLinesFrom(ok, v);
  }();
  return lines;
}

// Describes the message being handled at this moment, so it must be called from within its
// handler. When the source cannot be read the answer is false, and the delta alone then decides
// whether a scroll is precise.
bool touchpadSource() {
  auto fn = GetCurrentInputMessageSourceOpt();
  if (fn == nullptr) return false;
  INPUT_MESSAGE_SOURCE src{};
  if (!fn(&src)) return false;
  return src.deviceType == IMDT_TOUCHPAD;
}

// Coordinates and wheel deltas are signed 16-bit values: 0xFFFF is -1, a point just left of the
// origin, which an unsigned read would place at 65535.
int16_t signedLow(LPARAM v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }
int16_t signedHigh(LPARAM v) { return static_cast<int16_t>(static_cast<uint16_t>((v >> 16) & 0xFFFF)); }

platform::SurfaceEvent ofKind(platform::SurfaceEventKind k) {
  platform::SurfaceEvent e;
  e.Kind = k;
  return e;
}

// The package's pointer records, reused by every query on the UI thread; the
// touch record also gives the contact size of the last touch message.
POINTER_TOUCH_INFO g_touchInfo{};
POINTER_PEN_INFO g_penInfo{};

// Kind is 1 for a pen and 2 for touch, and px is in screen pixels. While ok is false the other
// fields hold their defaults and describe no pointer.
struct pointerReading {
  platform::PointerKind kind = 0;
  POINT px{};
  bool ok = false;
  double pressure = 0;
};

// Finds the pointer's type first and then queries the record for that type; other types and failed
// queries return with ok false. A touch query also leaves its record in g_touchInfo, where
// sendFinger reads the contact size, so this must run before sendFinger for the same message.
pointerReading pointerPressure(uint16_t id) {
  pointerReading r;
  auto type_fn = GetPointerTypeOpt();
  if (type_fn == nullptr) return r;
  POINTER_INPUT_TYPE type = 0;
  if (!type_fn(id, &type)) return r;
  if (type == PT_TOUCH) {
    auto fn = GetPointerTouchInfoOpt();
    if (fn == nullptr || !fn(id, &g_touchInfo)) return r;
    r.kind = 2;
    r.px = g_touchInfo.pointerInfo.ptPixelLocation;
    r.pressure = pointerPressureFrom((g_touchInfo.touchMask & TOUCH_MASK_PRESSURE) != 0, g_touchInfo.pressure);
    r.ok = true;
  } else if (type == PT_PEN) {
    auto fn = GetPointerPenInfoOpt();
    if (fn == nullptr || !fn(id, &g_penInfo)) return r;
    r.kind = 1;
    r.px = g_penInfo.pointerInfo.ptPixelLocation;
    r.pressure = pointerPressureFrom((g_penInfo.penMask & PEN_MASK_PRESSURE) != 0, g_penInfo.pressure);
    r.ok = true;
  }
  return r;
}

// Null means that the value has no drawn form or that creation failed; cursorHandle then loads the
// system cursor instead.
HCURSOR drawnCursor(platform::Cursor value) {
  if (value < platform::kCursorPlus || value > platform::kCursorZoomOut) return nullptr;
  const int n = platform::drawnCursorSize(GetSystemMetricsFn()(SM_CXCURSOR));
  const auto m = platform::cursorMasks(value, n);
  return CreateCursorFn()(GetModuleHandleWFn()(nullptr), m.hotX, m.hotY, n, n, m.andMask.data(), m.xorMask.data());
}

}  // namespace

// A null handle is cached like any other result, which is why the lookup tests for the entry and
// not for the handle. An id of 0 gives null, and setting a null cursor hides the pointer.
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

// Windows asks for a cursor only when the mouse moves or is clicked, so a resting pointer is
// updated here at once. Outside the client area the value is just stored for the next
// WM_SETCURSOR. The right and bottom edges are exclusive: in a client area 100 pixels wide, x = 99
// is inside and 100 is not.
void surface::SetCursor(platform::Cursor c) {
  cursor = c;
  POINT pt{};
  GetCursorPosFn()(&pt);
  ScreenToClientFn()(hwnd, &pt);
  RECT r{};
  GetClientRectFn()(hwnd, &r);
  if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) SetCursorFn()(cursorHandle(c));
}

// The buttons are cleared before the event goes out, so a capture change that arrives while the
// content handles it finds no press and does not cancel a second time.
void surface::cancelPress() {
  buttons = 0;
  auto e = ofKind(platform::event_kind::kPressCancelled);
  e.Mods = mods();
  send(e);
}

// A flyout's own setting replaces the window's. SetFocus delivers WM_SETFOCUS before it returns,
// so the content may already have destroyed the surface when this comes back, and callers must
// check.
void surface::takeKeyboard() {
  const bool focusable = w->opts.Flyout ? w->opts.Flyout->Focusable : w->opts.Focusable;
  if (focusable) SetFocusFn()(hwnd);
}

// Takes client pixels and reports DIPs: at 144 DPI pixel 150 becomes 100. The button counts only
// for down and up; moves ignore the argument.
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
    // Uses the time stamped on the message, so a slow handler does not stretch the gap between two
    // clicks. Position and distances stay in pixels; the metric is the full width of the
    // double-click area, and half of it is the reach to either side.
    e.Clicks = clicks.Press(button, static_cast<uint32_t>(GetMessageTimeFn()()), dbl, x, y,
                            systemMetric(SM_CXDOUBLECLK, hwnd) / 2.0, systemMetric(SM_CYDOUBLECLK, hwnd) / 2.0);
  }
  std::tie(e.Pointer, e.Pressure) = mouseDevice();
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
  // Bit 30 tells whether the key was already down. It is also set on a release, so it means a
  // repeat only for key-downs.
  if (kind == platform::event_kind::kRawKeyDown) e.Repeat = ((lparam >> 30) & 1) != 0;
  return send(e);
}

// Extra mouse buttons and application commands come as a single message, so both halves of a key
// press are made here. The down may close the window, for example on a back key, and then no up is
// sent.
void surface::appKey(platform::Key key) {
  auto down = ofKind(platform::event_kind::kKeyDown);
  down.Key = key;
  down.Mods = mods();
  std::weak_ptr<surface*> me = self_;
  send(down);
  if (me.expired() || !registered()) return;
  auto up = ofKind(platform::event_kind::kKeyUp);
  up.Key = key;
  up.Mods = mods();
  send(up);
}

// Returns the message result and whether the message is finished; false lets the default handling
// run as well. Sending an event runs content code that can destroy this surface, and the weak
// copies of self_ are how a case notices that before it goes on.
std::pair<LRESULT, bool> surface::inputMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  // Embedded web views come first: the page under the pointer takes the mouse.
  if (msg >= WM_MOUSEMOVE && msg <= WM_MOUSEHWHEEL && forwardMouse(msg, wparam, lparam)) return {0, true};
  if (msg == WM_MOUSELEAVE) mouseLeft();
  if (msg == WM_SETCURSOR && LOWORD(lparam) == HTCLIENT && webCursor()) return {1, true};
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
      // Comes last because the content may destroy the surface here; nothing after it touches a
      // member.
      send(ofKind(platform::event_kind::kFocusLost));
      return {0, true};
    case WM_SETCURSOR:
      // Over the frame the default handling must choose the cursor, such as the resize arrows.
      if (LOWORD(lparam) != HTCLIENT) return {0, false};
      SetCursorFn()(cursorHandle(cursor));
      return {1, true};
    case WM_GETDLGCODE:
      return {DLGC_WANTALLKEYS | DLGC_WANTCHARS, true};
    case WM_MOUSEMOVE:
      // A leave request is used up by the WM_MOUSELEAVE it produces. The flag avoids asking again
      // on each move, and the leave case clears it so that the next entry asks anew.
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
    // The second press of a double click arrives as a DBLCLK message in place of a down. It is
    // treated as an ordinary press, and clicks does the counting.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: {
      // Relies on the numeric order of the messages, left before right before middle:
      // WM_RBUTTONDOWN (0x204) is above WM_LBUTTONDBLCLK (0x203) and not above WM_RBUTTONDBLCLK
      // (0x206), so it gives 1.
      const int64_t button = msg <= WM_LBUTTONDBLCLK ? 0 : msg <= WM_RBUTTONDBLCLK ? 1 : 2;
      // The content hears that it gained focus and may close the window.
      std::weak_ptr<surface*> me = self_;
      takeKeyboard();
      if (me.expired()) return {0, true};
      clientComposition.Reset();
      // The first button down takes the capture and the last one up gives it back. The mask has
      // one bit per button, so left and right together are 1 | 2 = 3.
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
      // The bit must go before the capture does: ReleaseCapture sends WM_CAPTURECHANGED at once,
      // and that case would take a button still set for an interrupted press and cancel it.
      buttons &= ~(1 << button);
      if (buttons == 0) ReleaseCaptureFn()();
      pointer(platform::event_kind::kPointerUp, lparam, button);
      // The default handling raises WM_CONTEXTMENU.
      return {0, msg != WM_RBUTTONUP};
    }
    case kPointerUpdate:
    case kPointerDown:
    case kPointerUp:
    case kPointerCaptureChanged:
      return pointerInput(msg, wparam, lparam);
    case kDMPointerHitTest:
      if (dm) dm->hitTest(pointerIdOf(wparam));
      return {0, true};
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      const bool vertical = msg == WM_MOUSEWHEEL;
      // Wheel messages carry screen coordinates, unlike the button and move messages, so they are
      // converted to client pixels before scaling.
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
        // Turning the wheel forward gives a positive delta but scrolls up, which is a negative DY.
        // Tilting right is positive in both, so DX keeps its sign.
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
      // Claiming the release also keeps the default handling from turning it into a WM_APPCOMMAND,
      // which would press the same key a second time.
      appKey(xButtonKey(HIWORD(wparam)));
      return {1, true};
    case WM_APPCOMMAND: {
      // The top four bits of the high word name the kind of device and are masked off to leave the
      // command.
      const platform::Key key = appCommandKey(static_cast<uint32_t>((lparam >> 16) & 0xFFF));
      if (key == 0) return {0, false};
      appKey(key);
      return {1, true};
    }
    case WM_CAPTURECHANGED: {
      const HWND to = reinterpret_cast<HWND>(lparam);
      // The page's release goes to the window that took the mouse.
      if (to != hwnd) webCapture = nullptr;
      // A data drag takes the capture for its own loop: the content ended the
      // press when it started the drag, and the drag reports its own end.
      if (buttons != 0 && to != hwnd && dragging == nullptr) {
        std::weak_ptr<surface*> me = self_;
        cancelPress();
        if (me.expired() || !registered()) return {0, true};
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
      // These flags belong to one key press. The character message that follows the key-down reads
      // them to decide whether its text was already used up, so a value left from an earlier key
      // would swallow typing.
      keyTaken = menuRan = acted = false;
      clientComposition.Reset();
      const auto vk = static_cast<uint32_t>(wparam);
      const auto m = mods();
      std::weak_ptr<surface*> me = self_;
      if (modifierVK(vk)) {
        auto e = ofKind(platform::event_kind::kModifiersChanged);
        e.Mods = m;
        send(e);
        if (me.expired() || !registered()) return {0, true};
      }
      // Accelerators without an edit role come before the content.
      if (menuShortcut(vk, false)) return {0, true};
      if (me.expired()) return {0, true};
      const auto kp = keyAndPosition(vk, lparam, false, m);
      bool raw = false;
      if (kp.keyEvent) {
        auto e = ofKind(platform::event_kind::kKeyDown);
        e.Key = kp.key;
        e.PhysicalKey = kp.physical;
        e.Code = keyCode(vk, lparam);
        e.Mods = m;
        e.Repeat = ((lparam >> 30) & 1) != 0;
        // A handler that sets this flag suppresses the text of the WM_CHAR that follows. Returning
        // true from the key-down does not do so by itself.
        e.Handled = &acted;
        keyTaken = send(e);
      } else {
        raw = true;
        keyTaken = rawKey(platform::event_kind::kRawKeyDown, vk, lparam, kp.physical, m);
      }
      if (me.expired()) return {0, true};
      // Edit commands (copy, paste, ...) run only for keys the content declined.
      if (!keyTaken && menuShortcut(vk, true)) return {0, true};
      // System keys go on to the default handling even after a key event, which keeps combinations
      // such as Alt+F4 working. Only a raw key that the content took stops there.
      return {0, msg == WM_KEYDOWN || (raw && keyTaken)};
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      const auto vk = static_cast<uint32_t>(wparam);
      const auto m = mods();
      if (modifierVK(vk)) {
        auto e = ofKind(platform::event_kind::kModifiersChanged);
        e.Mods = m;
        std::weak_ptr<surface*> me = self_;
        send(e);
        if (me.expired() || !registered()) return {0, true};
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
      // A character outside the basic plane arrives as two WM_CHAR messages; the first yields
      // nothing and the second yields the whole character.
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
      // The menu belongs to the top window and not to this child, so the letter is sent there:
      // Alt+F opens the menu whose mnemonic is F.
      SendMessageWFn()(w->hwnd, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wparam));
      return {0, true};
    default:
      return imeMessage(msg, wparam, lparam);
  }
}

// Sends a key-up for the keys the content still believes are down. The first held key is looked up
// again on each round because a handler may change the set.
void surface::liftKeys() {
  const auto m = mods();
  std::weak_ptr<surface*> me = self_;
  auto deliver = [me](const platform::SurfaceEvent& e) {
    if (auto p = me.lock()) (*p)->send(e);
  };
  // Each lift removes a key; the bound only guards against a content that
  // presses keys again from its key-up handler.
  for (int i = 0; i < 256; ++i) {
    const auto first = held.First();
    if (!first) return;
    held.Lift(first->first, first->second, m, deliver);
    if (me.expired()) return;
  }
}

// Runs twice per key-down: before the content with edit false, and with edit true once the content
// has declined the key. True tells the caller to stop, either because a command ran or because the
// surface is gone.
bool surface::menuShortcut(uint32_t vk, bool edit) {
  // Pages embedded in the window come with the web layer; the window itself hosts.
  if (!w->accelerators) return false;
  // The command may close the window, and with it this surface and the map.
  const auto run = w->accelerators;
  std::weak_ptr<surface*> me = self_;
  const bool ran = run(vk, mods(), edit);
  if (me.expired()) return true;
  if (!ran) return false;
  keyTaken = menuRan = true;
  return true;
}

// Pen and touch messages reach the surface before the mouse messages made from them, so the stored
// pressure is that of the contact behind the current message. A real mouse reports 0.
std::pair<platform::PointerKind, double> surface::mouseDevice() const {
  const auto extra = static_cast<uint64_t>(GetMessageExtraInfoFn()());
  const platform::PointerKind kind = mouseDeviceFrom(extra);
  return {kind, kind == 0 ? 0.0 : pressure};
}

// An unfinished pointer message goes to the default handling, which makes mouse messages of it.
// Pen input takes that way, while a finger that touch tracks is finished here and so is not
// reported twice.
std::pair<LRESULT, bool> surface::pointerInput(UINT msg, WPARAM wparam, LPARAM lparam) {
  (void)lparam;
  if (msg == kPointerCaptureChanged) {
    const uint16_t id = pointerIdOf(wparam);
    auto e = ofKind(platform::event_kind::kFingerCancel);
    e.ID = id;
    std::weak_ptr<surface*> me = self_;
    send(e);
    if (me.expired()) return {0, true};
    return {0, touchCaptureLost(id)};
  }
  std::weak_ptr<surface*> me = self_;
  if (pointerMessage(msg, wparam)) return {0, true};
  if (me.expired()) return {0, true};
  if (msg == kPointerUp && pointerFlagsOf(wparam).canceled && buttons != 0) {
    // The system still sends the mouse release of the cancelled press: swallow it.
    cancelPress();
    if (me.expired()) return {0, true};
    canceledUp = true;
    // cancelPress has already cleared the buttons, so the capture change caused here does not
    // cancel again. canceledUp then lets the button-up case drop the one release still to come.
    ReleaseCaptureFn()();
  }
  return {0, false};
}

// True means that the message is used up or the surface is gone; false lets mouse messages follow.
// An unreadable pointer resets the pressure, so later mouse events do not carry an old value.
bool surface::pointerMessage(UINT msg, WPARAM wparam) {
  const auto r = pointerPressure(pointerIdOf(wparam));
  if (!r.ok) {
    pressure = 0;
    return false;
  }
  POINT client = r.px;
  ScreenToClientFn()(hwnd, &client);
  const double scale = 96.0 / dpiOf(w->hwnd);
  const double x = client.x * scale, y = client.y * scale;
  if (r.kind == 2) {
    std::weak_ptr<surface*> me = self_;
    if (fingerMessage(msg, wparam, static_cast<uint32_t>(GetMessageTimeFn()()), x, y, r.pressure)) return true;
    sendFinger(msg, wparam, x, y, r.pressure);
    if (me.expired()) return true;
  }
  // Must compare before the two fields are updated below. The positions are raw screen pixels, so
  // no rounding from scaling can hide or fake a movement.
  if (msg == kPointerUpdate && buttons != 0 && r.px.x == pointerAt.x && r.px.y == pointerAt.y &&
      r.pressure != pressure) {
    // A pressure change without movement, which the mouse messages do not report.
    auto e = ofKind(platform::event_kind::kPointerMove);
    e.X = x;
    e.Y = y;
    e.Mods = mods();
    e.Pointer = r.kind;
    e.Pressure = r.pressure;
    std::weak_ptr<surface*> me = self_;
    send(e);
    if (me.expired()) return true;
  }
  pressure = r.pressure;
  pointerAt = r.px;
  return false;
}

// Only a contact accepted at its down is tracked. Updates and ups of an id that touch does not
// know return false, so a contact left to the system stays with it until it ends.
bool surface::fingerMessage(UINT msg, WPARAM wparam, uint32_t time, double x, double y, double p) {
  const uint16_t id = pointerIdOf(wparam);
  const auto flags = pointerFlagsOf(wparam);
  std::vector<platform::SurfaceEvent> events;
  if (msg == kPointerDown) {
    // The primary contact is the first finger of a new touch, so contacts still listed from before
    // are stale and are dropped.
    if (flags.primary) touch.Reset();
    if (!touch.Has(id)) {
      std::weak_ptr<surface*> me = self_;
      const bool leave = leavesFinger(x, y);
      if (me.expired()) return true;
      if (leave) return false;
    }
    events = touch.Begin(id, time, x, y);
  } else if (msg == kPointerUpdate || msg == kPointerUp) {
    if (!touch.Has(id)) return false;
    events = msg == kPointerUpdate ? touch.Move(id, x, y) : touch.End(id, time, flags.canceled, x, y);
  } else {
    return false;
  }
  std::weak_ptr<surface*> me = self_;
  // The finger event goes out before the pointer events that touch derived from the same message.
  sendFinger(msg, wparam, x, y, p);
  if (me.expired()) return true;
  sendTouch(std::move(events), time, p);
  return true;
}

// Asks the content whether the point, in DIPs, lies in a drag area. A true answer leaves the
// contact to the default handling and its mouse messages.
bool surface::leavesFinger(double x, double y) {
  // Embedded web views take their own contacts; they come with the web layer.
  auto e = ofKind(platform::event_kind::kDragAreaQuery);
  e.X = x;
  e.Y = y;
  return send(e);
}

void surface::sendFinger(UINT msg, WPARAM wparam, double x, double y, double p) {
  const platform::SurfaceEventKind kind = fingerKind(msg, wparam);
  if (kind == 0) return;
  auto e = ofKind(kind);
  e.ID = pointerIdOf(wparam);
  e.X = x;
  e.Y = y;
  e.Mods = mods();
  e.Pressure = p;
  // The record was filled by pointerPressure for this message. Its rectangle is in pixels: a
  // contact 30 pixels wide at 144 DPI is reported as 20.
  if ((g_touchInfo.touchMask & TOUCH_MASK_CONTACTAREA) != 0) {
    const double scale = 96.0 / dpiOf(w->hwnd);
    const RECT& c = g_touchInfo.rcContact;
    e.Width = static_cast<double>(contactExtent(c.left, c.right)) * scale;
    e.Height = static_cast<double>(contactExtent(c.top, c.bottom)) * scale;
  }
  send(e);
}

void surface::sendTouch(std::vector<platform::SurfaceEvent> events, uint32_t time, double p) {
  std::weak_ptr<surface*> me = self_;
  for (auto& e : events) {
    e.Mods = mods();
    e.Pointer = 2;
    e.Pressure = p;
    if (e.Kind == platform::event_kind::kPointerDown) {
      takeKeyboard();
      if (me.expired()) return;
      const UINT dpi = dpiOf(w->hwnd);
      // Goes back from DIPs to pixels because tapDistance returns pixels; at 144 DPI an X of 100
      // is 150 again.
      const double px = e.X * dpi / 96.0, py = e.Y * dpi / 96.0;
      e.Clicks = clicks.Press(e.Button, time, std::chrono::milliseconds(GetDoubleClickTimeFn()()), px, py,
                              tapDistance(systemMetric(SM_CXDOUBLECLK, hwnd), dpi),
                              tapDistance(systemMetric(SM_CYDOUBLECLK, hwnd), dpi));
    }
    send(e);
    if (me.expired()) return;
  }
}

// Ends a tracked contact as cancelled. The zero time does no harm, since sendTouch uses the time
// for presses alone.
bool surface::touchCaptureLost(uint16_t id) {
  if (!touch.Has(id)) return false;
  sendTouch(touch.End(id, 0, true, 0, 0), 0, 0);
  return true;
}

}  // namespace vesk::windows
