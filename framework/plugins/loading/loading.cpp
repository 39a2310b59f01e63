/*
 * Builds a box element whose paint callback turns elapsed time into a phase and hands it, with a
 * fitted drawing box, to the kind's draw routine. That routine works on its own design grid, gets
 * its angle from spin and paints through stroke and rounded. The clock and the reused shape sit in
 * one shared timer: the Paused effect only records a flag there, and the next paint moves the
 * clock. Points are mapped as they are appended, so a shape has to be reset and given its matrix
 * before an arc is added.
 */
#include "framework/plugins/loading/loading.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/style/options.h"
#include "framework/ui/bindings.h"
#include "framework/ui/engine.h"
#include "framework/ui/painter.h"
#include "framework/ui/theme.h"

namespace vesk::loading {

namespace {

constexpr double kPi = std::numbers::pi;

// One element's animation clock and its reused shape.
struct timer {
  ui::Time start;
  // Elapsed time frozen by the paint that saw the pause. It is read only while paused is true, and
  // start is rebuilt from it on resume.
  std::chrono::nanoseconds held{};
  // The state the last paint settled on; it lags behind flag until the next paint.
  bool paused = false;
  bool flag = false;  // what Paused answered last
  shape sh;
};

// The painter matrix of an affine map.
ui::Matrix matrixOf(const affine& m) { return ui::Matrix{m.a, m.b, m.c, m.d, m.e, m.f, 0, 0}; }

// A byte alpha from a fraction: 0 at or below 0 (NaN too), 255 at or above 1.
uint8_t alphaByte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  // Adding 0.5 rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128.
  return static_cast<uint8_t>(255 * v + 0.5f);
}

}  // namespace

affine affine::mul(const affine& n) const {
  return affine{a * n.a + c * n.b,       b * n.a + d * n.b,       a * n.c + c * n.d,
                b * n.c + d * n.d,       a * n.e + c * n.f + e,   b * n.e + d * n.f + f};
}

std::array<float, 2> affine::apply(float x, float y) const {
  return {a * x + c * y + e, b * x + d * y + f};
}

affine affine::move(float dx, float dy) const { return mul(affine{1, 0, 0, 1, dx, dy}); }

affine affine::rotate(float degrees, float cx, float cy) const {
  const double r = degrees * kPi / 180;
  const float s = static_cast<float>(std::sin(r)), co = static_cast<float>(std::cos(r));
  // Applied right to left: the centre goes to the origin, the turn happens there, the centre goes
  // back, and only then does this map apply. With y pointing down, positive degrees turn
  // clockwise.
  return move(cx, cy).mul(affine{co, s, -s, co, 0, 0}).move(-cx, -cy);
}

affine affine::scale(float sx, float sy, float cx, float cy) const {
  return move(cx, cy).mul(affine{sx, 0, 0, sy, 0, 0}).move(-cx, -cy);
}

void shape::reset() {
  path.Reset();
  // The matrix returns to the identity as well, so callers set m after the reset, not before it.
  m = affine{};
}

void shape::moveTo(float x, float y) {
  const auto p = m.apply(x, y);
  path.MoveTo(p[0], p[1]);
}

void shape::lineTo(float x, float y) {
  const auto p = m.apply(x, y);
  path.LineTo(p[0], p[1]);
}

void shape::cube(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  const auto p1 = m.apply(c1x, c1y), p2 = m.apply(c2x, c2y), p3 = m.apply(x, y);
  path.CubeTo(p1[0], p1[1], p2[0], p2[1], p3[0], p3[1]);
}

void shape::arc(bool moveFirst, float cx, float cy, float r, float a0, float a1) {
  const float x0 = cx + r * std::cos(a0), y0 = cy + r * std::sin(a0);
  if (moveFirst) {
    moveTo(x0, y0);
  } else {
    lineTo(x0, y0);
  }
  const float sweep = a1 - a0;
  // An empty or NaN sweep ends here with just the first point; going on would make n zero and
  // divide by it.
  if (!(std::fabs(sweep) > 0)) return;
  // A sweep of 1.6 is 1.02 quarter turns, so it becomes two pieces of 0.8 each.
  const int n = static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi_v<float> / 2)));
  const float step = sweep / static_cast<float>(n);
  // Handle length for a unit circle, about 0.552 for a full quarter. It turns negative with a
  // backwards sweep, which points the handles the other way.
  const float k = 4.0f / 3.0f * std::tan(step / 4);
  for (int i = 0; i < n; i++) {
    const float t0 = a0 + step * static_cast<float>(i), t1 = a0 + step * static_cast<float>(i + 1);
    const float c0 = std::cos(t0), s0 = std::sin(t0), c1 = std::cos(t1), s1 = std::sin(t1);
    const float px0 = cx + r * c0, py0 = cy + r * s0, px1 = cx + r * c1, py1 = cy + r * s1;
    cube(px0 - k * r * s0, py0 + k * r * c0, px1 + k * r * s1, py1 - k * r * c1, px1, py1);
  }
}

