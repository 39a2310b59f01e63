/*
 * Converts colours between gamma-encoded and linear RGB, Oklab and OKLCH, and fits OKLCH colours
 * into a chosen RGB space by lowering chroma. Map drives the search: toSpace gives unclamped
 * channels, within tests them, clip forces them into range, and fromSpace takes the clipped colour
 * back to Oklab to measure the change. The functions share no state.
 */
#include "framework/internal/gamut/gamut.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesk::gamut {

namespace {
constexpr double kJnd = 0.02;
// Serves twice in Map: as the chroma interval at which the search stops, and as how close below
// kJnd a distance counts as a hit.
constexpr double kEpsilon = 1e-4;

double sq(double x) { return x * x; }
double distance(const Vec3& x, const Vec3& y) {
  return std::sqrt(sq(x[0] - y[0]) + sq(x[1] - y[1]) + sq(x[2] - y[2]));
}
}  // namespace

double Decode(double x) {
  const double a = std::fabs(x);
  if (a <= 0.04045) return x / 12.92;
  // The power is taken of the magnitude and the sign put back, since pow of a negative base with a
  // fractional exponent is NaN.
  return std::copysign(std::pow((a + 0.055) / 1.055, 2.4), x);
}

double Encode(double x) {
  const double a = std::fabs(x);
  if (a <= 0.0031308) return x * 12.92;
  return std::copysign(1.055 * std::pow(a, 1 / 2.4) - 0.055, x);
}

Vec3 Oklab(double r, double g, double b) {
  // cbrt accepts negative input, so linear channels outside the gamut still convert.
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Vec3 LinearSRGB(double L, double a, double b) {
  const double l = std::pow(L + 0.3963377774 * a + 0.2158037573 * b, 3);
  const double m = std::pow(L - 0.1055613458 * a - 0.0638541728 * b, 3);
  const double s = std::pow(L - 0.0894841775 * a - 1.2914855480 * b, 3);
  return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
          -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
          -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

Vec3 Oklch(double L, double a, double b) {
  double h = std::atan2(b, a) * 180 / std::numbers::pi;
  // atan2 gives -180 to 180 degrees, so -90 becomes 270.
  if (h < 0) h += 360;
  return {L, std::sqrt(a * a + b * b), h};
}

Vec3 FromOklch(double L, double C, double h) {
  const double rad = std::numbers::pi * h / 180;
  return {L, C * std::cos(rad), C * std::sin(rad)};
}

Vec3 LinearSRGBToP3(const Vec3& c) {
  return {0.8224621 * c[0] + 0.177538 * c[1] + 0.0000000 * c[2],
          0.0331941 * c[0] + 0.9668058 * c[1] + 0.0000000 * c[2],
          0.0170827 * c[0] + 0.0723974 * c[1] + 0.9105199 * c[2]};
}

Vec3 LinearP3ToSRGB(const Vec3& c) {
  return {1.2249401 * c[0] - 0.2249404 * c[1] + 0.0000000 * c[2],
          -0.0420569 * c[0] + 1.0420571 * c[1] + 0.0000000 * c[2],
          -0.0196376 * c[0] - 0.0786361 * c[1] + 1.0982735 * c[2]};
}

namespace internal {

Vec3 toSpace(Space space, double L, double a, double b) {
  Vec3 rgb = LinearSRGB(L, a, b);
  return space == Space::P3 ? LinearSRGBToP3(rgb) : rgb;
}

Vec3 fromSpace(Space space, const Vec3& rgb) {
  const Vec3 s = space == Space::P3 ? LinearP3ToSRGB(rgb) : rgb;
  return Oklab(s[0], s[1], s[2]);
}

bool within(const Vec3& rgb) {
  for (double c : rgb) {
    // The negated test also rejects NaN. The small tolerance absorbs matrix rounding, which is why
    // Map clips even a colour that passes.
    if (!(c >= -1e-5 && c <= 1.00001)) return false;
  }
  return true;
}

Vec3 clip(const Vec3& rgb) {
  Vec3 out;
  for (int i = 0; i < 3; ++i) out[i] = std::clamp(rgb[i], 0.0, 1.0);
  return out;
}

}  // namespace internal

Vec3 Map(Space space, double L, double C, double h) {
  using namespace internal;
  if (L >= 1) return {1, 1, 1};
  // Written as a negation so that NaN lightness, which fails the test above, ends here as black.
  // The chroma check below treats NaN the same way.
  if (!(L > 0)) return {0, 0, 0};
  if (!(C > 0)) C = 0;
  if (C > 1) C = 1;
  if (!std::isfinite(h)) h = 0;
  const double rad = std::numbers::pi * h / 180;
  const double ca = std::cos(rad), sa = std::sin(rad);

  Vec3 rgb = toSpace(space, L, C * ca, C * sa);
  if (within(rgb)) return clip(rgb);
  // Measures how far clipping moves the colour in Oklab, with lightness and hue held fixed.
  auto distanceAt = [&](double chroma, const Vec3& clipped) {
    return distance(Vec3{L, chroma * ca, chroma * sa}, fromSpace(space, clipped));
  };
  Vec3 result = clip(rgb);
  if (distanceAt(C, result) < kJnd) return result;

  // Bisects chroma: lo moves up while the colour fits or clipping is not noticeable, and hi moves
  // down otherwise. Starting from C = 0.4 the interval falls below kEpsilon after 12 halvings.
  double lo = 0, hi = C;
  bool lo_in_gamut = true;
  while (hi - lo > kEpsilon) {
    const double m = (lo + hi) / 2;
    rgb = toSpace(space, L, m * ca, m * sa);
    // Once lo has moved to a colour outside the gamut, higher chromas are judged by clipping
    // distance alone.
    if (lo_in_gamut && within(rgb)) {
      lo = m;
      continue;
    }
    const Vec3 clipped = clip(rgb);
    const double e = distanceAt(m, clipped);
    result = clipped;
    if (e < kJnd) {
      // A distance of 0.01995 is close enough to the limit of 0.02 to stop early.
      if (kJnd - e < kEpsilon) return clipped;
      lo_in_gamut = false;
      lo = m;
    } else {
      hi = m;
    }
  }
  return result;
}

}  // namespace vesk::gamut
