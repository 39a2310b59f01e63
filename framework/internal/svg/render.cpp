/*
 * Draws a compiled node tree into layers of premultiplied RGBA bytes. Each shape is flattened,
 * stroked if need be, turned into a coverage mask by cover() and coloured by paint(); nodes with a
 * clip, a mask or group opacity go through a temporary layer that composite() merges back. The
 * path, outline and coverage buffers are shared members, so each result has to be used before the
 * next shape is covered. Every layer records the rectangle it may have changed, and clipping,
 * compositing and clearing touch only that. Budgets for nodes, work and layers bound the cost, and
 * when one runs out drawing is left incomplete rather than failing.
 */
#include "framework/internal/svg/render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace vesk::svg {
namespace {

// Beyond this the rasterizer's 32-bit floats lose whole pixels.
constexpr double kMaxCoord = 16'777'216;

// Holds a nesting count one higher for the life of a scope, so each way out restores it. Copying
// is barred because a copy would lower the count a second time.
class DepthGuard {
 public:
  explicit DepthGuard(int& d) : d_(d) { d_++; }
  ~DepthGuard() { d_--; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& d_;
};

// Rounds to the nearest byte, so 0.5 becomes 128. The input must already lie in 0 to 1, since
// converting a value outside the byte's range is undefined; callers clamp and remove NaN first.
uint8_t byteOf(double v) { return static_cast<uint8_t>(std::floor(v * 255 + 0.5)); }

void mapAll(polys& p, const matrix& m) {
  for (point& q : p.pts) q = m.apply(q);
}

}  // namespace

// An empty side is ignored, as its corners would otherwise stretch the result towards them.
irect irect::unite(const irect& o) const {
  if (empty()) return o;
  if (o.empty()) return *this;
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

// Rectangles that don't meet give the plain empty one, never one with its corners swapped.
irect irect::intersect(const irect& o) const {
  irect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  if (r.empty()) return {};
  return r;
}

// Colour channels are clamped before being multiplied by alpha, so none exceeds the alpha byte.
// NaN counts as 0 in a channel and as fully transparent in alpha.
void premul(double r, double g, double b, double a, double opacity, uint8_t out[4]) {
  double A = std::clamp(a * opacity, 0.0, 1.0);
  if (std::isnan(A)) A = 0;
  auto ch = [&](double c) {
    c = std::isnan(c) ? 0 : std::clamp(c, 0.0, 1.0);
    return byteOf(c * A);
  };
  out[0] = ch(r);
  out[1] = ch(g);
  out[2] = ch(b);
  out[3] = byteOf(A);
}

// The spread method applied to a gradient parameter; false where nothing is
// painted (NaN included).
inline bool spreadParam(uint8_t spread, double& t) {
  // 1 mirrors, 2 repeats and anything else clamps. Thus 1.25 becomes 0.75, 0.25 or 1, and -0.25
  // becomes 0.25, 0.75 or 0.
  if (spread == 1) {
    t = std::fmod(std::abs(t), 2.0);
    if (t > 1) t = 2 - t;
  } else if (spread == 2) {
    t = t - std::floor(t);
  } else {
    t = std::clamp(t, 0.0, 1.0);
  }
  // NaN fails both comparisons, which keeps it from being used as a table index.
  return t >= 0 && t <= 1;
}

// The vector of a linear gradient at an exact power-of-two scale, its larger
// half-component in [1, 2): the squared length of a vector shorter than about
// 1e-154 underflowed to nothing, so ends that lie apart were taken to coincide,
// and that of one longer than about 1e154 overflowed, so nothing was painted.
// A quotient over d2 is the parameter once taken times 2^shift; within the
// range of a double that is exactly what the unscaled vector gives.
struct linearAxis {
  double dx = 0, dy = 0, d2 = 0;
  int shift = 0;

  explicit linearAxis(const gradient& g) {
    // Halved before subtracting, so that ends far apart on opposite sides cannot overflow. For x
    // from 0 to 10, hx is 5, e is 2, dx 1.25, d2 1.5625 and shift -3; at x = 5 the quotient is
    // 6.25 / 1.5625 = 4, and 4 / 8 = 0.5.
    double hx = g.x2 * 0.5 - g.x1 * 0.5, hy = g.y2 * 0.5 - g.y1 * 0.5;
    double big = std::max(std::abs(hx), std::abs(hy));
    // With both components zero d2 stays 0, which point() reports; callers must check that before
    // dividing in param().
    if (!(big > 0)) return;
    int e = std::ilogb(big);
    dx = std::ldexp(hx, -e);
    dy = std::ldexp(hy, -e);
    d2 = dx * dx + dy * dy;
    shift = -e - 1;
  }

  // The ends coincide.
  bool point() const { return d2 == 0; }
  double param(double dot) const { return std::ldexp(dot / d2, shift); }
};

// The cone from the focal circle to the end circle of a radial gradient, with
// what does not depend on the point worked out once.
struct focalCone {
  // The focal circle, the steps from it to the end circle in centre and radius, and A, the
  // coefficient of t squared in the equation solved by param().
  double fx, fy, fr, cxr, cyr, dr, A;
  bool linear;

  explicit focalCone(const gradient& g)
      : fx(g.fx), fy(g.fy), fr(g.fr), cxr(g.cx - g.fx), cyr(g.cy - g.fy), dr(g.r - g.fr),
        A(cxr * cxr + cyr * cyr - dr * dr), linear(std::abs(A) < 1e-12) {}

  // The unspread parameter at (x, y); false where the cone does not reach.
  bool param(double x, double y, double& t) const {
    // Finds the t whose circle, centred at t times (cxr, cyr) with radius fr + t * dr, passes
    // through the point: A t² - 2 B t + K = 0. With both centres equal, fr 0 and r 10, a point 5
    // away has A -100, B 0 and K 25, so the roots are 0.5 and -0.5.
    double px = x - fx, py = y - fy;
    double B = px * cxr + py * cyr + fr * dr;
    double K = px * px + py * py - fr * fr;
    // With A near 0 the squared term drops out and dividing by A would blow up, so the remaining
    // linear equation is solved instead.
    if (linear) {
      if (B == 0) return false;
      t = K / (2 * B);
      return true;
    }
    double disc = B * B - A * K;
    if (disc < 0) return false;
    double sq = std::sqrt(disc);
    double t1 = (B + sq) / A, t2 = (B - sq) / A;
    // The larger parameter is drawn on top, so it wins unless its circle would have a negative
    // radius. The roots are compared because a negative A reverses their order.
    t = std::max(t1, t2);
    if (fr + t * dr < 0) {
      t = std::min(t1, t2);
      if (fr + t * dr < 0) return false;
    }
    return true;
  }
};

std::optional<double> gradient::at(double x, double y) const {
  double t;
  if (!radial) {
    linearAxis v(*this);
    // Coinciding ends, like a radius that is not positive below, put every point at the end of the
    // ramp. Returning here skips the spread, where repeating would turn 1 into 0.
    if (v.point()) return 1.0;
    t = v.param((x - x1) * v.dx + (y - y1) * v.dy);
  } else {
    if (!(r > 0)) return 1.0;
    if (!focalCone(*this).param(x, y, t)) return std::nullopt;
  }
  if (!spreadParam(spread, t)) return std::nullopt;
  return t;
}

// Entry i is the premultiplied colour at i / 255. There must be at least one stop and offsets must
// not decrease, since j only moves forward. With stops at 0.2 and 1, entry 153 is at 0.6 and lies
// halfway between them.
void gradient::lut(uint8_t table[256][4], const rgba& cur, double opacity) const {
  auto colorOf = [&](const stop& s) {
    rgba c = s.current ? cur : s.color;
    c.a *= s.opacity;
    return c;
  };
  size_t j = 0, n = stops.size();
  for (int i = 0; i < 256; i++) {
    double f = i / 255.0;
    while (j + 1 < n && f >= stops[j + 1].offset) j++;
    rgba c;
    if (f <= stops[0].offset) {
      c = colorOf(stops[0]);
    } else if (j == n - 1) {
      c = colorOf(stops[n - 1]);
    } else {
      // The loop stopped with f below the next offset and not below this one, so the divisor is
      // above 0 even where stops share an offset. Mixing is done before premultiplying.
      rgba a = colorOf(stops[j]), b = colorOf(stops[j + 1]);
      double u = (f - stops[j].offset) / (stops[j + 1].offset - stops[j].offset);
      c = {a.r + (b.r - a.r) * u, a.g + (b.g - a.g) * u, a.b + (b.b - a.b) * u, a.a + (b.a - a.a) * u};
    }
    premul(c.r, c.g, c.b, c.a, opacity, table[i]);
  }
}

// Hands out a layer of zeros, reused if possible, or null when too many are in use or the work
// budget is gone. Each one must go back through release(), or it stays counted as live.
std::unique_ptr<layer> renderer::take() {
  if (live >= kMaxLayers || work.empty()) return nullptr;
  live++;
  if (!free.empty()) {
    auto l = std::move(free.back());
    free.pop_back();
    return l;
  }
  auto l = std::make_unique<layer>();
  l->pix.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  return l;
}

// Clears only the dirty rectangle, and take() trusts returned layers to be all zero. Code that
// writes pixels must therefore add them to dirty, or they would reappear in a later drawing.
void renderer::release(std::unique_ptr<layer> l) {
  live--;
  const irect& d = l->dirty;
  if (!d.empty()) {
    // Clipping, masking and compositing each passed over the dirty rectangle.
    work.spend(static_cast<int64_t>(d.width()) * d.height());
    size_t row = static_cast<size_t>(w) * 4;
    for (int y = d.y0; y < d.y1; y++) {
      std::memset(l->pix.data() + y * row + static_cast<size_t>(d.x0) * 4, 0, static_cast<size_t>(d.width()) * 4);
    }
  }
  l->dirty = {};
  free.push_back(std::move(l));
}

// Renews both budgets even when the size is unchanged, so it has to come before each drawing. Kept
// layers are dropped on a change because their buffers have the old size.
void renderer::resize(int width, int height) {
  nodes = {kMaxDrawNodes};
  // No layer of more than 2^40 pixels can be allocated, and the product stays in range.
  const int64_t area = std::min(static_cast<int64_t>(std::max(width, 0)) * std::max(height, 0), int64_t{1} << 40);
  work = {kDrawWorkAllowance + kMaxDrawAreas * area};
  if (width == w && height == h) return;
  w = width;
  h = height;
  free.clear();
}

// Lets go of the pointers borrowed for a drawing and keeps only as many spare layers as fit the
// idle pixel allowance. A zero area keeps none, which also avoids dividing by zero.
void renderer::idle() {
  fonts = nullptr;
  ext = nullptr;
  size_t per = static_cast<size_t>(w) * static_cast<size_t>(h);
  size_t keep = per == 0 ? 0 : kIdleLayerPixels / per;
  if (free.size() > keep) free.resize(keep);
}

// Draws straight into dst where it can. Group opacity over several pieces needs a layer, as fading
// each piece separately would let overlapping ones show through one another.
void renderer::node(const svg::node& n, layer& dst, double opacity, const matrix& m) {
  // Counted before anything is skipped: a marker or mask repeats its content,
  // and content of opacity 0 is as many visits as any other.
  if (depth >= kMaxDrawDepth || work.empty() || !nodes.spend(1)) return;
  opacity *= n.opacity;
  // Written this way round so that NaN opacity is skipped too.
  if (!(opacity > 0)) return;
  DepthGuard guard(depth);
  matrix mm = m.mul(n.m);
  if (!n.clip && !n.mask && (n.opacity >= 1 || n.single)) {
    content(n, dst, opacity, mm);
    return;
  }
  // Without a layer the whole subtree is left out, rather than drawn without its clip or mask.
  std::unique_ptr<layer> l = take();
  if (!l) return;
  // Drawn at full opacity, because the group's opacity is applied once, in composite(). Clip and
  // mask must come before that, and release() last, since it wipes the pixels.
  content(n, *l, 1, mm);
  if (n.clip) clip(*l, *n.clip, n.hasBox, n.bbox, mm);
  if (n.mask) mask(*l, *n.mask, n.hasBox, n.bbox, mm);
  composite(dst, *l, opacity);
  release(std::move(l));
}

void renderer::content(const svg::node& n, layer& dst, double opacity, const matrix& m) {
  // Text is drawn by a function supplied from outside; when none is set, nothing appears.
  if (n.text) {
    if (ext && ext->drawText) ext->drawText(*this, *n.text, m, dst, opacity);
    return;
  }
  if (!n.shape) {
    for (const svg::node* k : n.kids) node(*k, dst, opacity, m);
    return;
  }
  box b = n.hasBox ? n.bbox : box{};
  if (n.shape->strokeFirst) {
    stroke(*n.shape, dst, opacity, b, m);
    fill(*n.shape, dst, opacity, b, m);
  } else {
    fill(*n.shape, dst, opacity, b, m);
    stroke(*n.shape, dst, opacity, b, m);
  }
}

void renderer::fill(const shape& s, layer& dst, double opacity, const box& bbox, const matrix& m) {
  if (s.fill.kind == paint::kNone) return;
  // Flattening walks every operation, though lone moves leave no point to cover.
  if (!work.spend(static_cast<int64_t>(s.path.ops.size()))) return;
  flat.reset();
  // Filling needs only the finished outline, so the points are mapped to pixels right here, unlike
  // in stroke().
  s.path.flatten(true, flat, m);
  if (auto r = cover(flat, s.evenOdd)) {
    paint(dst, *r, s.fill.kind, s.fill.grad, s.fill.color, opacity * s.fillOpacity, bbox, m);
  }
}

// The outline is built in the shape's own units and mapped to pixels afterwards, so a skew or
// uneven scale distorts the stroke along with the shape. The matrix given to flatten() here does
// not replace that later mapping.
void renderer::stroke(const shape& s, layer& dst, double opacity, const box& bbox, const matrix& m) {
  if (s.stroke.kind == paint::kNone || !(s.width > 0)) return;
  double st = m.stretch();
  // A matrix that collapses everything has no stretch to divide by below; NaN is turned away as
  // well.
  if (!(st > 0)) return;
  if (!work.spend(static_cast<int64_t>(s.path.ops.size()))) return;
  flat.reset();
  s.path.flatten(false, flat, m);
  // Dashing and stroking walk every flattened point, though the outline they
  // leave may have nothing to cover.
  if (!work.spend(static_cast<int64_t>(flat.pts.size()))) return;
  const polys* src = &flat;
  if (s.dashes && !s.dashes->empty()) {
    // Dashing walks the whole list, however few of its dashes the path takes.
    if (!work.spend(static_cast<int64_t>(s.dashes->size()))) return;
    dashed.reset();
    dash(flat, *s.dashes, dashed, kMaxDashes, s.dashOffset);
    src = &dashed;
  }
  outline.reset();
  stroker.hw = 0.5 * s.width;
  stroker.join = s.join;
  stroker.cap = s.cap;
  stroker.miter = s.miter;
  // A tenth of a pixel expressed in the shape's units: at a stretch of 2 it is 0.05.
  stroker.tol = 0.1 / st;
  stroker.out = &outline;
  stroker.stroke(*src);
  mapAll(outline, m);
  // Never even-odd, because a stroke's outline overlaps itself and the overlaps would become
  // holes.
  if (auto r = cover(outline, false)) {
    paint(dst, *r, s.stroke.kind, s.stroke.grad, s.stroke.color, opacity * s.strokeOpacity, bbox, m);
  }
}

// Rasterizes into cov, one byte per pixel in rows as wide as the returned rectangle, which is
// clipped to the canvas. The bytes last only until the next call. Nothing comes back for empty or
// fully off-canvas geometry or a spent budget.
std::optional<irect> renderer::cover(const polys& p, bool even_odd) {
  if (p.len() == 0) return std::nullopt;
  // The points stand for the flattening and stroking that made them.
  if (!work.spend(static_cast<int64_t>(p.pts.size()))) return std::nullopt;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (int i = 0; i < p.len(); i++) {
    for (size_t k = p.first(i); k < p.last(i); k++) {
      const point& q = p.pts[k];
      // One point that is too far out or NaN drops the whole shape. It also keeps the conversions
      // to int below within range.
      if (!(q.x > -kMaxCoord && q.x < kMaxCoord && q.y > -kMaxCoord && q.y < kMaxCoord)) return std::nullopt;
      x0 = std::min(x0, q.x);
      y0 = std::min(y0, q.y);
      x1 = std::max(x1, q.x);
      y1 = std::max(y1, q.y);
    }
  }
  if (!(x0 <= x1)) return std::nullopt;
  // Right and bottom are exclusive with one pixel to spare: x from 2.3 to 4.6 gives 2 to 6.
  irect r{static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)), static_cast<int>(std::ceil(x1)) + 1,
          static_cast<int>(std::ceil(y1)) + 1};
  r = r.intersect({0, 0, w, h});
  if (r.empty()) return std::nullopt;
  int rw = r.width(), rh = r.height();
  if (!work.spend(static_cast<int64_t>(rw) * rh)) return std::nullopt;
  z.Reset(rw, rh);
  // Relative to the corner before narrowing, so far-out geometry keeps its
  // subpixel position.
  const double ox = r.x0, oy = r.y0;
  for (int i = 0; i < p.len(); i++) {
    size_t a = p.first(i), b = p.last(i);
    float fx = static_cast<float>(p.pts[a].x - ox), fy = static_cast<float>(p.pts[a].y - oy);
    z.MoveTo(fx, fy);
    for (size_t k = a + 1; k < b; k++) {
      z.LineTo(static_cast<float>(p.pts[k].x - ox), static_cast<float>(p.pts[k].y - oy));
    }
    // Each contour is closed explicitly, as flattened contours need not end where they began.
    z.LineTo(fx, fy);
  }
  size_t need = static_cast<size_t>(rw) * static_cast<size_t>(rh);
  // A buffer that is too small is replaced rather than grown, which saves copying stale coverage.
  if (cov.capacity() < need) {
    cov = std::vector<uint8_t>(need);
  } else {
    cov.resize(need);
  }
  std::span<uint8_t> out(cov.data(), need);
  if (even_odd) {
    z.MaskEvenOdd(out, rw);
  } else {
    z.Mask(out, rw);
  }
  return r;
}

