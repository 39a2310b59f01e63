/*
 * Composes, inverts and applies 2D transforms with an optional perspective row. A transform that
 * is not Set stands for the identity, and results equal to the identity are returned in that form,
 * so callers can skip work by testing one flag. Plain affine cases are worked out directly on the
 * float fields; with perspective, Mul and Inverse go through a 3x3 matrix of doubles, which
 * FromMatrix scales back to a last entry of 1 or -1. Point does the mapping that VectorAt, Bounds
 * and SidesOf build on.
 */
#include "framework/internal/scene/affine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vesk::scene {
namespace {

// Smallest divisor that Point uses and the limit below which Bounds gives up on projecting a
// corner. It keeps w from reaching zero or changing sign.
constexpr float kMinW = 0.000001f;

bool IsIdentity(float a, float b, float c, float d, float x, float y, float g, float h) {
  return a == 1 && d == 1 && b == 0 && c == 0 && x == 0 && y == 0 && g == 0 && h == 0;
}

// Row-major, for a column vector (x, y, 1): the rows are A C X, B D Y and G H ±1, so C comes
// before B. The fields of an unset transform are not read.
void ToMatrix(const Affine& t, double m[9]) {
  if (!t.Set) {
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(id, id + 9, m);
    return;
  }
  m[0] = t.A;
  m[1] = t.C;
  m[2] = t.X;
  m[3] = t.B;
  m[4] = t.D;
  m[5] = t.Y;
  m[6] = t.G;
  m[7] = t.H;
  m[8] = t.Behind ? -1.0 : 1.0;
}

bool Finite(float v) { return std::isfinite(v); }

}  // namespace

namespace internal {

// A perspective matrix means the same at any positive scale, so dividing by |m[8]| normalizes it:
// diag(2, 2, 2) becomes the identity. The sign must survive, as it tells which side of the viewer
// the origin is on, and so goes into Behind.
std::optional<Affine> FromMatrix(const double m[9]) {
  const double s = std::fabs(m[8]);
  // Written as a negated comparison so that NaN is refused too.
  if (!(s >= 1e-12) || std::isinf(s)) return std::nullopt;
  double q[8];
  const int idx[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  for (int i : idx) {
    q[i] = m[i] / s;
    // A larger quotient does not fit a float, and casting it would be undefined behaviour.
    if (!std::isfinite(q[i]) || std::fabs(q[i]) > 3.4028234663852886e38) return std::nullopt;
  }
  Affine r;
  r.A = static_cast<float>(q[0]);
  r.C = static_cast<float>(q[1]);
  r.X = static_cast<float>(q[2]);
  r.B = static_cast<float>(q[3]);
  r.D = static_cast<float>(q[4]);
  r.Y = static_cast<float>(q[5]);
  r.G = static_cast<float>(q[6]);
  r.H = static_cast<float>(q[7]);
  r.Set = !IsIdentity(r.A, r.B, r.C, r.D, r.X, r.Y, r.G, r.H);
  // IsIdentity also accepts -0.0, so the fields are reset to give one single form of the identity.
  if (!r.Set) r = Affine{};
  if (m[8] < 0) {
    if (r.Set && r.HasPerspective()) {
      r.Behind = true;
    } else {
      // Without G and H, w is negative over the whole plane, so no point lies in front.
      r = Affine::Collapsed();
    }
  }
  return r;
}

}  // namespace internal

bool Affine::IsTranslation() const {
  return Set && A == 1 && D == 1 && B == 0 && C == 0 && G == 0 && H == 0;
}

// The product applies |b| first, then this transform. Scaling by 2 times a move by 3 gives X = 6;
// the other way round X stays 3. A perspective product that FromMatrix refuses becomes Collapsed.
Affine Affine::Mul(const Affine& b) const {
  const Affine& a = *this;
  if (!a.Set) return b;
  if (!b.Set) return a;
  if (a.IsTranslation() && b.IsTranslation()) return Translation(a.X + b.X, a.Y + b.Y);
  if (!a.HasPerspective() && !b.HasPerspective()) {
    Affine r;
    r.A = a.A * b.A + a.C * b.B;
    r.B = a.B * b.A + a.D * b.B;
    r.C = a.A * b.C + a.C * b.D;
    r.D = a.B * b.C + a.D * b.D;
    r.X = a.A * b.X + a.C * b.Y + a.X;
    r.Y = a.B * b.X + a.D * b.Y + a.Y;
    if (IsIdentity(r.A, r.B, r.C, r.D, r.X, r.Y, 0, 0)) return Affine{};
    r.Set = true;
    return r;
  }
  double ma[9], mb[9], p[9];
  ToMatrix(a, ma);
  ToMatrix(b, mb);
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      p[i * 3 + j] = ma[i * 3] * mb[j] + ma[i * 3 + 1] * mb[3 + j] + ma[i * 3 + 2] * mb[6 + j];
    }
  }
  return internal::FromMatrix(p).value_or(Collapsed());
}

