/*
 * Carries the renderer's deviceContext calls to the real Direct3D 11, DXGI and DirectComposition
 * objects on Windows. Numbers cross the interface while COM pointers stay inside: as turns a
 * number back into a pointer, and put turns a newly made pointer into a number. An object so made
 * holds one reference, which the caller gives back through Release; the device and its context are
 * only borrowed. DirectComposition is looked up in dcomp.dll at first need, so a system without it
 * gets a reason text instead of a failure to start.
 */
#include <windows.h>

#include <d3d11_1.h>
#include <dcomp.h>
#include <dxgi1_2.h>
#include <dxgi1_3.h>

#include <mutex>
#include <string>

#include <fmt/format.h>

#include "framework/internal/gpu/d3d11/context.h"
#include "framework/internal/gpu/d3d11/shared.h"

namespace vesk::gpu::d3d11 {

namespace {

// Nothing is checked and no reference is added: T must be the interface the number was made from,
// or one of its bases. 0 becomes a null pointer.
template <typename T>
T* as(Object o) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(o));
}

using dcompCreateFn = HRESULT(WINAPI*)(IDXGIDevice*, REFIID, void**);

// DCompositionCreateDevice from the system's dcomp.dll, or why there is none.
struct dcompEntry {
  // Once the lookup has run, either fn is set or missing holds a reason, which is what lets
  // CompositionMissing use an empty text for "available".
  dcompCreateFn fn = nullptr;
  std::string missing;
};
// The outcome, good or bad, is fixed by the first call for the life of the process. The library is
// not freed, so fn stays valid.
const dcompEntry& dcomp() {
  static dcompEntry e;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::wstring path = device::SystemDir() + L"\\dcomp.dll";
    HMODULE lib = LoadLibraryExW(path.c_str(), nullptr, 0);
    if (lib == nullptr) {
      e.missing = fmt::format("cannot load dcomp.dll: error {}", GetLastError());
      return;
    }
    e.fn = reinterpret_cast<dcompCreateFn>(reinterpret_cast<void*>(GetProcAddress(lib, "DCompositionCreateDevice")));
    if (e.fn == nullptr) e.missing = "dcomp.dll has no DCompositionCreateDevice";
  });
  return e;
}

// Methods that make an object write *out on success only; on failure the caller's value is left as
// it was. Methods that take an object mostly dereference it directly, so 0 is allowed only where
// it ends up as an argument, as in the state setters, and not where a method is called on it.
class d3dContext final : public deviceContext {
 public:
  d3dContext(ID3D11Device* dev, ID3D11DeviceContext* ctx) : dev_(dev), ctx_(ctx) {}

  int32_t CreateQuery(uint32_t type, Object* out) override {
    D3D11_QUERY_DESC d{};
    d.Query = static_cast<D3D11_QUERY>(type);
    d.MiscFlags = 0;
    ID3D11Query* q = nullptr;
    const HRESULT hr = dev_->CreateQuery(&d, &q);
    if (FAILED(hr)) return hr;
    *out = static_cast<Object>(reinterpret_cast<uintptr_t>(q));
    return hr;
  }
  // Brackets a disjoint query. A timestamp query has no beginning in Direct3D and takes End alone.
  void Begin(Object query) override { ctx_->Begin(as<ID3D11Query>(query)); }
  void End(Object query) override { ctx_->End(as<ID3D11Query>(query)); }
  // While the result is pending this returns S_FALSE (1), which is not below zero. A caller must
  // compare with kOK before reading data, as a mere failure test would accept an unfilled result.
  int32_t GetData(Object query, void* data, uint32_t size, uint32_t flags) override {
    return ctx_->GetData(as<ID3D11Query>(query), data, size, flags);
  }
  void Flush() override { ctx_->Flush(); }
  void ClearState() override { ctx_->ClearState(); }

