/*
 * Turns a range of a line's glyphs into underline or strike-through strokes. The range is clamped,
 * its first glyph settles font and shift, and the engine supplies the strokes. Thickness is
 * applied before the offset, because the offset moves each stroke with the height it then has.
 */
#include <algorithm>
#include <cmath>

#include "framework/internal/text/system.h"

namespace vesk::text {

std::vector<Stroke> System::Decorate(const text::Layout* l, int64_t line, int64_t from,
                                     int64_t to, Decoration kind, bool with_offset, float x,
                                     float y, float scale, float thickness, float offset) {
  std::lock_guard lock(mu_);
  if (!l || line < 0 || line >= static_cast<int64_t>(l->Lines.size())) return {};
  const Line& ln = l->Lines[static_cast<size_t>(line)];
  from = std::max<int64_t>(from, 0);
  to = std::min<int64_t>(to, static_cast<int64_t>(ln.Glyphs.size()));
  if (from >= to) return {};

  // The run takes the style and shift of the span holding its first glyph.
  Style style = l->Params.Style;
  float shift = 0;
  if (!l->Params.Spans.empty()) {
    const std::vector<Span> spans = DecodeSpans(l->Params.Spans);
    const int64_t cluster = ln.Glyphs[static_cast<size_t>(from)].Cluster;
    for (const Span& sp : spans) {
      // Spans are in order of their ends, so the first one ending past the cluster holds it. Past
      // the last span the base style and zero shift remain.
      if (sp.End > cluster) {
        style = sp.style(style);
        // As the line builder reads it: a shift that is not finite is none.
        shift = std::isfinite(sp.BaselineShift) ? sp.BaselineShift : 0.0f;
        break;
      }
    }
  }
  auto font = fontLocked(style);
  if (!font) return {};

  decoRange r;
  r.l = l;
  r.line = &ln;
  r.i = static_cast<int>(from);
  r.j = static_cast<int>(to - 1);  // Inclusive.
  r.font = font.get();
  r.x = x;
  r.y = y;
  r.shift = shift;
  r.scale = scale;
  r.d = kind == 2 ? 0 : kind;
  r.solid = kind == 2;
  r.offset = offset;
  r.hasOffset = with_offset && r.d == 0;
  engine& e = engineLocked();
  std::vector<Stroke> out = e.decorate(r);

  if (thickness > 0) {
    // At least one pixel, centred on the engine's stroke: 1.5 at scale 2 makes 3, turning 20..21
    // into 19..22.
    const float p = std::max(1.0f, std::round(thickness * scale));
    for (Stroke& s : out) {
      s.Top = std::round((s.Top + s.Bottom - p) / 2);
      s.Bottom = s.Top + p;
    }
  }
  if (r.hasOffset) {
    // The shift is subtracted because y grows downwards and a positive shift raises the text.
    const float base =
        e.baseline((ln.Baseline + y - shift) * scale) + std::round(offset * scale);
    for (Stroke& s : out) {
      s.Bottom = base + (s.Bottom - s.Top);
      s.Top = base;
    }
  }
  return out;
}

}  // namespace vesk::text
