/*
 * Geometry and pixel work for glyph images: resampling coverage bitmaps, packing RGB subpixel
 * coverage into four channels, stacking coloured layers, and telling whether a text cluster should
 * be shown as emoji. The factor from supersampleFactor has the form scaleCoverage takes, and
 * scaledFits predicts that function's size limit from the same box arithmetic. compositeLayers
 * sizes and clears a canvas, then has drawLayer blend the layers onto it in span order. The
 * functions keep no state between calls, and images over kMaxGlyphSide on either side come back
 * empty from scaling and compositing.
 */
#include "framework/internal/text/glyphs.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace vesk::text {

float roundAway(float v) { return std::round(v); }

// Returns the scale that brings an image made at the whole size r, about twice em, back to em. For
// em 12.3, 2 * em is 24.6, r is 25 and the factor is 0.492. Below 0.25 r rounds to 0, so 1 is
// returned instead of dividing by zero.
float supersampleFactor(float em, bool integer_ppem) {
  if (!integer_ppem || !std::isfinite(em)) return 1;
  const float r = roundAway(2 * em);
  return r >= 1 ? em / r : 1;
}

namespace {

// Writing !(s > 0) instead of s <= 0 also catches NaN.
bool leftAlone(int64_t w, int64_t h, float s) { return s == 1 || w <= 0 || h <= 0 || !(s > 0) || !std::isfinite(s); }

// The whole device pixels an image at (left, top) of w × h covers once
// resampled by s: the first column and row, the width and the height.
struct scaledBox {
  int64_t x0, y0, w, h;
};

// Flooring the near edge and ceiling the far one keeps partly covered pixels: left 3, w 5 and s
// 0.5 give edges 1.5 and 4, so x0 is 1 and the width 3.
scaledBox scaledOf(int64_t left, int64_t top, int64_t w, int64_t h, float s) {
  const double sd = s;
  const auto x0 = static_cast<int64_t>(std::floor(static_cast<double>(left) * sd));
  const auto x1 = static_cast<int64_t>(std::ceil(static_cast<double>(left + w) * sd));
  const auto y0 = static_cast<int64_t>(std::floor(static_cast<double>(top) * sd));
  const auto y1 = static_cast<int64_t>(std::ceil(static_cast<double>(top + h) * sd));
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// Tests the box before scaleCoverage trims it to its ink, so it must keep using scaledOf to agree
// with that function.
bool scaledFits(int64_t left, int64_t top, int64_t w, int64_t h, float s) {
  if (!leftAlone(w, h, s)) {
    const scaledBox box = scaledOf(left, top, w, h, s);
    w = box.w;
    h = box.h;
  }
  return w <= kMaxGlyphSide && h <= kMaxGlyphSide;
}

// Area-averaging resampler: each output pixel sums the source pixels beneath it, weighted by
// overlap, and the result is cropped to its non-zero pixels. An image that leftAlone accepts is
// returned uncropped.
bitmap scaleCoverage(const bitmap& b, float s, bool keep_color) {
  if (leftAlone(b.w, b.h, s)) return b;
  const int c = (b.subpixel || b.color) ? 4 : 1;
  const double sd = s;
  const auto [x0, y0, w, h] = scaledOf(b.left, b.top, b.w, b.h, s);
  if (w <= 0 || h <= 0) return {};
  // A bitmap strike far smaller than the em would grow into an image no
  // glyph has, costing its area in memory and time before being refused.
  if (w > kMaxGlyphSide || h > kMaxGlyphSide) return {};
  std::vector<uint8_t> out(static_cast<size_t>(w * h * c));
  std::vector<double> sum(static_cast<size_t>(c));
  // Inverted bounds, so the first inked pixel sets all four and maxx stays -1 when there is none.
  int64_t minx = w, miny = h, maxx = -1, maxy = -1;
  for (int64_t i = 0; i < h; ++i) {
    // Maps the output row back to source rows, relative to the bitmap's top. With s 0.5, top 3 and
    // y0 1, row 0 spans -1 to 1; the part above the source adds nothing, which softens the edge.
    const double sy0 = static_cast<double>(y0 + i) / sd - static_cast<double>(b.top);
    const double sy1 = static_cast<double>(y0 + i + 1) / sd - static_cast<double>(b.top);
    const auto ry0 = std::max<int64_t>(0, static_cast<int64_t>(std::floor(sy0)));
    const auto ry1 = std::min<int64_t>(b.h, static_cast<int64_t>(std::ceil(sy1)));
    for (int64_t j = 0; j < w; ++j) {
      const double sx0 = static_cast<double>(x0 + j) / sd - static_cast<double>(b.left);
      const double sx1 = static_cast<double>(x0 + j + 1) / sd - static_cast<double>(b.left);
      const auto rx0 = std::max<int64_t>(0, static_cast<int64_t>(std::floor(sx0)));
      const auto rx1 = std::min<int64_t>(b.w, static_cast<int64_t>(std::ceil(sx1)));
      std::fill(sum.begin(), sum.end(), 0.0);
      for (int64_t y = ry0; y < ry1; ++y) {
        const double oh = std::min<double>(sy1, static_cast<double>(y + 1)) -
                          std::max<double>(sy0, static_cast<double>(y));
        if (oh <= 0) continue;
        for (int64_t x = rx0; x < rx1; ++x) {
          const double ow = std::min<double>(sx1, static_cast<double>(x + 1)) -
                            std::max<double>(sx0, static_cast<double>(x));
          if (ow <= 0) continue;
          const uint8_t* p = &b.pix[static_cast<size_t>((y * b.w + x) * c)];
          for (int k = 0; k < c; ++k) sum[static_cast<size_t>(k)] += p[k] * ow * oh;
        }
      }
      bool ink = false;
      uint8_t* o = &out[static_cast<size_t>((i * w + j) * c)];
      for (int k = 0; k < c; ++k) {
        // An output pixel covers 1/s² source pixels, so multiplying by s² turns the sum into an
        // average. At s 0.5, values 255, 255, 0, 0 sum to 510 and give 127.5, stored as 128.
        const double v = std::min(255.0, sum[static_cast<size_t>(k)] * sd * sd + 0.5);
        o[k] = static_cast<uint8_t>(v);
        ink = ink || o[k] != 0;
      }
      if (ink) {
        minx = std::min(minx, j);
        maxx = std::max(maxx, j);
        miny = std::min(miny, i);
        maxy = std::max(maxy, i);
      }
    }
  }
  if (maxx < 0) return {};
  bitmap r;
  // Shifting the origin by the cropped margin keeps the ink in place.
  r.left = x0 + minx;
  r.top = y0 + miny;
  r.w = maxx - minx + 1;
  r.h = maxy - miny + 1;
  r.subpixel = b.subpixel;
  r.color = keep_color && b.color;
  r.pix.resize(static_cast<size_t>(r.w * r.h * c));
  for (int64_t i = 0; i < r.h; ++i) {
    std::copy_n(&out[static_cast<size_t>(((miny + i) * w + minx) * c)], r.w * c,
                &r.pix[static_cast<size_t>(i * r.w * c)]);
  }
  return r;
}

// Blends each channel between the pixel's mean (level 0) and its own value (level 1); the mean
// becomes the fourth byte. At level 0.5, 90, 120, 150 becomes 105, 120, 135 with 120. Output grows
// from 3 to 4 bytes per pixel, so the buffers must not overlap.
void subpixelPixels(const uint8_t* rgb, size_t n, bool bgr, float level, uint8_t* out) {
  // NaN is replaced first because std::clamp would pass it through.
  const float l = std::clamp(std::isnan(level) ? 1.f : level, 0.f, 1.f);
  for (size_t i = 0; i < n; ++i) {
    float v[3] = {static_cast<float>(rgb[3 * i]), static_cast<float>(rgb[3 * i + 1]),
                  static_cast<float>(rgb[3 * i + 2])};
    if (bgr) std::swap(v[0], v[2]);
    const float m = (v[0] + v[1] + v[2]) / 3.f;
    for (int k = 0; k < 3; ++k) out[4 * i + k] = static_cast<uint8_t>((v[k] - m) * l + m + 0.5f);
    out[4 * i + 3] = static_cast<uint8_t>(m + 0.5f);
  }
}

bitmap compositeLayers(std::span<const layer> layers) {
  if (layers.empty()) return {};
  int64_t l = layers[0].left, t = layers[0].top, r = layers[0].right, b = layers[0].bottom;
  for (const auto& y : layers) {
    l = std::min(l, y.left);
    t = std::min(t, y.top);
    r = std::max(r, y.right);
    b = std::max(b, y.bottom);
  }
  // Layers may lie anywhere in the font's coordinates; an image wider or
  // taller than any glyph image is drawn as nothing rather than allocated.
  if (r - l > kMaxGlyphSide || b - t > kMaxGlyphSide) return {};
  bitmap out;
  out.left = l;
  out.top = t;
  out.w = r - l;
  out.h = b - t;
  out.color = true;
  out.pix.assign(static_cast<size_t>(out.w * out.h * 4), 0);
  for (const auto& y : layers) drawLayer(out, y);
  return out;
}

// Source-over blending into premultiplied pixels: full coverage of colour (1, 0, 0, 0.5) on a
// cleared pixel stores 128, 0, 0, 128. The canvas must contain the layer's whole box, as
// compositeLayers ensures.
void drawLayer(bitmap& canvas, const layer& y) {
  const int64_t lw = y.right - y.left;
  for (int64_t row = y.top; row < y.bottom; ++row) {
    for (int64_t col = y.left; col < y.right; ++col) {
      const float o = static_cast<float>(y.alpha[static_cast<size_t>((row - y.top) * lw + col - y.left)]) /
                      255.f * y.color[3];
      if (o == 0) continue;
      uint8_t* p = &canvas.pix[static_cast<size_t>(((row - canvas.top) * canvas.w + col - canvas.left) * 4)];
      for (int k = 0; k < 3; ++k) {
        p[k] = static_cast<uint8_t>(y.color[static_cast<size_t>(k)] * o * 255.f +
                                    static_cast<float>(p[k]) * (1 - o) + 0.5f);
      }
      p[3] = static_cast<uint8_t>(255.f * o + static_cast<float>(p[3]) * (1 - o) + 0.5f);
    }
  }
}

bool emojiCluster(std::u16string_view u) {
  // The first variation selector found anywhere in the cluster decides, ahead of any character
  // property: U+FE0E asks for text, U+FE0F for emoji.
  for (char16_t c : u) {
    if (c == 0xFE0E) return false;
    if (c == 0xFE0F) return true;
  }
  if (u.empty()) return false;
  char32_t c = u[0];
  if (c >= 0xD800 && c < 0xDC00) {
    if (u.size() < 2 || u[1] < 0xDC00 || u[1] >= 0xE000) return false;
    // Joins a surrogate pair: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600. Unpaired
    // surrogates have already returned false.
    c = 0x10000 + ((c - 0xD800) << 10) + (u[1] - 0xDC00);
  } else if (c >= 0xDC00 && c < 0xE000) {
    return false;
  }
  // Regional indicators, the halves of flags, are not East Asian Wide, so the width test below
  // would miss them.
  if (c >= 0x1F1E6 && c <= 0x1F1FF) return true;
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH) == U_EA_WIDE;
}

}  // namespace vesk::text
