// What painting asks of layers, effects and collections. Until those land, each
// gives its declining answer: nothing is painted in its place.
#include "framework/ui/engine.h"

namespace vesk::ui {

bool Painter::paintBlur(nodeID, float, float) { return false; }
bool Painter::paintGroup(nodeID, float, float) { return false; }


}  // namespace vesk::ui
