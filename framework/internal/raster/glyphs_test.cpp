/*
 * Draws small glyph and image ops into an in-memory band and checks the resulting bytes. The glyph
 * tests append glyphs to the band's scene and pass the matching op straight to the renderer, so a
 * mask or colour atlas has to be set on the scene before the draw. The image tests check the
 * direct copy path, the full image draw and the point samplers, and two of them rebuild the
 * expected picture pixel by pixel with sampleOp and blend. Colours go in red first, while band
 * pixels are read back blue first with premultiplied alpha.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "framework/internal/raster/raster_testutil.h"
#include "framework/internal/scene/atlas.h"

namespace vesk::raster {
namespace {

using testing::Band;
using testing::Px;

// A 1-byte atlas holding a 4 x 4 fully covered glyph at (0, 0).
std::shared_ptr<scene::Atlas> SquareMask() {
  auto a = std::make_shared<scene::Atlas>(1, 64, 64);
  std::vector<uint8_t> pix(16, 255);
  a->Put(0, 0, 4, 4, pix, 4);
  return a;
}

// Appends the glyphs to the scene's shared list and returns an op covering the half-open range
// [Start, End). The op is not put into the scene's op list; callers hand it to the renderer
// themselves. A second run on the same scene starts where the first ended.
scene::Op GlyphRun(scene::Scene& s, std::vector<scene::Glyph> gs) {
  scene::Op op;
  op.Kind = scene::kOpGlyphs;
  op.Start = static_cast<int32_t>(s.Glyphs.size());
  for (auto& g : gs) s.Glyphs.push_back(g);
  op.End = static_cast<int32_t>(s.Glyphs.size());
  return op;
}

// Size on the target equals size in the atlas (4 x 4), so the mask is drawn unscaled and a covered
// pixel shows the mask byte itself.
scene::Glyph MaskGlyph(float x, float y, scene::Color c) {
  scene::Glyph g;
  g.X = x;
  g.Y = y;
  g.W = g.UW = 4;
  g.H = g.VH = 4;
  g.Color = c;
  return g;
}

TEST(Glyphs, PositionsRoundHalfAwayFromZero) {
  struct Case {
    float x;
    int64_t first;  // First covered column.
  };
  // The two halves tell this rounding apart from others: half to even would give 2 and -2, and
  // half up would give -2 for the second. At -3 the glyph spans columns -3 to 0, so just column 0
  // is visible in the band.
  const Case cases[] = {{2.5f, 3}, {-2.5f, -3}, {2.4f, 2}, {0, 0}};
  for (const Case& c : cases) {
    Band b(12, 6);
    b.s.MaskAtlas = SquareMask();
    const scene::Op op = GlyphRun(b.s, {MaskGlyph(c.x, 1, {255, 255, 255, 255})});
    b.r.glyphs(op);
    for (int64_t x = 0; x < 12; x++) {
      const bool in = x >= c.first && x < c.first + 4;
      // Row 2 lies inside the glyph, which starts at row 1 and is four rows high, so alpha depends
      // on the column alone.
      EXPECT_EQ(b.at(x, 2)[3], in ? 255 : 0) << c.x << " col " << x;
    }
  }
}

// A glyph without a place draws nothing, rather than at column or row 0.
TEST(Glyphs, NaNPositionDrawsNothing) {
  const float nan = std::nanf("");
  struct Case {
    float x, y;
  };
  const Case cases[] = {{nan, 1}, {1, nan}, {nan, nan}};
  for (const Case& c : cases) {
    // Mask and colour glyphs come from different atlases, so both kinds are tried with each bad
    // position.
    for (bool colored : {false, true}) {
      Band b(12, 6);
      b.s.MaskAtlas = SquareMask();
      b.s.ColorAtlas = std::make_shared<scene::Atlas>(4, 64, 64);
      std::vector<uint8_t> rgba(4 * 16, 255);
      b.s.ColorAtlas->Put(0, 0, 4, 4, rgba, 16);
      scene::Glyph g = MaskGlyph(c.x, c.y, {255, 255, 255, 255});
      g.Colored = colored;
      b.r.glyphs(GlyphRun(b.s, {g}));
      for (int64_t y = 0; y < 6; y++) {
        for (int64_t x = 0; x < 12; x++) {
          ASSERT_EQ(b.at(x, y), (Px{0, 0, 0, 0})) << c.x << "," << c.y << " colored " << colored << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(Glyphs, ColourAndPaint) {
  Band b(12, 6);
  b.s.MaskAtlas = SquareMask();
  // Alpha 0 without a gradient draws nothing.
  scene::Op op = GlyphRun(b.s, {MaskGlyph(0, 0, {255, 0, 0, 0})});
  b.r.glyphs(op);
  EXPECT_EQ(b.at(1, 1), (Px{0, 0, 0, 0}));
  // With a gradient paint it takes the painter's colour.
  op.Paint = scene::kPaintLinear;
  // Both ends are the same green, so the expected pixel does not depend on where along the
  // gradient it falls. The glyph's own colour is red with alpha 0, which shows that the painter
  // replaces it altogether.
  op.Color = {0, 255, 0, 255};
  op.Color2 = {0, 255, 0, 255};
  op.Gradient = {0, 0, 10, 0};
  b.r.glyphs(op);
  EXPECT_EQ(b.at(1, 1), (Px{0, 255, 0, 255}));
  // A half-covered mask byte with no correction maps linearly.
  Band c(8, 8);
  auto a = std::make_shared<scene::Atlas>(1, 16, 16);
  // White at coverage 128 / 255 has to come out as 128 in all four premultiplied channels; a
  // contrast or gamma step would move it.
  std::vector<uint8_t> half(16, 128);
  a->Put(0, 0, 4, 4, half, 4);
  c.s.MaskAtlas = a;
  c.r.glyphs(GlyphRun(c.s, {MaskGlyph(0, 0, {255, 255, 255, 255})}));
  EXPECT_EQ(c.at(1, 1), (Px{128, 128, 128, 128}));
  // A thin glyph is corrected even with all text parameters 0.
  Band d(8, 8);
  d.s.MaskAtlas = a;
  scene::Glyph thin = MaskGlyph(0, 0, {255, 255, 255, 255});
  thin.Thin = true;
  d.r.glyphs(GlyphRun(d.s, {thin}));
  // Uses the same half-covered mask as above, which gives exactly 128 without Thin. The amount of
  // the correction is left open; it just has to darken the glyph's coverage upwards.
  EXPECT_GT(d.at(1, 1)[3], 128);
}

TEST(Image, CopyPathOnlyWhenAligned) {
  auto img = testing::SolidImage(8, 6, {255, 0, 0, 255});
  struct Case {
    const char* name;
    scene::Rect rect;
    scene::Rect src;
    float opacity;
    bool want;
  };
  // The result says whether the copy path dealt with the op. Whole-pixel position, equal source
  // and target size and no mirroring are needed for true. An op wholly outside the band also
  // counts as dealt with, although it has no pixels to write.
  const Case cases[] = {
      {"aligned", {10, 20, 8, 6}, {0, 0, 8, 6}, 1, true},
      {"half pixel", {10.5f, 20, 8, 6}, {0, 0, 8, 6}, 1, false},
      {"scaled source", {10, 20, 8, 6}, {0, 0, 7.5f, 6}, 1, false},
      {"mirrored", {10, 20, 8, 6}, {8, 0, -8, 6}, 1, false},
      {"outside the band", {500, 500, 8, 6}, {0, 0, 8, 6}, 1, true},
  };
  for (const Case& c : cases) {
    Band b(40, 40);
    scene::Op op;
    op.Kind = scene::kOpImage;
    op.Image = img;
    op.Rect = c.rect;
    op.Src = c.src;
    EXPECT_EQ(b.r.imagePixels(op, c.opacity), c.want) << c.name;
  }
  scene::Op tinted;
  tinted.Kind = scene::kOpImage;
  tinted.Image = img;
  tinted.Rect = {0, 0, 8, 6};
  tinted.Src = {0, 0, 8, 6};
  // Even a nearly invisible tint must refuse the copy, since copying cannot recolour pixels. An
  // all-zero colour, by contrast, means no tint.
  tinted.Color = {1, 1, 1, 1};
  Band b(40, 40);
  EXPECT_FALSE(b.r.imagePixels(tinted, 1));
}

TEST(Image, CopyBlendsTranslucentAndOpacity) {
  Band b(4, 1);
  b.fillAll({0, 0, 0, 255});
  // The pixel data is premultiplied: red 128 over black stays 128, where straight alpha would have
  // halved it to about 64. Alpha becomes 128 plus 255 * 127 / 255, which is 255.
  auto img = testing::SolidImage(2, 1, {128, 0, 0, 128});
  scene::Op op;
  op.Kind = scene::kOpImage;
  op.Image = img;
  op.Rect = {0, 0, 2, 1};
  op.Src = {0, 0, 2, 1};
  ASSERT_TRUE(b.r.imagePixels(op, 1));
  EXPECT_EQ(b.at(0, 0), (Px{0, 0, 128, 255}));  // Blended over black, never copied.
  Band c(4, 1);
  auto opaque = testing::SolidImage(2, 1, {255, 255, 255, 255});
  op.Image = opaque;
  // The band starts out transparent, so the result is the source scaled by the opacity: 255 * 0.5
  // = 127.5, stored as 128.
  ASSERT_TRUE(c.r.imagePixels(op, 0.5f));
  EXPECT_EQ(c.at(0, 0), (Px{128, 128, 128, 128}));
}

TEST(Image, TintGrayscaleAndMirror) {
  auto img = testing::SolidImage(4, 4, {255, 255, 255, 255});
  scene::Op op;
  op.Kind = scene::kOpImage;
  op.Image = img;
  op.Rect = {0, 0, 4, 4};
  op.Src = {0, 0, 4, 4};
  // The tint multiplies in premultiplied form: white times this colour leaves 128 / 255 in both
  // red and alpha, and nothing in green and blue.
  op.Color = {255, 0, 0, 128};
  const RGBA c = sampleOp(op, 2, 2, 1, 1);
  EXPECT_FLOAT_EQ(c[1], 0);
  EXPECT_FLOAT_EQ(c[2], 0);
  EXPECT_NEAR(c[0], 128 / 255.0f, 1e-6);
  EXPECT_NEAR(c[3], 128 / 255.0f, 1e-6);
  op.Color = {};
  EXPECT_FLOAT_EQ(sampleOp(op, 2, 2, 1, 1)[1], 1);
  // A mirrored draw shows the left column on the right.
  std::vector<uint8_t> pix = {255, 0, 0, 255, 0, 0, 255, 255};
  op.Image = scene::Image::Make(2, 1, std::move(pix));
  op.Rect = {0, 0, 2, 1};
  // A negative width walks the source backwards from x = 2. The centre of target column 0 samples
  // at 2 - 0.5 = 1.5, the blue texel, and column 1 samples at 0.5, the red one.
  op.Src = {2, 0, -2, 1};
  Band b(2, 1);
  b.r.image(op);
  EXPECT_EQ(b.at(0, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(b.at(1, 0), (Px{0, 0, 255, 255}));
  op.Src = {0, 0, 2, 1};
  op.Grayscale = true;
  const RGBA g = sampleOp(op, 0.5f, 0.5f, 1, 1);
  EXPECT_FLOAT_EQ(g[0], g[2]);
  // The sampled texel is pure red, so the grey value is the red luma weight alone.
  EXPECT_NEAR(g[0], 0.2126f, 1e-6);
}

// The column-cached sampler of plain images gives exactly the per-pixel
// sampleOp and blend results.
TEST(Image, PlainPathMatchesPerPixelSampling) {
  std::vector<uint8_t> pix;
  for (int i = 0; i < 7 * 5; i++) {
    // Every third texel is translucent, with alpha from 90 to 123. Taking the channels modulo
    // alpha keeps them below it, as premultiplied data requires: i = 3 gives alpha 93 and red 111
    // % 93 = 18.
    const uint8_t a = static_cast<uint8_t>(i % 3 ? 255 : 90 + i);
    pix.insert(pix.end(), {uint8_t(i * 37 % a), uint8_t(i * 11 % a), uint8_t(i * 5 % a), a});
  }
  scene::Op op;
  op.Kind = scene::kOpImage;
  op.Image = scene::Image::Make(7, 5, std::move(pix));
  // Fractional edges, fractional scale and two rounded corners bring partial coverage and uneven
  // sampling steps into the comparison.
  op.Rect = {1.3f, 2.7f, 23.1f, 17.9f};
  op.Src = {0.5f, 0.25f, 6, 4.5f};
  op.Radii = {4, 0, 6, 0};
  op.Opacity = 0.8f;
  Band got(28, 24), want(28, 24);
  for (int64_t i = 0; i < 28 * 24; i++) {
    for (int k = 0; k < 4; k++) {
      // Both bands start from the same varied background, so a wrong blend or a pixel touched
      // outside the shape shows up as a difference.
      got.img.Pix[4 * i + k] = want.img.Pix[4 * i + k] = static_cast<uint8_t>((i * 7 + k * 50) % 256 / 2);
    }
  }
  got.r.image(op);
  const shape sh = newShape(op.Rect, SignedRadii(op.Rect, op.Radii, false));
  const float sx = op.Src.W / op.Rect.W, sy = op.Src.H / op.Rect.H;
  for (int64_t y = 0; y < 24; y++) {
    for (int64_t x = 0; x < 28; x++) {
      const float cov = sh.coverage(x + 0.5f, y + 0.5f) * 0.8f;
      // Skipped pixels keep the background, and the drawn band has to leave them alone as well.
      if (!(cov > 0)) continue;
      const RGBA c = sampleOp(op, sx * (x + 0.5f - op.Rect.X) + op.Src.X,
                              (y + 0.5f - op.Rect.Y) * sy + op.Src.Y, sx, sy);
      blend(want.img.Pix + 4 * (y * 28 + x), cov, c);
    }
  }
  for (int64_t y = 0; y < 24; y++)
    for (int64_t x = 0; x < 28; x++) ASSERT_EQ(got.at(x, y), want.at(x, y)) << x << "," << y;
  // Opaque at full coverage: written without reading the target.
  Band opaque(8, 8);
  scene::Op o = op;
  o.Image = testing::SolidImage(2, 2, {10, 20, 30, 255});
  o.Rect = {0, 0, 8, 8};
  o.Src = {0, 0, 2, 2};
  o.Radii = {};
  // An opacity of 0 draws at full strength here, as the opaque pixel expected below shows.
  o.Opacity = 0;
  opaque.r.image(o);
  EXPECT_EQ(opaque.at(3, 3), (Px{30, 20, 10, 255}));
}

// A source rectangle reaching infinity samples at no number: the plain road
// draws what per-pixel sampling draws, which for an opaque picture is not a
// hole of transparent black.
TEST(Image, UnboundedSourceDrawsAsSampled) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto img = testing::SolidImage(2, 2, {10, 20, 30, 255});
  // The opaque mark matters: it is what could let a draw store samples directly instead of
  // blending them.
  ASSERT_TRUE(img->MarkOpaque());
  struct Case {
    const char* name;
    scene::Rect src;
  };
  const Case cases[] = {
      {"x not a number", {nan, 0, 2, 2}},
      {"x at minus infinity", {-kInf, 0, 2, 2}},
      {"infinitely wide", {0, 0, kInf, 2}},
      {"infinitely tall, mirrored", {0, 0, 2, -kInf}},
  };
  for (const Case& c : cases) {
    scene::Op op;
    op.Kind = scene::kOpImage;
    op.Image = img;
    op.Rect = {2, 2, 8, 8};
    op.Src = c.src;
    Band got(12, 12), want(12, 12);
    got.fillAll({0, 0, 255, 255});
    want.fillAll({0, 0, 255, 255});
    got.r.image(op);
    const float sx = op.Src.W / op.Rect.W, sy = op.Src.H / op.Rect.H;
    for (int64_t y = 2; y < 10; y++) {
      for (int64_t x = 2; x < 10; x++) {
        // The sampler gets the scale without its sign, because a mirrored source has a negative
        // one; the position keeps the sign.
        const RGBA col = sampleOp(op, sx * (x + 0.5f - op.Rect.X) + op.Src.X,
                                  (y + 0.5f - op.Rect.Y) * sy + op.Src.Y, std::fabs(sx), std::fabs(sy));
        blend(want.img.Pix + 4 * (y * 12 + x), 1, col);
      }
    }
    for (int64_t y = 0; y < 12; y++)
      for (int64_t x = 0; x < 12; x++) ASSERT_EQ(got.at(x, y), want.at(x, y)) << c.name << " at " << x << "," << y;
    // The red background must survive. Blending a transparent sample leaves it as it was, whereas
    // storing that sample as if it were opaque would write zeros.
    EXPECT_EQ(got.at(5, 5), (Px{0, 0, 255, 255})) << c.name;
  }
}

TEST(Image, PixelatedEdgeRampsOverOnePixel) {
  std::vector<uint8_t> pix = {0, 0, 0, 255, 255, 255, 255, 255};
  scene::Op op;
  op.Kind = scene::kOpImage;
  op.Image = scene::Image::Make(2, 1, std::move(pix));
  op.Rect = {0, 0, 16, 8};
  op.Src = {0, 0, 2, 1};
  op.Pixelated = true;
  Band b(16, 8);
  b.r.image(op);
  // Magnified by 8: only the pixels next to x = 8 are between black and white.
  int partial = 0;
  for (int x = 0; x < 16; x++) {
    const uint8_t v = b.at(x, 4)[0];
    if (v != 0 && v != 255) partial++;
  }
  // At most one pixel on either side of the texel boundary may be mixed; smooth filtering would
  // spread the ramp over many more.
  EXPECT_LE(partial, 2);
  EXPECT_EQ(b.at(3, 4)[0], 0);
  EXPECT_EQ(b.at(12, 4)[0], 255);
}

TEST(Image, NV12OddSizeClampsChroma) {
  auto img = std::make_shared<scene::Image>();
  img->W = 5;
  img->H = 3;
  auto surf = std::make_shared<scene::Surface>();
  surf->Matrix.m = 4;  // BT.709 full range.
  surf->Planes[0].Pix.assign(5 * 3, 128);
  surf->Planes[0].Stride = 5;
  // Odd sizes round up: 5 x 3 luma needs 3 x 2 chroma pairs of two bytes, 12 bytes with 6 in a
  // row. Value 128 is neutral chroma, so the colour is a grey equal to luma.
  surf->Planes[1].Pix.assign(2 * 3 * 2, 128);  // 3 x 2 chroma pairs.
  surf->Planes[1].Stride = 6;
  img->Surface = surf;
  // Samples the last luma pixel, whose chroma pair is the last one in the plane; there is no
  // further pair to filter with.
  const RGBA c = sampleNV12(*img, *surf, 4.5f, 2.5f, 0, 0, 5, 3);
  EXPECT_NEAR(c[0], 128 / 255.0f, 0.01f);
  EXPECT_FLOAT_EQ(c[3], 1);
  surf->Planes[1].Pix.resize(10);  // Too short: transparent.
  // The point (1, 1) uses chroma near the start of the plane, so the transparent result comes from
  // the plane being too short as a whole, 10 bytes instead of 12.
  EXPECT_FLOAT_EQ(sampleNV12(*img, *surf, 1, 1, 0, 0, 5, 3)[3], 0);
}

}  // namespace
}  // namespace vesk::raster
