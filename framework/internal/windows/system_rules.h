// The screen and theme rules that need no Windows: the decoding of the user's
// appearance settings and the classes of pointing devices.
//
// THREAD-SAFETY: pure functions.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_SYSTEM_RULES_H_
#define FRAMEWORK_INTERNAL_WINDOWS_SYSTEM_RULES_H_

#include <cstdint>
#include <string_view>

#include "framework/internal/platform/types.h"

namespace vesk::windows {

// "AccentColor" (0xAABBGGRR) as an opaque colour; all zero when unread.
platform::Color accentFrom(bool ok, uint32_t value);
// "TextScaleFactor" in percent as a factor; 0 when unread or outside 100 to 500.
double textScaleFrom(bool ok, uint32_t value);
// Dark mode from the theme source and "AppsUseLightTheme".
bool darkFrom(std::string_view source, bool ok, uint32_t apps_use_light);

struct pointing {
  platform::PointerAccuracy pointer = 0, anyPointer = 0;
  bool noHover = false, noAnyHover = false;
};
// From SM_MOUSEPRESENT, SM_DIGITIZER and SM_CONVERTIBLESLATEMODE.
pointing pointingDevices(bool mouse, uint32_t digitizer, int64_t slate_mode);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_SYSTEM_RULES_H_
