// The Linux stand-in engine of web pages: one headless Chromium per program
// serves every page window, each page a target on a flattened DevTools
// session.
//
// THREAD-SAFETY: everything runs on the UI thread except the reader, a thread
// of the browser's own that reads the pipe and posts each message to the UI
// thread through the poster given at start. After Close returns no callback
// runs and no browser process is left.
#ifndef FRAMEWORK_INTERNAL_CDP_BROWSER_H_
#define FRAMEWORK_INTERNAL_CDP_BROWSER_H_

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/base/error.h"
#include "framework/internal/cdp/transport.h"
#include "framework/internal/platform/page_requests.h"
#include "framework/internal/platform/page_rules.h"
#include "framework/internal/platform/page_scripts.h"
#include "framework/internal/platform/window.h"

namespace vesk::cdp {

// Runs a closure on the UI thread, later, in posting order; callable from any
// thread.
using Poster = std::function<void(std::function<void()>)>;

// One request of a page under an application scheme, in application form.
struct SchemeRequest {
  std::string Method, URL;
  platform::HeaderMap Headers;
  std::string Body;
  bool MainFrameDocument = false;
};

// Answers one scheme request: a status line and headers, the body in pieces,
// then Finish. The stand-in buffers the body and hands the browser one
// answer at Finish; a body beyond kMaxBufferedBody fails the request.
class SchemeResponder {
 public:
  virtual ~SchemeResponder() = default;
  virtual void Start(int status, std::vector<std::pair<std::string, std::string>> headers) = 0;
  virtual Status Write(std::string_view bytes) = 0;
  virtual void Finish() = 0;
  // Fails the request as a network error ("Failed", "Aborted", ...).
  virtual void FailRequest(const std::string& reason) = 0;
};

// The body goes to the browser as Base64 in one command, and the browser
// takes no command beyond 100 MiB: a larger answer would never reach the page.
inline constexpr size_t kMaxBufferedBody = size_t{64} << 20;
inline constexpr size_t kMaxRequestBody = size_t{64} << 20;

// Called on the UI thread; may answer at once or keep the responder and
// answer later (on the UI thread).
using SchemeHandler = std::function<void(const SchemeRequest&, std::shared_ptr<SchemeResponder>)>;

class Browser;

// One page: the stand-in's side of a page window.
class PageTarget : public platform::Page {
 public:
  ~PageTarget() override;

  void LoadURL(const std::string& url) override;
  std::string URL() override { return url_; }
  void Reload(bool ignore_cache) override;
  void Eval(const std::string& script) override;
  void SetUserScripts(const std::vector<platform::UserScript>& scripts) override;
  // Runs the document.execCommand |command| as the user would: "paste" as a
  // key press that carries it (the page may not read the clipboard itself),
  // any other with a user gesture (without one the page may not write it).
  void EditCommand(const std::string& command);
  // Types |text| into the focused element.
  void InsertText(const std::string& text);
  // Calls a DevTools method on the page; |cb| gets the result JSON text or
  // "vesk: <method> failed (<message>)".
  void DevTools(const std::string& method, const nlohmann::json& params, platform::DevToolsCalls::Callback cb);
  // The agent pages of this target send: |agent|, or with a suffix |agent|
  // (else the browser's own) and the suffix; nothing to set leaves the
  // browser's.
  void SetUserAgent(const std::string& agent, const std::string& suffix);
  // What the page shows where its document draws no background.
  void SetBackgroundColor(platform::Color c);
  // Takes over |target|, a window a page opened, in place of the blank page
  // being made; |reload| loads it again once this page intercepts its
  // requests (what loaded before that was asked of no handler).
  // False when this page is already set up and cannot change its target.
  bool Adopt(const std::string& target, bool reload);
  // Closes the target; no handler call follows.
  void Close();
  bool ready() const { return queue_.ready(); }
  const std::string& session() const { return session_; }
  const std::string& targetID() const { return target_; }

 private:
  friend class Browser;
  PageTarget(Browser* browser, platform::WindowHandler* handler, std::vector<std::string> schemes,
             SchemeHandler schemes_handler, std::vector<platform::UserScript> scripts);

  // Runs |op| now when the page is ready, queued until it is, dropped after
  // it failed or closed.
  void withPage(std::function<void()> op);
  void becameReady();
  void failed(const Error& e);
  void event(const std::string& method, const nlohmann::json& params);
  void call(const std::string& method, nlohmann::json params,
            std::function<void(Result<nlohmann::json>)> done = {});
  void installScripts();
  void requestPaused(const nlohmann::json& p);
  void authRequired(const nlohmann::json& p);
  void certificateError(const nlohmann::json& p);
  bool isAppScheme(std::string_view s) const;
  std::string appForm(const std::string& web_url) const;

