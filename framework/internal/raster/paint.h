// Colour primitives of the CPU renderer: paints (solid, two-colour and
// multi-stop gradients, stripes), Oklab to sRGB, blending of premultiplied
// colour into B, G, R, A premultiplied bytes, and dashed borders. Pure
// functions; the sRGB table is built once, safely, by whichever band first
// needs it.
#ifndef FRAMEWORK_INTERNAL_RASTER_PAINT_H_
#define FRAMEWORK_INTERNAL_RASTER_PAINT_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/internal/scene/scene.h"

namespace vesk::raster {

using RGBA = std::array<float, 4>;  // Premultiplied r, g, b, a in 0..1.

// A value of 0..1 as a byte: 0 for v <= 0 (and NaN), 255 for v >= 1, else
// floor(255 v + 0.5).
inline uint8_t q(float v) {
  // Branch-free so that loops over pixels vectorise: NaN and v <= 0 give 0.5
  // before truncation, v >= 1 gives 255.5.
  v = v > 0 ? v : 0;
  v = v < 1 ? v : 1;
  return static_cast<uint8_t>(static_cast<int>(255 * v + 0.5f));
}
// t / 255 rounded, for t up to 255 * 255.
inline uint32_t div255(uint32_t t) { return (t + ((t + 128) >> 8) + 128) >> 8; }

// Four floats in one SSE register. Lane arithmetic is plain IEEE single
// precision, so vector code gives exactly the scalar results.
typedef float v4f __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));
typedef uint8_t v4b __attribute__((vector_size(4)));

#if defined(__SSE2__)
inline v4f Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  const __m128i z = _mm_setzero_si128();
  const __m128i x = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), z), z);
  return reinterpret_cast<v4f>(_mm_cvtepi32_ps(x));
}
// q() of each lane, stored as 4 bytes. MAXPS returns its second operand for a
// NaN, so NaN gives 0 as in q().
inline void StoreQ4(uint8_t* p, v4f v) {
  __m128 m = _mm_max_ps(reinterpret_cast<__m128>(v), _mm_setzero_ps());
  m = _mm_min_ps(m, _mm_set1_ps(1.0f));
  m = _mm_add_ps(_mm_mul_ps(m, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
  __m128i i = _mm_cvttps_epi32(m);
  i = _mm_packs_epi32(i, i);
  i = _mm_packus_epi16(i, i);
  const int32_t out = _mm_cvtsi128_si32(i);
  std::memcpy(p, &out, 4);
}
#else
inline v4f Load4(const uint8_t* p) {
  v4b b;
  std::memcpy(&b, p, 4);
  return __builtin_convertvector(b, v4f);
}
inline void StoreQ4(uint8_t* p, v4f v) {
  const v4f zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
  v = v > zero ? v : zero;
  v = v < one ? v : one;
  const v4i i = __builtin_convertvector(v * 255.0f + 0.5f, v4i);
  const v4b b = __builtin_convertvector(i, v4b);
  std::memcpy(p, &b, 4);
}
#endif

// Blends premultiplied (r, g, b, alpha) with coverage a into p (B, G, R, A):
// each byte becomes q(byte / 255 * (1 - alpha a) + channel a), the alpha byte
// q(byte / 255 * (1 - alpha a) + alpha a).
inline void blend(uint8_t* p, float a, float r, float g, float b, float alpha) {
  const float e = alpha * a;
  if (!(e > 0)) return;
  const float k = 1 - e;
  const v4f src = {b, g, r, alpha};
  StoreQ4(p, Load4(p) / 255.0f * k + src * a);
}
inline void blend(uint8_t* p, float a, const RGBA& c) { blend(p, a, c[0], c[1], c[2], c[3]); }

// Blends a colour with one coverage into the pixels [x0, x1) of a row.
void blendSpan(uint8_t* row, int64_t x0, int64_t x1, float a, const RGBA& c);

// A body (coverage f, colour body) with a border (coverage w, colour border)
// under clip coverage c: a partly clipped pixel is blended once.
void blendFilled(uint8_t* p, float f, float w, float c, const RGBA& body, const RGBA& border);

// Per-channel coverage (cr, cg, cb) of a straight colour, times a.
void blendSubpixel(uint8_t* p, float a, float r, float g, float b, float cr, float cg, float cb);

// The premultiplied colour of an 8-bit straight colour with an extra opacity.
inline RGBA Premul(scene::Color c, float opacity) {
  const float a = c.A / 255.0f * opacity;
  return {c.R / 255.0f * a, c.G / 255.0f * a, c.B / 255.0f * a, a};
}

float toSRGB(float x);
float srgb(float x);
// Encoded sRGB r, g, b of an Oklab colour, not clamped.
std::array<float, 3> fromOklab(float L, float a, float b);

struct paintStop {
  RGBA c{};
  std::array<float, 3> lab{};
  float at = 0;
};

// An evaluated paint. Plain data; stops are held inline (at most 32).
struct painter {
  uint8_t paint = 0;
  RGBA c1{}, c2{};
  std::array<float, 3> lab1{}, lab2{};
  std::array<float, 4> g{};
  float ox = 0, oy = 0;
  std::array<paintStop, scene::kMaxStops> stops{};
  int nstops = 0;

  RGBA at(float x, float y) const;
  RGBA stopsAt(float t) const;
  // Whether the paint can produce any colour at all.
  bool visible() const;
};

painter newPainter(const scene::Op& op, std::span<const scene::Stop> stops, float opacity);

// The body's painter and, when the op's paint colours its border, the border's.
struct borderPaint {
  painter body;
  painter border;
  bool painted = false;    // border is in use.
  RGBA solid{};            // The border colour when there is no border painter.

  // The border colour at (x, y).
  RGBA borderAt(float x, float y, scene::Color tint) const;
};
borderPaint borderPainter(const scene::Op& op, std::span<const scene::Stop> stops, float opacity);

// Turn t (in [0, 1)) of a conic paint: clockwise from straight up, less start.
float conicT(float dx, float dy, float start);

// The dash factor (0..1) of the border pixel centred at (x, y) of rectangle r
// with widths (top, right, bottom, left).
float dash(const scene::Rect& r, float x, float y, const std::array<float, 4>& widths);

}  // namespace vesk::raster

#endif  // FRAMEWORK_INTERNAL_RASTER_PAINT_H_
