// The Windows layer's only way to the operating system: every Win32 procedure it
// calls is looked up by name on first use, in a DLL loaded by its full path in
// the system directory (kernel32 alone by bare name). A procedure listed as
// optional is tested before use and its step skipped when it is missing; any
// other missing procedure ends the program naming the procedure and its DLL.
//
// THREAD-SAFETY: records resolve under their own lock, so the first use may
// happen on any thread; they stay resolved for the life of the process.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_PROCS_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_PROCS_WIN_H_

#include <windows.h>
#include <dwmapi.h>
#include <imm.h>
#include <objbase.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <winver.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vesk::windows {

struct dllRecord {
  const wchar_t* file;  // "user32.dll"; kernel32 is loaded by this bare name
  bool bare = false;
  std::mutex mu;
  // Guarded by mu.
  HMODULE module = nullptr;
  bool tried = false;
};

struct procRecord {
  const char* name;
  dllRecord* lib;
  std::mutex mu;
  // Guarded by mu.
  FARPROC fn = nullptr;
  bool tried = false;
};

// The procedure, or null when it or its DLL is missing.
FARPROC findProc(procRecord& p);
// The procedure; a missing one is fatal.
FARPROC needProc(procRecord& p);

template <class F>
F* procAs(FARPROC p) {
  return reinterpret_cast<F*>(reinterpret_cast<void*>(p));
}

// GetSystemDirectoryW, or "C:\Windows\System32" when it fails or needs more
// than 260 units.
const std::wstring& systemDirectory();
// 0xFFFFFFFF above Windows 10, the build number on 10, 0 before; computed once.
uint32_t windowsBuild();
// Tests set the build the window code decides with; 0 gives the real one back.
void setWindowsBuildForTesting(uint32_t build);
// The id of the thread that ran the package's start-up: the UI thread.
DWORD uiThreadId();

extern dllRecord kernel32Dll, user32Dll, gdi32Dll, ole32Dll, shell32Dll, shlwapiDll, dwmapiDll, shcoreDll,
    versionDll, ntdllDll, imm32Dll, msctfDll, advapi32Dll;

// Declares the record NameProc and a typed accessor NameFn() that resolves it
// (fatal when missing) or NameOpt() (null when missing).
#define VESK_WIN_PROC(lib, name)                                                                 \
  inline procRecord name##Proc{#name, &lib, {}, nullptr, false};                                \
  inline decltype(&::name) name##Fn() { return procAs<std::remove_pointer_t<decltype(&::name)>>(needProc(name##Proc)); } \
  inline decltype(&::name) name##Opt() { return procAs<std::remove_pointer_t<decltype(&::name)>>(findProc(name##Proc)); }

