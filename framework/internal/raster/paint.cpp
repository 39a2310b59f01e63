/*
 * Computes paint colours for points and blends them into 8-bit pixels. newPainter and
 * borderPainter prepare an op's colours once, premultiplied and scaled by opacity; at and borderAt
 * then evaluate them per point, going through stopsAt for paints with stops. The Oklab paints mix
 * alpha-weighted Lab values and convert back at the end. Float colours are red first, pixel bytes
 * blue first, and both are premultiplied except for the colour given to blendSubpixel. The one
 * piece of shared state is the sRGB table, built on first use.
 */
#include "framework/internal/raster/paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vesk::raster {
namespace {

// NaN fails both comparisons and passes through unchanged.
inline float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

const std::vector<float>& SRGBTable() {
  static const std::vector<float> table = [] {
    // One entry more than 65536, so that interpolation can read t[i + 1] for the last index below
    // 1. The static is initialised once, even when several threads ask first.
    std::vector<float> t(65537);
    for (int i = 0; i <= 65536; i++) t[i] = toSRGB(static_cast<float>(i) / 65536);
    return t;
  }();
  return table;
}

// Takes Lab values weighted by alpha. The weight is divided out first because the conversion is
// not linear, and put back afterwards. Clamping keeps out-of-gamut results from exceeding alpha,
// and zero alpha returns before the division.
RGBA OklabColor(const std::array<float, 3>& lab, float a) {
  if (!(a > 0)) return {0, 0, 0, 0};
  const auto c = fromOklab(lab[0] / a, lab[1] / a, lab[2] / a);
  return {Clamp01(c[0]) * a, Clamp01(c[1]) * a, Clamp01(c[2]) * a, a};
}

}  // namespace

void blendSpan(uint8_t* row, int64_t x0, int64_t x1, float a, const RGBA& c) {
  // The negated comparison also rejects a NaN alpha.
  if (x0 >= x1 || !(c[3] * a > 0)) return;
  const uint8_t sb = q(c[2] * a), sg = q(c[1] * a), sr = q(c[0] * a);
  const float ea = c[3] * a;
  const uint32_t sa = ea >= 1 ? 255u : static_cast<uint32_t>(255 * ea + 0.5f);
  uint8_t* p = row + 4 * x0;
  const int64_t n = x1 - x0;
  // Reached from about 0.998 upwards, not just at 1. The target's weight would be 0 here, so a
  // plain fill gives the same pixels as blending.
  if (sa == 255) {
    const uint32_t px = sb | (sg << 8) | (static_cast<uint32_t>(sr) << 16) | (255u << 24);
    uint32_t* q32 = reinterpret_cast<uint32_t*>(p);
    std::fill(q32, q32 + n, px);
    return;
  }
  const uint32_t k = 255 - sa;
  const uint32_t s[4] = {sb, sg, sr, sa};
  int64_t i = 0;
#if defined(__SSE2__)
  // Four pixels at a time in 16-bit lanes: byte * k is at most 255 * 255, and
  // the rounding sums of div255 stay below 65536, so every lane is exact; the
  // saturating pack is the min with 255.
  const __m128i kk = _mm_set1_epi16(static_cast<int16_t>(k));
  const __m128i half = _mm_set1_epi16(128);
  const __m128i src = _mm_setr_epi16(static_cast<int16_t>(sb), static_cast<int16_t>(sg), static_cast<int16_t>(sr),
                                     static_cast<int16_t>(sa), static_cast<int16_t>(sb), static_cast<int16_t>(sg),
                                     static_cast<int16_t>(sr), static_cast<int16_t>(sa));
  const __m128i zero = _mm_setzero_si128();
  auto over = [&](__m128i d) {
    // A rounded division by 255 without dividing: for d = 200 and k = 127, u is 25400 + 128 =
    // 25528, and (25528 + 99) >> 8 is 100, the rounded value of 99.6.
    const __m128i u = _mm_add_epi16(_mm_mullo_epi16(d, kk), half);
    return _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(u, _mm_srli_epi16(u, 8)), 8), src);
  };
  for (; i + 4 <= n; i += 4) {
    uint8_t* d = p + 4 * i;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i lo = over(_mm_unpacklo_epi8(v, zero)), hi = over(_mm_unpackhi_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
  }
#endif
  // Finishes the up to three pixels left by the vector loop, or does the whole span without SSE2.
  // Both have to round alike, or a colour would vary with its place in the span.
  for (; i < n; i++) {
    uint8_t* d = p + 4 * i;
    for (int j = 0; j < 4; j++) d[j] = static_cast<uint8_t>(std::min<uint32_t>(255, s[j] + div255(d[j] * k)));
  }
}

