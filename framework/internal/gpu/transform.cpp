// How every instance is transformed and clipped: its transform rows, and the
// choice between one analytic rounded rectangle and a clip-mask texture.
#include <cmath>

#include "framework/internal/gpu/gpu.h"

namespace vesk::gpu {
namespace {

bool Whole(float v) { return std::floor(v) == v; }

bool AnyNegative(const scene::Quad& q) { return q[0] < 0 || q[1] < 0 || q[2] < 0 || q[3] < 0; }
bool AllZero(const scene::Quad& q) { return q[0] == 0 && q[1] == 0 && q[2] == 0 && q[3] == 0; }

F4 AreaOf(const scene::IRect& r) {
  return {static_cast<float>(r.Min.X), static_cast<float>(r.Min.Y), static_cast<float>(r.Dx()),
          static_cast<float>(r.Dy())};
}

}  // namespace

// Returns, clockwise from the top left, the square that each corner's rounding may touch, or an
// empty one for a square corner. A negative radius marks a continuous corner and reaches further
// than a circular one. A circular radius of 10 gives a side of 11, so on the right of a 200 wide
// clip at x = 0 it starts at 189.
std::array<scene::Rect, 4> clipCornerBounds(const clip& c) {
  std::array<scene::Rect, 4> out{};
  const scene::Rect& r = c.rect;
  for (int i = 0; i < 4; i++) {
    const float rad = c.radii[i];
    if (rad == 0) continue;
    const float sz = rad < 0 ? std::fabs(rad) * scene::kContinuousReach + 1 : rad + 1;
    const bool right = i == 1 || i == 2;
    const bool bottom = i == 2 || i == 3;
    out[i] = {right ? r.X + r.W - sz : r.X, bottom ? r.Y + r.H - sz : r.Y, sz, sz};
  }
  return out;
}

bool clipOpaqueWithin(const clip& c, float x, float y, float w, float h) {
  const scene::Rect& r = c.rect;
  // The test is negated as a whole, so a NaN coordinate also answers false.
  if (!(x >= r.X && y >= r.Y && x + w <= r.X + r.W && y + h <= r.Y + r.H)) return false;
  for (const scene::Rect& q : clipCornerBounds(c)) {
    const float iw = std::min(q.X + q.W, x + w) - std::max(q.X, x);
    const float ih = std::min(q.Y + q.H, y + h) - std::max(q.Y, y);
    // Only a real overlap counts; a rectangle that merely touches a corner's square passes.
    if (iw > 0 && ih > 0) return false;
  }
  return true;
}

// Answers the single rounded rectangle that stands for the overlap of a square clip and a rounded
// one, or false when there is none. The square may cut whole corners away but may not run through
// one.
std::pair<clip, bool> intersectAnalyticClip(const scene::Rect& r, const clip& q) {
  const scene::Rect& qr = q.rect;
  const float l = std::max(qr.X, r.X), t = std::max(qr.Y, r.Y);
  const float rt = std::min(qr.X + qr.W, r.X + r.W), b = std::min(qr.Y + qr.H, r.Y + r.H);
  if (!(rt - l >= 1) || !(b - t >= 1)) return {clip{}, false};
  // Two edges inside one pixel column or row cannot be one analytic edge.
  auto near_fails = [](float qe, float re) {
    // Edges at 10.6 and 10.3 share column 10 and fail. Equal edges pass only when they lie on a
    // whole pixel.
    return (qe >= re && re > std::floor(qe)) || (re > qe && std::floor(re) < std::ceil(qe));
  };
  auto far_fails = [](float qe, float re) {
    return (qe <= re && re < std::ceil(qe)) || (re < qe && std::ceil(re) > std::floor(qe));
  };
  if (near_fails(qr.X, r.X) || near_fails(qr.Y, r.Y) || far_fails(qr.X + qr.W, r.X + r.W) ||
      far_fails(qr.Y + qr.H, r.Y + r.H)) {
    return {clip{}, false};
  }
  // Rounded outward, so that the corners are tested against every pixel the overlap touches.
  const float px0 = std::floor(l), py0 = std::floor(t), px1 = std::ceil(rt), py1 = std::ceil(b);
  const std::array<scene::Rect, 4> sq = clipCornerBounds(q);
  const bool cut_l = l != qr.X, cut_t = t != qr.Y, cut_r = rt != qr.X + qr.W,
             cut_b = b != qr.Y + qr.H;
  // A corner is cut when either of its two edges has moved inward.
  const std::array<bool, 4> cut{cut_l || cut_t, cut_r || cut_t, cut_r || cut_b, cut_l || cut_b};
  clip out = q;
  out.rect = {l, t, rt - l, b - t};
  for (int i = 0; i < 4; i++) {
    const scene::Rect& s = sq[i];
    if (cut[i]) {
      const float iw = std::min(s.X + s.W, px1) - std::max(s.X, px0);
      const float ih = std::min(s.Y + s.H, py1) - std::max(s.Y, py0);
      if (iw > 0 && ih > 0) return {clip{}, false};
      out.radii[i] = 0;
    } else if ((rt - l) / 2 < s.W || (b - t) / 2 < s.H) {
      // A corner that stays must fit in half the overlap both ways: radius 15 needs 16, but a
      // height of 20 offers only 10.
      return {clip{}, false};
    }
  }
  return {out, true};
}

// Looks for one rectangle that clips like the whole stack within the top scissor. Clips without
// effect there are skipped; at most one square and one rounded clip may remain, and these two are
// intersected. The stack must not be empty.
std::pair<clip, bool> Builder::analyticClip() const {
  const Scissor& sc = stack.back().scissor;
  const float sx = static_cast<float>(sc.Left), sy = static_cast<float>(sc.Top);
  const float sw = static_cast<float>(int64_t{sc.Right} - sc.Left);
  const float sh = static_cast<float>(int64_t{sc.Bottom} - sc.Top);
  const clip* square = nullptr;
  const clip* rounded = nullptr;
  for (const clip& c : stack) {
    // Tested before the skips, so one continuous corner rules out the analytic form even where the
    // scissor lies clear of it.
    if (AnyNegative(c.radii)) return {clip{}, false};
    const scene::Rect& r = c.rect;
    if (AllZero(c.radii) && Whole(r.X) && Whole(r.Y) && Whole(r.X + r.W) && Whole(r.Y + r.H)) {
      continue;
    }
    if (clipOpaqueWithin(c, sx, sy, sw, sh)) continue;
    if (!AllZero(c.radii)) {
      if (rounded != nullptr) return {clip{}, false};
      rounded = &c;
    } else {
      if (square != nullptr) return {clip{}, false};
      square = &c;
    }
  }
  if (square != nullptr && rounded != nullptr) return intersectAnalyticClip(square->rect, *rounded);
  if (rounded != nullptr) return {*rounded, true};
  if (square != nullptr) return {*square, true};
  clip out;
  out.rect = {sx, sy, sw, sh};
  return {out, true};
}

// Fills the transform rows and clip fields; false means the instance is not drawn. For the paths
// written out here, Transform1[3] holds the clip mode: 0 for an analytic rectangle, 1 for a mask
// texture, 2 for a local rectangle on top of the parent's mask, whose area then travels in
// ClipRadii.
bool Builder::prepare(Instance& in, const scene::Affine& t, clip& c) {
  preparedMask = 0;
  // The negated comparisons turn away NaN sizes along with zero and negative ones.
  if (c.scissor.Empty() || !(in.Rect[2] > 0) || !(in.Rect[3] > 0)) return false;
  if (t.Set && !t.Inverse()) return false;
  if (!t.Set) {
    in.Transform0 = {1, 0, 0, 0};
    in.Transform1 = {0, 1, 0, 0};
    in.Transform2 = {0, 0, 0, 0};
  } else {
    in.Transform0 = {t.A, t.C, t.X, 1};
    in.Transform1 = {t.B, t.D, t.Y, 0};
    in.Transform2 = {t.G, t.H, t.Behind ? 1.0f : 0.0f, 0};
  }
  in.Clip = {c.rect.X, c.rect.Y, c.rect.W, c.rect.H};
  in.ClipRadii = c.radii;
  if (!c.masked) return true;
  if (!c.moved && !c.masks) {
    const auto [a, ok] = analyticClip();
    if (ok) {
      in.Clip = {a.rect.X, a.rect.Y, a.rect.W, a.rect.H};
      in.ClipRadii = a.radii;
      return true;
    }
  }
  const scene::Affine& st = c.shape.Transform;
  // When share ends up true, local is the clip rectangle in the op's own coordinates: a clip at x
  // = 50 under a translation of 30 becomes 20.
  bool share = t.Set && t.Equal(st);
  scene::Rect local = c.rect;
  if (st.Set || (t.Set && !t.IsTranslation())) {
    if (c.scaled.Set && c.scaled.Equal(t)) {
      local = c.scaledRect;
      share = true;
    }
  } else {
    if (t.Set) {
      local.X -= t.X;
      local.Y -= t.Y;
    }
    share = true;
  }
  const scene::ClipShape& sh = c.shape;
  // A plain square clip directly on a masked parent needs no texture of its own. It has to be the
  // top of the stack, or the entry below the top would not be its parent.
  if (AllZero(sh.Radii) && sh.Paint == 0 && sh.Mask == nullptr && share && stack.size() > 1 &&
      &c == &stack.back() && stack[stack.size() - 2].masked) {
    clip& parent = stack[stack.size() - 2];
    const std::span<const scene::ClipShape> outer(clipShapes.data(),
                                                  clipShapes.empty() ? 0 : clipShapes.size() - 1);
    const uint64_t mask = clipTexture(parent, outer);
    if (mask == 0) return false;
    preparedMask = mask;
    in.Clip = {local.X, local.Y, local.W, local.H};
    in.ClipRadii = AreaOf(parent.maskArea);
    in.Transform1[3] = 2;
    return true;
  }
  if (c.masks && prepareLinearClip(in, t, c)) return true;
  const uint64_t mask = clipTexture(c, clipShapes);
  // Without a mask the instance is dropped, as drawing it would ignore the clip.
  if (mask == 0) return false;
  preparedMask = mask;
  in.Clip = AreaOf(c.maskArea);
  in.ClipRadii = {};
  in.Transform1[3] = 1;
  return true;
}

}  // namespace vesk::gpu
