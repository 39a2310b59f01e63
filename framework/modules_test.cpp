#include "framework/modules.h"

#include <limits>

#include <gtest/gtest.h>

#include "framework/internal/platform/headless/headless.h"
#include "framework/main_loop.h"

namespace vesk {
namespace {

Display D(int64_t id, Rectangle b, bool primary = false) {
  Display d;
  d.ID = id;
  d.Bounds = b;
  d.Primary = primary;
  return d;
}

TEST(DisplayMatchingTest, LargestOverlapWinsAndTiesKeepTheEarlier) {
  const std::vector<Display> two = {D(1, {0, 0, 100, 100}), D(2, {100, 0, 100, 100})};
  struct Case {
    std::vector<Display> displays;
    Rectangle r;
    int64_t want;
  };
  const Case cases[] = {
      {two, {10, 10, 20, 20}, 1},
      {two, {150, 10, 20, 20}, 2},
      {two, {80, 0, 40, 10}, 1},     // half on each: the first
      {two, {90, 0, 40, 10}, 2},     // more on the second
      {two, {5000, 5000, 10, 10}, 1},  // off-screen: the first
      {{}, {0, 0, 10, 10}, 0},       // none: all zero
      // Edges past the 64-bit range still measure the overlap.
      {two, {50, 0, std::numeric_limits<int64_t>::max(), 10}, 2},
      {two, {std::numeric_limits<int64_t>::min(), 0, std::numeric_limits<int64_t>::max(), 10}, 1},
      {two, {120, 50, 10, std::numeric_limits<int64_t>::max()}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayMatching(c.displays, c.r).ID, c.want) << c.r.X << "," << c.r.Y;
  }
}

TEST(ThemePreferencesJSONTest, AccentDigitsAndRoundTrip) {
  struct Case {
    ThemeColor accent;
    const char* want_accent;
  };
  const Case cases[] = {
      {{0x12, 0xab, 0xff, 255}, "\"#12abff\""},
      {{0x12, 0xab, 0xff, 128}, "\"#12abff80\""},
      {{0x12, 0xab, 0xff, 0}, "null"},
  };
  for (const Case& c : cases) {
    ThemePreferences p;
    p.Accent = c.accent;
    p.ReduceMotion = true;
    p.TextScale = 1.25;
    EXPECT_EQ(ThemePreferencesJSON(p), std::string("{\"accent\":") + c.want_accent +
                                           ",\"reduceMotion\":true,\"reduceTransparency\":false,"
                                           "\"highContrast\":false,\"textScale\":1.25}");
  }
  auto parse_color = [](std::string_view s) -> Result<ThemeColor> {
    if (s == "#102030") return ThemeColor{0x10, 0x20, 0x30, 255};
    return Failf("vesk: invalid colour {}", s);
  };
  auto back = ParseThemePreferencesJSON(R"({"accent":"#102030","highContrast":true,"textScale":2})", parse_color);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Accent, (ThemeColor{0x10, 0x20, 0x30, 255}));
  EXPECT_TRUE(back->HighContrast);
  EXPECT_EQ(back->TextScale, 2);
  auto no_accent = ParseThemePreferencesJSON(R"({"accent":null})", parse_color);
  ASSERT_TRUE(no_accent);
  EXPECT_EQ(no_accent->Accent, ThemeColor{});
  auto bad_colour = ParseThemePreferencesJSON(R"({"accent":"teal"})", parse_color);
  ASSERT_FALSE(bad_colour);
  EXPECT_EQ(bad_colour.error().Message(), "vesk: invalid colour teal");
  EXPECT_FALSE(ParseThemePreferencesJSON("{\"accent\":", parse_color));
}

TEST(ThemeModuleTest, PreferencesAreCachedUntilTheSystemThemeChanges) {
  auto& headless = dynamic_cast<platform::headless::Backend&>(backend());
  headless.preferences.TextScale = 0;  // a theme that reports no text scale
  headless.preferences.HighContrast = true;
  int updates = 0;
  auto remove = Theme.OnUpdated([&] { updates++; });
  Theme.changed();
  ThemePreferences p = Theme.preferences();
  EXPECT_EQ(p.TextScale, 1);
  EXPECT_TRUE(p.HighContrast);
  headless.preferences.HighContrast = false;
  EXPECT_TRUE(Theme.preferences().HighContrast);  // still the cached value
  Theme.changed();
  EXPECT_FALSE(Theme.preferences().HighContrast);
  EXPECT_EQ(updates, 2);
  remove();
}

TEST(NetworkModuleTest, FiresOnlyOnChange) {
  NetworkModule net;
  std::vector<bool> seen;
  net.OnChanged([&](NetworkStatus s) { seen.push_back(s.Online); });
  net.changed(false, false);  // same as the start: nothing
  net.changed(true, false);
  net.changed(true, false);
  net.changed(false, false);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST(PowerModuleTest, NamesCompareExactly) {
  PowerModule power;
  std::vector<std::string> seen;
  power.suspend.add([&] { seen.push_back("suspend"); });
  power.resume.add([&] { seen.push_back("resume"); });
  power.lockScreen.add([&] { seen.push_back("lock"); });
  power.unlockScreen.add([&] { seen.push_back("unlock"); });
  for (const char* name : {"suspend", "Suspend", "resume", "lock-screen", "unlock-screen", "lock_screen", ""}) {
    power.event(name);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"suspend", "resume", "lock", "unlock"}));
}

TEST(GlobalShortcutModuleTest, RunsTheRegisteredClosureOnly) {
  GlobalShortcutModule shortcuts;
  int ran = 0;
  shortcuts.setHandler(7, [&] {
    ran++;
    shortcuts.setHandler(7, nullptr);  // no lock held while it runs
  });
  shortcuts.pressed(3);
  shortcuts.pressed(7);
  shortcuts.pressed(7);
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace vesk
