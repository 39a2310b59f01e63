#include "framework/internal/gpu/d3d11/present.h"

namespace vesk::gpu::d3d11 {

// No DXGI here: nothing can be presented and no period is known.
int32_t systemPresent(Object, uint32_t, uint32_t, const presentParameters*) {
  return static_cast<int32_t>(0x80004001u);  // E_NOTIMPL
}

int64_t systemPeriod() { return 0; }

int32_t systemResize(Object, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return static_cast<int32_t>(0x80004001u);  // E_NOTIMPL
}

bool tearingSupported(Object) { return false; }

}  // namespace vesk::gpu::d3d11
