/*
 * Pins the palettes, tokens and UI themes to exact values, then follows a mode through
 * applyThemeMode and the App to windows, contexts and the saved settings. The first tests call
 * plain functions; the later ones use an AppHarness, and one adds real framework windows on the
 * headless back end, whose native side is read on the main loop. The system's dark flag lives in
 * that shared back end, so tests set it before they depend on it.
 */
#include "app/internal/app/themes.h"

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "framework/internal/platform/headless/headless.h"
#include "framework/main_loop.h"
#include "framework/modules.h"

namespace orvan::app {
namespace {

using testing::AppHarness;
using vesk::style::Color;

// Writes the channels as six hex digits and the alpha in decimal, so rgba(20, 20, 26, 17) reads
// "14141a/17" and a failed comparison shows both colours plainly.
std::string Text(const Color& c) {
  return fmt::format("{:02x}{:02x}{:02x}/{}", c.R, c.G, c.B, c.A);
}

// Compares palette entries with literal text instead of with the code that builds them, so an
// accidental edit to a palette value shows up. The card rows also cover the blending done by Over.
TEST(Palettes, Colours) {
  const palette& l = lightPalette();
  const palette& d = darkPalette();
  EXPECT_FALSE(l.dark);
  EXPECT_TRUE(d.dark);
  struct Case {
    const char* name;
    Color got;
    const char* want;
  };
  const Case cases[] = {
      {"light bg", l.bg, "fafafa/255"},
      {"light windowBg", l.windowBg, "f1f1f3/255"},
      {"light text", l.text, "161618/255"},
      {"light textSecondary", l.textSecondary, "202026/158"},
      {"light textTertiary", l.textTertiary, "202026/82"},
      {"light border", l.border, "14141a/17"},
      {"light hoverBg", l.hoverBg, "14141a/11"},
      {"light fillBg", l.fillBg, "14141a/22"},
      {"light accent", l.accent, "e0483b/255"},
      {"light onAccent", l.onAccent, "ffffff/255"},
      {"light shadow", l.shadow, "0c0c10/38"},
      // Composited in 32-bit float, truncated after adding 0.5.
      {"light card", l.card, "f0f0f0/255"},
      {"dark bg", d.bg, "111113/255"},
      {"dark windowBg", d.windowBg, "17171a/255"},
      {"dark text", d.text, "f5f5f7/255"},
      {"dark textSecondary", d.textSecondary, "ebebf0/148"},
      {"dark textTertiary", d.textTertiary, "ebebf0/77"},
      {"dark border", d.border, "ffffff/17"},
      {"dark hoverBg", d.hoverBg, "ffffff/15"},
      {"dark fillBg", d.fillBg, "ffffff/27"},
      {"dark accent", d.accent, "f4664f/255"},
      {"dark shadow", d.shadow, "000000/128"},
      {"dark card", d.card, "212123/255"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(c.got), c.want) << c.name;
    // Palette entries have to be plain colours: set, and not already a light and dark pair,
    // because appColors builds the pairs from them.
    EXPECT_TRUE(c.got.IsSet() && !c.got.Themed()) << c.name;
  }
}

// Checks one opaque token and one translucent one, which shows that the pairing keeps the alpha of
// each side.
TEST(Palettes, TokensPairTheTwoPalettes) {
  const colorTokens& t = appColors();
  EXPECT_EQ(&t, &appColors());  // made once
  Color light, dark;
  // Pair writes both sides through its pointers. The assertion stops the test when it fails, so
  // the comparisons below don't read colours that were never filled.
  ASSERT_TRUE(t.card.Pair(&light, &dark));
  EXPECT_EQ(light, lightPalette().card);
  EXPECT_EQ(dark, darkPalette().card);
  ASSERT_TRUE(t.textSecondary.Pair(&light, &dark));
  EXPECT_EQ(light, lightPalette().textSecondary);
  EXPECT_EQ(dark, darkPalette().textSecondary);
  // Both sides white: a plain colour, no token.
  EXPECT_FALSE(t.onAccent.Themed());
  EXPECT_EQ(Text(t.onAccent), "ffffff/255");
}

TEST(ThemeModes, SourceAndWindowBackground) {
  struct Case {
    const char* mode;
    const char* source;
    const char* background;
  };
  // The last three rows cover the fallback: an unknown word, empty text and a wrong capital all
  // give dark, since the match is exact and case-sensitive.
  const Case cases[] = {
      {"dark", "dark", "#17171a"},
      {"light", "light", "#f1f1f3"},
      {"system", "system", "light-dark(#f1f1f3, #17171a)"},
      {"blue", "dark", "#17171a"},
      {"", "dark", "#17171a"},
      {"Light", "dark", "#17171a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(themeSourceForMode(c.mode), c.source) << c.mode;
    EXPECT_EQ(windowBackgroundForMode(c.mode), c.background) << c.mode;
  }
}

// A rough measure from 0 for black to 765 for white, good enough to tell which of two shades of
// one accent is lighter. Alpha is ignored.
int Lightness(const Color& c) { return c.R + c.G + c.B; }

// Calls appThemes twice to show that callers get separate records with equal contents, so changing
// one theme can't alter another caller's.
TEST(AppThemes, AccentsSurfacesAndFreshRecords) {
  auto [light, dark] = appThemes();
  auto [light2, dark2] = appThemes();
  // Compares the pointers, not the themes they point to.
  EXPECT_NE(light, light2);
  EXPECT_NE(dark, dark2);
  for (const auto& [a, b] : {std::pair{light, light2}, std::pair{dark, dark2}}) {
    // Pointers to members let one loop compare the colour fields of both pairs. The list has to
    // hold a single type, so Radius and Dark, which aren't colours, are checked after it.
    for (auto field : {&vesk::ui::Theme::Background, &vesk::ui::Theme::Surface, &vesk::ui::Theme::SurfaceHover,
                       &vesk::ui::Theme::SurfacePressed, &vesk::ui::Theme::Border, &vesk::ui::Theme::Text,
                       &vesk::ui::Theme::Accent, &vesk::ui::Theme::AccentHover, &vesk::ui::Theme::AccentPressed,
                       &vesk::ui::Theme::AccentText, &vesk::ui::Theme::Selection, &vesk::ui::Theme::Focus}) {
      EXPECT_EQ((*a).*field, (*b).*field);
    }
    EXPECT_EQ(a->Radius, b->Radius);
    EXPECT_EQ(a->Dark, b->Dark);
  }
  EXPECT_FALSE(light->Dark);
  EXPECT_TRUE(dark->Dark);
  EXPECT_EQ(light->Radius, 9);
  EXPECT_EQ(dark->Radius, 9);
  // Fields the application leaves to the toolkit.
  EXPECT_EQ(light->Text, vesk::ui::LightTheme()->Text);
  EXPECT_EQ(dark->Text, vesk::ui::DarkTheme()->Text);
  EXPECT_EQ(light->FontSize, vesk::ui::LightTheme()->FontSize);

  struct Case {
    const char* name;
    Color got;
    const char* want;
  };
  // Covers values copied from the palette, the scaled selection alpha and the surfaces. The mixed
  // hover and pressed accents are left to the checks after the loop.
  const Case cases[] = {
      {"light background", light->Background, "fafafa/255"},
      {"light border", light->Border, "14141a/17"},
      {"light accent", light->Accent, "e0483b/255"},
      {"light focus", light->Focus, "e0483b/255"},
      {"light accent text", light->AccentText, "ffffff/255"},
      {"light selection", light->Selection, "e0483b/71"},  // 255 × 0.28 + 0.5, truncated
      {"light surface", light->Surface, "f0f0f0/255"},
      {"light surface hover", light->SurfaceHover, "ebebeb/255"},
      {"light surface pressed", light->SurfacePressed, "e3e3e3/255"},
      {"dark background", dark->Background, "111113/255"},
      {"dark selection", dark->Selection, "f4664f/71"},
      {"dark surface", dark->Surface, "1c1c20/255"},
      {"dark surface hover", dark->SurfaceHover, "25252a/255"},
      {"dark surface pressed", dark->SurfacePressed, "2e2e34/255"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.got), c.want) << c.name;

  // States the intent first, which way each shade moves from the accent, so that a swapped black
  // and white is caught by direction as well as by value.
  EXPECT_GT(Lightness(dark->AccentHover), Lightness(dark->Accent));
  EXPECT_LT(Lightness(dark->AccentPressed), Lightness(dark->Accent));
  EXPECT_LT(Lightness(light->AccentHover), Lightness(light->Accent));
  EXPECT_LT(Lightness(light->AccentPressed), Lightness(light->AccentHover));
  // Recomputes each mix with the expected share. The short forms #000 and #fff name the same
  // colours as the six-digit ones in useAccent, so exact equality holds.
  EXPECT_EQ(light->AccentHover, light->Accent.MixOklab(vesk::style::Hex("#000"), 0.10f));
  EXPECT_EQ(light->AccentPressed, light->Accent.MixOklab(vesk::style::Hex("#000"), 0.20f));
  EXPECT_EQ(dark->AccentHover, dark->Accent.MixOklab(vesk::style::Hex("#fff"), 0.15f));
  EXPECT_EQ(dark->AccentPressed, dark->Accent.MixOklab(vesk::style::Hex("#000"), 0.15f));
}

// Feeds useAccent accents of different alpha to reach both ends of the scaling as well as the
// rounding in between.
TEST(AppThemes, SelectionAlphaOfTranslucentAccents) {
  struct Case {
    uint8_t alpha, want;
  };
  // 0 stays 0; 128 × 0.28 = 35.84 → 36; 1 → 0.28 + 0.5 → 0.
  const Case cases[] = {{0, 0}, {1, 0}, {128, 36}, {255, 71}};
  for (const Case& c : cases) {
    // A copy, so that changing the accent's alpha doesn't touch the palette shared by the whole
    // process.
    palette p = lightPalette();
    p.accent.A = c.alpha;
    vesk::ui::Theme t;
    useAccent(t, p);
    EXPECT_EQ(t.Selection.A, c.want) << int(c.alpha);
  }
}

// Passes no window, so only the context half of applyThemeMode runs and the framework's theme
// source plays no part.
TEST(ApplyThemeMode, ContextGetsOneThemeOrBoth) {
  struct Case {
    const char* mode;
    bool both;
    bool dark;
  };
  const Case cases[] = {{"light", false, false}, {"dark", false, true}, {"blue", false, true}, {"system", true, false}};
  for (const Case& c : cases) {
    // A new harness for each row, so that themes given to the context by an earlier mode can't
    // satisfy the checks of the next.
    AppHarness h;
    vesk::ui::Context ctx = h.context();
    applyThemeMode(&ctx, nullptr, c.mode);
    auto t = vesk::ui::ThemeOf(ctx);
    ASSERT_TRUE(t) << c.mode;
    EXPECT_EQ(t->Dark, c.dark) << c.mode;
    EXPECT_EQ(t->Radius, 9) << c.mode;
    // The engine's pair of themes is filled only for "system"; a pinned mode has to leave its
    // first slot empty.
    EXPECT_EQ(static_cast<bool>(h.engine().themes[0]), c.both) << c.mode;
    if (c.both) {
      // The context follows the system: a dark system picks the dark record.
      h.engine().applySystemTheme(true);
      EXPECT_TRUE(vesk::ui::ThemeOf(ctx)->Dark);
      EXPECT_EQ(vesk::ui::ThemeOf(ctx)->Surface, vesk::style::Hex("#1c1c20"));
    }
  }
}

// Windows of the framework on the headless back end.
struct Windows {
  std::shared_ptr<vesk::Window> main, player;
  // Borrowed pointers into the back end's window list, used to see what reached the native side.
  // They are not deleted here.
  vesk::platform::headless::HeadlessWindow *native_main = nullptr, *native_player = nullptr;
  Windows() {
    vesk::WindowOptions o;
    o.Hidden = true;
    main = vesk::NewWindow(o);
    player = vesk::NewWindow(o);
    // The lambda fills members through references and they are used soon after, so this relies on
    // onMain returning only once the lambda has run.
    vesk::onMain([&] {
      auto& b = dynamic_cast<vesk::platform::headless::Backend&>(vesk::backend());
      // The windows just made are the last two in the list, main before player, so the lookup
      // works even when older windows are still listed. Creating another window in between would
      // shift both.
      native_main = b.windows[b.windows.size() - 2];
      native_player = b.windows.back();
    });
  }
  ~Windows() {
    main->Destroy();
    player->Destroy();
  }
  // Copies the button theme and the background in one visit to the main loop, so the two values
  // belong to the same moment.
  std::pair<std::string, vesk::platform::Color> Read(vesk::platform::headless::HeadlessWindow* w) {
    std::pair<std::string, vesk::platform::Color> r;
    vesk::onMain([&] { r = {w->buttons_theme, w->background()}; });
    return r;
  }
};

// Changes only what the back end reports. A context doesn't follow from this alone, which is why
// ToggleTable also calls applySystemTheme.
void SetSystemDark(bool dark) {
  vesk::onMain([dark] { dynamic_cast<vesk::platform::headless::Backend&>(vesk::backend()).dark = dark; });
}

TEST(AppThemeMode, SetAppliesToMainWindowAndContextButThePlayerStaysDark) {
  AppHarness h(AppHarness::Options{.config_json = R"({"theme": "dark"})"});
  App& a = h.app();
  Windows w;
  // Both windows are attached before the first mode change, because SetThemeMode picks them up
  // from the App each time it runs.
  a.AttachWindow(w.main);
  a.setPlayerWindow(w.player, std::nullopt);
  EXPECT_EQ(a.WindowBackgroundColor(), "#17171a");
  EXPECT_EQ(w.Read(w.native_main).first, "dark");

  a.SetThemeMode("light");
  EXPECT_EQ(a.themeMode.Peek(), "light");
  EXPECT_EQ(a.store->Snapshot().Theme, "light");
  EXPECT_EQ(vesk::Theme.Source(), "light");
  EXPECT_EQ(w.Read(w.native_main).first, "light");
  // The window's #f1f1f3 text has been parsed into channels by now, so this checks the whole way
  // from the mode to the native background.
  EXPECT_EQ(w.Read(w.native_main).second, (vesk::platform::Color{0xf1, 0xf1, 0xf3, 255}));
  EXPECT_EQ(w.Read(w.native_player).first, "dark");
  EXPECT_FALSE(vesk::ui::ThemeOf(h.context())->Dark);
  EXPECT_EQ(a.WindowBackgroundColor(), "#f1f1f3");

  // Fixes the system to light, so this step doesn't depend on a value left by another test.
  SetSystemDark(false);
  a.SetThemeMode("system");
  EXPECT_EQ(vesk::Theme.Source(), "system");
  EXPECT_EQ(w.Read(w.native_main).first, "system");
  EXPECT_EQ(w.Read(w.native_player).first, "dark");
  // Both slots are filled, which shows that the App passed on the pair and not one pinned theme.
  EXPECT_TRUE(h.engine().themes[0] && h.engine().themes[1]);
  EXPECT_EQ(a.WindowBackgroundColor(), "light-dark(#f1f1f3, #17171a)");

  a.SetThemeMode("dark");
  EXPECT_EQ(w.Read(w.native_main).second, (vesk::platform::Color{0x17, 0x17, 0x1a, 255}));
  // Locals are destroyed in reverse order, so w destroys its windows while h still exists. The
  // player is detached and the App closed before that happens.
  a.setPlayerWindow(nullptr, std::nullopt);
  a.Close();
}

TEST(AppThemeMode, SyncOSThemeSetsTheSourceFromTheMode) {
  for (const char* mode : {"light", "system", "blue"}) {
    // Doubled braces come out of fmt as single ones, so "light" gives {"theme": "light"}.
    AppHarness h(AppHarness::Options{.config_json = fmt::format(R"({{"theme": "{}"}})", mode)});
    // No window is attached here, so the source can only come from the mode itself.
    h.app().SyncOSTheme();
    EXPECT_EQ(vesk::Theme.Source(), themeSourceForMode(mode)) << mode;
  }
}

// Toggling always lands on an explicit mode; from "system" it flips what the
// system shows now.
TEST(AppThemeMode, ToggleTable) {
  // main_context says whether the harness has a UI context, and system_dark is what the system
  // reports. Together they choose which source ToggleTheme asks in "system" mode.
  struct Case {
    const char* name;
    const char* mode;
    bool main_context;
    bool system_dark;
    const char* want;
  };
  // The explicit modes are paired with a system of the same look as the expected result, so a
  // toggle that asked the system instead of the mode would give the wrong answer.
  const Case cases[] = {
      {"dark", "dark", true, false, "light"},
      {"light", "light", true, true, "dark"},
      {"unknown counts as light", "blue", true, true, "dark"},
      {"system, context light", "system", true, false, "dark"},
      {"system, context dark", "system", true, true, "light"},
      {"system before the context, system light", "system", false, false, "dark"},
      {"system before the context, system dark", "system", false, true, "light"},
  };
  for (const Case& c : cases) {
    AppHarness::Options o;
    o.config_json = fmt::format(R"({{"theme": "{}"}})", c.mode);
    o.main_context = c.main_context;
    AppHarness h(o);
    App& a = h.app();
    a.themeMode.Set(c.mode);  // as stored, even when the settings repair it
    a.SyncOSTheme();          // as at start-up: the framework follows the mode
    SetSystemDark(c.system_dark);
    // With a context, ToggleTheme reads the theme that applySystemTheme selects here. Without one
    // it asks vesk::Theme, which is why SyncOSTheme has to run first.
    if (c.main_context) {
      vesk::ui::Context ctx = h.context();
      applyThemeMode(&ctx, nullptr, c.mode);
      h.engine().applySystemTheme(c.system_dark);
    }
    a.ToggleTheme();
    // The signal and the saved setting are checked separately, as SetThemeMode writes them in two
    // steps.
    EXPECT_EQ(a.themeMode.Peek(), c.want) << c.name;
    EXPECT_EQ(a.store->Snapshot().Theme, c.want) << c.name;
  }
  // The flag outlives this test, so it is put back to light for those that follow.
  SetSystemDark(false);
}

}  // namespace
}  // namespace orvan::app
