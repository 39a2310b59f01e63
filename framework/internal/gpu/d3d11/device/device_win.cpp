/*
 * Implements the platform with real Direct3D 11, DXGI and registry functions, looked up at run
 * time so that a missing library becomes an error and not a program that cannot start. Each lookup
 * runs once, behind a once flag, and its result is kept for later calls. The platform class casts
 * those addresses to function types and passes COM pointers around as integer handles. A handle it
 * returns owns one reference, which the caller gives back through Release.
 */
#include <windows.h>

#include <d3d10.h>
#include <d3d11.h>
#include <dxgi.h>

#include <fmt/format.h>

#include <mutex>
#include <string>

#include "framework/base/error.h"
#include "framework/internal/gpu/d3d11/device/device.h"

namespace vesk::gpu::d3d11::device {

namespace {

using createDeviceFn = HRESULT(WINAPI*)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT,
                                        UINT, ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**);
using createFactoryFn = HRESULT(WINAPI*)(REFIID, void**);
using regOpenFn = LONG(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
using regQueryFn = LONG(WINAPI*)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
using regCloseFn = LONG(WINAPI*)(HKEY);

// A procedure of a system library, loaded on first use by full path so that
// no copy beside the program or in the working folder is picked up.
struct proc {
  // After load, exactly one of the two is filled: the address, or the text saying why there is
  // none.
  void* fn = nullptr;
  std::string err;
};

proc load(const wchar_t* dll, const char* name) {
  proc p;
  const std::wstring path = SystemDir() + L"\\" + dll;
  // The library is not freed afterwards, so the address found in it stays valid as long as the
  // process runs.
  HMODULE lib = LoadLibraryExW(path.c_str(), nullptr, 0);
  if (lib == nullptr) {
    p.err = "d3d11: cannot load ";
    // Cutting each wide character to a byte keeps the name intact because the names passed in are
    // plain ASCII.
    for (const wchar_t* c = dll; *c != 0; c++) p.err.push_back(static_cast<char>(*c));
    p.err += fmt::format(": {:#x}", static_cast<uint32_t>(GetLastError()));
    return p;
  }
  p.fn = reinterpret_cast<void*>(GetProcAddress(lib, name));
  if (p.fn == nullptr) p.err = fmt::format("d3d11: no {}: {:#x}", name, static_cast<uint32_t>(GetLastError()));
  return p;
}

// A failed load is kept as well: later calls get the same error without trying again.
const proc& createDevice() {
  static std::once_flag once;
  static proc p;
  std::call_once(once, [] { p = load(L"d3d11.dll", "D3D11CreateDevice"); });
  return p;
}

const proc& createFactory() {
  static std::once_flag once;
  static proc p;
  std::call_once(once, [] { p = load(L"dxgi.dll", "CreateDXGIFactory1"); });
  return p;
}

struct registry {
  regOpenFn open = nullptr;
  regQueryFn query = nullptr;
  regCloseFn close = nullptr;
};

const registry& reg() {
  static std::once_flag once;
  static registry r;
  std::call_once(once, [] {
    const proc o = load(L"advapi32.dll", "RegOpenKeyExW");
    const proc q = load(L"advapi32.dll", "RegQueryValueExW");
    const proc c = load(L"advapi32.dll", "RegCloseKey");
    // All or none: the fields stay null unless the three functions were found, so testing open is
    // enough for callers.
    if (o.fn == nullptr || q.fn == nullptr || c.fn == nullptr) return;
    r.open = reinterpret_cast<regOpenFn>(o.fn);
    r.query = reinterpret_cast<regQueryFn>(q.fn);
    r.close = reinterpret_cast<regCloseFn>(c.fn);
  });
  return r;
}

// Viewing a handle as a base interface such as IUnknown works because these interfaces inherit
// singly, so base and derived pointers have the same address.
template <typename T>
T* as(Handle h) {
  return reinterpret_cast<T*>(h);
}

class system final : public Platform {
 public:
  Status LoadCreate() override {
    const proc& p = createDevice();
    if (p.fn == nullptr) return Fail(Error(ErrorCode::kNotFound, p.err));
    return Ok();
  }

  int32_t CreateDevice(Handle adapter, uint32_t driver, uint32_t flags, Handle* device, Handle* context) override {
    const proc& p = createDevice();
    if (p.fn == nullptr) return E_FAIL;
    // Tried in order, so the highest level the driver supports wins. The count of 3 in the call
    // has to match this list.
    static constexpr D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                   D3D_FEATURE_LEVEL_10_0};
    ID3D11Device* dev = nullptr;
    ID3D11DeviceContext* ctx = nullptr;
    D3D_FEATURE_LEVEL got{};
    const HRESULT hr = reinterpret_cast<createDeviceFn>(p.fn)(
        as<IDXGIAdapter>(adapter), static_cast<D3D_DRIVER_TYPE>(driver), nullptr, flags, levels, 3,
        D3D11_SDK_VERSION, &dev, &got, &ctx);
    // Success without both objects is turned into a failure. Whatever was made is released here,
    // since the caller's handles stay unwritten.
    if (FAILED(hr) || dev == nullptr || ctx == nullptr) {
      if (ctx != nullptr) ctx->Release();
      if (dev != nullptr) dev->Release();
      return FAILED(hr) ? hr : E_FAIL;
    }
    *device = reinterpret_cast<Handle>(dev);
    *context = reinterpret_cast<Handle>(ctx);
    return hr;
  }

  std::optional<std::vector<uint8_t>> GPUPreference() override {
    const registry& r = reg();
    if (r.open == nullptr) return std::nullopt;
    wchar_t exe[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH + 1);
    // A path too long for the buffer is cut and reported as 261, the full buffer size. A cut path
    // would name the wrong registry value, so it counts as no preference.
    if (n == 0 || n > MAX_PATH) return std::nullopt;
    HKEY key = nullptr;
    if (r.open(HKEY_CURRENT_USER, L"Software\\Microsoft\\DirectX\\UserGpuPreferences", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    // A value over 2048 bytes makes the query fail, which gives no preference.
    std::vector<uint8_t> value(2048);
    DWORD size = static_cast<DWORD>(value.size());
    // The values under this key are named by the full path of the program they apply to.
    const LONG rc = r.query(key, exe, nullptr, nullptr, value.data(), &size);
    r.close(key);
    if (rc != ERROR_SUCCESS || size > value.size()) return std::nullopt;
    value.resize(size);
    return value;
  }

  Handle NewFactory() override {
    const proc& p = createFactory();
    if (p.fn == nullptr) return 0;
    void* f = nullptr;
    if (FAILED(reinterpret_cast<createFactoryFn>(p.fn)(__uuidof(IDXGIFactory1), &f))) return 0;
    return reinterpret_cast<Handle>(f);
  }

  Handle EnumAdapter(Handle factory, uint32_t index) override {
    IDXGIAdapter1* a = nullptr;
    // Running past the last adapter is a failure too, so 0 ends the caller's enumeration.
    if (FAILED(as<IDXGIFactory1>(factory)->EnumAdapters1(index, &a))) return 0;
    return reinterpret_cast<Handle>(a);
  }

  Output EnumOutput(Handle adapter, uint32_t index, OutputDesc* out) override {
    IDXGIOutput* o = nullptr;
    if (FAILED(as<IDXGIAdapter>(adapter)->EnumOutputs(index, &o)) || o == nullptr) return Output::kNone;
    DXGI_OUTPUT_DESC d{};
    const HRESULT hr = o->GetDesc(&d);
    o->Release();
    // Kept apart from kNone so that a caller can skip this output and go on to the next; out is
    // not written.
    if (FAILED(hr)) return Output::kUndescribed;
    out->left = d.DesktopCoordinates.left;
    out->top = d.DesktopCoordinates.top;
    out->attached = d.AttachedToDesktop != FALSE;
    return Output::kDescribed;
  }

  int32_t RemovedReason(Handle device) override { return as<ID3D11Device>(device)->GetDeviceRemovedReason(); }

  // Turns on the device's own locking, which sharing its context between threads needs. The
  // setting stays after the queried interface is released, and a device without that interface is
  // left as it is.
  void Protect(Handle device) override {
    ID3D10Multithread* mt = nullptr;
    if (FAILED(as<IUnknown>(device)->QueryInterface(__uuidof(ID3D10Multithread), reinterpret_cast<void**>(&mt))) ||
        mt == nullptr) {
      return;
    }
    mt->SetMultithreadProtected(TRUE);
    mt->Release();
  }

  void Release(Handle object) override {
    if (object != 0) as<IUnknown>(object)->Release();
  }
};

}  // namespace

std::wstring SystemDir() {
  wchar_t buf[260];
  const UINT n = GetSystemDirectoryW(buf, 260);
  // A result above 260 is the size that would have been needed, and then the buffer holds no path.
  if (n == 0 || n > 260) return L"C:\\Windows\\System32";
  return std::wstring(buf, n);
}

Platform& systemPlatform() {
  static system p;
  return p;
}

}  // namespace vesk::gpu::d3d11::device
