#include "framework/internal/svg/stroke.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace vesk::svg {

namespace {

constexpr double kPi = std::numbers::pi;

point sub(point a, point b) { return {a.x - b.x, a.y - b.y}; }
point add(point a, point b) { return {a.x + b.x, a.y + b.y}; }
point scale(point a, double k) { return {a.x * k, a.y * k}; }
point unit(point v) {
  double l = std::hypot(v.x, v.y);
  return {v.x / l, v.y / l};
}

}  // namespace

void stroker::stroke(const polys& in) {
  for (int i = 0; i < in.len(); i++) {
    pts.clear();
    for (size_t k = in.first(i); k < in.last(i); k++) {
      if (pts.empty() || !(in.pts[k] == pts.back())) pts.push_back(in.pts[k]);
    }
    bool closed = in.closed[i];
    if (closed && pts.size() > 1 && pts.front() == pts.back()) pts.pop_back();
    if (pts.empty()) continue;
    if (pts.size() == 1) {
      dot(pts[0]);
      continue;
    }
    size_t n = pts.size();
    for (size_t k = 0; k + 1 < n; k++) segment(pts[k], pts[k + 1]);
    if (closed) {
      segment(pts[n - 1], pts[0]);
      for (size_t k = 0; k < n; k++) joinAt(pts[(k + n - 1) % n], pts[k], pts[(k + 1) % n]);
    } else {
      for (size_t k = 1; k + 1 < n; k++) joinAt(pts[k - 1], pts[k], pts[k + 1]);
      capAt(pts[0], pts[1]);
      capAt(pts[n - 1], pts[n - 2]);
    }
  }
}

void stroker::polygon(std::span<const point> points) {
  if (full() || points.empty()) return;
  out->moveTo(points[0]);
  for (size_t i = 1; i < points.size(); i++) out->lineTo(points[i]);
  finish();
}

void stroker::finish() {
  int before = out->len();
  out->end(true);
  if (out->len() == before) return;
  auto first = out->pts.begin() + static_cast<ptrdiff_t>(out->first(before));
  auto last = out->pts.begin() + static_cast<ptrdiff_t>(out->last(before));
  double area = 0;
  point prev = *(last - 1);
  for (auto it = first; it != last; ++it) {
    area += prev.x * it->y - prev.y * it->x;
    prev = *it;
  }
  if (area < 0) std::reverse(first, last);
}

void stroker::segment(point a, point b) {
  double l = std::hypot(b.x - a.x, b.y - a.y);
  point n{hw * -(b.y - a.y) / l, hw * (b.x - a.x) / l};
  const point q[] = {add(a, n), add(b, n), sub(b, n), sub(a, n)};
  polygon(q);
}

void stroker::joinAt(point p0, point p1, point p2) {
  point d1 = unit(sub(p1, p0));
  point d2 = unit(sub(p2, p1));
  double cross = d1.x * d2.y - d1.y * d2.x;
  double dotp = d1.x * d2.x + d1.y * d2.y;
  if (std::fabs(cross) < 1e-12 && dotp > 0) return;
  double s = cross > 0 ? -hw : hw;
  point o1{-d1.y * s, d1.x * s};
  point o2{-d2.y * s, d2.x * s};
  const point bevel[] = {p1, add(p1, o1), add(p1, o2)};
  switch (join) {
    case 1: {
      double theta = std::atan2(std::fabs(cross), dotp);
      // An arc that stays within the tolerance of the chord is just a bevel.
      if (tol > (1 - std::cos(theta / 2)) * hw) {
        polygon(bevel);
      } else {
        double sweep = std::atan2(o1.x * o2.y - o1.y * o2.x, o1.x * o2.x + o1.y * o2.y);
        // Straight back, o2 is -o1 and only the sign of a zero picks the way
        // round; the half disc belongs past the point, ahead of d1, not on the
        // segments themselves.
        if (std::fabs(cross) < 1e-12) sweep = o1.x * d1.y - o1.y * d1.x >= 0 ? kPi : -kPi;
        wedge(p1, o1, sweep);
      }
      return;
    }
    case 2:
      polygon(bevel);
      return;
    default: {
      double k = std::sqrt(std::max(0.5 * (dotp + 1), 0.0));
      if (miter * k >= 1) {
        const point q[] = {p1, add(p1, o1), add(p1, scale(unit(add(o1, o2)), hw / k)), add(p1, o2)};
        polygon(q);
      } else {
        polygon(bevel);
      }
      return;
    }
  }
}

