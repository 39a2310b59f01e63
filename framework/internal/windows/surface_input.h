// The surface's keyboard and wheel rules that need no window: virtual keys to
// shared key codes, which key messages become key events, the wheel and
// touch-pad pinch arithmetic, and the joining of UTF-16 character messages.
//
// THREAD-SAFETY: pure functions, except charJoiner, which its surface owns.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_SURFACE_INPUT_H_
#define FRAMEWORK_INTERNAL_WINDOWS_SURFACE_INPUT_H_

#include <cstdint>
#include <optional>
#include <string>

#include "framework/internal/platform/surface_event.h"

namespace vesk::windows {

platform::Key vkKey(uint32_t vk);
bool modifierVK(uint32_t vk);
// The HID usage of the key message's scan code; 0 for input-method and
// injected-character keys.
platform::KeyCode keyCode(uint32_t vk, int64_t lparam);

struct keyPosition {
  platform::Key key = 0, physical = 0;
  bool keyEvent = false;
};
keyPosition keyAndPosition(uint32_t vk, int64_t lparam, bool up, platform::Modifiers mods);

// Whole notches come from a mouse wheel; anything else, or a touch pad that
// says so, scrolls precisely.
bool preciseWheel(int16_t delta, bool touchpad_source);
// A touch-pad pinch arrives as a Ctrl wheel of partial notches.
bool wheelZooms(bool vertical, int16_t delta, uint32_t key_state);
double pinchScale(int16_t delta);
// DIPs to scroll: delta / 120 notches of |lines| lines of 33 DIPs; a vertical
// wheel moved forward scrolls up.
double wheelAmount(int16_t delta, int64_t lines);
// The scroll-lines setting, 3 when it failed or is out of 1..99.
int64_t wheelLinesFrom(bool ok, uint32_t value);

// The Browser Back or Forward key of an extra mouse button or app command; 0
// for an app command that is neither.
platform::Key xButtonKey(uint32_t button);
platform::Key appCommandKey(uint32_t command);

// The system cursor (IDC_ number) shown for a cursor value; 0 for the hidden
// cursor. The drawn cursors answer the arrow, their fallback.
uint32_t systemCursorFor(uint8_t value);

// Pen and touch messages. The pointer id is the low 16 bits of wParam, the
// pointer flags its high 16 bits.
inline constexpr uint32_t kPointerUpdate = 0x245, kPointerDown = 0x246, kPointerUp = 0x247,
                          kPointerCaptureChanged = 0x24C, kDMPointerHitTest = 0x250;
struct pointerFlags {
  bool inContact = false, primary = false, canceled = false;
};
pointerFlags pointerFlagsOf(uint64_t wparam);
inline uint16_t pointerIdOf(uint64_t wparam) { return static_cast<uint16_t>(wparam & 0xFFFF); }
// The contact event of a touch pointer message: 38 down, 39 moved in contact,
// 40 up, 41 cancelled; 0 for a hovering contact or another message.
platform::SurfaceEventKind fingerKind(uint32_t msg, uint64_t wparam);
// The device of a mouse message from its extra information: pen (1) or touch
// (2) when the message was made from pointer input, else mouse (0).
platform::PointerKind mouseDeviceFrom(uint64_t extra_info);
// Pen and touch pressure, reported in 1/1024, as 0 to 1; 0 when the device
// gives none.
double pointerPressureFrom(bool reported, uint32_t value);
// The size of a contact rectangle edge in pixels, never negative.
int64_t contactExtent(int32_t low, int32_t high);
// How far apart two taps may land and still count as a double tap: half the
// system's double-click distance, but at least 8 DIPs.
double tapDistance(int32_t system_metric_px, uint32_t dpi);

// Joins WM_CHAR units into characters: a high surrogate waits for its low half;
// a lone low half becomes U+FFFD; control characters give nothing.
class charJoiner {
 public:
  std::optional<std::string> unit(uint32_t u);
  uint16_t high = 0;
};

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_SURFACE_INPUT_H_
