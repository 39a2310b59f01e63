// The per-band op loop, the clip stack and its two queries, clearing and fills.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "framework/internal/raster/band.h"
#include "framework/internal/scene/rounding.h"

namespace vesk::raster {

using scene::internal::CeilInt64;
using scene::internal::FloorInt64;

namespace {

// A solid fill under a uniform scale and a translation is the same fill with
// its rectangle, radii and borders mapped: drawn as such it skips the
// per-pixel inverse mapping of transformed shapes.
bool uniformlyScaled(const scene::Op& op, scene::Op& out) {
  const Affine& T = op.Transform;
  // Written as !(T.A > 0) so that a NaN scale is refused along with zero and negative ones.
  if (T.B != 0 || T.C != 0 || T.G != 0 || T.H != 0 || T.Behind || !(T.A > 0) || T.A != T.D)
    return false;
  // Gradient coordinates are not mapped below, so only a solid paint survives the rewrite
  // unchanged; painted and dashed borders also stay on the general path.
  if (op.Paint != scene::kPaintSolid || op.BorderPaint || op.Dashed) return false;
  out = op;
  out.Transform = {};
  const float k = T.A;
  // With k = 2 and T.X = 10, a rectangle at X = 5 of width 20 becomes one at X = 20 of width 40.
  // Radii and border widths are lengths, so they scale without the translation.
  out.Rect = {op.Rect.X * k + T.X, op.Rect.Y * k + T.Y, op.Rect.W * k, op.Rect.H * k};
  for (auto& r : out.Radii) r *= k;
  for (auto& b : out.Border) b *= k;
  return true;
}

// An image under a uniform scale and translation is the same image drawn into
// the mapped rectangle, which the plain road samples per column instead of
// mapping every pixel back.
bool uniformlyScaledImage(const scene::Op& op, scene::Op& out) {
  const Affine& T = op.Transform;
  if (T.B != 0 || T.C != 0 || T.G != 0 || T.H != 0 || T.Behind || !(T.A > 0) || T.A != T.D) return false;
  // An infinite scale passes the comparisons above, and the translation has not been checked at
  // all; either would give a rectangle that cannot be sampled.
  if (!std::isfinite(T.A) || !std::isfinite(T.X) || !std::isfinite(T.Y)) return false;
  out = op;
  out.Transform = {};
  const float k = T.A;
  out.Rect = {op.Rect.X * k + T.X, op.Rect.Y * k + T.Y, op.Rect.W * k, op.Rect.H * k};
  for (auto& r : out.Radii) r *= k;
  for (auto& b : out.Border) b *= k;
  return true;
}

// NaN fails both comparisons and passes through; clipCoverage turns it into 0 with its !(c > 0)
// test.
inline float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
// Marks a row of spanBuf whose solid span has not been worked out yet.
constexpr int32_t kNotComputed = INT32_MIN;

// Clamps to INT32_MIN + 1 rather than INT32_MIN, so a stored span end can never be mistaken for
// kNotComputed.
int32_t ToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX));
}

// A single transformed glyph is enough to send the whole op through transformedGlyphs.
bool AnyGlyphTransform(const scene::Scene& s, const scene::Op& op) {
  for (const scene::Glyph& g : s.GlyphsOf(op)) {
    if (g.Transform.Set) return true;
  }
  return false;
}

}  // namespace

