/*
 * Wraps a Transition as a style option, reads it back from a compiled style and derives a fade
 * from it.
 */
#include "framework/ui/motion_fade.h"

#include "framework/style/options.h"
#include "framework/ui/apply_style.h"

namespace vesk::ui {

styleattr::Attr Animate(const Transition& t) {
  styleattr::Attr a;
  a.op = &kAnimateOp;
  a.p = styleattr::AdoptRef<const styleattr::Payload>(new transitionPayload(t));
  return a;
}

const Transition* transitionOf(const cstyle& s) {
  if (!s.Transition) return nullptr;
  return &static_cast<const transitionPayload*>(s.Transition)->t;
}

std::pair<styleattr::Attr, bool> fadeWith(const cstyle& s) {
  const Transition* t = transitionOf(s);
  // Either look is enough, and the result then fades both ways: a panel with only Exit still gets
  // a backdrop that fades in.
  if (!t || (!s.Enter && !s.Exit)) return {styleattr::Attr{}, false};
  Transition fade;
  fade.Animation = t->Animation;
  fade.Opacity = true;
  return {style::Of(Animate(fade), style::Enter(style::Opacity(0)), style::Exit(style::Opacity(0))), true};
}

}  // namespace vesk::ui
