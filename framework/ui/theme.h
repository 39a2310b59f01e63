// Themes: immutable, shared; derivations return new themes.
#ifndef FRAMEWORK_UI_THEME_H_
#define FRAMEWORK_UI_THEME_H_

#include <memory>
#include <string>

#include "framework/internal/scene/types.h"

namespace vesk::ui {

struct Theme {
  bool Dark = false;
  std::string Font;
  float FontSize = 14;
  float Spacing = 4;  // 0 or less counts as 4
  float Radius = 6;
  bool DisableAutoDimming = false;
  float DisabledOpacity = 0.5f;  // outside (0, 1] counts as 0.5

  float Space() const { return Spacing > 0 ? Spacing : 4; }
  float disabledOpacity() const {
    return DisabledOpacity > 0 && DisabledOpacity <= 1 ? DisabledOpacity : 0.5f;
  }
  scene::Color Background{255, 255, 255, 255};
  scene::Color Text{0x1f, 0x1f, 0x1f, 255};
};

// A fresh light theme.
std::shared_ptr<const Theme> LightTheme();
// A fresh dark theme.
std::shared_ptr<const Theme> DarkTheme();

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_THEME_H_