void stroker::capAt(point e, point nb) {
  point u = unit(sub(e, nb));
  point n{u.y * hw, -u.x * hw};
  if (cap == 1) {
    wedge(e, n, kPi);
  } else if (cap == 2) {
    point h = scale(u, hw);
    const point q[] = {add(e, n), add(add(e, n), h), add(sub(e, n), h), sub(e, n)};
    polygon(q);
  }
}

void stroker::dot(point p) {
  if (cap == 1) {
    wedge(p, {hw, 0}, 2 * kPi);
  } else if (cap == 2) {
    const point q[] = {{p.x - hw, p.y - hw}, {p.x + hw, p.y - hw}, {p.x + hw, p.y + hw}, {p.x - hw, p.y + hw}};
    polygon(q);
  }
}

void stroker::wedge(point c, point v, double sweep) {
  if (full()) return;
  double step = 2 * (kPi / 2 - std::asin(std::max(1 - tol / hw, -1.0)));
  double turn = std::fabs(sweep);
  int n = 1;
  if (step > 0) {
    double k = std::ceil(turn / step);
    n = k >= 256 ? 256 : k >= 1 ? static_cast<int>(k) : 1;
  }
  bool full_turn = turn >= 2 * kPi;
  if (full_turn) n = std::max(n, 8);
  // Vertices on the larger radius give the n-gon the area of the circle.
  double theta = turn / n;
  double r = hw * std::sqrt(theta / std::sin(theta));
  double a0 = std::atan2(v.y, v.x);
  auto at = [&](double radius, double a) { return point{c.x + radius * std::cos(a), c.y + radius * std::sin(a)}; };
  if (full_turn) {
    out->moveTo(at(r, a0));
    for (int i = 1; i < n; i++) out->lineTo(at(r, a0 + i * sweep / n));
  } else {
    out->moveTo(c);
    out->lineTo(add(c, v));
    for (int i = 1; i < n; i++) out->lineTo(at(r, a0 + i * sweep / n));
    // The straight edges meet the segments exactly.
    out->lineTo(at(hw, a0 + sweep));
  }
  finish();
}

void dash(const polys& in, std::span<const double> dashes, polys& out, int budget, double offset) {
  if (dashes.empty() || budget <= 0) return;
  size_t count = dashes.size();
  double sum = 0;
  for (double d : dashes) sum += d;
  // A pattern longer than the largest double is placed at a power-of-two
  // scale, which is exact: a negative offset would otherwise land at infinity
  // and every dash after it would be made of infinities.
  double unit = 1;
  if (std::isinf(sum)) {
    unit = std::ldexp(1.0, -static_cast<int>(std::bit_width(count)) - 1);
    sum = 0;
    for (double d : dashes) sum += d * unit;
  }
  double start = std::fmod(offset * unit, sum);
  if (start < 0) start += sum;
  // Every polygon starts at the same place in the pattern, so it is found once;
  // the search is bounded by one cycle so rounding cannot let it run on.
  size_t start_idx = 0;
  for (size_t guard = 0; start > dashes[start_idx] * unit && guard < count; guard++) {
    start -= dashes[start_idx] * unit;
    start_idx = (start_idx + 1) % count;
  }
  const double start_left = (dashes[start_idx] * unit - start) / unit;
  for (int i = 0; i < in.len(); i++) {
    size_t idx = start_idx;
    double remaining = start_left;
    bool down = idx % 2 == 0;
    size_t first = in.first(i), last = in.last(i);
    if (down) out.moveTo(in.pts[first]);
    size_t n = last - first;
    size_t edges = in.closed[i] ? n : n - 1;
    for (size_t e = 0; e < edges; e++) {
      point a = in.pts[first + e];
      point b = in.pts[first + (e + 1) % n];
      double l = std::hypot(b.x - a.x, b.y - a.y);
      double t = 0;
      while (remaining < l - t) {
        t += remaining;
        double f = t / l;
        point p{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
        if (down) {
          out.lineTo(p);
          out.end(false);
          if (--budget == 0) return;
        } else {
          out.moveTo(p);
        }
        idx = (idx + 1) % count;
        down = !down;
        remaining = dashes[idx];
      }
      if (down) out.lineTo(b);
      remaining -= l - t;
    }
    if (out.building) out.end(false);
  }
}

}  // namespace vesk::svg