  int32_t CreateVertexShader(std::span<const uint8_t> code, Object* out) override {
    ID3D11VertexShader* s = nullptr;
    const HRESULT hr = dev_->CreateVertexShader(code.data(), code.size(), nullptr, &s);
    return put(hr, s, out);
  }
  int32_t CreatePixelShader(std::span<const uint8_t> code, Object* out) override {
    ID3D11PixelShader* s = nullptr;
    const HRESULT hr = dev_->CreatePixelShader(code.data(), code.size(), nullptr, &s);
    return put(hr, s, out);
  }
  // The element array is passed on by a cast, not copied, so inputElement must keep the field
  // order and size of the Direct3D struct. The vertex shader's code is needed because Direct3D
  // checks the elements against its input signature.
  int32_t CreateInputLayout(const inputElement* elements, uint32_t n, std::span<const uint8_t> vsCode,
                            Object* out) override {
    ID3D11InputLayout* l = nullptr;
    const HRESULT hr = dev_->CreateInputLayout(reinterpret_cast<const D3D11_INPUT_ELEMENT_DESC*>(elements), n,
                                               vsCode.data(), vsCode.size(), &l);
    return put(hr, l, out);
  }
  // The description is copied field by field, since the numbers have to become Direct3D enums.
  // With IndependentBlendEnable at 0 Direct3D reads only RenderTarget[0] and applies it to all the
  // targets.
  int32_t CreateBlendState(const blendDesc& d, Object* out) override {
    D3D11_BLEND_DESC bd{};
    bd.AlphaToCoverageEnable = d.AlphaToCoverageEnable;
    bd.IndependentBlendEnable = d.IndependentBlendEnable;
    for (int i = 0; i < 8; i++) {
      const renderTargetBlend& r = d.RenderTarget[i];
      D3D11_RENDER_TARGET_BLEND_DESC& t = bd.RenderTarget[i];
      t.BlendEnable = r.BlendEnable;
      t.SrcBlend = static_cast<D3D11_BLEND>(r.SrcBlend);
      t.DestBlend = static_cast<D3D11_BLEND>(r.DestBlend);
      t.BlendOp = static_cast<D3D11_BLEND_OP>(r.BlendOp);
      t.SrcBlendAlpha = static_cast<D3D11_BLEND>(r.SrcBlendAlpha);
      t.DestBlendAlpha = static_cast<D3D11_BLEND>(r.DestBlendAlpha);
      t.BlendOpAlpha = static_cast<D3D11_BLEND_OP>(r.BlendOpAlpha);
      t.RenderTargetWriteMask = r.RenderTargetWriteMask;
    }
    ID3D11BlendState* b = nullptr;
    return put(dev_->CreateBlendState(&bd, &b), b, out);
  }
  // ScissorEnable decides whether RSSetScissorRects has an effect: with 0 in the bound state, the
  // rectangle is set but does not clip.
  int32_t CreateRasterizerState(const rasterizerDesc& d, Object* out) override {
    D3D11_RASTERIZER_DESC rd{};
    rd.FillMode = static_cast<D3D11_FILL_MODE>(d.FillMode);
    rd.CullMode = static_cast<D3D11_CULL_MODE>(d.CullMode);
    rd.FrontCounterClockwise = d.FrontCounterClockwise;
    rd.DepthBias = d.DepthBias;
    rd.DepthBiasClamp = d.DepthBiasClamp;
    rd.SlopeScaledDepthBias = d.SlopeScaledDepthBias;
    rd.DepthClipEnable = d.DepthClipEnable;
    rd.ScissorEnable = d.ScissorEnable;
    rd.MultisampleEnable = d.MultisampleEnable;
    rd.AntialiasedLineEnable = d.AntialiasedLineEnable;
    ID3D11RasterizerState* r = nullptr;
    return put(dev_->CreateRasterizerState(&rd, &r), r, out);
  }
  // A MaxLOD left at 0 keeps sampling on the most detailed level, which is enough for the
  // single-level textures CreateTexture2D makes.
  int32_t CreateSamplerState(const samplerDesc& d, Object* out) override {
    D3D11_SAMPLER_DESC sd{};
    sd.Filter = static_cast<D3D11_FILTER>(d.Filter);
    sd.AddressU = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(d.AddressU);
    sd.AddressV = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(d.AddressV);
    sd.AddressW = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(d.AddressW);
    sd.MipLODBias = d.MipLODBias;
    sd.MaxAnisotropy = d.MaxAnisotropy;
    sd.ComparisonFunc = static_cast<D3D11_COMPARISON_FUNC>(d.ComparisonFunc);
    for (int i = 0; i < 4; i++) sd.BorderColor[i] = d.BorderColor[i];
    sd.MinLOD = d.MinLOD;
    sd.MaxLOD = d.MaxLOD;
    ID3D11SamplerState* s = nullptr;
    return put(dev_->CreateSamplerState(&sd, &s), s, out);
  }
  uint32_t GetFeatureLevel() override { return static_cast<uint32_t>(dev_->GetFeatureLevel()); }

