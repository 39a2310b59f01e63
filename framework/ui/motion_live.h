// Live style values: an opacity factor and a pose laid over an element's computed
// style at paint time, so per-frame changes cost a repaint, never a restyle or a
// relayout.
//
// THREAD-SAFETY: UI thread of the element's window.
#ifndef FRAMEWORK_UI_MOTION_LIVE_H_
#define FRAMEWORK_UI_MOTION_LIVE_H_

#include <memory>
#include <vector>
#include <cstdint>

#include "framework/style/values.h"
#include "framework/ui/cstyle.h"

namespace vesk::ui {

// The live parts an animated value can write.
inline constexpr uint8_t kLiveOpacity = 0, kLiveX = 1, kLiveY = 2, kLiveScale = 3, kLiveRotate = 4;

struct liveValues {
  style::Transform pose{};
  float opacity = 1;
  bool posed = false;
  bool faded = false;
  style::Transform basePose{};
  style::Fraction baseOpacity{};
  // The animated values this element paints. An element is often their only
  // holder: a view that makes one with AnimateTo and hands it to the style
  // keeps no handle, and the value must keep moving while the element shows.
  std::vector<std::shared_ptr<const void>> held;

  // Lays the live values over |shown| (a copy of the computed style).
  void apply(cstyle& shown) const;
  // Stores |x| as |part|; reports whether it changed (NaN always does).
  bool store(uint8_t part, float x);
};

// |overlay| laid over |base|: offsets and angles add, scales multiply, origin
// and perspective replace when given.
style::Transform overPose(const style::Transform& base, const style::Transform& overlay);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_MOTION_LIVE_H_
