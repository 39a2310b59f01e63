#include "framework/internal/windows/window_rules.h"

#include <algorithm>
#include <cmath>

#include "framework/internal/windows/win_values.h"

namespace vesk::windows {

bool plainPopup(bool frameless, bool shadow, bool resizable, int64_t corner_radius, bool flyout) {
  return frameless && !shadow && !resizable && corner_radius <= 0 && !flyout;
}

bool roundedCorners(bool panel, bool plain_popup, bool frameless, int64_t corner_radius) {
  return (panel && !plain_popup) || (frameless && corner_radius > 0);
}

bool hiddenTitleBar(const platform::WindowOptions& opts) {
  return !opts.Frameless && (opts.TitleBarStyle == "hidden" || opts.TitleBarStyle == "hiddenInset");
}

styleBits styles(const platform::WindowOptions& opts, bool no_redirect) {
  styleBits s{wv::kClipChildren | wv::kCaption | wv::kSysMenu | wv::kMinimizeBox, 0};
  if (opts.Resizable) s.style |= wv::kThickFrame | wv::kMaximizeBox;
  if (!opts.Minimizable) s.style &= ~wv::kMinimizeBox;
  if (!opts.Maximizable) s.style &= ~wv::kMaximizeBox;
  if (!opts.Focusable) s.exStyle |= wv::kExNoActivate;
  if (plainPopup(opts.Frameless, opts.HasShadow, opts.Resizable, opts.CornerRadius, opts.Flyout.has_value())) {
    s.style = (s.style & ~wv::kCaption) | wv::kPopup;
  }
  if (opts.Panel) {
    s.style &= ~wv::kSysMenu;
    s.exStyle |= wv::kExToolWindow | wv::kExTopmost;
  }
  if (no_redirect) s.exStyle |= wv::kExNoRedirectionBitmap;
  return s;
}

styleBits flyoutStyles(const platform::WindowOptions& opts, bool no_redirect, bool topmost_parent) {
  styleBits s{wv::kPopup | wv::kClipChildren, wv::kExToolWindow};
  if (opts.Flyout && opts.Flyout->Tray != nullptr) s.exStyle |= wv::kExTopmost;
  if (opts.Flyout && !opts.Flyout->Focusable) s.exStyle |= wv::kExNoActivate;
  if (no_redirect) s.exStyle |= wv::kExNoRedirectionBitmap;
  if (topmost_parent) s.exStyle |= wv::kExTopmost;
  return s;
}

bool needsNoRedirect(const platform::WindowOptions& opts, uint32_t build, const std::function<bool()>& composition) {
  if (opts.Flyout) return composition();
  if (opts.Transparent) return opts.Surface ? composition() : true;
  if (opts.Vibrancy.empty()) return false;
  if (build <= wv::kBuildBackdropRedirect) return false;
  if (!hiddenTitleBar(opts) && !opts.Surface) return true;
  return composition();
}

pixelBox initialWindowBounds(const platform::WindowOptions& opts, const dipSpace& space) {
  if (opts.StateBounds) {
    const auto& r = *opts.StateBounds;
    return {r.X, r.Y, r.X + r.Width, r.Y + r.Height};
  }
  if (opts.Flyout || opts.Center) return {};
  const auto px = space.rectToPixels({opts.X, opts.Y, opts.Width, opts.Height}).rect;
  return {px.X, px.Y, px.X + px.Width, px.Y + px.Height};
}

pixelBox centerIn(const platform::Rect& work, int64_t width, int64_t height) {
  const int64_t left = work.X + (work.Width - width) / 2;
  const int64_t top = work.Y + (work.Height - height) / 2;
  return {left, top, left + width, top + height};
}

std::optional<platform::Rect> restoreStateBounds(const platform::WindowOptions& opts, platform::Rect saved,
                                                 const std::vector<screenDisplay>& displays) {
  if (saved.Width <= 0 || saved.Height <= 0 || opts.Width <= 0 || opts.Height <= 0) return std::nullopt;
  auto overlap = [](int64_t a, int64_t aw, int64_t b, int64_t bw) {
    const int64_t len = std::min(a + aw, b + bw) - std::max(a, b);
    return len < 1 ? int64_t{0} : len;
  };
  int64_t best = -1;
  int64_t best_area = 0;
  for (size_t i = 0; i < displays.size(); ++i) {
    const auto& b = displays[i].bounds;
    const int64_t area = std::min<int64_t>(overlap(saved.X, saved.Width, b.X, b.Width), INT32_MAX) *
                         std::min<int64_t>(overlap(saved.Y, saved.Height, b.Y, b.Height), INT32_MAX);
    if (area > best_area) best = static_cast<int64_t>(i), best_area = area;
  }
  if (best < 0) return std::nullopt;
  const int64_t dpi = displays[static_cast<size_t>(best)].dpi;
  const platform::Rect r{saved.X, saved.Y, scaleToDPI(opts.Width, dpi), scaleToDPI(opts.Height, dpi)};
  for (const auto& d : displays) {
    const int64_t need_x = scaleToDPI(std::min<int64_t>(opts.Width, 100), d.dpi);
    const int64_t need_y = scaleToDPI(std::min<int64_t>(opts.Height, 50), d.dpi);
    if (overlap(r.X, r.Width, d.work.X, d.work.Width) >= need_x &&
        overlap(r.Y, r.Height, d.work.Y, d.work.Height) >= need_y) {
      return r;
    }
  }
  return std::nullopt;
}

int64_t cornerRadius(bool embedded, uint32_t build, bool full_screen, bool maximized, bool frameless,
                     bool rounded) {
  if (embedded || build < wv::kBuildWindows11 || full_screen || maximized) return 0;
  if (!frameless) return 8;
  return rounded ? 8 : 0;
}

uint32_t backdropType(std::string_view name) {
  if (name.empty()) return wv::kBackdropNone;
  if (name == "mica") return wv::kBackdropMainWindow;
  if (name == "tabbed") return wv::kBackdropTabbedWindow;
  static constexpr std::string_view kTransient[] = {"hud",     "menu",    "glass",   "sheet",     "acrylic",
                                                    "popover", "tooltip", "selection", "glass-clear",
                                                    "fullscreen-ui"};
  for (auto t : kTransient) {
    if (name == t) return wv::kBackdropTransientWindow;
  }
  return wv::kBackdropMainWindow;
}

bool glassFromBottom(bool frameless, bool flyout, bool full_screen, bool maximized) {
  if (frameless) return !flyout;
  if (full_screen) return false;
  return maximized;
}

glassMargins glassFor(bool has_vibrancy, bool from_bottom, int64_t client_height) {
  if (!has_vibrancy) return {};
  if (!from_bottom) return {-1, -1, -1, -1};
  const int64_t h = client_height <= 0 ? 1 : std::min<int64_t>(client_height, INT32_MAX);
  return {0, 0, 0, static_cast<int32_t>(h)};
}

glassMargins shadowMargins(bool on, int64_t frame_border) {
  return {0, 0, on && frame_border == 0 ? 1 : 0, 0};
}

layering layeringFor(double opacity, bool ignore_mouse) {
  if (!(opacity < 1) && !ignore_mouse) return {false, 255};
  const double o = std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0);
  return {true, static_cast<uint8_t>(static_cast<int>(255 * o + 0.5))};
}

std::optional<uint32_t> fittedStyle(uint32_t style, bool plain_popup) {
  const bool popup = (style & wv::kPopup) != 0;
  if (popup == plain_popup) return std::nullopt;
  style &= ~(wv::kPopup | wv::kCaption);
  style |= plain_popup ? wv::kPopup : wv::kCaption;
  return style;
}

uint32_t ncRenderingPolicy(bool has_vibrancy, bool shadow) { return !has_vibrancy && !shadow ? 1 : 0; }

}  // namespace vesk::windows
