// Draws a built frame on lavapipe (Mesa's CPU Vulkan driver) offscreen, with
// the renderer's programs compiled by glslc: the pixels the GPU back end would
// produce, to compare with the CPU renderer's.
//
// THREAD-SAFETY: one Lavapipe is used by one thread at a time.
#ifndef FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_LAVAPIPE_H_
#define FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_LAVAPIPE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/gpu/gpu.h"

namespace vesk::gpu::d3d11::testing {

// What an image handle stands for: an image's RGBA pixels, or one plane of
// its video frame (0 luma, 1 the two chroma channels).
struct TextureSource {
  const scene::Image* image = nullptr;
  int plane = -1;
};

class Lavapipe {
 public:
  // Fails when no Vulkan 1.3 CPU device is there or the programs do not
  // compile.
  static Result<std::unique_ptr<Lavapipe>> Open();
  ~Lavapipe();
  Lavapipe(const Lavapipe&) = delete;
  Lavapipe& operator=(const Lavapipe&) = delete;

  // Draws the batches of |b|'s last build of |s| over the scene's clear
  // colour, and returns the target's B, G, R, A bytes (premultiplied),
  // W x H x 4. |textures| maps image handle i + 1 to the image it stands for.
  // Batches whose classes |classes| holds are drawn by the class programs of
  // that set, the others (and all when it is 0) by the general programs.
  Result<std::vector<uint8_t>> Draw(const Builder& b, const scene::Scene& s,
                                    const std::vector<TextureSource>& textures,
                                    uint32_t classes = 0);

  struct impl;

 private:
  explicit Lavapipe(std::unique_ptr<impl> p);
  std::unique_ptr<impl> p_;
};

}  // namespace vesk::gpu::d3d11::testing

#endif  // FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_LAVAPIPE_H_
