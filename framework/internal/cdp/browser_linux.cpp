#include "framework/internal/cdp/browser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "framework/base/base64.h"
#include "framework/base/log.h"
#include "framework/base/numbers.h"
#include "framework/base/str_util.h"
#include "framework/base/url.h"
#include "framework/base/redact.h"
#include "framework/base/wall_time.h"
#include "framework/internal/platform/web_cert.h"
#include "framework/internal/schemehost/scheme_urls.h"

namespace vesk::cdp {
namespace {

constexpr const char* kBinding = "__veskPost";
// Pages post with chrome.webview.postMessage, as under WebView2; the binding
// carries the text and names the sending context.
constexpr const char* kBridgeScript =
    "(()=>{const post=globalThis.__veskPost;if(typeof post!==\"function\")return;"
    "globalThis.chrome=globalThis.chrome||{};"
    "globalThis.chrome.webview={postMessage(m){post(typeof m===\"string\"?m:JSON.stringify(m));}};})();";
// The browser tells of a title the document sets only now and then (not of
// one a timer sets once the page has loaded): the top document reports each
// change of its own title through a binding of its own. An empty title
// names nothing to show.
constexpr const char* kTitleBinding = "__veskTitle";
constexpr const char* kTitleScript =
    "(()=>{const tell=globalThis.__veskTitle;if(typeof tell!==\"function\"||window!==window.top)return;"
    "let told;new MutationObserver(()=>{const t=document.title;if(t!==told){told=t;if(t)tell(t);}})"
    ".observe(document,{childList:true,subtree:true,characterData:true});})();";

// The device and inode of the empty regular file at |path|, if that is what
// stands there (links are not followed).
std::optional<std::pair<uint64_t, uint64_t>> EmptyFileAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return std::nullopt;
  return std::pair<uint64_t, uint64_t>(st.st_dev, st.st_ino);
}

// Removes the file that reserved a download's name, or a copy cut short in
// it, which would read as the finished download; a file put there since stays.
void DropReservation(const std::string& path, const std::optional<std::pair<uint64_t, uint64_t>>& reservation) {
  if (!reservation) return;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      std::pair<uint64_t, uint64_t>(st.st_dev, st.st_ino) == *reservation)
    ::unlink(path.c_str());
}

// Copies |from| to |to| on another file system through a new file beside
// |to| that replaces it only once whole: a copy cut short (a full or
// removed drive) leaves what stood at |to|, and nothing of its own. 0 or
// the errno of the failure.
int CopyAcross(const std::string& from, const std::string& to) {
  const std::filesystem::path target(to);
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return errno;
  ::close(fd);
  std::error_code ec;
  std::filesystem::copy_file(from, temp, std::filesystem::copy_options::overwrite_existing, ec);
  int e = ec.value();
  if (e == 0 && ::rename(temp.c_str(), to.c_str()) != 0) e = errno;
  if (e != 0) ::unlink(temp.c_str());
  return e;
}

// The text at |key| of the object |o|; empty when there is none, or another
// kind of value is there.
std::string TextAt(const nlohmann::json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The flag at |key| of the object |o|; false when there is none, or another
// kind of value is there.
bool FlagAt(const nlohmann::json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

Error Destroyed() { return Error(ErrorCode::kClosed, "vesk: window has been destroyed"); }

// The one answer to a scheme request: the body is buffered and handed over
// in one Fetch.fulfillRequest at Finish.
class FetchResponder : public SchemeResponder {
 public:
  FetchResponder(Browser* browser, std::weak_ptr<bool> browser_alive, std::string session, std::string request,
                 std::weak_ptr<bool> alive, std::function<bool()> open,
                 std::function<void(const std::string&)> diverted, platform::WindowHandler* handler,
                 std::string url, bool document)
      : browser_(browser),
        browser_alive_(std::move(browser_alive)),
        session_(std::move(session)),
        request_(std::move(request)),
        alive_(std::move(alive)),
        open_(std::move(open)),
        diverted_(std::move(diverted)),
        handler_(handler),
        url_(std::move(url)),
        document_(document) {}
  ~FetchResponder() override {
    // A handler that dropped its responder without answering would leave the
    // page waiting for ever.
    if (!done_) FailRequest("Failed");
  }

  void Start(int status, std::vector<std::pair<std::string, std::string>> headers) override {
    if (done_) return;
    status_ = status;
    headers_ = std::move(headers);
    platform::HeaderMap map;
    for (const auto& [k, v] : headers_) platform::addHeader(map, k, v);
    // A document answered as an attachment is a download: the page gets an
    // empty answer and the framework fetches the URL itself.
    if (document_ && status < 300 && platform::isDownload(map)) {
      done_ = true;
      send("Fetch.fulfillRequest", {{"requestId", request_}, {"responseCode", 204}, {"body", ""}});
      // A page closed while its handler answered calls no handler any more.
      if (open_()) {
        diverted_(url_);
        handler_->SchemeDownload(url_);
      }
    }
  }
  Status Write(std::string_view bytes) override {
    if (done_) return Fail(Error(ErrorCode::kClosed, "vesk: the webview no longer reads the response"));
    if (body_.size() + bytes.size() > kMaxBufferedBody) {
      FailRequest("Failed");
      return Fail(Error(ErrorCode::kInvalidArgument, "vesk: a custom scheme response is larger than " +
                                                         std::to_string(kMaxBufferedBody >> 20) + " MiB"));
    }
    body_.append(bytes);
    return Ok();
  }
  void Finish() override {
    if (done_) return;
    // The browser refuses an answer whose status has not three digits and
    // leaves the request waiting: the page would never hear.
    if (status_ < 100 || status_ > 999) return FailRequest("Failed");
    done_ = true;
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [k, v] : headers_) headers.push_back({{"name", k}, {"value", v}});
    send("Fetch.fulfillRequest", {{"requestId", request_},
                                  {"responseCode", status_},
                                  {"responseHeaders", std::move(headers)},
                                  {"body", Base64Encode(body_)}});
    std::string().swap(body_);
  }
  void FailRequest(const std::string& reason) override {
    if (done_) return;
    done_ = true;
    std::string().swap(body_);
    send("Fetch.failRequest", {{"requestId", request_}, {"errorReason", reason}});
  }

 private:
  void send(const char* method, nlohmann::json params) {
    auto alive = alive_.lock();
    if (!alive || !*alive) return;
    // The handler may answer after the browser went and was replaced, while
    // the page it asked for still lives.
    auto browser = browser_alive_.lock();
    if (!browser || !*browser) return;
    browser_->Call(method, std::move(params), session_, {});
  }

  Browser* browser_;
  std::weak_ptr<bool> browser_alive_;
  const std::string session_, request_;
  std::weak_ptr<bool> alive_;
  const std::function<bool()> open_;
  // Called on the open page as its answer becomes a scheme download.
  const std::function<void(const std::string&)> diverted_;
  platform::WindowHandler* handler_;
  const std::string url_;
  const bool document_;
  int status_ = 200;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string body_;
  bool done_ = false;
};

}  // namespace

