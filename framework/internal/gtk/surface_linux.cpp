/*
 * Puts a GTK drawing area into a toplevel on X11 and translates between GTK's signals and the
 * platform's surface events. Static signal handlers recover the Surface from their user data,
 * build an event and pass it through Send to the window handler, whose code may close the window
 * before Send returns. Pixels come back through Present, are kept in frame_, and are painted by
 * the running draw or the next one. RefreshWaiter lets another thread sleep until the display
 * refreshes. Deferred work holds a weak copy of self_, which Detach resets, so jobs still queued
 * at that point do nothing.
 */
#include "framework/internal/gtk/surface_linux.h"

// Before the X headers, whose Status macro would rename its return types.
#include "framework/internal/gtk/window_linux.h"

#include <gdk/gdkx.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/present.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "framework/internal/platform/cursor_masks.h"

namespace vesk::gtk {

namespace ev = platform::event_kind;

// ---- Pure helpers ----

std::optional<ScanCode> ScanCodeForXKey(uint32_t x_keycode) {
  // X keycodes are evdev codes plus 8, so anything lower would wrap the unsigned subtraction.
  // Keycode 38, for example, becomes evdev 30 and leaves through the direct range below as scan
  // code 30.
  if (x_keycode < 8) return std::nullopt;
  uint32_t evdev = x_keycode - 8;
  // Num Lock shares scan code 0x45 with Pause; only its extended form names it.
  if (evdev == 69) return ScanCode{69, true};
  // In this range evdev numbers equal the plain scan codes, so they pass through unchanged. Code
  // 69 also lies in it and has to be caught before this test.
  if (evdev >= 1 && evdev <= 88) return ScanCode{static_cast<uint8_t>(evdev), false};
  // F13 to F23 follow one another in both numberings; F24 sits apart.
  if (evdev >= 183 && evdev <= 193) return ScanCode{static_cast<uint8_t>(100 + (evdev - 183)), false};
  // These codes follow no arithmetic rule. The second field tells apart keys that share a number:
  // evdev 103, the Up arrow, gives 72 with the extended flag, while keypad 8 is evdev 72 and gives
  // 72 without it.
  switch (evdev) {
    case 89: return ScanCode{115, false};   // Ro
    case 90: return ScanCode{120, false};   // Katakana
    case 91: return ScanCode{119, false};   // Hiragana
    case 92: return ScanCode{121, false};   // Henkan
    case 93: return ScanCode{112, false};   // Katakana/Hiragana
    case 94: return ScanCode{123, false};   // Muhenkan
    case 96: return ScanCode{28, true};     // keypad Enter
    case 97: return ScanCode{29, true};     // right Ctrl
    case 98: return ScanCode{53, true};     // keypad slash
    case 99: return ScanCode{55, true};     // Print Screen
    case 100: return ScanCode{56, true};    // right Alt
    case 102: return ScanCode{71, true};    // Home
    case 103: return ScanCode{72, true};    // Up
    case 104: return ScanCode{73, true};    // Page Up
    case 105: return ScanCode{75, true};    // Left
    case 106: return ScanCode{77, true};    // Right
    case 107: return ScanCode{79, true};    // End
    case 108: return ScanCode{80, true};    // Down
    case 109: return ScanCode{81, true};    // Page Down
    case 110: return ScanCode{82, true};    // Insert
    case 111: return ScanCode{83, true};    // Delete
    case 116: return ScanCode{94, true};    // Power
    case 117: return ScanCode{89, false};   // keypad equals
    case 119: return ScanCode{69, false};   // Pause
    case 121: return ScanCode{126, false};  // keypad comma
    case 122: return ScanCode{114, false};  // Hangul
    case 123: return ScanCode{113, false};  // Hanja
    case 124: return ScanCode{125, false};  // Yen
    case 125: return ScanCode{91, true};    // left Super
    case 126: return ScanCode{92, true};    // right Super
    case 127: return ScanCode{93, true};    // Menu
    case 194: return ScanCode{118, false};  // F24
    default: return std::nullopt;
  }
}

// Maps a keyval to a layout-independent key. Both letter cases fold into one value and keypad keys
// share the value of their main-block twins. The range arithmetic relies on the platform's
// letters, digits and function keys being numbered in sequence: GDK_KEY_c is 2 past GDK_KEY_a, so
// it gives kA + 2. Keyvals without an entry, such as Cyrillic letters or F13, give kNone, and Key
// then relies on the physical key instead.
platform::Key KeyForKeyval(guint kv) {
  namespace k = platform::key;
  if (kv >= GDK_KEY_a && kv <= GDK_KEY_z) return static_cast<platform::Key>(k::kA + (kv - GDK_KEY_a));
  if (kv >= GDK_KEY_A && kv <= GDK_KEY_Z) return static_cast<platform::Key>(k::kA + (kv - GDK_KEY_A));
  if (kv >= GDK_KEY_0 && kv <= GDK_KEY_9) return static_cast<platform::Key>(k::kDigit0 + (kv - GDK_KEY_0));
  if (kv >= GDK_KEY_KP_0 && kv <= GDK_KEY_KP_9) return static_cast<platform::Key>(k::kDigit0 + (kv - GDK_KEY_KP_0));
  if (kv >= GDK_KEY_F1 && kv <= GDK_KEY_F12) return static_cast<platform::Key>(k::kF1 + (kv - GDK_KEY_F1));
  switch (kv) {
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter: return k::kEnter;
    case GDK_KEY_Escape: return k::kEscape;
    case GDK_KEY_BackSpace: return k::kBackspace;
    // X reports Shift+Tab as ISO_Left_Tab. It maps to the same key, so that only the modifiers
    // tell the two apart.
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: case GDK_KEY_KP_Tab: return k::kTab;
    case GDK_KEY_space: case GDK_KEY_KP_Space: return k::kSpace;
    case GDK_KEY_Delete: case GDK_KEY_KP_Delete: return k::kDelete;
    case GDK_KEY_Insert: case GDK_KEY_KP_Insert: return k::kInsert;
    case GDK_KEY_Home: case GDK_KEY_KP_Home: return k::kHome;
    case GDK_KEY_End: case GDK_KEY_KP_End: return k::kEnd;
    case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: return k::kPageUp;
    case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: return k::kPageDown;
    case GDK_KEY_Left: case GDK_KEY_KP_Left: return k::kLeft;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: return k::kRight;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: return k::kUp;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: return k::kDown;
    case GDK_KEY_minus: case GDK_KEY_KP_Subtract: return k::kMinus;
    case GDK_KEY_equal: return k::kEquals;
    case GDK_KEY_comma: return k::kComma;
    case GDK_KEY_period: case GDK_KEY_KP_Decimal: return k::kPeriod;
    case GDK_KEY_slash: case GDK_KEY_KP_Divide: return k::kSlash;
    case GDK_KEY_semicolon: return k::kSemicolon;
    case GDK_KEY_apostrophe: return k::kQuote;
    case GDK_KEY_bracketleft: return k::kLeftBracket;
    case GDK_KEY_bracketright: return k::kRightBracket;
    case GDK_KEY_backslash: return k::kBackslash;
    case GDK_KEY_grave: return k::kGrave;
    case GDK_KEY_Menu: return k::kContextMenu;
    case GDK_KEY_Back: return k::kBrowserBack;
    case GDK_KEY_Forward: return k::kBrowserForward;
    default: return k::kNone;
  }
}

// The state of an X key event describes the moment before that event, so Key corrects the result
// with ModOfKeyval. Super counts whether it is reported as the virtual Super bit or as the real
// Mod4 bit.
platform::Modifiers ModsOfState(guint state) {
  platform::Modifiers m = 0;
  if (state & GDK_SHIFT_MASK) m |= platform::modifier::kShift;
  if (state & GDK_CONTROL_MASK) m |= platform::modifier::kCtrl;
  if (state & GDK_MOD1_MASK) m |= platform::modifier::kAlt;
  if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) m |= platform::modifier::kWin;
  return m;
}

// The modifier that a key itself stands for. Zero doubles as the answer "not a modifier key",
// which Key tests before it sends kModifiersChanged.
platform::Modifiers ModOfKeyval(guint kv) {
  switch (kv) {
    case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: return platform::modifier::kShift;
    case GDK_KEY_Control_L: case GDK_KEY_Control_R: return platform::modifier::kCtrl;
    case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: case GDK_KEY_Meta_L: case GDK_KEY_Meta_R: return platform::modifier::kAlt;
    case GDK_KEY_Super_L: case GDK_KEY_Super_R: return platform::modifier::kWin;
    default: return 0;
  }
}

// X numbers the buttons left 1, middle 2, right 3, while the surface counts left 0, right 1,
// middle 2. OnButton shifts by the result, so it must turn away the -1 of other buttons first.
int64_t ButtonOfGdk(guint button) {
  switch (button) {
    case 1: return 0;
    case 3: return 1;
    case 2: return 2;
    default: return -1;
  }
}

// Turns one wheel step into a distance, negative for up and left. Three lines down give 3 * 33 =
// 99 on the vertical axis. GDK_SCROLL_SMOOTH has no fixed direction and yields nullopt; OnScroll
// handles it from the event's deltas.
std::optional<std::pair<double, double>> NotchScroll(int direction, int64_t lines) {
  const double amount = static_cast<double>(lines) * 33;
  switch (direction) {
    case GDK_SCROLL_UP: return std::pair{0.0, -amount};
    case GDK_SCROLL_DOWN: return std::pair{0.0, amount};
    case GDK_SCROLL_LEFT: return std::pair{-amount, 0.0};
    case GDK_SCROLL_RIGHT: return std::pair{amount, 0.0};
    default: return std::nullopt;
  }
}

// Tells whether a 4-byte-per-pixel frame lies wholly inside a buffer of the given size. The checks
// are ordered so that no multiplication can overflow before its bound is known. The last row
// counts with its full stride: a 100 x 10 frame with stride 512 needs 5120 bytes, although its
// last row uses only 400 of its 512.
bool FrameFits(size_t size, int64_t stride, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || stride < 0) return false;
  // A stride below a row would make each row read into the next one.
  if (width > INT64_MAX / 4 || stride < 4 * width) return false;
  // Dividing instead of multiplying keeps the product below within int64_t. Height is already
  // known to be positive, so the division is defined.
  if (height > 0 && stride > INT64_MAX / height) return false;
  return static_cast<uint64_t>(stride) * static_cast<uint64_t>(height) <= size;
}

// Gives the CSS name under which GDK looks the cursor up in the theme. Null means that no name
// exists; CursorFor builds value 22 as a blank cursor without asking here. Values not listed give
// the ordinary arrow.
const char* CursorName(platform::Cursor c) {
  switch (c) {
    case 1: case 10: return "pointer";
    case 2: case 18: return "text";
    case 3: case 11: case 29: return "move";
    case 4: case 13: case 15: case 16: return "ew-resize";
    case 5: case 12: case 14: case 17: return "ns-resize";
    case 6: return "nwse-resize";
    case 7: return "nesw-resize";
    case 8: case 30: return "not-allowed";
    case 9: return "crosshair";
    case 22: case 26: case 27: case 28: return nullptr;
    case 23: return "progress";
    case 24: return "wait";
    case 25: return "help";
    default: return "default";
  }
}

std::vector<std::string> FilesOfURIList(std::string_view list) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find('\n', pos);
    if (end == std::string_view::npos) end = list.size();
    std::string line(list.substr(pos, end - pos));
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // The transfer kit's reading, so that a drop lists the same files as the
    // payload's own file list: a query is no part of a file name, and a file
    // on another machine is no local path.
    if (auto path = transfer::localFilePath(line, transfer::PathStyle::kPOSIX)) out.push_back(std::move(*path));
  }
  return out;
}

// ---- Refresh waits ----

