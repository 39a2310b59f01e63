/*
 * Passes presentation work to DXGI through integer object handles and asks the desktop compositor
 * for its refresh period. The swap chain and factory handles are only borrowed, so the one
 * reference released here is the one QueryInterface adds. Present and resize return DXGI's own
 * HRESULT for the caller to judge, while the two queries turn a failure into false or 0.
 */
#include <windows.h>

#include <dwmapi.h>
#include <dxgi1_5.h>

#include <mutex>
#include <string>

#include "framework/internal/gpu/d3d11/device/device.h"
#include "framework/internal/gpu/d3d11/present.h"

namespace vesk::gpu::d3d11 {

namespace {

using timingFn = HRESULT(WINAPI*)(HWND, DWM_TIMING_INFO*);

static_assert(sizeof(presentParameters) == sizeof(DXGI_PRESENT_PARAMETERS));
// Dirty rectangles are handed to DXGI by a pointer cast, not converted one by one, so an element
// must step exactly as a RECT does.
static_assert(sizeof(Scissor) == sizeof(RECT));
static_assert(sizeof(DWM_TIMING_INFO) == 292);

}  // namespace

int32_t systemPresent(Object swapChain, uint32_t sync, uint32_t flags, const presentParameters* params) {
  auto* sc = reinterpret_cast<IDXGISwapChain1*>(static_cast<uintptr_t>(swapChain));
  if (params == nullptr) return sc->Present(sync, flags);
  DXGI_PRESENT_PARAMETERS p{};
  p.DirtyRectsCount = params->DirtyRectsCount;
  p.pDirtyRects = reinterpret_cast<RECT*>(const_cast<Scissor*>(params->DirtyRects));
  p.pScrollRect = nullptr;
  p.pScrollOffset = nullptr;
  return sc->Present1(sync, flags, &p);
}

int32_t systemResize(Object swapChain, uint32_t count, uint32_t w, uint32_t h, uint32_t format, uint32_t flags) {
  auto* sc = reinterpret_cast<IDXGISwapChain1*>(static_cast<uintptr_t>(swapChain));
  return sc->ResizeBuffers(count, w, h, static_cast<DXGI_FORMAT>(format), flags);
}

bool tearingSupported(Object factory) {
  auto* f = reinterpret_cast<IUnknown*>(static_cast<uintptr_t>(factory));
  IDXGIFactory5* f5 = nullptr;
  if (f == nullptr || FAILED(f->QueryInterface(__uuidof(IDXGIFactory5), reinterpret_cast<void**>(&f5))) ||
      f5 == nullptr) {
    return false;
  }
  BOOL allow = FALSE;
  const HRESULT hr = f5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allow, sizeof allow);
  // Released before the result is looked at, so both outcomes drop the reference.
  f5->Release();
  return SUCCEEDED(hr) && allow != FALSE;
}

int64_t systemPeriod() {
  static std::once_flag once;
  static timingFn fn = nullptr;
  // The lookup runs once per process and its outcome is kept, a failure included. The library is
  // never freed, which keeps fn callable.
  std::call_once(once, [] {
    const std::wstring path = device::SystemDir() + L"\\dwmapi.dll";
    if (HMODULE lib = LoadLibraryExW(path.c_str(), nullptr, 0); lib != nullptr) {
      fn = reinterpret_cast<timingFn>(reinterpret_cast<void*>(GetProcAddress(lib, "DwmGetCompositionTimingInfo")));
    }
  });
  if (fn == nullptr) return 0;
  DWM_TIMING_INFO t{};
  // The compositor checks this size, so it has to be set before the call.
  t.cbSize = sizeof t;
  if (FAILED(fn(nullptr, &t))) return 0;
  return periodOf(t.rateRefresh.uiNumerator, t.rateRefresh.uiDenominator);
}

}  // namespace vesk::gpu::d3d11