// ---------------------------------------------------------------- Browser

Result<std::unique_ptr<Browser>> Browser::Start(const LaunchOptions& opts, Poster post) {
  ASSIGN_OR_RETURN(auto transport, Transport::Launch(opts));
  std::unique_ptr<Browser> b(new Browser());
  b->transport_ = std::move(transport);
  b->post_ = std::move(post);
  Browser* self = b.get();
  std::weak_ptr<bool> alive = b->alive_;
  Transport* t = b->transport_.get();
  b->reader_ = std::thread([self, alive, t, post = b->post_] {
    for (;;) {
      auto msg = t->Read();
      if (!msg) {
        post([self, alive, err = msg.error()] {
          if (auto a = alive.lock(); a && *a) self->lost(err);
        });
        return;
      }
      post([self, alive, m = std::move(*msg)]() mutable {
        if (auto a = alive.lock(); a && *a) self->dispatch(std::move(m));
      });
    }
  });
  b->Call("Target.setDiscoverTargets", {{"discover", true}}, "", {});
  b->Call("Browser.getVersion", nlohmann::json::object(), "", [self](Result<nlohmann::json> r) {
    if (r && r->contains("userAgent") && (*r)["userAgent"].is_string()) self->user_agent_ = (*r)["userAgent"];
  });
  // Downloads are saved under their guid in a folder of the profile, then
  // moved to the path the window handler chose.
  b->downloads_ = opts.user_data_dir + "/vesk-downloads";
  b->Call("Browser.setDownloadBehavior",
          {{"behavior", "allowAndName"}, {"downloadPath", b->downloads_}, {"eventsEnabled", true}}, "", {});
  return b;
}

Browser::~Browser() { Close(); }

void Browser::Close() {
  if (!transport_) return;
  *alive_ = false;
  for (PageTarget* p : pages_) p->browser_ = nullptr;
  pages_.clear();
  sessions_.clear();
  targets_.clear();
  waiting_.clear();
  transport_->Close();
  if (reader_.joinable()) reader_.join();
  transport_.reset();
  endDownloads(Error(ErrorCode::kClosed, "vesk: the browser has gone"));
}

void Browser::Call(const std::string& method, nlohmann::json params, const std::string& session,
                   std::function<void(Result<nlohmann::json>)> done) {
  auto fail = [&](Error e) {
    if (!done) return;
    post_([alive = std::weak_ptr<bool>(alive_), done = std::move(done), e = std::move(e)] {
      if (auto a = alive.lock(); a && *a) done(Fail(e));
    });
  };
  if (!transport_ || lost_) return fail(Error(ErrorCode::kClosed, "vesk: the browser has gone"));
  auto id = transport_->Send(method, params, session);
  if (!id) return fail(id.error());
  waiting_.emplace(*id, std::move(done));
}

void Browser::dispatch(nlohmann::json msg) {
  // The browser is outside data: a field of another type than the protocol's
  // throws as it is read, and would end the program from the UI thread.
  try {
    route(std::move(msg));
  } catch (const nlohmann::json::exception& e) {
    log::Printf("vesk: a malformed DevTools message is dropped: {}", e.what());
  }
}

void Browser::route(nlohmann::json msg) {
  if (msg.contains("id")) {
    if (!msg["id"].is_number_integer()) return;
    auto it = waiting_.find(msg["id"].get<int64_t>());
    if (it == waiting_.end()) return;
    auto done = std::move(it->second);
    waiting_.erase(it);
    if (!done) return;
    if (msg.contains("error")) {
      const auto& e = msg["error"];
      std::string text = e.is_object() && e.contains("message") && e["message"].is_string()
                             ? e["message"].get<std::string>()
                             : std::string("unknown error");
      return done(Fail(Error(RedactSecrets(text))));
    }
    return done(msg.contains("result") && msg["result"].is_object() ? msg["result"] : nlohmann::json::object());
  }
  if (!msg.contains("method") || !msg["method"].is_string()) return;
  const std::string method = msg["method"];
  const nlohmann::json params = msg.contains("params") && msg["params"].is_object() ? msg["params"] : nlohmann::json::object();
  if (method == "Browser.downloadWillBegin" || method == "Browser.downloadProgress") return download(method, params);
  if (msg.contains("sessionId") && msg["sessionId"].is_string()) {
    auto it = sessions_.find(msg["sessionId"].get<std::string>());
    if (it != sessions_.end()) it->second->event(method, params);
    return;
  }
  const std::string target = params.contains("targetInfo") && params["targetInfo"].is_object()
                                 ? params["targetInfo"].value("targetId", std::string())
                                 : params.value("targetId", std::string());
  if (method == "Target.targetCreated" || (method == "Target.targetInfoChanged" && popups_.contains(target)))
    return opened(params);
  if (method == "Target.targetDestroyed") popups_.erase(target);
  auto it = targets_.find(target);
  if (it == targets_.end()) return;
  PageTarget* page = it->second;
  if (method == "Target.targetInfoChanged") {
    // A change without the target's info says nothing of its title.
    const auto info = params.find("targetInfo");
    if (info == params.end() || !info->is_object()) return;
    page->event("vesk.title", {{"title", info->value("title", std::string())}});
  } else if (method == "Target.targetDestroyed" || method == "Target.detachedFromTarget") {
    page->event("vesk.gone", nlohmann::json::object());
  }
}

