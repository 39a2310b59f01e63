#include "framework/internal/vec/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk::vec {
namespace {

constexpr int32_t kNoFirst = std::numeric_limits<int32_t>::max();

// floor/ceil of a coordinate as a column or row index, saturated so that NaN
// and huge values cannot overflow; such segments land outside the mask. By
// truncation rather than std::floor, which without SSE4.1 is a library call,
// and these run several times per row of every segment.
int64_t Floor(float v) {
  if (!(v == v)) return 0;
  if (v >= 1e15f) return static_cast<int64_t>(1e15);
  if (v <= -1e15f) return static_cast<int64_t>(-1e15);
  const auto t = static_cast<int64_t>(v);
  return t - (v < static_cast<float>(t) ? 1 : 0);
}
int64_t Ceil(float v) {
  if (!(v == v)) return 0;
  if (v >= 1e15f) return static_cast<int64_t>(1e15);
  if (v <= -1e15f) return static_cast<int64_t>(-1e15);
  const auto t = static_cast<int64_t>(v);
  return t + (v > static_cast<float>(t) ? 1 : 0);
}

// Where Floor and Ceil saturate. Past it only the side of the mask a point
// lies on matters, so the cell arithmetic takes coordinates limited to it:
// with a saturated index, x - floor(x) is no fraction but a huge number, and
// the coverage a far-left edge leaves in column 0 vanished in its rounding.
constexpr float kFar = 1e15f;
float Near(float v) { return v < -kFar ? -kFar : (v > kFar ? kFar : v); }

uint8_t Byte(float v) {
  if (!(v > 0)) return 0;  // Also NaN.
  if (v >= 1) return 255;
  return static_cast<uint8_t>(static_cast<int32_t>(v * 255 + 0.5f));
}

#if defined(__SSE2__)
// The non-zero row pass four cells at a time: the running sum as an in-register
// prefix sum, |sum| clamped to 1 and rounded to a byte as Byte does (a NaN
// gives 0). Returns the first cell it left to the scalar loop.
int64_t coverRow(const float* row, uint8_t* out, int64_t first, int64_t last, float& sum) {
  const __m128 one = _mm_set1_ps(1), k255 = _mm_set1_ps(255), half = _mm_set1_ps(0.5f);
  const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 run = _mm_set1_ps(sum);
  int64_t i = first;
  for (; i + 4 <= last + 1; i += 4) {
    __m128 x = _mm_loadu_ps(row + i);
    x = _mm_add_ps(x, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(x), 4)));
    x = _mm_add_ps(x, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(x), 8)));
    x = _mm_add_ps(x, run);
    run = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 3, 3));
    // min(1, v) keeps a NaN, which the conversion turns into a negative and
    // the saturating packs into 0.
    const __m128 v = _mm_min_ps(one, _mm_and_ps(x, abs_mask));
    __m128i q = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, k255), half));
    q = _mm_packs_epi32(q, q);
    q = _mm_packus_epi16(q, q);
    const int32_t four = _mm_cvtsi128_si32(q);
    std::memcpy(out + i, &four, 4);
  }
  sum = _mm_cvtss_f32(run);
  return i;
}
#endif

}  // namespace

void Rasterizer::Reset(int64_t w, int64_t h) {
  for (int64_t j = 0; j < h_ && j < static_cast<int64_t>(span_.size()); j++) {
    const auto [first, last] = span_[static_cast<size_t>(j)];
    if (first > last) continue;
    float* row = acc_.data() + j * w_;
    std::fill(row + first, row + last + 1, 0.0f);
  }
  w_ = std::max<int64_t>(w, 0);
  h_ = std::max<int64_t>(h, 0);
  const size_t cells = static_cast<size_t>(w_ * h_);
  if (acc_.capacity() < cells) {
    acc_ = std::vector<float>(cells, 0.0f);
  } else {
    acc_.resize(cells, 0.0f);
  }
  if (span_.size() < static_cast<size_t>(h_)) span_.resize(static_cast<size_t>(h_));
  for (int64_t j = 0; j < h_; j++) span_[static_cast<size_t>(j)] = {kNoFirst, -1};
  open_ = false;
}

void Rasterizer::MoveTo(float x, float y) {
  close();
  firstX_ = penX_ = x;
  firstY_ = penY_ = y;
  open_ = true;
}

void Rasterizer::close() {
  if (open_) LineTo(firstX_, firstY_);
  open_ = false;
}

