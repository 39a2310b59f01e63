// Analytic box shadows (outer and inset) and holes. A blurred shadow's value at
// a pixel is the rounded box convolved with a Gaussian: exact across x through
// the error function, four midpoint samples across y.
#include <algorithm>
#include <cmath>

#include "framework/internal/raster/band.h"
#include "framework/internal/raster/erf.h"
#include "framework/internal/scene/rounding.h"

namespace vesk::raster {

using scene::internal::CeilInt64;
using scene::internal::FloorInt64;
using internal::Erf;

namespace {

inline float Gaussian(float x, float sigma) {
  return static_cast<float>(std::exp(-static_cast<double>(x * x) / (2.0 * sigma * sigma))) /
         (2.5066283f * sigma);
}

inline float ClampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The blurred rounded box of one shadow. Offsets are measured from the box's
// nearer side rather than from its centre: a box tens of millions of pixels
// across has no fraction of a pixel left that far from its centre.
struct boxProfile {
  float x0, x1, y0, y1;  // The box's sides.
  float J, O, sigma;
  bool cont = false;
  contCorner corner;

  boxProfile(const scene::Rect& r, const shape& sh, bool continuous, float sig) {
    x0 = r.X;
    x1 = r.X + r.W;
    y0 = r.Y;
    y1 = r.Y + r.H;
    J = std::max({sh.radii[0], sh.radii[1], sh.radii[2], sh.radii[3]});
    sigma = sig;
    O = 0.70710677f / sigma;
    cont = continuous && J > 0;
    if (cont) corner = newContCorner(J, J, J, r.W, r.H);
  }

  struct rowSamples {
    float w[4];
    float in[4];  // How far the corners pull each sample's sides in.
    float sum;
    float c;      // The largest of in: how much narrower than the box the row is.
  };

  rowSamples row(float py) const {
    rowSamples s;
    // The Gaussian offsets t at which the box exists run from py - y1 to py - y0.
    const float a = py - y1, b = py - y0;
    const float lower = ClampTo(-3 * sigma, a, b);
    const float upper = ClampTo(3 * sigma, a, b);
    const float step = (upper - lower) / 4;
    s.sum = 0;
    s.c = 0;
    for (int k = 0; k < 4; k++) {
      const float t = lower + step * (k + 0.5f);
      s.w[k] = Gaussian(t, sigma) * step;
      s.sum += s.w[k];
      // How deep the sample row lies inside the box, from its nearer top or bottom.
      const float depth = std::min(t - a, b - t);
      float in = 0;
      if (cont) {
        if (depth < corner.e) in = corner.inset(depth).first;
      } else if (J > 0 && depth < J) {
        const float g = J - depth;
        in = J - std::sqrt(std::max(J * J - g * g, 0.0f));
      }
      s.in[k] = in;
      s.c = std::max(s.c, in);
    }
    return s;
  }

