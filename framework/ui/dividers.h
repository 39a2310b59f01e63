// Thin rules between a container's children and a diagnostic outline of a
// subtree. The engine holds the drawer only once some element asked for
// dividers, so windows without them carry no cost.
//
// THREAD-SAFETY: UI thread only, while a frame paints.
#ifndef FRAMEWORK_UI_DIVIDERS_H_
#define FRAMEWORK_UI_DIVIDERS_H_

#include "framework/style/color.h"
#include "framework/ui/element.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

// A rule: its thickness in device-independent pixels and its colour.
struct Rule {
  float Width = 0;
  style::Color Color;
};

// Per node (nodeExt::rules).
struct nodeRules {
  Rule dividers;
  bool debug = false;
};

class ruleDrawer {
 public:
  virtual ~ruleDrawer() = default;
  virtual void debug(Painter& p, nodeID id, float x, float y) = 0;
  virtual void dividers(Painter& p, nodeID id, const cstyle& s, float x, float y, float w, float h,
                        const Rule& r) = 0;
};

// Draws |r| in the middle of every gap between the element's consecutive
// children; a stale element is left alone.
Element Dividers(Element el, Rule r);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_DIVIDERS_H_
