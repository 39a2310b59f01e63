// Cookie requests of the data stores: each is served by a ready page of its
// store when one is open, else by the store's hidden cookie view, made on
// demand and closed by a later check once nothing needs it.
#include <algorithm>
#include <map>

#include "framework/base/log.h"
#include "framework/internal/windows/app_messages.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/cookie_view.h"
#include "framework/internal/windows/data_store_win.h"
#include "framework/internal/windows/page_com_win.h"
#include "framework/internal/windows/page_win.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/webview2_ifaces_win.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

namespace {

// All stores share this one timer on the app window. Setting it again under the same id restarts
// the wait instead of adding a second timer.
constexpr UINT_PTR kCookieTimer = 4;
constexpr UINT kCookieTimerMs = 5000;
// A cookie list from the runtime is read only this far.
constexpr UINT32 kMostCookies = 100000;

// Holds a reference to each store until dropStores removes it, so a store whose caller let go
// still lives while its view or requests need it. The vector is never destroyed, so it has no
// teardown at exit.
std::vector<std::shared_ptr<dataStore>>& stores() {
  static auto* s = new std::vector<std::shared_ptr<dataStore>>;
  return *s;
}

cookieStore& defaultCookies() {
  static auto* s = new cookieStore;
  return *s;
}

// Keeps the store behind |s| alive while a caller's callback runs: the
// callback may close it, and the store may then be dropped.
std::shared_ptr<dataStore> holdStore(const cookieStore& s) {
  // The default cookies belong to no entry here, so they give null. That is enough, since they are
  // never dropped.
  for (const auto& d : stores()) {
    if (d.get() == s.data) return d;
  }
  return nullptr;
}

// Compares the address of the cookie state, not the store pointer, so a window without a DataStore
// matches the default cookies.
bool servesStore(window* w, cookieStore& s) {
  return w != nullptr && !w->closed && !w->surf && w->pages && w->pages->ready() && w->webview != nullptr &&
         &cookiesOf(dynamic_cast<dataStore*>(w->opts.DataStore)) == &s;
}

// Ends a request exactly once: the flag is set before anything else, so a late completion or a
// nested call returns at once. The request leaves the list before the callback runs, and |self|
// then keeps |r| valid to the end of the function, as |keep| does for the store.
void finish(cookieRequest& r, std::vector<platform::Cookie> cookies, std::optional<Error> err) {
  if (r.finished) return;
  r.finished = true;
  cookieStore& s = *r.s;
  const auto keep = holdStore(s);
  std::shared_ptr<cookieRequest> self;
  for (auto it = s.requests.begin(); it != s.requests.end(); ++it) {
    if (it->get() == &r) {
      self = std::move(*it);
      s.requests.erase(it);
      break;
    }
  }
  releaseAndClear(r.manager);
  r.webview = nullptr;
  // Moved out first, so the callback and whatever it captured are no longer held by the request
  // while it runs.
  auto done = std::move(r.done);
  r.done = nullptr;
  if (done) done(std::move(cookies), std::move(err));
  // Pages held behind this request start once every earlier one finished.
  for (void* held : s.book.finish(r.n)) static_cast<window*>(held)->becomeReady();
  // Posted, not done directly, because the caller may still be inside a call on this very view.
  if (Backend* b = Backend::current()) requestCookieViewCheck(*b, s);
}

// Runs |run| with the store's cookie manager, or finishes |r| with the error.
void serve(cookieRequest& r, void* webview, const std::function<void(cookieRequest&)>& run) {
  // The manager obtained here belongs to the request until finish releases it. The webview pointer
  // is only borrowed from the page or the hidden view, which is why finish clears it without a
  // release.
  void* wv2 = queryInterface(webview, toGUID(wv2::kWebView2));
  if (wv2 == nullptr) return finish(r, {}, hresultError("reaching the cookies", E_NOINTERFACE));
  void* manager = nullptr;
  const HRESULT hr = hresultOf(comCall(wv2, wv2::webview::kGetCookieManager, {word(&manager)}));
  release(wv2);
  if (FAILED(hr) || manager == nullptr) return finish(r, {}, hresultError("reaching the cookies", FAILED(hr) ? hr : E_POINTER));
  r.webview = webview;
  r.manager = manager;
  run(r);
}

void cookieViewReady(cookieStore& s, std::optional<Error> err) {
  // The list is emptied before the callbacks run, so one that queues a new wait does not disturb
  // this loop.
  auto waiting = std::exchange(s.waiting, {});
  for (auto& w : waiting) w(err);
}

// Makes the store's hidden view, then runs |ready|.
void withCookieView(Backend& b, cookieStore& s, std::function<void(std::optional<Error>)> ready) {
  if (s.webview != nullptr) return ready(std::nullopt);
  s.waiting.push_back(std::move(ready));
  // Requests arriving while the view is being made only join the queue; one creation answers all
  // of them, with success or with the same error.
  if (s.creating) return;
  s.creating = true;
  cookieStore* sp = &s;
  Backend* bp = &b;
  // The raw pointers stay valid until the creation ends: storeDroppable refuses a store that is
  // creating a view or has open requests. Every failure path must clear |creating| and run
  // cookieViewReady, or the waiting requests would never finish and the store would never be
  // dropped.
  auto make = [sp, bp] {
    cookieStore& st = *sp;
    void* env = webEnvironment();
    if (env == nullptr) {
      st.creating = false;
      return cookieViewReady(st, webEnvironmentError().value_or(Error("vesk: the WebView2 environment was not created")));
    }
    dataStore* store = st.data;
    // The default store needs no named profile, so it also works with a runtime that lacks them.
    if (store != nullptr && !hasProfiles(env)) {
      st.creating = false;
      return cookieViewReady(
          st, Error(ErrorCode::kUnsupported, "vesk: sessions need a newer WebView2 Runtime (profiles, 1.0.1185 or newer)"));
    }
    const HRESULT hr = withHandler(
        toGUID(wv2::kControllerCompleted),
        [sp](uintptr_t result, uintptr_t ctl) {
          cookieStore& c = *sp;
          // Cleared before the waiters run, so that a request started from one of them can begin a
          // new creation after a failure.
          c.creating = false;
          void* controller = reinterpret_cast<void*>(ctl);
          const HRESULT r = hresultOf(result);
          void* wv = nullptr;
          if (SUCCEEDED(r) && controller != nullptr) comCall(controller, wv2::controller::kGetCoreWebView2, {word(&wv)});
          if (wv == nullptr) {
            if (controller != nullptr) comCall(controller, wv2::controller::kClose);
            return cookieViewReady(c, hresultError("creating the cookie view", FAILED(r) ? r : E_NOINTERFACE));
          }
          // The controller argument is only lent for the duration of the callback, so keeping it
          // takes a reference. The webview came from a getter that already added one.
          addRef(controller);
          c.controller = controller;
          c.webview = wv;
          putBool(controller, wv2::controller::kPutIsVisible, false);
          cookieViewReady(c, std::nullopt);
        },
        [&](handler* hd) { return createController(env, store, bp->appHwnd(), hd); });
    if (FAILED(hr)) {
      st.creating = false;
      cookieViewReady(st, hresultError("creating the cookie view", hr));
    }
  };
  webStart start{b.name(), b.languages, false, false};
  // An error here means |make| is not going to report the outcome, so the waiters are answered
  // now.
  if (auto st = whenEnvironment(b, start, make); !st) {
    s.creating = false;
    cookieViewReady(s, st.error());
  }
}

// Starts a request: numbered, entered, then served by a page or the hidden view.
void startRequest(Backend& b, dataStore* store, bool writes, std::function<void(cookieRequest&)> run,
                  cookiesDone done) {
  // Refused before a number is taken, so the request neither holds back pages nor delays dropping
  // the store.
  if (store != nullptr && store->closed()) {
    if (done) done({}, Error(ErrorCode::kClosed, "vesk: the data store is closed"));
    return;
  }
  cookieStore& s = cookiesOf(store);
  auto r = std::make_shared<cookieRequest>();
  r->s = &s;
  // Numbered and listed before it is served, because serve may finish the request before
  // returning, and finish looks it up in both places.
  r->n = s.book.start();
  r->done = std::move(done);
  s.requests.push_back(r);
  // A write may not be on disk yet: the hidden view waits for it to settle.
  if (writes) s.lossless = false;
  if (window* w = pageWebView(b, s)) {
    // Recorded so that failCookieRequests can end this request if the page goes away. Requests
    // served by the hidden view leave it unset.
    r->w = w;
    return serve(*r, w->webview, run);
  }
  withCookieView(b, s, [r, run](std::optional<Error> err) {
    // The request may have ended while the view was being made. The captured pointer keeps it
    // readable even though finish took it off the list.
    if (r->finished) return;
    if (err) return finish(*r, {}, std::move(err));
    serve(*r, r->s->webview, run);
  });
}

// Reads what it can: an unreadable list gives no cookies, and an entry that cannot be fetched is
// skipped. The list itself stays the caller's, while each entry is released here.
std::vector<platform::Cookie> readCookies(void* list) {
  std::vector<platform::Cookie> out;
  UINT32 count = 0;
  if (list == nullptr || FAILED(hresultOf(comCall(list, wv2::cookies::kListCount, {word(&count)})))) return out;
  count = std::min(count, kMostCookies);
  for (UINT32 i = 0; i < count; ++i) {
    void* c = nullptr;
    if (FAILED(hresultOf(comCall(list, wv2::cookies::kListValueAt, {i, word(&c)}))) || c == nullptr) continue;
    // These starting values stand if the getter fails: -1 makes a session cookie and 1 means Lax.
    double expires = -1;
    comCall(c, wv2::cookies::kExpires, {word(&expires)});
    int32_t same = 1;
    comCall(c, wv2::cookies::kSameSite, {word(&same)});
    out.push_back(cookieOf(getString(c, wv2::cookies::kName).value_or(""), getString(c, wv2::cookies::kValue).value_or(""),
                           getString(c, wv2::cookies::kDomain).value_or(""), getString(c, wv2::cookies::kPath).value_or(""),
                           expires, getBool(c, wv2::cookies::kIsSecure).value_or(false),
                           getBool(c, wv2::cookies::kIsHttpOnly).value_or(false), same));
    release(c);
  }
  return out;
}

void closeCookieViewOf(Backend& b, cookieStore& s) {
  // The flag is the permission for one check, set by requestCookieViewCheck. Clearing it before
  // deciding lets later events ask again, and a message arriving after the check was already made
  // does nothing.
  if (!s.closing) return;
  s.closing = false;
  const cookieViewState st{
      .hasView = s.controller != nullptr,
      .unfinished = !s.requests.empty(),
      .pageServes = pageWebView(b, s) != nullptr,
      .storeOpen = s.data == nullptr || !s.data->closed(),
      .checked = s.checked,
      .next = s.book.next(),
      .lossless = s.lossless,
  };
  switch (cookieViewCheck(st)) {
    case cookieViewStep::kNothing:
    case cookieViewStep::kKeep:
      return;
    case cookieViewStep::kRetryLater:
      SetTimerFn()(b.appHwnd(), kCookieTimer, kCookieTimerMs, nullptr);
      return;
    case cookieViewStep::kClose:
      // Closing comes before the references are given up, since it needs the controller. The null
      // controller left behind is what dropStores takes as "no view".
      comCall(s.controller, wv2::controller::kClose);
      releaseAndClear(s.webview);
      releaseAndClear(s.controller);
      return;
  }
}

}  // namespace

