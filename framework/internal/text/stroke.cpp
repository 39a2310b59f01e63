/*
 * Turns a glyph image into one coverage byte per pixel, either filled or as an outline.
 * System::GlyphBitmap asks the engine for the glyph under the lock, checks its size and storage,
 * then hands it to strokeBitmap or coverageOf. The outline is the overlap of two grown shapes: the
 * glyph spread outwards by the half width and its background spread inwards by the same amount.
 */
#include "framework/internal/text/stroke.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/internal/text/system.h"

namespace vesk::text {

namespace {

struct offset {
  int64_t dx = 0;
  int64_t dy = 0;
  float d = 0;
};

// Stroke widths above this are drawn at this width.
constexpr float kMaxStroke = 128;
constexpr int64_t kMaxBitmapSide = 2048;

bool fourBytes(const bitmap& b) { return b.color || b.subpixel; }

uint8_t byteAt(const bitmap& b, size_t i) {
  if (b.color) return b.pix[4 * i + 3];
  if (b.subpixel) return std::max({b.pix[4 * i], b.pix[4 * i + 1], b.pix[4 * i + 2]});
  return b.pix[i];
}

}  // namespace

bitmap coverageOf(bitmap b) {
  if (!fourBytes(b)) return b;
  const auto n = static_cast<size_t>(b.w * b.h);
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = byteAt(b, i);
  b.pix = std::move(out);
  // Cleared only after the loop, because byteAt picks the channel from these flags.
  b.color = b.subpixel = false;
  return b;
}

bitmap strokeBitmap(const bitmap& b, float r) {
  const int64_t w = b.w, h = b.h;
  const auto n = static_cast<size_t>(w * h);
  // The negated comparison also turns away a NaN radius.
  if (w <= 0 || h <= 0 || b.pix.size() < n * (fourBytes(b) ? 4 : 1) || !(r > 0)) return {};
  r = std::min(r, kMaxStroke / 2);
  std::vector<float> cov(n);
  for (size_t i = 0; i < n; ++i) cov[i] = static_cast<float>(byteAt(b, i)) / 255;

  // Neighbours nearest first; equal distances keep row-major order, which a
  // counting sort over the squared distance gives.
  const auto c = static_cast<int64_t>(std::ceil(r));
  // One pixel beyond the rounded-up radius, since a partly covered pixel can still reach that far.
  const int64_t reach = c + 1;
  std::vector<int64_t> count(static_cast<size_t>(2 * reach * reach + 2), 0);
  for (int64_t dy = -reach; dy <= reach; ++dy)
    for (int64_t dx = -reach; dx <= reach; ++dx) count[static_cast<size_t>(dx * dx + dy * dy) + 1]++;
  // Afterwards count[q] is the number of offsets nearer than squared distance q, which is the
  // first slot for q in the sorted list.
  for (size_t i = 1; i < count.size(); ++i) count[i] += count[i - 1];
  std::vector<offset> all(static_cast<size_t>((2 * reach + 1) * (2 * reach + 1)));
  for (int64_t dy = -reach; dy <= reach; ++dy)
    for (int64_t dx = -reach; dx <= reach; ++dx) {
      const int64_t q = dx * dx + dy * dy;
      all[static_cast<size_t>(count[static_cast<size_t>(q)]++)] =
          offset{dx, dy, std::sqrt(static_cast<float>(q))};
    }
  std::vector<offset> near;
  // At distance 1 + r or more, even a fully covered neighbour adds nothing to g or l.
  for (const offset& o : all)
    if (o.d < 1 + r) near.push_back(o);

  bitmap out;
  out.w = w + 2 * c + 2;
  out.h = h + 2 * c + 2;
  out.left = b.left - c - 1;
  out.top = b.top - c - 1;
  out.pix.assign(static_cast<size_t>(out.w * out.h), 0);
  for (int64_t y = 0; y < out.h; ++y) {
    for (int64_t x = 0; x < out.w; ++x) {
      float g = 0, l = 0;
      for (const offset& o : near) {
        const int64_t sx = x + o.dx - c - 1, sy = y + o.dy - c - 1;
        const float t =
            sx < 0 || sy < 0 || sx >= w || sy >= h ? 0 : cov[static_cast<size_t>(sy * w + sx)];
        // g is the grown glyph and l the grown background. For one solid pixel and r = 1, a
        // diagonal neighbour has g = 1 + 1 − 1.414 = 0.586 and l = 1, so v is 0.586 and the byte
        // 149.
        if (t > 0) g = std::max(g, std::min(t + r - o.d, 1.0f));
        if (t < 1) l = std::max(l, std::min(1 + r - t - o.d, 1.0f));
        // Both are capped at 1, so farther neighbours cannot change them.
        if (g >= 1 && l >= 1) break;
      }
      const float v = g + l - 1;
      if (v > 0) out.pix[static_cast<size_t>(y * out.w + x)] = static_cast<uint8_t>(v * 255 + 0.5f);
    }
  }
  return out;
}

bitmap System::GlyphBitmap(const text::Font* f, uint32_t id, float scale, float subpixel_x,
                           float stroke) {
  std::lock_guard lock(mu_);
  if (!f || !(scale > 0) || !std::isfinite(scale)) return {};
  // The offset is a fraction of a pixel; anything else draws from the pixel.
  if (!(subpixel_x >= 0 && subpixel_x < 1)) subpixel_x = 0;
  bitmap b = engineLocked().glyph(*f, id, scale, subpixel_x, f->shaded ? 5 : 0, false);
  // Checked before w * h is used as a size.
  if (b.w < 1 || b.w > kMaxBitmapSide || b.h < 1 || b.h > kMaxBitmapSide) return {};
  if (b.pix.size() < static_cast<size_t>(b.w * b.h) * (fourBytes(b) ? 4 : 1)) return {};
  // A NaN stroke fails this test and yields the filled glyph.
  if (stroke > 0) return strokeBitmap(b, std::min(stroke, kMaxStroke) / 2);
  return coverageOf(std::move(b));
}

}  // namespace vesk::text