void Browser::download(const std::string& method, const nlohmann::json& params) {
  // The id names the download's file in the download folder: only letters,
  // digits and hyphens, as the browser's ids are, can name no other file (".",
  // the folder itself; a NUL, which ends the name early).
  const std::string guid = TextAt(params, "guid");
  const auto plain = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  };
  if (guid.empty()) return;
  if (!std::all_of(guid.begin(), guid.end(), plain)) {
    // No handler is asked for it: left alone, the browser would save it
    // in the profile all the same, for as long as it runs.
    if (method == "Browser.downloadWillBegin") Call("Browser.cancelDownload", {{"guid", guid}}, "", {});
    return;
  }
  if (method == "Browser.downloadWillBegin") {
    // A page target's main frame has the target's id; a frame below it is
    // known to its page.
    const std::string frame = params.value("frameId", std::string());
    PageTarget* page = nullptr;
    if (auto it = targets_.find(frame); it != targets_.end()) page = it->second;
    for (auto it = targets_.begin(); !page && it != targets_.end(); ++it) {
      if (it->second->frames_.contains(frame)) page = it->second;
    }
    if (!page) {
      Call("Browser.cancelDownload", {{"guid", guid}}, "", {});
      return;
    }
    const std::string url = page->appForm(params.value("url", std::string()));
    // A link with a download attribute still makes the browser download the
    // empty answer of a document the framework downloads itself: the page's
    // download is that one, and the handler was asked for it already.
    if (auto d = page->diverted_.find(url); d != page->diverted_.end()) {
      page->diverted_.erase(d);
      Call("Browser.cancelDownload", {{"guid", guid}}, "", {});
      return;
    }
    // The handler may destroy the page, or the browser, while it chooses.
    platform::WindowHandler* handler = page->handler_;
    std::weak_ptr<bool> page_alive = page->alive_;
    std::weak_ptr<bool> alive = alive_;
    const std::string path = handler->DownloadStarted(url, params.value("suggestedFilename", std::string()));
    if (auto a = alive.lock(); !a || !*a) return;
    if (path.empty()) {
      Call("Browser.cancelDownload", {{"guid", guid}}, "", {});
      return;
    }
    downloading_[guid] = {handler, std::move(page_alive), page, url, path, EmptyFileAt(path)};
    return;
  }
  const std::string state = params.value("state", std::string());
  if (state != "completed" && state != "canceled") return;
  const std::string from = downloads_ + "/" + guid;
  auto it = downloading_.find(guid);
  if (it == downloading_.end()) {
    // A download refused while its handler chose may have arrived before the
    // cancelling reached the browser: it stays nowhere.
    ::unlink(from.c_str());
    return;
  }
  Download d = std::move(it->second);
  downloading_.erase(it);
  std::optional<Error> err;
  if (state == "canceled") {
    err = Error(ErrorCode::kCancelled, "vesk: the download was cancelled");
    ::unlink(from.c_str());
  } else if (::rename(from.c_str(), d.path.c_str()) != 0) {
    // The chosen path holds the empty file that reserved its name; the
    // finished download replaces it. A folder on another file system (a
    // removable drive) cannot take it by a rename: it is copied there.
    int e = errno;
    if (e == EXDEV) e = CopyAcross(from, d.path);
    if (e != 0) err = Error::FromErrno(e, "vesk: saving the download");
    ::unlink(from.c_str());
  }
  if (err) DropReservation(d.path, d.reservation);
  if (hears(d)) d.handler->DownloadFinished(d.url, d.path, err);
}

bool Browser::hears(const Download& d) {
  auto a = d.alive.lock();
  return a && *a && !d.page->closed_;
}

void Browser::endDownloads(const Error& e) {
  // The browser that wrote them is gone: no event will end them.
  auto downloads = std::move(downloading_);
  downloading_.clear();
  const std::string folder = downloads_;
  for (auto& [guid, d] : downloads) {
    ::unlink((folder + "/" + guid).c_str());
    DropReservation(d.path, d.reservation);
    // A page's handler may close others, or this browser, as it hears.
    if (hears(d)) d.handler->DownloadFinished(d.url, d.path, e);
  }
}