// kernel32
VESK_WIN_PROC(kernel32Dll, GetModuleHandleW)
VESK_WIN_PROC(kernel32Dll, GetCurrentThreadId)
VESK_WIN_PROC(kernel32Dll, GetUserPreferredUILanguages)
VESK_WIN_PROC(kernel32Dll, GetUserDefaultUILanguage)
VESK_WIN_PROC(kernel32Dll, LCIDToLocaleName)
VESK_WIN_PROC(kernel32Dll, GetLocaleInfoEx)
VESK_WIN_PROC(kernel32Dll, SetProcessPreferredUILanguages)
VESK_WIN_PROC(kernel32Dll, CreateActCtxW)
VESK_WIN_PROC(kernel32Dll, ActivateActCtx)
VESK_WIN_PROC(kernel32Dll, LoadLibraryExW)
VESK_WIN_PROC(kernel32Dll, GetProcAddress)
VESK_WIN_PROC(kernel32Dll, GetEnvironmentVariableW)
VESK_WIN_PROC(kernel32Dll, GetModuleFileNameW)
VESK_WIN_PROC(kernel32Dll, GetTempPathW)
VESK_WIN_PROC(kernel32Dll, CreateDirectoryW)
VESK_WIN_PROC(kernel32Dll, GlobalAlloc)
VESK_WIN_PROC(kernel32Dll, GlobalLock)
VESK_WIN_PROC(kernel32Dll, GlobalUnlock)
VESK_WIN_PROC(kernel32Dll, GlobalFree)
VESK_WIN_PROC(kernel32Dll, GlobalSize)
// user32
VESK_WIN_PROC(user32Dll, RegisterClipboardFormatW)
VESK_WIN_PROC(user32Dll, GetClipboardFormatNameW)
VESK_WIN_PROC(user32Dll, SetProcessDpiAwarenessContext)
VESK_WIN_PROC(user32Dll, GetDpiForWindow)
VESK_WIN_PROC(user32Dll, GetDpiForSystem)
VESK_WIN_PROC(user32Dll, AdjustWindowRectExForDpi)
VESK_WIN_PROC(user32Dll, GetSystemMetricsForDpi)
VESK_WIN_PROC(user32Dll, RegisterClassExW)
VESK_WIN_PROC(user32Dll, CreateWindowExW)
VESK_WIN_PROC(user32Dll, DestroyWindow)
VESK_WIN_PROC(user32Dll, EnumThreadWindows)
VESK_WIN_PROC(user32Dll, GetClassNameW)
VESK_WIN_PROC(user32Dll, DefWindowProcW)
VESK_WIN_PROC(user32Dll, GetMessageW)
VESK_WIN_PROC(user32Dll, PeekMessageW)
VESK_WIN_PROC(user32Dll, OpenClipboard)
VESK_WIN_PROC(user32Dll, CloseClipboard)
VESK_WIN_PROC(user32Dll, GetClipboardData)
VESK_WIN_PROC(user32Dll, TranslateMessage)
VESK_WIN_PROC(user32Dll, DispatchMessageW)
VESK_WIN_PROC(user32Dll, PostMessageW)
VESK_WIN_PROC(user32Dll, SendMessageW)
VESK_WIN_PROC(user32Dll, PostQuitMessage)
VESK_WIN_PROC(user32Dll, MsgWaitForMultipleObjectsEx)
VESK_WIN_PROC(user32Dll, ShowWindow)
VESK_WIN_PROC(user32Dll, IsWindowVisible)
VESK_WIN_PROC(user32Dll, IsIconic)
VESK_WIN_PROC(user32Dll, IsZoomed)
VESK_WIN_PROC(user32Dll, SetWindowPos)
VESK_WIN_PROC(user32Dll, GetWindowRect)
VESK_WIN_PROC(user32Dll, GetClientRect)
VESK_WIN_PROC(user32Dll, ClientToScreen)
VESK_WIN_PROC(user32Dll, ScreenToClient)
VESK_WIN_PROC(user32Dll, SetWindowTextW)
VESK_WIN_PROC(user32Dll, GetWindowLongPtrW)
VESK_WIN_PROC(user32Dll, SetWindowLongPtrW)
VESK_WIN_PROC(user32Dll, SetForegroundWindow)
VESK_WIN_PROC(user32Dll, AllowSetForegroundWindow)
VESK_WIN_PROC(user32Dll, GetForegroundWindow)
VESK_WIN_PROC(user32Dll, GetWindowThreadProcessId)
VESK_WIN_PROC(user32Dll, EnableWindow)
VESK_WIN_PROC(user32Dll, GetWindowPlacement)
VESK_WIN_PROC(user32Dll, SetWindowPlacement)
VESK_WIN_PROC(user32Dll, MonitorFromWindow)
VESK_WIN_PROC(user32Dll, MonitorFromPoint)
VESK_WIN_PROC(user32Dll, MonitorFromRect)
VESK_WIN_PROC(user32Dll, GetMonitorInfoW)
VESK_WIN_PROC(user32Dll, EnumDisplayMonitors)
VESK_WIN_PROC(user32Dll, GetCursorPos)
VESK_WIN_PROC(user32Dll, LoadCursorW)
VESK_WIN_PROC(user32Dll, LoadIconW)
VESK_WIN_PROC(user32Dll, ReleaseCapture)
VESK_WIN_PROC(user32Dll, GetSystemMenu)
VESK_WIN_PROC(user32Dll, EnableMenuItem)
VESK_WIN_PROC(user32Dll, SetLayeredWindowAttributes)
VESK_WIN_PROC(user32Dll, RegisterWindowMessageW)
VESK_WIN_PROC(user32Dll, FillRect)
VESK_WIN_PROC(user32Dll, GetWindow)
VESK_WIN_PROC(user32Dll, InvalidateRect)
VESK_WIN_PROC(user32Dll, UpdateLayeredWindow)
VESK_WIN_PROC(user32Dll, GetDC)
VESK_WIN_PROC(user32Dll, ReleaseDC)
VESK_WIN_PROC(user32Dll, DrawTextW)
VESK_WIN_PROC(user32Dll, TrackMouseEvent)
VESK_WIN_PROC(user32Dll, GetSystemMetrics)
VESK_WIN_PROC(user32Dll, SetWindowsHookExW)
VESK_WIN_PROC(user32Dll, UnhookWindowsHookEx)
VESK_WIN_PROC(user32Dll, CallNextHookEx)
VESK_WIN_PROC(user32Dll, EndMenu)
VESK_WIN_PROC(user32Dll, BeginPaint)
VESK_WIN_PROC(user32Dll, EndPaint)
VESK_WIN_PROC(user32Dll, RedrawWindow)
VESK_WIN_PROC(user32Dll, GetDCEx)
VESK_WIN_PROC(user32Dll, SetTimer)
VESK_WIN_PROC(user32Dll, KillTimer)
VESK_WIN_PROC(user32Dll, EnumDisplaySettingsW)
VESK_WIN_PROC(user32Dll, SetCapture)
VESK_WIN_PROC(user32Dll, SetFocus)
VESK_WIN_PROC(user32Dll, GetFocus)
VESK_WIN_PROC(user32Dll, GetKeyState)
VESK_WIN_PROC(user32Dll, GetMessageTime)
VESK_WIN_PROC(user32Dll, GetDoubleClickTime)
VESK_WIN_PROC(user32Dll, SystemParametersInfoW)
VESK_WIN_PROC(user32Dll, GetCurrentInputMessageSource)
VESK_WIN_PROC(user32Dll, CreateCursor)
VESK_WIN_PROC(user32Dll, SetCursor)
VESK_WIN_PROC(user32Dll, GetMessageExtraInfo)
VESK_WIN_PROC(user32Dll, GetPointerType)
VESK_WIN_PROC(user32Dll, GetPointerTouchInfo)
VESK_WIN_PROC(user32Dll, GetPointerPenInfo)
// gdi32
VESK_WIN_PROC(gdi32Dll, CreateSolidBrush)
VESK_WIN_PROC(gdi32Dll, DeleteObject)
VESK_WIN_PROC(gdi32Dll, CreateCompatibleDC)
VESK_WIN_PROC(gdi32Dll, DeleteDC)
VESK_WIN_PROC(gdi32Dll, CreateDIBSection)
VESK_WIN_PROC(gdi32Dll, SelectObject)
VESK_WIN_PROC(gdi32Dll, CreateFontW)
VESK_WIN_PROC(gdi32Dll, GetTextFaceW)
VESK_WIN_PROC(gdi32Dll, SetBkMode)
VESK_WIN_PROC(gdi32Dll, SetTextColor)
VESK_WIN_PROC(gdi32Dll, GdiFlush)
VESK_WIN_PROC(gdi32Dll, SetDIBitsToDevice)
VESK_WIN_PROC(gdi32Dll, ExcludeClipRect)
VESK_WIN_PROC(gdi32Dll, CreateDIBitmap)
// ole32
VESK_WIN_PROC(ole32Dll, CoInitializeEx)
VESK_WIN_PROC(ole32Dll, CoTaskMemFree)
VESK_WIN_PROC(ole32Dll, CoTaskMemAlloc)
VESK_WIN_PROC(ole32Dll, CoCreateInstance)
VESK_WIN_PROC(ole32Dll, OleInitialize)
VESK_WIN_PROC(ole32Dll, ReleaseStgMedium)
VESK_WIN_PROC(ole32Dll, OleDuplicateData)
VESK_WIN_PROC(ole32Dll, OleSetClipboard)
VESK_WIN_PROC(ole32Dll, DoDragDrop)
VESK_WIN_PROC(ole32Dll, OleFlushClipboard)
VESK_WIN_PROC(ole32Dll, OleIsCurrentClipboard)
VESK_WIN_PROC(ole32Dll, RegisterDragDrop)
VESK_WIN_PROC(ole32Dll, RevokeDragDrop)
// shell32
VESK_WIN_PROC(shell32Dll, ShellExecuteW)
VESK_WIN_PROC(shell32Dll, DragQueryFileW)
// advapi32
VESK_WIN_PROC(advapi32Dll, RegGetValueW)
// shlwapi
VESK_WIN_PROC(shlwapiDll, SHCreateMemStream)
// dwmapi
VESK_WIN_PROC(dwmapiDll, DwmSetWindowAttribute)
VESK_WIN_PROC(dwmapiDll, DwmGetWindowAttribute)
VESK_WIN_PROC(dwmapiDll, DwmExtendFrameIntoClientArea)
VESK_WIN_PROC(dwmapiDll, DwmFlush)

