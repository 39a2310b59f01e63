// A stand-in for the Direct3D 11 device and context that records every call.
//
// THREAD-SAFETY: one thread at a time.
#ifndef FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_RECORDER_H_
#define FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_RECORDER_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/internal/gpu/d3d11/context.h"

namespace vesk::gpu::d3d11::testing {

// Records every call, hands out numbered objects, fails a chosen creation
// and answers GetData from what a test scripted.
class recorder final : public deviceContext {
 public:
  int32_t CreateQuery(uint32_t type, Object* out) override;
  void Begin(Object query) override;
  void End(Object query) override;
  int32_t GetData(Object query, void* data, uint32_t size, uint32_t flags) override;
  void Flush() override;
  void ClearState() override;
  int32_t CreateVertexShader(std::span<const uint8_t> code, Object* out) override;
  int32_t CreatePixelShader(std::span<const uint8_t> code, Object* out) override;
  int32_t CreateInputLayout(const inputElement* elements, uint32_t n, std::span<const uint8_t> vsCode,
                            Object* out) override;
  int32_t CreateBlendState(const blendDesc& d, Object* out) override;
  int32_t CreateRasterizerState(const rasterizerDesc& d, Object* out) override;
  int32_t CreateSamplerState(const samplerDesc& d, Object* out) override;
  uint32_t GetFeatureLevel() override { return featureLevel; }
  int32_t DXGIDevice(Object* out) override;
  int32_t SetMaximumFrameLatency1() override;
  int32_t Context1(Object* out) override;
  int32_t Adapter(Object dxgiDevice, Object* out) override;
  int32_t Factory2(Object adapter, Object* out) override;

  int32_t CreateTexture2D(uint32_t w, uint32_t h, uint32_t format, uint32_t bind, const void* pix, uint32_t pitch,
                          Object* out) override;
  int32_t CreateShaderResourceView(Object texture, Object* out) override;
  void UpdateSubresource(Object texture, const void* data, uint32_t rowPitch) override;
  void UpdateSubresourceBox(Object texture, const Scissor& r, const void* data, uint32_t rowPitch) override;
  Object GetResource(Object view) override;
  void CopySubresourceRegion(Object dst, uint32_t x, uint32_t y, Object src, const Scissor& r) override;
  int32_t Device1(Object* out) override;
  int32_t OpenSharedResource1(Object device1, uint64_t handle, Object* out) override;
  int32_t KeyedMutex(Object texture, Object* out) override;
  int32_t AcquireSync(Object mutex, uint64_t key, uint32_t ms) override;
  int32_t ReleaseSync(Object mutex, uint64_t key) override;

