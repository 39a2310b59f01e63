/*
 * Decides where a mouse message over embedded pages goes and what it carries, from its arguments
 * alone and with no state kept between calls. The results feed each other: the view found under a
 * point is an input to the choice of target, and the end of a capture changes the next choice.
 */
#include "framework/internal/platform/embedded_views.h"

#include <cmath>

namespace vesk::platform {

Point toPage(double x, double y, double page_x, double page_y, double scale_x, double scale_y) {
  const float sx = scale_x == 0 ? 1.0f : static_cast<float>(scale_x);
  const float sy = scale_y == 0 ? 1.0f : static_cast<float>(scale_y);
  const float px = (static_cast<float>(x) - static_cast<float>(page_x)) / sx;
  const float py = (static_cast<float>(y) - static_cast<float>(page_y)) / sy;
  // Halves round away from zero: -2.5 becomes -3.
  return {static_cast<int64_t>(std::lround(px)), static_cast<int64_t>(std::lround(py))};
}

WebView* webViewAt(const std::vector<WebViewPlacement>& placed, double x, double y,
                   const std::function<bool(WebView*)>& usable) {
  // Later placements lie on top, so the search runs from the back; a view that is not usable lets
  // the one below it answer.
  for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
    if (it->At(x, y) && it->WebView && usable(it->WebView)) return it->WebView;
  }
  return nullptr;
}

WebView* mouseTarget(WebView* capture, uint32_t native_buttons, WebView* under_point) {
  if (capture) return capture;
  return native_buttons == 0 ? under_point : nullptr;
}

bool wheelGoesToPage(bool scroll_to_container, uint32_t msg, uint64_t wparam) {
  if (!scroll_to_container) return true;
  if (msg != kWmMouseWheel) return false;
  constexpr uint64_t kMkControl = 0x0008;
  const auto delta = static_cast<int16_t>((wparam >> 16) & 0xFFFF);
  // The remainder keeps the sign of the delta, so -7 counts as precise just as 7 does, while -120
  // and 240 leave 0.
  return delta % 120 != 0 && (wparam & kMkControl) != 0;
}

int32_t mouseData(uint32_t msg, uint64_t wparam) {
  const uint16_t high = static_cast<uint16_t>((wparam >> 16) & 0xFFFF);
  if (msg == kWmMouseWheel || msg == kWmMouseHWheel) return static_cast<int16_t>(high);
  if (msg >= 0x020B && msg <= 0x020D) return high;
  return 0;
}

bool endsCapture(uint32_t msg, uint64_t wparam) {
  const bool up = msg == 0x0202 || msg == 0x0205 || msg == 0x0208 || msg == 0x020C;
  // Bits outside 0x73 do not hold the capture: a button-up with only kMkControl (0x0008) set ends
  // it.
  return up && (wparam & 0x73) == 0;
}

}  // namespace vesk::platform