// Blends a colour or gradient into dst through the coverage left by the last cover() call, so r
// must be the rectangle that call returned. The opacity is worked into the colours beforehand,
// leaving one multiplication by coverage per pixel.
void renderer::paint(layer& dst, const irect& r, uint8_t kind, const gradient* g, const rgba& color, double opacity,
                     const box& bbox, const matrix& m) {
  int rw = r.width();
  size_t row = static_cast<size_t>(w) * 4;
  if (kind == paint::kColor || kind == paint::kCurrent) {
    const rgba& c = kind == paint::kColor ? color : current;
    uint8_t px[4];
    premul(c.r, c.g, c.b, c.a, opacity, px);
    if (px[3] == 0) return;
    for (int y = r.y0; y < r.y1; y++) {
      const uint8_t* cv = cov.data() + static_cast<size_t>(y - r.y0) * rw;
      uint8_t* d = dst.pix.data() + y * row + static_cast<size_t>(r.x0) * 4;
      for (int x = 0; x < rw; x++, d += 4) {
        uint8_t cc = cv[x];
        if (cc == 0) continue;
        // Full coverage with an opaque colour hides what is beneath, so a copy replaces the blend.
        if (cc == 255 && px[3] == 255) {
          std::memcpy(d, px, 4);
        } else {
          over(d, scale8(px[0], cc), scale8(px[1], cc), scale8(px[2], cc), scale8(px[3], cc));
        }
      }
    }
  } else if (kind == paint::kGradient && g && !g->stops.empty()) {
    matrix pm = m;
    if (g->bbox) {
      // Box units have no meaning on a box without width or height, such as that of a horizontal
      // line, so nothing is painted.
      if (bbox.w == 0 || bbox.h == 0) return;
      pm = pm.mul({bbox.w, 0, 0, bbox.h, bbox.x, bbox.y});
    }
    pm = pm.mul(g->m);
    // The combined matrix leads from gradient space to pixels; its inverse takes each pixel back
    // to where the gradient is defined. A matrix without an inverse paints nothing.
    std::optional<matrix> inv = pm.invert();
    // The table walks every stop, however few pixels are painted.
    if (!inv || !work.spend(256 + static_cast<int64_t>(g->stops.size()))) return;
    uint8_t table[256][4];
    g->lut(table, current, opacity);
    auto put = [&](uint8_t* d, uint8_t cc, double t) {
      // The index stays within 0 to 255 only because t lies in 0 to 1, which spreadParam()
      // ensures; 0.5 picks entry 128.
      const uint8_t* e = table[static_cast<int>(std::floor(255 * t + 0.5))];
      if (cc == 255 && e[3] == 255) {
        std::memcpy(d, e, 4);
      } else {
        over(d, scale8(e[0], cc), scale8(e[1], cc), scale8(e[2], cc), scale8(e[3], cc));
      }
    };
    linearAxis v(*g);
    if (!g->radial && !v.point()) {
      // The linear parameter is an affine function of the pixel position.
      double kx = v.param(inv->a * v.dx + inv->b * v.dy), ky = v.param(inv->c * v.dx + inv->d * v.dy);
      double k0 = v.param((inv->e - g->x1) * v.dx + (inv->f - g->y1) * v.dy);
      for (int y = r.y0; y < r.y1; y++) {
        const uint8_t* cv = cov.data() + static_cast<size_t>(y - r.y0) * rw;
        uint8_t* d = dst.pix.data() + y * row + static_cast<size_t>(r.x0) * 4;
        // Half a pixel is added because the gradient is sampled at pixel centres.
        double ty = k0 + ky * (y + 0.5);
        for (int x = 0; x < rw; x++, d += 4) {
          uint8_t cc = cv[x];
          if (cc == 0) continue;
          double t = ty + kx * (r.x0 + x + 0.5);
          if (!spreadParam(g->spread, t)) continue;
          put(d, cc, t);
        }
      }
    } else if (g->radial && g->r > 0) {
      focalCone cone(*g);
      for (int y = r.y0; y < r.y1; y++) {
        const uint8_t* cv = cov.data() + static_cast<size_t>(y - r.y0) * rw;
        uint8_t* d = dst.pix.data() + y * row + static_cast<size_t>(r.x0) * 4;
        for (int x = 0; x < rw; x++, d += 4) {
          uint8_t cc = cv[x];
          if (cc == 0) continue;
          point q = inv->apply({r.x0 + x + 0.5, y + 0.5});
          double t;
          if (!cone.param(q.x, q.y, t) || !spreadParam(g->spread, t)) continue;
          put(d, cc, t);
        }
      }
    } else {
      // Only degenerate gradients get here, for which at() answers 1 everywhere, so the shape
      // takes the colour at the end of the ramp.
      for (int y = r.y0; y < r.y1; y++) {
        const uint8_t* cv = cov.data() + static_cast<size_t>(y - r.y0) * rw;
        uint8_t* d = dst.pix.data() + y * row + static_cast<size_t>(r.x0) * 4;
        for (int x = 0; x < rw; x++, d += 4) {
          uint8_t cc = cv[x];
          if (cc == 0) continue;
          point q = inv->apply({r.x0 + x + 0.5, y + 0.5});
          std::optional<double> t = g->at(q.x, q.y);
          if (!t) continue;
          put(d, cc, *t);
        }
      }
    }
  } else {
    return;
  }
  // Reached only when pixels may have been written. Without it the new pixels would be missed by
  // compositing and by the clearing in release().
  dst.dirty = dst.dirty.unite(r);
}

