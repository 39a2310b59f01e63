// Colour mathematics for wide colours: the sRGB transfer function, Oklab and
// OKLCH, and gamut mapping into sRGB or Display P3 by the CSS Color 4 method
// (chroma search in OKLCH with a Euclidean Oklab distance of 0.02 as the just
// noticeable difference). Pure functions; any thread.
#ifndef FRAMEWORK_INTERNAL_GAMUT_GAMUT_H_
#define FRAMEWORK_INTERNAL_GAMUT_GAMUT_H_

#include <array>

namespace vesk::gamut {

using Vec3 = std::array<double, 3>;

enum class Space { SRGB, P3 };

// Gamma-encoded to linear and back, mirrored for negative values.
double Decode(double x);
double Encode(double x);

// Linear sRGB to Oklab (L, a, b) and back.
Vec3 Oklab(double r, double g, double b);
Vec3 LinearSRGB(double L, double a, double b);
// Oklab to (L, C, h in degrees, [0, 360)).
Vec3 Oklch(double L, double a, double b);
// (L, C, h) to Oklab.
Vec3 FromOklch(double L, double C, double h);

Vec3 LinearSRGBToP3(const Vec3& rgb);
Vec3 LinearP3ToSRGB(const Vec3& rgb);

// The linear channels of the OKLCH colour mapped into |space|.
Vec3 Map(Space space, double L, double C, double h);

namespace internal {
Vec3 toSpace(Space space, double L, double a, double b);
Vec3 fromSpace(Space space, const Vec3& rgb);
bool within(const Vec3& rgb);
Vec3 clip(const Vec3& rgb);
}  // namespace internal

}  // namespace vesk::gamut

#endif  // FRAMEWORK_INTERNAL_GAMUT_GAMUT_H_