  Browser* browser_;
  // A closed page stays off the browser's list, so its Close does not clear
  // browser_; the page may be freed after the browser.
  std::weak_ptr<bool> browser_alive_;
  platform::WindowHandler* handler_;
  const std::vector<std::string> schemes_;
  SchemeHandler scheme_handler_;
  std::vector<platform::UserScript> scripts_;
  platform::ScriptSet script_set_;
  // Set-up has installed the user scripts: a new list replaces them at once.
  bool scripts_sent_ = false;
  platform::DevToolsCalls calls_;
  std::string target_, session_, main_frame_, url_;
  bool closed_ = false;
  // The next main-frame document request is the program's LoadURL or Reload.
  bool programmatic_ = false;
  platform::PageQueue queue_;
  struct ContextInfo {
    std::string origin, frame;
  };
  std::map<int64_t, ContextInfo> contexts_;
  // The frames below the main one, by id: their downloads are this page's.
  std::set<std::string> frames_;
  // Main-frame document requests in flight, by request id, in application form.
  std::map<std::string, std::string> documents_;
  // Application URLs whose document answer became a scheme download: the
  // browser's own download of the empty answer that may follow is no
  // download of the page's. Forgotten at the next committed document.
  std::multiset<std::string> diverted_;
  std::string title_;
  // The target to attach to instead of the one made for this page.
  std::string adopt_;
  bool reload_adopted_ = false;
  // Shared with posted closures and pending answers, which check it first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class Browser {
 public:
  static Result<std::unique_ptr<Browser>> Start(const LaunchOptions& opts, Poster post);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // A new page of |handler|; its operations queue until it is ready.
  // |store| is a data store from NewStore; empty for the browser's profile.
  std::unique_ptr<PageTarget> NewPage(platform::WindowHandler* handler, std::vector<std::string> schemes,
                                      SchemeHandler scheme_handler, std::vector<platform::UserScript> scripts = {},
                                      std::string store = {});
  // A data store of its own: a browser context, whose cookies and storage no
  // other store sees. |done| gets its id.
  void NewStore(std::function<void(Result<std::string>)> done);
  // Disposes of a store; its pages must be closed first.
  void CloseStore(const std::string& store);
  // The cookies of |store| (empty: the browser's profile).
  void Cookies(const std::string& store, std::function<void(Result<std::vector<platform::Cookie>>)> done);
  // Sends a command; |done| runs on the UI thread with the result or the
  // protocol's error.
  void Call(const std::string& method, nlohmann::json params, const std::string& session,
            std::function<void(Result<nlohmann::json>)> done);
  void Close();
  // How an accepted new window's native window leads to its page, so that
  // the page adopts the opened target; unset, accepted windows load the URL
  // themselves.
  void SetPageOf(std::function<PageTarget*(platform::Window*)> page_of) { page_of_ = std::move(page_of); }
  // The browser's own user agent; empty until the browser has told it.
  const std::string& userAgent() const { return user_agent_; }
  pid_t pid() const { return transport_ ? transport_->pid() : -1; }
  // Closed, or the browser has gone: no page can be made any more.
  bool ended() const { return !transport_ || lost_; }

 private:
  friend class PageTarget;
  Browser() = default;
  void dispatch(nlohmann::json msg);
  void route(nlohmann::json msg);
  void lost(const Error& e);
  void download(const std::string& method, const nlohmann::json& params);
  // Ends the downloads still under way with |e|: nothing of them stays under
  // their chosen names, and their live pages hear of the failure.
  void endDownloads(const Error& e);
  void opened(const nlohmann::json& params);
  void attach(PageTarget* p, std::function<bool()> live);

  struct Download {
    platform::WindowHandler* handler;
    std::weak_ptr<bool> alive;
    // Read only while |alive| holds: a closed page's handler hears nothing.
    const PageTarget* page;
    std::string url, path;
    // The empty file that held the chosen path when the download began (its
    // device and inode), removed again when the download does not arrive.
    std::optional<std::pair<uint64_t, uint64_t>> reservation;
  };
  // Whether the page a download is of still hears of it.
  static bool hears(const Download& d);
  std::string downloads_;
  std::map<std::string, Download> downloading_;
  // Windows pages opened that have no URL yet.
  std::set<std::string> popups_;
  std::unique_ptr<Transport> transport_;
  Poster post_;
  std::thread reader_;
  std::map<int64_t, std::function<void(Result<nlohmann::json>)>> waiting_;
  std::map<std::string, PageTarget*> sessions_;
  std::map<std::string, PageTarget*> targets_;
  std::vector<PageTarget*> pages_;
  bool lost_ = false;
  std::function<PageTarget*(platform::Window*)> page_of_;
  std::string user_agent_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vesk::cdp

#endif  // FRAMEWORK_INTERNAL_CDP_BROWSER_H_