std::optional<Affine> Affine::Inverse() const {
  if (!Set) return Affine{};
  if (!HasPerspective()) {
    const double det = static_cast<double>(D) * A - static_cast<double>(C) * B;
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    Affine r;
    r.A = static_cast<float>(D / det);
    r.B = static_cast<float>(-B / det);
    r.C = static_cast<float>(-C / det);
    r.D = static_cast<float>(A / det);
    r.X = -r.A * X - r.C * Y;
    r.Y = -r.B * X - r.D * Y;
    // A tiny but nonzero determinant can push the entries out of float range, which counts as not
    // invertible.
    if (!Finite(r.A) || !Finite(r.B) || !Finite(r.C) || !Finite(r.D) || !Finite(r.X) ||
        !Finite(r.Y)) {
      return std::nullopt;
    }
    if (IsIdentity(r.A, r.B, r.C, r.D, r.X, r.Y, 0, 0)) return Affine{};
    r.Set = true;
    return r;
  }
  double m[9];
  ToMatrix(*this, m);
  // adj = transpose of the cofactor matrix.
  double adj[9];
  adj[0] = m[4] * m[8] - m[5] * m[7];
  adj[1] = -(m[1] * m[8] - m[2] * m[7]);
  adj[2] = m[1] * m[5] - m[2] * m[4];
  adj[3] = -(m[3] * m[8] - m[5] * m[6]);
  adj[4] = m[0] * m[8] - m[2] * m[6];
  adj[5] = -(m[0] * m[5] - m[2] * m[3]);
  adj[6] = m[3] * m[7] - m[4] * m[6];
  adj[7] = -(m[0] * m[7] - m[1] * m[6]);
  adj[8] = m[0] * m[4] - m[1] * m[3];
  const double det = m[0] * adj[0] + m[1] * adj[3] + m[2] * adj[6];
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  // The adjugate is the inverse times the determinant. Its size drops out in FromMatrix, but a
  // negative sign would swap front and behind, so it is removed here.
  if (det < 0) {
    for (double& v : adj) v = -v;
  }
  return internal::FromMatrix(adj);
}

PointF Affine::Point(float x, float y) const {
  if (!Set) return {x, y};
  const float px = A * x + C * y + X;
  const float py = B * x + D * y + Y;
  if (G == 0 && H == 0) return {px, py};
  float w = (Behind ? -1.0f : 1.0f) + G * x + H * y;
  // With G = -0.01 and x = 200, w would be -1 and mirror the point through the origin; the clamp
  // sends it far out on its own side instead.
  w = std::max(w, kMinW);
  return {px / w, py / w};
}

// Without perspective the translation cancels out and (px, py) has no effect. With it, the same
// vector maps differently from place to place, so the two mapped end points are subtracted.
PointF Affine::VectorAt(float px, float py, float vx, float vy) const {
  if (!Set) return {vx, vy};
  if (G == 0 && H == 0) return {A * vx + C * vy, B * vx + D * vy};
  const PointF a = Point(px + vx, py + vy);
  const PointF b = Point(px, py);
  return {a.X - b.X, a.Y - b.Y};
}

