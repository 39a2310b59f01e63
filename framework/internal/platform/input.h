// Input logic every back end needs and that must behave the same everywhere:
// multi-click counting, paired key downs and ups, PC scan codes to key codes,
// input-method composition with its UTF-16 offsets, touch gestures, flyout
// placement, the work area for a rectangle and the hit test of an embedded web
// view. Nothing here keeps global state: each helper works on a small record
// that its owner (a surface or a window) keeps.
//
// THREAD-SAFETY: plain values; the owner serialises access (the UI thread).
#ifndef FRAMEWORK_INTERNAL_PLATFORM_INPUT_H_
#define FRAMEWORK_INTERNAL_PLATFORM_INPUT_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/internal/platform/surface_event.h"
#include "framework/internal/platform/types.h"
#include "framework/internal/platform/window.h"

namespace vesk::platform {

class ClickCounter {
 public:
  // The click count of a press at |ms| (the system's wrapping message clock).
  // |double_click| is the system's double-click time; |max_dx|, |max_dy| the
  // largest distances that still continue a series.
  int64_t Press(int64_t button, uint32_t ms, Duration double_click, double x, double y, double max_dx,
                double max_dy);

 private:
  uint32_t ms_ = 0;
  double x_ = 0, y_ = 0;
  int64_t button_ = 0;
  int64_t count_ = 0;
};

class HeldKeys {
 public:
  // Runs on every event before delivery: whether to deliver it.
  bool Track(const SurfaceEvent& e);
  // Releases a held key on the content's behalf; the real key up, when it still
  // arrives, is then swallowed.
  void Lift(Key key, Key physical, Modifiers mods, const std::function<void(const SurfaceEvent&)>& deliver);
  // The key and physical key of the first key still held.
  std::optional<std::pair<Key, Key>> First() const;

 private:
  struct heldKey {
    Key key = 0, physical = 0;
    KeyCode code = 0;
  };
  static bool Matches(const heldKey& h, Key key, Key physical);
  std::vector<heldKey> held_, gone_;
};

// The USB HID usage (keyboard page) of a set-1 PC scan code; 0 when none.
KeyCode KeyCodeForXT(uint8_t scan_code, bool extended);

// The byte offset in UTF-8 |text| after |units| UTF-16 units; a count inside a
// surrogate pair gives the offset of that character.
size_t UTF16ByteOffset(std::string_view text, int64_t units);
// The length of |text| in UTF-16 units.
int64_t UTF16Length(std::string_view text);

class InputComposition {
 public:
  void Reset() { pending_.reset(); }
  // The composition ended: its range is kept until its result text arrives.
  void End(TextInputClient* client);
  void Cancel(TextInputClient* client);
  // Committed text without an explicit range replaces the pending range.
  std::optional<TextRange> TakePending() {
    auto p = pending_;
    pending_.reset();
    return p;
  }
  const std::optional<TextRange>& pending() const { return pending_; }

 private:
  std::optional<TextRange> pending_;
};

// The text around the caret handed to the input method. Selection and caret are
// UTF-16 offsets into Text; Base, CompositionStart and CompositionEnd are client
// offsets.
struct TextContext {
  std::string Text;
  int64_t SelectionStart = 0, SelectionEnd = 0, Caret = 0;
  int64_t Base = 0;
  int64_t CompositionStart = 0, CompositionEnd = 0;
  bool CompositionCut = false;

  // A range in Text as client offsets.
  TextRange Range(TextRange r) const;
};

TextContext clientTextContext(TextInputClient* client, int64_t before, int64_t after);

class TouchGesture {
 public:
  std::vector<SurfaceEvent> Begin(uint64_t id, uint32_t ms, double x, double y);
  std::vector<SurfaceEvent> Move(uint64_t id, double x, double y);
  std::vector<SurfaceEvent> End(uint64_t id, uint32_t ms, bool cancelled, double x, double y);
  void Reset();
  // Whether |id| is a contact of the current gesture.
  bool Has(uint64_t id) const;

 private:
  struct touchFinger {
    uint64_t id = 0;
    double x = 0, y = 0;
  };
  void Anchor();
  std::vector<touchFinger> fingers_;
  bool tap_ = false;
  double start_x_ = 0, start_y_ = 0;
  uint32_t start_ = 0;
  double x_ = 0, y_ = 0, dist_ = 0;
};

// The work area of the display that overlaps |r| most, else of the one nearest
// to its centre; empty without displays.
Rect WorkAreaFor(Rect r, const std::vector<Display>& displays);

// Whether (x, y) lies inside a box with rounded corners (top left, top right,
// bottom right, bottom left).
bool InsideCorners(double width, double height, double x, double y, const std::array<double, 4>& radii);

}  // namespace vesk::platform

#endif  // FRAMEWORK_INTERNAL_PLATFORM_INPUT_H_