void Browser::opened(const nlohmann::json& params) {
  if (!params.contains("targetInfo") || !params["targetInfo"].is_object()) return;
  const auto& info = params["targetInfo"];
  const std::string id = info.value("targetId", std::string());
  if (info.value("type", std::string()) != "page" || targets_.contains(id)) return;
  auto opener = targets_.find(info.value("openerId", std::string()));
  if (opener == targets_.end()) {
    // Its opener closed before the window had its URL: no handler will be
    // asked to show it, and it would run unseen for as long as the browser.
    if (popups_.erase(id)) Call("Target.closeTarget", {{"targetId", id}}, "", {});
    return;
  }
  // The new target is announced before its URL: ask once it has one.
  if (info.value("url", std::string()).empty()) {
    popups_.insert(id);
    return;
  }
  popups_.erase(id);
  // A window a page opened lives only when the handler takes it; otherwise
  // it is closed, as WebView2 does for a refused request. An accepted one
  // becomes the page of the window the handler made.
  // The handler hears the application form, as every other address of the
  // page: the web form reads as an ordinary web page.
  platform::NewWindowRequest req;
  req.URL = opener->second->appForm(info.value("url", std::string()));
  req.Disposition = "new-window";
  // The handler may destroy the opener while it makes the new window.
  const std::string app_url = req.URL;
  std::weak_ptr<bool> alive = alive_;
  platform::Window* w = opener->second->handler_->NewWindow(req);
  if (auto a = alive.lock(); !a || !*a) return;
  if (!w) return Call("Target.closeTarget", {{"targetId", id}}, "", {});
  PageTarget* adopter = page_of_ ? page_of_(w) : nullptr;
  // The opened window loaded before this page could intercept it (an
  // application URL then reached nothing, and no navigation rule,
  // authentication or certificate handler was asked): it loads again once
  // the page is set up.
  if (adopter && adopter->Adopt(id, true)) return;
  // Nothing can take the opened target over: the new window loads the URL.
  Call("Target.closeTarget", {{"targetId", id}}, "", {});
  w->LoadURL(app_url);
}

void Browser::lost(const Error& e) {
  if (lost_) return;
  lost_ = true;
  log::Printf("vesk: the browser has gone: {}", RedactSecrets(e.Message()));
  auto waiting = std::move(waiting_);
  waiting_.clear();
  // A handler may close this browser as it hears, or destroy it by opening a
  // window, which starts a new one: Close dropped the answers still awaited
  // and ended the downloads, and nothing of the browser may be touched.
  std::weak_ptr<bool> self = alive_;
  auto closed = [&self] {
    auto a = self.lock();
    return !a || !*a;
  };
  // Every page hears of it, even when a handler destroys other pages.
  std::vector<std::weak_ptr<bool>> alive;
  for (PageTarget* p : pages_) alive.push_back(p->alive_);
  const std::vector<PageTarget*> pages = pages_;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (auto a = alive[i].lock(); a && *a) pages[i]->event("vesk.lost", nlohmann::json::object());
  }
  for (auto& [id, done] : waiting) {
    if (closed()) return;
    if (done) done(Fail(Error(ErrorCode::kClosed, "vesk: the browser has gone")));
  }
  if (closed()) return;
  endDownloads(Error(ErrorCode::kClosed, "vesk: the browser has gone"));
}

void Browser::NewStore(std::function<void(Result<std::string>)> done) {
  Call("Target.createBrowserContext", {{"disposeOnDetach", true}}, "", [this, done = std::move(done)](Result<nlohmann::json> r) {
    if (!r) return done(Fail(r.error()));
    // An id of another kind is no store: reading it must not throw, or the
    // answer is dropped and the caller waits for ever.
    const std::string id = TextAt(*r, "browserContextId");
    if (id.empty()) return done(Fail(Error("vesk: the browser made no data store")));
    // Download behaviour is per context.
    Call("Browser.setDownloadBehavior",
         {{"behavior", "allowAndName"}, {"downloadPath", downloads_}, {"eventsEnabled", true}, {"browserContextId", id}},
         "", {});
    done(id);
  });
}

void Browser::CloseStore(const std::string& store) {
  if (!store.empty()) Call("Target.disposeBrowserContext", {{"browserContextId", store}}, "", {});
}

void Browser::Cookies(const std::string& store, std::function<void(Result<std::vector<platform::Cookie>>)> done) {
  nlohmann::json params = nlohmann::json::object();
  if (!store.empty()) params["browserContextId"] = store;
  Call("Storage.getCookies", std::move(params), "", [done = std::move(done)](Result<nlohmann::json> r) {
    if (!r) return done(Fail(r.error()));
    std::vector<platform::Cookie> out;
    if (r->contains("cookies") && (*r)["cookies"].is_array()) {
      for (const auto& c : (*r)["cookies"]) {
        if (!c.is_object()) continue;
        // A field of another kind than the protocol's reads as empty: the
        // request is answered all the same.
        platform::Cookie k;
        k.Name = TextAt(c, "name");
        k.Value = TextAt(c, "value");
        k.Domain = TextAt(c, "domain");
        k.Path = TextAt(c, "path");
        k.Secure = FlagAt(c, "secure");
        k.HTTPOnly = FlagAt(c, "httpOnly");
        k.SameSite = TextAt(c, "sameSite");
        // Session cookies carry -1; the record leaves those at the epoch.
        const double expires = c.contains("expires") && c["expires"].is_number() ? c["expires"].get<double>() : -1;
        if (expires > 0 && expires < 1e11) k.Expires = vesk::ClampedUnixTime(expires);
        out.push_back(std::move(k));
      }
    }
    done(std::move(out));
  });
}

