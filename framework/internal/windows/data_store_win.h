// WebView2 profiles as the data stores of sessions: a store's pages live in a
// profile of their own inside the process's one environment; pages without a
// store share its default profile. Also the cookie requests of each store, so
// that a page starts only after the requests made before it.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_DATA_STORE_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_DATA_STORE_WIN_H_

#include <windows.h>

#include <memory>
#include <string>

#include "framework/internal/platform/window.h"
#include "framework/internal/windows/page_logic.h"

namespace vesk::windows {

class dataStore final : public platform::DataStore {
 public:
  dataStore(std::string profile, bool in_private) : profile_(std::move(profile)), private_(in_private) {}
  void Close() override { closed_ = true; }

  const std::string& profile() const { return profile_; }
  bool inPrivate() const { return private_; }
  bool closed() const { return closed_; }
  cookieBook& cookies() { return cookies_; }

 private:
  const std::string profile_;
  const bool private_;
  bool closed_ = false;
  cookieBook cookies_;
};

// A store for a session's profile; |in_private| keeps nothing on disk.
std::shared_ptr<platform::DataStore> newDataStore(std::string profile, bool in_private);

// Whether the environment can make pages in profiles of their own.
bool hasProfiles(void* env);

// Starts making a controller parented to |parent| in |store|'s profile (the
// default one when null); |completed| gets the controller. E_NOINTERFACE when
// the runtime has no profiles.
HRESULT createController(void* env, dataStore* store, HWND parent, void* completed);

// The cookie book of |store|, or the default profile's.
cookieBook& cookiesOf(dataStore* store);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_DATA_STORE_WIN_H_
