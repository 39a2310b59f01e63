// The shader texts compiled on Linux: glslc's HLSL front end makes SPIR-V and
// spirv-val checks it. A Compiler for the shader functions, so the same
// assembled texts the renderer compiles on Windows are compiled here.
//
// THREAD-SAFETY: may be called from any thread; each call uses its own folder.
#ifndef FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_GLSLC_H_
#define FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_GLSLC_H_

#include <string_view>

#include "framework/internal/gpu/d3d11/shader.h"

namespace vesk::gpu::d3d11::testing {

// SPIR-V for |entry| of |source|; the profile's "vs_" or "ps_" picks the stage.
// The registers keep their numbers, samplers from 16 and constant buffers from
// 20, so that no two share a binding.
Result<Bytes> GlslcCompile(std::string_view source, std::string_view entry, std::string_view profile);

// glslc puts SV_Target1 at location 1; dual-source blending wants it as the
// second source of location 0. The program with its outputs so placed.
Bytes DualSourceOutputs(Bytes spv);

}  // namespace vesk::gpu::d3d11::testing

#endif  // FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_GLSLC_H_