// Lays src over dst, reading only the dirty rectangle, as the rest of src is still zero. Both
// layers have the renderer's size, so one offset serves both.
void renderer::composite(layer& dst, const layer& src, double opacity) {
  const irect& d = src.dirty;
  if (d.empty()) return;
  double o = std::isnan(opacity) ? 0 : std::clamp(opacity, 0.0, 1.0);
  uint32_t g = byteOf(o);
  size_t row = static_cast<size_t>(w) * 4;
  for (int y = d.y0; y < d.y1; y++) {
    const uint8_t* s = src.pix.data() + y * row + static_cast<size_t>(d.x0) * 4;
    uint8_t* t = dst.pix.data() + y * row + static_cast<size_t>(d.x0) * 4;
    for (int x = d.x0; x < d.x1; x++, s += 4, t += 4) {
      if (s[3] == 0) continue;
      if (g == 255) {
        over(t, s[0], s[1], s[2], s[3]);
      } else {
        over(t, scale8(s[0], g), scale8(s[1], g), scale8(s[2], g), scale8(s[3], g));
      }
    }
  }
  dst.dirty = dst.dirty.unite(d);
}

// Clipping and masking.

void renderer::scale(layer& l, const uint8_t* m) {
  // The mask has one byte for each pixel of the dirty rectangle, in rows of that width. All four
  // channels are scaled alike to keep the pixels premultiplied.
  const irect& d = l.dirty;
  size_t row = static_cast<size_t>(w) * 4;
  int dw = d.width();
  for (int y = d.y0; y < d.y1; y++) {
    uint8_t* p = l.pix.data() + y * row + static_cast<size_t>(d.x0) * 4;
    const uint8_t* mv = m + static_cast<size_t>(y - d.y0) * dw;
    for (int x = 0; x < dw; x++, p += 4) {
      uint8_t v = mv[x];
      if (v == 255) continue;
      if (v == 0) {
        std::memset(p, 0, 4);
        continue;
      }
      for (int k = 0; k < 4; k++) p[k] = scale8(p[k], v);
    }
  }
}