  float at(const rowSamples& s, float px) const {
    const float l = px - x0, r = px - x1;
    float v = 0;
    for (int k = 0; k < 4; k++) v += (Erf((l - s.in[k]) * O) - Erf((r + s.in[k]) * O)) * s.w[k];
    return v / 2;
  }
  // The columns [from, to) of a row where every sample's horizontal factor is
  // 1 within the error function's precision.
  int64_t interiorFrom(const rowSamples& s, float reach) const { return CeilInt64(x0 + s.c + reach - 0.5f); }
  int64_t interiorTo(const rowSamples& s, float reach) const { return FloorInt64(x1 - s.c - reach - 0.5f) + 1; }
};

// The blurred values of columns [a, b) of one row into out (indexed by
// column). S1..S3: sample k has the same half-width as sample k - 1. 32-bit
// columns (targets are far smaller) convert to float in vector registers.
template <bool S1, bool S2, bool S3>
void EvalRow(float* out, int32_t a, int32_t b, const boxProfile::rowSamples& rs, float O, float x0,
             float x1) {
  const float h0 = rs.in[0], h1 = rs.in[1], h2 = rs.in[2], h3 = rs.in[3];
  const float w0 = rs.w[0], w1 = rs.w[1], w2 = rs.w[2], w3 = rs.w[3];
  for (int32_t j = a; j < b; j++) {
    const float l = static_cast<float>(j) + 0.5f - x0, r = static_cast<float>(j) + 0.5f - x1;
    const float e0 = Erf((l - h0) * O) - Erf((r + h0) * O);
    const float e1 = S1 ? e0 : Erf((l - h1) * O) - Erf((r + h1) * O);
    const float e2 = S2 ? e1 : Erf((l - h2) * O) - Erf((r + h2) * O);
    const float e3 = S3 ? e2 : Erf((l - h3) * O) - Erf((r + h3) * O);
    float v = e0 * w0;
    v += e1 * w1;
    v += e2 * w2;
    v += e3 * w3;
    out[j] = v / 2;
  }
}

shape ShapeOf(const scene::Rect& r, const scene::Quad& radii, bool continuous) {
  return newShape(r, SignedRadii(r, radii, continuous));
}

}  // namespace

void renderer::shadow(const scene::Op& op) {
  const float sigma = op.Blur * 0.5f;
  const bool hasCast = op.Cast.W > 0 && op.Cast.H > 0;
  if (!(sigma >= 0.5f) && !hasCast) {
    scene::Op f = op;
    f.Kind = scene::kOpFill;
    f.Border = {};
    f.BorderColor = {};
    f.Paint = scene::kPaintSolid;
    fill(f);
    return;
  }
  const scene::Rect& r = op.Rect;
  const float opacity = op.Opacity == 0 ? 1 : op.Opacity;
  const RGBA color = Premul(op.Color, opacity);
  const shape sh = ShapeOf(r, op.Radii, op.Continuous);
  const shape cast = ShapeOf(op.Cast, op.CastRadii, op.Continuous);
  if (!(sigma >= 0.5f)) {
    const int64_t ys = std::max(y0, FloorInt64(r.Y)), ye = std::min(y1, CeilInt64(r.Y + r.H));
    const int64_t xs = std::max(x0, FloorInt64(r.X)), xe = std::min(x1, CeilInt64(r.X + r.W));
    for (int64_t y = ys; y < ye; y++) {
      for (int64_t x = xs; x < xe; x++) {
        const float cx = x + 0.5f, cy = y + 0.5f;
        const float c = sh.coverage(cx, cy) * (1 - cast.coverage(cx, cy));
        if (c > 0) blend(px(x, y), clipCoverage(x, y) * c, color);
      }
    }
    return;
  }
  const int64_t xs = std::max(x0, FloorInt64(r.X - 3 * sigma));
  const int64_t xe = std::min(x1, CeilInt64(r.X + r.W + 3 * sigma));
  const int64_t ys = std::max(y0, FloorInt64(r.Y - 3 * sigma));
  const int64_t ye = std::min(y1, CeilInt64(r.Y + r.H + 3 * sigma));
  if (xs >= xe || ys >= ye) return;
  const boxProfile bp(r, sh, op.Continuous, sigma);
  if (profile.size() < static_cast<size_t>(xe - xs)) profile.resize(static_cast<size_t>(xe - xs));
  for (int64_t j = xs; j < xe; j++) {
    const float cx = j + 0.5f;
    profile[j - xs] = (Erf((cx - bp.x0) * bp.O) - Erf((cx - bp.x1) * bp.O)) / 2;
  }
  int64_t kx0 = 0, kx1 = 0, ky0 = 0, ky1 = 0;
  if (hasCast) {
    kx0 = FloorInt64(op.Cast.X);
    ky0 = FloorInt64(op.Cast.Y);
    kx1 = CeilInt64(op.Cast.X + op.Cast.W);
    ky1 = CeilInt64(op.Cast.Y + op.Cast.H);
  }
  const float reach = 2.6f / bp.O;
  for (int64_t y = ys; y < ye; y++) {
    const auto rs = bp.row(y + 0.5f);
    if (!(rs.sum > 0.002f)) continue;
    const auto [c0, c1] = clipSolid(y);
    const int64_t m0 = std::max({xs, c0, bp.interiorFrom(rs, reach)});
    const int64_t m1 = std::min({xe, c1, bp.interiorTo(rs, reach)});
    const bool castRow = hasCast && y >= ky0 && y < ky1;
    int64_t k0 = 0, k1 = 0;
    if (castRow) {
      const auto ks = cast.solidSpan(static_cast<float>(y), static_cast<float>(y + 1));
      k0 = ks.first;
      k1 = ks.second;
    }
    uint8_t* rowp = row(y);
    if (m0 < m1) {
      if (castRow) {
        blendSpan(rowp, m0, std::min(m1, kx0), rs.sum, color);
        blendSpan(rowp, std::max(m0, kx1), m1, rs.sum, color);
      } else {
        blendSpan(rowp, m0, m1, rs.sum, color);
      }
    }
    const bool separable = rs.c == 0;
    const float cy = y + 0.5f;
    // The blurred values of the columns drawn one by one, computed in straight
    // loops that vectorise.
    auto eval = [&](int64_t j0, int64_t j1) {
      j0 = std::max(j0, xs);
      j1 = std::min(j1, xe);
      // A caster far past the target puts j0 beyond xe; in 32 bits it would wrap.
      if (j0 >= j1) return;
      float* out = rowBuf.data() - xs;
      if (separable) {
        for (int64_t j = j0; j < j1; j++) out[j] = profile[j - xs] * rs.sum;
        return;
      }
      // Samples of equal half-width give equal error-function terms: those
      // are computed once (the sum is formed exactly as before).
      const int same = (rs.in[1] == rs.in[0]) | (rs.in[2] == rs.in[1]) << 1 | (rs.in[3] == rs.in[2]) << 2;
      const int32_t a = static_cast<int32_t>(j0), b = static_cast<int32_t>(j1);
      switch (same) {
        case 0: EvalRow<false, false, false>(out, a, b, rs, bp.O, bp.x0, bp.x1); break;
        case 1: EvalRow<true, false, false>(out, a, b, rs, bp.O, bp.x0, bp.x1); break;
        case 2: EvalRow<false, true, false>(out, a, b, rs, bp.O, bp.x0, bp.x1); break;
        case 3: EvalRow<true, true, false>(out, a, b, rs, bp.O, bp.x0, bp.x1); break;
        case 4: EvalRow<false, false, true>(out, a, b, rs, bp.O, bp.x0, bp.x1); break;
        case 5: EvalRow<true, false, true>(out, a, b, rs, bp.O, bp.x0, bp.x1); break;
        case 6: EvalRow<false, true, true>(out, a, b, rs, bp.O, bp.x0, bp.x1); break;
        default: EvalRow<true, true, true>(out, a, b, rs, bp.O, bp.x0, bp.x1); break;
      }
    };
    if (rowBuf.size() < static_cast<size_t>(xe - xs)) rowBuf.resize(static_cast<size_t>(xe - xs));
    // Columns under the caster's solid span are never drawn: leave them out.
    auto evalOutsideCaster = [&](int64_t j0, int64_t j1) {
      if (k0 >= k1) {
        eval(j0, j1);
        return;
      }
      eval(j0, std::min(j1, k0));
      eval(std::max(j0, k1), j1);
    };
    if (m0 < m1) {
      evalOutsideCaster(xs, m0);
      evalOutsideCaster(m1, xe);
      if (castRow) evalOutsideCaster(std::max(m0, kx0), std::min(m1, kx1));
    } else {
      evalOutsideCaster(xs, xe);
    }
    for (int64_t j = xs; j < xe; j++) {
      const bool inCast = castRow && j >= kx0 && j < kx1;
      if (j >= m0 && j < m1 && !inCast) {
        j = castRow && j < kx0 ? std::min(m1, kx0) - 1 : m1 - 1;
        continue;
      }
      if (j >= k0 && j < k1) {
        j = k1 - 1;
        continue;
      }
      const float cx = j + 0.5f;
      float b = rowBuf[j - xs];
      if (inCast) b *= 1 - cast.coverage(cx, cy);
      if (!(b > 0.002f)) continue;
      if (j < c0 || j >= c1) b *= clipCoverage(j, y);
      blend(rowp + 4 * j, b, color);
    }
  }
}

void renderer::insetShadow(const scene::Op& op) {
  const scene::Rect& k = op.Cast;
  const int64_t xs = std::max(x0, FloorInt64(k.X)), xe = std::min(x1, CeilInt64(k.X + k.W));
  const int64_t ys = std::max(y0, FloorInt64(k.Y)), ye = std::min(y1, CeilInt64(k.Y + k.H));
  if (xs >= xe || ys >= ye) return;
  const float sigma = op.Blur * 0.5f;
  const float opacity = op.Opacity == 0 ? 1 : op.Opacity;
  const RGBA color = Premul(op.Color, opacity);
  const shape cast = ShapeOf(k, op.CastRadii, op.Continuous);
  const shape holeShape = ShapeOf(op.Rect, op.Radii, op.Continuous);
  const bool noHole = !(op.Rect.W > 0) || !(op.Rect.H > 0);
  if (!(sigma >= 0.5f) || noHole) {
    for (int64_t y = ys; y < ye; y++) {
      std::pair<int64_t, int64_t> h{0, 0};
      if (!noHole) h = holeShape.solidSpan(static_cast<float>(y), static_cast<float>(y + 1));
      for (int64_t x = xs; x < xe; x++) {
        if (x >= h.first && x < h.second) {
          x = h.second - 1;
          continue;
        }
        const float cx = x + 0.5f, cy = y + 0.5f;
        float c = cast.coverage(cx, cy);
        if (!noHole) c *= 1 - holeShape.coverage(cx, cy);
        if (c > 0) blend(px(x, y), clipCoverage(x, y) * c, color);
      }
    }
    return;
  }
  const boxProfile bp(op.Rect, holeShape, op.Continuous, sigma);
  const float reach = 2.6f / bp.O;
  for (int64_t y = ys; y < ye; y++) {
    const auto rs = bp.row(y + 0.5f);
    int64_t i0 = 0, i1 = 0;
    if (1 - rs.sum <= 0.002f) {
      i0 = bp.interiorFrom(rs, reach);
      i1 = bp.interiorTo(rs, reach);
    }
    const auto [c0, c1] = clipSolid(y);
    uint8_t* rowp = row(y);
    const float cy = y + 0.5f;
    for (int64_t x = xs; x < xe; x++) {
      if (x >= i0 && x < i1) {
        x = i1 - 1;
        continue;
      }
      const float cx = x + 0.5f;
      float v = cast.coverage(cx, cy) * (1 - bp.at(rs, cx));
      if (!(v > 0.002f)) continue;
      if (x < c0 || x >= c1) v *= clipCoverage(x, y);
      blend(rowp + 4 * x, v, color);
    }
  }
}

void renderer::hole(const scene::Op& op) {
  const scene::Rect& r = op.Rect;
  if (!(r.W > 0) || !(r.H > 0)) return;
  const float s = op.Opacity == 0 ? 1 : op.Opacity;
  const shape sh = ShapeOf(r, op.Radii, op.Continuous);
  const int64_t ys = std::max(y0, FloorInt64(r.Y)), ye = std::min(y1, CeilInt64(r.Y + r.H));
  const int64_t xs = std::max(x0, FloorInt64(r.X)), xe = std::min(x1, CeilInt64(r.X + r.W));
  for (int64_t y = ys; y < ye; y++) {
    const auto [c0, c1] = clipSolid(y);
    const auto [s0, s1] = sh.solidSpan(static_cast<float>(y), static_cast<float>(y + 1));
    const int64_t m0 = std::max({c0, s0, xs}), m1 = std::min({c1, s1, xe});
    uint8_t* rowp = row(y);
    for (int64_t x = xs; x < xe; x++) {
      uint8_t* p = rowp + 4 * x;
      if (x >= m0 && x < m1) {
        for (int k = 0; k < 4; k++) p[k] = s >= 1 ? 0 : q(p[k] / 255.0f * (1 - s));
        continue;
      }
      float c = clipCoverage(x, y);
      if (!(c > 0)) continue;
      if (x < s0 || x >= s1) c *= sh.coverage(x + 0.5f, y + 0.5f);
      if (c > 0) {
        for (int k = 0; k < 4; k++) p[k] = q(p[k] / 255.0f * (1 - c * s));
      }
    }
  }
}

}  // namespace vesk::raster
