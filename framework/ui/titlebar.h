// Title bar insets and window drag regions, for windows that hide their native
// title bar and draw their own top bar.
//
// THREAD-SAFETY: UI thread only; geometry changes arrive through the host and
// are applied as event handlers.
#ifndef FRAMEWORK_UI_TITLEBAR_H_
#define FRAMEWORK_UI_TITLEBAR_H_

#include <functional>
#include <unordered_map>

#include "framework/ui/engine.h"

namespace vesk::ui {

// Made by the first DragWindow of an engine.
struct windowControls {
  struct onDouble {
    uint32_t gen = 0;
    std::function<void()> fn;
  };
  // A double-click action of a drag region instead of the window's own.
  std::unordered_map<nodeID, onDouble> doubles;
};

// Whether a press at the window point belongs to a drag region: nothing
// focusable, clickable or editable is nearer, the region is not disabled, and
// no scrolling container on the way currently overflows.
bool dragRegionAt(engine& e, float x, float y);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_TITLEBAR_H_