// A private xcb connection that asks the Present extension to report the next
// refresh (MSC) of one window. Close wakes a running wait; the connection goes
// with the last holder.
class RefreshWaiter {
 public:
  // Returns a usable object even when a step fails: present_ then stays false and Wait falls back
  // to a timed sleep. The eventfd comes first so that Close can cut that sleep short as well. The
  // connection is private, so reading its events on a waiting thread takes none away from GTK.
  static std::shared_ptr<RefreshWaiter> Make(const char* display, uint32_t window) {
    auto w = std::shared_ptr<RefreshWaiter>(new RefreshWaiter());
    w->wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    w->c_ = xcb_connect(display, nullptr);
    // xcb_connect reports failure through the connection's error state rather than by returning
    // null. The failed connection stays in c_, because it still has to be released with
    // xcb_disconnect.
    if (!w->c_ || xcb_connection_has_error(w->c_)) return w;
    // The reply belongs to the connection's own cache and must not be freed, unlike the error
    // further down.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(w->c_, &xcb_present_id);
    if (!ext || !ext->present) return w;
    w->opcode_ = ext->major_opcode;
    w->window_ = window;
    w->eid_ = xcb_generate_id(w->c_);
    // The checked form makes a round trip here, so a refused window is known at once and does not
    // turn up later as an error among the events that Wait reads.
    xcb_void_cookie_t ck =
        xcb_present_select_input_checked(w->c_, w->eid_, window, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    if (xcb_generic_error_t* err = xcb_request_check(w->c_, ck)) {
      free(err);
      return w;
    }
    w->present_ = true;
    return w;
  }
  // Runs when the last shared_ptr goes. AwaitRefresh holds one during its wait, so neither
  // descriptor is closed under a running poll.
  ~RefreshWaiter() {
    if (c_) xcb_disconnect(c_);
    if (wake_ >= 0) ::close(wake_);
  }

  // Must not take mu_: Wait holds it for its whole duration, and locking here would block until
  // that wait ended by itself. The flag is set before the write so that a woken thread finds it.
  // Nothing reads the eventfd back, so it stays readable and every later poll on it returns at
  // once.
  void Close() {
    closed_ = true;
    if (wake_ >= 0) {
      uint64_t one = 1;
      ssize_t n = ::write(wake_, &one, sizeof one);
      (void)n;
    }
  }

  // Returns after the next refresh, one refresh period without Present, or at
  // once when closed.
  void Wait() {
    // One wait at a time. Two threads reading the same connection could each take and discard the
    // completion that the other is waiting for.
    std::lock_guard lock(mu_);
    if (closed_) return;
    constexpr int kPeriodMs = 17;
    if (!present_ || xcb_connection_has_error(c_)) {
      Sleep(kPeriodMs);
      return;
    }
    // A wait that hit its deadline may get its completion during a later one. The fresh serial
    // lets the loop tell that stale report from its own and discard it.
    uint32_t serial = ++serial_;
    // Target 0 has already passed, so divisor 1 and remainder 0 decide: the server answers at the
    // next refresh count. Without the flush the request would stay in xcb's buffer and the wait
    // would run to its deadline.
    xcb_present_notify_msc(c_, window_, serial, 0, 1, 0);
    xcb_flush(c_);
    // A window off every display may never complete: a few periods bound it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * kPeriodMs);
    while (!closed_) {
      // The queue is emptied before polling because xcb may already have read events off the
      // socket. Polling first could then sleep although the answer is in memory.
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        bool done = false;
        // The mask strips the bit that marks events sent by another client. Present reports arrive
        // as generic events, so the extension's opcode and the event type have to match before the
        // cast to the Present structure is valid.
        if ((e->response_type & 0x7f) == XCB_GE_GENERIC) {
          auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(e);
          if (ge->extension == opcode_ && ge->event_type == XCB_PRESENT_COMPLETE_NOTIFY) {
            auto* cn = reinterpret_cast<xcb_present_complete_notify_event_t*>(e);
            done = cn->serial == serial;
          }
        }
        free(e);
        if (done) {
          // Counts only waits that the display ended. Waits that time out, are closed, or sleep
          // for want of Present leave it unchanged.
          seen_++;
          return;
        }
      }
      if (xcb_connection_has_error(c_)) return;
      // The cast truncates, so less than a millisecond left ends the wait. That also keeps a
      // negative timeout, which means waiting for ever, away from poll. The whole wait is bounded
      // by 4 * 17 = 68 ms.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      // The second descriptor is the eventfd, so Close interrupts the poll and the loop condition
      // then sees closed_.
      pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {wake_, POLLIN, 0}};
      ::poll(fds, 2, static_cast<int>(left.count()));
    }
  }

  bool present() const { return present_; }
  int64_t seen() const { return seen_.load(); }

 private:
  RefreshWaiter() = default;
  // Polls the eventfd instead of sleeping so that Close ends it early. If the eventfd could not be
  // made, wake_ is -1, which poll ignores, and the call is a plain timed sleep.
  void Sleep(int ms) {
    pollfd fd{wake_, POLLIN, 0};
    ::poll(&fd, 1, ms);
  }

  // Serialises Wait and guards serial_ and the reading of events. Close stays outside it.
  std::mutex mu_;
  xcb_connection_t* c_ = nullptr;
  int wake_ = -1;
  uint8_t opcode_ = 0;
  uint32_t window_ = 0, eid_ = 0, serial_ = 0;
  // Written only in Make, before the object is shared, so threads read it without a lock.
  bool present_ = false;
  // Atomic because Close sets it on one thread while Wait reads it on another. It is not cleared
  // again; a realised widget gets a new waiter instead.
  std::atomic<bool> closed_{false};
  std::atomic<int64_t> seen_{0};  // waits ended by the refresh's report
};

namespace {

std::mutex g_refresh_mu;  // guards Surface::refresh_ against AwaitRefresh's copy
// Guards Surface::self_ against the copy of a frame request from another
// thread; the main thread, its only writer, reads it without.
std::mutex g_self_mu;

// Runs |fn| once from the loop while the surface lives.
void Later(const std::shared_ptr<Surface*>& self, std::function<void(Surface*)> fn) {
  // The job holds only a weak reference, so it neither keeps the surface's token alive nor runs
  // after Detach has reset it. An empty |self| is allowed and makes the job a no-op.
  struct Job {
    std::weak_ptr<Surface*> self;
    std::function<void(Surface*)> fn;
  };
  // GLib accepts new sources from any thread, which is what lets RequestFrame call this off the
  // main thread. The job is deleted by the source's destroy notice, so it is freed even if the
  // source is removed before it runs.
  auto* job = new Job{self, std::move(fn)};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer p) -> gboolean {
        auto* j = static_cast<Job*>(p);
        if (auto s = j->self.lock()) j->fn(*s);
        return G_SOURCE_REMOVE;
      },
      job, +[](gpointer p) { delete static_cast<Job*>(p); });
}

// Cursors live for the process, one per value.
GdkCursor* CursorFor(GdkDisplay* d, platform::Cursor c) {
  // The cache has no lock, so this belongs to the main thread. Its entries are not released, and
  // callers must not unref what they get.
  static std::map<platform::Cursor, GdkCursor*> cache;
  if (auto it = cache.find(c); it != cache.end()) return it->second;
  GdkCursor* cur = nullptr;
  if (c == 22) {
    cur = gdk_cursor_new_for_display(d, GDK_BLANK_CURSOR);
  } else if (c == platform::kCursorPlus || c == platform::kCursorZoomIn || c == platform::kCursorZoomOut) {
    int n = platform::drawnCursorSize(static_cast<int>(gdk_display_get_default_cursor_size(d)));
    platform::cursorMask m = platform::cursorMasks(c, n);
    if (!m.andMask.empty()) {
      cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, n, n);
      cairo_surface_flush(img);
      unsigned char* px = cairo_image_surface_get_data(img);
      int stride = cairo_image_surface_get_stride(img);
      // The masks hold one bit per pixel, with the leftmost pixel in the highest bit. With n = 32
      // a row takes 4 bytes, so the pixel in row 2, column 10 is in byte 2 * 4 + 1 = 9 at bit 7 -
      // 2 = 5.
      const int row = n / 8;
      for (int i = 0; i < n; ++i) {
        auto* out = reinterpret_cast<uint32_t*>(px + static_cast<size_t>(i) * stride);
        for (int j = 0; j < n; ++j) {
          size_t byte = static_cast<size_t>(i) * row + j / 8;
          int bit = 7 - j % 8;
          bool andb = (m.andMask[byte] >> bit) & 1, xorb = (m.xorMask[byte] >> bit) & 1;
          // A set AND bit means transparent, whatever the XOR bit says. Otherwise XOR chooses
          // opaque white or opaque black.
          out[j] = andb ? 0x00000000u : xorb ? 0xffffffffu : 0xff000000u;
        }
      }
      cairo_surface_mark_dirty(img);
      cur = gdk_cursor_new_from_surface(d, img, m.hotX, m.hotY);
      cairo_surface_destroy(img);
    }
  } else {
    cur = gdk_cursor_new_from_name(d, CursorName(c));
  }
  // Reached without a cursor when the masks are empty or the theme lacks the name. The fallback is
  // cached under the requested value, so the failed lookup is not repeated.
  if (!cur) cur = gdk_cursor_new_from_name(d, "default");
  cache[c] = cur;
  return cur;
}

bool LatinOnlyKeyboard(uint8_t kind) {
  // The keyboard kinds that take only Latin letters, digits and signs: URL,
  // e-mail, numbers, the number pad, phone numbers, decimals.
  switch (kind) {
    case 2: case 3: case 4: case 5: case 6: case 7: return true;
    default: return false;
  }
}

// Kinds that get no purpose of their own fall back to free-form text. SetTextInput asks here only
// for the kinds that LatinOnlyKeyboard accepts.
GtkInputPurpose PurposeOf(uint8_t kind) {
  switch (kind) {
    case 2: return GTK_INPUT_PURPOSE_URL;
    case 3: return GTK_INPUT_PURPOSE_EMAIL;
    case 4: case 5: return GTK_INPUT_PURPOSE_NUMBER;
    case 6: return GTK_INPUT_PURPOSE_PHONE;
    case 7: return GTK_INPUT_PURPOSE_NUMBER;
    default: return GTK_INPUT_PURPOSE_FREE_FORM;
  }
}

// The characters of |text| one by one, without control characters.
std::vector<std::string> TypedCharacters(const std::string& text) {
  // Splits text into one UTF-8 string per code point. Bytes that do not decode become U+FFFD; C0
  // controls, DEL and C1 controls vanish. "a\tb" therefore gives "a" and "b".
  std::vector<std::string> out;
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end) {
    const char* next = g_utf8_find_next_char(p, end);
    // GLib returns null when no further character starts before |end|. The last character then
    // runs up to the end, which also makes the loop finish.
    if (!next) next = end;
    gunichar ch = g_utf8_get_char_validated(p, static_cast<gssize>(next - p));
    if (ch == static_cast<gunichar>(-1) || ch == static_cast<gunichar>(-2)) {
      out.emplace_back("\xEF\xBF\xBD");
    } else if (ch >= 32 && ch != 127 && !(ch >= 0x80 && ch < 0xA0)) {
      out.emplace_back(p, next);
    }
    p = next;
  }
  return out;
}

}  // namespace

// ---- Surface ----

struct Surface::OutDrag {
  // A copy of the request, because g_local_drag points to it for as long as the drag runs. EndDrag
  // clears that pointer before the copy goes.
  platform::DragRequest req;
  // Borrowed from GTK and still null while gtk_drag_begin_with_coordinates runs, so handlers
  // called inside it must not count on it.
  GdkDragContext* ctx = nullptr;
  bool failed = false, escaped = false;
};

// One drop from the moment of release until FinishDrop or Detach. While in_drop_ holds one,
// OnDragMotion and OnDragDrop refuse further drags.
struct Surface::InDrop {
  GdkDragContext* ctx = nullptr;
  guint time = 0;
  double x = 0, y = 0;
  // Filled from the drag context at the drop, then handed to the content, which writes its chosen
  // operation back into it for FinishDrop to read.
  platform::DataDragEvent ev;
  std::vector<std::string> waiting;  // formats asked for and not yet here
  std::vector<transfer::Representation> got;
  std::vector<std::string> files;
  guint timer = 0;
  // The timeout zeroes |timer| before it calls FinishDrop, so a source that is already ending is
  // not removed by id here. The unref matches the reference that OnDragDrop takes on the context.
  ~InDrop() {
    if (timer) g_source_remove(timer);
    if (ctx) g_object_unref(ctx);
  }
};