// ---- stores ----

dataStore::~dataStore() = default;

// Requests already started still run to their end; only new ones are refused. The store is marked
// closed before the check is requested, so the check no longer treats it as open. dropStores comes
// last because it may release the last reference to this object.
void dataStore::Close() {
  if (closed_) return;
  closed_ = true;
  if (proxied_ && proxiedStores().close) proxiedStores().close(*this);
  if (Backend* b = Backend::current()) requestCookieViewCheck(*b, cookies_);
  dropStores();
}

std::shared_ptr<platform::DataStore> newDataStore(std::string profile, bool in_private) {
  auto s = std::make_shared<dataStore>(std::move(profile), in_private);
  stores().push_back(s);
  return s;
}

const std::vector<std::shared_ptr<dataStore>>& liveStores() { return stores(); }

cookieStore& cookiesOf(dataStore* store) { return store != nullptr ? store->cookies() : defaultCookies(); }

void dropStores() {
  std::erase_if(stores(), [](const std::shared_ptr<dataStore>& d) {
    cookieStore& c = d->cookies();
    return storeDroppable(d->closed(), c.controller != nullptr, c.creating, !c.requests.empty());
  });
}

// ---- operations ----

void getCookies(Backend& b, dataStore* store, const std::string& url, cookiesDone done) {
  startRequest(
      b, store, false,
      [url](cookieRequest& r) {
        const std::u16string u = u16(url);
        cookieRequest* rp = &r;
        // The completion arrives after this function has returned, so the handler needs an owning
        // pointer. It is looked up in the list because |run| receives only a reference.
        auto keep = std::shared_ptr<cookieRequest>();
        for (const auto& q : r.s->requests) {
          if (q.get() == rp) keep = q;
        }
        const HRESULT hr = withHandler(
            toGUID(wv2::kGetCookiesCompleted),
            [keep](uintptr_t result, uintptr_t list) {
              // failCookieRequests may have ended the request in the meantime; the result is then
              // ignored.
              if (!keep || keep->finished) return;
              const HRESULT h = hresultOf(result);
              if (FAILED(h)) return finish(*keep, {}, hresultError("reading the cookies", h));
              finish(*keep, readCookies(reinterpret_cast<void*>(list)), std::nullopt);
            },
            [&](handler* hd) { return hresultOf(comCall(r.manager, wv2::cookies::kGetCookies, {word(u.c_str()), word(hd)})); });
        if (FAILED(hr)) finish(r, {}, hresultError("reading the cookies", hr));
      },
      std::move(done));
}

