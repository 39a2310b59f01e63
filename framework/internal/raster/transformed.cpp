// Ops under a transform (rotation, skew, perspective), drawn by inverse mapping:
// every device pixel centre of the op's device bounds is mapped back into local
// space, where the shape is tested by its signed distance and the paint, shadow,
// image or effect colour is evaluated.
#include <algorithm>
#include <bit>
#include <cmath>

#include "framework/internal/raster/band.h"
#include "framework/internal/raster/erf.h"
#include "framework/internal/scene/rounding.h"

namespace vesk::raster {

using scene::internal::CeilInt64;
using scene::internal::FloorInt64;
using internal::Erf;
using scene::internal::SaturateInt64;

namespace {

// The bilinear fast path of an axis-aligned transformed image.
struct linearImage {
  bool ok = false;
  const uint8_t* pix = nullptr;
  int64_t width = 0;
  // Inclusive first and last texel of the source rectangle, clamped to the image.
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float opacity = 1;

  // Draws one pixel from the four texels around local point (u, v). Returns false with p untouched
  // when that block leaves the bounds; the caller must then take the general path. sx and sy are
  // source pixels per local unit.
  bool blend(uint8_t* p, const scene::Op& op, float u, float v, float sx, float sy) const {
    // Texel centres sit at half coordinates: source x 3.75 gives fx 3.25, which mixes columns 3
    // and 4 by 0.75 and 0.25.
    const float fx = (u - op.Rect.X) * sx + op.Src.X - 0.5f;
    const float fy = (v - op.Rect.Y) * sy + op.Src.Y - 0.5f;
    const float bx = std::floor(fx), by = std::floor(fy);
    // The strict upper test leaves room for the neighbours at ix + 1 and iy + 1. Written negated,
    // it also turns NaN away before the integer casts.
    if (!(bx >= static_cast<float>(x0) && bx < static_cast<float>(x1) &&
          by >= static_cast<float>(y0) && by < static_cast<float>(y1))) {
      return false;
    }
    const int64_t ix = static_cast<int64_t>(bx), iy = static_cast<int64_t>(by);
    const float tx = fx - bx, ty = fy - by;
    const uint8_t* a = pix + 4 * (iy * width + ix);
    const uint8_t* c = a + 4 * width;
    float val[4];
    for (int k = 0; k < 4; k++) {
      const float top = a[k] * (1 - tx) + a[4 + k] * tx;
      const float bottom = c[k] * (1 - tx) + c[4 + k] * tx;
      val[k] = (bottom * ty + top * (1 - ty)) / 255.0f;
    }
    raster::blend(p, opacity, val[0], val[1], val[2], val[3]);
    return true;
  }
};

// Leaves ok false for rotated or skewed mappings, for pixelated, grayscale or coloured ops, and
// for pixel buffers shorter than the image size needs. pix borrows the image's buffer, which must
// stay in place while the result is in use.
linearImage newLinearImage(const scene::Op& op, const Affine& inverse) {
  linearImage li;
  if (inverse.B != 0 || inverse.C != 0) return li;
  if (op.Pixelated || op.Grayscale || !(op.Color == scene::Color{})) return li;
  const scene::Image& img = *op.Image;
  const int64_t W = img.W, H = img.H;
  if (W <= 0 || H <= 0 || static_cast<int64_t>(img.Pix.size()) < 4 * W * H) return li;
  if (img.Surface && img.Surface->Format == 0 && !img.Surface->Planes[1].Pix.empty()) return li;
  // A negative Src size mirrors the image: the bounds start at the smaller edge, while the
  // caller's sx and sy carry the sign.
  const float sx = op.Src.W < 0 ? op.Src.X + op.Src.W : op.Src.X;
  const float sy = op.Src.H < 0 ? op.Src.Y + op.Src.H : op.Src.Y;
  li.x0 = std::clamp<int64_t>(SaturateInt64(sx), 0, W - 1);
  li.y0 = std::clamp<int64_t>(SaturateInt64(sy), 0, H - 1);
  // Src.X 2 with width 4 covers texels 2 to 5, so x1 = ceil(6) - 1 = 5, given a wide enough image.
  li.x1 = std::clamp<int64_t>(CeilInt64(sx + std::fabs(op.Src.W)) - 1, 0, W - 1);
  li.y1 = std::clamp<int64_t>(CeilInt64(sy + std::fabs(op.Src.H)) - 1, 0, H - 1);
  if (li.x1 < li.x0 || li.y1 < li.y0) return linearImage{};
  li.opacity = op.Opacity == 0 ? 1 : op.Opacity;
  li.pix = img.Pix.data();
  li.width = W;
  li.ok = true;
  return li;
}

// The analytic blurred rounded rectangle of a transformed shadow, in local
// space, with the four sample rows of the last local row kept. Offsets are
// measured from the rectangle's nearer sides, not from its centre, which for a
// rectangle tens of millions of units across holds no fraction of a unit.
struct shadowRows {
  const scene::Op* op = nullptr;
  const shape* sh = nullptr;
  float sigma = 0, k = 0, radius = 0;
  contCorner corner;
  float row = 0;
  bool valid = false;
  float weights[4]{};
  float in[4]{};  // How far the corners pull each sample row's sides in.

