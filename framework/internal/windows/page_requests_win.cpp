// What a WebView2 page asks of its window beyond loading: requests under the
// application's schemes answered by the framework's handlers, downloads,
// new windows, permissions, the menu keys the page gives up, and full screen.
#include <windows.h>
#include <objidl.h>

#include <utility>

#include <fmt/format.h>

#include "framework/base/context.h"
#include "framework/base/log.h"
#include "framework/internal/platform/scheme_request.h"
#include "framework/internal/schemestream/body_stream_win.h"
#include "framework/internal/schemestream/pipe.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/menu.h"
#include "framework/internal/windows/menu_procs_win.h"
#include "framework/internal/windows/menu_win.h"
#include "framework/internal/windows/page_com_win.h"
#include "framework/internal/windows/page_win.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/webview2_ifaces_win.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

namespace {

constexpr int32_t kDocumentContext = 1;
constexpr int32_t kMediaContext = 4;
constexpr int64_t kMediaRange = int64_t{4} << 20;

// Gives the event a response over |body| (one reference, taken here) and
// completes the deferral when there is one. A response the environment cannot
// make leaves the event without one; the deferral still completes.
void respondWith(void* args, void* deferral, int status, const platform::HeaderMap& header, IStream* body) {
  void* env = webEnvironment();
  if (env != nullptr && body != nullptr) {
    const std::u16string reason = u16(reasonPhrase(status)), text = u16(headerText(header));
    void* response = nullptr;
    const HRESULT hr = hresultOf(comCall(env, wv2::environment::kCreateWebResourceResponse,
                                         {word(body), static_cast<uintptr_t>(static_cast<uint32_t>(status)),
                                          word(reason.c_str()), word(text.c_str()), word(&response)}));
    if (SUCCEEDED(hr) && response != nullptr) {
      comCall(args, wv2::args::kResourcePutResponse, {word(response)});
      release(response);
    }
  }
  if (body != nullptr) body->Release();
  if (deferral != nullptr) comCall(deferral, wv2::args::kDeferralComplete);
}

// The WebView2 half of one deferred request: its event and deferral.
class wv2Request final : public schemeEngine {
 public:
  wv2Request(window* w, void* args, void* deferral) : w_(w), hwnd_(w->hwnd), b_(w->b), args_(args), deferral_(deferral) {
    addRef(args_);
  }
  ~wv2Request() override {
    // Both are released when the request is answered; a response dropped
    // unanswered still gives the runtime its request back.
    if (deferral_ != nullptr) comCall(deferral_, wv2::args::kDeferralComplete);
    releaseAndClear(deferral_);
    releaseAndClear(args_);
  }

  bool closed() override { return live() == nullptr; }
  void respond(int status, const platform::HeaderMap& header, std::vector<uint8_t> body) override {
    if (status == 0 || live() == nullptr) {
      if (deferral_ != nullptr) comCall(deferral_, wv2::args::kDeferralComplete);
    } else {
      respondWith(args_, deferral_, status, header,
                  memStream(std::string_view(reinterpret_cast<const char*>(body.data()), body.size())));
    }
    releaseAndClear(deferral_);
    releaseAndClear(args_);
  }
  void respondStream(int status, const platform::HeaderMap& header, int64_t size,
                     std::shared_ptr<schemestream::Pipe> pipe, std::function<void()> cancel) override {
    respondWith(args_, deferral_, status, header, schemestream::newBodyStream(std::move(pipe), size, std::move(cancel)));
    releaseAndClear(deferral_);
    releaseAndClear(args_);
  }
  void post(std::function<void()> fn) override { b_->post(std::move(fn)); }
  void schemeDownload(const std::string& url) override {
    if (window* w = live(); w && !w->silenced && w->h) w->h->SchemeDownload(url);
  }
  void forget(schemeResponse* r) override {
    if (window* w = live()) w->schemes.erase(r);
  }

 private:
  window* live() const { return liveWindow(hwnd_, w_); }

