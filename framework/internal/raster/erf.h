// The error function to about 5e-4, fast enough for every shadow pixel: the
// Abramowitz-Stegun rational form raised to the fourth power.
#ifndef FRAMEWORK_INTERNAL_RASTER_ERF_H_
#define FRAMEWORK_INTERNAL_RASTER_ERF_H_

#include <cmath>

namespace vesk::raster::internal {

inline float Erf(float x) {
  const float t = std::fabs(x);
  const float t2 = t * t;
  float p = 1 + 0.278393f * t + 0.230389f * t2 + 0.078108f * t2 * t2;
  p = p * p;
  p = p * p;
  const float v = 1 - 1 / p;
  return x < 0 ? -v : v;
}

}  // namespace vesk::raster::internal

#endif  // FRAMEWORK_INTERNAL_RASTER_ERF_H_
