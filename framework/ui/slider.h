// The slider base: a focusable range control that maps the pointer and the
// keys onto a value signal and draws nothing; the caller paints the track and
// thumb from the signal.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_SLIDER_H_
#define FRAMEWORK_UI_SLIDER_H_

#include <concepts>
#include <memory>
#include <span>

#include "framework/base/misuse.h"
#include "framework/internal/reactive/reactive.h"
#include "framework/ui/bindings.h"
#include "framework/ui/element.h"

namespace vesk::ui {

struct SliderOptions {
  // 2 is vertical; 0 and 1 are horizontal.
  uint8_t Orientation = 0;
  // The key step and the snapping grid; 0 means none.
  double Step = 0;
  // The PageUp and PageDown step; 0 derives one.
  double LargeStep = 0;
};

// |v| on the grid of |step| from |lo|, never above |hi|, with the noise of the
// float arithmetic removed (0.1 three times is 0.3). A step of 0 or less, or
// one that is not finite, leaves v as it is.
double snap(double v, double lo, double hi, double step);
// The digits after the decimal point that |x| needs: 0.05 gives 2, 100 gives 0.
int decimals(double x);

namespace internal {

// One slider's state, shared by its bindings, handlers and effect; it ends with
// the owner that was current when the slider was made.
struct sliderState {
  Element el;
  engine* e = nullptr;  // read only after live() said yes
  nodeID id = 0;
  uint32_t gen = 0;
  reactive::Signal<double> value;
  double lo = 0, hi = 0;
  SliderOptions opt;

  bool live() const;
  // Hands min, max and the current value to assistive technology.
  void publish();
  // Clamps (upper bound first), snaps and writes x as a user edit; a proposal
  // that is not finite writes nothing.
  void propose(double x);
  bool key(const KeyEvent& ev);
  void pointer(const PointerEvent& ev);
};

std::shared_ptr<sliderState> newSlider(reactive::Signal<double> value, std::span<const SliderOptions> opts);
void finishSlider(const std::shared_ptr<sliderState>& s);

template <typename V, typename S>
void bindBound(V&& v, S set) {
  using D = std::decay_t<V>;
  if constexpr (std::same_as<D, reactive::Signal<double>> || std::same_as<D, reactive::Memo<double>>) {
    bindValue<double>(std::forward<V>(v), std::move(set));
  } else if constexpr (std::is_arithmetic_v<D>) {
    set(static_cast<double>(v));
  } else {
    bindFloat(std::forward<V>(v), std::move(set));
  }
}

}  // namespace internal

// A slider over |value| between |min| and |max|, each a number, a function or a
// signal (re-read as it changes). At most one SliderOptions.
template <typename Lo, typename Hi, typename... O>
  requires(std::same_as<O, SliderOptions> && ...)
Element SliderBase(reactive::Signal<double> value, Lo&& min, Hi&& max, O... opts) {
  const SliderOptions list[] = {opts..., SliderOptions{}};
  auto s = internal::newSlider(value, std::span<const SliderOptions>(list, sizeof...(O)));
  internal::bindBound(std::forward<Lo>(min), [s](double v) {
    s->lo = v;
    s->publish();
  });
  internal::bindBound(std::forward<Hi>(max), [s](double v) {
    s->hi = v;
    s->publish();
  });
  internal::finishSlider(s);
  return s->el;
}

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_SLIDER_H_