// Puts border K with coverage w over fill F with coverage f, under an outer coverage c. For c
// below 1 the two are merged first and blended once. With both opaque, f = w = 1 and c = 0.5, that
// leaves half the target and no fill; two separate blends would leave a quarter of each.
void blendFilled(uint8_t* p, float f, float w, float c, const RGBA& F, const RGBA& K) {
  if (c >= 1) {
    blend(p, f, F);
    blend(p, w, K);
    return;
  }
  const float kf = f * (1 - K[3] * w);
  const RGBA m = {F[0] * kf + K[0] * w, F[1] * kf + K[1] * w, F[2] * kf + K[2] * w,
                  F[3] * kf + K[3] * w};
  blend(p, c, m);
}

// Each channel has its own coverage, so the colour must come in straight, not premultiplied. Blue
// is stored first and therefore pairs with cb.
void blendSubpixel(uint8_t* p, float a, float r, float g, float b, float cr, float cg, float cb) {
  const float wr = cr * a, wg = cg * a, wb = cb * a;
  p[0] = q((1 - wb) * (p[0] / 255.0f) + b * wb);
  p[1] = q((1 - wg) * (p[1] / 255.0f) + g * wg);
  p[2] = q((1 - wr) * (p[2] / 255.0f) + r * wr);
  // A pixel has just one alpha, so it takes the mean of the three weights.
  const float w = (wr + wg + wb) / 3;
  p[3] = q((1 - w) * (p[3] / 255.0f) + w);
}

float toSRGB(float x) {
  if (x <= 0.0031308f) return 12.92f * x;
  return 1.055f * std::pow(std::max(x, 0.0f), 1 / 2.4f) - 0.055f;
}

float srgb(float x) {
  if (x <= 0.0031308f) return 12.92f * x;
  const auto& t = SRGBTable();
  // Also keeps the index inside the table and NaN away from the integer cast below.
  if (!(x < 1)) return t[65536];  // Also NaN.
  const float f = 65536 * x;
  const int i = static_cast<int>(f);
  return t[i] + (f - i) * (t[i + 1] - t[i]);
}

// Undoes the Oklab transform: Lab to cone values, cubed, then to linear RGB and encoded. Channels
// can come out negative for colours outside sRGB; OklabColor clamps them.
std::array<float, 3> fromOklab(float L, float a, float b) {
  float l = L + 0.39633778f * a + 0.21580376f * b;
  float m = L - 0.105561346f * a - 0.06385417f * b;
  float s = L - 0.08948418f * a - 1.2914855f * b;
  l = l * l * l;
  m = m * m * m;
  s = s * s * s;
  const float R = 4.0767417f * l - 3.3077116f * m + 0.23096994f * s;
  const float G = -1.268438f * l + 2.6097574f * m - 0.34131938f * s;
  const float B = -0.0041960864f * l - 0.7034186f * m + 1.7076147f * s;
  return {srgb(R), srgb(G), srgb(B)};
}

painter newPainter(const scene::Op& op, std::span<const scene::Stop> stops, float opacity) {
  painter p;
  p.paint = op.Paint;
  p.c1 = Premul(op.Color, opacity);
  p.c2 = Premul(op.Color2, opacity);
  p.g = op.Gradient;
  p.ox = op.Rect.X;
  p.oy = op.Rect.Y;
  // Needs c1 and c2 from above, since their alpha already includes the opacity. Weighting Lab by
  // it keeps a transparent end from adding its hue to the mix.
  if (op.Paint == scene::kPaintLinearOklab) {
    const auto l1 = scene::Oklab(op.Color), l2 = scene::Oklab(op.Color2);
    for (int i = 0; i < 3; i++) {
      p.lab1[i] = l1[i] * p.c1[3];
      p.lab2[i] = l2[i] * p.c2[3];
    }
  }
  // Relies on the order of the paint constants: the kinds with stops must stay together between
  // these two. visible uses the same range.
  if (op.Paint >= scene::kPaintStops && op.Paint <= scene::kPaintRadialOklab) {
    const int64_t s = op.Stops[0], e = op.Stops[1];
    // An invalid or empty range leaves nstops at 0, and the paint then draws as transparent. Stops
    // beyond kMaxStops are dropped.
    if (s >= 0 && s < e && e <= static_cast<int64_t>(stops.size())) {
      const int64_t end = std::min(s + scene::kMaxStops, e);
      for (int64_t i = s; i < end; i++) {
        paintStop& ps = p.stops[p.nstops++];
        ps.c = Premul(stops[i].Color, opacity);
        const auto lab = scene::Oklab(stops[i].Color);
        for (int k = 0; k < 3; k++) ps.lab[k] = lab[k] * ps.c[3];
        ps.at = stops[i].At;
      }
    }
  }
  return p;
}

