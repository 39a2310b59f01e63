// Replay of unchanged ops from the last frame. Nothing is recorded yet, so
// every frame is built in full.
#include "framework/internal/gpu/gpu.h"

namespace vesk::gpu {

void Builder::startReplay(const scene::Scene& s) {
  (void)s;
  recording = false;
  replayValid = false;
  Instances.clear();
}

int64_t Builder::replayRun(const scene::Scene& s, int64_t j) {
  (void)s;
  (void)j;
  return 0;
}

bool Builder::recordOp(int64_t j, const scene::Op& op, const clip& top) {
  (void)j;
  (void)op;
  (void)top;
  return false;
}

}  // namespace vesk::gpu
