#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "framework/base/testing/fixture_server.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/in_app_test.h"
#include "framework/internal/platform/headless/headless.h"
#include "framework/main_loop.h"
#include "framework/page_messages.h"
#include "framework/protocol.h"
#include "framework/window.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

using platform::headless::HeadlessSurface;
using platform::headless::HeadlessWebView;
using platform::headless::HeadlessWindow;
HeadlessWindow* Native(Window* w) { return dynamic_cast<HeadlessWindow*>(w->native()); }
platform::WindowHandler* Handler(Window* w) { return Native(w)->handler(); }

std::shared_ptr<Window> PageWindow(bool untrusted = false, std::shared_ptr<Session> session = nullptr) {
  WindowOptions o;
  o.Hidden = true;
  o.Page.Untrusted = untrusted;
  o.Page.Session = std::move(session);
  return NewWindow(o);
}

// HOME points at a fresh folder while it lives, so "downloads" lands there.
class FakeHome {
 public:
  FakeHome() {
    const char* old = std::getenv("HOME");
    if (old) old_ = old;
    setenv("HOME", dir_.path().c_str(), 1);
  }
  ~FakeHome() { setenv("HOME", old_.c_str(), 1); }
  std::string downloads() const { return dir_.path() + "/Downloads"; }
  std::vector<std::string> names() const { return dir_.List("/Downloads"); }

 private:
  testing::TempDir dir_{"vesk-home"};
  std::string old_;
};


IN_APP_TEST(WebApp, DownloadsGetFreeNamesInTheDownloadsFolder) {
  FakeHome home;
  auto w = PageWindow();
  struct Case {
    const char* suggested;
    const char* want;
  };
  // Each case also reserves its name for the next.
  const Case cases[] = {
      {"..\\..\\evil.exe", "evil.exe"}, {"", "download"},        {"/", "download (2)"},
      {"..", "download (3)"},           {"report.pdf", "report.pdf"}, {"report.pdf", "report (2).pdf"},
      {"report.pdf", "report (3).pdf"}, {".profile", ".profile"},  {".profile", " (2).profile"},
  };
  for (const Case& c : cases) {
    std::string path = onMainValue<std::string>([&] { return Handler(w.get())->DownloadStarted("https://x/", c.suggested); });
    EXPECT_EQ(path, home.downloads() + "/" + c.want) << c.suggested;
    // The chosen name is held by an empty file until the engine saves there.
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  }
  w->Destroy();
}

// A server may name a download with a NUL byte in it (an encoded %00). The
// name must still be one the file system stores whole: otherwise the file
// lands under the text before the NUL while the event reports another path,
// and the next download of that name finds no free name at all.
IN_APP_TEST(WebApp, DownloadNamesWithANulByteAreSavedWhereReported) {
  FakeHome home;
  auto w = PageWindow();
  const std::string suggested("evil\0.pdf", 9);
  for (const char* want : {"evil_.pdf", "evil_ (2).pdf"}) {
    std::string path = onMainValue<std::string>([&] { return Handler(w.get())->DownloadStarted("https://x/", suggested); });
    EXPECT_EQ(path, home.downloads() + "/" + want);
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  }
  EXPECT_EQ(home.names().size(), 2u);
  w->Destroy();
}

IN_APP_TEST(WebApp, DownloadListenersDecide) {
  FakeHome home;
  std::vector<std::string> seen;
  std::vector<Download> done;
  struct Case {
    const char* name;
    bool untrusted, listen, prevent;
    const char* set_path;
    const char* want;  // "" cancels; "*" is the free path in the folder
  };
  const Case cases[] = {
      {"untrusted without listener", true, false, false, nullptr, ""},
      {"untrusted with listener", true, true, false, nullptr, "*"},
      {"trusted", false, false, false, nullptr, "*"},
      {"prevented", false, true, true, nullptr, ""},
      {"moved", false, true, false, "/tmp/elsewhere.bin", "/tmp/elsewhere.bin"},
  };
  for (const Case& c : cases) {
    auto w = PageWindow(c.untrusted);
    if (c.listen) {
      w->onWillDownload.add([&](DownloadEvent* e) {
        seen.push_back(e->URL + " " + e->SuggestedName);
        if (c.prevent) e->PreventDefault();
        if (c.set_path) e->Path = c.set_path;
      });
    }
    w->onDownloadDone.add([&](const Download& d) { done.push_back(d); });
    std::string path = onMainValue<std::string>([&] { return Handler(w.get())->DownloadStarted("https://x/f", "f.bin"); });
    std::string want = c.want;
    if (want == "*") want = home.downloads() + "/f.bin";
    EXPECT_EQ(path, want) << c.name;
    // A download that goes elsewhere or nowhere leaves no reservation behind.
    EXPECT_EQ(home.names().size(), std::string(c.want) == "*" ? 1u : 0u) << c.name;
    if (std::string(c.want) == "*") std::remove(path.c_str());
    onMain([&] { Handler(w.get())->DownloadFinished("https://x/f", path, Error(ErrorCode::kOther, "boom")); });
    w->Destroy();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"https://x/f f.bin", "https://x/f f.bin", "https://x/f f.bin"}));
  ASSERT_EQ(done.size(), 5u);
  EXPECT_EQ(done[4].Path, "/tmp/elsewhere.bin");
  ASSERT_TRUE(done[4].Err);
  EXPECT_EQ(done[4].Err->Message(), "boom");
}