RGBA painter::stopsAt(float t) const {
  if (nstops == 0) return {0, 0, 0, 0};
  if (t <= stops[0].at) return stops[0].c;
  if (t >= stops[nstops - 1].at) return stops[nstops - 1].c;
  // Finds the first stop beyond t. Where two stops share a position the later one wins: with stops
  // at 0, 0.5, 0.5, 1 and t = 0.5 the pair is the last two, f is 0, and the colour changes
  // sharply.
  int i = 1;
  while (i < nstops - 1 && !(t < stops[i].at)) i++;
  const paintStop& a = stops[i - 1];
  const paintStop& b = stops[i];
  const float f = Clamp01((t - a.at) / std::max(b.at - a.at, 0.000001f));
  const float alpha = a.c[3] + (b.c[3] - a.c[3]) * f;
  if (paint == scene::kPaintStops || paint == scene::kPaintConic || paint == scene::kPaintRadial) {
    return {a.c[0] + (b.c[0] - a.c[0]) * f, a.c[1] + (b.c[1] - a.c[1]) * f,
            a.c[2] + (b.c[2] - a.c[2]) * f, alpha};
  }
  const std::array<float, 3> lab = {a.lab[0] + (b.lab[0] - a.lab[0]) * f,
                                    a.lab[1] + (b.lab[1] - a.lab[1]) * f,
                                    a.lab[2] + (b.lab[2] - a.lab[2]) * f};
  return OklabColor(lab, alpha);
}

// Turns an offset into a fraction of a full turn, 0 pointing up and growing clockwise with y down.
// With start 0, right gives 0.25 and left gives -0.25, which floor wraps to 0.75.
float conicT(float dx, float dy, float start) {
  const float t = (std::atan2(dx, -dy) - start) * 0.15915494f;
  return t - std::floor(t);
}

RGBA painter::at(float x, float y) const {
  switch (paint) {
    case scene::kPaintSolid:
      return c1;
    case scene::kPaintStripes: {
      float t = (x - ox) * g[0] + (y - oy) * g[1];
      const float per = g[3];
      t = t - std::floor(t / per) * per;
      // Signed distance to the nearest stripe edge, negative inside; per - t covers the next
      // stripe. With width 6 and period 12, t = 3 gives -3 and the first colour, t = 9 gives 3 and
      // the second, and t = 6 gives 0, an even mix.
      const float d = std::min(-std::min(t, g[2] - t), per - t);
      const float k = Clamp01(0.5f - d);
      return {c1[0] * k + c2[0] * (1 - k), c1[1] * k + c2[1] * (1 - k),
              c1[2] * k + c2[2] * (1 - k), c1[3] * k + c2[3] * (1 - k)};
    }
    case scene::kPaintStops:
    case scene::kPaintStopsOklab: {
      const float dx = g[2] - g[0], dy = g[3] - g[1];
      // Projects the point onto the gradient line. If both ends coincide the numerator is 0 and
      // the floor on the divisor keeps t at 0 rather than NaN.
      const float t = ((x - g[0]) * dx + (y - g[1]) * dy) / std::max(dx * dx + dy * dy, 0.0001f);
      return stopsAt(t);
    }
    case scene::kPaintConic:
    case scene::kPaintConicOklab:
      return stopsAt(conicT(x - g[0], y - g[1], g[2]));
    case scene::kPaintRadial:
    case scene::kPaintRadialOklab: {
      const float dx = x - g[0], dy = y - g[1];
      return stopsAt(std::sqrt(dx * dx + dy * dy) / std::max(g[2], 0.0001f));
    }
    default: {
      const float dx = g[2] - g[0], dy = g[3] - g[1];
      const float len = dx * dx + dy * dy;
      // For a line from y = 40 to y = 64, a point at 52.5 gives 12.5 * 24 / 576, about 0.52. A
      // line of no length shows the first colour.
      const float f =
          len <= 0 ? 0 : Clamp01(((x - g[0]) * dx + (y - g[1]) * dy) / std::max(len, 0.0001f));
      const float a = c1[3] * (1 - f) + c2[3] * f;
      if (paint == scene::kPaintLinear) {
        return {c1[0] * (1 - f) + c2[0] * f, c1[1] * (1 - f) + c2[1] * f,
                c1[2] * (1 - f) + c2[2] * f, a};
      }
      const std::array<float, 3> lab = {lab1[0] * (1 - f) + lab2[0] * f,
                                        lab1[1] * (1 - f) + lab2[1] * f,
                                        lab1[2] * (1 - f) + lab2[2] * f};
      return OklabColor(lab, a);
    }
  }
}

