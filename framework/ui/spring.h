// Timing of every motion in the UI: tweens (a duration with an easing curve) and
// damped springs solved in closed form, so results never depend on the frame rate.
//
// THREAD-SAFETY: values and pure functions; safe anywhere.
#ifndef FRAMEWORK_UI_SPRING_H_
#define FRAMEWORK_UI_SPRING_H_

#include <chrono>
#include <utility>

namespace vesk::ui {

// Maps a progress in [0, 1] to an eased progress. A plain function pointer keeps
// the records that hold it trivially copyable; null means EaseOut where allowed.
using Easing = float (*)(float);

float Linear(float x);
// 1 - (1 - x)^3 in 32-bit floats; the easing wherever an animation names none.
float EaseOut(float x);

// The resolved constants of a spring.
struct springPhysics {
  double m = 1, k = 0, c = 0, eps = 0.001;
};

struct SpringOptions {
  std::chrono::nanoseconds Duration{0};  // perceived period; 0 means 500 ms
  double Bounce = 0;                     // (-1, 1); 0 critically damped
  double Mass = 0;                       // 0 means 1
  double Stiffness = 0;                  // 0 means 170 when Damping is given
  double Damping = 0;                    // 0 means 26 when Stiffness is given
  double Precision = 0;                  // settle threshold; 0 means 0.001
  float Velocity = 0;                    // initial velocity of animated values only

  // Validates and resolves the options; raises Misuse on invalid ones.
  springPhysics physics() const;
  // The normalised position at |elapsed| of a spring from rest at distance 1.
  double Progress(std::chrono::nanoseconds elapsed) const;
  // How long a spring from rest at distance 1 takes to settle (at most 60 s).
  std::chrono::nanoseconds SettleTime() const;
};

struct Animation {
  std::chrono::nanoseconds Duration{0};  // > 0 a tween; otherwise the spring
  Easing Ease = nullptr;                 // null means EaseOut
  SpringOptions Spring{};
  std::chrono::nanoseconds Delay{0};
  bool NonMotion = false;  // still runs when the window prefers reduced motion
  bool Oklab = false;      // colour tracks are made in Oklab space

  // 0 to 1 for tweens; the spring's Progress otherwise.
  double progress(std::chrono::nanoseconds elapsed) const;
};

// sqrt(gamma^2 - w0^2) of an overdamped spring, from |delta| = gamma * gamma -
// w0 * w0 as computed, which is infinite when gamma^2 overflowed.
double overdampedRoot(double gamma, double w0, double delta);

// The state of a damped oscillator (offset x from rest, velocity v, mass m,
// stiffness k, damping c) t seconds later.
std::pair<double, double> solveSpring(double x, double v, double m, double k, double c, double t);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_SPRING_H_
