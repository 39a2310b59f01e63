// Drawing an editor's styled ranges: glyph groups per span, boxes joined
// across spans whose boxes continue, square sides where a range continues on
// the next line, and borders rounded to whole device pixels.
#include "framework/ui/editor_ranges.h"

#include <algorithm>
#include <cmath>

#include "framework/ui/painter.h"

namespace vesk::ui {

// Binary search for the first span whose End lies beyond i, so the Ends must ascend. With Ends 3
// and 6, position 3 gives span 1, as an End is exclusive, and 6 gives -1.
int64_t rangePaint::at(int64_t i) const {
  size_t lo = 0, hi = styles.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (styles[mid].End <= i) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < styles.size() ? static_cast<int64_t>(lo) : -1;
}

// A false first tells the caller to keep the text's own colour: no span at i, no run for the span,
// or a colour with alpha 0.
std::pair<bool, style::Color> rangePaint::color(int64_t i) const {
  const int64_t k = at(i);
  if (k < 0 || static_cast<size_t>(k) >= runs.size()) return {false, {}};
  const style::Color& c = runs[static_cast<size_t>(k)].Color;
  if (c.A == 0) return {false, {}};
  return {true, c};
}

void rangePaint::glyphRuns(const text::Line& ln,
                           const std::function<void(int64_t, size_t, size_t, float, float)>& fn) const {
  const size_t n = ln.Glyphs.size();
  for (size_t i = 0; i < n;) {
    const int64_t k = at(ln.Glyphs[i].Cluster);
    float lo = ln.Glyphs[i].X, hi = ln.Glyphs[i].X + ln.Glyphs[i].Advance;
    size_t j = i + 1;
    for (; j < n && at(ln.Glyphs[j].Cluster) == k; j++) {
      // Minimum and maximum, not the first and last glyph, so the extent also holds where a later
      // glyph lies further left.
      lo = std::min(lo, ln.Glyphs[j].X);
      hi = std::max(hi, ln.Glyphs[j].X + ln.Glyphs[j].Advance);
    }
    fn(k, i, j, lo, hi);
    i = j;
  }
}

void rangePaint::boxes(Painter& p, const text::Layout& l, float ox, float oy) const {
  for (const text::Line& ln : l.Lines) {
    if (ln.Y + oy > p.clip.Y + p.clip.H || ln.Y + ln.Height + oy < p.clip.Y) continue;
    // A group's box is held back here until the next group shows whether it continues it.
    struct pending {
      bool on = false;
      int64_t first = 0, last = 0;
      size_t g0 = 0, g1 = 0;
      float x0 = 0, x1 = 0;
    } b;
    auto flush = [&] {
      if (b.on) box(p, ln, b.first, b.g0, b.g1, ox, oy, b.x0, b.x1);
      b.on = false;
    };
    glyphRuns(ln, [&](int64_t k, size_t g0, size_t g1, float x0, float x1) {
      if (k < 0 || static_cast<size_t>(k) >= styles.size() || !styles[static_cast<size_t>(k)].Slice) {
        flush();
        return;
      }
      if (b.on) {
        // Ordering the two indices lets groups that arrive in descending span order join too.
        // b.first stays as it is, so a joined box takes its fill, radius and border from the group
        // that began it.
        const int64_t lo = std::min(b.last, k), hi = std::max(b.last, k);
        if (lo + 1 == hi && styles[static_cast<size_t>(lo)].OpenEnd && styles[static_cast<size_t>(hi)].OpenStart) {
          b.last = k;
          b.g1 = g1;
          b.x0 = std::min(b.x0, x0);
          b.x1 = std::max(b.x1, x1);
          return;
        }
      }
      flush();
      b = {true, k, k, g0, g1, x0, x1};
    });
    flush();
  }
}

void rangePaint::box(Painter& p, const text::Line& ln, int64_t k, size_t g0, size_t g1, float ox, float oy,
                     float x0, float x1) const {
  if (k < 0 || static_cast<size_t>(k) >= runs.size() || g0 >= g1 || g1 > ln.Glyphs.size()) return;
  const TextRange& r = runs[static_cast<size_t>(k)];
  const float bw = r.BorderColor.A != 0 ? r.BorderWidth : 0;
  if (r.Background.A == 0 && !(bw > 0)) return;
  auto [starts, padS] = ln.BoxEdge(styles, g0, true);
  auto [ends, padE] = ln.BoxEdge(styles, g1 - 1, false);
  float top = ln.Y + oy, height = ln.Height;
  // A rounded or padded box follows the font size instead of the line height: at size 10 it is
  // 13.2 high and starts 9.8 above the baseline. Without PaddingX, a radius of 4 there pads each
  // closed side by min(2.2, 4) = 2.2.
  if (r.Radius > 0 || r.PaddingX > 0) {
    const float s = ln.Glyphs[g0].Size;
    height = 1.32f * s;
    top = ln.Baseline + oy - 0.98f * s;
    if (r.PaddingX <= 0) {
      const float pad = std::min(0.22f * s, r.Radius);
      padS = starts ? pad : 0;
      padE = ends ? pad : 0;
    }
  }
  const float x = ox + x0 - padS;
  const float w = x1 - x0 + padS + padE;
  const float rad = std::max(0.0f, r.Radius) * p.scale;
  std::array<float, 4> radii{rad, rad, rad, rad};
  std::array<float, 4> borders{bw, bw, bw, bw};  // top, right, bottom, left
  // Corners 0 and 3 are the left ones, 1 and 2 the right ones. A side where the range continues
  // gets neither rounding nor border.
  if (!starts) radii[0] = radii[3] = 0, borders[3] = 0;
  if (!ends) radii[1] = radii[2] = 0, borders[1] = 0;
  bool anyBorder = false;
  for (float& b : borders) {
    if (b > 0) {
      // A width of 1.2 at scale 1.5 is 1.8 and rounds to 2; the lower bound of 1 keeps a thin
      // border from rounding away.
      b = std::max(1.0f, std::floor(b * p.scale + 0.5f));
      anyBorder = true;
    }
  }
  const scene::Rect sr = p.snapRect(x, top, w, height);
  scene::Op op;
  op.Kind = scene::kOpFill;
  op.Rect = sr;
  const style::Color bg = p.resolve(r.Background);
  op.Color = {bg.R, bg.G, bg.B, bg.A};
  op.Radii = {radii[0], radii[1], radii[2], radii[3]};
  if (anyBorder) {
    const style::Color bc = p.resolve(r.BorderColor);
    op.Border = {borders[0], borders[1], borders[2], borders[3]};
    op.BorderColor = {bc.R, bc.G, bc.B, bc.A};
  }
  p.add(op);
}

}  // namespace vesk::ui
