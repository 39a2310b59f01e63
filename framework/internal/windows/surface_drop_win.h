// The OLE drop target of a surface window: the IDropTarget the system calls
// during any drag over the window, the shell's drag-image helper, and the
// translation of screen points into the surface's DIPs. The decisions are
// dropLogic's; the reading of the offer is oleReader's.
//
// THREAD-SAFETY: UI thread only (OLE calls it from the drag's modal loop).
// Lifetime: reference counted; the surface holds one count from
// acceptFileDrops to revokeFileDrops, and the last Release leaves any drag.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_SURFACE_DROP_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_SURFACE_DROP_WIN_H_

#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/internal/windows/drop_logic.h"
#include "framework/internal/windows/offered_data_win.h"

namespace vesk::windows {

class surface;

// Reads the formats the content asked for at a drop. The read builds transfer
// data, so the program installs it (the Windows test program cannot link it);
// without one every drop of data is refused.
using dropReadFn = std::function<Result<std::vector<std::string>>(formatRegistry&, offerReader&,
                                                                  platform::DataDragEvent&, const sourceTable&)>;
void setDropReader(dropReadFn fn);

class dropTarget final : public IDropTarget {
 public:
  // A registered target with one count; |helper| may be null.
  static dropTarget* create(surface* s, IDropTargetHelper* helper);
  static bool ours(const void* p);
  static int live();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL pt, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;

  surface* s = nullptr;
  IDropTargetHelper* helper = nullptr;
  // The data object of the drag in progress, counted while held.
  IDataObject* data = nullptr;

 private:
  class host;
  dropTarget();
  ~dropTarget();
  dropPoint at(POINTL pt) const;

  std::unique_ptr<host> host_;
  std::unique_ptr<dropLogic> logic_;
  LONG refs_ = 1;
};

// Makes |s|'s window a drop target; the target, or null when none was made.
dropTarget* acceptFileDrops(surface* s);
// Revokes the registration and gives up the surface's count.
void revokeFileDrops(surface* s, dropTarget*& target);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_SURFACE_DROP_WIN_H_
