/*
 * Checks the routing decisions for embedded views with plain values and tables, so no real window
 * or page is needed. The views are default-made objects that serve only as addresses to compare.
 */
#include "framework/internal/platform/embedded_views.h"

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

TEST(ToPage, Table) {
  struct Case { double x, y, px, py, sx, sy; Point want; };
  constexpr Case kCases[] = {
      {110, 220, 100, 200, 1, 1, {10, 20}},
      {110, 220, 100, 200, 0.5, 2, {20, 10}},
      {110, 220, 100, 200, 0, 0, {10, 20}},  // a scale of 0 counts as 1
      {100.6, 200.4, 100, 200, 1, 1, {1, 0}},
      {90, 190, 100, 200, 1, 1, {-10, -10}},
  };
  // The failing case is named by its x and y, but the first three rows share them, so the values
  // in the message tell those rows apart.
  for (const auto& c : kCases) EXPECT_EQ(toPage(c.x, c.y, c.px, c.py, c.sx, c.sy), c.want) << c.x << "," << c.y;
}

TEST(WebViewAt, TopmostUsableViewOutsideCovers) {
  WebView a, b, closed;
  // Frame and Clip get the same rectangle, so in these cases the clip cuts nothing off and only
  // Covers takes points away from a view.
  auto place = [](WebView* v, RectF r, std::vector<RectF> covers = {}) {
    WebViewPlacement p;
    p.WebView = v;
    p.Frame = p.Clip = r;
    p.Covers = std::move(covers);
    return p;
  };
  const std::vector<WebViewPlacement> placed = {
      place(&a, {0, 0, 100, 100}),
      place(&b, {50, 50, 100, 100}, {{60, 60, 10, 10}}),
      place(&closed, {0, 0, 20, 20}),
  };
  // Usable is decided by address: closed lies on top at 10,10 but is refused, which makes the
  // search go on down to a.
  auto usable = [&](WebView* v) { return v != &closed; };
  struct Case { double x, y; WebView* want; };
  const Case kCases[] = {
      {10, 10, &a},     // under the closed view, which does not count
      {75, 75, &b},     // the later placement is on top
      {65, 65, &a},     // native UI covers b there
      {140, 140, &b},   {200, 200, nullptr},
  };
  for (const auto& c : kCases) EXPECT_EQ(webViewAt(placed, c.x, c.y, usable), c.want) << c.x << "," << c.y;
}

TEST(MouseRouting, Decisions) {
  WebView cap, under;
  // A capture wins even with a native button held and another view under the point.
  EXPECT_EQ(mouseTarget(&cap, 1, &under), &cap);
  EXPECT_EQ(mouseTarget(nullptr, 0, &under), &under);
  EXPECT_EQ(mouseTarget(nullptr, 1, &under), nullptr);  // a native drag keeps the pointer

  auto wheel = [](int16_t delta, uint16_t keys) {
    // The delta passes through uint16_t first, or a negative one would fill the upper bits when
    // widened: -120 becomes 0xFF88 and then 0xFF880000.
    return (static_cast<uint64_t>(static_cast<uint16_t>(delta)) << 16) | keys;
  };
  struct Case { bool container; uint32_t msg; uint64_t wparam; bool want; };
  const Case kCases[] = {
      {false, kWmMouseWheel, wheel(120, 0), true},
      {true, kWmMouseWheel, wheel(120, 0), false},
      {true, kWmMouseWheel, wheel(120, 0x0008), false},  // a notch: the container zooms or scrolls
      {true, kWmMouseWheel, wheel(7, 0x0008), true},     // precise Ctrl-wheel: the page pinches
      {true, kWmMouseWheel, wheel(7, 0), false},
      {true, kWmMouseHWheel, wheel(7, 0x0008), false},
  };
  for (const auto& c : kCases) EXPECT_EQ(wheelGoesToPage(c.container, c.msg, c.wparam), c.want) << c.wparam;

  EXPECT_EQ(mouseData(kWmMouseWheel, wheel(-120, 0)), -120);
  EXPECT_EQ(mouseData(0x020B, uint64_t{2} << 16), 2);
  // The high word is 5, yet a message that is neither a wheel nor in the X button range carries no
  // data.
  EXPECT_EQ(mouseData(0x0201, uint64_t{5} << 16), 0);
  EXPECT_TRUE(endsCapture(0x0202, 0));
  EXPECT_FALSE(endsCapture(0x0202, 0x0002));  // the right button is still down
  // A button-down does not end a capture, even when no button bit is set.
  EXPECT_FALSE(endsCapture(0x0201, 0));
}

}  // namespace
}  // namespace vesk::platform