Surface::Surface(Backend* b, Window* w, GtkWidget* toplevel, GtkWidget* parent, platform::WindowHandler* handler,
                 bool focusable)
    : b_(b), w_(w), toplevel_(toplevel), handler_(handler), focusable_(focusable),
      self_(std::make_shared<Surface*>(this)) {
  (void)b_;
  // The new widget has a floating reference, which the container takes over later. The extra
  // reference here is the surface's own and keeps area_ valid even if GTK destroys the widget tree
  // first; toplevel_ is held the same way.
  area_ = gtk_drawing_area_new();
  g_object_ref(area_);
  g_object_ref(toplevel_);
  gtk_widget_set_hexpand(area_, TRUE);
  gtk_widget_set_vexpand(area_, TRUE);
  gtk_widget_set_can_focus(area_, focusable);
  // The smooth scroll mask brings fractional deltas, which OnScroll treats apart from plain
  // notches. The touch mask brings contacts as touch events, from which Touch makes the pointer
  // events itself.
  gtk_widget_add_events(area_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                   GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                                   GDK_KEY_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_ENTER_NOTIFY_MASK |
                                   GDK_FOCUS_CHANGE_MASK | GDK_TOUCH_MASK | GDK_STRUCTURE_MASK);
  // GTK's double buffer would clear to the theme first; the surface paints all.
  gtk_widget_set_app_paintable(area_, TRUE);
  g_signal_connect(area_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(area_, "size-allocate", G_CALLBACK(OnSizeAllocate), this);
  // A new scale keeps the allocation in device-independent pixels: no size
  // change follows it, yet the frame's pixel size is another now.
  g_signal_connect(area_, "notify::scale-factor", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer p) {
                     OnSizeAllocate(nullptr, nullptr, p);
                   }),
                   this);
  g_signal_connect(area_, "realize", G_CALLBACK(OnRealize), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(area_, "button-release-event", G_CALLBACK(OnButton), this);
  g_signal_connect(area_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(area_, "leave-notify-event", G_CALLBACK(OnCrossing), this);
  g_signal_connect(area_, "enter-notify-event", G_CALLBACK(OnCrossing), this);
  g_signal_connect(area_, "scroll-event", G_CALLBACK(OnScroll), this);
  g_signal_connect(area_, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(area_, "key-release-event", G_CALLBACK(OnKey), this);
  g_signal_connect(area_, "focus-in-event", G_CALLBACK(OnFocus), this);
  g_signal_connect(area_, "focus-out-event", G_CALLBACK(OnFocus), this);
  g_signal_connect(area_, "grab-broken-event", G_CALLBACK(OnGrabBroken), this);
  g_signal_connect(area_, "touch-event", G_CALLBACK(OnTouch), this);
  // With no default flags and no target list GTK does none of the destination's work. OnDragMotion
  // has to answer with gdk_drag_status, OnDragDrop has to ask for the data, and FinishDrop has to
  // call gtk_drag_finish.
  gtk_drag_dest_set(area_, static_cast<GtkDestDefaults>(0), nullptr, 0,
                    static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE));
  g_signal_connect(area_, "drag-motion", G_CALLBACK(OnDragMotion), this);
  g_signal_connect(area_, "drag-leave", G_CALLBACK(OnDragLeave), this);
  g_signal_connect(area_, "drag-drop", G_CALLBACK(OnDragDrop), this);
  g_signal_connect(area_, "drag-data-received", G_CALLBACK(OnDragDataReceived), this);
  g_signal_connect(area_, "drag-begin", G_CALLBACK(OnDragBegin), this);
  g_signal_connect(area_, "drag-data-get", G_CALLBACK(OnDragDataGet), this);
  g_signal_connect(area_, "drag-failed", G_CALLBACK(OnDragFailed), this);
  g_signal_connect(area_, "drag-end", G_CALLBACK(OnDragEnd), this);
  // Mapping, minimising and moving happen to the toplevel, so these handlers sit there. Detach
  // therefore disconnects from both widgets.
  g_signal_connect(toplevel_, "map-event", G_CALLBACK(OnMap), this);
  g_signal_connect(toplevel_, "unmap-event", G_CALLBACK(OnMap), this);
  g_signal_connect(toplevel_, "window-state-event", G_CALLBACK(OnState), this);
  g_signal_connect(toplevel_, "configure-event", G_CALLBACK(OnConfigure), this);

  // Two input contexts are kept. im_ runs the user's input method while an editor wants one;
  // plain_ handles only GTK's compose and dead-key sequences, for typing without an input method.
  im_ = gtk_im_multicontext_new();
  g_signal_connect(im_, "commit", G_CALLBACK(OnCommit), this);
  g_signal_connect(im_, "preedit-changed", G_CALLBACK(OnPreeditChanged), this);
  g_signal_connect(im_, "preedit-end", G_CALLBACK(OnPreeditEnd), this);
  g_signal_connect(im_, "retrieve-surrounding", G_CALLBACK(OnRetrieveSurrounding), this);
  g_signal_connect(im_, "delete-surrounding", G_CALLBACK(OnDeleteSurrounding), this);
  plain_ = gtk_im_context_simple_new();
  g_signal_connect(plain_, "commit", G_CALLBACK(OnPlainCommit), this);
  g_signal_connect(plain_, "preedit-changed", G_CALLBACK(OnPlainPreedit), this);

  // Comes last because adding to a visible parent can realise and size the area at once. The
  // handlers then run inside this constructor, and OnRealize needs both input contexts.
  gtk_container_add(GTK_CONTAINER(parent), area_);
  gtk_widget_show(area_);
}

// Detach goes first so that no signal reaches a half-destroyed object. The kept frame lives until
// here, not just until Detach.
Surface::~Surface() {
  Detach();
  if (staging_) cairo_surface_destroy(staging_);
  if (frame_) cairo_surface_destroy(frame_);
  if (im_) g_object_unref(im_);
  if (plain_) g_object_unref(plain_);
  g_object_unref(area_);
  g_object_unref(toplevel_);
}

void Surface::Detach() {
  if (detached_) return;
  // A drag that outlives the surface still gets its one result.
  if (out_drag_ && out_drag_->ctx) gtk_drag_cancel(out_drag_->ctx);
  // Cancelling can deliver drag-failed and drag-end before it returns, and OnDragEnd then already
  // ends the drag. Testing out_drag_ again keeps the result to one. This has to happen while the
  // signal handlers are still connected.
  if (out_drag_) EndDrag(true, false);
  in_drop_.reset();
  detached_ = true;
  {
    std::lock_guard lock(g_self_mu);
    // This is the surface's own strong reference to the token. Resetting it expires the weak
    // copies held by queued jobs, timers and callers that check whether the surface survived a
    // call.
    self_.reset();
  }
  CancelHeldShow();
  {
    // Wakes a waiter; the connection closes when it has left.
    std::lock_guard lock(g_refresh_mu);
    if (refresh_) refresh_->Close();
    refresh_.reset();
  }
  // Every handler was connected with |this| as its data, so one call per object removes them all.
  // The widgets may live on without the surface.
  g_signal_handlers_disconnect_by_data(area_, this);
  g_signal_handlers_disconnect_by_data(toplevel_, this);
  if (im_) {
    g_signal_handlers_disconnect_by_data(im_, this);
    gtk_im_context_set_client_window(im_, nullptr);
  }
  if (plain_) {
    g_signal_handlers_disconnect_by_data(plain_, this);
    gtk_im_context_set_client_window(plain_, nullptr);
  }
}

// The way to the content for events built in this class. held_ sees each event first, even on a
// closed window, and one it refuses goes no further. The result is the handler's own answer, which
// Touch uses for kDragAreaQuery. The content may destroy the surface inside the call, so callers
// that go on to use members must check a weak copy of self_ first.
bool Surface::Send(platform::SurfaceEvent e) {
  if (e.Kind == ev::kPointerDown || e.Kind == ev::kFocusLost) composition_.Reset();
  if (!held_.Track(e)) return false;
  if (detached_ || w_->closed()) return false;
  return handler_->SurfaceEvent(e);
}

// Width and height are in GTK's device-independent units and come with the scale. An area of 800 x
// 600 at scale 2 thus needs a frame of 1600 x 1200 pixels to fill it.
platform::SurfaceSize Surface::Size() {
  if (detached_) return {};
  double scale = std::max(1, gtk_widget_get_scale_factor(area_));
  return {static_cast<double>(gtk_widget_get_allocated_width(area_)),
          static_cast<double>(gtk_widget_get_allocated_height(area_)), scale};
}

double Surface::RefreshRate() {
  if (detached_) return 0;
  // The rate is read from GDK at most once a second, and an unknown rate of 0 is cached in the
  // same way. OnConfigure drops the cached reading when the window moves or changes size.
  const auto now = std::chrono::steady_clock::now();
  if (refresh_read_at_ && now - *refresh_read_at_ < std::chrono::seconds(1)) return refresh_rate_;
  refresh_rate_ = ReadRefreshRate();
  refresh_read_at_ = now;
  refresh_reads_++;
  return refresh_rate_;
}

// GDK gives the rate in millihertz: 59940 becomes 59.94, while 1000 or less becomes 0. Before the
// toplevel is realised there is no window to find a monitor for, and the answer is 0 too.
double Surface::ReadRefreshRate() {
  GdkDisplay* d = gtk_widget_get_display(area_);
  GdkWindow* gw = gtk_widget_get_window(toplevel_);
  GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(d, gw) : nullptr;
  if (!m) return 0;
  int mhz = gdk_monitor_get_refresh_rate(m);
  // 0 and the 1 Hz of a missing mode mean "unknown".
  return mhz > 1000 ? mhz / 1000.0 : 0;
}

platform::SurfaceNative Surface::Native() {
  platform::SurfaceNative n;
  if (detached_) return n;
  // The XID exists only once the toplevel is realised. Until then the result keeps its default
  // handle.
  if (GdkWindow* gw = gtk_widget_get_window(toplevel_)) n.Window = static_cast<platform::Handle>(GDK_WINDOW_XID(gw));
  return n;
}

// ---- Frames ----

bool Surface::Unpainted() {
  // True when GTK will send no draw, so that a frame must be run by DrawHidden. A minimised window
  // counts at any time. Otherwise only a window still waiting for its first frame, or for a held
  // show, counts while it is unmapped.
  if (w_->IsMinimized()) return true;
  if (drawn_ && !held_show_) return false;
  return !gtk_widget_get_mapped(toplevel_);
}

void Surface::RequestFrame() {
  // An engine's reactions run on whichever thread set the signal they follow,
  // and GTK belongs to the main thread: a draw queued from another thread races
  // the frame clock, which can then miss the phase that resumes the display's
  // events, and the window hears nothing more (not even the window manager's
  // fullscreen answer). The request is passed on instead, once while pending.
  if (!b_->IsMainThread()) {
    if (!frame_forwarded_.exchange(true)) {
      // Detach may be resetting the reference on the main thread meanwhile.
      std::shared_ptr<Surface*> self;
      {
        std::lock_guard lock(g_self_mu);
        self = self_;
      }
      Later(self, [](Surface* s) {
        // Cleared before the request is repeated, so a request that another thread makes from now
        // on is passed on afresh instead of being lost.
        s->frame_forwarded_ = false;
        s->RequestFrame();
      });
    }
    return;
  }
  if (detached_ || w_->closed()) return;
  // Marks the area for the next frame clock tick in every case. That covers the draws DrawSoon
  // cannot make, such as those of a frozen window.
  gtk_widget_queue_draw(area_);
  // An unmapped widget gets no draw signal, so the content would neither run nor produce the frame
  // that a held show waits for. DrawHidden sends the frame event directly instead.
  if (!hidden_frame_ && Unpainted()) {
    hidden_frame_ = true;
    Later(self_, [](Surface* s) { s->DrawHidden(); });
    return;
  }
  // The display wait of the content paces its frames already: the draw runs
  // once the loop is idle, as a paced request, instead of waiting for the
  // frame clock's next tick as well.
  if (soon_queued_) return;
  // Requests made before the idle source runs merge into one draw. GDK's redraw priority ranks
  // below that of input, so events already waiting are handled before the frame.
  soon_queued_ = true;
  auto* weak = new std::weak_ptr<Surface*>(self_);
  g_idle_add_full(
      GDK_PRIORITY_REDRAW,
      +[](gpointer q) -> gboolean {
        if (auto self = static_cast<std::weak_ptr<Surface*>*>(q)->lock()) (*self)->DrawSoon();
        return G_SOURCE_REMOVE;
      },
      weak, +[](gpointer q) { delete static_cast<std::weak_ptr<Surface*>*>(q); });
}

void Surface::DrawSoon() {
  // Cleared before the draw, so that a request the content makes while drawing queues another one.
  soon_queued_ = false;
  if (detached_ || w_->closed() || Unpainted()) return;
  // A frozen window (a resize in progress) leaves the draw to the frame clock.
  if (GdkWindow* gw = gtk_widget_get_window(toplevel_)) {
    // Processing the updates runs OnDraw for the queued area before the call returns. Without the
    // draw queued by RequestFrame there would be nothing to process.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_updates(gw, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
}

void Surface::DrawHidden() {
  // The state is checked again because the window may have been shown since the job was queued, in
  // which case GTK draws it. No cairo context exists here, so a Present made during this event
  // only stores the frame and queues a draw.
  hidden_frame_ = false;
  if (detached_ || w_->closed() || !Unpainted()) return;
  platform::SurfaceEvent e;
  e.Kind = ev::kFrame;
  Send(e);
}

void Surface::FrameNow() {
  if (detached_ || w_->closed()) return;
  // Draws synchronously. now_ makes OnDraw mark the frame as not paced, and its earlier value is
  // put back so that a nested call does not clear it for the outer one.
  std::weak_ptr<Surface*> alive = self_;
  bool was = now_;
  now_ = true;
  gtk_widget_queue_draw(area_);
  if (GdkWindow* gw = gtk_widget_get_window(toplevel_)) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_updates(gw, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  // The frame ran inside: the content may have closed the window in it.
  if (alive.expired()) return;
  now_ = was;
}

gboolean Surface::OnDraw(GtkWidget*, cairo_t* cr, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (s->detached_) return TRUE;
  std::weak_ptr<Surface*> alive = s->self_;
  // cr_ is set only while a draw runs, and tells Present that it may paint at once. The outer
  // values are saved because the content can trigger another draw from within this one, and that
  // must not leave the outer draw with a finished context.
  cairo_t* outer = s->cr_;
  const bool outer_presented = s->presented_;
  s->cr_ = cr;
  s->presented_ = false;
  platform::SurfaceEvent e;
  e.Kind = ev::kFrame;
  e.Paced = !s->now_;
  s->Send(e);
  // The content may have destroyed the surface during the event, so |s| must not be touched from
  // here on.
  if (alive.expired()) return TRUE;
  // A frame presented in the draw covered all of it; otherwise what shows is
  // the last frame, else the background.
  if (!s->presented_) s->PaintKept(cr);
  s->cr_ = outer;
  s->presented_ = outer_presented;
  // Runs only after cr_ and presented_ are restored, since the show callback may lead to further
  // drawing.
  if (s->drawn_ && s->held_show_) s->Reveal();
  return TRUE;
}

// Paints the last frame at the origin without stretching it. An opaque background goes underneath,
// so it shows through transparent pixels and fills what the frame does not cover after the window
// grew. Without an opaque background the frame replaces the target, alpha included. With neither a
// frame nor an opaque background nothing is painted.
void Surface::PaintKept(cairo_t* cr) {
  if (frame_) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (bg_ && bg_->A == 255) {
      cairo_set_source_rgb(cr, bg_->R / 255.0, bg_->G / 255.0, bg_->B / 255.0);
      cairo_paint(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    cairo_set_source_surface(cr, frame_, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    return;
  }
  if (bg_ && bg_->A == 255) {
    cairo_save(cr);
    cairo_set_source_rgb(cr, bg_->R / 255.0, bg_->G / 255.0, bg_->B / 255.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
  }
}

// Paints into another widget the part of the frame that lies behind it. If |w| sits at (10, 40) in
// the area, the context moves by (-10, -40), so the frame's point (10, 40) lands on the widget's
// corner. Nothing is painted when GTK cannot relate the two widgets.
void Surface::PaintKeptUnder(GtkWidget* w, cairo_t* cr) {
  if (detached_ || !w) return;
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(w, area_, 0, 0, &x, &y)) return;
  cairo_save(cr);
  cairo_translate(cr, -x, -y);
  PaintKept(cr);
  cairo_restore(cr);
}

namespace {

// The part of |r| inside a width × height frame; empty when none.
platform::Rect ClampToFrame(const platform::Rect& r, int64_t width, int64_t height) {
  // The near edge is clamped first, and the far edge is worked out from the original origin. For a
  // frame 100 wide, X = -5 with Width = 20 gives 0 to 15, and X = 90 with Width = 20 gives 90 to
  // 100.
  const int64_t x0 = std::clamp<int64_t>(r.X, 0, width), y0 = std::clamp<int64_t>(r.Y, 0, height);
  // Past the far edge nothing is left, and short of it the sum cannot overflow.
  const int64_t x1 =
      r.Width > 0 && r.X < width ? std::clamp<int64_t>(r.X + std::min(r.Width, width), x0, width) : x0;
  const int64_t y1 =
      r.Height > 0 && r.Y < height ? std::clamp<int64_t>(r.Y + std::min(r.Height, height), y0, height) : y0;
  // A rectangle outside the frame comes out with zero width or height, which KeepFrame filters
  // out.
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// Copies the given pixels, or only their changed parts, into frame_. The caller must have checked
// the buffer with FrameFits, because the row copies below do no bounds checks of their own. Sizes
// and rectangles are in frame pixels, not in GTK's scaled units.
bool Surface::KeepFrame(std::string_view pixels, int64_t stride, int64_t width, int64_t height,
                        const std::vector<platform::Rect>* changed) {
  // Cairo makes no image with a side longer than this, and every frame passes
  // through one; the buffer checks let far larger frames through.
  constexpr int64_t kLargestImage = 32767;
  if (width > kLargestImage || height > kLargestImage) return false;
  int w = static_cast<int>(width), h = static_cast<int>(height);
  const int scale = std::max(1, gtk_widget_get_scale_factor(area_));
  GdkWindow* gw = gtk_widget_get_realized(area_) ? gtk_widget_get_window(area_) : nullptr;
  // A pixmap in the X server keeps the frame where the draws use it: a redraw
  // and a present then copy it there instead of sending the whole frame again.
  const bool server = gw && w % scale == 0 && h % scale == 0;
  double sx = 0, sy = 0;
  if (frame_) cairo_surface_get_device_scale(frame_, &sx, &sy);
  bool fresh = false;
  // The kept surface is reused while size and scale stay the same. It is also replaced when it is
  // a plain image and the window could now hold it in the X server, as after the area is realised.
  if (!frame_ || frame_w_ != width || frame_h_ != height || sx != scale || (server && !frame_server_)) {
    cairo_surface_t* made = nullptr;
    bool in_server = false;
    if (server) {
      // The size is given in scaled units, which is why the server path needs both sides to divide
      // evenly. At scale 2 a width of 1001 pixels would come out as 500 units, or 1000 pixels, and
      // lose a column.
      made = gdk_window_create_similar_surface(gw, CAIRO_CONTENT_COLOR_ALPHA, w / scale, h / scale);
      // GDK may hand back another kind of surface or one in an error state. Only an Xlib surface
      // gives the server-side copy, so anything else is dropped for the image below.
      if (cairo_surface_status(made) == CAIRO_STATUS_SUCCESS && cairo_surface_get_type(made) == CAIRO_SURFACE_TYPE_XLIB) {
        in_server = true;
      } else {
        cairo_surface_destroy(made);
        made = nullptr;
      }
    }
    if (!made) {
      made = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      // A surface cairo could not make (out of memory) has no pixels to
      // write to; the kept frame stays as it was.
      if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(made);
        return false;
      }
      // Gives the image the same device scale as a server surface, so painting either at (0, 0)
      // matches the widget's units.
      cairo_surface_set_device_scale(made, scale, scale);
    }
    if (frame_) cairo_surface_destroy(frame_);
    frame_ = made;
    frame_server_ = in_server;
    // The staging image has the size of the frame it feeds, so it goes with the old one and is
    // made again on demand.
    if (staging_) cairo_surface_destroy(staging_);
    staging_ = nullptr;
    frame_w_ = width;
    frame_h_ = height;
    fresh = true;
  }
  // A new kept frame holds nothing yet: all of the frame goes in.
  std::vector<platform::Rect> whole{{0, 0, width, height}};
  // Rectangles come from the content and may reach beyond the frame or be empty. Clamping them
  // here is what keeps the row copies inside both buffers. A reused frame with an empty list
  // copies nothing.
  std::vector<platform::Rect> parts;
  if (changed && !fresh) {
    parts.reserve(changed->size());
    for (const platform::Rect& r : *changed) {
      platform::Rect c = ClampToFrame(r, width, height);
      if (c.Width > 0 && c.Height > 0) parts.push_back(c);
    }
  }
  const std::vector<platform::Rect>& rects = changed && !fresh ? parts : whole;
  // Pixels copied for this frame. Overlapping rectangles are counted once each, so the sum can
  // exceed the frame's area.
  sent_ = 0;
  for (const platform::Rect& r : rects) sent_ += r.Width * r.Height;
  if (frame_server_) {
    if (!rects.empty()) {
      // The changed parts go through an image the X server shares (MIT-SHM
      // where it has it) rather than down the socket.
      if (!staging_) {
        cairo_surface_t* made = cairo_surface_create_similar_image(frame_, CAIRO_FORMAT_ARGB32, w, h);
        if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS) {
          cairo_surface_destroy(made);
          return false;
        }
        staging_ = made;
        cairo_surface_set_device_scale(staging_, 1, 1);
      }
      // Waits until the server has read the last frame out of it.
      cairo_surface_flush(staging_);
      unsigned char* dst = cairo_image_surface_get_data(staging_);
      const int64_t dst_stride = cairo_image_surface_get_stride(staging_);
      for (const platform::Rect& r : rects) {
        // Four bytes per pixel. Source and target offsets use their own strides, since cairo may
        // pad its rows differently from the caller.
        const size_t row = static_cast<size_t>(r.Width) * 4;
        for (int64_t y = r.Y; y < r.Y + r.Height; ++y) {
          std::memcpy(dst + y * dst_stride + r.X * 4, pixels.data() + y * stride + r.X * 4, row);
        }
      }
      // Cairo does not notice writes made through the data pointer. Without this call it could go
      // on using what it knew of the old contents.
      cairo_surface_mark_dirty(staging_);
      // The frame's device scale and the scaling set next cancel out. At scale 2 a rectangle at
      // pixel 10 becomes unit 5 and then device pixel 10 again, lining up with the staging image,
      // whose scale is 1.
      cairo_t* c = cairo_create(frame_);
      // User units are device pixels here, as the rectangles are.
      cairo_scale(c, 1.0 / scale, 1.0 / scale);
      // SOURCE replaces the old pixels together with their alpha. The default operator would blend
      // translucent ones over the previous frame.
      cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(c, staging_, 0, 0);
      for (const platform::Rect& r : rects) {
        cairo_rectangle(c, static_cast<double>(r.X), static_cast<double>(r.Y), static_cast<double>(r.Width),
                        static_cast<double>(r.Height));
      }
      // Fills all the rectangles as one path, so the server copies only the changed area and an
      // overlap is painted once.
      cairo_fill(c);
      cairo_destroy(c);
    }
  } else {
    cairo_surface_flush(frame_);
    unsigned char* dst = cairo_image_surface_get_data(frame_);
    const int64_t dst_stride = cairo_image_surface_get_stride(frame_);
    // A single copy works only for the whole frame with equal strides. With differing ones each
    // row after the first would land at the wrong offset. The address comparison asks whether
    // |rects| was bound to the full-frame list above.
    if (&rects == &whole && dst_stride == stride) {
      std::memcpy(dst, pixels.data(), static_cast<size_t>(stride) * static_cast<size_t>(height));
    } else {
      for (const platform::Rect& r : rects) {
        const size_t row = static_cast<size_t>(r.Width) * 4;
        for (int64_t y = r.Y; y < r.Y + r.Height; ++y) {
          std::memcpy(dst + y * dst_stride + r.X * 4, pixels.data() + y * stride + r.X * 4, row);
        }
      }
    }
    cairo_surface_mark_dirty(frame_);
  }
  w_->QueueCaptionDraw();
  return true;
}

void Surface::PresentPixels(std::string_view pixels, int64_t stride, int64_t width, int64_t height) {
  Present(pixels, stride, width, height, nullptr);
}

void Surface::PresentDamage(std::string_view pixels, int64_t stride, int64_t width, int64_t height,
                            const std::vector<platform::Rect>& changed) {
  Present(pixels, stride, width, height, &changed);
}

// Stores a frame and, inside a draw, paints it straight away. A null |changed| stands for the
// whole frame. A frame whose sizes do not fit its buffer is dropped without notice, and the
// previous one stays on screen.
void Surface::Present(std::string_view pixels, int64_t stride, int64_t width, int64_t height,
                      const std::vector<platform::Rect>* changed) {
  if (detached_ || !FrameFits(pixels.size(), stride, width, height)) return;
  if (width > INT32_MAX / 4 || height > INT32_MAX) return;
  if (!KeepFrame(pixels, stride, width, height, changed)) return;
  // Within a draw the stored frame goes directly to the widget. Setting presented_ tells OnDraw
  // that the area is covered and PaintKept is not needed.
  if (cr_) {
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr_, frame_, 0, 0);
    cairo_paint(cr_);
    cairo_restore(cr_);
    presented_ = true;
    return;
  }
  // Outside a draw: the frame shows with the next one.
  gtk_widget_queue_draw(area_);
}

void Surface::SetBackground(platform::Color c) {
  // Setting the same colour again causes no redraw. Only a fully opaque colour is painted by
  // PaintKept.
  if (bg_ && *bg_ == c) return;
  bg_ = c;
  if (!detached_) gtk_widget_queue_draw(area_);
}

// Keeps |show| back until there is something to see. A draw after the first frame, FirstFrame
// itself, or the time limit releases it through Reveal, whichever comes first. A second call
// replaces the earlier callback without running it. A detached surface will produce no frame, so
// the callback runs at once.
void Surface::HoldShow(std::function<void()> show, guint limit_ms) {
  if (detached_) {
    show();
    return;
  }
  held_show_ = std::move(show);
  if (held_timer_) g_source_remove(held_timer_);
  auto* weak = new std::weak_ptr<Surface*>(self_);
  held_timer_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, limit_ms,
      +[](gpointer p) -> gboolean {
        // The timer id is zeroed before Reveal, because this source ends through its return value.
        // CancelHeldShow would otherwise remove it by id while it is running.
        if (auto s = static_cast<std::weak_ptr<Surface*>*>(p)->lock()) {
          (*s)->held_timer_ = 0;
          (*s)->Reveal();
        }
        return G_SOURCE_REMOVE;
      },
      weak, +[](gpointer p) { delete static_cast<std::weak_ptr<Surface*>*>(p); });
}

// Drops the callback without running it; Detach relies on this when the window goes before its
// first frame.
void Surface::CancelHeldShow() {
  held_show_ = nullptr;
  if (held_timer_) g_source_remove(held_timer_);
  held_timer_ = 0;
}

void Surface::Reveal() {
  if (!held_show_) return;
  // Moved out before it runs, so a nested or later Reveal finds nothing and the window is shown
  // once. Calling it is the last step, since it runs code outside this class.
  auto show = std::move(held_show_);
  CancelHeldShow();
  if (detached_ || w_->closed()) return;
  show();
}

void Surface::FirstFrame() {
  if (detached_) return;
  // From here on Unpainted no longer reports an unmapped window, unless a show is still held or
  // the window is minimised. The reveal is queued rather than called, so it does not run inside
  // the caller's presentation.
  drawn_ = true;
  // The first frame has been presented, held while the window waits: it shows
  // with the window.
  if (held_show_) Later(self_, [](Surface* s) { s->Reveal(); });
  QueueOcclusion();
}

// Covers closed, minimised, unmapped and withdrawn windows. A window merely covered by others
// still counts as visible.
bool Surface::Occluded() {
  if (detached_ || w_->closed()) return true;
  if (w_->IsMinimized() || !gtk_widget_get_mapped(toplevel_)) return true;
  GdkWindow* gw = gtk_widget_get_window(toplevel_);
  return gw && (gdk_window_get_state(gw) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN));
}

void Surface::QueueOcclusion() {
  if (occlusion_queued_ || detached_) return;
  // Map, unmap and state events often come in bursts. One job is queued for all of them, and it
  // reads the state that holds when it runs.
  occlusion_queued_ = true;
  Later(self_, [](Surface* s) {
    s->occlusion_queued_ = false;
    s->TellOcclusion();
  });
}

void Surface::TellOcclusion() {
  if (detached_ || w_->closed()) return;
  bool now = Occluded();
  // Only a change is reported, so the content sees kHidden and kShown alternate. out_ is updated
  // before the event goes out, so a check made from inside the handler compares with the new
  // state.
  if (now == out_) return;
  out_ = now;
  platform::SurfaceEvent e;
  e.Kind = now ? ev::kHidden : ev::kShown;
  Send(e);
}

// The event carries no size; the content reads it with Size. The scale-factor handler calls this
// with null for widget and rectangle, so neither may be used here.
void Surface::OnSizeAllocate(GtkWidget*, GdkRectangle*, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (s->detached_) return;
  platform::SurfaceEvent e;
  e.Kind = ev::kSurfaceChanged;
  s->Send(e);
}

void Surface::OnRealize(GtkWidget* area, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  GdkWindow* gw = gtk_widget_get_window(area);
  if (!gw) return;
  // Input contexts can filter keys and place their popups only once they know a window, and the
  // area has none before it is realised.
  gtk_im_context_set_client_window(s->im_, gw);
  gtk_im_context_set_client_window(s->plain_, gw);
  GdkWindow* top = gtk_widget_get_window(s->toplevel_);
  GdkDisplay* d = gtk_widget_get_display(area);
  // Connecting and asking for Present take round trips to the server, so they happen before the
  // lock is taken. A widget realised again gets a new waiter, and closing the old one releases
  // threads still waiting on it.
  auto waiter = RefreshWaiter::Make(gdk_display_get_name(d), static_cast<uint32_t>(GDK_WINDOW_XID(top)));
  std::lock_guard lock(g_refresh_mu);
  if (s->refresh_) s->refresh_->Close();
  s->refresh_ = std::move(waiter);
  // A cursor chosen before the area had a window was only remembered by SetCursor and is applied
  // here.
  if (s->cursor_ != 0) gdk_window_set_cursor(gw, CursorFor(d, s->cursor_));
}

// Blocks the calling thread, so it is meant for one other than the main thread. The waiter is
// copied under the lock but waited on outside it. Otherwise Detach and OnRealize could not take
// the lock to close the waiter, and the copy keeps it alive until the wait returns.
void Surface::AwaitRefresh() {
  std::shared_ptr<RefreshWaiter> w;
  {
    std::lock_guard lock(g_refresh_mu);
    w = refresh_;
  }
  if (!w) {
    // Not realised yet: one refresh period.
    std::this_thread::sleep_for(std::chrono::nanoseconds(16'666'666));
    return;
  }
  w->Wait();
}

// The count belongs to the current waiter, so it starts from 0 again after the area is realised
// anew.
int64_t Surface::refreshes_seen() const {
  std::lock_guard lock(g_refresh_mu);
  return refresh_ ? refresh_->seen() : 0;
}

gboolean Surface::OnConfigure(GtkWidget*, GdkEvent*, gpointer p) {
  // The window may now be on another monitor.
  static_cast<Surface*>(p)->refresh_read_at_.reset();
  // FALSE lets GTK's own configure handling run, which the layout of the window depends on.
  return FALSE;
}

gboolean Surface::OnMap(GtkWidget*, GdkEvent*, gpointer p) {
  static_cast<Surface*>(p)->QueueOcclusion();
  return FALSE;
}

gboolean Surface::OnState(GtkWidget*, GdkEventWindowState* e, gpointer p) {
  if (e->changed_mask & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) {
    static_cast<Surface*>(p)->QueueOcclusion();
  }
  return FALSE;
}

// ---- Cursor ----

void Surface::SetCursor(platform::Cursor c) {
  cursor_ = c;
  if (detached_) return;
  // X shows the window's cursor only while the pointer is over it.
  if (GdkWindow* gw = gtk_widget_get_window(area_)) {
    gdk_window_set_cursor(gw, CursorFor(gtk_widget_get_display(area_), c));
  }
}

// ---- Mouse and wheel ----

void Surface::Pointer(platform::SurfaceEventKind kind, double x, double y, guint state, int64_t button,
                      int64_t clicks, GdkEvent* gev) {
  // Builds the event shared by mouse, pen and touch screen devices. Button is filled in only for
  // presses and releases, so the 0 that OnMotion passes does not read as the left button.
  platform::SurfaceEvent e;
  e.Kind = kind;
  e.X = x;
  e.Y = y;
  e.Mods = ModsOfState(state);
  if (kind == ev::kPointerDown || kind == ev::kPointerUp) e.Button = button;
  e.Clicks = clicks;
  // The source device is the physical one. The event's main device is the merged pointer, which
  // would not tell a pen or a touch screen from a mouse.
  if (GdkDevice* dev = gdk_event_get_source_device(gev)) {
    GdkInputSource src = gdk_device_get_source(dev);
    if (src == GDK_SOURCE_PEN || src == GDK_SOURCE_ERASER) {
      e.Pointer = 1;
      double pressure = 0;
      if (gdk_event_get_axis(gev, GDK_AXIS_PRESSURE, &pressure)) e.Pressure = std::clamp(pressure, 0.0, 1.0);
    } else if (src == GDK_SOURCE_TOUCHSCREEN) {
      e.Pointer = 2;
    }
  }
  Send(e);
}

// Tells the content that a press will get no normal release. The grab-broken event carries no
// modifier state, so the modifiers are read live from the pointer device.
void Surface::CancelPress() {
  buttons_ = 0;
  platform::SurfaceEvent e;
  e.Kind = ev::kPressCancelled;
  GdkModifierType state{};
  if (GdkWindow* gw = gtk_widget_get_window(area_)) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(area_));
    if (GdkDevice* ptr = seat ? gdk_seat_get_pointer(seat) : nullptr) {
      gdk_window_get_device_position(gw, ptr, nullptr, nullptr, &state);
    }
  }
  e.Mods = ModsOfState(state);
  Send(e);
}

