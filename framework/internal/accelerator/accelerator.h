// Keyboard shortcuts as menus write them: modifier words and one key joined by
// "+", compared without regard to case ("CmdOrCtrl+Shift+S", "Ctrl++", "F11").
#ifndef FRAMEWORK_INTERNAL_ACCELERATOR_ACCELERATOR_H_
#define FRAMEWORK_INTERNAL_ACCELERATOR_ACCELERATOR_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/base/error.h"

namespace vesk::accelerator {

// Modifier bits, combined with OR.
using Modifiers = uint8_t;
inline constexpr Modifiers kCmd = 1;
inline constexpr Modifiers kCtrl = 2;
inline constexpr Modifiers kAlt = 4;
inline constexpr Modifiers kShift = 8;

struct Accelerator {
  accelerator::Modifiers Modifiers = 0;
  // Canonical key: one lower-case character, a name such as "Enter" or "PageUp",
  // "F1" to "F24", or "Num0" to "Num9".
  std::string Key;

  bool Has(accelerator::Modifiers bit) const { return (Modifiers & bit) != 0; }
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Parses |text| for |platform| ("windows", "linux", "darwin", ...); "CmdOrCtrl"
// means Cmd on "darwin" and "ios" and Ctrl elsewhere. Errors are returned, never
// raised.
Result<Accelerator> Parse(std::string_view text, std::string_view platform);

}  // namespace vesk::accelerator

#endif  // FRAMEWORK_INTERNAL_ACCELERATOR_ACCELERATOR_H_
