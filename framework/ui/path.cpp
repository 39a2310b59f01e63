/*
 * Turns vector paths into 8-bit coverage masks and into the keys that identify them. Path records
 * drawing commands, and flattenInto replays them as scaled polylines in a flatPath, trimming last.
 * framePath then snaps those points to quarter pixels in place and works out the mask frame, so it
 * has to run before pathKey hashes the points. pathJob finally feeds the polylines to the
 * rasterizer as fills or as stroke outlines, reusing the buffers held in its shared state.
 */
#include "framework/ui/path.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <numbers>
#include <utility>

#include "framework/base/misuse.h"
#include "framework/internal/scene/atlas.h"

namespace vesk::ui {

namespace {

pathPt add(pathPt a, pathPt b) { return {a[0] + b[0], a[1] + b[1]}; }
pathPt sub(pathPt a, pathPt b) { return {a[0] - b[0], a[1] - b[1]}; }
pathPt mul(pathPt a, float k) { return {a[0] * k, a[1] * k}; }
pathPt lerp(pathPt a, pathPt b, float t) { return add(a, mul(sub(b, a), t)); }

pathPt normal(pathPt d) { return {-d[1], d[0]}; }

// Compares with the last point alone, so a polyline may still visit the same place twice, but two
// neighbours are never equal.
void pushNew(std::vector<pathPt>& v, pathPt p) {
  if (v.empty() || v.back() != p) v.push_back(p);
}

// Points a command names, by op.
int pointsOf(uint8_t op) {
  // The op numbers are the ones the Path methods store: 0 move, 1 line, 2 quadratic, 3 cubic, 4
  // close. Points are listed with the controls first and the end point last.
  switch (op) {
    case 0:
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

float dist(pathPt a, pathPt b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

// Segment count for a curve, from the length of its control polygon: a length of 100 gives 2 *
// sqrt(100) = 20 steps, and the cap of 64 is reached at 1024. The count grows with the scale
// because the points arrive already scaled. A NaN or infinite length falls back to 2, since
// converting it to int would be undefined.
int curveSteps(pathPt p0, pathPt p1, pathPt p2, pathPt p3) {
  const float L = dist(p0, p1) + dist(p1, p2) + dist(p2, p3);
  const float n = 2 * std::sqrt(L);
  if (!std::isfinite(n)) return 2;
  return static_cast<int>(std::clamp(n, 2.0f, 64.0f));
}

// ---- Path ----

void Path::MoveTo(float x, float y) { cmds_.push_back({0, {{{x, y}}}}); }
void Path::LineTo(float x, float y) { cmds_.push_back({1, {{{x, y}}}}); }
void Path::QuadTo(float cx, float cy, float x, float y) {
  cmds_.push_back({2, {{{cx, cy}, {x, y}}}});
}
void Path::CubeTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  cmds_.push_back({3, {{{c1x, c1y}, {c2x, c2y}, {x, y}}}});
}
void Path::Close() { cmds_.push_back({4, {}}); }

void Path::Reset() {
  cmds_.clear();
  trim_ = {};
  trimmed_ = false;
  // Zero means round caps, round joins and the non-zero fill rule.
  cap_ = join_ = rule_ = 0;
  miter_ = 0;
  dash_.clear();
  dashOffset_ = 0;
}

// Stores 0 for a limit that is not finite and positive; flattenInto takes 0 as "keep the default
// of 4".
void Path::MiterLimit(float m) { miter_ = std::isfinite(m) && m > 0 ? m : 0; }

void Path::Dash(std::span<const float> pattern, float offset) {
  dash_.assign(pattern.begin(), pattern.end());
  dashOffset_ = offset;
}

// The fractions refer to the summed length of all subpaths, not to each one separately. They are
// only recorded here and take effect in flattenInto.
void Path::Trim(float start, float end) {
  trim_ = {start, end};
  trimmed_ = true;
}

void Path::Circle(float cx, float cy, float r) {
  const float k = kDiscK * r;
  MoveTo(cx + r, cy);
  CubeTo(cx + r, cy - k, cx + k, cy - r, cx, cy - r);
  CubeTo(cx - k, cy - r, cx - r, cy - k, cx - r, cy);
  CubeTo(cx - r, cy + k, cx - k, cy + r, cx, cy + r);
  CubeTo(cx + k, cy + r, cx + r, cy + k, cx + r, cy);
  Close();
}

// The box of the named points, control points included, so it can be larger than the curve itself.
// Stroke width and trimming are not counted, and a path without points gives a zero rectangle at
// the origin.
scene::Rect Path::Bounds() const {
  bool any = false;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const auto& c : cmds_) {
    for (int i = 0; i < pointsOf(c.op); i++) {
      const pathPt p = c.pts[i];
      if (!any) {
        x0 = x1 = p[0];
        y0 = y1 = p[1];
        any = true;
        continue;
      }
      x0 = std::min(x0, p[0]);
      y0 = std::min(y0, p[1]);
      x1 = std::max(x1, p[0]);
      y1 = std::max(y1, p[1]);
    }
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

bool Path::Contains(float x, float y) const {
  flatPath f;
  Path whole = *this;
  // Hit testing ignores trimming. The flag is cleared on a copy because this method is const.
  whole.trimmed_ = false;
  whole.flattenInto(f, 1);
  int winding = 0;
  for (size_t s = 0; s < f.count(); s++) {
    auto P = f.sub(s);
    for (size_t i = 0; i < P.size(); i++) {
      // The modulo adds the edge from the last point to the first, so open subpaths count as
      // closed here.
      const pathPt a = P[i], b = P[(i + 1) % P.size()];
      const float side = (b[0] - a[0]) * (y - a[1]) - (x - a[0]) * (b[1] - a[1]);
      // An edge counts when y lies in the half-open range from its lower to its higher end. A
      // vertex where two edges carry on in the same direction is thus counted once, and horizontal
      // edges not at all. The sign of side limits the count to crossings on one side of the point.
      if (a[1] <= y && b[1] > y && side > 0) winding++;
      if (b[1] <= y && a[1] > y && side < 0) winding--;
    }
  }
  return rule_ == 1 ? (winding & 1) != 0 : winding != 0;
}

void Path::flatten(pathState& ps, float scale) const { flattenInto(ps.flat, scale); }

void Path::flattenInto(flatPath& f, float s) const {
  f.reset();
  f.cap = cap_;
  f.join = join_;
  f.evenOdd = rule_ == 1;
  // Without an explicit limit the 4 set by reset() stays.
  if (miter_ != 0) f.miter = miter_;
  for (float d : dash_) {
    f.dash.push_back(d * s);
    f.period += d * s;
  }
  // An infinite period would never end its first dash.
  if (!(f.period > 0) || !std::isfinite(f.period)) {
    f.dash.clear();
    f.period = 0;
  }
  pathPt cur{0, 0}, start{0, 0};
  size_t first = 0;
  // Ends the subpath that begins at index first. One with fewer than two points, such as a move
  // followed by another move, is removed again, so later code can rely on at least two points per
  // subpath.
  auto finish = [&](bool closed) {
    if (f.pts.size() - first < 2) {
      f.pts.resize(first);
    } else {
      f.starts.push_back(static_cast<int>(first));
      f.closed.push_back(closed);
    }
    first = f.pts.size();
  };
  for (const auto& c : cmds_) {
    switch (c.op) {
      case 0: {
        finish(false);
        const pathPt p = mul(c.pts[0], s);
        f.pts.push_back(p);
        cur = start = p;
        break;
      }
      case 1: {
        cur = mul(c.pts[0], s);
        f.pts.push_back(cur);
        break;
      }
      case 2: {
        const pathPt p0 = cur, p1 = mul(c.pts[0], s), p2 = mul(c.pts[1], s);
        // A quadratic has one control point; passing the end point twice makes the third leg zero.
        const int n = curveSteps(p0, p1, p2, p2);
        for (int i = 1; i <= n; i++) {
          const float t = static_cast<float>(i) / n, u = 1 - t;
          f.pts.push_back({u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0],
                           u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1]});
        }
        cur = p2;
        break;
      }
      case 3: {
        const pathPt p0 = cur, p1 = mul(c.pts[0], s), p2 = mul(c.pts[1], s),
                     p3 = mul(c.pts[2], s);
        const int n = curveSteps(p0, p1, p2, p3);
        for (int i = 1; i <= n; i++) {
          const float t = static_cast<float>(i) / n, u = 1 - t;
          const float a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, d = t * t * t;
          f.pts.push_back({a * p0[0] + b * p1[0] + cc * p2[0] + d * p3[0],
                           a * p0[1] + b * p1[1] + cc * p2[1] + d * p3[1]});
        }
        cur = p3;
        break;
      }
      case 4:
        // A close with no points since the last finished subpath does nothing, so repeated closes
        // add no empty subpaths.
        if (f.pts.size() > first) {
          finish(true);
          cur = start;
        }
        break;
      default:
        break;
    }
  }
  finish(false);
  // The phases are filled in before trimming, because trim() swaps in its own list with one phase
  // per kept piece.
  if (!f.dash.empty()) f.phase.assign(f.count(), dashOffset_ * s);
  if (trimmed_) f.trim(trim_[0], trim_[1], dashOffset_ * s);
}

// ---- flatPath ----

std::span<const pathPt> flatPath::sub(size_t i) const {
  // A subpath ends where the next one starts, and the last ends with the points. The span points
  // into pts and must not be used after pts is changed or swapped.
  const size_t a = starts[i];
  const size_t b = i + 1 < starts.size() ? starts[i + 1] : pts.size();
  return std::span<const pathPt>(pts).subspan(a, b - a);
}

void flatPath::reset() {
  pts.clear();
  starts.clear();
  closed.clear();
  keptPts.clear();
  keptStarts.clear();
  keptClosed.clear();
  keptPhase.clear();
  evenOdd = trimmed = false;
  kept = 0;
  cap = join = 0;
  miter = 4;
  dash.clear();
  period = 0;
  phase.clear();
}

// Keeps the part of the outline between two fractions of its total length, closing edges included.
// With a total of 200, fractions 0.25 and 0.75 keep the distances 50 to 150. The kept pieces are
// all open, even when a closed subpath survives entire. The old points end up in the kept buffers
// through the swap, which lets their storage be reused.
void flatPath::trim(float a, float b, float c) {
  float T = 0;
  for (size_t s = 0; s < count(); s++) {
    auto P = sub(s);
    for (size_t i = 0; i + 1 < P.size(); i++) T += dist(P[i], P[i + 1]);
    if (closed[s]) T += dist(P.back(), P.front());
  }
  trimmed = true;
  const float from = a * T, to = b * T;
  kept = std::max(0.0f, to - from);
  keptPts.clear();
  keptStarts.clear();
  keptClosed.clear();
  keptPhase.clear();
  float r = 0;
  for (size_t s = 0; s < count(); s++) {
    auto P = sub(s);
    // Distance at which this subpath begins; r itself runs on across all subpaths.
    const float base = r;
    bool open = false;
    const size_t segs = closed[s] ? P.size() : P.size() - 1;
    for (size_t i = 0; i < segs; i++) {
      const pathPt p = P[i], q = P[(i + 1) % P.size()];
      const float d = dist(p, q);
      const float lo = std::max(from, r), hi = std::min(to, r + d);
      // Written so that NaN fractions keep nothing.
      if (d == 0 || !(hi > lo)) {
        // A zero-length segment is skipped without ending the current piece, as dividing by its
        // length would give NaN.
        if (d > 0) open = false;
        r += d;
        continue;
      }
      if (!open) {
        keptStarts.push_back(static_cast<int>(keptPts.size()));
        keptClosed.push_back(false);
        keptPts.push_back(lerp(p, q, (lo - r) / d));
        // The dash phase advances by the distance cut off the front of the subpath, so the dashes
        // stay where they were before trimming.
        if (!dash.empty()) keptPhase.push_back(lo + c - base);
      }
      keptPts.push_back(lerp(p, q, (hi - r) / d));
      // The next segment continues this piece only if the kept range reached the end of this one.
      open = hi >= r + d;
      r += d;
    }
  }
  std::swap(pts, keptPts);
  std::swap(starts, keptStarts);
  std::swap(closed, keptClosed);
  std::swap(phase, keptPhase);
}

// How far a stroke of half width hw can extend from its points. A square cap's corner lies at
// sqrt(2) times hw. framePath uses this to size the mask, so a new cap or join shape has to be
// reflected here.
float flatPath::reach(float hw) const {
  const float capF = cap == 2 ? 1.4142135f : 1;
  if (join != 1 || hw == 0) return hw * capF;
  // Miter tips lie at most miter × hw from their vertex.
  return hw * std::max(capF, miter);
}

// Fades a trimmed stroke that is shorter than its width, whose round or square caps would
// otherwise show a full dot: a kept length of 1 at width 4 gives 0.25. Butt caps need no fade.
float flatPath::capFade(float W) const {
  if (!trimmed || cap == 1 || !(W > 0) || !(kept < W)) return 1;
  return kept / W;
}

// ---- outlines ----

void fillInto(vec::Rasterizer& r, const flatPath& f, float x0, float y0) {
  for (size_t s = 0; s < f.count(); s++) {
    auto P = f.sub(s);
    r.MoveTo(P[0][0] - x0, P[0][1] - y0);
    for (size_t i = 1; i < P.size(); i++) r.LineTo(P[i][0] - x0, P[i][1] - y0);
    // The closing line is drawn for open subpaths too, since a fill needs closed contours.
    r.LineTo(P[0][0] - x0, P[0][1] - y0);
  }
}

bool fillMask(vec::Rasterizer& r, const flatPath& f, std::span<uint8_t> mask, int64_t stride) {
  return f.evenOdd ? r.MaskEvenOdd(mask, stride) : r.Mask(mask, stride);
}

// Appends chords from the direction (ex, ey) through sweep radians. The pen must already be at the
// arc's start, which is not emitted. The step keeps each chord within 0.02 of the circle: at
// radius 1 it is about 0.4 radians, so a half turn takes 8 chords. The clamp to -1 covers radii
// under 0.01, where acos would have no answer.
void arc(vec::Rasterizer& r, float radius, float ex, float ey, float sweep, pathPt c) {
  const double start = std::atan2(ey, ex);
  const double step = 2 * std::acos(std::max(1 - 0.02 / radius, -1.0));
  const double steps = std::ceil(std::fabs(sweep) / step);
  // Written so that a NaN count returns as well as a zero sweep.
  if (!(steps >= 1)) return;
  // A radius far beyond any mask would ask for more chords than pixels.
  const int n = static_cast<int>(std::min(steps, 65536.0));
  for (int i = 1; i <= n; i++) {
    const double a = start + i * static_cast<double>(sweep) / n;
    r.LineTo(c[0] + radius * static_cast<float>(std::cos(a)),
             c[1] + radius * static_cast<float>(std::sin(a)));
  }
}

void disc(vec::Rasterizer& r, pathPt c, float rad) {
  const float k = kDiscK * rad, x = c[0], y = c[1];
  r.MoveTo(x + rad, y);
  r.CubeTo(x + rad, y - k, x + k, y - rad, x, y - rad);
  r.CubeTo(x - k, y - rad, x - rad, y - k, x - rad, y);
  r.CubeTo(x - rad, y + k, x - k, y + rad, x, y + rad);
  r.CubeTo(x + k, y + rad, x + rad, y + k, x + rad, y);
  r.LineTo(x + rad, y);
}

// A flattened curve turns a little at every vertex, so most round joins span
// less than one chord of arc(): those end at the next offset point at once,
// without the trigonometry. |cosStep| is the cosine of arc()'s chord angle.
float chordCos(float radius) {
  return static_cast<float>(std::cos(2 * std::acos(std::max(1 - 0.02 / radius, -1.0))));
}

// unit() for points inside a mask, where the squares cannot overflow.
pathPt unitNear(pathPt a, pathPt b) {
  const float dx = b[0] - a[0], dy = b[1] - a[1];
  const float d = std::sqrt(dx * dx + dy * dy);
  if (!(d > 0)) return {1, 0};
  return {dx / d, dy / d};
}

// Walks the points once as a loop and emits the outline hw to the normal side of each edge. An
// open line is passed as a there-and-back loop with caps at index 0 and capAt; a closed one is
// walked once in each direction with capAt at -1. Neighbouring points must differ, because
// unitNear gives a zero edge an arbitrary direction.
void offsetLoop(vec::Rasterizer& r, std::span<const pathPt> P, int capAt, float hw,
                const flatPath& f) {
  const size_t m = P.size();
  if (m < 2) return;
  const pathPt d0 = unitNear(P[0], P[1]);
  const pathPt start = add(P[0], mul(normal(d0), hw));
  const float cosStep = f.join == 0 ? chordCos(hw) : 2;
  r.MoveTo(start[0], start[1]);
  pathPt b = d0;
  for (size_t i = 1; i <= m; i++) {
    const size_t k = i % m;
    const pathPt V = P[k];
    const pathPt a = b;
    b = unitNear(V, P[(k + 1) % m]);
    const pathPt oldOff = mul(normal(a), hw), newOff = mul(normal(b), hw);
    const pathPt in = add(V, oldOff), out = add(V, newOff);
    r.LineTo(in[0], in[1]);
    // t and u are the sine and cosine of the turn. A positive t turns towards the offset side,
    // making this the inner side of the corner.
    const float t = a[0] * b[1] - a[1] * b[0];
    const float u = a[0] * b[0] + a[1] * b[1];
    if (capAt >= 0 && (k == 0 || k == static_cast<size_t>(capAt))) {
      if (f.cap == 2) {
        const pathPt p1 = add(in, mul(a, hw)), p2 = add(out, mul(a, hw));
        r.LineTo(p1[0], p1[1]);
        r.LineTo(p2[0], p2[1]);
        r.LineTo(out[0], out[1]);
      } else if (f.cap == 1) {
        r.LineTo(out[0], out[1]);
      } else {
        // A sweep of minus half a turn passes through the forward direction a, so the cap bulges
        // outwards.
        arc(r, hw, oldOff[0], oldOff[1], -std::numbers::pi_v<float>, V);
      }
    } else if (t > 0) {
      // Going through the vertex on the inner side keeps the outline joined when the edges are
      // shorter than hw.
      r.LineTo(V[0], V[1]);
      r.LineTo(out[0], out[1]);
    } else if (t < 0 || u < 0) {
      if (f.join == 0 && t < 0 && u >= cosStep) {
        r.LineTo(out[0], out[1]);
      } else if (f.join == 0) {
        // For an exact reversal atan2 could return plus pi and bend the arc backwards, so the sign
        // is fixed by hand.
        arc(r, hw, oldOff[0], oldOff[1], t == 0 ? -std::numbers::pi_v<float> : std::atan2(t, u), V);
      } else if (f.join == 1) {
        // The squared ratio of tip distance to hw is 2 / (1 + u). A right angle has u = 0 and a
        // tip at 1.41 hw; a limit of 4 allows any 1 + u down to 0.125. Past the limit the corner
        // is bevelled.
        if (1 + u >= 2 / (f.miter * f.miter)) {
          const pathPt tip = add(V, mul(add(oldOff, newOff), 1 / (1 + u)));
          r.LineTo(tip[0], tip[1]);
        }
        r.LineTo(out[0], out[1]);
      } else {
        r.LineTo(out[0], out[1]);
      }
    }
  }
  r.LineTo(start[0], start[1]);
}

// Changes P, by reversing it or appending the way back, so callers must not expect the points to
// survive.
void strokeLine(vec::Rasterizer& r, std::vector<pathPt>& P, bool closed, float hw,
                const flatPath& f) {
  const size_t n = P.size();
  if (n == 0) return;
  // A single point becomes a dot: a disc for round caps, a square for square caps, nothing for
  // butt caps.
  if (n == 1) {
    const float x = P[0][0], y = P[0][1];
    if (f.cap == 0) {
      disc(r, P[0], hw);
    } else if (f.cap == 2) {
      r.MoveTo(x - hw, y - hw);
      r.LineTo(x + hw, y - hw);
      r.LineTo(x + hw, y + hw);
      r.LineTo(x - hw, y + hw);
      r.LineTo(x - hw, y - hw);
    }
    return;
  }
  if (closed && n > 2) {
    offsetLoop(r, P, -1, hw, f);
    std::reverse(P.begin(), P.end());
    offsetLoop(r, P, -1, hw, f);
    return;
  }
  // Three points A B C become the loop A B C B, with the far cap at index 2.
  for (size_t i = n - 2; i >= 1; i--) P.push_back(P[i]);
  offsetLoop(r, P, closed ? -1 : static_cast<int>(n - 1), hw, f);
}

namespace {

// Cuts one subpath's polyline into dash pieces and strokes each. A closed
// subpath whose pattern is on at its start joins its first and last pieces.
// Once the path has cut kDashCutsMax pieces the rest of the subpath is
// stroked whole, so a tiny period costs no more than that many pieces.
void dashLine(vec::Rasterizer& r, strokeBufs& b, const flatPath& f, bool closed, float hw,
              float phase) {
  const auto& L = b.line;
  const size_t n = L.size();
  if (n == 0) return;
  const size_t len = f.dash.size();
  auto length = [&](size_t i) { return std::max(0.0f, f.dash[i]); };
  // Finds the pattern entry in force at the start. With dashes 6, 4 and phase 7, the first entry
  // uses up 6, leaving 1 inside the second, so the line starts with 3 units of blank.
  float ph = std::fmod(phase, f.period);
  if (!std::isfinite(ph)) ph = 0;
  if (ph < 0) ph += f.period;
  size_t idx = 0;
  for (size_t guard = 0; guard < len && ph >= length(idx); guard++) {
    ph -= length(idx);
    idx = (idx + 1) % len;
  }
  float rem = length(idx) - ph;
  bool on = idx % 2 == 0;
  const bool joinHead = closed && on && n > 1;
  bool first = true;
  bool whole = false;
  auto& piece = b.dash;
  piece.clear();
  b.head.clear();
  if (on) piece.push_back(L[0]);
  auto endPiece = [&] {
    if (first && joinHead) {
      // The first dash is held back, because the last one may run into it across the start point.
      b.head = piece;
    } else {
      strokeLine(r, piece, false, hw, f);
    }
    first = false;
    b.cuts++;
  };
  const size_t segs = closed ? n : n - 1;
  for (size_t j = 0; j < segs; j++) {
    const pathPt A = L[j], B = L[(j + 1) % n];
    const float d = dist(A, B);
    float pos = 0;
    // The comparison is strict, so a dash ending exactly on a vertex is cut at the start of the
    // next segment. It also guarantees d > 0 for the division below.
    while (!whole && d - pos > rem) {
      pos += rem;
      const pathPt X = lerp(A, B, pos / d);
      if (on) {
        pushNew(piece, X);
        endPiece();
        piece.clear();
        if (b.cuts >= kDashCutsMax) {
          whole = true;
          piece.push_back(X);
          break;
        }
      } else {
        piece.clear();
        piece.push_back(X);
      }
      on = !on;
      idx = (idx + 1) % len;
      rem = length(idx);
    }
    if (!whole) rem -= d - pos;
    if (on || whole) pushNew(piece, B);
  }
  if (n == 1) {
    if (on) strokeLine(r, piece, false, hw, f);
    return;
  }
  if (first && (on || whole) && joinHead) {
    // On all the way round: one closed dash.
    piece.assign(L.begin(), L.end());
    strokeLine(r, piece, true, hw, f);
    return;
  }
  if (on || whole) {
    if (joinHead) {
      // The last piece already ends at the first point of head, so copying starts at index 1.
      for (size_t i = 1; i < b.head.size(); i++) pushNew(piece, b.head[i]);
      b.head.clear();
    }
    strokeLine(r, piece, false, hw, f);
  }
  if (!b.head.empty()) strokeLine(r, b.head, false, hw, f);
}

}  // namespace

void strokeInto(vec::Rasterizer& r, strokeBufs& b, const flatPath& f, float hw, float x0,
                float y0) {
  // Cuts are counted over all subpaths of one stroke; once the limit is reached, the remaining
  // subpaths are drawn solid.
  b.cuts = 0;
  if (!f.dash.empty()) b.reach = f.reach(hw) + 1;
  for (size_t s = 0; s < f.count(); s++) {
    auto P = f.sub(s);
    b.line.clear();
    for (const auto& p : P) pushNew(b.line, {p[0] - x0, p[1] - y0});
    const bool closed = f.closed[s] != 0;
    // A contour that returns to its start before closing, as Path::Circle does, would otherwise
    // have a zero-length closing edge.
    if (closed && b.line.size() > 2 && b.line.back() == b.line.front()) b.line.pop_back();
    if (!f.dash.empty() && b.cuts < kDashCutsMax) {
      dashLine(r, b, f, closed, hw, s < f.phase.size() ? f.phase[s] : 0);
    } else {
      strokeLine(r, b.line, closed, hw, f);
    }
    b.stroked++;
  }
}

// ---- framing and keys ----

namespace {

// One random non-zero key per process: mask keys live only in memory and
// cannot be predicted from outside.
const unsigned char* pathSeed() {
  // Initialisation of a static local runs once even with several threads, and a throw leaves it to
  // be tried again on the next call. The key is never freed.
  static const auto* key = [] {
    if (sodium_init() < 0) throw Misuse("ui: libsodium failed to start");
    auto* k = new unsigned char[crypto_shorthash_KEYBYTES];
    do {
      randombytes_buf(k, crypto_shorthash_KEYBYTES);
    } while (sodium_is_zero(k, crypto_shorthash_KEYBYTES));
    return k;
  }();
  return key;
}

uint64_t shortHash(const uint8_t* p, size_t n) {
  unsigned char out[crypto_shorthash_BYTES];
  crypto_shorthash(out, p, n, pathSeed());
  uint64_t h = 0;
  for (int i = 0; i < 8; i++) h |= static_cast<uint64_t>(out[i]) << (8 * i);
  return h;
}

// std::floor without SSE4.1 is a library call, and this runs for every point
// of every path of every frame. Floats of 2^23 and more are whole already, and
// a NaN passes through.
inline float floorOf(float v) {
  if (!(std::fabs(v) < 8388608.0f)) return v;
  // The cast truncates towards zero, so negative fractions need one less: -2.5 becomes -2, then
  // -3.
  const float t = static_cast<float>(static_cast<int32_t>(v));
  return t > v ? t - 1 : t;
}

// Whole quarter pixels of |v| quarter pixels, halves rounded up. From 2^23 on
// every float is whole already, and adding the half would round an odd value
// to the even one above it.
inline float quarters(float v) {
  if (!(std::fabs(v) < 8388608.0f)) return v;
  return floorOf(v + 0.5f);
}

// A mask frame of |r| around the box; false when a side is not in
// (0, kPathSpanMax].
bool frameOf(double minX, double minY, double maxX, double maxY, double r, float& x0, float& y0,
             int& w, int& h) {
  const double X0 = std::floor(minX - r), Y0 = std::floor(minY - r);
  // With a left edge at 0.3, a right edge at 10.2 and r = 1, the frame starts at -1 and is 14
  // wide. The extra pixel leaves room at the far edge for points that snapping moves up by an
  // eighth.
  const double W = std::ceil(maxX + r - X0) + 1, H = std::ceil(maxY + r - Y0) + 1;
  if (!(W > 0 && W <= kPathSpanMax && H > 0 && H <= kPathSpanMax)) return false;
  x0 = static_cast<float>(X0);
  y0 = static_cast<float>(Y0);
  w = static_cast<int>(W);
  h = static_cast<int>(H);
  return true;
}

}  // namespace

// Computes two frames: the lower-case one with the plain half width, used as the origin for
// snapping, and the upper-case one with the full reach of caps and joins. ok is set only after
// both fit. The points may already be snapped when it is not.
pathFrame framePath(flatPath& f, float width) {
  pathFrame fr;
  fr.hw = std::max(width, 0.0f) / 2;
  if (f.pts.empty() || !std::isfinite(fr.hw)) return fr;
  // In float without an early exit, so that the loop runs several points at
  // once; the bounds of finite floats are the same as in double.
  float lx = f.pts[0][0], ly = f.pts[0][1], hx = lx, hy = ly;
  bool finite = true;
  for (const auto& p : f.pts) {
    finite &= std::isfinite(p[0]) & std::isfinite(p[1]);
    lx = p[0] < lx ? p[0] : lx;
    ly = p[1] < ly ? p[1] : ly;
    hx = p[0] > hx ? p[0] : hx;
    hy = p[1] > hy ? p[1] : hy;
  }
  if (!finite) return fr;
  const double minX = lx, minY = ly, maxX = hx, maxY = hy;
  fr.minX = static_cast<float>(minX);
  fr.minY = static_cast<float>(minY);
  fr.maxX = static_cast<float>(maxX);
  fr.maxY = static_cast<float>(maxY);
  if (!frameOf(minX, minY, maxX, maxY, fr.hw, fr.x0, fr.y0, fr.w, fr.h)) return fr;
  for (auto& p : f.pts) {
    p[0] = fr.x0 + quarters((p[0] - fr.x0) * 4) / 4;
    p[1] = fr.y0 + quarters((p[1] - fr.y0) * 4) / 4;
  }
  if (!frameOf(minX, minY, maxX, maxY, f.reach(fr.hw), fr.X0, fr.Y0, fr.W, fr.H)) return fr;
  fr.ok = true;
  return fr;
}

uint64_t pathKey(const flatPath& f, const pathFrame& fr, std::vector<uint8_t>& b) {
  // Sized once and written in place: this runs for every path of every frame.
  const bool stroke = fr.hw > 0;
  const bool dashed = stroke && !f.dash.empty();
  size_t n = 8;
  // This sum must match the writes below byte for byte; a field added there without being counted
  // here would run past the buffer.
  if (stroke) n += 2 + 4 + 4 + 4 * f.dash.size();
  for (size_t s = 0; s < f.count(); s++) n += 8 * f.sub(s).size() + (dashed ? 4 : 0) + 1;
  b.resize(n);
  uint8_t* at = b.data();
  auto put = [&at](auto v) {
    std::memcpy(at, &v, sizeof(v));  // little-endian on every platform this builds for
    at += sizeof(v);
  };
  // The low byte separates the kinds: 1 non-zero fill, 3 even-odd fill, 2 stroke.
  uint64_t head = f.evenOdd ? 3 : 1;
  if (stroke) {
    uint32_t bits;
    std::memcpy(&bits, &fr.hw, 4);
    head = static_cast<uint64_t>(bits) * 256 + 2;
  }
  put(head);
  if (stroke) {
    *at++ = f.cap;
    *at++ = f.join;
    // The limit matters for miter joins alone; writing 0 otherwise lets strokes that look the same
    // share a key.
    put(f.join == 1 ? f.miter : 0.0f);
    put(static_cast<int32_t>(f.dash.size()));
    for (float d : f.dash) put(d);
  }
  for (size_t s = 0; s < f.count(); s++) {
    for (const auto& p : f.sub(s)) {
      // Relative to the frame origin, so a shape moved by whole pixels keeps its key.
      put(quarters((p[0] - fr.X0) * 4));
      put(quarters((p[1] - fr.Y0) * 4));
    }
    if (dashed) put(s < f.phase.size() ? f.phase[s] : 0.0f);
    *at++ = f.closed[s] ? 0xFE : 0xFF;
  }
  return shortHash(b.data(), b.size());
}

uint64_t tileKey(uint64_t key, int32_t x, int32_t y, int32_t w, int32_t h) {
  uint8_t b[24];
  std::memcpy(b, &key, 8);
  const int32_t v[4] = {x, y, w, h};
  std::memcpy(b + 8, v, 16);
  return shortHash(b, sizeof(b));
}

// ---- jobs ----

pathJob::mask pathJob::rasterize() {
  // A mask that reaches either atlas limit is not drawn: its size is returned with an empty span.
  if (atlas && (w >= atlas->W() || h >= atlas->H())) return {w, h, {}};
  return rasterizeAll();
}

pathJob::mask pathJob::rasterizeAll() {
  ps->rasterized = true;
  const size_t n = static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0));
  // The buffer only grows, and the returned span points into it, so the next job on the same state
  // overwrites the pixels.
  if (ps->pix.size() < n) ps->pix.resize(n);
  std::span<uint8_t> out(ps->pix.data(), n);
  if (full) {
    std::fill(out.begin(), out.end(), 255);
  } else {
    ps->raster.Reset(w, h);
    if (hw > 0) {
      strokeInto(ps->raster, ps->stroke, *f, hw, x0, y0);
      // Stroke outlines overlap themselves, so they use the non-zero rule whatever the path's fill
      // rule; even-odd would punch holes at the overlaps.
      ps->raster.Mask(out, w);
    } else {
      fillInto(ps->raster, *f, x0, y0);
      fillMask(ps->raster, *f, out, w);
    }
  }
  return {w, h, out};
}

}  // namespace vesk::ui
