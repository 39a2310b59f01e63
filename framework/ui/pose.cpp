// The pose of a box: translated, scaled, skewed and rotated about its origin,
// then turned in depth and projected with the viewer at the perspective
// distance. The depth part runs in double precision: an edge-on plane, a depth
// at the viewer or a plane turned past it must collapse or flip cleanly rather
// than produce infinities.
#include "framework/ui/pose.h"

#include <cmath>
#include <numbers>

#include "framework/ui/engine.h"
#include "framework/ui/motion_state.h"

namespace vesk::ui {

// Builds the scene transform for a node's box. matrixOf picks the source: motion for a posed or
// animating node with motion state, otherwise poseOf, which may supply an origin before calling
// poseMatrix. That composes the plane part and goes through pose3D only when a depth field is set.
// pose3D's edge-on test compares with zero, so it depends on the exact cosines from sincosDeg.
// notePose maintains the kPosed flag; matrixOf trusts it, so a pose change that skips notePose can
// leave the box drawn with the identity.
std::pair<double, double> sincosDeg(float degrees) {
  // The remainder lies in [-180, 180] and a half turn may have either sign: 180 stays 180, 540
  // becomes -180. 450 becomes 90.
  const double r = std::remainder(static_cast<double>(degrees), 360.0);
  if (r == -180 || r == 180) return {0, -1};
  if (r == -90) return {-1, 0};
  if (r == 0) return {0, 1};
  if (r == 90) return {1, 0};
  const double rad = static_cast<double>(degrees) * std::numbers::pi / 180.0;
  return {std::sin(rad), std::cos(rad)};
}

// RotateX acts first, then RotateY, giving a point (x, y) the depth -x * sy + y * cy * sx. Its
// weight is 1 + l * (depth + Z), and the result is normalised by the weight W at the plane's
// translation. Without perspective l stays 0, so Z has no effect.
scene::Affine pose3D(const style::Transform& pose, const scene::Affine& plane) {
  double A = 1, B = 0, C = 0, D = 1, X = 0, Y = 0;
  if (plane.Set) A = plane.A, B = plane.B, C = plane.C, D = plane.D, X = plane.X, Y = plane.Y;
  const auto [sy, cy] = sincosDeg(pose.RotateY);
  const auto [sx, cx] = sincosDeg(pose.RotateX);
  double l = 0;
  if (pose.Perspective > 0) {
    l = -1.0 / double(pose.Perspective);
    // Only perspective collapses an edge-on plane; without it the same angle yields a Set matrix
    // squeezed to a line.
    if (cy == 0 || cx == 0) return scene::Affine::Collapsed();
  }
  double m[8] = {
      A * cy + B * sy * sx,               // A'
      B * cx,                             // B'
      C * cy + D * sy * sx,               // C'
      D * cx,                             // D'
      X * cy + Y * sy * sx,               // X'
      Y * cx,                             // Y'
      A * (-l * sy) + B * (l * cy * sx),  // G'
      C * (-l * sy) + D * (l * cy * sx),  // H'
  };
  const double W = X * (-l * sy) + Y * (l * cy * sx) + 1 + l * double(pose.Z);
  const bool flat = m[6] == 0 && m[7] == 0;
  // Z equal to Perspective gives W = 1 - 1 = 0. A negative W is kept only when G' or H' varies the
  // weight across the plane.
  if (W == 0 || std::isnan(W) || (W < 0 && flat)) return scene::Affine::Collapsed();
  // Dividing by the magnitude keeps the entries' signs, so for a negative W the constant weight is
  // -1 instead of 1; Behind records that.
  const double aw = std::fabs(W);
  float f[8];
  for (int i = 0; i < 8; i++) {
    const double v = m[i] / aw;
    if (!std::isfinite(v)) return scene::Affine::Collapsed();
    f[i] = static_cast<float>(v);
  }
  scene::Affine r{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], false, false};
  const bool identity = f[0] == 1 && f[1] == 0 && f[2] == 0 && f[3] == 1 && f[4] == 0 && f[5] == 0 &&
                        f[6] == 0 && f[7] == 0;
  if (identity) {
    if (W < 0) return scene::Affine::Collapsed();
    return scene::Affine{};
  }
  r.Set = true;
  if (W < 0) {
    // Tested again because narrowing to float can turn a tiny G or H into 0 after the double check
    // passed.
    if (r.G == 0 && r.H == 0) return scene::Affine::Collapsed();
    r.Behind = true;
  }
  return r;
}

