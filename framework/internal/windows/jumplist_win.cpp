#include <shobjidl.h>

#include "framework/internal/windows/app_controller_win.h"
#include "framework/internal/windows/menu_procs_win.h"
#include "framework/internal/windows/wide.h"

namespace vesk::windows {

Status appController::ClearRecentDocuments() {
  void* p = nullptr;
  const HRESULT made =
      CoCreateInstanceFn()(CLSID_ApplicationDestinations, nullptr, CLSCTX_INPROC_SERVER, IID_IApplicationDestinations, &p);
  if (FAILED(made) || p == nullptr) return Fail(hresultError("CoCreateInstance", made));
  auto* d = static_cast<IApplicationDestinations*>(p);
  const HRESULT hr = d->RemoveAllDestinations();
  d->Release();
  if (FAILED(hr)) return Fail(hresultError("IApplicationDestinations::RemoveAllDestinations", hr));
  return Ok();
}

}  // namespace vesk::windows
