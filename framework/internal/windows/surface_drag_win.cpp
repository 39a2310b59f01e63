/*
 * Runs a data drag from start to outcome. StartDataDrag wraps the installed offer in a data
 * object, attaches a preview image if there is one, and blocks in OLE's modal loop until the drop
 * or cancel; the result then goes to the request's Done callback. The dragging field is shared
 * with CancelDataDrag, which can only act while that loop is running. An offer function has to be
 * installed beforehand.
 */
#include "framework/internal/windows/surface_drag_win.h"

#include <shlobj.h>

#include "framework/internal/windows/backend_win.h"
#include "framework/internal/windows/data_object_win.h"
#include "framework/internal/windows/drag_outcome.h"
#include "framework/internal/windows/offered_data_win.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/surface_win.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {
namespace {

dragOfferFn& installedOffer() {
  static dragOfferFn fn;
  return fn;
}

// A drag carries no bitmap formats, so the decoder is never asked.
Result<rgbaImage> noDecode(std::string_view) { return Fail(Error("vesk: a drag offers no bitmap formats")); }

// Failures are silent: without the helper or a usable preview the drag goes ahead with no image.
void dragImage(HWND hwnd, dataObject* obj, const platform::DragRequest& req) {
  IDragSourceHelper* helper = nullptr;
  if (FAILED(CoCreateInstanceFn()(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDragSourceHelper,
                                  reinterpret_cast<void**>(&helper))) ||
      helper == nullptr) {
    return;
  }
  const double s = static_cast<double>(dpiOf(hwnd)) / 96.0;
  auto b = scaleDragPreview(req.Preview, req.Width, req.Height, req.HotX, req.HotY, s);
  if (b) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = b->width;
    // A negative height makes the bitmap top-down, so the rows can be copied in one block without
    // flipping.
    bi.bmiHeader.biHeight = -b->height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSectionFn()(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bmp != nullptr && bits != nullptr) {
      std::memcpy(bits, b->pix.data(), b->pix.size());
      SHDRAGIMAGE img{};
      img.sizeDragImage = {b->width, b->height};
      img.ptOffset = {b->hotX, b->hotY};
      img.hbmpDragImage = bmp;
      img.crColorKey = 0xFFFFFFFF;
      // The helper owns the bitmap once it accepts it.
      if (FAILED(helper->InitializeFromBitmap(&img, obj))) DeleteObjectFn()(bmp);
    } else if (bmp != nullptr) {
      DeleteObjectFn()(bmp);
    }
  }
  helper->Release();
}

}  // namespace

void setDragOffer(dragOfferFn fn) { installedOffer() = std::move(fn); }

void surface::StartDataDrag(const platform::DragRequest& req) {
  // Failures known before the loop starts also report through Done, so a caller need not handle a
  // separate return value.
  auto finish = [&req](const dragOutcome& o, platform::Point at) {
    if (!req.Done) return;
    transfer::Result r;
    r.Operation = o.operation;
    r.Canceled = o.canceled;
    r.Escaped = o.escaped;
    r.Point = {static_cast<double>(at.X), static_cast<double>(at.Y)};
    r.Err = o.err;
    req.Done(r);
  };
  // The modal loop dispatches messages, so content can ask for a second drag while the first is
  // still inside DoDragDrop.
  if (dragging != nullptr) {
    dragOutcome busy;
    busy.err = Error("vesk: a data drag is already in progress");
    finish(busy, {});
    return;
  }
  if (!installedOffer()) {
    dragOutcome none;
    none.err = Error("vesk: data drags are not available");
    finish(none, {});
    return;
  }
  initOLE();
  winFormatRegistry reg;
  offerOptions opts;
  opts.session = req.Session;
  dataObject* obj = dataObject::create(buildOffer(reg, installedOffer()(req), opts, noDecode), false, false);
  oleDragSource* src = oleDragSource::create();
  // Set before the loop, because CancelDataDrag finds the source through this field.
  dragging = src;
  if (!req.Preview.empty()) dragImage(hwnd, obj, req);
  ReleaseCaptureFn()();
  // The content may close the window inside the modal loop, and this surface
  // goes with it: after the loop only what outlives it is used.
  Backend* b = w->b;
  std::weak_ptr<surface*> me = self_;
  DWORD effect = 0;
  // The mask keeps copy (1) and move (2) and drops link (4): a request for 7 is offered as 3.
  const HRESULT hr = DoDragDropFn()(obj, src, req.Operations & 3, &effect);
  platform::Point at{};
  if (platform::Screen* screen = b->Screen()) at = screen->CursorPoint();
  // Reads fields of both objects, so it has to come before their release.
  const dragOutcome o = dragOutcomeOf(static_cast<int32_t>(hr), effect, src->escaped, obj->err);
  if (!me.expired()) dragging = nullptr;
  src->Release();
  obj->Release();
  // Comes last, when the field is cleared and the objects are released, so Done may start another
  // drag.
  finish(o, at);
}

void surface::CancelDataDrag() {
  if (dragging == nullptr) return;
  dragging->canceled = true;
  // The flag is not seen while the loop waits for input; the posted mouse message wakes it.
  PostMessageWFn()(hwnd, WM_MOUSEMOVE, 0, 0);
}

}  // namespace vesk::windows
