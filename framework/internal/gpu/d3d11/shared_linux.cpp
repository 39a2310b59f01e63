#include "framework/internal/gpu/d3d11/shared.h"

namespace vesk::gpu::d3d11 {

// No Direct3D here: no device has a context, none is ever removed.
std::unique_ptr<deviceContext> systemContext(device::Handle, device::Handle) { return nullptr; }

bool systemRemoved(const sharedDevice&) { return false; }

}  // namespace vesk::gpu::d3d11
