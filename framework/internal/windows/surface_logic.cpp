/*
 * Works out frame copying, window visibility and timer delays from plain numbers, keeping nothing
 * between calls. frameFits has to accept a frame before packRows copies it, because packRows
 * checks no bounds itself. Times come in as nanoseconds and waits go out as milliseconds.
 */
#include "framework/internal/windows/surface_logic.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vesk::windows {

bool frameFits(size_t len, int64_t stride, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || stride < 0) return false;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Dividing the limit first keeps 4 * width from overflowing in the test after it.
  if (width > kMax / 4 || stride < 4 * width) return false;
  if (stride > 0 && height > kMax / stride) return false;
  return static_cast<uint64_t>(stride) * static_cast<uint64_t>(height) <= len;
}

void packRows(std::span<const uint8_t> pixels, int64_t stride, int64_t width, int64_t height,
              std::vector<uint32_t>& out) {
  const size_t words = static_cast<size_t>(width) * static_cast<size_t>(height);
  // The buffer never shrinks, so after a smaller frame its tail holds old words.
  if (out.size() < words) out.resize(words);
  const size_t row = static_cast<size_t>(width) * 4;
  for (int64_t y = 0; y < height; ++y) {
    std::memcpy(out.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride), row);
  }
}

surfaceSize sizeInDIPs(int64_t pixel_w, int64_t pixel_h, uint32_t dpi) {
  const double d = dpi == 0 ? 96.0 : static_cast<double>(dpi);
  return {static_cast<double>(pixel_w) * 96.0 / d, static_cast<double>(pixel_h) * 96.0 / d, d / 96.0};
}

bool unpaintedWindow(bool minimized, bool drawn, bool visible) {
  if (minimized) return true;
  if (drawn) return false;
  return !visible;
}

bool occludedWindow(bool minimized, bool visible) { return minimized || !visible; }

double refreshFromFrequency(uint32_t hz) { return hz > 1 ? static_cast<double>(hz) : 0; }

int64_t backoffMs(int64_t fails) {
  const int64_t n = std::clamp<int64_t>(fails, 0, 6);
  // Five failures give 32000; six give 64000, cut to 60000. The clamp also keeps the shift from
  // going negative.
  return std::min<int64_t>(int64_t{1000} << n, 60000);
}

int64_t lossRetryMs(int64_t fails) { return fails > 0 ? backoffMs(fails - 1) : 0; }

uint32_t timerDelayMs(int64_t now_ns, int64_t at_ns) {
  if (at_ns <= now_ns) return 0;
  // Unsigned: the gap between two far-apart times does not fit a signed value.
  const uint64_t gap = static_cast<uint64_t>(at_ns) - static_cast<uint64_t>(now_ns);
  // Rounding up keeps the timer from firing early: a gap of 1 ns waits 1 ms, and 1000001 ns waits
  // 2.
  const uint64_t ms = gap / 1000000 + (gap % 1000000 != 0 ? 1 : 0);
  return static_cast<uint32_t>(std::min<uint64_t>(ms, std::numeric_limits<int32_t>::max()));
}

bool composeSooner(int64_t armed_ns, int64_t t_ns) { return armed_ns == 0 || t_ns < armed_ns; }

}  // namespace vesk::windows