// The empty file that held a download's name is the engine's to save over;
// a download that fails or is cancelled takes it away again, so no empty file
// is left under the name as if it were the download.
IN_APP_TEST(WebApp, FailedDownloadsGiveTheirNameBack) {
  FakeHome home;
  auto w = PageWindow();
  struct Case {
    const char* name;
    bool failed;
    bool stays;
  };
  const Case cases[] = {
      {"interrupted", true, false},
      {"completed empty", false, true},
  };
  for (const Case& c : cases) {
    std::string path = onMainValue<std::string>([&] { return Handler(w.get())->DownloadStarted("https://x/r", "r.pdf"); });
    ASSERT_EQ(path, home.downloads() + "/r.pdf") << c.name;
    std::optional<Error> err;
    if (c.failed) err = Error(ErrorCode::kOther, "vesk: download interrupted (reason 2)");
    onMain([&] { Handler(w.get())->DownloadFinished("https://x/r", path, err); });
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st) == 0, c.stays) << c.name;
    std::remove(path.c_str());
  }
  w->Destroy();
}

IN_APP_TEST(WebApp, PermissionsFollowTrustWithoutAHandler) {
  auto w = PageWindow();
  struct Case {
    const char* origin;
    bool want;
  };
  const Case cases[] = {{"vesk://localhost", true}, {"about:blank", true}, {"https://unknown.test", false}, {"%zz:", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(onMainValue<bool>([&] { return Handler(w.get())->PermissionRequested({"camera"}, c.origin); }), c.want)
        << c.origin;
  }
  std::vector<std::string> asked;
  w->setPermissionHandler([&](const std::vector<Permission>& kinds, const std::string& origin) {
    asked.push_back(kinds.at(0) + " " + origin);
    // A handler may replace the handlers of its own window.
    w->setPermissionHandler(nullptr);
    return true;
  });
  EXPECT_TRUE(onMainValue<bool>([&] { return Handler(w.get())->PermissionRequested({"camera"}, "https://unknown.test"); }));
  EXPECT_FALSE(onMainValue<bool>([&] { return Handler(w.get())->PermissionRequested({"camera"}, "https://unknown.test"); }));
  EXPECT_EQ(asked, std::vector<std::string>{"camera https://unknown.test"});
  w->Destroy();
  // An untrusted window's pages get nothing by default.
  auto u = PageWindow(true);
  EXPECT_FALSE(onMainValue<bool>([&] { return Handler(u.get())->PermissionRequested({"camera"}, "vesk://localhost"); }));
  u->Destroy();
}

IN_APP_TEST(WebApp, AuthenticationAndCertificateHandlers) {
  auto w = PageWindow();
  platform::AuthRequest req{"files.test", 8080, "Intranet", "basic", false};
  auto none = onMainValue<platform::AuthResponse>([&] { return Handler(w.get())->AuthRequested(req); });
  EXPECT_TRUE(none.Default);
  std::string asked;
  w->setAuthHandler([&](const std::string& host, int64_t port, const std::string& realm, const std::string& scheme,
                        bool proxy) {
    asked = fmt::format("{} {} {} {} {}", host, port, realm, scheme, proxy);
    return AuthCredentials{"ann", ""};
  });
  auto given = onMainValue<platform::AuthResponse>([&] { return Handler(w.get())->AuthRequested(req); });
  EXPECT_EQ(asked, "files.test 8080 Intranet basic false");
  EXPECT_FALSE(given.Default);
  EXPECT_EQ(given.Username, "ann");
  EXPECT_EQ(given.Password, "");

  platform::CertificateError err{"https://self.test/x", "self.test", "the certificate is invalid", "\x30\x82"};
  EXPECT_FALSE(onMainValue<bool>([&] { return Handler(w.get())->HandlesCertificateErrors(); }));
  EXPECT_FALSE(onMainValue<bool>([&] { return Handler(w.get())->CertificateError(err); }));
  std::string cert_seen;
  w->setCertificateHandler([&](const std::string& url, const std::string& host, const std::string& text,
                               const std::string& der) {
    cert_seen = url + " " + host + " " + text + " " + std::to_string(der.size());
    return true;
  });
  EXPECT_TRUE(onMainValue<bool>([&] { return Handler(w.get())->HandlesCertificateErrors(); }));
  EXPECT_TRUE(onMainValue<bool>([&] { return Handler(w.get())->CertificateError(err); }));
  EXPECT_EQ(cert_seen, "https://self.test/x self.test the certificate is invalid 2");
  w->Destroy();
}

IN_APP_TEST(WebApp, ClientCertificatesComeFromTheOffer) {
  auto w = PageWindow();
  platform::ClientCertificateRequest req;
  req.Host = "mtls.test";
  req.Port = 443;
  req.Certificates = {{"der-a", "CN=a", "CN=ca", 10, 20, 0xa}, {"der-b", "CN=b", "CN=ca", 30, 40, 0xb}};
  auto none = onMainValue<platform::ClientCertificateResponse>(
      [&] { return Handler(w.get())->ClientCertificateRequested(req); });
  EXPECT_TRUE(none.Default);
  EXPECT_FALSE(onMainValue<bool>([&] { return Handler(w.get())->HandlesClientCertificates(); }));
  struct Case {
    const char* name;
    std::string answer;
    bool flag;
    platform::Handle want;  // 0: no certificate
  };
  const Case cases[] = {
      {"offered", "der-b", false, 0xb},
      {"not offered", "der-c", false, 0},
      {"none", "", true, 0},
  };
  for (const Case& c : cases) {
    std::vector<ClientCertificate> offered;
    w->setClientCertHandler([&](const std::string&, int64_t, bool, const std::vector<ClientCertificate>& list) {
      offered = list;
      return std::pair{ClientCertificate{c.answer, "", "", 0, 0}, c.flag};
    });
    EXPECT_TRUE(onMainValue<bool>([&] { return Handler(w.get())->HandlesClientCertificates(); }));
    auto got = onMainValue<platform::ClientCertificateResponse>(
        [&] { return Handler(w.get())->ClientCertificateRequested(req); });
    EXPECT_FALSE(got.Default) << c.name;
    EXPECT_EQ(got.Cancel, c.flag) << c.name;
    EXPECT_EQ(got.Certificate ? got.Certificate->Native : 0, c.want) << c.name;
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[1].Certificate, "der-b");
    EXPECT_EQ(offered[1].Subject, "CN=b");
    EXPECT_EQ(offered[1].ValidTo, 40);
  }
  w->Destroy();
}

