/*
 * Builds the light and dark palettes once, pairs them into tokens that switch with the theme, and
 * lays them over copies of the toolkit's themes. A theme mode is text that falls back to dark when
 * unknown, and applyThemeMode carries it to the framework, a window and a UI context. SetThemeMode
 * records the mode first, then applies it outside the App's lock and puts the player window back
 * to dark last. ToggleTheme works out what is showing now and goes through SetThemeMode.
 */
#include "app/internal/app/themes.h"

#include "app/internal/app/app.h"
#include "app/internal/mpv/video_host.h"
#include "framework/modules.h"

namespace orvan::app {

// Sets the set flag as well as the channels, so that even rgba(0, 0, 0, 0) counts as a given
// colour.
vesk::style::Color rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  vesk::style::Color c;
  c.R = r, c.G = g, c.B = b, c.A = a;
  c.set = true;
  return c;
}

namespace {

using vesk::style::Color;
using vesk::style::Hex;

palette makeLight() {
  palette p;
  p.dark = false;
  p.bg = Hex("#fafafa");
  p.windowBg = Hex("#f1f1f3");
  p.text = Hex("#161618");
  p.textSecondary = rgba(32, 32, 38, 158);
  p.textTertiary = rgba(32, 32, 38, 82);
  p.border = rgba(20, 20, 26, 17);
  p.hoverBg = rgba(20, 20, 26, 11);
  p.fillBg = rgba(20, 20, 26, 22);
  p.accent = Hex("#e0483b");
  p.onAccent = Hex("#ffffff");
  p.shadow = rgba(12, 12, 16, 38);
  // Needs p.bg, so it comes after it. The result is opaque: red is 250 + (20 - 250) × 11/255 =
  // 240.08, stored as 240.
  p.card = rgba(20, 20, 26, 11).Over(p.bg);
  return p;
}

palette makeDark() {
  palette p;
  p.dark = true;
  p.bg = Hex("#111113");
  p.windowBg = Hex("#17171a");
  p.text = Hex("#f5f5f7");
  p.textSecondary = rgba(235, 235, 240, 148);
  p.textTertiary = rgba(235, 235, 240, 77);
  p.border = rgba(255, 255, 255, 17);
  p.hoverBg = rgba(255, 255, 255, 15);
  p.fillBg = rgba(255, 255, 255, 27);
  p.accent = Hex("#f4664f");
  p.onAccent = Hex("#ffffff");
  p.shadow = rgba(0, 0, 0, 128);
  p.card = rgba(255, 255, 255, 17).Over(p.bg);
  return p;
}

// The alpha of |c| scaled by |f|, in 32-bit float as the palette rule has it.
Color scaledAlpha(Color c, float f) {
  // Works on a 0 to 1 scale and clamps before the cast, since converting an out-of-range float to
  // uint8_t is undefined. 255 scaled by 0.28 gives 71.4 + 0.5, truncated to 71.
  const float x = (static_cast<float>(c.A) / 255.0f) * f;
  if (x <= 0) {
    c.A = 0;
  } else if (x >= 1) {
    c.A = 255;
  } else {
    c.A = static_cast<uint8_t>(255.0f * x + 0.5f);
  }
  return c;
}

}  // namespace

const palette& lightPalette() {
  static const palette p = makeLight();
  return p;
}

const palette& darkPalette() {
  static const palette p = makeDark();
  return p;
}

const colorTokens& appColors() {
  static const colorTokens t = [] {
    const palette& l = lightPalette();
    const palette& d = darkPalette();
    using vesk::style::LightDark;
    // Filled by position. Every field is a Color, so a pair out of the order declared in
    // colorTokens would still compile.
    return colorTokens{LightDark(l.bg, d.bg),           LightDark(l.windowBg, d.windowBg),
                       LightDark(l.text, d.text),       LightDark(l.textSecondary, d.textSecondary),
                       LightDark(l.textTertiary, d.textTertiary), LightDark(l.border, d.border),
                       LightDark(l.hoverBg, d.hoverBg), LightDark(l.fillBg, d.fillBg),
                       LightDark(l.accent, d.accent),   LightDark(l.onAccent, d.onAccent),
                       LightDark(l.shadow, d.shadow),   LightDark(l.card, d.card)};
  }();
  return t;
}

std::string themeSourceForMode(std::string_view mode) {
  if (mode == "light") return "light";
  if (mode == "system") return "system";
  return "dark";
}

// Repeats the windowBg values of makeLight and makeDark as text, so a change there has to be made
// here too.
std::string windowBackgroundForMode(std::string_view mode) {
  if (mode == "system") return "light-dark(#f1f1f3, #17171a)";
  if (mode == "light") return "#f1f1f3";
  return "#17171a";
}

