#include "framework/internal/gpu/d3d11/shader.h"

namespace vesk::gpu::d3d11 {

// Debian has no compiler that makes DXBC from these texts; Linux builds
// compile them to SPIR-V for tests only, outside the renderer.
Result<Bytes> compile(std::string_view source, std::string_view entry, std::string_view profile) {
  (void)source;
  (void)entry;
  (void)profile;
  return Fail(Error::Wrap(Error(ErrorCode::kNotFound, "d3dcompiler_47.dll is a Windows library"),
                          "d3d11: no shader compiler"));
}

}  // namespace vesk::gpu::d3d11
