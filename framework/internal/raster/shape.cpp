/*
 * Builds rounded rectangles and answers how much of a pixel, and which whole columns of a row
 * band, they cover. SignedRadii fits the radii and encodes the corner kind in their sign; newShape
 * decodes that sign and, for continuous corners, precomputes one contCorner per corner from its
 * neighbours. Coverage, distance and inset queries then branch on the continuous flag, and
 * solidSpan turns the corner insets into columns.
 */
#include "framework/internal/raster/shape.h"

#include <algorithm>
#include <cmath>

#include "framework/internal/scene/effect.h"
#include "framework/internal/scene/rounding.h"

namespace vesk::raster {
namespace {

// A NaN fails both comparisons and comes back unchanged, so newContCorner can still detect it.
inline float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

}  // namespace

contCorner newContCorner(float r, float rh, float rv, float w, float h) {
  contCorner c;
  c.r = r;
  // 0 when the edge is at least 1.528665 times as long as the two radii sharing it, 1 when it only
  // just holds both. With r = rh = 8, w = 16 gives 1 and w = 100 gives 0.
  c.cx = Clamp01((kContExtent - w / (rh + r)) / 0.528665f);
  c.cy = Clamp01((kContExtent - h / (rv + r)) / 0.528665f);
  // A NaN (both radii 0) means there is no corner to squeeze.
  if (std::isnan(c.cx)) c.cx = 0;
  if (std::isnan(c.cy)) c.cy = 0;
  c.e = kContExtent * r;
  c.eff = c.e + (r - c.e) * std::max(c.cx, c.cy);
  return c;
}

float contCorner::dist(float x, float y) const {
  const float u = std::max(1 - x / e, 0.0f);
  const float v = std::max(1 - y / e, 0.0f);
  const float rho = std::sqrt(u * u + v * v);
  const float mx = std::max(u, v);
  const float o = mx > 0 ? std::min(u, v) / mx : 0.0f;
  const float p = 0.268531f + o * (1.26803f + o * (-3.64122f + o * (3.15601f - 0.926054f * o)));
  const float d1 = 1 + rho - 1 / (1 - p * o * o * std::min(rho, 1.0f));
  // kContExtent * u - 0.528665 equals 1 - x / r, so after the final scaling by e, d2 is the
  // distance to a plain circular arc of radius r. Missing room blends d1 towards it.
  const float u2 = std::max(kContExtent * u - 0.528665f, 0.0f);
  const float v2 = std::max(kContExtent * v - 0.528665f, 0.0f);
  const float d2 = 0.345834f + 0.654166f * std::sqrt(u2 * u2 + v2 * v2);
  const float bx = d1 + cx * (d2 - d1);
  const float by = d1 + cy * (d2 - d1);
  // Near the horizontal edge (u < v) bx, and so cx, dominates; near the vertical edge by does.
  // Both cases give s = 0.5 on the diagonal, so the blend has no jump there.
  const float w = u < v ? 1.0f : -1.0f;
  const float s = Clamp01(w * o + 0.5f - w);
  const float d = bx + s * (by - bx);
  return (d - 1) * e + std::min(std::max(eff - x, eff - y), 0.0f);
}

std::pair<float, float> contCorner::inset(float d) const {
  if (!(d < e) || r <= 0) return {0, 0};
  d = std::max(d, 0.0f);  // Above the corner's edge there is nothing to pull in.
  // Arcs of radius r and e bracket the boundary: lo should start outside (positive distance) and
  // hi inside.
  float lo = d >= r ? 0 : r - std::sqrt((2 * r - d) * d);
  float hi = e - std::sqrt((2 * e - d) * d);
  float flo = dist(lo, d);
  float fhi = dist(hi, d);
  if (flo <= 0) return {lo, lo};
  if (fhi >= 0) return {hi, hi};
  // False position that halves the value kept at an end which stays put twice running, so both
  // ends close in. hi only takes points whose distance is not positive, which makes it the inside
  // bound.
  int side = 0;
  for (int i = 0; i < 5; i++) {
    const float x = (lo * fhi - hi * flo) / (fhi - flo);
    const float f = dist(x, d);
    if (f > 0) {
      lo = x;
      flo = f;
      if (side == -1) fhi *= 0.5f;
      side = -1;
    } else {
      hi = x;
      fhi = f;
      if (side == 1) flo *= 0.5f;
      side = 1;
    }
  }
  return {(lo * fhi - hi * flo) / (fhi - flo), hi};
}

shape newShape(const scene::Rect& r, const std::array<float, 4>& radii) {
  shape s;
  s.r = r;
  // One negative radius makes all four corners continuous; -0.0 is not below 0 and stays circular.
  const bool neg = radii[0] < 0 || radii[1] < 0 || radii[2] < 0 || radii[3] < 0;
  if (!neg) {
    s.radii = radii;
    return s;
  }
  s.continuous = true;
  for (int i = 0; i < 4; i++) s.radii[i] = std::fabs(radii[i]);
  const auto& a = s.radii;
  // Horizontal neighbours: 0-1, 2-3; vertical: 0-3, 1-2.
  s.corners[0] = newContCorner(a[0], a[1], a[3], r.W, r.H);
  s.corners[1] = newContCorner(a[1], a[0], a[2], r.W, r.H);
  s.corners[2] = newContCorner(a[2], a[3], a[1], r.W, r.H);
  s.corners[3] = newContCorner(a[3], a[2], a[0], r.W, r.H);
  return s;
}

std::array<float, 4> SignedRadii(const scene::Rect& r, const std::array<float, 4>& radii,
                                 bool continuous) {
  std::array<float, 4> f = scene::FitRadii(r, radii);
  if (continuous) {
    for (float& v : f) v = -v;
  }
  return f;
}

float shape::coverage(float x, float y) const {
  if (continuous) return contCoverage(x, y);
  const float dx = x - r.X - r.W / 2;
  const float dy = y - r.Y - r.H / 2;
  const float rad = dy < 0 ? (dx < 0 ? radii[0] : radii[1]) : (dx < 0 ? radii[3] : radii[2]);
  if (rad <= 0) return BoxOverlap(r, x, y);
  // |dx| - W/2, measured from the nearer side rather than from the centre:
  // once a shape is some ten million pixels across, a distance from its centre
  // has no fraction of a pixel left, and its round edges lost their shading.
  const float qx = (dx < 0 ? r.X - x : x - (r.X + r.W)) + rad;
  const float qy = (dy < 0 ? r.Y - y : y - (r.Y + r.H)) + rad;
  const float d =
      (qx > 0 && qy > 0) ? std::sqrt(qx * qx + qy * qy) - rad : std::max(qx, qy) - rad;
  return Clamp01(0.5f - d);
}

std::pair<bool, float> shape::contDist(float x, float y) const {
  const float left = x - r.X, right = r.X + r.W - x, top = y - r.Y, bottom = r.Y + r.H - y;
  float d = -std::min(std::min(left, right), std::min(top, bottom));
  bool in = false;
  const float hx[4] = {left, right, right, left};
  const float vy[4] = {top, top, bottom, bottom};
  for (int i = 0; i < 4; i++) {
    const contCorner& c = corners[i];
    if (c.r > 0 && hx[i] < c.e && vy[i] < c.e) {
      d = std::max(d, c.dist(hx[i], vy[i]));
      in = true;
    }
  }
  return {in, d};
}

float shape::contCoverage(float x, float y) const {
  const auto [in, d] = contDist(x, y);
  if (!in) return BoxOverlap(r, x, y);
  if (std::fabs(d) > 2) return d < 0 ? 1.0f : 0.0f;
  // Dividing by the local slope turns d into pixels: on a straight edge the differences are 0.0625
  // and 0, giving 0.5 - d. The floor avoids a division by zero where d is flat.
  const float gx = contDist(x + 0.0625f, y).second - d;
  const float gy = contDist(x, y + 0.0625f).second - d;
  return Clamp01(0.5f - 0.0625f * d / std::max(std::fabs(gx) + std::fabs(gy), 0.000001f));
}

float shape::signedDistance(float x, float y) const {
  if (continuous) return contDist(x, y).second;
  return scene::SDRoundRect(r, x, y, radii);
}

float shape::inset(int i, float d) const {
  if (continuous) return corners[i].inset(d).second;
  const float rad = radii[i];
  if (rad <= 0 || d >= rad) return 0;
  if (d <= 0) return rad;
  return rad - std::sqrt(rad * rad - (rad - d) * (rad - d));
}

std::pair<int64_t, int64_t> shape::solidSpan(float y0, float y1) const {
  if (y0 < r.Y || y1 > r.Y + r.H) return {0, 0};
  if (radii[0] == 0 && radii[1] == 0 && radii[2] == 0 && radii[3] == 0) {
    return {scene::internal::CeilInt64(r.X), scene::internal::FloorInt64(r.X + r.W)};
  }
  // Insets shrink with depth, so the band's shallowest edge decides: y0 for the top corners, y1
  // for the bottom ones. A circular radius of 10 at depth 5 is pulled in by 10 - sqrt(75) = 1.34.
  const float left = r.X + std::max(inset(0, y0 - r.Y), inset(3, r.Y + r.H - y1));
  const float right = r.X + r.W - std::max(inset(1, y0 - r.Y), inset(2, r.Y + r.H - y1));
  return {scene::internal::CeilInt64(left), scene::internal::FloorInt64(right)};
}

}  // namespace vesk::raster
