// The 2-D projective transform custom painting draws under, in dips.
// Values; safe from any thread.
#ifndef FRAMEWORK_UI_MATRIX_H_
#define FRAMEWORK_UI_MATRIX_H_

#include "framework/internal/scene/affine.h"

namespace vesk::ui {

// (x, y) maps to ((A x + C y + X) / w, (B x + D y + Y) / w) with w = G x + H y + 1.
struct Matrix {
  float A = 1, B = 0, C = 0, D = 1, X = 0, Y = 0, G = 0, H = 0;

  static constexpr Matrix Identity() { return Matrix{}; }
  static constexpr Matrix Translate(float x, float y) { return Matrix{1, 0, 0, 1, x, y, 0, 0}; }
  static constexpr Matrix Scale(float sx, float sy) { return Matrix{sx, 0, 0, sy, 0, 0, 0, 0}; }

  // This transform first, then |next|. A product whose bottom-right entry is 0
  // cannot be normalised and gives the all-zero matrix.
  Matrix Then(const Matrix& next) const;
  bool IsIdentity() const {
    return A == 1 && B == 0 && C == 0 && D == 1 && X == 0 && Y == 0 && G == 0 && H == 0;
  }
  // As a scene transform (always set, so the identity is an explicit one).
  scene::Affine affine() const { return scene::Affine{A, B, C, D, X, Y, G, H, true, false}; }
  friend bool operator==(const Matrix&, const Matrix&) = default;
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_MATRIX_H_
