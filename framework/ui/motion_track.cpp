/*
 * Moves the numbers of a track towards a target, by the closed form of a damped spring or by an
 * easing curve, and turns colours into such numbers. to() sets the target at once or stores it
 * with a due time; advance() limits a latched first step, applies a stored target that fell due,
 * and leaves the movement itself to step(). The field at is the time the values belong to, so to()
 * and advance() bring the track to the right moment before they retarget.
 */
#include "framework/ui/motion_track.h"

#include <algorithm>
#include <cmath>

#include "framework/internal/gamut/gamut.h"

namespace vesk::ui {

namespace {

double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

// solveSpring with the parts that depend only on the spring and the time worked
// out once, since every value of a track shares them: a fourteen-value step then
// costs one exponential (and one sine and cosine) instead of fourteen.
class springStep {
 public:
  springStep(double m, double k, double c, double t) : t_(t) {
    const double w0sq = k / m;
    gamma_ = c / (2 * m);
    // The sign of delta picks the regime: with m = 1 and k = 9, c = 10 gives gamma 5 and delta 16
    // (over), c = 6 gives 0 (critical) and c = 0 gives -9 (under, with wd_ = 3).
    const double delta = gamma_ * gamma_ - w0sq;
    // Near zero the other two forms would divide by a vanishing wd_ or r1_ - r2_, so a band
    // relative to w0sq counts as critical.
    if (std::abs(delta) < 1e-8 * w0sq) {
      kind_ = kCritical;
      e_ = std::exp(-gamma_ * t);
    } else if (delta >= 0) {
      kind_ = kOver;
      const double s = overdampedRoot(gamma_, std::sqrt(w0sq), delta);
      r1_ = -w0sq / (gamma_ + s);  // the slow root without cancellation
      r2_ = -gamma_ - s;
      e1_ = std::exp(r1_ * t);
      e2_ = std::exp(r2_ * t);
    } else {
      kind_ = kUnder;
      wd_ = std::sqrt(-delta);
      co_ = std::cos(wd_ * t);
      si_ = std::sin(wd_ * t);
      e_ = std::exp(-gamma_ * t);
    }
  }

  // Here x is the distance from the target, not the value itself; a value at rest on its target
  // skips the work.
  void apply(double& x, double& v) const {
    if (x == 0 && v == 0) return;
    const double h = gamma_ * x + v;
    switch (kind_) {
      case kCritical: {
        const double X = x + t_ * h, V = v - t_ * gamma_ * h;
        x = e_ * X;
        v = e_ * V;
        return;
      }
      case kOver: {
        const double c1 = (v - r2_ * x) / (r1_ - r2_), c2 = x - c1;
        x = c1 * e1_ + c2 * e2_;
        v = c1 * r1_ * e1_ + c2 * r2_ * e2_;
        return;
      }
      case kUnder: {
        const double X = x * co_ + (h / wd_) * si_;
        const double V = wd_ * ((h / wd_) * co_ - x * si_) - gamma_ * X;
        x = e_ * X;
        v = e_ * V;
        return;
      }
    }
  }

