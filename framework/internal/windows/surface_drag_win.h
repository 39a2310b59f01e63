// Data drags started from a surface: the offer of the request's data, the
// modal OLE drag, its outcome and the drag image.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_SURFACE_DRAG_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_SURFACE_DRAG_WIN_H_

#include <functional>

#include "framework/internal/platform/window.h"
#include "framework/internal/windows/clipboard_formats.h"

namespace vesk::windows {

// The formats and readers of a drag request's data. The program installs it
// (transferOffer of the clipboard layer), since reading transfer data needs
// the whole transfer package; until then every data drag fails at once.
using dragOfferFn = std::function<offerSource(const platform::DragRequest& req)>;
void setDragOffer(dragOfferFn fn);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_SURFACE_DRAG_WIN_H_
