// Values the UI package computes once at start.
#ifndef FRAMEWORK_UI_PACKAGE_H_
#define FRAMEWORK_UI_PACKAGE_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "framework/ui/node.h"
#include "framework/ui/theme.h"

namespace vesk::ui {

struct frameStats {
  bool on = false;
  double thresholdMs = 0;
};

// Parses "VESK_FRAME_STATS" (trimmed, any case): empty, "0", "no", "off", "false"
// are off; "1", "on", "yes", "true" log frames over 8 ms; "all" every frame; a
// non-negative number is the threshold in milliseconds. Anything else is logged
// and means 8 ms.
frameStats frameStatsSetting(std::string_view text);

// The accessibility switches from "VESK_CHECK_ACCESS": exactly "1" checks every
// tree before it is sent, exactly "whole" builds every tree without reuse.
struct accessSwitches {
  bool check = false;
  bool whole = false;
};
accessSwitches accessSetting(std::string_view text);

struct packageTables {
  accessSwitches access;
  frameStats stats;
  // Command name to the key that performs it (Ctrl is the shortcut modifier).
  std::map<std::string, KeyEvent, std::less<>> editCommands;
  std::shared_ptr<const Theme> light, dark;
};

// Computed on first use, from the environment at that time.
const packageTables& tables();

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_PACKAGE_H_
