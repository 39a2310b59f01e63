/*
 * Turns push-clip ops into clip shapes that can be compared between frames, and tracks which
 * rounded corners still matter as clips nest. MovedGeometry is the shared base: MovedClipOp,
 * ClipShapeOf, ClipCorners::Push and, for push clips, Reshaped take its answer, so they agree on
 * which transforms fold away. A ClipShape holds a span into the caller's stop list and must not
 * outlive it. ClipCorners::Push reads the clip on top of the stack, so clips have to be pushed
 * from the outermost inwards.
 */
#include "framework/internal/scene/clip.h"

#include <algorithm>
#include <array>

#include "framework/internal/scene/compare.h"

namespace vesk::scene {
using internal::SameFloats;
using internal::SameRect;

namespace {

bool AnyRadius(const Quad& r) { return r[0] != 0 || r[1] != 0 || r[2] != 0 || r[3] != 0; }

// The stop rule of the scene applied to a bare stop list.
std::span<const Stop> StopRange(const Op& op, std::span<const Stop> stops) {
  // The range is half open. Widening to 64 bits keeps s + kMaxStops from overflowing. An empty,
  // reversed or out-of-list range gives no stops rather than a clamped part.
  const int64_t s = op.Stops[0], e = op.Stops[1];
  if (s < 0 || s >= e || e > static_cast<int64_t>(stops.size())) return {};
  return stops.subspan(static_cast<size_t>(s), static_cast<size_t>(std::min(s + kMaxStops, e) - s));
}

}  // namespace

bool ClipShape::Same(const ClipShape& o) const {
  if (!SameRect(Rect, o.Rect) || !SameFloats(Radii, o.Radii) || !Transform.Equal(o.Transform) ||
      Continuous != o.Continuous || Paint != o.Paint || !SameFloats(Gradient, o.Gradient) ||
      Color != o.Color || Color2 != o.Color2 || Mask != o.Mask || !SameRect(MaskSrc, o.MaskSrc) ||
      MaskVersion != o.MaskVersion || Stops.size() != o.Stops.size()) {
    return false;
  }
  for (size_t i = 0; i < Stops.size(); i++) {
    if (Stops[i].Color != o.Stops[i].Color || !(Stops[i].At == o.Stops[i].At)) return false;
  }
  return true;
}

namespace {

// The fields MovedClipOp changes; the rest of the op stays as it is.
struct movedGeometry {
  Rect rect;
  Quad radii;
  Affine transform;
  std::array<float, 4> gradient;
};

// Worked out without copying the op: pushes are made for every clip of every
// frame, and an op is far larger than these fields.
movedGeometry MovedGeometry(const Op& op) {
  const Affine& t = op.Transform;
  movedGeometry m{op.Rect, op.Radii, t, op.Gradient};
  // Folding a scale needs no shear, no perspective and positive factors, since a mirror would also
  // swap corners. A scale of exactly 1 is left to the translation branch below, which folds
  // painted and masked clips too.
  if (t.Set && t.B == 0 && t.C == 0 && t.G == 0 && t.H == 0 && t.A > 0 && t.D > 0 &&
      !(t.A == 1 && t.D == 1)) {
    // Unequal factors would turn a round corner into an ellipse, which one radius per corner
    // cannot hold. Gradients and masks are not rescaled here, so clips with them keep their
    // transform.
    if (!(t.A != t.D && AnyRadius(op.Radii)) && op.Paint == kPaintSolid && !op.Image) {
      m.rect = t.Bounds(op.Rect);
      // A serves both axes: where A and D differ, the radii are all zero. A scale of 2 turns
      // radius 4 into 8.
      for (float& r : m.radii) r *= t.A;
      m.transform = Affine{};
      return m;
    }
  }
  if (t.IsTranslation()) {
    m.rect.X = op.Rect.X + t.X;
    m.rect.Y = op.Rect.Y + t.Y;
    m.transform = Affine{};
    // Measured from the moved rectangle, not taken from t.X and t.Y, so the gradient shifts by the
    // distance the rectangle really moved after float rounding.
    const float dx = m.rect.X - op.Rect.X, dy = m.rect.Y - op.Rect.Y;
    switch (op.Paint) {
      case kPaintLinear:
      case kPaintLinearOklab:
      case kPaintStops:
      case kPaintStopsOklab:
        // These paints hold two points, (0, 1) and (2, 3), and both must move with the clip.
        m.gradient[0] += dx;
        m.gradient[2] += dx;
        m.gradient[1] += dy;
        m.gradient[3] += dy;
        break;
      case kPaintConic:
      case kPaintConicOklab:
      case kPaintRadial:
      case kPaintRadialOklab:
        // Here the first two values are a point; the other two do not depend on position and stay.
        m.gradient[0] += dx;
        m.gradient[1] += dy;
        break;
      default:
        break;
    }
  }
  return m;
}

}  // namespace

Op MovedClipOp(const Op& op) {
  const movedGeometry g = MovedGeometry(op);
  Op m = op;
  m.Rect = g.rect;
  m.Radii = g.radii;
  m.Transform = g.transform;
  m.Gradient = g.gradient;
  return m;
}

ClipShape ClipShapeOf(const Op& op, std::span<const Stop> stops) {
  const movedGeometry m = MovedGeometry(op);
  ClipShape c;
  c.Rect = m.rect;
  c.Radii = m.radii;
  c.Transform = m.transform;
  c.Continuous = op.Continuous;
  // A solid clip leaves the paint fields at their defaults, so two solid clips that differ just in
  // colour still compare as the same shape.
  if (op.Paint != kPaintSolid) {
    c.Paint = op.Paint;
    c.Gradient = m.gradient;
    c.Color = op.Color;
    c.Color2 = op.Color2;
    // Relies on the stop paints being numbered without gaps from kPaintStops to kPaintRadialOklab.
    if (op.Paint >= kPaintStops && op.Paint <= kPaintRadialOklab) c.Stops = StopRange(op, stops);
  }
  if (op.Image) {
    c.Mask = op.Image;
    c.MaskSrc = op.Src;
    // Copied now because the image is shared: after a later version bump the pointer still matches
    // and this number alone shows the change.
    c.MaskVersion = op.Image->Version();
  }
  return c;
}

bool Reshaped(const Scene& s, const Op& op) {
  if (op.Transform.Set && !op.Transform.IsTranslation()) {
    // A clip whose scale folds into its rectangle comes back without a transform and can take the
    // plain path.
    if (op.Kind == kOpPushClip) return MovedGeometry(op).transform.Set;
    return true;
  }
  int64_t start = 0, end = 0;
  if (op.Kind == kOpGlyphs) {
    start = op.Start;
    end = op.End;
  } else if (op.Kind == kOpEffect) {
    const EffectOp* rec = s.EffectOf(op);
    if (rec == nullptr) return false;
    start = rec->Glyphs[0];
    end = rec->Glyphs[1];
  } else {
    return false;
  }
  // An invalid range counts as not reshaped, which also keeps the loop inside the glyph list.
  if (start < 0 || end < start || end > static_cast<int64_t>(s.Glyphs.size())) return false;
  for (int64_t i = start; i < end; i++) {
    const Affine& t = s.Glyphs[static_cast<size_t>(i)].Transform;
    if (t.Set && !t.IsTranslation()) return true;
  }
  return false;
}

bool cornerClip::cuts(const scene::Rect& r) const {
  // Left and top edges of the corner squares, clockwise from the top left. With a 100 wide
  // rectangle and a reach of 11, the right-hand squares start at 89.
  const float sx[4] = {rect.X, rect.X + rect.W - reach[1], rect.X + rect.W - reach[2], rect.X};
  const float sy[4] = {rect.Y, rect.Y, rect.Y + rect.H - reach[2], rect.Y + rect.H - reach[3]};
  for (int i = 0; i < 4; i++) {
    const float p = reach[i];
    if (!(p > 0)) continue;
    // The strict comparisons mean that merely touching a square is not a cut.
    if (r.X < sx[i] + p && r.X + r.W > sx[i] && r.Y < sy[i] + p && r.Y + r.H > sy[i]) return true;
  }
  return false;
}

int64_t ClipCorners::Push(const Op& op) {
  const movedGeometry m = MovedGeometry(op);
  Rect area = m.transform.Bounds(m.rect);
  if (!open.empty()) {
    const Rect& top = open.back().area;
    const float x0 = std::max(area.X, top.X), y0 = std::max(area.Y, top.Y);
    const float x1 = std::min(area.X + area.W, top.X + top.W);
    const float y1 = std::min(area.Y + area.H, top.Y + top.H);
    if (x1 <= x0 || y1 <= y0) {
      // Zero size is kept on the stack, so clips pushed on top of this one come out empty as well.
      area = {x0, y0, 0, 0};
    } else {
      area = {x0, y0, x1 - x0, y1 - y0};
    }
  }
  int64_t found = -1;
  if (area.W > 0 && area.H > 0) {
    // Runs from the top down to find the innermost clip, and before the push, so a clip cannot
    // find itself.
    for (int64_t i = static_cast<int64_t>(open.size()) - 1; i >= 0; i--) {
      if (open[static_cast<size_t>(i)].cuts(area)) {
        found = i;
        break;
      }
    }
  }
  cornerClip c;
  c.area = area;
  // A clip that keeps its transform leaves reach at zero, and cuts then returns false for it.
  if (!m.transform.Set) {
    c.rect = m.rect;
    const Quad fitted = FitRadii(m.rect, m.radii);
    const float k = op.Continuous ? kContinuousReach : 1.0f;
    for (int i = 0; i < 4; i++) {
      if (fitted[i] > 0) c.reach[i] = fitted[i] * k + 1;
    }
  }
  open.push_back(c);
  return found;
}

}  // namespace vesk::scene
