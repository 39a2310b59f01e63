#include "framework/internal/cdp/browser.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <ranges>

#include "framework/base/files.h"
#include "framework/base/paths.h"
#include "framework/base/testing/fixture_server.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/internal/platform/downloads.h"

namespace vesk::cdp {
namespace {

using namespace std::chrono_literals;

// The test thread plays the UI thread: posted closures run when it drains.
class UiQueue {
 public:
  void Post(std::function<void()> f) {
    std::lock_guard lock(mu_);
    q_.push_back(std::move(f));
    cv_.notify_all();
  }
  // Runs posted closures until |done| holds or |limit| passes.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::function<void()> f;
      {
        std::unique_lock lock(mu_);
        if (!cv_.wait_until(lock, until, [&] { return !q_.empty(); })) return done();
        f = std::move(q_.front());
        q_.pop_front();
      }
      f();
    }
    return true;
  }
  // Runs what arrives for |d|.
  void RunFor(std::chrono::milliseconds d) {
    RunUntil([] { return false; }, d);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
};

class Recorder : public platform::WindowHandler {
 public:
  void MessageFrom(const platform::PageMessage& m) override { messages.push_back(m); }
  bool WillNavigate(const platform::Navigation& nav) override {
    asked.push_back(nav.URL);
    return nav.URL.find("blocked") == std::string::npos;
  }
  void NavigationCommitted(const std::string& url) override { committed.push_back(url); }
  void LoadFinished() override { ++loads; }
  void LoadFailed(const std::string& url, int64_t, const std::string& text) override {
    failed.push_back(url + " " + text);
  }
  void TitleChanged(const std::string& t) override { titles.push_back(t); }
  void RenderProcessGone(const std::string& why) override { gone.push_back(why); }
  void ClosedByPage() override { ++closed_by_page; }
  void SchemeDownload(const std::string& url) override { scheme_downloads.push_back(url); }
  platform::Window* NewWindow(const platform::NewWindowRequest& req) override {
    new_windows.push_back(req.URL);
    return open ? open(req) : nullptr;
  }
  platform::AuthResponse AuthRequested(const platform::AuthRequest& req) override {
    auth.push_back(req);
    return auth_answer;
  }
  bool HandlesCertificateErrors() override { return handles_certs; }
  bool CertificateError(const platform::CertificateError& err) override {
    cert_errors.push_back(err);
    return accept_certs;
  }
  std::string DownloadStarted(const std::string& url, const std::string& name) override {
    auto path = download_path.empty() ? platform::uniquePath(JoinPath(download_dir, platform::downloadName(name)))
                                      : Result<std::string>(download_path);
    started.push_back(url);
    if (on_download) on_download();
    return path ? *path : "";
  }
  void DownloadFinished(const std::string&, const std::string& path, std::optional<Error> err) override {
    finished.push_back(err ? "error: " + err->Message() : path);
  }

  bool HasMessage(const std::string& text) const {
    for (const auto& m : messages) {
      if (m.Text == text) return true;
    }
    return false;
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& m : messages) n += m.Text == text;
    return n;
  }

  std::function<platform::Window*(const platform::NewWindowRequest&)> open;
  std::function<void()> on_download;
  std::vector<platform::PageMessage> messages;
  std::vector<std::string> asked, committed, failed, titles, gone;
  int loads = 0, closed_by_page = 0;
  std::vector<platform::AuthRequest> auth;
  platform::AuthResponse auth_answer;
  bool handles_certs = false, accept_certs = false;
  std::vector<platform::CertificateError> cert_errors;
  std::string download_dir;
  // Where every download goes, as it stands; empty: a free name in
  // |download_dir|, reserved by an empty file.
  std::string download_path;
  std::vector<std::string> started, finished, scheme_downloads, new_windows;
};

constexpr size_t k3MiB = 3 << 20;

// app://files serves a few pages; /big is 3 MiB.
void ServeFiles(const SchemeRequest& req, std::shared_ptr<SchemeResponder> r) {
  auto page = [&](const std::string& html) {
    r->Start(200, {{"Content-Type", "text/html; charset=utf-8"}});
    (void)r->Write(html);
    r->Finish();
  };
  if (req.URL == "app://files/index.html") {
    return page(
        "<title>Files</title><script>fetch('/big').then(r=>r.arrayBuffer())"
        ".then(b=>chrome.webview.postMessage('len:'+b.byteLength))</script>");
  }
  if (req.URL == "app://files/big") {
    r->Start(200, {{"Content-Type", "application/octet-stream"}});
    const std::string chunk(64 * 1024, 'x');
    for (size_t i = 0; i < k3MiB / chunk.size(); ++i) (void)r->Write(chunk);
    return r->Finish();
  }
  if (req.URL == "app://files/frames.html")
    return page("<p>top</p><iframe src=\"/child.html\"></iframe>");
  if (req.URL == "app://files/child.html") return page("<p>child</p><script>chrome.webview.postMessage('child')</script>");
  if (req.URL == "app://files/open.html") return page("<p>opener</p>");
  if (req.URL == "app://files/echo") {
    r->Start(200, {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}});
    auto it = req.Headers.find("X-Probe");
    (void)r->Write(req.Method + " " + req.Body + " " + (it == req.Headers.end() ? "" : it->second.front()));
    return r->Finish();
  }
  if (req.URL == "app://files/file.bin") {
    r->Start(200, {{"Content-Disposition", "attachment; filename=file.bin"}});
    (void)r->Write("bytes");
    return r->Finish();
  }
  r->Start(404, {});
  r->Finish();
}

// One browser for the whole binary: starting Chromium takes a while.
class BrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (::access(kChromium, X_OK) != 0) return;
    dir_ = new testing::TempDir("vesk-cdp-browser");
    ui_ = new UiQueue();
    // German, so that the test can tell the language reached the pages.
    const LaunchOptions opts = PageLaunchOptions(dir_->path(), {"de-DE"}, true, true);
    auto b = Browser::Start(opts, [](std::function<void()> f) { ui_->Post(std::move(f)); });
    if (b) browser_ = b->release();
  }
  // Closing the browser leaves no process: its group is gone (helpers may
  // linger as zombies until init collects them).
  static void TearDownTestSuite() {
    const pid_t pid = browser_ ? browser_->pid() : -1;
    delete browser_;
    if (pid > 0) {
      bool gone = false;
      for (int i = 0; i < 500 && !gone; ++i) {
        gone = ::kill(-pid, 0) != 0;
        if (!gone) ::usleep(10000);
      }
      if (!gone) ADD_FAILURE() << "the browser's processes outlived Close";
    }
    delete ui_;
    delete dir_;
    browser_ = nullptr;
  }
  void SetUp() override {
    if (!browser_) GTEST_SKIP() << "chromium is not installed";
  }
  std::unique_ptr<PageTarget> NewPage(Recorder& rec, std::vector<platform::UserScript> scripts = {}) {
    return browser_->NewPage(&rec, {"app"}, ServeFiles, std::move(scripts));
  }
  // A browser of its own on the profile folder |dir|, for a test that ends it.
  static Result<std::unique_ptr<Browser>> StartAnother(const std::string& dir) {
    return Browser::Start(PageLaunchOptions(dir, {}, false, false),
                          [](std::function<void()> f) { ui_->Post(std::move(f)); });
  }

  static Browser* browser_;
  static UiQueue* ui_;
  static testing::TempDir* dir_;
};
Browser* BrowserTest::browser_ = nullptr;
UiQueue* BrowserTest::ui_ = nullptr;
testing::TempDir* BrowserTest::dir_ = nullptr;

// Operations before the page is ready queue; the scheme page and its 3 MiB
// fetch are answered by the handler; the message names its sender.
TEST_F(BrowserTest, SchemePagesAndMessagesWithSender) {
  Recorder rec;
  auto page = NewPage(rec);
  EXPECT_FALSE(page->ready());
  page->LoadURL("app://files/index.html");
  ASSERT_TRUE(ui_->RunUntil([&] { return rec.HasMessage("len:" + std::to_string(k3MiB)); }));
  EXPECT_EQ(page->URL(), "app://files/index.html");
  ASSERT_FALSE(rec.committed.empty());
  EXPECT_EQ(rec.committed.back(), "app://files/index.html");
  const auto& m = rec.messages.back();
  EXPECT_EQ(m.Origin, "app://files");
  EXPECT_TRUE(m.MainFrame);
  EXPECT_FALSE(m.FrameID.empty());
  ASSERT_TRUE(ui_->RunUntil([&] { return !rec.titles.empty() && rec.titles.back() == "Files"; }));

  // A message from a frame is not from the main frame.
  page->LoadURL("app://files/frames.html");
  ASSERT_TRUE(ui_->RunUntil([&] { return rec.HasMessage("child"); }));
  for (const auto& msg : rec.messages) {
    if (msg.Text == "child") {
      EXPECT_FALSE(msg.MainFrame);
    }
  }
}

// Request bodies and canonical header names reach the handler; a document
// answered as an attachment becomes a download of the framework's.
TEST_F(BrowserTest, SchemeRequestBodiesAndDownloads) {
  Recorder rec;
  auto page = NewPage(rec);
  page->LoadURL("app://files/open.html");
  ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; }));
  page->Eval("fetch('/echo',{method:'POST',body:'a\\u0000b',headers:{'x-PROBE':'p'}}).then(r=>r.text())"
             ".then(t=>chrome.webview.postMessage('echo:'+JSON.stringify(t)))");
  ASSERT_TRUE(ui_->RunUntil([&] { return !rec.messages.empty() && rec.messages.back().Text.starts_with("echo:"); }));
  EXPECT_EQ(rec.messages.back().Text, "echo:\"POST a\\u0000b p\"");
  page->LoadURL("app://files/file.bin");
  ASSERT_TRUE(ui_->RunUntil([&] { return !rec.scheme_downloads.empty(); }));
  EXPECT_EQ(rec.scheme_downloads[0], "app://files/file.bin");
}

