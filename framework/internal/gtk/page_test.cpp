#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/base/testing/fixture_server.h"
#include "framework/internal/cdp/browser.h"
#include "framework/internal/gtk/testenv_test.h"
#include "framework/internal/gtk/window_linux.h"

namespace vesk::gtk {
namespace {

using testing::Pump;
using testing::RecordingWindow;
using testing::TheBackend;

// Page windows of the back end: their pages are targets of the one headless
// browser, started by the first of them (the test main gives it a profile
// folder of its own) and kept for the binary.
// Starting the browser on a loaded machine can take a while.
bool PagePump(const std::function<bool()>& done) { return Pump(done, std::chrono::seconds(30)); }

class PageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(cdp::kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  }

  struct Made {
    std::unique_ptr<RecordingWindow> h = std::make_unique<RecordingWindow>();
    std::unique_ptr<platform::Window> w;
    Window* g() const { return static_cast<Window*>(w.get()); }
  };
  static platform::WindowOptions Options() {
    platform::WindowOptions o;
    o.Title = "page";
    o.Width = 320;
    o.Height = 240;
    o.Resizable = o.Closable = o.Focusable = true;
    return o;
  }
  static Made Page(const platform::WindowOptions& o) {
    Made m;
    auto w = TheBackend().NewWindow(o, m.h.get());
    EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().Message());
    if (w) m.w = std::move(*w);
    return m;
  }
  // The page targets of the browser whose URL holds |part|.
  static int Targets(const std::string& part) {
    std::optional<int> n;
    TheBackend().page_browser()->Call("Target.getTargets", nlohmann::json::object(), "",
                                      [&](Result<nlohmann::json> r) {
                                        n = 0;
                                        if (!r) return;
                                        for (const auto& t : (*r)["targetInfos"])
                                          *n += t.value("url", std::string()).find(part) != std::string::npos;
                                      });
    EXPECT_TRUE(PagePump([&] { return n.has_value(); }));
    return n.value_or(-1);
  }
};

TEST_F(PageWindowTest, APageWindowShowsItsPageThroughTheStandIn) {
  platform::WindowOptions o = Options();
  o.UserAgentSuffix = "Orvan/1.0";
  Made m = Page(o);
  ASSERT_TRUE(m.w);
  ASSERT_NE(m.g()->page(), nullptr);
  // Operations before the page is ready wait for it.
  const std::string url = "data:text/html,<title>Stand-in</title><p>page-window-test</p>";
  m.w->LoadURL(url);
  ASSERT_TRUE(PagePump([&] { return m.h->Saw("TitleChanged Stand-in") && m.h->Saw("LoadFinished"); }));
  EXPECT_TRUE(m.h->Saw("NavigationCommitted " + url));
  EXPECT_EQ(m.w->URL(), url);
  m.w->Eval("chrome.webview.postMessage(navigator.userAgent)");
  ASSERT_TRUE(PagePump([&] { return !m.h->messages.empty(); }));
  EXPECT_TRUE(m.h->messages[0].ends_with(" Orvan/1.0")) << m.h->messages[0];
  EXPECT_EQ(m.h->messages[0], TheBackend().page_browser()->userAgent() + " Orvan/1.0");

  // Closing the window closes its page.
  m.w->Close();
  ASSERT_TRUE(PagePump([&] { return m.h->Saw("Closed"); }));
  for (int i = 0; i < 100 && Targets("page-window-test") > 0; ++i) testing::Settle(std::chrono::milliseconds(20));
  EXPECT_EQ(Targets("page-window-test"), 0);
}

