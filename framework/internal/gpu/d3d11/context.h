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
#include <span>
#include <string>

#include "framework/internal/gpu/gpu.h"

namespace vesk::gpu::d3d11 {

using Object = uint64_t;

// D3D11_QUERY values.
inline constexpr uint32_t kQueryTimestamp = 2;
inline constexpr uint32_t kQueryTimestampDisjoint = 3;
// D3D11_ASYNC_GETDATA_DONOTFLUSH.
inline constexpr uint32_t kGetDataDoNotFlush = 1;
inline constexpr int32_t kOK = 0;
inline constexpr int32_t kFalse = 1;  // S_FALSE: not there yet.

// D3D11 and DXGI numbers the device set-up uses.
inline constexpr uint32_t kFormatRGBA32F = 2;  // DXGI_FORMAT_R32G32B32A32_FLOAT
inline constexpr uint32_t kPerInstance = 1;    // D3D11_INPUT_PER_INSTANCE_DATA
inline constexpr uint32_t kBlendZero = 1, kBlendOne = 2, kBlendInvSrcAlpha = 6, kBlendInvSrc1Color = 17,
                          kBlendInvSrc1Alpha = 19;
inline constexpr uint32_t kBlendOpAdd = 1;
inline constexpr uint32_t kFillSolid = 3, kCullNone = 1;
inline constexpr uint32_t kFilterLinear = 0x15;  // D3D11_FILTER_MIN_MAG_MIP_LINEAR
inline constexpr uint32_t kAddressClamp = 3, kComparisonNever = 1;
inline constexpr uint32_t kFeatureLevel11 = 0xb000;
inline constexpr uint32_t kFormatR8 = 61, kFormatR8G8 = 49;  // DXGI_FORMAT_R8_UNORM, R8G8_UNORM
inline constexpr uint32_t kBindShaderResource = 0x8, kBindRenderTarget = 0x20;
inline constexpr int32_t kWaitTimeout = 258;  // WAIT_TIMEOUT from AcquireSync
inline constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002u);  // E_NOINTERFACE
// Buffers: D3D11_USAGE, D3D11_BIND_FLAG and D3D11_CPU_ACCESS_FLAG values.
inline constexpr uint32_t kUsageDefault = 0, kUsageDynamic = 2;
inline constexpr uint32_t kBindVertexBuffer = 0x1, kBindConstantBuffer = 0x4;
inline constexpr uint32_t kCPUAccessWrite = 0x10000;
// Swap chains.
inline constexpr uint32_t kFormatBGRA8 = 87;  // DXGI_FORMAT_B8G8R8A8_UNORM
inline constexpr uint32_t kUsageRenderTargetOutput = 0x20;
inline constexpr uint32_t kSwapEffectFlipSequential = 3;
inline constexpr uint32_t kScalingStretch = 0, kScalingNone = 1;
inline constexpr uint32_t kAlphaUnspecified = 0, kAlphaPremultiplied = 1;
inline constexpr uint32_t kSwapChainWaitable = 64, kSwapChainAllowTearing = 2048;
inline constexpr uint32_t kNoAltEnter = 2;  // DXGI_MWA_NO_ALT_ENTER
inline constexpr uint32_t kTriangleStrip = 5;  // D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP

// The layouts of D3D11_INPUT_ELEMENT_DESC, D3D11_BLEND_DESC,
// D3D11_RASTERIZER_DESC and D3D11_SAMPLER_DESC.
struct inputElement {
  const char* SemanticName = nullptr;
  uint32_t SemanticIndex = 0;
  uint32_t Format = 0;
  uint32_t InputSlot = 0;
  uint32_t AlignedByteOffset = 0;
  uint32_t InputSlotClass = 0;
  uint32_t InstanceDataStepRate = 0;
};
struct renderTargetBlend {
  int32_t BlendEnable = 0;
  uint32_t SrcBlend = 0, DestBlend = 0, BlendOp = 0;
  uint32_t SrcBlendAlpha = 0, DestBlendAlpha = 0, BlendOpAlpha = 0;
  uint8_t RenderTargetWriteMask = 0;
};
struct blendDesc {
  int32_t AlphaToCoverageEnable = 0;
  int32_t IndependentBlendEnable = 0;
  renderTargetBlend RenderTarget[8];
};
struct rasterizerDesc {
  uint32_t FillMode = 0, CullMode = 0;
  int32_t FrontCounterClockwise = 0;
  int32_t DepthBias = 0;
  float DepthBiasClamp = 0, SlopeScaledDepthBias = 0;
  int32_t DepthClipEnable = 0, ScissorEnable = 0, MultisampleEnable = 0, AntialiasedLineEnable = 0;
};
struct samplerDesc {
  uint32_t Filter = 0, AddressU = 0, AddressV = 0, AddressW = 0;
  float MipLODBias = 0;
  uint32_t MaxAnisotropy = 0;
  uint32_t ComparisonFunc = 0;
  float BorderColor[4] = {0, 0, 0, 0};
  float MinLOD = 0, MaxLOD = 0;
};

