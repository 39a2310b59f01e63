/*
 * Checks shrinking, orienting and the two orientation readers against small inputs built in
 * memory. Numbered pixels reveal where each output pixel came from, while the byte builders nest:
 * tiff makes a block, exifBody puts the Exif identifier before it, segment adds marker and length,
 * and jpegSegments joins the pieces. Several builder parameters exist to make headers disagree
 * with the bytes that really follow.
 */
#include "framework/internal/codec/codec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "framework/base/testing/image_encode.h"

namespace vesk::codec {
namespace {

// Pixel (x, y) holds (x, y, 7, 255).
std::shared_ptr<scene::Image> numbered(int64_t w, int64_t h) {
  std::vector<uint8_t> pix;
  for (int64_t y = 0; y < h; y++) {
    // Coordinates are cut to a byte, so pixels are unique only up to 256 on a side. The wider
    // images here are checked for size alone.
    for (int64_t x = 0; x < w; x++) testing::Append(pix, {uint8_t(x), uint8_t(y), 7, 255});
  }
  return scene::Image::Make(w, h, std::move(pix));
}

// Returns the pixel as an array by value, so that EXPECT_EQ can compare and print all four
// channels together.
std::array<uint8_t, 4> at(const scene::Image& img, int64_t x, int64_t y) {
  std::array<uint8_t, 4> p;
  std::memcpy(p.data(), &img.Pix[static_cast<size_t>((y * img.W + x) * 4)], 4);
  return p;
}

TEST(ShrinkImage, TargetSizes) {
  struct Case {
    int64_t w, h, max, tw, th;
  };
  // The last case needs the lower bound of 1: 10 * 3 / 1000 is 0 in integers.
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
      // This compares the pointers, not the pixels.
      EXPECT_EQ(out, img) << "an image within the limit is not copied";
    }
  }
}

TEST(ShrinkTo, AveragesBoxesRoundingHalfUp) {
  auto img = scene::Image::Make(2, 1, {1, 0, 0, 1, 2, 0, 255, 2});
  auto out = shrinkTo(*img, 1, 1);
  // The box area is 2, so 1 is added before dividing: the sums 3, 0, 255 and 3 give 2, 0, 128 and
  // 2.
  EXPECT_EQ(at(*out, 0, 0), (std::array<uint8_t, 4>{2, 0, 128, 2}));
  // 64-bit sums: a box of 100 x 100 pixels of 255 stays 255.
  std::vector<uint8_t> white(100 * 100 * 4, 255);
  // Each sum is 2,550,000. With the rounding term of 5,000 it divides by 10,000 to 255, so
  // rounding does not carry to 256, which would be stored as 0.
  auto big = shrinkTo(*scene::Image::Make(100, 100, std::move(white)), 1, 1);
  EXPECT_EQ(at(*big, 0, 0), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

TEST(Orient, EachOrientation) {
  // Unequal sides make a missing swap of width and height show up.
  const int64_t W = 4, H = 2;
  auto img = numbered(W, H);
  // 1 and 9 lie on either side of the values that move pixels, and both must return the image
  // unchanged.
  for (int o = 1; o <= 9; o++) {
    auto out = orient(*img, o);
    const bool swap = o >= 5 && o <= 8;
    ASSERT_EQ(out->W, swap ? H : W) << o;
    ASSERT_EQ(out->H, swap ? W : H) << o;
    for (int64_t y = 0; y < out->H; y++) {
      for (int64_t x = 0; x < out->W; x++) {
        int64_t sx = x, sy = y;
        // This mapping has the same form as the one in orient, so an error shared by both would
        // pass. The two fixed checks after the loop pin orientation 6 independently.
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

// Builds a 34-byte block: 8 of header, 2 of count and two 12-byte entries. The entries always
// start at byte 10, whatever offset and count claim, so wrong values can be tested against sound
// data.
std::vector<uint8_t> tiff(bool big, uint32_t offset, uint16_t count, uint16_t tag, uint16_t type, uint16_t value,
                          size_t cut = 0) {
  std::vector<uint8_t> b;
  // Writes in the block's own byte order, as p32 does by choosing which half goes first.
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
  // A 16-bit value fills the first two bytes of the four-byte value field in either byte order;
  // the zero after it is padding.
  p16(value);
  p16(0);
  // Drops bytes from the end, so a cut of 1 leaves 33 bytes and the second entry, which ends at
  // 34, no longer fits.
  if (cut) b.resize(b.size() - cut);
  return b;
}

TEST(TiffOrientation, Table) {
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    int want;
  };
  // A huge count is harmless if the entry is found first: with 60000 claimed, the second entry
  // still yields 3. The 0x0112 entry stored as LONG is passed over, and no other entry matches.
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

// Adds only the start-of-image marker, so a walk that finds no Exif ends by running out of bytes.
std::vector<uint8_t> jpegSegments(std::vector<std::vector<uint8_t>> segs) {
  std::vector<uint8_t> out = {0xFF, 0xD8};
  for (auto& s : segs) out.insert(out.end(), s.begin(), s.end());
  return out;
}

// len_delta changes the declared length but not the bytes written. A 40-byte body normally
// declares 42, since the length counts its own two bytes; a delta of 40 declares 82 and points
// past the end.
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
  // The body that is not Exif has 16 bytes, enough to pass the length test, so the identifier
  // comparison is what rejects it. The scan and short-length cases put a valid Exif segment after
  // the stopping point, which shows that the walk really ends there.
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

}  // namespace
}  // namespace vesk::codec
