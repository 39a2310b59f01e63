/*
 * Turns raw system settings, each with a flag for whether it could be read, into theme and pointer
 * values.
 */
#include "framework/internal/windows/system_rules.h"

namespace vesk::windows {

platform::Color accentFrom(bool ok, uint32_t value) {
  if (!ok) return {};
  return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF),
          static_cast<uint8_t>((value >> 16) & 0xFF), 255};
}

double textScaleFrom(bool ok, uint32_t value) {
  if (!ok || value < 100 || value > 500) return 0;
  return value / 100.0;
}

bool darkFrom(std::string_view source, bool ok, uint32_t apps_use_light) {
  if (source == "dark") return true;
  if (source == "light") return false;
  return ok && apps_use_light == 0;
}

pointing pointingDevices(bool mouse, uint32_t digitizer, int64_t slate_mode) {
  // Without the ready bit 0x80 the touch and pen bits count for nothing.
  if ((digitizer & 0x80) == 0) digitizer = 0;
  const bool touch = (digitizer & 0x03) != 0;
  const bool pen = (digitizer & 0x0C) != 0;
  const bool precise = mouse || pen;
  if (precise && !touch) return {0, 0, false, false};
  if (touch && !precise) return {1, 1, true, true};
  if (!touch && !precise) return {2, 2, true, true};
  // Both kinds are present: slate mode 0 means tablet use, so touch leads while the mouse or pen
  // remains the finer secondary pointer.
  if (slate_mode == 0) return {1, 0, true, false};
  return {0, 0, false, false};
}

}  // namespace vesk::windows
