/*
 * Checks the glyph image helpers on tiny hand-made bitmaps whose results can be worked out on
 * paper. The cases cover the supersampling factor, the box filter with its crop and size limit,
 * the subpixel byte layout, layer compositing and the emoji decision. Size limits are tested on
 * both sides of the boundary, where an oversized result must come back as the empty bitmap. Most
 * tests loop over a table of cases and print the failing case's inputs.
 */
#include "framework/internal/text/glyphs.h"

#include <gtest/gtest.h>

namespace vesk::text {
namespace {

// The caller supplies as many bytes as the format needs: w × h for grey, or four per pixel when
// the test then sets the subpixel flag.
bitmap grey(int64_t left, int64_t top, int64_t w, int64_t h, std::vector<uint8_t> pix) {
  bitmap b;
  b.left = left;
  b.top = top;
  b.w = w;
  b.h = h;
  b.pix = std::move(pix);
  return b;
}

TEST(SupersampleFactor, OnlyWholePixelFontsAtRoundableSizes) {
  // Twice 11.3 is 22.6, which rounds to 23, so the glyph is drawn at 23 and shrunk by 11.3 / 23.
  EXPECT_FLOAT_EQ(supersampleFactor(11.3f, true), 11.3f / 23);
  EXPECT_FLOAT_EQ(supersampleFactor(11.3f, false), 1);
  EXPECT_FLOAT_EQ(supersampleFactor(0.2f, true), 1);  // Twice is 0.4, rounding to 0.
  EXPECT_FLOAT_EQ(supersampleFactor(0.25f, true), 0.25f);  // 0.5 rounds away to 1.
  // A NaN em must fall back to 1 and not spread into the factor.
  EXPECT_FLOAT_EQ(supersampleFactor(NAN, true), 1);
}

TEST(ScaleCoverage, BoxFilterAndCrop) {
  const bitmap b = grey(0, 0, 2, 2, {255, 255, 255, 255});
  EXPECT_EQ(scaleCoverage(b, 1).pix, b.pix);
  EXPECT_EQ(scaleCoverage(bitmap{}, 0.5f).w, 0);

  bitmap half = scaleCoverage(b, 0.5f);
  EXPECT_EQ(std::tie(half.left, half.top, half.w, half.h), std::tuple(0, 0, 1, 1));
  EXPECT_EQ(half.pix, std::vector<uint8_t>{255});

  // Shifted by one source pixel, the ink straddles two output pixels.
  bitmap shifted = scaleCoverage(grey(1, 0, 2, 2, {255, 255, 255, 255}), 0.5f);
  EXPECT_EQ(std::tie(shifted.left, shifted.w, shifted.h), std::tuple(0, 2, 1));
  // Source columns 1 and 2 land on 0.5 to 1.5, so each output pixel is half covered: 127.5,
  // rounded to 128.
  EXPECT_EQ(shifted.pix, (std::vector<uint8_t>{128, 128}));

  // Growing keeps coverage and crops the empty columns.
  bitmap up = scaleCoverage(grey(0, -1, 4, 1, {0, 0, 255, 100}), 2);
  // Ink sits in source columns 2 and 3, so doubling puts it in columns 4 to 7 and the crop moves
  // left from 0 to 4. The single row at -1 becomes the two rows -2 and -1.
  EXPECT_EQ(std::tie(up.left, up.top, up.w, up.h), std::tuple(4, -2, 4, 2));
  EXPECT_EQ(up.pix, (std::vector<uint8_t>{255, 255, 100, 100, 255, 255, 100, 100}));

  EXPECT_EQ(scaleCoverage(grey(0, 0, 2, 1, {0, 0}), 0.5f).w, 0);  // No ink.

  bitmap sub = grey(0, 0, 1, 1, {10, 20, 30, 20});
  sub.subpixel = true;
  bitmap s2 = scaleCoverage(sub, 2);
  EXPECT_TRUE(s2.subpixel);
  EXPECT_EQ(s2.w, 2);
  // Only the first output pixel is compared: its four channels must pass through growing unmixed.
  EXPECT_EQ(std::vector<uint8_t>(s2.pix.begin(), s2.pix.begin() + 4),
            (std::vector<uint8_t>{10, 20, 30, 20}));
  sub.color = true;
  // The colour flag is dropped by default, even though the source has it set.
  EXPECT_FALSE(scaleCoverage(sub, 2).color);
  EXPECT_TRUE(scaleCoverage(sub, 2, true).color);
}

TEST(ScaleCoverage, GrowingPastAnImageGivesNone) {
  // A colour bitmap strike far smaller than the em is grown to it; a strike
  // of a pixel or so at a large em must not make a giant image.
  struct Case {
    int64_t w, h;
    float s;
    int64_t want_w, want_h;
  } cases[] = {
      {4, 1, 1024, 4096, 1024},
      {4, 1, 1025, 0, 0},
      {1, 4, 1025, 0, 0},
      {1, 1, 2048, 2048, 2048},
      {200, 200, 30, 0, 0},
  };
  // The limit includes 4096 itself: 4 × 1024 is 4096 and passes, while 4 × 1025 is 4100 and gives
  // nothing. It holds for each side separately, as the 4 × 1 and 1 × 4 strikes show.
  for (const auto& c : cases) {
    const bitmap b = scaleCoverage(
        grey(0, 0, c.w, c.h, std::vector<uint8_t>(static_cast<size_t>(c.w * c.h), 255)), c.s);
    EXPECT_EQ(std::tie(b.w, b.h), std::tie(c.want_w, c.want_h)) << c.w << "x" << c.h << " " << c.s;
    EXPECT_EQ(b.pix.size(), static_cast<size_t>(b.w * b.h)) << c.w << "x" << c.h << " " << c.s;
  }
}

TEST(SubpixelPixels, LevelAndOrder) {
  const uint8_t rgb[] = {30, 60, 90, 200, 100, 0};
  struct Case {
    float level;
    bool bgr;
    std::vector<uint8_t> want;
  } cases[] = {
      {1, false, {30, 60, 90, 60, 200, 100, 0, 100}},
      {0, false, {60, 60, 60, 60, 100, 100, 100, 100}},
      {1, true, {90, 60, 30, 60, 0, 100, 200, 100}},
      {0.5f, true, {75, 60, 45, 60, 50, 100, 150, 100}},
      {7, false, {30, 60, 90, 60, 200, 100, 0, 100}},  // Limited to 1.
  };
  // At level 0.5 with blue first, 30, 60, 90 has the mean 60, is swapped to 90, 60, 30 and moves
  // halfway to the mean: 75, 60, 45, then 60 itself.
  for (const auto& c : cases) {
    std::vector<uint8_t> out(8);
    subpixelPixels(rgb, 2, c.bgr, c.level, out.data());
    EXPECT_EQ(out, c.want) << c.level << " " << c.bgr;
  }
}

TEST(CompositeLayers, SourceOverInPremultipliedColour) {
  EXPECT_EQ(compositeLayers({}).w, 0);
  std::vector<layer> layers = {
      {0, 0, 2, 1, {255, 128}, {1, 0, 0, 1}},
      {1, 0, 3, 1, {128, 255}, {0, 0, 0, 1}},
  };
  bitmap b = compositeLayers(layers);
  EXPECT_TRUE(b.color);
  // The canvas spans the union, columns 0 to 2. In the middle pixel, red leaves 128 in both red
  // and alpha; black at 128 keeps 127/255 of that, about 64, and alpha becomes 128 + 64 = 192.
  EXPECT_EQ(std::tie(b.left, b.top, b.w, b.h), std::tuple(0, 0, 3, 1));
  // Pixel 1: red at about half, then black at about half over it.
  EXPECT_EQ(b.pix, (std::vector<uint8_t>{255, 0, 0, 255, 64, 0, 0, 192, 0, 0, 0, 255}));
}

TEST(CompositeLayers, LayersSpreadWiderThanAnImageGiveNone) {
  // A font's layers may lie anywhere: two dots far apart would otherwise ask
  // for their whole union, gigabytes at large sizes.
  const int64_t far = kMaxGlyphSide;
  struct Case {
    int64_t left, top;
    bool none;
  } cases[] = {
      {far - 1, 0, false},
      {far, 0, true},
      {0, far, true},
      {-far, -far, true},
  };
  // The first dot covers column 0, so a second at 4095 makes a union 4096 wide, which still fits,
  // and one at 4096 makes it 4097. At -4096 the union also measures 4097.
  for (const auto& c : cases) {
    std::vector<layer> layers = {
        {0, 0, 1, 1, {255}, {1, 0, 0, 1}},
        {c.left, c.top, c.left + 1, c.top + 1, {255}, {0, 0, 1, 1}},
    };
    const bitmap b = compositeLayers(layers);
    EXPECT_EQ(b.w == 0 && b.h == 0 && b.pix.empty(), c.none) << c.left << " " << c.top;
  }
}

TEST(EmojiCluster, SelectorsRegionalIndicatorsAndWideCharacters) {
  struct Case {
    std::u16string cluster;
    bool want;
  } cases[] = {
      {u"\u2764", false},       {u"\u2764\ufe0f", true},  {u"\U0001F600", true},
      {u"\U0001F600\ufe0e", false},                       {u"\U0001F1EB\U0001F1F7", true},
      {u"A", false},            {u"\u4e00", true},        {std::u16string(1, 0xD83D), false},
      {std::u16string(1, 0xDE00), false},                 {u"", false},
      {u"a\ufe0e\ufe0f", false},
  };
  // The last case holds both selectors, and the first one, text, wins. A lone surrogate half is no
  // wide character, so it must give false.
  for (const auto& c : cases) {
    EXPECT_EQ(emojiCluster(c.cluster), c.want) << static_cast<int>(c.cluster.empty() ? 0 : c.cluster[0]);
  }
}

}  // namespace
}  // namespace vesk::text