gboolean Surface::OnButton(GtkWidget*, GdkEventButton* e, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (s->detached_) return FALSE;
  // GTK adds these after the second and third press; they are no presses.
  if (e->type == GDK_2BUTTON_PRESS || e->type == GDK_3BUTTON_PRESS) return TRUE;
  const bool down = e->type == GDK_BUTTON_PRESS;
  // The side buttons act as the browser keys. The press is swallowed and the release sends a key
  // down and a key up together, so a held button does not leave a key stuck.
  if (e->button == 8 || e->button == 9) {
    if (down) return TRUE;
    platform::SurfaceEvent k;
    k.Key = e->button == 9 ? platform::key::kBrowserForward : platform::key::kBrowserBack;
    k.Mods = ModsOfState(e->state);
    k.Kind = ev::kKeyDown;
    std::weak_ptr<Surface*> alive = s->self_;
    s->Send(k);
    if (alive.expired()) return TRUE;
    k.Kind = ev::kKeyUp;
    s->Send(k);
    return TRUE;
  }
  int64_t button = ButtonOfGdk(e->button);
  if (button < 0) return FALSE;
  // buttons_ holds one bit per pressed button: the right button is number 1 here and sets bit
  // value 2. OnGrabBroken uses it to see whether a press is open.
  const unsigned bit = 1u << button;
  if (down) {
    if (s->focusable_ && !gtk_widget_has_focus(s->area_)) {
      // The focus change reaches the content at once, which may close the
      // window on it.
      std::weak_ptr<Surface*> alive = s->self_;
      gtk_widget_grab_focus(s->area_);
      if (alive.expired() || s->detached_) return TRUE;
    }
    s->buttons_ |= bit;
    GtkSettings* set = gtk_widget_get_settings(s->area_);
    gint dc_time = 400, dc_dist = 5;
    g_object_get(set, "gtk-double-click-time", &dc_time, "gtk-double-click-distance", &dc_dist, nullptr);
    // Clicks are counted here with the user's GTK time and distance settings, since GTK's own
    // double and triple press events were discarded above. The event's timestamp is used, so a
    // busy main loop does not stretch the interval.
    int64_t clicks = s->clicks_.Press(button, e->time, std::chrono::milliseconds(dc_time), e->x, e->y, dc_dist, dc_dist);
    s->Pointer(ev::kPointerDown, e->x, e->y, e->state, button, clicks, reinterpret_cast<GdkEvent*>(e));
    return TRUE;
  }
  if (e->type != GDK_BUTTON_RELEASE) return FALSE;
  // Cleared before the content hears of the release, so a grab that breaks while it reacts does
  // not cancel a press that is already over.
  s->buttons_ &= ~bit;
  s->Pointer(ev::kPointerUp, e->x, e->y, e->state, button, 0, reinterpret_cast<GdkEvent*>(e));
  return TRUE;
}