class TestStore : public platform::DataStore {
 public:
  explicit TestStore(int* closes) : closes_(closes) {}
  void Close() override { ++*closes_; }

 private:
  int* closes_;
};

IN_APP_TEST(WebApp, SessionsShareAndCloseTheirStores) {
  int made = 0, closes = 0;
  bool fail = false;
  setDataStoreFactory([&](Session&) -> Result<std::shared_ptr<platform::DataStore>> {
    if (fail) return Failf("no profiles here");
    ++made;
    return std::make_shared<TestStore>(&closes);
  });
  auto eph = Session::Ephemeral();
  auto a = PageWindow(false, eph);
  auto b = PageWindow(false, eph);
  platform::DataStore* store = Native(a.get())->options().DataStore;
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(Native(b.get())->options().DataStore, store);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(eph->pages(), 2);
  a->Destroy();
  EXPECT_EQ(closes, 0);
  b->Destroy();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(eph->pages(), 0);
  auto c = PageWindow(false, eph);
  EXPECT_EQ(made, 2);
  c->Destroy();
  EXPECT_EQ(closes, 2);

  // A named session keeps its store after its last window.
  auto named = Session::Named("work");
  auto d = PageWindow(false, named);
  d->Destroy();
  EXPECT_EQ(closes, 2);
  EXPECT_NE(onMainValue<platform::DataStore*>([&] { return *named->dataStore(); }), nullptr);

  // The default store needs no factory; a failing factory stops the window
  // and is asked again next time.
  auto def = Session::Named("");
  auto e = PageWindow(false, def);
  EXPECT_EQ(Native(e.get())->options().DataStore, nullptr);
  e->Destroy();
  fail = true;
  auto other = Session::Ephemeral();
  try {
    PageWindow(false, other);
    ADD_FAILURE() << "window made without a store";
  } catch (const std::exception& ex) {
    EXPECT_STREQ(ex.what(), "vesk: cannot create window: no profiles here");
  }
  EXPECT_EQ(other->pages(), 0);
  fail = false;
  auto f = PageWindow(false, other);
  EXPECT_EQ(other->pages(), 1);
  f->Destroy();
  setDataStoreFactory(nullptr);
}

