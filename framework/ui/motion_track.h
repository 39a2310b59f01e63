// One animated channel: up to fourteen numbers moving to a target under an
// Animation. A spring retargeted in flight keeps its velocity, so interrupted
// motion stays smooth; a tween restarts from wherever the values are.
//
// THREAD-SAFETY: a plain record of the UI thread of one window; no locks.
#ifndef FRAMEWORK_UI_MOTION_TRACK_H_
#define FRAMEWORK_UI_MOTION_TRACK_H_

#include <array>
#include <chrono>
#include <span>

#include "framework/style/color.h"
#include "framework/ui/host.h"
#include "framework/ui/spring.h"

namespace vesk::ui {

inline constexpr int kTrackValues = 14;
using trackValues = std::array<double, kTrackValues>;

struct track {
  int n = 1;
  bool oklab = false;
  trackValues value{};
  trackValues velocity{};
  trackValues target{};
  Time at{};  // the zero time: never stepped
  bool moving = false;
  bool latch = false;
  std::chrono::nanoseconds maxFirst{0};
  double m = 1, k = 0, c = 0, eps = 0.001;
  bool curve = false;
  trackValues from{};
  Time start{};
  std::chrono::nanoseconds duration{0};
  Easing ease = nullptr;
  bool pending = false;
  trackValues pendingTo{};
  Time pendingAt{};
  Animation pendingAnim{};

  // A track at rest on |values| (at most fourteen are used) as of |now|.
  static track make(std::span<const double> values, Time now, bool oklab = false);

  // Sets a new target and reports whether the track will move.
  bool to(std::span<const double> values, Time now, const Animation& a);
  // Starts motion to |target| at once.
  void retarget(const Animation& a, const trackValues& target);
  // Brings the track to |now|, applying a delayed retarget that fell due.
  void advance(Time now);
  // Moves the values from |at| to |now|.
  void step(Time now);
};
static_assert(std::is_trivially_copyable_v<track>);

// A resolved colour as four track values (premultiplied, in Oklab when asked).
void premultiplied(double* dst, bool oklab, const style::Color& c);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_MOTION_TRACK_H_
