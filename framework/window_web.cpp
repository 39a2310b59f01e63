// The root side of web pages: downloads, permissions, authentication and
// certificates as the window's handlers answer them, embedded web views with
// their placement, the sessions that share a data store, and the start of a
// page from a saved state.
#include <sys/stat.h>

#include <cstdio>
#include <map>

#include "framework/base/files.h"
#include "framework/base/log.h"
#include "framework/base/paths.h"
#include "framework/internal/platform/downloads.h"
#include "framework/main_loop.h"
#include "framework/services.h"
#include "framework/window.h"

namespace vesk {
namespace {

std::mutex g_factory_mu;
dataStoreFactory g_factory;  // Guarded by g_factory_mu.

// The session each page window attached (UI thread only).
std::map<Window*, std::shared_ptr<Session>>& SessionTable() {
  // Allocated once and never freed, so no destructor runs over the sessions at exit. The keys are
  // bare pointers, so forgetSession must run before a window dies.
  static auto* table = new std::map<Window*, std::shared_ptr<Session>>;
  return *table;
}

// Removes the empty file uniquePath made for a download that goes elsewhere.
void DropReservation(const std::string& path) {
  // lstat looks at a link itself and does not follow it. Only an empty regular file is removed;
  // one that already holds a byte, a link or a directory stays.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) std::remove(path.c_str());
}

}  // namespace

// A session copies the factory when its store is made, not when the session is created, so a
// replacement reaches stores made later and leaves existing ones alone.
void setDataStoreFactory(dataStoreFactory make) {
  std::lock_guard lock(g_factory_mu);
  g_factory = std::move(make);
}

// store_ is built from name_ and ephemeral_ and so depends on both being initialised before it.
// Its callback also captures this, which ties it to the address of the session.
Session::Session(std::string name, bool ephemeral)
    : name_(std::move(name)),
      ephemeral_(ephemeral),
      store_(name_, ephemeral_,
             [this]() -> Result<std::shared_ptr<platform::DataStore>> {
               dataStoreFactory make;
               {
                 // The lock covers the copy only. The factory runs without it and may itself call
                 // setDataStoreFactory without deadlock.
                 std::lock_guard lock(g_factory_mu);
                 make = g_factory;
               }
               if (!make) return Fail(platform::UnsupportedError());
               ASSIGN_OR_RETURN(auto store, make(*this));
               // A null store becomes an error, so a successful result from a session always has a
               // store behind it.
               if (!store) return Failf("vesk: the data-store factory made no store");
               return store;
             },
             [](platform::DataStore& s) { s.Close(); }) {}

// Each call makes a separate Session, even for a name used before. Windows share a store by
// holding the same Session.
std::shared_ptr<Session> Session::Named(std::string name) {
  return std::shared_ptr<Session>(new Session(std::move(name), false));
}
std::shared_ptr<Session> Session::Ephemeral() { return std::shared_ptr<Session>(new Session("", true)); }

// The local shared pointer is dropped on return, so the result is valid only as long as something
// else, such as store_, keeps the store.
Result<platform::DataStore*> Session::dataStore() {
  ASSIGN_OR_RETURN(auto store, store_.dataStore());
  return store.get();
}

// A successful attach is owed one detach, which attachSession and forgetSession pair up through
// the table.
Result<platform::DataStore*> Session::attach() {
  ASSIGN_OR_RETURN(auto store, store_.attach());
  return store.get();
}

void Session::detach() { store_.detach(); }

namespace internal {

Result<platform::DataStore*> attachSession(Window* w, const std::shared_ptr<Session>& s) {
  // No session is not an error: the null store is passed on and nothing enters the table, so a
  // later forgetSession finds nothing to detach.
  if (!s) return static_cast<platform::DataStore*>(nullptr);
  // Returns before the table is touched on failure, so an attach that failed is never detached.
  ASSIGN_OR_RETURN(platform::DataStore * store, s->attach());
  SessionTable()[w] = s;
  return store;
}

void forgetSession(Window* w) {
  auto& table = SessionTable();
  auto it = table.find(w);
  // Makes a second call, or one for a window without a session, do nothing.
  if (it == table.end()) return;
  // Taken out of the table first, because the entry may hold the last reference and the session
  // must live through detach.
  std::shared_ptr<Session> s = std::move(it->second);
  table.erase(it);
  s->detach();
}

}  // namespace internal

// The handlers are guarded by mu_. The methods that ask them copy the handler under the lock and
// call the copy after releasing it, so a handler may replace itself or block without holding up
// the window.
void Window::setAuthHandler(AuthHandler h) {
  std::lock_guard lock(mu_);
  auth_handler_ = std::move(h);
}
void Window::setClientCertHandler(ClientCertHandler h) {
  std::lock_guard lock(mu_);
  client_cert_handler_ = std::move(h);
}
void Window::setCertificateHandler(CertificateHandler h) {
  std::lock_guard lock(mu_);
  certificate_handler_ = std::move(h);
}
void Window::setPermissionHandler(PermissionHandler h) {
  std::lock_guard lock(mu_);
  permission_handler_ = std::move(h);
}

// Returns the path to save to, or an empty string for a download that is prevented. A path is
// first reserved in the downloads folder by an empty file; if that fails, Path starts out empty
// and a listener can still supply one.
std::string Window::downloadStarted(const std::string& url, const std::string& suggested) {
  // An untrusted page cannot download unless a listener is there to decide.
  if (untrusted_ && onWillDownload.len() == 0) return "";
  DownloadEvent e;
  e.URL = url;
  e.SuggestedName = platform::localFileName(platform::downloadName(suggested));
  std::string reserved;
  if (auto dir = App.Path("downloads"); dir) {
    if (Status made = files::MakeDirs(*dir); made) {
      auto path = platform::uniquePath(JoinPath(*dir, e.SuggestedName));
      if (path) {
        reserved = e.Path = *path;
      } else {
        log::Printf("vesk: download {}: {}", e.SuggestedName, path.error().Message());
      }
    }
  }
  // A listener may destroy the window; its reservations are still kept here.
  auto self = shared_from_this();
  onWillDownload.fire(&e);
  // The reservation is given up when the listener prevents the download or picks another path.
  // Otherwise it is remembered, so that downloadFinished can tidy up after a failure.
  if (!reserved.empty() && (e.Prevented() || e.Path != reserved)) DropReservation(reserved);
  if (e.Prevented()) return "";
  if (!reserved.empty() && e.Path == reserved) reserved_downloads_.insert(reserved);
  return e.Path;
}

// The erase comes first in its condition, so the path is forgotten after success as well. A path
// the listener chose itself was never recorded, so its file is left alone even on an error.
void Window::downloadFinished(const std::string& url, const std::string& path, std::optional<Error> err) {
  // An engine saves over the reservation only when the download completes; a
  // failed or cancelled one would leave it, empty, under the download's name.
  if (reserved_downloads_.erase(path) != 0 && err) DropReservation(path);
  onDownloadDone.fire(Download{url, path, std::move(err)});
}

bool Window::permissionRequested(const std::vector<std::string>& kinds, const std::string& origin) {
  PermissionHandler h;
  {
    std::lock_guard lock(mu_);
    h = permission_handler_;
  }
  // Without a handler the origin decides: a trusted one is granted what it asks for, the rest are
  // denied.
  if (!h) return isTrusted(origin);
  return h(kinds, origin);
}

platform::AuthResponse Window::authRequested(const platform::AuthRequest& req) {
  AuthHandler h;
  {
    std::lock_guard lock(mu_);
    h = auth_handler_;
  }
  if (!h) return {true, "", ""};
  AuthCredentials c = h(req.Host, req.Port, req.Realm, req.Scheme, req.IsProxy);
  return {false, std::move(c.Username), std::move(c.Password)};
}

// The handler can be replaced after this answer, so clientCertificateRequested checks again for
// itself.
bool Window::handlesClientCertificates() {
  std::lock_guard lock(mu_);
  return static_cast<bool>(client_cert_handler_);
}

platform::ClientCertificateResponse Window::clientCertificateRequested(const platform::ClientCertificateRequest& req) {
  ClientCertHandler h;
  {
    std::lock_guard lock(mu_);
    h = client_cert_handler_;
  }
  platform::ClientCertificateResponse out;
  if (!h) {
    out.Default = true;
    return out;
  }
  std::vector<ClientCertificate> offered;
  offered.reserve(req.Certificates.size());
  // The handler gets its own list of copies. Its choice is matched back by the DER bytes alone,
  // and the record returned is the one from the request.
  for (const auto& c : req.Certificates) offered.push_back({c.DER, c.Subject, c.Issuer, c.ValidFrom, c.ValidTo});
  auto [chosen, flag] = h(req.Host, req.Port, req.IsProxy, offered);
  out.Cancel = flag;
  if (chosen.Certificate.empty()) return out;
  // Only a certificate that was offered can be presented: anything else
  // cancels the request rather than letting the engine pick one.
  for (const auto& c : req.Certificates) {
    if (c.DER == chosen.Certificate) {
      out.Certificate = c;
      break;
    }
  }
  return out;
}

bool Window::handlesCertificateErrors() {
  std::lock_guard lock(mu_);
  return static_cast<bool>(certificate_handler_);
}

bool Window::certificateError(const platform::CertificateError& err) {
  CertificateHandler h;
  {
    std::lock_guard lock(mu_);
    h = certificate_handler_;
  }
  if (!h) return false;
  return h(err.URL, err.Host, err.Error, err.Certificate);
}

// Tries the saved state, then the URL saved with it, then the given url. A state from another
// backend with URL A therefore loads A even when url is B.
Status Window::loadPage(const std::optional<std::string>& state, const std::string& url) {
  std::string target = url;
  if (state) {
    platform::SessionState saved = platform::decodeSessionState(*state);
    // The order matters: RestoreSessionState runs last, only for a state written by this backend
    // and only when there is a native window to take it.
    if (saved.ok && saved.Backend == backend().Name() && !saved.State.empty() && native_ &&
        native_->RestoreSessionState(saved.State)) {
      return Ok();
    }
    if (saved.ok && !saved.URL.empty()) target = saved.URL;
  }
  // Nothing to load is a success and leaves the page as it is.
  if (target.empty()) return Ok();
  return Page().LoadURL(target);
}

void WebView::Focus() {
  if (!w_) return;
  onMain([this] {
    // Checked on the main thread because the view may have been destroyed while the handle was
    // still held.
    if (w_->view_) w_->view_->web->Focus();
  });
}

Status WebView::Close() {
  // Closing twice does no harm, since destroyWebView returns at once when the view is gone.
  if (w_) onMain([this] { w_->destroyWebView(); });
  return Ok();
}

Result<WebView> Window::newWebView(const WindowOptions& opts) {
  platform::Surface* surface = native_ && conn_ ? native_->Surface() : nullptr;
  if (!surface) return Failf("vesk: the window shows a web page, not native content");
  // A web view is a Window too, with view_ in use and host_ pointing at the window that shows it,
  // so it takes the same sessions and handlers as a page. host_ is a bare pointer that
  // destroyWebView clears.
  std::shared_ptr<Window> v(new Window);
  v->id_ = internal::nextWindowID();
  v->secret_ = randomToken();
  v->host_ = this;
  v->trusted_origins_ = opts.Page.TrustedOrigins;
  v->untrusted_ = opts.Page.Untrusted;
  v->preload_ = opts.Page.PreloadScript;
  v->preload_all_frames_ = opts.Page.PreloadAllFrames;
  bindTitleBarControls();
  v->resetPage();
  ASSIGN_OR_RETURN(platform::DataStore * store, internal::attachSession(v.get(), opts.Page.Session));
  platform::WindowOptions n = internal::platformOptions(opts);
  n.DataStore = store;
  v->user_scripts_ = v->pageScripts();
  n.UserScripts = v->user_scripts_;
  auto made = surface->NewWebView(n, v->makeHandler());
  if (!made) {
    // The session was attached above, so a failure from here on has to detach it again.
    internal::forgetSession(v.get());
    return Fail(made.error());
  }
  v->view_ = std::make_unique<webViewNative>();
  v->view_->web = *made;
  {
    std::lock_guard lock(internal::windowListMutex());
    web_views_.push_back(v);
  }
  if (!opts.URL.empty()) {
    if (auto target = resolveURL(opts.URL)) (*made)->LoadURL(*target);
  }
  return WebView(v);
}

// Returns a copy made under the list lock, so the caller can read it while placeWebViews changes
// the original.
std::optional<Window::webViewNative> Window::webViewPlace() {
  std::lock_guard lock(internal::windowListMutex());
  if (!view_) return std::nullopt;
  return *view_;
}

void Window::placeWebViews(const std::vector<platform::WebViewPlacement>& placements) {
  {
    std::lock_guard lock(internal::windowListMutex());
    for (const auto& v : web_views_) {
      if (!v->view_) continue;
      webViewNative& n = *v->view_;
      // Hidden until a placement names it, so a view missing from the list ends up not shown.
      n.shown = false;
      for (const auto& p : placements) {
        if (p.WebView != n.web) continue;
        n.frame = p.Frame;
        n.shown = true;
        platform::ViewScale s = platform::webViewScale(p);
        n.scaleX = s.X;
        n.scaleY = s.Y;
      }
    }
  }
  // The lock is released by now; the surface is called without it.
  if (conn_ && native_) {
    if (platform::Surface* s = native_->Surface()) s->PlaceWebViews(placements);
  }
}

void Window::destroyWebView() {
  // view_ is cleared before anything is called out to, so a nested or repeated call stops here.
  if (!view_) return;
  // The host's list may hold the last reference, and erasing it below would otherwise free this
  // object in mid-method.
  auto self = shared_from_this();
  platform::WebView* web = view_->web;
  {
    std::lock_guard lock(internal::windowListMutex());
    view_.reset();
  }
  web->Close();
  destroyed_ = true;
  internal::forgetSession(this);
  if (host_) {
    std::lock_guard lock(internal::windowListMutex());
    std::erase(host_->web_views_, self);
    host_ = nullptr;
  }
  std::function<void()> cancel;
  {
    std::lock_guard lock(mu_);
    // Moved out under the lock and run after it, so the callback may take mu_ itself.
    cancel = std::move(page_cancel_);
    page_cancel_ = nullptr;
  }
  if (cancel) cancel();
  // Comes last, when the view is already out of its host's list and its session is detached.
  onClosed.fire();
}

void Window::destroyWebViews() {
  std::vector<std::shared_ptr<Window>> views;
  {
    std::lock_guard lock(internal::windowListMutex());
    // Works on a copy because destroyWebView takes the same lock and erases from web_views_, which
    // would deadlock or break the loop.
    views = web_views_;
  }
  for (const auto& v : views) v->destroyWebView();
}

}  // namespace vesk