// A link with a download attribute to an application URL that answers as a
// download is downloaded by the framework alone: the browser's own download
// of the empty answer is no second download for the handler to place, and
// its end is no failure to report. A page link to an ordinary page afterwards
// is the browser's download, placed and finished once.
TEST_F(BrowserTest, DownloadLinksToSchemeDownloadsAskTheHandlerOnce) {
  testing::TempDir dir("vesk-cdp-link-downloads");
  auto link = [](const std::string& href) {
    return "{const a=document.createElement('a');a.href='" + href +
           "';a.download='x.bin';document.body.appendChild(a);a.click();}";
  };
  for (const char* path : {"/file.bin", "/big"}) {
    Recorder rec;
    rec.download_dir = dir.path();
    auto page = NewPage(rec);
    page->LoadURL("app://files/open.html");
    ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; })) << path;
    page->Eval(link(path));
    ASSERT_TRUE(ui_->RunUntil([&] { return !rec.scheme_downloads.empty(); })) << path;
    // Anything the first link led to reaches the handler before this one ends.
    page->Eval(link("/open.html"));
    ASSERT_TRUE(ui_->RunUntil([&] { return !rec.finished.empty(); })) << path;
    EXPECT_EQ(rec.scheme_downloads, std::vector<std::string>{std::string("app://files") + path});
    EXPECT_EQ(rec.started, std::vector<std::string>{"app://files/open.html"}) << path;
    ASSERT_EQ(rec.finished.size(), 1u) << path;
    EXPECT_TRUE(rec.finished[0].ends_with("x.bin")) << path << ": " << rec.finished[0];
    for (const std::string& f : rec.finished) std::remove(f.c_str());
  }
}

// A page that moves within its document, by the history or to a fragment,
// shows its new address; the framework hears of no new document.
TEST_F(BrowserTest, URLFollowsNavigationsWithinTheDocument) {
  struct Case {
    const char* script;
    const char* url;
  };
  const Case cases[] = {
      {"history.pushState({},'','/other.html?x=1')", "app://files/other.html?x=1"},
      {"location.hash='#part'", "app://files/open.html#part"},
  };
  for (const Case& c : cases) {
    Recorder rec;
    auto page = NewPage(rec);
    page->LoadURL("app://files/open.html");
    ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; })) << c.script;
    const size_t committed = rec.committed.size();
    page->Eval(c.script);
    EXPECT_TRUE(ui_->RunUntil([&] { return page->URL() == c.url; }, 5s)) << c.script << ": " << page->URL();
    EXPECT_EQ(rec.committed.size(), committed) << c.script;
  }
}

// A handler that answers with a status no response can carry fails the
// request: the page's fetch settles instead of waiting for ever.
TEST_F(BrowserTest, SchemeAnswerWithAnImpossibleStatus) {
  for (const int status : {0, 99, 1000}) {
    Recorder rec;
    auto page = browser_->NewPage(&rec, {"app"}, [status](const SchemeRequest& req, std::shared_ptr<SchemeResponder> r) {
      if (req.URL != "app://files/odd") return ServeFiles(req, std::move(r));
      r->Start(status, {{"Content-Type", "text/plain"}});
      (void)r->Write("odd");
      r->Finish();
    });
    page->LoadURL("app://files/open.html");
    ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; })) << status;
    page->Eval("fetch('/odd').then(r=>chrome.webview.postMessage('status:'+r.status),"
               "()=>chrome.webview.postMessage('failed'))");
    EXPECT_TRUE(ui_->RunUntil([&] { return !rec.messages.empty(); }, 5s)) << status;
    if (!rec.messages.empty()) {
      EXPECT_EQ(rec.messages.back().Text, "failed") << status;
    }
  }
}

TEST_F(BrowserTest, NavigationsAllowedRefusedAndFailed) {
  Recorder rec;
  auto page = NewPage(rec);
  page->LoadURL("app://files/blocked.html");
  ASSERT_TRUE(ui_->RunUntil([&] { return !rec.asked.empty(); }));
  ui_->RunFor(300ms);
  EXPECT_EQ(rec.asked.front(), "app://files/blocked.html");
  for (const auto& c : rec.committed) EXPECT_EQ(c.find("blocked"), std::string::npos) << c;

  page->LoadURL("http://127.0.0.1:1/nothing");
  auto failed_with = [&](const std::string& url) {
    for (const auto& f : rec.failed) {
      if (f.rfind(url + " ", 0) == 0) return true;
    }
    return false;
  };
  ASSERT_TRUE(ui_->RunUntil([&] { return failed_with("http://127.0.0.1:1/nothing"); }));
  // The refused navigation was cancelled, which is no failed load.
  EXPECT_FALSE(failed_with("app://files/blocked.html"));

  page->LoadURL("app://files/open.html");
  ASSERT_TRUE(ui_->RunUntil([&] { return !rec.committed.empty() && rec.committed.back() == "app://files/open.html"; }));
}

// Both wrappings: an end-of-document script in the top frame only, and an
// early one in every frame; replaced twice in a row, only the last set runs.
TEST_F(BrowserTest, UserScriptsReplacedTwiceAndEval) {
  Recorder rec;
  auto page = NewPage(rec, {{"chrome.webview.postMessage('first')", false, true}});
  ASSERT_TRUE(ui_->RunUntil([&] { return page->ready(); }));
  page->SetUserScripts({{"chrome.webview.postMessage('second')", false, true}});
  page->SetUserScripts({
      {"chrome.webview.postMessage('end:'+document.readyState+':'+!!document.querySelector('iframe'))", true, false},
      {"chrome.webview.postMessage('early:'+(window===window.top))", false, true},
  });
  page->LoadURL("app://files/frames.html");
  ASSERT_TRUE(ui_->RunUntil([&] { return rec.HasMessage("child") && rec.HasMessage("early:false"); }));
  ASSERT_TRUE(ui_->RunUntil([&] { return rec.HasMessage("end:interactive:true") || rec.HasMessage("end:complete:true"); }));
  ui_->RunFor(300ms);
  EXPECT_EQ(rec.Count("first") + rec.Count("second"), 0);
  EXPECT_EQ(rec.Count("early:true"), 1);
  EXPECT_EQ(rec.Count("end:interactive:true") + rec.Count("end:complete:true"), 1);

  page->Eval("chrome.webview.postMessage('eval:'+location.href)");
  ASSERT_TRUE(ui_->RunUntil([&] { return rec.HasMessage("eval:http://files.app.localhost/frames.html"); }));
}

TEST_F(BrowserTest, DevToolsCallsAndErrors) {
  Recorder rec;
  auto page = NewPage(rec);
  std::optional<std::string> ok, bad;
  page->DevTools("Runtime.evaluate", {{"expression", "6*7"}, {"returnByValue", true}},
                 [&](const std::string& r, std::optional<Error> e) { ok = e ? "error" : r; });
  page->DevTools("No.suchMethod", nlohmann::json::object(),
                 [&](const std::string& r, std::optional<Error> e) { bad = e ? e->Message() : "ok:" + r; });
  ASSERT_TRUE(ui_->RunUntil([&] { return ok && bad; }));
  EXPECT_NE(ok->find("42"), std::string::npos) << *ok;
  EXPECT_EQ(bad->rfind("vesk: No.suchMethod failed (", 0), 0u) << *bad;

  // Calls still waiting when the page closes fail.
  std::optional<std::string> late;
  page->DevTools("Runtime.evaluate", {{"expression", "1"}},
                 [&](const std::string&, std::optional<Error> e) { late = e ? e->Message() : "ok"; });
  page->Close();
  ASSERT_TRUE(late);
  EXPECT_EQ(*late, "vesk: window has been destroyed");
}

// The window-open script rewrites application URLs before the page's own
// window.open sees them; a user script stands in for that function here.
TEST_F(BrowserTest, WindowOpenRewritesApplicationURLs) {
  Recorder rec2;
  auto opener = browser_->NewPage(&rec2, {"app"}, ServeFiles,
                                  {{"window.__seen=[];window.open=function(u){"
                                    "window.__seen.push(String(u));return null;};",
                                    false, true}});
  opener->LoadURL("app://files/open.html");
  ASSERT_TRUE(ui_->RunUntil([&] { return rec2.loads > 0; }));
  std::optional<std::string> seen;
  opener->DevTools("Runtime.evaluate",
                   {{"expression",
                     "window.open('app://files/x?q#f');window.open('app://files:8080/');"
                     "window.open('app://-bad/');window.open('other://x/');JSON.stringify(window.__seen)"},
                    {"returnByValue", true}},
                   [&](const std::string& r, std::optional<Error>) { seen = r; });
  ASSERT_TRUE(ui_->RunUntil([&] { return seen.has_value(); }));
  const auto v = nlohmann::json::parse(*seen)["result"]["value"].get<std::string>();
  EXPECT_EQ(v, R"(["http://files.app.localhost/x?q#f","app://files:8080/","app://-bad/","other://x/"])");
}

TEST_F(BrowserTest, LanguageReachesPages) {
  Recorder rec;
  auto page = NewPage(rec);
  page->LoadURL("app://files/open.html");
  ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; }));
  page->Eval("chrome.webview.postMessage('lang:'+navigator.language)");
  ASSERT_TRUE(ui_->RunUntil([&] { return !rec.messages.empty(); }));
  EXPECT_EQ(rec.messages.back().Text, "lang:de-DE");
}

// window.open of an application URL asks for a new window in web form; a
// refused one is closed again.
TEST_F(BrowserTest, WindowOpenOfAnApplicationURL) {
  Recorder rec;
  auto page = NewPage(rec);
  page->LoadURL("app://files/open.html");
  ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; }));
  // With a user gesture, or the popup blocker refuses it.
  page->DevTools("Runtime.evaluate", {{"expression", "window.open('app://files/index.html?x=1')"}, {"userGesture", true}},
                 {});
  ASSERT_TRUE(ui_->RunUntil([&] { return !rec.new_windows.empty(); }));
  // The handler hears the address the page asked for: in its web form it
  // reads as an ordinary web page, which a window hands to the system browser.
  EXPECT_EQ(rec.new_windows[0], "app://files/index.html?x=1");
  std::optional<std::string> targets;
  auto count_pages = [&] {
    targets.reset();
    page->DevTools("Target.getTargets", nlohmann::json::object(),
                   [&](const std::string& r, std::optional<Error>) { targets = r; });
    EXPECT_TRUE(ui_->RunUntil([&] { return targets.has_value(); }));
    int n = 0;
    const nlohmann::json all = nlohmann::json::parse(*targets);
    for (const auto& t : all["targetInfos"]) {
      n += t.value("url", std::string()).find("index.html?x=1") != std::string::npos;
    }
    return n;
  };
  for (int i = 0; i < 100 && count_pages() > 0; ++i) ui_->RunFor(20ms);
  EXPECT_EQ(count_pages(), 0);
}

