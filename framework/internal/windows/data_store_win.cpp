#include "framework/internal/windows/data_store_win.h"

#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/page_com_win.h"
#include "framework/internal/windows/webview2_ifaces_win.h"

namespace vesk::windows {

bool hasProfiles(void* env) {
  void* e10 = queryInterface(env, toGUID(wv2::kEnvironment10));
  if (e10 == nullptr) return false;
  release(e10);
  return true;
}

proxiedStoreHooks& proxiedStores() {
  static auto* hooks = new proxiedStoreHooks;
  return *hooks;
}

HRESULT createController(void* env, dataStore* store, HWND parent, void* completed, bool composition) {
  if (store != nullptr && store->proxied()) {
    auto& hooks = proxiedStores();
    if (hooks.createController) return hooks.createController(*store, parent, completed, composition);
    if (hooks.environment) {
      if (void* own = hooks.environment(*store)) env = own;
    }
  }
  if (store == nullptr && composition) {
    void* e3 = queryInterface(env, toGUID(wv2::kEnvironment3));
    if (e3 == nullptr) return E_NOINTERFACE;
    const HRESULT hr =
        hresultOf(comCall(e3, wv2::environment::kCreateCompositionController, {word(parent), word(completed)}));
    release(e3);
    return hr;
  }
  if (store == nullptr) return hresultOf(comCall(env, wv2::environment::kCreateController, {word(parent), word(completed)}));
  void* e10 = queryInterface(env, toGUID(wv2::kEnvironment10));
  if (e10 == nullptr) return E_NOINTERFACE;
  void* options = nullptr;
  HRESULT hr = hresultOf(comCall(e10, wv2::environment::kCreateControllerOptions, {word(&options)}));
  if (SUCCEEDED(hr) && options == nullptr) hr = E_POINTER;
  if (SUCCEEDED(hr)) {
    const std::u16string name = u16(store->profile());
    hr = hresultOf(comCall(options, wv2::controllerOptions::kPutProfileName, {word(name.c_str())}));
  }
  if (SUCCEEDED(hr) && store->inPrivate()) {
    hr = hresultOf(comCall(options, wv2::controllerOptions::kPutIsInPrivateModeEnabled, {TRUE}));
  }
  if (SUCCEEDED(hr)) {
    hr = hresultOf(comCall(e10,
                           composition ? wv2::environment::kCreateCompositionControllerWithOptions
                                       : wv2::environment::kCreateControllerWithOptions,
                           {word(parent), word(options), word(completed)}));
  }
  if (options != nullptr) release(options);
  release(e10);
  return hr;
}

}  // namespace vesk::windows
