#include "framework/internal/windows/darkmenu.h"

#include <cstring>

#include <gtest/gtest.h>

namespace vesk::windows {
namespace {

TEST(MenuBarColors, ByBuildAndTheme) {
  EXPECT_EQ(menuBarColors(19045, true), (barColors{0x202020, 0x363636, 0x4D4D4D, 0xFFFFFF, 0x6D6D6D}));
  EXPECT_EQ(menuBarColors(22000, true), (barColors{0x202020, 0x2D2D2D, 0x333333, 0xFFFFFF, 0x6D6D6D}));
  EXPECT_EQ(menuBarColors(22000, false), (barColors{0xFFFFFF, 0xF0F0F0, 0xEAEAEA, 0x1A1A1A, 0x9F9F9F}));
}

TEST(DrawsMenuBar, Table) {
  barWindowState base;
  base.hasBar = true;
  base.build = 22000;
  auto with = [&](auto f) {
    auto s = base;
    f(s);
    return drawsMenuBar(s);
  };
  EXPECT_TRUE(drawsMenuBar(base));
  EXPECT_FALSE(with([](barWindowState& s) { s.build = 19045; }));
  EXPECT_TRUE(with([](barWindowState& s) { s.build = 19045, s.dark = true; }));
  EXPECT_FALSE(with([](barWindowState& s) { s.highContrast = true, s.dark = true; }));
  EXPECT_FALSE(with([](barWindowState& s) { s.hasBar = false; }));
  EXPECT_FALSE(with([](barWindowState& s) { s.frameless = true; }));
  EXPECT_FALSE(with([](barWindowState& s) { s.hiddenTitleBar = true; }));
  EXPECT_FALSE(with([](barWindowState& s) { s.fullScreen = true; }));
  EXPECT_FALSE(with([](barWindowState& s) { s.noRedirect = true; }));
  EXPECT_FALSE(with([](barWindowState& s) { s.autoHide = true; }));
  EXPECT_TRUE(with([](barWindowState& s) { s.autoHide = s.revealed = true; }));
  // A bar the system paints is still shown: a theme change must repaint it too.
  for (auto f : {+[](barWindowState& s) { s.build = 19045; }, +[](barWindowState& s) { s.highContrast = true; }}) {
    auto s = base;
    f(s);
    EXPECT_TRUE(menuBarShown(s));
  }
  for (auto f : {+[](barWindowState& s) { s.hasBar = false; }, +[](barWindowState& s) { s.frameless = true; },
                 +[](barWindowState& s) { s.autoHide = true; }}) {
    auto s = base;
    f(s);
    EXPECT_FALSE(menuBarShown(s));
  }
}

TEST(ThemeEntryPoints, FromBuild18362) {
  EXPECT_TRUE(themeEntryPointsExpected(10, 18362));
  EXPECT_FALSE(themeEntryPointsExpected(10, 18361));
  EXPECT_FALSE(themeEntryPointsExpected(6, 99999));
  EXPECT_TRUE(themeEntryPointsExpected(11, 0));
  EXPECT_EQ(preferredAppMode(true), 2);
  EXPECT_EQ(preferredAppMode(false), 3);
}

TEST(BarItem, ColoursByState) {
  const auto c = menuBarColors(22000, false);
  struct C {
    uint32_t state;
    uint32_t bg, text;
    uint32_t flags;
  };
  const C cases[] = {
      {0, c.background, c.text, 0x25},
      {0x1, c.pushed, c.text, 0x25},
      {0x40, c.hot, c.text, 0x25},
      {0x41, c.pushed, c.text, 0x25},
      // A disabled item never shows a highlight.
      {0x2 | 0x1, c.background, c.disabledText, 0x25},
      {0x4 | 0x40, c.background, c.disabledText, 0x25},
      {0x100, c.background, c.text, 0x100025},
  };
  for (const auto& k : cases) {
    const auto l = barItem(c, k.state);
    EXPECT_EQ(l.background, k.bg) << k.state;
    EXPECT_EQ(l.text, k.text) << k.state;
    EXPECT_EQ(l.drawFlags, k.flags) << k.state;
    EXPECT_EQ(l.highlighted, k.bg != c.background) << k.state;
  }
}

TEST(BarRecords, ReadAtTheirOffsetsAndIgnoreAddressZero) {
  alignas(8) unsigned char rec[96] = {};
  const uint32_t state = 0x41;
  const uint64_t hdc = 0x1234, menu = 0x5678;
  const int32_t rc[4] = {1, 2, 30, 40}, pos = 3;
  std::memcpy(rec + kBarItemState, &state, 4);
  std::memcpy(rec + kBarItemHdc, &hdc, 8);
  std::memcpy(rec + kBarItemRect, rc, 16);
  std::memcpy(rec + kBarItemMenu, &menu, 8);
  std::memcpy(rec + kBarItemPosition, &pos, 4);
  const auto r = readBarItem(reinterpret_cast<uintptr_t>(rec));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->itemState, 0x41u);
  EXPECT_EQ(r->hdc, 0x1234u);
  EXPECT_EQ(r->right, 30);
  EXPECT_EQ(r->bottom, 40);
  EXPECT_EQ(r->menu, 0x5678u);
  EXPECT_EQ(r->position, 3);
  std::memcpy(rec + kBarDrawHdc, &hdc, 8);
  EXPECT_EQ(readBarDraw(reinterpret_cast<uintptr_t>(rec))->hdc, 0x1234u);
  EXPECT_FALSE(readBarItem(0));
  EXPECT_FALSE(readBarDraw(0));
  EXPECT_FALSE(growBarItem(0, 96));

  alignas(8) unsigned char m[32] = {};
  const uint32_t w = 50, h = 20;
  std::memcpy(m + kBarMeasureWidth, &w, 4);
  std::memcpy(m + kBarMeasureHeight, &h, 4);
  ASSERT_TRUE(growBarItem(reinterpret_cast<uintptr_t>(m), 144));
  uint32_t w2, h2;
  std::memcpy(&w2, m + kBarMeasureWidth, 4);
  std::memcpy(&h2, m + kBarMeasureHeight, 4);
  EXPECT_EQ(w2, 62u);
  EXPECT_EQ(h2, 45u);
  uint32_t tall = 100, wide = 0;
  measureBarItem(wide, tall, 96);
  EXPECT_EQ(tall, 100u);
  EXPECT_EQ(wide, 8u);
}

}  // namespace
}  // namespace vesk::windows