// A window a page opens becomes the page of the window the handler makes,
// which the page may close again.
TEST_F(PageWindowTest, AnAcceptedNewWindowIsAdopted) {
  auto server = vesk::testing::FixtureServer::Start();
  server->On("GET", "/opener").Body("<title>Opener</title>", "text/html");
  server->On("GET", "/popup").Body("<title>Popup</title>", "text/html");
  Made opener = Page(Options());
  ASSERT_TRUE(opener.w);
  Made popup;
  opener.h->open = [&](const platform::NewWindowRequest&) -> platform::Window* {
    popup = Page(Options());
    return popup.w.get();
  };
  opener.w->LoadURL(server->Url("/opener"));
  ASSERT_TRUE(PagePump([&] { return opener.h->Saw("LoadFinished"); }));
  // With a user gesture, or the popup blocker refuses it.
  opener.g()->page()->DevTools(
      "Runtime.evaluate",
      {{"expression", "window.open('" + server->Url("/popup") + "')"}, {"userGesture", true}}, {});
  ASSERT_TRUE(PagePump([&] { return popup.w && popup.h->Saw("LoadFinished"); }));
  EXPECT_TRUE(opener.h->Saw("NewWindow " + server->Url("/popup")));
  EXPECT_TRUE(popup.h->Saw("NavigationCommitted " + server->Url("/popup")));
  EXPECT_TRUE(popup.h->Saw("TitleChanged Popup"));
  popup.w->Eval("window.close()");
  ASSERT_TRUE(PagePump([&] { return popup.h->Saw("ClosedByPage"); }));
  popup.w->Close();
  opener.w->Close();
  ASSERT_TRUE(PagePump([&] { return opener.h->Saw("Closed") && popup.h->Saw("Closed"); }));
}

// Menu edit commands reach the focused field of the page as the user's own
// would: the engine ignores copy and cut from a plain script and paste from
// any script.
TEST_F(PageWindowTest, MenuEditCommandsActOnTheFocusedField) {
  Made m = Page(Options());
  ASSERT_TRUE(m.w);
  m.w->LoadURL("data:text/html,<input id=a><input id=b>");
  ASSERT_TRUE(PagePump([&] { return m.h->Saw("LoadFinished"); }));
  // Both fields, as "a|b".
  auto fields = [&] {
    m.h->messages.clear();
    m.w->Eval("chrome.webview.postMessage(a.value+'|'+b.value)");
    EXPECT_TRUE(PagePump([&] { return !m.h->messages.empty(); }));
    return m.h->messages.empty() ? std::string() : m.h->messages[0];
  };
  // The fields, once they show |want|. The key press of a paste travels apart
  // from the scripts, so its result is waited for.
  auto settled = [&](const std::string& want) {
    std::string got = fields();
    for (int i = 0; i < 50 && got != want; ++i) {
      testing::Settle(std::chrono::milliseconds(20));
      got = fields();
    }
    return got;
  };
  struct Step {
    const char* script;  // run first, and seen by the page before the command
    const char* command;
    const char* want;  // both fields after it, as "a|b"
  };
  struct Case {
    const char* name;
    const char* clipboard;  // the desktop clipboard's text, when set
    std::vector<Step> steps;
  } cases[] = {
      {"copy keeps the field, paste puts it in the other",
       nullptr,
       {{"a.value='copied text';a.focus();a.select()", "copy", "copied text|"},
        {"b.focus()", "paste", "copied text|copied text"}}},
      {"cut takes the selection out",
       nullptr,
       {{"a.value='cut text';a.focus();a.select()", "cut", "|"}, {"b.focus()", "paste", "|cut text"}}},
      {"paste and match style types the desktop clipboard's text",
       "desktop text",
       {{"b.focus()", "pasteAndMatchStyle", "|desktop text"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.clipboard) TheBackend().Clipboard()->WriteText(c.clipboard);
    m.w->Eval("a.value='';b.value=''");
    for (const Step& s : c.steps) {
      m.w->Eval(s.script);
      fields();
      m.g()->EditCommand(s.command);
      EXPECT_EQ(settled(s.want), s.want) << s.command;
    }
  }
  m.w->Close();
  ASSERT_TRUE(PagePump([&] { return m.h->Saw("Closed"); }));
}

}  // namespace
}  // namespace vesk::gtk
