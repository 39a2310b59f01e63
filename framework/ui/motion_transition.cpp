/*
 * Turns the flags and exit fields of a Transition into what motion code can work with: a property
 * mask, the settings for entering and leaving, and an exit animation. It also works out colours
 * and shadow lists at a point between two looks. Mixing is done on premultiplied values; colorOf
 * undoes the premultiplying and rounds to bytes, and mixShadows goes through mixColor, which ends
 * in colorOf.
 */
#include "framework/ui/motion_transition.h"

#include <algorithm>
#include <cmath>

#include "framework/internal/raster/paint.h"

namespace vesk::ui {

namespace {

bool anyPainted(const Transition& t) {
  return t.Colors || t.Opacity || t.Radius || t.Shadow || t.Pose || t.Position || t.Size || t.Width ||
         t.Height || t.ClipInset;
}

uint8_t byte(double c) {
  // NaN fails both comparisons of the clamp; it shows as 0, never as an
  // undefined conversion.
  if (!(c > 0)) return 0;
  if (c >= 1) return 255;
  return static_cast<uint8_t>(std::floor(c * 255 + 0.5));
}

}  // namespace

uint16_t Transition::props() const {
  // Naming nothing selects 0xfff: the ten low bits plus blur and collapse, but neither move nor
  // size.
  if (!anyPainted(*this)) return 0x3ff | kPropBlur | kPropCollapse;
  uint16_t m = kPropBlur | kPropCollapse;
  if (Colors) m |= kPropBackground | kPropBorderColor | kPropTextColor;
  if (Opacity) m |= kPropOpacity;
  if (Radius) m |= kPropRadius;
  if (Shadow) m |= kPropShadow | kPropShadows;
  if (ClipInset) m |= kPropClip;
  if (Pose) m |= kPropPose | kPropTransforms;
  if (Position) m |= kPropMove;
  // One bit stands for all three, so the mask does not tell width from height.
  if (Size || Width || Height) m |= kPropSize;
  return m;
}

Transition Transition::presence() const {
  const bool all = Colors && Opacity && Radius && Shadow && ClipInset && Pose;
  if (all || !anyPainted(*this)) return *this;
  Transition t = *this;
  t.Colors = t.Opacity = t.Radius = t.Shadow = t.ClipInset = t.Pose = true;
  return t;
}

ui::Animation Transition::exitAnimation() const {
  ui::Animation a;
  a.Duration = Animation.Duration;
  a.Ease = Animation.Ease;
  if (ExitDuration.count() > 0 || ExitEase) {
    // An easing needs a length: a spring with only ExitEase set gets its settle time, which a
    // positive ExitDuration then replaces.
    if (a.Duration.count() <= 0) a.Duration = Animation.Spring.SettleTime();
    if (ExitDuration.count() > 0) a.Duration = ExitDuration;
    if (ExitEase) a.Ease = ExitEase;
  }
  // A negative ExitDelay matches neither branch and leaves the default delay.
  if (ExitDelay.count() > 0) {
    a.Delay = ExitDelay;
  } else if (ExitDelay.count() == 0) {
    a.Delay = Animation.Delay;
  }
  a.Spring = Animation.Spring;
  a.NonMotion = Animation.NonMotion;
  a.Oklab = Animation.Oklab;
  return a;
}

style::Color colorOf(const double* v, bool oklab) {
  style::Color c;
  c.set = true;
  // !(> 0) also takes a NaN alpha to transparent.
  if (!(v[3] > 0)) return c;
  double r = v[0] / v[3], g = v[1] / v[3], b = v[2] / v[3];
  if (oklab) {
    const auto s = raster::fromOklab(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
    r = s[0];
    g = s[1];
    b = s[2];
  }
  c.R = byte(r);
  c.G = byte(g);
  c.B = byte(b);
  c.A = byte(v[3]);
  return c;
}

style::Color mixColor(float x, const style::Color& a, const style::Color& b) {
  const double aa = a.A / 255.0, ba = b.A / 255.0;
  const double pa[4] = {a.R / 255.0 * aa, a.G / 255.0 * aa, a.B / 255.0 * aa, aa};
  const double pb[4] = {b.R / 255.0 * ba, b.G / 255.0 * ba, b.B / 255.0 * ba, ba};
  double m[4];
  // The fraction may lie outside 0 to 1; byte() then clamps what comes out.
  for (int i = 0; i < 4; i++) m[i] = pa[i] + (pb[i] - pa[i]) * x;
  return colorOf(m, false);
}

void mixShadows(std::vector<style::BoxShadow>& dst, const std::vector<style::BoxShadow>& from,
                const std::vector<style::BoxShadow>& to, float x) {
  const size_t n = std::max(from.size(), to.size());
  for (size_t j = 0; j < n; j++) {
    style::BoxShadow f{}, t{};
    if (j < from.size()) f = from[j];
    if (j < to.size()) t = to[j];
    // The missing partner: no size, transparent, the same side of the box.
    if (j >= from.size()) {
      f.Color = style::Color{};
      f.Color.set = true;
      f.Inset = t.Inset;
    }
    if (j >= to.size()) {
      t.Color = style::Color{};
      t.Color.set = true;
      t.Inset = f.Inset;
    }
    style::BoxShadow s{};
    s.X = f.X + (t.X - f.X) * x;
    s.Y = f.Y + (t.Y - f.Y) * x;
    s.Spread = f.Spread + (t.Spread - f.Spread) * x;
    // A fraction past 1 overshoots: from 10 to 0 at 1.5 gives -5, which becomes 0.
    s.Blur = std::max(0.0f, f.Blur + (t.Blur - f.Blur) * x);
    s.Color = mixColor(x, f.Color, t.Color);
    // Inset has no halfway state, so the target's side shows from the start.
    s.Inset = t.Inset;
    dst.push_back(s);
  }
}

}  // namespace vesk::ui
