// Keyframe sequences an animated value can play: the sampling of a sequence at a
// time, with repeats, alternation and a hold at the end of each cycle.
//
// THREAD-SAFETY: values and pure functions.
#ifndef FRAMEWORK_UI_MOTION_KEYFRAMES_H_
#define FRAMEWORK_UI_MOTION_KEYFRAMES_H_

#include <chrono>
#include <vector>

#include "framework/ui/host.h"
#include "framework/ui/spring.h"

namespace vesk::ui {

struct Keyframe {
  std::chrono::nanoseconds At{0};  // from the sequence start
  float Value = 0;
  Easing Ease = nullptr;  // of the segment ending here; null means Linear
};

struct KeyframeOptions {
  int Repeat = 0;  // extra cycles; -1 for ever
  bool Alternate = false;  // odd cycles play backwards
  std::chrono::nanoseconds Delay{0};
  std::chrono::nanoseconds RepeatDelay{0};  // held at the end of each cycle
  bool NonMotion = false;
};

struct sequence {
  std::vector<Keyframe> frames;  // sorted by At, at least one
  KeyframeOptions options;
  Time start{};
  float from = 0;  // the shown value when the sequence started

  struct sample {
    float value = 0;
    bool final = false;
  };
  // The value at |t| and whether the sequence has ended by then.
  sample at(Time t) const;
  // What the sequence shows once it has ended.
  float finalValue() const;
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_MOTION_KEYFRAMES_H_