std::string State(std::string_view backend, std::string_view url, std::string_view rest) {
  std::string s = "vesk-session";
  s.push_back('\x01');
  s.append(backend).push_back('\0');
  s.append(url).push_back('\0');
  s.append(rest);
  return s;
}

IN_APP_TEST(WebApp, PagesStartFromSavedState) {
  struct Case {
    const char* name;
    std::string state;
    bool restores;
    std::vector<std::string> loads;
  };
  const Case cases[] = {
      {"another back end's state", State("windows", "https://saved.test/", "opaque"), true,
       {"url https://saved.test/"}},
      {"this back end, refused", State("headless", "https://saved.test/", "opaque"), false,
       {"url https://saved.test/"}},
      {"this back end, restored", State("headless", "https://saved.test/", "opaque"), true, {}},
      {"this back end, no state of its own", State("headless", "https://saved.test/", ""), true,
       {"url https://saved.test/"}},
      {"no saved URL", State("windows", "", "x"), false, {"url https://given.test/"}},
      {"another header", "vesk-sessioX\x01windows", false, {"url https://given.test/"}},
  };
  for (const Case& c : cases) {
    auto w = PageWindow();
    auto loads = onMainValue<std::vector<std::string>>([&] {
      HeadlessWindow* n = Native(w.get());
      n->restores = c.restores;
      n->loads.clear();
      EXPECT_TRUE(w->loadPage(c.state, "https://given.test/"));
      return n->loads;
    });
    EXPECT_EQ(loads, c.loads) << c.name;
    w->Destroy();
  }
  // Window creation starts the page with the options' state and URL.
  WindowOptions o;
  o.Hidden = true;
  o.URL = "https://given.test/";
  o.Page.SessionState = State("windows", "https://saved.test/", "x");
  auto w = NewWindow(o);
  EXPECT_EQ(onMainValue<std::vector<std::string>>([&] { return Native(w.get())->loads; }),
            std::vector<std::string>{"url https://saved.test/"});
  w->Destroy();
}

class NoContent : public Content {
 public:
  void AttachContent(const std::shared_ptr<surface::Conn>& c) override { conn = c; }
  std::shared_ptr<surface::Conn> conn;
};

