/*
 * Checks the menu palette, metrics, pixel arithmetic and item composition against exact numbers,
 * without a window or a device context. The pixel functions run on small arrays, and the
 * composition runs on fakeCanvas, which keeps its bitmaps in vectors and counts what is made and
 * freed. Most expected values are worked out by hand at 96 DPI, where one unit is one pixel.
 */
#include "framework/internal/windows/menudraw.h"

#include <gtest/gtest.h>

namespace vesk::windows {
namespace {

TEST(MenuPalette, ThemesAndHighContrast) {
  // Five different values, so that each palette field shows which system colour it was taken from.
  const systemColors sys{1, 2, 3, 4, 5};
  const auto dark = menuPalette(false, true, sys);
  EXPECT_EQ(dark.back, 0x2C2C2Cu);
  EXPECT_EQ(dark.hot, 0x383838u);
  EXPECT_EQ(dark.veil, (tint{0x2C2C2C, 0.85}));
  EXPECT_DOUBLE_EQ(dark.hotTint.alpha, 15.0 / 255);
  const auto light = menuPalette(false, false, sys);
  EXPECT_EQ(light.accelText, 0x5F5F5Fu);
  EXPECT_EQ(light.lineTint, (tint{0, 15.0 / 255}));
  // Dark is on as well here, which shows that high contrast takes precedence.
  const auto hc = menuPalette(true, true, sys);
  EXPECT_EQ(hc.back, 1u);
  EXPECT_EQ(hc.hot, 2u);
  EXPECT_EQ(hc.text, 3u);
  EXPECT_EQ(hc.hotText, 4u);
  EXPECT_EQ(hc.accelText, 3u);
  EXPECT_EQ(hc.disabledText, 5u);
  EXPECT_EQ(hc.border, 0xFFFFFFFFu);
  EXPECT_EQ(hc.veil, (tint{0, 0}));
}

TEST(MenuFonts, Heights) {
  EXPECT_EQ(menuFontHeights(-scaled(96, 12), 96), (fontHeights{-14, -12, -12}));
  EXPECT_EQ(menuFontHeights(-18, 144), (fontHeights{-21, -18, -18}));
  EXPECT_EQ(roundScaled(-15, 14), -18);  // -17.5 rounds away from zero
  EXPECT_EQ(scaled(144, 12), 18);
  // 2 × 120 / 96 is 2.5, and the +48 in scaled rounds it up to 3.
  EXPECT_EQ(scaled(120, 2), 3);
}

TEST(MeasureLook, SizesAt96) {
  struct C {
    bool separator, first, last;
    itemSize want;
  };
  // An item is 32 high and a separator 9, plus 2 for each of first and last. The width 30 + 40 is
  // the two margins and the label.
  const C cases[] = {
      {false, false, false, {30 + 40, 32}},
      {false, true, false, {70, 34}},
      {false, true, true, {70, 36}},
      {true, false, false, {0, 9}},
      {true, true, true, {0, 13}},
  };
  for (const auto& c : cases) {
    menuLook l;
    l.separator = c.separator;
    l.first = c.first;
    l.last = c.last;
    const auto w = itemWidth(l, 96, {40, 0, false});
    // itemWidth supplies what the text needs; with no known extra, measureLook passes it through,
    // except for a separator, which asks for 0.
    EXPECT_EQ(measureLook(l, 96, w, std::nullopt), c.want);
    EXPECT_EQ(l.dpi, 96);
    EXPECT_EQ(l.width, c.want.width);
  }
  menuLook full;
  full.column = full.icons = full.submenu = true;
  // In order: margins, label, check column, icon column, shortcut, its gap and the submenu arrow.
  EXPECT_EQ(itemWidth(full, 96, {40, 20, true}), 30 + 40 + 28 + 28 + 20 + 24 + 36);
  menuLook narrow;
  EXPECT_EQ(measureLook(narrow, 96, 10, 20).width, 0);  // never below 0
}

// Windows adds its own width to what an item asks for; learnt per DPI, only shrinking.
TEST(LearnExtra, FromTheWidestItemOfOneDPI) {
  auto look = [](menuHandle menu, int32_t width, int64_t dpi) {
    menuLook l;
    l.menu = menu;
    l.width = width;
    l.dpi = dpi;
    return l;
  };
  std::map<uintptr_t, menuLook> looks;
  looks[1] = look(7, 100, 96);
  looks[2] = look(7, 80, 96);
  // Belongs to another menu and another DPI; were it not skipped, it would stop the learning for
  // menu 7.
  looks[3] = look(8, 500, 144);
  std::map<int64_t, int32_t> extra;
  // 120 drawn less the widest 100 gives 20; the 80 plays no part.
  learnExtra(extra, looks, 7, 96, 120);
  EXPECT_EQ(extra.at(96), 20);
  learnExtra(extra, looks, 7, 96, 130);
  EXPECT_EQ(extra.at(96), 20);  // a larger gap teaches nothing
  learnExtra(extra, looks, 7, 96, 90);
  EXPECT_EQ(extra.at(96), 20);  // a negative one neither
  // 110 - 100 = 10 is smaller than the stored 20 and replaces it.
  learnExtra(extra, looks, 7, 96, 110);
  EXPECT_EQ(extra.at(96), 10);
  // From here menu 7 has looks of two DPIs. The next call would otherwise learn 100 - 100 = 0, so
  // the unchanged 10 proves that it stopped early.
  looks[4] = look(7, 10, 144);
  learnExtra(extra, looks, 7, 96, 100);
  EXPECT_EQ(extra.at(96), 10);  // mixed DPIs teach nothing
  EXPECT_FALSE(extra.contains(144));
  menuLook l;
  EXPECT_EQ(measureLook(l, 96, 100, extra.at(96)).width, 90);
}

TEST(Pixels, Blend) {
  EXPECT_EQ(blend(0xFFFFFF, 0x000000, 0.5), 0x808080u);  // 127.5 rounds up
  EXPECT_EQ(blend(0x102030, 0x405060, 0), 0x405060u);
  EXPECT_EQ(blend(0x102030, 0x405060, 1), 0x102030u);
  // The COLORREF holds blue 0x33 in its highest colour byte, and the result holds it in the
  // lowest.
  EXPECT_EQ(rgbOf(0x00332211), 0x112233u);
}

TEST(Pixels, Unblend) {
  // Black over black and white over white means that nothing was painted, hence alpha 0. The next
  // case looks the same over both and is therefore opaque.
  EXPECT_EQ(unblend(0xFF000000, 0xFFFFFFFF), 0x00000000u);
  EXPECT_EQ(unblend(0x404040, 0x404040), 0xFF404040u);
  // Half coverage of black: a = 128, premultiplied channels stay below it.
  EXPECT_EQ(unblend(0x000000, 0x7F7F7F), 0x80000000u);
  // White darker than black (impossible from GDI) is clamped, not wrapped.
  EXPECT_EQ(unblend(0xFFFFFF, 0x000000) >> 24, 0xFFu);
}

TEST(Pixels, RoundedCoverage) {
  const double l = 0, t = 0, r = 20, b = 10, rad = 4;
  // Rows 4.5 and 5.5 lie between the corner arcs, so even the outermost pixel centre, 3.5 from the
  // inset rectangle, is fully covered.
  for (double y = 4.5; y < 6; ++y)
    for (double x = 0.5; x < 20; ++x) EXPECT_EQ(roundedCoverage(l, t, r, b, x, y, rad), 1.0) << x << "," << y;
  // The corner pixel is 4.95 from the arc's centre at (4, 4), and 4 - 4.95 + 0.5 is below 0.
  EXPECT_EQ(roundedCoverage(l, t, r, b, 0.5, 0.5, rad), 0.0);
  // About 3.54 from the same centre, which gives roughly 0.96: on the arc, neither full nor empty.
  const double arc = roundedCoverage(l, t, r, b, 1.5, 1.5, rad);
  EXPECT_GT(arc, 0.0);
  EXPECT_LT(arc, 1.0);
}

TEST(Pixels, WashRectClipsToTheBitmap) {
  std::vector<uint32_t> px(4 * 3, 0xFF000000);
  // The rectangle overhangs the 4 × 3 bitmap on three sides and starts at row 1, so the first four
  // pixels must keep their value. The others lose their alpha byte.
  washRect(px, 4, -2, 1, 99, 99, 0x0000FF, 1.0);
  EXPECT_EQ(px[0], 0xFF000000u);
  for (size_t i = 4; i < px.size(); ++i) EXPECT_EQ(px[i], 0xFF0000u) << i;
  washRect(px, 0, 0, 0, 1, 1, 0, 1);  // no stride, no work
}

TEST(Pixels, TintPixelIsPremultiplied) {
  EXPECT_EQ(tintPixel(0x2C2C2C, 0.85), 0xD9252525u);
  // An alpha beyond 0 to 1 is clamped: 2.0 acts as 1 and -1 as 0.
  EXPECT_EQ(tintPixel(0xFF, 2.0), 0xFFFF0000u);
  EXPECT_EQ(tintPixel(0xFF, -1), 0u);
}

// Pixel arrays standing in for GDI bitmaps; the content "draws" text by writing
// pixels with alpha 0, as GDI does.
struct fakeCanvas : itemCanvas {
  // |fail_at| names the slot whose bitmap cannot be made; -1 matches none.
  fakeCanvas(int64_t w, int64_t h, int fail_at = -1) : w(w), h(h), failAt(fail_at) {}
  std::span<uint32_t> make(int slot) override {
    if (slot == failAt) return {};
    // Starts with a filler instead of zeros, so that a pixel which no layer filled would show in
    // the result.
    live[slot] = std::vector<uint32_t>(static_cast<size_t>(w * h), 0x12345678);
    ++made;
    // The span points into the map's vector. A std::map leaves its elements in place when others
    // are added or erased, so the spans of several slots stay usable together.
    return live[slot];
  }
  void flush() override {}
  void content(int slot) override {
    contentSlot = slot;
    live[slot][0] = 0x00ABCDEF;
  }
  // Copies the pixels, because the slot is freed straight afterwards.
  void copyOut(int slot) override { out = live[slot]; }
  void free(int slot) override {
    live.erase(slot);
    ++freed;
  }
  int64_t w, h;
  int failAt;
  std::map<int, std::vector<uint32_t>> live;
  std::vector<uint32_t> out;
  int made = 0, freed = 0, contentSlot = -1;
};

TEST(PaintItem, PlainLayer) {
  fakeCanvas c(8, 4);
  itemPaint s;
  s.base = 0x0000FF;  // red as COLORREF
  s.highlight = 0x00FF00;
  s.radius = 1;
  // Covers columns 2 to 5 of rows 1 and 2; right and bottom are exclusive.
  s.hot = rect32{2, 1, 6, 3};
  paintItemPixels(c, 8, 4, s);
  ASSERT_EQ(c.out.size(), 32u);
  EXPECT_EQ(c.out[0], 0x00ABCDEFu);
  EXPECT_EQ(c.out[1], 0x00FF0000u);  // not opaque: GDI's own pixels
  // The pixel centre (3.5, 1.5) is 0.5 from the inset rectangle, so its coverage is 1 - 0.5 + 0.5
  // = 1 and the highlight is pure.
  EXPECT_EQ(c.out[1 * 8 + 3], 0x0000FF00u);
  // The corner pixel is about 0.71 from the arc's centre and gets only part of the highlight.
  EXPECT_EQ(c.out[1 * 8 + 2], blend(0x00FF00, 0xFF0000, roundedCoverage(2, 1, 6, 3, 2.5, 1.5, 1)));
  EXPECT_EQ(c.out[3 * 8 + 2], 0x00FF0000u);
  EXPECT_EQ(c.made, c.freed);
}

TEST(PaintItem, GlassComposition) {
  fakeCanvas c(2, 1);
  itemPaint s;
  s.glass = true;
  s.glassColor = 0x808080;
  s.glassAlpha = 0.5;
  paintItemPixels(c, 2, 1, s);
  ASSERT_EQ(c.out.size(), 2u);
  EXPECT_EQ(c.contentSlot, 2);
  // The content's pixel is copied opaque; the other is the veil unblended.
  EXPECT_EQ(c.out[0], 0xFFABCDEFu);
  EXPECT_EQ(c.out[1], unblend(blend(0x808080, 0, 0.5), blend(0x808080, 0xFFFFFF, 0.5)));
  // The veil gives 64 over black and 192 over white, so the alpha is 255 - 128 = 127.
  EXPECT_EQ(c.out[1] >> 24, 0x7Fu);
  EXPECT_EQ(c.made, 3);
  EXPECT_EQ(c.freed, 3);
}

TEST(PaintItem, FailedBitmapsStopAndFreeWhatWasMade) {
  // Slot 0 fails before anything exists, slot 1 with one bitmap alive, and slot 2 after slot 1 was
  // already freed.
  for (int fail : {0, 1, 2}) {
    fakeCanvas c(2, 2, fail);
    itemPaint s;
    s.glass = true;
    paintItemPixels(c, 2, 2, s);
    EXPECT_TRUE(c.out.empty()) << fail;
    EXPECT_TRUE(c.live.empty()) << fail;
  }
  fakeCanvas empty(0, 3);
  paintItemPixels(empty, 0, 3, {});
  EXPECT_EQ(empty.made, 0);
}

TEST(ContentColors, SelectionDisabledAndHighContrast) {
  const auto p = menuPalette(false, false, {});
  EXPECT_EQ(contentColors(p, false, false, false), (itemColors{p.text, p.accelText}));
  // Outside high contrast a selected item changes only the colour of its label.
  EXPECT_EQ(contentColors(p, true, false, false), (itemColors{p.hotText, p.accelText}));
  EXPECT_EQ(contentColors(p, true, true, false), (itemColors{p.disabledText, p.disabledText}));
  const auto hc = menuPalette(true, false, {1, 2, 3, 4, 5});
  // 4 is highlightText: on the system's highlight colour the shortcut has to change together with
  // the label.
  EXPECT_EQ(contentColors(hc, true, false, true), (itemColors{4, 4}));
}

TEST(GlassAllowed, EveryConditionCounts) {
  glassInputs ok;
  ok.build = 22621;
  EXPECT_TRUE(glassAllowed(ok));
  // Changes one condition of an otherwise allowed set, so each refusal has a single cause.
  auto with = [&](auto f) {
    auto in = ok;
    f(in);
    return glassAllowed(in);
  };
  EXPECT_FALSE(with([](glassInputs& i) { i.build = 22620; }));
  EXPECT_FALSE(with([](glassInputs& i) { i.highContrast = true; }));
  EXPECT_FALSE(with([](glassInputs& i) { i.transparency = 0; }));
  EXPECT_TRUE(with([](glassInputs& i) { i.transparency = 1; }));
  EXPECT_FALSE(with([](glassInputs& i) { i.energySaver = true; }));
  EXPECT_FALSE(with([](glassInputs& i) { i.remote = true; }));
  EXPECT_FALSE(with([](glassInputs& i) { i.softwareAdapter = true; }));
  EXPECT_TRUE(softwareAdapter(std::nullopt, std::pair{0x1414u, 0u}));
  EXPECT_TRUE(softwareAdapter(1u, std::pair{0x10DEu, 2u}));
  // A forced mode of 2 outweighs both the vendor and the software flag.
  EXPECT_FALSE(softwareAdapter(2u, std::pair{0x1414u, 2u}));
  EXPECT_FALSE(softwareAdapter(std::nullopt, std::nullopt));
  EXPECT_FALSE(softwareAdapter(std::nullopt, std::pair{0x10DEu, 0u}));
}

}  // namespace
}  // namespace vesk::windows
