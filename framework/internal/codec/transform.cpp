/*
 * Resizes and reorients decoded images held as tightly packed rows of four bytes per pixel, and
 * reads the orientation stored in a JPEG's Exif segment. DecodeScaled joins the steps: it returns
 * the scaled PNG path's result if there is one, and otherwise decodes in full, applies the
 * orientation and shrinks last. The two orientation readers answer 0 for malformed bytes as well
 * as for a missing value, so bad metadata leaves the image as decoded.
 */
#include "framework/internal/codec/codec.h"

#include <algorithm>
#include <cstring>

#include "framework/internal/codec/png_stream.h"

namespace vesk::codec {
namespace {

// The caller must have checked that at + 1 lies inside the span, because indexing a span does no
// such check itself.
uint16_t get16(std::span<const uint8_t> b, uint64_t at, bool big) {
  return big ? static_cast<uint16_t>((b[at] << 8) | b[at + 1]) : static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t get32(std::span<const uint8_t> b, uint64_t at, bool big) {
  // Widening to uint32_t comes first: a byte of 0x80 or more shifted left by 24 as a plain int
  // would reach the sign bit.
  const uint32_t x0 = b[at], x1 = b[at + 1], x2 = b[at + 2], x3 = b[at + 3];
  return big ? (x0 << 24) | (x1 << 16) | (x2 << 8) | x3 : x0 | (x1 << 8) | (x2 << 16) | (x3 << 24);
}

// The image's pixels when it holds all of them, else null.
const uint8_t* pixelsOf(const scene::Image& img) { return img.HasPixels() ? img.Pix.data() : nullptr; }

}  // namespace

std::shared_ptr<scene::Image> shrinkTo(const scene::Image& img, int64_t tw, int64_t th) {
  const int64_t W = img.W, H = img.H;
  // The zeroed buffer doubles as the answer when the source has no pixels, giving a transparent
  // image of the right size.
  std::vector<uint8_t> out(static_cast<size_t>(tw * th * 4), 0);
  const uint8_t* src = pixelsOf(img);
  if (src == nullptr || W <= 0 || H <= 0) return scene::Image::Make(tw, th, std::move(out));
  for (int64_t i = 0; i < th; i++) {
    // Integer boundaries make the boxes tile the source without gaps when shrinking: 5 rows into 2
    // gives rows 0 to 1 and rows 2 to 4.
    const int64_t y0 = i * H / th;
    // A box spans at least one row, so the area below is never zero even if the target is larger
    // than the source.
    const int64_t y1 = std::max((i + 1) * H / th, y0 + 1);
    for (int64_t j = 0; j < tw; j++) {
      const int64_t x0 = j * W / tw;
      const int64_t x1 = std::max((j + 1) * W / tw, x0 + 1);
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int64_t y = y0; y < y1; y++) {
        const uint8_t* p = src + (y * W + x0) * 4;
        for (int64_t x = x0; x < x1; x++, p += 4) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
          sum[3] += p[3];
        }
      }
      const uint64_t area = static_cast<uint64_t>((y1 - y0) * (x1 - x0));
      uint8_t* o = &out[static_cast<size_t>((i * tw + j) * 4)];
      for (int c = 0; c < 4; c++) o[c] = static_cast<uint8_t>((sum[c] + area / 2) / area);
    }
  }
  return scene::Image::Make(tw, th, std::move(out));
}

// Returns the same pointer, not a copy, when max is zero or negative or both sides already fit.
// Otherwise the longer side becomes max and the other follows in proportion.
std::shared_ptr<scene::Image> shrinkImage(std::shared_ptr<scene::Image> img, int64_t max) {
  const int64_t W = img->W, H = img->H;
  if (max <= 0 || (max >= W && max >= H)) return img;
  int64_t tw = max, th = max;
  if (H < W) {
    // A 1000 x 3 image with max 100 would get height 0 by integer division, so the short side is
    // held at 1.
    th = std::max<int64_t>(1, max * H / W);
  } else {
    tw = std::max<int64_t>(1, max * W / H);
  }
  return shrinkTo(*img, tw, th);
}

int tiffOrientation(std::span<const uint8_t> b) {
  const uint64_t n = b.size();
  if (n < 8) return 0;
  bool big = false;
  if (b[0] == 'I' && b[1] == 'I') {
    big = false;
  } else if (b[0] == 'M' && b[1] == 'M') {
    big = true;
  } else {
    return 0;
  }
  // Offsets from the file are 32-bit: every sum below is taken in 64 bits so an
  // offset near 2^32 cannot wrap past the length checks.
  const uint64_t off = get32(b, 4, big);
  // An offset below 8 would point into the header, and the entry count needs two bytes of its own.
  if (off < 8 || n < off + 2) return 0;
  const uint64_t count = get16(b, off, big);
  for (uint64_t i = 0; i < count; i++) {
    // Entries of 12 bytes follow the two-byte count: with off at 8, entry 1 starts at 22.
    const uint64_t e = off + 2 + 12 * i;
    // The count is only a claim, so the walk ends at the first entry that does not fit whole.
    if (e + 12 > n) break;
    if (get16(b, e, big) != 0x0112) continue;
    if (get16(b, e + 2, big) != 3) continue;
    const int v = get16(b, e + 8, big);
    // The first SHORT entry with this tag decides; a value outside 1 to 8 gives 0 without looking
    // further.
    return v >= 1 && v <= 8 ? v : 0;
  }
  return 0;
}