IN_APP_TEST(WebApp, EmbeddedViewsArePlacedAndDestroyed) {
  WindowOptions o;
  o.Hidden = true;
  auto content = std::make_shared<NoContent>();
  o.Content = content;
  auto host = NewWindow(o);
  auto page = PageWindow();
  auto surface = [&] { return dynamic_cast<HeadlessSurface*>(Native(host.get())->Surface()); };
  WindowOptions vo;
  vo.URL = "https://view.test/";
  auto first = onMainValue<Result<WebView>>([&] { return host->newWebView(vo); });
  auto second = onMainValue<Result<WebView>>([&] { return host->newWebView({}); });
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(onMainValue<Result<WebView>>([&] { return page->newWebView({}); }));
  HeadlessWebView* v1 = surface()->web_views[0].get();
  HeadlessWebView* v2 = surface()->web_views[1].get();
  EXPECT_EQ(v1->loads, std::vector<std::string>{"https://view.test/"});
  EXPECT_EQ(first->window()->host(), host.get());

  // Every window, then the views of each.
  auto all = pageWindows();
  auto at = [&](const std::shared_ptr<Window>& w) { return std::find(all.begin(), all.end(), w) - all.begin(); };
  EXPECT_LT(at(page), at(first->window()));
  EXPECT_EQ(at(first->window()) + 1, at(second->window()));

  // Placements as the UI reports them through the content connection.
  platform::WebViewPlacement p1;
  p1.WebView = v1;
  p1.Frame = {10, 20, 200, 100};
  p1.Width = 400;
  p1.Height = 50;
  platform::WebViewPlacement p2;
  p2.WebView = v2;
  p2.Frame = {0, 0, 30, 30};
  onMain([&] { content->conn->PlaceWebViews({p1, p2}); });
  auto place1 = onMainValue<std::optional<Window::webViewNative>>([&] { return first->window()->webViewPlace(); });
  auto place2 = onMainValue<std::optional<Window::webViewNative>>([&] { return second->window()->webViewPlace(); });
  ASSERT_TRUE(place1 && place2);
  EXPECT_TRUE(place1->shown);
  EXPECT_DOUBLE_EQ(place1->frame.X, 10);
  EXPECT_DOUBLE_EQ(place1->scaleX, 0.5);
  EXPECT_DOUBLE_EQ(place1->scaleY, 2);
  EXPECT_DOUBLE_EQ(place2->scaleX, 1);
  // A list without the second view hides it; the surface gets every list.
  onMain([&] { content->conn->PlaceWebViews({p1}); });
  place2 = onMainValue<std::optional<Window::webViewNative>>([&] { return second->window()->webViewPlace(); });
  EXPECT_FALSE(place2->shown);
  EXPECT_EQ(onMainValue<size_t>([&] { return surface()->placed.size(); }), 2u);

  // Close twice: the second finds no native side.
  int closed = 0;
  first->window()->onClosed.add([&] { closed++; });
  EXPECT_TRUE(first->Close());
  EXPECT_TRUE(first->Close());
  EXPECT_EQ(v1->closes, 1);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(first->window()->isDestroyed());
  second->Focus();
  EXPECT_EQ(v2->focuses, 1);
  all = pageWindows();
  EXPECT_EQ(std::find(all.begin(), all.end(), first->window()), all.end());
  // The host takes its remaining views with it. The surface goes with the
  // host, so the test keeps the view.
  auto kept = onMainValue<std::shared_ptr<HeadlessWebView>>(
      [&] { return std::shared_ptr<HeadlessWebView>(std::move(surface()->web_views[1])); });
  host->Destroy();
  EXPECT_EQ(v2->closes, 1);
  EXPECT_TRUE(second->window()->isDestroyed());
  page->Destroy();
}

