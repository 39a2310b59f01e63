// Draws the entry of an emitted HLSL library over a small RGBA32F target on
// Mesa's lavapipe Vulkan driver, with the uniform buffer at binding 2 and up
// to four RGBA32F images as sampled images at bindings 6 to 9, robust image
// access on (out-of-range loads read zeros, as on Direct3D).
//
// One Lavapipe per test binary: it owns a Vulkan instance and device. Not
// thread-safe; Draw runs to completion (it waits for the GPU) before it
// returns.
#ifndef FRAMEWORK_INTERNAL_SHADERIR_TESTING_LAVAPIPE_H_
#define FRAMEWORK_INTERNAL_SHADERIR_TESTING_LAVAPIPE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/base/error.h"

namespace vesk::shaderir::testing {

struct RGBA32FImage {
  int w = 0;
  int h = 0;
  std::vector<float> pix;  // w * h * 4
};

struct DrawRequest {
  // An HLSL library whose entry is float4 <entry>(float4 position, float2 v0),
  // its cbuffer at register b2 and its textures from register t6.
  std::string library;
  std::string entry;
  std::vector<uint8_t> uniforms;  // the cbuffer's bytes
  std::array<const RGBA32FImage*, 4> images{};
  int w = 8;
  int h = 8;
  // Written where the shader discards. The varying v0 is the pixel position.
  std::array<float, 4> clear{};
};

class Lavapipe {
 public:
  // Fails when no lavapipe device is present.
  static Result<std::unique_ptr<Lavapipe>> Open();
  ~Lavapipe();

  // The target's pixels, row after row, four floats each.
  Result<std::vector<float>> Draw(const DrawRequest& req);

  struct Impl;

 private:
  explicit Lavapipe(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Compiles HLSL to SPIR-V with glslang (stage "vert" or "frag", entry main).
Result<std::vector<uint32_t>> CompileHLSL(const std::string& text, bool fragment);

}  // namespace vesk::shaderir::testing

#endif  // FRAMEWORK_INTERNAL_SHADERIR_TESTING_LAVAPIPE_H_
