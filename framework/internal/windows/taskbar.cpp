/*
 * Turns a progress state and value into what the taskbar takes, and picks an icon's pixel size,
 * without calling the system.
 */
#include "framework/internal/windows/taskbar.h"

#include <algorithm>
#include <cmath>

namespace vesk::windows {

progressCall progressFor(std::string_view state, double value) {
  uint32_t flag = 0;
  if (state == "normal") flag = 2;
  if (state == "indeterminate") flag = 1;
  if (state == "paused") flag = 8;
  if (state == "error") flag = 4;
  // Unknown states, compared case-sensitively, leave flag 0 and send no value.
  if (flag != 2 && flag != 4 && flag != 8) return {flag, std::nullopt};
  // A NaN or out-of-range value would make the conversion undefined.
  const double v = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
  // The cast truncates: 0.33339 gives 3333.
  return {flag, static_cast<uint64_t>(v * static_cast<double>(kProgressTotal))};
}

int64_t iconSize(std::optional<int64_t> system_metric, int64_t base, int64_t dpi) {
  if (system_metric && *system_metric != 0) return *system_metric;
  // At 144 DPI, a base of 16 gives 24.
  return base * dpi / 96;
}

}  // namespace vesk::windows
