// The application's two looks: the palettes, the colour tokens the views use,
// the UI themes handed to the framework, and applying a theme mode to the
// framework, a window and a UI context. The player window is always dark.
//
// Theme modes are "dark", "light" and "system"; any other text behaves as
// "dark". UI thread only, except the palettes and tokens, which are constant.
#ifndef APP_INTERNAL_APP_THEMES_H_
#define APP_INTERNAL_APP_THEMES_H_

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "framework/style/color.h"
#include "framework/ui/element.h"
#include "framework/ui/theme.h"
#include "framework/window.h"

namespace orvan::app {

// A set colour of byte channels, alpha included.
vesk::style::Color rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

struct palette {
  bool dark = false;
  vesk::style::Color bg, windowBg, text, textSecondary, textTertiary, border, hoverBg, fillBg, accent, onAccent,
      shadow, card;
};

const palette& lightPalette();
const palette& darkPalette();

// One light/dark token per palette colour.
struct colorTokens {
  vesk::style::Color bg, windowBg, text, textSecondary, textTertiary, border, hoverBg, fillBg, accent, onAccent,
      shadow, card;
};
const colorTokens& appColors();

std::string themeSourceForMode(std::string_view mode);
std::string windowBackgroundForMode(std::string_view mode);
void useAccent(vesk::ui::Theme& theme, const palette& p);
// New records on every call.
std::pair<std::shared_ptr<vesk::ui::Theme>, std::shared_ptr<vesk::ui::Theme>> appThemes();
// Either of |ctx| and |window| may be null.
void applyThemeMode(const vesk::ui::Context* ctx, vesk::Window* window, std::string_view mode);

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_THEMES_H_