// Draws ops [from, to) into the part of band that lies on the target. The clip stack and spanBuf
// start empty on each call, so a run that begins mid-scene must rebuild its clips before drawing.
void renderer::render(Image& target, const scene::Scene& sc, IRect band, int64_t from, int64_t to,
                      std::span<const IRect> bounds, scene::EffectPixels* hook,
                      const scene::BackdropImage* backdrop) {
  dst = &target;
  s = &sc;
  clips.clear();
  spanBuf.clear();
  area = band.Intersect(IRect::Of(0, 0, target.W, target.H));
  if (area.Empty()) return;
  updateBounds();
  to = std::min<int64_t>(to, static_cast<int64_t>(sc.Ops.size()));
  // Only the run starting at op 0 clears; later runs draw on top of what is already there, as does
  // any run with over set. The clear is also skipped when op 0 is certain to overwrite the whole
  // area.
  if (from == 0 && !over && !(to > 0 && fillsArea(sc.Ops[0], bounds.empty() ? area : bounds[0]))) clear(sc.Clear);
  // Clips pushed and popped before |from| cannot affect this run: rebuild only
  // the stack that is open at |from|, in push order.
  int64_t first = 0;
  // Matches pushes with pops by index only, which avoids building shapes for clips that are
  // already closed. For push, pop, push, fill with from = 3, openAt ends as {2} and just that clip
  // is pushed.
  if (from > 0) {
    openAt.clear();
    const int64_t lim = std::min(from, to);
    for (int64_t i = 0; i < lim; i++) {
      const uint8_t k = sc.Ops[static_cast<size_t>(i)].Kind;
      if (k == scene::kOpPushClip) {
        openAt.push_back(i);
      } else if (k == scene::kOpPopClip && !openAt.empty()) {
        openAt.pop_back();
      }
    }
    for (int64_t i : openAt) pushClip(sc.Ops[static_cast<size_t>(i)]);
    first = lim;
  }
  for (int64_t i = first; i < to; i++) {
    const scene::Op& op = sc.Ops[static_cast<size_t>(i)];
    // Clip ops are handled before any culling, since skipping one would unbalance the stack for
    // every later op.
    if (op.Kind == scene::kOpPushClip) {
      pushClip(op);
      continue;
    }
    if (op.Kind == scene::kOpPopClip) {
      popClip();
      continue;
    }
    if (i < from) continue;
    // An op without an entry in bounds is taken to touch the whole area, so it is drawn rather
    // than culled.
    const IRect b = static_cast<size_t>(i) < bounds.size() ? bounds[static_cast<size_t>(i)] : area;
    if (b.Empty() || !b.Overlaps(area)) continue;
    if (x0 >= x1 || y0 >= y1) continue;  // The clip stack hides everything.
    switch (op.Kind) {
      case scene::kOpFill:
        if (op.Transform.Set) {
          scene::Op flat;
          if (uniformlyScaled(op, flat)) {
            fill(flat);
          } else {
            transformed(op, nullptr, nullptr);
          }
        } else if (covers && static_cast<size_t>(i) < covers->size() && (*covers)[static_cast<size_t>(i)].image >= 0) {
          // The cover names a later image by its op index. The fill leaves out the columns that
          // image will hide, so the spans are confined to where the image is drawn; elsewhere the
          // hole would stay visible.
          const cover& cv = (*covers)[static_cast<size_t>(i)];
          const size_t j = static_cast<size_t>(cv.image);
          // Only where the image is drawn in this band.
          const IRect jb = (j < bounds.size() ? bounds[j] : area).Intersect(area);
          const coverSpans spans(sc, cv, jb);
          fill(op, &spans);
        } else {
          fill(op);
        }
        break;
      case scene::kOpShadow:
        if (op.Transform.Set) {
          transformed(op, nullptr, nullptr);
        } else if (op.Inset) {
          insetShadow(op);
        } else {
          shadow(op);
        }
        break;
      case scene::kOpGlyphs:
        if (op.Transform.Set || AnyGlyphTransform(sc, op)) {
          transformedGlyphs(op);
        } else {
          glyphs(op);
        }
        break;
      case scene::kOpImage:
        if (blurred && static_cast<size_t>(i) < blurred->size() && (*blurred)[static_cast<size_t>(i)]) {
          // The replacement image already contains the blur, so Blur is zeroed in the copy to keep
          // it from being applied twice. The scene's own op is left untouched.
          scene::Op copy = op;
          copy.Image = (*blurred)[static_cast<size_t>(i)]->img;
          copy.Src = (*blurred)[static_cast<size_t>(i)]->src;
          copy.Blur = 0;
          drawImageOp(copy);
        } else {
          drawImageOp(op);
        }
        break;
      case scene::kOpEffect: {
        // An effect is drawn only as the first op of a run and only with a hook; anywhere else in
        // a run it is passed over.
        if (i != from || !hook) break;
        const scene::EffectOp* e = sc.EffectOf(op);
        if (!e) break;
        if (e->Glyphs[0] < e->Glyphs[1]) {
          maskedEffect(op, *e, hook);
        } else if (op.Transform.Set) {
          transformed(op, hook, backdrop);
        } else {
          effect(op, hook, backdrop);
        }
        break;
      }
      case scene::kOpHole:
        if (op.Transform.Set) {
          transformed(op, nullptr, nullptr);
        } else {
          hole(op);
        }
        break;
      default:
        break;
    }
  }
}

