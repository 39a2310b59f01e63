// The WebView2 page glue against a stand-in runtime: objects whose every
// method slot records its call, so the tests see the slots and arguments the
// glue uses and drive the completions and events it registered.
#include <windows.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include "framework/base/log.h"
#include "framework/internal/windows/backend_win.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/data_store_win.h"
#include "framework/internal/windows/menu.h"
#include "framework/internal/windows/menu_win.h"
#include "framework/internal/windows/page_win.h"
#include "framework/internal/windows/webview2_ifaces_win.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {
namespace {

// The length of the method table. Each slot number the glue calls on a fake must stay below it,
// because a call through a higher slot would read past the table.
constexpr size_t kSlots = 128;

struct fake;
// One recorded call: its slot and first three words.
struct call {
  size_t slot;
  // The raw argument words. For strings and out parameters they are addresses in the caller's
  // memory, good during the call only, so afterwards a test may compare them as numbers or handles
  // but must not read through them.
  uintptr_t a, b, c;
  // The first argument as text, for the slots that take a string there: the
  // caller's buffer is gone once the call returns.
  std::u16string text;
  // The second, for the slots that take two strings.
  std::u16string text2;
};

// A COM object made of data. Callers find the method table through the first word of the object,
// so vtbl must stay the first member and the type must not gain virtual methods. vtbl points at
// the table inside the same object, so a fake must not be copied or moved; newFake hands it out
// behind a pointer.
struct fake {
  const void* const* vtbl;
  // One table per object, so a test can replace a single slot of one fake, as runtime does for the
  // zoom factor, without touching the others.
  std::array<const void*, kSlots> table{};
  // The first reference belongs to the test's unique_ptr. Glue that gives back what it took leaves
  // the count at 1 again, and several tests end by checking that.
  int32_t refs = 1;
  // Calls in the order they came. Slots 0 to 2, the IUnknown methods, are not recorded and show up
  // in refs alone.
  std::vector<call> calls;
  // Interfaces QueryInterface answers with this object.
  std::vector<Guid> offers;
  // Per slot: the result, or a function that makes it.
  std::map<size_t, std::function<HRESULT(uintptr_t, uintptr_t, uintptr_t)>> on;
  // The last factor written through zoomStub. A double does not travel in the integer words that a
  // call records, so it needs a place of its own.
  double zoomPut = 0;
  // Slots whose argument (by index) is a handler to keep.
  std::map<size_t, int> holds;
  // Slots whose first argument is a UTF-16 string to copy during the call. A slot missing here
  // still gets recorded, but with an empty text.
  std::set<size_t> texts;
  // The one slot whose second argument is copied as text2. The default 0 means none: slot 0 is
  // answered by the switch in handle and does not reach the comparison.
  size_t texts2 = 0;

  // What each slot ends up in. IUnknown is answered first; any other call is recorded, its strings
  // are copied, a handler argument gets its reference, and last the function in on runs. A call
  // that on makes fail is therefore recorded too.
  HRESULT handle(size_t slot, uintptr_t a, uintptr_t b, uintptr_t c) {
    switch (slot) {
      case 0: {
        auto* out = reinterpret_cast<void**>(b);
        const auto* iid = reinterpret_cast<const GUID*>(a);
        for (const auto& g : offers) {
          if (IsEqualGUID(*iid, toGUID(g))) {
            // The caller receives a counted pointer and has to release it, as with a real
            // QueryInterface. Forgetting to do so leaves refs above 1 at the end of the test.
            ++refs;
            *out = this;
            return S_OK;
          }
        }
        *out = nullptr;
        return E_NOINTERFACE;
      }
      case 1:
        return ++refs;
      case 2:
        // Reaching 0 frees nothing, since the unique_ptr owns the object. That is what lets a test
        // read refs after the glue has let go.
        return --refs;
      default:
        break;
    }
    calls.push_back({slot, a, b, c, {}, {}});
    // A null string leaves the text empty. The copy is made before the on function runs, because
    // that function may cause further calls and calls.back() would then be another entry.
    if (texts.count(slot) != 0 && a != 0) calls.back().text = reinterpret_cast<const char16_t*>(a);
    if (slot == texts2 && b != 0) calls.back().text2 = reinterpret_cast<const char16_t*>(b);
    // A runtime keeps the completion handlers it is given until it calls them.
    if (auto k = holds.find(slot); k != holds.end()) {
      // The value in holds is the argument's index: 0 and 1 pick the first two words and anything
      // else the third.
      const uintptr_t arg = k->second == 0 ? a : k->second == 1 ? b : c;
      // Slot 1 is AddRef. Without this reference the handler could be gone by the time the test
      // invokes it. The fake does not drop the reference by itself; a test that wants it gone
      // calls release on the handler.
      if (arg != 0) comCall(reinterpret_cast<void*>(arg), 1);
    }
    // A slot without an entry succeeds and writes nothing, so the caller's out variable keeps the
    // value it was initialised with. Many tests lean on this to leave a property at its default.
    if (auto it = on.find(slot); it != on.end()) return it->second(a, b, c);
    return S_OK;
  }
  // Returns copies, so the result stays usable while more calls come in, but it is a snapshot:
  // after driving the glue further a test has to ask again to see the new calls.
  std::vector<call> at(size_t slot) const {
    std::vector<call> out;
    for (const auto& c : calls)
      if (c.slot == slot) out.push_back(c);
    return out;
  }
};

// One function is made per slot, because a method called through a table cannot tell which slot it
// was reached by. It takes three words whatever the real signature is, so the words beyond a
// method's own arguments mean nothing and must not be checked.
template <size_t N>
HRESULT STDMETHODCALLTYPE stub(fake* self, uintptr_t a, uintptr_t b, uintptr_t c) {
  return self->handle(N, a, b, c);
}
// Takes the factor as a double, which the integer stub cannot receive. It still goes through
// handle, with zero words, so the call is listed in calls like any other.
HRESULT STDMETHODCALLTYPE zoomStub(fake* self, double z) {
  self->zoomPut = z;
  return self->handle(wv2::controller::kPutZoomFactor, 0, 0, 0);
}
template <size_t... I>
std::array<const void*, kSlots> stubs(std::index_sequence<I...>) {
  return {reinterpret_cast<const void*>(&stub<I>)...};
}

std::unique_ptr<fake> newFake(std::vector<Guid> offers = {}) {
  auto f = std::make_unique<fake>();
  // The table is filled before vtbl is pointed at it, and both live in the heap object, so the
  // pointer stays right when the unique_ptr is moved around.
  f->table = stubs(std::make_index_sequence<kSlots>());
  f->vtbl = f->table.data();
  f->offers = std::move(offers);
  // The id of IUnknown. Each fake answers for it, as COM requires of an object, on top of the
  // interfaces the test lists.
  f->offers.push_back(guid("00000000-0000-0000-c000-000000000046"));
  return f;
}

uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Calls a handler the glue gave the runtime.
void invoke(uintptr_t h, uintptr_t a, uintptr_t b) { comCall(reinterpret_cast<void*>(h), 3, {a, b}); }


// Hands a string out as the runtime does: allocated for the caller to free.
HRESULT giveString(uintptr_t out, std::u16string_view s) {
  // Sized in bytes for the characters and a terminator: "Library" has 7 characters and takes (7 +
  // 1) * 2 = 16. The terminator is written separately because a view need not end in one. The
  // receiver frees the block with CoTaskMemFree.
  auto* p = static_cast<char16_t*>(CoTaskMemAlloc((s.size() + 1) * 2));
  s.copy(p, s.size());
  p[s.size()] = 0;
  *reinterpret_cast<char16_t**>(out) = p;
  return S_OK;
}

// A window handler that writes one line per event and gives answers the test sets beforehand.
// Tests compare the whole log, so an extra event, a missing one or a change of order fails as
// surely as a wrong text. The window gets a plain pointer to it, so it must outlive the window.
struct pageEvents : platform::WindowHandler {
  std::vector<std::string> log;
  void TitleChanged(const std::string& t) override { log.push_back("title " + t); }
  void MessageFrom(const platform::PageMessage& m) override { log.push_back("message " + m.Text); }
  void ClosedByPage() override { log.push_back("closed by page"); }
  void RenderProcessGone(const std::string& r) override { log.push_back("gone " + r); }
  void ZoomChanged() override { log.push_back("zoom"); }
  // The answer WillNavigate returns. Setting it to false refuses navigations from then on; the
  // question is logged either way.
  bool allow = true;
  bool WillNavigate(const platform::Navigation& n) override {
    log.push_back("will " + n.URL + (n.Unasked ? " unasked" : "") + (n.UserInitiated ? " user" : ""));
    return allow;
  }
  void NavigationStarted(const std::string& url) override { log.push_back("started " + url); }
  void LoadFinished() override { log.push_back("finished"); }
  void LoadFailed(const std::string&, int64_t code, const std::string& text) override {
    // The URL is not part of the line; the code and the text are what the tests compare.
    log.push_back(fmt::format("failed {} {}", code, text));
  }
  // Copies of the requests, each with its shared Responder. Nothing is answered here, so a request
  // stays open until the test finishes it or the window closes.
  std::vector<platform::SchemeRequest> requests;
  void SchemeRequest(const platform::SchemeRequest& req) override { requests.push_back(req); }
  void SchemeDownload(const std::string& url) override { log.push_back("scheme download " + url); }
  // Where DownloadStarted says to save. Empty, the starting value, refuses the download.
  std::string savePath;
  std::string DownloadStarted(const std::string& url, const std::string& name) override {
    log.push_back("download " + url + " " + name);
    return savePath;
  }
  void DownloadFinished(const std::string& url, const std::string& path, std::optional<Error> err) override {
    log.push_back("downloaded " + url + " " + path + (err ? " " + err->Message() : ""));
  }
  bool allowPermission = false;
  bool PermissionRequested(const std::vector<std::string>& kinds, const std::string& origin) override {
    // Just the first kind is written; the glue passes one kind per request.
    log.push_back("permission " + (kinds.empty() ? "" : kinds[0]) + " " + origin);
    return allowPermission;
  }
  // The window NewWindow hands back, null to refuse. It is not owned here: the test keeps the
  // window alive while this points at it.
  platform::Window* opened = nullptr;
  platform::Window* NewWindow(const platform::NewWindowRequest& r) override {
    // Position, then size as width by height. A value the page did not give stays at the request's
    // default and is printed as 0.
    log.push_back(fmt::format("new window {} {} {} {}x{}{}", r.URL, r.X, r.Y, r.Width, r.Height,
                              r.UserInitiated ? " user" : ""));
    return opened;
  }
  std::vector<int64_t> clicks;
  void MenuItemClicked(int64_t id) override { clicks.push_back(id); }
  // The starting answer leaves the challenge to the runtime: no credentials and no cancelling. The
  // authentication test swaps in other answers row by row.
  platform::AuthResponse auth{true, "", ""};
  platform::AuthResponse AuthRequested(const platform::AuthRequest& r) override {
    log.push_back(fmt::format("auth {} {} {} {}", r.Host, r.Port, r.Scheme, r.Realm));
    return auth;
  }
  bool certificates = false, trust = false;
  bool HandlesCertificateErrors() override { return certificates; }
  bool CertificateError(const platform::CertificateError& e) override {
    // The last number is the length of the certificate in bytes, not a count of certificates.
    log.push_back(fmt::format("cert {} {} {} {}", e.URL, e.Host, e.Error, e.Certificate.size()));
    return trust;
  }
  // Being set is also the answer to HandlesClientCertificates. Calling an empty std::function
  // throws, so the glue has to ask that question before it asks for a certificate.
  std::function<platform::ClientCertificateResponse(const platform::ClientCertificateRequest&)> clientCert;
  bool HandlesClientCertificates() override { return static_cast<bool>(clientCert); }
  bool menus = false;
  bool HandlesContextMenu() override { return menus; }
  platform::ClientCertificateResponse ClientCertificateRequested(const platform::ClientCertificateRequest& r) override {
    return clientCert(r);
  }
};

// The web form of the test's application URLs: scheme://host/path <->
// http://host.scheme.localhost/path, for the window's schemes.
std::string appFormToWeb(std::string_view url, const std::vector<std::string>& schemes) {
  // The first scheme whose prefix matches decides. A URL under none of them falls through to the
  // end and comes back unchanged, and that equality is how the glue recognises a URL that is not
  // the application's.
  for (const auto& s : schemes) {
    const std::string prefix = s + "://";
    if (!url.starts_with(prefix)) continue;
    std::string_view rest = url.substr(prefix.size());
    const size_t slash = rest.find('/');
    // Without a slash the count is npos, so substr takes everything that is left as the host and
    // the path becomes "/".
    const std::string_view host = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? "/" : rest.substr(slash);
    return "http://" + std::string(host) + "." + s + ".localhost" + std::string(path);
  }
  return std::string(url);
}
std::string webFormToApp(std::string_view url, const std::vector<std::string>& schemes) {
  if (!url.starts_with("http://")) return std::string(url);
  std::string_view rest = url.substr(7);
  const size_t slash = rest.find('/');
  const std::string_view host = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? "/" : rest.substr(slash);
  for (const auto& s : schemes) {
    const std::string tail = "." + s + ".localhost";
    // Strictly longer, so some host must remain before the tail. With the scheme "app" the tail
    // ".app.localhost" has 14 characters: "files.app.localhost" has 19 and leaves "files", while
    // "app.localhost" alone is not converted.
    if (host.size() > tail.size() && host.ends_with(tail)) {
      return s + "://" + std::string(host.substr(0, host.size() - tail.size())) + std::string(path);
    }
  }
  return std::string(url);
}

// The responses the environment made, in order, with the body streams kept.
struct madeResponse {
  int status;
  std::u16string reason, headers;
  IStream* body;
};
// One list for the whole test program. It keeps its entries and their stream references from one
// test to the next until forgetResponses runs, so a test that counts responses must start from a
// cleared list.
std::vector<madeResponse>& made() {
  static std::vector<madeResponse> m;
  return m;
}
// ICoreWebView2Environment::CreateWebResourceResponse takes five arguments.
HRESULT STDMETHODCALLTYPE responseStub(fake* self, IStream* body, int status, const char16_t* reason,
                                       const char16_t* headers, void** out) {
  // The caller drops its own reference to the body once the response is made. This one keeps the
  // stream readable for the test, and forgetResponses gives it back.
  if (body != nullptr) body->AddRef();
  made().push_back({status, reason ? reason : u"", headers ? headers : u"", body});
  // This function sits in the table in place of a stub and does not go through handle, so it has
  // to record its call itself.
  self->calls.push_back({wv2::environment::kCreateWebResourceResponse, 0, 0, 0, {}, {}});
  *out = self;
  // The environment doubles as the response object. The caller releases the response it gets, so
  // that reference is added here to keep the count level.
  ++self->refs;
  return S_OK;
}
void forgetResponses() {
  for (auto& m : made()) {
    if (m.body != nullptr) m.body->Release();
  }
  made().clear();
}
// Reads to the end and stops at a failure, an empty read or S_FALSE.
std::string readAll(IStream* s) {
  std::string out;
  char buf[65536];
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = s->Read(buf, sizeof buf, &got);
    // Appended before the result is looked at, because a read that returns S_FALSE may still have
    // delivered the last bytes.
    out.append(buf, got);
    if (FAILED(hr) || got == 0 || hr == S_FALSE) return out;
  }
}

