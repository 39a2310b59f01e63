// Effect ops drawn through their CPU implementation: the colour of every
// covered pixel comes from EffectPixels::Color.
#include <algorithm>
#include <cmath>

#include "framework/internal/raster/band.h"
#include "framework/internal/scene/rounding.h"

namespace vesk::raster {

using scene::internal::CeilInt64;
using scene::internal::FloorInt64;
using scene::internal::SaturateInt64;

namespace {

// An opaque colour at full coverage replaces the pixel; anything else blends.
inline void Write(uint8_t* p, float a, const std::array<float, 4>& c) {
  // Colours come as red, green, blue, alpha, while the target stores blue first, hence the swapped
  // indices.
  if (a >= 1 && c[3] >= 1) {
    p[0] = q(c[2]);
    p[1] = q(c[1]);
    p[2] = q(c[0]);
    p[3] = 255;
    return;
  }
  blend(p, a, c[0], c[1], c[2], c[3]);
}

std::array<float, 3> Straight(const std::array<float, 4>& c) {
  // Undoes premultiplied alpha: {0.25, 0, 0, 0.5} gives {0.5, 0, 0}. The negated test also catches
  // NaN, so nothing is divided by zero or NaN.
  if (!(c[3] > 0)) return {0, 0, 0};
  return {c[0] / c[3], c[1] / c[3], c[2] / c[3]};
}

}  // namespace

void renderer::effect(const scene::Op& op, scene::EffectPixels* hook,
                      const scene::BackdropImage* backdrop) {
  const scene::Rect& r = op.Rect;
  // Written as negations so that a NaN width or height is turned away too.
  if (!(r.W > 0) || !(r.H > 0) || !hook) return;
  // An opacity of 0 stands for unset and means full, so it cannot be used to hide an effect.
  const float opacity = op.Opacity == 0 ? 1 : op.Opacity;
  const shape sh = newShape(r, SignedRadii(r, op.Radii, op.Continuous));
  // Rounds outward to include partly covered pixels, then limits the range to the renderer's own:
  // X = 5.2 and W = 4.5 give columns 5 to 9.
  const int64_t xs = std::max(FloorInt64(r.X), x0), xe = std::min(CeilInt64(r.X + r.W), x1);
  const int64_t ys = std::max(FloorInt64(r.Y), y0), ye = std::min(CeilInt64(r.Y + r.H), y1);
  for (int64_t y = ys; y < ye; y++) {
    const auto clip_span = clipSolid(y);
    const int64_t c0 = clip_span.first, c1 = clip_span.second;
    const auto solid_span = sh.solidSpan(static_cast<float>(y), static_cast<float>(y + 1));
    const int64_t s0 = solid_span.first, s1 = solid_span.second;
    uint8_t* rowp = row(y);
    const float cy = y + 0.5f;
    // Inside the solid span coverage() is exactly 1, round shape or not, and
    // inside the clip's solid span the clip leaves it alone: there the
    // coverage is the opacity, with no test per pixel.
    const int64_t m0 = std::clamp<int64_t>(std::max(s0, c0), xs, std::max(xs, xe));
    // The clamps keep xs <= m0 <= m1, so the three loops below visit each column once. With an
    // empty solid span {0, 0}, m1 falls back to m0 and edge() handles the whole row.
    const int64_t m1 = std::clamp<int64_t>(std::min(s1, c1), m0, std::max(m0, xe));
    auto edge = [&](int64_t x) {
      const float cx = x + 0.5f;
      float a = (x >= s0 && x < s1) ? opacity : sh.coverage(cx, cy) * opacity;
      if (x < c0 || x >= c1) a *= clipCoverage(x, y);
      if (a > 0) Write(rowp + 4 * x, a, hook->Color(backdrop, cx, cy));
    };
    for (int64_t x = xs; x < m0; x++) edge(x);
    if (opacity > 0) {
      for (int64_t x = m0; x < m1; x++) {
        const float cx = x + 0.5f;
        Write(rowp + 4 * x, opacity, hook->Color(backdrop, cx, cy));
      }
    }
    for (int64_t x = m1; x < xe; x++) edge(x);
  }
}

void renderer::maskedEffect(const scene::Op& op, const scene::EffectOp& e,
                            scene::EffectPixels* hook) {
  const scene::Atlas* atlas = s->MaskAtlas.get();
  // The masks are read as one coverage byte per pixel, so an atlas of another depth cannot be
  // used.
  if (!atlas || !hook || atlas->BPP() != 1) return;
  const float opacity = op.Opacity == 0 ? 1 : op.Opacity;
  const int64_t gs = e.Glyphs[0], ge = e.Glyphs[1];
  if (gs < 0 || ge < gs || ge > static_cast<int64_t>(s->Glyphs.size())) return;
  const uint8_t* pix = atlas->Pix().data();
  const int64_t aw = atlas->W();
  const scene::TextParams& tp = s->Text;
  for (int64_t gi = gs; gi < ge; gi++) {
    const scene::Glyph& g = s->Glyphs[static_cast<size_t>(gi)];
    if (g.Colored || g.Subpixel) continue;
    // The sum is made in 64 bits. A glyph whose cell runs past the atlas is dropped here because
    // the read from |pix| below has no bounds check.
    if (static_cast<int64_t>(g.U) + g.UW > aw || static_cast<int64_t>(g.V) + g.VH > atlas->H()) continue;
    if (std::isnan(g.X) || std::isnan(g.Y)) continue;  // No place; see glyphs().
    const float k0 = g.Thin ? 0.5f : 0.0f;
    // Whole-pixel positions let one mask byte serve one target pixel. Halves round away from zero:
    // 10.5 becomes 11 and -10.5 becomes -11.
    const float gxf = std::round(g.X), gyf = std::round(g.Y);
    const int64_t gx = SaturateInt64(gxf), gy = SaturateInt64(gyf);
    const Affine T = op.Transform.Mul(g.Transform);
    auto put = [&](uint8_t* p, float m, float cov, const std::array<float, 4>& c) {
      // The text adjustment takes the straight colour and the bare mask value. Clip and opacity
      // are multiplied in afterwards, so they do not shift the contrast, and blend() gets the
      // premultiplied colour.
      const float t = scene::TextCoverage(m, tp.Contrast, k0, Straight(c), tp.GammaRatios);
      blend(p, t * cov, c[0], c[1], c[2], c[3]);
    };
    if (T.Set) {
      const auto inv = T.Inverse();
      // Without an inverse, no target pixel can be traced back to a place in the glyph.
      if (!inv) continue;
      const shape box = newShape({gxf, gyf, static_cast<float>(g.UW), static_cast<float>(g.VH)}, {});
      const scene::Rect b = T.Bounds(box.r);
      const int64_t c0 = std::max(x0, FloorInt64(b.X)), c1 = std::min(x1, CeilInt64(b.X + b.W));
      const int64_t r0 = std::max(y0, FloorInt64(b.Y)), r1 = std::min(y1, CeilInt64(b.Y + b.H));
      for (int64_t y = r0; y < r1; y++) {
        for (int64_t x = c0; x < c1; x++) {
          const float cx = x + 0.5f, cy = y + 0.5f;
          const float cov = transformedCoverage(box, T, *inv, cx, cy) * clipCoverage(x, y) * opacity;
          if (!(cov > 0)) continue;
          // Takes the pixel centre back to the space before the transform. The mask is sampled
          // there relative to the glyph's corner, and the effect is asked for its colour at that
          // same point, so its pattern moves with the glyph.
          const scene::PointF l = inv->Point(cx, cy);
          const float m = atlasSample(*atlas, g.U, g.V, g.UW, g.VH, l.X - gxf, l.Y - gyf)[0];
          put(px(x, y), m, cov, hook->Color(nullptr, l.X, l.Y));
        }
      }
      continue;
    }
    const int64_t c0 = std::max(gx, x0), c1 = std::min(gx + g.UW, x1);
    const int64_t r0 = std::max(gy, y0), r1 = std::min(gy + g.VH, y1);
    for (int64_t y = r0; y < r1; y++) {
      const auto [cs0, cs1] = clipSolid(y);
      for (int64_t x = c0; x < c1; x++) {
        // For a cell at U = 8, V = 4 drawn at 11, 2, pixel 12, 3 reads atlas row 5, column 9.
        const uint8_t byte = pix[(g.V + y - gy) * aw + g.U + x - gx];
        // Empty mask bytes leave before the clip and the effect's colour are worked out.
        if (byte == 0) continue;
        // Within the clip's solid columns its coverage is 1, so only the opacity remains.
        const float cov = (x >= cs0 && x < cs1) ? opacity : clipCoverage(x, y) * opacity;
        if (!(cov > 0)) continue;
        put(px(x, y), byte / 255.0f, cov, hook->Color(nullptr, x + 0.5f, y + 0.5f));
      }
    }
  }
}

}  // namespace vesk::raster