gboolean Surface::OnMotion(GtkWidget*, GdkEventMotion* e, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (s->detached_) return FALSE;
  s->Pointer(ev::kPointerMove, e->x, e->y, e->state, 0, 0, reinterpret_cast<GdkEvent*>(e));
  return TRUE;
}

gboolean Surface::OnCrossing(GtkWidget*, GdkEventCrossing* e, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (s->detached_ || e->type != GDK_LEAVE_NOTIFY) return FALSE;
  // Crossings into and out of child windows, and those a grab makes, are no
  // leave of the surface.
  if (e->detail == GDK_NOTIFY_INFERIOR || e->mode != GDK_CROSSING_NORMAL) return FALSE;
  platform::SurfaceEvent out;
  out.Kind = ev::kPointerLeft;
  s->Send(out);
  return FALSE;
}

gboolean Surface::OnGrabBroken(GtkWidget*, GdkEventGrabBroken*, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (s->detached_ || s->buttons_ == 0) return FALSE;
  // A data drag takes the pointer for its own loop: the content ended the
  // press when it started the drag, and the drag reports its own end.
  if (s->out_drag_) {
    s->buttons_ = 0;
    return FALSE;
  }
  s->CancelPress();
  return FALSE;
}

gboolean Surface::OnScroll(GtkWidget*, GdkEventScroll* e, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (s->detached_) return FALSE;
  platform::SurfaceEvent out;
  out.Kind = ev::kScroll;
  out.X = e->x;
  out.Y = e->y;
  out.Mods = ModsOfState(e->state);
  constexpr int64_t kLines = 3;  // X has no setting for it
  // A smooth delta of 1 is one wheel notch and gives 1 * 3 * 33 = 99, the same as NotchScroll. A
  // delta of 0.5 gives 49.5 and marks the event as precise.
  if (e->direction == GDK_SCROLL_SMOOTH) {
    GdkDevice* dev = gdk_event_get_source_device(reinterpret_cast<GdkEvent*>(e));
    bool pad = dev && gdk_device_get_source(dev) == GDK_SOURCE_TOUCHPAD;
    // Whole deltas from a device other than a touchpad are taken for a notched wheel. Those events
    // carry no phase.
    bool whole = e->delta_x == std::trunc(e->delta_x) && e->delta_y == std::trunc(e->delta_y);
    out.DX = e->delta_x * kLines * 33;
    out.DY = e->delta_y * kLines * 33;
    out.Precise = pad || !whole || e->is_stop;
    if (out.Precise) {
      // Phase 1 starts a precise scroll, 2 continues it and 3 ends it. scrolling_ remembers
      // between events whether one is open.
      if (e->is_stop) {
        out.Phase = 3;
        s->scrolling_ = false;
      } else {
        out.Phase = s->scrolling_ ? 2 : 1;
        s->scrolling_ = true;
      }
    }
    // An event without movement is dropped, except for the end of a scroll, which arrives with
    // zero deltas and still has to be told.
    if (out.DX == 0 && out.DY == 0 && out.Phase != 3) return TRUE;
  } else {
    auto d = NotchScroll(e->direction, kLines);
    if (!d) return FALSE;
    out.DX = d->first;
    out.DY = d->second;
  }
  s->Send(out);
  return TRUE;
}