// The runtime: one environment, one controller with its page and settings.
struct runtime {
  // What each object offers chooses the path the glue takes. The web view does not offer
  // kWebView22, so request filters go in through the plain call, and the settings object does not
  // offer the interface for pinch zoom. A test that needs more adds to offers before the
  // environment starts.
  std::unique_ptr<fake> env = newFake(), ctl = newFake({wv2::kController2}), wv = newFake({wv2::kWebView8, wv2::kWebView4, wv2::kWebView5, wv2::kWebView10, wv2::kWebView11, wv2::kWebView14}),
                        st = newFake({wv2::kSettings2, wv2::kSettings3});
  // The completion the glue passed when it asked for the environment. It stays empty until a
  // window asks, and calling it is how a test decides when, and with what result, the environment
  // arrives.
  environmentDone done;
  // Handlers by the add_ slot they were registered with.
  std::map<size_t, uintptr_t> events;

  runtime() {
    // Earlier windows of this program found no runtime.
    resetEnvironmentForTesting();
    // Replaces the slot in this controller's table alone, so that the double argument arrives.
    ctl->table[wv2::controller::kPutZoomFactor] = reinterpret_cast<const void*>(&zoomStub);
    // The numbers are the handler's position in each method: second for the controller, the script
    // install and ExecuteScript, third for a DevTools call, whose first two arguments are the
    // method name and its parameters.
    env->holds[wv2::environment::kCreateController] = 1;
    wv->holds[wv2::webview::kAddScriptOnDocumentCreated] = 1;
    wv->holds[wv2::webview::kCallDevToolsProtocolMethod] = 2;
    wv->holds[wv2::webview::kExecuteScript] = 1;
    wv->texts = {wv2::webview::kNavigate, wv2::webview::kNavigateToString, wv2::webview::kAddScriptOnDocumentCreated,
                 wv2::webview::kRemoveScriptOnDocumentCreated, wv2::webview::kCallDevToolsProtocolMethod,
                 wv2::webview::kExecuteScript};
    // For a DevTools call text then holds the method name and text2 the JSON parameters.
    wv->texts2 = wv2::webview::kCallDevToolsProtocolMethod;
    // An object handed out through an out parameter carries a reference for the receiver, so each
    // getter counts one up before it writes the pointer.
    ctl->on[wv2::controller::kGetCoreWebView2] = [this](uintptr_t out, uintptr_t, uintptr_t) {
      ++wv->refs;
      *reinterpret_cast<void**>(out) = wv.get();
      return S_OK;
    };
    wv->on[wv2::webview::kGetSettings] = [this](uintptr_t out, uintptr_t, uintptr_t) {
      ++st->refs;
      *reinterpret_cast<void**>(out) = st.get();
      return S_OK;
    };
    for (size_t slot : {wv2::webview::kAddNavigationStarting, wv2::webview::kAddNavigationCompleted,
                        wv2::webview::kAddContentLoading, wv2::webview::kAddDocumentTitleChanged,
                        wv2::webview::kAddWebMessageReceived, wv2::webview::kAddWindowCloseRequested,
                        wv2::webview::kAddProcessFailed, wv2::webview::kAddIsMutedChanged,
                        wv2::webview::kAddIsDocumentPlayingAudioChanged, wv2::webview::kAddNewWindowRequested,
                        wv2::webview::kAddPermissionRequested, wv2::webview::kAddContainsFullScreenElementChanged,
                        wv2::webview::kAddWebResourceRequested, wv2::webview::kAddDownloadStarting,
                        wv2::webview::kAddBasicAuthenticationRequested,
                        wv2::webview::kAddServerCertificateErrorDetected,
                        wv2::webview::kAddClientCertificateRequested, wv2::webview::kAddContextMenuRequested}) {
      // The slot is captured by value, so each function files its handler under its own number.
      // The registration token in the second argument is left unwritten.
      wv->on[slot] = [this, slot](uintptr_t h, uintptr_t, uintptr_t) { return keep(slot, h); };
    }
    // Handlers of the controller and of the web view share one map. Slot numbers are below 128, so
    // adding 1000 keeps the controller's entries from colliding with the web view's.
    ctl->on[wv2::controller::kAddZoomFactorChanged] = [this](uintptr_t h, uintptr_t, uintptr_t) {
      return keep(1000 + wv2::controller::kAddZoomFactorChanged, h);
    };
    ctl->on[wv2::controller::kAddAcceleratorKeyPressed] = [this](uintptr_t h, uintptr_t, uintptr_t) {
      return keep(1000 + wv2::controller::kAddAcceleratorKeyPressed, h);
    };
    wv->texts.insert(wv2::webview::kAddWebResourceRequestedFilter);
    env->table[wv2::environment::kCreateWebResourceResponse] = reinterpret_cast<const void*>(&responseStub);
    // The maker just stores the completion and reports success, which leaves the environment
    // pending until start. It captures this object, and the URL forms come from the two functions
    // above.
    setEnvironmentMaker(
        [this](const webStart&, environmentDone d) {
          done = std::move(d);
          return Status();
        },
        pageURLs{appFormToWeb, webFormToApp, {}});
  }
  // The maker and its stored completion belong to this object, so the process-wide environment is
  // reset before it goes. Windows must be gone by then, which the tests get by declaring the
  // runtime before them.
  ~runtime() { resetEnvironmentForTesting(); }
  HRESULT keep(size_t slot, uintptr_t h) {
    // Takes the reference a runtime would hold on a registered handler. A second window
    // registering the same event replaces the entry, so events has the handlers of the window set
    // up last.
    comCall(reinterpret_cast<void*>(h), 1);
    events[slot] = h;
    return S_OK;
  }
  // The environment comes up: the waiting windows ask for their controllers.
  void start() {
    // In a helper this leaves start alone, not the calling test; the test then stops at its own
    // check of the controller request.
    ASSERT_TRUE(done) << "the environment was not asked for";
    // The reference that goes to the glue together with the pointer. The second argument of done
    // says that the browser arguments were applied, and the third that there was no error.
    ++env->refs;
    done(env.get(), true, std::nullopt);
  }
  // The last controller request's handler.
  uintptr_t request() const {
    // With several windows this is the latest request, the one of the window created last. 0 means
    // that no plain controller request was made; requests with options go through another slot and
    // are not seen here.
    auto c = env->at(wv2::environment::kCreateController);
    return c.empty() ? 0 : c.back().b;
  }
};

// Needs a current backend: the pointer is used without a check.
Backend& be() { return *Backend::current(); }

platform::WindowOptions pageOptions() {
  platform::WindowOptions o;
  o.Title = "page";
  o.X = 100, o.Y = 100, o.Width = 300, o.Height = 200;
  o.Closable = o.Focusable = o.Movable = true;
  return o;
}

// On failure the error is added to the test output and null is returned, so a test must check the
// result before it goes on.
std::unique_ptr<window> newPage(pageEvents* e, const platform::WindowOptions& o = pageOptions()) {
  auto w = window::create(&be(), o, e);
  EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().Message());
  return w ? std::move(*w) : nullptr;
}

TEST(WebViewPages, OperationsWaitForSetUpAndRunInCallOrder) {
  runtime rt;
  pageEvents ev;
  auto w = newPage(&ev);
  ASSERT_TRUE(w);
  EXPECT_EQ(rt.request(), 0u) << "no controller before the environment";
  w->LoadURL("http://app.localhost/one");
  w->LoadURL("http://app.localhost/two");
  rt.start();
  ASSERT_NE(rt.request(), 0u);
  // The environment alone is not enough: both loads stay queued until the controller arrives and
  // the page has been set up.
  EXPECT_TRUE(rt.wv->at(wv2::webview::kNavigate).empty());
  invoke(rt.request(), S_OK, word(rt.ctl.get()));

  const auto nav = rt.wv->at(wv2::webview::kNavigate);
  ASSERT_EQ(nav.size(), 2u);
  EXPECT_EQ(nav[0].text, u"http://app.localhost/one");
  EXPECT_EQ(nav[1].text, u"http://app.localhost/two");
  // Settings: scripts, messages and dialogs on, status bar off, DevTools as asked.
  const struct {
    size_t slot;
    uintptr_t want;
  } kSettings[] = {{wv2::settings::kPutIsScriptEnabled, 1},
                   {wv2::settings::kPutIsWebMessageEnabled, 1},
                   {wv2::settings::kPutAreDefaultScriptDialogsEnabled, 1},
                   {wv2::settings::kPutIsStatusBarEnabled, 0},
                   {wv2::settings::kPutAreDevToolsEnabled, 0},
                   {wv2::settings::kPutAreBrowserAcceleratorKeysEnabled, 0},
                   {wv2::settings::kPutAreDefaultContextMenusEnabled, 1}};
  // Each property must be written exactly once. BOOL fills part of a word only, so the comparison
  // is on its lowest bit.
  for (const auto& s : kSettings) {
    const auto c = rt.st->at(s.slot);
    ASSERT_EQ(c.size(), 1u) << s.slot;
    EXPECT_EQ(c[0].a & 1, s.want) << s.slot;
  }
  EXPECT_TRUE(rt.st->at(wv2::settings::kPutIsPinchZoomEnabled).empty()) << "Settings5 is not offered";
  // No colour: an opaque white page background.
  const auto bgc = rt.ctl->at(wv2::controller::kPutDefaultBackgroundColor);
  ASSERT_EQ(bgc.size(), 1u);
  // The colour is four bytes passed by value in one word. The mask cuts off the upper part of the
  // word, which is not part of the colour.
  EXPECT_EQ(bgc[0].a & 0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(rt.ctl->at(wv2::controller::kPutBounds).size(), 1u);

  // Once ready an operation runs before the call returns.
  w->LoadURL("http://app.localhost/three");
  EXPECT_EQ(rt.wv->at(wv2::webview::kNavigate).size(), 3u);

  w->Close();
  EXPECT_EQ(rt.ctl->at(wv2::controller::kClose).size(), 1u);
  bool failed = false;
  // After Close the window object still exists, and an operation on it fails before the call
  // returns instead of being queued.
  w->withWebViewOr([] {}, [&](const Error& e) { failed = e.Message() == "vesk: window has been destroyed"; });
  EXPECT_TRUE(failed);
}

TEST(WebViewPages, CreationRetriesTwiceThenFailsForGood) {
  runtime rt;
  pageEvents ev;
  auto w = newPage(&ev);
  ASSERT_TRUE(w);
  std::vector<std::string> errors;
  w->withWebViewOr([] { ADD_FAILURE() << "ran"; }, [&](const Error& e) { errors.push_back(e.Message()); });
  rt.start();
  // Three attempts in all. Failures 1 and 2 leave the operation queued and report nothing; sending
  // timer message 2 straight to the window then makes the next request without any real waiting.
  // Failure 3 has no retry, and the queued operation gets its error.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_EQ(rt.env->at(wv2::environment::kCreateController).size(), static_cast<size_t>(attempt));
    // E_FAIL is negative as an HRESULT. Going through uint32_t keeps it from being sign-extended
    // when it is widened to a word.
    invoke(rt.request(), static_cast<uintptr_t>(static_cast<uint32_t>(E_FAIL)), 0);
    EXPECT_EQ(w->webViewFails, attempt);
    if (attempt < 3) {
      EXPECT_TRUE(errors.empty());
      // The retry timer fires.
      w->message(WM_TIMER, 2, 0);
    }
  }
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "vesk: creating the WebView2 controller failed (HRESULT 0x80004005)");
  // Later operations fail with the same error; a later timer makes nothing.
  std::string later;
  w->withWebViewOr([] {}, [&](const Error& e) { later = e.Message(); });
  EXPECT_EQ(later, errors[0]);
  // The timer message is sent once more after the final failure, and the number of requests stays
  // at 3.
  w->message(WM_TIMER, 2, 0);
  EXPECT_EQ(rt.env->at(wv2::environment::kCreateController).size(), 3u);
  w->Close();
}

