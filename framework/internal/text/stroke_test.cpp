/*
 * Checks outlines against values worked out by hand, then the path through System::GlyphBitmap
 * with a test engine whose glyphs are boxes. The first tests call strokeBitmap and coverageOf
 * directly on small uniform or hand-filled bitmaps. The later ones look at the size, the placement
 * and the arguments that reach the engine.
 */
#include "framework/internal/text/stroke.h"

#include <gtest/gtest.h>

#include <limits>

#include "framework/internal/text/raster_testutil.h"

namespace vesk::text {
namespace {

bitmap grey(int64_t w, int64_t h, uint8_t v, int64_t left = 0, int64_t top = 0) {
  bitmap b;
  b.w = w;
  b.h = h;
  b.left = left;
  b.top = top;
  b.pix.assign(static_cast<size_t>(w * h), v);
  return b;
}

// With r = 1 the border is ceil(1) + 1 = 2 pixels on each side, so 1 × 1 becomes 5 × 5, left goes
// from 3 to 1 and top from −7 to −9.
TEST(StrokeBitmap, OnePixelAndAUnitRadius) {
  const bitmap out = strokeBitmap(grey(1, 1, 255, 3, -7), 1);
  ASSERT_EQ(out.w, 5);
  ASSERT_EQ(out.h, 5);
  EXPECT_EQ(out.left, 1);
  EXPECT_EQ(out.top, -9);
  EXPECT_FALSE(out.color || out.subpixel);
  // Thinner than the stroke, the pixel is covered entirely along with its
  // direct neighbours; the diagonals get 2 − √2.
  const uint8_t want[5][5] = {
      {0, 0, 0, 0, 0},         {0, 149, 255, 149, 0}, {0, 255, 255, 255, 0},
      {0, 149, 255, 149, 0},   {0, 0, 0, 0, 0},
  };
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(out.pix[static_cast<size_t>(y * 5 + x)], want[y][x]) << x << "," << y;
}

TEST(StrokeBitmap, ABandCentredOnTheEdge) {
  // A solid 20 × 20 square, r = 2: covered within 2 pixels of its edge on
  // either side, empty deep inside and far outside.
  const bitmap out = strokeBitmap(grey(20, 20, 255), 2);
  ASSERT_EQ(out.w, 26);
  ASSERT_EQ(out.h, 26);
  // Takes coordinates of the source square; the 3 is the border for r = 2, so −3 is the first
  // column of the output.
  auto at = [&](int64_t x, int64_t y) { return out.pix[static_cast<size_t>((y + 3) * out.w + x + 3)]; };
  EXPECT_EQ(at(10, 10), 0);   // Centre of the square.
  EXPECT_EQ(at(0, 10), 255);  // Its edge pixels.
  // The nearest empty pixel is at −1, a distance of 2, so the grown background gives 1 + 2 − 2 = 1
  // and the pixel is full.
  EXPECT_EQ(at(1, 10), 255);
  EXPECT_EQ(at(-1, 10), 255);
  // Three pixels from the square the grown glyph gives 1 + 2 − 3 = 0.
  EXPECT_EQ(at(-3, 10), 0);
  EXPECT_EQ(at(5, 10), 0);
  // Symmetric left to right and top to bottom.
  for (int64_t y = 0; y < out.h; ++y)
    for (int64_t x = 0; x < out.w; ++x) {
      ASSERT_EQ(out.pix[static_cast<size_t>(y * out.w + x)],
                out.pix[static_cast<size_t>(y * out.w + out.w - 1 - x)]);
      ASSERT_EQ(out.pix[static_cast<size_t>(y * out.w + x)],
                out.pix[static_cast<size_t>((out.h - 1 - y) * out.w + x)]);
    }
}

// The same coverage is stored in three layouts, and the outlines must match byte for byte.
TEST(StrokeBitmap, ColourAndSubpixelFollowTheirCoverage) {
  bitmap plain = grey(3, 2, 0);
  plain.pix = {0, 90, 255, 30, 0, 200};
  bitmap color = grey(3, 2, 0);
  color.color = true;
  color.pix.clear();
  bitmap sub = color;
  sub.color = false;
  sub.subpixel = true;
  for (uint8_t v : plain.pix) {
    color.pix.insert(color.pix.end(), {17, 250, 3, v});  // Alpha last.
    // The greatest of the first three bytes is v; the fourth, 77, would show up in the result if
    // it were read.
    sub.pix.insert(sub.pix.end(), {static_cast<uint8_t>(v / 2), v, static_cast<uint8_t>(v / 3), 77});
  }
  const bitmap want = strokeBitmap(plain, 1.5f);
  EXPECT_EQ(strokeBitmap(color, 1.5f).pix, want.pix);
  EXPECT_EQ(strokeBitmap(sub, 1.5f).pix, want.pix);
  EXPECT_EQ(coverageOf(color).pix, plain.pix);
  EXPECT_EQ(coverageOf(sub).pix, plain.pix);
}

// An empty result has width 0. The cases are an empty bitmap, too little storage, a zero radius
// and a NaN radius.
TEST(StrokeBitmap, NothingToOutline) {
  EXPECT_EQ(strokeBitmap(bitmap{}, 1).w, 0);
  bitmap short_pix = grey(4, 4, 255);
  // One byte short of the 16 that 4 × 4 pixels need.
  short_pix.pix.resize(15);
  EXPECT_EQ(strokeBitmap(short_pix, 1).w, 0);
  EXPECT_EQ(strokeBitmap(grey(2, 2, 255), 0).w, 0);
  EXPECT_EQ(strokeBitmap(grey(2, 2, 255), std::numeric_limits<float>::quiet_NaN()).w, 0);
}

TEST(GlyphBitmap, Table) {
  struct Case {
    const char* name;
    uint32_t id;
    float scale, sub, stroke;
    int64_t w, h, left, top;
  };
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  // Stroke 2 means r = 1 and a border of 2, so 10 × 12 grows to 14 × 16. Stroke 300 is cut to 128,
  // so r = 64 and the border is 65: one pixel becomes 1 + 130 = 131 wide and left moves from 1 to
  // −64. A side of 2048 is the largest accepted, and 2049 gives an empty bitmap.
  const Case kCases[] = {
      {"filled", boxID(10, 12), 1, 0.25f, 0, 10, 12, 1, -12},
      {"stroke 2", boxID(10, 12), 1, 0, 2, 14, 16, -1, -14},
      {"stroke 300 as 128", boxID(1, 1), 1, 0, 300, 131, 131, -64, -66},
      {"stroke NaN fills", boxID(3, 3), 1, 0, kNaN, 3, 3, 1, -3},
      {"space", boxID(0, 0), 1, 0, 0, 0, 0, 0, 0},
      {"too wide", boxID(2049, 1), 1, 0, 0, 0, 0, 0, 0},
      {"too tall", boxID(1, 2049), 1, 0, 2, 0, 0, 0, 0},
      {"largest", boxID(2048, 1), 1, 0, 0, 2048, 1, 1, -1},
      {"NaN scale", boxID(3, 3), kNaN, 0, 0, 0, 0, 0, 0},
      {"zero scale", boxID(3, 3), 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    // A fresh system for each case, so no case sees state left by another.
    boxSystem b;
    auto f = b.font();
    const bitmap out = b.sys->GlyphBitmap(f.get(), c.id, c.scale, c.sub, c.stroke);
    EXPECT_EQ(out.w, c.w) << c.name;
    EXPECT_EQ(out.h, c.h) << c.name;
    EXPECT_EQ(out.left, c.left) << c.name;
    EXPECT_EQ(out.top, c.top) << c.name;
    EXPECT_EQ(out.pix.size(), static_cast<size_t>(c.w * c.h)) << c.name;
  }
  boxSystem b;
  EXPECT_EQ(b.sys->GlyphBitmap(nullptr, boxID(3, 3), 1, 0, 0).w, 0);
}

// The engine is switched to subpixel here, yet the request must still say no subpixel. A shaded
// font asks for shade 5 and a plain one for shade 0, while scale and offset arrive unchanged.
TEST(GlyphBitmap, AsksForTheStandaloneShadeWithoutSubpixel) {
  boxSystem b;
  b.eng->subpixelOn = true;
  b.sys->TextParams();
  auto plain = b.font(false);
  auto shaded = b.font(true);
  shaded->color = true;
  const bitmap one = b.sys->GlyphBitmap(plain.get(), boxID(2, 2), 1.5f, 0.5f, 0);
  const bitmap two = b.sys->GlyphBitmap(shaded.get(), boxID(2, 2), 1, 0, 0);
  ASSERT_EQ(b.eng->calls.size(), 2u);
  EXPECT_EQ(b.eng->calls[0].shade, 0);
  EXPECT_EQ(b.eng->calls[1].shade, 5);
  EXPECT_FALSE(b.eng->calls[0].subpixel);
  EXPECT_FLOAT_EQ(b.eng->calls[0].scale, 1.5f);
  EXPECT_FLOAT_EQ(b.eng->calls[0].offset, 0.5f);
  // A colour glyph comes back as its alpha, one byte per pixel.
  EXPECT_FALSE(two.color);
  // Four pixels of one byte each, where the colour form would have held sixteen bytes.
  EXPECT_EQ(two.pix, std::vector<uint8_t>(4, 200));
  EXPECT_TRUE(b.sys->rasterForTesting().glyphs.empty()) << "the atlases stay out of it";
  EXPECT_EQ(b.sys->MaskAtlas()->Version(), 0u);
}

}  // namespace
}  // namespace vesk::text
