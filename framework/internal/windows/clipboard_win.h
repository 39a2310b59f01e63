// The back end's clipboard: the framework's clipboard interface over the
// system clipboard service.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_CLIPBOARD_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_CLIPBOARD_WIN_H_

#include <windows.h>

#include <memory>

#include "framework/internal/platform/platform.h"
#include "framework/internal/windows/clipboard_formats.h"

namespace vesk::windows {

// |owner| is the back end's application window.
std::unique_ptr<platform::Clipboard> newClipboard(HWND owner);
// The offer of a drag request's transfer data, for setDragOffer.
offerSource transferOffer(const platform::DragRequest& req);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_CLIPBOARD_WIN_H_