TEST(WebViewPages, InvalidStateIsFinalAtOnce) {
  runtime rt;
  pageEvents ev;
  auto w = newPage(&ev);
  ASSERT_TRUE(w);
  rt.start();
  // With this code a second attempt is not made: one completion is enough to set the failure,
  // where E_FAIL above took three.
  invoke(rt.request(), 0x8007139Fu, 0);
  ASSERT_TRUE(w->pages->failure());
  EXPECT_EQ(w->pages->failure()->Message(), "vesk: creating the WebView2 controller failed (HRESULT 0x8007139f)");
  w->Close();
}

TEST(WebViewPages, ControllerArrivingAfterTheWindowClosedIsClosed) {
  runtime rt;
  pageEvents ev;
  auto w = newPage(&ev);
  ASSERT_TRUE(w);
  rt.start();
  const uintptr_t h = rt.request();
  // An extra reference of the test's own, given back at the end, so the handler is certain to
  // exist when it is invoked after the window is gone.
  comCall(reinterpret_cast<void*>(h), 1);
  w->Close();
  w.reset();
  // The handler runs with its window already destroyed. It has to notice this without touching the
  // window, and close the controller it was given, which nobody else would close. It does not even
  // ask for the web view.
  invoke(h, S_OK, word(rt.ctl.get()));
  EXPECT_EQ(rt.ctl->at(wv2::controller::kClose).size(), 1u);
  EXPECT_TRUE(rt.ctl->at(wv2::controller::kGetCoreWebView2).empty());
  release(reinterpret_cast<void*>(h));
}

TEST(WebViewPages, EventsReachTheHandler) {
  runtime rt;
  pageEvents ev;
  auto w = newPage(&ev);
  ASSERT_TRUE(w);
  rt.start();
  invoke(rt.request(), S_OK, word(rt.ctl.get()));

  // The title event brings no text of its own, so the glue reads the title from the web view when
  // the event comes.
  rt.wv->on[wv2::webview::kGetDocumentTitle] = [](uintptr_t out, uintptr_t, uintptr_t) {
    return giveString(out, u"Library");
  };
  invoke(rt.events.at(wv2::webview::kAddDocumentTitleChanged), word(rt.wv.get()), 0);

  // A message carrying files: the paths are kept until DroppedFiles.
  auto args = newFake({wv2::kMessageArgs2});
  auto list = newFake();
  auto file = newFake({wv2::kFile});
  args->on[wv2::args::kTryGetWebMessageAsString] = [](uintptr_t out, uintptr_t, uintptr_t) {
    return giveString(out, u"hello");
  };
  args->on[wv2::args::kAdditionalObjects] = [&](uintptr_t out, uintptr_t, uintptr_t) {
    ++list->refs;
    *reinterpret_cast<void**>(out) = list.get();
    return S_OK;
  };
  list->on[wv2::args::kCollectionCount] = [](uintptr_t out, uintptr_t, uintptr_t) {
    *reinterpret_cast<UINT32*>(out) = 2;
    return S_OK;
  };
  // The list says it has two entries and the first one fails. The walk has to go on past it, so
  // the path of the second entry is still delivered.
  list->on[wv2::args::kCollectionValueAt] = [&](uintptr_t i, uintptr_t out, uintptr_t) {
    if (i == 0) return E_FAIL;  // skipped
    ++file->refs;
    *reinterpret_cast<void**>(out) = file.get();
    return S_OK;
  };
  file->on[wv2::args::kFilePath] = [](uintptr_t out, uintptr_t, uintptr_t) { return giveString(out, u"C:\\a.txt"); };
  invoke(rt.events.at(wv2::webview::kAddWebMessageReceived), word(rt.wv.get()), word(args.get()));
  // A message that is not a string is dropped.
  auto json = newFake();
  json->on[wv2::args::kTryGetWebMessageAsString] = [](uintptr_t, uintptr_t, uintptr_t) { return E_INVALIDARG; };
  invoke(rt.events.at(wv2::webview::kAddWebMessageReceived), word(rt.wv.get()), word(json.get()));
  // The dropped message in between has not disturbed the stored paths. Taking them empties the
  // store, so the second call finds nothing.
  EXPECT_EQ(w->DroppedFiles(), std::vector<std::string>{"C:\\a.txt"});
  EXPECT_TRUE(w->DroppedFiles().empty());

  // Kind 5 gives no reason and so no log line; kinds 1 and 2 appear in the log in the order they
  // were sent.
  for (int32_t kind : {1, 5, 2}) {
    auto failed = newFake();
    failed->on[wv2::args::kProcessFailedKind] = [kind](uintptr_t out, uintptr_t, uintptr_t) {
      *reinterpret_cast<int32_t*>(out) = kind;
      return S_OK;
    };
    invoke(rt.events.at(wv2::webview::kAddProcessFailed), word(rt.wv.get()), word(failed.get()));
  }
  invoke(rt.events.at(wv2::webview::kAddWindowCloseRequested), word(rt.wv.get()), 0);

  // The program's own zoom is not reported back; the user's is.
  w->SetZoom(1.5);
  EXPECT_DOUBLE_EQ(rt.ctl->zoomPut, 1.5);
  // Captured by reference, so changing it changes what the next zoom event reads. At 1.5 the event
  // matches what SetZoom wrote and is swallowed; at 1.25 it counts as the user's and Zoom follows
  // it.
  double seen = 1.5;
  rt.ctl->on[wv2::controller::kGetZoomFactor] = [&](uintptr_t out, uintptr_t, uintptr_t) {
    *reinterpret_cast<double*>(out) = seen;
    return S_OK;
  };
  const uintptr_t zoomed = rt.events.at(1000 + wv2::controller::kAddZoomFactorChanged);
  invoke(zoomed, word(rt.ctl.get()), 0);
  seen = 1.25;
  invoke(zoomed, word(rt.ctl.get()), 0);
  EXPECT_DOUBLE_EQ(w->Zoom(), 1.25);

  EXPECT_EQ(ev.log, (std::vector<std::string>{"title Library", "message hello", "gone crashed", "gone unresponsive",
                                              "closed by page", "zoom"}));
  w->Close();
}

TEST(WebViewPages, NavigationsAskTheHandlerAndReportTheirEnd) {
  runtime rt;
  pageEvents ev;
  auto w = newPage(&ev);
  ASSERT_TRUE(w);
  rt.start();
  invoke(rt.request(), S_OK, word(rt.ctl.get()));
  const uintptr_t starting = rt.events.at(wv2::webview::kAddNavigationStarting);
  const uintptr_t completed = rt.events.at(wv2::webview::kAddNavigationCompleted);

  // Plays one NavigationStarting event and tells whether the glue cancelled it. No call to the
  // cancel slot counts as not cancelled. The arguments object dies when the lambda returns, so the
  // glue must not use it after the event.
  auto begin = [&](const char16_t* uri, bool user) {
    auto args = newFake();
    args->on[wv2::args::kNavigationUri] = [uri](uintptr_t out, uintptr_t, uintptr_t) { return giveString(out, uri); };
    args->on[wv2::args::kNavigationUserInitiated] = [user](uintptr_t out, uintptr_t, uintptr_t) {
      *reinterpret_cast<BOOL*>(out) = user ? TRUE : FALSE;
      return S_OK;
    };
    invoke(starting, word(rt.wv.get()), word(args.get()));
    const auto cancel = args->at(wv2::args::kNavigationPutCancel);
    return !cancel.empty() && cancel[0].a != 0;
  };
  auto end = [&](bool ok, int32_t status) {
    auto args = newFake();
    args->on[wv2::args::kCompletedIsSuccess] = [ok](uintptr_t out, uintptr_t, uintptr_t) {
      *reinterpret_cast<BOOL*>(out) = ok ? TRUE : FALSE;
      return S_OK;
    };
    args->on[wv2::args::kCompletedWebErrorStatus] = [status](uintptr_t out, uintptr_t, uintptr_t) {
      *reinterpret_cast<int32_t*>(out) = status;
      return S_OK;
    };
    invoke(completed, word(rt.wv.get()), word(args.get()));
  };

  w->LoadURL("https://a.example/");
  // LoadURL marked the navigation as the program's, hence "unasked" in the log. The mark is used
  // up here, and the next navigation is logged as the user's.
  EXPECT_FALSE(begin(u"https://a.example/", false));
  end(true, 0);
  EXPECT_FALSE(begin(u"https://b.example/", true)) << "the program's flag lasts one navigation";
  end(false, 7);
  ev.allow = false;
  EXPECT_TRUE(begin(u"https://evil.example/", true));
  // The runtime also reports the end of a navigation that was cancelled. The log shows no failure
  // for it: its last line is the question about the refused URL.
  end(false, 14);
  EXPECT_EQ(ev.log, (std::vector<std::string>{
                        "will https://a.example/ unasked", "started https://a.example/", "finished",
                        "will https://b.example/ user", "started https://b.example/",
                        "failed 7 navigation failed (COREWEBVIEW2_WEB_ERROR_STATUS 7)",
                        "will https://evil.example/ user"}));
  w->Close();
}

TEST(WebViewPages, ScriptsOfAReplacedSetNeverStayInstalled) {
  runtime rt;
  pageEvents ev;
  auto o = pageOptions();
  o.UserScripts = {{"first()", false, false}};
  auto w = newPage(&ev, o);
  ASSERT_TRUE(w);
  rt.start();
  invoke(rt.request(), S_OK, word(rt.ctl.get()));
  auto adds = rt.wv->at(wv2::webview::kAddScriptOnDocumentCreated);
  ASSERT_EQ(adds.size(), 1u);
  // This entry goes out wrapped in a check for the top window, so in a subframe it does nothing.
  EXPECT_EQ(adds[0].text, u"if(window===window.top){\nfirst()\n}");

  // Both replacements happen before any install has been answered. The identifiers of the first
  // two scripts are still unknown, so they cannot be removed yet and have to be dealt with when
  // they arrive.
  w->SetUserScripts({{"second()", false, true}});
  w->SetUserScripts({{"third()", false, true}});
  adds = rt.wv->at(wv2::webview::kAddScriptOnDocumentCreated);
  ASSERT_EQ(adds.size(), 3u);
  // A navigation waits for every install: the next document must not run a
  // replaced script whose identifier has not come back yet.
  const size_t navs = rt.wv->at(wv2::webview::kNavigate).size();
  w->LoadURL("https://example.com/");
  EXPECT_EQ(rt.wv->at(wv2::webview::kNavigate).size(), navs);
  // Completions arrive late and out of order: only the last set stays.
  const std::u16string ids[] = {u"id1", u"id2", u"id3"};
  // id3 belongs to the current set and is kept. id1 and then id2 belong to replaced sets and are
  // removed as they come in, and the navigation goes out after the third answer.
  invoke(adds[2].b, S_OK, word(ids[2].c_str()));
  invoke(adds[0].b, S_OK, word(ids[0].c_str()));
  EXPECT_EQ(rt.wv->at(wv2::webview::kNavigate).size(), navs) << "one install still out";
  invoke(adds[1].b, S_OK, word(ids[1].c_str()));
  EXPECT_EQ(rt.wv->at(wv2::webview::kNavigate).size(), navs + 1);
  std::vector<std::u16string> removed;
  for (const auto& c : rt.wv->at(wv2::webview::kRemoveScriptOnDocumentCreated)) removed.push_back(c.text);
  // Removal follows the order in which the identifiers arrived, not the order of the installs
  // among all three.
  EXPECT_EQ(removed, (std::vector<std::u16string>{u"id1", u"id2"}));
  EXPECT_EQ(w->scripts.ids(), std::vector<std::string>{"id3"});
  w->Close();
}

TEST(WebViewPages, DevToolsCallsGetTheirResultsOrTheirErrors) {
  runtime rt;
  pageEvents ev;
  auto w = newPage(&ev);
  ASSERT_TRUE(w);
  rt.start();
  invoke(rt.request(), S_OK, word(rt.ctl.get()));
  std::vector<std::string> got;
  auto record = [&](const std::string& r, std::optional<Error> e) { got.push_back(e ? e->Message() : r); };
  // Setting up the page may already have used this slot, so the test's own calls are counted from
  // here.
  const size_t before = rt.wv->at(wv2::webview::kCallDevToolsProtocolMethod).size();
  w->devtools("Runtime.evaluate", R"({"expression":"1"})", record);
  w->devtools("Input.insertText", R"({"text":"a"})", record);
  w->devtools("Page.reload", "{}", record);
  const auto c = rt.wv->at(wv2::webview::kCallDevToolsProtocolMethod);
  ASSERT_EQ(c.size(), before + 3);
  EXPECT_EQ(c[before].text, u"Runtime.evaluate");
  const std::u16string result = uR"({"result":{"value":1}})";
  // The handler is the third argument of a DevTools call. A success delivers the JSON text, and a
  // failure turns into an error that names the method.
  invoke(c[before].c, S_OK, word(result.c_str()));
  invoke(c[before + 1].c, static_cast<uint32_t>(E_FAIL), 0);
  // The third is still waiting when the window goes.
  w->Close();
  // Each callback has run exactly once. Closing the window ends the call that was never answered
  // with the window's own error instead of leaving it waiting.
  EXPECT_EQ(got, (std::vector<std::string>{R"({"result":{"value":1}})",
                                           "vesk: Input.insertText failed (HRESULT 0x80004005)",
                                           "vesk: window has been destroyed"}));
}

