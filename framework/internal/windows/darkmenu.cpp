/*
 * Holds the decisions and record access for a menu bar painted by the window itself: whether to
 * paint, in which colours, and how large items are. It draws nothing. The readers copy fields out
 * of the message records, barItem turns an item's state into colours and text flags, and
 * growBarItem is the one function that writes to a record.
 */
#include "framework/internal/windows/darkmenu.h"

#include <algorithm>
#include <cstring>

#include "framework/internal/windows/menudraw.h"

namespace vesk::windows {

barColors menuBarColors(uint32_t build, bool dark) {
  // |dark| is ignored here because drawsMenuBar lets these builds paint their bar only when dark;
  // a light bar is left to Windows.
  if (build < 22000) return {0x202020, 0x363636, 0x4D4D4D, 0xFFFFFF, 0x6D6D6D};
  if (dark) return {0x202020, 0x2D2D2D, 0x333333, 0xFFFFFF, 0x6D6D6D};
  return {0xFFFFFF, 0xF0F0F0, 0xEAEAEA, 0x1A1A1A, 0x9F9F9F};
}

bool menuBarShown(const barWindowState& s) {
  if (!s.hasBar || s.frameless || s.hiddenTitleBar || s.fullScreen || s.noRedirect) return false;
  return !s.autoHide || s.revealed;
}

bool drawsMenuBar(const barWindowState& s) {
  if (!menuBarShown(s)) return false;
  if (s.highContrast) return false;
  return s.build >= 22000 || s.dark;
}

bool themeEntryPointsExpected(uint32_t major, uint32_t build) { return major > 10 || (major == 10 && build > 18361); }

barItemLook barItem(const barColors& c, uint32_t state) {
  barItemLook l;
  // Disabled bits win over pushed and hot, so 0x43 gives disabled text on the plain bar. Among
  // enabled items pushed wins: 0x41 uses the pushed colour.
  if ((state & (0x2 | 0x4)) != 0) {
    l.background = c.background;
    l.text = c.disabledText;
  } else {
    l.text = c.text;
    l.background = (state & 0x1) != 0 ? c.pushed : (state & 0x40) != 0 ? c.hot : c.background;
  }
  l.highlighted = l.background != c.background;
  l.drawFlags = 0x25 | ((state & 0x100) != 0 ? 0x100000u : 0u);
  return l;
}

void measureBarItem(uint32_t& width, uint32_t& height, int64_t dpi) {
  width += static_cast<uint32_t>(scaled(dpi, 8));
  height = std::max(height, static_cast<uint32_t>(scaled(dpi, 30)));
}

namespace {

// Copies bytes instead of dereferencing a typed pointer, so neither alignment nor aliasing
// matters.
template <class T>
T at(uintptr_t base, size_t off) {
  T v;
  std::memcpy(&v, reinterpret_cast<const void*>(base + off), sizeof v);
  return v;
}

}  // namespace

std::optional<barDrawRecord> readBarDraw(uintptr_t lparam) {
  if (lparam == 0) return std::nullopt;
  return barDrawRecord{static_cast<uintptr_t>(at<uint64_t>(lparam, kBarDrawHdc))};
}

std::optional<barItemRecord> readBarItem(uintptr_t lparam) {
  if (lparam == 0) return std::nullopt;
  barItemRecord r;
  r.itemState = at<uint32_t>(lparam, kBarItemState);
  r.hdc = static_cast<uintptr_t>(at<uint64_t>(lparam, kBarItemHdc));
  // Four consecutive 32-bit values: left at 40, top at 44, right at 48, bottom at 52.
  r.left = at<int32_t>(lparam, kBarItemRect);
  r.top = at<int32_t>(lparam, kBarItemRect + 4);
  r.right = at<int32_t>(lparam, kBarItemRect + 8);
  r.bottom = at<int32_t>(lparam, kBarItemRect + 12);
  r.menu = static_cast<uintptr_t>(at<uint64_t>(lparam, kBarItemMenu));
  r.position = at<int32_t>(lparam, kBarItemPosition);
  return r;
}

bool growBarItem(uintptr_t lparam, int64_t dpi) {
  if (lparam == 0) return false;
  uint32_t w = at<uint32_t>(lparam, kBarMeasureWidth);
  uint32_t h = at<uint32_t>(lparam, kBarMeasureHeight);
  // Width is added to, so a second call on the same record would widen the item again.
  measureBarItem(w, h, dpi);
  std::memcpy(reinterpret_cast<void*>(lparam + kBarMeasureWidth), &w, sizeof w);
  std::memcpy(reinterpret_cast<void*>(lparam + kBarMeasureHeight), &h, sizeof h);
  return true;
}

}  // namespace vesk::windows