void Rasterizer::LineTo(float bx, float by) {
  float ax = penX_, ay = penY_;
  penX_ = bx;
  penY_ = by;
  float dir = 1;
  if (ay > by) {
    std::swap(ax, bx);
    std::swap(ay, by);
    dir = -1;
  }
  // Without columns there are no cells: even column 0, where geometry left
  // of the mask would land, does not exist.
  if (!(by - ay > 0) || by <= 0 || ay >= static_cast<float>(h_) || w_ == 0) return;
  // A vertical segment at an infinite x is still vertical, not NaN.
  const float dxdy = bx == ax ? 0.0f : (bx - ax) / (by - ay);
  const int64_t y0 = Floor(ay);
  const int64_t y_last = std::min(Ceil(by), h_) - 1;
  float x = ax;
  int64_t j = y0;
  if (y0 < 0) {
    j = 0;
    x = ax + (0 - ay) * dxdy;
    // From minus infinity that is infinity times 0: measure from the end, or,
    // when it is infinitely far too, keep to the start's column.
    if (!(x == x)) x = std::isfinite(by) ? bx - by * dxdy : ax;
  }
  const int64_t w = w_;
  for (; j <= y_last; j++) {
    const float fj = static_cast<float>(j);
    const float dy = std::min(fj + 1, by) - std::max(fj, ay);
    float x_next = x + dy * dxdy;
    // An edge that starts infinitely far out and slants back towards the mask
    // is infinity minus infinity here. Short of its end it never leaves that
    // side, so it stays there rather than turning into a NaN that blanks the
    // rest of every row it crosses.
    if (!(x_next == x_next)) x_next = x;
    const float d = dy * dir;
    const float xa = Near(x), xb = Near(x_next);
    const float x0 = std::min(xa, xb), x1 = std::max(xa, xb);
    const int64_t i0 = Floor(x0), i1 = Ceil(x1);
    auto& sp = span_[static_cast<size_t>(j)];
    if (i0 < w) {
      sp.first = static_cast<int32_t>(std::min<int64_t>(sp.first, std::max<int64_t>(i0, 0)));
      sp.second = static_cast<int32_t>(
          std::max<int64_t>(sp.second, std::min<int64_t>(w - 1, std::max<int64_t>(0, std::max(i1, i0 + 1)))));
    }
    float* row = acc_.data() + j * w;
    auto add = [&](int64_t i, float v) {
      if (i >= w) return;
      row[i < 0 ? 0 : i] += v;
    };
    if (i1 <= i0 + 1) {
      const float m = (xa + xb) / 2 - static_cast<float>(i0);
      add(i0, d - d * m);
      add(i0 + 1, d * m);
    } else {
      const float s = 1 / (x1 - x0);
      const float f0 = x0 - static_cast<float>(i0);
      const float a0 = 0.5f * s * (1 - f0) * (1 - f0);
      const float g = x1 - static_cast<float>(i1) + 1;
      const float am = 0.5f * s * g * g;
      add(i0, d * a0);
      if (i1 == i0 + 2) {
        add(i0 + 1, d * (1 - a0 - am));
      } else {
        const float a1 = s * (1.5f - f0);
        add(i0 + 1, d * (a1 - a0));
        // Cells past the right edge take nothing, so the walk stops there.
        // Cells left of the mask all land in column 0, so they are added at
        // once: a segment far to the left must not cost one step per column.
        const int64_t stop = std::min(i1 - 2, w - 1);
        int64_t i = i0 + 2;
        if (i < 0) {
          const int64_t left = std::min<int64_t>(stop, -1) - i + 1;
          if (left > 0) add(0, d * s * static_cast<float>(left));
          i = 0;
        }
        for (; i <= stop; i++) add(i, d * s);
        const float a2 = a1 + s * static_cast<float>(i1 - i0 - 3);
        add(i1 - 1, d * (1 - a2 - am));
      }
      add(i1, d * am);
    }
    x = x_next;
  }
}

void Rasterizer::CubeTo(float x1, float y1, float x2, float y2, float x3, float y3) {
  const float x0 = penX_, y0 = penY_;
  const float ax = x0 - 2 * x1 + x2, ay = y0 - 2 * y1 + y2;
  const float bx = x1 - 2 * x2 + x3, by = y1 - 2 * y2 + y3;
  const float dd = std::max(ax * ax + ay * ay, bx * bx + by * by);
  const double nd = std::ceil(std::sqrt(3 * std::sqrt(static_cast<double>(dd))));
  int n = 1;
  if (nd > 100) {
    n = 100;
  } else if (nd > 1) {
    n = static_cast<int>(nd);
  }
  for (int k = 1; k < n; k++) {
    const float t = static_cast<float>(k) / static_cast<float>(n);
    const float u = 1 - t;
    const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
    LineTo(a * x0 + b * x1 + c * x2 + e * x3, a * y0 + b * y1 + c * y2 + e * y3);
  }
  // The weights at t = 1 give the end point itself, but a control point at
  // infinity times its weight 0 would make it NaN and lose the rest of the path.
  LineTo(x3, y3);
}

template <bool kEvenOdd>
bool Rasterizer::mask(std::span<uint8_t> dst, int64_t stride) {
  if (h_ > 0 && w_ > 0 && (stride < w_ || static_cast<int64_t>(dst.size()) < (h_ - 1) * stride + w_)) {
    return false;
  }
  close();
  auto value = [](float sum) {
    float v = std::fabs(sum);
    if constexpr (kEvenOdd) {
      v = v - 2 * std::trunc(v / 2);
      if (v > 1) v = 2 - v;
    } else {
      v = std::min(v, 1.0f);
    }
    return Byte(v);
  };
  for (int64_t j = 0; j < h_; j++) {
    uint8_t* out = dst.data() + j * stride;
    const auto [first, last] = span_[static_cast<size_t>(j)];
    if (first > last) {
      std::fill(out, out + w_, 0);
      continue;
    }
    std::fill(out, out + first, 0);
    const float* row = acc_.data() + j * w_;
    float sum = 0;
    int64_t i = first;
#if defined(__SSE2__)
    if constexpr (!kEvenOdd) i = coverRow(row, out, first, last, sum);
#endif
    for (; i <= last; i++) {
      sum += row[i];
      out[i] = value(sum);
    }
    std::fill(out + last + 1, out + w_, value(sum));
  }
  return true;
}

bool Rasterizer::Mask(std::span<uint8_t> dst, int64_t stride) { return mask<false>(dst, stride); }
bool Rasterizer::MaskEvenOdd(std::span<uint8_t> dst, int64_t stride) { return mask<true>(dst, stride); }

}  // namespace vesk::vec
