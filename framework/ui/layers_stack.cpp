// The layer stack as input sees it: outside presses and Escape dismissal.
#include "framework/ui/engine.h"

namespace vesk::ui {

bool engine::pressOutside(float x, float y) {
  (void)x, (void)y;
  return false;
}

bool engine::escapeLayer() { return false; }

}  // namespace vesk::ui
