// The input method's arithmetic that needs no window: the caret in pixels, the
// conversions between character offsets and UTF-16 units, and the reconversion
// record handed to and read back from the input method. Records come from the
// input method, which another program may drive, so every offset is checked in
// 64 bits before it is used.
//
// THREAD-SAFETY: pure functions.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_SURFACE_IME_H_
#define FRAMEWORK_INTERNAL_WINDOWS_SURFACE_IME_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/internal/platform/types.h"

namespace vesk::windows {

// Keyboards that take only Latin letters and digits: the input method is put
// into its ASCII mode for them.
bool latinKeyboard(uint8_t kind);

struct imePixels {
  int32_t x = 0, y = 0, h = 1;
};
// The caret rectangle (DIPs) in pixels at |dpi|, halves rounded away from zero,
// the height at least 1; the width is not used. Each value stays within
// ±kImePixelLimit, so that y + h cannot overflow where the windows are placed.
inline constexpr int32_t kImePixelLimit = 1 << 29;
imePixels imeCaretPixels(uint32_t dpi, platform::RectF caret);

// The number of whole characters in the first |units| UTF-16 units of |text|.
int64_t charsInUnits(std::string_view text, int64_t units);
// The UTF-16 length of the first |chars| characters of |text| (all of it when
// |chars| is larger).
int64_t unitsOfChars(std::string_view text, int64_t chars);

// The text of a composition string of |size| bytes: an odd last byte is dropped,
// lone surrogates become U+FFFD.
std::string imeText(const void* bytes, int64_t size);

// The RECONVERTSTRING record: 32 bytes of header, then the units.
inline constexpr uint32_t kReconvertHeader = 32;
// 2 × units + 32, or 0 when that does not fit the record's 32-bit size.
uint32_t reconvertSize(uint64_t units);
// Writes the record for |units| with the selection [start, end) into |buf|,
// whose caller-stated size is |buf_size|; the record size, or 0 when the
// buffer is too small or the selection lies outside the units.
uint32_t writeReconvert(void* buf, uint64_t buf_size, std::u16string_view units, int64_t start, int64_t end);

// The unit range [s, e) the input method confirms for reconversion, from the
// record's composition offset (bytes) and length (units); none when it reaches
// beyond the |units| of the document.
struct unitRange {
  int64_t from = 0, to = 0;
};
std::optional<unitRange> confirmedRange(uint32_t comp_offset_bytes, uint32_t comp_len, uint64_t units);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_SURFACE_IME_H_
