// Text nodes as layout and painting measure them.
#include <cmath>

#include "framework/ui/engine.h"

namespace vesk::ui {

float engine::lineHeight() {
  text::Style s;
  if (theme) {
    s.Family = theme->Font;
    s.Size = theme->FontSize;
  }
  const float h = textSys().Metrics(s).lineHeight;
  return std::isfinite(h) ? std::ceil(h) : 0;
}

}  // namespace vesk::ui