bool painter::visible() const {
  if (paint >= scene::kPaintStops && paint <= scene::kPaintRadialOklab) {
    for (int i = 0; i < nstops; i++) {
      if (stops[i].c[3] > 0) return true;
    }
    return false;
  }
  // A solid paint ignores its second colour, so that colour must not make it count as visible.
  return c1[3] > 0 || (paint != scene::kPaintSolid && c2[3] > 0);
}

// An op has one paint, which goes either to the body or to the border. When the border takes it,
// the body falls back to the op's plain colour.
borderPaint borderPainter(const scene::Op& op, std::span<const scene::Stop> stops, float opacity) {
  borderPaint bp;
  if (!op.BorderPaint) {
    bp.body = newPainter(op, stops, opacity);
    bp.solid = Premul(op.BorderColor, opacity);
    return bp;
  }
  bp.body.paint = scene::kPaintSolid;
  bp.body.c1 = Premul(op.Color, opacity);
  bp.body.ox = op.Rect.X;
  bp.body.oy = op.Rect.Y;
  bp.border = newPainter(op, stops, opacity);
  bp.painted = true;
  return bp;
}

RGBA borderPaint::borderAt(float x, float y, scene::Color tint) const {
  if (!painted) return solid;
  RGBA c = border.at(x, y);
  const float ta = tint.A / 255.0f;
  // The colour is premultiplied, so its channels take the tint's alpha as well as the tint's own
  // channel; otherwise they could exceed the new alpha.
  c[0] *= tint.R / 255.0f * ta;
  c[1] *= tint.G / 255.0f * ta;
  c[2] *= tint.B / 255.0f * ta;
  c[3] *= ta;
  return c;
}

float dash(const scene::Rect& r, float x, float y, const std::array<float, 4>& w) {
  const float ex = x - r.X, ey = y - r.Y;
  // Distances to the top, right, bottom and left edges, measured in border widths, so that a
  // corner between unequal borders is split along its diagonal. An edge without width is put out
  // of reach.
  const float n[4] = {w[0] > 0 ? ey / w[0] : 1e9f, w[1] > 0 ? (r.W - ex) / w[1] : 1e9f,
                      w[2] > 0 ? (r.H - ey) / w[2] : 1e9f, w[3] > 0 ? ex / w[3] : 1e9f};
  int edge = 0;
  for (int i = 1; i < 4; i++) {
    if (n[i] < n[edge]) edge = i;
  }
  float p, len, width;
  switch (edge) {
    case 0: p = ex; len = r.W; width = w[0]; break;
    case 1: p = ey; len = r.H; width = w[1]; break;
    case 2: p = r.W - ex; len = r.W; width = w[2]; break;
    default: p = r.H - ey; len = r.H; width = w[3]; break;
  }
  if (!(width > 0)) return 1;  // No edge has a width: nothing to cut.
  // Picks the number of dashes so that k dashes and k - 1 gaps of equal length fill the edge, each
  // near three widths, with a dash at both ends. Length 36 and width 1 give k = 7 and s = 36 / 13,
  // about 2.77.
  const float k = std::max(1.0f, std::floor((len / (3 * width) + 1) * 0.5f + 0.5f));
  const float s = len / (2 * k - 1);
  const float nn = std::floor(p / s);
  const float pp = p - nn * s;
  float d = std::min(pp, s - pp);
  // Even segments are dashes, so their distance turns negative and coverage reaches 1 inside; at a
  // segment boundary it is 0.5.
  if (std::fmod(nn, 2.0f) == 0) d = -d;
  return Clamp01(0.5f - d);
}

}  // namespace vesk::raster