std::pair<scene::Affine, bool> poseMatrix(const style::Transform& p, float x, float y, float w, float h,
                                          float ex, float ey) {
  const float tx = p.XPercent / 100 * w + p.X + ex;
  const float ty = p.YPercent / 100 * h + p.Y + ey;
  // Zero means unset for all three scales, and the axis scales multiply the common one: Scale 2
  // with ScaleX 3 gives sx = 6, sy = 2.
  const float s = p.Scale == 0 ? 1 : p.Scale;
  const float sx = p.ScaleX != 0 ? p.ScaleX * s : s;
  const float sy = p.ScaleY != 0 ? s * p.ScaleY : s;
  if (sx == 1 && sy == 1 && p.Rotate == 0 && p.SkewX == 0 && p.SkewY == 0 && p.RotateX == 0 &&
      p.RotateY == 0 && p.Z == 0 && p.Perspective == 0) {
    if (tx == 0 && ty == 0) return {scene::Affine{}, false};
    return {scene::Affine{1, 0, 0, 1, tx, ty, 0, 0, true, false}, true};
  }
  // Origins are fractions of the box, defaulting to its centre.
  const float ox = x + (p.OriginX.set ? p.OriginX.v : 0.5f) * w;
  const float oy = y + (p.OriginY.set ? p.OriginY.v : 0.5f) * h;
  scene::Affine M = scene::Rotation(p.Rotate);
  if (p.SkewX != 0 || p.SkewY != 0) {
    const double k = std::numbers::pi / 180.0;
    const float ty_ = static_cast<float>(std::tan(double(p.SkewY) * k));
    const float tx_ = static_cast<float>(std::tan(double(p.SkewX) * k));
    if (ty_ != 0 || tx_ != 0) M = M.Mul(scene::Affine{1, ty_, tx_, 1, 0, 0, 0, 0, true, false});
  }
  if (sx != 1 || sy != 1) M = M.Mul(scene::Affine{sx, 0, 0, sy, 0, 0, 0, 0, true, false});
  // M has no translation yet, so the projection is centred on the origin point. tx and ty are
  // applied afterwards and shift the projected image without changing its perspective.
  if (p.RotateX != 0 || p.RotateY != 0 || p.Z != 0 || p.Perspective != 0) M = pose3D(p, M);
  // The rightmost factor acts first: the origin moves to zero, M applies, then the box moves back
  // together with its translation.
  M = scene::Affine::Translation(tx + ox, ty + oy).Mul(M).Mul(scene::Affine::Translation(-ox, -oy));
  return {M, true};
}

namespace {
bool livePosedIn(const std::vector<std::unique_ptr<nodeExt>>& ext, nodeID id) {
  const nodeExt* X = ext[id].get();
  return X && X->motion && X->motion->live && X->motion->live->posed;
}
}  // namespace

// May be true for a pose that changes nothing, such as Scale 1; poseMatrix then still reports
// false.
bool posedStyle(const cstyle& s) {
  const style::Transform& p = s.Pose;
  if (s.Transforms) return true;
  return p.X != 0 || p.Y != 0 || p.XPercent != 0 || p.YPercent != 0 || p.Scale != 0 || p.Rotate != 0 ||
         p.ScaleX != 0 || p.ScaleY != 0 || p.SkewX != 0 || p.SkewY != 0 || p.RotateX != 0 || p.RotateY != 0 ||
         p.Z != 0 || p.Perspective != 0;
}

// Syncs kPosed with the style and the live motion. Ancestors are touched only when the flag turns
// on; turning it off leaves their kOverflows set.
void engine::notePose(nodeID id) {
  auto livePosed = [this](nodeID k) { return nodes[k].live && livePosedIn(ext, k); };
  const bool posed = posedStyle(style(id)) || livePosed(id);
  node& N = nodes[id];
  if (posed == bool(N.flags & kPosed)) return;
  if (!posed) {
    N.flags &= ~kPosed;
    return;
  }
  N.flags |= kPosed;
  for (nodeID a = N.parent; a; a = nodes[a].parent) {
    nodes[a].flags |= kOverflows;
    invalidateFlow(a);
  }
}

std::pair<scene::Affine, bool> engine::matrixOf(nodeID id, float x, float y, float w, float h) {
  const uint16_t f = nodes[id].flags;
  // kAnimating is enough here, so motion can supply a matrix while kPosed is clear.
  if (motion && (f & (kPosed | kAnimating)) && ext[id] && ext[id]->motion) {
    return motion->matrix(*this, id, x, y, w, h);
  }
  if (!(f & kPosed)) return {scene::Affine{}, false};
  return poseOf(id, shownStyle(id), x, y, w, h, 0, 0);
}

// ox and oy are the extra translation passed on as ex and ey, not the transform origin.
std::pair<scene::Affine, bool> engine::poseOf(nodeID id, const cstyle& s, float x, float y, float w, float h,
                                              float ox, float oy) {
  const style::Transform& p = s.Pose;
  const bool grows = (p.Scale != 0 && p.Scale != 1) || (p.ScaleX != 0 && p.ScaleX != 1) ||
                     (p.ScaleY != 0 && p.ScaleY != 1) || p.Rotate != 0;
  // Applies to a parentless node other than root that scales or rotates. Setting either origin
  // axis opts out of the attached origin for both.
  if (grows && !nodes[id].parent && id != root && !p.OriginX.set && !p.OriginY.set) {
    if (auto [ok, fx, fy] = attachedOrigin(id, x, y, w, h); ok) {
      // Copied because the style is const; fx and fy are fractions of the box, like any origin.
      style::Transform q = p;
      q.OriginX = {fx, true};
      q.OriginY = {fy, true};
      return poseMatrix(q, x, y, w, h, ox, oy);
    }
  }
  return poseMatrix(p, x, y, w, h, ox, oy);
}

}  // namespace vesk::ui
