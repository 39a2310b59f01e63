// The registry and shell procedures that the settings' file-type registration
// calls. Each is bound to its DLL when the program starts and looked up by name
// on its first use, on whichever thread that is; a missing one ends the
// program naming it (the Windows layer's procedure records).
#ifndef APP_INTERNAL_APP_FILE_TYPES_WIN_H_
#define APP_INTERNAL_APP_FILE_TYPES_WIN_H_

#include <windows.h>
#include <shlobj.h>

#include "framework/internal/windows/procs_win.h"

namespace orvan::app::win {

using vesk::windows::needProc;
using vesk::windows::procAs;
using vesk::windows::procRecord;
using vesk::windows::findProc;
using vesk::windows::advapi32Dll;
using vesk::windows::shell32Dll;

VESK_WIN_PROC(advapi32Dll, RegCreateKeyExW)
VESK_WIN_PROC(advapi32Dll, RegOpenKeyExW)
VESK_WIN_PROC(advapi32Dll, RegSetValueExW)
VESK_WIN_PROC(advapi32Dll, RegQueryValueExW)
VESK_WIN_PROC(advapi32Dll, RegCloseKey)
VESK_WIN_PROC(shell32Dll, SHChangeNotify)

}  // namespace orvan::app::win

#endif  // APP_INTERNAL_APP_FILE_TYPES_WIN_H_