TEST(WebViewPages, EditRolesBecomeDevToolsCallsAndPasteReleasesAfterThePress) {
  runtime rt;
  pageEvents ev;
  auto w = newPage(&ev);
  ASSERT_TRUE(w);
  // Before the page is ready the role waits with the other operations.
  EXPECT_TRUE(editRole(*w, "copy"));
  // An unknown role is refused at once, even though the page is not ready; the known role before
  // it is accepted and waits.
  EXPECT_FALSE(editRole(*w, "noSuchRole"));
  rt.start();
  invoke(rt.request(), S_OK, word(rt.ctl.get()));
  auto calls = rt.wv->at(wv2::webview::kCallDevToolsProtocolMethod);
  ASSERT_FALSE(calls.empty());
  // Copy goes out as a script evaluation marked as a user gesture, made from the role's name.
  EXPECT_EQ(calls.back().text, u"Runtime.evaluate");
  EXPECT_EQ(calls.back().text2, uR"j({"expression":"document.execCommand(\"copy\")","userGesture":true})j");

  // Setting up the page may have moved the focus already, so the paste is measured from here.
  const size_t focus_before = rt.ctl->at(wv2::controller::kMoveFocus).size();
  EXPECT_TRUE(editRole(*w, "paste"));
  calls = rt.wv->at(wv2::webview::kCallDevToolsProtocolMethod);
  const size_t n = calls.size();
  EXPECT_EQ(calls.back().text, u"Input.dispatchKeyEvent");
  EXPECT_EQ(calls.back().text2, utf16Units(kPasteDown));
  EXPECT_EQ(rt.ctl->at(wv2::controller::kMoveFocus).size(), focus_before + 1);
  // The key-up waits for the key-down's answer.
  invoke(calls.back().c, S_OK, word(u"{}"));
  // Asked again because the earlier result is a snapshot. Exactly one call was added, the key-up,
  // and it came only after the key-down had been answered.
  calls = rt.wv->at(wv2::webview::kCallDevToolsProtocolMethod);
  ASSERT_EQ(calls.size(), n + 1);
  EXPECT_EQ(calls.back().text2, utf16Units(kPasteUp));
  w->Close();
}

TEST(WebViewPages, WithoutTheRuntimeWindowsOpenAndPagesFail) {
  // No runtime object is made here, so there is nothing that could start an environment. The
  // window itself must still open; just its page operations fail.
  resetEnvironmentForTesting();
  pageEvents ev;
  auto w = newPage(&ev);
  ASSERT_TRUE(w);
  std::string err;
  w->withWebViewOr([] {}, [&](const Error& e) { err = e.Message(); });
  EXPECT_EQ(err, "vesk: this program has no WebView2 Runtime");
  w->Close();
  // Leaves no environment state behind for the test that runs next.
  resetEnvironmentForTesting();
}


TEST(WebViewPages, ArgumentsTheBrowserRunsWithoutAreWarnedAboutOnce) {
  const std::string kThrottling = "vesk: ThrottlingOff of a page shown after the first one";
  const std::string kAutoplay = "vesk: AutoplayAllow of a page shown after the first one";
  struct Case {
    const char* name;
    bool applied;
    bool made;
    std::vector<std::string> warned;
  };
  // The first page asks for both; the runtime made the environment with its
  // arguments, made it again without them, or made none.
  const Case kCases[] = {
      {"taken", true, true, {}},
      {"made again without them", false, true, {kThrottling, kAutoplay}},
      {"not made", true, false, {kThrottling, kAutoplay}},
  };
  for (const auto& c : kCases) {
    // A fresh runtime for each row also lets the once-only warnings appear again: the second and
    // the third row both expect them.
    runtime rt;
    std::vector<std::string> lines;
    // The sink captures lines by reference, so it is taken out again before the loop body ends.
    log::SetSinkForTesting([&](std::string_view line) { lines.emplace_back(line); });
    pageEvents ev;
    auto o = pageOptions();
    o.NoBackgroundThrottling = o.Autoplay = true;
    auto first = newPage(&ev, o);
    ASSERT_TRUE(first) << c.name;
    ASSERT_TRUE(rt.done) << c.name;
    if (c.made) ++rt.env->refs;
    // Called directly instead of through start, because the rows vary all three results. The
    // environment's reference is added only when an environment is really passed.
    rt.done(c.made ? rt.env.get() : nullptr, c.applied, c.made ? std::nullopt : std::optional<Error>(Error("no")));
    std::vector<std::unique_ptr<window>> later;
    // Two later pages, both asking for the same options. One warning per option in total shows
    // that the second page does not repeat them.
    for (int i = 0; i < 2; ++i) later.push_back(newPage(&ev, o));
    log::SetSinkForTesting(nullptr);
    std::vector<std::string> warned;
    // Picks out the two expected texts, since the log may hold other lines as well.
    for (const auto& l : lines) {
      for (const auto& w : {kThrottling, kAutoplay}) {
        if (l.find(w) != std::string::npos) warned.push_back(w);
      }
    }
    EXPECT_EQ(warned, c.warned) << c.name;
    for (auto& w : later) {
      if (w) w->Close();
    }
    first->Close();
  }
}

TEST(WebViewPages, AStartRefusedAtOnceIsTriedAgainByTheNextPage) {
  runtime rt;
  int starts = 0;
  setEnvironmentMaker(
      [&](const webStart&, environmentDone d) -> Status {
        // The first start fails before the maker returns, so window creation itself fails with
        // that error. Later starts store the completion in the runtime, which lets rt.start work
        // as usual.
        if (++starts == 1) return Fail(Error("vesk: the Microsoft Edge WebView2 Runtime is not installed"));
        rt.done = std::move(d);
        return Ok();
      },
      pageURLs{appFormToWeb, webFormToApp, {}});
  pageEvents ev;
  auto refused = window::create(&be(), pageOptions(), &ev);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "vesk: the Microsoft Edge WebView2 Runtime is not installed");
  // The runtime is there by the next window.
  auto w = newPage(&ev);
  ASSERT_TRUE(w);
  // The refusal was not remembered: the second window led to a second start.
  EXPECT_EQ(starts, 2);
  rt.start();
  EXPECT_NE(rt.request(), 0u) << "the page asks for its controller";
  std::string err;
  w->withWebViewOr([] {}, [&](const Error& e) { err = e.Message(); });
  EXPECT_EQ(err, "");
  w->Close();
}

// ---- Requests under the application's schemes ----

// One WebResourceRequested event: its request, headers and deferral.
struct resourceEvent {
  // The lambdas in the constructor capture this object, so an event has to stay where it was built
  // and is passed by reference.
  std::unique_ptr<fake> args = newFake(), request = newFake(), headers = newFake(), iter = newFake(),
                        deferral = newFake();
  std::vector<std::pair<std::u16string, std::u16string>> header;
  // The position of the header walk. It only moves forward, so the headers of one event can be
  // read once.
  size_t at = 0;
  // A reference owned by the event and released in the destructor. Null is handed out with success
  // and stands for a request without a body.
  IStream* content = nullptr;

  resourceEvent(std::u16string uri, int32_t context, std::vector<std::pair<std::u16string, std::u16string>> h = {},
                std::u16string method = u"GET")
      : header(std::move(h)) {
    args->on[wv2::args::kResourceRequest] = [this](uintptr_t out, uintptr_t, uintptr_t) {
      ++request->refs;
      *reinterpret_cast<void**>(out) = request.get();
      return S_OK;
    };
    args->on[wv2::args::kResourceContext] = [context](uintptr_t out, uintptr_t, uintptr_t) {
      *reinterpret_cast<int32_t*>(out) = context;
      return S_OK;
    };
    args->on[wv2::args::kResourceDeferral] = [this](uintptr_t out, uintptr_t, uintptr_t) {
      ++deferral->refs;
      *reinterpret_cast<void**>(out) = deferral.get();
      return S_OK;
    };
    request->on[wv2::args::kRequestUri] = [uri](uintptr_t out, uintptr_t, uintptr_t) { return giveString(out, uri); };
    request->on[wv2::args::kRequestMethod] = [method](uintptr_t out, uintptr_t, uintptr_t) {
      return giveString(out, method);
    };
    request->on[wv2::args::kRequestContent] = [this](uintptr_t out, uintptr_t, uintptr_t) {
      if (content != nullptr) content->AddRef();
      *reinterpret_cast<IStream**>(out) = content;
      return S_OK;
    };
    request->on[wv2::args::kRequestHeaders] = [this](uintptr_t out, uintptr_t, uintptr_t) {
      ++headers->refs;
      *reinterpret_cast<void**>(out) = headers.get();
      return S_OK;
    };
    headers->on[wv2::args::kHeadersIterator] = [this](uintptr_t out, uintptr_t, uintptr_t) {
      ++iter->refs;
      *reinterpret_cast<void**>(out) = iter.get();
      return S_OK;
    };
    iter->on[wv2::args::kIteratorHasCurrent] = [this](uintptr_t out, uintptr_t, uintptr_t) {
      *reinterpret_cast<BOOL*>(out) = at < header.size();
      return S_OK;
    };
    // The expected order is HasCurrent, Current, MoveNext. Both strings are fresh allocations that
    // the reader has to free.
    iter->on[wv2::args::kIteratorCurrent] = [this](uintptr_t name, uintptr_t value, uintptr_t) {
      giveString(name, header[at].first);
      return giveString(value, header[at].second);
    };
    iter->on[wv2::args::kIteratorMoveNext] = [this](uintptr_t out, uintptr_t, uintptr_t) {
      // Moves on first and then tells whether an entry is there, so after the last header it
      // writes FALSE and the walk ends.
      ++at;
      *reinterpret_cast<BOOL*>(out) = at < header.size();
      return S_OK;
    };
  }
  ~resourceEvent() {
    if (content != nullptr) content->Release();
  }
  size_t completions() const { return deferral->at(wv2::args::kDeferralComplete).size(); }
  // Tells whether the glue asked for a deferral, which separates a request answered later from one
  // answered or left alone during the event.
  bool deferred() const { return !args->at(wv2::args::kResourceDeferral).empty(); }
};