std::unique_ptr<PageTarget> Browser::NewPage(platform::WindowHandler* handler, std::vector<std::string> schemes,
                                             SchemeHandler scheme_handler, std::vector<platform::UserScript> scripts,
                                             std::string store) {
  std::unique_ptr<PageTarget> page(
      new PageTarget(this, handler, std::move(schemes), std::move(scheme_handler), std::move(scripts)));
  pages_.push_back(page.get());
  PageTarget* p = page.get();
  std::weak_ptr<bool> alive = p->alive_;
  auto live = [alive] {
    auto a = alive.lock();
    return a && *a;
  };
  nlohmann::json create = {{"url", "about:blank"}};
  if (!store.empty()) create["browserContextId"] = store;
  Call("Target.createTarget", std::move(create), "", [this, p, live](Result<nlohmann::json> r) {
    // Read without throwing: a dropped answer would leave the page waiting.
    std::string made = r ? TextAt(*r, "targetId") : std::string();
    if (!live()) {
      // Destroyed while its target was being made: the target would stay,
      // with its renderer, for as long as the browser runs.
      if (!made.empty()) Call("Target.closeTarget", {{"targetId", made}}, "", {});
      return;
    }
    if (!r) return p->failed(r.error());
    if (p->closed_) {
      // Closed while its target was being made: the target goes too.
      if (!made.empty()) Call("Target.closeTarget", {{"targetId", made}}, "", {});
      return;
    }
    if (!p->adopt_.empty()) {
      // The page became a window another page opened: the blank one goes.
      if (!made.empty()) Call("Target.closeTarget", {{"targetId", made}}, "", {});
      made = p->adopt_;
    }
    if (made.empty()) return p->failed(Error("vesk: the browser made no page target"));
    p->target_ = made;
    targets_[p->target_] = p;
    attach(p, live);
  });
  return page;
}

void Browser::attach(PageTarget* p, std::function<bool()> live) {
  Call("Target.attachToTarget", {{"targetId", p->target_}, {"flatten", true}}, "",
       [this, p, live](Result<nlohmann::json> a) {
         if (!live() || p->closed_) return;
         if (!a) return p->failed(a.error());
         p->session_ = TextAt(*a, "sessionId");
         // Without its session the page's commands would go to the browser
         // itself, whose request interception would hold every page's loads.
         if (p->session_.empty()) return p->failed(Error("vesk: the browser attached the page to no session"));
         sessions_[p->session_] = p;
         // Every request is paused, not only documents and the application's
         // schemes: the browser raises authentication challenges only for
         // requests it pauses, and any request of the page may meet one.
         nlohmann::json patterns = nlohmann::json::array();
         patterns.push_back({{"urlPattern", "*"}});
         for (const char* m : {"Page.enable", "Runtime.enable", "Network.enable", "Inspector.enable"})
           p->call(m, nlohmann::json::object());
         p->call("Runtime.addBinding", {{"name", kBinding}});
         p->call("Page.addScriptToEvaluateOnNewDocument", {{"source", kBridgeScript}});
         p->call("Runtime.addBinding", {{"name", kTitleBinding}});
         p->call("Page.addScriptToEvaluateOnNewDocument", {{"source", kTitleScript}});
         p->call("Fetch.enable", {{"patterns", patterns}, {"handleAuthRequests", true}});
         p->call("Security.enable", nlohmann::json::object());
         p->call("Security.setOverrideCertificateErrors", {{"override", true}});
         p->installScripts();
         p->call("Page.getFrameTree", nlohmann::json::object(), [p, live](Result<nlohmann::json> t) {
           if (!live()) return;
           if (!t) return p->failed(t.error());
           const auto& tree = (*t)["frameTree"];
           if (tree.is_object() && tree.contains("frame") && tree["frame"].is_object())
             p->main_frame_ = TextAt(tree["frame"], "id");
           if (p->reload_adopted_) {
             p->reload_adopted_ = false;
             p->call("Page.reload", nlohmann::json::object());
           }
           p->becameReady();
         });
       });
}

// ---------------------------------------------------------------- PageTarget

PageTarget::PageTarget(Browser* browser, platform::WindowHandler* handler, std::vector<std::string> schemes,
                       SchemeHandler scheme_handler, std::vector<platform::UserScript> scripts)
    : browser_(browser),
      browser_alive_(browser->alive_),
      handler_(handler),
      schemes_(std::move(schemes)),
      scheme_handler_(std::move(scheme_handler)),
      scripts_(std::move(scripts)) {}

PageTarget::~PageTarget() {
  Close();
  *alive_ = false;
  // A target made or attached after Close registered this page again; no
  // event may find it once it is freed.
  if (auto b = browser_alive_.lock(); browser_ && b && *b) {
    std::erase_if(browser_->sessions_, [this](const auto& e) { return e.second == this; });
    std::erase_if(browser_->targets_, [this](const auto& e) { return e.second == this; });
  }
}

void PageTarget::Close() {
  if (closed_) return;
  closed_ = true;
  queue_.close();
  if (browser_) {
    // A window taken over while this page's own target was still being made
    // is this page's already: it would stay open, with its renderer.
    const std::string& target = target_.empty() ? adopt_ : target_;
    if (!target.empty()) browser_->Call("Target.closeTarget", {{"targetId", target}}, "", {});
    browser_->sessions_.erase(session_);
    browser_->targets_.erase(target_);
    std::erase(browser_->pages_, this);
  }
  // Last: a failed call's callback may destroy this page.
  calls_.FailAll(Destroyed());
}

bool PageTarget::isAppScheme(std::string_view s) const {
  return std::find(schemes_.begin(), schemes_.end(), s) != schemes_.end();
}

std::string PageTarget::appForm(const std::string& web_url) const {
  return schemehost::AppURLOf(web_url, "http", [this](std::string_view s) { return isAppScheme(s); });
}

void PageTarget::withPage(std::function<void()> op) { queue_.withWebViewOr(std::move(op)); }

void PageTarget::becameReady() {
  if (closed_) return;
  queue_.becomeReady();
}

void PageTarget::failed(const Error& e) {
  if (closed_) return;
  if (queue_.webViewFailed(e)) calls_.FailAll(e);
}

void PageTarget::call(const std::string& method, nlohmann::json params,
                      std::function<void(Result<nlohmann::json>)> done) {
  if (!browser_) {
    if (done) done(Fail(Error(ErrorCode::kClosed, "vesk: the browser has gone")));
    return;
  }
  browser_->Call(method, std::move(params), session_, std::move(done));
}

