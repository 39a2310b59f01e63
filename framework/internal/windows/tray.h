// Tray icons' decisions as plain code: the placement of the tray menu beside
// the taskbar, the flags and tooltip of the icon data, the once-per-run log of
// refusals, and the checks of PNG data before an icon is made from it.
// tray_win.cpp talks to the notification area.
//
// THREAD-SAFETY: pure functions and plain values.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_TRAY_H_
#define FRAMEWORK_INTERNAL_WINDOWS_TRAY_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/base/error.h"
#include "framework/internal/windows/menudraw.h"

namespace vesk::windows {

inline constexpr uint32_t kTrayCallback = 0x8000 + 3;  // WM_APP + 3
inline constexpr uint32_t kNifMessage = 1, kNifIcon = 2, kNifTip = 4, kNifInfo = 0x10, kNifShowTip = 0x80;
inline constexpr size_t kTipUnits = 128;

uint32_t trayFlags(bool has_icon, bool has_tip, uint32_t extra);

// Copies the text's units (NUL characters dropped) cut to |buf|'s size − 1,
// never between the two units of a pair, then a NUL; the units written.
size_t copyUTF16(std::span<char16_t> buf, std::string_view text);

struct trayPlacement {
  int32_t x = 0, y = 0;
  uint32_t flags = 0;
  rect32 exclude;
  friend bool operator==(const trayPlacement&, const trayPlacement&) = default;
};
// By the taskbar's edge (ABE_LEFT 0, ABE_TOP 1, ABE_RIGHT 2, else bottom).
trayPlacement trayMenuAt(const rect32& icon, const rect32& taskbar, uint32_t edge, int32_t gap);
// Strict overlap on both axes.
bool overlaps(const rect32& a, const rect32& b);

// The log of the notification area's refusals: once per run of refusals.
struct refusalLog {
  // Whether this add's failure is to be logged.
  bool added(bool ok) {
    const bool log = !ok && !refused;
    refused = !ok;
    return log;
  }
  bool refused = false;
};

// The size an icon is made at from PNG data, or the error: a damaged header,
// an image too large to decode, or one without pixels.
Result<uint32_t> iconPixels(std::string_view png, uint32_t size);

// "vesk: the notification area did not take the tray icon %q: %v" (tray_log.cpp,
// whose quoting needs ICU; the Wine test program brings a stand-in).
std::string trayRefusalLine(std::string_view tip, const Error& err);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_TRAY_H_