void pumpMessages() {
  MSG m;
  // Handles what is waiting without blocking. The limit ends the loop even if handling one message
  // keeps posting another.
  for (int i = 0; i < 10000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

struct schemePage {
  // Declared first and so destroyed last: the window goes before the handler it points to, and
  // both go before the runtime they were made with.
  runtime rt;
  pageEvents ev;
  std::unique_ptr<window> w;
  schemePage() {
    // Drops what an earlier test left in the shared list, so the counts start at 0.
    forgetResponses();
    auto o = pageOptions();
    o.Schemes = {"app"};
    w = newPage(&ev, o);
    rt.start();
    invoke(rt.request(), S_OK, word(rt.ctl.get()));
    // The runtime answers the script installs, which navigations wait for.
    static const std::u16string kId = u"script";
    // The handler is the second argument of the install. Without these answers navigations would
    // stay queued and the tests below would see none.
    for (const auto& add : rt.wv->at(wv2::webview::kAddScriptOnDocumentCreated)) invoke(add.b, S_OK, word(kId.c_str()));
  }
  ~schemePage() {
    // Closing comes first, because it ends the requests still open; after that the streams kept by
    // the fake environment can be let go.
    if (w) w->Close();
    forgetResponses();
  }
  void request(resourceEvent& e) {
    invoke(rt.events.at(wv2::webview::kAddWebResourceRequested), word(rt.wv.get()), word(e.args.get()));
  }
};

Status writeBody(const std::shared_ptr<platform::SchemeResponder>& r, const std::string& bytes) {
  // Writing a body is a separate interface, reached from the responder by a cast. A false result
  // means the write was refused, which the attachment test relies on.
  auto* body = dynamic_cast<platform::SchemeBodyWriter*>(r.get());
  if (body == nullptr) return Fail(Error("no body writer"));
  return body->WriteBody(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

TEST(WebViewPages, SchemeRequestsReachTheFrameworkAndSmallAnswersGoOutWhole) {
  schemePage p;
  ASSERT_TRUE(p.w);
  std::vector<std::u16string> filters;
  for (const auto& c : p.rt.wv->at(wv2::webview::kAddWebResourceRequestedFilter)) filters.push_back(c.text);
  EXPECT_EQ(filters, (std::vector<std::u16string>{u"http://app.localhost/*", u"http://*.app.localhost/*"}))
      << "the runtime without _22 gets the plain filters";

  // The two spellings of one custom header end up under one canonical name, with both values in
  // the order they came.
  resourceEvent e(u"http://files.app.localhost/a.txt?x=1", 3,
                  {{u"accept", u"*/*"}, {u"X-CUSTOM-name", u"one"}, {u"x-custom-NAME", u"two"}});
  p.request(e);
  ASSERT_EQ(p.ev.requests.size(), 1u);
  // A reference into the handler's list. It holds here because no further request arrives; one
  // more push_back could move the elements.
  const auto& req = p.ev.requests[0];
  EXPECT_EQ(req.URL, "app://files/a.txt?x=1");
  EXPECT_EQ(req.Method, "GET");
  EXPECT_FALSE(req.Body.has_value());
  EXPECT_EQ(req.Header.at("Accept"), std::vector<std::string>{"*/*"});
  EXPECT_EQ(req.Header.at("X-Custom-Name"), (std::vector<std::string>{"one", "two"}));
  // The handler has returned but the event is still open: the deferral is completed when the
  // answer goes out.
  EXPECT_EQ(e.completions(), 0u);

  req.Responder->Respond(201, {{"Content-Type", {"text/plain"}}});
  // 10 KiB is small enough to be held back until Finish, so the response is made once, with the
  // whole body.
  ASSERT_TRUE(writeBody(req.Responder, std::string(10 << 10, 'x')));
  EXPECT_TRUE(made().empty()) << "nothing before Finish";
  req.Responder->Finish();
  ASSERT_EQ(made().size(), 1u);
  EXPECT_EQ(made()[0].status, 201);
  EXPECT_EQ(made()[0].reason, u"Created");
  EXPECT_EQ(made()[0].headers, u"Content-Type: text/plain\r\n");
  EXPECT_EQ(readAll(made()[0].body).size(), size_t{10} << 10);
  EXPECT_EQ(e.args->at(wv2::args::kResourcePutResponse).size(), 1u);
  EXPECT_EQ(e.completions(), 1u);
  // Finishing ends the request's context and also takes the response out of the window's map.
  EXPECT_TRUE(req.Context.Done()) << "an answered request's context ends";
  EXPECT_TRUE(p.w->schemes.empty());
}

TEST(WebViewPages, RequestsTheFrameworkDoesNotServeStayWithTheRuntime) {
  schemePage p;
  ASSERT_TRUE(p.w);
  // Not an application URL: no deferral, no handler.
  resourceEvent web(u"https://example.com/", 1);
  // The app form of this URL equals the URL itself, so the glue returns before it reads headers or
  // asks for a deferral.
  p.request(web);
  EXPECT_FALSE(web.deferred());
  EXPECT_TRUE(p.ev.requests.empty());

  // A media range without an end is bounded to 4 MiB.
  resourceEvent media(u"http://files.app.localhost/v.mp4", 4, {{u"range", u"bytes=100-"}});
  p.request(media);
  ASSERT_EQ(p.ev.requests.size(), 1u);
  // The end is 100 + 4194304 - 1 = 4194403, because both ends of a byte range are included.
  EXPECT_EQ(p.ev.requests[0].Header.at("Range"), std::vector<std::string>{"bytes=100-4194403"});

  // A body beyond what a page may send is refused before any handler.
  resourceEvent big(u"http://files.app.localhost/upload", 5, {}, u"POST");
  // One byte over the limit is the smallest body that is refused. The 413 is given during the
  // event, so there is no deferral and the handler's list does not grow.
  big.content = memStream(std::string(platform::kMaxSchemeRequestBody + 1, 'b'));
  p.request(big);
  EXPECT_EQ(p.ev.requests.size(), 1u);
  EXPECT_FALSE(big.deferred());
  ASSERT_EQ(made().size(), 1u);
  EXPECT_EQ(made()[0].status, 413);

  resourceEvent post(u"http://files.app.localhost/upload", 5, {}, u"POST");
  post.content = memStream("name=value");
  p.request(post);
  ASSERT_EQ(p.ev.requests.size(), 2u);
  EXPECT_EQ(p.ev.requests[1].Body, std::optional<std::string>("name=value"));

  // Closing the window gives every open request back to the runtime.
  auto open = p.ev.requests;
  // The test's copy of the requests keeps the responders alive past this call. Each deferral is
  // completed exactly once and without a response, and each context ends.
  p.w->Close();
  EXPECT_EQ(media.completions(), 1u);
  EXPECT_EQ(post.completions(), 1u);
  EXPECT_EQ(made().size(), 1u) << "no answer for a closed window";
  for (auto& r : open) EXPECT_TRUE(r.Context.Done());
  // An answer after the window has closed is accepted quietly and goes nowhere: the one response
  // made is still the 413.
  open[0].Responder->Respond(200, {});
  open[0].Responder->Finish();
  EXPECT_EQ(made().size(), 1u);
}

TEST(WebViewPages, LargeAnswersStreamAndDocumentAttachmentsBecomeDownloads) {
  schemePage p;
  ASSERT_TRUE(p.w);
  resourceEvent e(u"http://files.app.localhost/big.bin", 3);
  p.request(e);
  ASSERT_EQ(p.ev.requests.size(), 1u);
  auto r = p.ev.requests[0].Responder;
  r->Respond(200, {{"Content-Length", {"3145728"}}});
  const size_t total = size_t{3} << 20;
  // Writing waits when the pipe is full, so it cannot happen on the thread that has to pump
  // messages and read. The writer sends 48 pieces of 64 KiB, 3 MiB in all, and gives up at the
  // first refused write.
  std::thread writer([&] {
    for (size_t off = 0; off < total; off += 64 << 10) {
      if (!writeBody(r, std::string(64 << 10, 'z'))) return;
    }
  });
  // The response is made on this thread from a posted message, so messages are pumped until it
  // appears, for 5000 rounds at most.
  for (int i = 0; i < 5000 && made().empty(); ++i) {
    pumpMessages();
    Sleep(1);
  }
  ASSERT_EQ(made().size(), 1u) << "the stream starts once the pipe is full";
  // The deferral is completed as soon as the stream is handed over, long before the body has been
  // read.
  EXPECT_EQ(e.completions(), 1u);
  STATSTG st{};
  ASSERT_EQ(made()[0].body->Stat(&st, STATFLAG_NONAME), S_OK);
  // The stream reports its size from the Content-Length that was announced, before all the bytes
  // exist.
  EXPECT_EQ(st.cbSize.QuadPart, total);
  size_t got = 0;
  char buf[256 << 10];
  // Reading empties the pipe and lets the writer go on. The writer is joined only after this loop,
  // since it could still be waiting for room before that.
  while (got < total) {
    ULONG n = 0;
    if (FAILED(made()[0].body->Read(buf, sizeof buf, &n)) || n == 0) break;
    got += n;
  }
  writer.join();
  r->Finish();
  EXPECT_EQ(got, total);
  // For a streamed answer Finish ends the body and makes no second response.
  EXPECT_EQ(made().size(), 1u);

  // A document answered as an attachment: the page gets 204, the framework
  // downloads the URL.
  resourceEvent doc(u"http://files.app.localhost/report.pdf", 1);
  // Context 1 marks a document, and the attachment handling applies because of that. The 204 goes
  // out on Respond already, without headers, so the page stays where it is; the body write that
  // follows is refused.
  p.request(doc);
  ASSERT_EQ(p.ev.requests.size(), 2u);
  auto d = p.ev.requests[1].Responder;
  d->Respond(200, {{"Content-Disposition", {"attachment; filename=report.pdf"}}});
  ASSERT_EQ(made().size(), 2u);
  EXPECT_EQ(made()[1].status, 204);
  EXPECT_EQ(made()[1].headers, u"");
  EXPECT_FALSE(writeBody(d, "%PDF"));
  d->Finish();
  EXPECT_EQ(p.ev.log, std::vector<std::string>{"scheme download app://files/report.pdf"});
}

TEST(WebViewPages, DocumentsOfLoadHTMLAreServedAtTheirBase) {
  schemePage p;
  ASSERT_TRUE(p.w);
  const uintptr_t starting = p.rt.events.at(wv2::webview::kAddNavigationStarting);
  auto begin = [&](const char16_t* uri) {
    auto args = newFake();
    args->on[wv2::args::kNavigationUri] = [uri](uintptr_t out, uintptr_t, uintptr_t) { return giveString(out, uri); };
    invoke(starting, word(p.rt.wv.get()), word(args.get()));
  };
  struct {
    const char* base;
    const char16_t* navigated;  // null: NavigateToString
    bool filter;
  } const kCases[] = {
      {"", nullptr, false},
      {"about:blank", nullptr, false},
      {"https://example.com/page", u"https://example.com/page", true},
      {"app://files/index.html", u"http://files.app.localhost/index.html", false},
  };
  for (const auto& c : kCases) {
    forgetResponses();
    // One page serves all rows, so each row counts from the calls made so far.
    const size_t navs = p.rt.wv->at(wv2::webview::kNavigate).size();
    const size_t strings = p.rt.wv->at(wv2::webview::kNavigateToString).size();
    const size_t filters = p.rt.wv->at(wv2::webview::kAddWebResourceRequestedFilter).size();
    p.w->LoadHTML("<p>hi</p>", c.base);
    if (c.navigated == nullptr) {
      EXPECT_EQ(p.rt.wv->at(wv2::webview::kNavigateToString).size(), strings + 1) << c.base;
      continue;
    }
    const auto nav = p.rt.wv->at(wv2::webview::kNavigate);
    ASSERT_EQ(nav.size(), navs + 1) << c.base;
    EXPECT_EQ(nav.back().text, c.navigated);
    const auto f = p.rt.wv->at(wv2::webview::kAddWebResourceRequestedFilter);
    // A base under the application's scheme is covered by the filters the page set up at the
    // start. Any other base needs a filter of its own, for exactly the address that is navigated
    // to.
    EXPECT_EQ(f.size(), filters + (c.filter ? 1 : 0)) << c.base;
    if (c.filter) {
      EXPECT_EQ(f.back().text, c.navigated);
    }
    begin(c.navigated);
    resourceEvent doc(c.navigated, 1);
    // The document is found under the web form of the base and answered during the event, so no
    // deferral is taken.
    p.request(doc);
    EXPECT_FALSE(doc.deferred()) << "answered at once";
    ASSERT_EQ(made().size(), 1u) << c.base;
    EXPECT_EQ(made()[0].status, 200);
    EXPECT_EQ(made()[0].headers, u"Content-Type: text/html; charset=utf-8\r\n");
    EXPECT_EQ(readAll(made()[0].body), "<p>hi</p>");
    // A link to another page forgets the document.
    begin(u"https://example.com/other");
    // Starting a navigation to another address drops the stored document; requesting that address
    // again would no longer be answered from it.
    EXPECT_TRUE(p.w->htmlFor.empty());
  }
}

// ---- Downloads ----

TEST(WebViewPages, DownloadsGoWhereTheFrameworkSaysOrNowhere) {
  schemePage p;
  ASSERT_TRUE(p.w);
  const uintptr_t starting = p.rt.events.at(wv2::webview::kAddDownloadStarting);
  // One download as the runtime presents it: the event's arguments and the operation behind them.
  // The lambdas capture this object, so it must not move.
  struct download {
    std::unique_ptr<fake> args = newFake(), op = newFake();
    uintptr_t stateHandler = 0;
    int32_t state = 0, reason = 0;
    explicit download(std::u16string uri) {
      args->texts = {wv2::args::kDownloadPutResultFilePath};
      args->on[wv2::args::kDownloadOperation] = [this](uintptr_t out, uintptr_t, uintptr_t) {
        ++op->refs;
        *reinterpret_cast<void**>(out) = op.get();
        return S_OK;
      };
      // The proposed path is the same for each download, which is why the log names report.pdf for
      // x.zip too. The glue passes on the last part of this path, not a name taken from the URL.
      args->on[wv2::args::kDownloadResultFilePath] = [](uintptr_t out, uintptr_t, uintptr_t) {
        return giveString(out, u"C:\\Users\\me\\Downloads\\report.pdf");
      };
      op->on[wv2::args::kOperationUri] = [uri](uintptr_t out, uintptr_t, uintptr_t) { return giveString(out, uri); };
      op->on[wv2::args::kOperationAddStateChanged] = [this](uintptr_t h, uintptr_t, uintptr_t) {
        // The runtime's reference on the handler, given back in the destructor.
        comCall(reinterpret_cast<void*>(h), 1);
        stateHandler = h;
        return S_OK;
      };
      op->on[wv2::args::kOperationState] = [this](uintptr_t out, uintptr_t, uintptr_t) {
        *reinterpret_cast<int32_t*>(out) = state;
        return S_OK;
      };
      op->on[wv2::args::kOperationInterruptReason] = [this](uintptr_t out, uintptr_t, uintptr_t) {
        *reinterpret_cast<int32_t*>(out) = reason;
        return S_OK;
      };
    }
    ~download() {
      if (stateHandler != 0) release(reinterpret_cast<void*>(stateHandler));
    }
    // Gives the last value written to a flag, and false if the flag was not written at all.
    bool put(size_t slot) const {
      auto c = args->at(slot);
      return !c.empty() && c.back().a != 0;
    }
    // The event has no data of its own; the handler reads state and reason from the operation, so
    // they are set before it is invoked.
    void changed(int32_t s, int32_t r = 0) {
      state = s, reason = r;
      invoke(stateHandler, word(op.get()), 0);
    }
  };

  // Saved where the framework chose; a pause says nothing, the end says so.
  p.ev.savePath = "C:\\dl\\report (2).pdf";
  download ok(u"https://example.com/report.pdf");
  invoke(starting, word(p.rt.wv.get()), word(ok.args.get()));
  EXPECT_TRUE(ok.put(wv2::args::kDownloadPutHandled));
  EXPECT_FALSE(ok.put(wv2::args::kDownloadPutCancel));
  ASSERT_EQ(ok.args->at(wv2::args::kDownloadPutResultFilePath).size(), 1u);
  EXPECT_EQ(ok.args->at(wv2::args::kDownloadPutResultFilePath)[0].text, u"C:\\dl\\report (2).pdf");
  ASSERT_NE(ok.stateHandler, 0u);
  // Running and paused say nothing. Completion is reported without an error and the interruption
  // with reason 40 with one. Each change is judged by itself, so this operation is reported twice.
  ok.changed(0);
  ok.changed(1, 28);
  ok.changed(2);
  ok.changed(1, 40);

  // Refused by the framework: cancelled, and the runtime shows nothing.
  p.ev.savePath.clear();
  download refused(u"https://example.com/x.zip");
  // With an empty path the glue marks the event handled and cancels it, and it returns before it
  // registers for state changes.
  invoke(starting, word(p.rt.wv.get()), word(refused.args.get()));
  EXPECT_TRUE(refused.put(wv2::args::kDownloadPutHandled));
  EXPECT_TRUE(refused.put(wv2::args::kDownloadPutCancel));
  EXPECT_EQ(refused.stateHandler, 0u);

  // An application URL is never the runtime's download.
  download app(u"http://files.app.localhost/x.zip");
  // The glue cancels this one and passes its application form to SchemeDownload; DownloadStarted
  // is not asked, as the log shows.
  invoke(starting, word(p.rt.wv.get()), word(app.args.get()));
  EXPECT_TRUE(app.put(wv2::args::kDownloadPutCancel));

  EXPECT_EQ(p.ev.log, (std::vector<std::string>{
                          "download https://example.com/report.pdf report.pdf",
                          "downloaded https://example.com/report.pdf C:\\dl\\report (2).pdf",
                          "downloaded https://example.com/report.pdf C:\\dl\\report (2).pdf vesk: download "
                          "interrupted (reason 40)",
                          "download https://example.com/x.zip report.pdf",
                          "scheme download app://files/x.zip",
                      }));
  EXPECT_EQ(ok.op->refs, 1) << "the operation's references are given back";
}

// ---- New windows, permissions, keys and full screen ----

TEST(WebViewPages, NewWindowsAreAdoptedOrLoaded) {
  schemePage p;
  ASSERT_TRUE(p.w);
  const uintptr_t requested = p.rt.events.at(wv2::webview::kAddNewWindowRequested);
  // Plays one request for a new window. The arguments and the deferral are returned because the
  // glue may use them long after the event, when the new page is ready; the features are read
  // during the event only.
  auto event = [&](std::u16string uri, HRESULT put_result) {
    auto args = newFake();
    auto features = newFake();
    auto deferral = newFake();
    args->on[wv2::args::kNewWindowUri] = [uri](uintptr_t out, uintptr_t, uintptr_t) { return giveString(out, uri); };
    args->on[wv2::args::kNewWindowUserInitiated] = [](uintptr_t out, uintptr_t, uintptr_t) {
      *reinterpret_cast<BOOL*>(out) = TRUE;
      return S_OK;
    };
    args->on[wv2::args::kNewWindowFeatures] = [f = features.get()](uintptr_t out, uintptr_t, uintptr_t) {
      ++f->refs;
      *reinterpret_cast<void**>(out) = f;
      return S_OK;
    };
    args->on[wv2::args::kNewWindowDeferral] = [d = deferral.get()](uintptr_t out, uintptr_t, uintptr_t) {
      ++d->refs;
      *reinterpret_cast<void**>(out) = d;
      return S_OK;
    };
    args->on[wv2::args::kNewWindowPutNewWindow] = [put_result](uintptr_t, uintptr_t, uintptr_t) { return put_result; };
    // A position is given and a size is not, so the log shows 10 20 and then 0x0. BOOL and UINT32
    // are both four bytes, which lets one function type serve all four slots.
    for (const auto& entry : std::initializer_list<std::pair<size_t, UINT32>>{{wv2::args::kFeaturesHasPosition, 1},
                                                                              {wv2::args::kFeaturesHasSize, 0},
                                                                              {wv2::args::kFeaturesLeft, 10},
                                                                              {wv2::args::kFeaturesTop, 20}}) {
      const UINT32 v = entry.second;
      features->on[entry.first] = [v](uintptr_t out, uintptr_t, uintptr_t) {
        *reinterpret_cast<UINT32*>(out) = v;
        return S_OK;
      };
    }
    invoke(requested, word(p.rt.wv.get()), word(args.get()));
    return std::make_tuple(std::move(args), std::move(deferral));
  };

  // Refused: handled, so no window of the runtime's own.
  {
    // opened is still null here, so the glue marks the event handled and returns without taking a
    // deferral.
    auto [args, deferral] = event(u"https://example.com/", S_OK);
    EXPECT_EQ(args->at(wv2::args::kNewWindowPutHandled).size(), 1u);
    EXPECT_TRUE(args->at(wv2::args::kNewWindowDeferral).empty());
  }
  // Accepted: the new window takes over the page's request once it is ready,
  // and an application page is loaded once more.
  pageEvents second;
  // The environment is already up, so this window asks for its controller at once. The request is
  // left unanswered for now, which keeps the new page unready.
  auto nw = newPage(&second, [] {
    auto o = pageOptions();
    o.Schemes = {"app"};
    return o;
  }());
  ASSERT_TRUE(nw);
  p.ev.opened = nw.get();
  auto [args, deferral] = event(u"http://files.app.localhost/popup", S_OK);
  EXPECT_TRUE(args->at(wv2::args::kNewWindowPutNewWindow).empty()) << "waits for the new page";
  EXPECT_TRUE(deferral->at(wv2::args::kDeferralComplete).empty());
  // The last controller request is the new window's. The same controller and web view fakes serve
  // both windows, so the view put into the event below is the shared one.
  invoke(p.rt.request(), S_OK, word(p.rt.ctl.get()));
  ASSERT_EQ(args->at(wv2::args::kNewWindowPutNewWindow).size(), 1u);
  EXPECT_EQ(args->at(wv2::args::kNewWindowPutNewWindow)[0].a, word(p.rt.wv.get()));
  EXPECT_EQ(deferral->at(wv2::args::kDeferralComplete).size(), 1u);
  // Set because the popup is an application page: its first load ran before the new window had its
  // filters.
  EXPECT_TRUE(nw->reloadAdopted);

  // A failed hand-over loads the URL instead.
  const size_t navs = p.rt.wv->at(wv2::webview::kNavigate).size();
  // The new window is ready now, so all of this happens within the event. The deferral is
  // completed even though the hand-over failed, and the URL is then loaded as an ordinary
  // navigation.
  auto [args2, deferral2] = event(u"https://example.com/two", E_FAIL);
  EXPECT_EQ(deferral2->at(wv2::args::kDeferralComplete).size(), 1u);
  const auto nav = p.rt.wv->at(wv2::webview::kNavigate);
  ASSERT_EQ(nav.size(), navs + 1);
  EXPECT_EQ(nav.back().text, u"https://example.com/two");
  EXPECT_EQ(p.ev.log, (std::vector<std::string>{"new window https://example.com/ 10 20 0x0 user",
                                                "new window app://files/popup 10 20 0x0 user",
                                                "new window https://example.com/two 10 20 0x0 user"}));
  nw->Close();
}

TEST(WebViewPages, PermissionsKeysAndFullScreen) {
  schemePage p;
  ASSERT_TRUE(p.w);
  const uintptr_t permission = p.rt.events.at(wv2::webview::kAddPermissionRequested);
  // State 1 allows and 2 denies. Kind 6 has no name, so the handler is not asked and no state is
  // written, although the handler would have allowed it.
  struct {
    int32_t kind;
    bool allow;
    uintptr_t state;  // 0: left alone
  } const kCases[] = {{2, true, 1}, {1, false, 2}, {6, true, 0}};
  for (const auto& c : kCases) {
    p.ev.allowPermission = c.allow;
    auto args = newFake();
    args->on[wv2::args::kPermissionKind] = [k = c.kind](uintptr_t out, uintptr_t, uintptr_t) {
      *reinterpret_cast<int32_t*>(out) = k;
      return S_OK;
    };
    args->on[wv2::args::kPermissionUri] = [](uintptr_t out, uintptr_t, uintptr_t) {
      return giveString(out, u"http://host.app.localhost/path");
    };
    invoke(permission, word(p.rt.wv.get()), word(args.get()));
    const auto put = args->at(wv2::args::kPermissionPutState);
    if (c.state == 0) {
      EXPECT_TRUE(put.empty()) << c.kind;
    } else {
      ASSERT_EQ(put.size(), 1u) << c.kind;
      EXPECT_EQ(put[0].a, c.state);
    }
  }
  EXPECT_EQ(p.ev.log, (std::vector<std::string>{"permission camera app://host", "permission microphone app://host"}));

  // Menu keys: a standard edit key stays with the page, any other is taken.
  auto item = [](int64_t id, std::string accel, std::string role) {
    platform::MenuItem it;
    it.ID = id;
    it.Label = "item";
    it.Accelerator = std::move(accel);
    it.Role = std::move(role);
    it.Enabled = it.Visible = true;
    return it;
  };
  platform::Menu m;
  platform::MenuItem edit = item(0, "", "");
  edit.Submenu = std::make_shared<platform::Menu>();
  // Three cases: a plain item, an edit role on its standard key, and an edit role on a key that is
  // not a standard edit key.
  edit.Submenu->Items = {item(7, "Ctrl+O", ""), item(8, "Ctrl+C", "copy"), item(9, "Ctrl+Shift+S", "cut")};
  m.Items = {edit};
  p.w->SetMenu(&m);
  constexpr uint8_t kCtrl = 2, kShift = 8;
  // False leaves the key to the page, which does the copying itself.
  EXPECT_FALSE(p.w->pageAccelerator('C', kCtrl));
  EXPECT_TRUE(p.w->pageAccelerator('S', kCtrl | kShift)) << "an edit item on another key";
  EXPECT_TRUE(p.w->pageAccelerator('O', kCtrl));
  EXPECT_FALSE(p.w->pageAccelerator('Q', 0));
  // The cut item was taken from the page as well, but its role is carried out without a click
  // being reported.
  EXPECT_EQ(p.ev.clicks, std::vector<int64_t>{7});
  // The key event carries the virtual key and no modifiers, so the glue reads those from the
  // keyboard state. The high bit, 0x80, marks Ctrl as held down, and it is cleared again after the
  // loop.
  BYTE state[256] = {};
  GetKeyboardState(state);
  state[VK_CONTROL] = 0x80;
  SetKeyboardState(state);
  const uintptr_t keys = p.rt.events.at(1000 + wv2::controller::kAddAcceleratorKeyPressed);
  // Kind 0 is a key press and kind 1 a release. Just the press runs the item and is marked
  // handled, which adds one click.
  for (int32_t kind : {0, 1}) {
    auto args = newFake();
    args->on[wv2::args::kKeyEventKind] = [kind](uintptr_t out, uintptr_t, uintptr_t) {
      *reinterpret_cast<int32_t*>(out) = kind;
      return S_OK;
    };
    args->on[wv2::args::kKeyVirtualKey] = [](uintptr_t out, uintptr_t, uintptr_t) {
      *reinterpret_cast<UINT32*>(out) = 'O';
      return S_OK;
    };
    invoke(keys, word(p.rt.ctl.get()), word(args.get()));
    EXPECT_EQ(args->at(wv2::args::kKeyPutHandled).size(), kind == 0 ? 1u : 0u) << "key-up stays with the page";
  }
  state[VK_CONTROL] = 0;
  SetKeyboardState(state);
  EXPECT_EQ(p.ev.clicks, (std::vector<int64_t>{7, 7}));
  // A greyed item's key stays with the page, whether it was built greyed or
  // greyed later.
  platform::MenuItem open = item(7, "Ctrl+O", "");
  // Updated by its ID alone, without the menu being set again.
  open.Enabled = false;
  p.w->b->UpdateMenuItem(open);
  EXPECT_FALSE(p.w->pageAccelerator('O', kCtrl)) << "greyed by an update";
  // m holds a copy of edit, but both share one Submenu, so this change reaches the menu that is
  // set next.
  edit.Submenu->Items[0].Enabled = false;
  p.w->SetMenu(&m);
  EXPECT_FALSE(p.w->pageAccelerator('O', kCtrl)) << "built greyed";
  open.Enabled = true;
  p.w->b->UpdateMenuItem(open);
  EXPECT_TRUE(p.w->pageAccelerator('O', kCtrl)) << "enabled again";
  EXPECT_EQ(p.ev.clicks, (std::vector<int64_t>{7, 7, 7}));

  // The page's full screen, and the application's, which the page cannot end.
  bool full = true;
  // Reads the variable by reference, so flipping it and invoking the event plays the page entering
  // or leaving full screen.
  p.rt.wv->on[wv2::webview::kGetContainsFullScreenElement] = [&](uintptr_t out, uintptr_t, uintptr_t) {
    *reinterpret_cast<BOOL*>(out) = full;
    return S_OK;
  };
  const uintptr_t changed = p.rt.events.at(wv2::webview::kAddContainsFullScreenElementChanged);
  invoke(changed, word(p.rt.wv.get()), 0);
  EXPECT_TRUE(p.w->IsFullScreen());
  full = false;
  invoke(changed, word(p.rt.wv.get()), 0);
  EXPECT_FALSE(p.w->IsFullScreen());
  // Now the application has asked for full screen too. The page entering and leaving must not undo
  // that, so the window stays full screen after both events.
  p.w->SetFullScreen(true);
  full = true;
  invoke(changed, word(p.rt.wv.get()), 0);
  full = false;
  invoke(changed, word(p.rt.wv.get()), 0);
  EXPECT_TRUE(p.w->IsFullScreen()) << "the application made it full screen";
  // Leaving by the application asks a page still in full screen to leave too.
  full = true;
  // The page is in full screen again when the application leaves. The window leaves at once, and
  // one script asks the page to follow.
  invoke(changed, word(p.rt.wv.get()), 0);
  const size_t scripts = p.rt.wv->at(wv2::webview::kExecuteScript).size();
  p.w->SetFullScreen(false);
  EXPECT_FALSE(p.w->IsFullScreen());
  const auto run = p.rt.wv->at(wv2::webview::kExecuteScript);
  ASSERT_EQ(run.size(), scripts + 1);
  EXPECT_EQ(run.back().text, u"if (document.fullscreenElement) document.exitFullscreen().catch(function () {});");
}


// ---- Authentication and certificates ----

constexpr char16_t kPem[] = u"-----BEGIN CERTIFICATE-----\r\nMIIB\r\n-----END CERTIFICATE-----\r\n"
                            u"-----BEGIN CERTIFICATE-----\r\nAAAA\r\n-----END CERTIFICATE-----\r\n";

TEST(WebViewPages, AuthenticationAsksTheFrameworkOrLeavesItToTheRuntime) {
  schemePage p;
  ASSERT_TRUE(p.w);
  const uintptr_t auth = p.rt.events.at(wv2::webview::kAddBasicAuthenticationRequested);
  // The rows are credentials with an empty password, no credentials at all, which cancels, an
  // answer that leaves it to the runtime, and an address without a server, for which the handler
  // is not asked.
  struct {
    const char16_t* uri;
    platform::AuthResponse answer;
    const char* asked;  // null: the handler is not asked
    bool cancel;
    const char16_t* user;  // null: no credentials given
  } const kCases[] = {
      {u"http://intranet:8080/x", {false, "me", ""}, "auth intranet 8080 basic Intra\"A\"", false, u"me"},
      {u"https://secure.example/", {false, "", ""}, "auth secure.example 443 basic Intra\"A\"", true, nullptr},
      {u"http://plain.example/", {true, "", ""}, "auth plain.example 80 basic Intra\"A\"", false, nullptr},
      {u"not a url", {false, "me", "pw"}, nullptr, false, nullptr},
  };
  for (const auto& c : kCases) {
    p.ev.log.clear();
    p.ev.auth = c.answer;
    auto args = newFake();
    auto response = newFake();
    response->texts = {wv2::args::kAuthPutUserName, wv2::args::kAuthPutPassword};
    args->on[wv2::args::kAuthUri] = [uri = c.uri](uintptr_t out, uintptr_t, uintptr_t) { return giveString(out, uri); };
    // The realm holds escaped quotes and is followed by another parameter. The handler must get
    // Intra"A" unescaped, with the scheme in lower case.
    args->on[wv2::args::kAuthChallenge] = [](uintptr_t out, uintptr_t, uintptr_t) {
      return giveString(out, u"Basic realm=\"Intra\\\"A\\\"\", charset=\"UTF-8\"");
    };
    args->on[wv2::args::kAuthResponse] = [r = response.get()](uintptr_t out, uintptr_t, uintptr_t) {
      ++r->refs;
      *reinterpret_cast<void**>(out) = r;
      return S_OK;
    };
    invoke(auth, word(p.rt.wv.get()), word(args.get()));
    EXPECT_EQ(p.ev.log, c.asked ? std::vector<std::string>{c.asked} : std::vector<std::string>{});
    EXPECT_EQ(args->at(wv2::args::kAuthPutCancel).size(), c.cancel ? 1u : 0u) << (c.asked ? c.asked : "-");
    const auto user = response->at(wv2::args::kAuthPutUserName);
    if (c.user == nullptr) {
      EXPECT_TRUE(user.empty());
    } else {
      ASSERT_EQ(user.size(), 1u);
      EXPECT_EQ(user[0].text, c.user);
      // An empty password is different from none, so the password slot must be called even then.
      ASSERT_EQ(response->at(wv2::args::kAuthPutPassword).size(), 1u) << "an empty password is sent as given";
      EXPECT_EQ(response->refs, 1);
    }
  }
}

TEST(WebViewPages, CertificateErrorsAndClientCertificates) {
  schemePage p;
  ASSERT_TRUE(p.w);
  const uintptr_t error = p.rt.events.at(wv2::webview::kAddServerCertificateErrorDetected);
  auto cert = newFake();
  cert->on[wv2::args::kCertToPem] = [](uintptr_t out, uintptr_t, uintptr_t) { return giveString(out, kPem); };
  // Without a listener the handler is not asked and no action is written. The same goes for the
  // action when the handler refuses: the runtime then keeps its own behaviour.
  struct {
    bool handles, trust;
    int32_t status;
    const char* asked;
    bool allowed;
  } const kCases[] = {
      {false, true, 5, nullptr, false},
      {true, true, 5, "cert https://self.test:8443/x self.test the certificate is invalid 3", true},
      {true, false, 9, "cert https://self.test:8443/x self.test the certificate does not verify 3", false},
  };
  for (const auto& c : kCases) {
    p.ev.log.clear();
    p.ev.certificates = c.handles;
    p.ev.trust = c.trust;
    auto args = newFake();
    args->on[wv2::args::kCertErrorStatus] = [st = c.status](uintptr_t out, uintptr_t, uintptr_t) {
      *reinterpret_cast<int32_t*>(out) = st;
      return S_OK;
    };
    args->on[wv2::args::kCertErrorUri] = [](uintptr_t out, uintptr_t, uintptr_t) {
      return giveString(out, u"https://self.test:8443/x");
    };
    args->on[wv2::args::kCertErrorCertificate] = [&](uintptr_t out, uintptr_t, uintptr_t) {
      ++cert->refs;
      *reinterpret_cast<void**>(out) = cert.get();
      return S_OK;
    };
    invoke(error, word(p.rt.wv.get()), word(args.get()));
    EXPECT_EQ(p.ev.log, c.asked ? std::vector<std::string>{c.asked} : std::vector<std::string>{});
    const auto action = args->at(wv2::args::kCertErrorPutAction);
    EXPECT_EQ(action.size(), c.allowed ? 1u : 0u);
    if (c.allowed) {
      EXPECT_EQ(action[0].a, 0u) << "always allow";
    }
  }
  // One certificate object is handed out in each row that asks for it, so the count is checked
  // once at the end.
  EXPECT_EQ(cert->refs, 1);

  // Client certificates: one without a PEM form is not offered; the answer is
  // one of the offered objects, or the request is cancelled.
  const uintptr_t client = p.rt.events.at(wv2::webview::kAddClientCertificateRequested);
  // The list offers two certificates, first one that fails to give its PEM text and then a usable
  // one.
  auto good = newFake(), bad = newFake(), list = newFake();
  good->on[wv2::args::kCertToPem] = [](uintptr_t out, uintptr_t, uintptr_t) { return giveString(out, kPem); };
  good->on[wv2::args::kCertSubject] = [](uintptr_t out, uintptr_t, uintptr_t) { return giveString(out, u"CN=me"); };
  // The time comes as seconds in a double. The fraction is cut off, not rounded: the .9 disappears
  // and 1700000000 is left.
  good->on[wv2::args::kCertValidFrom] = [](uintptr_t out, uintptr_t, uintptr_t) {
    *reinterpret_cast<double*>(out) = 1700000000.9;
    return S_OK;
  };
  bad->on[wv2::args::kCertToPem] = [](uintptr_t, uintptr_t, uintptr_t) { return E_FAIL; };
  list->on[wv2::args::kCertsCount] = [](uintptr_t out, uintptr_t, uintptr_t) {
    *reinterpret_cast<UINT32*>(out) = 2;
    return S_OK;
  };
  // The failing certificate comes first, so the test also shows that skipping it does not stop the
  // walk or shift the choice to the wrong object.
  list->on[wv2::args::kCertsValueAt] = [&](uintptr_t i, uintptr_t out, uintptr_t) {
    fake* f = i == 0 ? bad.get() : good.get();
    ++f->refs;
    *reinterpret_cast<void**>(out) = f;
    return S_OK;
  };
  for (bool offered : {true, false}) {
    // Set anew in each round. The lambda reads offered by reference while the event is running.
    p.ev.clientCert = [&](const platform::ClientCertificateRequest& r) {
      EXPECT_EQ(r.Host, "mtls.example");
      EXPECT_EQ(r.Port, 443);
      EXPECT_EQ(r.Certificates.size(), 1u);
      platform::ClientCertificateResponse a;
      if (!r.Certificates.empty()) {
        EXPECT_EQ(r.Certificates[0].Subject, "CN=me");
        EXPECT_EQ(r.Certificates[0].ValidFrom, 1700000000);
        // The text holds two certificates and just the first is used: its four base64 characters
        // give three bytes.
        EXPECT_EQ(r.Certificates[0].DER, std::string("\x30\x82\x01", 3));
        a.Certificate = r.Certificates[0];
        // Native ties the answer to one of the offered objects. A value that matches none of them
        // must cancel the request instead of selecting something.
        if (!offered) a.Certificate->Native = 0x1234;
      }
      return a;
    };
    auto args = newFake();
    args->on[wv2::args::kClientHost] = [](uintptr_t out, uintptr_t, uintptr_t) {
      return giveString(out, u"mtls.example");
    };
    args->on[wv2::args::kClientPort] = [](uintptr_t out, uintptr_t, uintptr_t) {
      *reinterpret_cast<int32_t*>(out) = 443;
      return S_OK;
    };
    args->on[wv2::args::kClientTrusted] = [&](uintptr_t out, uintptr_t, uintptr_t) {
      ++list->refs;
      *reinterpret_cast<void**>(out) = list.get();
      return S_OK;
    };
    invoke(client, word(p.rt.wv.get()), word(args.get()));
    const auto selected = args->at(wv2::args::kClientPutSelected);
    if (offered) {
      ASSERT_EQ(selected.size(), 1u);
      EXPECT_EQ(selected[0].a, word(good.get()));
      EXPECT_EQ(args->at(wv2::args::kClientPutHandled).size(), 1u);
    } else {
      EXPECT_TRUE(selected.empty());
      EXPECT_EQ(args->at(wv2::args::kClientPutCancel).size(), 1u);
    }
  }
  EXPECT_EQ(good->refs, 1);
  EXPECT_EQ(bad->refs, 1);
  EXPECT_EQ(list->refs, 1);
}

TEST(WebViewPages, ContextMenusGoToTheBuilderOnlyWhenTheFrameworkListens) {
  schemePage p;
  ASSERT_TRUE(p.w);
  const uintptr_t menu = p.rt.events.at(wv2::webview::kAddContextMenuRequested);
  auto args = newFake();
  invoke(menu, word(p.rt.wv.get()), word(args.get()));  // no builder: nothing happens
  std::vector<void*> built;
  // The builder is shared by the whole program and captures locals of this test, so it is removed
  // at the end.
  setContextMenuBuilder([&](window& w, void* a) {
    EXPECT_EQ(&w, p.w.get());
    built.push_back(a);
    return true;
  });
  invoke(menu, word(p.rt.wv.get()), word(args.get()));
  // A builder alone is not enough; the handler must also say that it handles context menus, and
  // menus is still false here.
  EXPECT_TRUE(built.empty()) << "no listener: the runtime's own menu";
  p.ev.menus = true;
  invoke(menu, word(p.rt.wv.get()), word(args.get()));
  EXPECT_EQ(built, std::vector<void*>{args.get()});
  setContextMenuBuilder({});
}

// ---- Data stores ----

struct foreignStore : platform::DataStore {
  void Close() override {}
};

TEST(WebViewPages, PagesOfAStoreLiveInItsProfileOrFail) {
  const std::string kNoProfiles = "vesk: sessions need a newer WebView2 Runtime (profiles, 1.0.1185 or newer)";
  auto store = newDataStore("Work Profile", true);
  foreignStore foreign;
  // The first row has the right store but no profile support, the second the support but a foreign
  // store. Both fail with the same text.
  struct {
    platform::DataStore* store;
    bool profiles;
    const char* err;  // null: the page is made
  } const kCases[] = {
      {store.get(), false, kNoProfiles.c_str()},
      {&foreign, true, kNoProfiles.c_str()},
      {store.get(), true, nullptr},
  };
  for (const auto& c : kCases) {
    runtime rt;
    if (c.profiles) rt.env->offers.push_back(wv2::kEnvironment10);
    auto options = newFake();
    options->texts = {wv2::controllerOptions::kPutProfileName};
    rt.env->on[wv2::environment::kCreateControllerOptions] = [&](uintptr_t out, uintptr_t, uintptr_t) {
      ++options->refs;
      *reinterpret_cast<void**>(out) = options.get();
      return S_OK;
    };
    rt.env->holds[wv2::environment::kCreateControllerWithOptions] = 2;
    pageEvents ev;
    auto o = pageOptions();
    o.DataStore = c.store;
    auto w = newPage(&ev, o);
    ASSERT_TRUE(w);
    std::string failed;
    w->withWebViewOr([] {}, [&](const Error& e) { failed = e.Message(); });
    rt.start();
    // The plain request would put the page in the shared profile, so it must not be made even as a
    // fallback.
    EXPECT_TRUE(rt.env->at(wv2::environment::kCreateController).empty()) << "never the shared profile";
    if (c.err != nullptr) {
      EXPECT_EQ(failed, c.err);
      EXPECT_TRUE(rt.env->at(wv2::environment::kCreateControllerWithOptions).empty());
      w->Close();
      continue;
    }
    // The name and the private flag are what the store was created with, each written once to the
    // options.
    const auto names = options->at(wv2::controllerOptions::kPutProfileName);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].text, u"Work Profile");
    const auto priv = options->at(wv2::controllerOptions::kPutIsInPrivateModeEnabled);
    ASSERT_EQ(priv.size(), 1u);
    EXPECT_EQ(priv[0].a, 1u);
    const auto made = rt.env->at(wv2::environment::kCreateControllerWithOptions);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].a, word(w->hwnd));
    EXPECT_EQ(made[0].b, word(options.get()));
    EXPECT_EQ(options->refs, 1) << "the options are released";
    // With options the handler is the third argument, after the parent window and the options.
    invoke(made[0].c, S_OK, word(rt.ctl.get()));
    EXPECT_TRUE(w->pages->ready());
    release(reinterpret_cast<void*>(made[0].c));
    w->Close();
  }
}

