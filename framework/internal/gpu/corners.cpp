/*
 * Adds an image whole unless cutCorners is set and NoCornerSplit is off.
 */
#include "framework/internal/gpu/gpu.h"

namespace vesk::gpu {

void Builder::addCut(uint64_t image, const scene::Affine& t, const Instance& in) {
  if (!cutCorners || NoCornerSplit) {
    add(image, t, in);
    return;
  }
  cutCorners(*this, image, t, in);
}

}  // namespace vesk::gpu