// The layout of D3D11_BUFFER_DESC.
struct bufferDesc {
  uint32_t ByteWidth = 0;
  uint32_t Usage = 0;
  uint32_t BindFlags = 0;
  uint32_t CPUAccessFlags = 0;
  uint32_t MiscFlags = 0;
  uint32_t StructureByteStride = 0;
};

// The layout of DXGI_SWAP_CHAIN_DESC1.
struct swapChainDesc {
  uint32_t Width = 0, Height = 0;
  uint32_t Format = 0;
  int32_t Stereo = 0;
  uint32_t SampleCount = 1, SampleQuality = 0;
  uint32_t BufferUsage = 0;
  uint32_t BufferCount = 0;
  uint32_t Scaling = 0;
  uint32_t SwapEffect = 0;
  uint32_t AlphaMode = 0;
  uint32_t Flags = 0;
};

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
  // ID3D11DeviceContext::Flush and ClearState.
  virtual void Flush() = 0;
  virtual void ClearState() = 0;

  // ID3D11Device's makers of shaders and states.
  virtual int32_t CreateVertexShader(std::span<const uint8_t> code, Object* out) = 0;
  virtual int32_t CreatePixelShader(std::span<const uint8_t> code, Object* out) = 0;
  virtual int32_t CreateInputLayout(const inputElement* elements, uint32_t n, std::span<const uint8_t> vsCode,
                                    Object* out) = 0;
  virtual int32_t CreateBlendState(const blendDesc& d, Object* out) = 0;
  virtual int32_t CreateRasterizerState(const rasterizerDesc& d, Object* out) = 0;
  virtual int32_t CreateSamplerState(const samplerDesc& d, Object* out) = 0;
  virtual uint32_t GetFeatureLevel() = 0;

  // A 2D texture of one mip level and one sample, default usage, with
  // |pix| (row pitch |pitch|) as its first contents when not null.
  virtual int32_t CreateTexture2D(uint32_t w, uint32_t h, uint32_t format, uint32_t bind, const void* pix,
                                  uint32_t pitch, Object* out) = 0;
  // A shader-resource view of the whole texture, no description.
  virtual int32_t CreateShaderResourceView(Object texture, Object* out) = 0;
  // UpdateSubresource of the whole of subresource 0.
  virtual void UpdateSubresource(Object texture, const void* data, uint32_t rowPitch) = 0;
  // UpdateSubresource of the box |r| (front 0, back 1) of subresource 0;
  // |data| points at the box's first texel.
  virtual void UpdateSubresourceBox(Object texture, const Scissor& r, const void* data, uint32_t rowPitch) = 0;
  // ID3D11View::GetResource: the resource behind a view, with a reference
  // the caller gives back with Release.
  virtual Object GetResource(Object view) = 0;
  // CopySubresourceRegion from subresource 0 of |src|, the box |r| (front 0,
  // back 1), into subresource 0 of |dst| at (x, y, 0).
  virtual void CopySubresourceRegion(Object dst, uint32_t x, uint32_t y, Object src, const Scissor& r) = 0;
  // Shared textures: the device as ID3D11Device1, OpenSharedResource1 as
  // ID3D11Texture2D, its IDXGIKeyedMutex, AcquireSync and ReleaseSync.
  virtual int32_t Device1(Object* out) = 0;
  virtual int32_t OpenSharedResource1(Object device1, uint64_t handle, Object* out) = 0;
  virtual int32_t KeyedMutex(Object texture, Object* out) = 0;
  virtual int32_t AcquireSync(Object mutex, uint64_t key, uint32_t ms) = 0;
  virtual int32_t ReleaseSync(Object mutex, uint64_t key) = 0;

  // The DXGI side of the device: the IDXGIDevice, its maximum frame latency
  // set to 1 through IDXGIDevice1, the context as ID3D11DeviceContext1, the
  // adapter and its IDXGIFactory2 parent.
  virtual int32_t DXGIDevice(Object* out) = 0;
  virtual int32_t SetMaximumFrameLatency1() = 0;
  virtual int32_t Context1(Object* out) = 0;
  virtual int32_t Adapter(Object dxgiDevice, Object* out) = 0;
  virtual int32_t Factory2(Object adapter, Object* out) = 0;
  // Buffers and render targets: CreateBuffer without initial data, a render
  // target view of a whole texture with no description, and the clears
  // (ClearView on the ID3D11DeviceContext1 from Context1).
  virtual int32_t CreateBuffer(const bufferDesc& d, Object* out) = 0;
  // OMSetRenderTargets with |n| views and no depth view.
  virtual void OMSetRenderTargets(const Object* views, uint32_t n) = 0;
  virtual int32_t CreateRenderTargetView(Object texture, Object* out) = 0;
  virtual void ClearRenderTargetView(Object view, const float color[4]) = 0;
  virtual void ClearView(Object ctx1, Object view, const float color[4], const Scissor* rects, uint32_t n) = 0;

  // Drawing: Map with D3D11_MAP_WRITE_DISCARD and Unmap of a dynamic
  // buffer; the state setters of the context (one viewport at 0, 0 with
  // depth 0 to 1; a blend state with no factor and sample mask 0xffffffff;
  // vertex buffer slot 0 at offset 0; one scissor rectangle) and
  // DrawInstanced.
  virtual int32_t Map(Object buffer, void** data) = 0;
  virtual void Unmap(Object buffer) = 0;
  virtual void RSSetState(Object state) = 0;
  virtual void IASetPrimitiveTopology(uint32_t topology) = 0;
  virtual void RSSetViewports(float w, float h) = 0;
  virtual void OMSetBlendState(Object state) = 0;
  virtual void IASetInputLayout(Object layout) = 0;
  virtual void IASetVertexBuffers(Object buffer, uint32_t stride) = 0;
  virtual void VSSetShader(Object shader) = 0;
  virtual void VSSetConstantBuffers(uint32_t slot, Object buffer) = 0;
  virtual void PSSetShader(Object shader) = 0;
  virtual void PSSetSamplers(uint32_t slot, Object sampler) = 0;
  virtual void PSSetShaderResources(uint32_t slot, const Object* views, uint32_t n) = 0;
  virtual void PSSetConstantBuffers(uint32_t slot, Object buffer) = 0;
  virtual void RSSetScissorRects(const Scissor& r) = 0;
  virtual void DrawInstanced(uint32_t vertices, uint32_t instances, uint32_t startVertex, uint32_t startInstance) = 0;

  // Swap chains of IDXGIFactory2 (no full-screen description, no output
  // restriction), MakeWindowAssociation, and the swap chain's own calls:
  // IDXGISwapChain2 by QueryInterface, its frame latency, waitable object
  // and source size, IDXGISwapChain1's background colour, and buffer 0 as
  // ID3D11Texture2D.
  virtual int32_t CreateSwapChainForHwnd(Object factory, uint64_t hwnd, const swapChainDesc& d, Object* out) = 0;
  virtual int32_t CreateSwapChainForComposition(Object factory, const swapChainDesc& d, Object* out) = 0;
  virtual int32_t MakeWindowAssociation(Object factory, uint64_t hwnd, uint32_t flags) = 0;
  virtual int32_t SwapChain2(Object swapChain, Object* out) = 0;
  virtual int32_t SetMaximumFrameLatency(Object swapChain2, uint32_t n) = 0;
  virtual uint64_t FrameLatencyWaitableObject(Object swapChain2) = 0;
  virtual int32_t SetSourceSize(Object swapChain2, uint32_t w, uint32_t h) = 0;
  virtual int32_t SetBackgroundColor(Object swapChain, const float rgba[4]) = 0;
  virtual int32_t GetBuffer(Object swapChain, Object* out) = 0;

  // DirectComposition: whether dcomp.dll offers DCompositionCreateDevice
  // (an empty text) or why not, the device made on an IDXGIDevice, and the
  // target, visual and commit calls.
  virtual std::string CompositionMissing() = 0;
  virtual int32_t CreateCompositionDevice(Object dxgiDevice, Object* out) = 0;
  virtual int32_t CreateTargetForHwnd(Object dcomp, uint64_t hwnd, bool topmost, Object* out) = 0;
  virtual int32_t CreateVisual(Object dcomp, Object* out) = 0;
  virtual int32_t SetContent(Object visual, Object content) = 0;
  virtual int32_t SetRoot(Object target, Object visual) = 0;
  virtual int32_t Commit(Object dcomp) = 0;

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