// An opaque plain rectangle over the whole band, drawn first, writes every
// pixel without reading it: clearing beforehand would be overwritten.
bool renderer::fillsArea(const scene::Op& op, const IRect& bounds) const {
  if (op.Kind != scene::kOpFill || op.Transform.Set || op.Paint != scene::kPaintSolid) return false;
  // Opacity 0 counts as 1 here, the same reading that fill uses.
  if (op.Color.A != 255 || (op.Opacity != 0 && op.Opacity != 1)) return false;
  if (op.Radii[0] != 0 || op.Radii[1] != 0 || op.Radii[2] != 0 || op.Radii[3] != 0) return false;
  if (op.BorderColor.A != 0 && (op.Border[0] > 0 || op.Border[1] > 0 || op.Border[2] > 0 || op.Border[3] > 0)) {
    return false;
  }
  // render skips an op whose bounds miss the area, and then nothing would have been painted, so
  // the clear must not be dropped in that case.
  if (bounds.Empty() || !bounds.Overlaps(area)) return false;
  const scene::Rect& r = op.Rect;
  // Every edge must reach or pass the area's edge; a NaN in the rectangle makes a comparison false
  // and the clear is kept.
  return r.X <= static_cast<float>(area.Min.X) && r.Y <= static_cast<float>(area.Min.Y) &&
         r.X + r.W >= static_cast<float>(area.Max.X) && r.Y + r.H >= static_cast<float>(area.Max.Y);
}

// Chooses between the direct image path and the per-pixel inverse mapping. Blurred replacements
// come through here too, so they get the same choice.
void renderer::drawImageOp(const scene::Op& op) {
  if (op.Transform.Set) {
    scene::Op flat;
    if (uniformlyScaledImage(op, flat)) {
      image(flat);
    } else {
      transformed(op, nullptr, nullptr);
    }
  } else {
    image(op);
  }
}

// Precomputes what clipSolid and clipCoverage ask for repeatedly, then narrows the drawing bounds.
void renderer::pushClip(const scene::Op& op) {
  const scene::ClipShape cs = scene::ClipShapeOf(op, s->Stops);
  const auto radii = SignedRadii(cs.Rect, cs.Radii, cs.Continuous);
  clip c;
  c.sh = newShape(cs.Rect, radii);
  c.round = c.sh.round();
  c.transform = cs.Transform;
  const auto inv = cs.Transform.Inverse();
  // A transform that cannot be inverted has no way back from pixels to the shape. Such a clip is
  // kept on the stack, so that its pop still matches, but it hides everything.
  c.valid = inv.has_value();
  c.inverse = inv.value_or(Affine{});
  c.masked = cs.Paint != scene::kPaintSolid || cs.Mask != nullptr;
  if (c.masked) c.mask = newClipMasking(cs);
  if (!c.round && !c.transform.Set && !c.masked) {
    // Rounds inwards to the columns that are wholly inside. A clip from 0 to 10.5 gives [0, 10);
    // column 10 is left to clipCoverage, which gives it 0.5.
    c.solidX = {CeilInt64(cs.Rect.X), FloorInt64(cs.Rect.X + cs.Rect.W)};
  }
  c.top = cs.Rect.Y;
  c.bottom = cs.Rect.Y + cs.Rect.H;
  if (c.sh.continuous && !c.transform.Set) {
    // Reserves two entries, first and end column, for each row of the area. The clip stores an
    // offset and not a pointer because a later push may move the buffer.
    c.spans = static_cast<int64_t>(spanBuf.size());
    spanBuf.resize(spanBuf.size() + static_cast<size_t>(2 * area.Dy()), kNotComputed);
  }
  clips.push_back(std::move(c));
  updateBounds();
}

void renderer::popClip() {
  // A pop without a matching push is ignored.
  if (clips.empty()) return;
  // Clips close in reverse order, so the top clip's entries are the last in spanBuf and cutting at
  // its offset leaves those of the others intact.
  if (clips.back().spans >= 0) spanBuf.resize(static_cast<size_t>(clips.back().spans));
  clips.pop_back();
  updateBounds();
}