// imm32
VESK_WIN_PROC(imm32Dll, ImmAssociateContextEx)
VESK_WIN_PROC(imm32Dll, ImmGetContext)
VESK_WIN_PROC(imm32Dll, ImmReleaseContext)
VESK_WIN_PROC(imm32Dll, ImmGetConversionStatus)
VESK_WIN_PROC(imm32Dll, ImmSetConversionStatus)
VESK_WIN_PROC(imm32Dll, ImmSetCompositionWindow)
VESK_WIN_PROC(imm32Dll, ImmSetCandidateWindow)
VESK_WIN_PROC(imm32Dll, ImmGetCompositionStringW)
VESK_WIN_PROC(imm32Dll, ImmNotifyIME)
// version
VESK_WIN_PROC(versionDll, GetFileVersionInfoSizeW)
VESK_WIN_PROC(versionDll, GetFileVersionInfoW)
VESK_WIN_PROC(versionDll, VerQueryValueW)

// shcore's GetDpiForMonitor and ntdll's RtlGetVersion are not declared by the
// headers this layer includes.
using GetDpiForMonitorProc = HRESULT WINAPI(HMONITOR, int, UINT*, UINT*);
inline procRecord GetDpiForMonitorRec{"GetDpiForMonitor", &shcoreDll, {}, nullptr, false};
// msctf's SetInputScope, tested before use: not every system has it.
using SetInputScopeProc = HRESULT WINAPI(HWND, int);
inline procRecord SetInputScopeRec{"SetInputScope", &msctfDll, {}, nullptr, false};
using RtlGetVersionProc = LONG WINAPI(OSVERSIONINFOW*);
inline procRecord RtlGetVersionRec{"RtlGetVersion", &ntdllDll, {}, nullptr, false};

// PostMessageW; its result is ignored.
void postMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// SetWindowLongPtrW: the previous value and the system error.
std::pair<LONG_PTR, DWORD> setWindowLong(HWND hwnd, int index, LONG_PTR value);
// The window's DPI, else the system's, else 96.
UINT dpiOf(HWND hwnd);
// An export of comctl32 (version 6 under the activation context), or null.
FARPROC commonControl(const char* name);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_PROCS_WIN_H_