  // Prepares four sample rows for local height v. The vertical blur is a midpoint sum over three
  // sigmas either side, clipped to the rectangle; at() adds the horizontal part with Erf. For Y
  // from 0 to 100, v = 50 and sigma 4, the offsets are -9, -3, 3 and 9. Far outside, start equals
  // end and the weights become 0.
  void setRow(float v) {
    // The Gaussian offsets r at which the rectangle exists run from a to b.
    const float a = v - (op->Rect.Y + op->Rect.H), b = v - op->Rect.Y;
    auto clampTo = [](float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); };
    const float start = clampTo(-3 * sigma, a, b);
    const float end = clampTo(3 * sigma, a, b);
    const float step = 0.25f * (end - start);
    for (int i = 0; i < 4; i++) {
      const float r = (i + 0.5f) * step + start;
      // How deep the sample row lies inside, from the nearer top or bottom.
      const float depth = std::min(r - a, b - r);
      if (sh->continuous) {
        in[i] = corner.inset(depth).first;
      } else {
        const float g = std::min(depth - radius, 0.0f);
        in[i] = g < 0 ? radius - std::sqrt(std::max(0.0f, radius * radius - g * g)) : 0.0f;
      }
      const float gauss =
          static_cast<float>(std::exp(-static_cast<double>(r * r) / (2.0 * sigma * sigma))) /
          (2.5066283f * sigma);
      // The Erf difference in at() reaches 2 well inside the rectangle, hence the factor 0.5.
      weights[i] = gauss * step * 0.5f;
    }
  }

  float at(float u, float v) {
    if (sigma < 0.5f) return sh->coverage(u, v);
    // Comparing bits lets a NaN row match itself. The cache makes at() stateful, so an instance
    // must not be shared between threads; where v changes along a device row, the samples are
    // rebuilt for each pixel.
    if (!valid || std::bit_cast<uint32_t>(v) != std::bit_cast<uint32_t>(row)) {
      setRow(v);
      row = v;
      valid = true;
    }
    const float l = u - op->Rect.X, r = u - (op->Rect.X + op->Rect.W);
    float sum = 0, E = 0;
    for (int i = 0; i < 4; i++) {
      if (i == 0 || in[i] != in[i - 1]) E = Erf((l - in[i]) * k) - Erf((r + in[i]) * k);
      sum += weights[i] * E;
    }
    return sum;
  }
};

shadowRows newShadowRows(const scene::Op& op, const shape& s) {
  shadowRows r;
  r.op = &op;
  r.sh = &s;
  r.sigma = op.Blur * 0.5f;
  // One corner with the largest radius stands for all four, so unequal radii are only approximated
  // in the blur.
  r.radius = std::max({s.radii[0], s.radii[1], s.radii[2], s.radii[3]});
  // Zero blur makes k infinite, but at() returns the sharp coverage for sigma below 0.5 before it
  // uses k.
  r.k = 0.70710677f / r.sigma;
  r.corner = newContCorner(r.radius, r.radius, r.radius, op.Rect.W, op.Rect.H);
  return r;
}

}  // namespace