void PageTarget::LoadURL(const std::string& url) {
  withPage([this, url] {
    const std::string web = schemehost::WebURLOf(url, "http", [this](std::string_view s) { return isAppScheme(s); });
    script_set_.Navigate([this, web] {
      programmatic_ = true;
      call("Page.navigate", {{"url", web}});
    });
  });
}

void PageTarget::SetUserAgent(const std::string& agent, const std::string& suffix) {
  withPage([this, agent, suffix] {
    const std::string ua =
        platform::userAgent(agent, suffix, [this] { return browser_ ? browser_->userAgent() : std::string(); });
    if (!ua.empty()) call("Emulation.setUserAgentOverride", {{"userAgent", ua}});
  });
}

void PageTarget::SetBackgroundColor(platform::Color c) {
  withPage([this, c] {
    call("Emulation.setDefaultBackgroundColorOverride",
         {{"color", {{"r", c.R}, {"g", c.G}, {"b", c.B}, {"a", c.A / 255.0}}}});
  });
}

bool PageTarget::Adopt(const std::string& target, bool reload) {
  if (closed_ || !target_.empty() || !adopt_.empty()) return false;
  adopt_ = target;
  reload_adopted_ = reload;
  return true;
}

void PageTarget::Reload(bool ignore_cache) {
  withPage([this, ignore_cache] {
    script_set_.Navigate([this, ignore_cache] {
      programmatic_ = true;
      call("Page.reload", {{"ignoreCache", ignore_cache}});
    });
  });
}

void PageTarget::Eval(const std::string& script) {
  withPage([this, script] { call("Runtime.evaluate", {{"expression", script}}); });
}

void PageTarget::EditCommand(const std::string& command) {
  withPage([this, command] {
    if (command != "paste") {
      call("Runtime.evaluate",
           {{"expression", "document.execCommand(" + nlohmann::json(command).dump() + ")"}, {"userGesture", true}});
      return;
    }
    std::weak_ptr<bool> alive = alive_;
    call("Input.dispatchKeyEvent",
         {{"type", "rawKeyDown"}, {"key", "Unidentified"}, {"commands", nlohmann::json::array({"paste"})}},
         [this, alive](Result<nlohmann::json> r) {
           if (auto a = alive.lock(); !a || !*a || !r) return;
           // The key that was pressed is let go again, or the page sees it held.
           withPage([this] { call("Input.dispatchKeyEvent", {{"type", "keyUp"}, {"key", "Unidentified"}}); });
         });
  });
}

void PageTarget::InsertText(const std::string& text) {
  withPage([this, text] { call("Input.insertText", {{"text", text}}); });
}

void PageTarget::DevTools(const std::string& method, const nlohmann::json& params,
                          platform::DevToolsCalls::Callback cb) {
  if (closed_ || queue_.failure()) {
    if (cb) cb("", Destroyed());
    return;
  }
  const int64_t n = calls_.Add(std::move(cb));
  withPage([this, method, params, n] {
    std::weak_ptr<bool> alive = alive_;
    call(method, params, [this, alive, method, n](Result<nlohmann::json> r) {
      if (auto a = alive.lock(); !a || !*a) return;
      if (r) {
        calls_.Complete(n, r->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), std::nullopt);
      } else {
        calls_.Complete(n, "", platform::devToolsFailure(method, r.error().Message()));
      }
    });
  });
}

void PageTarget::SetUserScripts(const std::vector<platform::UserScript>& scripts) {
  if (closed_) return;
  scripts_ = scripts;
  // Before the page is set up, set-up installs the stored list. Set-up
  // installs before the page is ready: a list given after that is sent now.
  if (!scripts_sent_) return;
  installScripts();
}

void PageTarget::installScripts() {
  scripts_sent_ = true;
  auto replaced = script_set_.Replace();
  const int64_t gen = replaced.second;
  const std::vector<std::string> old = std::move(replaced.first);
  for (const auto& id : old) call("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", id}});
  std::weak_ptr<bool> alive = alive_;
  for (const auto& s : platform::assembleUserScripts(scripts_, "", schemes_)) {
    script_set_.Sending();
    call("Page.addScriptToEvaluateOnNewDocument", {{"source", platform::wrapUserScript(s)}},
         [this, alive, gen](Result<nlohmann::json> r) {
           if (auto a = alive.lock(); !a || !*a || closed_) return;
           if (r && (*r).contains("identifier") && (*r)["identifier"].is_string()) {
             std::string id = (*r)["identifier"];
             if (!script_set_.Installed(gen, id)) call("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", id}});
           }
           // Sent after the removal, so the next document never sees the replaced script.
           for (auto& nav : script_set_.Answered()) {
             if (auto a = alive.lock(); !a || !*a || closed_) return;
             nav();
           }
         });
  }
}

