// The WebView2 page glue against a stand-in runtime: objects whose every
// method slot records its call, so the tests see the slots and arguments the
// glue uses and drive the completions and events it registered.
#include <windows.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <map>
#include <set>
#include <utility>

#include "framework/internal/windows/backend_win.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/menu.h"
#include "framework/internal/windows/menu_win.h"
#include "framework/internal/windows/page_win.h"
#include "framework/internal/windows/webview2_ifaces_win.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {
namespace {

constexpr size_t kSlots = 128;

struct fake;
// One recorded call: its slot and first three words.
struct call {
  size_t slot;
  uintptr_t a, b, c;
  // The first argument as text, for the slots that take a string there: the
  // caller's buffer is gone once the call returns.
  std::u16string text;
  // The second, for the slots that take two strings.
  std::u16string text2;
};

struct fake {
  const void* const* vtbl;
  std::array<const void*, kSlots> table{};
  int32_t refs = 1;
  std::vector<call> calls;
  // Interfaces QueryInterface answers with this object.
  std::vector<Guid> offers;
  // Per slot: the result, or a function that makes it.
  std::map<size_t, std::function<HRESULT(uintptr_t, uintptr_t, uintptr_t)>> on;
  double zoomPut = 0;
  // Slots whose argument (by index) is a handler to keep.
  std::map<size_t, int> holds;
  std::set<size_t> texts;
  size_t texts2 = 0;

