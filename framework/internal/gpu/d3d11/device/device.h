// Direct3D 11 devices for the whole process: one hardware device shared by
// every holder through leases (the windows' renderers and the composition
// layer), WARP devices when no hardware device can be made, and stand-alone
// devices for a private renderer device and for the video engine.
//
// The bookkeeping, the adapter choice and the preference parsing run over
// Platform, the system's device calls; Windows supplies the real one, tests a
// substitute.
//
// THREAD-SAFETY: every function may be called from any thread. One lock
// guards the shared device and its lease count; AcquireOnGPU holds it while a
// device is made, so concurrent acquirers wait for one creation.
#ifndef FRAMEWORK_INTERNAL_GPU_D3D11_DEVICE_DEVICE_H_
#define FRAMEWORK_INTERNAL_GPU_D3D11_DEVICE_DEVICE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/base/error.h"

namespace vesk::gpu::d3d11::device {

// A COM object as a number; 0 is none.
using Handle = uintptr_t;

inline constexpr uint32_t kDriverUnknown = 0;
inline constexpr uint32_t kDriverHardware = 1;
inline constexpr uint32_t kDriverWARP = 5;
inline constexpr uint32_t kFlagBGRA = 0x20;
inline constexpr uint32_t kFlagVideo = 0x800;

// What an output of an adapter tells about itself.
struct OutputDesc {
  int32_t left = 0;
  int32_t top = 0;
  bool attached = false;
};

enum class Output { kNone, kUndescribed, kDescribed };

// The system's device calls. Result codes are HRESULTs: below zero fails.
class Platform {
 public:
  virtual ~Platform() = default;
  // Loads D3D11CreateDevice; the error of the library or procedure lookup.
  virtual Status LoadCreate() = 0;
  // D3D11CreateDevice with feature levels 11_0, 10_1, 10_0 and SDK version 7.
  virtual int32_t CreateDevice(Handle adapter, uint32_t driver, uint32_t flags, Handle* device,
                               Handle* context) = 0;
  // The raw registry value of the user's GPU choice for this executable, at
  // most 2,048 bytes; none when it cannot be read.
  virtual std::optional<std::vector<uint8_t>> GPUPreference() = 0;
  // A DXGI factory; 0 when it cannot be made.
  virtual Handle NewFactory() = 0;
  // The adapter at |index|, 0 past the last one.
  virtual Handle EnumAdapter(Handle factory, uint32_t index) = 0;
  // Fills |out| from the output at |index| (kNone past the last one) and
  // releases that output.
  virtual Output EnumOutput(Handle adapter, uint32_t index, OutputDesc* out) = 0;
  virtual int32_t RemovedReason(Handle device) = 0;
  // Turns on multithread protection when the device offers it.
  virtual void Protect(Handle device) = 0;
  virtual void Release(Handle object) = 0;
};

// The system's own calls: Direct3D 11 on Windows, on other systems one that
// cannot load it.
Platform& systemPlatform();
// The platform in use; the system's own unless a test substituted one.
Platform& CurrentPlatform();
// Substitutes |p| (nullptr restores the system's). Not while devices exist.
void SetPlatform(Platform* p);

struct sharedHardware;

// One holder's claim on a device. Moves, never copies: each lease is given
// back once.
class Lease {
 public:
  Lease() = default;
  Lease(Lease&& o) noexcept;
  Lease& operator=(Lease&& o) noexcept;
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  // Gives the lease back if it was not already.
  ~Lease();

  // Forgets the shared device of this lease, so that the next AcquireOnGPU
  // makes a new one. Leases still holding it keep it alive.
  void Invalidate();
  // True when this lease's shared device is no longer the current one.
  bool Replaced() const;
  // Gives the lease back; the device and context go with the last lease.
  // Later calls do nothing.
  void Release();

  Handle Device = 0;
  Handle Context = 0;
  bool Software = false;

 private:
  friend Result<Lease> AcquireOnGPU();
  friend Result<Lease> AcquireWARP();
  sharedHardware* hardware_ = nullptr;
};

// A device the caller owns outright.
struct Made {
  Handle Device = 0;
  Handle Context = 0;
  bool Software = false;
};

// The shared hardware device, or when that fails a WARP device of its own.
Result<Lease> Acquire();
// A lease on the shared hardware device, made when none is current.
Result<Lease> AcquireOnGPU();
// A new WARP device in a lease of its own.
Result<Lease> AcquireWARP();
// A stand-alone device: hardware, else WARP.
Result<Made> New();
// A stand-alone device with video support; without it when no driver offers
// it.
Result<Made> NewForVideo();
void ProtectContext(Handle device);

// Whether the registry value |value| of the user's graphics settings picks a
// GPU for this executable ("GpuPreference=" with something other than 0).
bool gpuPreferenceSet(std::span<const uint8_t> value);

// The leases counted on the current shared device; -1 when none is current.
int64_t currentLeases();

#ifdef _WIN32
// The Windows system directory; "C:\Windows\System32" when it cannot be had.
std::wstring SystemDir();
#endif

}  // namespace vesk::gpu::d3d11::device

#endif  // FRAMEWORK_INTERNAL_GPU_D3D11_DEVICE_DEVICE_H_
