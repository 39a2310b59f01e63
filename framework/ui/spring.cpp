/*
 * Turns animation options into spring constants and evaluates tweens and springs at a given time.
 * SpringOptions::physics validates and resolves the options, and Progress and SettleTime both go
 * through it before they call solveSpring. The solver works on the offset from rest: a spring
 * starts at -1 and ends at 0, so its progress is 1 plus the offset. Animation::progress picks the
 * tween when a duration is set and the spring otherwise.
 */
#include "framework/ui/spring.h"

#include <cmath>
#include <numbers>

#include "framework/base/misuse.h"

namespace vesk::ui {

float Linear(float x) { return x; }

float EaseOut(float x) {
  const float r = 1.0f - x;
  return 1.0f - r * r * r;
}

springPhysics SpringOptions::physics() const {
  // Must come before the sign checks: a NaN compares false with everything and would pass them.
  if (!std::isfinite(Bounce) || !std::isfinite(Mass) || !std::isfinite(Stiffness) || !std::isfinite(Damping) ||
      !std::isfinite(Precision) || !std::isfinite(Velocity))
    throw Misuse("ui: spring values must be finite");
  if (Mass < 0 || Stiffness < 0 || Damping < 0 || Precision < 0 || Duration.count() < 0)
    throw Misuse("ui: spring options must not be negative");
  springPhysics p;
  p.m = Mass == 0 ? 1 : Mass;
  p.eps = Precision == 0 ? 0.001 : Precision;
  if (Stiffness != 0 || Damping != 0) {
    if (Duration.count() != 0 || Bounce != 0)
      throw Misuse("ui: a spring takes Duration and Bounce or Stiffness and Damping, not both");
    p.k = Stiffness == 0 ? 170 : Stiffness;
    p.c = Damping == 0 ? 26 : Damping;
  } else {
    if (Bounce <= -1 || Bounce >= 1) throw Misuse("ui: spring Bounce must be between -1 and 1");
    const auto d = Duration.count() == 0 ? std::chrono::nanoseconds(std::chrono::milliseconds(500)) : Duration;
    const double T = std::chrono::duration<double>(d).count();
    const double omega = 2 * std::numbers::pi / T;
    // The factor on critical damping: bounce 0.3 gives 0.7, and -0.5 gives 1 / 0.5 = 2.
    const double f = Bounce < 0 ? 1 / (Bounce + 1) : 1 - Bounce;
    p.c = f * 2 * omega * p.m;
    p.k = omega * omega * p.m;
  }
  // The solver divides by the mass, so the ratios have to be usable too: 1e300 / 1e-300 overflows
  // and 1e-300 / 1e300 becomes 0.
  const double km = p.k / p.m, cm = p.c / p.m;
  if (!std::isfinite(km) || km == 0 || !std::isfinite(cm) || cm == 0)
    throw Misuse("ui: spring options exceed numerical range");
  return p;
}

double overdampedRoot(double gamma, double w0, double delta) {
  if (std::isfinite(delta)) return std::sqrt(delta);
  // gamma squared overflows for a damping beyond about 1e154 although the
  // spring is valid; the root then comes from the ratio of the two rates.
  const double q = w0 / gamma;
  return gamma * std::sqrt((1 - q) * (1 + q));
}

std::pair<double, double> solveSpring(double x, double v, double m, double k, double c, double t) {
  if (x == 0 && v == 0) return {0, 0};
  const double w0sq = k / m;
  const double w0 = std::sqrt(w0sq);
  const double gamma = c / (2 * m);
  const double delta = gamma * gamma - w0sq;
  const double h = gamma * x + v;
  // Near critical damping the two roots meet, and the formulas below would divide by nearly 0;
  // this is their limit.
  if (std::abs(delta) < 1e-8 * w0sq) {
    const double e = std::exp(-gamma * t);
    return {e * (x + t * h), e * (v - t * gamma * h)};
  }
  if (delta >= 0) {
    const double s = overdampedRoot(gamma, w0, delta);
    // The slow root as a quotient: -gamma + s would lose its digits to cancellation.
    const double r1 = -w0sq / (gamma + s);
    const double r2 = -gamma - s;
    const double c1 = (v - r2 * x) / (r1 - r2);
    const double c2 = x - c1;
    const double e1 = std::exp(r1 * t), e2 = std::exp(r2 * t);
    return {c1 * e1 + c2 * e2, c1 * r1 * e1 + c2 * r2 * e2};
  }
  const double wd = std::sqrt(-delta);
  const double co = std::cos(wd * t), si = std::sin(wd * t);
  const double X = x * co + (h / wd) * si;
  const double V = wd * ((h / wd) * co - x * si) - gamma * X;
  const double e = std::exp(-gamma * t);
  return {e * X, e * V};
}

double SpringOptions::Progress(std::chrono::nanoseconds elapsed) const {
  // Resolved before the early return, so invalid options raise even at time 0.
  const auto p = physics();
  if (elapsed.count() <= 0) return 0;
  const auto [x, v] = solveSpring(-1, 0, p.m, p.k, p.c, std::chrono::duration<double>(elapsed).count());
  (void)v;
  return 1 + x;
}

// Advances the state in 1 ms steps, each solved from the last. Offset and velocity must both be
// small, since a bouncy spring also passes its rest point at full speed.
std::chrono::nanoseconds SpringOptions::SettleTime() const {
  const auto p = physics();
  const double vmax = std::sqrt(p.k / p.m) * p.eps;
  double x = -1, v = 0;
  for (int ms = 1; ms <= 60000; ms++) {
    const auto s = solveSpring(x, v, p.m, p.k, p.c, 0.001);
    x = s.first;
    v = s.second;
    if (std::abs(x) <= p.eps && std::abs(v) <= vmax) return std::chrono::milliseconds(ms);
  }
  return std::chrono::seconds(60);
}

double Animation::progress(std::chrono::nanoseconds elapsed) const {
  if (Duration.count() <= 0) return Spring.Progress(elapsed);
  // Ends on exactly 1 whatever the easing returns there.
  if (elapsed >= Duration) return 1;
  // Before the start the curve stays at its beginning rather than easing backwards.
  const float q = elapsed.count() <= 0 ? 0.0f : static_cast<float>(elapsed.count()) / static_cast<float>(Duration.count());
  return (Ease ? Ease : EaseOut)(q);
}

}  // namespace vesk::ui