// A page of a session that closes while its controller is being made: one
// with a proxy of its own gets no page, any other is served as usual.
TEST(WebViewPages, ASessionWithItsOwnProxyThatClosedMeanwhileGetsNoPage) {
  // Both rows close the store between the controller request and its arrival. What differs is
  // whether the store had a proxy of its own.
  struct {
    const char* name;
    bool proxied;
    const char* err;  // null: the page is made
  } const kCases[] = {
      {"own proxy", true, "vesk: session closed"},
      {"no proxy of its own", false, nullptr},
  };
  for (const auto& c : kCases) {
    runtime rt;
    rt.env->offers.push_back(wv2::kEnvironment10);
    auto options = newFake();
    rt.env->on[wv2::environment::kCreateControllerOptions] = [&](uintptr_t out, uintptr_t, uintptr_t) {
      ++options->refs;
      *reinterpret_cast<void**>(out) = options.get();
      return S_OK;
    };
    rt.env->holds[wv2::environment::kCreateControllerWithOptions] = 2;
    auto store = newDataStore("Proxied", false);
    auto* own = static_cast<dataStore*>(store.get());
    own->setProxied(c.proxied);
    pageEvents ev;
    auto o = pageOptions();
    o.DataStore = store.get();
    auto w = newPage(&ev, o);
    ASSERT_TRUE(w) << c.name;
    std::string failed;
    bool ran = false;
    w->withWebViewOr([&] { ran = true; }, [&](const Error& e) { failed = e.Message(); });
    rt.start();
    const auto made = rt.env->at(wv2::environment::kCreateControllerWithOptions);
    ASSERT_EQ(made.size(), 1u) << c.name;
    // The request is already with the runtime, so the closing shows only when the controller
    // arrives in the next step.
    store->Close();
    invoke(made[0].c, S_OK, word(rt.ctl.get()));
    release(reinterpret_cast<void*>(made[0].c));
    if (c.err != nullptr) {
      EXPECT_EQ(failed, c.err) << c.name;
      EXPECT_FALSE(ran) << c.name;
      EXPECT_EQ(rt.ctl->at(wv2::controller::kClose).size(), 1u) << c.name << ": the controller is closed again";
      // The window does not keep the controller it refused, and the queued operation gets the
      // error instead of running.
      EXPECT_EQ(w->controller, nullptr) << c.name;
    } else {
      EXPECT_EQ(failed, "") << c.name;
      EXPECT_EQ(w->controller, rt.ctl.get()) << c.name;
    }
    w->Close();
  }
}