  window* const w_;
  const HWND hwnd_;
  Backend* const b_;
  void* args_;
  void* deferral_;
};

// The request's headers under their canonical names; what cannot be read is
// left out.
platform::HeaderMap requestHeaders(void* request) {
  platform::HeaderMap out;
  void* headers = nullptr;
  if (FAILED(hresultOf(comCall(request, wv2::args::kRequestHeaders, {word(&headers)}))) || headers == nullptr) return out;
  void* it = nullptr;
  if (SUCCEEDED(hresultOf(comCall(headers, wv2::args::kHeadersIterator, {word(&it)}))) && it != nullptr) {
    // A runtime that never ends the walk is cut off: no request has this many.
    for (int i = 0; i < 10000; ++i) {
      BOOL has = FALSE;
      if (FAILED(hresultOf(comCall(it, wv2::args::kIteratorHasCurrent, {word(&has)}))) || !has) break;
      wchar_t* name = nullptr;
      wchar_t* value = nullptr;
      if (SUCCEEDED(hresultOf(comCall(it, wv2::args::kIteratorCurrent, {word(&name), word(&value)})))) {
        const std::string n = name == nullptr ? "" : takeWstr(name);
        std::string v = value == nullptr ? "" : takeWstr(value);
        if (!n.empty()) platform::addHeader(out, n, std::move(v));
      } else {
        if (name != nullptr) CoTaskMemFreeFn()(name);
        if (value != nullptr) CoTaskMemFreeFn()(value);
      }
      BOOL more = FALSE;
      if (FAILED(hresultOf(comCall(it, wv2::args::kIteratorMoveNext, {word(&more)}))) || !more) break;
    }
    release(it);
  }
  release(headers);
  return out;
}

// The request body in 64 KiB reads, to its end or the first failed, empty or
// S_FALSE read; nullopt when it is larger than a page may send.
std::optional<std::string> readBody(IStream* s) {
  std::string out;
  std::string buf(64 << 10, '\0');
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = s->Read(buf.data(), static_cast<ULONG>(buf.size()), &got);
    if (FAILED(hr) || got == 0) break;
    if (out.size() + got > platform::kMaxSchemeRequestBody) return std::nullopt;
    out.append(buf.data(), std::min<size_t>(got, buf.size()));
    if (hr == S_FALSE) break;
  }
  return out;
}

}  // namespace

// ---- Resource requests and scheme responses ----

void window::addFilter(const std::string& pattern) {
  if (webview == nullptr) return;
  const std::u16string w = u16(pattern);
  if (void* wv22 = queryInterface(webview, toGUID(wv2::kWebView22))) {
    // Only documents' own requests: a service worker's fetches are not the page's.
    const HRESULT hr = hresultOf(comCall(wv22, wv2::webview::kAddFilterWithSourceKinds, {word(w.c_str()), 0, 1}));
    release(wv22);
    if (SUCCEEDED(hr)) return;
  }
  comCall(webview, wv2::webview::kAddWebResourceRequestedFilter, {word(w.c_str()), 0});
}

void window::resourceRequested(void* args) {
  if (args == nullptr) return;
  void* request = nullptr;
  if (FAILED(hresultOf(comCall(args, wv2::args::kResourceRequest, {word(&request)}))) || request == nullptr) return;
  struct releaseRequest {
    void* p;
    ~releaseRequest() { release(p); }
  } hold{request};
  const std::string uri = getString(request, wv2::args::kRequestUri).value_or("");
  int32_t context = 0;
  comCall(args, wv2::args::kResourceContext, {word(&context)});

  if (context == kDocumentContext) {
    if (auto it = htmlFor.find(uri); it != htmlFor.end()) {
      respondWith(args, nullptr, 200, {{"Content-Type", {"text/html; charset=utf-8"}}}, memStream(it->second));
      return;
    }
  }
  const std::string app = appURL(uri, opts.Schemes);
  if (app == uri) return;

  platform::SchemeRequest req;
  req.Method = getString(request, wv2::args::kRequestMethod).value_or("GET");
  req.URL = app;
  req.Header = requestHeaders(request);
  IStream* content = nullptr;
  if (SUCCEEDED(hresultOf(comCall(request, wv2::args::kRequestContent, {word(&content)}))) && content != nullptr) {
    auto body = readBody(content);
    content->Release();
    if (!body) {
      // Nothing this large is read into memory; the page hears why.
      respondWith(args, nullptr, 413, {}, memStream(""));
      return;
    }
    req.Body = std::move(*body);
  }
  if (context == kMediaContext) {
    if (auto it = req.Header.find("Range"); it != req.Header.end() && !it->second.empty()) {
      it->second = {schemestream::ClampRange(it->second.front(), kMediaRange)};
    }
  }
  void* deferral = nullptr;
  if (FAILED(hresultOf(comCall(args, wv2::args::kResourceDeferral, {word(&deferral)}))) || deferral == nullptr) return;

  auto [ctx, cancel] = WithCancel(Context::Background());
  auto r = schemeResponse::make(std::make_unique<wv2Request>(this, args, deferral), app, context == kDocumentContext,
                                cancel);
  schemes[r.get()] = r;
  req.Context = ctx;
  req.Responder = r;
  if (silenced || h == nullptr) return r->abort(Error(ErrorCode::kClosed, platform::kWindowDestroyed));
  h->SchemeRequest(req);
}

