/*
 * Checks the easing curves, the resolving and rejecting of spring options, the solver and the
 * progress built on it. Expected values come from fixed tables, from a numerical integration of
 * the same oscillator, or from the first-order slow root where the damping is extreme. The last
 * test covers how an animation chooses between its tween and its spring.
 */
#include "framework/ui/spring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "framework/base/misuse.h"

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Exact comparison works because these values are exact in binary: 1 - 0.5 * 0.5 * 0.5 is 0.875.
TEST(Easing, CurvesInFloats) {
  EXPECT_EQ(EaseOut(0.5f), 0.875f);
  EXPECT_EQ(EaseOut(0.0f), 0.0f);
  EXPECT_EQ(EaseOut(1.0f), 1.0f);
  EXPECT_EQ(Linear(0.25f), 0.25f);
}

TEST(SpringPhysics, Resolves) {
  struct Case {
    const char* name;
    SpringOptions o;
    double m, k, c, eps;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  (void)nan;
  // With the default 500 ms, omega is 2 pi / 0.5 = 12.5664, so k is omega squared, 157.9137, and c
  // is 2 * omega, 25.1327. Bounce 0.3 scales c by 0.7 to 17.5929 and leaves k alone. Twice the
  // duration halves omega, which quarters k and halves c.
  const Case cases[] = {
      {"zero is the default spring", {}, 1, 157.9137, 25.1327, 0.001},
      {"stiffness alone keeps damping 26", {.Stiffness = 300}, 1, 300, 26, 0.001},
      {"damping alone keeps stiffness 170", {.Damping = 10}, 1, 170, 10, 0.001},
      {"positive bounce lowers damping", {.Bounce = 0.3}, 1, 157.9137, 17.5929, 0.001},
      {"negative bounce raises damping", {.Bounce = -0.5}, 1, 157.9137, 50.2655, 0.001},
      {"mass scales both", {.Mass = 2}, 2, 315.8273, 50.2655, 0.001},
      {"duration sets the period", {.Duration = milliseconds(1000)}, 1, 39.4784, 12.5664, 0.001},
      {"precision is kept", {.Precision = 0.5}, 1, 157.9137, 25.1327, 0.5},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto p = tc.o.physics();
    EXPECT_NEAR(p.m, tc.m, 1e-4);
    EXPECT_NEAR(p.k, tc.k, 1e-4);
    EXPECT_NEAR(p.c, tc.c, 1e-4);
    EXPECT_EQ(p.eps, tc.eps);
  }
}

TEST(SpringPhysics, RaisesOnInvalidOptions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string finite = "ui: spring values must be finite";
  const std::string negative = "ui: spring options must not be negative";
  const std::string both = "ui: a spring takes Duration and Bounce or Stiffness and Damping, not both";
  const std::string bounce = "ui: spring Bounce must be between -1 and 1";
  const std::string range = "ui: spring options exceed numerical range";
  struct Case {
    SpringOptions o;
    std::string want;
  };
  // The groups follow the order of the checks in physics. In the last row each option is valid by
  // itself, but a period of 1 ns makes omega about 6.3e9, and its square times 1e300 overflows.
  const Case cases[] = {
      {{.Bounce = nan}, finite},
      {{.Mass = inf}, finite},
      {{.Stiffness = nan}, finite},
      {{.Damping = -inf}, finite},
      {{.Precision = nan}, finite},
      {{.Velocity = std::numeric_limits<float>::quiet_NaN()}, finite},
      // A NaN is reported as such even beside another fault.
      {{.Mass = -1, .Precision = nan}, finite},
      {{.Mass = -1}, negative},
      {{.Stiffness = -1}, negative},
      {{.Damping = -0.5}, negative},
      {{.Precision = -1}, negative},
      {{.Duration = nanoseconds(-1)}, negative},
      {{.Duration = milliseconds(400), .Stiffness = 100}, both},
      {{.Bounce = 0.2, .Damping = 5}, both},
      {{.Bounce = 1}, bounce},
      {{.Bounce = -1}, bounce},
      {{.Bounce = 1.5}, bounce},
      {{.Mass = 1e-300, .Stiffness = 1e300}, range},
      {{.Mass = 1e300, .Stiffness = 1e-300}, range},
      {{.Duration = nanoseconds(1), .Mass = 1e300}, range},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.want);
    try {
      tc.o.physics();
      // Reached only when physics returned normally.
      ADD_FAILURE() << "no raise";
    } catch (const Misuse& e) {
      EXPECT_EQ(e.what(), tc.want);
    }
  }
}

