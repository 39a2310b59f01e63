// Animated values: reactive 32-bit floats that move to each new value under an
// Animation, one frame at a time, on a frame loop of their window.
//
// THREAD-SAFETY: UI thread of the value's window.
#ifndef FRAMEWORK_UI_MOTION_ANIMATED_H_
#define FRAMEWORK_UI_MOTION_ANIMATED_H_

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "framework/internal/reactive/signal.h"
#include "framework/internal/reactive/watch.h"
#include "framework/ui/frame_loop.h"
#include "framework/ui/motion_keyframes.h"
#include "framework/ui/motion_track.h"

namespace vesk::ui {

struct animatedState;

// A handle; copies share one value.
class Animated {
 public:
  Animated() = default;

  // The shown value, read tracked; Peek reads it untracked.
  float Get() const;
  float Peek() const;
  // Animate with the default animation.
  void Set(float x) const;
  // Moves to |x| under |a|.
  void Animate(float x, const Animation& a) const;
  // Plays |frames| (at least one; sorted here by At) from the shown value,
  // after options.Delay; any later Animate, Set or settle cancels it.
  void Play(std::vector<Keyframe> frames, const KeyframeOptions& options) const;

  explicit operator bool() const { return static_cast<bool>(s_); }
  animatedState* state() const { return s_.get(); }
  std::shared_ptr<animatedState> shared() const { return s_; }

 private:
  friend Animated NewAnimated(float initial, const Animation& a);
  friend Animated AnimateTo(std::function<float()> fn, const Animation& a);
  std::shared_ptr<animatedState> s_;
};

struct animatedState {
  // The window's engine is found again through its slot and serial, so a value
  // kept after its window closed never follows a freed engine.
  uint32_t slot = 0, serial = 0;
  std::unique_ptr<FrameLoop> loop;
  reactive::Signal<float> val;
  Animation a;
  Animation cur;
  track tr;
  std::optional<sequence> seq;
  std::function<void(float)> painted;
  // The elements the value paints live: node, generation and live part.
  struct liveRef {
    uint32_t id = 0, gen = 0;
    uint8_t part = 0;
  };
  std::vector<liveRef> refs;
  reactive::Watch watch;

  void animate(float x, const Animation& anim);
  void settle(float x);
  void publish(float x);
  bool step(const Frame& f);
  bool reduced(bool non_motion) const;
  // Paints |part| of node |id| from now on (motion_live_attrs.cpp).
  void paintTo(engine& e, uint32_t id, uint8_t part);
  // Stores |x| in every live element painted; forgets the dead ones.
  void tellElements(float x);
  // The engine while its window is open, else null.
  engine* live() const;
};

// Raises on non-finite values, negative durations, invalid springs and use
// outside a window.
Animated NewAnimated(float initial, const Animation& a);
// A value that follows fn's result under |a|.
Animated AnimateTo(std::function<float()> fn, const Animation& a);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_MOTION_ANIMATED_H_
