// The portable logic decides with copies of Win32 numbers; they must match.
#include <windows.h>

#include "framework/internal/windows/app_messages.h"
#include "framework/internal/windows/win_values.h"

namespace vesk::windows::wv {

static_assert(kPopup == WS_POPUP && kChild == WS_CHILD && kVisible == WS_VISIBLE);
static_assert(kClipSiblings == WS_CLIPSIBLINGS && kClipChildren == WS_CLIPCHILDREN && kMaximize == WS_MAXIMIZE);
static_assert(kCaption == WS_CAPTION && kSysMenu == WS_SYSMENU && kThickFrame == WS_THICKFRAME);
static_assert(kMinimizeBox == WS_MINIMIZEBOX && kMaximizeBox == WS_MAXIMIZEBOX);
static_assert(kExTopmost == WS_EX_TOPMOST && kExTransparent == WS_EX_TRANSPARENT);
static_assert(kExToolWindow == WS_EX_TOOLWINDOW && kExAppWindow == WS_EX_APPWINDOW && kExLayered == WS_EX_LAYERED);
static_assert(kExNoRedirectionBitmap == WS_EX_NOREDIRECTIONBITMAP && kExNoActivate == WS_EX_NOACTIVATE);
static_assert(kApp == WM_APP && kQueryEndSession == WM_QUERYENDSESSION && kEndSession == WM_ENDSESSION);
static_assert(kSettingChange == WM_SETTINGCHANGE && kDisplayChange == WM_DISPLAYCHANGE && kTimer == WM_TIMER);
static_assert(kQuit == WM_QUIT);
static_assert(kSpiSetHighContrast == SPI_SETHIGHCONTRAST && kSpiSetClientAreaAnimation == SPI_SETCLIENTAREAANIMATION);
static_assert(kHtClient == HTCLIENT && kHtMinButton == HTMINBUTTON && kHtMaxButton == HTMAXBUTTON);
static_assert(kHtTop == HTTOP && kHtTopLeft == HTTOPLEFT && kHtTopRight == HTTOPRIGHT && kHtClose == HTCLOSE);
static_assert(kScMinimize == SC_MINIMIZE && kScMaximize == SC_MAXIMIZE && kScClose == SC_CLOSE && kScRestore == SC_RESTORE);
static_assert(kMsgDispatch == WM_APP + 1 && kMsgRunPosted == WM_APP + 10 && kMsgDismissFlyout == WM_APP + 6);

}  // namespace vesk::windows::wv
