#include "framework/internal/scene/clip.h"

#include <algorithm>

namespace vesk::scene {
namespace {

bool SameRect(const Rect& a, const Rect& b) {
  return a.X == b.X && a.Y == b.Y && a.W == b.W && a.H == b.H;
}

template <size_t N>
bool SameFloats(const std::array<float, N>& a, const std::array<float, N>& b) {
  for (size_t i = 0; i < N; i++) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

bool AnyRadius(const Quad& r) { return r[0] != 0 || r[1] != 0 || r[2] != 0 || r[3] != 0; }

// The stop rule of the scene applied to a bare stop list.
std::span<const Stop> StopRange(const Op& op, std::span<const Stop> stops) {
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

Op MovedClipOp(const Op& op) {
  const Affine& t = op.Transform;
  if (t.Set && t.B == 0 && t.C == 0 && t.G == 0 && t.H == 0 && t.A > 0 && t.D > 0 &&
      !(t.A == 1 && t.D == 1)) {
    if (!(t.A != t.D && AnyRadius(op.Radii)) && op.Paint == kPaintSolid && !op.Image) {
      Op m = op;
      m.Rect = t.Bounds(op.Rect);
      for (float& r : m.Radii) r *= t.A;
      m.Transform = Affine{};
      return m;
    }
  }
  if (t.IsTranslation()) {
    Op m = op;
    m.Rect.X = op.Rect.X + t.X;
    m.Rect.Y = op.Rect.Y + t.Y;
    m.Transform = Affine{};
    const float dx = m.Rect.X - op.Rect.X, dy = m.Rect.Y - op.Rect.Y;
    switch (op.Paint) {
      case kPaintLinear:
      case kPaintLinearOklab:
      case kPaintStops:
      case kPaintStopsOklab:
        m.Gradient[0] += dx;
        m.Gradient[2] += dx;
        m.Gradient[1] += dy;
        m.Gradient[3] += dy;
        break;
      case kPaintConic:
      case kPaintConicOklab:
      case kPaintRadial:
      case kPaintRadialOklab:
        m.Gradient[0] += dx;
        m.Gradient[1] += dy;
        break;
      default:
        break;
    }
    return m;
  }
  return op;
}

ClipShape ClipShapeOf(const Op& op, std::span<const Stop> stops) {
  const Op m = MovedClipOp(op);
  ClipShape c;
  c.Rect = m.Rect;
  c.Radii = m.Radii;
  c.Transform = m.Transform;
  c.Continuous = m.Continuous;
  if (m.Paint != kPaintSolid) {
    c.Paint = m.Paint;
    c.Gradient = m.Gradient;
    c.Color = m.Color;
    c.Color2 = m.Color2;
    if (m.Paint >= kPaintStops && m.Paint <= kPaintRadialOklab) c.Stops = StopRange(m, stops);
  }
  if (m.Image) {
    c.Mask = m.Image;
    c.MaskSrc = m.Src;
    c.MaskVersion = m.Image->Version();
  }
  return c;
}

bool Reshaped(const Scene& s, const Op& op) {
  if (op.Transform.Set && !op.Transform.IsTranslation()) {
    if (op.Kind == kOpPushClip) return MovedClipOp(op).Transform.Set;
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
  if (start < 0 || end < start || end > static_cast<int64_t>(s.Glyphs.size())) return false;
  for (int64_t i = start; i < end; i++) {
    const Affine& t = s.Glyphs[static_cast<size_t>(i)].Transform;
    if (t.Set && !t.IsTranslation()) return true;
  }
  return false;
}

bool cornerClip::cuts(const scene::Rect& r) const {
  const float sx[4] = {rect.X, rect.X + rect.W - reach[1], rect.X + rect.W - reach[2], rect.X};
  const float sy[4] = {rect.Y, rect.Y, rect.Y + rect.H - reach[2], rect.Y + rect.H - reach[3]};
  for (int i = 0; i < 4; i++) {
    const float p = reach[i];
    if (!(p > 0)) continue;
    if (r.X < sx[i] + p && r.X + r.W > sx[i] && r.Y < sy[i] + p && r.Y + r.H > sy[i]) return true;
  }
  return false;
}

int64_t ClipCorners::Push(const Op& op) {
  const Op m = MovedClipOp(op);
  Rect area = m.Transform.Bounds(m.Rect);
  if (!open.empty()) {
    const Rect& top = open.back().area;
    const float x0 = std::max(area.X, top.X), y0 = std::max(area.Y, top.Y);
    const float x1 = std::min(area.X + area.W, top.X + top.W);
    const float y1 = std::min(area.Y + area.H, top.Y + top.H);
    if (x1 <= x0 || y1 <= y0) {
      area = {x0, y0, 0, 0};
    } else {
      area = {x0, y0, x1 - x0, y1 - y0};
    }
  }
  int64_t found = -1;
  if (area.W > 0 && area.H > 0) {
    for (int64_t i = static_cast<int64_t>(open.size()) - 1; i >= 0; i--) {
      if (open[static_cast<size_t>(i)].cuts(area)) {
        found = i;
        break;
      }
    }
  }
  cornerClip c;
  c.area = area;
  if (!m.Transform.Set) {
    c.rect = m.Rect;
    const Quad fitted = FitRadii(m.Rect, m.Radii);
    const float k = m.Continuous ? kContinuousReach : 1.0f;
    for (int i = 0; i < 4; i++) {
      if (fitted[i] > 0) c.reach[i] = fitted[i] * k + 1;
    }
  }
  open.push_back(c);
  return found;
}

}  // namespace vesk::scene
