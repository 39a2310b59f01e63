/*
 * Turns a placement into pixel geometry, and decides when views are restacked, when a page is
 * visible or focused, and where a mouse message goes. Each function works from its arguments,
 * keeps no state and returns its decision for the caller to carry out.
 */
#include "framework/internal/windows/embedded_place.h"

#include <algorithm>
#include <cmath>

#include "framework/internal/platform/embedded_views.h"

namespace vesk::windows {

int64_t roundAway(double v) { return static_cast<int64_t>(std::round(v)); }

embeddedGeometry placeGeometry(const platform::WebViewPlacement& p, double s, bool foreign, double chain_w,
                               double chain_h) {
  embeddedGeometry g;
  const int64_t left = roundAway(p.Clip.X * s), top = roundAway(p.Clip.Y * s);
  // Edges are rounded and then subtracted, so areas sharing an edge meet. X 1, width 3 at 1.5
  // gives edges 2 and 6, width 4, not 4.5 rounded to 5.
  const int64_t right = roundAway((p.Clip.X + p.Clip.W) * s), bottom = roundAway((p.Clip.Y + p.Clip.H) * s);
  g.clipX = left;
  g.clipY = top;
  g.clipW = right - left;
  g.clipH = bottom - top;
  g.opacity = static_cast<float>(p.Opacity);
  g.translucent = p.Opacity < 1;

  g.frameX = roundAway(p.Frame.X * s);
  g.frameY = roundAway(p.Frame.Y * s);
  g.w = roundAway((p.Frame.X + p.Frame.W) * s) - g.frameX;
  g.h = roundAway((p.Frame.Y + p.Frame.H) * s) - g.frameY;
  g.pageX = static_cast<float>(g.frameX);
  g.pageY = static_cast<float>(g.frameY);
  if (foreign) {
    // A chain with no size would divide by zero; the scale stays 1.
    if (chain_w > 0 && chain_h > 0) {
      g.scaleX = static_cast<float>(static_cast<double>(g.w) / chain_w);
      g.scaleY = static_cast<float>(static_cast<double>(g.h) / chain_h);
    }
  } else {
    const bool own = p.Width > 0 && p.Height > 0;
    const double lw = own ? p.Width : p.Frame.W, lh = own ? p.Height : p.Frame.H;
    if (p.Frame.W != lw || p.Frame.H != lh) {
      // Laid out at its own size and scaled onto the frame.
      const int64_t pw = std::max<int64_t>(roundAway(lw * s), 1), ph = std::max<int64_t>(roundAway(lh * s), 1);
      // Uses the rounded layout size, at least one pixel: a layout of 0.1 in a frame of 10 becomes
      // 1 pixel scaled by 10.
      g.scaleX = static_cast<float>(p.Frame.W * s / static_cast<double>(pw));
      g.scaleY = static_cast<float>(p.Frame.H * s / static_cast<double>(ph));
      g.pageX = static_cast<float>(p.Frame.X * s);
      g.pageY = static_cast<float>(p.Frame.Y * s);
      g.w = pw;
      g.h = ph;
    }
  }
  // The page visual is a child of the clip visual, so its offset counts from the clip's corner.
  g.offsetX = g.pageX - static_cast<float>(left);
  g.offsetY = g.pageY - static_cast<float>(top);

  for (size_t i = 0; i < 4; ++i) {
    const float r = static_cast<float>(p.Radii[i] * s);
    g.radiusX[i] = g.radiusY[i] = r;
    if (r != 0) g.rounded = true;
  }
  // The clip is scaled along with the visual, so radii are divided first: 8 under a scale of 2
  // becomes 4.
  if (foreign && g.scaleX > 0 && g.scaleY > 0) {
    for (size_t i = 0; i < 4; ++i) {
      g.radiusX[i] /= g.scaleX;
      g.radiusY[i] /= g.scaleY;
    }
    g.cornerW = static_cast<float>(g.w) / g.scaleX;
    g.cornerH = static_cast<float>(g.h) / g.scaleY;
  } else {
    g.cornerW = static_cast<float>(g.w);
    g.cornerH = static_cast<float>(g.h);
  }
  return g;
}

bool restack(const std::vector<const void*>& stacked, const std::vector<const void*>& next) { return stacked != next; }

shownSync syncShown(bool host_hidden, bool host_minimized, bool host_focused, bool shown, bool page_focused,
                    bool refocus) {
  shownSync r;
  r.refocus = refocus;
  const bool away = host_hidden || host_minimized;
  // Overwrites any earlier memory with the page's present focus.
  if (away) r.refocus = page_focused;
  r.visible = shown && !away;
  // The memory is spent on the first step back, even if the host lacks focus.
  if (!away && r.refocus) {
    r.refocus = false;
    r.focusNow = host_focused;
  }
  return r;
}

mouseRoute routeMouse(uint32_t msg, uint64_t wparam, const void* capture, const void* hover, uint32_t native_buttons,
                      const void* under, bool target_open, bool target_focused, bool scroll_to_container) {
  constexpr uint32_t kMouseLeave = 0x02A3;
  mouseRoute r;
  r.hover = hover;
  // A capture wins; otherwise a button held by the native UI keeps pages out of its drag.
  const void* target = capture != nullptr ? capture : native_buttons == 0 ? under : nullptr;
  if (target != hover && msg != kMouseLeave) {
    r.leave = hover;
    r.hover = target;
  }
  // Leave and hover are already set, so the old view still hears of the move.
  if (target == nullptr || !target_open) return r;
  // Only the wheel is left to the container; moves and clicks reach the page.
  const bool wheel = msg == platform::kWmMouseWheel || msg == platform::kWmMouseHWheel;
  if (wheel && !platform::wheelGoesToPage(scroll_to_container, msg, wparam)) return r;
  r.target = target;
  const bool down = msg == 0x0201 || msg == 0x0203 || msg == 0x0204 || msg == 0x0206 || msg == 0x0207 ||
                    msg == 0x0209 || msg == 0x020B || msg == 0x020D;
  if (down) {
    r.capture = capture == nullptr;
    // X buttons take the capture but are not reported as presses.
    if (msg < 0x020B) {
      r.pressed = true;
      r.button = msg <= 0x0203 ? 0 : msg <= 0x0206 ? 1 : 2;
    }
    r.focus = !target_focused;
  }
  r.release = capture != nullptr && platform::endsCapture(msg, wparam);
  return r;
}

}  // namespace vesk::windows