// Waits on the test's thread for |done|, read on the UI thread.
bool AwaitMain(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!onMainValue<bool>(done)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A hidden host window with one embedded view, and the headless web view that
// shows the view's page.
struct embeddedView {
  std::shared_ptr<NoContent> content = std::make_shared<NoContent>();
  std::shared_ptr<Window> host;
  std::optional<WebView> view;
  HeadlessWebView* web = nullptr;

  embeddedView() {
    WindowOptions o;
    o.Hidden = true;
    o.Content = content;
    host = NewWindow(o);
    Result<WebView> made = onMainValue<Result<WebView>>([&] { return host->newWebView({}); });
    if (!made) return;
    view = std::move(*made);
    web = onMainValue<HeadlessWebView*>(
        [&] { return dynamic_cast<HeadlessSurface*>(Native(host.get())->Surface())->web_views[0].get(); });
  }
  // Hands |body| to the page's window as the page sends it, behind |secret|.
  void post(const std::string& secret, const std::string& body) {
    platform::PageMessage m;
    m.Text = secret + body;
    m.Origin = "vesk://localhost";
    m.MainFrame = true;
    onMain([&] { web->handler()->MessageFrom(m); });
  }
  // Whether a script holding |needle| reaches the page within five seconds.
  bool received(const std::string& needle) {
    return AwaitMain(
        [&] {
          for (const std::string& e : web->evals) {
            if (e.find(needle) != std::string::npos) return true;
          }
          return false;
        },
        std::chrono::seconds(5));
  }
};

// An embedded view shows a document of its own: the view's web view gets the
// replies to its calls and its events, and the window controls it calls act
// on the window that hosts it.
IN_APP_TEST(WebApp, EmbeddedViewPagesHaveTheBridge) {
  embeddedView e;
  ASSERT_TRUE(e.view);
  HeadlessWebView* web = e.web;
  const std::string secret = e.view->window()->secret();
  onMain([&] { web->handler()->NavigationCommitted("vesk://localhost/view.html"); });
  e.post(secret, R"({"t":"dom-ready"})");
  EXPECT_TRUE(e.received(R"({"t":"event","n":"vesk:locale",)"));
  onMain([&] { pagesLocaleChanged("x-view"); });
  EXPECT_TRUE(e.received(R"({"t":"event","n":"vesk:locale","p":{"locale":"x-view",)"));
  EXPECT_FALSE(onMainValue<bool>([&] { return web->user_scripts.empty(); }));

  e.post(secret, R"({"t":"call","id":1,"k":"pk","m":"vesk:window.Maximize"})");
  EXPECT_TRUE(e.received(R"({"t":"reply","id":1,"k":"pk","ok":true,"v":null})"));
  EXPECT_TRUE(e.host->IsMaximized());
  e.host->Destroy();
}

// An embedded view's page handle drives the view's own web view: it has no
// native window of its own.
IN_APP_TEST(WebApp, EmbeddedViewPageHandleLoadsTheView) {
  embeddedView e;
  ASSERT_TRUE(e.view);
  HeadlessWebView* web = e.web;
  Page page = e.view->window()->Page();
  ASSERT_TRUE(page.LoadURL("https://view.test/a"));
  ASSERT_TRUE(page.LoadURL("b"));
  page.LoadHTML("<p>hi</p>", "https://view.test/");
  EXPECT_EQ(onMainValue<std::vector<std::string>>([&] { return web->loads; }),
            (std::vector<std::string>{"https://view.test/a", "vesk://localhost/b", "html https://view.test/ <p>hi</p>"}));
  // A reload of the shown HTML shows it again in the view.
  platform::Navigation reload;
  reload.URL = "https://view.test/";
  reload.IsMainFrame = true;
  reload.Reload = true;
  EXPECT_FALSE(onMainValue<bool>([&] {
    web->handler()->NavigationCommitted("https://view.test/");
    return web->handler()->WillNavigate(reload);
  }));
  onMain([] {});
  EXPECT_EQ(onMainValue<std::vector<std::string>>([&] { return web->loads; }).back(), "html https://view.test/ <p>hi</p>");
  EXPECT_EQ(onMainValue<size_t>([&] { return web->loads.size(); }), 4u);
  e.host->Destroy();
}

// Files dropped on an embedded view's page reach the host window's listeners
// at the spot of the host window they landed on, and the view's own page
// hears of them.
IN_APP_TEST(WebApp, EmbeddedViewDropsReachTheHost) {
  embeddedView e;
  ASSERT_TRUE(e.view);
  HeadlessWebView* web = e.web;
  std::shared_ptr<NoContent> content = e.content;
  std::shared_ptr<Window> host = e.host;
  std::shared_ptr<Window> w = e.view->window();
  const std::string secret = w->secret();
  // Shown at (10, 20), its page drawn at half its width and twice its height.
  platform::WebViewPlacement place;
  place.WebView = web;
  place.Frame = {10, 20, 200, 100};
  place.Width = 400;
  place.Height = 50;
  onMain([&] { content->conn->PlaceWebViews({place}); });
  std::vector<FileDropEvent> at_host, at_view;
  host->OnFileDrop([&](const FileDropEvent& e) { at_host.push_back(e); });
  w->OnFileDrop([&](const FileDropEvent& e) { at_view.push_back(e); });
  onMain([&] {
    web->handler()->NavigationCommitted("vesk://localhost/view.html");
    web->dropped_files = {"/tmp/a.mkv"};
  });
  e.post(secret, R"({"t":"dom-ready"})");
  e.post(secret, R"({"t":"drop","x":7,"y":3.5})");
  ASSERT_EQ(at_host.size(), 1u);
  EXPECT_EQ(at_host[0].Paths, std::vector<std::string>{"/tmp/a.mkv"});
  EXPECT_EQ(at_host[0].X, 13);
  EXPECT_EQ(at_host[0].Y, 27);
  EXPECT_TRUE(at_view.empty());
  EXPECT_TRUE(e.received(R"({"t":"event","n":"vesk:file-drop","p":{"paths":["/tmp/a.mkv"],)"));

  // A host listener that closes the view lets go of its last owner while the
  // drop is still being handled.
  std::optional<WebView> held = std::move(e.view);
  e.view.reset();
  w.reset();
  host->OnFileDrop([&](const FileDropEvent&) {
    if (!held) return;
    held->Close();
    held.reset();
  });
  e.post(secret, R"({"t":"drop","x":1,"y":1})");
  EXPECT_FALSE(held.has_value());
  EXPECT_EQ(at_host.size(), 2u);
  host->Destroy();
}

// Two downloads of one name through the real engine: each lands under a free
// name of the downloads folder with its own bytes.
IN_APP_TEST(WebDesktopApp, DownloadsThroughTheEngine) {
  auto server = testing::FixtureServer::Start();
  for (const char* which : {"one", "two"}) {
    server->On("GET", std::string("/get/") + which)
        .Header("Content-Disposition", "attachment; filename=report.pdf")
        .Body(std::string("bytes of ") + which, "application/octet-stream");
  }
  auto w = PageWindow();
  std::vector<std::string> will;
  std::vector<Download> done;
  w->onWillDownload.add([&](DownloadEvent* e) { will.push_back(e->SuggestedName + " " + e->Path); });
  w->onDownloadDone.add([&](const Download& d) { done.push_back(d); });
  const std::string folder = std::string(std::getenv("HOME")) + "/Downloads";
  ASSERT_TRUE(w->Page().LoadURL(server->Url("/get/one")));
  ASSERT_TRUE(AwaitMain([&] { return done.size() == 1; }));
  ASSERT_TRUE(w->Page().LoadURL(server->Url("/get/two")));
  ASSERT_TRUE(AwaitMain([&] { return done.size() == 2; }));
  EXPECT_EQ(will, (std::vector<std::string>{"report.pdf " + folder + "/report.pdf",
                                            "report.pdf " + folder + "/report (2).pdf"}));
  for (const Download& d : done) EXPECT_FALSE(d.Err) << d.Err->Message();
  EXPECT_EQ(ReadFile(folder + "/report.pdf"), "bytes of one");
  EXPECT_EQ(ReadFile(folder + "/report (2).pdf"), "bytes of two");
  EXPECT_EQ(done[1].URL, server->Url("/get/two"));
  w->Destroy();
}

// A load the program starts is its own decision, not the page's: it is not
// put to the navigation rule, so an untrusted window reaches its first page
// and a listener that stops the page's own navigations is not asked for it.
// The page's own navigation away, to another origin, is still put to it.
IN_APP_TEST(WebDesktopApp, ProgramLoadsAreNotAskedAbout) {
  auto server = testing::FixtureServer::Start();
  const std::string away = server->LocalhostUrl("/page");
  server->On("GET", "/page").Body("<title>away</title>", "text/html");
  // The page asks for /stayed a while after asking to leave, which it lives
  // to do only when the navigation was refused.
  server->On("GET", "/stayed").Body("", "text/plain");
  server->On("GET", "/hop")
      .Body("<title>hop</title><script>onload=()=>setTimeout(()=>{location.href='" + away +
                "';setTimeout(()=>fetch('/stayed'),300)})</script>",
            "text/html");
  struct Case {
    const char* name;
    bool untrusted, listen;
  };
  const Case kCases[] = {
      {"untrusted without listener", true, false},
      {"listener that stops everything", false, true},
  };
  for (const Case& c : kCases) {
    auto w = PageWindow(c.untrusted);
    std::vector<std::string> asked, failed;
    if (c.listen) {
      w->onWillNavigate.add([&](NavigateEvent* e) {
        asked.push_back(e->URL);
        e->PreventDefault();
      });
    }
    w->onDidFailLoad.add([&](const LoadError& e) { failed.push_back(e.URL); });
    ASSERT_TRUE(w->Page().LoadURL(server->Url("/hop"))) << c.name;
    EXPECT_TRUE(AwaitMain([&] { return w->Title() == "hop"; })) << c.name << ": " << w->Title();
    EXPECT_TRUE(AwaitMain([&] { return !server->RequestsTo("/stayed").empty(); })) << c.name;
    EXPECT_EQ(asked, c.listen ? std::vector<std::string>{away} : std::vector<std::string>{}) << c.name;
    // A refused navigation is cancelled silently and never reaches the server.
    EXPECT_TRUE(failed.empty()) << c.name << ": " << (failed.empty() ? "" : failed[0]);
    EXPECT_TRUE(server->RequestsTo("/page").empty()) << c.name;
    EXPECT_EQ(w->Title(), "hop") << c.name;
    server->ClearRequests();
    w->Destroy();
  }
}

// A handler still answering when its page's window closes hears it through
// the request's context and can stop, instead of serving nobody for ever.
IN_APP_TEST(WebDesktopApp, SchemeRequestsEndWithTheirWindow) {
  std::mutex mu;
  std::condition_variable cv;
  bool serving = false, returned = false, ended = false;
  Protocol().setHandler("hold", [&](ResponseWriter& rw, const ServerRequest& r) {
    rw.Header().Set("Content-Type", "text/html; charset=utf-8");
    rw.Write("<!doctype html><title>held</title>");
    {
      std::lock_guard lock(mu);
      serving = true;
    }
    cv.notify_all();
    for (int i = 0; i < 1000 && !r.ctx.Done(); ++i) std::this_thread::sleep_for(10ms);
    std::lock_guard lock(mu);
    ended = r.ctx.Done();
    returned = true;
    cv.notify_all();
  });
  struct Unregister {
    ~Unregister() { Protocol().removeHandler("hold"); }
  } unregister;
  auto w = PageWindow();
  ASSERT_TRUE(w->Page().LoadURL("hold://h/page"));
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return serving; }));
  }
  w->Destroy();
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 15s, [&] { return returned; }));
    EXPECT_TRUE(ended);
  }
}

