/*
 * Works out what the tray code passes to the system: the icon data's flags, the shortened tooltip,
 * the menu's place and an icon's pixel size. Results depend on the arguments alone, so they can be
 * checked with plain numbers.
 */
#include "framework/internal/windows/tray.h"

#include "framework/internal/windows/png_codec.h"
#include "framework/internal/windows/wide.h"

namespace vesk::windows {

uint32_t trayFlags(bool has_icon, bool has_tip, uint32_t extra) {
  uint32_t f = kNifMessage | extra;
  if (has_icon) f |= kNifIcon;
  if (has_tip) f |= kNifTip | kNifShowTip;
  return f;
}

size_t copyUTF16(std::span<char16_t> buf, std::string_view text) {
  if (buf.empty()) return 0;
  const std::u16string units = u16(text);
  // One unit is held back for the NUL, so a buffer of 128 takes 127.
  size_t n = std::min(units.size(), buf.size() - 1);
  // A lead unit whose trail would not fit goes too.
  if (n > 0 && n < units.size() && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
  std::copy_n(units.begin(), n, buf.begin());
  buf[n] = 0;
  return n;
}

trayPlacement trayMenuAt(const rect32& icon, const rect32& tb, uint32_t edge, int32_t g) {
  // Summed in 64 bits, because two int32 coordinates could overflow.
  const int32_t cx = static_cast<int32_t>((static_cast<int64_t>(icon.left) + icon.right) / 2);
  const int32_t cy = static_cast<int32_t>((static_cast<int64_t>(icon.top) + icon.bottom) / 2);
  switch (edge) {
    case 0:
      // The menu's point and the excluded rectangle reach the same line, g beyond the bar. For a
      // bottom bar with top 990 and g 18, both use 972.
      return {tb.right + g, cy, 0x10, {tb.left, tb.top, tb.right + g, tb.bottom}};
    case 1:
      return {cx, tb.bottom + g, 0x44, {tb.left, tb.top, tb.right, tb.bottom + g}};
    case 2:
      return {tb.left - g, cy, 0x18, {tb.left - g, tb.top, tb.right, tb.bottom}};
    default:
      return {cx, tb.top - g, 0x64, {tb.left, tb.top - g, tb.right, tb.bottom}};
  }
}

bool overlaps(const rect32& a, const rect32& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

Result<uint32_t> iconPixels(std::string_view png, uint32_t size) {
  auto dims = pngHeaderSize(png);
  if (!dims) return Fail(Error("png: not a PNG image"));
  if (auto big = pngTooLarge(png)) return Fail(*big);
  // Size 0 below means the image's width, so a zero width must be refused first.
  if (dims->first == 0 || dims->second == 0) return Fail(Error("png: the image has no pixels"));
  return size != 0 ? size : dims->first;
}

}  // namespace vesk::windows
