/*
 * Compares ops, stop ranges and wide-colour indices for the code that decides whether recorded
 * content has changed. SameOpFields leaves out Start, End, Stops and Wide, as these point into
 * lists that may be laid out differently; SameStops and WideAt resolve such references so that
 * callers can compare what they name. Both builds of SameOpFields must cover the same fields, so a
 * new field of Op has to be added to each.
 */
#include "framework/internal/scene/compare.h"

namespace vesk::scene::internal {

#if defined(__SSE2__)
namespace {

// Four floats side by side compared by value (CMPEQPS: a NaN never matches,
// -0 equals 0); all lanes equal give a mask of all ones.
inline __m128 Eq4(const float* a, const float* b) {
  // Unaligned loads, because the fields are not promised to sit on 16-byte boundaries.
  return _mm_cmpeq_ps(_mm_loadu_ps(a), _mm_loadu_ps(b));
}

}  // namespace
#endif

// Frame damage compares every op of every frame: with SSE2 the nine groups of
// four floats are compared as vectors and the small fields without branches.
bool SameOpFields(const Op& a, const Op& b) {
#if defined(__SSE2__)
  // The loads below start at one member and read the three floats after it, so these checks stop
  // the build if the layout changes.
  static_assert(sizeof(Rect) == 4 * sizeof(float) && offsetof(Rect, H) == 3 * sizeof(float));
  static_assert(offsetof(Affine, Y) == 5 * sizeof(float) && offsetof(Affine, H) == 7 * sizeof(float));
  // The transform takes two loads: A to D here, then X, Y, G and H.
  __m128 eq = _mm_and_ps(Eq4(&a.Rect.X, &b.Rect.X), Eq4(&a.Transform.A, &b.Transform.A));
  eq = _mm_and_ps(eq, Eq4(&a.Transform.X, &b.Transform.X));
  eq = _mm_and_ps(eq, Eq4(a.Radii.data(), b.Radii.data()));
  eq = _mm_and_ps(eq, Eq4(a.Gradient.data(), b.Gradient.data()));
  eq = _mm_and_ps(eq, Eq4(a.Border.data(), b.Border.data()));
  eq = _mm_and_ps(eq, Eq4(&a.Cast.X, &b.Cast.X));
  eq = _mm_and_ps(eq, Eq4(a.CastRadii.data(), b.CastRadii.data()));
  eq = _mm_and_ps(eq, Eq4(&a.Src.X, &b.Src.X));
  // One unequal lane clears its bit and the mask is no longer 0xF. Blur and Opacity use plain ==,
  // which treats NaN and -0 as the vector compare does.
  return (_mm_movemask_ps(eq) == 0xF) & (a.Kind == b.Kind) & (a.Transform.Set == b.Transform.Set) &
         (a.Transform.Behind == b.Transform.Behind) & (a.Continuous == b.Continuous) &
         (a.Color == b.Color) & (a.Paint == b.Paint) & (a.Color2 == b.Color2) &
         (a.BorderColor == b.BorderColor) & (a.Dashed == b.Dashed) &
         (a.BorderPaint == b.BorderPaint) & (a.Inset == b.Inset) & (a.Blur == b.Blur) &
         (a.Image == b.Image) & (a.Grayscale == b.Grayscale) & (a.Pixelated == b.Pixelated) &
         (a.Opacity == b.Opacity);
#else
  return a.Kind == b.Kind && SameRect(a.Rect, b.Rect) && a.Transform.Equal(b.Transform) &&
         SameFloats(a.Radii, b.Radii) && a.Continuous == b.Continuous && a.Color == b.Color &&
         a.Paint == b.Paint && a.Color2 == b.Color2 && SameFloats(a.Gradient, b.Gradient) &&
         SameFloats(a.Border, b.Border) && a.BorderColor == b.BorderColor && a.Dashed == b.Dashed &&
         a.BorderPaint == b.BorderPaint && a.Inset == b.Inset && a.Blur == b.Blur &&
         SameRect(a.Cast, b.Cast) && SameFloats(a.CastRadii, b.CastRadii) && a.Image == b.Image &&
         SameRect(a.Src, b.Src) && a.Grayscale == b.Grayscale && a.Pixelated == b.Pixelated &&
         a.Opacity == b.Opacity;
#endif
}

bool SameStops(std::span<const Stop> a, const std::array<int32_t, 2>& ar, std::span<const Stop> b,
               const std::array<int32_t, 2>& br) {
  // Subtracted in 64 bits, as the difference of two 32-bit values can overflow.
  const int64_t n = static_cast<int64_t>(ar[1]) - ar[0];
  if (n != static_cast<int64_t>(br[1]) - br[0]) return false;
  // Comes before the bounds test, so {5, 5} and {0, 0} match even over empty lists.
  if (n <= 0) return true;
  if (ar[0] < 0 || br[0] < 0 || ar[1] > static_cast<int64_t>(a.size()) ||
      br[1] > static_cast<int64_t>(b.size())) {
    return false;
  }
  for (int64_t k = 0; k < n; k++) {
    // Positions are relative to each start: {2, 4} in one list can match {7, 9} in the other.
    const Stop& x = a[static_cast<size_t>(ar[0] + k)];
    const Stop& y = b[static_cast<size_t>(br[0] + k)];
    if (x.Color != y.Color || !(x.At == y.At)) return false;
  }
  return true;
}

const WideColors* WideAt(std::span<const WideColors> list, uint16_t index) {
  // Zero means no record and index 1 names list[0], so an index equal to the size is still valid.
  // The result points into the list and lives no longer than it.
  if (index == 0 || index > list.size()) return nullptr;
  return &list[index - 1];
}

}  // namespace vesk::scene::internal