TEST(SpringProgress, DefaultSpring) {
  const SpringOptions o;
  // Settling needs the offset within 0.001: at 734 ms it is still about 0.00101, and at 735 ms
  // about 0.000997.
  EXPECT_EQ(o.SettleTime(), milliseconds(735));
  // At 250 ms omega * t is pi, so the offset is -(1 + pi) * exp(-pi), about -0.179.
  EXPECT_NEAR(o.Progress(milliseconds(250)), 0.821, 0.001);
  EXPECT_EQ(o.Progress(nanoseconds(0)), 0);
  EXPECT_EQ(o.Progress(milliseconds(-5)), 0);
  // A bouncy spring overshoots its rest point on the way.
  const SpringOptions bouncy{.Bounce = 0.5};
  bool over = false;
  // Samples every 10 ms, dense enough to meet the first overshoot, which peaks at about 1.16 near
  // 290 ms.
  for (int ms = 10; ms <= 1000; ms += 10) over = over || bouncy.Progress(milliseconds(ms)) > 1;
  EXPECT_TRUE(over);
  EXPECT_EQ(bouncy.Progress(nanoseconds(0)), 0);
}

TEST(SpringProgress, SettleTimeOrdersByDamping) {
  // Critically damped is the quickest to settle without overshoot; heavy damping
  // creeps, and a spring too weak to settle in a minute reports the minute.
  const auto critical = SpringOptions{}.SettleTime();
  // A bounce of -0.9 gives 1 / 0.1, ten times the critical damping.
  const auto slow = SpringOptions{.Bounce = -0.9}.SettleTime();
  EXPECT_GT(slow, critical);
  EXPECT_EQ((SpringOptions{.Stiffness = 1e-6, .Damping = 1e-6}.SettleTime()), std::chrono::seconds(60));
}

TEST(SolveSpring, Regimes) {
  // Each regime against a direct evaluation of its textbook solution.
  struct Case {
    const char* name;
    double x, v, m, k, c, t;
  };
  // The regime follows from c * c against 4 * m * k. With m 1 and k 100 the border is 400: damping
  // 20 lies on it, 50 above it and 4 below it. Rows with a starting velocity also exercise the
  // terms that vanish when v is 0.
  const Case cases[] = {
      {"critical", -1, 0, 1, 100, 20, 0.1},
      {"critical with velocity", 0.5, 3, 1, 100, 20, 0.25},
      {"over", -1, 0, 1, 100, 50, 0.2},
      {"over with velocity", 2, -1, 2, 50, 60, 0.3},
      {"under", -1, 0, 1, 100, 4, 0.2},
      {"under with velocity", 1, 5, 1.5, 200, 3, 0.05},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto [x, v] = solveSpring(tc.x, tc.v, tc.m, tc.k, tc.c, tc.t);
    // Integrate the same oscillator finely as an independent reference.
    double rx = tc.x, rv = tc.v;
    // For t = 0.2 this makes steps of one microsecond, so the reference's own error stays well
    // below the tolerances.
    const int steps = 200000;
    const double h = tc.t / steps;
    for (int i = 0; i < steps; i++) {
      // Acceleration from the spring and damping forces. The four pairs below sample it at the
      // start, twice in the middle and at the end of a step, the classical fourth-order
      // Runge-Kutta scheme.
      auto acc = [&](double px, double pv) { return (-tc.k * px - tc.c * pv) / tc.m; };
      const double k1x = rv, k1v = acc(rx, rv);
      const double k2x = rv + h / 2 * k1v, k2v = acc(rx + h / 2 * k1x, rv + h / 2 * k1v);
      const double k3x = rv + h / 2 * k2v, k3v = acc(rx + h / 2 * k2x, rv + h / 2 * k2v);
      const double k4x = rv + h * k3v, k4v = acc(rx + h * k3x, rv + h * k3v);
      rx += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
      rv += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
    }
    EXPECT_NEAR(x, rx, 1e-7);
    EXPECT_NEAR(v, rv, 1e-6);
  }
  // A spring at rest stays at rest, and exactly so, through the solver's early return.
  EXPECT_EQ(solveSpring(0, 0, 1, 100, 20, 1), std::make_pair(0.0, 0.0));
}

