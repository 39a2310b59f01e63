// How an element's style changes move: the transition settings a style carries,
// the property mask they select, the look of entering and leaving, and the
// colour and shadow mixing the transition engine shows between two styles.
//
// THREAD-SAFETY: values and pure functions.
#ifndef FRAMEWORK_UI_MOTION_TRANSITION_H_
#define FRAMEWORK_UI_MOTION_TRANSITION_H_

#include <any>
#include <concepts>
#include <functional>
#include <string>
#include <typeinfo>
#include <chrono>
#include <cstdint>
#include <vector>

#include "framework/style/color.h"
#include "framework/style/values.h"
#include "framework/ui/keys.h"
#include "framework/ui/spring.h"

namespace vesk::ui {

// Bits of the property mask.
inline constexpr uint16_t kPropBackground = 0x1, kPropBorderColor = 0x2, kPropTextColor = 0x4,
                          kPropOpacity = 0x8, kPropRadius = 0x10, kPropShadow = 0x20,
                          kPropShadows = 0x40, kPropClip = 0x80, kPropPose = 0x100,
                          kPropTransforms = 0x200, kPropBlur = 0x400, kPropCollapse = 0x800,
                          kPropMove = 0x1000, kPropSize = 0x2000;

// A matched-geometry key: any value with ==. Two keys are equal when their
// types and values are; a value without == does not make a key. Text
// literals are kept as strings, so equal texts match wherever they live.
class matchKey {
 public:
  matchKey() = default;
  template <typename T>
    requires(std::equality_comparable<T> && !std::same_as<std::decay_t<T>, matchKey>)
  matchKey(T v) : hash_(hashOf(v)), k_(elementKey::Of(std::move(v))) {}
  matchKey(const char* s) : matchKey(std::string(s)) {}
  explicit operator bool() const { return static_cast<bool>(k_); }
  // A member, so no other type's comparison is tried through the conversion.
  bool operator==(const matchKey& o) const { return sameKey(k_, o.k_); }
  size_t hash() const { return hash_; }

 private:
  template <typename T>
  static size_t hashOf(const T& v) {
    size_t h = typeid(T).hash_code();
    if constexpr (requires { std::hash<T>{}(v); }) h ^= std::hash<T>{}(v) + 0x9e3779b97f4a7c15ull + (h << 6);
    return h;
  }
  size_t hash_ = 0;
  elementKey k_;
};

struct matchKeyHash {
  size_t operator()(const matchKey& k) const { return k.hash(); }
};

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
  matchKey Match;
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