void setCookie(Backend& b, dataStore* store, const platform::Cookie& c, cookiesDone done) {
  startRequest(
      b, store, true,
      [c](cookieRequest& r) {
        const std::u16string name = u16(c.Name), value = u16(c.Value), domain = u16(c.Domain), path = u16(c.Path);
        void* cookie = nullptr;
        HRESULT hr = hresultOf(comCall(r.manager, wv2::cookies::kCreateCookie,
                                       {word(name.c_str()), word(value.c_str()), word(domain.c_str()), word(path.c_str()),
                                        word(&cookie)}));
        // A success without an object is turned into an error, so the setters below have a cookie
        // to work on.
        if (SUCCEEDED(hr) && cookie == nullptr) hr = E_POINTER;
        if (SUCCEEDED(hr)) {
          // A double travels in a vector register.
          wv2::callAs(cookie, wv2::cookies::kPutExpires, expiresValue(c));
          putBool(cookie, wv2::cookies::kPutIsHttpOnly, c.HTTPOnly);
          putBool(cookie, wv2::cookies::kPutIsSecure, c.Secure);
          comCall(cookie, wv2::cookies::kPutSameSite, {static_cast<uintptr_t>(sameSiteValue(c.SameSite))});
          hr = hresultOf(comCall(r.manager, wv2::cookies::kAddOrUpdateCookie, {word(cookie)}));
        }
        if (cookie != nullptr) release(cookie);
        // The call has no completion to wait for, so the request finishes as soon as the runtime
        // accepts the cookie. That is why startRequest marks writes as not yet settled.
        finish(r, {}, FAILED(hr) ? std::optional<Error>(hresultError("setting a cookie", hr)) : std::nullopt);
      },
      std::move(done));
}