TEST(SolveSpring, SlowRootOfStiffDampingKeepsItsDigits) {
  // With damping far above stiffness the slow root is tiny; subtracting two
  // nearly equal numbers would leave it zero and freeze the motion.
  const double k = 1e-6, c = 1e6, t = 1e6;
  // gamma squared is 2.5e11 against a w0 squared of 1e-6, a difference too small for a double to
  // hold, so the computed root equals gamma and -gamma + s would be 0.
  const auto [x, v] = solveSpring(-1, 0, 1, k, c, t);
  (void)v;
  const double r1 = -k / c;  // the slow root to first order
  // r1 * t is -1e-6, so the offset should be about -0.999999. The tolerance of 1e-9 is finer than
  // that movement, so a frozen spring fails here.
  EXPECT_NEAR(x, -std::exp(r1 * t), 1e-9);
  EXPECT_GT(x, -1.0);
}

TEST(SolveSpring, DampingPastTheRangeOfItsSquareStaysFinite) {
  // Such a spring is valid (damping over mass is finite) but gamma squared is
  // not; it creeps toward its rest point at the slow root, about -k / c.
  const double k = 170;
  // gamma is c / 2, so already the first value squares to 2.5e309, past the largest double, and
  // overdampedRoot takes its second path.
  for (const double c : {1e155, 1e200, 1e300}) {
    SCOPED_TRACE(c);
    const auto [x, v] = solveSpring(-1, 0, 1, k, c, 2);
    EXPECT_NEAR(x, -std::exp(-k / c * 2), 1e-12);
    EXPECT_TRUE(std::isfinite(v));
    // Stiffness is left out and resolves to 170, the same k as in the direct call above.
    const SpringOptions o{.Damping = c};
    // After 250 ms such a spring has hardly moved, so its progress is still 0 within the
    // tolerance.
    EXPECT_NEAR(o.Progress(milliseconds(250)), 0, 1e-12);
  }
}

TEST(AnimationProgress, TweenAndSpring) {
  const Animation tween{.Duration = milliseconds(200)};
  EXPECT_EQ(tween.progress(milliseconds(200)), 1);
  EXPECT_EQ(tween.progress(milliseconds(500)), 1);
  // Half of the duration gives 0.5, and the null Ease falls back to EaseOut: 0.875.
  EXPECT_EQ(tween.progress(milliseconds(100)), 0.875);
  EXPECT_EQ(tween.progress(nanoseconds(0)), 0);
  const Animation linear{.Duration = milliseconds(200), .Ease = Linear};
  EXPECT_EQ(linear.progress(milliseconds(50)), 0.25);
  const Animation spring{};
  // Without a duration the call goes straight to the spring, so both results must be identical.
  EXPECT_EQ(spring.progress(milliseconds(250)), SpringOptions{}.Progress(milliseconds(250)));
  // Building the animation checks nothing; the bounce of 2 is rejected only when a progress is
  // asked for.
  EXPECT_THROW((Animation{.Spring = {.Bounce = 2}}.progress(milliseconds(1))), Misuse);
}

}  // namespace
}  // namespace vesk::ui
