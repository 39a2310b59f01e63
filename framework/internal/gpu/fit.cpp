/*
 * Shrinks images that exceed the largest texture side: TextureSize picks a size that fits, and
 * TexturePixels delivers an image's pixels at a given size, averaging them down with ScalePixels
 * when it differs from the image's own.
 */
#include <algorithm>

#include "framework/internal/gpu/gpu.h"

namespace vesk::gpu {

// Keeps the aspect ratio: 4000 x 1000 with a limit of 2048 gives 2048 x 512. A shrunken short side
// never drops below 1.
std::pair<int64_t, int64_t> TextureSize(int64_t w, int64_t h, int64_t max_side) {
  if (w <= max_side && h <= max_side) return {w, h};
  if (h > w) return {std::max<int64_t>(w * max_side / h, 1), max_side};
  return {max_side, std::max<int64_t>(h * max_side / w, 1)};
}

std::vector<uint8_t> ScalePixels(const std::vector<uint8_t>& pix, int64_t sw, int64_t sh,
                                 int64_t dw, int64_t dh) {
  // Out-of-range sizes or a short buffer would read past the pixels.
  if (dw < 1 || dh < 1 || dw > sw || dh > sh ||
      static_cast<uint64_t>(pix.size()) < static_cast<uint64_t>(sw) * sh * 4) {
    return {};
  }
  std::vector<uint8_t> out(static_cast<size_t>(dw * dh * 4));
  std::vector<uint64_t> sums(static_cast<size_t>(dw * 4));
  for (int64_t i = 0; i < dh; i++) {
    std::fill(sums.begin(), sums.end(), 0);
    // Source rows are split without gaps or overlaps: 5 rows into 2 give 0-1 and 2-4. As dh <= sh,
    // each output row covers at least one, so n below is never 0.
    const int64_t y0 = sh * i / dh;
    const int64_t y1 = sh * (i + 1) / dh;
    for (int64_t y = y0; y < y1; y++) {
      const uint8_t* row = pix.data() + y * sw * 4;
      for (int64_t k = 0; k < dw; k++) {
        const int64_t x0 = sw * k / dw;
        const int64_t x1 = sw * (k + 1) / dw;
        uint64_t* s = &sums[static_cast<size_t>(k * 4)];
        for (int64_t x = x0; x < x1; x++) {
          for (int c = 0; c < 4; c++) s[c] += row[x * 4 + c];
        }
      }
    }
    for (int64_t k = 0; k < dw; k++) {
      const uint64_t n =
          static_cast<uint64_t>((y1 - y0) * (sw * (k + 1) / dw - sw * k / dw));
      uint8_t* o = &out[static_cast<size_t>((i * dw + k) * 4)];
      for (int c = 0; c < 4; c++) {
        // Adding n / 2 first rounds the average to nearest.
        o[c] = static_cast<uint8_t>((sums[static_cast<size_t>(k * 4 + c)] + n / 2) / n);
      }
    }
  }
  return out;
}

std::optional<std::vector<uint8_t>> TexturePixels(scene::Image& image, int64_t w, int64_t h) {
  // Restored pixels are stored back into the image, so later calls find them there.
  if (image.Pix.empty() && image.Restore) image.Pix = image.Restore();
  // A buffer of the wrong length would be read past its end when scaled or
  // uploaded; such an image has no usable pixels.
  if (!image.HasPixels()) return std::nullopt;
  if (w == image.W && h == image.H) return image.Pix;
  std::vector<uint8_t> out = ScalePixels(image.Pix, image.W, image.H, w, h);
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace vesk::gpu
