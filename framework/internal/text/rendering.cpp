/*
 * Turns a range of laid-out glyphs into decoration rectangles in one pass: neighbours with the
 * same font merge into one extent, which is offset, scaled and only then snapped. Nothing is kept
 * between calls.
 */
#include "framework/internal/text/rendering.h"

#include <algorithm>
#include <cmath>

namespace vesk::text {

float snapBaseline(float y) { return std::round(y); }

float snapEighth(float v) { return std::ceil(8 * v - 0.5f) / 8; }

std::vector<Stroke> decorateStrokes(const decoRange& r) {
  std::vector<Stroke> out;
  if (!r.line) return out;
  const auto glyphs = r.line->Glyphs;
  const int n = static_cast<int>(glyphs.size());
  const int end = std::min(r.j, n - 1);
  const float base = (r.line->Baseline + r.y - r.shift) * r.scale;
  for (int i = std::max(r.i, 0); i <= end;) {
    const Font* f = glyphs[static_cast<size_t>(i)].Font;
    float left = glyphs[static_cast<size_t>(i)].X;
    float right = left + glyphs[static_cast<size_t>(i)].Advance;
    int k = i + 1;
    // Takes the minimum and maximum because glyphs need not be stored in rising X.
    for (; k <= end && glyphs[static_cast<size_t>(k)].Font == f; ++k) {
      const Glyph& g = glyphs[static_cast<size_t>(k)];
      left = std::min(left, g.X);
      right = std::max(right, g.X + g.Advance);
    }
    i = k;
    if (!f) continue;  // Inline objects carry no line.
    float top, thick;
    if (r.d == 1) {
      top = base - f->strikeTop * r.scale;
      thick = f->strikeThick * r.scale;
    } else {
      // Baseline and offset round separately, so underlines start on a whole pixel: base 24.45
      // with underlineTop -2 at scale 1.5 gives 24 + 3 = 27. Strike-throughs skip this.
      top = std::round(base) + std::round(-f->underlineTop * r.scale);
      thick = f->underlineThick * r.scale;
    }
    out.push_back({snapEighth((left + r.x) * r.scale), snapEighth((right + r.x) * r.scale),
                   snapEighth(top), snapEighth(top + thick)});
  }
  return out;
}

}  // namespace vesk::text
