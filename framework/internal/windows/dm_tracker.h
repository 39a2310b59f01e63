// The touch-pad gesture state read back from the pan-and-zoom viewport: which
// gesture runs, its scroll phases, and the steps between content transforms.
// Pure logic; the viewport glue feeds it statuses and transforms.
//
// THREAD-SAFETY: plain value, owned by its viewport on the UI thread.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_DM_TRACKER_H_
#define FRAMEWORK_INTERNAL_WINDOWS_DM_TRACKER_H_

#include <cstdint>

#include "framework/internal/platform/surface_event.h"

namespace vesk::windows {

using dmGesture = uint8_t;
inline constexpr dmGesture kDMNone = 0, kDMPan = 1, kDMInertia = 2, kDMZoom = 3;

// Viewport statuses.
inline constexpr int kDMBuilding = 0, kDMEnabled = 1, kDMDisabled = 2, kDMRunning = 3, kDMInertiaStatus = 4,
                     kDMReady = 5;

// Whether two scales are the same within a relative 0.00001.
bool dmSame(float a, float b);

// The ticker period: one display frame at |hz| when that lies within 30 to
// 500 Hz, else a 60 Hz frame.
int64_t dmTickNanos(double hz);

struct dmStatusResult {
  bool reset = false;  // the viewport must go back to identity
  bool ended = false;  // a held pan ended
};

struct dmStep {
  dmGesture gesture = kDMNone;  // none: nothing to send
  platform::ScrollPhase phase = 0;
  float dx = 0, dy = 0, ratio = 1;
};

class dmTracker {
 public:
  dmStatusResult status(int current, int previous);
  dmStep content(float scale, float x, float y);

  dmGesture gesture = kDMNone;
  bool held = false;
  float scale = 1, x = 0, y = 0;
};

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_DM_TRACKER_H_
