#include "framework/internal/windows/frame_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/internal/windows/win_values.h"

namespace vesk::windows {

namespace {

constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
constexpr int64_t kMin = std::numeric_limits<int32_t>::min();

int64_t clamp32(int64_t v) { return std::clamp(v, kMin, kMax); }

int64_t roundAway(double v) {
  if (!std::isfinite(v)) return v > 0 ? kMax : kMin;
  return static_cast<int64_t>(std::clamp(std::round(v), static_cast<double>(kMin), static_cast<double>(kMax)));
}

// Limits of 0 are none.
int64_t atLeast(int64_t v, int64_t min) { return min > 0 ? std::max(v, min) : v; }
int64_t atMost(int64_t v, int64_t max) { return max > 0 ? std::min(v, max) : v; }

}  // namespace

int32_t toInt32(int64_t v) { return static_cast<int32_t>(clamp32(v)); }

pixelBox saneBox(pixelBox r) {
  r = {clamp32(r.left), clamp32(r.top), clamp32(r.right), clamp32(r.bottom)};
  r.right = std::max(r.right, r.left);
  r.bottom = std::max(r.bottom, r.top);
  return r;
}

int64_t frameBorder(bool frameless_or_hidden, bool flyout, uint32_t build, bool thick_frame) {
  return frameless_or_hidden && !flyout && build < wv::kBuildWindows11 && thick_frame ? 1 : 0;
}

pixelBox frameClient(pixelBox proposed, pixelBox computed, bool maximized, std::optional<pixelBox> work,
                     bool thick_frame, bool hidden_title_bar, uint32_t build, int64_t border) {
  if (maximized) return work ? *work : proposed;
  if (!thick_frame) return proposed;
  pixelBox r = computed;
  r.top = proposed.top;
  if (hidden_title_bar && build >= wv::kBuildWindows11) r.top += 1;
  r.left -= border;
  r.right += border;
  r.bottom += border;
  return saneBox(r);
}

pixelBox frameAround(pixelBox client, pixelBox adjusted, bool hidden_title_bar, uint32_t build, int64_t border) {
  pixelBox r = adjusted;
  r.top = client.top;
  if (hidden_title_bar && build >= wv::kBuildWindows11) r.top -= 1;
  r.left += border;
  r.right -= border;
  r.bottom -= border;
  return r;
}

std::optional<pixelBox> maximizeInWorkArea(pixelBox r, pixelBox monitor, pixelBox work) {
  if (work == monitor) return std::nullopt;
  if (r.left > monitor.left || r.top > monitor.top || r.right < monitor.right || r.bottom < monitor.bottom) {
    return std::nullopt;
  }
  const int64_t x = work.left + (r.left - monitor.left);
  const int64_t y = work.top + (r.top - monitor.top);
  const int64_t right = work.right + (r.right - monitor.right);
  const int64_t bottom = work.bottom + (r.bottom - monitor.bottom);
  return saneBox({x, y, right, bottom});
}

std::optional<pixelBox> fitWorkArea(pixelBox window, pixelBox frame, pixelBox monitor, pixelBox work) {
  if (frame.width() <= 0 || frame.height() <= 0) frame = window;
  if (work == monitor || work == frame) return std::nullopt;
  return saneBox({work.left - (frame.left - window.left), work.top - (frame.top - window.top),
                  work.right + (window.right - frame.right), work.bottom + (window.bottom - frame.bottom)});
}

std::pair<int64_t, int64_t> keepSizeLimits(int64_t width, int64_t height, sizeLimits l, int64_t dpi) {
  auto scaled = [dpi](int64_t v) { return v > 0 ? std::max<int64_t>(scaleToDPI(v, dpi), 1) : 0; };
  width = atLeast(atMost(width, scaled(l.maxW)), scaled(l.minW));
  height = atLeast(atMost(height, scaled(l.maxH)), scaled(l.minH));
  return {width, height};
}

trackSizes minMaxTrack(sizeLimits l, int64_t dpi) {
  trackSizes t;
  if (l.minW > 0 || l.minH > 0) {
    t.setMin = true;
    t.minX = l.minW > 0 ? toInt32(scaleToDPI(l.minW, dpi)) : 0;
    t.minY = l.minH > 0 ? toInt32(scaleToDPI(l.minH, dpi)) : 0;
  }
  if (l.maxW > 0) t.maxX = toInt32(scaleToDPI(l.maxW, dpi));
  if (l.maxH > 0) t.maxY = toInt32(scaleToDPI(l.maxH, dpi));
  return t;
}

int64_t clientLimit(int64_t outer_dips, int64_t dpi, int64_t frame) {
  if (outer_dips <= 0) return 0;
  const int64_t v = scaleToDPI(outer_dips, dpi) - frame;
  return v <= 0 ? 1 : v;
}

pixelBox aspectRect(pixelBox r, int64_t edge, const aspectInput& in) {
  r = saneBox(r);
  const int64_t cw = r.width() - in.frameW;
  const int64_t ch = r.height() - in.frameH;
  if (cw < 1 || ch < 1 || !(in.ratio > 0) || !std::isfinite(in.ratio)) return r;
  bool width_drives;
  switch (edge) {
    case 1:
    case 2:
      width_drives = true;
      break;
    case 3:
    case 6:
      width_drives = false;
      break;
    default:
      width_drives = static_cast<double>(ch) * in.ratio <= static_cast<double>(cw);
  }
  int64_t w = cw, h = ch;
  if (width_drives) {
    w = atMost(atLeast(w, in.minW), in.maxW);
    h = roundAway(static_cast<double>(w) / in.ratio);
    const int64_t limited = atMost(atLeast(h, in.minH), in.maxH);
    if (limited != h) {
      h = limited;
      w = atMost(atLeast(roundAway(static_cast<double>(h) * in.ratio), in.minW), in.maxW);
    }
  } else {
    h = atMost(atLeast(h, in.minH), in.maxH);
    w = roundAway(static_cast<double>(h) * in.ratio);
    const int64_t limited = atMost(atLeast(w, in.minW), in.maxW);
    if (limited != w) {
      w = limited;
      h = atMost(atLeast(roundAway(static_cast<double>(w) / in.ratio), in.minH), in.maxH);
    }
  }
  const int64_t W = clamp32(w + in.frameW);
  const int64_t H = clamp32(h + in.frameH);
  const bool from_left = edge == 1 || edge == 4 || edge == 7;
  const bool from_top = edge == 3 || edge == 4 || edge == 5;
  if (from_left) r.left = r.right - W; else r.right = r.left + W;
  if (from_top) r.top = r.bottom - H; else r.bottom = r.top + H;
  return saneBox(r);
}

}  // namespace vesk::windows