void PageTarget::requestPaused(const nlohmann::json& p) {
  const std::string id = TextAt(p, "requestId");
  if (id.empty()) return;
  // The request waits for its answer: one that cannot be read is failed
  // rather than left waiting, or let through to an address not known.
  const auto rq_at = p.find("request");
  if (rq_at == p.end() || !rq_at->is_object() || !rq_at->contains("url") || !(*rq_at)["url"].is_string()) {
    call("Fetch.failRequest", {{"requestId", id}, {"errorReason", "Failed"}});
    return;
  }
  const nlohmann::json& rq = *rq_at;
  const std::string url = rq["url"].get<std::string>();
  const bool document = TextAt(p, "resourceType") == "Document";
  const bool main = document && (main_frame_.empty() || TextAt(p, "frameId") == main_frame_);
  const std::string app = appForm(url);
  std::weak_ptr<bool> alive = alive_;
  // The handler may destroy the page, or the browser, while it decides.
  auto gone = [&] {
    auto a = alive.lock();
    return !a || !*a || closed_ || !browser_;
  };
  if (main) {
    platform::Navigation nav;
    nav.URL = app;
    nav.IsMainFrame = true;
    // The program's own load is not the page's to be asked about; whatever
    // follows it (a redirect, the page's next navigation) is.
    nav.Unasked = programmatic_;
    programmatic_ = false;
    if (!handler_->WillNavigate(nav)) {
      if (gone()) return;
      // A refused navigation is cancelled silently: the failed load the
      // browser reports of it (as it does of a refused certificate) is no
      // load that failed.
      documents_.erase(TextAt(p, "networkId"));
      call("Fetch.failRequest", {{"requestId", id}, {"errorReason", "Aborted"}});
      return;
    }
    if (gone()) return;
    handler_->NavigationStarted(app);
    if (gone()) return;
  }
  if (app == url) {
    call("Fetch.continueRequest", {{"requestId", id}});
    return;
  }
  auto open = [this, alive] {
    auto a = alive.lock();
    return a && *a && !closed_;
  };
  auto diverted = [this](const std::string& url) { diverted_.insert(url); };
  auto responder = std::make_shared<FetchResponder>(browser_, browser_->alive_, session_, id, alive_, std::move(open),
                                                    std::move(diverted), handler_, app, document);
  SchemeRequest req;
  req.Method = rq.contains("method") && rq["method"].is_string() ? rq["method"].get<std::string>() : "GET";
  req.URL = app;
  req.MainFrameDocument = main;
  if (rq.contains("headers") && rq["headers"].is_object()) {
    for (const auto& [k, v] : rq["headers"].items()) {
      if (v.is_string()) platform::addHeader(req.Headers, k, v.get<std::string>());
    }
  }
  if (rq.contains("postDataEntries") && rq["postDataEntries"].is_array()) {
    for (const auto& e : rq["postDataEntries"]) {
      if (!e.is_object() || !e.contains("bytes") || !e["bytes"].is_string()) continue;
      auto bytes = Base64Decode(e["bytes"].get<std::string>());
      if (bytes) req.Body += *bytes;
      if (req.Body.size() > kMaxRequestBody) break;
    }
  }
  if (req.Body.size() > kMaxRequestBody) {
    responder->Start(413, {{"Content-Type", "text/plain; charset=utf-8"}});
    (void)responder->Write("request body too large");
    responder->Finish();
    return;
  }
  if (!scheme_handler_) {
    responder->Start(404, {});
    responder->Finish();
    return;
  }
  scheme_handler_(req, std::move(responder));
}

void PageTarget::authRequired(const nlohmann::json& p) {
  const std::string id = TextAt(p, "requestId");
  if (id.empty()) return;
  const auto ch_at = p.find("authChallenge");
  const nlohmann::json ch = ch_at != p.end() && ch_at->is_object() ? *ch_at : nlohmann::json::object();
  // A challenge from no host that can be read is refused unasked: the
  // handler's credentials are for the host it is told of, and the request
  // waits for an answer.
  auto origin = Url::Parse(TextAt(ch, "origin"));
  const bool asked = origin && !origin->Hostname().empty();
  platform::AuthResponse r;
  if (asked) {
    platform::AuthRequest req;
    req.Scheme = AsciiLower(TextAt(ch, "scheme"));
    req.Realm = TextAt(ch, "realm");
    req.IsProxy = TextAt(ch, "source") == "Proxy";
    req.Host = origin->Hostname();
    int64_t port = 0;
    const std::string text = origin->Port();
    if (auto n = ParseDigits<int64_t>(text); !text.empty() && n && *n > 0 && *n < 65536) {
      port = *n;
    } else {
      port = origin->scheme == "https" ? 443 : 80;
    }
    req.Port = port;
    std::weak_ptr<bool> alive = alive_;
    r = handler_->AuthRequested(req);
    if (auto a = alive.lock(); !a || !*a || closed_) return;
  }
  nlohmann::json answer;
  if (!asked || r.Default || (r.Username.empty() && r.Password.empty())) {
    // The page receives the server's refusal. The browser's own handling
    // would be a login prompt, which a headless browser never shows: the
    // request would wait for good.
    answer = {{"response", "CancelAuth"}};
  } else {
    answer = {{"response", "ProvideCredentials"}, {"username", r.Username}, {"password", r.Password}};
  }
  call("Fetch.continueWithAuth", {{"requestId", id}, {"authChallengeResponse", std::move(answer)}});
}

void PageTarget::certificateError(const nlohmann::json& p) {
  if (!p.contains("eventId") || !p["eventId"].is_number_integer()) return;
  const int64_t event_id = p["eventId"].get<int64_t>();
  if (!handler_->HandlesCertificateErrors()) {
    call("Security.handleCertificateError", {{"eventId", event_id}, {"action", "cancel"}});
    return;
  }
  // An address that cannot be read names no host whose certificate the
  // handler could trust: it is refused unasked.
  const std::string url = TextAt(p, "requestURL");
  auto u = Url::Parse(url);
  if (!u || u->Hostname().empty()) {
    call("Security.handleCertificateError", {{"eventId", event_id}, {"action", "cancel"}});
    return;
  }
  platform::CertificateError err;
  err.URL = appForm(url);
  // In the words the handler hears on Windows, not the browser's error name.
  err.Error = platform::certificateErrorText(platform::certificateErrorStatus(TextAt(p, "errorType")));
  err.Host = u->Hostname();
  // Network.getCertificate does not answer while the error waits for its
  // decision, so the stand-in hands the handler no DER.
  std::weak_ptr<bool> alive = alive_;
  const bool accept = handler_->CertificateError(err);
  if (auto a = alive.lock(); !a || !*a || closed_) return;
  call("Security.handleCertificateError", {{"eventId", event_id}, {"action", accept ? "continue" : "cancel"}});
}