void useAccent(vesk::ui::Theme& theme, const palette& p) {
  theme.Background = p.bg;
  theme.Border = p.border;
  theme.Accent = p.accent;
  theme.AccentText = p.onAccent;
  theme.Focus = p.accent;
  theme.Selection = scaledAlpha(p.accent, 0.28f);
  const Color black = Hex("#000000"), white = Hex("#ffffff");
  // Hover lightens the accent on dark and darkens it on light. Pressed darkens on both, and on
  // light goes further than hover.
  if (p.dark) {
    theme.AccentHover = p.accent.MixOklab(white, 0.15f);
    theme.AccentPressed = p.accent.MixOklab(black, 0.15f);
  } else {
    theme.AccentHover = p.accent.MixOklab(black, 0.10f);
    theme.AccentPressed = p.accent.MixOklab(black, 0.20f);
  }
}

std::pair<std::shared_ptr<vesk::ui::Theme>, std::shared_ptr<vesk::ui::Theme>> appThemes() {
  // Dereferencing copies the toolkit's record, so its shared theme stays unchanged and fields not
  // set below, such as Text, keep the toolkit's values.
  auto light = std::make_shared<vesk::ui::Theme>(*vesk::ui::LightTheme());
  useAccent(*light, lightPalette());
  light->Radius = 9;
  light->Surface = lightPalette().card;
  // Black at 15/255 over 250 leaves 235.3, so the hover surface is an opaque #ebebeb.
  light->SurfaceHover = rgba(0, 0, 0, 15).Over(Hex("#fafafa"));
  light->SurfacePressed = rgba(0, 0, 0, 23).Over(Hex("#fafafa"));

  auto dark = std::make_shared<vesk::ui::Theme>(*vesk::ui::DarkTheme());
  useAccent(*dark, darkPalette());
  dark->Radius = 9;
  dark->Surface = Hex("#1c1c20");
  dark->SurfaceHover = Hex("#25252a");
  dark->SurfacePressed = Hex("#2e2e34");
  return {light, dark};
}

// The two halves are independent. Without a window the framework-wide theme source is left alone
// too, not just the window.
void applyThemeMode(const vesk::ui::Context* ctx, vesk::Window* window, std::string_view mode) {
  if (window) {
    const std::string source = themeSourceForMode(mode);
    if (vesk::Theme.Source() != source) vesk::Theme.SetSource(source);
    window->SetWindowButtonsTheme(source);
    (void)window->SetBackgroundColor(windowBackgroundForMode(mode));
  }
  if (ctx) {
    auto [light, dark] = appThemes();
    // Only "system" hands over both records, so that the context can switch between them. Other
    // modes pin one.
    if (mode == "system") {
      vesk::ui::SetThemes(*ctx, light, dark);
    } else if (mode == "light") {
      vesk::ui::SetTheme(*ctx, light);
    } else {
      vesk::ui::SetTheme(*ctx, dark);
    }
  }
}

std::string App::WindowBackgroundColor() { return windowBackgroundForMode(themeMode.Peek()); }

void App::SyncOSTheme() {
  const std::string source = themeSourceForMode(themeMode.Peek());
  if (vesk::Theme.Source() != source) vesk::Theme.SetSource(source);
}

void App::SetThemeMode(const std::string& mode) {
  themeMode.Set(mode);
  if (store) (void)store->SetTheme(mode);
  std::optional<vesk::ui::Context> ctx;
  std::shared_ptr<vesk::Window> win, player_win;
  {
    // The shared pointers are copied under the lock and keep both windows alive while the calls
    // below run without it.
    std::lock_guard lock(mu_);
    ctx = uiCtx_;
    win = win_;
    player_win = playerWin_;
  }
  applyThemeMode(ctx ? &*ctx : nullptr, win.get(), mode);
  // Comes after applyThemeMode, which may have changed the framework-wide source, so dark is the
  // player's final setting.
  if (player_win) {
    player_win->SetWindowButtonsTheme("dark");
    mpv::ForceDarkWindowBackdrop(static_cast<int64_t>(player_win->NativeHandle()));
  }
}

void App::ToggleTheme() {
  const std::string mode = themeMode.Peek();
  bool dark = false;
  if (mode == "dark") {
    dark = true;
  } else if (mode == "system") {
    std::optional<vesk::ui::Context> ctx;
    {
      // The lock ends with this block because SetThemeMode takes mu_ itself.
      std::lock_guard lock(mu_);
      ctx = uiCtx_;
    }
    if (ctx) {
      // What the context shows takes precedence. The framework's own answer serves when there is
      // no context or it has no theme.
      auto theme = vesk::ui::ThemeOf(*ctx);
      dark = theme ? theme->Dark : vesk::Theme.IsDark();
    } else {
      dark = vesk::Theme.IsDark();
    }
  }
  SetThemeMode(dark ? "light" : "dark");
}

}  // namespace orvan::app