  int32_t CreateTexture2D(uint32_t w, uint32_t h, uint32_t format, uint32_t bind, const void* pix, uint32_t pitch,
                          Object* out) override {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = w;
    d.Height = h;
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = static_cast<DXGI_FORMAT>(format);
    // The zeroed description would ask for 0 samples, which Direct3D rejects, so the count is set
    // even without multisampling.
    d.SampleDesc.Count = 1;
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = bind;
    D3D11_SUBRESOURCE_DATA init{};
    init.pSysMem = pix;
    init.SysMemPitch = pitch;
    ID3D11Texture2D* t = nullptr;
    // Direct3D refuses initial data with a null pointer inside, so without pixels the whole
    // argument must be null. The contents are then undefined until written, and pitch is ignored.
    return put(dev_->CreateTexture2D(&d, pix != nullptr ? &init : nullptr, &t), t, out);
  }
  int32_t CreateShaderResourceView(Object texture, Object* out) override {
    ID3D11ShaderResourceView* v = nullptr;
    return put(dev_->CreateShaderResourceView(as<ID3D11Resource>(texture), nullptr, &v), v, out);
  }
  // The null box means the whole subresource, so data must cover all the texture's rows, each
  // starting rowPitch bytes after the one before.
  void UpdateSubresource(Object texture, const void* data, uint32_t rowPitch) override {
    ctx_->UpdateSubresource(as<ID3D11Resource>(texture), 0, nullptr, data, rowPitch, 0);
  }
  void UpdateSubresourceBox(Object texture, const Scissor& r, const void* data, uint32_t rowPitch) override {
    // Right, bottom and back are exclusive. A Scissor of left 2, top 3, right 10, bottom 7 updates
    // 8 by 4 texels, and the first texel in data lands at (2, 3). The casts are unsigned, so a
    // negative edge would become a huge one: clip before calling.
    const D3D11_BOX box{static_cast<UINT>(r.Left), static_cast<UINT>(r.Top), 0, static_cast<UINT>(r.Right),
                        static_cast<UINT>(r.Bottom), 1};
    ctx_->UpdateSubresource(as<ID3D11Resource>(texture), 0, &box, data, rowPitch, 0);
  }
  // GetResource has no result code, so put is not used. Direct3D adds the reference that the
  // caller must later release.
  Object GetResource(Object view) override {
    ID3D11Resource* r = nullptr;
    as<ID3D11View>(view)->GetResource(&r);
    return static_cast<Object>(reinterpret_cast<uintptr_t>(r));
  }
  // The size comes from the source box alone: left 2, right 10 copies 8 columns, to dst columns x
  // to x + 7. Nothing is scaled.
  void CopySubresourceRegion(Object dst, uint32_t x, uint32_t y, Object src, const Scissor& r) override {
    const D3D11_BOX box{static_cast<UINT>(r.Left), static_cast<UINT>(r.Top), 0, static_cast<UINT>(r.Right),
                        static_cast<UINT>(r.Bottom), 1};
    ctx_->CopySubresourceRegion(as<ID3D11Resource>(dst), 0, x, y, 0, as<ID3D11Resource>(src), 0, &box);
  }
  // Succeeds only where the runtime offers Direct3D 11.1. The result is another reference to the
  // same device, to be released separately.
  int32_t Device1(Object* out) override {
    ID3D11Device1* d = nullptr;
    const HRESULT hr = dev_->QueryInterface(__uuidof(ID3D11Device1), reinterpret_cast<void**>(&d));
    return put(hr, d, out);
  }
  // The handle must be an NT handle, the kind this call accepts. Opening does not close it; it
  // stays with whoever owns it.
  int32_t OpenSharedResource1(Object device1, uint64_t handle, Object* out) override {
    ID3D11Texture2D* t = nullptr;
    const HRESULT hr = as<ID3D11Device1>(device1)->OpenSharedResource1(
        reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle)), __uuidof(ID3D11Texture2D),
        reinterpret_cast<void**>(&t));
    return put(hr, t, out);
  }
  // Only a texture created with a keyed mutex has this interface; for others the QueryInterface
  // error comes back, which callers can compare with kNoInterface.
  int32_t KeyedMutex(Object texture, Object* out) override {
    IDXGIKeyedMutex* m = nullptr;
    const HRESULT hr = as<IUnknown>(texture)->QueryInterface(__uuidof(IDXGIKeyedMutex), reinterpret_cast<void**>(&m));
    return put(hr, m, out);
  }
  // A timeout returns 258 and an abandoned mutex 128. Both are positive and pass a below-zero
  // test, so only kOK means the texture may be used.
  int32_t AcquireSync(Object mutex, uint64_t key, uint32_t ms) override {
    return as<IDXGIKeyedMutex>(mutex)->AcquireSync(key, ms);
  }
  // The key given here is the one the next AcquireSync, on either side of the share, has to ask
  // for.
  int32_t ReleaseSync(Object mutex, uint64_t key) override { return as<IDXGIKeyedMutex>(mutex)->ReleaseSync(key); }

  int32_t DXGIDevice(Object* out) override {
    IDXGIDevice* d = nullptr;
    const HRESULT hr = dev_->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&d));
    return put(hr, d, out);
  }
  int32_t SetMaximumFrameLatency1() override {
    IDXGIDevice1* d = nullptr;
    HRESULT hr = dev_->QueryInterface(__uuidof(IDXGIDevice1), reinterpret_cast<void**>(&d));
    // Covers a success code without an object too, so that the call below does not go through a
    // null pointer.
    if (FAILED(hr) || d == nullptr) return FAILED(hr) ? hr : E_NOINTERFACE;
    hr = d->SetMaximumFrameLatency(1);
    // The setting belongs to the device and outlives this temporary reference.
    d->Release();
    return hr;
  }
  int32_t Context1(Object* out) override {
    ID3D11DeviceContext1* c = nullptr;
    const HRESULT hr = ctx_->QueryInterface(__uuidof(ID3D11DeviceContext1), reinterpret_cast<void**>(&c));
    return put(hr, c, out);
  }
  int32_t Adapter(Object dxgiDevice, Object* out) override {
    IDXGIAdapter* a = nullptr;
    const HRESULT hr = as<IDXGIDevice>(dxgiDevice)->GetAdapter(&a);
    return put(hr, a, out);
  }
  // Going from DXGIDevice to Adapter to here yields the factory behind the renderer's own device,
  // rather than a new one that may not match it.
  int32_t Factory2(Object adapter, Object* out) override {
    IDXGIFactory2* f = nullptr;
    const HRESULT hr = as<IDXGIAdapter>(adapter)->GetParent(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&f));
    return put(hr, f, out);
  }
  // No initial data is passed, so the buffer has to be filled later. For Map it needs
  // kUsageDynamic with kCPUAccessWrite, and a constant buffer's ByteWidth must be a multiple of
  // 16.
  int32_t CreateBuffer(const bufferDesc& d, Object* out) override {
    D3D11_BUFFER_DESC bd{};
    bd.ByteWidth = d.ByteWidth;
    bd.Usage = static_cast<D3D11_USAGE>(d.Usage);
    bd.BindFlags = d.BindFlags;
    bd.CPUAccessFlags = d.CPUAccessFlags;
    bd.MiscFlags = d.MiscFlags;
    bd.StructureByteStride = d.StructureByteStride;
    ID3D11Buffer* b = nullptr;
    return put(dev_->CreateBuffer(&bd, nullptr, &b), b, out);
  }
  int32_t Map(Object buffer, void** data) override {
    D3D11_MAPPED_SUBRESOURCE m{};
    // Discard hands out fresh memory, so the GPU can go on reading the old contents without a
    // stall. Those contents are gone for the caller, who must rewrite whatever the next draw reads
    // and call Unmap before drawing.
    const HRESULT hr = ctx_->Map(as<ID3D11Resource>(buffer), 0, D3D11_MAP_WRITE_DISCARD, 0, &m);
    if (SUCCEEDED(hr)) *data = m.pData;
    return hr;
  }
  void Unmap(Object buffer) override { ctx_->Unmap(as<ID3D11Resource>(buffer), 0); }
  void RSSetState(Object state) override { ctx_->RSSetState(as<ID3D11RasterizerState>(state)); }
  void IASetPrimitiveTopology(uint32_t t) override {
    ctx_->IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(t));
  }
  // The corner stays at 0, 0 from the zeroed struct. MaxDepth has to be set, as its zero would
  // flatten the depth range.
  void RSSetViewports(float w, float h) override {
    D3D11_VIEWPORT v{};
    v.Width = w;
    v.Height = h;
    v.MinDepth = 0;
    v.MaxDepth = 1;
    ctx_->RSSetViewports(1, &v);
  }
  void OMSetBlendState(Object state) override {
    // A null factor stands for 1, 1, 1, 1, and the full mask leaves all samples writable.
    ctx_->OMSetBlendState(as<ID3D11BlendState>(state), nullptr, 0xffffffffu);
  }
  void IASetInputLayout(Object layout) override { ctx_->IASetInputLayout(as<ID3D11InputLayout>(layout)); }
  // Direct3D takes arrays here, so the addresses of single values serve as arrays of one. They
  // need to live only for the call.
  void IASetVertexBuffers(Object buffer, uint32_t stride) override {
    ID3D11Buffer* b = as<ID3D11Buffer>(buffer);
    const UINT offset = 0;
    ctx_->IASetVertexBuffers(0, 1, &b, &stride, &offset);
  }
  void VSSetShader(Object shader) override { ctx_->VSSetShader(as<ID3D11VertexShader>(shader), nullptr, 0); }
  // A buffer of 0 becomes a null entry, which empties the slot; the other single-slot setters work
  // alike.
  void VSSetConstantBuffers(uint32_t slot, Object buffer) override {
    ID3D11Buffer* b = as<ID3D11Buffer>(buffer);
    ctx_->VSSetConstantBuffers(slot, 1, &b);
  }
  void PSSetShader(Object shader) override { ctx_->PSSetShader(as<ID3D11PixelShader>(shader), nullptr, 0); }
  void PSSetSamplers(uint32_t slot, Object sampler) override {
    ID3D11SamplerState* s = as<ID3D11SamplerState>(sampler);
    ctx_->PSSetSamplers(slot, 1, &s);
  }
  void PSSetShaderResources(uint32_t slot, const Object* views, uint32_t n) override {
    ID3D11ShaderResourceView* v[16] = {};
    // Views past the sixteenth are dropped without an error: n = 20 binds the first 16. Entries of
    // 0 unbind their slots, which is how a texture is let go before it becomes a render target.
    if (n > 16) n = 16;
    for (uint32_t i = 0; i < n; i++) v[i] = as<ID3D11ShaderResourceView>(views[i]);
    ctx_->PSSetShaderResources(slot, n, v);
  }
  void PSSetConstantBuffers(uint32_t slot, Object buffer) override {
    ID3D11Buffer* b = as<ID3D11Buffer>(buffer);
    ctx_->PSSetConstantBuffers(slot, 1, &b);
  }
  // Right and bottom are exclusive, so equal edges give an empty rectangle that clips everything
  // away.
  void RSSetScissorRects(const Scissor& r) override {
    const D3D11_RECT d{r.Left, r.Top, r.Right, r.Bottom};
    ctx_->RSSetScissorRects(1, &d);
  }
  void DrawInstanced(uint32_t vertices, uint32_t instances, uint32_t startVertex, uint32_t startInstance) override {
    ctx_->DrawInstanced(vertices, instances, startVertex, startInstance);
  }
  // The call replaces the whole set of targets. With n = 0 it unbinds them all, and a count above
  // Direct3D's limit of 8 is cut to 8.
  void OMSetRenderTargets(const Object* views, uint32_t n) override {
    ID3D11RenderTargetView* v[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
    if (n > D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT) n = D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT;
    for (uint32_t i = 0; i < n; i++) v[i] = as<ID3D11RenderTargetView>(views[i]);
    ctx_->OMSetRenderTargets(n, n == 0 ? nullptr : v, nullptr);
  }
  int32_t CreateRenderTargetView(Object texture, Object* out) override {
    ID3D11RenderTargetView* v = nullptr;
    return put(dev_->CreateRenderTargetView(as<ID3D11Resource>(texture), nullptr, &v), v, out);
  }
  // Clears the whole view and ignores the scissor rectangle; ClearView is the way to clear parts.
  void ClearRenderTargetView(Object view, const float color[4]) override {
    ctx_->ClearRenderTargetView(as<ID3D11RenderTargetView>(view), color);
  }
  void ClearView(Object ctx1, Object view, const float color[4], const Scissor* rects, uint32_t n) override {
    // The rectangles are passed by a cast, which relies on Scissor matching D3D11_RECT: four
    // 32-bit integers in the order left, top, right, bottom.
    as<ID3D11DeviceContext1>(ctx1)->ClearView(as<ID3D11View>(view), color, reinterpret_cast<const D3D11_RECT*>(rects),
                                              n);
  }
  // A Width or Height of 0 makes DXGI take the size from the window.
  int32_t CreateSwapChainForHwnd(Object factory, uint64_t hwnd, const swapChainDesc& d, Object* out) override {
    const DXGI_SWAP_CHAIN_DESC1 sd = desc(d);
    IDXGISwapChain1* sc = nullptr;
    const HRESULT hr = as<IDXGIFactory2>(factory)->CreateSwapChainForHwnd(
        dev_, reinterpret_cast<HWND>(static_cast<uintptr_t>(hwnd)), &sd, nullptr, nullptr, &sc);
    return put(hr, sc, out);
  }
  // There is no window to take a size from, so Width and Height must be given. The chain shows
  // nothing until SetContent puts it on a visual and Commit is called.
  int32_t CreateSwapChainForComposition(Object factory, const swapChainDesc& d, Object* out) override {
    const DXGI_SWAP_CHAIN_DESC1 sd = desc(d);
    IDXGISwapChain1* sc = nullptr;
    return put(as<IDXGIFactory2>(factory)->CreateSwapChainForComposition(dev_, &sd, nullptr, &sc), sc, out);
  }
  // DXGI applies this only when it is called on the factory that made the window's swap chain, so
  // pass the same factory to both.
  int32_t MakeWindowAssociation(Object factory, uint64_t hwnd, uint32_t flags) override {
    return as<IDXGIFactory2>(factory)->MakeWindowAssociation(reinterpret_cast<HWND>(static_cast<uintptr_t>(hwnd)),
                                                             flags);
  }
  // The result is a second reference to the same swap chain. Both numbers must be released before
  // it can go away.
  int32_t SwapChain2(Object swapChain, Object* out) override {
    IDXGISwapChain2* sc = nullptr;
    const HRESULT hr =
        as<IUnknown>(swapChain)->QueryInterface(__uuidof(IDXGISwapChain2), reinterpret_cast<void**>(&sc));
    return put(hr, sc, out);
  }
  // Works only on a chain created with kSwapChainWaitable; otherwise DXGI returns an error.
  int32_t SetMaximumFrameLatency(Object swapChain2, uint32_t n) override {
    return as<IDXGISwapChain2>(swapChain2)->SetMaximumFrameLatency(n);
  }
  // This number is a kernel handle, not a COM object: it is for waiting on and must not be passed
  // to Release.
  uint64_t FrameLatencyWaitableObject(Object swapChain2) override {
    return reinterpret_cast<uintptr_t>(as<IDXGISwapChain2>(swapChain2)->GetFrameLatencyWaitableObject());
  }
  // Presents only the top left w by h part of the buffers, so a smaller size needs no new buffers;
  // it cannot exceed theirs.
  int32_t SetSourceSize(Object swapChain2, uint32_t w, uint32_t h) override {
    return as<IDXGISwapChain2>(swapChain2)->SetSourceSize(w, h);
  }
  int32_t SetBackgroundColor(Object swapChain, const float rgba[4]) override {
    DXGI_RGBA c{rgba[0], rgba[1], rgba[2], rgba[3]};
    return as<IDXGISwapChain1>(swapChain)->SetBackgroundColor(&c);
  }
  // Under Direct3D 11 buffer 0 is the one to draw into, even as a flip chain rotates its buffers.
  // The reference must be released like any other.
  int32_t GetBuffer(Object swapChain, Object* out) override {
    ID3D11Texture2D* t = nullptr;
    const HRESULT hr =
        as<IDXGISwapChain1>(swapChain)->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&t));
    return put(hr, t, out);
  }
  std::string CompositionMissing() override { return dcomp().missing; }
  int32_t CreateCompositionDevice(Object dxgiDevice, Object* out) override {
    // Checked here as well, so a caller that skipped CompositionMissing gets an error code rather
    // than a call through null.
    if (dcomp().fn == nullptr) return E_NOTIMPL;
    IDCompositionDevice* d = nullptr;
    const HRESULT hr =
        dcomp().fn(as<IDXGIDevice>(dxgiDevice), __uuidof(IDCompositionDevice), reinterpret_cast<void**>(&d));
    return put(hr, d, out);
  }
  // With topmost the visuals lie above the window's children, otherwise beneath them.
  int32_t CreateTargetForHwnd(Object dc, uint64_t hwnd, bool topmost, Object* out) override {
    IDCompositionTarget* t = nullptr;
    const HRESULT hr = as<IDCompositionDevice>(dc)->CreateTargetForHwnd(
        reinterpret_cast<HWND>(static_cast<uintptr_t>(hwnd)), topmost ? TRUE : FALSE, &t);
    return put(hr, t, out);
  }
  int32_t CreateVisual(Object dc, Object* out) override {
    IDCompositionVisual* v = nullptr;
    return put(as<IDCompositionDevice>(dc)->CreateVisual(&v), v, out);
  }
  // Content is taken as IUnknown, so a swap chain's number fits; 0 clears the visual's content.
  int32_t SetContent(Object visual, Object content) override {
    return as<IDCompositionVisual>(visual)->SetContent(as<IUnknown>(content));
  }
  int32_t SetRoot(Object target, Object visual) override {
    return as<IDCompositionTarget>(target)->SetRoot(as<IDCompositionVisual>(visual));
  }
  // SetContent and SetRoot only queue changes; they reach the screen together once this is called.
  int32_t Commit(Object dc) override { return as<IDCompositionDevice>(dc)->Commit(); }
  void Release(Object o) override {
    // Accepting 0 lets cleanup code release objects that were never made. Each number is good for
    // one Release per reference held.
    if (o != 0) as<IUnknown>(o)->Release();
  }

 private:
  // Used by both swap chain makers, so a new field in swapChainDesc has to be copied here to have
  // an effect.
  static DXGI_SWAP_CHAIN_DESC1 desc(const swapChainDesc& d) {
    DXGI_SWAP_CHAIN_DESC1 sd{};
    sd.Width = d.Width;
    sd.Height = d.Height;
    sd.Format = static_cast<DXGI_FORMAT>(d.Format);
    sd.Stereo = d.Stereo;
    sd.SampleDesc.Count = d.SampleCount;
    sd.SampleDesc.Quality = d.SampleQuality;
    sd.BufferUsage = d.BufferUsage;
    sd.BufferCount = d.BufferCount;
    sd.Scaling = static_cast<DXGI_SCALING>(d.Scaling);
    sd.SwapEffect = static_cast<DXGI_SWAP_EFFECT>(d.SwapEffect);
    sd.AlphaMode = static_cast<DXGI_ALPHA_MODE>(d.AlphaMode);
    sd.Flags = d.Flags;
    return sd;
  }
  // |obj| is read only after the call that fills it has run: taken by value
  // it would be copied, still null, before that call (the order of
  // arguments is the compiler's), and every creation would fail and leak.
  template <typename T>
  static int32_t put(HRESULT hr, T* const& obj, Object* out) {
    // Success without an object is turned into E_FAIL, so a result of zero or above guarantees a
    // nonzero *out. An object that came with a failure is released, since the caller will not
    // learn of it.
    if (FAILED(hr) || obj == nullptr) {
      if (obj != nullptr) obj->Release();
      return FAILED(hr) ? hr : E_FAIL;
    }
    *out = static_cast<Object>(reinterpret_cast<uintptr_t>(obj));
    return hr;
  }

  // Borrowed pointers: whoever supplies them must keep both alive for as long as this object is
  // used.
  ID3D11Device* dev_;
  ID3D11DeviceContext* ctx_;
};