// A page closed while a window it opened has no URL yet leaves no such
// window behind: nothing would ever show it.
TEST_F(BrowserTest, OpenerClosedBeforeItsNewWindowHasAURL) {
  Recorder rec;
  auto page = NewPage(rec);
  page->LoadURL("app://files/open.html");
  ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; }));
  bool answered = false;
  page->DevTools("Runtime.evaluate", {{"expression", "window.open('app://files/open.html?orphan=1')"}, {"userGesture", true}},
                 [&](const std::string&, std::optional<Error>) {
                   answered = true;
                   page->Close();
                 });
  ASSERT_TRUE(ui_->RunUntil([&] { return answered; }));
  auto orphans = [&] {
    std::optional<Result<nlohmann::json>> got;
    browser_->Call("Target.getTargets", nlohmann::json::object(), "", [&](Result<nlohmann::json> r) { got = r; });
    EXPECT_TRUE(ui_->RunUntil([&] { return got.has_value(); }));
    int n = 0;
    if (got && *got) {
      for (const auto& t : (**got)["targetInfos"]) n += t.value("url", "").find("orphan=") != std::string::npos;
    }
    return n;
  };
  ui_->RunFor(200ms);
  int left = orphans();
  for (int i = 0; i < 100 && left > 0; ++i) {
    ui_->RunFor(20ms);
    left = orphans();
  }
  EXPECT_EQ(left, 0);
}

// The native window a handler makes for a page's new window; its page is a
// target of the browser, as a page window's is.
class PopupWindow : public platform::Window {
 public:
  platform::Rect Bounds() override { return {}; }
  platform::Rect ContentBounds() override { return {}; }
  void SetBounds(platform::Rect) override {}
  void SetContentBounds(platform::Rect) override {}
  bool IsVisible() override { return false; }
  void Show() override {}
  void Hide() override {}
  void Close() override {}
  void LoadURL(const std::string& url) override { loads.push_back(url); }
  std::unique_ptr<PageTarget> page;
  std::vector<std::string> loads;
};

// An accepted new window takes the opened target over: the scheme page it
// was opened with is served by the handler, and it may close itself, as a
// window a script opened can.
TEST_F(BrowserTest, AcceptedNewWindowIsAdoptedAndMayCloseItself) {
  Recorder rec, popup_rec;
  PopupWindow popup;
  rec.open = [&](const platform::NewWindowRequest&) -> platform::Window* {
    popup.page = browser_->NewPage(&popup_rec, {"app"}, ServeFiles);
    return &popup;
  };
  browser_->SetPageOf([&](platform::Window* w) { return w == &popup ? popup.page.get() : nullptr; });
  auto page = NewPage(rec);
  page->LoadURL("app://files/open.html");
  ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; }));
  page->DevTools("Runtime.evaluate", {{"expression", "window.open('app://files/index.html')"}, {"userGesture", true}},
                 {});
  ASSERT_TRUE(ui_->RunUntil([&] { return popup_rec.HasMessage("len:" + std::to_string(k3MiB)); }));
  EXPECT_TRUE(popup.loads.empty());
  ASSERT_FALSE(popup_rec.committed.empty());
  EXPECT_EQ(popup_rec.committed.back(), "app://files/index.html");
  EXPECT_EQ(popup.page->URL(), "app://files/index.html");
  popup.page->Eval("window.close()");
  ASSERT_TRUE(ui_->RunUntil([&] { return popup_rec.closed_by_page == 1; }));
  browser_->SetPageOf(nullptr);

  // Without a way to its page the accepted window loads the URL itself and
  // the opened target goes.
  PopupWindow plain;
  rec.open = [&](const platform::NewWindowRequest&) -> platform::Window* { return &plain; };
  page->DevTools("Runtime.evaluate", {{"expression", "window.open('app://files/open.html?y=2')"}, {"userGesture", true}},
                 {});
  ASSERT_TRUE(ui_->RunUntil([&] { return !plain.loads.empty(); }));
  EXPECT_EQ(plain.loads, std::vector<std::string>{"app://files/open.html?y=2"});
}

// A new window closed or destroyed before its own target was made takes the
// opened target it had taken over with it.
TEST_F(BrowserTest, AdoptingPageGoneBeforeItsTarget) {
  for (const bool destroyed : {false, true}) {
    SCOPED_TRACE(destroyed ? "destroyed" : "closed");
    const std::string url = std::string("app://files/open.html?adopted=") + (destroyed ? "1" : "0");
    Recorder rec, popup_rec;
    PopupWindow popup;
    rec.open = [&](const platform::NewWindowRequest&) -> platform::Window* {
      popup.page = browser_->NewPage(&popup_rec, {"app"}, ServeFiles);
      return &popup;
    };
    browser_->SetPageOf([&](platform::Window* w) { return w == &popup ? popup.page.get() : nullptr; });
    auto page = NewPage(rec);
    page->LoadURL("app://files/open.html");
    ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; }));
    page->DevTools("Runtime.evaluate", {{"expression", "window.open('" + url + "')"}, {"userGesture", true}}, {});
    ASSERT_TRUE(ui_->RunUntil([&] { return !rec.new_windows.empty(); }));
    browser_->SetPageOf(nullptr);
    ASSERT_TRUE(popup.page);
    ASSERT_TRUE(popup.page->targetID().empty());
    if (destroyed) {
      popup.page.reset();
    } else {
      popup.page->Close();
    }
    auto opened = [&] {
      std::optional<Result<nlohmann::json>> got;
      browser_->Call("Target.getTargets", nlohmann::json::object(), "", [&](Result<nlohmann::json> r) { got = r; });
      EXPECT_TRUE(ui_->RunUntil([&] { return got.has_value(); }));
      int n = 0;
      if (got && *got) {
        for (const auto& t : (**got)["targetInfos"]) n += t.value("url", "").find("adopted=") != std::string::npos;
      }
      return n;
    };
    int left = opened();
    for (int i = 0; i < 100 && left > 0; ++i) {
      ui_->RunFor(20ms);
      left = opened();
    }
    EXPECT_EQ(left, 0);
    EXPECT_TRUE(popup.loads.empty());
  }
}

// The handler may destroy the opener while it makes the window the page
// asked for; the new window still loads what was opened.
TEST_F(BrowserTest, OpenerDestroyedWhileItsNewWindowIsMade) {
  Recorder rec;
  auto page = NewPage(rec);
  PopupWindow plain;
  rec.open = [&](const platform::NewWindowRequest&) -> platform::Window* {
    page.reset();
    return &plain;
  };
  page->LoadURL("app://files/open.html");
  ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; }));
  page->DevTools("Runtime.evaluate", {{"expression", "window.open('app://files/open.html?z=3')"}, {"userGesture", true}},
                 {});
  ASSERT_TRUE(ui_->RunUntil([&] { return !plain.loads.empty(); }));
  EXPECT_FALSE(page);
  EXPECT_EQ(plain.loads, std::vector<std::string>{"app://files/open.html?z=3"});
}

// The user agent and the default background reach the page through the
// emulation overrides.
TEST_F(BrowserTest, UserAgentAndBackground) {
  Recorder rec;
  auto page = NewPage(rec);
  auto evaluate = [&](const std::string& expr) {
    std::optional<std::string> out;
    page->DevTools("Runtime.evaluate", {{"expression", expr}, {"returnByValue", true}, {"awaitPromise", true}},
                   [&](const std::string& r, std::optional<Error> e) { out = e ? "error: " + e->Message() : r; });
    EXPECT_TRUE(ui_->RunUntil([&] { return out.has_value(); }));
    auto j = nlohmann::json::parse(out.value_or("{}"), nullptr, false);
    return j.is_object() && j.contains("result") ? j["result"].value("value", std::string()) : *out;
  };
  page->SetUserAgent("", "Orvan/1.0");
  ASSERT_TRUE(ui_->RunUntil([&] { return page->ready(); }));
  const std::string own = browser_->userAgent();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(evaluate("navigator.userAgent"), own + " Orvan/1.0");
  page->SetUserAgent("Custom/2", "");
  EXPECT_EQ(evaluate("navigator.userAgent"), "Custom/2");

  // One pixel of the blank page, read back through a canvas.
  page->SetBackgroundColor({200, 30, 40, 255});
  std::optional<std::string> shot;
  page->DevTools("Page.captureScreenshot",
                 {{"format", "png"}, {"clip", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}, {"scale", 1}}}},
                 [&](const std::string& r, std::optional<Error> e) { shot = e ? "" : r; });
  ASSERT_TRUE(ui_->RunUntil([&] { return shot.has_value(); }));
  const std::string data = nlohmann::json::parse(*shot).value("data", std::string());
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(evaluate("new Promise(r=>{const i=new Image();i.onload=()=>{const c=document.createElement('canvas');"
                     "c.width=c.height=1;const x=c.getContext('2d');x.drawImage(i,0,0);"
                     "r(Array.from(x.getImageData(0,0,1,1).data).join(','))};i.src='data:image/png;base64," +
                     data + "'})"),
            "200,30,40,255");
}

TEST_F(BrowserTest, RendererCrash) {
  Recorder rec;
  auto page = NewPage(rec);
  page->LoadURL("app://files/open.html");
  ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; }));
  page->DevTools("Page.crash", nlohmann::json::object(), {});
  ASSERT_TRUE(ui_->RunUntil([&] { return !rec.gone.empty(); }));
  EXPECT_EQ(rec.gone.front(), "crashed");
}

// A handler may answer a scheme request after the browser of its page went
// and was destroyed (a new one replaces a browser that exited); the page still
// lives, and the answer, like dropping the responder, reaches no browser.
TEST_F(BrowserTest, SchemeAnswerAfterTheBrowserWasDestroyed) {
  testing::TempDir dir("vesk-cdp-second");
  auto second = StartAnother(dir.path());
  ASSERT_TRUE(second) << second.error().Message();
  std::vector<std::shared_ptr<SchemeResponder>> held;
  Recorder rec;
  auto page = (*second)->NewPage(&rec, {"app"}, [&](const SchemeRequest&, std::shared_ptr<SchemeResponder> r) {
    held.push_back(std::move(r));
  });
  page->LoadURL("app://files/open.html");
  ASSERT_TRUE(ui_->RunUntil([&] { return !held.empty(); }));
  second->reset();
  held.front()->Start(200, {{"Content-Type", "text/html"}});
  EXPECT_TRUE(held.front()->Write("<p>late</p>"));
  held.front()->Finish();
  held.clear();
  page.reset();
  ui_->RunFor(50ms);
}