// ---- Keys and text ----

gboolean Surface::OnFocus(GtkWidget*, GdkEventFocus* e, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (s->detached_) return FALSE;
  platform::SurfaceEvent out;
  out.Kind = e->in ? ev::kFocusGained : ev::kFocusLost;
  // The releases of keys held now go to the window that takes the focus.
  if (!e->in) {
    s->down_codes_.clear();
    s->ResetPlain();
  }
  // The input method hears of the focus only while it is in use. SetTextInput makes up for that by
  // passing the focus on when it turns the method on in an area that already has it.
  if (s->im_on_) {
    if (e->in) {
      gtk_im_context_focus_in(s->im_);
    } else {
      gtk_im_context_focus_out(s->im_);
    }
  }
  s->Send(out);
  return FALSE;
}

gboolean Surface::OnKey(GtkWidget*, GdkEventKey* e, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (s->detached_) return FALSE;
  s->Key(e, e->type == GDK_KEY_PRESS);
  // Every key counts as handled, so GTK's own bindings, such as moving the focus with Tab, do not
  // act on it too.
  return TRUE;
}

// A press passes several stages, each of which can end it: the modifier change, a composition in
// progress, the key event to the content, and finally text from the input method, a compose
// sequence or the keyval itself. Text follows only if the content did not mark the key as handled.
// A release goes to the active input context and then to the content.
void Surface::Key(GdkEventKey* e, bool down) {
  std::weak_ptr<Surface*> alive = self_;
  std::optional<ScanCode> sc = ScanCodeForXKey(e->hardware_keycode);
  platform::KeyCode code = sc ? platform::KeyCodeForXT(sc->code, sc->extended) : 0;
  platform::Key physical = sc ? platform::PhysicalKeyForScanCode(sc->code, sc->extended) : 0;
  // The key of the unshifted level, as a layout's virtual key is.
  guint base = e->keyval;
  // Shift and Caps Lock are left out of the lookup. On a US layout Shift+1 has the keyval for the
  // exclamation mark, but the base is the digit 1, so the key is kDigit0 + 1. If the lookup fails,
  // the event's own keyval serves.
  GdkKeymap* map = gdk_keymap_get_for_display(gtk_widget_get_display(area_));
  guint kv = 0;
  if (gdk_keymap_translate_keyboard_state(map, e->hardware_keycode,
                                          static_cast<GdkModifierType>(e->state & ~(GDK_SHIFT_MASK | GDK_LOCK_MASK)),
                                          e->group, &kv, nullptr, nullptr, nullptr)) {
    base = kv;
  }
  platform::Key key = KeyForKeyval(base);
  platform::Modifiers mods = ModsOfState(e->state);
  // X reports the modifiers as they were before the event: a press of Shift arrives without the
  // Shift bit and its release still with it. Adding or removing the key's own bit gives the state
  // after the event.
  platform::Modifiers own = ModOfKeyval(e->keyval);
  mods = down ? (mods | own) : (mods & ~own);

  if (own) {
    platform::SurfaceEvent m;
    m.Kind = ev::kModifiersChanged;
    m.Mods = mods;
    Send(m);
    if (alive.expired()) return;
  }
  // A key whose keyval has no Key, such as a Cyrillic letter, is a key event when pressed with
  // Ctrl, Alt or Super, so shortcuts can go by the physical key. Pressed alone it is sent as a raw
  // key and yields text. Its release is a key event either way.
  const bool key_event =
      key != 0 || (physical != 0 && (!down || (mods & (platform::modifier::kCtrl | platform::modifier::kAlt |
                                                        platform::modifier::kWin)) != 0));
  if (down) {
    composition_.Reset();
    // The content sets this flag through k.Handled while it processes the press. It is cleared for
    // each press so that an earlier answer does not swallow the text of this one.
    acted_ = false;
    // Keys of a composition in progress belong to the input method.
    if (im_on_ && preedit_ && gtk_im_context_filter_keypress(im_, e)) return;
    // After a dead key the next key belongs to the sequence: with an acute pending, E is consumed
    // to commit the accented letter, and the content gets the text but no key down.
    if (PlainTyping() && plain_pending_ && gtk_im_context_filter_keypress(plain_, e)) return;
    bool repeat = false;
    // A press of a code already in the list is an automatic repeat. Codes leave the list on
    // release and on loss of focus. A key without a code is not tracked and so is not marked as a
    // repeat.
    if (code != 0) {
      repeat = std::find(down_codes_.begin(), down_codes_.end(), code) != down_codes_.end();
      if (!repeat) down_codes_.push_back(code);
    }
    platform::SurfaceEvent k;
    k.Mods = mods;
    k.PhysicalKey = physical;
    k.Code = code;
    k.Repeat = repeat;
    if (key_event) {
      k.Kind = ev::kKeyDown;
      k.Key = key;
      k.Handled = &acted_;
      Send(k);
    } else if (code != 0) {
      k.Kind = ev::kRawKeyDown;
      Send(k);
    }
    // The weak copy is tested first because detached_ and acted_ are members and cannot be read
    // once the surface is gone.
    if (alive.expired() || detached_ || acted_) return;
    if (im_on_) {
      gtk_im_context_filter_keypress(im_, e);
      return;
    }
    // Without an input method, a shortcut that nobody handled must not type its letter.
    if (mods & (platform::modifier::kCtrl | platform::modifier::kAlt | platform::modifier::kWin)) return;
    if (PlainTyping() && gtk_im_context_filter_keypress(plain_, e)) return;
    // Last resort when the compose context did not take the key. Keyvals without a character give
    // 0, and TypeText filters out control characters.
    gunichar ch = gdk_keyval_to_unicode(e->keyval);
    if (ch != 0) {
      char buf[8];
      int n = g_unichar_to_utf8(ch, buf);
      TypeText(std::string(buf, static_cast<size_t>(n)));
    }
    return;
  }
  std::erase(down_codes_, code);
  // The input context's answer is ignored on release, so the content gets its key up even when the
  // method wants the event as well.
  if (im_on_) {
    gtk_im_context_filter_keypress(im_, e);
  } else if (PlainTyping()) {
    gtk_im_context_filter_keypress(plain_, e);
  }
  if (alive.expired() || detached_) return;
  platform::SurfaceEvent k;
  k.Mods = mods;
  k.PhysicalKey = physical;
  k.Code = code;
  if (key_event) {
    k.Kind = ev::kKeyUp;
    k.Key = key;
    Send(k);
  } else if (code != 0) {
    k.Kind = ev::kRawKeyUp;
    Send(k);
  }
}

void Surface::TypeText(const std::string& text) {
  std::weak_ptr<Surface*> alive = self_;
  // Sends one event per code point, so a commit of three characters makes three events. The loop
  // stops as soon as the content closes the surface in response to one of them.
  for (const std::string& ch : TypedCharacters(text)) {
    platform::SurfaceEvent t;
    t.Kind = ev::kTextInput;
    t.Text = ch;
    Send(t);
    if (alive.expired() || detached_) return;
  }
}

// ---- Input method ----

void Surface::SetTextInput(const platform::TextInputState& state) {
  // Compares the new state with input_, closes what belonged to the old editor, then switches the
  // input method on or off. The order matters because the input context's handlers read input_.
  if (detached_) return;
  // Secure fields and editors that refuse an input method are typed into without im_, by way of
  // the paths at the end of Key.
  const bool wanted = state.Active && !state.NoInputMethod && !state.Traits.Secure;
  const bool client_changed = state.Client != input_.Client;
  // input_ still names the old client at this point, so a signal raised by the reset reaches the
  // editor whose composition it ends, not the new one.
  if (input_.Active && client_changed) {
    composition_.Reset();
    if (preedit_) gtk_im_context_reset(im_);
    preedit_ = false;
  }
  // A dead key pressed in one editor does not change the next one's text.
  if (client_changed || wanted || !state.Active) ResetPlain();
  input_ = state;
  GtkInputPurpose purpose = state.Traits.Secure ? GTK_INPUT_PURPOSE_PASSWORD
                            : LatinOnlyKeyboard(state.Traits.Keyboard) ? PurposeOf(state.Traits.Keyboard)
                                                                       : GTK_INPUT_PURPOSE_FREE_FORM;
  g_object_set(im_, "input-purpose", purpose, "input-hints",
               state.Traits.Secure ? GTK_INPUT_HINT_NO_SPELLCHECK : GTK_INPUT_HINT_NONE, nullptr);
  if (wanted != im_on_) {
    im_on_ = wanted;
    // Turning the method on passes the focus only if the area has it; otherwise OnFocus does so
    // later. Turning it off resets the context first, so no half-finished text survives.
    if (wanted) {
      if (gtk_widget_has_focus(area_)) gtk_im_context_focus_in(im_);
    } else {
      gtk_im_context_reset(im_);
      preedit_ = false;
      gtk_im_context_focus_out(im_);
    }
  }
  if (wanted) {
    // The caret rectangle is rounded to whole units and is at least 1 x 1, so a caret of zero
    // width still gives the candidate window a place to appear.
    GdkRectangle r{static_cast<int>(std::lround(state.Caret.X)), static_cast<int>(std::lround(state.Caret.Y)),
                   std::max(1, static_cast<int>(std::lround(state.Caret.W))),
                   std::max(1, static_cast<int>(std::lround(state.Caret.H)))};
    gtk_im_context_set_cursor_location(im_, &r);
  }
}

void Surface::OnCommit(GtkIMContext*, gchar* text, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (s->detached_ || !text) return;
  std::string t(text);
  // An active editor with a client gets the text as one replacement, over the range composition_
  // had pending if there is one. Without a client the text is typed character by character.
  if (platform::TextInputClient* c = s->input_.Active ? s->input_.Client : nullptr) {
    if (t.empty()) return;
    std::optional<platform::TextRange> range = s->composition_.TakePending();
    c->ReplaceText(range, t);
    return;
  }
  s->TypeText(t);
}

void Surface::ResetPlain() {
  if (!plain_pending_) return;
  // Cleared before the reset, which may itself report a changed preedit.
  plain_pending_ = false;
  gtk_im_context_reset(plain_);
}

void Surface::OnPlainCommit(GtkIMContext*, gchar* text, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (s->detached_ || !text) return;
  s->TypeText(text);
}

void Surface::OnPlainPreedit(GtkIMContext* im, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  // Nothing is shown of a sequence in progress; it only holds the keys
  // that continue it.
  gchar* str = nullptr;
  gtk_im_context_get_preedit_string(im, &str, nullptr, nullptr);
  // Key uses this to route the next press into the sequence before the content sees it. An empty
  // preedit means that no sequence is open.
  s->plain_pending_ = str && *str;
  g_free(str);
}

