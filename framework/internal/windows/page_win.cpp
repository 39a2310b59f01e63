// Page windows on WebView2: the process's environment, the controller of each
// window made without native content, its set-up and event handlers, the
// queue of page operations and the page state that follows the window.
#include "framework/internal/windows/page_win.h"

#include <utility>

#include <fmt/format.h>

#include "framework/base/log.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/data_store_win.h"
#include "framework/internal/windows/page_com_win.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/surface_win.h"
#include "framework/internal/windows/webview2_ifaces_win.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

namespace {

// The timer id that creationFailed uses for its retry. SetTimer with the same window and id
// replaces a pending timer, so one window has at most one retry waiting.
constexpr UINT_PTR kCreateTimer = 2;
// The runtime's answer when the window cannot take a controller now or ever.
constexpr HRESULT kInvalidState = static_cast<HRESULT>(0x8007139F);

// The one record of the process's WebView2 environment. It goes from untouched to starting to
// done, and done also covers failure: then env stays null, err is set and no later page tries
// again. Waiters collect only until done.
struct environmentState {
  void* env = nullptr;
  std::optional<Error> err;
  bool starting = false, done = false;
  std::vector<std::function<void()>> waiters;
  environmentMaker make;
  pageURLs urls;
  // The browser's arguments are fixed by the first page: later pages that ask
  // for more are told once each.
  bool unthrottled = false, autoplay = false, warnedThrottle = false, warnedAutoplay = false;
};

// Compares what a later page asks for with what the browser was started with. If the first page
// left throttling on, the second page that wants it off logs one line and the third logs nothing,
// because the warned flag is already set.
void warnLateArguments(environmentState& e, const webStart& start) {
  if (start.noBackgroundThrottling && !e.unthrottled && !e.warnedThrottle) {
    e.warnedThrottle = true;
    log::Print(
        "vesk: ThrottlingOff of a page shown after the first one: WebView2's browser already runs without the "
        "arguments that keep hidden pages running; give the option to the first window or web view that shows a page");
  }
  if (start.autoplay && !e.autoplay && !e.warnedAutoplay) {
    e.warnedAutoplay = true;
    log::Print(
        "vesk: AutoplayAllow of a page shown after the first one: WebView2's browser already runs without the "
        "argument that lets pages play sound without a user gesture; give the option to the first window or web view "
        "that shows a page");
  }
}

// A function-local static is built on the first call, so code that runs early cannot meet it
// unmade. Its fields carry no lock of their own.
environmentState& envs() {
  static environmentState s;
  return s;
}

// Ends the start and wakes the waiting pages. The result and done are stored before a waiter runs,
// because waiters read them through webEnvironment and webEnvironmentError.
void finishEnvironment(void* env, bool args_applied, std::optional<Error> err) {
  auto& e = envs();
  e.starting = false;
  e.done = true;
  if (env != nullptr) {
    e.env = env;
  } else {
    // A null env must come with an error: createWebView takes null without one to mean that the
    // environment is still being made, and would return without failing the page.
    e.err = err ? *err : Error("vesk: the WebView2 environment was not created");
  }
  // Pages asking for the arguments later are told they do not hold: the
  // browser may have been made again without them.
  if (env == nullptr || !args_applied) e.unthrottled = e.autoplay = false;
  // The list is moved out first, so the loop walks a vector that a waiter cannot change by
  // touching the shared record.
  auto waiters = std::exchange(e.waiters, {});
  for (auto& w : waiters) w();
}

}  // namespace

// Has to run before the first page is started. A page that finds no maker ends the environment as
// unsupported, and since done then stays set, a maker given later is not used.
void setEnvironmentMaker(environmentMaker make, pageURLs urls) {
  envs().make = std::move(make);
  envs().urls = std::move(urls);
}

// Gives the address in the form WebView2 is told to load. Without an installed mapping the URL
// passes through unchanged.
std::string webURL(std::string_view url, const std::vector<std::string>& schemes) {
  return envs().urls.web ? envs().urls.web(url, schemes) : std::string(url);
}

// The way back from webURL, used on addresses WebView2 reports before the program sees them. It
// too passes the URL through when no mapping is installed.
std::string appURL(std::string_view url, const std::vector<std::string>& schemes) {
  return envs().urls.app ? envs().urls.app(url, schemes) : std::string(url);
}

// Runs the waiter once the outcome is known, good or bad, so the waiter must check
// webEnvironmentError itself. When the outcome is already known it runs inside this call. The
// returned error covers only a maker that could not start; the waiter is then dropped without
// running.
Status whenEnvironment(Backend& b, const webStart& start, std::function<void()> waiter) {
  (void)b;
  auto& e = envs();
  if (e.done) {
    warnLateArguments(e, start);
    waiter();
    return {};
  }
  // Queued before the maker is called, so a maker that answers at once still finds this waiter in
  // the list.
  e.waiters.push_back(std::move(waiter));
  if (e.starting) {
    warnLateArguments(e, start);
    return {};
  }
  if (!e.make) {
    // A program built without the runtime still opens its windows; their
    // pages fail with this.
    finishEnvironment(nullptr, false, Error(ErrorCode::kUnsupported, "vesk: this program has no WebView2 Runtime"));
    return {};
  }
  e.starting = true;
  // Recorded before the maker runs: its callback may clear both flags when the arguments did not
  // apply, and setting them afterwards would undo that.
  e.unthrottled = start.noBackgroundThrottling;
  e.autoplay = start.autoplay;
  auto st = e.make(start, [](void* env, bool args_applied, std::optional<Error> err) {
    finishEnvironment(env, args_applied, std::move(err));
  });
  if (!st) {
    // The window that asked fails to be made. Nothing was started, so the
    // next page starts again: the runtime may have been installed meanwhile.
    e.waiters.pop_back();
    e.starting = false;
    return st;
  }
  return {};
}

