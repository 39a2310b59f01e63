// JPEG stills of video files and URLs, cut by hidden libmpv cores that render in
// software into memory.
//
// THREAD-SAFETY: ExtractFrame may be called from any number of tasks; two run at a
// time and the others wait for a slot or give up when their context ends. Up to
// two idle cores wait in a process-wide pool and are closed 10 s after the last
// hand-back. A core belongs to one extraction at a time.
#ifndef APP_INTERNAL_MPV_THUMBNAIL_H_
#define APP_INTERNAL_MPV_THUMBNAIL_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "framework/base/context.h"
#include "framework/base/error.h"

namespace orvan::mpv {

// An 8-bit RGBA picture with a row stride, origin at (0, 0).
struct Picture {
  int width = 0;
  int height = 0;
  int stride = 0;
  // The rows start at |offset| (renders go straight into an aligned address).
  std::vector<uint8_t> pixels;
  size_t offset = 0;
  bool empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
  const uint8_t* Row(int y) const { return pixels.data() + offset + static_cast<size_t>(y) * stride; }
  uint8_t* Row(int y) { return pixels.data() + offset + static_cast<size_t>(y) * stride; }
  const uint8_t* At(int x, int y) const { return Row(y) + x * 4; }
};

// JPEG bytes of one frame near 10 % of the video, at most |max_width| wide (0 =
// 640, capped at 1280).
vesk::Result<std::string> ExtractFrame(const vesk::Context& ctx, const std::string& path, int max_width);

// Thumbnail size for a video of |w| × |h| within |max_width|.
std::pair<int, int> ScaleThumbDimensions(int w, int h, int max_width);
double FrameMeanLuma(const Picture& p);
// Clockwise quarter turns for 90, 180 and 270; other angles unchanged.
Picture RotateRGBA(const Picture& p, int angle);
// Angle in degrees (any sign) to the quarter turn applied: 0, 90, 180 or 270.
int QuarterTurnFor(int64_t rotate);
vesk::Result<std::string> EncodeJpeg(const Picture& p, int quality);

// Pool introspection and control, for tests and benchmarks.
int IdleThumbWorkersForTesting();
// Closes every idle core now.
void DrainThumbPoolForTesting();
// Runs the reaping with the clock moved ahead by |ahead_ms|.
void ReapIdleThumbWorkersForTesting(int ahead_ms);

}  // namespace orvan::mpv

#endif  // APP_INTERNAL_MPV_THUMBNAIL_H_
