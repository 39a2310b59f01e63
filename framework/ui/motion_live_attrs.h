// The live style options: an opacity factor and a pose applied to an element at
// paint time from a constant, a function, a signal, a memo or an animated value,
// without restyling or laying it out again.
//
// THREAD-SAFETY: options are values; mounting and every live change run on the
// UI thread of the element's window.
#ifndef FRAMEWORK_UI_MOTION_LIVE_ATTRS_H_
#define FRAMEWORK_UI_MOTION_LIVE_ATTRS_H_

#include <bit>
#include <functional>
#include <type_traits>

#include "framework/internal/reactive/memo.h"
#include "framework/internal/reactive/signal.h"
#include "framework/internal/styleattr/attr.h"
#include "framework/style/values.h"
#include "framework/ui/motion_animated.h"

namespace vesk::ui {

// Animated members of a live pose; an empty handle leaves its part alone.
struct AnimatedPose {
  Animated X, Y, Scale, Rotate;
};

extern const styleattr::Op kLiveOpacityOp;
extern const styleattr::Op kLivePoseOp;

// Where a live option's value comes from (the attribute's a).
inline constexpr uint64_t kLiveConst = 0, kLiveFunc = 1, kLiveSignal = 2, kLiveMemo = 3, kLiveAnimated = 256;

namespace internal {
template <typename T>
struct heldValue final : styleattr::Payload {
  explicit heldValue(T v) : v(std::move(v)) {}
  const T v;
};
template <typename T>
styleattr::Attr liveAttr(const styleattr::Op& op, uint64_t src, uint64_t b, styleattr::Payload* p) {
  return styleattr::Attr{&op, src, b, styleattr::AdoptRef<const styleattr::Payload>(p)};
}
template <typename>
inline constexpr bool kUnsupported = false;
}  // namespace internal

// A live opacity factor: a number, a function returning a float, a float signal
// or memo, or an animated value.
template <typename V>
styleattr::Attr LiveOpacity(V&& v) {
  using D = std::decay_t<V>;
  const styleattr::Op& op = kLiveOpacityOp;
  if constexpr (std::is_same_v<D, Animated>) {
    return internal::liveAttr<Animated>(op, kLiveAnimated, 0, new internal::heldValue<Animated>(v));
  } else if constexpr (std::is_arithmetic_v<D>) {
    return styleattr::Attr{&op, kLiveConst, std::bit_cast<uint32_t>(static_cast<float>(v)), {}};
  } else if constexpr (std::is_same_v<D, reactive::Signal<float>>) {
    return internal::liveAttr<float>(op, kLiveSignal, 0, new styleattr::SignalSource<float>(v));
  } else if constexpr (std::is_same_v<D, reactive::Memo<float>>) {
    return internal::liveAttr<float>(op, kLiveMemo, 0, new styleattr::MemoSource<float>(v));
  } else if constexpr (std::is_invocable_r_v<float, D>) {
    return internal::liveAttr<float>(op, kLiveFunc, 0,
                                     new styleattr::FuncSource<float>(std::function<float()>(std::forward<V>(v))));
  } else {
    static_assert(internal::kUnsupported<D>, "LiveOpacity takes a number, a float function, signal or memo, or an Animated");
  }
}

// A live pose laid over the element's own: a constant Transform, an
// AnimatedPose, or a function returning a Transform.
template <typename V>
styleattr::Attr LivePose(V&& v) {
  using D = std::decay_t<V>;
  const styleattr::Op& op = kLivePoseOp;
  if constexpr (std::is_same_v<D, style::Transform>) {
    return internal::liveAttr<style::Transform>(op, kLiveConst, 0, new internal::heldValue<style::Transform>(v));
  } else if constexpr (std::is_same_v<D, AnimatedPose>) {
    return internal::liveAttr<AnimatedPose>(op, kLiveAnimated, 0, new internal::heldValue<AnimatedPose>(v));
  } else if constexpr (std::is_invocable_r_v<style::Transform, D>) {
    return internal::liveAttr<style::Transform>(
        op, kLiveFunc, 0,
        new styleattr::FuncSource<style::Transform>(std::function<style::Transform()>(std::forward<V>(v))));
  } else {
    static_assert(internal::kUnsupported<D>, "LivePose takes a Transform, an AnimatedPose or a Transform function");
  }
}

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_MOTION_LIVE_ATTRS_H_