void renderer::clip(layer& l, const clipDef& c, bool has_box, const box& bbox, const matrix& m) {
  if (l.dirty.empty()) return;
  std::vector<uint8_t> mk = clipMask(c, has_box, l.dirty, bbox, m, 0);
  scale(l, mk.data());
}

// Builds the coverage of a clip path over r, starting from nothing visible, so a spent budget or
// an unusable box hides the content. A clip path on the clip path itself is worked out over the
// same rectangle with the original matrix, not cm, and multiplied in.
std::vector<uint8_t> renderer::clipMask(const clipDef& c, bool has_box, const irect& r, const box& bbox,
                                        const matrix& m, int nest) {
  std::vector<uint8_t> mk(static_cast<size_t>(r.width()) * static_cast<size_t>(r.height()), 0);
  // Each clip path of a chain passes over the rectangle, even one without
  // children that covers nothing.
  if (!work.spend(static_cast<int64_t>(mk.size()))) return mk;
  matrix cm = m.mul(c.m);
  if (c.bbox) {
    if (!has_box || bbox.w == 0 || bbox.h == 0) return mk;
    cm = cm.mul({bbox.w, 0, 0, bbox.h, bbox.x, bbox.y});
  }
  for (const svg::node* k : c.kids) clipNode(*k, r, mk, cm, 0);
  if (c.clip && nest < kMaxNesting) {
    std::vector<uint8_t> inner = clipMask(*c.clip, has_box, r, bbox, m, nest + 1);
    for (size_t i = 0; i < mk.size(); i++) mk[i] = scale8(mk[i], inner[i]);
  }
  return mk;
}

