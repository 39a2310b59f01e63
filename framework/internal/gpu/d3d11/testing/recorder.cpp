#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "framework/internal/gpu/d3d11/testing/recorder.h"

namespace vesk::gpu::d3d11::testing {

Object recorder::make(std::string what) {
  const Object o = next_++;
  live[o] = std::move(what);
  return o;
}

bool recorder::fails(const std::string& what) {
  const bool named = !failOn.empty() && what.starts_with(failOn);
  if (named) failOn.clear();
  if (++created_ != failAt && !named) return false;
  calls.push_back(what + " failed");
  return true;
}

int32_t recorder::CreateQuery(uint32_t type, Object* out) {
  if (fails(fmt::format("CreateQuery {}", type))) return failWith;
  *out = make(fmt::format("query {}", type));
  calls.push_back(fmt::format("CreateQuery {} = {}", type, *out));
  return kOK;
}

void recorder::Begin(Object query) { calls.push_back(fmt::format("Begin {}", query)); }

void recorder::End(Object query) { calls.push_back(fmt::format("End {}", query)); }

int32_t recorder::GetData(Object query, void* out, uint32_t size, uint32_t flags) {
  calls.push_back(fmt::format("GetData {} {} {}", query, size, flags));
  auto it = data.find(query);
  if (it == data.end()) return kFalse;
  std::memset(out, 0, size);
  std::memcpy(out, it->second.data(), std::min<size_t>(size, it->second.size()));
  return kOK;
}

void recorder::Flush() { calls.push_back("Flush"); }
void recorder::ClearState() { calls.push_back("ClearState"); }

#define RECORD_MAKE(what)                                   \
  do {                                                      \
    if (fails(what)) return failWith;                       \
    *out = make(what);                                      \
    calls.push_back(fmt::format("{} = {}", what, *out));    \
    return kOK;                                             \
  } while (0)

int32_t recorder::CreateVertexShader(std::span<const uint8_t> code, Object* out) {
  if (code.empty()) return static_cast<int32_t>(0x80070057u);
  RECORD_MAKE(std::string("CreateVertexShader"));
}
int32_t recorder::CreatePixelShader(std::span<const uint8_t> code, Object* out) {
  if (code.empty()) return static_cast<int32_t>(0x80070057u);
  RECORD_MAKE(std::string("CreatePixelShader"));
}
int32_t recorder::CreateInputLayout(const inputElement* elements, uint32_t n, std::span<const uint8_t>,
                                    Object* out) {
  layout.assign(elements, elements + n);
  RECORD_MAKE(std::string("CreateInputLayout"));
}
int32_t recorder::CreateBlendState(const blendDesc& d, Object* out) {
  blends.push_back(d);
  RECORD_MAKE(std::string("CreateBlendState"));
}
int32_t recorder::CreateRasterizerState(const rasterizerDesc& d, Object* out) {
  raster = d;
  RECORD_MAKE(std::string("CreateRasterizerState"));
}
int32_t recorder::CreateSamplerState(const samplerDesc& d, Object* out) {
  sampler = d;
  RECORD_MAKE(std::string("CreateSamplerState"));
}
int32_t recorder::DXGIDevice(Object* out) { RECORD_MAKE(std::string("DXGIDevice")); }
int32_t recorder::SetMaximumFrameLatency1() {
  calls.push_back("SetMaximumFrameLatency 1");
  return kOK;
}
int32_t recorder::Context1(Object* out) {
  if (!offersContext1) return static_cast<int32_t>(0x80004002u);  // E_NOINTERFACE
  RECORD_MAKE(std::string("Context1"));
}
int32_t recorder::Adapter(Object, Object* out) { RECORD_MAKE(std::string("Adapter")); }
int32_t recorder::Factory2(Object, Object* out) { RECORD_MAKE(std::string("Factory2")); }

int32_t recorder::CreateTexture2D(uint32_t w, uint32_t h, uint32_t format, uint32_t bind, const void*, uint32_t,
                                  Object* out) {
  if (w == 0 || h == 0 || w > maxTexture || h > maxTexture) return static_cast<int32_t>(0x80070057u);
  RECORD_MAKE(fmt::format("CreateTexture2D {}x{} format {} bind {:#x}", w, h, format, bind));
}
int32_t recorder::CreateShaderResourceView(Object texture, Object* out) {
  RECORD_MAKE(fmt::format("CreateShaderResourceView {}", texture));
}
void recorder::UpdateSubresource(Object texture, const void* data, uint32_t rowPitch) {
  calls.push_back(fmt::format("UpdateSubresource {} pitch {}", texture, rowPitch));
  // Buffers keep what was written, so that tests can read it back.
  if (auto it = buffers.find(texture); it != buffers.end() && data != nullptr) {
    std::memcpy(it->second.data(), data, it->second.size());
    bufferWrites.emplace_back(texture, it->second);
  }
}
void recorder::UpdateSubresourceBox(Object texture, const Scissor& r, const void*, uint32_t rowPitch) {
  calls.push_back(fmt::format("UpdateSubresource {} ({},{})-({},{}) pitch {}", texture, r.Left, r.Top, r.Right, r.Bottom,
                              rowPitch));
}
Object recorder::GetResource(Object view) {
  // A reference of its own, which the caller must give back.
  const Object o = make(fmt::format("resource of {}", view));
  calls.push_back(fmt::format("GetResource {} = {}", view, o));
  return o;
}
void recorder::CopySubresourceRegion(Object dst, uint32_t x, uint32_t y, Object src, const Scissor& r) {
  calls.push_back(fmt::format("CopySubresourceRegion {} at ({},{}) from {} ({},{})-({},{})", dst, x, y, src, r.Left,
                              r.Top, r.Right, r.Bottom));
}
int32_t recorder::Device1(Object* out) { RECORD_MAKE(std::string("Device1")); }
int32_t recorder::OpenSharedResource1(Object, uint64_t handle, Object* out) {
  RECORD_MAKE(fmt::format("OpenSharedResource1 {}", handle));
}
int32_t recorder::KeyedMutex(Object texture, Object* out) { RECORD_MAKE(fmt::format("KeyedMutex {}", texture)); }
int32_t recorder::AcquireSync(Object mutex, uint64_t key, uint32_t ms) {
  calls.push_back(fmt::format("AcquireSync {} {} {}", mutex, key, ms));
  auto it = acquireResult.find(mutex);
  return it == acquireResult.end() ? kOK : it->second;
}
int32_t recorder::ReleaseSync(Object mutex, uint64_t key) {
  calls.push_back(fmt::format("ReleaseSync {} {}", mutex, key));
  return kOK;
}

int32_t recorder::CreateBuffer(const bufferDesc& d, Object* out) {
  buffer = d;
  const std::string what =
      fmt::format("CreateBuffer {} usage {} bind {:#x} cpu {:#x}", d.ByteWidth, d.Usage, d.BindFlags, d.CPUAccessFlags);
  if (fails(what)) return failWith;
  *out = make(what);
  buffers[*out].assign(d.ByteWidth, 0);
  calls.push_back(fmt::format("{} = {}", what, *out));
  return kOK;
}
int32_t recorder::Map(Object b, void** data) {
  calls.push_back(fmt::format("Map {}", b));
  if (mapResult < 0) return mapResult;
  std::vector<uint8_t>& bytes = buffers[b];
  // Discarded contents read as garbage, not as the last frame's.
  std::fill(bytes.begin(), bytes.end(), 0xEE);
  *data = bytes.data();
  return kOK;
}
void recorder::Unmap(Object b) { calls.push_back(fmt::format("Unmap {}", b)); }
void recorder::RSSetState(Object o) { calls.push_back(fmt::format("RSSetState {}", o)); }
void recorder::IASetPrimitiveTopology(uint32_t t) { calls.push_back(fmt::format("IASetPrimitiveTopology {}", t)); }
void recorder::RSSetViewports(float w, float h) { calls.push_back(fmt::format("RSSetViewports {}x{}", w, h)); }
void recorder::OMSetBlendState(Object o) { calls.push_back(fmt::format("OMSetBlendState {}", o)); }
void recorder::IASetInputLayout(Object o) { calls.push_back(fmt::format("IASetInputLayout {}", o)); }
void recorder::IASetVertexBuffers(Object b, uint32_t stride) {
  calls.push_back(fmt::format("IASetVertexBuffers {} {}", b, stride));
}
void recorder::VSSetShader(Object o) { calls.push_back(fmt::format("VSSetShader {}", o)); }
void recorder::VSSetConstantBuffers(uint32_t slot, Object b) {
  calls.push_back(fmt::format("VSSetConstantBuffers {} {}", slot, b));
}
void recorder::PSSetShader(Object o) { calls.push_back(fmt::format("PSSetShader {}", o)); }
void recorder::PSSetSamplers(uint32_t slot, Object o) { calls.push_back(fmt::format("PSSetSamplers {} {}", slot, o)); }
void recorder::PSSetShaderResources(uint32_t slot, const Object* views, uint32_t n) {
  std::string s = fmt::format("PSSetShaderResources {}", slot);
  for (uint32_t i = 0; i < n; i++) s += fmt::format(" {}", views[i]);
  calls.push_back(std::move(s));
}
void recorder::PSSetConstantBuffers(uint32_t slot, Object b) {
  calls.push_back(fmt::format("PSSetConstantBuffers {} {}", slot, b));
}
void recorder::RSSetScissorRects(const Scissor& r) {
  calls.push_back(fmt::format("RSSetScissorRects ({},{})-({},{})", r.Left, r.Top, r.Right, r.Bottom));
}
void recorder::DrawInstanced(uint32_t v, uint32_t n, uint32_t sv, uint32_t si) {
  calls.push_back(fmt::format("DrawInstanced {} {} {} {}", v, n, sv, si));
}
void recorder::OMSetRenderTargets(const Object* views, uint32_t n) {
  std::string s = "OMSetRenderTargets";
  for (uint32_t i = 0; i < n; i++) s += fmt::format(" {}", views[i]);
  calls.push_back(n == 0 ? s + " none" : s);
}
int32_t recorder::CreateRenderTargetView(Object texture, Object* out) {
  RECORD_MAKE(fmt::format("CreateRenderTargetView {}", texture));
}
void recorder::ClearRenderTargetView(Object view, const float c[4]) {
  calls.push_back(fmt::format("ClearRenderTargetView {} {} {} {} {}", view, c[0], c[1], c[2], c[3]));
}
void recorder::ClearView(Object, Object view, const float c[4], const Scissor* rects, uint32_t n) {
  std::string s = fmt::format("ClearView {} {} {} {} {}", view, c[0], c[1], c[2], c[3]);
  for (uint32_t i = 0; i < n; i++) {
    s += fmt::format(" ({},{})-({},{})", rects[i].Left, rects[i].Top, rects[i].Right, rects[i].Bottom);
  }
  calls.push_back(std::move(s));
}
int32_t recorder::CreateSwapChainForHwnd(Object, uint64_t hwnd, const swapChainDesc& d, Object* out) {
  const std::string what = fmt::format("CreateSwapChainForHwnd {} {}x{} count {} scaling {} flags {}", hwnd, d.Width,
                                       d.Height, d.BufferCount, d.Scaling, d.Flags);
  if (refusesSwapChains || (refusesScalingNone && d.Scaling == kScalingNone) ||
      (refusesTearing && (d.Flags & kSwapChainAllowTearing) != 0)) {
    calls.push_back(what + " refused");
    return static_cast<int32_t>(0x887A0001u);  // DXGI_ERROR_INVALID_CALL
  }
  swapChains.push_back(d);
  RECORD_MAKE(what);
}
int32_t recorder::CreateSwapChainForComposition(Object, const swapChainDesc& d, Object* out) {
  swapChains.push_back(d);
  RECORD_MAKE(fmt::format("CreateSwapChainForComposition {}x{} count {} alpha {} flags {}", d.Width, d.Height,
                          d.BufferCount, d.AlphaMode, d.Flags));
}
int32_t recorder::MakeWindowAssociation(Object, uint64_t hwnd, uint32_t flags) {
  calls.push_back(fmt::format("MakeWindowAssociation {} {}", hwnd, flags));
  return kOK;
}
int32_t recorder::SwapChain2(Object swapChain, Object* out) {
  if (!offersSwapChain2) return kNoInterface;
  RECORD_MAKE(fmt::format("SwapChain2 {}", swapChain));
}
int32_t recorder::SetMaximumFrameLatency(Object swapChain2, uint32_t n) {
  calls.push_back(fmt::format("SetMaximumFrameLatency {} {}", swapChain2, n));
  return kOK;
}
uint64_t recorder::FrameLatencyWaitableObject(Object swapChain2) {
  calls.push_back(fmt::format("FrameLatencyWaitableObject {}", swapChain2));
  return waitableObject;
}
int32_t recorder::SetSourceSize(Object swapChain2, uint32_t w, uint32_t h) {
  calls.push_back(fmt::format("SetSourceSize {} {}x{}", swapChain2, w, h));
  return kOK;
}
int32_t recorder::SetBackgroundColor(Object swapChain, const float c[4]) {
  calls.push_back(fmt::format("SetBackgroundColor {} {} {} {} {}", swapChain, c[0], c[1], c[2], c[3]));
  return backgroundResult;
}
int32_t recorder::GetBuffer(Object swapChain, Object* out) { RECORD_MAKE(fmt::format("GetBuffer {}", swapChain)); }
int32_t recorder::CreateCompositionDevice(Object dxgiDevice, Object* out) {
  RECORD_MAKE(fmt::format("CreateCompositionDevice {}", dxgiDevice));
}
int32_t recorder::CreateTargetForHwnd(Object, uint64_t hwnd, bool topmost, Object* out) {
  RECORD_MAKE(fmt::format("CreateTargetForHwnd {} {}", hwnd, topmost));
}
int32_t recorder::CreateVisual(Object, Object* out) { RECORD_MAKE(std::string("CreateVisual")); }
int32_t recorder::SetContent(Object visual, Object content) {
  calls.push_back(fmt::format("SetContent {} {}", visual, content));
  return kOK;
}
int32_t recorder::SetRoot(Object target, Object visual) {
  calls.push_back(fmt::format("SetRoot {} {}", target, visual));
  return kOK;
}
int32_t recorder::Commit(Object) {
  calls.push_back("Commit");
  return kOK;
}

#undef RECORD_MAKE

void recorder::Release(Object o) {
  calls.push_back(fmt::format("Release {}", o));
  if (live.erase(o) != 1) badReleases.push_back(o);
}

namespace {

class forwarder final : public deviceContext {
 public:
  explicit forwarder(deviceContext& r) : r_(r) {}
  int32_t CreateQuery(uint32_t type, Object* out) override { return r_.CreateQuery(type, out); }
  void Begin(Object q) override { r_.Begin(q); }
  void End(Object q) override { r_.End(q); }
  int32_t GetData(Object q, void* d, uint32_t size, uint32_t flags) override { return r_.GetData(q, d, size, flags); }
  void Release(Object o) override { r_.Release(o); }
  void Flush() override { r_.Flush(); }
  void ClearState() override { r_.ClearState(); }
  int32_t CreateVertexShader(std::span<const uint8_t> c, Object* out) override { return r_.CreateVertexShader(c, out); }
  int32_t CreatePixelShader(std::span<const uint8_t> c, Object* out) override { return r_.CreatePixelShader(c, out); }
  int32_t CreateInputLayout(const inputElement* e, uint32_t n, std::span<const uint8_t> c, Object* out) override {
    return r_.CreateInputLayout(e, n, c, out);
  }
  int32_t CreateBlendState(const blendDesc& d, Object* out) override { return r_.CreateBlendState(d, out); }
  int32_t CreateRasterizerState(const rasterizerDesc& d, Object* out) override {
    return r_.CreateRasterizerState(d, out);
  }
  int32_t CreateSamplerState(const samplerDesc& d, Object* out) override { return r_.CreateSamplerState(d, out); }
  uint32_t GetFeatureLevel() override { return r_.GetFeatureLevel(); }
  int32_t DXGIDevice(Object* out) override { return r_.DXGIDevice(out); }
  int32_t SetMaximumFrameLatency1() override { return r_.SetMaximumFrameLatency1(); }
  int32_t Context1(Object* out) override { return r_.Context1(out); }
  int32_t Adapter(Object d, Object* out) override { return r_.Adapter(d, out); }
  int32_t Factory2(Object a, Object* out) override { return r_.Factory2(a, out); }
  int32_t CreateTexture2D(uint32_t w, uint32_t h, uint32_t f, uint32_t b, const void* p, uint32_t pitch,
                          Object* out) override {
    return r_.CreateTexture2D(w, h, f, b, p, pitch, out);
  }
  int32_t CreateShaderResourceView(Object t, Object* out) override { return r_.CreateShaderResourceView(t, out); }
  void UpdateSubresource(Object t, const void* d, uint32_t pitch) override { r_.UpdateSubresource(t, d, pitch); }
  void UpdateSubresourceBox(Object t, const Scissor& r, const void* d, uint32_t pitch) override {
    r_.UpdateSubresourceBox(t, r, d, pitch);
  }
  Object GetResource(Object v) override { return r_.GetResource(v); }
  void CopySubresourceRegion(Object d, uint32_t x, uint32_t y, Object src, const Scissor& r) override {
    r_.CopySubresourceRegion(d, x, y, src, r);
  }
  int32_t Device1(Object* out) override { return r_.Device1(out); }
  int32_t OpenSharedResource1(Object d, uint64_t h, Object* out) override { return r_.OpenSharedResource1(d, h, out); }
  int32_t KeyedMutex(Object t, Object* out) override { return r_.KeyedMutex(t, out); }
  int32_t AcquireSync(Object m, uint64_t k, uint32_t ms) override { return r_.AcquireSync(m, k, ms); }
  int32_t ReleaseSync(Object m, uint64_t k) override { return r_.ReleaseSync(m, k); }
  int32_t CreateBuffer(const bufferDesc& d, Object* out) override { return r_.CreateBuffer(d, out); }
  void OMSetRenderTargets(const Object* v, uint32_t n) override { r_.OMSetRenderTargets(v, n); }
  int32_t CreateRenderTargetView(Object t, Object* out) override { return r_.CreateRenderTargetView(t, out); }
  void ClearRenderTargetView(Object v, const float c[4]) override { r_.ClearRenderTargetView(v, c); }
  void ClearView(Object c1, Object v, const float c[4], const Scissor* rs, uint32_t n) override {
    r_.ClearView(c1, v, c, rs, n);
  }
  int32_t Map(Object b, void** d) override { return r_.Map(b, d); }
  void Unmap(Object b) override { r_.Unmap(b); }
  void RSSetState(Object o) override { r_.RSSetState(o); }
  void IASetPrimitiveTopology(uint32_t t) override { r_.IASetPrimitiveTopology(t); }
  void RSSetViewports(float w, float h) override { r_.RSSetViewports(w, h); }
  void OMSetBlendState(Object o) override { r_.OMSetBlendState(o); }
  void IASetInputLayout(Object o) override { r_.IASetInputLayout(o); }
  void IASetVertexBuffers(Object b, uint32_t stride) override { r_.IASetVertexBuffers(b, stride); }
  void VSSetShader(Object o) override { r_.VSSetShader(o); }
  void VSSetConstantBuffers(uint32_t s, Object b) override { r_.VSSetConstantBuffers(s, b); }
  void PSSetShader(Object o) override { r_.PSSetShader(o); }
  void PSSetSamplers(uint32_t s, Object o) override { r_.PSSetSamplers(s, o); }
  void PSSetShaderResources(uint32_t s, const Object* v, uint32_t n) override { r_.PSSetShaderResources(s, v, n); }
  void PSSetConstantBuffers(uint32_t s, Object b) override { r_.PSSetConstantBuffers(s, b); }
  void RSSetScissorRects(const Scissor& r) override { r_.RSSetScissorRects(r); }
  void DrawInstanced(uint32_t v, uint32_t n, uint32_t sv, uint32_t si) override { r_.DrawInstanced(v, n, sv, si); }
  int32_t CreateSwapChainForHwnd(Object f, uint64_t w, const swapChainDesc& d, Object* out) override {
    return r_.CreateSwapChainForHwnd(f, w, d, out);
  }
  int32_t CreateSwapChainForComposition(Object f, const swapChainDesc& d, Object* out) override {
    return r_.CreateSwapChainForComposition(f, d, out);
  }
  int32_t MakeWindowAssociation(Object f, uint64_t w, uint32_t fl) override { return r_.MakeWindowAssociation(f, w, fl); }
  int32_t SwapChain2(Object s, Object* out) override { return r_.SwapChain2(s, out); }
  int32_t SetMaximumFrameLatency(Object s, uint32_t n) override { return r_.SetMaximumFrameLatency(s, n); }
  uint64_t FrameLatencyWaitableObject(Object s) override { return r_.FrameLatencyWaitableObject(s); }
  int32_t SetSourceSize(Object s, uint32_t w, uint32_t h) override { return r_.SetSourceSize(s, w, h); }
  int32_t SetBackgroundColor(Object s, const float c[4]) override { return r_.SetBackgroundColor(s, c); }
  int32_t GetBuffer(Object s, Object* out) override { return r_.GetBuffer(s, out); }
  std::string CompositionMissing() override { return r_.CompositionMissing(); }
  int32_t CreateCompositionDevice(Object d, Object* out) override { return r_.CreateCompositionDevice(d, out); }
  int32_t CreateTargetForHwnd(Object d, uint64_t w, bool t, Object* out) override {
    return r_.CreateTargetForHwnd(d, w, t, out);
  }
  int32_t CreateVisual(Object d, Object* out) override { return r_.CreateVisual(d, out); }
  int32_t SetContent(Object v, Object c) override { return r_.SetContent(v, c); }
  int32_t SetRoot(Object t, Object v) override { return r_.SetRoot(t, v); }
  int32_t Commit(Object d) override { return r_.Commit(d); }

 private:
  deviceContext& r_;
};

}  // namespace

std::unique_ptr<deviceContext> forwardTo(deviceContext& r) { return std::make_unique<forwarder>(r); }

}  // namespace vesk::gpu::d3d11::testing
