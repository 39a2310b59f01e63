#include "framework/ui/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "framework/base/testing/image_encode.h"

namespace vesk::ui {
namespace {

using internal::exifOrientation;
using internal::orient;
using internal::shrinkImage;
using internal::shrinkTo;
using internal::tiffOrientation;

// Pixel (x, y) holds (x, y, 7, 255).
std::shared_ptr<scene::Image> numbered(int64_t w, int64_t h) {
  std::vector<uint8_t> pix;
  for (int64_t y = 0; y < h; y++) {
    for (int64_t x = 0; x < w; x++) testing::Append(pix, {uint8_t(x), uint8_t(y), 7, 255});
  }
  return scene::Image::Make(w, h, std::move(pix));
}

std::array<uint8_t, 4> at(const scene::Image& img, int64_t x, int64_t y) {
  std::array<uint8_t, 4> p;
  std::memcpy(p.data(), &img.Pix[static_cast<size_t>((y * img.W + x) * 4)], 4);
  return p;
}

TEST(ShrinkImage, TargetSizes) {
  struct Case {
    int64_t w, h, max, tw, th;
  };
  constexpr Case kCases[] = {
      {800, 600, 0, 800, 600}, {800, 600, 800, 800, 600}, {1000, 10, 100, 100, 1},
      {10, 1000, 100, 1, 100}, {500, 500, 100, 100, 100}, {3, 1000, 10, 1, 10},
  };
  for (const Case& c : kCases) {
    auto img = numbered(c.w, c.h);
    auto out = shrinkImage(img, c.max);
    EXPECT_EQ(out->W, c.tw) << c.w << "x" << c.h << " max " << c.max;
    EXPECT_EQ(out->H, c.th) << c.w << "x" << c.h << " max " << c.max;
    if (c.tw == c.w && c.th == c.h) {
      EXPECT_EQ(out, img) << "an image within the limit is not copied";
    }
  }
}

TEST(ShrinkTo, AveragesBoxesRoundingHalfUp) {
  auto img = scene::Image::Make(2, 1, {1, 0, 0, 1, 2, 0, 255, 2});
  auto out = shrinkTo(*img, 1, 1);
  EXPECT_EQ(at(*out, 0, 0), (std::array<uint8_t, 4>{2, 0, 128, 2}));
  // 64-bit sums: a box of 100 x 100 pixels of 255 stays 255.
  std::vector<uint8_t> white(100 * 100 * 4, 255);
  auto big = shrinkTo(*scene::Image::Make(100, 100, std::move(white)), 1, 1);
  EXPECT_EQ(at(*big, 0, 0), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

TEST(Orient, EachOrientation) {
  const int64_t W = 4, H = 2;
  auto img = numbered(W, H);
  for (int o = 1; o <= 9; o++) {
    auto out = orient(*img, o);
    const bool swap = o >= 5 && o <= 8;
    ASSERT_EQ(out->W, swap ? H : W) << o;
    ASSERT_EQ(out->H, swap ? W : H) << o;
    for (int64_t y = 0; y < out->H; y++) {
      for (int64_t x = 0; x < out->W; x++) {
        int64_t sx = x, sy = y;
        switch (o) {
          case 2: sx = W - 1 - x; break;
          case 3: sx = W - 1 - x; sy = H - 1 - y; break;
          case 4: sy = H - 1 - y; break;
          case 5: sx = y; sy = x; break;
          case 6: sx = y; sy = H - 1 - x; break;
          case 7: sx = W - 1 - y; sy = H - 1 - x; break;
          case 8: sx = W - 1 - y; sy = x; break;
          default: break;
        }
        EXPECT_EQ(at(*out, x, y), at(*img, sx, sy)) << "o " << o << " at " << x << "," << y;
      }
    }
  }
  // Orientation 6: the top row comes from the left column read bottom to top.
  auto r = orient(*img, 6);
  EXPECT_EQ(at(*r, 0, 0), at(*img, 0, 1));
  EXPECT_EQ(at(*r, 1, 0), at(*img, 0, 0));
}

std::vector<uint8_t> tiff(bool big, uint32_t offset, uint16_t count, uint16_t tag, uint16_t type, uint16_t value,
                          size_t cut = 0) {
  std::vector<uint8_t> b;
  auto p16 = [&](uint16_t v) {
    b.push_back(uint8_t(big ? v >> 8 : v));
    b.push_back(uint8_t(big ? v : v >> 8));
  };
  auto p32 = [&](uint32_t v) {
    if (big) {
      p16(uint16_t(v >> 16));
      p16(uint16_t(v));
    } else {
      p16(uint16_t(v));
      p16(uint16_t(v >> 16));
    }
  };
  testing::Append(b, {uint8_t(big ? 'M' : 'I'), uint8_t(big ? 'M' : 'I')});
  p16(42);
  p32(offset);
  p16(count);
  // An unrelated entry first, then the one under test.
  p16(0x0100);
  p16(3);
  p32(1);
  p32(640);
  p16(tag);
  p16(type);
  p32(1);
  p16(value);
  p16(0);
  if (cut) b.resize(b.size() - cut);
  return b;
}

TEST(TiffOrientation, Table) {
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    int want;
  };
  const Case kCases[] = {
      {"little-endian", tiff(false, 8, 2, 0x0112, 3, 6), 6},
      {"big-endian", tiff(true, 8, 2, 0x0112, 3, 8), 8},
      {"LONG type is skipped", tiff(false, 8, 2, 0x0112, 4, 6), 0},
      {"value 9", tiff(false, 8, 2, 0x0112, 3, 9), 0},
      {"value 0", tiff(false, 8, 2, 0x0112, 3, 0), 0},
      {"count stops before the entry", tiff(false, 8, 1, 0x0112, 3, 6), 0},
      {"entry cut short", tiff(false, 8, 2, 0x0112, 3, 6, 1), 0},
      {"count beyond the block", tiff(false, 8, 60000, 0x0112, 3, 3), 3},
      {"offset below 8", tiff(false, 4, 2, 0x0112, 3, 6), 0},
      {"offset past the end", tiff(false, 400, 2, 0x0112, 3, 6), 0},
      // 0xfffffffe + 2 wraps to 0 in 32 bits.
      {"offset near 2^32", tiff(false, 0xfffffffe, 2, 0x0112, 3, 6), 0},
      {"unknown byte order", {'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0}, 0},
      {"too short", {'I', 'I', 42}, 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(tiffOrientation(c.block), c.want) << c.name;
}

std::vector<uint8_t> jpegSegments(std::vector<std::vector<uint8_t>> segs) {
  std::vector<uint8_t> out = {0xFF, 0xD8};
  for (auto& s : segs) out.insert(out.end(), s.begin(), s.end());
  return out;
}

std::vector<uint8_t> segment(uint8_t marker, const std::vector<uint8_t>& body, int len_delta = 0) {
  const size_t len = body.size() + 2 + len_delta;
  std::vector<uint8_t> s;
  s.reserve(4 + body.size());
  testing::Append(s, {0xFF, marker, uint8_t(len >> 8), uint8_t(len)});
  s.insert(s.end(), body.begin(), body.end());
  return s;
}

std::vector<uint8_t> exifBody(int o) {
  std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
  auto t = tiff(false, 8, 2, 0x0112, 3, static_cast<uint16_t>(o));
  b.insert(b.end(), t.begin(), t.end());
  return b;
}

TEST(ExifOrientation, Segments) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int want;
  };
  const Case kCases[] = {
      {"after another segment", jpegSegments({segment(0xE0, {'J', 'F', 'I', 'F', 0}), segment(0xE1, exifBody(6))}),
       6},
      {"first Exif decides", jpegSegments({segment(0xE1, exifBody(3)), segment(0xE1, exifBody(6))}), 3},
      {"not Exif", jpegSegments({segment(0xE1, {'h', 't', 't', 'p', 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}), 0},
      {"after start of scan", jpegSegments({segment(0xDA, {1, 2}), segment(0xE1, exifBody(6))}), 0},
      {"segment past the end", jpegSegments({segment(0xE1, exifBody(6), 40)}), 0},
      {"length below 2", jpegSegments({{0xFF, 0xE0, 0, 1}, segment(0xE1, exifBody(6))}), 0},
      {"no marker byte", jpegSegments({{0x00, 0xE1, 0, 4, 0, 0}}), 0},
      {"not a JPEG", {0x89, 'P', 'N', 'G'}, 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(exifOrientation(c.data), c.want) << c.name;
}

TEST(Smaller, LevelsAreMadeLazilyAndRefilledInPlace) {
  Bitmap b;
  b.img = numbered(3, 1);
  b.w = 3;
  b.h = 1;
  EXPECT_EQ(b.smaller(1.5f), b.img);
  EXPECT_TRUE(b.levels.empty());
  auto l0 = b.smaller(3.9f);
  ASSERT_EQ(b.levels.size(), 1u);
  EXPECT_EQ(l0, b.levels[0]);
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
  EXPECT_EQ(b.levels.size(), 2u);
  EXPECT_EQ(b.fresh, 2);

  // New pixels in place: level 0 is recomputed in its own buffer.
  const uint8_t* buf = l0->Pix.data();
  const uint64_t v = l0->Version();
  for (size_t i = 0; i < b.img->Pix.size(); i += 4) b.img->Pix[i] = 100;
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
  b.img->Scene = std::make_shared<scene::Scene>();
  EXPECT_EQ(b.smaller(4), b.img);
  // halveInto writes nothing when either buffer is short.
  auto src = numbered(4, 4);
  src->Pix.resize(10);
  auto dst = scene::Image::Make(2, 2, std::vector<uint8_t>(16, 9));
  internal::halveInto(*dst, *src);
  EXPECT_EQ(dst->Pix, std::vector<uint8_t>(16, 9));
  auto dst2 = scene::Image::Make(2, 2, std::vector<uint8_t>(3, 9));
  internal::halveInto(*dst2, *numbered(4, 4));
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
  auto l1 = b.smaller(4);
  ASSERT_EQ(b.levels.size(), 2u);
  EXPECT_TRUE(b.img->Pix.empty()) << "the full image lets its pixels go";
  EXPECT_TRUE(b.levels[0]->Pix.empty());
  ASSERT_TRUE(l1->Restore);
  const auto want = l1->Pix;
  l1->Dropped();
  EXPECT_TRUE(l1->Pix.empty());
  EXPECT_EQ(l1->Restore(), want);
  EXPECT_EQ(remakes, 1);
}

TEST(NewBitmap, TakesOverOrCopies) {
  auto packed = [] {
    auto p = std::make_shared<scene::Picture>();
    p->max_x = 2;
    p->max_y = 1;
    p->stride = 8;
    p->pix = {1, 2, 3, 4, 5, 6, 7, 8};
    return p;
  };
  auto sole = packed();
  const uint8_t* buf = sole->pix.data();
  auto a = NewBitmap(std::move(sole));
  EXPECT_EQ(a->img->Pix.data(), buf) << "nothing else holds it: its buffer moves";
  EXPECT_FALSE(a->source.lock());
  EXPECT_EQ(a->Size(), (std::pair<int64_t, int64_t>{2, 1}));

  auto held = packed();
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
