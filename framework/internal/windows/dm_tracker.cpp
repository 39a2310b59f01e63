/*
 * Turns viewport statuses and absolute content transforms into gesture steps. Both entry points
 * share the current gesture, the last accepted transform and whether a pan is held. A held pan is
 * closed once, by a status or by a zoom, whichever comes first, since both clear the same flag.
 */
#include "framework/internal/windows/dm_tracker.h"

#include <algorithm>
#include <cmath>

namespace vesk::windows {

// The inner 0.00001 keeps the tolerance above zero, so 0 equals 0 under the strict comparison.
bool dmSame(float a, float b) {
  return std::fabs(a - b) < 0.00001f * std::max({std::fabs(a), std::fabs(b), 0.00001f});
}

int64_t dmTickNanos(double hz) {
  // Written as a negated range so that NaN also takes the fallback.
  if (!(hz >= 30 && hz <= 500)) return 16'666'666;
  return static_cast<int64_t>(1'000'000'000.0 / hz);
}

dmStatusResult dmTracker::status(int current, int previous) {
  dmStatusResult r;
  if (current == previous) return r;
  if (current == kDMRunning) {
    // A new gesture during inertia starts afresh.
    if (previous == kDMInertiaStatus) gesture = kDMNone;
  } else if (current == kDMInertiaStatus) {
    if (previous == kDMRunning && gesture == kDMPan) gesture = kDMInertia;
  } else if (current == kDMReady) {
    // Must be read before the next line restores identity.
    r.reset = scale != 1 || x != 0 || y != 0;
    scale = 1, x = 0, y = 0;
    gesture = kDMNone;
  }
  if (current != kDMRunning && held) {
    held = false;
    r.ended = true;
  }
  return r;
}

dmStep dmTracker::content(float new_scale, float new_x, float new_y) {
  dmStep s;
  // A transform that is no number is no gesture.
  if (new_scale == 0 || !std::isfinite(new_scale) || !std::isfinite(new_x) || !std::isfinite(new_y)) return s;
  if (dmSame(new_scale, scale) && new_x == x && new_y == y) return s;
  // Compared with 1, not with the last scale, so a translation at scale 1.5 remains a zoom.
  if (!dmSame(new_scale, 1)) {
    gesture = kDMZoom;
  } else if (gesture == kDMNone) {
    gesture = kDMPan;
  }
  switch (gesture) {
    case kDMPan:
      if (held) {
        s.phase = 2;
      } else {
        held = true;
        s.phase = 1;
      }
      break;
    case kDMZoom:
      if (held) {
        held = false;
        s.phase = 3;
      }
      break;
    default:
      break;
  }
  s.gesture = gesture;
  s.dx = new_x - x;
  s.dy = new_y - y;
  // The stored scale is never zero here: it starts at 1 and content() rejects zero.
  s.ratio = new_scale / scale;
  scale = new_scale, x = new_x, y = new_y;
  return s;
}

}  // namespace vesk::windows
