#include "framework/internal/gpu/d3d11/d3d11.h"

namespace vesk::gpu::d3d11 {

// No Win32 windows here: the timer never fires and nothing is invalidated.
windowCalls systemWindowCalls() {
  windowCalls c;
  c.setTimer = [](uint64_t, uint32_t, uint32_t) {};
  c.killTimer = [](uint64_t, uint32_t) {};
  c.invalidate = [](uint64_t) {};
  return c;
}

}  // namespace vesk::gpu::d3d11
