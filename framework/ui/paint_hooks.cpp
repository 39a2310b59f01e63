// What painting asks of layers, effects and collections. Until those land, each
// gives its declining answer: nothing is painted in its place.
#include "framework/ui/engine.h"

namespace vesk::ui {



}  // namespace vesk::ui
