// The DirectComposition presenter: one composition per process, made on a lease
// of the shared Direct3D 11 device and re-made with back-off when it fails or
// the device goes; one compositor per presenting window, holding a target, a
// visual and a surface of the frame's size into which every frame is uploaded.
//
// THREAD-SAFETY: UI thread only, except the device-removed watch, which only
// waits on its event and posts WM_APP+5 with the event handle.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_COMPOSITOR_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_COMPOSITOR_WIN_H_

#include <windows.h>

#include <cstdint>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/gpu/d3d11/device/device.h"
#include "framework/internal/windows/backend_win.h"

namespace vesk::windows {

struct composition {
  void* d3d = nullptr;     // ID3D11Device
  void* ctx = nullptr;     // ID3D11DeviceContext
  void* dcomp = nullptr;   // IDCompositionDevice
  bool software = false;
  // The lease that d3d and ctx belong to, given back by free.
  gpu::d3d11::device::Lease* lease = nullptr;
  HANDLE removed = nullptr;
  DWORD cookie = 0;

  void watch(HWND app);
  bool lost();
  void free();
};

Result<composition*> newComposition();

class compositor {
 public:
  compositor(Backend* b, HWND hwnd) : b(b), hwnd(hwnd) {}
  ~compositor() { free(); }
  compositor(const compositor&) = delete;
  compositor& operator=(const compositor&) = delete;

  void show(const std::vector<uint32_t>& pixels, int64_t width, int64_t height);
  void free();
  Status draw(composition* c, const std::vector<uint32_t>& pixels, int64_t width, int64_t height);
  bool hasObjects() const { return dev != nullptr; }

  Backend* b;
  HWND hwnd;
  composition* dev = nullptr;
  void* target = nullptr;
  void* visual = nullptr;
  void* surface = nullptr;
  int32_t w = 0, h = 0;
  std::vector<uint32_t> px;
  int64_t retry = 0;  // steady-clock nanoseconds
  int64_t fails = 0;
};

// Steady-clock nanoseconds, the time base of every retry.
int64_t steadyNowNs();

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_COMPOSITOR_WIN_H_