// A page closed by its window, or whose target went, may be freed after its
// browser was: nothing of the browser is touched then.
TEST_F(BrowserTest, ClosedPageFreedAfterItsBrowser) {
  for (const bool target_went : {false, true}) {
    SCOPED_TRACE(target_went ? "the target went" : "closed by the window");
    testing::TempDir dir("vesk-cdp-second");
    auto second = StartAnother(dir.path());
    ASSERT_TRUE(second) << second.error().Message();
    Recorder rec;
    auto page = (*second)->NewPage(&rec, {"app"}, ServeFiles);
    page->LoadURL("app://files/open.html");
    ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; }));
    if (target_went) {
      (*second)->Call("Target.closeTarget", {{"targetId", page->targetID()}}, "", {});
      ASSERT_TRUE(ui_->RunUntil([&] { return rec.closed_by_page == 1; }));
    } else {
      page->Close();
    }
    second->reset();
    page.reset();
  }
}

// A window handler may replace a browser that exited as it hears of it: a new
// page window starts a new browser, and the old one is closed and freed. The
// other pages still hear of the loss, and nothing the old browser awaited
// reaches its caller after it was closed.
TEST_F(BrowserTest, BrowserReplacedWhileItsExitIsHeard) {
  struct Replacer : Recorder {
    void RenderProcessGone(const std::string& why) override {
      Recorder::RenderProcessGone(why);
      if (on_gone) on_gone();
    }
    std::function<void()> on_gone;
  };
  testing::TempDir dir("vesk-cdp-second");
  auto second = StartAnother(dir.path());
  ASSERT_TRUE(second) << second.error().Message();
  Replacer first_rec;
  Recorder other_rec;
  auto first = (*second)->NewPage(&first_rec, {"app"}, ServeFiles);
  auto other = (*second)->NewPage(&other_rec, {"app"}, ServeFiles);
  first->LoadURL("app://files/open.html");
  other->LoadURL("app://files/open.html");
  ASSERT_TRUE(ui_->RunUntil([&] { return first_rec.loads > 0 && other_rec.loads > 0; }));
  std::optional<std::string> awaited;
  (*second)->Call("Runtime.evaluate", {{"expression", "new Promise(() => {})"}, {"awaitPromise", true}},
                  first->session(), [&](Result<nlohmann::json> r) { awaited = r ? "answered" : r.error().Message(); });
  // That call is in flight once a later one has been answered.
  std::optional<bool> later;
  (*second)->Call("Runtime.evaluate", {{"expression", "1"}}, first->session(),
                  [&](Result<nlohmann::json> r) { later = r.has_value(); });
  ASSERT_TRUE(ui_->RunUntil([&] { return later.has_value(); }));
  first_rec.on_gone = [&] { second->reset(); };
  ASSERT_EQ(::kill(-(*second)->pid(), SIGKILL), 0);
  ASSERT_TRUE(ui_->RunUntil([&] { return *second == nullptr; }));
  EXPECT_EQ(first_rec.gone, std::vector<std::string>{"browser exited"});
  EXPECT_EQ(other_rec.gone, std::vector<std::string>{"browser exited"});
  EXPECT_FALSE(awaited) << *awaited;
  first.reset();
  other.reset();
  ui_->RunFor(50ms);
}

// A window handler may destroy the browser while a page's navigation starts:
// the page's request is left unanswered instead of reaching the freed browser.
TEST_F(BrowserTest, BrowserDestroyedWhileANavigationStarts) {
  struct Destroyer : Recorder {
    void NavigationStarted(const std::string& url) override {
      started.push_back(url);
      if (on_start) on_start();
    }
    std::function<void()> on_start;
  };
  testing::TempDir dir("vesk-cdp-second");
  auto second = StartAnother(dir.path());
  ASSERT_TRUE(second) << second.error().Message();
  Destroyer rec;
  bool asked = false;
  auto page = (*second)->NewPage(&rec, {"app"}, [&](const SchemeRequest& req, std::shared_ptr<SchemeResponder> r) {
    asked = true;
    ServeFiles(req, std::move(r));
  });
  rec.on_start = [&] { second->reset(); };
  page->LoadURL("app://files/open.html");
  ASSERT_TRUE(ui_->RunUntil([&] { return *second == nullptr; }));
  EXPECT_EQ(rec.started, (std::vector<std::string>{"app://files/open.html"}));
  EXPECT_FALSE(asked);
  page->LoadURL("app://files/index.html");
  page.reset();
  ui_->RunFor(50ms);
}

// A call failed because its page closed may destroy that page from its
// callback: the page's closing touches nothing of it afterwards, and its
// handler hears no more.
TEST_F(BrowserTest, CallbackOfAFailedCallDestroysItsPage) {
  for (const bool target_went : {false, true}) {
    SCOPED_TRACE(target_went ? "the target went" : "closed by the window");
    Recorder rec;
    auto page = NewPage(rec);
    page->LoadURL("app://files/open.html");
    ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; }));
    std::optional<std::string> failure;
    page->DevTools("Runtime.evaluate", {{"expression", "new Promise(() => {})"}, {"awaitPromise", true}},
                   [&](const std::string&, std::optional<Error> e) {
                     failure = e ? e->Message() : "answered";
                     page.reset();
                   });
    // The call is in flight once the page has answered a later one.
    std::optional<bool> later;
    page->DevTools("Runtime.evaluate", {{"expression", "1"}}, [&](const std::string&, std::optional<Error> e) {
      later = !e;
    });
    ASSERT_TRUE(ui_->RunUntil([&] { return later.has_value(); }));
    ASSERT_FALSE(failure);
    if (target_went) {
      browser_->Call("Target.closeTarget", {{"targetId", page->targetID()}}, "", {});
      ASSERT_TRUE(ui_->RunUntil([&] { return page == nullptr; }));
      ui_->RunFor(100ms);
    } else {
      page->Close();
      EXPECT_EQ(page, nullptr);
    }
    ASSERT_TRUE(failure);
    EXPECT_NE(*failure, "answered");
    EXPECT_EQ(rec.closed_by_page, 0);
  }
}

// A string of the page may hold half of a surrogate pair: the answer that
// carries one still reaches its caller, and the message its page's handler,
// instead of being dropped on the way and leaving the caller waiting.
TEST_F(BrowserTest, HalfASurrogatePairFromThePage) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  Recorder rec;
  auto page = NewPage(rec);
  page->LoadURL("app://files/open.html");
  ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; }));
  std::optional<std::string> answer;
  page->DevTools("Runtime.evaluate", {{"expression", "'a\\uD800b'"}, {"returnByValue", true}},
                 [&](const std::string& r, std::optional<Error> e) { answer = e ? "error: " + e->Message() : r; });
  page->Eval("chrome.webview.postMessage('x\\uDC00y')");
  ASSERT_TRUE(ui_->RunUntil([&] { return answer && !rec.messages.empty(); }, 10s));
  EXPECT_EQ(nlohmann::json::parse(*answer, nullptr, false)["result"]["value"], "a" + kReplacement + "b") << *answer;
  EXPECT_EQ(rec.messages.front().Text, "x" + kReplacement + "y");
}

// A scheme answer as large as the browser can be handed reaches the page
// whole; a larger one fails its request, so that the page hears of it instead
// of waiting for an answer the browser refused to take.
TEST_F(BrowserTest, LargestSchemeAnswer) {
  struct Case {
    const char* name;
    size_t size;
    std::string want;
  };
  const Case kCases[] = {
      {"the limit", kMaxBufferedBody, "len:" + std::to_string(kMaxBufferedBody)},
      {"more than the browser takes in one command", size_t{75} << 20, "failed"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    std::optional<bool> written;
    auto page = browser_->NewPage(&rec, {"app"}, [&](const SchemeRequest& req, std::shared_ptr<SchemeResponder> r) {
      if (req.URL != "app://files/large") return ServeFiles(req, std::move(r));
      r->Start(200, {{"Content-Type", "application/octet-stream"}});
      const std::string chunk(1 << 20, 'x');
      bool ok = true;
      for (size_t at = 0; at < c.size && ok; at += chunk.size())
        ok = r->Write(std::string_view(chunk).substr(0, c.size - at)).has_value();
      written = ok;
      r->Finish();
    });
    page->LoadURL("app://files/open.html");
    ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; }));
    page->Eval("fetch('/large').then(r=>r.arrayBuffer()).then(b=>chrome.webview.postMessage('len:'+b.byteLength),"
               "()=>chrome.webview.postMessage('failed'))");
    ASSERT_TRUE(ui_->RunUntil([&] { return !rec.messages.empty(); }));
    EXPECT_EQ(rec.messages.front().Text, c.want);
    EXPECT_EQ(written, c.size <= kMaxBufferedBody);
  }
}

// A page destroyed before its target was made leaves no target behind.
TEST_F(BrowserTest, PageDestroyedBeforeItsTargetLeavesNone) {
  auto blank_pages = [&] {
    std::optional<Result<nlohmann::json>> got;
    browser_->Call("Target.getTargets", nlohmann::json::object(), "", [&](Result<nlohmann::json> r) { got = r; });
    EXPECT_TRUE(ui_->RunUntil([&] { return got.has_value(); }));
    int n = 0;
    if (got && *got) {
      for (const auto& t : (**got)["targetInfos"]) n += t.value("type", "") == "page" && t.value("url", "") == "about:blank";
    }
    return n;
  };
  const int before = blank_pages();
  Recorder rec;
  browser_->NewPage(&rec, {"app"}, ServeFiles).reset();
  ui_->RunFor(300ms);
  int after = blank_pages();
  for (int i = 0; i < 50 && after > before; ++i) {
    ui_->RunFor(20ms);
    after = blank_pages();
  }
  EXPECT_EQ(after, before);
}

// A document answered as an attachment after its page was closed starts no
// download: the closed page's handler hears nothing more.
TEST_F(BrowserTest, AttachmentAnsweredAfterThePageClosed) {
  std::shared_ptr<SchemeResponder> held;
  Recorder rec;
  auto page = browser_->NewPage(&rec, {"app"}, [&](const SchemeRequest&, std::shared_ptr<SchemeResponder> r) {
    held = std::move(r);
  });
  page->LoadURL("app://files/file.bin");
  ASSERT_TRUE(ui_->RunUntil([&] { return held != nullptr; }));
  page->Close();
  held->Start(200, {{"Content-Disposition", "attachment; filename=file.bin"}});
  held.reset();
  ui_->RunFor(50ms);
  EXPECT_TRUE(rec.scheme_downloads.empty());
}

