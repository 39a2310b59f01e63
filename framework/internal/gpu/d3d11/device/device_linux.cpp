/*
 * Answers for systems without Direct3D 11: the load fails with a not-found error, and the other
 * calls give a failure, an empty answer or do nothing, so no object is ever handed out.
 */
#include "framework/internal/gpu/d3d11/device/device.h"

namespace vesk::gpu::d3d11::device {

namespace {

// Direct3D 11 is not there; every making operation fails at the lookup.
class absent final : public Platform {
 public:
  Status LoadCreate() override { return Fail(Error(ErrorCode::kNotFound, "d3d11: cannot load d3d11.dll: not on Windows")); }
  // Negative, as failed results are, with both output handles left unwritten.
  int32_t CreateDevice(Handle, uint32_t, uint32_t, Handle*, Handle*) override { return -1; }
  std::optional<std::vector<uint8_t>> GPUPreference() override { return std::nullopt; }
  Handle NewFactory() override { return 0; }
  Handle EnumAdapter(Handle, uint32_t) override { return 0; }
  Output EnumOutput(Handle, uint32_t, OutputDesc*) override { return Output::kNone; }
  int32_t RemovedReason(Handle) override { return 0; }
  void Protect(Handle) override {}
  void Release(Handle) override {}
};

}  // namespace

Platform& systemPlatform() {
  static absent p;
  return p;
}

}  // namespace vesk::gpu::d3d11::device
