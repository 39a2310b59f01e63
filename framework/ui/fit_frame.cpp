// The frame a window that sizes itself to its content asks for: the platform
// calls it while it lays the window out, so a call made from inside a frame
// must not start another one.
#include "framework/ui/engine.h"

namespace vesk::ui {

bool engine::fitFrame() {
  if (closed || closing || !h || inFrame || prev.Width <= 0) return false;
  if (!asked && !dirty()) return false;
  frame(h->now());
  return true;
}

}  // namespace vesk::ui
