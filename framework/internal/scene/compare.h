// Record comparisons shared by kept runs and frame damage. Floats compare by
// value, so a NaN never matches and every op holding one counts as changed.
#ifndef FRAMEWORK_INTERNAL_SCENE_COMPARE_H_
#define FRAMEWORK_INTERNAL_SCENE_COMPARE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/internal/scene/scene.h"

namespace vesk::scene::internal {

// All fields but Start, End, Stops and Wide; Image by identity.
bool SameOpFields(const Op& a, const Op& b);
// All fields but Wide. Frame damage compares every glyph of every frame, so
// with SSE2 the twelve floats are compared four at a time (CMPEQPS compares by
// value: a NaN never matches, -0 equals 0) and the small fields as words.
inline bool SameGlyphFields(const Glyph& a, const Glyph& b) {
#if defined(__SSE2__)
  static_assert(offsetof(Glyph, Transform) == 0 && offsetof(Affine, A) == 0 &&
                offsetof(Affine, G) == 24 && offsetof(Affine, Set) == 32 &&
                offsetof(Affine, Behind) == 33 && offsetof(Glyph, X) == 36 &&
                offsetof(Glyph, U) == 52 && offsetof(Glyph, Color) == 60 &&
                sizeof(Color) == 4 && offsetof(Glyph, Wide) == 64 &&
                offsetof(Glyph, Colored) == 66 && offsetof(Glyph, Subpixel) == 67 &&
                offsetof(Glyph, Thin) == 68);
  const auto* pa = reinterpret_cast<const char*>(&a);
  const auto* pb = reinterpret_cast<const char*>(&b);
  auto floats = [&](size_t at) {
    return _mm_cmpeq_ps(_mm_loadu_ps(reinterpret_cast<const float*>(pa + at)),
                        _mm_loadu_ps(reinterpret_cast<const float*>(pb + at)));
  };
  const __m128 eq = _mm_and_ps(_mm_and_ps(floats(0), floats(16)), floats(36));
  if (_mm_movemask_ps(eq) != 0xF) return false;
  auto word = [](const char* p, size_t at, size_t n) {
    uint64_t v = 0;
    std::memcpy(&v, p + at, n);
    return v;
  };
  // Set and Behind; U, V, UW, VH and Color; Colored, Subpixel and Thin.
  return (word(pa, 32, 2) == word(pb, 32, 2)) & (word(pa, 52, 8) == word(pb, 52, 8)) &
         (word(pa, 60, 4) == word(pb, 60, 4)) & (word(pa, 66, 3) == word(pb, 66, 3));
#else
  return a.Transform.Equal(b.Transform) & (a.X == b.X) & (a.Y == b.Y) & (a.W == b.W) &
         (a.H == b.H) & (a.U == b.U) & (a.V == b.V) & (a.UW == b.UW) & (a.VH == b.VH) &
         (a.Color == b.Color) & (a.Colored == b.Colored) & (a.Subpixel == b.Subpixel) &
         (a.Thin == b.Thin);
#endif
}

// Two stop ranges hold the same stops: equal lengths, an empty range matches, a
// range outside its list or with a negative start does not.
bool SameStops(std::span<const Stop> a, const std::array<int32_t, 2>& ar, std::span<const Stop> b,
               const std::array<int32_t, 2>& br);
// The record a 1-based wide index names, or null when it is 0 or out of range.
const WideColors* WideAt(std::span<const WideColors> list, uint16_t index);
// Field-wise equality; floats by value, so NaN never matches.
inline bool SameRect(const Rect& a, const Rect& b) {
  return a.X == b.X && a.Y == b.Y && a.W == b.W && a.H == b.H;
}
template <size_t N>
inline bool SameFloats(const std::array<float, N>& a, const std::array<float, N>& b) {
  for (size_t i = 0; i < N; i++) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}
// [start, end) lies within a list of |n| records.
inline bool ValidRange(int64_t start, int64_t end, int64_t n) {
  return start >= 0 && start <= end && end <= n;
}

}  // namespace vesk::scene::internal

#endif  // FRAMEWORK_INTERNAL_SCENE_COMPARE_H_
