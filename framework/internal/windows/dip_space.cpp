/*
 * Converts rectangles and points between physical pixels and 96-DPI units (DIPs) across monitors
 * of differing DPI. Each display has an origin in both spaces: origins are scaled by the lowest
 * DPI present, while offsets and sizes within a display use its own. A conversion first picks a
 * display by overlap, or by nearness when nothing overlaps, and then scales relative to that
 * display's origin. Inputs are clamped to 32 bits before they are multiplied, and the displays
 * don't change after construction.
 */
#include "framework/internal/windows/dip_space.h"

#include <algorithm>
#include <limits>

namespace vesk::windows {

namespace {

constexpr int64_t kMaxCoordinate = std::numeric_limits<int32_t>::max();
constexpr int64_t kMinCoordinate = std::numeric_limits<int32_t>::min();

struct rank {
  int64_t i = 0;
  int64_t area = 0;
  int64_t distance = 0;
};

// Monitor geometry is 32-bit on Windows; products of it with a DPI stay far
// inside 64 bits, so the plain formulas cannot overflow once inputs are clamped.
int64_t clampCoordinate(int64_t v) { return std::clamp(v, kMinCoordinate, kMaxCoordinate); }

}  // namespace

// Division in C++ truncates toward zero, so a quotient with a remainder and differing signs is
// lowered by one: -7 / 2 gives -3 and then -4. b must not be zero.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Halves go up, also below zero: 5 / 2 becomes floor(12 / 4) = 3, and -5 / 2 becomes floor(-8 / 4)
// = -2.
int64_t roundDiv(int64_t a, int64_t b) { return floorDiv(2 * a + b, 2 * b); }

int64_t scaleToDPI(int64_t dips, int64_t dpi) {
  const int64_t d = clampCoordinate(dips);
  const int64_t p = std::clamp<int64_t>(dpi, 0, 100000);
  // Adding 48, half of 96, rounds a positive value to the nearest: 10 at 120 DPI is 1248 / 96 =
  // 13.
  return clampCoordinate((d * p + 48) / 96);
}

dipSpace::dipSpace(std::vector<screenDisplay> displays, int64_t system_dpi) : displays_(std::move(displays)) {
  if (system_dpi < 1) system_dpi = 96;
  for (auto& d : displays_) {
    // Later conversions divide by this value, so it must be at least 1.
    if (d.dpi < 1) d.dpi = system_dpi;
    d.bounds = {clampCoordinate(d.bounds.X), clampCoordinate(d.bounds.Y), clampCoordinate(d.bounds.Width),
                clampCoordinate(d.bounds.Height)};
    d.work = {clampCoordinate(d.work.X), clampCoordinate(d.work.Y), clampCoordinate(d.work.Width),
              clampCoordinate(d.work.Height)};
  }
  base_ = system_dpi;
  if (!displays_.empty()) {
    base_ = displays_.front().dpi;
    // With the lowest DPI as base, a display's origin is never scaled down more than its
    // neighbour's size, so displays apart in pixels don't come to overlap in DIPs beyond rounding;
    // gaps may open instead.
    for (const auto& d : displays_) base_ = std::min(base_, d.dpi);
  }
}

displayOrigin dipSpace::origin(int64_t display) const {
  // An index outside the list, such as -1 for no display, gets a zero origin and the base DPI, so
  // conversions work without any display.
  if (display < 0 || display >= static_cast<int64_t>(displays_.size())) return {0, 0, 0, 0, base_};
  const auto& d = displays_[static_cast<size_t>(display)];
  return {d.bounds.X, d.bounds.Y, roundDiv(d.bounds.X * 96, base_), roundDiv(d.bounds.Y * 96, base_), d.dpi};
}

platform::Rect dipSpace::toDIPOn(int64_t display, platform::Rect px) const {
  const auto o = origin(display);
  px = {clampCoordinate(px.X), clampCoordinate(px.Y), clampCoordinate(px.Width), clampCoordinate(px.Height)};
  // With base 96 and a 192-DPI display at pixel 1920, pixel 2120 becomes 1920 + 200 * 96 / 192 =
  // 2020.
  return {o.dipX + roundDiv((px.X - o.pixelX) * 96, o.dpi), o.dipY + roundDiv((px.Y - o.pixelY) * 96, o.dpi),
          roundDiv(px.Width * 96, o.dpi), roundDiv(px.Height * 96, o.dpi)};
}

platform::Rect dipSpace::toPixelsOn(int64_t display, platform::Rect dip) const {
  const auto o = origin(display);
  const int64_t p = o.dpi;
  dip = {clampCoordinate(dip.X), clampCoordinate(dip.Y), clampCoordinate(dip.Width), clampCoordinate(dip.Height)};
  // This is roundDiv(p * a, 96) written out. For the same display DIP 2020 has offset 100, which
  // scales to 200 and gives pixel 2120 again.
  auto scale = [p](int64_t a) { return floorDiv(2 * p * a + 96, 192); };
  return {o.pixelX + scale(dip.X - o.dipX), o.pixelY + scale(dip.Y - o.dipY), scale(dip.Width), scale(dip.Height)};
}

std::pair<platform::Rect, platform::Rect> dipSpace::displayDIPs(int64_t display) const {
  if (display < 0 || display >= static_cast<int64_t>(displays_.size())) return {};
  const auto& d = displays_[static_cast<size_t>(display)];
  return {toDIPOn(display, d.bounds), toDIPOn(display, d.work)};
}

int64_t dipSpace::pixelDisplay(platform::Rect px) const {
  const auto order = byOverlap(px, static_cast<int64_t>(displays_.size()),
                               [this](int64_t i) { return displays_[static_cast<size_t>(i)].bounds; });
  // A rectangle off all displays still gets the nearest one; -1 comes back only when there are
  // none.
  return order.empty() ? -1 : order.front();
}

platform::Rect dipSpace::rectToDIP(platform::Rect px) const { return toDIPOn(pixelDisplay(px), px); }

pixelPlacement dipSpace::rectToPixels(platform::Rect dip) const {
  if (displays_.empty()) return {toPixelsOn(-1, dip), -1};
  const auto order = byOverlap(dip, static_cast<int64_t>(displays_.size()),
                               [this](int64_t i) { return displayDIPs(i).first; });
  for (int64_t i : order) {
    const auto px = toPixelsOn(i, dip);
    // Gaps and differing scales can make the pixels land on another display than the one tried.
    // The first display that pixelDisplay confirms is taken, so rectToDIP will later choose the
    // same one.
    if (pixelDisplay(px) == i) return {px, i};
  }
  // No display was confirmed, so the best match in DIPs is used.
  return {toPixelsOn(order.front(), dip), order.front()};
}

dipPoint dipSpace::pointToDIP(int64_t x, int64_t y) const {
  x = clampCoordinate(x);
  y = clampCoordinate(y);
  const auto o = origin(pixelDisplay({x, y, 1, 1}));
  // Rounds down, unlike rectangles, so that the pixels of one DIP map to the same point: at 192
  // DPI offsets 200 and 201 both give 100.
  return {o.dipX + floorDiv((x - o.pixelX) * 96, o.dpi), o.dipY + floorDiv((y - o.pixelY) * 96, o.dpi)};
}

std::vector<int64_t> byOverlap(platform::Rect r, int64_t count,
                               const std::function<platform::Rect(int64_t)>& rect_of) {
  std::vector<rank> ranks;
  ranks.reserve(static_cast<size_t>(std::max<int64_t>(count, 0)));
  r = {clampCoordinate(r.X), clampCoordinate(r.Y), clampCoordinate(r.Width), clampCoordinate(r.Height)};
  // An empty rectangle counts as one unit wide and high, so it can still overlap the display it
  // lies on.
  const int64_t w = std::max<int64_t>(r.Width, 1);
  const int64_t h = std::max<int64_t>(r.Height, 1);
  // Spans are cut to 31 bits so that an area or a squared gap of the most
  // distant rectangles still fits 64 bits.
  auto span = [](int64_t v) { return std::min(v, kMaxCoordinate); };
  for (int64_t i = 0; i < count; ++i) {
    auto d = rect_of(i);
    d = {clampCoordinate(d.X), clampCoordinate(d.Y), clampCoordinate(d.Width), clampCoordinate(d.Height)};
    const int64_t left = std::max(r.X, d.X);
    const int64_t right = std::min(d.X + d.Width, r.X + w);
    const int64_t top = std::max(r.Y, d.Y);
    const int64_t bottom = std::min(d.Y + d.Height, r.Y + h);
    rank k{i, 0, 0};
    if (right - left >= 1 && bottom - top >= 1) {
      k.area = span(right - left) * span(bottom - top);
    } else {
      // An axis on which the two overlap or touch adds no gap, so a display straight above is
      // ranked by its vertical gap alone.
      const int64_t gx = left - right >= 1 ? span(left - right) : 0;
      const int64_t gy = top - bottom >= 1 ? span(top - bottom) : 0;
      k.distance = gx * gx + gy * gy;
    }
    // Stable insertion: a later display goes behind every equal one.
    auto at = ranks.end();
    while (at != ranks.begin()) {
      const auto& prev = *(at - 1);
      // Larger overlap wins, and the gap decides only between equal areas, in practice among
      // displays that aren't touched at all.
      const bool better = k.area > prev.area || (k.area == prev.area && k.distance < prev.distance);
      if (!better) break;
      --at;
    }
    ranks.insert(at, k);
  }
  std::vector<int64_t> out;
  out.reserve(ranks.size());
  for (const auto& k : ranks) out.push_back(k.i);
  return out;
}

}  // namespace vesk::windows
