#include "framework/ui/motion_live.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vesk::ui {

namespace {

constexpr int kUnitOpacity = 73, kUnitPoseFirst = 74, kUnitPoseLast = 89;

bool zero(const style::Transform& t) {
  static const style::Transform none{};
  return std::memcmp(&t, &none, sizeof t) == 0;
}

float scaled(float a, float b) {
  if (a != 0 && b != 0) return a * b;
  return a != 0 ? a : b;
}

}  // namespace

style::Transform overPose(const style::Transform& base, const style::Transform& o) {
  if (zero(o)) return base;
  style::Transform r = base;
  r.X += o.X;
  r.Y += o.Y;
  r.XPercent += o.XPercent;
  r.YPercent += o.YPercent;
  r.Rotate += o.Rotate;
  r.SkewX += o.SkewX;
  r.SkewY += o.SkewY;
  r.RotateX += o.RotateX;
  r.RotateY += o.RotateY;
  r.Z += o.Z;
  r.Scale = scaled(base.Scale, o.Scale);
  r.ScaleX = scaled(base.ScaleX, o.ScaleX);
  r.ScaleY = scaled(base.ScaleY, o.ScaleY);
  if (o.OriginX.set) r.OriginX = o.OriginX;
  if (o.OriginY.set) r.OriginY = o.OriginY;
  if (o.Perspective != 0) r.Perspective = o.Perspective;
  return r;
}

void liveValues::apply(cstyle& shown) const {
  if (posed) {
    shown.Pose = overPose(basePose, pose);
    // Bound functions may hand in NaN or infinities: they are kept as given but
    // shown as 0, so no undefined conversion happens when the pose is drawn.
    auto& p = shown.Pose;
    for (float* f : {&p.X, &p.Y, &p.XPercent, &p.YPercent, &p.Scale, &p.Rotate, &p.OriginX.v, &p.OriginY.v,
                     &p.ScaleX, &p.ScaleY, &p.SkewX, &p.SkewY, &p.RotateX, &p.RotateY, &p.Z, &p.Perspective})
      if (!std::isfinite(*f)) *f = 0;
    for (int u = kUnitPoseFirst; u <= kUnitPoseLast; u++) shown.MarkSet(u);
  }
  if (faded) {
    const float base = baseOpacity.set ? baseOpacity.v : 1.0f;
    const float v = base * opacity;
    // A bound function may hand in NaN: it shows as fully transparent rather
    // than reaching a byte conversion undefined.
    shown.Opacity = style::Fraction{std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f), true, {}};
    shown.MarkSet(kUnitOpacity);
  }
}

bool liveValues::store(uint8_t part, float x) {
  float* slot = nullptr;
  switch (part) {
    case kLiveOpacity: slot = &opacity; break;
    case kLiveX: slot = &pose.X; break;
    case kLiveY: slot = &pose.Y; break;
    case kLiveScale: slot = &pose.Scale; break;
    case kLiveRotate: slot = &pose.Rotate; break;
    default: return false;
  }
  if (*slot == x) return false;  // NaN never compares equal: always a change
  *slot = x;
  return true;
}

}  // namespace vesk::ui
