// Base controls: each adds one element that already has the behaviour,
// focusability, accessibility role and minimal layout of a standard control,
// and nothing of its look; the caller styles the element it gets back.
//
// THREAD-SAFETY: UI thread only, while a view builds elements.
#ifndef FRAMEWORK_UI_WIDGET_H_
#define FRAMEWORK_UI_WIDGET_H_

#include "framework/internal/styleattr/attr.h"
#include "framework/ui/element.h"

namespace vesk::ui {

// A style bundle built by |build| on first use and cached. The holders below
// are function-local statics that are never freed, so nothing tears them down
// while a late view still reads them at exit. No lock: UI thread only.
struct lazyStyle {
  styleattr::Attr (*build)() = nullptr;
  styleattr::Attr attr{};
  bool done = false;

  const styleattr::Attr& get() {
    if (!done) {
      attr = build();
      done = true;
    }
    return attr;
  }
};

// Row, centred both ways, not shrinking.
lazyStyle& buttonBaseStyle();
// Row, centred across.
lazyStyle& popupItemStyle();
// Row, centred across, not shrinking.
lazyStyle& choiceItemStyle();

// A focusable box with the button role. Enter, Space and clicks reach the
// caller's OnClick through the engine's standard activation.
Element ButtonBase();
Element buttonBase(const Context& c);

// Whether |id| lays out right to left: the nearest node on its ancestor chain
// (itself included) with an explicit direction decides, else the window.
bool rightToLeft(const engine& e, nodeID id);

// Makes |id| focusable when it is live.
void makeFocusable(engine& e, nodeID id);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_WIDGET_H_
