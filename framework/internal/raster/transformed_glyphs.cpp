// Glyph runs under a transform: each glyph image is a small picture in the
// glyph's own space, sampled bilinearly (or by an exact box filter for scales
// near 1) at every device pixel its transformed box can touch.
#include <algorithm>
#include <cmath>

#include "framework/internal/raster/band.h"
#include "framework/internal/scene/rounding.h"

namespace vesk::raster {

using scene::internal::CeilInt64;
using scene::internal::FloorInt64;
using scene::internal::SaturateInt64;

namespace {

inline int64_t ClampI(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Tells whether the four texels atlasSample would blend at (lu, lv) are all zero, so the pixel can
// be skipped early. It must pick texels just as atlasSample does, or ink would be lost: lu = 5
// gives fx = 4.5 and so columns 4 and 5. NaN answers false and stays on the full path.
bool atlasEmpty(const scene::Atlas& a, int U, int V, int UW, int VH, float lu, float lv) {
  const float fx = lu - 0.5f, fy = lv - 0.5f;
  if (std::isnan(fx) || std::isnan(fy)) return false;
  const int64_t ix = FloorInt64(fx), iy = FloorInt64(fy);
  const int64_t ca = ClampI(U + ix, U, U + UW - 1), cb = ClampI(U + ix + 1, U, U + UW - 1);
  const int64_t ra = ClampI(V + iy, V, V + VH - 1), rb = ClampI(V + iy + 1, V, V + VH - 1);
  const int64_t bpp = a.BPP(), w = a.W();
  const uint8_t* p = a.Pix().data();
  for (int64_t r : {ra, rb}) {
    for (int64_t c : {ca, cb}) {
      const uint8_t* t = p + (r * w + c) * bpp;
      for (int64_t k = 0; k < bpp; k++) {
        if (t[k] != 0) return false;
      }
    }
  }
  return true;
}

// Texel centres lie at halves, hence the 0.5 shift: lu = 1.5 gives tx = 0 and puts the whole
// weight on column 1. Neighbours past the glyph's edge fold back onto its edge texels, so the next
// glyph in the atlas does not bleed in. Channels the atlas lacks stay 0.
atlasValue atlasSample(const scene::Atlas& a, int U, int V, int UW, int VH, float lu, float lv) {
  atlasValue out{0, 0, 0, 0};
  const float fx = lu - 0.5f, fy = lv - 0.5f;
  const float bx = std::floor(fx), by = std::floor(fy);
  const float tx = fx - bx, ty = fy - by;
  const int64_t ix = SaturateInt64(bx), iy = SaturateInt64(by);
  const int64_t bpp = std::min<int64_t>(a.BPP(), 4), w = a.W();
  const uint8_t* p = a.Pix().data();
  for (int i = 0; i < 2; i++) {
    for (int j = 0; j < 2; j++) {
      const int64_t c = ClampI(U + ix + j, U, U + UW - 1), r = ClampI(V + iy + i, V, V + VH - 1);
      const float wt = (i == 0 ? 1 - ty : ty) * (j == 0 ? 1 - tx : tx);
      const uint8_t* t = p + (r * w + c) * a.BPP();
      for (int64_t k = 0; k < bpp; k++) out[k] += t[k] / 255.0f * wt;
    }
  }
  return out;
}

// Weights each texel by the area of it under a box of sx by sy centred on (lu, lv); both sizes
// must be above 0. With lu = 5 and sx = 1.0526 the box runs from 4.4737 to 5.5263, half over
// column 4 and half over column 5.
atlasValue atlasArea(const scene::Atlas& a, int U, int V, int UW, int VH, float lu, float lv,
                     float sx, float sy) {
  atlasValue out{0, 0, 0, 0};
  const float l = lu - sx / 2, r = lu + sx / 2, t = lv - sy / 2, b = lv + sy / 2;
  const int64_t i0 = std::max<int64_t>(FloorInt64(t), 0), i1 = std::min<int64_t>(CeilInt64(b), VH);
  const int64_t j0 = std::max<int64_t>(FloorInt64(l), 0), j1 = std::min<int64_t>(CeilInt64(r), UW);
  const int64_t bpp = std::min<int64_t>(a.BPP(), 4), w = a.W();
  const uint8_t* p = a.Pix().data();
  // Divides by the whole box even where it hangs over the glyph's edge. The part outside counts as
  // empty, so edges fade without any extra edge coverage from the caller.
  const float norm = 1 / (sy * sx * 255);
  for (int64_t i = i0; i < i1; i++) {
    const float wy = std::min(static_cast<float>(i + 1), b) - std::max(static_cast<float>(i), t);
    for (int64_t j = j0; j < j1; j++) {
      const float wx = std::min(static_cast<float>(j + 1), r) - std::max(static_cast<float>(j), l);
      const float wt = wy * wx * norm;
      const uint8_t* tx = p + ((V + i) * w + (U + j)) * a.BPP();
      for (int64_t k = 0; k < bpp; k++) out[k] += tx[k] * wt;
    }
  }
  return out;
}

// Marks the 16 x 16 device cells that inked 16 x 16 texel tiles can reach, so large, mostly blank
// glyphs are drawn faster. Marking too many cells only costs time; marking too few drops pixels.
// The pointer leads into the ink member, which the next map built overwrites. Null means no map,
// and then no pixel may be skipped.
std::pair<const uint8_t*, int64_t> renderer::inkCells(const scene::Atlas& a, const scene::Glyph& g,
                                                      const Affine& t, const Affine& inverse,
                                                      int64_t c0, int64_t r0, int64_t c1,
                                                      int64_t r1, float gx, float gy, float,
                                                      float) {
  if (static_cast<int64_t>(g.UW) * g.VH < 1024 || HasPerspective(t) || c1 <= c0 || r1 <= r0 ||
      (c1 - c0 <= 16 && r1 - r0 <= 16)) {
    return {nullptr, 0};
  }
  const int64_t cols = (c1 - c0 + 15) / 16, rows = (r1 - r0 + 15) / 16;
  ink.assign(static_cast<size_t>(cols * rows), 0);
  const scene::Rect lb = inverse.Bounds({static_cast<float>(c0 - 2), static_cast<float>(r0 - 2),
                                         static_cast<float>(c1 - c0 + 4),
                                         static_cast<float>(r1 - r0 + 4)});
  // Clamping keeps the edge tile even when the range lies wholly beyond the glyph, since sampling
  // out there still reads edge texels.
  const int64_t tx0 = SaturateInt64(std::clamp(lb.X - gx - 2, 0.0f, g.UW - 1.0f));
  const int64_t tx1 = SaturateInt64(std::clamp(lb.X + lb.W - gx + 2, 0.0f, g.UW - 1.0f));
  const int64_t ty0 = SaturateInt64(std::clamp(lb.Y - gy - 2, 0.0f, g.VH - 1.0f));
  const int64_t ty1 = SaturateInt64(std::clamp(lb.Y + lb.H - gy + 2, 0.0f, g.VH - 1.0f));
  const int64_t bpp = a.BPP(), aw = a.W();
  const uint8_t* pix = a.Pix().data();
  for (int64_t tr = ty0 / 16; tr <= ty1 / 16; tr++) {
    for (int64_t tc = tx0 / 16; tc <= tx1 / 16; tc++) {
      const int64_t tx = 16 * tc, ty = 16 * tr;
      const int64_t tw = std::min<int64_t>(16, g.UW - tx), th = std::min<int64_t>(16, g.VH - ty);
      bool inked = false;
      for (int64_t j = 0; j < th && !inked; j++) {
        const uint8_t* rowp = pix + ((g.V + ty + j) * aw + g.U + tx) * bpp;
        for (int64_t k = 0; k < tw * bpp; k++) {
          if (rowp[k] != 0) {
            inked = true;
            break;
          }
        }
      }
      if (!inked) continue;
      // One texel of margin, because bilinear sampling spreads ink past its own square: texel k is
      // read for lu from k - 0.5 up to k + 1.5.
      float rx = gx + tx - 1, ry = gy + ty - 1, rw = tw + 2.0f, rh = th + 2.0f;
      // Clamped sampling carries edge texels outwards without end, so a tile on the glyph's border
      // is stretched far out on that side.
      if (tx == 0) {
        rx -= 1000000;
        rw += 1000000;
      }
      if (ty == 0) {
        ry -= 1000000;
        rh += 1000000;
      }
      if (tx + tw == g.UW) rw += 1000000;
      if (ty + th == g.VH) rh += 1000000;
      const scene::Rect d = t.Bounds({rx, ry, rw, rh});
      const int64_t X0 = std::max(c0, FloorInt64(d.X) - 2), Y0 = std::max(r0, FloorInt64(d.Y) - 2);
      const int64_t X1 = std::min(c1, CeilInt64(d.X + d.W) + 2), Y1 = std::min(r1, CeilInt64(d.Y + d.H) + 2);
      if (X0 < X1 && Y0 < Y1) {
        // X1 and Y1 are exclusive, hence the - 1: X1 - c0 = 16 ends in cell 0, not cell 1.
        for (int64_t cr = (Y0 - r0) / 16; cr <= (Y1 - r0 - 1) / 16; cr++) {
          for (int64_t cc = (X0 - c0) / 16; cc <= (X1 - c0 - 1) / 16; cc++) ink[cr * cols + cc] = 1;
        }
      }
    }
  }
  return {ink.data(), cols};
}

// Walks the device pixels of each glyph's box within the band and maps each centre back through
// the inverse, so a glyph whose transform has none is skipped. A bad Start or End drops the whole
// run.
void renderer::transformedGlyphs(const scene::Op& op) {
  const int64_t start = op.Start, end = op.End;
  if (start < 0 || end < start || end > static_cast<int64_t>(s->Glyphs.size())) return;
  const bool painted = scene::IsGradientPaint(op.Paint);
  painter pt;
  if (painted) pt = newPainter(op, s->Stops, op.Opacity == 0 ? 1 : op.Opacity);
  const scene::TextParams& tp = s->Text;
  for (int64_t gi = start; gi < end; gi++) {
    const scene::Glyph& g = s->Glyphs[static_cast<size_t>(gi)];
    const Affine T = op.Transform.Mul(g.Transform);
    const auto invOpt = T.Inverse();
    if (!invOpt) continue;
    const Affine inverse = *invOpt;
    const bool colorAtlas = g.Colored || g.Subpixel;
    const scene::Atlas* a = colorAtlas ? s->ColorAtlas.get() : s->MaskAtlas.get();
    if (!a || g.UW == 0 || g.VH == 0) continue;
    // The samplers clamp to the glyph's rectangle, not to the atlas, so a rectangle that does not
    // fit would make them read outside the pixels.
    if (static_cast<int64_t>(g.U) + g.UW > a->W() || static_cast<int64_t>(g.V) + g.VH > a->H()) continue;
    // Rounding comes before the transform, so its shift grows with the scale: 3.45 at 20 times
    // lands on 60, not 69.
    const float gx = std::round(g.X), gy = std::round(g.Y);
    const float gw = g.UW, gh = g.VH;
    const float ia = std::fabs(inverse.A), id = std::fabs(inverse.D);
    // The box filter takes unrotated glyphs that step 0.995 to 1.1 texels per pixel, which is
    // about 0.91 to 1.005 times their size. A scale of exactly 1 both ways stays bilinear.
    const bool areaMode = !g.Colored && T.B == 0 && T.C == 0 && !HasPerspective(T) &&
                          !(ia == 1 && id == 1) && ia >= 0.995f && ia <= 1.1f && id >= 0.995f &&
                          id <= 1.1f;
    const shape box = newShape({gx, gy, gw, gh}, {});
    const scene::Rect b = T.Bounds(box.r);
    const int64_t c0 = std::max(x0, FloorInt64(b.X)), r0 = std::max(y0, FloorInt64(b.Y));
    const int64_t c1 = std::min(x1, CeilInt64(b.X + b.W)), r1 = std::min(y1, CeilInt64(b.Y + b.H));
    const auto [cells, cols] = inkCells(*a, g, T, inverse, c0, r0, c1, r1, gx, gy, gw, gh);
    const RGBA glyphColor = Premul(g.Color, 1);
    const float contrast = g.Thin ? 0.5f : 0.0f;
    for (int64_t y = r0; y < r1; y++) {
      uint8_t* rowp = row(y);
      for (int64_t x = c0; x < c1; x++) {
        if (cells && !cells[cols * ((y - r0) / 16) + (x - c0) / 16]) {
          // Stops on the cell's last pixel because x++ then enters the next cell: with c0 = 0, x =
          // 16 jumps to 31 and goes on at 32.
          x = c0 + ((x - c0) / 16 + 1) * 16 - 1;
          continue;
        }
        const float cx = x + 0.5f, cy = y + 0.5f;
        const scene::PointF uv = inverse.Point(cx, cy);
        const float lu = uv.X - gx, lv = uv.Y - gy;
        // Not usable for the box filter, which can reach a third column: lu = 5.5 with a width of
        // 1.1 touches columns 4 to 6, but atlasEmpty looks only at 5 and 6.
        if (!areaMode && atlasEmpty(*a, g.U, g.V, g.UW, g.VH, lu, lv)) continue;
        float c = clipCoverage(x, y);
        if (!areaMode && c > 0) c *= transformedCoverage(box, T, inverse, cx, cy);
        if (!(c > 0)) continue;
        atlasValue sm = areaMode ? atlasArea(*a, g.U, g.V, g.UW, g.VH, lu, lv, ia, id)
                                 : atlasSample(*a, g.U, g.V, g.UW, g.VH, lu, lv);
        // The gradient is read at uv, not at lu and lv, so glyphs under the same transform share
        // one gradient instead of each starting anew.
        const RGBA col = painted ? pt.at(uv.X, uv.Y) : glyphColor;
        uint8_t* p = rowp + 4 * x;
        // Coloured glyphs keep their own colours: only the alpha of g.Color applies, and text
        // contrast is left out.
        if (g.Colored) {
          const float al = g.Color.A / 255.0f;
          blend(p, c, sm[0] * al, sm[1] * al, sm[2] * al, sm[3] * al);
          continue;
        }
        float boost = tp.Contrast;
        float s0 = sm[0];
        // One coverage for the whole pixel replaces the three per-channel ones, so transformed
        // text gets no colour fringes.
        if (g.Subpixel) {
          s0 = (sm[0] + sm[1] + sm[2]) / 3;
          boost = tp.SubpixelContrast;
        }
        std::array<float, 3> st{0, 0, 0};
        // TextCoverage gets the colour with alpha divided out; at zero alpha it stays black, which
        // avoids dividing by 0.
        if (col[3] > 0) st = {col[0] / col[3], col[1] / col[3], col[2] / col[3]};
        const float cov = scene::TextCoverage(s0, boost, contrast, st, tp.GammaRatios);
        blend(p, cov * c, col);
      }
    }
  }
}

}  // namespace vesk::raster
