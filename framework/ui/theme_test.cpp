#include "framework/ui/theme.h"

#include <gtest/gtest.h>

#include "framework/ui/element.h"
#include "framework/ui/package.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

style::Color role(uint8_t token, uint8_t alpha = 255) {
  style::Color c;
  c.token = token;
  c.A = alpha;
  c.set = true;
  return c;
}

std::string hexOf(const style::Color& c) {
  return fmt::format("#{:02x}{:02x}{:02x}/{}", c.R, c.G, c.B, c.A);
}

TEST(Themes, TokenResolution) {
  auto light = LightTheme();
  auto dark = DarkTheme();
  struct Case {
    const Theme* t;
    style::Color in;
    std::string want;
  };
  const Case kCases[] = {
      {light.get(), style::Hex("#12345680"), "#123456/128"},
      {light.get(), role(8, 128), "#2563eb/128"},
      {light.get(), role(15, 128), "#2563eb/32"},
      {light.get(), role(18), hexOf(style::Hex("#d9d9de").Mix(style::Hex("#18181b"), 0.25f))},
      {light.get(), role(19), "#18181b/255"},
      {dark.get(), role(20), "#18181b/255"},
      {light.get(), role(25), "#000000/0"},
      {dark.get(), style::LightDark(style::Hex("#010101"), style::Hex("#020202")), "#020202/255"},
      {light.get(), style::LightDark(style::Hex("#010101"), style::Hex("#020202")), "#010101/255"},
  };
  for (size_t i = 0; i < std::size(kCases); i++) {
    EXPECT_EQ(hexOf(kCases[i].t->resolve(kCases[i].in)), kCases[i].want) << i;
  }
  // A cycle of tokens ends in the zero colour.
  Theme loop = *light;
  loop.Accent = role(9);
  loop.AccentHover = role(8);
  EXPECT_EQ(hexOf(loop.resolve(role(8))), "#000000/0");
}

// Roles 18 to 20 are made from other fields, so a theme whose fields name those
// roles again loops through them; the loop ends like any other cycle.
TEST(Themes, CyclesThroughDerivedRolesEnd) {
  const auto light = LightTheme();
  struct Case {
    const char* name;
    void (*edit)(Theme&);
    uint8_t resolved;
  };
  const Case kCases[] = {
      {"BorderStrong names role 18", [](Theme& t) { t.BorderStrong = role(18); }, 18},
      {"Inverse names role 19", [](Theme& t) { t.Inverse = role(19); }, 19},
      {"InverseText names role 20", [](Theme& t) { t.InverseText = role(20); }, 20},
      {"Inverse and InverseText name each other",
       [](Theme& t) {
         t.Inverse = role(20);
         t.InverseText = role(19);
       },
       19},
      {"a field reached through a light/dark pair",
       [](Theme& t) { t.Inverse = style::LightDark(role(19), role(1)); }, 19},
  };
  for (const auto& c : kCases) {
    Theme t = *light;
    c.edit(t);
    EXPECT_EQ(hexOf(t.resolve(role(c.resolved))), "#000000/0") << c.name;
  }
  // Border naming role 18 with no BorderStrong mixes at every turn of the loop:
  // it ends in a plain colour.
  Theme t = *light;
  t.Border = role(18);
  const style::Color got = t.resolve(role(5));
  EXPECT_EQ(got.Token(), 0);
  EXPECT_EQ(t.token(18).Token(), 0);
}

TEST(Themes, Derivations) {
  auto light = LightTheme();
  struct Accent {
    const char* in;
    const char* text;
  };
  const Accent kAccents[] = {{"#ffff00", "#18181b/255"}, {"#2563eb", "#ffffff/255"}};
  for (const auto& a : kAccents) {
    EXPECT_EQ(hexOf(light->WithAccent(style::Hex(a.in))->AccentText), a.text) << a.in;
  }
  EXPECT_EQ(light->WithAccent(style::Color{})->Accent, light->Accent);

  Preferences big;
  big.TextScale = 1.25f;
  EXPECT_EQ(light->WithPreferences(big)->FontSize, 17.5f);
  Preferences none;
  none.TextScale = 0;
  EXPECT_EQ(light->WithPreferences(none)->FontSize, 14);

  // Preferences never apply twice: following a followed theme starts from its
  // origin.
  Preferences contrast;
  contrast.HighContrast = true;
  contrast.Accent = style::Hex("#ff0000");
  auto once = light->WithPreferences(big)->WithPreferences(contrast);
  auto direct = light->WithPreferences(contrast);
  EXPECT_EQ(once->FontSize, direct->FontSize);
  EXPECT_EQ(once->Accent, direct->Accent);
  EXPECT_EQ(once->Border, direct->Border);
  EXPECT_EQ(once->TextMuted, direct->TextMuted);
  EXPECT_EQ(direct->Focus.A, 255);
}

TEST(Themes, InactiveWindowsDim) {
  testing::TestHost host;
  engine e{&host};
  e.mount([] {});
  SetTheme(e.ctx, LightTheme());
  e.setActive(false);
  EXPECT_EQ(hexOf(e.theme->resolve(e.theme->Accent)), "#71717a/255");
  EXPECT_EQ(e.theme->Selection.A, 64);
  EXPECT_FALSE(e.lit->Accent == e.theme->Accent);
  e.setActive(true);
  EXPECT_EQ(e.theme, e.lit);
  // A theme without an inactive accent is drawn unchanged.
  Theme plain = *LightTheme();
  plain.InactiveAccent = style::Color{};
  auto p = std::make_shared<const Theme>(plain);
  SetTheme(e.ctx, p);
  e.setActive(false);
  EXPECT_EQ(e.theme, p);
}

TEST(Themes, SystemAppearance) {
  testing::TestHost host;
  engine e{&host};
  e.systemDarkSet = true;
  e.systemDark = true;
  e.prefs.TextScale = 2;
  e.systemTheme();
  EXPECT_TRUE(e.theme->Dark);
  EXPECT_EQ(e.theme->FontSize, 28);
  // The derivation is cached while theme and preferences stay.
  auto first = e.theme;
  e.systemTheme();
  EXPECT_EQ(e.theme, first);
  // An explicit theme wins over the appearance.
  SetTheme(e.ctx, LightTheme());
  e.systemDark = false;
  e.systemTheme();
  EXPECT_EQ(e.theme->FontSize, 14);
}

}  // namespace
}  // namespace vesk::ui
