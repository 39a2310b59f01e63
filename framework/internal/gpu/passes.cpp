// The constants of the full-target passes that shrink and blur backdrops and
// image areas.
#include <algorithm>
#include <limits>

#include "framework/internal/scene/effect.h"

#include "framework/internal/gpu/gpu.h"

namespace vesk::gpu {

namespace {

int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

PassConstants DownPass(const scene::Backdrop& b) {
  PassConstants c;
  c.Origin[0] = clamp32(b.Area.Min.X);
  c.Origin[1] = clamp32(b.Area.Min.Y);
  c.Limit[0] = clamp32(b.Area.Max.X - 1);
  c.Limit[1] = clamp32(b.Area.Max.Y - 1);
  c.Shift[0] = c.Origin[0];
  c.Shift[1] = c.Origin[1];
  c.Down = clamp32(b.Down);
  return c;
}

PassConstants ImageDownPass(const scene::Backdrop& b) {
  PassConstants c = DownPass(b);
  c.Shift[0] = c.Shift[1] = 0;
  c.Mode = kPassClear;
  return c;
}

PassConstants BlurPass(const scene::Backdrop& b, int32_t dx, int32_t dy) {
  const scene::IPoint size = b.Size();
  PassConstants c;
  c.Limit[0] = clamp32(size.X - 1);
  c.Limit[1] = clamp32(size.Y - 1);
  c.Dir[0] = dx;
  c.Dir[1] = dy;
  c.Sigma = b.Sigma;
  // Walked as the CPU renderer walks it: once the taps within the lines carry
  // a negligible share, the result is the mean of the line's ends (or
  // transparent where nothing lies past them). An absurd radius would
  // otherwise have every pixel walk billions of taps and stall the device.
  const int64_t longest = std::max<int64_t>(std::max(size.X, size.Y), 1);
  const scene::BlurSpan k = scene::BlurSpanOf(b.Radius, b.Sigma, longest, 2048.0f * static_cast<float>(longest));
  if (k.Faint) {
    c.Radius = 0;
    c.Tail = 1e30f;  // Swamps the centre tap; still finite when doubled.
  } else {
    c.Radius = clamp32(k.Radius);
    c.Tail = k.Tail;
  }
  return c;
}

PassConstants ImageBlurPass(const scene::Backdrop& b, int32_t dx, int32_t dy) {
  PassConstants c = BlurPass(b, dx, dy);
  c.Mode = kPassClear;
  return c;
}

}  // namespace vesk::gpu