void window::abortSchemes(const Error& e) {
  // Each abort leaves the map; take them all first.
  auto open = std::exchange(schemes, {});
  for (auto& [p, r] : open) r->abort(e);
}

// ---- Downloads ----

void window::downloadStarting(void* args) {
  if (args == nullptr) return;
  void* op = nullptr;
  if (FAILED(hresultOf(comCall(args, wv2::args::kDownloadOperation, {word(&op)}))) || op == nullptr) return;
  const std::string uri = getString(op, wv2::args::kOperationUri).value_or("");
  const std::string app = appURL(uri, opts.Schemes);
  if (app != uri) {
    // The runtime's download manager cannot fetch the application's URLs.
    putBool(args, wv2::args::kDownloadPutCancel, true);
    if (!silenced && h != nullptr) h->SchemeDownload(app);
    release(op);
    return;
  }
  const std::string proposed = getString(args, wv2::args::kDownloadResultFilePath).value_or("");
  const std::string path = silenced || h == nullptr ? "" : h->DownloadStarted(uri, lastPathElement(proposed));
  putBool(args, wv2::args::kDownloadPutHandled, true);
  if (path.empty()) {
    putBool(args, wv2::args::kDownloadPutCancel, true);
    release(op);
    return;
  }
  // The framework reserved |path| by creating it empty; the runtime saves over
  // that reservation. Deleting it first would free the name for a second
  // download of the same name until this one's file appears.
  const std::u16string wpath = u16(path);
  comCall(args, wv2::args::kDownloadPutResultFilePath, {word(wpath.c_str())});
  HWND self = hwnd;
  onEvent(op, wv2::args::kOperationAddStateChanged, wv2::kStateChanged,
          [self, this, uri, path](uintptr_t sender, uintptr_t) {
            window* w = liveWindow(self, this);
            if (w == nullptr || w->silenced || w->h == nullptr || sender == 0) return;
            void* o = reinterpret_cast<void*>(sender);
            int32_t state = 0, reason = 0;
            comCall(o, wv2::args::kOperationState, {word(&state)});
            if (state == 1) comCall(o, wv2::args::kOperationInterruptReason, {word(&reason)});
            auto report = downloadStateReport(state, reason);
            if (report.finished) w->h->DownloadFinished(uri, path, std::move(report.err));
          });
  release(op);
}

// ---- New windows ----

void window::newWindowRequested(void* args) {
  if (args == nullptr) return;
  // The runtime never opens a window of its own.
  putBool(args, wv2::args::kNewWindowPutHandled, true);
  if (silenced || h == nullptr) return;
  const std::string uri = getString(args, wv2::args::kNewWindowUri).value_or("");
  platform::NewWindowRequest req;
  req.URL = appURL(uri, opts.Schemes);
  req.UserInitiated = getBool(args, wv2::args::kNewWindowUserInitiated).value_or(false);
  void* features = nullptr;
  if (SUCCEEDED(hresultOf(comCall(args, wv2::args::kNewWindowFeatures, {word(&features)}))) && features != nullptr) {
    auto number = [features](size_t slot) {
      UINT32 v = 0;
      comCall(features, slot, {word(&v)});
      return static_cast<int64_t>(v);
    };
    if (getBool(features, wv2::args::kFeaturesHasPosition).value_or(false)) {
      req.X = number(wv2::args::kFeaturesLeft);
      req.Y = number(wv2::args::kFeaturesTop);
    }
    if (getBool(features, wv2::args::kFeaturesHasSize).value_or(false)) {
      req.Width = number(wv2::args::kFeaturesWidth);
      req.Height = number(wv2::args::kFeaturesHeight);
    }
    release(features);
  }
  auto* nw = dynamic_cast<window*>(h->NewWindow(req));
  if (nw == nullptr || nw->closed) return;

  auto load = [nw, url = req.URL] {
    nw->withWebViewOr([nw, url] {
      nw->programmatic = true;
      const std::u16string w = u16(webURL(url, nw->opts.Schemes));
      comCall(nw->webview, wv2::webview::kNavigate, {word(w.c_str())});
    });
  };
  void* deferral = nullptr;
  if (webURL(uri, opts.Schemes) != uri ||
      FAILED(hresultOf(comCall(args, wv2::args::kNewWindowDeferral, {word(&deferral)}))) || deferral == nullptr) {
    return load();
  }
  addRef(args);
  const bool app_page = req.URL != uri;
  // Exactly one of the two runs; each lets go of the event.
  auto held = std::make_shared<std::pair<void*, void*>>(args, deferral);
  auto finish = [held] {
    if (held->second != nullptr) comCall(held->second, wv2::args::kDeferralComplete);
    releaseAndClear(held->second);
    releaseAndClear(held->first);
  };
  nw->withWebViewOr(
      [nw, held, finish, load, app_page] {
        const HRESULT hr = hresultOf(comCall(held->first, wv2::args::kNewWindowPutNewWindow, {word(nw->webview)}));
        finish();
        if (SUCCEEDED(hr)) {
          // Its first load ran before the new window filtered its requests.
          nw->reloadAdopted = app_page;
          return;
        }
        log::Print(hresultError("adopting the new window's web view", hr).Message());
        load();
      },
      [finish](const Error&) { finish(); });
}