// Starts again from the whole area each time, because popping a clip can widen the bounds and the
// earlier values are not kept.
void renderer::updateBounds() {
  x0 = area.Min.X;
  y0 = area.Min.Y;
  x1 = area.Max.X;
  y1 = area.Max.Y;
  for (const clip& c : clips) {
    if (!c.valid) {
      // An empty range makes render skip every drawing op until this clip is popped.
      x1 = x0;
      y1 = y0;
      return;
    }
    const scene::Affine::Sides b = c.transform.SidesOf(c.sh.r);
    // Rounds outwards, so partly covered edge pixels stay inside the bounds and get their share
    // from clipCoverage.
    x0 = std::max(x0, FloorInt64(b.L));
    y0 = std::max(y0, FloorInt64(b.T));
    x1 = std::min(x1, CeilInt64(b.R));
    y1 = std::min(y1, CeilInt64(b.B));
  }
}

// Returns the columns of row y that all clips cover fully, so that fills can skip clipCoverage
// there. The result may be empty or have its start past its end; callers must compare the two.
std::pair<int64_t, int64_t> renderer::clipSolid(int64_t y) {
  int64_t a = x0, b = x1;
  for (const clip& c : clips) {
    // No column is known to be fully covered under a transform or a mask, so the empty range sends
    // every pixel to clipCoverage.
    if (c.transform.Set || c.masked) return {a, a};
    int64_t ca, cb;
    if (c.round) {
      if (c.sh.continuous && c.spans >= 0 && y >= area.Min.Y && y < area.Max.Y) {
        int32_t* e = &spanBuf[static_cast<size_t>(c.spans + 2 * (y - area.Min.Y))];
        // The first query for a row computes its span and later fills reuse it. Testing e[0] alone
        // is enough because both entries are written together.
        if (e[0] == kNotComputed) {
          const auto sp = c.sh.solidSpan(static_cast<float>(y), static_cast<float>(y + 1));
          e[0] = ToInt32(sp.first);
          e[1] = ToInt32(sp.second);
        }
        ca = e[0];
        cb = e[1];
      } else {
        const auto sp = c.sh.solidSpan(static_cast<float>(y), static_cast<float>(y + 1));
        ca = sp.first;
        cb = sp.second;
      }
    } else if (static_cast<float>(y) >= c.top && static_cast<float>(y + 1) <= c.bottom) {
      ca = c.solidX[0];
      cb = c.solidX[1];
    } else {
      ca = 0;
      cb = 0;
    }
    a = std::max(a, ca);
    b = std::min(b, cb);
  }
  return {a, b};
}

// Multiplies the coverage of all clips at the pixel's centre, which treats overlapping edges as
// independent: two clips that each half cover a pixel leave 0.25.
float renderer::clipCoverage(int64_t x, int64_t y) const {
  const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
  float c = 1;
  for (const clip& k : clips) {
    if (k.transform.Set) {
      if (!k.valid) return 0;
      c *= transformedCoverage(k.sh, k.transform, k.inverse, cx, cy);
    } else if (k.round) {
      c *= k.sh.coverage(cx, cy);
    } else {
      const scene::Rect& r = k.sh.r;
      // The distance from the centre to the nearer edge, plus a half, is the covered share along
      // that axis. With a right edge at 10.5, pixel 10 has its centre on the edge and gets 0.5;
      // pixel 11 gets 0.
      c *= Clamp01(std::min(cx - r.X, r.X + r.W - cx) + 0.5f) *
           Clamp01(std::min(cy - r.Y, r.Y + r.H - cy) + 0.5f);
    }
    // The mask is evaluated only where the shape lets something through.
    if (k.masked && c > 0) c *= k.mask.atFrame(k.transform, k.inverse, k.valid, cx, cy);
    if (!(c > 0)) return 0;
  }
  return c;
}