// Basic authentication: the handler sees the challenge's realm and scheme and
// the port; its credentials are sent; empty ones cancel, so the page gets the
// server's refusal.
TEST_F(BrowserTest, BasicAuthentication) {
  struct Case { const char* name; platform::AuthResponse answer; const char* title; };
  const Case kCases[] = {
      {"empty cancels", {false, "", ""}, "refused"},
      {"credentials", {false, "user", "pw"}, "in"},
      // The browser has no prompt of its own to fall back on: the page gets
      // the server's refusal instead of waiting for ever.
      {"default", {true, "", ""}, "refused"},
  };
  for (const auto& c : kCases) {
    // A server of its own per case: Chromium keeps credentials per origin.
    auto server = testing::FixtureServer::Start();
    server->On("GET", "/private").Handle([](const testing::RecordedRequest& req) {
      auto html = [](int status, std::string body) {
        auto r = testing::Reply::Text(status, std::move(body));
        r.headers.Set("Content-Type", "text/html");
        return r;
      };
      if (req.Header("Authorization") == "Basic dXNlcjpwdw==") return html(200, "<title>in</title>in");
      auto r = html(401, "<title>refused</title>no");
      r.headers.Set("WWW-Authenticate", "Basic realm=\"Den\"");
      return r;
    });
    Recorder rec;
    rec.auth_answer = c.answer;
    auto page = NewPage(rec);
    page->LoadURL(server->Url("/private"));
    ASSERT_TRUE(ui_->RunUntil([&] { return !rec.titles.empty() && rec.titles.back() == c.title; })) << c.name;
    ASSERT_FALSE(rec.auth.empty()) << c.name;
    EXPECT_EQ(rec.auth[0].Scheme, "basic") << c.name;
    EXPECT_EQ(rec.auth[0].Realm, "Den") << c.name;
    EXPECT_EQ(rec.auth[0].Host, "127.0.0.1") << c.name;
    EXPECT_EQ(rec.auth[0].Port, server->port()) << c.name;
    EXPECT_FALSE(rec.auth[0].IsProxy) << c.name;
  }
}

// A request of the page's own, not its document, that meets a challenge asks
// the handler as well: without it the request waited for a login prompt that
// a headless browser never shows, and the page's fetch never settled.
TEST_F(BrowserTest, BasicAuthenticationOfAPageRequest) {
  struct Case { const char* name; platform::AuthResponse answer; const char* status; };
  const Case kCases[] = {
      {"credentials", {false, "user", "pw"}, "status:200"},
      {"empty cancels", {false, "", ""}, "status:401"},
  };
  for (const auto& c : kCases) {
    auto server = testing::FixtureServer::Start();
    server->On("GET", "/page").Body("<title>p</title>", "text/html");
    server->On("GET", "/private").Handle([](const testing::RecordedRequest& req) {
      if (req.Header("Authorization") == "Basic dXNlcjpwdw==") return testing::Reply::Text(200, "in");
      auto r = testing::Reply::Text(401, "no");
      r.headers.Set("WWW-Authenticate", "Basic realm=\"Den\"");
      return r;
    });
    Recorder rec;
    rec.auth_answer = c.answer;
    auto page = NewPage(rec);
    page->LoadURL(server->Url("/page"));
    ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; })) << c.name;
    page->Eval("fetch('/private').then(r=>chrome.webview.postMessage('status:'+r.status),"
               "e=>chrome.webview.postMessage('error:'+e))");
    ASSERT_TRUE(ui_->RunUntil([&] {
      return std::any_of(rec.messages.begin(), rec.messages.end(), [](const platform::PageMessage& m) {
        return m.Text.starts_with("status:") || m.Text.starts_with("error:");
      });
    })) << c.name;
    EXPECT_TRUE(rec.HasMessage(c.status)) << c.name << ": " << rec.messages.back().Text;
    ASSERT_EQ(rec.auth.size(), 1u) << c.name;
    EXPECT_EQ(rec.auth[0].Realm, "Den") << c.name;
    EXPECT_EQ(rec.auth[0].Host, "127.0.0.1") << c.name;
    EXPECT_EQ(rec.auth[0].Port, server->port()) << c.name;
  }
}

// The fixture's CA is unknown to Chromium: a real certificate error, which
// the handler accepts (the page loads) or refuses (the load fails).
TEST_F(BrowserTest, CertificateErrorsAcceptedAndRefused) {
  testing::FixtureServer::Options opts;
  opts.tls = true;
  auto server = testing::FixtureServer::Start(opts);
  server->On("GET", "/secure").Body("<title>secure</title>ok", "text/html");
  // Chromium remembers an accepted certificate per host, so the accepted
  // case comes last and on a host of its own.
  struct Case { const char* name; bool handles, accept; bool localhost; };
  constexpr Case kCases[] = {
      {"refused", true, false, false}, {"no handler", false, false, false}, {"accepted", true, true, true}};
  for (const auto& c : kCases) {
    Recorder rec;
    rec.handles_certs = c.handles;
    rec.accept_certs = c.accept;
    auto page = NewPage(rec);
    const std::string url = c.localhost ? server->LocalhostUrl("/secure") : server->Url("/secure");
    page->LoadURL(url);
    if (c.accept) {
      ASSERT_TRUE(ui_->RunUntil([&] { return !rec.titles.empty() && rec.titles.back() == "secure"; })) << c.name;
    } else {
      ASSERT_TRUE(ui_->RunUntil([&] { return !rec.failed.empty(); })) << c.name;
      EXPECT_TRUE(rec.titles.empty() || rec.titles.back() != "secure") << c.name;
    }
    // Each request that meets the certificate asks: a favicon fetched while
    // the accepted page shows asks again.
    if (c.handles) {
      EXPECT_GE(rec.cert_errors.size(), 1u) << c.name;
    } else {
      EXPECT_TRUE(rec.cert_errors.empty()) << c.name;
    }
    for (const auto& e : rec.cert_errors) {
      EXPECT_EQ(e.Host, c.localhost ? "localhost" : "127.0.0.1") << c.name;
      // The fixture's authority is unknown: the handler hears it as it would on Windows.
      EXPECT_EQ(e.Error, "the certificate does not verify") << c.name;
    }
  }
}

// A cookie set by a page of one store is seen in that store only.
TEST_F(BrowserTest, CookiesPerStore) {
  auto server = testing::FixtureServer::Start();
  server->On("GET", "/set").Handle([](const testing::RecordedRequest&) {
    auto r = testing::Reply::Text(200, "<title>set</title>");
    r.headers.Set("Content-Type", "text/html");
    r.headers.Set("Set-Cookie", "flavour=mint; Path=/; HttpOnly");
    return r;
  });
  std::optional<Result<std::string>> store;
  browser_->NewStore([&](Result<std::string> s) { store = std::move(s); });
  ASSERT_TRUE(ui_->RunUntil([&] { return store.has_value(); }));
  ASSERT_TRUE(*store) << store->error().Message();
  Recorder rec;
  auto page = browser_->NewPage(&rec, {}, {}, {}, **store);
  page->LoadURL(server->Url("/set"));
  ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; }));
  std::optional<Result<std::vector<platform::Cookie>>> mine, theirs;
  browser_->Cookies(**store, [&](auto r) { mine = std::move(r); });
  browser_->Cookies("", [&](auto r) { theirs = std::move(r); });
  ASSERT_TRUE(ui_->RunUntil([&] { return mine && theirs; }));
  ASSERT_TRUE(*mine && *theirs);
  ASSERT_EQ((*mine)->size(), 1u);
  EXPECT_EQ((**mine)[0].Name, "flavour");
  EXPECT_EQ((**mine)[0].Value, "mint");
  EXPECT_EQ((**mine)[0].Domain, "127.0.0.1");
  EXPECT_TRUE((**mine)[0].HTTPOnly);
  for (const auto& c : **theirs) EXPECT_NE(c.Name, "flavour");
  page->Close();
  browser_->CloseStore(**store);
}

// Two downloads of one name get free names; each file holds its body.
TEST_F(BrowserTest, DownloadsUnderFreeNames) {
  testing::TempDir dir("vesk-cdp-downloads");
  auto server = testing::FixtureServer::Start();
  int n = 0;
  server->On("GET", "/report").Handle([&n](const testing::RecordedRequest&) {
    auto r = testing::Reply::Text(200, "body " + std::to_string(++n));
    r.headers.Set("Content-Type", "application/pdf");
    r.headers.Set("Content-Disposition", "attachment; filename=\"..\\..\\report.pdf\"");
    return r;
  });
  server->On("GET", "/page").Body("<title>p</title>", "text/html");
  Recorder rec;
  rec.download_dir = dir.path();
  auto page = NewPage(rec);
  page->LoadURL(server->Url("/page"));
  ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; }));
  page->Eval("for(let i=0;i<2;i++){const a=document.createElement('a');a.href='/report';a.download='';"
             "document.body.appendChild(a);a.click();}");
  ASSERT_TRUE(ui_->RunUntil([&] { return rec.finished.size() == 2; }));
  std::vector<std::string> want = {JoinPath(dir.path(), "report (2).pdf"), JoinPath(dir.path(), "report.pdf")};
  auto got = rec.finished;
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  std::vector<std::string> bodies;
  for (const auto& p : want) bodies.push_back(files::ReadFile(p).value_or("missing"));
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(bodies, (std::vector<std::string>{"body 1", "body 2"}));
}

// A download started in a frame of the page is the page's, as one of its main
// frame is: its handler chooses where it goes and hears when it is saved. A
// frame of another origin runs in a process of its own.
TEST_F(BrowserTest, DownloadFromAFrame) {
  auto server = testing::FixtureServer::Start();
  server->On("GET", "/report").Handle([](const testing::RecordedRequest&) {
    auto r = testing::Reply::Text(200, "framed body");
    r.headers.Set("Content-Disposition", "attachment; filename=\"framed.pdf\"");
    return r;
  });
  server->On("GET", "/page").Body("<title>p</title><iframe src=\"/frame\"></iframe>", "text/html");
  server->On("GET", "/far").Body(
      "<title>p</title><iframe src=\"" + server->LocalhostUrl("/frame") + "\"></iframe>", "text/html");
  server->On("GET", "/frame").Body("<p>frame</p>", "text/html");
  struct Case {
    const char* name;
    const char* page;
    std::string script;
  };
  const Case kCases[] = {
      {"a link in a frame", "/page",
       "const d=document.querySelector('iframe').contentDocument;const a=d.createElement('a');"
       "a.href='/report';a.download='';d.body.appendChild(a);a.click();"},
      {"a frame of another origin led to the file", "/far",
       "document.querySelector('iframe').src='" + server->LocalhostUrl("/report") + "';"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir("vesk-cdp-downloads");
    Recorder rec;
    rec.download_dir = dir.path();
    auto page = NewPage(rec);
    page->LoadURL(server->Url(c.page));
    ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; }));
    page->Eval(c.script);
    ASSERT_TRUE(ui_->RunUntil([&] { return !rec.finished.empty(); }, 10s));
    const std::string path = JoinPath(dir.path(), "framed.pdf");
    EXPECT_EQ(rec.finished, std::vector<std::string>{path});
    EXPECT_EQ(files::ReadFile(path).value_or("missing"), "framed body");
  }
}