// Passes the text in progress on to the editor or, without a client, to the content as a
// composition event. preedit_ also decides whether Key gives the next press to the input method
// first.
void Surface::OnPreeditChanged(GtkIMContext* im, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (s->detached_) return;
  gchar* str = nullptr;
  gint cursor = 0;
  gtk_im_context_get_preedit_string(im, &str, nullptr, &cursor);
  std::string text = str ? str : "";
  g_free(str);
  s->preedit_ = !text.empty();
  // GTK's cursor counts characters.
  glong chars = g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size()));
  cursor = std::clamp<gint>(cursor, 0, static_cast<gint>(chars));
  s->composition_.Reset();
  if (platform::TextInputClient* c = s->input_.Active ? s->input_.Client : nullptr) {
    // An empty preedit means the composition was abandoned or is about to be committed;
    // composition_ settles with the client what becomes of the marked text.
    if (text.empty()) {
      s->composition_.Cancel(c);
      return;
    }
    // Clients count in UTF-16 units. With an emoji followed by "a" and the cursor at character 2,
    // the caret is at unit 3, because the emoji takes two. The clamp above keeps the pointer
    // inside the string.
    const char* at = g_utf8_offset_to_pointer(text.c_str(), cursor);
    int64_t units = platform::UTF16Length(std::string_view(text.c_str(), static_cast<size_t>(at - text.c_str())));
    // Marked text left by the previous change is replaced as a whole. Equal ends in the last range
    // make it a caret rather than a selection.
    auto [marked, has] = c->MarkedRange();
    c->SetMarkedText(has ? std::optional<platform::TextRange>(marked) : std::nullopt, text,
                     platform::TextRange{units, units});
    return;
  }
  platform::SurfaceEvent e;
  e.Kind = ev::kComposition;
  e.Text = text;
  // Unlike the client path, this caret stays in characters.
  e.Caret = cursor;
  s->Send(e);
}

void Surface::OnPreeditEnd(GtkIMContext*, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (s->detached_) return;
  // From here on key presses reach the content first again.
  s->preedit_ = false;
  if (platform::TextInputClient* c = s->input_.Active ? s->input_.Client : nullptr) {
    s->composition_.End(c);
  }
}

gboolean Surface::OnRetrieveSurrounding(GtkIMContext* im, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (s->detached_ || !s->input_.Active) return FALSE;
  if (platform::TextInputClient* c = s->input_.Client) {
    platform::TextContext ctx = platform::clientTextContext(c, 1024, 1024);
    // GTK expects the cursor as a byte index, while the client's caret is in UTF-16 units. Only a
    // stretch around the caret is handed over, limited by the two 1024 arguments.
    size_t at = platform::UTF16ByteOffset(ctx.Text, ctx.Caret);
    gtk_im_context_set_surrounding(im, ctx.Text.c_str(), static_cast<gint>(ctx.Text.size()), static_cast<gint>(at));
    return TRUE;
  }
  const std::string& t = s->input_.Text;
  int64_t chars = g_utf8_strlen(t.c_str(), static_cast<gssize>(t.size()));
  // Without a client the state's own text is used, with End counted in characters. In "né" an End
  // of 2 becomes byte 3, since the accented letter takes two bytes. Clamping keeps the pointer
  // walk inside the string.
  int64_t end = std::clamp<int64_t>(s->input_.End, 0, chars);
  const char* at = g_utf8_offset_to_pointer(t.c_str(), static_cast<glong>(end));
  gtk_im_context_set_surrounding(im, t.c_str(), static_cast<gint>(t.size()), static_cast<gint>(at - t.c_str()));
  return TRUE;
}

gboolean Surface::OnDeleteSurrounding(GtkIMContext*, gint offset, gint n, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (s->detached_ || !s->input_.Active || n <= 0) return FALSE;
  platform::TextInputClient* c = s->input_.Client;
  // Only a client can replace text by range. Without one the input method is told that nothing was
  // deleted.
  if (!c) return FALSE;
  platform::TextContext ctx = platform::clientTextContext(c, 1024, 1024);
  // Offsets count characters from the caret; the range is clamped to the text.
  const std::string& t = ctx.Text;
  int64_t chars = g_utf8_strlen(t.c_str(), static_cast<gssize>(t.size()));
  // Three units meet here: the client's caret is in UTF-16, the string is in bytes, and GTK counts
  // characters. With the caret at character 5, an offset of -2 and n = 2 remove characters 3 to 5.
  // units_at turns both ends back into UTF-16 offsets within the context, which ctx.Range takes.
  size_t caret_byte = platform::UTF16ByteOffset(t, ctx.Caret);
  int64_t caret_chars = g_utf8_pointer_to_offset(t.c_str(), t.c_str() + caret_byte);
  int64_t from = std::clamp<int64_t>(caret_chars + offset, 0, chars);
  int64_t to = std::clamp<int64_t>(from + n, 0, chars);
  auto units_at = [&](int64_t ch) {
    const char* at = g_utf8_offset_to_pointer(t.c_str(), static_cast<glong>(ch));
    return platform::UTF16Length(std::string_view(t.c_str(), static_cast<size_t>(at - t.c_str())));
  };
  c->ReplaceText(ctx.Range({units_at(from), units_at(to)}), "");
  return TRUE;
}

// ---- Touch ----

gboolean Surface::OnTouch(GtkWidget*, GdkEventTouch* e, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (s->detached_) return FALSE;
  s->Touch(e);
  return TRUE;
}

// Each contact event is reported twice over: first as a raw finger event, then as whatever pointer
// or scroll events touch_ makes of it. The gesture is worked out before anything but the query is
// sent, and its events wait in a list until the finger event has gone out.
void Surface::Touch(GdkEventTouch* e) {
  std::weak_ptr<Surface*> alive = self_;
  auto gone = [&] { return alive.expired() || detached_; };
  // The sequence pointer serves only as an identity. GTK can use the same value again once the
  // contact has ended, so it must leave fingers_ then.
  uint64_t id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(e->sequence));
  double pressure = 0;
  if (gdk_event_get_axis(reinterpret_cast<GdkEvent*>(e), GDK_AXIS_PRESSURE, &pressure)) {
    pressure = std::clamp(pressure, 0.0, 1.0);
  }
  const platform::Modifiers mods = ModsOfState(e->state);
  const bool tracked = std::find(fingers_.begin(), fingers_.end(), id) != fingers_.end();
  std::vector<platform::SurfaceEvent> gesture;
  platform::SurfaceEvent f;
  f.ID = id;
  f.X = e->x;
  f.Y = e->y;
  f.Mods = mods;
  f.Pressure = pressure;
  switch (e->type) {
    case GDK_TOUCH_BEGIN: {
      // The first contact of a sequence starts a new gesture.
      if (e->emulating_pointer) {
        touch_.Reset();
        fingers_.clear();
      }
      // Asks the content whether the contact lies where it wants no gesture. If it says so, the id
      // is not tracked: later moves of this finger still go out as finger events but do not reach
      // touch_.
      platform::SurfaceEvent q;
      q.Kind = ev::kDragAreaQuery;
      q.X = e->x;
      q.Y = e->y;
      bool leave = Send(q);
      if (gone()) return;
      if (!leave) {
        fingers_.push_back(id);
        gesture = touch_.Begin(id, e->time, e->x, e->y);
      }
      f.Kind = ev::kFingerDown;
      break;
    }
    case GDK_TOUCH_UPDATE:
      f.Kind = ev::kFingerMove;
      if (tracked) gesture = touch_.Move(id, e->x, e->y);
      break;
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL: {
      bool cancelled = e->type == GDK_TOUCH_CANCEL;
      f.Kind = cancelled ? ev::kFingerCancel : ev::kFingerUp;
      if (tracked) {
        // Erased only after touch_ has seen the end, and only for tracked contacts. A cancelled
        // contact is passed on as such, so that touch_ can tell it from a lifted finger.
        gesture = touch_.End(id, e->time, cancelled, e->x, e->y);
        std::erase(fingers_, id);
      }
      break;
    }
    default:
      return;
  }
  Send(f);
  // The content may have closed the window on the contact.
  if (gone()) return;
  GtkSettings* set = gtk_widget_get_settings(area_);
  gint dc_time = 400, dc_dist = 5;
  g_object_get(set, "gtk-double-click-time", &dc_time, "gtk-double-click-distance", &dc_dist, nullptr);
  // Fingers are less precise than a mouse: taps a little apart still count.
  const double dist = std::max(dc_dist, 8);
  // Any of these events can close the window, so the check is repeated for each one. touch_
  // supplies kind and position; modifiers, pressure and the touch pointer type are added here.
  for (platform::SurfaceEvent& g : gesture) {
    if (gone()) return;
    g.Mods = mods;
    g.Pointer = 2;
    g.Pressure = pressure;
    if (g.Kind == ev::kPointerDown) {
      if (focusable_ && !gtk_widget_has_focus(area_)) {
        // The focus change reaches the content at once.
        gtk_widget_grab_focus(area_);
        if (gone()) return;
      }
      // Uses the same click counter as the mouse, with the wider distance, so a quick second tap
      // counts as a double click.
      g.Clicks = clicks_.Press(g.Button, e->time, std::chrono::milliseconds(dc_time), g.X, g.Y, dist, dist);
    }
    Send(g);
  }
}

// ---- Data drags ----

namespace {

constexpr size_t kMaxTargets = 256;       // of a foreign source
constexpr guint kDropWaitMs = 2000;       // for the data of a drop
// The most bytes of one format that a drop takes from another program.
constexpr size_t kMaxDropBytes = size_t{64} << 20;

// Actions other than copy and move, such as link, have no counterpart and drop out, which may
// leave 0.
transfer::Operation OperationsOf(GdkDragAction a) {
  transfer::Operation op = 0;
  if (a & GDK_ACTION_COPY) op |= transfer::kCopy;
  if (a & GDK_ACTION_MOVE) op |= transfer::kMove;
  return op;
}

// GDK wants a single action for its answer, so move wins when both are set. Zero tells the source
// that the drop is refused.
GdkDragAction ActionOf(transfer::Operation op) {
  if (op & transfer::kMove) return GDK_ACTION_MOVE;
  if (op & transfer::kCopy) return GDK_ACTION_COPY;
  return static_cast<GdkDragAction>(0);
}

// The drag started by a surface of this process, for drops onto another.
const platform::DragRequest* g_local_drag = nullptr;

}  // namespace

void Surface::FillDragEvent(GdkDragContext* ctx, platform::DataDragEvent& d) {
  // Rebuilds the offer from the drag context. The list comes from the source program, so unusable
  // names and duplicates are left out, and rejected entries count towards the limit as well. The
  // session format serves this framework's own drags and is hidden from the content.
  d.Offer = {};
  size_t n = 0;
  for (GList* l = gdk_drag_context_list_targets(ctx); l && n < kMaxTargets; l = l->next, ++n) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(l->data));
    if (!name) continue;
    std::string f(name);
    g_free(name);
    if (f == transfer::kDragSession) continue;
    if (!transfer::validateFormat(f)) continue;
    if (std::find(d.Offer.Formats.begin(), d.Offer.Formats.end(), f) == d.Offer.Formats.end()) {
      d.Offer.Formats.push_back(std::move(f));
    }
  }
  d.Offer.Operations = OperationsOf(gdk_drag_context_get_actions(ctx));
  d.Offer.Suggested = OperationsOf(gdk_drag_context_get_suggested_action(ctx));
  d.HasFiles = std::find(d.Offer.Formats.begin(), d.Offer.Formats.end(), std::string(transfer::kURIList)) !=
               d.Offer.Formats.end();
  // GTK names a source widget only for drags from this process. The data is then passed on
  // directly, without a transfer through the X server.
  if (gtk_drag_get_source_widget(ctx) && g_local_drag) {
    d.Session = g_local_drag->Session;
    d.Data = g_local_drag->Data;
  }
}

gboolean Surface::OnDragMotion(GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint time, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (s->detached_ || s->in_drop_) return FALSE;
  // A motion after a leave means that the drag is back, so the leave still queued is called off.
  s->leave_queued_ = false;
  platform::DataDragEvent d;
  s->FillDragEvent(ctx, d);
  platform::SurfaceEvent e;
  e.Kind = ev::kDataDragOver;
  e.X = x;
  e.Y = y;
  e.Drag = &d;
  std::weak_ptr<Surface*> alive = s->self_;
  s->Send(e);
  if (alive.expired()) return FALSE;
  // The content's choice is limited to what the source offers. If it chose something that is not
  // offered, copy is used when available: an answer of move to a copy-only source becomes copy.
  // Zero refuses the drop here.
  transfer::Operation op = d.Operation & d.Offer.Operations;
  if (d.Operation != 0 && op == 0) op = d.Offer.Operations & transfer::kCopy;
  s->accepted_op_ = op;
  // Remembered for OnDragDrop, which requests just these formats and the URI list.
  s->accepted_ = d.Formats;
  gdk_drag_status(ctx, ActionOf(op), time);
  return TRUE;
}