// Overwrites rather than blends. Needs a non-empty area, which render checks first.
void renderer::clear(scene::Color color) {
  const RGBA c = Premul(color, 1);
  // Premul gives r, g, b, a while pixels are stored as B, G, R, A, hence the swapped indices.
  const uint8_t px[4] = {q(c[2]), q(c[1]), q(c[0]), q(c[3])};
  const int64_t w = area.Dx();
  uint8_t* first = this->px(area.Min.X, area.Min.Y);
  uint32_t v;
  std::memcpy(&v, px, 4);
  std::fill(reinterpret_cast<uint32_t*>(first), reinterpret_cast<uint32_t*>(first) + w, v);
  for (int64_t y = area.Min.Y + 1; y < area.Max.Y; y++) {
    // Copies the finished first row; only the area's columns are touched, since the rest of the
    // row may belong to outside the band.
    std::memcpy(this->px(area.Min.X, y), first, static_cast<size_t>(4 * w));
  }
}

// Draws each row in two parts: a middle run with full coverage, painted without coverage tests,
// and the edge and border pixels, computed one by one. The columns in covered are left out of the
// middle run only.
void renderer::fill(const scene::Op& op, const coverSpans* covered) {
  const scene::Rect& r = op.Rect;
  // Also turns away NaN sizes.
  if (!(r.W > 0) || !(r.H > 0)) return;
  const float opacity = op.Opacity == 0 ? 1 : op.Opacity;
  const auto radii = SignedRadii(r, op.Radii, op.Continuous);
  const shape outer = newShape(r, radii);
  const borderPaint bp = borderPainter(op, s->Stops, opacity);
  std::array<float, 4> widths{};
  // With a transparent border colour the widths stay 0, so the body reaches out to the outer edge.
  if (op.BorderColor.A != 0) widths = op.Border;
  const bool bordered = widths[0] > 0 || widths[1] > 0 || widths[2] > 0 || widths[3] > 0;
  shape inner;
  bool innerArea = false;
  if (bordered) {
    const scene::InnerShape in = scene::InnerRadii(r, radii, widths);
    inner = newShape(in.Rect, in.Radii);
    // Borders that meet or overlap leave no inside: 12 on both sides of a width of 20 gives an
    // inner width of -4, and the whole shape is then border.
    innerArea = in.Rect.W > 0 && in.Rect.H > 0;
  }
  const bool visible = bp.body.visible();
  const bool solid = bp.body.paint == scene::kPaintSolid;
  // A gradient whose direction is vertical has one colour per row: (x - g0) * 0
  // adds nothing to its parameter, so evaluating it once per row is exact.
  const uint8_t pk = bp.body.paint;
  const bool linear = pk == scene::kPaintLinear || pk == scene::kPaintLinearOklab || pk == scene::kPaintStops ||
                      pk == scene::kPaintStopsOklab;
  const bool rowConstant = linear && bp.body.g[0] == bp.body.g[2];
  const RGBA none{0, 0, 0, 0};
  const int64_t ys = std::max(y0, FloorInt64(r.Y)), ye = std::min(y1, CeilInt64(r.Y + r.H));
  const int64_t xs = std::max(x0, FloorInt64(r.X)), xe = std::min(x1, CeilInt64(r.X + r.W));
  // Must come before the column buffer is sized, as a negative width would turn into a huge
  // size_t.
  if (xs >= xe) return;
  // One whose direction is horizontal has one colour per column: (y - g1) * 0
  // is a zero, which changes the parameter at most in the sign of a zero, and
  // no pixel tells those apart. Each column is evaluated once for all rows.
  const bool columnConstant = visible && linear && !rowConstant && ys < ye && bp.body.g[1] == bp.body.g[3];
  const RGBA* columns = nullptr;
  if (columnConstant) {
    // Indexed from xs, so column j is at j - xs in every use below.
    colBuf.resize(static_cast<size_t>(xe - xs));
    const float cy = static_cast<float>(ys) + 0.5f;
    for (int64_t j = xs; j < xe; j++) colBuf[static_cast<size_t>(j - xs)] = bp.body.at(static_cast<float>(j) + 0.5f, cy);
    columns = colBuf.data();
  }
  for (int64_t y = ys; y < ye; y++) {
    const float fy = static_cast<float>(y);
    const auto [c0, c1] = clipSolid(y);
    const auto [s0, s1] = outer.solidSpan(fy, fy + 1);
    std::pair<int64_t, int64_t> in = {s0, s1};
    if (bordered) in = innerArea ? inner.solidSpan(fy, fy + 1) : std::pair<int64_t, int64_t>{0, 0};
    // [m0, m1) is where clip, shape and, with a border, the inner shape all cover the pixel fully,
    // so coverage is 1 and no border shows.
    const int64_t m0 = std::max({in.first, c0, xs});
    const int64_t m1 = std::min({c1, in.second, xe});
    const bool fast = m0 < m1;
    // Columns [k0, k1) of the solid span are left to the cover.
    int64_t k0 = m1, k1 = m1;
    if (fast && covered) {
      const auto [a, b] = covered->at(y);
      if (std::max(a, m0) < std::min(b, m1)) {
        // With [m0, m1) = [2, 18) and a cover of [5, 9), columns 2 to 4 and 9 to 17 are painted.
        // Without a cover k0 = k1 = m1, so the first part is the whole run and the second is
        // empty.
        k0 = std::max(a, m0);
        k1 = std::min(b, m1);
      }
    }
    uint8_t* rowp = row(y);
    if (fast && visible && solid) {
      blendSpan(rowp, m0, k0, 1, bp.body.c1);
      blendSpan(rowp, k1, m1, 1, bp.body.c1);
    }
    const float cy = fy + 0.5f;
    if (fast && visible && rowConstant) {
      // Any column would do for the sample, since the colour is the same along the row.
      const RGBA col = bp.body.at(static_cast<float>(m0) + 0.5f, cy);
      const std::pair<int64_t, int64_t> parts[2] = {{m0, k0}, {k1, m1}};
      for (const auto& [a, b] : parts) {
        if (col[3] == 1.0f) {
          // blend with k = 0 writes the quantised colour itself.
          const uint32_t v = q(col[2]) | (q(col[1]) << 8) | (static_cast<uint32_t>(q(col[0])) << 16) |
                             (255u << 24);
          uint32_t* p32 = reinterpret_cast<uint32_t*>(rowp) + a;
          std::fill(p32, p32 + (b - a), v);
        } else {
          for (int64_t j = a; j < b; j++) blend(rowp + 4 * j, 1, col);
        }
      }
    }
    for (int64_t j = xs; j < xe; j++) {
      const float cx = static_cast<float>(j) + 0.5f;
      uint8_t* p = rowp + 4 * j;
      if (fast && j >= m0 && j < m1) {
        if (j >= k0 && j < k1) {
          // Stops one short because the loop's own increment then lands on k1.
          j = k1 - 1;
          continue;
        }
        if (columns) {
          // Paints both parts at once and jumps to the end of the run. If the cover begins at m0,
          // j arrives here as k1 and the first loop does nothing.
          for (; j < k0; j++) blend(rowp + 4 * j, 1, columns[j - xs]);
          for (j = k1; j < m1; j++) blend(rowp + 4 * j, 1, columns[j - xs]);
          j = m1 - 1;
          continue;
        }
        if (visible && !solid && !rowConstant) {
          blend(p, 1, bp.body.at(cx, cy));
          continue;
        }
        // Solid and row-constant bodies were painted before this loop, and an invisible body has
        // nothing to paint, so the run is skipped.
        j = m1 - 1;
        continue;
      }
      float c = 1;
      // Inside [c0, c1) the clips cover fully and c stays 1.
      if (j < c0 || j >= c1) {
        c = clipCoverage(j, y);
        if (!(c > 0)) continue;
      }
      const float f = (j >= s0 && j < s1) ? 1.0f : outer.coverage(cx, cy);
      if (!(f > 0)) continue;
      const RGBA body = columns ? columns[j - xs] : visible ? bp.body.at(cx, cy) : none;
      if (!bordered) {
        blend(p, f * c, body);
        continue;
      }
      // The border's share is what the outer shape covers and the inner one does not: 1 outside
      // and 0.25 inside give 0.75. A dash gap then reduces that share, while f stays as it was.
      float w = f - (innerArea ? inner.coverage(cx, cy) : 0.0f);
      if (w > 0 && op.Dashed) w *= dash(r, cx, cy, widths);
      const RGBA border = w > 0 ? bp.borderAt(cx, cy, op.BorderColor) : none;
      // Rounding can make the difference slightly negative, so it is held at 0. The clip coverage
      // is passed separately so that body and border are combined before it is applied.
      blendFilled(p, f, std::max(w, 0.0f), c, body, border);
    }
  }
}

}  // namespace vesk::raster