void deleteCookie(Backend& b, dataStore* store, const platform::CookieKey& key, cookiesDone done) {
  startRequest(
      b, store, true,
      [key](cookieRequest& r) {
        const std::u16string name = u16(key.Name), domain = u16(key.Domain), path = u16(key.Path);
        const HRESULT hr = hresultOf(comCall(r.manager, wv2::cookies::kDeleteCookiesWithDomainAndPath,
                                             {word(name.c_str()), word(domain.c_str()), word(path.c_str())}));
        finish(r, {}, FAILED(hr) ? std::optional<Error>(hresultError("deleting a cookie", hr)) : std::nullopt);
      },
      std::move(done));
}

void clearCookies(Backend& b, dataStore* store, cookiesDone done) {
  startRequest(
      b, store, true,
      [](cookieRequest& r) {
        const HRESULT hr = hresultOf(comCall(r.manager, wv2::cookies::kDeleteAllCookies));
        finish(r, {}, FAILED(hr) ? std::optional<Error>(hresultError("clearing the cookies", hr)) : std::nullopt);
      },
      std::move(done));
}

void failCookieRequests(window* w, const Error& err) {
  cookieStore& s = cookiesOf(dynamic_cast<dataStore*>(w->opts.DataStore));
  // Copied because finish removes entries from the original list. The finished test in the loop is
  // needed too, since one request's callback may end another.
  const auto open = s.requests;
  for (const auto& r : open) {
    if (!r->finished && r->w == w) finish(*r, {}, err);
  }
}