// The pointer is lent: the record keeps its reference, so callers must not release it. It is null
// both before the environment is done and after it failed.
void* webEnvironment() { return envs().env; }
const std::optional<Error>& webEnvironmentError() { return envs().err; }

// Also forgets the maker and the URL mappings, so a test has to call setEnvironmentMaker again.
// Waiters still queued are dropped without running.
void resetEnvironmentForTesting() {
  auto& e = envs();
  // Must come before the assignment below, which would overwrite the pointer and lose the
  // reference it holds.
  releaseAndClear(e.env);
  e = environmentState{};
}

// Prefers the profile's colour scheme, which needs the WebView13 interface. If that is missing, or
// a step of it fails, the scheme is emulated through DevTools instead. Without a webview it does
// nothing; setUp calls it again once there is one.
void applyWebViewTheme(Backend& b, window& w) {
  if (w.webview == nullptr) return;
  const auto scheme = pageSchemeOf(b.themeSource);
  if (void* wv13 = queryInterface(w.webview, toGUID(wv2::kWebView13))) {
    void* profile = nullptr;
    HRESULT hr = hresultOf(comCall(wv13, wv2::webview::kGetProfile, {word(&profile)}));
    release(wv13);
    if (SUCCEEDED(hr) && profile != nullptr) {
      hr = hresultOf(comCall(profile, wv2::profile::kPutPreferredColorScheme, {static_cast<uintptr_t>(scheme.value)}));
      release(profile);
      if (SUCCEEDED(hr)) return;
    }
  }
  w.devtools("Emulation.setEmulatedMedia", emulatedSchemeParams(scheme));
}

// ---- window: creation and readiness ----

Status window::startPage() {
  // Has to be set before the environment is asked for: the waiter may run inside whenEnvironment,
  // and createWebView gives up when pages is empty.
  pages.emplace(opts.Surface);
  // A window with native content gets the pages object but no mute control and no controller.
  if (opts.Surface) return {};
  // Both callbacks query WebView8 afresh and release it again, so no extra reference outlives the
  // call. A runtime without that interface reads as unknown and ignores the write.
  mute.emplace(
      [this]() -> std::optional<bool> {
        void* wv8 = queryInterface(webview, toGUID(wv2::kWebView8));
        if (wv8 == nullptr) return std::nullopt;
        auto v = getBool(wv8, wv2::webview::kGetIsMuted);
        release(wv8);
        return v;
      },
      [this](bool on) {
        void* wv8 = queryInterface(webview, toGUID(wv2::kWebView8));
        if (wv8 == nullptr) return;
        putBool(wv8, wv2::webview::kPutIsMuted, on);
        release(wv8);
      });
  webStart start{b->name(), b->languages, opts.NoBackgroundThrottling, opts.Autoplay};
  HWND self = hwnd;
  // The waiter can run long after this returns, so it looks the window up by handle and pointer
  // before using it. A window closed meanwhile is skipped.
  return whenEnvironment(*b, start, [self, this] {
    if (window* w = liveWindow(self, this)) w->createWebView();
  });
}

void window::withWebViewOr(std::function<void()> run, std::function<void(const Error&)> fail) {
  // Without pages there is nothing to hold the operation, so it fails at once. Callers that pass
  // no fail function, such as LoadURL and Eval, then have their operation dropped silently.
  if (!pages) {
    if (fail) fail(Error(ErrorCode::kClosed, platform::kWindowDestroyed));
    return;
  }
  pages->withWebViewOr(std::move(run), std::move(fail));
}