std::function<double(double)> bezier(double x1, double y1, double x2, double y2) {
  // Coefficients of ((a·t + b)·t + c)·t for a curve from 0 to 1. For x1 = 0.42 and x2 = 0.58 they
  // are c = 1.26, b = -0.78 and a = 0.52, which add up to 1 at t = 1.
  const double cx = 3 * x1, bx = 3 * (x2 - x1) - cx, ax = 1 - cx - bx;
  const double cy = 3 * y1, by = 3 * (y2 - y1) - cy, ay = 1 - cy - by;
  return [=](double x) {
    if (x <= 0 || x >= 1) return x;
    auto sampleX = [&](double t) { return ((ax * t + bx) * t + cx) * t; };
    auto sampleY = [&](double t) { return ((ay * t + by) * t + cy) * t; };
    double t = x;
    // Newton's method usually ends within a few steps. It gives up where the slope is too flat to
    // divide by, and bisection takes over.
    for (int i = 0; i < 8; i++) {
      const double v = sampleX(t) - x;
      if (std::fabs(v) < 1e-7) return sampleY(t);
      const double d = (3 * ax * t + 2 * bx) * t + cx;
      if (std::fabs(d) < 1e-6) break;
      t -= v / d;
    }
    double lo = 0, hi = 1;
    // Bisection starts afresh because Newton may have left [0, 1]. It relies on x(t) rising, which
    // holds when x1 and x2 lie in [0, 1].
    t = x;
    for (int i = 0; i < 40; i++) {
      if (x > sampleX(t)) {
        lo = t;
      } else {
        hi = t;
      }
      t = (lo + hi) / 2;
    }
    return sampleY(t);
  };
}

double ease(double x) {
  static const auto curve = bezier(0.42, 0, 0.58, 1);
  return curve(x);
}

double drawing::turn(bool reverse, double x) const {
  if (still) return x;
  // Only the part within the current turn counts: 1.25 cycles give 0.25.
  double f = cycles - std::floor(cycles);
  if (reverse) f = 1 - f;
  switch (o ? o->Easing : Easing::Linear) {
    case Easing::InOut:
      return ease(f);
    case Easing::InOutLinear:
      // Runs from 0 to 2 over a cycle, so the angle makes two full turns and meets its start again
      // without a jump; f = 0.5 gives exactly 1.
      return ease(f) + f;
    default:
      return f;
  }
}

double drawing::spin(bool reverse, double x) const {
  if (still) return x;
  return 2 * kPi * turn(reverse, x);
}

style::Color drawing::alphaColor(float alpha) const {
  style::Color c = color;
  c.A = alphaByte(static_cast<float>(color.A) / 255 * alpha);
  return c;
}

void drawing::fill(float alpha) { p->FillPath(sh->path, alphaColor(alpha)); }

void drawing::stroke(const affine& m, float cx, float cy, float r, float width, float a0, float a1,
                     float alpha) {
  // Also turns away NaN angles and arcs given backwards.
  if (!(a0 < a1)) return;
  const float sweep = a1 - a0;
  // The arc is built from angle 0 and the painter's transform does the turning, so the start angle
  // never enters the path's points.
  turned(m, cx, cy, a0, [&](const affine& pm) {
    sh->reset();
    sh->m = pm;
    if (o && o->Cap == Cap::Band) {
      sh->arc(true, cx, cy, r + width / 2, 0, sweep);
      // Runs back along the inner edge. Its opening line forms one flat end and close forms the
      // other.
      sh->arc(false, cx, cy, r - width / 2, sweep, 0);
      sh->close();
      fill(alpha);
      return;
    }
    sh->arc(true, cx, cy, r, 0, sweep);
    // The points are already placed by the path matrix, so the width follows it.
    const float w = std::sqrt(std::fabs(pm.det())) * width;
    // At 4 px per grid unit pm scales by 8, so its determinant is 64 and a width of 2.5 becomes
    // 20; the halving transform brings that to 10 px.
    p->StrokePath(sh->path, w, alphaColor(alpha));
  });
}

void drawing::turned(const affine& m, float cx, float cy, float angle,
                     const std::function<void(const affine&)>& fn) {
  const auto P = m.apply(cx, cy);
  const float degrees = static_cast<float>(angle * 180 / kPi);
  // Turning and halving share the pivot P with the doubling in pm, so P stays put and the two
  // scales cancel, leaving only the rotation.
  const affine t = affine{}.scale(0.5f, 0.5f, P[0], P[1]).mul(affine{}.rotate(degrees, P[0], P[1]));
  const ui::Matrix T = t.det() == 0 ? ui::Matrix{} : matrixOf(t);
  // The path is built at twice its size and the transform halves it again, so
  // the mask is rasterised finer than the pixels it lands on.
  const affine pm = affine{}.scale(2, 2, P[0], P[1]).mul(m);
  p->Transform(T, [&] { fn(pm); });
}

