// Embedded web views inside a native surface, portable decisions: page
// coordinates, which view is under a point, and how a mouse message is routed
// between the native UI and a page.
#ifndef FRAMEWORK_INTERNAL_PLATFORM_EMBEDDED_VIEWS_H_
#define FRAMEWORK_INTERNAL_PLATFORM_EMBEDDED_VIEWS_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/internal/platform/window.h"

namespace vesk::platform {

// A surface point (pixels) in the page's own coordinates: offset by where the
// page sits and divided by its scale (0 counting as 1), in float arithmetic.
Point toPage(double x, double y, double page_x, double page_y, double scale_x, double scale_y);

// The topmost placed view under a point (device-independent pixels) that
// |usable| accepts (open, with a composition controller); null when none.
// Native UI listed in a placement's Covers takes the point.
WebView* webViewAt(const std::vector<WebViewPlacement>& placed, double x, double y,
                   const std::function<bool(WebView*)>& usable);

// The view a mouse message goes to: the capturing view, else (with no native
// button held) the view under the point, else none.
WebView* mouseTarget(WebView* capture, uint32_t native_buttons, WebView* under_point);

inline constexpr uint32_t kWmMouseWheel = 0x020A;
inline constexpr uint32_t kWmMouseHWheel = 0x020E;

// Whether a wheel message reaches a page: always, unless the view leaves
// scrolling to its container; then only a precise (not a multiple of 120)
// vertical Ctrl-wheel does.
bool wheelGoesToPage(bool scroll_to_container, uint32_t msg, uint64_t wparam);

// The mouse data sent with a message: the wheel delta, or which X button.
int32_t mouseData(uint32_t msg, uint64_t wparam);

// After a button-up with no button left held, the capture ends.
bool endsCapture(uint32_t msg, uint64_t wparam);

}  // namespace vesk::platform

#endif  // FRAMEWORK_INTERNAL_PLATFORM_EMBEDDED_VIEWS_H_