 private:
  enum kind { kCritical, kOver, kUnder };
  kind kind_ = kCritical;
  double t_, gamma_ = 0, e_ = 0, r1_ = 0, r2_ = 0, e1_ = 0, e2_ = 0, wd_ = 0, co_ = 0, si_ = 0;
};

}  // namespace

track track::make(std::span<const double> values, Time now, bool oklab) {
  track t;
  t.n = static_cast<int>(std::clamp<size_t>(values.size(), 1, kTrackValues));
  t.oklab = oklab;
  for (size_t i = 0; i < values.size() && i < kTrackValues; i++) t.value[i] = values[i];
  t.target = t.value;
  t.at = now;
  return t;
}

bool track::to(std::span<const double> values, Time now, const Animation& a) {
  advance(now);
  trackValues next{};
  for (size_t i = 0; i < values.size() && i < kTrackValues; i++) next[i] = values[i];
  // While a target waits, it is the one compared, so asking for it again neither restarts the
  // delay nor changes its animation.
  if (next == (pending ? pendingTo : target)) return moving || pending;
  if (a.Delay.count() <= 0) {
    pending = false;
    latch = false;
    retarget(a, next);
    return moving;
  }
  pending = true;
  pendingTo = next;
  pendingAt = now + a.Delay;
  pendingAnim = a;
  pendingAnim.Delay = std::chrono::nanoseconds(0);
  return true;
}

void track::retarget(const Animation& a, const trackValues& next) {
  target = next;
  if (value == target) {
    velocity.fill(0);
    moving = false;
    return;
  }
  moving = true;
  if (a.Duration.count() <= 0) {
    // No positive duration means a spring. The velocity is left as it is, which carries the motion
    // through the change.
    const auto p = a.Spring.physics();
    curve = false;
    m = p.m;
    k = p.k;
    c = p.c;
    eps = p.eps;
    return;
  }
  curve = true;
  from = value;
  // Taken from at, not from the caller's clock: for a delayed target that is the due time, so a
  // late frame loses nothing of the tween.
  start = at;
  duration = a.Duration;
  ease = a.Ease ? a.Ease : EaseOut;
}

void track::advance(Time now) {
  if (latch) {
    latch = false;
    const auto idle = now - at;
    if (maxFirst.count() > 0 && idle > maxFirst) {
      // With maxFirst at 16 ms and 500 ms idle, the track's times move on by 484 ms and the step
      // below sees only 16 ms.
      const auto shift = idle - maxFirst;
      at += shift;
      if (curve) start += shift;
      if (pending) pendingAt += shift;
    }
  }
  if (pending && now >= pendingAt) {
    // The old motion runs up to the due time first; the step after it takes the new one from there
    // to now.
    step(pendingAt);
    pending = false;
    retarget(pendingAnim, pendingTo);
  }
  step(now);
}

void track::step(Time now) {
  const auto dt = now - at;
  if (at == Time{} || dt.count() <= 0) {
    at = now;
    return;
  }
  at = now;
  if (!moving) return;
  if (curve) {
    const double p = seconds(now - start) / seconds(duration);
    if (p < 1) {
      const float q = static_cast<float>(std::max(p, 0.0));
      const float e = ease(q);
      // The slope is measured over 0.001 on either side, cut at the ends. Dividing by the duration
      // makes it per second, so a linear 100 ms tween over a span of 1 gives 10.
      const float lo = std::max(q - 0.001f, 0.0f), hi = std::min(q + 0.001f, 1.0f);
      const double slope = (static_cast<double>(ease(hi)) - ease(lo)) / (hi - lo) / seconds(duration);
      for (int i = 0; i < n; i++) {
        const double span = target[i] - from[i];
        value[i] = from[i] + span * e;
        velocity[i] = span * slope;
      }
      return;
    }
    value = target;
    velocity.fill(0);
    moving = false;
    return;
  }
  const springStep s(m, k, c, seconds(dt));
  // The speed limit scales with the spring's own frequency: k = 100, m = 1 and eps = 0.001 allow
  // 0.01 per second.
  const double vmax = std::sqrt(k / m) * eps;
  bool settled = true;
  for (int i = 0; i < n; i++) {
    double x = value[i] - target[i], v = velocity[i];
    s.apply(x, v);
    // A value at no finite distance from its target (an infinite or NaN target,
    // or an overflow) can never come within the threshold: it takes its target
    // instead of moving, and keeping the window drawing, for ever.
    if (!std::isfinite(x) || !std::isfinite(v)) x = v = 0;
    value[i] = target[i] + x;
    velocity[i] = v;
    if (!(std::abs(x) <= eps && std::abs(v) <= vmax)) settled = false;
  }
  if (settled) {
    value = target;
    velocity.fill(0);
    moving = false;
  }
}

void premultiplied(double* dst, bool oklab, const style::Color& col) {
  if (!col.IsSet()) {
    dst[0] = dst[1] = dst[2] = dst[3] = 0;
    return;
  }
  double r = col.R / 255.0, g = col.G / 255.0, b = col.B / 255.0;
  if (oklab) {
    const auto lab = gamut::Oklab(gamut::Decode(r), gamut::Decode(g), gamut::Decode(b));
    r = lab[0];
    g = lab[1];
    b = lab[2];
  }
  const double a = col.A / 255.0;
  dst[0] = r * a;
  dst[1] = g * a;
  dst[2] = b * a;
  dst[3] = a;
}

}  // namespace vesk::ui
