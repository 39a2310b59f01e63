#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/internal/raster/raster_testutil.h"

namespace vesk::raster {
namespace {

using testing::Band;
using testing::Px;

TEST(Backdrop, BlurZeroIsTheTargetReordered) {
  Band b(8, 6);
  for (int64_t i = 0; i < 8 * 6; i++) {
    b.img.Pix[4 * i] = static_cast<uint8_t>(i);
    b.img.Pix[4 * i + 1] = static_cast<uint8_t>(2 * i);
    b.img.Pix[4 * i + 2] = static_cast<uint8_t>(3 * i);
    b.img.Pix[4 * i + 3] = 255;
  }
  backdrop bd;
  bd.read(b.img, scene::BackdropOf(8, 6, {2, 1, 4, 3}, 0));
  ASSERT_EQ(bd.img.Down, 1);
  ASSERT_EQ(bd.img.W, 6);  // Padded by one pixel: columns 1..6.
  for (int64_t y = 0; y < bd.img.H; y++) {
    for (int64_t x = 0; x < bd.img.W; x++) {
      const Px p = b.at(bd.img.Area.Min.X + x, bd.img.Area.Min.Y + y);
      const float* t = &bd.img.Pix[4 * (y * bd.img.W + x)];
      EXPECT_FLOAT_EQ(t[0], p[2] / 255.0f);
      EXPECT_FLOAT_EQ(t[1], p[1] / 255.0f);
      EXPECT_FLOAT_EQ(t[2], p[0] / 255.0f);
      EXPECT_FLOAT_EQ(t[3], 1);
    }
  }
}

TEST(Backdrop, EmptyAreaAndEdges) {
  Band b(40, 40);
  b.fillAll({255, 255, 255, 255});
  backdrop bd;
  bd.read(b.img, scene::BackdropOf(40, 40, {100, 100, 10, 10}, 8));
  EXPECT_EQ(bd.img.W, 0);
  EXPECT_EQ(bd.img.H, 0);
  // Over an opaque white target a blurred backdrop stays white to its edges:
  // squares past the area repeat its last row and column.
  bd.read(b.img, scene::BackdropOf(40, 40, {5, 5, 27, 27}, 12));
  ASSERT_GT(bd.img.W, 0);
  for (float v : bd.img.Pix) ASSERT_FLOAT_EQ(v, 1);
}

// A backdrop blur far wider than the target repeats the edges without end: every
// texel becomes the mean of its line's two ends, without holding or walking a
// kernel of billions of taps.
TEST(Backdrop, AbsurdBlurIsTheMeanOfTheEnds) {
  Band b(40, 40);
  for (int64_t y = 0; y < 40; y++) {
    for (int64_t x = 0; x < 40; x++) {
      uint8_t* p = b.img.Pix + y * b.img.Stride + 4 * x;
      const uint8_t v = x < 20 ? 0 : 255;  // Black left half, white right half.
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
  for (float blur : {1e8f, 3e9f, 1e30f, std::numeric_limits<float>::infinity()}) {
    backdrop bd;
    bd.read(b.img, scene::BackdropOf(40, 40, {5, 5, 30, 30}, blur));
    ASSERT_EQ(bd.img.Down, 8) << blur;
    ASSERT_EQ(bd.img.W, 5) << blur;
    ASSERT_EQ(bd.img.H, 5) << blur;
    for (int64_t i = 0; i < 25; i++) {
      const float* t = &bd.img.Pix[static_cast<size_t>(4 * i)];
      for (int c = 0; c < 3; c++) ASSERT_FLOAT_EQ(t[c], 128 / 255.0f) << blur << " texel " << i;
      ASSERT_FLOAT_EQ(t[3], 1) << blur << " texel " << i;
    }
  }
  // A kernel longer than the lines, but not that long, still shows the edge.
  backdrop bd;
  bd.read(b.img, scene::BackdropOf(40, 40, {5, 5, 30, 30}, 300));
  ASSERT_EQ(bd.img.W, 5);
  EXPECT_LT(bd.img.Pix[0], bd.img.Pix[4 * 4]);
  for (float v : bd.img.Pix) ASSERT_TRUE(v >= 0 && v <= 1) << v;
}

TEST(BlurImage, FadesAtItsEdges) {
  auto img = testing::SolidImage(64, 64, {255, 255, 255, 255});
  const blurredImage b = blurImage(*img, {0, 0, 64, 64}, 6);
  EXPECT_EQ(b.img->W, 32);  // Down 2, no margin.
  ASSERT_GT(b.img->W, 0);
  const int64_t W = b.img->W;
  EXPECT_LT(b.img->Pix[3], 255);                                 // Corner texel.
  EXPECT_EQ(b.img->Pix[4 * ((b.img->H / 2) * W + W / 2) + 3], 255);  // Centre.
  // Dropped pixels are restored first; an image that cannot be gives size 0.
  auto dropped = testing::SolidImage(4, 4, {1, 2, 3, 255});
  const auto saved = dropped->Pix;
  dropped->Pix.clear();
  dropped->Restore = [saved] { return saved; };
  EXPECT_GT(blurImage(*dropped, {0, 0, 4, 4}, 2).img->W, 0);
  auto lost = testing::SolidImage(4, 4, {1, 2, 3, 255});
  lost->Pix.clear();
  EXPECT_EQ(blurImage(*lost, {0, 0, 4, 4}, 2).img->W, 0);
}

// A blur far wider than the picture spreads it too thin to show: the result has
// the usual size and is transparent, without walking the whole kernel.
TEST(BlurImage, AbsurdBlurIsTransparent) {
  auto img = testing::SolidImage(64, 64, {255, 255, 255, 255});
  for (float blur : {3e9f, 1e30f, std::numeric_limits<float>::infinity()}) {
    const blurredImage b = blurImage(*img, {0, 0, 64, 64}, blur);
    EXPECT_EQ(b.img->W, 8) << blur;  // Down 8.
    EXPECT_EQ(b.img->H, 8) << blur;
    ASSERT_EQ(b.img->Pix.size(), 4u * 8 * 8) << blur;
    for (uint8_t v : b.img->Pix) ASSERT_EQ(v, 0) << blur;
  }
  // A kernel longer than the lines, but not that long, still shows the picture.
  const blurredImage wide = blurImage(*img, {0, 0, 64, 64}, 300);
  ASSERT_EQ(wide.img->W, 8);
  EXPECT_GT(wide.img->Pix[4 * (4 * 8 + 4) + 3], 0);
}

// An op drawing the 8 x 8 pixels of |img| whole at the origin with blur 3.
scene::Op BlurredImageOp(const std::shared_ptr<scene::Image>& img) {
  scene::Op op;
  op.Kind = scene::kOpImage;
  op.Image = img;
  op.Rect = {0, 0, 8, 8};
  op.Src = {0, 0, 8, 8};
  op.Blur = 3;
  return op;
}

TEST(BlurImages, CacheFollowsUse) {
  auto img = testing::SolidImage(8, 8, {255, 0, 0, 255});
  scene::Scene s;
  s.Width = s.Height = 100;
  scene::Op op = BlurredImageOp(img);
  scene::Op plain = op;
  plain.Blur = 0;
  s.Ops = {op, plain};
  const std::vector<IRect> bounds = {IRect::Of(0, 0, 9, 9), IRect::Of(0, 0, 9, 9)};
  drawer d;
  auto list = d.blurImages(s, IRect::Of(0, 0, 100, 100), bounds);
  ASSERT_EQ(list.size(), 2u);
  ASSERT_TRUE(list[0]);
  EXPECT_FALSE(list[1]);  // Blur 0: none.
  EXPECT_EQ(d.blurCache.size(), 1u);
  const auto first = list[0]->img;
  // Outside the drawn area: no blurred image, but the cache entry stays.
  list = d.blurImages(s, IRect::Of(50, 50, 100, 100), bounds);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(d.blurCache.size(), 1u);
  list = d.blurImages(s, IRect::Of(0, 0, 100, 100), bounds);
  EXPECT_EQ(list[0]->img, first);
  // A change of the pixels makes a new blurred image and drops the old one.
  img->PixVersion++;
  list = d.blurImages(s, IRect::Of(0, 0, 100, 100), bounds);
  EXPECT_NE(list[0]->img, first);
  EXPECT_EQ(d.blurCache.size(), 1u);
}

// The cache finds an entry by any key equal to its own: a source rectangle
// that differs only in the sign of a zero is the same rectangle.
TEST(BlurImages, ZerosOfEitherSignShareAnEntry) {
  auto img = testing::SolidImage(8, 8, {255, 0, 0, 255});
  scene::Scene s;
  s.Width = s.Height = 100;
  scene::Op op = BlurredImageOp(img);
  const std::vector<IRect> bounds = {IRect::Of(0, 0, 9, 9)};
  struct Case {
    const char* name;
    void (*flip)(scene::Op&);
  };
  const Case kCases[] = {
      {"x", [](scene::Op& o) { o.Src.X = -o.Src.X; }},
      {"y", [](scene::Op& o) { o.Src.Y = -o.Src.Y; }},
  };
  for (const auto& c : kCases) {
    drawer d;
    s.Ops = {op};
    const auto first = d.blurImages(s, IRect::Of(0, 0, 100, 100), bounds);
    ASSERT_TRUE(first[0]) << c.name;
    c.flip(s.Ops[0]);
    const auto again = d.blurImages(s, IRect::Of(0, 0, 100, 100), bounds);
    ASSERT_TRUE(again[0]) << c.name;
    EXPECT_EQ(again[0]->img, first[0]->img) << c.name << ": blurred again";
    EXPECT_EQ(d.blurCache.size(), 1u) << c.name;
  }
}

TEST(BlurParallel, Thresholds) {
  std::vector<float> src(4 * 512 * 512, 0.5f), dst(src.size());
  const float w[3] = {1, 0.5f, 0.25f};
  struct Case {
    int64_t n, lines, procs, want;
  };
  const Case cases[] = {
      {100, 100, 8, 1},       // Far below 2 x 65536 taps.
      {512, 512, 8, 8},       // 512 * 512 * 5 taps: 8 tasks.
      {512, 512, 1, 1},       // One processor.
      {512, 60, 8, 2},        // 153,600 taps.
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blurLines(dst.data(), src.data(), w, 3, 2.5f, 4, 4 * c.n, c.n, c.lines, c.procs), c.want)
        << c.n << "x" << c.lines;
  }
  // Uniform lines blur to themselves away from the edges.
  EXPECT_FLOAT_EQ(dst[4 * 10], q(0.5f) / 255.0f);
  Band b(512, 512);
  backdrop bd;
  bd.procs = 8;
  bd.read(b.img, scene::BackdropOf(512, 512, {0, 0, 512, 512}, 0));
  EXPECT_EQ(bd.lastMembers, 4);  // 512 rows x 512 taps / 65536.
  bd.read(b.img, scene::BackdropOf(512, 512, {0, 0, 100, 100}, 0));
  EXPECT_EQ(bd.lastMembers, 1);
}

}  // namespace
}  // namespace vesk::raster