  int32_t CreateBuffer(const bufferDesc& d, Object* out) override;
  void OMSetRenderTargets(const Object* views, uint32_t n) override;
  int32_t CreateRenderTargetView(Object texture, Object* out) override;
  void ClearRenderTargetView(Object view, const float color[4]) override;
  void ClearView(Object ctx1, Object view, const float color[4], const Scissor* rects, uint32_t n) override;
  int32_t Map(Object buffer, void** data) override;
  void Unmap(Object buffer) override;
  void RSSetState(Object state) override;
  void IASetPrimitiveTopology(uint32_t topology) override;
  void RSSetViewports(float w, float h) override;
  void OMSetBlendState(Object state) override;
  void IASetInputLayout(Object layout) override;
  void IASetVertexBuffers(Object buffer, uint32_t stride) override;
  void VSSetShader(Object shader) override;
  void VSSetConstantBuffers(uint32_t slot, Object buffer) override;
  void PSSetShader(Object shader) override;
  void PSSetSamplers(uint32_t slot, Object sampler) override;
  void PSSetShaderResources(uint32_t slot, const Object* views, uint32_t n) override;
  void PSSetConstantBuffers(uint32_t slot, Object buffer) override;
  void RSSetScissorRects(const Scissor& r) override;
  void DrawInstanced(uint32_t vertices, uint32_t instances, uint32_t startVertex, uint32_t startInstance) override;
  int32_t CreateSwapChainForHwnd(Object factory, uint64_t hwnd, const swapChainDesc& d, Object* out) override;
  int32_t CreateSwapChainForComposition(Object factory, const swapChainDesc& d, Object* out) override;
  int32_t MakeWindowAssociation(Object factory, uint64_t hwnd, uint32_t flags) override;
  int32_t SwapChain2(Object swapChain, Object* out) override;
  int32_t SetMaximumFrameLatency(Object swapChain2, uint32_t n) override;
  uint64_t FrameLatencyWaitableObject(Object swapChain2) override;
  int32_t SetSourceSize(Object swapChain2, uint32_t w, uint32_t h) override;
  int32_t SetBackgroundColor(Object swapChain, const float rgba[4]) override;
  int32_t GetBuffer(Object swapChain, Object* out) override;
  std::string CompositionMissing() override { return compositionMissing; }
  int32_t CreateCompositionDevice(Object dxgiDevice, Object* out) override;
  int32_t CreateTargetForHwnd(Object dcomp, uint64_t hwnd, bool topmost, Object* out) override;
  int32_t CreateVisual(Object dcomp, Object* out) override;
  int32_t SetContent(Object visual, Object content) override;
  int32_t SetRoot(Object target, Object visual) override;
  int32_t Commit(Object dcomp) override;

  uint32_t featureLevel = 0xb000;
  // Swap chains: whether they offer IDXGISwapChain2, which scalings and
  // flags CreateSwapChainForHwnd refuses, what SetBackgroundColor answers,
  // the waitable object handed out, and why DirectComposition is missing.
  bool offersSwapChain2 = true;
  bool refusesScalingNone = false;
  bool refusesTearing = false;
  bool refusesSwapChains = false;
  int32_t backgroundResult = kOK;
  uint64_t waitableObject = 0;
  std::string compositionMissing;
  // The descriptions of the swap chains made and of the last buffer.
  std::vector<swapChainDesc> swapChains;
  bufferDesc buffer;
  // The bytes of every buffer made, as the last Map left them; Map fails
  // with |mapResult| when that is set.
  std::map<Object, std::vector<uint8_t>> buffers;
  int32_t mapResult = kOK;
  // Every whole write of a buffer with UpdateSubresource, in order.
  std::vector<std::pair<Object, std::vector<uint8_t>>> bufferWrites;
  // The largest texture side it makes; larger ones fail.
  uint32_t maxTexture = 16384;
  // What AcquireSync of a keyed mutex gives (kOK when not listed).
  std::map<Object, int32_t> acquireResult;
  bool offersContext1 = true;
  // What the last calls were given.
  std::vector<inputElement> layout;
  std::vector<blendDesc> blends;
  rasterizerDesc raster;
  samplerDesc sampler;
  void Release(Object o) override;

  // The calls so far, one text each ("CreateQuery 3 = 1", "End 2", ...).
  std::vector<std::string> calls;
  // Creation number |failAt| (1 the first, 0 never) fails with |failWith|.
  int failAt = 0;
  int32_t failWith = static_cast<int32_t>(0x8007000Eu);
  // Or the first creation whose text starts with |failOn| fails.
  std::string failOn;
  // What GetData of an object gives; objects not listed are not ready.
  std::map<Object, std::vector<uint8_t>> data;
  // Objects made and not released, with what made them.
  std::map<Object, std::string> live;
  // Objects released more than once or never made.
  std::vector<Object> badReleases;

 private:
  Object make(std::string what);
  // Counts a creation; the failing one logs "<what> failed".
  bool fails(const std::string& what);
  int created_ = 0;
  Object next_ = 1;
};

// A device context that forwards every call to |r|, which stays the
// caller's (so that it can be read after the context is gone).
std::unique_ptr<deviceContext> forwardTo(deviceContext& r);

}  // namespace vesk::gpu::d3d11::testing

#endif  // FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_RECORDER_H_
