#include "framework/internal/platform/platform.h"

#include <algorithm>

#include "framework/internal/platform/surface_event.h"
#include "framework/internal/platform/window.h"

namespace vesk::platform {

namespace {
// Runs during static initialisation, on the thread that starts the program,
// before any application code can start another thread.
const std::thread::id g_main_thread = std::this_thread::get_id();
}  // namespace

std::thread::id MainThreadID() { return g_main_thread; }

Error UnsupportedError() { return Error(ErrorCode::kUnsupported, std::string(kUnsupportedText)); }

bool IsUnsupported(const Error& e) { return e.Is(ErrorCode::kUnsupported); }

Key PhysicalKeyForScanCode(uint32_t scan_code, bool extended) {
  // Index = scan code; 0 = no key at that position.
  static constexpr std::array<Key, 54> kUS = {
      0,  0,  41, 42, 43, 44, 45, 46, 47, 48, 49, 40, 28, 29, 0,  0,   // 0-15
      66, 72, 54, 67, 69, 74, 70, 58, 64, 65, 35, 36, 0,  0,           // 16-29
      50, 68, 53, 55, 56, 57, 59, 60, 61, 33, 34, 38, 0,  37,          // 30-43
      75, 73, 52, 71, 51, 63, 62, 30, 31, 32};                         // 44-53
  if (extended || scan_code >= kUS.size()) return 0;
  return kUS[scan_code];
}

bool Menu::Apply(const MenuItem& changed) {
  bool found = false;
  for (MenuItem& it : Items) {
    if (it.ID == changed.ID) {
      it = changed;
      found = true;
      continue;  // the new copy is not searched
    }
    if (it.Submenu && it.Submenu->Apply(changed)) found = true;
  }
  return found;
}

bool IsEditCommand(std::string_view name) {
  return std::find(kEditCommands.begin(), kEditCommands.end(), name) != kEditCommands.end();
}

}  // namespace vesk::platform
