// How far a node's box shadows reach outside its box.
#include <algorithm>

#include "framework/ui/engine.h"

namespace vesk::ui {

std::pair<float, float> engine::reach(nodeID id, bool motion_style) {
  (void)motion_style;
  const cstyle& s = style(id);
  float r = 0;
  auto one = [&](const style::BoxShadow& b) {
    if (b.Inset || !b.Color.IsSet()) return;
    const float spread = std::max(sane(b.Blur), 0.0f) + sane(b.Spread);
    // The larger offset plus blur and spread: X 2, Y 4, blur 10 and spread -3 reach 4 + 7 = 11 on
    // both axes. Inset shadows and shadows without a colour add nothing.
    r = std::max(r, std::max(std::abs(sane(b.X)), std::abs(sane(b.Y))) + spread);
  };
  one(s.Shadow);
  if (s.Shadows) {
    for (const auto& b : static_cast<const style::ShadowRest*>(s.Shadows)->list) one(b);
  }
  r = std::max(r, 0.0f);
  return {r, r};
}

}  // namespace vesk::ui
