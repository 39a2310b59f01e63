/*
 * Turns the content size a page reports into a window size and applies it, and places and closes
 * flyouts. A report goes through the fit calculation, which clamps it to the configured limits,
 * and then to the flyout placement or to the native content bounds. The last fitted size is
 * remembered, so a repeated report changes nothing and a size set by the user can be told from a
 * fitted one.
 */
#include <algorithm>
#include <cmath>

#include "framework/internal/platform/input.h"
#include "framework/main_loop.h"
#include "framework/window.h"

namespace vesk {

namespace {

constexpr double kMaxNatural = 65536;

// A page size in window pixels: capped, a hair less so that rounding noise
// (300.004) does not add a pixel, rounded up, at least 1.
int64_t Natural(double v, double zoom) {
  // 300.004 at zoom 1 becomes 299.996 and rounds up to 300, while 300.5 gives 301. The cap comes
  // before the cast, so a huge product cannot overflow the integer.
  double x = std::min(v * zoom, kMaxNatural) - 1.0 / 128;
  return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(x)));
}

double Positive(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

}  // namespace

fitResult fitContent::fit(int64_t height_limit, double width, double height, double scrollbar, double hscrollbar,
                          double zoom) const {
  // Pages report what they like; nothing non-finite reaches a conversion.
  if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0) return {};
  if (!std::isfinite(zoom) || zoom <= 0) zoom = 1;
  // The smaller of the two limits, where 0 means none: 500 against a maximum of 800 or 0 gives
  // 500.
  int64_t limit = (height_limit > 0 && (max.Height == 0 || height_limit < max.Height)) ? height_limit : max.Height;
  int64_t natural_h = Natural(height + Positive(hscrollbar), zoom);
  int64_t h = std::max(natural_h, min.Height);
  // Applied after the minimum, so the limit wins when the two conflict.
  if (limit > 0) h = std::min(h, limit);
  // A cut height brings a vertical scrollbar, so the width grows by it: 900 high under a limit of
  // 600 turns width 400 into 415 with a 15 pixel bar. The height must therefore be settled first.
  if (natural_h > h) width += Positive(scrollbar);
  int64_t w = std::max(Natural(width, zoom), min.Width);
  if (max.Width > 0) w = std::min(w, max.Width);
  return {w, h, true};
}

void Window::fitContentSize(double width, double height, double scrollbar, double hscrollbar) {
  if (!fit_ || !native_) return;
  auto measured = [&] {
    fit_->content = {width, height, scrollbar, hscrollbar};
    fit_->told = true;
  };
  if (flyout_) {
    fitResult r = fit_->fit(0, width, height, scrollbar, hscrollbar, native_->Zoom());
    if (!r.Accepted) return;
    measured();
    platform::Size s{r.Width, r.Height};
    if (s == fit_->size) return;
    fit_->size = s;
    if (s != flyout_size_) setFlyoutSize(s.Width, s.Height);
    return;
  }
  platform::Rect b = native_->Bounds(), cb = native_->ContentBounds();
  platform::Rect area = platform::WorkAreaFor(b, backend().Screen()->Displays());
  int64_t max_w = 0, max_h = 0;
  if (area.Width >= 1 && area.Height >= 1) {
    // The work area less the window frame: height 1040 with bounds of 600 around content of 560
    // leaves 1000.
    max_w = std::max<int64_t>(1, area.Width + cb.Width - b.Width);
    max_h = std::max<int64_t>(1, area.Height + cb.Height - b.Height);
  }
  fitResult r = fit_->fit(max_h, width, height, scrollbar, hscrollbar, native_->Zoom());
  if (!r.Accepted) return;
  measured();
  if (max_w > 0) r.Width = std::min(r.Width, max_w);
  platform::Size s{r.Width, r.Height};
  // Returns before the size is stored, so the same report can still take effect once the window is
  // no longer maximized or full screen.
  if (s == fit_->size || native_->IsMaximized() || native_->IsFullScreen()) return;
  platform::Size prev = fit_->size;
  fit_->size = s;
  // A dimension the page did not change keeps what the user made of it.
  if (s.Width == prev.Width) s.Width = cb.Width;
  // After a fit of 400x300 that the user widened to 500, a report of 400x350 gives 500x350.
  if (s.Height == prev.Height) s.Height = cb.Height;
  if (s.Width != cb.Width || s.Height != cb.Height) native_->SetContentBounds({cb.X, cb.Y, s.Width, s.Height});
}

bool Window::setFlyoutSize(int64_t width, int64_t height) {
  if (!flyout_) return false;
  // Kept even without a native window, and used again when the parent places its flyouts.
  flyout_size_ = {std::max<int64_t>(1, width), std::max<int64_t>(1, height)};
  if (native_) native_->PlaceFlyout(*flyout_, flyout_size_);
  return true;
}

void Window::placeFlyouts() {
  for (const auto& w : Windows()) {
    if (w->parent_.get() != this || !w->flyout_ || !w->native_) continue;
    w->native_->PlaceFlyout(*w->flyout_, w->flyout_size_);
  }
}

bool Window::escape() {
  if (!flyout_ && !panel_) return false;
  std::weak_ptr<Window> weak = weak_from_this();
  // Closing is posted, so the window is still open when this returns true.
  postMain([weak] {
    if (auto w = weak.lock()) w->close();
  });
  return true;
}

}  // namespace vesk
