/*
 * Supplies the window timer and repaint calls through user32 functions resolved on first use. A
 * window is passed as a 64-bit number and turned back into an HWND at each call. Timers set here
 * report through settleProc, which hands the window's number to settleFired and drops the timer
 * id.
 */
#include <windows.h>

#include <mutex>
#include <string>

#include "framework/internal/gpu/d3d11/d3d11.h"
#include "framework/internal/gpu/d3d11/device/device.h"

namespace vesk::gpu::d3d11 {

namespace {

using setTimerFn = UINT_PTR(WINAPI*)(HWND, UINT_PTR, UINT, TIMERPROC);
using killTimerFn = BOOL(WINAPI*)(HWND, UINT_PTR);
using invalidateFn = BOOL(WINAPI*)(HWND, const RECT*, BOOL);

struct user32 {
  setTimerFn setTimer = nullptr;
  killTimerFn killTimer = nullptr;
  invalidateFn invalidate = nullptr;
};

const user32& lib() {
  static user32 u;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::wstring path = device::SystemDir() + L"\\user32.dll";
    HMODULE m = LoadLibraryExW(path.c_str(), nullptr, 0);
    // After a failed load the three pointers stay null for the life of the process, and the calls
    // below do nothing.
    if (m == nullptr) return;
    u.setTimer = reinterpret_cast<setTimerFn>(reinterpret_cast<void*>(GetProcAddress(m, "SetTimer")));
    u.killTimer = reinterpret_cast<killTimerFn>(reinterpret_cast<void*>(GetProcAddress(m, "KillTimer")));
    u.invalidate = reinterpret_cast<invalidateFn>(reinterpret_cast<void*>(GetProcAddress(m, "InvalidateRect")));
  });
  return u;
}

// The one callback of every window's settle timer; window timers are
// delivered on the window's own thread, the UI thread.
void CALLBACK settleProc(HWND hwnd, UINT, UINT_PTR, DWORD) {
  settleFired(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd)));
}

HWND asWindow(uint64_t hwnd) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(hwnd)); }

}  // namespace

windowCalls systemWindowCalls() {
  windowCalls c;
  c.setTimer = [](uint64_t hwnd, uint32_t id, uint32_t ms) {
    // Setting a timer again for the same window and id replaces the pending one and restarts its
    // time.
    if (lib().setTimer != nullptr) lib().setTimer(asWindow(hwnd), id, ms, settleProc);
  };
  c.killTimer = [](uint64_t hwnd, uint32_t id) {
    if (lib().killTimer != nullptr) lib().killTimer(asWindow(hwnd), id);
  };
  c.invalidate = [](uint64_t hwnd) {
    // The null rectangle marks the whole client area; FALSE leaves the background unerased.
    if (lib().invalidate != nullptr) lib().invalidate(asWindow(hwnd), nullptr, FALSE);
  };
  return c;
}

}  // namespace vesk::gpu::d3d11
