// Raster scales under transforms: glyphs and layers are rasterised at the
// on-screen stretch of their transform, exactly once it rests and in eight
// steps per octave while it changes, so an animation does not fill the atlas
// with a new size every frame. A repaint is asked for so the exact scale
// arrives as soon as the motion stops.
#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/internal/text/system.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

// Returns the largest singular value of the transform's linear part, the greatest stretch in any
// direction. With A = 3 and D = 2, s is 13 and det is 6, so the root of 169 - 144 is 5 and the
// result is the root of 9, which is 3. Unusable results fall back to 1.
float transformScale(const scene::Affine& t, float x, float y) {
  if (!t.Set) return 1;
  double a = t.A, b = t.B, c = t.C, d = t.D;
  // Under perspective the stretch varies from point to point, so the matrix is replaced by its
  // derivative at (x, y).
  if (t.G != 0 || t.H != 0) {
    const float w = t.G * x + t.H * y + (t.Behind ? -1.0f : 1.0f);
    if (w <= 1e-6f) return 1;
    const double u = (double{t.A} * x + double{t.C} * y + t.X) / w;
    const double v = (double{t.B} * x + double{t.D} * y + t.Y) / w;
    a = (t.A - t.G * u) / w;
    b = (t.B - t.G * v) / w;
    c = (t.C - t.H * u) / w;
    d = (t.D - t.H * v) / w;
  }
  const double s = a * a + b * b + c * c + d * d;
  const double det = a * d - b * c;
  const double sigma = std::sqrt(0.5 * (s + std::sqrt(std::max(s * s - 4 * det * det, 0.0))));
  const float r = static_cast<float>(sigma);
  if (!std::isfinite(r) || !(r > 0)) return 1;
  return r;
}

// Rounds up to the next eighth of an octave, so 1.5 becomes about 1.542. The 0.05 keeps a scale
// that is already on a step from being pushed to the next by rounding error: 2 stays 2.
float scaleBucket(float s) {
  return static_cast<float>(std::exp2(std::ceil(8 * std::log2(static_cast<double>(s)) - 0.05) / 8));
}

// The tolerance is 0.05 / 8 of an octave, about 0.4%, the same slack scaleBucket allows.
bool unscaled(float s) { return std::fabs(std::log2(static_cast<double>(s))) < 0.00625; }

scaleWatches* Painter::watchesOf(nodeID nid) {
  nodeExt& X = e->x(nid);
  if (!X.scales) {
    X.scales = std::make_shared<scaleWatches>();
    X.scales->text.rest = true;
    X.scales->text.calm = true;
    // A node painted before it had watches was drawn at scale 1. Recording that makes its first
    // stretch count as a change; for a node not yet painted, last stays 0 and the first scale is
    // taken as settled.
    if (e->nodes[nid].painted) {
      X.scales->text.last = 1;
      X.scales->layer.last = 1;
    }
  }
  return X.scales.get();
}

// Returns whether the scale rests and the factor to rasterise at. Going from 1 to 1.5, the first
// paint uses the bucket 1.542 and marks the node; the next finds last equal to 1.5 and uses it
// exactly.
std::pair<bool, float> Painter::rasterScale(nodeID nid, uint32_t bits, scaleWatch* W,
                                            float wanted, float limit, std::array<float, 2> pos) {
  float g = std::max(wanted, 0.125f);
  const float l = std::min(std::max(limit, 1.0f), 8.0f);
  bool settled = false;
  if (W) {
    bool updated = false;
    // The history shifts once per paint. Further calls in the same paint must compare with the
    // previous paint, not with each other.
    if (W->paint != e->paints) {
      if (W->paint != 0) {
        W->last = W->k;
        W->lastAt = W->at;
      }
      W->paint = e->paints;
      W->k = g;
      W->at = pos;
      updated = true;
    }
    settled = W->last == 0 || g == W->last;
    if (!settled && updated && !unscaled(g) && scaleBucket(g) != g && !copying) {
      e->mark(nid, bits);
    }
  }
  if (!settled) g = scaleBucket(g);
  if (unscaled(g)) return {settled, 1};
  // A scale cut down by the limit is not reported as settled, since the raster then differs from
  // the size on screen.
  return {settled && l >= g, std::min(g, l)};
}

glyphSpace Painter::glyphSpaceOf(const text::Layout* l, float x, float y) {
  if (xf.Set && l) {
    const float size = l->Params.Style.Size > 0 ? l->Params.Style.Size : 14;
    return glyphSpaceAt(x + l->Width / 2, y + l->Height / 2, size);
  }
  glyphSpace g;
  g.scale = scale;
  return g;
}