  HRESULT handle(size_t slot, uintptr_t a, uintptr_t b, uintptr_t c) {
    switch (slot) {
      case 0: {
        auto* out = reinterpret_cast<void**>(b);
        const auto* iid = reinterpret_cast<const GUID*>(a);
        for (const auto& g : offers) {
          if (IsEqualGUID(*iid, toGUID(g))) {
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
        return --refs;
      default:
        break;
    }
    calls.push_back({slot, a, b, c, {}, {}});
    if (texts.count(slot) != 0 && a != 0) calls.back().text = reinterpret_cast<const char16_t*>(a);
    if (slot == texts2 && b != 0) calls.back().text2 = reinterpret_cast<const char16_t*>(b);
    // A runtime keeps the completion handlers it is given until it calls them.
    if (auto k = holds.find(slot); k != holds.end()) {
      const uintptr_t arg = k->second == 0 ? a : k->second == 1 ? b : c;
      if (arg != 0) comCall(reinterpret_cast<void*>(arg), 1);
    }
    if (auto it = on.find(slot); it != on.end()) return it->second(a, b, c);
    return S_OK;
  }
  std::vector<call> at(size_t slot) const {
    std::vector<call> out;
    for (const auto& c : calls)
      if (c.slot == slot) out.push_back(c);
    return out;
  }
};

template <size_t N>
HRESULT STDMETHODCALLTYPE stub(fake* self, uintptr_t a, uintptr_t b, uintptr_t c) {
  return self->handle(N, a, b, c);
}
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
  f->table = stubs(std::make_index_sequence<kSlots>());
  f->vtbl = f->table.data();
  f->offers = std::move(offers);
  f->offers.push_back(guid("00000000-0000-0000-c000-000000000046"));
  return f;
}

uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Calls a handler the glue gave the runtime.
void invoke(uintptr_t h, uintptr_t a, uintptr_t b) { comCall(reinterpret_cast<void*>(h), 3, {a, b}); }


// Hands a string out as the runtime does: allocated for the caller to free.
HRESULT giveString(uintptr_t out, std::u16string_view s) {
  auto* p = static_cast<char16_t*>(CoTaskMemAlloc((s.size() + 1) * 2));
  s.copy(p, s.size());
  p[s.size()] = 0;
  *reinterpret_cast<char16_t**>(out) = p;
  return S_OK;
}

struct pageEvents : platform::WindowHandler {
  std::vector<std::string> log;
  void TitleChanged(const std::string& t) override { log.push_back("title " + t); }
  void MessageFrom(const platform::PageMessage& m) override { log.push_back("message " + m.Text); }
  void ClosedByPage() override { log.push_back("closed by page"); }
  void RenderProcessGone(const std::string& r) override { log.push_back("gone " + r); }
  void ZoomChanged() override { log.push_back("zoom"); }
  bool allow = true;
  bool WillNavigate(const platform::Navigation& n) override {
    log.push_back("will " + n.URL + (n.Unasked ? " unasked" : "") + (n.UserInitiated ? " user" : ""));
    return allow;
  }
  void NavigationStarted(const std::string& url) override { log.push_back("started " + url); }
  void LoadFinished() override { log.push_back("finished"); }
  void LoadFailed(const std::string&, int64_t code, const std::string& text) override {
    log.push_back(fmt::format("failed {} {}", code, text));
  }
};

// The runtime: one environment, one controller with its page and settings.
struct runtime {
  std::unique_ptr<fake> env = newFake(), ctl = newFake({wv2::kController2}), wv = newFake({wv2::kWebView8}),
                        st = newFake({wv2::kSettings2, wv2::kSettings3});
  environmentDone done;
  // Handlers by the add_ slot they were registered with.
  std::map<size_t, uintptr_t> events;

  runtime() {
    // Earlier windows of this program found no runtime.
    resetEnvironmentForTesting();
    ctl->table[wv2::controller::kPutZoomFactor] = reinterpret_cast<const void*>(&zoomStub);
    env->holds[wv2::environment::kCreateController] = 1;
    wv->holds[wv2::webview::kAddScriptOnDocumentCreated] = 1;
    wv->holds[wv2::webview::kCallDevToolsProtocolMethod] = 2;
    wv->holds[wv2::webview::kExecuteScript] = 1;
    wv->texts = {wv2::webview::kNavigate, wv2::webview::kNavigateToString, wv2::webview::kAddScriptOnDocumentCreated,
                 wv2::webview::kRemoveScriptOnDocumentCreated, wv2::webview::kCallDevToolsProtocolMethod,
                 wv2::webview::kExecuteScript};
    wv->texts2 = wv2::webview::kCallDevToolsProtocolMethod;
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
                        wv2::webview::kAddIsDocumentPlayingAudioChanged}) {
      wv->on[slot] = [this, slot](uintptr_t h, uintptr_t, uintptr_t) { return keep(slot, h); };
    }
    ctl->on[wv2::controller::kAddZoomFactorChanged] = [this](uintptr_t h, uintptr_t, uintptr_t) {
      return keep(1000 + wv2::controller::kAddZoomFactorChanged, h);
    };
    setEnvironmentMaker(
        [this](const webStart&, environmentDone d) {
          done = std::move(d);
          return Status();
        },
        pageURLs{});
  }
  ~runtime() { resetEnvironmentForTesting(); }
  HRESULT keep(size_t slot, uintptr_t h) {
    comCall(reinterpret_cast<void*>(h), 1);
    events[slot] = h;
    return S_OK;
  }
  // The environment comes up: the waiting windows ask for their controllers.
  void start() {
    ASSERT_TRUE(done) << "the environment was not asked for";
    ++env->refs;
    done(env.get(), std::nullopt);
  }
  // The last controller request's handler.
  uintptr_t request() const {
    auto c = env->at(wv2::environment::kCreateController);
    return c.empty() ? 0 : c.back().b;
  }
};

Backend& be() { return *Backend::current(); }

platform::WindowOptions pageOptions() {
  platform::WindowOptions o;
  o.Title = "page";
  o.X = 100, o.Y = 100, o.Width = 300, o.Height = 200;
  o.Closable = o.Focusable = o.Movable = true;
  return o;
}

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
  for (const auto& s : kSettings) {
    const auto c = rt.st->at(s.slot);
    ASSERT_EQ(c.size(), 1u) << s.slot;
    EXPECT_EQ(c[0].a & 1, s.want) << s.slot;
  }
  EXPECT_TRUE(rt.st->at(wv2::settings::kPutIsPinchZoomEnabled).empty()) << "Settings5 is not offered";
  // No colour: an opaque white page background.
  const auto bgc = rt.ctl->at(wv2::controller::kPutDefaultBackgroundColor);
  ASSERT_EQ(bgc.size(), 1u);
  EXPECT_EQ(bgc[0].a & 0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(rt.ctl->at(wv2::controller::kPutBounds).size(), 1u);

  // Once ready an operation runs before the call returns.
  w->LoadURL("http://app.localhost/three");
  EXPECT_EQ(rt.wv->at(wv2::webview::kNavigate).size(), 3u);

  w->Close();
  EXPECT_EQ(rt.ctl->at(wv2::controller::kClose).size(), 1u);
  bool failed = false;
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
  for (int attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_EQ(rt.env->at(wv2::environment::kCreateController).size(), static_cast<size_t>(attempt));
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
  comCall(reinterpret_cast<void*>(h), 1);
  w->Close();
  w.reset();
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
  EXPECT_EQ(w->DroppedFiles(), std::vector<std::string>{"C:\\a.txt"});
  EXPECT_TRUE(w->DroppedFiles().empty());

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
  EXPECT_FALSE(begin(u"https://a.example/", false));
  end(true, 0);
  EXPECT_FALSE(begin(u"https://b.example/", true)) << "the program's flag lasts one navigation";
  end(false, 7);
  ev.allow = false;
  EXPECT_TRUE(begin(u"https://evil.example/", true));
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
  EXPECT_EQ(adds[0].text, u"if(window===window.top){\nfirst()\n}");

  w->SetUserScripts({{"second()", false, true}});
  w->SetUserScripts({{"third()", false, true}});
  adds = rt.wv->at(wv2::webview::kAddScriptOnDocumentCreated);
  ASSERT_EQ(adds.size(), 3u);
  // Completions arrive late and out of order: only the last set stays.
  const std::u16string ids[] = {u"id1", u"id2", u"id3"};
  invoke(adds[2].b, S_OK, word(ids[2].c_str()));
  invoke(adds[0].b, S_OK, word(ids[0].c_str()));
  invoke(adds[1].b, S_OK, word(ids[1].c_str()));
  std::vector<std::u16string> removed;
  for (const auto& c : rt.wv->at(wv2::webview::kRemoveScriptOnDocumentCreated)) removed.push_back(c.text);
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
  const size_t before = rt.wv->at(wv2::webview::kCallDevToolsProtocolMethod).size();
  w->devtools("Runtime.evaluate", R"({"expression":"1"})", record);
  w->devtools("Input.insertText", R"({"text":"a"})", record);
  w->devtools("Page.reload", "{}", record);
  const auto c = rt.wv->at(wv2::webview::kCallDevToolsProtocolMethod);
  ASSERT_EQ(c.size(), before + 3);
  EXPECT_EQ(c[before].text, u"Runtime.evaluate");
  const std::u16string result = uR"({"result":{"value":1}})";
  invoke(c[before].c, S_OK, word(result.c_str()));
  invoke(c[before + 1].c, static_cast<uint32_t>(E_FAIL), 0);
  // The third is still waiting when the window goes.
  w->Close();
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
  EXPECT_FALSE(editRole(*w, "noSuchRole"));
  rt.start();
  invoke(rt.request(), S_OK, word(rt.ctl.get()));
  auto calls = rt.wv->at(wv2::webview::kCallDevToolsProtocolMethod);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().text, u"Runtime.evaluate");
  EXPECT_EQ(calls.back().text2, uR"j({"expression":"document.execCommand(\"copy\")","userGesture":true})j");

  const size_t focus_before = rt.ctl->at(wv2::controller::kMoveFocus).size();
  EXPECT_TRUE(editRole(*w, "paste"));
  calls = rt.wv->at(wv2::webview::kCallDevToolsProtocolMethod);
  const size_t n = calls.size();
  EXPECT_EQ(calls.back().text, u"Input.dispatchKeyEvent");
  EXPECT_EQ(calls.back().text2, utf16Units(kPasteDown));
  EXPECT_EQ(rt.ctl->at(wv2::controller::kMoveFocus).size(), focus_before + 1);
  // The key-up waits for the key-down's answer.
  invoke(calls.back().c, S_OK, word(u"{}"));
  calls = rt.wv->at(wv2::webview::kCallDevToolsProtocolMethod);
  ASSERT_EQ(calls.size(), n + 1);
  EXPECT_EQ(calls.back().text2, utf16Units(kPasteUp));
  w->Close();
}

TEST(WebViewPages, WithoutTheRuntimeWindowsOpenAndPagesFail) {
  resetEnvironmentForTesting();
  pageEvents ev;
  auto w = newPage(&ev);
  ASSERT_TRUE(w);
  std::string err;
  w->withWebViewOr([] {}, [&](const Error& e) { err = e.Message(); });
  EXPECT_EQ(err, "vesk: this program has no WebView2 Runtime");
  w->Close();
  resetEnvironmentForTesting();
}

}  // namespace
}  // namespace vesk::windows
