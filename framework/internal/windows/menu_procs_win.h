// The Win32 procedures of the menus, dialogs, tray and taskbar, resolved as
// procs_win.h resolves the rest of the layer's.
//
// THREAD-SAFETY: as procs_win.h.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_MENU_PROCS_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_MENU_PROCS_WIN_H_

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <optional>

#include "framework/internal/windows/procs_win.h"

namespace vesk::windows {

// user32
VESK_WIN_PROC(user32Dll, CreateMenu)
VESK_WIN_PROC(user32Dll, CreatePopupMenu)
VESK_WIN_PROC(user32Dll, AppendMenuW)
VESK_WIN_PROC(user32Dll, SetMenuItemInfoW)
VESK_WIN_PROC(user32Dll, SetMenu)
VESK_WIN_PROC(user32Dll, DrawMenuBar)
VESK_WIN_PROC(user32Dll, DestroyMenu)
VESK_WIN_PROC(user32Dll, GetMenuItemCount)
VESK_WIN_PROC(user32Dll, GetMenuStringW)
VESK_WIN_PROC(user32Dll, GetMenuState)
VESK_WIN_PROC(user32Dll, GetSubMenu)
VESK_WIN_PROC(user32Dll, GetMenuItemID)
VESK_WIN_PROC(user32Dll, RemoveMenu)
VESK_WIN_PROC(user32Dll, TrackPopupMenuEx)
VESK_WIN_PROC(user32Dll, GetSysColor)
VESK_WIN_PROC(user32Dll, SetMenuInfo)
VESK_WIN_PROC(user32Dll, GetMenuBarInfo)
VESK_WIN_PROC(user32Dll, GetWindowDC)
VESK_WIN_PROC(user32Dll, GetClassLongPtrW)
VESK_WIN_PROC(user32Dll, SetClassLongPtrW)
VESK_WIN_PROC(user32Dll, CallWindowProcW)
VESK_WIN_PROC(user32Dll, SystemParametersInfoForDpi)
VESK_WIN_PROC(user32Dll, MessageBoxW)
VESK_WIN_PROC(user32Dll, CreateIconFromResourceEx)
VESK_WIN_PROC(user32Dll, DestroyIcon)
// gdi32
VESK_WIN_PROC(gdi32Dll, CreateFontIndirectW)
VESK_WIN_PROC(gdi32Dll, GetTextMetricsW)
VESK_WIN_PROC(gdi32Dll, GetLayout)
VESK_WIN_PROC(gdi32Dll, BitBlt)
VESK_WIN_PROC(gdi32Dll, GetCurrentObject)
VESK_WIN_PROC(gdi32Dll, SaveDC)
VESK_WIN_PROC(gdi32Dll, RestoreDC)
// kernel32
VESK_WIN_PROC(kernel32Dll, GetSystemPowerStatus)
// shell32
VESK_WIN_PROC(shell32Dll, Shell_NotifyIconW)
VESK_WIN_PROC(shell32Dll, Shell_NotifyIconGetRect)
VESK_WIN_PROC(shell32Dll, SHAppBarMessage)
VESK_WIN_PROC(shell32Dll, SHCreateItemFromParsingName)
// advapi32
VESK_WIN_PROC(advapi32Dll, RegOpenKeyExW)
VESK_WIN_PROC(advapi32Dll, RegEnumKeyExW)
VESK_WIN_PROC(advapi32Dll, RegQueryValueExW)
VESK_WIN_PROC(advapi32Dll, RegCloseKey)

// A DWORD value read as the menus and the tray read theirs: up to 4 bytes of
// the value, whatever its type; none when the key or value cannot be read.
std::optional<uint32_t> menuRegDWORD(HKEY root, const wchar_t* key, const wchar_t* value);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_MENU_PROCS_WIN_H_
