// Stand-ins for the two helpers the Wine test program cannot link (their
// Unicode tables need ICU), then the menu, dialog, tray and taskbar cases.
#include <gtest/gtest.h>

#include "framework/internal/windows/menu.h"
#include "framework/internal/windows/tray.h"

namespace vesk::windows {

Result<accelerator::Accelerator> parseMenuAccelerator(std::string_view text) {
  // The shortcuts the cases below build.
  if (text == "Ctrl+O") return accelerator::Accelerator{accelerator::kCtrl, "o"};
  if (text == "Ctrl+C") return accelerator::Accelerator{accelerator::kCtrl, "c"};
  if (text == "Ctrl+Shift+S") return accelerator::Accelerator{accelerator::kCtrl | accelerator::kShift, "s"};
  return Fail(Error("accelerator: not in the test table"));
}

std::string trayRefusalLine(std::string_view tip, const Error& err) {
  return fmt::format("vesk: the notification area did not take the tray icon \"{}\": {}", tip, err.Message());
}

}  // namespace vesk::windows