// Adds the shapes beneath n to the mask by geometry alone; paint and opacity play no part.
// Overlaps combine as v + c - v * c, so two half-covered edges of 128 give about 192, and full
// coverage stays full.
void renderer::clipNode(const svg::node& n, const irect& r, std::vector<uint8_t>& mk, const matrix& m, int nest) {
  // Every clipped node walks the clip path's children again, and one that
  // covers nothing costs no pixels.
  if (!nodes.spend(1)) return;
  matrix nm = m.mul(n.m);
  if (n.shape) {
    if (!work.spend(static_cast<int64_t>(n.shape->path.ops.size()))) return;
    flat.reset();
    n.shape->path.flatten(true, flat, nm);
    std::optional<irect> cr = cover(flat, n.shape->evenOdd);
    if (!cr) return;
    // The coverage rectangle and the mask rectangle have different corners and widths, so only
    // their overlap is visited and each buffer is indexed from its own corner.
    irect in = cr->intersect(r);
    int cw = cr->width(), rw = r.width();
    for (int y = in.y0; y < in.y1; y++) {
      for (int x = in.x0; x < in.x1; x++) {
        uint8_t c = cov[static_cast<size_t>(y - cr->y0) * cw + (x - cr->x0)];
        uint8_t& v = mk[static_cast<size_t>(y - r.y0) * rw + (x - r.x0)];
        v = static_cast<uint8_t>(v + c - scale8(v, c));
      }
    }
    return;
  }
  if (nest >= kMaxNesting) return;
  for (const svg::node* k : n.kids) clipNode(*k, r, mk, nm, nest + 1);
}

