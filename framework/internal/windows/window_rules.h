// The decisions behind a top-level window's styles, placement and appearance
// that need no system call: which style bits it gets, whether it is created
// without a redirection bitmap, its creation rectangle, whether saved bounds are
// restored, its corners, layering, glass margins and backdrop material.
//
// THREAD-SAFETY: pure functions.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_WINDOW_RULES_H_
#define FRAMEWORK_INTERNAL_WINDOWS_WINDOW_RULES_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/internal/platform/window.h"
#include "framework/internal/windows/dip_space.h"

namespace vesk::windows {

struct styleBits {
  uint32_t style = 0;
  uint32_t exStyle = 0;
  friend bool operator==(const styleBits&, const styleBits&) = default;
};

// Left, top, right, bottom in pixels, as Win32 rectangles are.
struct pixelBox {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  int64_t width() const { return right - left; }
  int64_t height() const { return bottom - top; }
  friend bool operator==(const pixelBox&, const pixelBox&) = default;
};

// Frameless, no shadow, not resizable, no positive corner radius and no flyout.
bool plainPopup(bool frameless, bool shadow, bool resizable, int64_t corner_radius, bool flyout);
// A panel that is no plain popup, or a frameless window with a corner radius.
bool roundedCorners(bool panel, bool plain_popup, bool frameless, int64_t corner_radius);
// Not frameless and a title-bar style of "hidden" or "hiddenInset".
bool hiddenTitleBar(const platform::WindowOptions& opts);

// Styles of a window that is no flyout.
styleBits styles(const platform::WindowOptions& opts, bool no_redirect);
// Styles of a flyout; |topmost_parent| when its owner is an always-on-top flyout.
styleBits flyoutStyles(const platform::WindowOptions& opts, bool no_redirect, bool topmost_parent);

// Whether the window is created without a redirection bitmap. |composition| says
// whether the DirectComposition device is available; it is asked only when the
// answer depends on it.
bool needsNoRedirect(const platform::WindowOptions& opts, uint32_t build, const std::function<bool()>& composition);

// The creation rectangle: zero for a flyout and a centred window without saved
// bounds, the saved bounds as they are, else the option rectangle in pixels.
pixelBox initialWindowBounds(const platform::WindowOptions& opts, const dipSpace& space);

// The window-sized rectangle centred in |work| (integer division toward zero).
pixelBox centerIn(const platform::Rect& work, int64_t width, int64_t height);

// The saved pixel rectangle at the option size scaled to the display that held
// most of it, when that lies well enough inside some display's work area.
std::optional<platform::Rect> restoreStateBounds(const platform::WindowOptions& opts, platform::Rect saved,
                                                 const std::vector<screenDisplay>& displays);

// The corner radius in DIPs the content should draw with.
int64_t cornerRadius(bool embedded, uint32_t build, bool full_screen, bool maximized, bool frameless,
                     bool rounded);

// DWMWA_SYSTEMBACKDROP_TYPE for a vibrancy name.
uint32_t backdropType(std::string_view name);

struct glassMargins {
  int32_t Left = 0, Right = 0, Top = 0, Bottom = 0;
  friend bool operator==(const glassMargins&, const glassMargins&) = default;
};
// A frameless window that is no flyout, or a maximised framed one outside full
// screen, takes its glass from the bottom.
bool glassFromBottom(bool frameless, bool flyout, bool full_screen, bool maximized);
glassMargins glassFor(bool has_vibrancy, bool from_bottom, int64_t client_height);
// Margins that make the compositor draw a shadow around a borderless window.
glassMargins shadowMargins(bool on, int64_t frame_border);

struct layering {
  bool layered = false;
  uint8_t alpha = 255;
  friend bool operator==(const layering&, const layering&) = default;
};
layering layeringFor(double opacity, bool ignore_mouse);

// The new style when the window's WS_POPUP no longer matches the plain-popup
// rule, else none.
std::optional<uint32_t> fittedStyle(uint32_t style, bool plain_popup);

// DWMNCRP_DISABLED (1) for a transparent frameless window without vibrancy and
// shadow, else DWMNCRP_USEWINDOWSTYLE (0).
uint32_t ncRenderingPolicy(bool has_vibrancy, bool shadow);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_WINDOW_RULES_H_
