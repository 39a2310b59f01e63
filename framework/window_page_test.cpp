#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "framework/base/log.h"
#include "framework/in_app_test.h"
#include "framework/internal/platform/headless/headless.h"
#include "framework/main_loop.h"
#include "framework/window.h"

namespace vesk {
namespace {

using platform::headless::HeadlessWindow;
HeadlessWindow* Native(Window* w) { return dynamic_cast<HeadlessWindow*>(w->native()); }

TEST(PageOrigin, Table) {
  struct Case {
    const char* url;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"https://Example.ORG:8443/a?b", "https://example.org:8443"},
      {"HTTP://x/", "http://x"},
      {"blob:https://app.test/0f2c", "https://app.test"},
      {"BLOB:http://a:1/x", "http://a:1"},
      // Only one level is unwrapped.
      {"blob:blob:https://app.test/0f2c", "blob://"},
      {"about:blank", "about://"},
      {"http://[::1", ""},
      {"blob:%zz", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(pageOrigin(c.url), c.want) << c.url;
}

std::shared_ptr<Window> PageWindow(std::vector<std::string> origins = {}, bool untrusted = false) {
  WindowOptions o;
  o.Hidden = true;
  o.Page.TrustedOrigins = std::move(origins);
  o.Page.Untrusted = untrusted;
  return NewWindow(o);
}

// The text of a failed load is what logs and screens show, so the secrets an
// address carries stay out of it.
TEST(LoadError, TextHidesTheSecretsOfTheAddress) {
  struct Case {
    LoadError error;
    const char* want;
  };
  const Case kCases[] = {
      {{"https://x.test/cb?code=1&access_token=abc123", -3, "aborted"},
       "vesk: failed to load https://x.test/cb?code=1&access_token=REDACTED: aborted (-3)"},
      {{"https://user:hunter2@nas.test/dav/", -105, "name not resolved"},
       "vesk: failed to load https://user:REDACTED@nas.test/dav/: name not resolved (-105)"},
      {{"https://x.test/a", -2, "refused https://x.test/a?api_key=k1"},
       "vesk: failed to load https://x.test/a: refused https://x.test/a?api_key=REDACTED (-2)"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.error.Text(), c.want) << c.error.URL;
}

IN_APP_TEST(PageApp, LoadingAddressesAndHTML) {
  auto w = PageWindow();
  ASSERT_TRUE(w->Page().LoadURL("app/index.html"));
  ASSERT_TRUE(w->Page().LoadURL("https://media.test/x"));
  EXPECT_FALSE(w->Page().LoadURL("http://[::1"));
  w->Page().LoadHTML("<p>hi</p>", "https://base.test/");
  auto loads = onMainValue<std::vector<std::string>>([&] { return Native(w.get())->loads; });
  EXPECT_EQ(loads, (std::vector<std::string>{"url vesk://localhost/app/index.html", "url https://media.test/x",
                                             "html https://base.test/ <p>hi</p>"}));
  // A reload of the shown HTML document loads the same text again.
  bool allowed = true;
  onMain([&] {
    w->navigationCommitted("https://base.test");
    platform::Navigation reload;
    reload.URL = "https://base.test/";
    reload.IsMainFrame = true;
    reload.Reload = true;
    allowed = w->willNavigate(reload);
  });
  onMain([] {});
  EXPECT_FALSE(allowed);
  loads = onMainValue<std::vector<std::string>>([&] { return Native(w.get())->loads; });
  ASSERT_EQ(loads.size(), 4u);
  EXPECT_EQ(loads[3], "html https://base.test/ <p>hi</p>");
  w->Destroy();

  WindowOptions c;
  c.Hidden = true;
  struct Empty : Content {
    void AttachContent(const std::shared_ptr<surface::Conn>&) override {}
  };
  c.Content = std::make_shared<Empty>();
  auto content = NewWindow(c);
  Status st = content->Page().LoadURL("https://x/");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "vesk: the window shows Content, not a web page");
  EXPECT_FALSE(content->Page().IsDevToolsOpened());
  content->Destroy();
}

IN_APP_TEST(PageApp, Trust) {
  auto w = PageWindow({"https://App.Test:8443/", "http://other.test"});
  auto untrusted = PageWindow({"*"}, true);
  auto all = PageWindow({"*"});
  struct Case {
    Window* w;
    const char* url;
    bool want;
  };
  const Case kCases[] = {
      {w.get(), "https://APP.test:8443/page", true},
      {w.get(), "https://app.test:9443/page", false},
      {w.get(), "https://app.test/page", false},
      {w.get(), "http://other.test/x", true},
      {w.get(), "about:blank", true},
      {w.get(), "file:///tmp/x.html", true},
      {w.get(), "vesk://localhost/index.html", true},
      {w.get(), "http://127.0.0.1:5173/", true},  // a development run
      {w.get(), "https://evil.test/", false},
      {w.get(), "http://[::1", false},
      {all.get(), "https://anything.test/", true},
      {untrusted.get(), "vesk://localhost/", false},
      {untrusted.get(), "https://anything.test/", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.w->isTrusted(c.url), c.want) << c.url;
  for (auto* x : {w.get(), untrusted.get(), all.get()}) x->Destroy();
}

IN_APP_TEST(PageApp, UntrustedWindowStaysOnItsOrigin) {
  auto w = PageWindow({}, true);
  onMain([&] {
    w->navigationCommitted("https://first.test/a");
    platform::Navigation nav;
    nav.IsMainFrame = true;
    nav.URL = "https://first.test/b";
    EXPECT_TRUE(w->willNavigate(nav));
    nav.URL = "https://second.test/";
    EXPECT_FALSE(w->willNavigate(nav));
    nav.Unasked = true;
    EXPECT_TRUE(w->willNavigate(nav));
    nav.Unasked = false;
    nav.IsMainFrame = false;
    EXPECT_TRUE(w->willNavigate(nav));
    // With a listener, the listener decides.
    nav.IsMainFrame = true;
    auto off = w->onWillNavigate.add([](NavigateEvent* e) {
      if (e->URL.find("blocked") != std::string::npos) e->PreventDefault();
    });
    EXPECT_TRUE(w->willNavigate(nav));
    nav.URL = "https://blocked.test/";
    EXPECT_FALSE(w->willNavigate(nav));
    off();
  });
  w->Destroy();
}

IN_APP_TEST(PageApp, CallCancelTable) {
  auto w = PageWindow();
  int a = 0, b = 0, c = 0;
  // A cancel that arrives before its call cancels the call as it registers.
  w->cancelCall(1, "t");
  w->addCancel(1, "t", [&] { ++a; });
  EXPECT_EQ(a, 1);
  // Of two early cancels for one id, the later one's token is the one kept.
  int later = 0;
  w->cancelCall(5, "stale");
  w->cancelCall(5, "t");
  w->addCancel(5, "t", [&] { ++later; });
  EXPECT_EQ(later, 1);
  // A different token does nothing; a finished call cannot be cancelled.
  uint64_t two = w->addCancel(2, "t", [&] { ++b; });
  w->cancelCall(2, "other");
  EXPECT_EQ(b, 0);
  w->removeCancel(2, "t", two);
  w->cancelCall(2, "t");
  EXPECT_EQ(b, 0);
  // A cancel whose hook finishes the call reaches the table again without
  // deadlocking on it.
  uint64_t three = 0;
  three = w->addCancel(3, "t", [&] {
    ++c;
    w->removeCancel(3, "t", three);
  });
  w->cancelCall(3, "t");
  EXPECT_EQ(c, 1);
  // The page context carries the window and ends with the next navigation.
  pageContext ctx = w->currentPageContext();
  EXPECT_EQ(ctx.caller.lock(), w);
  EXPECT_FALSE(ctx.ctx.Done());
  int running_cancelled = 0;
  w->addCancel(4, "t", [&] { ++running_cancelled; });
  onMain([&] { w->navigationCommitted("https://next.test/"); });
  EXPECT_TRUE(ctx.ctx.Done());
  // The table was emptied: the running call of the old page is forgotten.
  w->cancelCall(4, "t");
  EXPECT_EQ(running_cancelled, 0);
  w->Destroy();
  EXPECT_TRUE(w->currentPageContext().ctx.Done());
}

// A page that reuses the id of a call still running: the second call took the
// id's entry, so the first could no longer be cancelled, and whichever finished
// first took the other's cancel with it.
IN_APP_TEST(PageApp, CallsSharingAnIdStayCancellable) {
  struct Case {
    const char* name;
    bool first_finishes, second_finishes;
    bool first_cancelled, second_cancelled;
  };
  constexpr Case kCases[] = {
      {"both running", false, false, true, true},
      {"the first finished", true, false, false, true},
      {"the second finished", false, true, true, false},
      {"both finished", true, true, false, false},
  };
  for (const auto& c : kCases) {
    auto w = PageWindow();
    // As a call does: its context is cancelled by the page or when it finishes.
    auto [first, cancel_first] = WithCancel(Context::Background());
    auto [second, cancel_second] = WithCancel(Context::Background());
    uint64_t t1 = w->addCancel(7, "t", cancel_first);
    uint64_t t2 = w->addCancel(7, "t", cancel_second);
    if (c.first_finishes) w->removeCancel(7, "t", t1);
    if (c.second_finishes) w->removeCancel(7, "t", t2);
    w->cancelCall(7, "t");
    EXPECT_EQ(first.Done(), c.first_cancelled) << c.name;
    EXPECT_EQ(second.Done(), c.second_cancelled) << c.name;
    // A finished id ignores a late cancel rather than keeping it for the next call.
    if (c.first_finishes && c.second_finishes) {
      auto [third, cancel_third] = WithCancel(Context::Background());
      uint64_t t3 = w->addCancel(7, "t", cancel_third);
      EXPECT_FALSE(third.Done()) << c.name;
      w->removeCancel(7, "t", t3);
    }
    cancel_first();
    cancel_second();
    w->Destroy();
  }
}

IN_APP_TEST(PageApp, FinishedCallsAreForgottenAfter1024) {
  auto w = PageWindow();
  int cancelled = 0;
  w->addCancel(0, "keep", [&] { ++cancelled; });  // stays running
  for (int64_t id = 1; id <= 1025; ++id) {
    w->removeCancel(id, "t", w->addCancel(id, "t", [] {}));
  }
  // The oldest finished entry is gone: a cancel for it now counts as early, and
  // a new call under that id is cancelled as it registers.
  w->cancelCall(1, "t");
  int again = 0;
  w->addCancel(1, "t", [&] { ++again; });
  EXPECT_EQ(again, 1);
  // The newest finished entries are kept, so late cancels still do nothing.
  w->cancelCall(1025, "t");
  int fresh = 0;
  w->addCancel(1025, "t", [&] { ++fresh; });
  EXPECT_EQ(fresh, 0);
  w->cancelCall(0, "keep");
  EXPECT_EQ(cancelled, 1);
  w->Destroy();
}

IN_APP_TEST(PageApp, MessagesWaitForTheDocumentAndFlushInOneScript) {
  auto w = PageWindow({"*"});
  auto evals = [&] { return onMainValue<std::vector<std::string>>([&] { return Native(w.get())->evals; }); };
  onMain([&] { w->navigationCommitted("https://app.test/"); });
  w->enqueue(true, "{\"n\":", "1", "}");
  w->enqueue(true, "{\"n\":", "2", "}");
  w->enqueue(true, "{\"n\":", "3", "}");
  onMain([] {});
  EXPECT_TRUE(evals().empty());
  onMain([&] { w->documentReady(); });
  // The document's own state (here the locale) follows what was held, in the same script.
  const std::string locale = R"({"t":"event","n":"vesk:locale","p":{"locale":")" + App.Locale() + R"(","dir":"ltr"}})";
  EXPECT_EQ(evals(), (std::vector<std::string>{R"(__vesk.receive([{"n":1},{"n":2},{"n":3},)" + locale + "])"}));
  // Messages that need no document go at once, one script per burst.
  onMain([&] {
    w->enqueue(false, "a", "", "");
    w->enqueue(false, "b", "", "");
  });
  onMain([] {});
  EXPECT_EQ(evals().back(), "__vesk.receive([a,b])");
  // After the next commit messages are held again; the 1025th pushes out the first.
  onMain([&] { w->navigationCommitted("https://app.test/2"); });
  for (int i = 0; i < 1025; ++i) w->enqueue(true, "", std::to_string(i), "");
  size_t before = evals().size();
  onMain([&] { w->documentReady(); });
  auto all = evals();
  ASSERT_EQ(all.size(), before + 1);
  EXPECT_TRUE(all.back().starts_with("__vesk.receive([1,2,")) << all.back().substr(0, 40);
  EXPECT_TRUE(all.back().ends_with(",1024," + locale + "])")) << all.back().substr(all.back().size() - 80);
  // Dropped files reach the listeners and, in a trusted page, the page.
  std::vector<std::string> dropped;
  auto off = w->OnFileDrop([&](const FileDropEvent& e) { dropped = e.Paths; });
  onMain([&] { w->filesDropped({"/a.mkv"}, 3.7, 4.2); });
  onMain([] {});
  off();
  EXPECT_EQ(dropped, (std::vector<std::string>{"/a.mkv"}));
  EXPECT_NE(evals().back().find(R"("vesk:file-drop")"), std::string::npos) << evals().back();
  EXPECT_NE(evals().back().find(R"({"paths":["/a.mkv"],"x":3,"y":4})"), std::string::npos) << evals().back();
  w->Destroy();
}

// A page event whose listener destroys a window that nothing else holds:
// what the window does after its listeners must not reach freed memory.
IN_APP_TEST(PageApp, ListenersMayDestroyTheirWindow) {
  struct Case {
    const char* name;
    std::function<void(Window&)> subscribe;  // adds a listener that destroys the window
    std::function<void(platform::WindowHandler&)> raise;
  };
  const Case cases[] = {
      {"load finished", [](Window& w) { w.onDidFinishLoad.add([&w] { w.Destroy(); }); },
       [](platform::WindowHandler& h) { h.LoadFinished(); }},
      {"load failed", [](Window& w) { w.onDidFailLoad.add([&w](const LoadError&) { w.Destroy(); }); },
       [](platform::WindowHandler& h) { h.LoadFailed("https://media.test/", -2, "gone"); }},
      {"title", [](Window& w) { w.onPageTitleUpdated.add([&w](TitleEvent*) { w.Destroy(); }); },
       [](platform::WindowHandler& h) { h.TitleChanged("Library"); }},
      {"download", [](Window& w) { w.onWillDownload.add([&w](DownloadEvent*) { w.Destroy(); }); },
       [](platform::WindowHandler& h) { h.DownloadStarted("https://media.test/a.mkv", "a.mkv"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = PageWindow();
    int closed = 0;
    w->OnClosed([&] { closed++; });
    // Once closed, the window fires nothing more, not even its readiness.
    int ready = 0;
    w->onReadyToShow.add([&] { ready++; });
    c.subscribe(*w);
    platform::WindowHandler* h = onMainValue<platform::WindowHandler*>([&] { return Native(w.get())->handler(); });
    w.reset();
    onMain([&] { c.raise(*h); });
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(ready, 0);
    EXPECT_TRUE(Windows().empty());
  }
}

IN_APP_TEST(PageApp, LoadResultsTitlesAndClosing) {
  auto w = PageWindow();
  std::vector<std::string> seen;
  w->onDidFailLoad.add([&](const LoadError& e) { seen.push_back(e.Text()); });
  w->onReadyToShow.add([&] { seen.push_back("ready"); });
  w->onPageTitleUpdated.add([&](TitleEvent* e) {
    seen.push_back("title " + e->Title);
    if (e->Title == "keep out") e->PreventDefault();
  });
  w->onAudibleChanged.add([&](bool on) { seen.push_back(on ? "audible" : "silent"); });
  onMain([&] {
    w->loadFailed("https://x.test/", -105, "name not resolved");
    w->titleChanged("");
    w->titleChanged("Hello");
    w->titleChanged("keep out");
    w->audibleChanged(true);
    w->audibleChanged(true);
    w->audibleChanged(false);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"vesk: failed to load https://x.test/: name not resolved (-105)", "ready",
                                            "title Hello", "title keep out", "audible", "silent"}));
  EXPECT_EQ(onMainValue<std::string>([&] { return Native(w.get())->title(); }), "Hello");
  // A page closing itself on a window whose close listener refuses stays open.
  auto off = w->OnClose([](CloseEvent* e) { e->PreventDefault(); });
  onMain([&] { w->closedByPage(); });
  EXPECT_TRUE(onMainValue<bool>([&] { return w->hasNative(); }));
  off();
  onMain([&] { w->closedByPage(); });
  EXPECT_FALSE(onMainValue<bool>([&] { return w->hasNative(); }));
}


// A page's new window opens with the system; a failure is logged without the
// secrets its address carries.
IN_APP_TEST(PageApp, NewWindowsOpenWithTheSystem) {
  auto& headless = dynamic_cast<platform::headless::Backend&>(backend());
  std::mutex mu;
  std::vector<std::string> lines;
  log::SetSinkForTesting([&](std::string_view line) {
    std::lock_guard lock(mu);
    lines.emplace_back(line);
  });
  auto w = PageWindow();
  auto untrusted = PageWindow({}, true);
  platform::NewWindowRequest req;
  req.URL = "https://media.test/item?api_key=s3cr3t";
  onMain([&] {
    headless.opened.clear();
    headless.shell_error = Error("shell: no browser for " + req.URL);
    EXPECT_EQ(w->newWindowRequested(req), nullptr);
  });
  std::string logged;
  for (int i = 0; i < 400 && logged.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(mu);
    for (const auto& l : lines) {
      if (l.find("vesk: open ") != std::string::npos) logged = l;
    }
  }
  log::SetSinkForTesting(nullptr);
  EXPECT_NE(logged.find("https://media.test/item"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("s3cr3t"), std::string::npos) << logged;

  // An untrusted window opens nothing; other windows hand the address over.
  onMain([&] {
    headless.shell_error.reset();
    EXPECT_EQ(untrusted->newWindowRequested(req), nullptr);
    req.URL = "https://media.test/other";
    EXPECT_EQ(w->newWindowRequested(req), nullptr);
  });
  std::vector<std::string> opened;
  for (int i = 0; i < 400 && opened.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    opened = onMainValue<std::vector<std::string>>([&] { return headless.opened; });
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"https://media.test/other"}));
  w->Destroy();
  untrusted->Destroy();
}

}  // namespace
}  // namespace vesk
