// Themes: immutable, shared; derivations return new themes.
#ifndef FRAMEWORK_UI_THEME_H_
#define FRAMEWORK_UI_THEME_H_

#include <memory>

#include "framework/internal/scene/types.h"

namespace vesk::ui {

struct Theme {
  bool Dark = false;
  scene::Color Background{255, 255, 255, 255};
  scene::Color Text{0x1f, 0x1f, 0x1f, 255};
};

// A fresh light theme.
std::shared_ptr<const Theme> LightTheme();
// A fresh dark theme.
std::shared_ptr<const Theme> DarkTheme();

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_THEME_H_