// A download refused after it had arrived whole, as while the handler asked
// the user, leaves nothing in the profile: the browser had saved it already
// and no later cancelling could take it back.
TEST_F(BrowserTest, RefusedDownloadThatArrivedLeavesNothing) {
  auto server = testing::FixtureServer::Start();
  server->On("GET", "/report").Handle([](const testing::RecordedRequest&) {
    auto r = testing::Reply::Text(200, "refused body");
    r.headers.Set("Content-Disposition", "attachment; filename=\"refused.pdf\"");
    return r;
  });
  server->On("GET", "/page").Body("<title>p</title>", "text/html");
  struct Refuser : Recorder {
    // Refuses once the download lies whole in the browser's folder.
    std::string DownloadStarted(const std::string& url, const std::string&) override {
      started.push_back(url);
      for (int i = 0; i < 500 && arrived.empty(); ++i) {
        // The browser makes its folder when its first download starts.
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
          if (files::ReadFile(it->path().string()).value_or("") == "refused body") arrived.push_back(it->path().string());
        }
        if (arrived.empty()) ::usleep(10000);
      }
      return "";
    }
    std::string folder;
    std::vector<std::string> arrived;
  } rec;
  rec.folder = JoinPath(dir_->path(), "vesk-downloads");
  auto page = NewPage(rec);
  page->LoadURL(server->Url("/page"));
  ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; }));
  page->Eval("const a=document.createElement('a');a.href='/report';a.download='';document.body.appendChild(a);a.click();");
  ASSERT_TRUE(ui_->RunUntil([&] { return !rec.started.empty(); }));
  ASSERT_EQ(rec.arrived.size(), 1u);
  EXPECT_TRUE(ui_->RunUntil([&] { return !std::filesystem::exists(rec.arrived.front()); }, 10s));
  EXPECT_TRUE(rec.finished.empty());
}

// The handler may destroy the page, or close it, while it chooses where a
// download goes; the download is saved there and the page hears nothing of it.
TEST_F(BrowserTest, PageDestroyedWhileItsDownloadStarts) {
  struct Case {
    const char* name;
    bool destroy;  // else closed only
  };
  for (const Case c : {Case{"destroyed", true}, Case{"closed", false}}) {
    testing::TempDir dir("vesk-cdp-downloads");
    auto server = testing::FixtureServer::Start();
    server->On("GET", "/report").Handle([](const testing::RecordedRequest&) {
      auto r = testing::Reply::Text(200, "report body");
      r.headers.Set("Content-Disposition", "attachment; filename=\"report.pdf\"");
      return r;
    });
    server->On("GET", "/page").Body("<title>p</title>", "text/html");
    Recorder rec;
    rec.download_dir = dir.path();
    auto page = NewPage(rec);
    bool asked = false;
    rec.on_download = [&] {
      asked = true;
      if (c.destroy) {
        page.reset();
      } else {
        page->Close();
      }
    };
    page->LoadURL(server->Url("/page"));
    ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; })) << c.name;
    page->Eval("const a=document.createElement('a');a.href='/report';a.download='';document.body.appendChild(a);a.click();");
    ASSERT_TRUE(ui_->RunUntil([&] { return asked; })) << c.name;
    const std::string path = JoinPath(dir.path(), "report.pdf");
    EXPECT_TRUE(ui_->RunUntil([&] { return files::ReadFile(path).value_or("") == "report body"; }, 5s)) << c.name;
    // Whatever the browser reports of it has arrived.
    ui_->RunFor(100ms);
    EXPECT_TRUE(rec.finished.empty()) << c.name;
    page.reset();
  }
}

// A fresh folder in /dev/shm, removed again when it goes; |skip| says why it
// can't stand for another file system than the one |profile| is on.
struct OtherFileSystem {
  std::string path = "/dev/shm/vesk-cdp-XXXXXX";
  std::string skip;
  explicit OtherFileSystem(const std::string& profile) {
    if (::mkdtemp(path.data()) == nullptr) {
      path.clear();
      skip = "no /dev/shm";
      return;
    }
    struct stat a{}, b{};
    if (::stat(path.c_str(), &a) != 0 || ::stat(profile.c_str(), &b) != 0 || a.st_dev == b.st_dev)
      skip = "/dev/shm is on the profile's file system";
  }
  ~OtherFileSystem() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  OtherFileSystem(const OtherFileSystem&) = delete;
  OtherFileSystem& operator=(const OtherFileSystem&) = delete;
};

// A download saved to a folder on another file system than the profile's is
// moved there whole instead of being lost.
TEST_F(BrowserTest, DownloadToAnotherFileSystem) {
  const OtherFileSystem far(dir_->path());
  if (!far.skip.empty()) GTEST_SKIP() << far.skip;
  const std::string& shm = far.path;
  auto server = testing::FixtureServer::Start();
  server->On("GET", "/report").Handle([](const testing::RecordedRequest&) {
    auto r = testing::Reply::Text(200, "far body");
    r.headers.Set("Content-Disposition", "attachment; filename=\"far.pdf\"");
    return r;
  });
  server->On("GET", "/page").Body("<title>p</title>", "text/html");
  Recorder rec;
  rec.download_dir = shm;
  auto page = NewPage(rec);
  page->LoadURL(server->Url("/page"));
  ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; }));
  page->Eval("const a=document.createElement('a');a.href='/report';a.download='';document.body.appendChild(a);a.click();");
  ASSERT_TRUE(ui_->RunUntil([&] { return !rec.finished.empty(); }));
  const std::string path = JoinPath(shm, "far.pdf");
  EXPECT_EQ(rec.finished, std::vector<std::string>{path});
  EXPECT_EQ(files::ReadFile(path).value_or("missing"), "far body");
}

// A download whose copy to another file system fails part way leaves what
// the chosen path held before: nothing, or the file that stood there, never
// the part that was copied, which would read as the finished download.
TEST_F(BrowserTest, DownloadCopiedToAnotherFileSystemFails) {
  const OtherFileSystem far(dir_->path());
  if (!far.skip.empty()) GTEST_SKIP() << far.skip;
  const std::string& shm = far.path;
  auto server = testing::FixtureServer::Start();
  server->On("GET", "/report").Handle([](const testing::RecordedRequest&) {
    auto r = testing::Reply::Text(200, std::string(256 * 1024, 'f'));
    r.headers.Set("Content-Disposition", "attachment; filename=\"far.pdf\"");
    return r;
  });
  server->On("GET", "/page").Body("<title>p</title>", "text/html");
  struct Case {
    const char* name;
    const char* before;  // what stood at the path; null for nothing
    bool reserved;       // the handler reserved a free name with an empty file
    const char* after;   // null for nothing
  };
  const Case kCases[] = {
      {"nothing stood there", nullptr, false, nullptr},
      {"the user's file stood there", "mine", false, "mine"},
      {"a free name was reserved", nullptr, true, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = JoinPath(shm, "far.pdf");
    std::filesystem::remove(path);
    if (c.before) {
      ASSERT_TRUE(files::WriteFileAtomic(path, c.before));
    }
    Recorder rec;
    rec.download_dir = shm;
    if (!c.reserved) rec.download_path = path;
    auto page = NewPage(rec);
    page->LoadURL(server->Url("/page"));
    ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; }));
    {
      // The copy is made by this process: a file size limit cuts it short.
      struct Limit {
        rlimit old{};
        sighandler_t xfsz = ::signal(SIGXFSZ, SIG_IGN);
        Limit() {
          ::getrlimit(RLIMIT_FSIZE, &old);
          rlimit small = old;
          small.rlim_cur = 64 * 1024;
          ::setrlimit(RLIMIT_FSIZE, &small);
        }
        ~Limit() {
          ::setrlimit(RLIMIT_FSIZE, &old);
          ::signal(SIGXFSZ, xfsz);
        }
      } limit;
      page->Eval("const a=document.createElement('a');a.href='/report';a.download='';document.body.appendChild(a);a.click();");
      ASSERT_TRUE(ui_->RunUntil([&] { return !rec.finished.empty(); }));
    }
    ASSERT_EQ(rec.finished.size(), 1u);
    EXPECT_TRUE(rec.finished[0].starts_with("error: ")) << rec.finished[0];
    if (c.after) {
      const std::string got = files::ReadFile(path).value_or("missing");
      EXPECT_TRUE(got == c.after) << got.size() << " bytes: " << got.substr(0, 16);
    } else {
      EXPECT_FALSE(std::filesystem::exists(path));
    }
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(shm)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, c.before ? std::vector<std::string>{"far.pdf"} : std::vector<std::string>{});
  }
}

// A download that ends without its whole body leaves nothing in the folder
// under its name: neither the empty file that reserved the name nor a part of
// the body, which would read as a finished download.
TEST_F(BrowserTest, FailedDownloadLeavesNoFile) {
  testing::TempDir dir("vesk-cdp-downloads");
  auto server = testing::FixtureServer::Start();
  server->On("GET", "/report").Handle([](const testing::RecordedRequest&) {
    auto r = testing::Reply::Text(200, std::string(64 * 1024, 'r'));
    r.headers.Set("Content-Disposition", "attachment; filename=\"cut.pdf\"");
    return r;
  }).CloseAfter(1000);
  server->On("GET", "/page").Body("<title>p</title>", "text/html");
  Recorder rec;
  rec.download_dir = dir.path();
  auto page = NewPage(rec);
  page->LoadURL(server->Url("/page"));
  ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; }));
  page->Eval("const a=document.createElement('a');a.href='/report';a.download='';document.body.appendChild(a);a.click();");
  ASSERT_TRUE(ui_->RunUntil([&] { return !rec.finished.empty(); }));
  ASSERT_EQ(rec.finished.size(), 1u);
  EXPECT_TRUE(rec.finished[0].starts_with("error: ")) << rec.finished[0];
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