void window::createWebView() {
  // Makes repeated calls harmless: a closed window, one with native content, one that has a
  // controller or is getting one, and one whose page already failed for good are all left alone.
  if (closed || !pages || opts.Surface || controller != nullptr || creating || pages->failure()) return;
  if (const auto& err = webEnvironmentError()) return webViewFailed(*err);
  void* env = webEnvironment();
  // No environment and no error means it is still being made; the waiter from startPage calls here
  // again when it is done.
  if (env == nullptr) return;
  // A page of a store never falls back to the shared profile's cookies.
  auto* store = dynamic_cast<dataStore*>(opts.DataStore);
  // Two cases end here: a DataStore that is not this platform's dataStore, for which the cast
  // gives null, and a runtime without profiles.
  if (opts.DataStore != nullptr && (store == nullptr || !hasProfiles(env))) {
    return webViewFailed(
        Error(ErrorCode::kUnsupported, "vesk: sessions need a newer WebView2 Runtime (profiles, 1.0.1185 or newer)"));
  }
  // Set before the request so a second call cannot start another controller. It is cleared in the
  // completion handler's paths and below when the request itself fails.
  creating = true;
  HWND self = hwnd;
  const bool embedded = host != nullptr;
  // An embedded view asks for a composition controller, whose completion handler has another
  // interface id. The completion arrives later, so it goes through liveWindow. The lambda that
  // makes the request may capture by reference, since withHandler returns its result.
  const HRESULT hr = withHandler(toGUID(embedded ? wv2::kCompositionControllerCompleted : wv2::kControllerCompleted),
                                 [self, this](uintptr_t result, uintptr_t ctl) {
                                   void* c = reinterpret_cast<void*>(ctl);
                                   window* w = liveWindow(self, this);
                                   if (w == nullptr || w->destroying) {
                                     // Nobody takes the page: it closes again.
                                     if (c != nullptr) comCall(c, wv2::controller::kClose);
                                     if (w != nullptr) w->creating = false;
                                     return;
                                   }
                                   // A session with a proxy of its own that closed meanwhile
                                   // must not get a page that bypasses it.
                                   if (auto* own = dynamic_cast<dataStore*>(w->opts.DataStore);
                                       own != nullptr && own->proxied() && own->closed()) {
                                     if (c != nullptr) comCall(c, wv2::controller::kClose);
                                     w->creating = false;
                                     return w->webViewFailed(Error(ErrorCode::kClosed, "vesk: session closed"));
                                   }
                                   // Cut to 32 bits first: 0x8007139F then becomes a negative
                                   // HRESULT, which FAILED recognises, even where uintptr_t has 64
                                   // bits.
                                   w->controllerCreated(static_cast<HRESULT>(static_cast<uint32_t>(result)), c);
                                 },
                                 [&](handler* hd) {
                                   return embedded ? createEmbedded(hd) : createController(env, store, hwnd, hd);
                                 });
  // A request that fails here brings no completion, so the failure is handled now, by the same
  // path as a failed completion.
  if (FAILED(hr)) {
    creating = false;
    creationFailed(hr);
  }
}

// Turns the completion into an owned controller for setUp. A plain window adds a reference to the
// one it was handed, while an embedded view gets its controller from setUpEmbedded. What yields no
// controller ends in creationFailed.
void window::controllerCreated(HRESULT hr, void* ctl) {
  creating = false;
  if (SUCCEEDED(hr) && ctl != nullptr && host != nullptr) {
    // An embedded view's completion carries the composition controller.
    if (void* c = setUpEmbedded(ctl)) return setUp(c);
    hr = E_NOINTERFACE;
  } else if (SUCCEEDED(hr) && ctl != nullptr) {
    // A COM callback's argument is lent for the length of the call. This reference is the one
    // closeWebView gives back.
    addRef(ctl);
    setUp(ctl);
    return;
  }
  // A success code with a null controller becomes E_FAIL, so creationFailed is not handed a
  // success.
  creationFailed(SUCCEEDED(hr) ? E_FAIL : hr);
}

// Decides between another try and giving up. creationRetry gets the code and the number of
// failures so far, and no delay from it means stop. kInvalidState stops even on the first failure.
void window::creationFailed(HRESULT hr) {
  const Error err = hresultError("creating the WebView2 controller", hr);
  ++webViewFails;
  const auto delay = platform::creationRetry(static_cast<uint32_t>(hr), webViewFails);
  if (hr == kInvalidState || !delay) return webViewFailed(err);
  log::Printf("{}; trying again", err.Message());
  // An embedded view is made again on its host surface's timer.
  SetTimerFn()(host != nullptr ? pageParent() : hwnd, kCreateTimer, static_cast<UINT>(delay->count()), nullptr);
}

void window::webViewFailed(const Error& e) {
  // The first failure counts; later ones return here, so requests are not failed and logged twice.
  if (!pages || pages->failure()) return;
  log::Print(e.Message());
  abortSchemes(e);
  failCookieRequests(this, e);
  pages->webViewFailed(e);
}

// Fails what is waiting without the log line and the check for an earlier failure that
// webViewFailed has, so closing can use it on a page that failed before.
void window::failPending(const Error& e) {
  abortSchemes(e);
  failCookieRequests(this, e);
  if (pages) pages->failPending(e);
}

