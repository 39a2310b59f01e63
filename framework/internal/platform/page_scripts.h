// The page script rules both engines share: the wrapping of a user script,
// the window-open script of a window with application schemes, the
// generations of an installed script set, and the DevTools call registry.
//
// THREAD-SAFETY: UI thread only, like the pages that use them.
#ifndef FRAMEWORK_INTERNAL_PLATFORM_PAGE_SCRIPTS_H_
#define FRAMEWORK_INTERNAL_PLATFORM_PAGE_SCRIPTS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/platform/window.h"

namespace vesk::platform {

// The source as installed: run after parsing for AtDocumentEnd (or at once
// when the document is parsed already), and in the top frame only unless
// AllFrames.
std::string wrapUserScript(const UserScript& script);

// Makes window.open rewrite application URLs of |schemes| to their web form,
// so the new-window request arrives as http://host.scheme.localhost/...
std::string openScript(const std::vector<std::string>& schemes);

// The window's set in install order: its own scripts, the title-bar script
// when there is one, and the window-open script when it has schemes.
std::vector<UserScript> assembleUserScripts(const std::vector<UserScript>& own, const std::string& title_bar_script,
                                            const std::vector<std::string>& schemes);

// The identifiers of the installed script set. Each replacement starts a new
// generation; an identifier that arrives for an older one must be removed
// again at once, so a replaced set never stays installed.
class ScriptSet {
 public:
  // Starts a replacement: answers the identifiers to remove now and the new
  // generation to send the installs under.
  std::pair<std::vector<std::string>, int64_t> Replace();
  int64_t generation() const { return gen_; }
  // An install of generation |gen| finished with |id|: true when it is kept,
  // false when the caller must remove it again.
  bool Installed(int64_t gen, std::string id);
  const std::vector<std::string>& ids() const { return ids_; }

  // Installs in flight. A navigation started while one is out would let the
  // new document run a replaced script whose identifier has not come back
  // yet, so navigations wait until every install has answered.
  void Sending() { ++pending_; }
  // An install answered (installed, refused or failed): the navigations held
  // for it, in order, once no install is out.
  std::vector<std::function<void()>> Answered();
  // Runs |nav| now when no install is out, else holds it for Answered.
  void Navigate(std::function<void()> nav);

 private:
  int64_t gen_ = 0;
  std::vector<std::string> ids_;
  int pending_ = 0;
  std::vector<std::function<void()>> held_;
};

// DevTools calls waiting for their results, numbered from 1; a call without a
// callback gets number 0 and is not kept.
class DevToolsCalls {
 public:
  using Callback = std::function<void(const std::string& result, std::optional<Error> err)>;

  int64_t Add(Callback cb);
  // Runs and forgets the callback of |number|; false when there is none.
  bool Complete(int64_t number, const std::string& result, std::optional<Error> err);
  // Fails every waiting call with |err|, in call order (the window closed).
  void FailAll(const Error& err);
  size_t size() const { return calls_.size(); }

 private:
  int64_t next_ = 0;
  std::map<int64_t, Callback> calls_;
};

// "vesk: <method> failed (HRESULT 0x80004005)" and its stand-in twin.
Error devToolsFailure(const std::string& method, std::string_view detail);

}  // namespace vesk::platform

#endif  // FRAMEWORK_INTERNAL_PLATFORM_PAGE_SCRIPTS_H_