float transformedCoverage(const shape& s, const Affine& t, const Affine& inverse, float x,
                          float y) {
  if (!inverse.Set) return s.coverage(x, y);
  const scene::PointF p = inverse.Point(x, y);
  if (HasPerspective(t) && PerspectiveW(t, p.X, p.Y) <= 0) return 0;
  const float d = s.signedDistance(p.X, p.Y);
  const scene::PointF a = inverse.VectorAt(x, y, 0.5f, 0.5f);
  const scene::PointF b = inverse.VectorAt(x, y, 0.5f, -0.5f);
  // R is twice the larger local reach of the pixel's half diagonals. A pixel farther than that
  // from the boundary counts as wholly in or out and skips sampling. At a scale of 2, a is (0.25,
  // 0.25) and R is 1.
  const float R = 2 * std::max(std::fabs(a.X) + std::fabs(a.Y), std::fabs(b.X) + std::fabs(b.Y));
  if (-R > d) return 1;
  if (d > R) return 0;
  // Near the boundary 16 points at offsets of -0.375, -0.125, 0.125 and 0.375 are tested; 10 hits
  // give 0.625.
  int count = 0;
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      const scene::PointF q =
          inverse.Point(x + (j + 0.5f) * 0.25f - 0.5f, y + (i + 0.5f) * 0.25f - 0.5f);
      if (s.signedDistance(q.X, q.Y) <= 0) count++;
    }
  }
  return count * 0.0625f;
}

// Precomputes a local rectangle in which coverage is known to be 1, which spares the distance test
// and sampling. The result points at s, so s must outlive it.
transformedCover newTransformedCover(const shape& s, const Affine& t, const Affine& inverse) {
  transformedCover c;
  c.s = &s;
  c.transform = t;
  c.inverse = inverse;
  // Under perspective a pixel's local size varies from place to place, so no single margin would
  // hold.
  if (!inverse.Set || HasPerspective(t) || HasPerspective(inverse)) return c;
  const scene::PointF a = inverse.VectorAt(0, 0, 0.5f, 0.5f);
  const scene::PointF b = inverse.VectorAt(0, 0, 0.5f, -0.5f);
  const float m = std::max(std::fabs(a.X) + std::fabs(a.Y), std::fabs(b.X) + std::fabs(b.Y));
  float r = 0;
  for (int i = 0; i < 4; i++) r = std::max(r, s.continuous ? s.corners[i].e : s.radii[i]);
  // The margin clears the largest corner extent and exceeds transformedCoverage's R of 2 * m. At a
  // scale of 2 with circular radius 8, m is 0.5 and the margin 10, so a 100 x 100 box keeps 80 x
  // 80.
  const float inset = 1 + r + 2 * m;
  const scene::Rect& q = s.r;
  if (q.W - 2 * inset > 0 && q.H - 2 * inset > 0 && std::isfinite(inset)) {
    c.solid = {q.X + inset, q.Y + inset, q.W - 2 * inset, q.H - 2 * inset};
  }
  return c;
}

// (u, v) must be the inverse image of (x, y): the shortcut tests the first, the fallback maps the
// second again.
float transformedCover::at(float x, float y, float u, float v) const {
  if (solid.X < u && u < solid.X + solid.W && solid.Y < v && v < solid.Y + solid.H) return 1;
  return transformedCoverage(*s, transform, inverse, x, y);
}

