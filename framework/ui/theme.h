// Themes: the colours and metrics every element is painted against. A theme is
// immutable once handed to a window, shared as std::shared_ptr<const Theme>;
// every derivation returns a new one.
#ifndef FRAMEWORK_UI_THEME_H_
#define FRAMEWORK_UI_THEME_H_

#include <chrono>
#include <memory>
#include <string>

#include "framework/style/color.h"

namespace vesk::ui {

struct ScrollbarStyle {
  float TrackWidth = 0, ThumbWidth = 0, Radius = 0;
  bool Square = false, Flush = false;
  float MinLength = 0;
  style::Color Track, Thumb, Hover, Active;
};

struct Preferences {
  bool ReduceMotion = false;
  bool ReduceTransparency = false;
  bool HighContrast = false;
  style::Color Accent;  // absent when the system gives none
  float TextScale = 1;
  uint8_t Pointer = 0, AnyPointer = 0;
  bool NoHover = false, NoAnyHover = false;
  friend bool operator==(const Preferences&, const Preferences&) = default;
};

struct followedTheme;

struct Theme {
  bool Dark = false;
  bool DisableAutoDimming = false;
  float DisabledOpacity = 0;  // outside (0, 1] counts as 0.5
  style::Color Background, Surface, SurfaceHover, SurfacePressed, Border, Text, TextMuted;
  style::Color Accent, AccentHover, AccentPressed, AccentText, InactiveAccent;
  style::Color Danger, Warning, Success, Selection, Focus;
  float FocusRingWidth = 0, FocusRingOffset = 0;
  style::Color Scrollbar;
  float ScrollbarWidth = 0;
  ScrollbarStyle Scrollbars;
  style::Color BorderStrong, Inverse, InverseText;
  float Radius = 0;
  float FontSize = 0;
  std::string Font;
  float Spacing = 0;  // 0 or less counts as 4
  std::chrono::nanoseconds TooltipDelay{0};
  std::shared_ptr<const followedTheme> followed;

  float Space() const { return Spacing > 0 ? Spacing : 4; }
  float disabledOpacity() const {
    return DisabledOpacity > 0 && DisabledOpacity <= 1 ? DisabledOpacity : 0.5f;
  }
  // A colour with its role or light/dark token resolved against this theme.
  style::Color resolve(const style::Color& c, int depth = 0) const;
  // The colour of role 1 to 20; the zero colour for other numbers.
  style::Color token(int role) const { return token(role, 0); }
  // token at a depth of resolve: the derived roles 18 to 20 resolve other
  // fields, which may lead back to them, so they count towards the same limit.
  style::Color token(int role, int depth) const;
  std::shared_ptr<const Theme> WithAccent(const style::Color& c) const;
  std::shared_ptr<const Theme> WithPreferences(const Preferences& p) const;
};

// What a theme made by WithPreferences was made from, so preferences never
// apply twice.
struct followedTheme {
  Theme from;
  Theme to;
};

// Role numbers of colour tokens.
inline constexpr uint8_t kRoleBackground = 1, kRoleText = 6;

// A colour that names a theme role, resolved against the element's theme when
// painted.
inline style::Color roleColor(uint8_t role) {
  style::Color c;
  c.A = 255;
  c.token = role;
  c.set = true;
  return c;
}

std::shared_ptr<const Theme> LightTheme();
std::shared_ptr<const Theme> DarkTheme();
// The theme an inactive window draws: accents become InactiveAccent.
std::shared_ptr<const Theme> dimmed(const Theme& t);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_THEME_H_