void window::setUp(void* ctl) {
  // Stored before anything can fail, so closeWebView closes and releases the controller even when
  // the page could not be read. The rest builds up to becomeReady, which comes last so that
  // settings, scripts, handlers and filters are in place before waiting operations run.
  controller = ctl;
  void* wv = nullptr;
  const HRESULT got = hresultOf(comCall(ctl, wv2::controller::kGetCoreWebView2, {word(&wv)}));
  void* st = nullptr;
  if (SUCCEEDED(got) && wv != nullptr) comCall(wv, wv2::webview::kGetSettings, {word(&st)});
  // st can be set only when wv is, so wv is the one reference to give back here. A call that
  // succeeded but left a pointer null is reported as E_NOINTERFACE.
  if (wv == nullptr || st == nullptr) {
    if (wv != nullptr) release(wv);
    return webViewFailed(hresultError("reading the WebView2 page", FAILED(got) ? got : E_NOINTERFACE));
  }
  webview = wv;
  settings = st;

  putBool(st, wv2::settings::kPutIsScriptEnabled, true);
  putBool(st, wv2::settings::kPutIsWebMessageEnabled, true);
  putBool(st, wv2::settings::kPutAreDefaultScriptDialogsEnabled, true);
  putBool(st, wv2::settings::kPutIsStatusBarEnabled, false);
  putBool(st, wv2::settings::kPutAreDevToolsEnabled, opts.DevTools);
  // Settings passed through putOptional sit on later interfaces, which an older runtime may lack;
  // those set with putBool are on the base interface.
  putOptional(st, wv2::kSettings3, wv2::settings::kPutAreBrowserAcceleratorKeysEnabled, opts.DevTools);
  putBool(st, wv2::settings::kPutAreDefaultContextMenusEnabled, true);
  putBool(st, wv2::settings::kPutIsZoomControlEnabled, opts.ZoomControl);
  putOptional(st, wv2::kSettings5, wv2::settings::kPutIsPinchZoomEnabled, opts.PinchZoom);
  putOptional(st, wv2::kSettings6, wv2::settings::kPutIsSwipeNavigationEnabled, opts.SwipeNavigation);
  putOptional(st, wv2::kSettings4, wv2::settings::kPutIsGeneralAutofillEnabled, false);

  // With neither option given, the runtime's own user agent stays. An empty result from userAgent
  // leaves it alone too.
  if (!opts.UserAgent.empty() || !opts.UserAgentSuffix.empty()) {
    if (void* s2 = queryInterface(st, toGUID(wv2::kSettings2))) {
      const std::string agent = platform::userAgent(opts.UserAgent, opts.UserAgentSuffix, [s2] {
        return getString(s2, wv2::settings::kGetUserAgent).value_or("");
      });
      if (!agent.empty()) {
        const std::u16string w = u16(agent);
        comCall(s2, wv2::settings::kPutUserAgent, {word(w.c_str())});
      }
      release(s2);
    }
  }
  applyWebViewBackground();
  addUserScripts();

  HWND self = hwnd;
  // The handlers keep the handle and the pointer and look the window up on each event, so an event
  // that arrives after the window is gone finds null instead of a dangling this.
  auto live = [self, this]() { return liveWindow(self, this); };
  onEvent(wv, wv2::webview::kAddNavigationStarting, wv2::kNavigationStarting, [live](uintptr_t, uintptr_t args) {
    if (window* w = live()) w->navigationStarting(reinterpret_cast<void*>(args));
  });
  onEvent(wv, wv2::webview::kAddContentLoading, wv2::kContentLoading, [live](uintptr_t, uintptr_t) {
    // A silenced window, or one without a handler object, reports nothing to the program. The same
    // test guards the other plain notifications below.
    if (window* w = live(); w && !w->silenced && w->h) w->h->NavigationCommitted(w->URL());
  });
  onEvent(wv, wv2::webview::kAddNavigationCompleted, wv2::kNavigationCompleted, [live](uintptr_t, uintptr_t args) {
    if (window* w = live()) w->navigationCompleted(reinterpret_cast<void*>(args));
  });
  onEvent(wv, wv2::webview::kAddDocumentTitleChanged, wv2::kTitleChanged, [live](uintptr_t, uintptr_t) {
    window* w = live();
    if (!w || w->silenced || !w->h) return;
    w->h->TitleChanged(getString(w->webview, wv2::webview::kGetDocumentTitle).value_or(""));
  });
  onEvent(wv, wv2::webview::kAddWebMessageReceived, wv2::kMessageReceived, [live](uintptr_t, uintptr_t args) {
    if (window* w = live()) w->pageMessage(reinterpret_cast<void*>(args));
  });
  onEvent(wv, wv2::webview::kAddNewWindowRequested, wv2::kNewWindowRequested, [live](uintptr_t, uintptr_t args) {
    if (window* w = live()) w->newWindowRequested(reinterpret_cast<void*>(args));
  });
  onEvent(wv, wv2::webview::kAddPermissionRequested, wv2::kPermissionRequested, [live](uintptr_t, uintptr_t args) {
    if (window* w = live()) w->permissionRequested(reinterpret_cast<void*>(args));
  });
  addAuthHandlers(wv);
  addContextMenuHandler(wv);
  if (void* wv4 = queryInterface(wv, toGUID(wv2::kWebView4))) {
    onEvent(wv4, wv2::webview::kAddDownloadStarting, wv2::kDownloadStarting, [live](uintptr_t, uintptr_t args) {
      if (window* w = live()) w->downloadStarting(reinterpret_cast<void*>(args));
    });
    release(wv4);
  }
  if (void* wv8 = queryInterface(wv, toGUID(wv2::kWebView8))) {
    onEvent(wv8, wv2::webview::kAddIsDocumentPlayingAudioChanged, wv2::kPlayingAudioChanged,
            [live](uintptr_t, uintptr_t) {
              window* w = live();
              if (!w || w->silenced || !w->h) return;
              // The outer wv8 is released at the end of this block, so the handler has to query a
              // pointer of its own.
              void* v8 = queryInterface(w->webview, toGUID(wv2::kWebView8));
              const bool audible = getBool(v8, wv2::webview::kGetIsDocumentPlayingAudio).value_or(false);
              if (v8 != nullptr) release(v8);
              w->h->AudibleChanged(audible);
            });
    onEvent(wv8, wv2::webview::kAddIsMutedChanged, wv2::kIsMutedChanged, [live](uintptr_t, uintptr_t) {
      if (window* w = live(); w && w->mute) w->mute->mutedChanged(platform::MuteSync::Clock::now());
    });
    release(wv8);
    // Applies a mute that was asked for before the page existed; SetAudioMuted had kept it in
    // wantMuted.
    if (wantMuted) SetAudioMuted(true);
  }
  onEvent(wv, wv2::webview::kAddWindowCloseRequested, wv2::kWindowCloseRequested, [live](uintptr_t, uintptr_t) {
    if (window* w = live(); w && !w->silenced && w->h) w->h->ClosedByPage();
  });
  onEvent(wv, wv2::webview::kAddContainsFullScreenElementChanged, wv2::kFullScreenChanged,
          [live](uintptr_t, uintptr_t) {
            if (window* w = live()) w->pageFullScreenChanged();
          });
  onEvent(wv, wv2::webview::kAddProcessFailed, wv2::kProcessFailed, [live](uintptr_t, uintptr_t args) {
    window* w = live();
    if (!w || w->silenced || !w->h || args == 0) return;
    int32_t kind = -1;
    if (FAILED(hresultOf(comCall(reinterpret_cast<void*>(args), wv2::args::kProcessFailedKind, {word(&kind)})))) return;
    // An empty reason marks a kind of failure that is not reported as a lost render process.
    const std::string reason = renderGoneReason(kind);
    if (!reason.empty()) w->h->RenderProcessGone(reason);
  });
  onEvent(wv, wv2::webview::kAddWebResourceRequested, wv2::kResourceRequested, [live](uintptr_t, uintptr_t args) {
    if (window* w = live()) w->resourceRequested(reinterpret_cast<void*>(args));
  });
  // WebView2 raises WebResourceRequested only for addresses that match a filter, so without these
  // the program's schemes would not reach resourceRequested.
  for (const auto& f : schemeFilters(opts.Schemes)) addFilter(f);
  onEvent(ctl, wv2::controller::kAddAcceleratorKeyPressed, wv2::kAcceleratorKeyPressed,
          [live](uintptr_t, uintptr_t args) {
            if (window* w = live()) w->acceleratorKeyPressed(reinterpret_cast<void*>(args));
          });
  onEvent(ctl, wv2::controller::kAddZoomFactorChanged, wv2::kZoomFactorChanged, [live](uintptr_t, uintptr_t) {
    // The event also follows the program's own SetZoom; userZoomed lets through only a factor that
    // zoomState takes for the user's.
    if (window* w = live(); w && w->userZoomed() && !w->silenced && w->h) w->h->ZoomChanged();
  });

  if (host == nullptr) {
    // Sets the starting point for putIsVisible, which compares with pageShown to notice a page
    // that turns visible.
    pageShown = pageVisible({.hidden = hidden, .minimized = state == 1});
    putBool(ctl, wv2::controller::kPutIsVisible, pageShown);
  }
  resizeWebView();
  layoutControls();
  syncWebViewEnabled();
  // 0 and 1 need no call. A value such as 1.25 goes through SetZoom, so zoomState learns it as
  // well.
  if (opts.Zoom > 0 && opts.Zoom != 1) SetZoom(opts.Zoom);
  applyWebViewTheme(*b, *this);
  if (active) {
    // While a menu is open the focus is not moved to the page; the flag is set in its place.
    if (inMenu) {
      menusHaveKeyboard = true;
    } else {
      comCall(ctl, wv2::controller::kMoveFocus, {0});
    }
  }
  // Runs before becomeReady, so a proxied store finishes its own set-up before the page's waiting
  // navigation can start.
  if (auto* store = dynamic_cast<dataStore*>(opts.DataStore); store != nullptr && store->proxied()) {
    if (const auto& own = proxiedStores().setUp) own(*store, *this);
  }
  // A page starts after the cookie requests of its store made before it.
  if (!cookiesOf(dynamic_cast<dataStore*>(opts.DataStore)).book.hold(this)) becomeReady();
}

