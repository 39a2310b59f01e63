// WebView2 profiles as the data stores of sessions: a store's pages live in a
// profile of their own inside the process's one environment; pages without a
// store share its default profile. Also the cookie requests of each store and
// the hidden view that serves them while no page of the store is open, so
// that a page starts only after the requests made before it.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_DATA_STORE_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_DATA_STORE_WIN_H_

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/platform/window.h"
#include "framework/internal/windows/page_logic.h"

namespace vesk::windows {

class Backend;
class dataStore;
class window;

struct cookieStore;

// One cookie operation, from its start until it finishes, exactly once.
struct cookieRequest {
  cookieStore* s = nullptr;
  uint64_t n = 0;
  // The page window whose web view serves it; null for the hidden view.
  window* w = nullptr;
  void* webview = nullptr;
  void* manager = nullptr;  // ICoreWebView2CookieManager, one reference
  bool finished = false;
  std::function<void(std::vector<platform::Cookie>, std::optional<Error>)> done;
};

// The cookie state of one profile.
struct cookieStore {
  // The hidden view: a controller and its web view, made on demand.
  void* controller = nullptr;
  void* webview = nullptr;
  bool creating = false;
  // A close check was asked for and has not run yet.
  bool closing = false;
  std::vector<std::function<void(std::optional<Error>)>> waiting;
  std::vector<std::shared_ptr<cookieRequest>> requests;
  // Numbers and held pages.
  cookieBook book;
  // The request number the operations last saw settled, and whether the
  // hidden view may close although no page of the store is open.
  uint64_t checked = 1;
  bool lossless = true;
  dataStore* data = nullptr;
};

class dataStore final : public platform::DataStore {
 public:
  dataStore(std::string profile, bool in_private) : profile_(std::move(profile)), private_(in_private) {
    cookies_.data = this;
  }
  ~dataStore() override;
  void Close() override;

  const std::string& profile() const { return profile_; }
  bool inPrivate() const { return private_; }
  bool closed() const { return closed_; }
  // Stores with a proxy of their own would be served by replacements that
  // nothing installs: they are served like any other.
  bool proxied() const { return proxied_; }
  void setProxied(bool on) { proxied_ = on; }
  cookieStore& cookies() { return cookies_; }

 private:
  const std::string profile_;
  const bool private_;
  bool closed_ = false;
  bool proxied_ = false;
  cookieStore cookies_;
};

// A store for a session's profile; |in_private| keeps nothing on disk. The
// back end keeps it among its live stores until it is closed and done.
std::shared_ptr<platform::DataStore> newDataStore(std::string profile, bool in_private);
// The live stores, oldest first.
const std::vector<std::shared_ptr<dataStore>>& liveStores();

// Replacements for the stores that use a proxy of their own: the environment
// their pages use, how their controllers are made, what their pages get at
// set-up and what their close does. None is installed, so such a store is
// served like any other.
struct proxiedStoreHooks {
  std::function<void*(dataStore& store)> environment;
  std::function<HRESULT(dataStore& store, HWND parent, void* completed, bool composition)> createController;
  std::function<void(dataStore& store, window& page)> setUp;
  std::function<void(dataStore& store)> close;
};
proxiedStoreHooks& proxiedStores();

// Whether the environment can make pages in profiles of their own.
bool hasProfiles(void* env);

// Starts making a controller parented to |parent| in |store|'s profile (the
// default one when null); |completed| gets the controller, or with
// |composition| the composition controller of an embedded view.
// E_NOINTERFACE when the runtime has no profiles or no composition.
HRESULT createController(void* env, dataStore* store, HWND parent, void* completed, bool composition = false);

// The cookie state of |store|, or the default profile's.
cookieStore& cookiesOf(dataStore* store);

// ---- cookie operations (cookies_win.cpp) ----

using cookiesDone = std::function<void(std::vector<platform::Cookie>, std::optional<Error>)>;
// The cookies of |store| that |url| would get; every cookie when |url| is empty.
void getCookies(Backend& b, dataStore* store, const std::string& url, cookiesDone done);
// Adds or replaces |c|; deletes the cookies of a name, domain and path; or
// deletes every cookie of the store. |done| gets no cookies.
void setCookie(Backend& b, dataStore* store, const platform::Cookie& c, cookiesDone done);
void deleteCookie(Backend& b, dataStore* store, const platform::CookieKey& key, cookiesDone done);
void clearCookies(Backend& b, dataStore* store, cookiesDone done);

// Ends every request that |w|'s web view serves with |err|.
void failCookieRequests(window* w, const Error& err);
// The page window that can serve |s|'s requests, or null.
window* pageWebView(Backend& b, cookieStore& s);
// Asks for a close check of |s|'s hidden view, once however often it is asked.
void requestCookieViewCheck(Backend& b, cookieStore& s);
// The close check: the application window's message 0x8008 and its timer 4.
void closeCookieViewNow(Backend& b);
void cookieViewTimer(Backend& b);
// Forgets closed stores that are done.
void dropStores();

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_DATA_STORE_WIN_H_