// These compare sizes only. Swapping two fields of equal size would still compile, yet break the
// casts of inputElement and Scissor.
static_assert(sizeof(inputElement) == sizeof(D3D11_INPUT_ELEMENT_DESC));
static_assert(sizeof(bufferDesc) == sizeof(D3D11_BUFFER_DESC));
static_assert(sizeof(swapChainDesc) == sizeof(DXGI_SWAP_CHAIN_DESC1));
static_assert(sizeof(Scissor) == sizeof(D3D11_RECT));

}  // namespace

// Gives null for a missing handle, so callers must test the result. newDeviceContext makes no such
// check, and its object would fail at the first call.
std::unique_ptr<deviceContext> systemContext(device::Handle dev, device::Handle ctx) {
  if (dev == 0 || ctx == 0) return nullptr;
  return newDeviceContext(dev, ctx);
}

// False for an empty sharedDevice, so true means a real device was lost. A removed device does not
// come back: it and what was made from it have to be created again.
bool systemRemoved(const sharedDevice& d) {
  return d.device != 0 && reinterpret_cast<ID3D11Device*>(d.device)->GetDeviceRemovedReason() != S_OK;
}

std::unique_ptr<deviceContext> newDeviceContext(uintptr_t device, uintptr_t context) {
  return std::make_unique<d3dContext>(reinterpret_cast<ID3D11Device*>(device),
                                      reinterpret_cast<ID3D11DeviceContext*>(context));
}

}  // namespace vesk::gpu::d3d11
