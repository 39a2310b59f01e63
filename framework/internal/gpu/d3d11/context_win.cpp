#include <windows.h>

#include <d3d11.h>

#include "framework/internal/gpu/d3d11/context.h"

namespace vesk::gpu::d3d11 {

namespace {

template <typename T>
T* as(Object o) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(o));
}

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
  void Begin(Object query) override { ctx_->Begin(as<ID3D11Query>(query)); }
  void End(Object query) override { ctx_->End(as<ID3D11Query>(query)); }
  int32_t GetData(Object query, void* data, uint32_t size, uint32_t flags) override {
    return ctx_->GetData(as<ID3D11Query>(query), data, size, flags);
  }
  void Flush() override { ctx_->Flush(); }
  void Release(Object o) override {
    if (o != 0) as<IUnknown>(o)->Release();
  }

 private:
  ID3D11Device* dev_;
  ID3D11DeviceContext* ctx_;
};

}  // namespace

std::unique_ptr<deviceContext> newDeviceContext(uintptr_t device, uintptr_t context) {
  return std::make_unique<d3dContext>(reinterpret_cast<ID3D11Device*>(device),
                                      reinterpret_cast<ID3D11DeviceContext*>(context));
}

}  // namespace vesk::gpu::d3d11
