#include <fmt/format.h>

#include <cstring>

#include "framework/internal/gpu/d3d11/testing/recorder.h"

namespace vesk::gpu::d3d11::testing {

Object recorder::make(std::string what) {
  const Object o = next_++;
  live[o] = std::move(what);
  return o;
}

bool recorder::fails(const std::string& what) {
  if (++created_ != failAt) return false;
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
void recorder::UpdateSubresource(Object texture, const void*, uint32_t rowPitch) {
  calls.push_back(fmt::format("UpdateSubresource {} pitch {}", texture, rowPitch));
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

#undef RECORD_MAKE

void recorder::Release(Object o) {
  calls.push_back(fmt::format("Release {}", o));
  if (live.erase(o) != 1) badReleases.push_back(o);
}

namespace {

class forwarder final : public deviceContext {
 public:
  explicit forwarder(recorder& r) : r_(r) {}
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
  int32_t Device1(Object* out) override { return r_.Device1(out); }
  int32_t OpenSharedResource1(Object d, uint64_t h, Object* out) override { return r_.OpenSharedResource1(d, h, out); }
  int32_t KeyedMutex(Object t, Object* out) override { return r_.KeyedMutex(t, out); }
  int32_t AcquireSync(Object m, uint64_t k, uint32_t ms) override { return r_.AcquireSync(m, k, ms); }
  int32_t ReleaseSync(Object m, uint64_t k) override { return r_.ReleaseSync(m, k); }

 private:
  recorder& r_;
};

}  // namespace

std::unique_ptr<deviceContext> forwardTo(recorder& r) { return std::make_unique<forwarder>(r); }

}  // namespace vesk::gpu::d3d11::testing
