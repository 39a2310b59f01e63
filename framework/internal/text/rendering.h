// The engine-neutral arithmetic of where text lands on the pixel grid: the
// baseline snap and the rectangles of underlines and strike-throughs, in
// eighths of a pixel.
#ifndef FRAMEWORK_INTERNAL_TEXT_RENDERING_H_
#define FRAMEWORK_INTERNAL_TEXT_RENDERING_H_

#include <vector>

#include "framework/internal/text/engine.h"

namespace vesk::text {

// The nearest whole pixel, halves away from zero.
float snapBaseline(float y);
// The nearest eighth of a pixel, halves down: ceil(8v - 0.5) / 8.
float snapEighth(float v);
// One stroke per stretch of glyphs i..j sharing a font (none for glyphs
// without one), from that font's underline (d 0) or strike-through (d 1).
std::vector<Stroke> decorateStrokes(const decoRange& r);

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_RENDERING_H_
