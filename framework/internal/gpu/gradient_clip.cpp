// Clip masks: the seams that the clip-mask renderer fills. Until masks are
// drawn no mask can be made, so prepare drops instances that need one.
#include "framework/internal/gpu/gpu.h"

namespace vesk::gpu {

uint64_t Builder::clipTexture(clip& c, std::span<const scene::ClipShape> shapes) {
  (void)shapes;
  return c.maskTexture;
}

bool Builder::prepareLinearClip(Instance& in, clip& c) {
  (void)in;
  c.gradientTried = true;
  return false;
}

void Builder::dropIdleMasks(int64_t budget) { (void)budget; }

}  // namespace vesk::gpu