void window::becomeReady() {
  // When the cookie book held the page back, this runs later than setUp, and the window may have
  // closed in between.
  if (closed || !pages) return;
  pages->becomeReady();
  // A page of the store now serves its cookie requests.
  requestCookieViewCheck(*b, cookiesOf(dynamic_cast<dataStore*>(opts.DataStore)));
}

// ---- window: page state ----

void window::resizeWebView() {
  // Embedded views are placed first and one commit on the top window's layer then covers them
  // together. An embedded view stops there; a host goes on, as it may have a page of its own that
  // fills the client area.
  if (host != nullptr || !webViews.empty()) {
    // Views follow their placement, and a host's views its surface's size.
    window* top = host != nullptr ? host : this;
    if (host != nullptr) {
      placeEmbedded();
    } else {
      for (window* v : webViews) v->placeEmbedded();
    }
    if (top->surf && top->surf->layer) top->surf->layer->commit();
    if (host != nullptr) return;
  }
  if (controller == nullptr) return;
  RECT r{};
  GetClientRectFn()(hwnd, &r);
  wv2::callAs(controller, wv2::controller::kPutBounds, r);
}

void window::putIsVisible() {
  if (host != nullptr) return embeddedVisible();
  if (!webViews.empty()) syncEmbeddedShown();
  if (controller == nullptr || closed) return;
  const bool visible = pageVisible({.hidden = hidden, .minimized = state == 1});
  putBool(controller, wv2::controller::kPutIsVisible, visible);
  // Focus moves only on the change from hidden to shown. Minimizing sets pageShown to false;
  // restoring makes turned_on true and gives an active window's page the keyboard. A repeated call
  // with nothing changed leaves the focus alone.
  const bool turned_on = visible && !pageShown;
  pageShown = visible;
  if (turned_on && active) comCall(controller, wv2::controller::kMoveFocus, {0});
}

