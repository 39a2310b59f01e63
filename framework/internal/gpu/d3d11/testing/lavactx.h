// The renderer's device-context seam carried out on lavapipe (Mesa's CPU
// Vulkan driver), so that pixel tests run through the renderer's own drawing
// code: textures, buffers, views, state, draws, copies and clears as Direct3D
// 11 would do them. Every draw and copy is submitted and waited for at once,
// so what the host writes between two calls is in order with them.
//
// Shader "bytecode" is SPIR-V from GlslcCompile; pixel programs blended with
// their second output get it placed for dual-source blending. The swap chain
// is one back buffer; queries never become ready; shared textures, keyed
// mutexes and DirectComposition are refused. Release only counts: objects go
// with the context.
//
// THREAD-SAFETY: one thread at a time.
#ifndef FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_LAVACTX_H_
#define FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_LAVACTX_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/gpu/d3d11/context.h"

namespace vesk::gpu::d3d11::testing {

class LavapipeContext final : public deviceContext {
 public:
  static Result<std::unique_ptr<LavapipeContext>> Open();
  ~LavapipeContext() override;
  LavapipeContext(const LavapipeContext&) = delete;
  LavapipeContext& operator=(const LavapipeContext&) = delete;

  // The texels of a texture (or of the texture behind a view), row by row
  // without padding, in the format's own byte order.
  Result<std::vector<uint8_t>> Read(Object textureOrView);
  // The first failure of a Vulkan call so far, if any: the seam's void calls
  // cannot return one.
  Status Failure() const;

  int32_t CreateQuery(uint32_t type, Object* out) override;
  void Begin(Object) override {}
  void End(Object) override {}
  int32_t GetData(Object, void*, uint32_t, uint32_t) override { return kFalse; }
  void Flush() override {}
  void ClearState() override;
  int32_t CreateVertexShader(std::span<const uint8_t> code, Object* out) override;
  int32_t CreatePixelShader(std::span<const uint8_t> code, Object* out) override;
  int32_t CreateInputLayout(const inputElement* elements, uint32_t n, std::span<const uint8_t> vsCode,
                            Object* out) override;
  int32_t CreateBlendState(const blendDesc& d, Object* out) override;
  int32_t CreateRasterizerState(const rasterizerDesc& d, Object* out) override;
  int32_t CreateSamplerState(const samplerDesc& d, Object* out) override;
  uint32_t GetFeatureLevel() override { return kFeatureLevel11; }
  int32_t CreateTexture2D(uint32_t w, uint32_t h, uint32_t format, uint32_t bind, const void* pix, uint32_t pitch,
                          Object* out) override;
  int32_t CreateShaderResourceView(Object texture, Object* out) override;
  void UpdateSubresource(Object texture, const void* data, uint32_t rowPitch) override;
  void UpdateSubresourceBox(Object texture, const Scissor& r, const void* data, uint32_t rowPitch) override;
  Object GetResource(Object view) override;
  void CopySubresourceRegion(Object dst, uint32_t x, uint32_t y, Object src, const Scissor& r) override;
  int32_t Device1(Object*) override { return kNoInterface; }
  int32_t OpenSharedResource1(Object, uint64_t, Object*) override { return kNoInterface; }
  int32_t KeyedMutex(Object, Object*) override { return kNoInterface; }
  int32_t AcquireSync(Object, uint64_t, uint32_t) override { return kNoInterface; }
  int32_t ReleaseSync(Object, uint64_t) override { return kNoInterface; }
  int32_t DXGIDevice(Object* out) override;
  int32_t SetMaximumFrameLatency1() override { return kOK; }
  int32_t Context1(Object* out) override;
  int32_t Adapter(Object dxgiDevice, Object* out) override;
  int32_t Factory2(Object adapter, Object* out) override;
  int32_t CreateBuffer(const bufferDesc& d, Object* out) override;
  void OMSetRenderTargets(const Object* views, uint32_t n) override;
  int32_t CreateRenderTargetView(Object texture, Object* out) override;
  void ClearRenderTargetView(Object view, const float color[4]) override;
  void ClearView(Object ctx1, Object view, const float color[4], const Scissor* rects, uint32_t n) override;
  int32_t Map(Object buffer, void** data) override;
  void Unmap(Object buffer) override;
  void RSSetState(Object) override {}
  void IASetPrimitiveTopology(uint32_t) override {}
  void RSSetViewports(float w, float h) override;
  void OMSetBlendState(Object state) override;
  void IASetInputLayout(Object layout) override;
  void IASetVertexBuffers(Object buffer, uint32_t stride) override;
  void VSSetShader(Object shader) override;
  void VSSetConstantBuffers(uint32_t slot, Object buffer) override;
  void PSSetShader(Object shader) override;
  void PSSetSamplers(uint32_t, Object) override {}
  void PSSetShaderResources(uint32_t slot, const Object* views, uint32_t n) override;
  void PSSetConstantBuffers(uint32_t slot, Object buffer) override;
  void RSSetScissorRects(const Scissor& r) override;
  void DrawInstanced(uint32_t vertices, uint32_t instances, uint32_t startVertex, uint32_t startInstance) override;
  int32_t CreateSwapChainForHwnd(Object factory, uint64_t hwnd, const swapChainDesc& d, Object* out) override;
  int32_t CreateSwapChainForComposition(Object, const swapChainDesc&, Object*) override { return kNoInterface; }
  int32_t MakeWindowAssociation(Object, uint64_t, uint32_t) override { return kOK; }
  int32_t SwapChain2(Object, Object*) override { return kNoInterface; }
  int32_t SetMaximumFrameLatency(Object, uint32_t) override { return kNoInterface; }
  uint64_t FrameLatencyWaitableObject(Object) override { return 0; }
  int32_t SetSourceSize(Object, uint32_t, uint32_t) override { return kNoInterface; }
  int32_t SetBackgroundColor(Object, const float[4]) override { return kOK; }
  int32_t GetBuffer(Object swapChain, Object* out) override;
  std::string CompositionMissing() override { return "no DirectComposition on lavapipe"; }
  int32_t CreateCompositionDevice(Object, Object*) override { return kNoInterface; }
  int32_t CreateTargetForHwnd(Object, uint64_t, bool, Object*) override { return kNoInterface; }
  int32_t CreateVisual(Object, Object*) override { return kNoInterface; }
  int32_t SetContent(Object, Object) override { return kNoInterface; }
  int32_t SetRoot(Object, Object) override { return kNoInterface; }
  int32_t Commit(Object) override { return kNoInterface; }
  void Release(Object) override {}

  struct impl;

 private:
  explicit LavapipeContext(std::unique_ptr<impl> p);
  std::unique_ptr<impl> p_;
};

}  // namespace vesk::gpu::d3d11::testing

#endif  // FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_LAVACTX_H_
