// Tooltips of elements: a text shown in a bubble above the element the pointer
// rests on (after the theme's delay), or at once above the element that has
// keyboard focus.
#ifndef FRAMEWORK_UI_TOOLTIP_H_
#define FRAMEWORK_UI_TOOLTIP_H_

#include <functional>
#include <string>
#include <utility>

#include "framework/internal/reactive/reactive.h"
#include "framework/ui/element.h"

namespace vesk::ui {

Element Tooltip(Element el, const std::string& s);
// The text is tracked: it follows what |read| reads.
Element Tooltip(Element el, std::function<std::string()> read);
// A tooltip repeating the element's own text while that text is cut off.
Element TooltipTruncated(Element el);

// The window's tooltip state: no tooltip, one waiting for its delay, or one
// shown. The bubble is a passive layer that Escape dismisses.
class tipState : public tipper {
 public:
  tipState(engine* en, const Context& ctx);
  void update() override;
  void pointerMoved() override;
  void pressed() override;
  void keyed(nodeID id) override;
  void opened(nodeID id) override;
  void layerOpened(nodeID root) override;

  // Whether |n| has a tooltip, and which of its links gives it (-1: its own).
  std::pair<bool, int> tipped(nodeID n, bool byFocus);
  bool has(nodeID n) { return tipped(n, false).first; }
  bool openOn(nodeID n);
  void show(nodeID n, int lnk, bool byPointer);
  void show(nodeID n, bool byPointer) { show(n, -1, byPointer); }
  void hide();

  engine* e;
  Context c;
  nodeID hover = 0, focus = 0;
  Time hoverSince{}, focusSince{};
  nodeID shown = 0, waiting = 0, dismissed = 0;
  int link = -1, waitLink = -1;
  Time hidden{};
  std::function<void()> cancel;
  layer l;
  reactive::Signal<std::string> text;
};

// The engine's tooltip state, made on first use.
tipState& tipsOf(engine& e);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_TOOLTIP_H_
