// The Animate style option, the transition settings a compiled style carries,
// and the fade a dialog's backdrop borrows from its panel.
//
// THREAD-SAFETY: options are immutable values; any thread.
#ifndef FRAMEWORK_UI_MOTION_FADE_H_
#define FRAMEWORK_UI_MOTION_FADE_H_

#include <utility>

#include "framework/internal/styleattr/attr.h"
#include "framework/ui/cstyle.h"
#include "framework/ui/motion_transition.h"

namespace vesk::ui {

// What an Animate option points to.
struct transitionPayload final : styleattr::Payload {
  explicit transitionPayload(Transition v) : t(std::move(v)) {}
  const Transition t;
};

// The style option that makes an element's changes move under |t|.
styleattr::Attr Animate(const Transition& t);
// The transition a compiled style carries, or null.
const Transition* transitionOf(const cstyle& s);
// For a style with a transition and an enter or exit look: one option that fades
// in and out with the same timing (ok true); otherwise ok false.
std::pair<styleattr::Attr, bool> fadeWith(const cstyle& s);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_MOTION_FADE_H_
