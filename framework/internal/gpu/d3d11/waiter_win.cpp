/*
 * Backs the event, composition and sleep calls of waiter.h with Win32 objects and DwmFlush. An
 * event's HANDLE travels as a 64-bit number, so a failed creation comes out as 0. DwmFlush and
 * CreateWaitableTimerExW are looked up at run time, once per process; where either cannot be had,
 * the thread sleeps through the standard library instead.
 */
#include <windows.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "framework/internal/gpu/d3d11/device/device.h"
#include "framework/internal/gpu/d3d11/waiter.h"

// mingw-w64 10 lacks it.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace vesk::gpu::d3d11 {

namespace {

using dwmFlushFn = HRESULT(WINAPI*)();
using createTimerFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);

// Loaded once by full path from the system folder.
void* systemProc(const wchar_t* dll, const char* name) {
  const std::wstring path = device::SystemDir() + L"\\" + dll;
  HMODULE lib = LoadLibraryExW(path.c_str(), nullptr, 0);
  if (lib == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(lib, name));
}

HANDLE of(Handle h) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(h)); }

}  // namespace

eventCalls systemEvents() {
  eventCalls c;
  c.make = [](bool manual) {
    return static_cast<Handle>(reinterpret_cast<uintptr_t>(CreateEventW(nullptr, manual ? TRUE : FALSE, FALSE, nullptr)));
  };
  c.set = [](Handle h) { SetEvent(of(h)); };
  // A timeout and a failed wait both give false. kInfinite has the value of INFINITE and passes
  // through unchanged.
  c.wait = [](Handle h, uint32_t ms) { return WaitForSingleObject(of(h), ms) == WAIT_OBJECT_0; };
  c.close = [](Handle h) { CloseHandle(of(h)); };
  return c;
}

void systemFlush() {
  static std::once_flag once;
  static dwmFlushFn fn = nullptr;
  // Concurrent first callers block here until fn is stored, so the unlocked read below sees the
  // final pointer. A failed lookup is kept as well and not tried again.
  std::call_once(once, [] { fn = reinterpret_cast<dwmFlushFn>(systemProc(L"dwmapi.dll", "DwmFlush")); });
  if (fn != nullptr) {
    fn();
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(16667));
  }
}

void systemSleep(int64_t ns) {
  static std::once_flag once;
  static createTimerFn create = nullptr;
  std::call_once(once,
                 [] { create = reinterpret_cast<createTimerFn>(systemProc(L"kernel32.dll", "CreateWaitableTimerExW")); });
  HANDLE timer = create != nullptr
                     ? create(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS)
                     : nullptr;
  if (timer == nullptr) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
    return;
  }
  LARGE_INTEGER due;
  // A negative due time is relative, in units of 100 ns: 2,000,000 ns becomes -20,000. The
  // division drops a remainder below 100 ns.
  due.QuadPart = -(ns / 100);
  if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
    WaitForSingleObject(timer, INFINITE);
  } else {
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
  }
  CloseHandle(timer);
}

}  // namespace vesk::gpu::d3d11
