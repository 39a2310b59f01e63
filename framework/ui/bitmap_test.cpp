/*
 * Checks the level chain, the release and remake of pixels, and how a bitmap takes over or copies
 * a picture's buffer. The images are tiny and carry their own coordinates as colours, so an
 * averaged pixel can be worked out by hand. Buffer addresses and version numbers tell a refill in
 * place from a new allocation.
 */
#include "framework/ui/bitmap.h"

#include "framework/internal/codec/codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "framework/base/testing/image_encode.h"

namespace vesk::ui {
namespace {


// Pixel (x, y) holds (x, y, 7, 255).
std::shared_ptr<scene::Image> numbered(int64_t w, int64_t h) {
  std::vector<uint8_t> pix;
  for (int64_t y = 0; y < h; y++) {
    for (int64_t x = 0; x < w; x++) testing::Append(pix, {uint8_t(x), uint8_t(y), 7, 255});
  }
  return scene::Image::Make(w, h, std::move(pix));
}

// Rows are packed at four bytes a pixel, so in an image 3 wide pixel (1, 2) starts at byte (2 * 3
// + 1) * 4 = 28.
std::array<uint8_t, 4> at(const scene::Image& img, int64_t x, int64_t y) {
  std::array<uint8_t, 4> p;
  std::memcpy(p.data(), &img.Pix[static_cast<size_t>((y * img.W + x) * 4)], 4);
  return p;
}

TEST(Smaller, LevelsAreMadeLazilyAndRefilledInPlace) {
  Bitmap b;
  b.img = numbered(3, 1);
  b.w = 3;
  b.h = 1;
  // Below a scale of 2 no halving fits, so the full image itself comes back and no level is made.
  EXPECT_EQ(b.smaller(1.5f), b.img);
  EXPECT_TRUE(b.levels.empty());
  auto l0 = b.smaller(3.9f);
  ASSERT_EQ(b.levels.size(), 1u);
  EXPECT_EQ(l0, b.levels[0]);
  // An odd side rounds up, 3 to 2, and a side of 1 stays 1.
  EXPECT_EQ(l0->W, 2);
  EXPECT_EQ(l0->H, 1);
  // (0,0) and (1,0) averaged; the odd column repeats the last source column.
  EXPECT_EQ(at(*l0, 0, 0), (std::array<uint8_t, 4>{1, 0, 7, 255}));
  EXPECT_EQ(at(*l0, 1, 0), (std::array<uint8_t, 4>{2, 0, 7, 255}));
  auto l1 = b.smaller(4);
  EXPECT_EQ(l1->W, 1);
  EXPECT_EQ(l1->H, 1);
  // A third level of a 1 x 1 level is that level.
  EXPECT_EQ(b.smaller(100), l1);
  // However far the drawing is reduced (a source rectangle of unbounded size).
  EXPECT_EQ(b.smaller(std::numeric_limits<float>::infinity()), l1);
  EXPECT_EQ(b.levels.size(), 2u);
  EXPECT_EQ(b.fresh, 2);

  // New pixels in place: level 0 is recomputed in its own buffer.
  const uint8_t* buf = l0->Pix.data();
  const uint64_t v = l0->Version();
  for (size_t i = 0; i < b.img->Pix.size(); i += 4) b.img->Pix[i] = 100;
  // With fresh at 0 both levels count as stale. A scale of 2 takes one step, so only level 0 is
  // refilled and fresh moves to 1.
  b.fresh = 0;
  EXPECT_EQ(b.smaller(2), l0);
  EXPECT_EQ(l0->Pix.data(), buf);
  EXPECT_EQ(l0->Version(), v + 1);
  EXPECT_EQ(at(*l0, 0, 0)[0], 100);
  EXPECT_EQ(b.fresh, 1) << "level 1 stays stale until a drawing needs it";
}

TEST(Smaller, CanvasesAndUndersizedBuffers) {
  Bitmap b;
  b.img = numbered(8, 8);
  // An image with a Scene is never halved, whatever the scale.
  b.img->Scene = std::make_shared<scene::Scene>();
  EXPECT_EQ(b.smaller(4), b.img);
  // halveInto writes nothing when either buffer is short.
  auto src = numbered(4, 4);
  // A 4 x 4 image needs 64 bytes, so 10 is short; the 2 x 2 target further down needs 16 and has
  // 3.
  src->Pix.resize(10);
  auto dst = scene::Image::Make(2, 2, std::vector<uint8_t>(16, 9));
  codec::halveInto(*dst, *src);
  EXPECT_EQ(dst->Pix, std::vector<uint8_t>(16, 9));
  auto dst2 = scene::Image::Make(2, 2, std::vector<uint8_t>(3, 9));
  codec::halveInto(*dst2, *numbered(4, 4));
  EXPECT_EQ(dst2->Pix, std::vector<uint8_t>(3, 9));
}

TEST(Smaller, ReleasedPixelsComeBackThroughRemake) {
  Bitmap b;
  b.img = numbered(8, 4);
  b.w = 8;
  b.h = 4;
  b.released = true;
  int remakes = 0;
  b.remake = [&remakes]() -> Result<std::shared_ptr<scene::Image>> {
    remakes++;
    return numbered(8, 4);
  };
  // Two steps take 8 x 4 to 4 x 2 and then 2 x 1. Each halving frees the pixels it read from, so
  // only the last level still holds any.
  auto l1 = b.smaller(4);
  ASSERT_EQ(b.levels.size(), 2u);
  EXPECT_TRUE(b.img->Pix.empty()) << "the full image lets its pixels go";
  EXPECT_TRUE(b.levels[0]->Pix.empty());
  ASSERT_TRUE(l1->Restore);
  // Copied now, because Dropped empties the level's own buffer.
  const auto want = l1->Pix;
  l1->Dropped();
  EXPECT_TRUE(l1->Pix.empty());
  EXPECT_EQ(l1->Restore(), want);
  // One restore rebuilds the full image once and halves it twice, without going through level 0.
  EXPECT_EQ(remakes, 1);
}

TEST(NewBitmap, TakesOverOrCopies) {
  auto packed = [] {
    auto p = std::make_shared<scene::Picture>();
    p->max_x = 2;
    p->max_y = 1;
    // Two pixels of four bytes fill the stride exactly, so the picture is packed and its buffer
    // can be taken as it is.
    p->stride = 8;
    p->pix = {1, 2, 3, 4, 5, 6, 7, 8};
    return p;
  };
  auto sole = packed();
  const uint8_t* buf = sole->pix.data();
  // The move leaves NewBitmap's parameter as the only holder. That parameter is gone once the call
  // is over, so the weak source has expired.
  auto a = NewBitmap(std::move(sole));
  EXPECT_EQ(a->img->Pix.data(), buf) << "nothing else holds it: its buffer moves";
  EXPECT_FALSE(a->source.lock());
  EXPECT_EQ(a->Size(), (std::pair<int64_t, int64_t>{2, 1}));

  auto held = packed();
  // Passing held by value makes two holders, which selects the copy.
  auto b = NewBitmap(held);
  EXPECT_NE(b->img->Pix.data(), held->pix.data());
  EXPECT_EQ(b->img->Pix, held->pix);
  EXPECT_EQ(b->source.lock(), held) << "the source follows the picture while it is held";
  held.reset();
  EXPECT_FALSE(b->source.lock()) << "and never keeps it alive";
  EXPECT_TRUE(b->levels.empty());
  EXPECT_EQ(b->fresh, 0);

  auto none = NewBitmap(nullptr);
  EXPECT_EQ(none->w, 0);
  EXPECT_EQ(none->h, 0);
}

}  // namespace
}  // namespace vesk::ui
