// The window's own painting of its menu bar: the colours per build and theme,
// whether a window paints its bar, the item colours and text flags, the item
// sizes, and the reading of the records Windows passes with the undocumented
// menu-bar messages 0x91, 0x92 and 0x94. darkmenu_win.cpp does the painting.
//
// THREAD-SAFETY: pure functions.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_DARKMENU_H_
#define FRAMEWORK_INTERNAL_WINDOWS_DARKMENU_H_

#include <cstdint>
#include <optional>

namespace vesk::windows {

inline constexpr uint32_t kMsgBarDraw = 0x91;
inline constexpr uint32_t kMsgBarDrawItem = 0x92;
inline constexpr uint32_t kMsgBarMeasureItem = 0x94;

// COLORREF values.
struct barColors {
  uint32_t background = 0, hot = 0, pushed = 0, text = 0, disabledText = 0;
  friend bool operator==(const barColors&, const barColors&) = default;
};
barColors menuBarColors(uint32_t build, bool dark);

struct barWindowState {
  bool hasBar = false, frameless = false, hiddenTitleBar = false, fullScreen = false, noRedirect = false;
  bool autoHide = false, revealed = false;
  bool highContrast = false, dark = false;
  uint32_t build = 0;
};
// The window shows its menu bar, whoever paints it.
bool menuBarShown(const barWindowState& s);
bool drawsMenuBar(const barWindowState& s);

// The uxtheme entry points exist from Windows 10 build 18362 on.
bool themeEntryPointsExpected(uint32_t major, uint32_t build);
// The preferred-mode argument of the ordinal-135 entry point.
inline int preferredAppMode(bool dark) { return dark ? 2 : 3; }

struct barItemLook {
  uint32_t background = 0, text = 0;
  bool highlighted = false;  // the background differs from the bar's
  uint32_t drawFlags = 0;    // DrawTextW flags
  friend bool operator==(const barItemLook&, const barItemLook&) = default;
};
barItemLook barItem(const barColors& c, uint32_t item_state);

// After Windows measured an item: s(8) wider, at least s(30) high.
void measureBarItem(uint32_t& width, uint32_t& height, int64_t dpi);

// The records, read at fixed offsets of 64-bit Windows. A record address of 0
// (any program can send these messages) gives none.
struct barDrawRecord {
  uintptr_t hdc = 0;
};
struct barItemRecord {
  uint32_t itemState = 0;
  uintptr_t hdc = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  uintptr_t menu = 0;
  int32_t position = 0;
};
inline constexpr size_t kBarDrawHdc = 8;
inline constexpr size_t kBarItemState = 16, kBarItemHdc = 32, kBarItemRect = 40, kBarItemMenu = 64,
                        kBarItemPosition = 88;
inline constexpr size_t kBarMeasureWidth = 12, kBarMeasureHeight = 16;
std::optional<barDrawRecord> readBarDraw(uintptr_t lparam);
std::optional<barItemRecord> readBarItem(uintptr_t lparam);
// Grows the item of a 0x94 record in place; false for address 0.
bool growBarItem(uintptr_t lparam, int64_t dpi);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_DARKMENU_H_
