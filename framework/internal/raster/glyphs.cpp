// Pixel-aligned glyph runs from the text atlases, untransformed images, and the
// samplers shared with transformed images and image clip masks.
#include <algorithm>
#include <cmath>

#include "framework/internal/raster/band.h"
#include "framework/internal/scene/rounding.h"

namespace vesk::raster {

using scene::internal::CeilInt64;
using scene::internal::FloorInt64;
using scene::internal::SaturateInt64;

namespace {

// Whether the glyph's texel rectangle lies within the atlas.
bool InAtlas(const scene::Atlas& a, const scene::Glyph& g) {
  return static_cast<int64_t>(g.U) + g.UW <= a.W() && static_cast<int64_t>(g.V) + g.VH <= a.H() &&
         static_cast<int64_t>(a.Pix().size()) >= a.W() * a.H() * a.BPP();
}

// Undoes premultiplication for the coverage functions, which are given the plain colour: {0.25, 0,
// 0, 0.5} becomes {0.5, 0, 0}. The negated test sends alpha 0 and NaN to black instead of dividing
// by them.
std::array<float, 3> Straight(const RGBA& c) {
  if (!(c[3] > 0)) return {0, 0, 0};
  return {c[0] / c[3], c[1] / c[3], c[2] / c[3]};
}

}  // namespace

// Each glyph is snapped to whole pixels, cut to this band and sent down one of four roads: the
// per-pixel loop for coloured, subpixel, painted or small corrected text, maskOpaque, maskAlpha
// with plain coverage, or maskAlpha with a table. A glyph whose atlas is absent, too small or of
// the wrong pixel size is skipped, and the rest of the run goes on.
void renderer::glyphs(const scene::Op& op) {
  const auto list = s->GlyphsOf(op);
  if (list.empty()) return;
  const bool painted = scene::IsGradientPaint(op.Paint);
  painter pt;
  // An opacity of 0 stands for full opacity here, as it does in image().
  if (painted) pt = newPainter(op, s->Stops, op.Opacity == 0 ? 1 : op.Opacity);
  const scene::TextParams tp = s->Text;
  const int64_t n = static_cast<int64_t>(list.size());
  // Corrected coverage for each mask value, shared by successive glyphs with equal colour and
  // Thin. The contrast k1 is not part of the key because subpixel glyphs, which would change it,
  // do not get as far as the table.
  float table[256];
  bool tableBuilt = false;
  scene::Color tableColor{};
  bool tableThin = false;
  for (const scene::Glyph& g : list) {
    const bool colorAtlas = g.Colored || g.Subpixel;
    const scene::Atlas* a = colorAtlas ? s->ColorAtlas.get() : s->MaskAtlas.get();
    if (!a || !InAtlas(*a, g) || a->BPP() != (colorAtlas ? 4 : 1)) continue;
    // A NaN position would saturate to column or row 0; such a glyph has no
    // place, and the damage bounds leave it out as well.
    if (std::isnan(g.X) || std::isnan(g.Y)) continue;
    const int64_t gx = SaturateInt64(std::round(g.X)), gy = SaturateInt64(std::round(g.Y));
    const int64_t c0 = std::max(x0, gx), c1 = std::min(x1, gx + g.UW);
    const int64_t r0 = std::max(y0, gy), r1 = std::min(y1, gy + g.VH);
    if (c0 >= c1 || r0 >= r1) continue;
    const float k1 = g.Subpixel ? tp.SubpixelContrast : tp.Contrast;
    const float k0 = g.Thin ? 0.5f : 0.0f;
    const bool correct = !(k1 == 0 && k0 == 0 && tp.GammaRatios[0] == 0 &&
                           tp.GammaRatios[1] == 0 && tp.GammaRatios[2] == 0 &&
                           tp.GammaRatios[3] == 0);
    const RGBA L0 = Premul(g.Color, 1);
    const int64_t drawn = (c1 - c0) * (r1 - r0);
    const uint8_t* pix = a->Pix().data();
    const int64_t aw = a->W();
    // Building the table costs 255 calls of TextCoverage. In a run under 4 glyphs, a glyph with
    // fewer than 256 pixels to draw is corrected pixel by pixel instead; one of 10 x 12 needs at
    // most 120 calls.
    if (g.Colored || g.Subpixel || painted || (correct && n < 4 && drawn < 256)) {
      for (int64_t y = r0; y < r1; y++) {
        const auto [cs0, cs1] = clipSolid(y);
        for (int64_t x = c0; x < c1; x++) {
          float c = 1;
          if (x < cs0 || x >= cs1) {
            c = clipCoverage(x, y);
            if (!(c > 0)) continue;
          }
          // The texel moves with the pixel: for a glyph at gx = 10 with U = 32, column 12 reads
          // atlas column 34. This also holds when the band has cut off the glyph's left or top
          // part.
          const int64_t idx = (g.V + (y - gy)) * aw + (g.U + (x - gx));
          uint8_t* p = px(x, y);
          const float cx = x + 0.5f, cy = y + 0.5f;
          if (g.Colored) {
            const uint8_t* t = pix + 4 * idx;
            const float al = L0[3];
            blend(p, c, t[0] / 255.0f * al, t[1] / 255.0f * al, t[2] / 255.0f * al,
                  t[3] / 255.0f * al);
          } else if (g.Subpixel) {
            const uint8_t* t = pix + 4 * idx;
            if (t[0] == 0 && t[1] == 0 && t[2] == 0) continue;
            const RGBA L = painted ? pt.at(cx, cy) : L0;
            const auto st = Straight(L);
            std::array<float, 3> cov = {t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f};
            if (correct) cov = scene::SubpixelCoverage(k1, k0, cov, st, tp.GammaRatios);
            // Colour goes in straight here, unlike blend, because each channel has its own
            // coverage; alpha and the clip share one factor.
            blendSubpixel(p, L[3] * c, st[0], st[1], st[2], cov[0], cov[1], cov[2]);
          } else {
            const uint8_t m = pix[idx];
            if (m == 0) continue;
            const RGBA L = painted ? pt.at(cx, cy) : L0;
            float cov = m / 255.0f;
            if (correct) cov = scene::TextCoverage(cov, k1, k0, Straight(L), tp.GammaRatios);
            blend(p, c * cov, L);
          }
        }
      }
      continue;
    }
    if (g.Color.A == 0) continue;
    if (!correct) {
      if (g.Color.A == 255) {
        maskOpaque(*a, gx, gy, c0, r0, c1, r1, g, L0);
      } else {
        maskAlpha(*a, gx, gy, c0, r0, c1, r1, nullptr, g, L0);
      }
      continue;
    }
    if (!tableBuilt || !(tableColor == g.Color) || tableThin != g.Thin) {
      const auto st = Straight(L0);
      table[0] = 0;
      for (int j = 1; j < 256; j++) table[j] = scene::TextCoverage(j / 255.0f, k1, k0, st, tp.GammaRatios);
      tableBuilt = true;
      tableColor = g.Color;
      tableThin = g.Thin;
    }
    maskAlpha(*a, gx, gy, c0, r0, c1, r1, table, g, L0);
  }
}

// Needs a glyph colour with alpha 255 and a rectangle already cut to the band. Mask 255 is stored
// outright, others are mixed in integers: source 200 over 100 with E = 128 gives (200 * 128 + 100
// * 127) / 255, about 150. Pixels outside the clip's solid span go through blend, weighted by the
// clip.
void renderer::maskOpaque(const scene::Atlas& a, int64_t gx, int64_t gy, int64_t c0, int64_t r0,
                          int64_t c1, int64_t r1, const scene::Glyph& g, const RGBA& color) {
  const uint8_t* pix = a.Pix().data();
  const int64_t aw = a.W();
  const uint32_t sb = g.Color.B, sg = g.Color.G, sr = g.Color.R;
  for (int64_t y = r0; y < r1; y++) {
    const auto [cs0, cs1] = clipSolid(y);
    const uint8_t* mrow = pix + (g.V + (y - gy)) * aw + (g.U - gx);
    uint8_t* rowp = row(y);
    for (int64_t x = c0; x < c1; x++) {
      const uint32_t E = mrow[x];
      if (E == 0) continue;
      uint8_t* p = rowp + 4 * x;
      if (x < cs0 || x >= cs1) {
        blend(p, clipCoverage(x, y) * E / 255.0f, color);
        continue;
      }
      if (E == 255) {
        p[0] = static_cast<uint8_t>(sb);
        p[1] = static_cast<uint8_t>(sg);
        p[2] = static_cast<uint8_t>(sr);
        p[3] = 255;
        continue;
      }
      const uint32_t ie = 255 - E;
      p[0] = static_cast<uint8_t>(div255(sb * E + p[0] * ie));
      p[1] = static_cast<uint8_t>(div255(sg * E + p[1] * ie));
      p[2] = static_cast<uint8_t>(div255(sr * E + p[2] * ie));
      p[3] = static_cast<uint8_t>(std::min<uint32_t>(255, E + div255(ie * p[3])));
    }
  }
}

// table maps a mask byte to corrected coverage; null means byte / 255. Clip coverage multiplies
// the result, and color is premultiplied.
void renderer::maskAlpha(const scene::Atlas& a, int64_t gx, int64_t gy, int64_t c0, int64_t r0,
                         int64_t c1, int64_t r1, const float* table, const scene::Glyph& g,
                         const RGBA& color) {
  const uint8_t* pix = a.Pix().data();
  const int64_t aw = a.W();
  for (int64_t y = r0; y < r1; y++) {
    const auto [cs0, cs1] = clipSolid(y);
    const uint8_t* mrow = pix + (g.V + (y - gy)) * aw + (g.U - gx);
    uint8_t* rowp = row(y);
    for (int64_t x = c0; x < c1; x++) {
      const uint8_t u = mrow[x];
      if (u == 0) continue;
      float c = 1;
      if (x < cs0 || x >= cs1) {
        c = clipCoverage(x, y);
        if (!(c > 0)) continue;
      }
      const float v = table ? table[u] : u / 255.0f;
      blend(rowp + 4 * x, c * v, color);
    }
  }
}

// Tries the cheapest road first: imagePixels for whole-pixel copies, then plainBilinear, then
// sampleOp per pixel. The first two return true when the op is done with, even if nothing was
// drawn, and false before touching a pixel.
void renderer::image(const scene::Op& op) {
  if (!op.Image) return;
  scene::Image& img = *op.Image;
  // The form !(W > 0) turns away NaN as well. A negative source size is let through and mirrors
  // the image.
  if (img.W == 0 || img.H == 0 || !(op.Rect.W > 0) || !(op.Rect.H > 0) || op.Src.W == 0 ||
      op.Src.H == 0) {
    return;
  }
  // Dropped pixels were restored by the drawer before the bands started; a band
  // never calls Restore itself, since several bands may draw this op at once.
  if (img.Pix.empty() && !(img.Surface && img.Surface->Format == 0)) return;
  const float s = op.Opacity == 0 ? 1 : op.Opacity;
  if (imagePixels(op, s)) return;
  const shape sh = newShape(op.Rect, SignedRadii(op.Rect, op.Radii, op.Continuous));
  const bool round = sh.round();
  // Source texels per target pixel, negative when mirrored. A 4 texel source over 8 pixels gives
  // 0.5, so the pixel at offset 3 samples at 3.5 * 0.5 = 1.75. The absolute values tell sampleOp
  // how many texels a pixel spans.
  const float sx = op.Src.W / op.Rect.W, sy = op.Src.H / op.Rect.H;
  const float fx = std::fabs(sx), fy = std::fabs(sy);
  const scene::Rect& r = op.Rect;
  const int64_t ys = std::max(y0, FloorInt64(r.Y)), ye = std::min(y1, CeilInt64(r.Y + r.H));
  const int64_t xs = std::max(x0, FloorInt64(r.X)), xe = std::min(x1, CeilInt64(r.X + r.W));
  if (xs >= xe || ys >= ye) return;
  if (plainBilinear(op, sh, s, xs, xe, ys, ye)) return;
  for (int64_t y = ys; y < ye; y++) {
    const float cy = y + 0.5f;
    const auto [c0, c1] = clipSolid(y);
    std::pair<int64_t, int64_t> sp{0, 0};
    if (round) sp = sh.solidSpan(static_cast<float>(y), static_cast<float>(y + 1));
    const float v = (cy - r.Y) * sy + op.Src.Y;
    uint8_t* rowp = row(y);
    for (int64_t x = xs; x < xe; x++) {
      const float cx = x + 0.5f;
      float c = (round && x >= sp.first && x < sp.second) ? s : sh.coverage(cx, cy) * s;
      if (x < c0 || x >= c1) c *= clipCoverage(x, y);
      if (!(c > 0)) continue;
      const RGBA col = sampleOp(op, sx * (cx - r.X) + op.Src.X, v, fx, fy);
      blend(rowp + 4 * x, c, col);
    }
  }
}

// The common case of image(): RGBA pixels, no tint, grayscale or pixelation.
// The texel columns and weights of every drawn column are computed once per op
// instead of once per pixel; the arithmetic is that of sample() and sampleOp().
bool renderer::plainBilinear(const scene::Op& op, const shape& sh, float s, int64_t xs,
                             int64_t xe, int64_t ys, int64_t ye) {
  const scene::Image& img = *op.Image;
  if (op.Pixelated || op.Grayscale || !(op.Color == scene::Color{})) return false;
  if (img.Surface && img.Surface->Format == 0 && !img.Surface->Planes[1].Pix.empty()) return false;
  const int64_t W = img.W, H = img.H;
  if (W <= 0 || H <= 0 || static_cast<int64_t>(img.Pix.size()) < 4 * W * H) return true;
  const scene::Rect& src = op.Src;
  // A mirrored source is turned into a window of positive size: X = 4, W = -4 becomes 0 to 4. The
  // sign lives on in sx.
  const float wx = src.W < 0 ? src.X + src.W : src.X, ww = std::fabs(src.W);
  const float wy = src.H < 0 ? src.Y + src.H : src.Y, wh = std::fabs(src.H);
  // The last texel is ceil(end) - 1: a window from 2 to 6 allows texels 2 to 5. Clamping to the
  // window and not just to the image keeps neighbours outside it from bleeding in at the edges.
  const int64_t minX = std::clamp<int64_t>(SaturateInt64(wx), 0, W - 1);
  const int64_t maxX = std::clamp<int64_t>(CeilInt64(wx + ww) - 1, 0, W - 1);
  const int64_t minY = std::clamp<int64_t>(SaturateInt64(wy), 0, H - 1);
  const int64_t maxY = std::clamp<int64_t>(CeilInt64(wy + wh) - 1, 0, H - 1);
  if (maxX < minX || maxY < minY) return true;  // Samples transparent: nothing drawn.
  const scene::Rect& r = op.Rect;
  const float sx = src.W / r.W, sy = src.H / r.H;
  const int64_t n = xe - xs;
  colScratch.resize(static_cast<size_t>(n));
  // A source rectangle reaching infinity puts samples at no number, whose
  // colour is NaN: sampled one by one they blend to nothing, but the opaque
  // store below would write them as transparent black. Such ops go the
  // per-pixel road.
  bool numbers = true;
  for (int64_t x = xs; x < xe; x++) {
    const float u = sx * (x + 0.5f - r.X) + src.X;
    const float bx = std::floor(u - 0.5f);
    const int64_t ix = SaturateInt64(bx);
    const float f = u - 0.5f - bx;
    numbers = numbers && f == f;
    // Byte offsets of the two texels and the weight of the second one. For u = 1.75, bx is 1 and f
    // is 0.25: a quarter of texel 2 and three quarters of texel 1.
    colScratch[x - xs] = {4 * std::clamp(ix, minX, maxX), 4 * std::clamp(ix + 1, minX, maxX), f};
  }
  for (int64_t y = ys; y < ye && numbers; y++) {
    const float v = (y + 0.5f - r.Y) * sy + src.Y;
    const float f = v - 0.5f - std::floor(v - 0.5f);
    numbers = f == f;
  }
  // Nothing has been written yet, so the caller can still draw the op from the start.
  if (!numbers) return false;
  const uint8_t* pix = img.Pix.data();
  // Bilinear weights of opaque texels may sum to a hair under one; the picture
  // is opaque all the same, and written whole it hides the target exactly.
  const bool opaque = img.Opaque();
  // The horizontal step of the filter depends on the texel row alone: each row
  // is mixed once, into one of two slots, and rows next to each other in the
  // drawing share it. The arithmetic is the same, in the same order.
  mixScratch.resize(static_cast<size_t>(2 * n));
  v4f* slot[2] = {mixScratch.data(), mixScratch.data() + n};
  int64_t tag[2] = {-1, -1};
  // Returns texRow mixed for all columns, from a slot if it is there. Otherwise it overwrites a
  // slot other than the one holding keep, so that mixing rb cannot destroy ra. If rows 1 and 0 sit
  // in slots 0 and 1, asking for 1 and then 2 reuses slot 0 and replaces slot 1.
  auto mixed = [&](int64_t texRow, int64_t keep) -> const v4f* {
    for (int k = 0; k < 2; k++) {
      if (tag[k] == texRow) return slot[k];
    }
    const int k = tag[0] == keep ? 1 : 0;
    const uint8_t* tr = pix + 4 * W * texRow;
    v4f* out = slot[k];
    for (int64_t i = 0; i < n; i++) {
      const colSample& cs = colScratch[static_cast<size_t>(i)];
      out[i] = Load4(tr + cs.b) * cs.f + Load4(tr + cs.a) * (1 - cs.f);
    }
    tag[k] = texRow;
    return out;
  };
  for (int64_t y = ys; y < ye; y++) {
    const float cy = y + 0.5f;
    const auto clip_span = clipSolid(y);
    const int64_t c0 = clip_span.first, c1 = clip_span.second;
    const auto sp = sh.solidSpan(static_cast<float>(y), static_cast<float>(y + 1));
    const float v = (cy - r.Y) * sy + src.Y;
    const float by = std::floor(v - 0.5f);
    const float fy = v - 0.5f - by;
    const int64_t iy = SaturateInt64(by);
    const int64_t ra = std::clamp(iy, minY, maxY), rb = std::clamp(iy + 1, minY, maxY);
    const v4f* mixA = mixed(ra, -1) - xs;
    const v4f* mixB = mixed(rb, ra) - xs;
    uint8_t* rowp = row(y);
    auto put = [&](int64_t x, float c) {
      const v4f col = (mixB[x] * fy + mixA[x] * (1 - fy)) / 255.0f;
      if (c == 1 && (col[3] == 1 || opaque)) {
        // blend with coverage 1 and alpha 1 keeps nothing of the target.
        StoreQ4(rowp + 4 * x, __builtin_shufflevector(col, col, 2, 1, 0, 3));
        return;
      }
      blend(rowp + 4 * x, c, col[0], col[1], col[2], col[3]);
    };
    // Inside the solid span coverage() is exactly 1, round shape or not, and
    // inside the clip's solid span the clip leaves it alone: there the
    // coverage is the opacity, with no test per pixel.
    const int64_t m0 = std::clamp<int64_t>(std::max(sp.first, c0), xs, xe);
    const int64_t m1 = std::clamp<int64_t>(std::min(sp.second, c1), m0, xe);
    auto edge = [&](int64_t x) {
      float c = (x >= sp.first && x < sp.second) ? s : sh.coverage(x + 0.5f, cy) * s;
      if (x < c0 || x >= c1) c *= clipCoverage(x, y);
      if (c > 0) put(x, c);
    };
    for (int64_t x = xs; x < m0; x++) edge(x);
    // put does not test coverage, so an opacity that is not positive is stopped here.
    if (s > 0) {
      for (int64_t x = m0; x < m1; x++) put(x, s);
    }
    for (int64_t x = m1; x < xe; x++) edge(x);
  }
  return true;
}

// Copies texels one to one when source and target have the same size, sit on whole pixels and need
// no rounding, tint or filter. False means nothing was drawn and another road is needed; true
// includes the case where the rectangle misses this band.
bool renderer::imagePixels(const scene::Op& op, float opacity) {
  const scene::Image& img = *op.Image;
  const int64_t W = img.W, H = img.H;
  const scene::Rect& r = op.Rect;
  const scene::Rect& src = op.Src;
  if (img.Surface || op.Grayscale || op.Pixelated || !(op.Color == scene::Color{})) return false;
  if (op.Radii[0] != 0 || op.Radii[1] != 0 || op.Radii[2] != 0 || op.Radii[3] != 0) return false;
  if (src.W != r.W || src.H != r.H || !(src.W > 0) || !(src.H > 0)) return false;
  if (src.X < 0 || src.Y < 0 || src.X + src.W > W || src.Y + src.H > H) return false;
  if (static_cast<int64_t>(img.Pix.size()) < 4 * W * H) return false;
  const float vals[8] = {r.X, r.Y, r.W, r.H, src.X, src.Y, src.X + src.W, src.Y + src.H};
  for (float v : vals) {
    if (!(v > -4194304.0f && v < 4194304.0f) || std::floor(v) != v) return false;
  }
  const int64_t rx = static_cast<int64_t>(r.X), ry = static_cast<int64_t>(r.Y);
  const int64_t rw = static_cast<int64_t>(r.W), rh = static_cast<int64_t>(r.H);
  const int64_t c0 = std::max(x0, rx), r0 = std::max(y0, ry);
  const int64_t c1 = std::min(x1, rx + rw), r1 = std::min(y1, ry + rh);
  if (c1 <= c0 || r1 <= r0) return true;
  // Added to a target position to get the texel: a rectangle at 100 with source X 8 gives dx =
  // -92, and column 105 reads texel 13.
  const int64_t dx = static_cast<int64_t>(src.X) - rx, dy = static_cast<int64_t>(src.Y) - ry;
  for (int64_t y = r0; y < r1; y++) {
    const uint8_t* srow = img.Pix.data() + 4 * (W * (y + dy) + dx);
    uint8_t* drow = row(y);
    const auto [s0, s1] = clipSolid(y);
    for (int64_t x = c0; x < c1; x++) {
      const uint8_t* sp = srow + 4 * x;
      if (sp[3] == 0) continue;
      float c = opacity;
      if (x < s0 || x >= s1) c = clipCoverage(x, y) * opacity;
      if (!(c > 0)) continue;
      uint8_t* p = drow + 4 * x;
      if (sp[3] == 255 && c == 1) {
        p[0] = sp[2];
        p[1] = sp[1];
        p[2] = sp[0];
        p[3] = 255;
        continue;
      }
      blend(p, c, sp[0] / 255.0f, sp[1] / 255.0f, sp[2] / 255.0f, sp[3] / 255.0f);
    }
  }
  return true;
}

RGBA sampleOp(const scene::Op& op, float u, float v, float fx, float fy) {
  if (op.Pixelated) {
    // Pulls the sample towards texel centres, leaving a blend one target pixel wide between
    // texels. Enlarged four times, f is 0.25: at c = 2.7 the fraction 0.2 ends at 0 and gives 2.5,
    // the centre of texel 2. For f >= 1 the coordinate stays as it was.
    auto sharpen = [](float c, float f) {
      const float b = std::floor(c - 0.5f);
      const float fr = c - 0.5f - b;
      // The lower bound avoids a division by zero.
      const float w = std::min(std::max(f, 0.00001f), 1.0f);
      return b + 0.5f + std::clamp((fr - 0.5f) / w + 0.5f, 0.0f, 1.0f);
    };
    u = sharpen(u, fx);
    v = sharpen(v, fy);
  }
  const scene::Rect& s = op.Src;
  const float x = s.W < 0 ? s.X + s.W : s.X, w = std::fabs(s.W);
  const float y = s.H < 0 ? s.Y + s.H : s.Y, h = std::fabs(s.H);
  const scene::Image& img = *op.Image;
  RGBA c;
  if (img.Surface && img.Surface->Format == 0 && !img.Surface->Planes[1].Pix.empty()) {
    c = sampleNV12(img, *img.Surface, u, v, x, y, w, h);
  } else {
    c = sample(img, u, v, x, y, w, h);
  }
  if (op.Grayscale) {
    const float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    c[0] = c[1] = c[2] = l;
  }
  if (!(op.Color == scene::Color{})) {
    // Colour channels take the tint's alpha too, which keeps them premultiplied: pure red at alpha
    // 128 scales red and alpha by about 0.5 and removes green and blue.
    const float a = op.Color.A / 255.0f;
    c[0] *= op.Color.R / 255.0f * a;
    c[1] *= op.Color.G / 255.0f * a;
    c[2] *= op.Color.B / 255.0f * a;
    c[3] *= a;
  }
  return c;
}

// Bilinear filter held to the window x, y, w, h, whose sizes callers have made positive.
// plainBilinear repeats this arithmetic, so a change here has to be made there too, or an op would
// change its look with the road it takes.
RGBA sample(const scene::Image& img, float u, float v, float x, float y, float w, float h) {
  const int64_t W = img.W, H = img.H;
  if (W <= 0 || H <= 0 || static_cast<int64_t>(img.Pix.size()) < 4 * W * H) return {0, 0, 0, 0};
  const int64_t minX = std::clamp<int64_t>(SaturateInt64(x), 0, W - 1);
  const int64_t maxX = std::clamp<int64_t>(CeilInt64(x + w) - 1, 0, W - 1);
  const int64_t minY = std::clamp<int64_t>(SaturateInt64(y), 0, H - 1);
  const int64_t maxY = std::clamp<int64_t>(CeilInt64(y + h) - 1, 0, H - 1);
  // An empty window ends here: x = 3, w = 0 gives minX 3 and maxX 2.
  if (maxX < minX || maxY < minY) return {0, 0, 0, 0};
  const float bx = std::floor(u - 0.5f), by = std::floor(v - 0.5f);
  const float fx = u - 0.5f - bx, fy = v - 0.5f - by;
  const int64_t ix = SaturateInt64(bx), iy = SaturateInt64(by);
  const int64_t xa = std::clamp(ix, minX, maxX), xb = std::clamp(ix + 1, minX, maxX);
  const int64_t ya = std::clamp(iy, minY, maxY), yb = std::clamp(iy + 1, minY, maxY);
  const uint8_t* p = img.Pix.data();
  const uint8_t* t00 = p + 4 * (ya * W + xa);
  const uint8_t* t10 = p + 4 * (ya * W + xb);
  const uint8_t* t01 = p + 4 * (yb * W + xa);
  const uint8_t* t11 = p + 4 * (yb * W + xb);
  RGBA c;
  for (int k = 0; k < 4; k++) {
    c[k] = ((t11[k] * fx + t01[k] * (1 - fx)) * fy + (t10[k] * fx + t00[k] * (1 - fx)) * (1 - fy)) /
           255.0f;
  }
  return c;
}

namespace {

// Filters one channel of a plane: step is the distance between its texels and off its byte within
// them. With stride 16, step 2 and off 1, texel (3, 2) is byte 16 * 2 + 2 * 3 + 1 = 39. Here the
// coordinate is held to the window, and the index to the plane.
float PlaneSample(const std::vector<uint8_t>& b, int64_t stride, int64_t w, int64_t h,
                  int64_t step, int64_t off, float u, float v, float x, float y, float sw,
                  float sh) {
  const float uu = std::min(std::max(u - 0.5f, x), x + sw - 1);
  const float vv = std::min(std::max(v - 0.5f, y), y + sh - 1);
  const float bx = std::floor(uu), by = std::floor(vv);
  const float fx = uu - bx, fy = vv - by;
  const int64_t x0 = SaturateInt64(bx), y0 = SaturateInt64(by);
  auto t = [&](int64_t i, int64_t k) -> float {
    i = std::max<int64_t>(std::min(i, w - 1), 0);
    k = std::max<int64_t>(std::min(k, h - 1), 0);
    const int64_t at = stride * k + step * i + off;
    if (at < 0 || at >= static_cast<int64_t>(b.size())) return 0;
    return b[static_cast<size_t>(at)];
  };
  return (((1 - fx) * t(x0, y0 + 1) + fx * t(x0 + 1, y0 + 1)) * fy +
          ((1 - fx) * t(x0, y0) + fx * t(x0 + 1, y0)) * (1 - fy)) /
           255.0f;
}

}  // namespace

// Luma comes from plane 0 at full size, chroma from byte pairs in plane 1 at half size, so
// coordinates and window are halved for it. Surfaces whose planes are too short give transparent.
RGBA sampleNV12(const scene::Image& img, const scene::Surface& s, float u, float v, float x,
                float y, float w, float h) {
  const int64_t W = img.W, H = img.H;
  if (W <= 0 || H <= 0) return {0, 0, 0, 0};
  const auto& p0 = s.Planes[0];
  const auto& p1 = s.Planes[1];
  // Rounded up, so an odd size keeps its last chroma texel: 5 columns need 3.
  const int64_t cw = (W + 1) / 2, ch = (H + 1) / 2;
  // The last row need not be padded to the stride: 4 x 3 with stride 8 needs 4 + 2 * 8 = 20 bytes.
  if (static_cast<int64_t>(p0.Pix.size()) < W + (H - 1) * p0.Stride ||
      static_cast<int64_t>(p1.Pix.size()) < (ch - 1) * p1.Stride + 2 * cw) {
    return {0, 0, 0, 0};
  }
  const float Y = PlaneSample(p0.Pix, p0.Stride, W, H, 1, 0, u, v, x, y, w, h);
  const float U = PlaneSample(p1.Pix, p1.Stride, cw, ch, 2, 0, u / 2, v / 2, x / 2, y / 2, w / 2, h / 2);
  const float V = PlaneSample(p1.Pix, p1.Stride, cw, ch, 2, 1, u / 2, v / 2, x / 2, y / 2, w / 2, h / 2);
  const auto rgb = s.Matrix.YUVToRGB(Y, U, V);
  return {rgb[0], rgb[1], rgb[2], 1};
}

}  // namespace vesk::raster
