/*
 * Finds Windows DLLs and their procedures at run time and remembers each outcome in a shared
 * record, failures included. A lookup locks the procedure's record, then the DLL's, loads the
 * library on first need and asks it for the address. On top of this sit small wrappers that choose
 * a fallback when a procedure or a version is unavailable.
 */
#include "framework/internal/windows/procs_win.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "framework/base/log.h"
#include "framework/internal/windows/wide.h"

namespace vesk::windows {

// The true marks a DLL looked up by bare name; kernel32 is already loaded in every Windows
// process. The others are loaded by full path.
dllRecord kernel32Dll{L"kernel32.dll", true, {}, nullptr, false};
dllRecord user32Dll{L"user32.dll", false, {}, nullptr, false};
dllRecord gdi32Dll{L"gdi32.dll", false, {}, nullptr, false};
dllRecord ole32Dll{L"ole32.dll", false, {}, nullptr, false};
dllRecord shell32Dll{L"shell32.dll", false, {}, nullptr, false};
dllRecord shlwapiDll{L"shlwapi.dll", false, {}, nullptr, false};
dllRecord dwmapiDll{L"dwmapi.dll", false, {}, nullptr, false};
dllRecord shcoreDll{L"shcore.dll", false, {}, nullptr, false};
dllRecord versionDll{L"version.dll", false, {}, nullptr, false};
dllRecord ntdllDll{L"ntdll.dll", false, {}, nullptr, false};
dllRecord imm32Dll{L"imm32.dll", false, {}, nullptr, false};
dllRecord msctfDll{L"msctf.dll", false, {}, nullptr, false};
dllRecord advapi32Dll{L"advapi32.dll", false, {}, nullptr, false};

namespace {

// Runs during static initialisation, on the thread that starts the program.
const DWORD g_ui_thread = ::GetCurrentThreadId();
// Zero means no override, so setting 0 brings back the real build.
std::atomic<uint32_t> g_build_override{0};

HMODULE loadDll(dllRecord& d) {
  std::lock_guard lock(d.mu);
  if (!d.tried) {
    // Set before the attempt, so a failed load is not tried again.
    d.tried = true;
    if (d.bare) {
      d.module = ::GetModuleHandleW(d.file);
      if (d.module == nullptr) d.module = ::LoadLibraryW(d.file);
    } else {
      // A full path: a DLL planted beside the executable or in the working
      // folder is never picked up.
      const std::wstring path = systemDirectory() + L"\\" + d.file;
      d.module = ::LoadLibraryW(path.c_str());
    }
  }
  return d.module;
}

}  // namespace

FARPROC findProc(procRecord& p) {
  // Held while loadDll takes the DLL's lock. loadDll locks no procedure record, so the order
  // cannot reverse and deadlock.
  std::lock_guard lock(p.mu);
  if (!p.tried) {
    p.tried = true;
    if (HMODULE m = loadDll(*p.lib)) p.fn = ::GetProcAddress(m, p.name);
  }
  return p.fn;
}

// For procedures the program cannot run without: a missing one ends the process, so the result is
// never null. Use findProc where absence is acceptable.
FARPROC needProc(procRecord& p) {
  FARPROC fn = findProc(p);
  if (fn == nullptr) {
    std::string dll;
    for (const wchar_t* c = p.lib->file; *c; ++c) dll += static_cast<char>(*c);
    log::Printf("vesk: fatal: the procedure {} cannot be found in {}", p.name, dll);
    std::abort();
  }
  return fn;
}

const std::wstring& systemDirectory() {
  static const std::wstring dir = [] {
    wchar_t buf[260];
    const UINT n = ::GetSystemDirectoryW(buf, 260);
    // On success n excludes the terminator; a value above 260 is the size needed, with buf
    // unfilled.
    if (n == 0 || n > 260) return std::wstring(L"C:\\Windows\\System32");
    return std::wstring(buf, n);
  }();
  return dir;
}

// Gives 0 when the version is unknown or older than 10, so a test for a minimum build fails there:
// 6.3.9600 gives 0, not 9600. A major version above 10 gives the largest value and passes every
// such test.
uint32_t windowsBuild() {
  if (uint32_t o = g_build_override.load()) return o;
  static const uint32_t build = [] {
    auto fn = procAs<RtlGetVersionProc>(findProc(RtlGetVersionRec));
    if (fn == nullptr) return uint32_t{0};
    OSVERSIONINFOW v{};
    static_assert(sizeof(OSVERSIONINFOW) == 276);
    v.dwOSVersionInfoSize = sizeof(v);
    if (fn(&v) != 0) return uint32_t{0};
    if (v.dwMajorVersion > 10) return uint32_t{0xFFFFFFFF};
    if (v.dwMajorVersion == 10) return static_cast<uint32_t>(v.dwBuildNumber);
    return uint32_t{0};
  }();
  return build;
}

void setWindowsBuildForTesting(uint32_t build) { g_build_override.store(build); }

DWORD uiThreadId() { return g_ui_thread; }

void postMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  static const auto post = PostMessageWFn();
  post(hwnd, msg, wparam, lparam);
}

std::pair<LONG_PTR, DWORD> setWindowLong(HWND hwnd, int index, LONG_PTR value) {
  ::SetLastError(0);
  // A return of 0 is either a failure or a previous value of 0. With the error cleared first, {0,
  // 0} means success and {0, nonzero} failure.
  const LONG_PTR prev = SetWindowLongPtrWFn()(hwnd, index, value);
  return {prev, ::GetLastError()};
}

// Tries the window, then the system, then 96, which is 100 % scaling. A null window, a missing
// procedure or an answer of 0 moves on to the next.
UINT dpiOf(HWND hwnd) {
  if (hwnd != nullptr) {
    if (auto fn = GetDpiForWindowOpt()) {
      if (UINT d = fn(hwnd)) return d;
    }
  }
  if (auto fn = GetDpiForSystemOpt()) {
    if (UINT d = fn()) return d;
  }
  return 96;
}

// Returns null when either the DLL or the procedure is missing, so check before calling the
// result.
FARPROC commonControl(const char* name) {
  HMODULE m = LoadLibraryExWFn()(L"comctl32.dll", nullptr, 0x800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
  if (m == nullptr) return nullptr;
  return GetProcAddressFn()(m, name);
}

}  // namespace vesk::windows