// An embedded view's controller is a composition controller, in the store's
// profile when it has one; a runtime without the interface makes none.
TEST(WebViewPages, CompositionControllersForEmbeddedViews) {
  auto store = newDataStore("Views", false);
  auto* own = static_cast<dataStore*>(store.get());
  // The default profile needs kEnvironment3 and a store of its own needs kEnvironment10. Each
  // failing row offers just the interface that the other path needs, so a mix-up of the two would
  // show.
  const struct {
    const char* name;
    dataStore* store;
    bool env3, env10;
    HRESULT want;
    size_t slot;  // the environment's slot called, 0 for none
  } kCases[] = {
      {"default profile", nullptr, true, false, S_OK, wv2::environment::kCreateCompositionController},
      {"no composition", nullptr, false, true, E_NOINTERFACE, 0},
      {"own profile", own, false, true, S_OK, wv2::environment::kCreateCompositionControllerWithOptions},
      {"no profiles", own, true, false, E_NOINTERFACE, 0},
  };
  for (const auto& c : kCases) {
    auto env = newFake();
    if (c.env3) env->offers.push_back(wv2::kEnvironment3);
    if (c.env10) env->offers.push_back(wv2::kEnvironment10);
    auto options = newFake();
    env->on[wv2::environment::kCreateControllerOptions] = [&](uintptr_t out, uintptr_t, uintptr_t) {
      ++options->refs;
      *reinterpret_cast<void**>(out) = options.get();
      return S_OK;
    };
    auto completed = newFake();
    // A made-up handle. The fake compares it and does not use it as a window.
    const HWND parent = reinterpret_cast<HWND>(uintptr_t{0x1234});
    EXPECT_EQ(createController(env.get(), c.store, parent, completed.get(), true), c.want) << c.name;
    for (size_t slot : {wv2::environment::kCreateController, wv2::environment::kCreateControllerWithOptions,
                        wv2::environment::kCreateCompositionController,
                        wv2::environment::kCreateCompositionControllerWithOptions}) {
      const auto calls = env->at(slot);
      // Exactly one call in the expected slot and none in the other three, so falling back to
      // another kind of controller fails the test.
      EXPECT_EQ(calls.size(), slot == c.slot ? 1u : 0u) << c.name << " slot " << slot;
      if (slot == c.slot && !calls.empty()) {
        EXPECT_EQ(calls[0].a, word(parent)) << c.name;
        // The options take the second place where there are any, which moves the handler to the
        // third.
        EXPECT_EQ(slot == wv2::environment::kCreateCompositionController ? calls[0].b : calls[0].c, word(completed.get()))
            << c.name;
      }
    }
    EXPECT_EQ(env->refs, 1) << c.name << ": every queried interface is released";
    EXPECT_EQ(options->refs, 1) << c.name;
  }
  store->Close();
}

