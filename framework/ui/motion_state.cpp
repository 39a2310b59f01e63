/*
 * Converts styles to flat arrays of doubles that tracks can animate, and lays track values back
 * over a style for display. slotValues goes one way and motionState::show the other, so the order
 * of components within a slot must match in both. show rebuilds the style from the computed one on
 * every call, then applies live values, the held state and the match adjustment, in that order.
 * Tracks belong to a trackPool, and a record that holds the pool gives them back when it ends.
 */
#include "framework/ui/motion_state.h"

#include <algorithm>
#include <cmath>

#include "framework/ui/motion_match.h"
#include "framework/ui/motion_transition.h"
#include "framework/ui/theme.h"

namespace vesk::ui {

namespace {

constexpr int kUnitOpacity = 73, kUnitPose = 74;

// Clamps that also give NaN a defined value, so nothing undefined reaches an
// integer or a byte when the style is painted.
float atLeast0(double v) { return v > 0 ? static_cast<float>(v) : 0.0f; }
// Every comparison with NaN is false, so testing v > 0 first sends NaN to 0; 1.5 gives 1.
float unit(double v) { return v > 0 ? (v < 1 ? static_cast<float>(v) : 1.0f) : 0.0f; }
// A zero scale counts as unset, so a zero-initialised pose reads as full size.
double scaleOf(float s) { return s == 0 ? 1.0 : s; }

void colour(const Theme* theme, const style::Color& c, double* dst, bool oklab) {
  premultiplied(dst, oklab, theme ? theme->resolve(c) : c);
}

}  // namespace

// all_ owns every track and free_ lists the idle ones; holding them by unique_ptr keeps their
// addresses stable as all_ grows.
track* trackPool::take() {
  if (free_.empty()) {
    all_.push_back(std::make_unique<track>());
    return all_.back().get();
  }
  // The track given back last goes out first, and it is reset here, not in give.
  track* t = free_.back();
  free_.pop_back();
  *t = track{};
  return t;
}

// Null is ignored, so callers can pass empty slots. Give a track once per take: listed twice, it
// would be handed to two users.
void trackPool::give(track* t) {
  if (t) free_.push_back(t);
}

motionState::~motionState() {
  if (!pool) return;
  for (track* t : tracks) pool->give(t);
}

// dst needs room for the widest slot, the pose with 14 values. Slots that return 0 leave it
// untouched.
int slotValues(const Theme* theme, int slot, const cstyle& s, double* dst, bool oklab) {
  switch (slot) {
    case kSlotBackground: colour(theme, s.Background, dst, oklab); return 4;
    case kSlotBorderColor: colour(theme, s.BorderColor, dst, oklab); return 4;
    case kSlotTextColor: colour(theme, s.TextColor, dst, oklab); return 4;
    case kSlotOpacity: dst[0] = s.Opacity.set ? s.Opacity.v : 1.0; return 1;
    case kSlotRadius: {
      const auto& c = s.Corners;
      // Corners win over Radius when marked set or when one is non-zero, so corners explicitly set
      // to zero stay square even with a Radius of 6.
      if (c.set || c.TopLeft != 0 || c.TopRight != 0 || c.BottomRight != 0 || c.BottomLeft != 0) {
        dst[0] = c.TopLeft;
        dst[1] = c.TopRight;
        dst[2] = c.BottomRight;
        dst[3] = c.BottomLeft;
      } else {
        // A single radius is spread over four values, so it can animate to and from separate
        // corners.
        dst[0] = dst[1] = dst[2] = dst[3] = s.Radius;
      }
      return 4;
    }
    // Inset is a flag with nothing between its states, so it is not written; show copies it from
    // the computed style.
    case kSlotShadow:
      dst[0] = s.Shadow.X;
      dst[1] = s.Shadow.Y;
      dst[2] = s.Shadow.Blur;
      dst[3] = s.Shadow.Spread;
      colour(theme, s.Shadow.Color, dst + 4, oklab);
      return 8;
    case kSlotClip:
      dst[0] = s.ClipInset.Top;
      dst[1] = s.ClipInset.Right;
      dst[2] = s.ClipInset.Bottom;
      dst[3] = s.ClipInset.Left;
      dst[4] = s.ClipInset.Radius;
      return 5;
    case kSlotPose: {
      const auto& p = s.Pose;
      // show reads these back by index, so a change of order here must be made there too.
      const double v[14] = {p.X,      p.Y,     p.XPercent, p.YPercent, scaleOf(p.Scale), p.Rotate, scaleOf(p.ScaleX),
                            scaleOf(p.ScaleY), p.SkewX, p.SkewY, p.RotateX, p.RotateY, p.Z, p.Perspective};
      std::copy(v, v + 14, dst);
      return 14;
    }
    case kSlotBlur: dst[0] = s.Blur; return 1;
    case kSlotCollapse: dst[0] = s.Collapse ? 0 : 1; return 1;
    default: return 0;
  }
}

bool hasTokens(const cstyle& s) {
  if (s.Background.token || s.BorderColor.token || s.TextColor.token || s.Shadow.Color.token) return true;
  if (!s.Shadows) return false;
  for (const auto& b : static_cast<const style::ShadowRest*>(s.Shadows)->list)
    if (b.Color.token) return true;
  return false;
}

void resolvedShadows(const Theme* theme, std::vector<style::BoxShadow>& dst, const style::ShadowRest* list) {
  if (!list) return;
  // Each shadow is copied, so resolving its colour leaves the source list unchanged.
  for (style::BoxShadow s : list->list) {
    if (theme) s.Color = theme->resolve(s.Color);
    dst.push_back(s);
  }
}

void motionState::show(const cstyle& computed) {
  // Starting from a full copy means a slot whose track is gone falls back to its computed value
  // without clean-up.
  style = computed;
  for (int slot = 0; slot < kMotionSlots; slot++) {
    const track* t = tracks[slot];
    if (!t) continue;
    const double* v = t->value.data();
    switch (slot) {
      case kSlotBackground: style.Background = colorOf(v, t->oklab); break;
      case kSlotBorderColor: style.BorderColor = colorOf(v, t->oklab); break;
      case kSlotTextColor: style.TextColor = colorOf(v, t->oklab); break;
      case kSlotOpacity:
        style.Opacity = style::Fraction{unit(v[0]), true, {}};
        style.MarkSet(kUnitOpacity);
        break;
      case kSlotRadius: {
        const float r[4] = {atLeast0(v[0]), atLeast0(v[1]), atLeast0(v[2]), atLeast0(v[3])};
        const auto& c = computed.Corners;
        const bool plain = !c.set && c.TopLeft == 0 && c.TopRight == 0 && c.BottomRight == 0 && c.BottomLeft == 0;
        // Tracks at 5, 5, 5, 5 show as Radius 5 if the computed style has no corners; 1, 2, 3, 4
        // need Corners.
        if (plain && r[0] == r[1] && r[1] == r[2] && r[2] == r[3]) {
          style.Radius = r[0];
          style.Corners = style::Corners{};
        } else {
          style.Corners = style::Round({r[0], r[1], r[2], r[3]});
        }
        break;
      }
      case kSlotShadow: {
        style::BoxShadow s{};
        // Offsets and spread may be negative and pass unclamped; only blur is held at 0 or above.
        s.X = static_cast<float>(v[0]);
        s.Y = static_cast<float>(v[1]);
        s.Blur = atLeast0(v[2]);
        s.Spread = static_cast<float>(v[3]);
        s.Color = colorOf(v + 4, t->oklab);
        s.Inset = computed.Shadow.Inset;
        style.Shadow = s;
        break;
      }
      case kSlotShadows:
        if (shadows) {
          shadows->shown.clear();
          mixShadows(shadows->shown, shadows->from, shadows->to, static_cast<float>(v[0]));
          shadows->list = styleattr::AdoptRef<const style::ShadowRest>(new style::ShadowRest(shadows->shown));
          // The style gets a bare pointer, and shadows->list keeps its target alive until the next
          // show replaces it.
          style.Shadows = shadows->list.get();
        }
        break;
      case kSlotClip: {
        style::Inset in{};
        in.Top = static_cast<float>(v[0]);
        in.Right = static_cast<float>(v[1]);
        in.Bottom = static_cast<float>(v[2]);
        in.Left = static_cast<float>(v[3]);
        in.Radius = atLeast0(v[4]);
        const auto& c = computed.ClipInset;
        in.Percent = c.Percent;
        // An inset animating to nothing keeps its unit to the end.
        const bool empty = c.Top == 0 && c.Right == 0 && c.Bottom == 0 && c.Left == 0 && c.Radius == 0 && !c.Percent;
        if (empty && clipPercent) in.Percent = true;
        style.ClipInset = in;
        break;
      }
      case kSlotPose: {
        // Only the animated fields are overwritten; others, such as the origin, keep their
        // computed values.
        auto& p = style.Pose;
        const float perspective = computed.Pose.Perspective;
        p.X = static_cast<float>(v[0]);
        p.Y = static_cast<float>(v[1]);
        p.XPercent = static_cast<float>(v[2]);
        p.YPercent = static_cast<float>(v[3]);
        p.Scale = static_cast<float>(v[4]);
        p.Rotate = static_cast<float>(v[5]);
        p.ScaleX = static_cast<float>(v[6]);
        p.ScaleY = static_cast<float>(v[7]);
        p.SkewX = static_cast<float>(v[8]);
        p.SkewY = static_cast<float>(v[9]);
        p.RotateX = static_cast<float>(v[10]);
        p.RotateY = static_cast<float>(v[11]);
        p.Z = static_cast<float>(v[12]);
        // A non-zero computed perspective wins over the track: 300 stays 300 while the track says
        // 100.
        p.Perspective = perspective != 0 ? perspective : atLeast0(v[13]);
        style.MarkSet(kUnitPose);
        break;
      }
      case kSlotBlur: style.Blur = atLeast0(v[0]); break;
      case kSlotCollapse: collapse = unit(v[0]); break;
      case kSlotMove:
        dx = static_cast<float>(v[0]);
        dy = static_cast<float>(v[1]);
        break;
      case kSlotSize:
        w = atLeast0(v[0]);
        h = atLeast0(v[1]);
        break;
      default: break;
    }
  }
  // Offsets and collapse are reset when their track is gone; w and h keep the last size written.
  if (!tracks[kSlotMove]) dx = dy = 0;
  if (!tracks[kSlotCollapse]) collapse = computed.Collapse ? 0 : 1;
  if (live) {
    // The bases are saved before apply changes the style, so they hold the values without the live
    // ones.
    live->basePose = style.Pose;
    live->baseOpacity = style.Opacity;
    live->apply(style);
  }
  // This follows the live values so that a held node stays at opacity 0 whatever they set.
  if (held) {
    style.Opacity = style::Fraction{0, true, {}};
    style.MarkSet(kUnitOpacity);
  }
  if (match.has_value()) {
    // The pointer form of any_cast yields null on another type instead of throwing.
    if (const auto* m = std::any_cast<std::shared_ptr<matchState>>(&match); m && *m) adjustMatch(**m, style, *this);
  }
}

}  // namespace vesk::ui