// A browser that goes while a download is under way (it exits, or it is
// closed) ends that download with an error instead of leaving it open for
// ever, and nothing stays under its name: not the empty file that reserved it.
TEST_F(BrowserTest, DownloadEndsWithItsBrowser) {
  struct Case {
    const char* name;
    bool kill;  // the process dies; else the browser is closed
  };
  for (const Case c : {Case{"exited", true}, Case{"closed", false}}) {
    testing::TempDir profile("vesk-cdp-gone");
    testing::TempDir dir("vesk-cdp-downloads");
    auto server = testing::FixtureServer::Start();
    server->On("GET", "/report").Handle([](const testing::RecordedRequest&) {
      auto r = testing::Reply::Text(200, std::string(64 * 1024, 'r'));
      r.headers.Set("Content-Type", "application/pdf");
      r.headers.Set("Content-Disposition", "attachment; filename=\"stuck.pdf\"");
      return r;
    }).StallAfter(4096);
    server->On("GET", "/page").Body("<title>p</title>", "text/html");
    auto browser = StartAnother(profile.path());
    ASSERT_TRUE(browser) << browser.error().Message();
    Recorder rec;
    rec.download_dir = dir.path();
    auto page = (*browser)->NewPage(&rec, {"app"}, ServeFiles);
    page->LoadURL(server->Url("/page"));
    ASSERT_TRUE(ui_->RunUntil([&] { return rec.loads > 0; })) << c.name;
    page->Eval("const a=document.createElement('a');a.href='/report';a.download='';document.body.appendChild(a);a.click();");
    ASSERT_TRUE(ui_->RunUntil([&] { return !rec.started.empty(); })) << c.name;
    // Whatever the browser sends before it goes is delivered first.
    ui_->RunFor(100ms);
    if (c.kill) {
      ASSERT_EQ(::kill(-(*browser)->pid(), SIGKILL), 0) << c.name;
    } else {
      (*browser)->Close();
    }
    EXPECT_TRUE(ui_->RunUntil([&] { return !rec.finished.empty(); }, 10s)) << c.name;
    EXPECT_EQ(rec.finished, std::vector<std::string>{"error: vesk: the browser has gone"}) << c.name;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << c.name;
    page.reset();
    browser->reset();
    ui_->RunFor(50ms);
  }
}

// What the scripted browser answers, as JSON texts with their quotes escaped
// for the shell.
struct Answers {
  // To a request for cookies.
  std::string cookies = "[]";
  // To the attaching of a page.
  std::string attached = R"({\"sessionId\":\"S1\"})";
  // To the making of a page's target.
  std::string created = R"({\"targetId\":\"T1\"})";
  // To the making of a data store, and to a page's request for its frames;
  // empty leaves them unanswered.
  std::string store, frames;
};

// A stand-in for the browser that answers the making of one page (target T1,
// session S1, or what |answers| say) and then sends |messages|, one JSON text
// each, in order. Every command it reads goes to the file "commands" of
// |dir|, one a line.
Result<std::unique_ptr<Browser>> StartScripted(const testing::TempDir& dir, const std::vector<std::string>& messages,
                                               UiQueue& ui, const Answers& answers = {}) {
  std::string text;
  for (const auto& m : messages) text.append(m).push_back('\n');
  const std::string listed = JoinPath(dir.path(), "messages");
  RETURN_IF_ERROR(files::WriteFileAtomic(listed, text));
  RETURN_IF_ERROR(files::WriteFileAtomic(JoinPath(dir.path(), "cookies"), answers.cookies));
  std::string more;
  if (!answers.store.empty())
    more += R"(    *Target.createBrowserContext*) send "{\"id\":$id,\"result\":)" + answers.store + "}\";;\n";
  if (!answers.frames.empty()) more += R"(    *Page.getFrameTree*) send "{\"id\":$id,\"result\":)" + answers.frames + "}\";;\n";
  const std::string script = R"(#!/bin/bash
cd ")" + dir.path() + R"(" || exit 1
send() { printf '%s\0' "$1" >&4; }
while IFS= read -r -d '' cmd <&3; do
  printf '%s\n' "$cmd" >> commands
  [[ $cmd =~ \"id\":([0-9]+) ]] || continue
  id=${BASH_REMATCH[1]}
  case $cmd in
    *Target.createTarget*) send "{\"id\":$id,\"result\":)" + answers.created + R"(}";;
    *Storage.getCookies*) send "{\"id\":$id,\"result\":{\"cookies\":$(cat cookies)}}";;
    *Target.attachToTarget*)
      send "{\"id\":$id,\"result\":)" + answers.attached + R"(}"
      tr '\n' '\0' < ")" + listed + R"(" >&4;;
)" + more + R"(  esac
done
)";
  const std::string fake = JoinPath(dir.path(), "browser");
  RETURN_IF_ERROR(files::WriteFileAtomic(fake, script));
  if (::chmod(fake.c_str(), 0755) != 0) return Fail(Error::FromErrno(errno, "chmod"));
  LaunchOptions opts;
  opts.browser = fake;
  opts.user_data_dir = dir.path();
  return Browser::Start(opts, [&ui](std::function<void()> f) { ui.Post(std::move(f)); });
}

// Whether the scripted browser of |dir| reads a command holding every one of
// |parts|, within a few seconds.
bool SentCommand(const testing::TempDir& dir, UiQueue& ui, const std::vector<std::string>& parts) {
  auto sent = [&] {
    const std::string log = files::ReadFile(JoinPath(dir.path(), "commands")).value_or("");
    for (const auto piece : std::views::split(std::string_view(log), '\n')) {
      const std::string_view line(piece.begin(), piece.end());
      if (std::ranges::all_of(parts, [&](const std::string& p) { return line.find(p) != std::string_view::npos; }))
        return true;
    }
    return false;
  };
  for (int i = 0; i < 300; ++i) {
    if (sent()) return true;
    ui.RunFor(std::chrono::milliseconds(10));
  }
  return sent();
}

// What the scripted browser sends last: once the page has its title, every
// message before it was handled.
constexpr const char* kAfter = R"({"method":"Target.targetInfoChanged","params":{"targetInfo":{"targetId":"T1","title":"After"}}})";

// A browser that speaks out of turn: fields of the wrong type, and a target's
// change without its info. Each such message is dropped; the ones after it
// still reach the page.
TEST(BrowserMessages, MalformedOnesAreDropped) {
  const std::vector<std::string> messages = {
      R"({"method":"Browser.downloadWillBegin","params":{"guid":5}})",
      R"({"method":"Browser.downloadProgress","params":{"guid":"g","state":1}})",
      R"({"method":"Target.targetCreated","params":{"targetInfo":{"targetId":"P","type":"page","openerId":7}}})",
      R"({"method":"Target.targetDestroyed","params":{"targetId":[]}})",
      R"({"method":"Target.targetInfoChanged","params":{"targetId":"T1"}})",
      R"({"method":"Target.targetInfoChanged","params":{"targetInfo":{"targetId":"T1","title":7}}})",
      R"({"sessionId":"S1","method":"Fetch.requestPaused","params":{"requestId":"r","request":{"url":5}}})",
      R"({"sessionId":"S1","method":"Page.frameNavigated","params":{"frame":{"id":"F","url":[]}}})",
      R"({"sessionId":"S1","method":"Runtime.bindingCalled","params":{"name":{}}})",
      R"({"sessionId":"S1","method":"Network.loadingFailed","params":{"requestId":1}})",
      kAfter,
  };
  testing::TempDir dir("vesk-cdp-fake");
  UiQueue ui;
  auto browser = StartScripted(dir, messages, ui);
  ASSERT_TRUE(browser) << browser.error().Message();
  Recorder rec;
  auto page = (*browser)->NewPage(&rec, {"app"}, ServeFiles);
  EXPECT_TRUE(ui.RunUntil([&] { return !rec.titles.empty(); }));
  EXPECT_EQ(rec.titles, std::vector<std::string>{"After"});
  EXPECT_TRUE(rec.committed.empty());
  EXPECT_TRUE(rec.failed.empty());
  page.reset();
  browser->reset();
  ui.RunFor(std::chrono::milliseconds(20));
}

// A download's id names its file in the browser's download folder: one that
// names that folder, or climbs out of it, is no download, and the browser is
// told to drop it rather than save it unasked.
TEST(BrowserMessages, DownloadIdsThatAreNoFileName) {
  for (const char* guid : {".", "..", "a/b", "..x", "a\\u0000b"}) {
    const std::string begin = std::string(R"({"method":"Browser.downloadWillBegin","params":{"frameId":"T1","guid":")") +
                              guid + R"(","url":"http://x/f","suggestedFilename":"f.bin"}})";
    testing::TempDir dir("vesk-cdp-fake");
    testing::TempDir saved("vesk-cdp-downloads");
    UiQueue ui;
    auto browser = StartScripted(dir, {begin, kAfter}, ui);
    ASSERT_TRUE(browser) << browser.error().Message();
    Recorder rec;
    rec.download_dir = saved.path();
    auto page = (*browser)->NewPage(&rec, {"app"}, ServeFiles);
    EXPECT_TRUE(ui.RunUntil([&] { return !rec.titles.empty(); })) << guid;
    EXPECT_EQ(rec.started, std::vector<std::string>{}) << guid;
    EXPECT_TRUE(SentCommand(dir, ui, {"\"method\":\"Browser.cancelDownload\"", std::string("\"guid\":\"") + guid + "\""}))
        << guid;
    page.reset();
    browser->reset();
    ui.RunFor(std::chrono::milliseconds(20));
  }
}

// A request the browser paused waits until it is answered: one it reports in
// a form that cannot be read is failed, not left waiting for ever.
TEST(BrowserMessages, UnreadablePausedRequestsAreFailed) {
  const std::vector<std::string> messages = {
      R"({"sessionId":"S1","method":"Fetch.requestPaused","params":{"requestId":"r1","request":5}})",
      R"({"sessionId":"S1","method":"Fetch.requestPaused","params":{"requestId":"r2","request":{"url":5}}})",
      R"({"sessionId":"S1","method":"Fetch.requestPaused","params":{"requestId":"r3","resourceType":7,)"
      R"("request":{"url":"http://files.app.localhost/index.html"}}})",
      kAfter,
  };
  testing::TempDir dir("vesk-cdp-fake");
  UiQueue ui;
  auto browser = StartScripted(dir, messages, ui);
  ASSERT_TRUE(browser) << browser.error().Message();
  Recorder rec;
  auto page = (*browser)->NewPage(&rec, {"app"}, ServeFiles);
  EXPECT_TRUE(ui.RunUntil([&] { return !rec.titles.empty(); }));
  struct Case {
    const char* id;
    const char* answer;
  };
  const Case cases[] = {{"r1", "Fetch.failRequest"}, {"r2", "Fetch.failRequest"}, {"r3", "Fetch.fulfillRequest"}};
  for (const Case& c : cases) {
    EXPECT_TRUE(SentCommand(dir, ui, {std::string("\"method\":\"") + c.answer + "\"",
                                      std::string("\"requestId\":\"") + c.id + "\""}))
        << c.id << " " << c.answer;
  }
  page.reset();
  browser->reset();
  ui.RunFor(std::chrono::milliseconds(20));
}


