/*
 * Draws the badge on every call, and the insertion line only while the pointer is over the source
 * grid.
 */
#include "framework/ui/item_drag.h"

namespace vesk::ui {



void itemDrag::dragPaint(Painter& p) {
  paintDragCount(p, items.size(), px, py);
  if (!e || !line) return;
  // The cast gives null without a drop state too.
  auto* d = dynamic_cast<drops*>(e->drop.get());
  if (!d || d->valueOver != grid) return;
  const std::array<float, 8> l = line(px, py);
  if (l[2] == 0) return;
  style::Color accent;
  accent.A = 255;
  accent.set = true;
  accent.token = 8;  // the theme's accent role
  p.Clip(l[4], l[5], l[6], l[7], 0, [&] { p.Fill(l[0], l[1], l[2], l[3], 1, accent); });
}

}  // namespace vesk::ui
