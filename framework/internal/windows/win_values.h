// The Win32 numbers the portable window logic decides with, so that it compiles
// and is tested without the system headers. window_values_win.cpp checks each one
// against <windows.h>.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_WIN_VALUES_H_
#define FRAMEWORK_INTERNAL_WINDOWS_WIN_VALUES_H_

#include <cstdint>

namespace vesk::windows::wv {

// Window styles.
inline constexpr uint32_t kPopup = 0x80000000;
inline constexpr uint32_t kChild = 0x40000000;
inline constexpr uint32_t kVisible = 0x10000000;
inline constexpr uint32_t kClipSiblings = 0x04000000;
inline constexpr uint32_t kClipChildren = 0x02000000;
inline constexpr uint32_t kMaximize = 0x01000000;
inline constexpr uint32_t kCaption = 0x00C00000;
inline constexpr uint32_t kSysMenu = 0x00080000;
inline constexpr uint32_t kThickFrame = 0x00040000;
inline constexpr uint32_t kMinimizeBox = 0x00020000;
inline constexpr uint32_t kMaximizeBox = 0x00010000;
// Extended styles.
inline constexpr uint32_t kExTopmost = 0x00000008;
inline constexpr uint32_t kExTransparent = 0x00000020;
inline constexpr uint32_t kExToolWindow = 0x00000080;
inline constexpr uint32_t kExAppWindow = 0x00040000;
inline constexpr uint32_t kExLayered = 0x00080000;
inline constexpr uint32_t kExNoRedirectionBitmap = 0x00200000;
inline constexpr uint32_t kExNoActivate = 0x08000000;

// Messages.
inline constexpr uint32_t kApp = 0x8000;
inline constexpr uint32_t kQueryEndSession = 0x11;
inline constexpr uint32_t kEndSession = 0x16;
inline constexpr uint32_t kSettingChange = 0x1A;
inline constexpr uint32_t kDisplayChange = 0x7E;
inline constexpr uint32_t kTimer = 0x113;
inline constexpr uint32_t kQuit = 0x12;

// WM_SETTINGCHANGE wParam values that concern the menus.
inline constexpr uint64_t kSpiSetHighContrast = 0x43;
inline constexpr uint64_t kSpiSetClientAreaAnimation = 0x1043;

// Hit-test codes.
inline constexpr int64_t kHtClient = 1;
inline constexpr int64_t kHtMinButton = 8;
inline constexpr int64_t kHtMaxButton = 9;
inline constexpr int64_t kHtTop = 12;
inline constexpr int64_t kHtTopLeft = 13;
inline constexpr int64_t kHtTopRight = 14;
inline constexpr int64_t kHtClose = 20;

// System commands.
inline constexpr uint32_t kScMinimize = 0xF020;
inline constexpr uint32_t kScMaximize = 0xF030;
inline constexpr uint32_t kScClose = 0xF060;
inline constexpr uint32_t kScRestore = 0xF120;

// Desktop window manager values.
inline constexpr uint32_t kBackdropNone = 1;
inline constexpr uint32_t kBackdropMainWindow = 2;
inline constexpr uint32_t kBackdropTransientWindow = 3;
inline constexpr uint32_t kBackdropTabbedWindow = 4;
inline constexpr uint32_t kCornerDefault = 0;
inline constexpr uint32_t kCornerRound = 2;

// The first Windows 11 build, and the last build whose backdrops still need a
// redirection bitmap.
inline constexpr uint32_t kBuildWindows11 = 22000;
inline constexpr uint32_t kBuildBackdropRedirect = 22620;

}  // namespace vesk::windows::wv

#endif  // FRAMEWORK_INTERNAL_WINDOWS_WIN_VALUES_H_
