// Sessions on Windows: a session with a store of its own is served by a
// WebView2 profile of that name, an ephemeral one by an InPrivate profile.
#include <cstdint>

#include "framework/internal/windows/cookie_view.h"
#include "framework/internal/windows/data_store_win.h"
#include "framework/window.h"

namespace vesk::internal {

void useWindowsDataStores() {
  setDataStoreFactory([](Session& s) -> Result<std::shared_ptr<platform::DataStore>> {
    // Each ephemeral store is a fresh profile; nothing of it reaches the disk.
    static uint64_t ephemeral = 0;
    const uint64_t number = s.ephemeral() ? ++ephemeral : 0;
    auto store = windows::newDataStore(windows::sessionProfile(s.Name(), s.ephemeral(), number), s.ephemeral());
    if (s.proxy()) static_cast<windows::dataStore*>(store.get())->setProxied(true);
    return store;
  });
}

}  // namespace vesk::internal