glyphSpace Painter::glyphSpaceAt(float cx, float cy, float size) {
  glyphSpace g;
  g.scale = scale;
  if (!xf.Set) return g;
  const scene::Affine& T = xf;
  float k = transformScale(T, cx * scale, cy * scale);
  if (stretch > 1) k /= stretch;
  nodeExt* X = id ? e->ext[id].get() : nullptr;
  if (unscaled(k) && (id == 0 || !X || !X->scales)) return g;
  scaleWatches* W = (id == 0 || copying) ? nullptr : watchesOf(id);
  // Must be read before rasterScale, which sets W->text.paint to the current paint.
  const bool fresh = W && W->text.paint != e->paints;
  // Caps the rasterised size at 512 pixels: at 128 pixels the factor may reach 4.
  const float limit = size * scale > 0 ? 512 / (size * scale) : 8;
  auto [settled, f] = rasterScale(id, kDirtyPaint, W ? &W->text : nullptr, k, limit, {0, 0});
  if (f != 1) {
    g.scale = scale * f;
    g.factor = f;
  }
  if (W) {
    if (fresh) {
      // Calm means the previous paint was at rest and left no baseline still moving. A settled
      // paint that is not yet calm asks for another below, so the exact placement arrives one
      // paint later.
      W->text.calm = W->text.rest && !W->text.unsettled;
      W->text.rest = settled;
      W->text.unsettled = false;
      W->text.calls = 0;
    }
  }
  const bool calm = W ? W->text.calm : true;
  if (W && settled && !calm) e->mark(id, kDirtyPaint);
  const bool axis = T.B == 0 && T.C == 0 && T.G == 0 && T.H == 0 && T.D != 0;
  if (settled && calm && f != 1 && T.A == f && T.D == f) {
    if (axis) {
      g.direct = true;
      g.offX = T.X;
      g.offY = T.Y;
    }
  } else if (axis && !(T.D == f && calm)) {
    g.baseScale = T.D / f;
    g.baseOff = T.Y;
    g.watches = W;
    g.moving = !settled;
  }
  if (W) {
    // Texts are told apart by their order within the node's paint, so a slot keeps its baseline
    // offset only while that order holds. NaN marks a slot with no offset to continue from.
    g.slot = W->text.calls++;
    auto& offs = W->text.offs;
    if (static_cast<int64_t>(offs.size()) == g.slot) offs.push_back(std::numeric_limits<float>::quiet_NaN());
    if (g.baseScale == 0 && g.slot < static_cast<int64_t>(offs.size())) {
      offs[g.slot] = std::numeric_limits<float>::quiet_NaN();
    }
  }
  return g;
}

void glyphSpace::settle(text::System& sys, float y) {
  if (baseScale == 0) return;
  const float dev = y * baseScale + baseOff;
  const float snap = sys.Baseline(dev) - dev;
  float corrected;
  if (watches) {
    const float target = moving ? 0 : snap;
    auto& offs = watches->text.offs;
    float prev = snap;
    if (slot >= 0 && slot < static_cast<int64_t>(offs.size()) && !std::isnan(offs[slot])) {
      prev = offs[slot];
    }
    // The baseline moves at most 0.2 pixels per paint, so it does not jump when motion starts or
    // stops. From 0 towards a snap of 0.5 it goes 0.2, 0.4, 0.5, and unsettled keeps the repaints
    // coming until it arrives.
    const float b = prev + std::clamp(target - prev, -0.2f, 0.2f);
    if (slot >= 0 && slot < static_cast<int64_t>(offs.size())) offs[slot] = b;
    if (b != target) watches->text.unsettled = true;
    corrected = dev + b;
  } else {
    corrected = dev + snap;
  }
  baseShift = corrected - (sys.Baseline(y) * baseScale + baseOff);
}

void glyphSpace::op(Painter& p, int32_t first, int32_t end) const {
  scene::Op o;
  o.Kind = scene::kOpGlyphs;
  o.Start = first;
  o.End = end;
  if (!direct) {
    scene::Affine t = p.xf;
    // The glyphs were rasterised larger by factor, so the transform shrinks them by the same
    // amount first. The baseline shift is applied last, in device pixels.
    if (factor != 1 && t.Set) t = t.Mul(scene::Affine::Scale(1 / factor, 1 / factor));
    if (baseShift != 0) t = scene::Affine::Translation(0, baseShift).Mul(t);
    o.Transform = t;
  }
  // The transform is final and the glyph colours carry the opacity: append
  // without composing either again.
  p.s->Ops.push_back(o);
}

std::pair<bool, float> Painter::layerScale(nodeID nid, float x, float y, float w, float h,
                                           float side) {
  if (!xf.Set) return {false, 1};
  const scene::Affine& T = xf;
  float k = transformScale(T, (x + w / 2) * scale, (y + h / 2) * scale);
  if (stretch > 1) k /= stretch;
  nodeExt* X = e->ext[nid].get();
  if (unscaled(k) && (!X || !X->scales)) return {false, 1};
  scaleWatches* W = copying ? nullptr : watchesOf(nid);
  const float limit = side > 0 ? 4096 / side : 8;
  const std::array<float, 2> pos{T.X / scale, T.Y / scale};
  const bool fresh = W && W->layer.paint != e->paints;
  auto [settled, f] = rasterScale(nid, kDirtyRepaint, W ? &W->layer : nullptr, k, limit, pos);
  if (f == 1) return {false, 1};
  // A layer must rest in position as well as in scale to count as still. One that only moved is
  // marked for another paint, so its final place can be confirmed.
  const bool still = settled && W && (W->layer.last == 0 || W->layer.lastAt == pos);
  if (settled && !still && fresh && W) e->mark(nid, kDirtyRepaint);
  return {still, f};
}

void Painter::scaledLayerOp(bool snapIt, float f, scene::Op op) {
  const scene::Affine& T = xf;
  // When the transform is just a scale by f, the layer already has its on-screen size. Its corner
  // is rounded to whole pixels and it is drawn without a transform, which avoids resampling.
  if (snapIt && !T.HasPerspective() && std::fabs(T.A - f) < f * 1e-4f &&
      std::fabs(T.D - f) < f * 1e-4f && std::fabs(T.B) < f * 1e-4f && std::fabs(T.C) < f * 1e-4f) {
    const scene::PointF p = T.Point(op.Rect.X / f, op.Rect.Y / f);
    op.Rect.X = std::floor(p.X + 0.5f);
    op.Rect.Y = std::floor(p.Y + 0.5f);
    const scene::Affine keep = xf;
    // Cleared so that add does not apply the transform a second time to a rectangle already in
    // device pixels.
    xf = {};
    add(op);
    xf = keep;
    return;
  }
  op.Transform = 1 / f == 1 ? scene::Affine{} : scene::Affine::Scale(1 / f, 1 / f);
  add(op);
}

}  // namespace vesk::ui
