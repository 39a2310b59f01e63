// A rounded progress bar: a determinate fill for values in [0, 1] (above 1
// fills it), an indeterminate sweep on the frame clock for negative values. The
// fill is painted in the element's text colour, so TextColor recolours it.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_PROGRESS_H_
#define FRAMEWORK_UI_PROGRESS_H_

#include <concepts>
#include <functional>
#include <memory>

#include "framework/ui/bindings.h"
#include "framework/ui/element.h"

namespace vesk::ui {

namespace internal {

struct progressState;
std::shared_ptr<progressState> newProgress();
void progressValue(const std::shared_ptr<progressState>& s, double x);
Element progressElement(const progressState& s);

}  // namespace internal

// A bar over |progress|: a number, a function or a signal of the fraction.
template <typename V>
Element ProgressBar(V&& progress) {
  auto s = internal::newProgress();
  using D = std::decay_t<V>;
  auto set = [s](double x) { internal::progressValue(s, x); };
  if constexpr (std::same_as<D, reactive::Signal<double>> || std::same_as<D, reactive::Memo<double>>) {
    bindValue<double>(std::forward<V>(progress), set);
  } else if constexpr (std::is_arithmetic_v<D>) {
    set(static_cast<double>(progress));
  } else {
    bindFloat(std::forward<V>(progress), set);
  }
  return internal::progressElement(*s);
}

// Whether the bar fills from its end: exactly one of right to left and the
// style's Reverse holds.
bool fromEnd(const engine& e, nodeID id);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_PROGRESS_H_
