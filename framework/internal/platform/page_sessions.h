// Page sessions, portable rules: the saved "vesk-session" state, the scale of
// a placed embedded web view, and the store bookkeeping of a session shared by
// page windows.
#ifndef FRAMEWORK_INTERNAL_PLATFORM_PAGE_SESSIONS_H_
#define FRAMEWORK_INTERNAL_PLATFORM_PAGE_SESSIONS_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/base/error.h"
#include "framework/internal/platform/window.h"

namespace vesk::platform {

struct SessionState {
  std::string Backend, URL, State;
  bool ok = false;
};

// "vesk-session", the version byte 1, the back end's name, 0, the URL, 0,
// then the back end's own bytes. Anything else is not ok, with empty fields.
SessionState decodeSessionState(std::string_view data);

// How much a placed frame is scaled against the view's own layout size
// (Width, Height, else the frame's size); 1 and 1 for an empty layout size.
struct ViewScale {
  double X = 1, Y = 1;
};
ViewScale webViewScale(const WebViewPlacement& p);

// The store of one session and the page windows using it. A session with
// neither a name nor ephemeral stands for the default store and never has one
// of its own. UI thread only.
template <typename Store>
class SessionStore {
 public:
  using Factory = std::function<Result<std::shared_ptr<Store>>()>;
  using Closer = std::function<void(Store&)>;

  SessionStore(std::string name, bool ephemeral, Factory make, Closer close)
      : name_(std::move(name)), ephemeral_(ephemeral), make_(std::move(make)), close_(std::move(close)) {}

  bool isDefault() const { return name_.empty() && !ephemeral_; }
  // The store, made on first use; a failed make leaves none, so the next
  // call tries again.
  Result<std::shared_ptr<Store>> dataStore() {
    if (isDefault()) return std::shared_ptr<Store>();
    if (!store_) {
      ASSIGN_OR_RETURN(store_, make_());
    }
    return store_;
  }
  Result<std::shared_ptr<Store>> attach() {
    ASSIGN_OR_RETURN(auto store, dataStore());
    if (store) ++pages_;
    return store;
  }
  // An ephemeral session closes its store with its last page; a named one
  // keeps it.
  void detach() {
    if (isDefault() || pages_ == 0) return;
    if (--pages_ == 0 && ephemeral_ && store_) {
      auto store = std::move(store_);
      store_.reset();
      if (close_) close_(*store);
    }
  }
  int pages() const { return pages_; }
  const std::string& name() const { return name_; }

 private:
  const std::string name_;
  const bool ephemeral_;
  Factory make_;
  Closer close_;
  std::shared_ptr<Store> store_;
  int pages_ = 0;
};

}  // namespace vesk::platform

#endif  // FRAMEWORK_INTERNAL_PLATFORM_PAGE_SESSIONS_H_
