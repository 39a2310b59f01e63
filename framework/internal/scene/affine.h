// The display list's transform: a 2-D affine map with two optional perspective
// terms. Every reader (UI painting, damage, both renderers) maps geometry with
// these operations, so their arithmetic is fixed down to the float type of each
// step. Values; safe from any thread.
#ifndef FRAMEWORK_INTERNAL_SCENE_AFFINE_H_
#define FRAMEWORK_INTERNAL_SCENE_AFFINE_H_

#include <optional>

#include "framework/internal/scene/types.h"

namespace vesk::scene {

// A point (x, y) maps to x' = A x + C y + X, y' = B x + D y + Y. When G or H is
// not 0 the map is projective: w = w0 + G x + H y with w0 = -1 when Behind is set
// and 1 otherwise, raised to at least 1e-6, and the result is (x'/w, y'/w).
// As a 3x3 matrix on column vectors: rows (A C X), (B D Y), (G H w0).
//
// Set false means the identity whatever the coefficients hold, so the zero value
// is the identity; operations return an unset transform whenever their result is
// exactly the identity. The collapsed transform (Set, all coefficients 0) maps
// everything to the origin; products that cannot be normalised become it.
struct Affine {
  float A = 0;
  float B = 0;
  float C = 0;
  float D = 0;
  float X = 0;
  float Y = 0;
  float G = 0;
  float H = 0;
  bool Set = false;
  bool Behind = false;

  static constexpr Affine Translation(float x, float y) {
    if (x == 0 && y == 0) return Affine{};
    return Affine{1, 0, 0, 1, x, y, 0, 0, true, false};
  }
  static constexpr Affine Scale(float sx, float sy) {
    if (sx == 1 && sy == 1) return Affine{};
    return Affine{sx, 0, 0, sy, 0, 0, 0, 0, true, false};
  }
  static constexpr Affine Collapsed() { return Affine{0, 0, 0, 0, 0, 0, 0, 0, true, false}; }

  // Set, and a pure translation (A = D = 1, B = C = G = H = 0).
  bool IsTranslation() const;
  // G or H is not 0.
  bool HasPerspective() const { return G != 0 || H != 0; }

  // The transform that applies |b| first and then this one.
  Affine Mul(const Affine& b) const;
  // The inverse, or nullopt for a singular or non-finite transform.
  std::optional<Affine> Inverse() const;
  PointF Point(float x, float y) const;
  // The mapped vector (vx, vy) at point (px, py).
  PointF VectorAt(float px, float py, float vx, float vy) const;
  // The axis-aligned bounds of the mapped rectangle. A rectangle that reaches
  // the eye plane of a perspective map gives (-1e6, -1e6, 2e6, 2e6).
  scene::Rect Bounds(const scene::Rect& r) const;
  // The sides of Bounds(r), the right and bottom ones as the largest mapped
  // corner itself rather than as its corner plus its size, whose rounding
  // falls short by tens of pixels for a rectangle a billion pixels across;
  // with perspective, those of Bounds(r).
  struct Sides {
    float L, T, R, B;
  };
  Sides SidesOf(const scene::Rect& r) const;

  // All ten fields equal, floats by value (a NaN never matches). Inline and
  // without short cuts: frame damage compares every op and glyph each frame.
  bool Equal(const Affine& o) const {
    return (A == o.A) & (B == o.B) & (C == o.C) & (D == o.D) & (X == o.X) & (Y == o.Y) &
           (G == o.G) & (H == o.H) & (Set == o.Set) & (Behind == o.Behind);
  }
};

// The rotation by |degrees| clockwise on screen (y points down). Multiples of 90
// degrees are exact; a whole turn is unset.
Affine Rotation(float degrees);

namespace internal {
// Normalises a row-major 3x3 matrix by |m22| into an Affine; nullopt when that
// is not possible.
std::optional<Affine> FromMatrix(const double m[9]);
}  // namespace internal

}  // namespace vesk::scene

#endif  // FRAMEWORK_INTERNAL_SCENE_AFFINE_H_