void window::syncWebViewEnabled() {
  // While the window is inactive its page's child is disabled, so Windows sends the activating
  // click to the parent and the page does not see it. Activation enables the child again.
  if (!opts.ConsumeActivationClick || surf || host != nullptr || controller == nullptr) return;
  if (HWND child = webViewChild()) EnableWindowFn()(child, active ? TRUE : FALSE);
}

// Looks through the direct children only and compares the whole class name, so a name that merely
// starts alike does not match. The buffer holds 31 characters and the name has 18. Null means no
// such child exists now.
HWND window::webViewChild() const {
  for (HWND c = GetWindowFn()(hwnd, GW_CHILD); c != nullptr; c = GetWindowFn()(c, GW_HWNDNEXT)) {
    wchar_t cls[32] = {};
    const int n = GetClassNameWFn()(c, cls, 32);
    if (n > 0 && std::wstring_view(cls, static_cast<size_t>(n)) == L"Chrome_WidgetWin_0") return c;
  }
  return nullptr;
}

void window::applyWebViewBackground() {
  if (controller == nullptr) return;
  // The background colour needs the Controller2 interface; without it the page keeps the runtime's
  // default. The colour struct starts with alpha.
  void* c2 = queryInterface(controller, toGUID(wv2::kController2));
  if (c2 == nullptr) return;
  const platform::Color c = platform::pageBackground(!vibrancy.empty(), opts.Transparent, noRedirect, bg);
  wv2::callAs(c2, wv2::controller::kPutDefaultBackgroundColor, wv2::color{c.A, c.R, c.G, c.B});
  release(c2);
}

void window::SetZoom(double zoom) {
  // Recorded before the factor is put, so the change event this causes finds the new value and is
  // not taken for the user's zoom.
  zoomState.set(zoom);
  withWebViewOr([this, zoom] { wv2::callAs(controller, wv2::controller::kPutZoomFactor, zoom); });
}

bool window::userZoomed() {
  double seen = 0;
  if (controller == nullptr ||
      FAILED(hresultOf(comCall(controller, wv2::controller::kGetZoomFactor, {word(&seen)}))))
    return false;
  return zoomState.userZoomed(seen);
}

void window::SetAudioMuted(bool on) {
  // Kept even when no page exists yet, so setUp can apply it.
  wantMuted = on;
  if (mute) mute->SetAudioMuted(on, platform::MuteSync::Clock::now());
}

// Takes string messages only; others give no text and are dropped. Files sent along go to dropped
// before the message is delivered, so their paths are there when the program handles it. That
// happens for a silenced window too.
void window::pageMessage(void* args) {
  if (args == nullptr) return;
  auto text = getString(args, wv2::args::kTryGetWebMessageAsString);
  if (!text) return;
  if (void* a2 = queryInterface(args, toGUID(wv2::kMessageArgs2))) {
    void* objects = nullptr;
    std::vector<std::string> paths;
    if (SUCCEEDED(hresultOf(comCall(a2, wv2::args::kAdditionalObjects, {word(&objects)}))) && objects != nullptr) {
      UINT32 count = 0;
      comCall(objects, wv2::args::kCollectionCount, {word(&count)});
      for (UINT32 i = 0; i < count; ++i) {
        void* item = nullptr;
        if (FAILED(hresultOf(comCall(objects, wv2::args::kCollectionValueAt, {i, word(&item)}))) || item == nullptr)
          continue;
        // An object that is not a file is skipped. Both references are given back within the same
        // round, whether or not a path was read.
        if (void* file = queryInterface(item, toGUID(wv2::kFile))) {
          if (auto p = getString(file, wv2::args::kFilePath); p && !p->empty()) paths.push_back(std::move(*p));
          release(file);
        }
        release(item);
      }
      release(objects);
    }
    release(a2);
    dropped.posted(std::move(paths));
  }
  if (silenced || h == nullptr) return;
  platform::PageMessage msg;
  msg.Text = std::move(*text);
  // WebView2 raises messages of the top document only.
  msg.MainFrame = true;
  // Without a mapping, or when the source cannot be read, Origin stays empty.
  if (envs().urls.origin) {
    if (auto source = getString(args, wv2::args::kMessageSource)) msg.Origin = envs().urls.origin(*source, opts.Schemes);
  }
  h->MessageFrom(msg);
}

