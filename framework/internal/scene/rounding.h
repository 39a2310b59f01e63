// Float-to-integer conversions that saturate instead of overflowing: scene data
// may hold any float, NaN and infinities included, and a plain cast of those is
// undefined behaviour.
#ifndef FRAMEWORK_INTERNAL_SCENE_ROUNDING_H_
#define FRAMEWORK_INTERNAL_SCENE_ROUNDING_H_

#include <cmath>
#include <cstdint>

namespace vesk::scene::internal {

// |v| truncated and limited to +-2^61 (far outside any target, and small
// enough that widths and 8-pixel growth of such rectangles cannot overflow);
// NaN gives 0.
inline int64_t SaturateInt64(double v) {
  constexpr double kLimit = 2305843009213693952.0;  // 2^61
  if (!(v == v)) return 0;
  if (v >= kLimit) return static_cast<int64_t>(kLimit);
  if (v <= -kLimit) return -static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(v);
}
// Bounds of every op are rounded each frame, and without SSE4.1 std::floor and
// std::ceil are library calls: below 2^52 the truncated value corrected by
// one is exact; anything else (large, infinite, NaN) takes the general path.
inline int64_t FloorInt64(double v) {
  if (v > -4503599627370496.0 && v < 4503599627370496.0) {
    const int64_t i = static_cast<int64_t>(v);
    return i - (static_cast<double>(i) > v);
  }
  return SaturateInt64(std::floor(v));
}
inline int64_t CeilInt64(double v) {
  if (v > -4503599627370496.0 && v < 4503599627370496.0) {
    const int64_t i = static_cast<int64_t>(v);
    return i + (static_cast<double>(i) < v);
  }
  return SaturateInt64(std::ceil(v));
}

}  // namespace vesk::scene::internal

#endif  // FRAMEWORK_INTERNAL_SCENE_ROUNDING_H_