void Surface::OnDragLeave(GtkWidget*, GdkDragContext*, guint, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (s->detached_) return;
  // GTK leaves before it drops: the leave counts only when no drop follows.
  s->leave_queued_ = true;
  Later(s->self_, [](Surface* self) {
    // Runs after GTK has had the chance to deliver the drop. A drop or a new motion has by then
    // cleared leave_queued_, and the content hears of no leave.
    if (!self->leave_queued_ || self->in_drop_) return;
    self->leave_queued_ = false;
    platform::SurfaceEvent e;
    e.Kind = ev::kDataDragLeft;
    self->Send(e);
  });
}

gboolean Surface::OnDragDrop(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint time, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (s->detached_ || s->in_drop_) return FALSE;
  s->leave_queued_ = false;
  auto drop = std::make_unique<InDrop>();
  drop->ctx = GDK_DRAG_CONTEXT(g_object_ref(ctx));
  drop->time = time;
  drop->x = x;
  drop->y = y;
  s->FillDragEvent(ctx, drop->ev);
  // The formats the content took, and the URI list for the file names.
  std::vector<std::string> want = s->accepted_;
  // The URI list is fetched even if the content did not ask for it, because e.Files is made from
  // it.
  if (drop->ev.HasFiles && std::find(want.begin(), want.end(), std::string(transfer::kURIList)) == want.end()) {
    want.push_back(std::string(transfer::kURIList));
  }
  for (const std::string& f : want) {
    if (std::find(drop->ev.Offer.Formats.begin(), drop->ev.Offer.Formats.end(), f) != drop->ev.Offer.Formats.end()) {
      drop->waiting.push_back(f);
    }
  }
  // A copy, because answers can arrive while the requests below are still being made.
  // OnDragDataReceived erases from |waiting|, and FinishDrop frees the whole drop.
  std::vector<std::string> ask = drop->waiting;
  auto* weak = new std::weak_ptr<Surface*>(s->self_);
  drop->timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kDropWaitMs,
      +[](gpointer q) -> gboolean {
        if (auto self = static_cast<std::weak_ptr<Surface*>*>(q)->lock()) {
          if ((*self)->in_drop_) {
            (*self)->in_drop_->timer = 0;
            (*self)->FinishDrop();
          }
        }
        return G_SOURCE_REMOVE;
      },
      weak, +[](gpointer q) { delete static_cast<std::weak_ptr<Surface*>*>(q); });
  // Stored before any data is requested, since OnDragDataReceived finds the drop through in_drop_.
  // With nothing to wait for, the drop finishes at once.
  s->in_drop_ = std::move(drop);
  if (ask.empty()) {
    s->FinishDrop();
    return TRUE;
  }
  for (const std::string& f : ask) gtk_drag_get_data(w, ctx, gdk_atom_intern(f.c_str(), FALSE), time);
  return TRUE;
}

void Surface::OnDragDataReceived(GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* sel, guint, guint,
                                 gpointer p) {
  auto* s = static_cast<Surface*>(p);
  InDrop* drop = s->in_drop_.get();
  if (s->detached_ || !drop || drop->ctx != ctx || !sel) return;
  gchar* name = gdk_atom_name(gtk_selection_data_get_target(sel));
  std::string f = name ? name : "";
  g_free(name);
  // Each format is accepted once. It is struck off before its data is examined, so a source that
  // fails to deliver one still counts as having answered and does not hold up the drop until the
  // timeout.
  auto it = std::find(drop->waiting.begin(), drop->waiting.end(), f);
  if (it == drop->waiting.end()) return;
  drop->waiting.erase(it);
  gint len = gtk_selection_data_get_length(sel);
  const guchar* data = gtk_selection_data_get_data(sel);
  // Missing data (a length below 0) leaves the format out of the drop, and so
  // does more than the content should be handed.
  if (len >= 0 && data && static_cast<size_t>(len) <= kMaxDropBytes) {
    // GTK owns the selection data only for the length of this signal, so the bytes are copied. The
    // limit of 64 << 20 is 67108864 bytes; a format one byte larger is left out.
    std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
    if (f == transfer::kURIList) drop->files = FilesOfURIList(bytes);
    drop->got.push_back(transfer::Bytes(f, bytes));
  }
  if (drop->waiting.empty()) s->FinishDrop();
}

void Surface::FinishDrop() {
  // Either the last answer or the timeout gets here. Taking the drop out of in_drop_ first makes a
  // second call do nothing. After a timeout the content gets the formats that came in time.
  std::unique_ptr<InDrop> drop = std::move(in_drop_);
  if (!drop) return;
  platform::DataDragEvent& d = drop->ev;
  // Resolved stays unset: it marks data the framework put in from a drag of
  // its own, and the framework clears such data before it resolves again.
  if (d.Data.Items().empty() && !drop->got.empty()) d.Data = transfer::New({transfer::NewItem(std::move(drop->got))});
  // Until now this only meant that a URI list was offered. Here it says whether local paths were
  // found in it.
  d.HasFiles = !drop->files.empty();
  platform::SurfaceEvent e;
  e.Kind = ev::kDataDrop;
  e.X = drop->x;
  e.Y = drop->y;
  e.Files = drop->files;
  e.Drag = &d;
  std::weak_ptr<Surface*> alive = self_;
  Send(e);
  // The content answers again at the drop, and the same rule applies as during motion.
  transfer::Operation op = d.Operation & d.Offer.Operations;
  if (d.Operation != 0 && op == 0) op = d.Offer.Operations & transfer::kCopy;
  // Uses only the local drop, which holds its own reference to the context, so it works even if
  // the content destroyed the surface. The third argument asks the source to delete its data and
  // is true only for a move.
  gtk_drag_finish(drop->ctx, op != 0, op == transfer::kMove, drop->time);
  (void)alive;
}

void Surface::StartDataDrag(const platform::DragRequest& req) {
  if (detached_ || out_drag_) {
    // One drag at a time: the second ends at once.
    if (req.Done) {
      transfer::Result r;
      r.Canceled = true;
      r.Err = Error("vesk: a data drag is already running");
      req.Done(r);
    }
    return;
  }
  out_drag_ = std::make_unique<OutDrag>();
  // Copied, because the caller's request need not outlive this call while the drag runs on from
  // the main loop.
  out_drag_->req = req;
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  std::vector<std::string> formats = req.Data.Formats();
  // Offered next to the real formats to carry the session, which OnDragDataGet answers separately
  // from the data.
  formats.push_back(std::string(transfer::kDragSession));
  for (const std::string& f : formats) gtk_target_list_add(list, gdk_atom_intern(f.c_str(), FALSE), 0, 0);
  transfer::Operation ops = transfer::Allowed(req.Operations);
  GdkDragAction actions = static_cast<GdkDragAction>(((ops & transfer::kCopy) ? GDK_ACTION_COPY : 0) |
                                                     ((ops & transfer::kMove) ? GDK_ACTION_MOVE : 0));
  GdkEvent* current = gtk_get_current_event();
  // Set before the drag begins, since GTK emits drag-begin, and may ask for more, inside the call.
  // It points into out_drag_, which EndDrag gives up.
  g_local_drag = &out_drag_->req;
  GdkDragContext* ctx = gtk_drag_begin_with_coordinates(area_, list, actions, 1, current,
                                                        static_cast<gint>(req.X), static_cast<gint>(req.Y));
  // gtk_get_current_event returns a copy that the caller has to free, or null when no event is
  // being handled.
  if (current) gdk_event_free(current);
  gtk_target_list_unref(list);
  if (!ctx) {
    EndDrag(true, false);
    return;
  }
  // The drag can already have ended inside the call, in which case there is no longer an object to
  // store the context in.
  if (out_drag_) out_drag_->ctx = ctx;
}

void Surface::CancelDataDrag() {
  // The result is not delivered here: GTK answers the cancel with drag-failed and drag-end, and
  // OnDragEnd reports it.
  if (out_drag_ && out_drag_->ctx) gtk_drag_cancel(out_drag_->ctx);
}

void Surface::OnDragBegin(GtkWidget*, GdkDragContext* ctx, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (!s->out_drag_) return;
  const platform::DragRequest& r = s->out_drag_->req;
  // A missing preview or one that does not fit its stated size leaves GTK's default icon in place,
  // and the drag goes on.
  if (!FrameFits(r.Preview.size(), r.Width * 4, r.Width, r.Height) || r.Width > 4096 || r.Height > 4096) return;
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(r.Width),
                                                    static_cast<int>(r.Height));
  cairo_surface_flush(img);
  unsigned char* dst = cairo_image_surface_get_data(img);
  int stride = cairo_image_surface_get_stride(img);
  for (int64_t y = 0; y < r.Height; ++y) {
    std::memcpy(dst + y * stride, r.Preview.data() + y * r.Width * 4, static_cast<size_t>(r.Width) * 4);
  }
  cairo_surface_mark_dirty(img);
  // Moves the image so that its hot spot lies under the pointer: with HotX = 12 the image starts
  // 12 pixels to the left of it.
  cairo_surface_set_device_offset(img, static_cast<double>(-r.HotX), static_cast<double>(-r.HotY));
  gtk_drag_set_icon_surface(ctx, img);
  cairo_surface_destroy(img);
}

void Surface::OnDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* sel, guint, guint, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (!s->out_drag_ || !sel) return;
  GdkAtom target = gtk_selection_data_get_target(sel);
  gchar* name = gdk_atom_name(target);
  std::string f = name ? name : "";
  g_free(name);
  const platform::DragRequest& r = s->out_drag_->req;
  std::string bytes;
  // The session is no part of the request's data, so it is answered before the data is searched.
  if (f == transfer::kDragSession) {
    bytes = r.Session;
  } else if (auto got = r.Data.Read(f)) {
    bytes = std::move(*got);
  } else {
    return;  // nothing: the target gets no data for that format
  }
  // The 8 says that the data is a run of bytes, which the X server passes on without swapping. GTK
  // copies them, so the local string may go.
  gtk_selection_data_set(sel, target, 8, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
}

gboolean Surface::OnDragFailed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  // Only notes how the drag failed. GTK emits drag-end afterwards, and OnDragEnd passes these
  // flags to EndDrag.
  if (s->out_drag_) {
    s->out_drag_->failed = true;
    s->out_drag_->escaped = result == GTK_DRAG_RESULT_USER_CANCELLED;
  }
  // No animation of the icon flying back: the drag is over.
  return TRUE;
}

void Surface::OnDragEnd(GtkWidget*, GdkDragContext*, gpointer p) {
  auto* s = static_cast<Surface*>(p);
  if (!s->out_drag_) return;
  s->EndDrag(s->out_drag_->failed, s->out_drag_->escaped);
}

void Surface::EndDrag(bool failed, bool escaped) {
  // Taking the drag out first makes a second call harmless, as when Detach has cancelled and the
  // signals already ended it. Done is thus called once per drag.
  std::unique_ptr<OutDrag> d = std::move(out_drag_);
  if (!d) return;
  // The pointer leads into the object that goes at the end of this function. The comparison leaves
  // a drag of another surface alone.
  if (g_local_drag == &d->req) g_local_drag = nullptr;
  transfer::Result r;
  r.Canceled = failed;
  r.Escaped = escaped;
  // The action agreed with the target decides the result. If GTK reports no failure but no action
  // was selected, the drag counts as cancelled all the same.
  if (!failed && d->ctx) r.Operation = OperationsOf(gdk_drag_context_get_selected_action(d->ctx));
  if (!failed && r.Operation == 0) r.Canceled = true;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(area_));
  if (GdkDevice* ptr = seat ? gdk_seat_get_pointer(seat) : nullptr) {
    gint x = 0, y = 0;
    // The position is in root window coordinates, not relative to the area, because a drag can end
    // anywhere on the screen.
    gdk_device_get_position(ptr, nullptr, &x, &y);
    r.Point = {static_cast<double>(x), static_cast<double>(y)};
  }
  // Comes last, as the callback may start a new drag or destroy the surface. By now out_drag_ is
  // empty, and |d| is owned by this call.
  if (d->req.Done) d->req.Done(r);
}

}  // namespace vesk::gtk
