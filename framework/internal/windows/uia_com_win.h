// The COM face of the UI Automation provider: every element of the model
// (uia_model.h) as one object with 17 interface slots behind its one reference
// count, text ranges as ITextRangeProvider objects, and the surface window's
// side (WM_GETOBJECT, the tree updates, WM_DESTROY).
//
// Lifetime: a surface owns its uiaWindow. Elements and ranges live while COM
// clients hold them; the tree's own reference on an element goes at
// disconnection. uiaWindow::send copies what it needs before delivering, since
// the window (and this object) may be destroyed inside the delivery.
//
// THREAD-SAFETY: UI thread only; elements declare COM threading, so UI
// Automation brings every call there.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_UIA_COM_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_UIA_COM_WIN_H_

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "framework/internal/windows/uia_ifaces_win.h"
#include "framework/internal/windows/uia_model.h"

namespace vesk::windows {

// What get_ProviderOptions answers (0x22). Tests under Wine turn COM threading
// off, which Wine 8's client functions do not survive.
extern int32_t uiaProviderOptions;
// Whether any client listens; by default UiaClientsAreListening.
extern std::function<bool()> clientsListening;

// The live embedded web view a node shows. Until the platform's web pages
// land nothing is live; tests put a stand-in here.
extern std::function<uiaPage*(const platform::AccessNode&)> uiaPageOf;

// An element's interface pointer for |slot| (no reference added), and the
// element behind any of its interface pointers.
void* uiaSlotPointer(uiaElement* e, int slot);
uiaElement* uiaOf(void* iface);
// The element's IRawElementProviderSimple (its COM identity).
inline IRawElementProviderSimple* uiaPtr(uiaElement* e) {
  return static_cast<IRawElementProviderSimple*>(uiaSlotPointer(e, 0));
}

// A surface window's provider.
class uiaWindow final : public uiaHost {
 public:
  using sendFn = bool (*)(void* ctx, const platform::SurfaceEvent& e);
  uiaWindow(HWND hwnd, sendFn send, void* ctx);
  ~uiaWindow() override;

  // WM_GETOBJECT: the result and whether it was handled.
  std::pair<LRESULT, bool> getObject(WPARAM wparam, LPARAM lparam, bool closed);
  void update(const platform::AccessTree* t) { provider_.updateAccessibility(t); }
  // WM_DESTROY: tells the platform the provider is gone and disconnects every
  // element.
  void destroy();
  uiaSurface& provider() { return provider_; }
  HWND hwnd() const { return hwnd_; }

  // uiaHost
  bool send(const platform::SurfaceEvent& e) override;
  double dpi() override;
  std::array<double, 2> origin() override;
  void focusWindow() override;
  bool listening() override;
  uiaPage* page(const platform::AccessNode& n) override;
  void propertyChanged(uiaElement& e, int32_t id, const uiaValue& old_value, const uiaValue& new_value) override;
  void automationEvent(uiaElement& e, int32_t id) override;
  void structureChanged(uiaElement& e, int32_t change, std::span<const int32_t> runtime_id) override;
  void focusWinEvent() override;
  void disconnected(uiaElement& e) override;

 private:
  HWND hwnd_;
  sendFn send_;
  void* ctx_;
  uiaSurface provider_;
  bool destroyed_ = false;
  // Reused for the texts of property changes.
  std::u16string units_;
  // False once this object is gone; read after calls that may destroy it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// VARIANT forms of provider values; the caller clears the VARIANT.
void toVariant(const uiaValue& v, VARIANT* out);
uiaValue fromVariant(const VARIANT& v);
// UTF-16 of |s| without NULs as a BSTR.
BSTR uiaBstr(std::string_view s);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_UIA_COM_WIN_H_