int exifOrientation(std::span<const uint8_t> d) {
  const uint64_t n = d.size();
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return 0;
  uint64_t p = 2;
  while (p + 4 <= n) {
    if (d[p] != 0xFF) return 0;
    const uint8_t marker = d[p + 1];
    // Compressed scan data follows this marker, so there are no more segment lengths to walk.
    if (marker == 0xDA) return 0;
    const uint64_t L = get16(d, p + 2, true);
    if (L < 2) return 0;
    if (p + 2 + L > n) return 0;
    // The body must exceed 14 bytes, the 6-byte identifier plus the 8-byte TIFF header. Testing
    // the length first also keeps memcmp inside the segment.
    if (marker == 0xE1 && L - 2 > 14 && std::memcmp(&d[p + 4], "Exif\0\0", 6) == 0) {
      // The block starts after marker, length and identifier (2 + 2 + 6). L counts the last two of
      // these, hence L - 8, and offsets inside the block cannot reach past the segment.
      return tiffOrientation(d.subspan(p + 10, L - 8));
    }
    p += 2 + L;
  }
  return 0;
}

// Walks the output and looks up the source pixel for each position, so every output pixel is
// written once. Values outside 2 to 8 give a plain copy.
std::shared_ptr<scene::Image> orient(const scene::Image& img, int o) {
  const int64_t W = img.W, H = img.H;
  const bool swap = o >= 5 && o <= 8;
  const int64_t ow = swap ? H : W, oh = swap ? W : H;
  std::vector<uint8_t> out(static_cast<size_t>(ow * oh * 4), 0);
  const uint8_t* src = pixelsOf(img);
  if (src == nullptr) return scene::Image::Make(ow, oh, std::move(out));
  for (int64_t y = 0; y < oh; y++) {
    for (int64_t x = 0; x < ow; x++) {
      int64_t sx = x, sy = y;
      switch (o) {
        case 2: sx = W - 1 - x; break;
        case 3: sx = W - 1 - x; sy = H - 1 - y; break;
        case 4: sy = H - 1 - y; break;
        case 5: sx = y; sy = x; break;
        // For a 4 x 2 source the output is 2 x 4, and its pixel (1, 3) comes from source (3, 0).
        case 6: sx = y; sy = H - 1 - x; break;
        case 7: sx = W - 1 - y; sy = H - 1 - x; break;
        case 8: sx = W - 1 - y; sy = x; break;
        default: break;
      }
      std::memcpy(&out[static_cast<size_t>((y * ow + x) * 4)], src + (sy * W + sx) * 4, 4);
    }
  }
  return scene::Image::Make(ow, oh, std::move(out));
}

// dst must already have its size and buffer; with either buffer too small nothing is written.
// Pixels brought back by Restore stay in src.
void halveInto(scene::Image& dst, scene::Image& src) {
  if (src.Pix.empty() && src.Restore) src.Pix = src.Restore();
  const int64_t W = src.W, H = src.H, w = dst.W, h = dst.H;
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return;
  if (src.Pix.size() < static_cast<size_t>(W * H * 4) || dst.Pix.size() < static_cast<size_t>(w * h * 4)) return;
  const uint8_t* s = src.Pix.data();
  uint8_t* d = dst.Pix.data();
  for (int64_t i = 0; i < h; i++) {
    // Clamping repeats the last row or column of an odd side: with W = 3, output column 1 averages
    // source column 2 with itself.
    const int64_t r0 = std::min(2 * i, H - 1), r1 = std::min(2 * i + 1, H - 1);
    for (int64_t j = 0; j < w; j++) {
      const int64_t c0 = std::min(2 * j, W - 1), c1 = std::min(2 * j + 1, W - 1);
      const uint8_t* a = s + (r0 * W + c0) * 4;
      const uint8_t* b = s + (r0 * W + c1) * 4;
      const uint8_t* c = s + (r1 * W + c0) * 4;
      const uint8_t* e = s + (r1 * W + c1) * 4;
      uint8_t* o = d + (i * w + j) * 4;
      for (int k = 0; k < 4; k++) o[k] = static_cast<uint8_t>((a[k] + b[k] + c[k] + e[k] + 2) >> 2);
    }
  }
}

std::shared_ptr<scene::Image> halve(scene::Image& img) {
  // Odd sides round up, so 5 becomes 3 and 1 stays 1.
  const int64_t w = std::max<int64_t>(1, (img.W + 1) / 2), h = std::max<int64_t>(1, (img.H + 1) / 2);
  auto out = scene::Image::Make(w, h, std::vector<uint8_t>(static_cast<size_t>(w * h * 4), 0));
  halveInto(*out, img);
  // Means of opaque pixels are opaque.
  if (img.Opaque()) out->SetOpaque();
  return out;
}

Result<std::shared_ptr<scene::Image>> DecodeScaled(std::span<const uint8_t> data, int64_t max) {
  if (auto fast = decodeBitmapScaledPNG(data, max)) return fast;
  ASSIGN_OR_RETURN(auto picture, decodeImage(data));
  auto img = scene::NewImage(std::move(*picture));
  picture.reset();
  const int o = exifOrientation(data);
  // Both 0 (nothing found) and 1 (already upright) skip the copy.
  if (o > 1) img = orient(*img, o);
  return shrinkImage(std::move(img), max);
}

}  // namespace vesk::codec
