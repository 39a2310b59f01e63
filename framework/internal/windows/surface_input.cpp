/*
 * Translates raw Windows keyboard, wheel, pointer and character message values into the
 * framework's keys, events and amounts. Apart from charJoiner, which remembers a high surrogate
 * between calls, results depend on the arguments alone. Key messages pass through vkKey for the
 * logical key and take the physical one from the scan code in lParam; pointer messages pass
 * through pointerFlagsOf before fingerKind picks an event.
 */
#include "framework/internal/windows/surface_input.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "framework/internal/platform/input.h"

namespace vesk::windows {

namespace {

constexpr uint32_t kProcessKey = 0xE5, kPacket = 0xE7;

// Appends one code point in one to four bytes; U+20AC becomes E2 82 AC. It does no range check, so
// callers must keep the value at or below 0x10FFFF.
void appendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// Returns 0 for a virtual key with no shared key. The number pad's operators and digits give the
// same keys as the main block.
platform::Key vkKey(uint32_t vk) {
  switch (vk) {
    case 0x0D: return 1;
    case 0x1B: return 2;
    case 0x08: return 3;
    case 0x09: return 4;
    case 0x20: return 5;
    case 0x2E: return 6;
    case 0x2D: return 7;
    case 0x24: return 8;
    case 0x23: return 9;
    case 0x21: return 10;
    case 0x22: return 11;
    case 0x25: return 12;
    case 0x27: return 13;
    case 0x26: return 14;
    case 0x28: return 15;
    case 0xBD: case 0x6D: return 28;
    case 0xBB: return 29;
    case 0xBC: return 30;
    case 0xBE: case 0x6E: return 31;
    case 0xBF: case 0x6F: return 32;
    case 0xBA: return 33;
    case 0xDE: return 34;
    case 0xDB: return 35;
    case 0xDD: return 36;
    case 0xDC: return 37;
    case 0xC0: return 38;
    case 0x5D: return 39;
    case 0xA6: return 76;
    case 0xA7: return 77;
    default: break;
  }
  // Contiguous blocks map by offset: 0x43 (C) gives 50 + 2 = 52, and both 0x35 and 0x65 (the two 5
  // keys) give 45.
  if (vk >= 0x70 && vk <= 0x7B) return static_cast<platform::Key>(16 + (vk - 0x70));
  if (vk >= 0x30 && vk <= 0x39) return static_cast<platform::Key>(40 + (vk - 0x30));
  if (vk >= 0x60 && vk <= 0x69) return static_cast<platform::Key>(40 + (vk - 0x60));
  if (vk >= 0x41 && vk <= 0x5A) return static_cast<platform::Key>(50 + (vk - 0x41));
  return 0;
}

// Covers the plain Shift, Ctrl and Alt codes, the two Windows keys, and the left and right
// variants.
bool modifierVK(uint32_t vk) { return (vk >= 0x10 && vk <= 0x12) || vk == 0x5B || vk == 0x5C || (vk >= 0xA0 && vk <= 0xA5); }

platform::KeyCode keyCode(uint32_t vk, int64_t lparam) {
  if (vk == kProcessKey || vk == kPacket) return 0;
  // Bits 16 to 23 of lParam hold the scan code and bit 24 marks an extended key.
  return platform::KeyCodeForXT(static_cast<uint8_t>((lparam >> 16) & 0xFF), ((lparam >> 24) & 1) != 0);
}

keyPosition keyAndPosition(uint32_t vk, int64_t lparam, bool up, platform::Modifiers mods) {
  const platform::Key key = vkKey(vk);
  if (vk == kProcessKey || vk == kPacket) return {key, 0, key != 0};
  const bool extended = ((lparam >> 24) & 1) != 0;
  // An extended key can share its scan code with another key, as the number pad's divide does with
  // the slash key, so it gets no physical key here.
  const platform::Key physical =
      extended ? 0 : platform::PhysicalKeyForScanCode(static_cast<uint32_t>((lparam >> 16) & 0xFF), false);
  // A key without a shared code still makes a key event if its physical key is known and it is
  // being released, or a modifier other than bit 0x1 is held. Otherwise only the physical key is
  // passed back.
  if (key != 0 || (up && physical != 0) || (physical != 0 && (mods & 0xE) != 0)) return {key, physical, true};
  return {0, physical, false};
}

bool preciseWheel(int16_t delta, bool touchpad_source) { return touchpad_source || delta % 120 != 0; }

bool wheelZooms(bool vertical, int16_t delta, uint32_t key_state) {
  return vertical && delta % 120 != 0 && (key_state & 0x8) != 0;
}

// Three full notches double the scale and three backward ones halve it. Being exponential, partial
// steps multiply up: three deltas of 40 scale as much as one of 120.
double pinchScale(int16_t delta) { return std::exp(std::log(2.0) * (delta / 120.0) / 3.0); }

// A delta of 60 at 3 lines is half a notch: 0.5 × 3 × 33 = 49.5 DIPs.
double wheelAmount(int16_t delta, int64_t lines) { return delta / 120.0 * static_cast<double>(lines) * 33.0; }

// The setting for scrolling a page at a time is the largest 32-bit value, so it also falls back to
// 3, as does 0.
int64_t wheelLinesFrom(bool ok, uint32_t value) { return ok && value >= 1 && value <= 99 ? value : 3; }

platform::Key xButtonKey(uint32_t button) { return button == 2 ? 77 : 76; }

platform::Key appCommandKey(uint32_t command) {
  if (command == 1) return 76;
  if (command == 2) return 77;
  return 0;
}

uint32_t systemCursorFor(uint8_t value) {
  constexpr uint32_t kArrow = 32512, kHand = 32649, kIBeam = 32513, kSizeAll = 32646, kSizeWE = 32644,
                     kSizeNS = 32645, kSizeNWSE = 32642, kSizeNESW = 32643, kNo = 32648, kCross = 32515,
                     kAppStarting = 32650, kWait = 32514, kHelp = 32651;
  // Indexed by the cursor value, so the order of entries must match those values. Entry 22 is the
  // hidden cursor's 0; values past the end give the arrow.
  static constexpr uint32_t kTable[] = {kArrow,  kHand,   kIBeam,  kSizeAll, kSizeWE,      kSizeNS, kSizeNWSE, kSizeNESW,
                                        kNo,     kCross,  kHand,   kSizeAll, kSizeNS,      kSizeWE, kSizeNS,   kSizeWE,
                                        kSizeWE, kSizeNS, kIBeam,  kArrow,   kArrow,       kArrow,  0,         kAppStarting,
                                        kWait,   kHelp,   kArrow,  kArrow,   kArrow,       kSizeAll, kNo};
  return value < std::size(kTable) ? kTable[value] : kArrow;
}

pointerFlags pointerFlagsOf(uint64_t wparam) {
  const auto high = static_cast<uint32_t>((wparam >> 16) & 0xFFFF);
  pointerFlags f;
  f.inContact = (high & 0x4) != 0;
  f.primary = (high & 0x2000) != 0;
  f.canceled = (high & 0x8000) != 0;
  return f;
}

platform::SurfaceEventKind fingerKind(uint32_t msg, uint64_t wparam) {
  const auto f = pointerFlagsOf(wparam);
  switch (msg) {
    case kPointerDown:
      return platform::event_kind::kFingerDown;
    case kPointerUp:
      // A cancelled contact is recognised only on its up message.
      return f.canceled ? platform::event_kind::kFingerCancel : platform::event_kind::kFingerUp;
    case kPointerUpdate:
      return f.inContact ? platform::event_kind::kFingerMove : 0;
    default:
      return 0;
  }
}

platform::PointerKind mouseDeviceFrom(uint64_t extra_info) {
  // The signature the system puts on mouse messages it made from pen and touch.
  if (((extra_info >> 8) & 0xFFFFFF) != 0xFF5157) return 0;
  // Bit 0x80 tells touch from pen.
  return (extra_info & 0x80) != 0 ? 2 : 1;
}

double pointerPressureFrom(bool reported, uint32_t value) { return reported ? value / 1024.0 : 0; }

// Subtracted in 64 bits, since the difference of two 32-bit edges can overflow; reversed edges
// give 0.
int64_t contactExtent(int32_t low, int32_t high) { return std::max<int64_t>(int64_t{high} - low, 0); }

double tapDistance(int32_t system_metric_px, uint32_t dpi) {
  // At 192 dpi the floor is 16 pixels, so a metric of 4 gives 16, not 2.
  return std::max(system_metric_px / 2.0, 8.0 * dpi / 96.0);
}

// Returns text once a character is complete and nothing while a high half waits. For D83D then
// DE00 the sum is 0x10000 + 0xF400 + 0x200 = 0x1F600.
std::optional<std::string> charJoiner::unit(uint32_t u) {
  std::string out;
  if (u >= 0xD800 && u <= 0xDBFF) {
    high = static_cast<uint16_t>(u);
    return std::nullopt;
  }
  if (u >= 0xDC00 && u <= 0xDFFF) {
    const bool paired = high >= 0xD800 && high <= 0xDBFF;
    appendUTF8(out, paired ? 0x10000 + ((uint32_t{high} - 0xD800) << 10) + (u - 0xDC00) : 0xFFFD);
    // Cleared after use, so a second low half is not joined to the same high one.
    high = 0;
    return out;
  }
  // Any other unit ends a pair left open, so a later lone low half is not
  // joined to it.
  high = 0;
  if (u < 32 || u == 127) return std::nullopt;
  appendUTF8(out, u > 0x10FFFF ? 0xFFFD : u);
  return out;
}

}  // namespace vesk::windows
