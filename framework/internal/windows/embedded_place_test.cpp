/*
 * Checks the placement arithmetic and the stacking, focus and mouse decisions with tables of
 * inputs and expected results, so no browser or window is needed. Each row is named, and the name
 * is printed with a failed check. The geometry tests build their input with one helper and then
 * change only what they are about.
 */
#include "framework/internal/windows/embedded_place.h"

#include <gtest/gtest.h>

#include "framework/internal/platform/embedded_views.h"

namespace vesk::windows {
namespace {

// Width and height are the page's own layout size; left at 0, the page is laid out at its frame's
// size.
platform::WebViewPlacement placed(platform::RectF frame, platform::RectF clip, double width = 0, double height = 0) {
  platform::WebViewPlacement p;
  p.Frame = frame;
  p.Clip = clip;
  p.Width = width;
  p.Height = height;
  p.Opacity = 1;
  return p;
}

// At 1.25, an edge at 3 lies at 3.75 and rounds to 4, and the far edge at 10 lies at 12.5 and
// rounds to 13, which gives a size of 9. In the negative row, -0.5 goes to -1 and 0.5 to 1, so a
// unit square covers two pixels.
TEST(EmbeddedPlace, PixelEdgesRoundHalfAwayFromZero) {
  const struct {
    const char* name;
    platform::RectF frame, clip;
    double scale;
    int64_t clip_x, clip_y, clip_w, clip_h, frame_x, frame_y, w, h;
  } kCases[] = {
      {"plain", {10, 20, 100, 50}, {10, 20, 100, 50}, 1, 10, 20, 100, 50, 10, 20, 100, 50},
      // Each edge rounds on its own, so the size is not the rounded width.
      {"halves at 1.5", {1, 1, 3, 3}, {1, 1, 3, 3}, 1.5, 2, 2, 4, 4, 2, 2, 4, 4},
      {"clipped left", {0, 0, 200, 100}, {50, 0, 150, 100}, 2, 100, 0, 300, 200, 0, 0, 400, 200},
      {"negative half", {-0.5, -0.5, 1, 1}, {-0.5, -0.5, 1, 1}, 1, -1, -1, 2, 2, -1, -1, 2, 2},
      {"1.25 scale", {3, 3, 7, 7}, {3, 3, 7, 7}, 1.25, 4, 4, 9, 9, 4, 4, 9, 9},
  };
  for (const auto& c : kCases) {
    const auto g = placeGeometry(placed(c.frame, c.clip), c.scale, false, 0, 0);
    EXPECT_EQ(g.clipX, c.clip_x) << c.name;
    EXPECT_EQ(g.clipY, c.clip_y) << c.name;
    EXPECT_EQ(g.clipW, c.clip_w) << c.name;
    EXPECT_EQ(g.clipH, c.clip_h) << c.name;
    EXPECT_EQ(g.frameX, c.frame_x) << c.name;
    EXPECT_EQ(g.frameY, c.frame_y) << c.name;
    EXPECT_EQ(g.w, c.w) << c.name;
    EXPECT_EQ(g.h, c.h) << c.name;
    // No layout size is given in these rows, so a page must come out unscaled whatever the display
    // scale is.
    EXPECT_EQ(g.scaleX, 1) << c.name;
    EXPECT_EQ(g.scaleY, 1) << c.name;
  }
}

// In the 1.5 row the layout of 50 by 25 becomes 75 by 38 pixels, the height rounded up from 37.5.
// The frame is 150 by 75 pixels, so the scales are 2 and 75/38, and the origin stays at 15.75.
TEST(EmbeddedPlace, PageScalesBetweenLayoutSizeAndFrame) {
  const struct {
    const char* name;
    platform::RectF frame;
    double width, height, scale;
    bool foreign;
    // The chain's size counts only when foreign is set. One side at 0 leaves both scales at 1, as
    // the unsized row shows.
    double chain_w, chain_h;
    // For a foreign view this is the frame's pixel size, not the chain's; for a scaled page it is
    // the layout's pixel size.
    int64_t w, h;
    float sx, sy, page_x, page_y;
  } kCases[] = {
      {"layout twice the frame", {100, 40, 100, 50}, 200, 100, 1, false, 0, 0, 200, 100, 0.5f, 0.5f, 100, 40},
      {"no layout size", {100, 40, 100, 50}, 0, 100, 1, false, 0, 0, 100, 50, 1, 1, 100, 40},
      {"layout equal to the frame", {100, 40, 100, 50}, 100, 50, 2, false, 0, 0, 200, 100, 1, 1, 200, 80},
      // The origin is not rounded when the page is scaled.
      {"scaled at 1.5", {10.5, 0, 100, 50}, 50, 25, 1.5, false, 0, 0, 75, 38, 2, 75.0f / 38, 15.75f, 0},
      {"tiny layout", {0, 0, 10, 10}, 0.1, 0.1, 1, false, 0, 0, 1, 1, 10, 10, 0, 0},
      {"swap chain half", {10, 10, 200, 100}, 0, 0, 1, true, 400, 200, 200, 100, 0.5f, 0.5f, 10, 10},
      {"swap chain unsized", {10, 10, 200, 100}, 0, 0, 1, true, 0, 200, 200, 100, 1, 1, 10, 10},
      // A foreign view ignores the layout size.
      {"swap chain with layout", {0, 0, 200, 100}, 50, 50, 1, true, 200, 100, 200, 100, 1, 1, 0, 0},
  };
  for (const auto& c : kCases) {
    const auto g = placeGeometry(placed(c.frame, c.frame, c.width, c.height), c.scale, c.foreign, c.chain_w, c.chain_h);
    EXPECT_EQ(g.w, c.w) << c.name;
    EXPECT_EQ(g.h, c.h) << c.name;
    EXPECT_FLOAT_EQ(g.scaleX, c.sx) << c.name;
    EXPECT_FLOAT_EQ(g.scaleY, c.sy) << c.name;
    EXPECT_FLOAT_EQ(g.pageX, c.page_x) << c.name;
    EXPECT_FLOAT_EQ(g.pageY, c.page_y) << c.name;
  }
}

// A page laid out at 200×100 in a 100×50 frame: a click at the frame's centre
// reaches the page's centre, and the page visual sits at the frame inside the clip.
TEST(EmbeddedPlace, ClickAtFrameCentreReachesPageCentre) {
  // The clip begins 10 to the left of the frame and 10 above it, which is where both offsets of 10
  // come from.
  auto p = placed({100, 40, 100, 50}, {90, 30, 200, 100}, 200, 100);
  const auto g = placeGeometry(p, 1, false, 0, 0);
  // Undoes the placement: (150 - 100) / 0.5 is 100 and (65 - 40) / 0.5 is 50.
  const auto at = platform::toPage(150, 65, g.pageX, g.pageY, g.scaleX, g.scaleY);
  EXPECT_EQ(at.X, 100);
  EXPECT_EQ(at.Y, 50);
  EXPECT_FLOAT_EQ(g.offsetX, 10);
  EXPECT_FLOAT_EQ(g.offsetY, 10);
}

// In the stretched row a chain of 100 by 200 fills 200 by 100 pixels, so the scales are 2 and 0.5.
// A radius of 8 becomes 4 across and 16 down, and the corner clip takes the chain's own size.
TEST(EmbeddedPlace, CornersAndOpacity) {
  const struct {
    const char* name;
    std::array<double, 4> radii;
    double opacity, scale;
    bool foreign;
    double chain_w, chain_h;
    // Translucent means an opacity below 1, so 1.5 counts as opaque, while one non-zero radius is
    // enough for rounded.
    bool rounded, translucent;
    std::array<float, 4> rx, ry;
    float corner_w, corner_h;
  } kCases[] = {
      {"square, opaque", {0, 0, 0, 0}, 1, 1, false, 0, 0, false, false, {}, {}, 200, 100},
      {"one corner at 2x", {0, 0, 6, 0}, 0.5, 2, false, 0, 0, true, true, {0, 0, 12, 0}, {0, 0, 12, 0}, 400, 200},
      {"above one is opaque", {4, 4, 4, 4}, 1.5, 1, false, 0, 0, true, false, {4, 4, 4, 4}, {4, 4, 4, 4}, 200, 100},
      // A swap chain scaled 2 across and 0.5 down keeps its corners round on screen.
      {"stretched swap chain", {8, 8, 8, 8}, 1, 1, true, 100, 200, true, false, {4, 4, 4, 4}, {16, 16, 16, 16}, 100, 200},
  };
  for (const auto& c : kCases) {
    auto p = placed({0, 0, 200, 100}, {0, 0, 200, 100});
    p.Radii = c.radii;
    p.Opacity = c.opacity;
    const auto g = placeGeometry(p, c.scale, c.foreign, c.chain_w, c.chain_h);
    EXPECT_EQ(g.rounded, c.rounded) << c.name;
    EXPECT_EQ(g.translucent, c.translucent) << c.name;
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(g.radiusX[i], c.rx[i]) << c.name << " " << i;
      EXPECT_FLOAT_EQ(g.radiusY[i], c.ry[i]) << c.name << " " << i;
    }
    EXPECT_FLOAT_EQ(g.cornerW, c.corner_w) << c.name;
    EXPECT_FLOAT_EQ(g.cornerH, c.corner_h) << c.name;
  }
}

TEST(EmbeddedPlace, RestackOnlyWhenSetOrOrderChanges) {
  // Only the two addresses matter, since the lists are compared by pointer and order.
  int a = 0, b = 0;
  const struct {
    const char* name;
    std::vector<const void*> stacked, next;
    bool want;
  } kCases[] = {
      {"same", {&a, &b}, {&a, &b}, false},
      {"swapped", {&a, &b}, {&b, &a}, true},
      {"one left out", {&a, &b}, {&a}, true},
      {"first placement", {}, {&a}, true},
      {"still none", {}, {}, false},
  };
  for (const auto& c : kCases) EXPECT_EQ(restack(c.stacked, c.next), c.want) << c.name;
}

TEST(EmbeddedPlace, MinimisedHostRemembersAndReturnsFocus) {
  const struct {
    const char* name;
    // The last input is the focus remembered from an earlier step. In the row hidden without focus
    // it goes in true and comes out false, because the page's present focus replaces it.
    bool hidden, minimized, host_focused, shown, page_focused, refocus;
    // With an inactive host the memory is also cleared, yet no focus is given: the debt is
    // dropped, not kept for later.
    bool visible, refocus_after, focus_now;
  } kCases[] = {
      {"minimised with focus", false, true, true, true, true, false, false, true, false},
      {"hidden without focus", true, false, false, true, false, true, false, false, false},
      {"restored, host active", false, false, true, true, false, true, true, false, true},
      {"restored, host inactive", false, false, false, true, false, true, true, false, false},
      {"shown, nothing owed", false, false, true, true, true, false, true, false, false},
      {"not placed", false, false, true, false, false, false, false, false, false},
  };
  for (const auto& c : kCases) {
    const auto r = syncShown(c.hidden, c.minimized, c.host_focused, c.shown, c.page_focused, c.refocus);
    EXPECT_EQ(r.visible, c.visible) << c.name;
    EXPECT_EQ(r.refocus, c.refocus_after) << c.name;
    EXPECT_EQ(r.focusNow, c.focus_now) << c.name;
  }
}

// The pointer between two views and the native UI: who hears the message,
// who is told the pointer left, and who holds the capture.
TEST(EmbeddedPlace, MouseRouting) {
  // Views are told apart by address alone; the routing does not read through these pointers.
  int a_view = 0, b_view = 0;
  const void* a = &a_view;
  const void* b = &b_view;
  constexpr uint32_t kMove = 0x0200, kLeftDown = 0x0201, kLeftUp = 0x0202, kRightDouble = 0x0206,
                     kXDown = 0x020B, kWheel = 0x020A, kLeave = 0x02A3;
  // Key and button flags from the low word of wparam. A button-up that still carries the
  // right-button flag must not end the capture.
  constexpr uint64_t kRightHeld = 0x0002, kCtrl = 0x0008;
  const struct {
    const char* name;
    uint32_t msg;
    // A wheel message has its delta in the high word, so 120 << 16 is one full notch and 60 << 16
    // half of one. The half notch with Ctrl reaches the page even when the container takes the
    // scrolling.
    uint64_t wparam;
    const void *capture, *hover;
    // Buttons held by the native UI. When this is not 0 and no view has the capture, the view
    // under the pointer is ignored.
    uint32_t native;
    const void* under;
    // Whether the target is open and focused, and whether its container does the scrolling.
    bool open, focused, container;
    const void *leave, *hover_after, *target;
    // These differ for X buttons: the capture is taken but no press is reported.
    bool capture_now, pressed;
    int64_t button;
    // Focus is asked for only by a press on a page that lacks it; release needs a capture held
    // before the message.
    bool focus, release;
  } kCases[] = {
      {"from A to B", kMove, 0, nullptr, a, 0, b, true, false, false, a, b, b, false, false, 0, false, false},
      {"from A to native UI", kMove, 0, nullptr, a, 0, nullptr, true, false, false, a, nullptr, nullptr, false, false,
       0, false, false},
      {"native drag across A", kMove, 0, nullptr, nullptr, 1, a, true, false, false, nullptr, nullptr, nullptr, false,
       false, 0, false, false},
      {"press on A", kLeftDown, 1, nullptr, a, 0, a, true, false, false, nullptr, a, a, true, true, 0, true, false},
      {"press on focused A", kLeftDown, 1, nullptr, a, 0, a, true, true, false, nullptr, a, a, true, true, 0, false,
       false},
      {"right double click", kRightDouble, 2, nullptr, a, 0, a, true, true, false, nullptr, a, a, true, true, 1, false,
       false},
      {"X button takes capture silently", kXDown, 0x10020, nullptr, a, 0, a, true, true, false, nullptr, a, a, true,
       false, 0, false, false},
      {"released outside A", kLeftUp, 0, a, a, 0, nullptr, true, true, false, nullptr, a, a, false, false, 0, false,
       true},
      {"released with right still held", kLeftUp, kRightHeld, a, a, 0, nullptr, true, true, false, nullptr, a, a,
       false, false, 0, false, false},
      {"captured move over B", kMove, 1, a, a, 0, b, true, true, false, nullptr, a, a, false, false, 0, false, false},
      {"wheel scrolls the container", kWheel, uint64_t{120} << 16, nullptr, a, 0, a, true, false, true, nullptr, a,
       nullptr, false, false, 0, false, false},
      {"precise Ctrl wheel zooms the page", kWheel, (uint64_t{60} << 16) | kCtrl, nullptr, a, 0, a, true, false, true,
       nullptr, a, a, false, false, 0, false, false},
      {"wheel without container", kWheel, uint64_t{120} << 16, nullptr, a, 0, a, true, false, false, nullptr, a, a,
       false, false, 0, false, false},
      // Leaving scrolling to the container concerns the wheel only.
      {"move over a container's view", kMove, 0, nullptr, a, 0, a, true, false, true, nullptr, a, a, false, false, 0,
       false, false},
      {"press on a container's view", kLeftDown, 1, nullptr, a, 0, a, true, false, true, nullptr, a, a, true, true, 0,
       true, false},
      {"release on a container's view", kLeftUp, 0, a, a, 0, nullptr, true, true, true, nullptr, a, a, false, false, 0,
       false, true},
      {"closed view", kMove, 0, nullptr, nullptr, 0, a, false, false, false, nullptr, a, nullptr, false, false, 0,
       false, false},
      {"leave keeps the hover", kLeave, 0, nullptr, a, 0, nullptr, true, false, false, nullptr, a, nullptr, false,
       false, 0, false, false},
  };
  for (const auto& c : kCases) {
    const mouseRoute r =
        routeMouse(c.msg, c.wparam, c.capture, c.hover, c.native, c.under, c.open, c.focused, c.container);
    EXPECT_EQ(r.leave, c.leave) << c.name;
    EXPECT_EQ(r.hover, c.hover_after) << c.name;
    EXPECT_EQ(r.target, c.target) << c.name;
    EXPECT_EQ(r.capture, c.capture_now) << c.name;
    EXPECT_EQ(r.pressed, c.pressed) << c.name;
    // The button is 0 by default, the same as the left button, so it means something only after a
    // press.
    if (c.pressed) {
      EXPECT_EQ(r.button, c.button) << c.name;
    }
    EXPECT_EQ(r.focus, c.focus) << c.name;
    EXPECT_EQ(r.release, c.release) << c.name;
  }
}

}  // namespace
}  // namespace vesk::windows
