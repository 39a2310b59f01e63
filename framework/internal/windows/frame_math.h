// The frame and sizing arithmetic of top-level windows: the client area of
// frameless and hidden-title-bar windows, the frame that adds back to it, the
// work-area corrections of maximised windows, the size limits and the aspect
// ratio kept during a user resize. Values from messages are checked here, in 64
// bits, and clamped to the 32-bit range before they go back to the system.
//
// THREAD-SAFETY: pure functions.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_FRAME_MATH_H_
#define FRAMEWORK_INTERNAL_WINDOWS_FRAME_MATH_H_

#include <cstdint>
#include <optional>

#include "framework/internal/windows/window_rules.h"

namespace vesk::windows {

// Clamps every coordinate to the 32-bit range and makes right ≥ left and
// bottom ≥ top: for rectangles that come in messages from elsewhere.
pixelBox saneBox(pixelBox r);
int32_t toInt32(int64_t v);

// 1 pixel for a resizable frameless or hidden-title-bar window that is no flyout
// on builds before Windows 11, else 0.
int64_t frameBorder(bool frameless_or_hidden, bool flyout, uint32_t build, bool thick_frame);

// The client rectangle of a frameless or hidden-title-bar window for
// WM_NCCALCSIZE. |proposed| is the rectangle the system proposed, |computed| what
// the default calculation made of it, |work| the work area of its monitor when
// it has one.
pixelBox frameClient(pixelBox proposed, pixelBox computed, bool maximized, std::optional<pixelBox> work,
                     bool thick_frame, bool hidden_title_bar, uint32_t build, int64_t border);

// The window rectangle around |client| for a frameless or hidden-title-bar
// window, given what AdjustWindowRectExForDpi made of it: the inverse of
// frameClient.
pixelBox frameAround(pixelBox client, pixelBox adjusted, bool hidden_title_bar, uint32_t build, int64_t border);

// A maximise of a window without a maximise box over |monitor| keeps the same
// overhang past the work-area edges; none when nothing changes.
std::optional<pixelBox> maximizeInWorkArea(pixelBox r, pixelBox monitor, pixelBox work);

// The window rectangle whose visible frame covers exactly |work|; none when the
// work area is the monitor or already the visible frame.
std::optional<pixelBox> fitWorkArea(pixelBox window, pixelBox frame, pixelBox monitor, pixelBox work);

struct sizeLimits {
  int64_t minW = 0, minH = 0, maxW = 0, maxH = 0;  // DIPs, 0 none
};
// Width and height clamped to the maximum then raised to the minimum, each limit
// scaled to |dpi|.
std::pair<int64_t, int64_t> keepSizeLimits(int64_t width, int64_t height, sizeLimits limits, int64_t dpi);

struct trackSizes {
  bool setMin = false;
  int32_t minX = 0, minY = 0;
  std::optional<int32_t> maxX, maxY;
  friend bool operator==(const trackSizes&, const trackSizes&) = default;
};
// WM_GETMINMAXINFO's track sizes at |dpi|.
trackSizes minMaxTrack(sizeLimits limits, int64_t dpi);

struct aspectInput {
  int64_t frameW = 0, frameH = 0;            // window size minus client size
  int64_t minW = 0, minH = 0, maxW = 0, maxH = 0;  // client limits in pixels, 0 none
  double ratio = 0;                          // client width / height
};
// The rectangle a user resize by |edge| (WMSZ_*) ends at so that the client keeps
// |in.ratio|; |r| when nothing changes.
pixelBox aspectRect(pixelBox r, int64_t edge, const aspectInput& in);
// Client pixel limits from outer DIP limits: scaled, minus the frame; 0 stays
// none, a positive limit that comes out at 0 or below becomes 1.
int64_t clientLimit(int64_t outer_dips, int64_t dpi, int64_t frame);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_FRAME_MATH_H_