// Draws the mask's content into a second layer, reduces it to one byte per pixel, limits that to
// the mask region and scales l by it. The bytes are kept in a local buffer because drawing the
// content and covering the region both overwrite the shared coverage.
void renderer::mask(layer& l, const maskDef& d, bool has_box, const box& bbox, const matrix& m) {
  const irect& dr = l.dirty;
  if (dr.empty()) return;
  size_t row = static_cast<size_t>(w) * 4;
  box region = d.region;
  matrix cm = m;
  if (d.units || d.content) {
    if (!has_box || bbox.w == 0 || bbox.h == 0) {
      // Box units without a usable box hide the element completely; the dirty rectangle is left as
      // it is.
      for (int y = dr.y0; y < dr.y1; y++) {
        std::memset(l.pix.data() + y * row + static_cast<size_t>(dr.x0) * 4, 0, static_cast<size_t>(dr.width()) * 4);
      }
      return;
    }
    if (d.units) {
      region = {bbox.x + region.x * bbox.w, bbox.y + region.y * bbox.h, region.w * bbox.w, region.h * bbox.h};
    }
    if (d.content) cm = m.mul({bbox.w, 0, 0, bbox.h, bbox.x, bbox.y});
  }
  size_t n = static_cast<size_t>(dr.width()) * static_cast<size_t>(dr.height());
  // Up to 32 pixels fit on the stack, which spares a heap allocation for tiny areas.
  std::array<uint8_t, 32> small{};
  std::vector<uint8_t> big;
  uint8_t* mk = small.data();
  if (n > small.size()) {
    big.assign(n, 0);
    mk = big.data();
  }
  std::unique_ptr<layer> ml = take();
  if (ml) {
    for (const svg::node* k : d.kids) node(*k, *ml, 1, cm);
  }
  int dw = dr.width();
  for (int y = dr.y0; y < dr.y1; y++) {
    for (int x = dr.x0; x < dr.x1; x++) {
      uint8_t v = 0;
      if (ml) {
        const uint8_t* p = ml->pix.data() + y * row + static_cast<size_t>(x) * 4;
        // The weights add up to 256, so white stays 255: (65280 + 128) >> 8. The channels are
        // premultiplied, so the luminance already includes the alpha. Without a layer v stays 0
        // and the element is hidden.
        v = d.alpha ? p[3] : static_cast<uint8_t>((54u * p[0] + 183u * p[1] + 19u * p[2] + 128u) >> 8);
      }
      mk[static_cast<size_t>(y - dr.y0) * dw + (x - dr.x0)] = v;
    }
  }
  if (ml) release(std::move(ml));
  // Limit to the region, mapped by the node's own space even with box content.
  svg::path rp;
  rp.rect(region.x, region.y, region.w, region.h, 0, 0);
  flat.reset();
  rp.flatten(true, flat, m);
  std::optional<irect> cr = cover(flat, false);
  for (int y = dr.y0; y < dr.y1; y++) {
    for (int x = dr.x0; x < dr.x1; x++) {
      uint8_t& v = mk[static_cast<size_t>(y - dr.y0) * dw + (x - dr.x0)];
      // Pixels outside the region are hidden, and all of them are when cover() returned nothing.
      if (cr && x >= cr->x0 && x < cr->x1 && y >= cr->y0 && y < cr->y1) {
        v = scale8(v, cov[static_cast<size_t>(y - cr->y0) * cr->width() + (x - cr->x0)]);
      } else {
        v = 0;
      }
    }
  }
  scale(l, mk);
}

}  // namespace vesk::svg
