// Where an embedded web view's visuals go for one placement: the clip in
// surface pixels, the page's size, scale and origin, the corner radii of the
// page visual's clip, and the controller's bounds. Also the decisions around
// a host's placement list and its minimised state. No runtime needed.
//
// THREAD-SAFETY: plain functions of their arguments.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_EMBEDDED_PLACE_H_
#define FRAMEWORK_INTERNAL_WINDOWS_EMBEDDED_PLACE_H_

#include <array>
#include <cstdint>
#include <vector>

#include "framework/internal/platform/window.h"

namespace vesk::windows {

// Rounds half away from zero, as every pixel edge of a placement is.
int64_t roundAway(double v);

// One placement at |scale| (the host's DPI / 96). |chain_w| and |chain_h| are
// the size of a foreign view's swap chain; a WebView2 view passes 0.
struct embeddedGeometry {
  // The clip visual: its rectangle is (0, 0, clipW, clipH), its offset
  // (clipX, clipY).
  int64_t clipX = 0, clipY = 0, clipW = 0, clipH = 0;
  // The frame's rounded corner and the page's drawn size in pixels (the
  // layout size when the page is scaled).
  int64_t frameX = 0, frameY = 0, w = 0, h = 0;
  // Page pixels to surface pixels, and where the page's origin lies.
  float scaleX = 1, scaleY = 1;
  float pageX = 0, pageY = 0;
  // The page visual's transform: scale by (scaleX, scaleY), then move by
  // (offsetX, offsetY).
  float offsetX = 0, offsetY = 0;
  // Corner radii in the page visual's units, horizontal then vertical, in the
  // placement's order: top-left, top-right, bottom-right, bottom-left.
  std::array<float, 4> radiusX{}, radiusY{};
  bool rounded = false;
  // The corner clip's size in the page visual's units.
  float cornerW = 0, cornerH = 0;
  // Opacity below 1 goes through an effect group.
  bool translucent = false;
  float opacity = 1;
  // The controller's bounds are (frameX, frameY, frameX + w, frameY + h).
};
embeddedGeometry placeGeometry(const platform::WebViewPlacement& p, double scale, bool foreign, double chain_w,
                               double chain_h);

// Whether the views of a new placement list differ from the stacked ones in
// set or order, so the layer's visuals are rebuilt.
bool restack(const std::vector<const void*>& stacked, const std::vector<const void*>& next);

// A host's embedded page while the host is hidden or minimised, or shown
// again: whether the page is visible, and whether it takes the keyboard back.
struct shownSync {
  bool visible = false;
  bool refocus = false;      // the view's remembered focus after this step
  bool focusNow = false;     // give the page the focus now
};
shownSync syncShown(bool host_hidden, bool host_minimized, bool host_focused, bool shown, bool page_focused,
                    bool refocus);

// What one mouse message over a surface with embedded views does. Views are
// opaque here; |under| is the usable view under the point (or null), and
// |target_open| whether the chosen target is still open.
struct mouseRoute {
  // A view the message leaves, sent a leave input first (when still usable).
  const void* leave = nullptr;
  // The hover view after the message.
  const void* hover = nullptr;
  // The view the message goes to; null: the native UI handles it.
  const void* target = nullptr;
  // The target takes the mouse capture (a button pressed with none held).
  bool capture = false;
  // The native UI hears of a button pressed over a page (kind 31), and which.
  bool pressed = false;
  int64_t button = 0;
  // The page gets the keyboard focus (a press over it while it has none).
  bool focus = false;
  // The capture ends after the message.
  bool release = false;
};
mouseRoute routeMouse(uint32_t msg, uint64_t wparam, const void* capture, const void* hover, uint32_t native_buttons,
                      const void* under, bool target_open, bool target_focused, bool scroll_to_container);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_EMBEDDED_PLACE_H_
