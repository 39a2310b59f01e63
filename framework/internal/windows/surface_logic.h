// The surface's decisions that need no window: which CPU frames can be shown,
// how their rows are packed, when a window counts as unable to paint or as
// occluded, what a monitor's reported frequency means, and the back-off of the
// composition presenter.
//
// THREAD-SAFETY: pure functions.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_SURFACE_LOGIC_H_
#define FRAMEWORK_INTERNAL_WINDOWS_SURFACE_LOGIC_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vesk::windows {

// A BGRA frame can be copied row by row only when every row fits its stride and
// the buffer holds all rows; the products are taken in 64 bits so that a huge
// size cannot wrap into a small one.
bool frameFits(size_t len, int64_t stride, int64_t width, int64_t height);

// Copies |height| rows of |width| pixels, |stride| bytes apart, into |out| as
// tightly packed 32-bit words; |out| grows only when it is too small. The frame
// must satisfy frameFits.
void packRows(std::span<const uint8_t> pixels, int64_t stride, int64_t width, int64_t height,
              std::vector<uint32_t>& out);

struct surfaceSize {
  double width = 0, height = 0, scale = 0;
};
// Client pixels to DIPs without rounding; a DPI of 0 counts as 96.
surfaceSize sizeInDIPs(int64_t pixel_w, int64_t pixel_h, uint32_t dpi);

// A window that cannot paint gets its frame requests directly: minimised, or
// hidden before its content has drawn once.
bool unpaintedWindow(bool minimized, bool drawn, bool visible);
bool occludedWindow(bool minimized, bool visible);

// 0 and 1 stand for the hardware default, which says nothing about the rate.
double refreshFromFrequency(uint32_t hz);

// Wait after |fails| earlier failures: 1 s doubled per failure, at most 60 s.
int64_t backoffMs(int64_t fails);
// Retry delay after a lost composition: the first loss retries at once.
int64_t lossRetryMs(int64_t fails);
// Milliseconds until |at_ns| from |now_ns|, rounded up; 0 once it has passed.
uint32_t timerDelayMs(int64_t now_ns, int64_t at_ns);
// Whether a wake-up for |t_ns| must (re)arm the timer, given the armed time
// (0 when none): only an earlier time replaces an armed one.
bool composeSooner(int64_t armed_ns, int64_t t_ns);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_SURFACE_LOGIC_H_