scene::Rect Affine::Bounds(const scene::Rect& r) const {
  if (!Set) return r;
  const float x = r.X, y = r.Y, w = r.W, h = r.H;
  if (B == 0 && C == 0 && G == 0 && H == 0) {
    const float x0 = A * x + X, x1 = A * (x + w) + X;
    const float y0 = D * y + Y, y1 = D * (y + h) + Y;
    // A negative scale swaps the sides, so the smaller one has to be looked for.
    const float minx = std::min(x0, x1), maxx = std::max(x0, x1);
    const float miny = std::min(y0, y1), maxy = std::max(y0, y1);
    return {minx, miny, maxx - minx, maxy - miny};
  }
  const float cx[4] = {x, x + w, x, x + w};
  const float cy[4] = {y, y, y + h, y + h};
  if (HasPerspective()) {
    const float w0 = Behind ? -1.0f : 1.0f;
    for (int i = 0; i < 4; i++) {
      const float cw = w0 + G * cx[i] + H * cy[i];
      // A corner this close to the viewer's plane, or behind it, has no usable projection, so a
      // huge area around the origin stands in for the bounds.
      if (cw <= kMinW) return {-1000000.0f, -1000000.0f, 2000000.0f, 2000000.0f};
    }
  }
  float minx = std::numeric_limits<float>::infinity(), miny = minx;
  float maxx = -minx, maxy = -minx;
  for (int i = 0; i < 4; i++) {
    const PointF p = Point(cx[i], cy[i]);
    minx = std::min(minx, p.X);
    miny = std::min(miny, p.Y);
    maxx = std::max(maxx, p.X);
    maxy = std::max(maxy, p.Y);
  }
  return {minx, miny, maxx - minx, maxy - miny};
}

Affine::Sides Affine::SidesOf(const scene::Rect& r) const {
  const scene::Rect b = Bounds(r);
  Sides out{b.X, b.Y, b.X + b.W, b.Y + b.H};
  if (!Set || HasPerspective()) return out;
  const float cx[4] = {r.X, r.X + r.W, r.X, r.X + r.W};
  const float cy[4] = {r.Y, r.Y, r.Y + r.H, r.Y + r.H};
  // Bounds stores a width, and adding the rounded width back to the left side can land just short
  // of the farthest corner. Taking the maximum with the mapped corners makes up for that.
  for (int i = 0; i < 4; i++) {
    const PointF p = Point(cx[i], cy[i]);
    out.R = std::max(out.R, p.X);
    out.B = std::max(out.B, p.Y);
  }
  return out;
}

Affine Rotation(float degrees) {
  // Folds the angle into -180 to 180, so 270 becomes -90 and 540 becomes -180. Quarter turns are
  // then written out exactly, because the sine and cosine of a rounded pi would leave small
  // remainders where zeros belong.
  const double r = std::remainder(static_cast<double>(degrees), 360.0);
  Affine t;
  if (r == 0) return Affine{};
  if (r == 90) {
    t = Affine{0, 1, -1, 0, 0, 0, 0, 0, true, false};
  } else if (r == -90) {
    t = Affine{0, -1, 1, 0, 0, 0, 0, 0, true, false};
  } else if (r == 180 || r == -180) {
    t = Affine{-1, 0, 0, -1, 0, 0, 0, 0, true, false};
  } else {
    const double rad = r * std::numbers::pi / 180.0;
    const float s = static_cast<float>(std::sin(rad));
    const float c = static_cast<float>(std::cos(rad));
    if (c == 1 && s == 0) return Affine{};
    t = Affine{c, s, -s, c, 0, 0, 0, 0, true, false};
  }
  return t;
}

}  // namespace vesk::scene
