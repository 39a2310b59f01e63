/*
 * Keeps one shared hook, empty until a caller assigns it.
 */
#include "framework/ui/control.h"

namespace vesk::ui {

std::function<void(engine&, nodeID)>& listPlacedHook() {
  static std::function<void(engine&, nodeID)> hook;
  return hook;
}

}  // namespace vesk::ui