// A page that retitles itself once loaded, from a timer, retitles its window
// and tells the title listeners, however it changes the title. A title a
// frame gives itself is not the page's.
IN_APP_TEST(WebDesktopApp, TitlesSetAfterLoadReachTheWindow) {
  auto server = testing::FixtureServer::Start();
  const std::string later = "<script>onload=()=>setTimeout(()=>{";
  const std::string end = "},300)</script>";
  struct Case {
    const char* name;
    const char* path;
    std::string body;
  };
  const Case kCases[] = {
      {"document.title", "/set", "<title>before</title>" + later + "document.title='after'" + end},
      {"the title element's text", "/text",
       "<title>before</title>" + later + "document.querySelector('title').textContent='after'" + end},
      {"a title element added", "/added",
       later + "const t=document.createElement('title');t.text='after';document.head.append(t)" + end},
      {"a frame titled before", "/framed",
       "<title>before</title><iframe srcdoc=\"<title>inner</title><script>document.title='inner too'</script>\">"
       "</iframe>" +
           later + "document.title='after'" + end},
  };
  for (const Case& c : kCases) {
    server->On("GET", c.path).Body(c.body, "text/html");
    auto w = PageWindow();
    std::vector<std::string> seen;
    w->onPageTitleUpdated.add([&](TitleEvent* e) { seen.push_back(e->Title); });
    ASSERT_TRUE(w->Page().LoadURL(server->Url(c.path))) << c.name;
    EXPECT_TRUE(AwaitMain([&] { return w->Title() == "after"; })) << c.name << ": " << w->Title();
    EXPECT_EQ(seen.empty() ? "" : seen.back(), "after") << c.name;
    for (const std::string& t : seen) EXPECT_EQ(t.find("inner"), std::string::npos) << c.name << ": " << t;
    w->Destroy();
  }
}

// The framework scheme through the real engine: a route without a file gets
// the frontend's index.html, whose script comes from the same folder.
IN_APP_TEST(WebDesktopApp, FrontendThroughTheEngine) {
  testing::TempDir dist("vesk-dist");
  std::ofstream(dist.path() + "/index.html") << "<!doctype html><title>index</title><script src=\"/app.js\"></script>";
  std::ofstream(dist.path() + "/app.js") << "document.title = 'script ' + location.pathname;";
  setenv("VESK_FRONTEND_DIST", dist.path().c_str(), 1);
  auto w = PageWindow();
  ASSERT_TRUE(w->Page().LoadURL("vesk://localhost/settings/profile"));
  EXPECT_TRUE(AwaitMain([&] { return w->Title() == "script /settings/profile"; })) << w->Title();
  unsetenv("VESK_FRONTEND_DIST");
  w->Destroy();
}

}  // namespace
}  // namespace vesk