void renderer::transformed(const scene::Op& op, scene::EffectPixels* hook,
                           const scene::BackdropImage* backdrop) {
  // A transform without an inverse draws nothing.
  const auto invOpt = op.Transform.Inverse();
  if (!invOpt) return;
  const Affine inverse = *invOpt;
  const Affine& T = op.Transform;
  const bool inset = op.Kind == scene::kOpShadow && op.Inset;
  // An inset shadow fills Cast around a hole shaped like Rect, so Cast must have area while Rect
  // may be empty. The negated tests reject NaN too.
  if (inset) {
    if (!(op.Cast.W > 0) || !(op.Cast.H > 0)) return;
  } else if (!(op.Rect.W > 0) || !(op.Rect.H > 0)) {
    return;
  }
  if (op.Kind == scene::kOpImage) {
    if (!op.Image || op.Image->W == 0 || op.Image->H == 0 || !(std::fabs(op.Src.W) > 0) ||
        !(std::fabs(op.Src.H) > 0)) {
      return;
    }
    // Restored by the drawer before the bands started; see image().
    const scene::Image& img = *op.Image;
    if (img.Pix.empty() && !(img.Surface && img.Surface->Format == 0)) return;
  }
  const auto radii = SignedRadii(op.Rect, op.Radii, op.Continuous);
  const shape outer = newShape(op.Rect, radii);
  std::array<float, 4> widths{};
  if (op.BorderColor.A != 0) widths = op.Border;
  const bool bordered = widths[0] > 0 || widths[1] > 0 || widths[2] > 0 || widths[3] > 0;
  shape inner = outer;
  if (bordered) {
    const scene::InnerShape in = scene::InnerRadii(op.Rect, radii, widths);
    inner = newShape(in.Rect, in.Radii);
  }
  const bool innerArea = inner.r.W > 0 && inner.r.H > 0;
  const transformedCover coverOuter = newTransformedCover(outer, T, inverse);
  const transformedCover coverInner = newTransformedCover(inner, T, inverse);
  const bool hasCast = op.Kind == scene::kOpShadow && op.Cast.W > 0 && op.Cast.H > 0;
  // Declared outside the branch because coverCast keeps a pointer to it.
  shape cast;
  transformedCover coverCast;
  if (hasCast) {
    cast = newShape(op.Cast, SignedRadii(op.Cast, op.CastRadii, op.Continuous));
    coverCast = newTransformedCover(cast, T, inverse);
  }
  shadowRows rowsSh;
  if (op.Kind == scene::kOpShadow) rowsSh = newShadowRows(op, outer);
  // A blur that is not positive, NaN too, draws the shadow sharp over its whole
  // rectangle, as the untransformed shadow does.
  const float blur = op.Blur > 0 ? op.Blur : 0.0f;
  const bool sharpShadow = blur < 1;
  const bool persp = HasPerspective(T);
  float sx = 0, sy = 0, ffx = 0, ffy = 0;
  if (op.Kind == scene::kOpImage) {
    sx = op.Src.W / op.Rect.W;
    sy = op.Src.H / op.Rect.H;
    if (!persp) {
      const scene::PointF a = inverse.VectorAt(0, 0, 1, 0), b = inverse.VectorAt(0, 0, 0, 1);
      // Source pixels covered by one device pixel, constant without perspective. An sx of 2 under
      // a scale of 0.5 gives 4.
      ffx = std::fabs(sx) * (std::fabs(a.X) + std::fabs(b.X));
      ffy = std::fabs(sy) * (std::fabs(a.Y) + std::fabs(b.Y));
    }
  }
  const float opacity = op.Opacity == 0 ? 1 : op.Opacity;
  const borderPaint bp = borderPainter(op, s->Stops, opacity);
  const bool fillVisible = bp.body.visible();
  const RGBA shadowColor = Premul(op.Color, opacity);
  scene::Rect local = inset ? op.Cast : op.Rect;
  if (op.Kind == scene::kOpShadow && !inset) {
    // 1.5 * blur is three sigmas, the reach of setRow's window, plus one unit of margin. Blur 8
    // gives 13.
    const float e = 1.5f * blur + 1;
    local = {local.X - e, local.Y - e, local.W + 2 * e, local.H + 2 * e};
  }
  const scene::Affine::Sides db = T.SidesOf(local);
  const int64_t c0 = std::max(x0, FloorInt64(db.L)), c1 = std::min(x1, CeilInt64(db.R));
  const int64_t r0 = std::max(y0, FloorInt64(db.T)), r1 = std::min(y1, CeilInt64(db.B));
  linearImage li;
  if (op.Kind == scene::kOpImage && !persp) li = newLinearImage(op, inverse);
  const RGBA none{0, 0, 0, 0};
  for (int64_t y = r0; y < r1; y++) {
    int64_t s0 = 0, s1 = 0;
    if (li.ok) {
      const auto cs = clipSolid(y);
      // Only the fast path uses this span; otherwise s0 and s1 stay 0 and the column test below
      // never holds.
      s0 = std::clamp(cs.first, c0, c1);
      s1 = std::clamp(cs.second, c0, c1);
    }
    uint8_t* rowp = row(y);
    const float cy = y + 0.5f;
    for (int64_t x = c0; x < c1; x++) {
      const float cx = x + 0.5f;
      uint8_t* p = rowp + 4 * x;
      if (x >= s0 && x < s1) {
        const scene::PointF uv = inverse.Point(cx, cy);
        const scene::Rect& so = coverOuter.solid;
        // Shape and clip both count as full here, so the blend needs opacity alone. When li.blend
        // refuses, nothing was drawn and the general path below takes the pixel.
        if (so.X < uv.X && uv.X < so.X + so.W && so.Y < uv.Y && uv.Y < so.Y + so.H &&
            li.blend(p, op, uv.X, uv.Y, sx, sy)) {
          continue;
        }
      }
      const float c = clipCoverage(x, y);
      if (!(c > 0)) continue;
      const scene::PointF uv = inverse.Point(cx, cy);
      const float u = uv.X, v = uv.Y;
      if (persp && PerspectiveW(T, u, v) <= 0) continue;
      if (op.Kind == scene::kOpShadow) {
        if (inset) {
          // The shadow is what the hole leaves of the cast area: full cast coverage with h = 0.25
          // gives 0.75.
          float a = coverCast.at(cx, cy, u, v);
          if (!(a > 0)) continue;
          if (op.Rect.W > 0 && op.Rect.H > 0) {
            const float h = sharpShadow ? coverOuter.at(cx, cy, u, v) : rowsSh.at(u, v);
            a *= 1 - h;
          }
          blend(p, a * c, shadowColor);
        } else {
          // An outer shadow is cut away under the casting box: pixels the box covers fully are
          // skipped, and its edge pixels get only the remainder.
          const float a = hasCast ? coverCast.at(cx, cy, u, v) : 0.0f;
          if (a >= 1) continue;
          float sv = sharpShadow ? coverOuter.at(cx, cy, u, v) : rowsSh.at(u, v);
          if (hasCast) sv *= 1 - a;
          blend(p, sv * c, shadowColor);
        }
        continue;
      }
      const float z = coverOuter.at(cx, cy, u, v);
      if (!(z > 0)) continue;
      switch (op.Kind) {
        case scene::kOpFill: {
          const RGBA body = fillVisible ? bp.body.at(u, v) : none;
          if (!bordered) {
            blend(p, z * c, body);
            break;
          }
          // Without an inner area all of z is border. z and i are estimated separately, so the max
          // keeps ring from going negative. Dashes thin only the ring; blendFilled still receives
          // the full z.
          const float i = innerArea ? coverInner.at(cx, cy, u, v) : 0.0f;
          float ring = std::max(z - i, 0.0f);
          if (op.Dashed) ring *= dash(op.Rect, u, v, widths);
          const RGBA border = bp.borderAt(u, v, op.BorderColor);
          blendFilled(p, z, ring, c, body, border);
          break;
        }
        case scene::kOpImage: {
          float fx = ffx, fy = ffy;
          if (persp) {
            const scene::PointF a = inverse.VectorAt(cx, cy, 1, 0), b = inverse.VectorAt(cx, cy, 0, 1);
            fx = std::fabs(sx) * (std::fabs(a.X) + std::fabs(b.X));
            fy = std::fabs(sy) * (std::fabs(a.Y) + std::fabs(b.Y));
          }
          const RGBA col = sampleOp(op, (u - op.Rect.X) * sx + op.Src.X,
                                    (v - op.Rect.Y) * sy + op.Src.Y, fx, fy);
          blend(p, opacity * z * c, col);
          break;
        }
        case scene::kOpEffect: {
          if (!hook) break;
          const auto col = hook->Color(backdrop, u, v);
          blend(p, opacity * z * c, col[0], col[1], col[2], col[3]);
          break;
        }
        case scene::kOpHole: {
          // A hole scales all four channels, alpha included: full coverage at opacity 1 clears the
          // pixel, half coverage halves it.
          const float f = 1 - opacity * z * c;
          for (int k = 0; k < 4; k++) p[k] = q(p[k] / 255.0f * f);
          break;
        }
        default:
          break;
      }
    }
  }
}

}  // namespace vesk::raster
