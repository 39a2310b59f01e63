// The device every window draws on, as the renderer sees it: a device lease
// together with everything that does not depend on a window (the DXGI
// factory, the fixed shaders, the input layout, the four blend states, the
// rasterizer state, the sampler and the class pipelines).
//
// Renderers take a reference when they are made and give it back when they
// are released. The window host may ask for the device ahead of the first GPU
// frame (Prepare): it is made on a background task meanwhile. A lost, reset or
// replaced device, or a WARP device once hardware can be had again, is made
// anew at the next acquisition; renderers on the old one see replaced().
//
// The device acquisitions, the removal test, the device-context seam and the
// bytecode of the fixed shaders are process-wide values, so that all of this
// runs against substitutes.
//
// THREAD-SAFETY: Prepare, acquireDevice, releaseDevice and replaced may run
// on any thread. The shared-device lock is taken before the lease lock; the
// preparation lock is never held together with it.
#ifndef FRAMEWORK_INTERNAL_GPU_D3D11_SHARED_H_
#define FRAMEWORK_INTERNAL_GPU_D3D11_SHARED_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "framework/base/error.h"
#include "framework/internal/gpu/d3d11/context.h"
#include "framework/internal/gpu/d3d11/device/device.h"
#include "framework/internal/gpu/d3d11/shader.h"

namespace vesk::gpu::d3d11 {

struct classPipe {
  Object vs = 0;
  Object ps = 0;
  bool dual = false;
  // The shaders belong to the slot of the table entry that made them.
  bool borrowed = false;
};

struct sharedDevice {
  device::Handle device = 0;
  device::Handle ctx = 0;
  Object ctx1 = 0;
  Object factory = 0;
  bool warp = false;
  std::optional<device::Lease> lease;
  int64_t refs = 0;  // Guarded by the shared-device lock.
  Object vs = 0, ps = 0, layout = 0;
  Object blend = 0, holeBlend = 0, overBlend = 0, overHoleBlend = 0;
  Object raster = 0, samp = 0;
  Object passVS = 0, downPS = 0, blurPS = 0;
  std::array<std::unique_ptr<classPipe>, 128> classes;
  bool compileClasses = false;
  int32_t maxTexture = 8192;
  std::unique_ptr<deviceContext> dc;

  // Makes the objects above on dc; a failure leaves what was made for free.
  Status init(bool partial);
  void free();
};

// Starts making the device unless one is current or prepared (true then,
// |ready| not kept). |ready| runs on the preparation task when it ends, or
// before return when no task can start.
bool Prepare(std::function<void()> ready);
// The device a new renderer draws on, with a reference for the caller.
Result<sharedDevice*> acquireDevice();
void releaseDevice(sharedDevice* d);
// True when |d| is no longer the current device or its lease was replaced.
bool replaced(const sharedDevice* d);
// Wraps a device and its context, runs init; frees it all on a failure.
Result<sharedDevice*> newSharedDevice(device::Handle dev, device::Handle ctx, bool warp,
                                      std::optional<device::Lease> lease);
// Whether VESK_PARTIAL leaves partial presents on: anything but exactly "0".
bool partialOn(const char* value);

// The substitutable process-wide values.
struct sharedCalls {
  std::function<Result<device::Lease>()> acquire;       // device::Acquire
  std::function<Result<device::Lease>()> acquireOnGPU;  // device::AcquireOnGPU
  std::function<bool(const sharedDevice&)> removed;     // GetDeviceRemovedReason != S_OK
  std::function<std::unique_ptr<deviceContext>(device::Handle dev, device::Handle ctx)> context;
  std::function<Status(shaders&)> shaderSource;         // the fixed programs' bytecode
  std::function<void(device::Handle)> protect;          // device::ProtectContext
  bool partial = true;                                  // VESK_PARTIAL, read once
};
// The system's values (default-made fields are the system's).
void setSharedCalls(sharedCalls c);
// The current shared device and the prepared one, for tests (nullptr none).
sharedDevice* currentDevice();
sharedDevice* preparedDevice();

}  // namespace vesk::gpu::d3d11

#endif  // FRAMEWORK_INTERNAL_GPU_D3D11_SHARED_H_
