// The three cursors the desktop systems lack (a plus sign and two magnifiers),
// drawn as monochrome masks at any size, and the size they are drawn at.
//
// THREAD-SAFETY: pure functions.
#ifndef FRAMEWORK_INTERNAL_PLATFORM_CURSOR_MASKS_H_
#define FRAMEWORK_INTERNAL_PLATFORM_CURSOR_MASKS_H_

#include <cstdint>
#include <vector>

namespace vesk::platform {

inline constexpr uint8_t kCursorPlus = 26, kCursorZoomIn = 27, kCursorZoomOut = 28;

// n x n bits each, n / 8 bytes per row, leftmost pixel in the top bit. White is
// AND 0 / XOR 1, black AND 0 / XOR 0, transparent AND 1 / XOR 0.
struct cursorMask {
  std::vector<uint8_t> andMask, xorMask;
  int hotX = 0, hotY = 0;
};
// |n| must be a multiple of 16 from 32 up; other cursor values give empty masks.
cursorMask cursorMasks(uint8_t value, int n);
// The system cursor size limited to 32..256 and rounded down to a multiple of 16.
int drawnCursorSize(int system_size);

}  // namespace vesk::platform

#endif  // FRAMEWORK_INTERNAL_PLATFORM_CURSOR_MASKS_H_
