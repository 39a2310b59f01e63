// How an element's style changes move: the transition settings a style carries,
// the property mask they select, the look of entering and leaving, and the
// colour and shadow mixing the transition engine shows between two styles.
//
// THREAD-SAFETY: values and pure functions.
#ifndef FRAMEWORK_UI_MOTION_TRANSITION_H_
#define FRAMEWORK_UI_MOTION_TRANSITION_H_

#include <any>
#include <chrono>
#include <cstdint>
#include <vector>

#include "framework/style/color.h"
#include "framework/style/values.h"
#include "framework/ui/spring.h"

namespace vesk::ui {

// Bits of the property mask.
inline constexpr uint16_t kPropBackground = 0x1, kPropBorderColor = 0x2, kPropTextColor = 0x4,
                          kPropOpacity = 0x8, kPropRadius = 0x10, kPropShadow = 0x20,
                          kPropShadows = 0x40, kPropClip = 0x80, kPropPose = 0x100,
                          kPropTransforms = 0x200, kPropBlur = 0x400, kPropCollapse = 0x800,
                          kPropMove = 0x1000, kPropSize = 0x2000;

struct Transition {
  ui::Animation Animation{};  // a negative Duration turns the transition off
  bool Colors = false;
  bool Opacity = false;
  bool Radius = false;
  bool Shadow = false;
  bool Pose = false;
  bool Position = false;
  bool Size = false;
  bool Width = false;
  bool Height = false;
  bool ClipInset = false;
  std::chrono::nanoseconds ExitDuration{0};  // > 0 length; < 0 no exit; 0 the enter timing
  Easing ExitEase = nullptr;
  std::chrono::nanoseconds ExitDelay{0};  // > 0 delay; 0 the animation's; < 0 none
  bool AfterExits = false;
  bool Flip = false;
  std::any Match;
  bool Fly = false;
  bool ScaleContent = false;

  // The properties whose changes animate.
  uint16_t props() const;
  // The settings of every enter and exit: all painted properties animate.
  Transition presence() const;
  // The timing of the exit.
  ui::Animation exitAnimation() const;
};

// A colour from four premultiplied track values (Oklab ones when |oklab|).
style::Color colorOf(const double* v, bool oklab);
// |x| of the way from |a| to |b| in premultiplied sRGB.
style::Color mixColor(float x, const style::Color& a, const style::Color& b);
// Appends the shadows |x| of the way from |from| to |to|; a missing partner is a
// transparent shadow of no size.
void mixShadows(std::vector<style::BoxShadow>& dst, const std::vector<style::BoxShadow>& from,
                const std::vector<style::BoxShadow>& to, float x);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_MOTION_TRANSITION_H_