void drawing::rounded(const affine& m, float x, float y, float w, float h, float radius,
                      float width, float alpha) {
  const affine at = m.move(x, y);
  // A drawing box of size 0 makes the grid unit 0, and the track is dropped here.
  if (at.det() == 0) return;
  roundedIn(matrixOf(at), w, h, radius, width, alpha);
}

void drawing::roundedIn(const ui::Matrix& m, float w, float h, float radius, float width,
                        float alpha) {
  if (!(w > 0) || !(h > 0) || !(alpha > 0)) return;
  const style::Color c = alphaColor(alpha);
  // Drawn at eight times the size under a 1/8 scale, so that the painter's
  // pixel snapping lands on eighths of a design unit.
  p->Transform(ui::Matrix::Scale(0.125f, 0.125f).Then(m), [&] {
    if (width > 0) {
      p->Border(0, 0, 8 * w, 8 * h, 8 * width, 8 * radius, c);
    } else {
      p->Fill(0, 0, 8 * w, 8 * h, 8 * radius, c);
    }
  });
}

void drawRing(drawing& d) {
  const float u = d.s / 24;
  const affine m{u, 0, 0, u, d.x, d.y};
  // A corner radius of half the side makes the box a circle. Its border spans radii 8.75 to 11.25,
  // the same band as the arc of radius 10 and width 2.5 below.
  d.rounded(m, 0.75f, 0.75f, 22.5f, 22.5f, 11.25f, 2.5f, 0.2f);
  const float theta = static_cast<float>(d.spin(false, 0));
  d.stroke(m, 12, 12, 10, 2.5f, theta, theta + 1.6f, 1);
}

const indicator& ringKind() {
  static const indicator k{std::chrono::milliseconds(800), 1, drawRing};
  return k;
}

ui::Element show(const ui::Context& c, const indicator& k, std::span<const Options> opts) {
  if (opts.size() > 1) throw Misuse("loading: at most one Options");
  // Copied because the paint callback outlives the caller's array behind the span.
  const Options o = opts.empty() ? Options{} : opts[0];
  const float size = o.Size > 0 ? o.Size : 20;
  const style::Color color = o.Color == style::Color{} ? ui::roleColor(ui::kRoleText) : o.Color;
  const std::chrono::nanoseconds cycle = o.Duration.count() > 0 ? o.Duration : k.cycle;

  ui::Context here = c;
  ui::contextScope scope(&here);
  ui::Element el = ui::add(ui::kBox, "loading.Ring").baseStyle(
      {style::Width(k.aspect * size), style::Height(size), style::NoShrink(true)});
  el.Role(8);

  auto t = std::make_shared<timer>();
  t->start = ui::Now(c);
  if (o.Paused) {
    ui::Effect([t, paused = o.Paused, el] {
      t->flag = paused();
      el.Repaint();
    });
  }

  ui::engine* e = el.eng();
  if (!e) return el;
  // Kept as a pointer, so the kind has to outlive the element; ringKind returns a static one.
  const indicator* kind = &k;
  e->x(el.id).draw = [t, o, color, cycle, kind](ui::Painter& p, const scene::Rect& box) {
    const ui::Time now = p.Now();
    // Pausing stores the elapsed time and resuming shifts start by it. Held at 200 ms and resumed
    // at 2200 ms, start becomes 2000 ms, so the angle carries on where it stopped.
    if (t->flag && !t->paused) {
      t->held = now - t->start;
      t->paused = true;
    } else if (!t->flag && t->paused) {
      t->start = now - t->held;
      t->paused = false;
    }
    drawing d;
    d.p = &p;
    d.sh = &t->sh;
    d.still = p.e && p.e->reduceMotion;
    // The largest box of the kind's aspect that fits, centred below: a 60 by 16 element with
    // aspect 1 gets s = 16 and 22 px on either side.
    d.s = std::min(box.H, box.W / kind->aspect);
    d.x = box.X + (box.W - kind->aspect * d.s) / 2;
    d.y = box.Y + (box.H - d.s) / 2;
    d.color = color;
    d.o = &o;
    if (!d.still) {
      std::chrono::nanoseconds elapsed = t->held;
      // A paused indicator requests no further frame; the repaint from the Paused effect starts
      // the chain again.
      if (!t->paused) {
        elapsed = now - t->start;
        if (o.FrameRate > 0) {
          p.AnimationFrameRate(o.FrameRate);
        } else {
          p.AnimationFrame();
        }
      }
      d.cycles = static_cast<double>(elapsed.count()) / static_cast<double>(cycle.count());
    }
    kind->draw(d);
  };
  e->mark(el.id, ui::kDirtyPaint);
  return el;
}

}  // namespace vesk::loading
