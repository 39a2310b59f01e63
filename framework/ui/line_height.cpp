/*
 * Measures one line of the theme's font, falling back to 1.2 times the font size when the metrics
 * are unusable.
 */
#include "framework/ui/line_height.h"

#include <cmath>

#include "framework/ui/engine.h"

namespace vesk::ui {

float lineHeight(engine& e) {
  text::Style s;
  if (e.theme) {
    s.Family = e.theme->Font;
    s.Size = e.theme->FontSize;
  }
  const float lh = e.textSys().Metrics(s).lineHeight;
  if (!std::isfinite(lh) || lh <= 0) return std::ceil(s.FontSize() * 1.2f);
  return std::ceil(lh);
}

}  // namespace vesk::ui