// ---- window: navigation, scripts and DevTools ----

void window::LoadURL(const std::string& url) {
  // Passes two gates: the page must be ready, and scripts.Navigate can hold the navigation until
  // the user scripts sent so far are answered.
  withWebViewOr([this, url] {
    scripts.Navigate([this, url] {
      // Set right before the call, because navigationStarting reads and clears it to tell the
      // program's navigations from the page's.
      programmatic = true;
      const std::u16string w = u16(webURL(url, opts.Schemes));
      comCall(webview, wv2::webview::kNavigate, {word(w.c_str())});
    });
  });
}

void window::LoadHTML(const std::string& content, const std::string& base) {
  withWebViewOr([this, content, base] { scripts.Navigate([this, content, base] { loadHTMLNow(content, base); }); });
}

void window::loadHTMLNow(const std::string& content, const std::string& base) {
  programmatic = true;
  // A base that cannot be served gets the content as a string, and the page then does not have the
  // base's origin.
  if (!servedAtBase(base)) {
    const std::u16string w = u16(content);
    comCall(webview, wv2::webview::kNavigateToString, {word(w.c_str())});
    return;
  }
  // The document is served at its base URL, so the page gets that origin.
  const std::string web = webURL(base, opts.Schemes);
  htmlFor[web] = content;
  // Tells navigationStarting that this navigation is the one the stored document belongs to;
  // otherwise it would clear htmlFor before the request is answered.
  htmlNext = true;
  // An address the mapping leaves as it is, such as an ordinary https base, is not covered by the
  // scheme filters and needs one of its own.
  if (appURL(web, opts.Schemes) == web) addFilter(web);
  const std::u16string w = u16(web);
  comCall(webview, wv2::webview::kNavigate, {word(w.c_str())});
}

std::string window::URL() {
  if (webview == nullptr) return "";
  return appURL(getString(webview, wv2::webview::kGetSource).value_or(""), opts.Schemes);
}

void window::navigationStarting(void* args) {
  if (args == nullptr) return;
  platform::Navigation nav;
  nav.URL = appURL(getString(args, wv2::args::kNavigationUri).value_or(""), opts.Schemes);
  nav.IsMainFrame = true;
  nav.UserInitiated = getBool(args, wv2::args::kNavigationUserInitiated).value_or(false);
  // Stays -1 when the runtime lacks the newer arguments or the read fails; navigationFlagsOf then
  // has programmatic to go by.
  int32_t kind = -1;
  if (void* a3 = queryInterface(args, toGUID(wv2::kNavigationArgs3))) {
    if (FAILED(hresultOf(comCall(a3, wv2::args::kNavigationKind, {word(&kind)})))) kind = -1;
    release(a3);
  }
  const auto flags = navigationFlagsOf(kind, programmatic);
  nav.Unasked = flags.unasked;
  nav.Reload = flags.reload;
  // Cleared even if the navigation is refused below, so the next one, perhaps started by the page,
  // does not count as the program's.
  programmatic = false;
  const bool allowed = silenced || h == nullptr || h->WillNavigate(nav);
  if (!allowed) {
    putBool(args, wv2::args::kNavigationPutCancel, true);
    return;
  }
  // Only the navigation LoadHTML started keeps its documents.
  if (htmlNext) {
    htmlNext = false;
  } else {
    htmlFor.clear();
  }
  if (!silenced && h != nullptr) h->NavigationStarted(nav.URL);
}

void window::navigationCompleted(void* args) {
  if (args == nullptr || silenced || h == nullptr) return;
  if (getBool(args, wv2::args::kCompletedIsSuccess).value_or(false)) {
    // The first successful load is not reported: the flag is cleared, the page reloads, and the
    // completion of that reload reaches LoadFinished.
    if (reloadAdopted) {
      // The adopted page loaded before this window served its requests.
      reloadAdopted = false;
      comCall(webview, wv2::webview::kReload);
      return;
    }
    h->LoadFinished();
    return;
  }
  int32_t status = 0;
  comCall(args, wv2::args::kCompletedWebErrorStatus, {word(&status)});
  // A cancelled navigation is the program's own refusal.
  if (status == 14) return;
  h->LoadFailed(URL(), status, fmt::format("navigation failed (COREWEBVIEW2_WEB_ERROR_STATUS {})", status));
}

void window::Reload(bool ignore_cache) {
  withWebViewOr([this, ignore_cache] {
    scripts.Navigate([this, ignore_cache] {
      // WebView2's plain Reload has no way to skip the cache, so that case goes through DevTools.
      if (ignore_cache) {
        devtools("Page.reload", R"({"ignoreCache":true})");
      } else {
        comCall(webview, wv2::webview::kReload);
      }
    });
  });
}

void window::Eval(const std::string& script) {
  withWebViewOr([this, script] {
    const std::u16string w = u16(script);
    // No callback is given, so the script's result is dropped.
    withHandler(toGUID(wv2::kExecuteScriptCompleted), nullptr, [&](handler* hd) {
      return hresultOf(comCall(webview, wv2::webview::kExecuteScript, {word(w.c_str()), word(hd)}));
    });
  });
}

