// The Direct3D 11 calls the renderer makes, in Direct3D's own terms, behind
// one interface: on Windows it forwards to the device and its immediate
// context; in tests a recorder (testing/recorder.h) stands in, so that the renderer's own logic
// runs and its calls can be checked.
//
// Objects are numbers (0 none); results are HRESULTs (below zero fails).
//
// THREAD-SAFETY: used by the renderer's thread only.
#ifndef FRAMEWORK_INTERNAL_GPU_D3D11_CONTEXT_H_
#define FRAMEWORK_INTERNAL_GPU_D3D11_CONTEXT_H_

#include <cstdint>
#include <memory>

namespace vesk::gpu::d3d11 {

using Object = uint64_t;

// D3D11_QUERY values.
inline constexpr uint32_t kQueryTimestamp = 2;
inline constexpr uint32_t kQueryTimestampDisjoint = 3;
// D3D11_ASYNC_GETDATA_DONOTFLUSH.
inline constexpr uint32_t kGetDataDoNotFlush = 1;
inline constexpr int32_t kOK = 0;
inline constexpr int32_t kFalse = 1;  // S_FALSE: not there yet.

// The layout of D3D11_QUERY_DATA_TIMESTAMP_DISJOINT.
struct timestampDisjoint {
  uint64_t Frequency = 0;
  int32_t Disjoint = 0;
};

class deviceContext {
 public:
  virtual ~deviceContext() = default;
  // ID3D11Device::CreateQuery with no flags.
  virtual int32_t CreateQuery(uint32_t type, Object* out) = 0;
  // ID3D11DeviceContext::Begin, End and GetData.
  virtual void Begin(Object query) = 0;
  virtual void End(Object query) = 0;
  virtual int32_t GetData(Object query, void* data, uint32_t size, uint32_t flags) = 0;
  // ID3D11DeviceContext::Flush.
  virtual void Flush() = 0;
  // IUnknown::Release of an object this context made.
  virtual void Release(Object o) = 0;
};

#ifdef _WIN32
// The seam over a device and its immediate context (ID3D11Device*,
// ID3D11DeviceContext* as numbers); it takes no reference of its own.
std::unique_ptr<deviceContext> newDeviceContext(uintptr_t device, uintptr_t context);
#endif

}  // namespace vesk::gpu::d3d11

#endif  // FRAMEWORK_INTERNAL_GPU_D3D11_CONTEXT_H_
