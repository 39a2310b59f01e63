/*
 * Turns the UTF-16 units, byte records and pixels an input method works in into the framework's
 * UTF-8 text and DIPs, and back. Both offset conversions walk the text with the same step, so a
 * character has one length in either direction. A reconversion is sized by reconvertSize, laid out
 * by writeReconvert, and the answer is checked by confirmedRange before it becomes a range.
 */
#include "framework/internal/windows/surface_ime.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "framework/base/utf8.h"
#include "framework/internal/windows/wide.h"

namespace vesk::windows {

namespace {

// One character of |text| at |i|: its byte width and UTF-16 length. A bad byte
// is one character of one unit (it becomes U+FFFD).
std::pair<int, int> step(std::string_view text, size_t i) {
  int width = 1;
  const int cp = DecodeUTF8(text, i, &width);
  return {width, cp > 0xFFFF ? 2 : 1};
}

int32_t toPixels(double dips, uint32_t dpi) {
  // At 144 dpi, 1 DIP gives 1.5 and rounds to 2. The finite test must come first: NaN fails both
  // limit comparisons and would reach the cast, where the result is undefined.
  const double v = std::round(dips * dpi / 96.0);
  if (!std::isfinite(v)) return 0;
  if (v >= kImePixelLimit) return kImePixelLimit;
  if (v <= -kImePixelLimit) return -kImePixelLimit;
  return static_cast<int32_t>(v);
}

void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

bool latinKeyboard(uint8_t kind) {
  switch (kind) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
      return true;
    default:
      return false;
  }
}

imePixels imeCaretPixels(uint32_t dpi, platform::RectF caret) {
  imePixels p;
  p.x = toPixels(caret.X, dpi);
  p.y = toPixels(caret.Y, dpi);
  p.h = std::max<int32_t>(toPixels(caret.H, dpi), 1);
  return p;
}

int64_t charsInUnits(std::string_view text, int64_t units) {
  int64_t chars = 0;
  for (size_t i = 0; i < text.size();) {
    auto [width, n] = step(text, i);
    // A character that fits only in part ends the count, so one unit before a surrogate pair gives
    // 0. Since n is at least 1, zero or negative units stop here at once.
    if (units < n) break;
    units -= n;
    ++chars;
    i += width;
  }
  return chars;
}

int64_t unitsOfChars(std::string_view text, int64_t chars) {
  int64_t units = 0;
  for (size_t i = 0; i < text.size() && chars > 0; --chars) {
    auto [width, n] = step(text, i);
    units += n;
    i += width;
  }
  return units;
}

std::string imeText(const void* bytes, int64_t size) {
  if (bytes == nullptr || size < 2) return "";
  std::u16string units(static_cast<size_t>(size / 2), u'\0');
  // Copied, not cast, because the source bytes need not be aligned for char16_t.
  std::memcpy(units.data(), bytes, units.size() * 2);
  return fromUnits(units);
}

uint32_t reconvertSize(uint64_t units) {
  // Dividing the limit, not multiplying the count, keeps the test free of overflow; 2147483631
  // units is the largest count accepted.
  if (units > (std::numeric_limits<uint32_t>::max() - kReconvertHeader) / 2) return 0;
  return static_cast<uint32_t>(2 * units + kReconvertHeader);
}

uint32_t writeReconvert(void* buf, uint64_t buf_size, std::u16string_view units, int64_t start, int64_t end) {
  const uint32_t size = reconvertSize(units.size());
  if (size == 0 || buf == nullptr || buf_size < size) return 0;
  const auto n = static_cast<int64_t>(units.size());
  if (start < 0 || end < start || end > n) return 0;
  auto* p = static_cast<uint8_t*>(buf);
  put32(p, size);
  put32(p + 4, 0);
  put32(p + 8, static_cast<uint32_t>(n));
  put32(p + 12, kReconvertHeader);
  // Lengths are in units but offsets in bytes from the start of the string: the selection [1, 3)
  // writes length 2 and offset 2. The composition and target ranges are the same.
  put32(p + 16, static_cast<uint32_t>(end - start));
  put32(p + 20, static_cast<uint32_t>(2 * start));
  put32(p + 24, static_cast<uint32_t>(end - start));
  put32(p + 28, static_cast<uint32_t>(2 * start));
  if (n > 0) std::memcpy(p + kReconvertHeader, units.data(), units.size() * 2);
  return size;
}

std::optional<unitRange> confirmedRange(uint32_t comp_offset_bytes, uint32_t comp_len, uint64_t units) {
  const uint64_t s = comp_offset_bytes / 2;
  const uint64_t e = s + comp_len;
  if (s > units || e > units) return std::nullopt;
  return unitRange{static_cast<int64_t>(s), static_cast<int64_t>(e)};
}

}  // namespace vesk::windows
