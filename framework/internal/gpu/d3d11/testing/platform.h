// A device platform whose hardware devices only count; enough for leases on
// the shared renderer device.
//
// THREAD-SAFETY: as device::Platform (calls come under the lease lock).
#ifndef FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_PLATFORM_H_
#define FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_PLATFORM_H_

#include <optional>
#include <vector>

#include "framework/internal/gpu/d3d11/device/device.h"

namespace vesk::gpu::d3d11::testing {

class countingPlatform final : public device::Platform {
 public:
  Status LoadCreate() override { return Ok(); }
  int32_t CreateDevice(device::Handle, uint32_t driver, uint32_t, device::Handle* dev, device::Handle* ctx) override {
    if (driver == device::kDriverHardware && !hardware) return static_cast<int32_t>(0x887a0004u);
    *dev = next++;
    *ctx = next++;
    return 0;
  }
  std::optional<std::vector<uint8_t>> GPUPreference() override { return std::nullopt; }
  device::Handle NewFactory() override { return 0; }
  device::Handle EnumAdapter(device::Handle, uint32_t) override { return 0; }
  device::Output EnumOutput(device::Handle, uint32_t, device::OutputDesc*) override { return device::Output::kNone; }
  int32_t RemovedReason(device::Handle) override { return 0; }
  void Protect(device::Handle d) override { protectedDevices.push_back(d); }
  void Release(device::Handle) override { released++; }
  bool hardware = true;
  device::Handle next = 100;
  int released = 0;
  std::vector<device::Handle> protectedDevices;
};

}  // namespace vesk::gpu::d3d11::testing

#endif  // FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_PLATFORM_H_