// Offers one candidate per top-level window, preferring the window itself to the web views inside
// it. cookiePage then chooses among the handles; 0 means no page can serve and the hidden view is
// needed.
window* pageWebView(Backend& b, cookieStore& s) {
  std::vector<uintptr_t> handles;
  std::map<uintptr_t, window*> found;
  for (const auto& [hwnd, top] : b.windows) {
    window* pick = servesStore(top, s) ? top : nullptr;
    for (size_t i = 0; pick == nullptr && i < top->webViews.size(); ++i) {
      if (servesStore(top->webViews[i], s)) pick = top->webViews[i];
    }
    if (pick == nullptr) continue;
    handles.push_back(reinterpret_cast<uintptr_t>(hwnd));
    found[reinterpret_cast<uintptr_t>(hwnd)] = pick;
  }
  const uintptr_t best = cookiePage(handles);
  return best != 0 ? found[best] : nullptr;
}

void requestCookieViewCheck(Backend& b, cookieStore& s) {
  // At most one check is pending per store, so a burst of finished requests posts a single
  // message.
  if (s.controller == nullptr || s.closing || b.appHwnd() == nullptr) return;
  s.closing = true;
  postMessage(b.appHwnd(), kMsgCloseCookieView, 0, 0);
}

void closeCookieViewNow(Backend& b) {
  closeCookieViewOf(b, defaultCookies());
  // A copy keeps the stores alive and the loop valid if closing a view changes the list. Stores
  // are dropped afterwards, because one only qualifies once its controller is gone.
  const auto list = stores();
  for (const auto& d : list) closeCookieViewOf(b, d->cookies());
  dropStores();
}

void cookieViewTimer(Backend& b) {
  // SetTimer repeats until killed, and a single check is wanted. closeCookieViewOf sets it again
  // if some store still has to wait.
  KillTimerFn()(b.appHwnd(), kCookieTimer);
  // What the operations wrote has had its time to settle.
  auto settle = [&b](cookieStore& s) {
    // A store with open requests is not marked as settled; its last finish asks for a check again.
    // For an idle one, checked 2 and next 5 become 5 and 5, so an open store that kept retrying
    // can now close its view.
    if (s.requests.empty()) {
      s.checked = s.book.next();
      s.lossless = true;
    }
    // Sets the flag that closeCookieViewNow needs below; without it the check would skip this
    // store.
    requestCookieViewCheck(b, s);
  };
  settle(defaultCookies());
  for (const auto& d : stores()) settle(d->cookies());
  closeCookieViewNow(b);
}

}  // namespace vesk::windows
