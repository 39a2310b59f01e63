/*
 * Checks clip masks pixel by pixel through their alpha, with expected values worked out from the
 * shapes' geometry. Most cases go through ClipMask, which picks the path itself; those that
 * compare the separable and the raster path call linearClipMask and rasterClipMask directly on
 * images they have sized beforehand. Between them they cover edges, version counting, degenerate
 * and perspective transforms, gradients, very long clips, mask images and parallel rows.
 */
#include "framework/internal/raster/clip_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "framework/internal/raster/raster_testutil.h"

namespace vesk::raster {
namespace {

// Rows are packed, m.W pixels of four bytes each, with alpha last. The position is not
// range-checked, so it must lie inside the mask.
uint8_t Alpha(const scene::Image& m, int64_t x, int64_t y) { return m.Pix[4 * (y * m.W + x) + 3]; }

TEST(ClipMask, RectangleEdgesAndVersions) {
  scene::ClipShape c;
  // Spans columns 10.5 to 30.5, so columns 10 and 30 are half covered: 0.5 * 255 rounds to 128.
  // The rows 2 to 8 fall on pixel borders and have no soft edge.
  c.Rect = {10.5f, 2, 20, 6};
  const scene::ClipShape shapes[] = {c};
  auto m = ClipMask(nullptr, shapes, {0, 0}, {40, 10});
  ASSERT_EQ(m->W, 40);
  EXPECT_EQ(m->Version(), 2u);
  for (int y = 2; y < 8; y++) {
    EXPECT_EQ(Alpha(*m, 10, y), 128) << y;
    EXPECT_EQ(Alpha(*m, 30, y), 128) << y;
    EXPECT_EQ(Alpha(*m, 20, y), 255) << y;
    EXPECT_EQ(Alpha(*m, 9, y), 0) << y;
  }
  EXPECT_EQ(Alpha(*m, 20, 0), 0);
  // The red byte of pixel (20, 4), inside the clip.
  EXPECT_EQ(m->Pix[4 * 20 + 4 * 40 * 4], 0);  // Colour channels stay black.
  // Passing it back with the same size raises the version by one.
  m = ClipMask(m, shapes, {0, 0}, {40, 10});
  EXPECT_EQ(m->Version(), 3u);
  // An empty area gives a 0 x 0 image whose version still rises.
  m = ClipMask(m, shapes, {5, 5}, {5, 9});
  EXPECT_EQ(m->W * m->H, 0);
  // Two steps up from 3: one for the changed size, one for the call.
  EXPECT_EQ(m->Version(), 5u);
}

TEST(ClipMask, NonInvertibleAndPerspective) {
  scene::ClipShape c;
  c.Rect = {0, 0, 20, 20};
  // An all-zero matrix has no inverse, so every row must be cleared.
  c.Transform = scene::Affine{0, 0, 0, 0, 0, 0, 0, 0, true, false};
  const scene::ClipShape bad[] = {c};
  auto m = ClipMask(nullptr, bad, {0, 0}, {20, 20});
  for (size_t i = 3; i < m->Pix.size(); i += 4) ASSERT_EQ(m->Pix[i], 0);
  scene::ClipShape p;
  p.Rect = {-1000, -1000, 2000, 2000};
  // Here w is 1 + 0.05x, so x lands at x / (1 + 0.05x), which approaches 20 from below. Pixel
  // centres from 20.5 on map back to a negative w and must stay clear, although the inverse still
  // gives them a position.
  p.Transform = scene::Affine{1, 0, 0, 1, 0, 0, 0.05f, 0, true, false};
  const scene::ClipShape persp[] = {p};
  m = ClipMask(nullptr, persp, {0, 0}, {40, 10});
  EXPECT_EQ(Alpha(*m, 2, 5), 255);
  const scene::Affine inv = *p.Transform.Inverse();
  for (int x = 0; x < 40; x++) {
    const scene::PointF l = inv.Point(x + 0.5f, 5.5f);
    if (PerspectiveW(p.Transform, l.X, l.Y) <= 0) {
      EXPECT_EQ(Alpha(*m, x, 5), 0) << x;
    }
  }
}

TEST(ClipMask, SeparableGradientPath) {
  scene::ClipShape c;
  c.Rect = {0, 0, 30, 10};
  // A whole-pixel move puts the clip on columns 5 to 35 and rows 3 to 13 with sharp edges. The
  // gradient runs along x only, so rows 4 to 12 must repeat row 3 byte for byte.
  c.Transform = scene::Affine::Translation(5, 3);
  c.Paint = scene::kPaintLinear;
  c.Color = {0, 0, 0, 255};
  c.Color2 = {0, 0, 0, 0};
  c.Gradient = {0, 0, 30, 0};
  const scene::ClipShape shapes[] = {c};
  scene::Image img;
  img.W = 40;
  img.H = 20;
  // Neither path sizes the image, so the buffer has to match the area before the call.
  img.Pix.assign(40 * 20 * 4, 0);
  ASSERT_TRUE(linearClipMask(img, shapes, {0, 0}, {40, 20}));
  for (int y = 4; y < 13; y++)
    EXPECT_EQ(std::memcmp(&img.Pix[4 * 40 * y], &img.Pix[4 * 40 * 3], 4 * 40), 0) << y;
  EXPECT_GT(Alpha(img, 6, 5), Alpha(img, 20, 5));
  EXPECT_GT(Alpha(img, 20, 5), Alpha(img, 33, 5));
  EXPECT_EQ(Alpha(img, 5, 1), 0);
  // The raster path agrees within rounding.
  scene::Image r;
  r.W = 40;
  r.H = 20;
  r.Pix.assign(40 * 20 * 4, 0);
  rasterClipMask(r, shapes, {0, 0}, {40, 20});
  for (int x = 0; x < 40; x++) EXPECT_NEAR(Alpha(r, x, 5), Alpha(img, x, 5), 1) << x;
  // Rounded clips and image masks never take the separable path.
  scene::ClipShape rounded = c;
  rounded.Radii = {2, 2, 2, 2};
  const scene::ClipShape rs[] = {rounded};
  EXPECT_FALSE(linearClipMask(img, rs, {0, 0}, {40, 20}));
  scene::ClipShape masked = c;
  masked.Mask = testing::SolidImage(2, 2, {0, 0, 0, 255});
  const scene::ClipShape ms[] = {masked};
  EXPECT_FALSE(linearClipMask(img, ms, {0, 0}, {40, 20}));
}

// A moved gradient clip's anti-aliased edges are the same however far its
// opposite sides lie, on the separable path as on the raster path.
TEST(ClipMask, FarSidesLeaveNearEdgesAlone) {
  struct Case {
    float w, h;
  };
  const Case kCases[] = {{12, 1e9f}, {1e9f, 12}, {1e9f, 1e9f}};
  // Both colours are opaque, so the gradient leaves alpha alone and only edge coverage shows, yet
  // the clip still qualifies for the separable path. The near edges land at 2.5 and 3.75: column 2
  // is half covered and row 3 a quarter.
  auto mask = [](float w, float h, bool separable) {
    scene::ClipShape c;
    c.Rect = {2.25f, 3.25f, w, h};
    c.Transform = scene::Affine::Translation(0.25f, 0.5f);
    c.Paint = scene::kPaintLinear;
    c.Color = {0, 0, 0, 255};
    c.Color2 = {0, 0, 0, 255};
    c.Gradient = {0, 0, 30, 0};
    const scene::ClipShape shapes[] = {c};
    scene::Image img;
    img.W = 10;
    img.H = 10;
    img.Pix.assign(10 * 10 * 4, 0);
    if (separable) {
      EXPECT_TRUE(linearClipMask(img, shapes, {0, 0}, {10, 10}));
    } else {
      rasterClipMask(img, shapes, {0, 0}, {10, 10});
    }
    return img.Pix;
  };
  for (const Case& c : kCases) {
    for (bool separable : {true, false}) {
      // A side cut to 100 still ends far outside the 10 x 10 area, so both masks must match
      // exactly.
      EXPECT_EQ(mask(c.w, c.h, separable), mask(std::min(c.w, 100.0f), std::min(c.h, 100.0f), separable))
          << c.w << "x" << c.h << (separable ? " separable" : " raster");
    }
  }
}

// A clip a billion pixels long turned a quarter, (x, y) to (31 - y, x), covers
// every column up to its near end at 31.
TEST(ClipMask, TurnedTallClipReachesItsNearEnd) {
  scene::ClipShape c;
  c.Rect = {0, 0, 100, 1e9f};
  // The clip's y axis runs to the left from x = 31, so its far end lies near minus one billion.
  // There floats are 64 apart, and a right edge rebuilt from the left one plus the length would
  // miss 31.
  c.Transform = scene::Affine{0, 1, -1, 0, 31, 0, 0, 0, true, false};
  const scene::ClipShape shapes[] = {c};
  const auto m = ClipMask(nullptr, shapes, {0, 0}, {40, 10});
  for (int x = 0; x < 31; x++) ASSERT_EQ(Alpha(*m, x, 5), 255) << x;
  EXPECT_EQ(Alpha(*m, 35, 5), 0);
}

TEST(ClipMask, ImageMaskScalesAndMirrors) {
  std::vector<uint8_t> pix = {0, 0, 0, 255, 0, 0, 0, 0};  // Opaque left, clear right.
  scene::ClipShape c;
  c.Rect = {0, 0, 20, 4};
  // Two texels over 20 columns: the centre of column 2 samples at 2.5 * 2 / 20 = 0.25, in the
  // opaque texel, and that of column 17 at 1.75, in the clear one.
  c.Mask = scene::Image::Make(2, 1, std::move(pix));
  c.MaskSrc = {0, 0, 2, 1};
  const scene::ClipShape shapes[] = {c};
  auto m = ClipMask(nullptr, shapes, {0, 0}, {24, 4});
  EXPECT_EQ(Alpha(*m, 2, 1), 255);
  EXPECT_EQ(Alpha(*m, 17, 1), 0);
  EXPECT_EQ(Alpha(*m, 22, 1), 0);  // Outside dst.
  // Starting at 2 with width -2 reads the image from right to left, so the two columns swap
  // values.
  c.MaskSrc = {2, 0, -2, 1};
  const scene::ClipShape mirrored[] = {c};
  // The same image goes back in, so the opaque pixels of the first mask must be overwritten with
  // 0.
  m = ClipMask(m, mirrored, {0, 0}, {24, 4});
  EXPECT_EQ(Alpha(*m, 2, 1), 0);
  EXPECT_EQ(Alpha(*m, 17, 1), 255);
}

TEST(ClipMask, LargeAreaInParallelMatchesRows) {
  scene::ClipShape c;
  c.Rect = {10, 10, 900, 500};
  c.Radii = {40, 40, 40, 40};
  c.Transform = scene::Rotation(10);
  const scene::ClipShape shapes[] = {c};
  scene::Image a;
  a.W = 1000;
  a.H = 600;
  a.Pix.assign(1000 * 600 * 4, 0);
  const int64_t workers = rasterClipMask(a, shapes, {0, 0}, {1000, 600});
  // 600000 pixels allow four workers, but with fewer processors the count may drop to one, so it
  // is checked only from four up.
  if (UsableProcessors() >= 4) {
    EXPECT_GT(workers, 1);
  }
  // Rounded corners rule out the separable path, so this call rasterises the same way; equal bytes
  // show that the split of rows among workers leaves no trace.
  const auto again = ClipMask(nullptr, shapes, {0, 0}, {1000, 600});
  EXPECT_EQ(again->Pix, a.Pix);
}

}  // namespace
}  // namespace vesk::raster
