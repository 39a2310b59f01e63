#include "framework/internal/scene/compare.h"

namespace vesk::scene::internal {

bool SameOpFields(const Op& a, const Op& b) {
  return a.Kind == b.Kind && SameRect(a.Rect, b.Rect) && a.Transform.Equal(b.Transform) &&
         SameFloats(a.Radii, b.Radii) && a.Continuous == b.Continuous && a.Color == b.Color &&
         a.Paint == b.Paint && a.Color2 == b.Color2 && SameFloats(a.Gradient, b.Gradient) &&
         SameFloats(a.Border, b.Border) && a.BorderColor == b.BorderColor && a.Dashed == b.Dashed &&
         a.BorderPaint == b.BorderPaint && a.Inset == b.Inset && a.Blur == b.Blur &&
         SameRect(a.Cast, b.Cast) && SameFloats(a.CastRadii, b.CastRadii) && a.Image == b.Image &&
         SameRect(a.Src, b.Src) && a.Grayscale == b.Grayscale && a.Pixelated == b.Pixelated &&
         a.Opacity == b.Opacity;
}

bool SameStops(std::span<const Stop> a, const std::array<int32_t, 2>& ar, std::span<const Stop> b,
               const std::array<int32_t, 2>& br) {
  const int64_t n = static_cast<int64_t>(ar[1]) - ar[0];
  if (n != static_cast<int64_t>(br[1]) - br[0]) return false;
  if (n <= 0) return true;
  if (ar[0] < 0 || br[0] < 0 || ar[1] > static_cast<int64_t>(a.size()) ||
      br[1] > static_cast<int64_t>(b.size())) {
    return false;
  }
  for (int64_t k = 0; k < n; k++) {
    const Stop& x = a[static_cast<size_t>(ar[0] + k)];
    const Stop& y = b[static_cast<size_t>(br[0] + k)];
    if (x.Color != y.Color || !(x.At == y.At)) return false;
  }
  return true;
}

const WideColors* WideAt(std::span<const WideColors> list, uint16_t index) {
  if (index == 0 || index > list.size()) return nullptr;
  return &list[index - 1];
}

}  // namespace vesk::scene::internal