void window::addUserScripts() {
  if (webview == nullptr) return;
  // Ties the answers to the list they were sent for. If SetUserScripts replaces the list while an
  // answer is due, Installed refuses the old generation and the handler removes that script again.
  const int64_t gen = scripts.generation();
  HWND self = hwnd;
  // The caption's drag region comes with the page bridge's title-bar script.
  for (const auto& s : platform::assembleUserScripts(opts.UserScripts, "", opts.Schemes)) {
    const std::u16string src = u16(platform::wrapUserScript(s));
    // Counted before the request, so navigations wait for its answer. Every path that ends the
    // request has to call Answered, or they would stay held.
    scripts.Sending();
    const HRESULT hr = withHandler(
        toGUID(wv2::kAddScriptCompleted),
        [self, this, gen](uintptr_t result, uintptr_t id) {
          window* w = liveWindow(self, this);
          if (w == nullptr || w->webview == nullptr) return;
          if (SUCCEEDED(hresultOf(result)) && id != 0) {
            const std::string text = wstrW(reinterpret_cast<const wchar_t*>(id));
            if (!w->scripts.Installed(gen, text)) {
              const std::u16string wid = u16(text);
              comCall(w->webview, wv2::webview::kRemoveScriptOnDocumentCreated, {word(wid.c_str())});
            }
          }
          // Started after the removal, so the next document never runs the replaced script.
          for (auto& nav : w->scripts.Answered()) {
            // A navigation can run code that closes the window, so it is checked again before the
            // next one.
            if (liveWindow(self, this) == nullptr || w->webview == nullptr) return;
            nav();
          }
        },
        [&](handler* hd) {
          return hresultOf(comCall(webview, wv2::webview::kAddScriptOnDocumentCreated, {word(src.c_str()), word(hd)}));
        });
    if (FAILED(hr)) {
      // No answer comes for an install that was never made.
      for (auto& nav : scripts.Answered()) nav();
    }
  }
}

void window::SetUserScripts(const std::vector<platform::UserScript>& list) {
  if (closed) return;
  opts.UserScripts = list;
  // Before the page exists the list just rests in opts, and setUp installs it.
  if (webview == nullptr) return;
  // The ids are those of scripts already answered. Ones still on their way have no id yet; their
  // handlers remove them as belonging to an old generation.
  auto [old, gen] = scripts.Replace();
  (void)gen;
  for (const auto& id : old) {
    const std::u16string w = u16(id);
    comCall(webview, wv2::webview::kRemoveScriptOnDocumentCreated, {word(w.c_str())});
  }
  addUserScripts();
}

void window::devtools(const std::string& method, const std::string& params, platform::DevToolsCalls::Callback cb) {
  if (webview == nullptr) {
    if (cb) cb("", Error(ErrorCode::kClosed, platform::kWindowDestroyed));
    return;
  }
  // 0 stands for a call without a callback, whose answer is ignored. Otherwise the number finds
  // the callback again when the answer comes, or closeWebView fails it.
  const int64_t number = cb ? calls.Add(std::move(cb)) : 0;
  HWND self = hwnd;
  const std::u16string m = u16(method), p = u16(params);
  const HRESULT hr = withHandler(
      toGUID(wv2::kDevToolsCallCompleted),
      [self, this, number, method](uintptr_t result, uintptr_t json) {
        window* w = liveWindow(self, this);
        if (w == nullptr || number == 0) return;
        const HRESULT r = hresultOf(result);
        const std::string text = json == 0 ? "" : wstrW(reinterpret_cast<const wchar_t*>(json));
        std::optional<Error> err;
        if (FAILED(r)) err = hresultError(method, r);
        w->calls.Complete(number, text, std::move(err));
      },
      [&](handler* hd) {
        return hresultOf(
            comCall(webview, wv2::webview::kCallDevToolsProtocolMethod, {word(m.c_str()), word(p.c_str()), word(hd)}));
      });
  // A request that failed brings no answer, so the callback is completed here, before devtools
  // returns.
  if (FAILED(hr) && number != 0) calls.Complete(number, "", hresultError(method, hr));
}

void window::OpenDevTools() {
  if (!opts.DevTools) return;
  withWebViewOr([this] {
    comCall(webview, wv2::webview::kOpenDevToolsWindow);
    devToolsOpen = true;
  });
}

void window::closeWebView() {
  // Waiting callers are failed first, then the controller is closed and the references released.
  // The pointers end up null, which the null checks elsewhere rely on, and a second call finds no
  // controller to close.
  const Error gone(ErrorCode::kClosed, platform::kWindowDestroyed);
  calls.FailAll(gone);
  abortSchemes(gone);
  cookiesOf(dynamic_cast<dataStore*>(opts.DataStore)).book.drop(this);
  failCookieRequests(this, gone);
  if (pages) {
    failPending(gone);
    pages->close();
  }
  // Close needs the controller, so it has to come before the releases below.
  if (controller != nullptr) comCall(controller, wv2::controller::kClose);
  releaseAndClear(settings);
  releaseAndClear(webview);
  releaseAndClear(controller);
}

}  // namespace vesk::windows