void PageTarget::event(const std::string& method, const nlohmann::json& params) {
  if (closed_) return;
  if (method == "Fetch.requestPaused") return requestPaused(params);
  if (method == "Fetch.authRequired") return authRequired(params);
  if (method == "Security.certificateError") return certificateError(params);
  if (method == "Runtime.executionContextCreated") {
    if (!params.contains("context") || !params["context"].is_object()) return;
    const auto& c = params["context"];
    ContextInfo info;
    info.origin = c.value("origin", std::string());
    if (c.contains("auxData") && c["auxData"].is_object()) info.frame = c["auxData"].value("frameId", std::string());
    if (c.contains("id") && c["id"].is_number_integer()) contexts_[c["id"].get<int64_t>()] = info;
    return;
  }
  if (method == "Runtime.executionContextDestroyed") {
    if (params.contains("executionContextId") && params["executionContextId"].is_number_integer())
      contexts_.erase(params["executionContextId"].get<int64_t>());
    return;
  }
  if (method == "Runtime.executionContextsCleared") return contexts_.clear();
  if (method == "Runtime.bindingCalled") {
    const std::string name = TextAt(params, "name");
    if (name != kBinding && name != kTitleBinding) return;
    if (!params.contains("executionContextId") || !params["executionContextId"].is_number_integer()) return;
    auto it = contexts_.find(params["executionContextId"].get<int64_t>());
    // A message from a context that was never announced has no known sender.
    if (it == contexts_.end()) return;
    if (name == kTitleBinding) {
      // A frame's title is its own, not the page's.
      if (main_frame_.empty() || it->second.frame != main_frame_) return;
      return event("vesk.title", {{"title", TextAt(params, "payload")}});
    }
    platform::PageMessage msg;
    msg.Text = params.value("payload", std::string());
    msg.Origin = schemehost::AppOrigin(it->second.origin, [this](std::string_view s) { return isAppScheme(s); });
    msg.FrameID = it->second.frame;
    msg.MainFrame = !main_frame_.empty() && it->second.frame == main_frame_;
    return handler_->MessageFrom(msg);
  }
  if (method == "Page.frameAttached") {
    if (params.contains("frameId") && params["frameId"].is_string()) frames_.insert(params["frameId"].get<std::string>());
    return;
  }
  if (method == "Page.frameDetached") {
    // A frame swapped into a process of its own lives on under its id.
    if (params.value("reason", std::string()) != "swap") frames_.erase(params.value("frameId", std::string()));
    return;
  }
  if (method == "Page.frameNavigated") {
    if (!params.contains("frame") || !params["frame"].is_object()) return;
    const auto& f = params["frame"];
    if (f.contains("parentId")) return;
    main_frame_ = f.value("id", main_frame_);
    url_ = appForm(f.value("url", std::string()));
    diverted_.clear();
    // A load that asked the network for nothing (a data: address) ends here.
    programmatic_ = false;
    return handler_->NavigationCommitted(url_);
  }
  if (method == "Page.navigatedWithinDocument") {
    // The history or a fragment moved the page: its address is new, its
    // document is not.
    if (!main_frame_.empty() && TextAt(params, "frameId") == main_frame_ && params.contains("url") &&
        params["url"].is_string())
      url_ = appForm(params["url"].get<std::string>());
    return;
  }
  if (method == "Page.loadEventFired" || method == "Page.domContentEventFired") {
    // Target.targetInfoChanged does not follow a title the document sets
    // while it loads: ask once the document is parsed and once loaded.
    std::weak_ptr<bool> alive = alive_;
    if (browser_) {
      browser_->Call("Target.getTargetInfo", {{"targetId", target_}}, "", [this, alive](Result<nlohmann::json> r) {
        if (auto a = alive.lock(); !a || !*a || !r || !(*r).contains("targetInfo")) return;
        event("vesk.title", {{"title", (*r)["targetInfo"].value("title", std::string())}});
      });
    }
    if (method == "Page.loadEventFired") handler_->LoadFinished();
    return;
  }
  if (method == "Network.requestWillBeSent") {
    if (params.value("type", std::string()) == "Document" && params.value("frameId", std::string()) == main_frame_ &&
        params.contains("request") && params["request"].is_object())
      documents_[params.value("requestId", std::string())] = appForm(params["request"].value("url", std::string()));
    return;
  }
  if (method == "Network.loadingFinished") return (void)documents_.erase(params.value("requestId", std::string()));
  if (method == "Network.loadingFailed") {
    auto it = documents_.find(params.value("requestId", std::string()));
    if (it == documents_.end()) return;
    const std::string url = it->second;
    documents_.erase(it);
    return handler_->LoadFailed(url, 0, TextAt(params, "errorText"));
  }
  if (method == "Inspector.targetCrashed") return handler_->RenderProcessGone("crashed");
  if (method == "vesk.title") {
    const std::string title = params.value("title", std::string());
    if (title == title_) return;
    title_ = title;
    return handler_->TitleChanged(title);
  }
  if (method == "vesk.gone") {
    // The page closed itself (window.close) or its target went away.
    closed_ = true;
    queue_.close();
    if (browser_) {
      browser_->sessions_.erase(session_);
      browser_->targets_.erase(target_);
      std::erase(browser_->pages_, this);
    }
    // A failed call's callback may destroy this page; its handler then hears
    // nothing more.
    std::weak_ptr<bool> alive = alive_;
    calls_.FailAll(Destroyed());
    if (auto a = alive.lock(); !a || !*a) return;
    return handler_->ClosedByPage();
  }
  if (method == "vesk.lost") {
    std::weak_ptr<bool> alive = alive_;
    handler_->RenderProcessGone("browser exited");
    if (auto a = alive.lock(); a && *a) failed(Error(ErrorCode::kClosed, "vesk: the browser has gone"));
  }
}

}  // namespace vesk::cdp
