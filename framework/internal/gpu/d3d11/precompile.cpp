/*
 * Registers PrecompileEffect with the shader code, once per process even when several threads call
 * it.
 */
#include <mutex>

#include "framework/internal/gpu/d3d11/effectcache.h"
#include "framework/ui/shader/shader.h"

namespace vesk::gpu::d3d11 {

void InstallPrecompileEffect() {
  static std::once_flag once;
  std::call_once(once, [] { ui::shader::SetPrecompileEffect(PrecompileEffect); });
}

}  // namespace vesk::gpu::d3d11