// Scripts replaced once the page's target is set up, while it still waits to
// become ready, reach the page: set-up installed the list it had then.
TEST(BrowserMessages, ScriptsReplacedBeforeThePageIsReady) {
  testing::TempDir dir("vesk-cdp-fake");
  UiQueue ui;
  auto browser = StartScripted(dir, {kAfter}, ui);
  ASSERT_TRUE(browser) << browser.error().Message();
  Recorder rec;
  auto page = (*browser)->NewPage(&rec, {"app"}, ServeFiles, {{"window.first=1", false, true}});
  ASSERT_TRUE(ui.RunUntil([&] { return !rec.titles.empty(); }));
  ASSERT_TRUE(SentCommand(dir, ui, {"Page.addScriptToEvaluateOnNewDocument", "window.first=1"}));
  EXPECT_FALSE(page->ready());
  page->SetUserScripts({{"window.second=2", false, true}});
  EXPECT_TRUE(SentCommand(dir, ui, {"Page.addScriptToEvaluateOnNewDocument", "window.second=2"}));
  page.reset();
  browser->reset();
  ui.RunFor(std::chrono::milliseconds(20));
}


// Cookies the browser lists with fields of unexpected kinds still answer the
// request: such a field reads as empty, the others as they are.
TEST(BrowserMessages, CookiesWithOddFields) {
  testing::TempDir dir("vesk-cdp-fake");
  UiQueue ui;
  Answers answers;
  answers.cookies = R"([{"name":"a","value":"1","domain":"x.test","path":"/","secure":"yes","httpOnly":true},)"
                    R"({"name":5,"value":"2","sameSite":["Lax"]},7])";
  auto browser = StartScripted(dir, {}, ui, answers);
  ASSERT_TRUE(browser) << browser.error().Message();
  std::optional<Result<std::vector<platform::Cookie>>> got;
  (*browser)->Cookies("", [&](Result<std::vector<platform::Cookie>> r) { got = std::move(r); });
  ASSERT_TRUE(ui.RunUntil([&] { return got.has_value(); }, std::chrono::seconds(5)));
  ASSERT_TRUE(*got) << got->error().Message();
  const auto& cookies = **got;
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0].Name, "a");
  EXPECT_EQ(cookies[0].Domain, "x.test");
  EXPECT_FALSE(cookies[0].Secure);
  EXPECT_TRUE(cookies[0].HTTPOnly);
  EXPECT_EQ(cookies[1].Name, "");
  EXPECT_EQ(cookies[1].Value, "2");
  EXPECT_EQ(cookies[1].SameSite, "");
  browser->reset();
  ui.RunFor(std::chrono::milliseconds(20));
}


// A page whose attaching names no session has failed: its commands would go
// to the browser itself, whose interception would hold every page's requests.
TEST(BrowserMessages, AttachedWithoutASession) {
  testing::TempDir dir("vesk-cdp-fake");
  UiQueue ui;
  Answers answers;
  answers.attached = "{}";
  auto browser = StartScripted(dir, {}, ui, answers);
  ASSERT_TRUE(browser) << browser.error().Message();
  Recorder rec;
  auto page = (*browser)->NewPage(&rec, {"app"}, ServeFiles);
  std::optional<std::string> failure;
  page->DevTools("Runtime.evaluate", {{"expression", "1"}},
                 [&](const std::string&, std::optional<Error> e) { failure = e ? e->Message() : "none"; });
  ASSERT_TRUE(ui.RunUntil([&] { return failure.has_value(); }, std::chrono::seconds(5)));
  EXPECT_NE(*failure, "none");
  page.reset();
  browser->reset();
  ui.RunFor(std::chrono::milliseconds(20));
}


// Answers that name a made target or frame with a value of another kind still
// settle the page: it fails without a target, and is ready without knowing
// its main frame; a store made under such an id fails the caller. Reading
// the id threw, the answer was dropped, and the caller waited for ever.
TEST(BrowserMessages, MadeUnderIdsOfAnotherKind) {
  struct Case {
    const char* name;
    const char* created;  // the target's answer; null for the usual one
    const char* frames;   // the frame tree's
    bool fails;           // else the page becomes ready
  };
  const Case kCases[] = {
      {"a target id that is a number", R"({\"targetId\":5})", nullptr, true},
      {"a target id that is a list", R"({\"targetId\":[]})", nullptr, true},
      {"no target id", "{}", nullptr, true},
      {"a main frame id that is a number", nullptr, R"({\"frameTree\":{\"frame\":{\"id\":5}}})", false},
  };
  for (const Case& c : kCases) {
    testing::TempDir dir("vesk-cdp-fake");
    UiQueue ui;
    Answers answers;
    if (c.created) answers.created = c.created;
    if (c.frames) answers.frames = c.frames;
    auto browser = StartScripted(dir, {}, ui, answers);
    ASSERT_TRUE(browser) << browser.error().Message();
    Recorder rec;
    auto page = (*browser)->NewPage(&rec, {"app"}, ServeFiles);
    if (c.fails) {
      std::optional<std::string> failure;
      page->DevTools("Runtime.evaluate", {{"expression", "1"}},
                     [&](const std::string&, std::optional<Error> e) { failure = e ? e->Message() : "none"; });
      EXPECT_TRUE(ui.RunUntil([&] { return failure.has_value(); }, std::chrono::seconds(5))) << c.name;
      EXPECT_NE(failure.value_or("none"), "none") << c.name;
    } else {
      EXPECT_TRUE(ui.RunUntil([&] { return page->ready(); }, std::chrono::seconds(5))) << c.name;
    }
    page.reset();
    browser->reset();
    ui.RunFor(std::chrono::milliseconds(20));
  }
  for (const char* store : {R"({\"browserContextId\":7})", R"({\"browserContextId\":{}})"}) {
    testing::TempDir dir("vesk-cdp-fake");
    UiQueue ui;
    Answers answers;
    answers.store = store;
    auto browser = StartScripted(dir, {}, ui, answers);
    ASSERT_TRUE(browser) << browser.error().Message();
    std::optional<Result<std::string>> got;
    (*browser)->NewStore([&](Result<std::string> r) { got = std::move(r); });
    EXPECT_TRUE(ui.RunUntil([&] { return got.has_value(); }, std::chrono::seconds(5))) << store;
    EXPECT_TRUE(got && !*got) << store;
    browser->reset();
    ui.RunFor(std::chrono::milliseconds(20));
  }
}


// A challenge whose origin cannot be read names no host the handler could
// decide for: it is refused without asking, not offered under an empty host,
// nor left waiting for an answer.
TEST(BrowserMessages, ChallengesWithoutAReadableOrigin) {
  struct Case {
    const char* id;
    const char* challenge;
  };
  const Case kCases[] = {
      {"a1", R"({"scheme":"Basic","realm":"Den","origin":"not an address"})"},
      {"a2", R"({"scheme":"Basic","realm":"Den"})"},
      {"a3", R"({"scheme":"Basic","realm":"Den","origin":5})"},
      {"a4", R"({"scheme":"Basic","realm":"Den","origin":"http://"})"},
      {"a5", "7"},
  };
  std::vector<std::string> messages;
  for (const Case& c : kCases) {
    messages.push_back(std::string(R"({"sessionId":"S1","method":"Fetch.authRequired","params":{"requestId":")") +
                       c.id + R"(","authChallenge":)" + c.challenge + "}}");
  }
  messages.push_back(kAfter);
  testing::TempDir dir("vesk-cdp-fake");
  UiQueue ui;
  auto browser = StartScripted(dir, messages, ui);
  ASSERT_TRUE(browser) << browser.error().Message();
  Recorder rec;
  rec.auth_answer = {false, "user", "pw"};
  auto page = (*browser)->NewPage(&rec, {"app"}, ServeFiles);
  EXPECT_TRUE(ui.RunUntil([&] { return !rec.titles.empty(); }));
  for (const Case& c : kCases) {
    EXPECT_TRUE(SentCommand(dir, ui, {"\"method\":\"Fetch.continueWithAuth\"", "CancelAuth",
                                      std::string("\"requestId\":\"") + c.id + "\""}))
        << c.challenge;
  }
  for (const auto& req : rec.auth) ADD_FAILURE() << "asked for host \"" << req.Host << "\"";
  page.reset();
  browser->reset();
  ui.RunFor(std::chrono::milliseconds(20));
}


// A certificate error whose address cannot be read names no host the handler
// could trust: the certificate is refused without asking, not accepted for
// an empty host, nor left waiting for a decision.
TEST(BrowserMessages, CertificateErrorsWithoutAReadableAddress) {
  const char* const kParams[] = {
      R"("eventId":1,"errorType":"ERR_CERT_AUTHORITY_INVALID","requestURL":"not an address")",
      R"("eventId":2,"errorType":"ERR_CERT_AUTHORITY_INVALID")",
      R"("eventId":3,"errorType":"ERR_CERT_AUTHORITY_INVALID","requestURL":5)",
      R"("eventId":4,"errorType":"ERR_CERT_AUTHORITY_INVALID","requestURL":"https://")",
      R"("eventId":5,"errorType":7,"requestURL":[])",
  };
  std::vector<std::string> messages;
  for (const char* p : kParams)
    messages.push_back(std::string(R"({"sessionId":"S1","method":"Security.certificateError","params":{)") + p + "}}");
  messages.push_back(kAfter);
  testing::TempDir dir("vesk-cdp-fake");
  UiQueue ui;
  auto browser = StartScripted(dir, messages, ui);
  ASSERT_TRUE(browser) << browser.error().Message();
  Recorder rec;
  rec.handles_certs = true;
  rec.accept_certs = true;
  auto page = (*browser)->NewPage(&rec, {"app"}, ServeFiles);
  EXPECT_TRUE(ui.RunUntil([&] { return !rec.titles.empty(); }));
  for (int id = 1; id <= static_cast<int>(std::size(kParams)); ++id) {
    EXPECT_TRUE(SentCommand(dir, ui, {"\"method\":\"Security.handleCertificateError\"", "\"action\":\"cancel\"",
                                      "\"eventId\":" + std::to_string(id) + "}"}))
        << kParams[id - 1];
  }
  for (const auto& e : rec.cert_errors) ADD_FAILURE() << "asked for host \"" << e.Host << "\" of " << e.URL;
  page.reset();
  browser->reset();
  ui.RunFor(std::chrono::milliseconds(20));
}


}  // namespace
}  // namespace vesk::cdp