// ---- Cookie requests ----

TEST(WebViewPages, CookieRequestsGoThroughAReadyPageAndHoldLaterPages) {
  runtime rt;
  // The getter for the cookie manager belongs to an interface the runtime does not offer by
  // default here.
  rt.wv->offers.push_back(wv2::kWebView2);
  auto manager = newFake();
  manager->texts = {wv2::cookies::kGetCookies};
  manager->holds[wv2::cookies::kGetCookies] = 1;
  rt.wv->on[wv2::webview::kGetCookieManager] = [&](uintptr_t out, uintptr_t, uintptr_t) {
    ++manager->refs;
    *reinterpret_cast<void**>(out) = manager.get();
    return S_OK;
  };
  pageEvents ev;
  auto w = newPage(&ev);
  ASSERT_TRUE(w);
  rt.start();
  invoke(rt.request(), S_OK, word(rt.ctl.get()));
  ASSERT_TRUE(w->pages->ready());

  std::vector<std::string> done;
  // Flattens an answer to one line, so one comparison covers each field of each cookie.
  auto record = [&](std::vector<platform::Cookie> cookies, std::optional<Error> err) {
    std::string line = err ? err->Message() : "ok";
    for (const auto& c : cookies) {
      line += fmt::format(" {}={} {} {} {}{} {} {}", c.Name, c.Value, c.Domain, c.Path, c.Secure ? "secure" : "",
                          c.HTTPOnly ? " httponly" : "", c.SameSite,
                          std::chrono::duration_cast<std::chrono::seconds>(c.Expires.time_since_epoch()).count());
    }
    done.push_back(line);
  };
  getCookies(be(), nullptr, "https://a.example/", record);
  auto asked = manager->at(wv2::cookies::kGetCookies);
  ASSERT_EQ(asked.size(), 1u) << "served by the ready page, with no hidden view";
  EXPECT_EQ(asked[0].text, u"https://a.example/");
  // Still the one controller request of the first page; a hidden view would have added another.
  EXPECT_TRUE(rt.env->at(wv2::environment::kCreateController).size() == 1u);

  // A page that comes up while the request is open starts after it.
  pageEvents ev2;
  auto w2 = newPage(&ev2);
  ASSERT_TRUE(w2);
  // The second page has its controller, but the cookie request was made before it came up, so it
  // is held back and does not count as ready.
  invoke(rt.request(), S_OK, word(rt.ctl.get()));
  EXPECT_FALSE(w2->pages->ready());

  auto cookie = newFake();
  cookie->on[wv2::cookies::kName] = [](uintptr_t out, uintptr_t, uintptr_t) { return giveString(out, u"sid"); };
  cookie->on[wv2::cookies::kValue] = [](uintptr_t out, uintptr_t, uintptr_t) { return giveString(out, u"abc"); };
  cookie->on[wv2::cookies::kDomain] = [](uintptr_t out, uintptr_t, uintptr_t) { return giveString(out, u".a.example"); };
  cookie->on[wv2::cookies::kPath] = [](uintptr_t out, uintptr_t, uintptr_t) { return giveString(out, u"/"); };
  cookie->on[wv2::cookies::kExpires] = [](uintptr_t out, uintptr_t, uintptr_t) {
    *reinterpret_cast<double*>(out) = 1700000000;
    return S_OK;
  };
  // 2 appears as Strict. The HttpOnly getter has no function here, so the flag stays false and the
  // line has no "httponly".
  cookie->on[wv2::cookies::kSameSite] = [](uintptr_t out, uintptr_t, uintptr_t) {
    *reinterpret_cast<int32_t*>(out) = 2;
    return S_OK;
  };
  cookie->on[wv2::cookies::kIsSecure] = [](uintptr_t out, uintptr_t, uintptr_t) {
    *reinterpret_cast<BOOL*>(out) = TRUE;
    return S_OK;
  };
  auto list = newFake();
  list->on[wv2::cookies::kListCount] = [](uintptr_t out, uintptr_t, uintptr_t) {
    *reinterpret_cast<UINT32*>(out) = 1;
    return S_OK;
  };
  list->on[wv2::cookies::kListValueAt] = [&](uintptr_t i, uintptr_t out, uintptr_t) {
    if (i != 0) return E_INVALIDARG;
    ++cookie->refs;
    *reinterpret_cast<void**>(out) = cookie.get();
    return S_OK;
  };
  // One answer does two things: it delivers the cookies and it lets the held page start, before
  // the call returns.
  invoke(asked[0].b, S_OK, word(list.get()));
  EXPECT_EQ(done, std::vector<std::string>{"ok sid=abc .a.example / secure Strict 1700000000"});
  EXPECT_TRUE(w2->pages->ready()) << "the held page starts once the request finished";
  EXPECT_EQ(manager->refs, 1) << "the manager is released with the request";
  EXPECT_EQ(cookie->refs, 1);
  release(reinterpret_cast<void*>(asked[0].b));

  // A request a page serves ends when its pages go, once; a late answer is dropped.
  getCookies(be(), nullptr, "", record);
  // The empty URL is passed on to the manager as it is.
  asked = manager->at(wv2::cookies::kGetCookies);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].text, u"");
  w->Close();
  w2->Close();
  // The request ended once with the window error and not once per page. The answer invoked below
  // finds it already ended and adds nothing.
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[1], platform::kWindowDestroyed);
  invoke(asked[1].b, S_OK, word(list.get()));
  EXPECT_EQ(done.size(), 2u);
  release(reinterpret_cast<void*>(asked[1].b));
  EXPECT_EQ(manager->refs, 1);
}

// With no page of the store open the hidden view serves the request; it
// stays while what was asked may still settle, and goes once that is done or
// its store is closed. The store is forgotten only after its view is gone.
TEST(WebViewPages, TheHiddenCookieViewServesAndThenCloses) {
  // The second round differs in three ways: the controller is requested with options, its handler
  // sits one place further on, and closing the store is what lets the view go.
  for (const bool own_store : {false, true}) {
    SCOPED_TRACE(own_store ? "a store of its own" : "the default profile");
    runtime rt;
    rt.wv->offers.push_back(wv2::kWebView2);
    if (own_store) {
      rt.env->offers.push_back(wv2::kEnvironment10);
      rt.env->holds[wv2::environment::kCreateControllerWithOptions] = 2;
    }
    auto options = newFake();
    rt.env->on[wv2::environment::kCreateControllerOptions] = [&](uintptr_t out, uintptr_t, uintptr_t) {
      ++options->refs;
      *reinterpret_cast<void**>(out) = options.get();
      return S_OK;
    };
    auto manager = newFake();
    manager->holds[wv2::cookies::kGetCookies] = 1;
    rt.wv->on[wv2::webview::kGetCookieManager] = [&](uintptr_t out, uintptr_t, uintptr_t) {
      ++manager->refs;
      *reinterpret_cast<void**>(out) = manager.get();
      return S_OK;
    };
    std::shared_ptr<platform::DataStore> made;
    // Kept as a plain pointer so that the store can still be looked up by address after the test
    // has dropped its own reference.
    dataStore* store = nullptr;
    if (own_store) {
      made = newDataStore("Cookies", false);
      store = static_cast<dataStore*>(made.get());
    }
    std::vector<std::string> done;
    getCookies(be(), store, "", [&](std::vector<platform::Cookie> cookies, std::optional<Error> err) {
      done.push_back(err ? err->Message() : fmt::format("ok {}", cookies.size()));
    });
    rt.start();
    const auto asked = rt.env->at(own_store ? wv2::environment::kCreateControllerWithOptions
                                            : wv2::environment::kCreateController);
    ASSERT_EQ(asked.size(), 1u) << "one hidden view";
    // No page window exists in this test, so the view needs another parent.
    EXPECT_EQ(asked[0].a, word(be().appHwnd())) << "parented to the application window";
    const uintptr_t created = own_store ? asked[0].c : asked[0].b;
    invoke(created, S_OK, word(rt.ctl.get()));
    const auto shown = rt.ctl->at(wv2::controller::kPutIsVisible);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().a, 0u) << "the hidden view is not shown";
    const auto gets = manager->at(wv2::cookies::kGetCookies);
    ASSERT_EQ(gets.size(), 1u);
    auto list = newFake();
    // The list has no function for its count, so the count stays 0 and the answer is a success
    // without cookies.
    invoke(gets[0].b, S_OK, word(list.get()));
    EXPECT_EQ(done, std::vector<std::string>{"ok 0"});
    release(reinterpret_cast<void*>(gets[0].b));

    // The answer has been delivered, yet closing is refused for now: the view stays until the
    // timer has run or its store is closed.
    closeCookieViewNow(be());
    EXPECT_TRUE(rt.ctl->at(wv2::controller::kClose).empty()) << "kept while the request may still settle";
    if (own_store) {
      made->Close();
      // With the test's reference gone, the list of live stores is what keeps the store until its
      // view has been closed.
      made.reset();
      EXPECT_TRUE(std::any_of(liveStores().begin(), liveStores().end(),
                              [&](const std::shared_ptr<dataStore>& d) { return d.get() == store; }))
          << "a closed store stays until its hidden view is gone";
      closeCookieViewNow(be());
    } else {
      // The default profile has no store to close, so the timer ends the waiting instead.
      cookieViewTimer(be());
    }
    EXPECT_EQ(rt.ctl->at(wv2::controller::kClose).size(), 1u);
    for (const auto& d : liveStores()) EXPECT_NE(d.get(), store) << "the closed store is forgotten";
    // Closing again with no view left does nothing, and the controller is not closed a second
    // time.
    closeCookieViewNow(be());
    EXPECT_EQ(rt.ctl->at(wv2::controller::kClose).size(), 1u) << "closed once";
    EXPECT_EQ(manager->refs, 1);
    release(reinterpret_cast<void*>(created));
  }
}

}  // namespace
}  // namespace vesk::windows