// ---- Permissions ----

void window::permissionRequested(void* args) {
  if (args == nullptr || silenced || h == nullptr) return;
  int32_t kind = 0;
  if (FAILED(hresultOf(comCall(args, wv2::args::kPermissionKind, {word(&kind)})))) return;
  const std::string name = permissionName(kind);
  if (name.empty()) return;
  const std::string origin = permissionOrigin(appURL(getString(args, wv2::args::kPermissionUri).value_or(""), opts.Schemes));
  const bool allow = h->PermissionRequested({name}, origin);
  comCall(args, wv2::args::kPermissionPutState, {static_cast<uintptr_t>(allow ? 1 : 2)});
}

// ---- Accelerator keys ----

void window::acceleratorKeyPressed(void* args) {
  if (args == nullptr || closed) return;
  int32_t kind = -1;
  comCall(args, wv2::args::kKeyEventKind, {word(&kind)});
  // Key down and system key down (with Alt).
  if (kind != 0 && kind != 2) return;
  UINT32 vk = 0;
  if (FAILED(hresultOf(comCall(args, wv2::args::kKeyVirtualKey, {word(&vk)})))) return;
  if (pageAccelerator(vk, currentModifiers())) putBool(args, wv2::args::kKeyPutHandled, true);
}

bool window::pageAccelerator(uint32_t vk, uint8_t mods) {
  // An embedded page's keys are its host window's menu keys.
  window* top = host != nullptr ? host : this;
  auto it = top->accels.find({vk, mods});
  if (it == top->accels.end()) return false;
  auto e = b->menus.entries.find(it->second);
  if (e == b->menus.entries.end()) return false;
  if (isEditRole(e->second.role) && pageKeepsEditKey(vk, mods)) return false;
  // A greyed item's key stays with the page, as it stays with native content.
  const UINT state = GetMenuStateFn()(reinterpret_cast<HMENU>(e->second.menu), it->second, MF_BYCOMMAND);
  if (state != static_cast<UINT>(-1) && (state & MF_GRAYED) != 0) return false;
  menuCommand(*b, it->second, top);
  return true;
}

// ---- Page full screen ----

void window::pageFullScreenChanged() {
  if (closed || webview == nullptr) return;
  pageFull = getBool(webview, wv2::webview::kGetContainsFullScreenElement).value_or(false);
  // An embedded page fills its host's screen.
  if (host != nullptr) {
    if (!host->closed) host->setFullScreen(pageFull, false);
    return;
  }
  setFullScreen(pageFull, false);
}

void window::leavePageFullScreen() {
  for (window* v : webViews) v->leavePageFullScreen();
  if (!pageFull || closed || webview == nullptr) return;
  withWebViewOr([this] {
    const std::u16string script = u"if (document.fullscreenElement) document.exitFullscreen().catch(function () {});";
    withHandler(toGUID(wv2::kExecuteScriptCompleted), nullptr, [&](handler* hd) {
      return hresultOf(comCall(webview, wv2::webview::kExecuteScript, {word(script.c_str()), word(hd)}));
    });
  });
}

}  // namespace vesk::windows
