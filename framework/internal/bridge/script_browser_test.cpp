// The whole bridge script in headless Chromium, under a stand-in for the
// WebView2 message object that keeps what the page posts: real layout, real
// input events and real style.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/base/testing/chromium_driver.h"
#include "framework/base/testing/fixture_server.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/internal/bridge/script.h"

namespace vesk::bridge {
namespace {

using vesk::testing::ChromiumDriver;
using vesk::testing::TempDir;

// Cfg hands this to the bridge script, and Posted and Count expect it in front of each message
// they look for.
constexpr char kSecret[] = "SECRETSECRETSECRETSECRET23";

// Keeps every posted text in window.__posts in order, where the tests read it. The variant with
// additional objects also records how many came along, which the file drop test checks.
constexpr char kStandIn[] = R"(window.__posts = [];
window.chrome = window.chrome || {};
window.chrome.webview = {
  postMessage: function (t) { window.__posts.push(t); },
  postMessageWithAdditionalObjects: function (t, o) { window.__posts.push(t); window.__attached = o.length; }};)";

// The tests click at fixed points, so positions matter here. The bar spans x 0 to 300 and y 0 to
// 40 with the button at x 200 to 280, the link spans y 100 to 130, and the field y 200 to 230. The
// mixed-case meta name and the spaces around the link text are deliberate input: the expected
// messages show the name matched and the text trimmed.
constexpr char kPage[] = R"(<!doctype html><html><head><meta name="Theme-Color" content="red">
<style>input { font: 16px monospace }</style></head>
<body style="margin:0">
<div id="bar" style="--app-region:drag;position:absolute;left:0;top:0;width:300px;height:40px">
<button style="position:absolute;left:200px;top:0;width:80px;height:40px">b</button></div>
<a href="https://example.test/x" style="position:absolute;left:0;top:100px;width:100px;height:30px;display:block">  Link text </a>
<input id="field" value="some words" style="position:absolute;left:0;top:200px;width:200px;height:30px">
</body></html>)";

// One browser serves the whole suite because starting it is slow, and each test opens a page of
// its own in it. Both static pointers stay null when no browser is found, which makes SetUp skip
// every test.
class BridgeBrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string browser = ChromiumDriver::Find();
    if (browser.empty()) return;
    profile_ = new TempDir("vesk-bridge");
    driver_ = new ChromiumDriver();
    driver_->Start(browser, profile_->path());
  }
  static void TearDownTestSuite() {
    // The driver goes first, because its browser was started on the profile directory that the
    // second delete gives up. Without a browser both pointers are null and the deletes do nothing.
    delete driver_;
    delete profile_;
    driver_ = nullptr;
    profile_ = nullptr;
  }
  void SetUp() override {
    if (!driver_) GTEST_SKIP() << "chromium is not installed";
  }

  // A page that starts with the stand-in and |scripts|, showing |html|.
  std::string Open(const std::vector<std::string>& scripts, const std::string& html = kPage) {
    ChromiumDriver& d = *driver_;
    const std::string s = d.OpenPage();
    d.Call("Page.enable", nlohmann::json::object(), s);
    // Registered before the bridge script, since such scripts run in the order they were added and
    // the bridge has to find the message object in place. All of them must be registered before
    // the navigation below to run in the new document.
    d.Call("Page.addScriptToEvaluateOnNewDocument", {{"source", kStandIn}}, s);
    for (const std::string& src : scripts) d.Call("Page.addScriptToEvaluateOnNewDocument", {{"source", src}}, s);
    // The page travels inside a data URL, so no server is needed, but characters such as "#" and
    // "%" would break the URL if left unescaped.
    d.Call("Page.navigate", {{"url", "data:text/html;charset=utf-8," + Escape(html)}}, s);
    d.WaitEvent("Page.loadEventFired", s);
    return s;
  }

  // Works byte by byte on UTF-8, so "<" becomes "%3C" and "ä" becomes "%C3%A4". The loop variable
  // is unsigned because isalnum must not be given a negative value.
  static std::string Escape(const std::string& in) {
    std::string out;
    for (unsigned char c : in) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
        out.push_back(static_cast<char>(c));
      } else {
        out += fmt::format("%{:02X}", c);
      }
    }
    return out;
  }

  // Whether the page posted the message |body| (behind the secret) within a while.
  bool Posted(const std::string& s, const std::string& body) {
    // Dumping the text as JSON yields a valid JavaScript string literal, with the quotes inside
    // the message escaped. The search is for a whole array element, not a substring, and covers
    // everything posted since the document began.
    return driver_->WaitFor(s, "window.__posts.includes(" + nlohmann::json(std::string(kSecret) + body).dump() + ")");
  }
  // Counts at once, without waiting. Callers first wait for the message with Posted, or give the
  // page time to post.
  int Count(const std::string& s, const std::string& body) {
    return driver_->Evaluate(s, "window.__posts.filter(p => p === " +
                                    nlohmann::json(std::string(kSecret) + body).dump() + ").length")
        .get<int>();
  }
  void Mouse(const std::string& s, const std::string& type, double x, double y, const std::string& button,
             int clicks) {
    driver_->Call("Input.dispatchMouseEvent",
                  {{"type", type}, {"x", x}, {"y", y}, {"button", button}, {"clickCount", clicks}}, s);
  }
  // Sends one press and one release. With |clicks| at 2 they count as the second click of a pair,
  // so a double click takes an ordinary Click before it.
  void Click(const std::string& s, double x, double y, const std::string& button = "left", int clicks = 1) {
    Mouse(s, "mousePressed", x, y, button, clicks);
    Mouse(s, "mouseReleased", x, y, button, clicks);
  }

  // The values follow the declaration order of Config, so a field added in the middle there shifts
  // them here. Fit and Ipc stay empty and are left out of the JSON.
  static Config Cfg() { return Config{"win32", 9, std::string(kVersion), kSecret, "en", "ltr", {}, {}}; }

  static ChromiumDriver* driver_;
  static TempDir* profile_;
};
ChromiumDriver* BridgeBrowserTest::driver_ = nullptr;
TempDir* BridgeBrowserTest::profile_ = nullptr;

TEST_F(BridgeBrowserTest, ReadinessThemeColourAndOneInstall) {
  // A second copy in the same document installs nothing.
  const std::string script = Script(Cfg());
  // Registers the same script twice for one document. A second install would announce itself too,
  // and the count of "dom-ready" below would be 2.
  const std::string s = Open({script, script});
  ASSERT_TRUE(Posted(s, R"({"t":"dom-ready"})"));
  EXPECT_EQ(Count(s, R"({"t":"dom-ready"})"), 1);
  // The page says "red", but colours are reported as eight hex digits with the opacity last.
  EXPECT_TRUE(Posted(s, R"({"t":"theme-color","v":"#ff0000ff"})"));
  EXPECT_EQ(driver_->Evaluate(s, "window.__posts.every(p => p.startsWith('" + std::string(kSecret) + "'))"), true);
  EXPECT_EQ(driver_->Evaluate(s, "[vesk.platform, vesk.windowId, vesk.version].join()"), "win32,9,1.0.0-beta.13");
  // The receiver is hidden from enumeration only; other tests still call __vesk directly.
  EXPECT_EQ(driver_->Evaluate(s, "Object.keys(window).includes('__vesk')"), false);

  struct Case {
    const char* change;
    const char* want;
  };
  // The rows run in order on one document and build on each other. Removing the media attribute
  // brings back "#123456ff" only because an earlier row set that content. In the first row the
  // opacity 0.5 becomes 80 in hex, which is 128 of 255.
  const Case kCases[] = {
      {"document.querySelector('meta').setAttribute('content', 'rgba(0, 128, 255, 0.5)')",
       R"({"t":"theme-color","v":"#0080ff80"})"},
      {"document.querySelector('meta').setAttribute('content', 'not a colour')", R"({"t":"theme-color","v":""})"},
      {"document.querySelector('meta').setAttribute('content', '#123456')", R"({"t":"theme-color","v":"#123456ff"})"},
      {"document.querySelector('meta').setAttribute('media', '(max-width: 1px)')", R"({"t":"theme-color","v":""})"},
      {"document.querySelector('meta').removeAttribute('media')", R"({"t":"theme-color","v":"#123456ff"})"},
      // A page whose meta element is removed reports no colour.
      {"document.querySelector('meta').remove()", R"({"t":"theme-color","v":""})"},
  };
  for (const auto& c : kCases) {
    driver_->Evaluate(s, c.change);
    EXPECT_TRUE(Posted(s, c.want)) << c.change << "\n" << driver_->Evaluate(s, "window.__posts").dump();
  }
}

TEST_F(BridgeBrowserTest, DragRegionsEscapeAndContextMenu) {
  const std::string s = Open({Script(Cfg())});
  ASSERT_TRUE(Posted(s, R"({"t":"dom-ready"})"));
  // The point lies in the bar, left of the button that starts at x 200.
  Click(s, 20, 20);
  EXPECT_TRUE(Posted(s, R"({"t":"drag"})"));
  // The second click of a double click.
  Click(s, 20, 20, "left", 2);
  EXPECT_TRUE(Posted(s, R"({"t":"dblclick"})"));
  // A button inside the region, and a point outside it, move nothing.
  Click(s, 220, 20);
  Click(s, 20, 70);
  Click(s, 20, 20, "middle");
  // A message that must not come cannot be waited for, so the page gets 50 ms in which it could
  // have posted one. The single "drag" counted next is from the first click; the double click, the
  // button, the point below the bar and the middle button added none.
  driver_->Evaluate(s, "new Promise(r => setTimeout(r, 50))");
  EXPECT_EQ(Count(s, R"({"t":"drag"})"), 1);

  auto key = [&](const char* type) {
    driver_->Call("Input.dispatchKeyEvent",
                  {{"type", type}, {"key", "Escape"}, {"code", "Escape"}, {"windowsVirtualKeyCode", 27}}, s);
  };
  key("keyDown");
  key("keyUp");
  EXPECT_TRUE(Posted(s, R"({"t":"escape"})"));
  // A page that takes the key for itself keeps it.
  driver_->Evaluate(s, "addEventListener('keydown', e => e.preventDefault())");
  key("keyDown");
  key("keyUp");
  // The earlier Escape press already posted one message, so a count still at 1 shows that the
  // press cancelled by the page was not reported.
  driver_->Evaluate(s, "new Promise(r => setTimeout(r, 50))");
  EXPECT_EQ(Count(s, R"({"t":"escape"})"), 1);

  // The point is inside the link, so the message carries its address and its text without the
  // surrounding spaces.
  Click(s, 20, 110, "right");
  EXPECT_TRUE(Posted(s, R"({"t":"context-menu","x":20,"y":110,"e":false,"l":"https://example.test/x","lt":"Link text"})"))
      << driver_->Evaluate(s, "window.__posts").dump();
  // A right click inside the field's selection keeps it.
  driver_->Evaluate(s, "document.getElementById('field').focus(); document.getElementById('field').select()");
  // The point is inside the focused field, whose text is fully selected. The message now has "e"
  // true and the selection in "s", with no link entries.
  Click(s, 20, 210, "right");
  EXPECT_TRUE(Posted(s, R"({"t":"context-menu","x":20,"y":210,"e":true,"s":"some words"})"))
      << driver_->Evaluate(s, "window.__posts").dump();
}

TEST_F(BridgeBrowserTest, CssVariablesAndInactiveAttribute) {
  const std::string s = Open({Script(Cfg())});
  ASSERT_TRUE(Posted(s, R"({"t":"dom-ready"})"));
  // Several events are delivered here as one array, while the calls further down pass single
  // objects; receive has to accept both forms.
  driver_->Evaluate(s, R"(__vesk.receive([
      {t: "event", n: "vesk:title-bar", p: {height: 32, left: 0, right: 138, bottom: 30, controlsLeft: 4, controlsRight: 139}},
      {t: "event", n: "vesk:preferences", p: {accent: "#336699", reduceMotion: false, reduceTransparency: false,
                                             highContrast: false, textScale: 1.25}},
      {t: "event", n: "vesk:window-active", p: false}]))");
  // Reads the computed value from the root element, as a style rule of the page would see it. A
  // variable that is not set reads as an empty string.
  auto var = [&](const char* name) {
    return driver_->Evaluate(s, std::string("getComputedStyle(document.documentElement).getPropertyValue('") + name +
                                    "').trim()");
  };
  // Lengths arrive as plain numbers and become CSS pixels. Each expected value differs from the
  // others, so two swapped variables would show up.
  EXPECT_EQ(var("--vesk-titlebar-height"), "32px");
  EXPECT_EQ(var("--vesk-titlebar-inset-right"), "138px");
  EXPECT_EQ(var("--vesk-titlebar-controls-bottom"), "30px");
  EXPECT_EQ(var("--vesk-titlebar-controls-right"), "139px");
  EXPECT_EQ(var("--vesk-accent"), "#336699");
  EXPECT_EQ(var("--vesk-text-scale"), "1.25");
  EXPECT_EQ(driver_->Evaluate(s, "document.documentElement.hasAttribute('data-vesk-window-inactive')"), true);
  EXPECT_EQ(driver_->Evaluate(s, "vesk.preferences.textScale"), 1.25);
  driver_->Evaluate(s, R"(__vesk.receive({t: "event", n: "vesk:window-active", p: true});
                          __vesk.receive({t: "event", n: "vesk:preferences", p: {accent: null, textScale: 1}}))");
  EXPECT_EQ(driver_->Evaluate(s, "document.documentElement.hasAttribute('data-vesk-window-inactive')"), false);
  // An accent of null takes the variable away again, so the page's own fallback can apply.
  EXPECT_EQ(var("--vesk-accent"), "");
}

TEST_F(BridgeBrowserTest, FitContentReportsItsSize) {
  Config c = Cfg();
  // Only the width is limited, to 400; a limit of 0 means none.
  c.Fit = FitContent{0, 0, 400, 0};
  const std::string html = R"(<!doctype html><html><body style="margin:0"><div style="width:250px;height:120px"></div></body></html>)";
  const std::string s = Open({Script(c)}, html);
  ASSERT_TRUE(Posted(s, R"({"t":"dom-ready"})"));
  // The content is 250 wide, below the limit of 400, so its natural size is reported unchanged.
  EXPECT_TRUE(Posted(s, R"({"t":"content-size","w":250,"h":120,"sw":0,"sh":0})"))
      << driver_->Evaluate(s, "window.__posts").dump();
  // New limits rewrite the rule and measure again.
  driver_->Evaluate(s, R"(document.body.firstChild.style.width = "600px";
      __vesk.receive({t: "event", n: "vesk:fit-content", p: {minWidth: 0, minHeight: 0, maxWidth: 500, maxHeight: 0}}))");
  // The content now wants 600 but the new limit is 500, so 500 is reported. The height stays 120
  // because nothing limits it.
  EXPECT_TRUE(Posted(s, R"({"t":"content-size","w":500,"h":120,"sw":0,"sh":0})"))
      << driver_->Evaluate(s, "window.__posts").dump();
}

TEST_F(BridgeBrowserTest, DropsOfOutsideFilesOnly) {
  const std::string s = Open({Script(Cfg())});
  ASSERT_TRUE(Posted(s, R"({"t":"dom-ready"})"));
  // The point (50, 150) is on bare page, between the link that ends at y 130 and the field that
  // starts at 200. An input field would handle dropped text by itself.
  auto drag = [&](const char* type, const nlohmann::json& data) {
    driver_->Call("Input.dispatchDragEvent", {{"type", type}, {"x", 50}, {"y", 150}, {"data", data}}, s);
  };
  // Text dragged in from another application is not a drop of files.
  const nlohmann::json text = {{"items", {{{"mimeType", "text/plain"}, {"data", "hello"}}}}, {"dragOperationsMask", 1}};
  drag("dragEnter", text);
  drag("dragOver", text);
  drag("drop", text);
  // Gives a wrong "drop" message time to arrive before its absence is checked.
  driver_->Evaluate(s, "new Promise(r => setTimeout(r, 50))");
  EXPECT_EQ(driver_->Evaluate(s, "window.__posts.some(p => p.includes('\"drop\"'))"), false);

  // The drag names a real file on disk, and the directory object lives until the test ends, so the
  // file is still there when the page receives it.
  TempDir dir("vesk-drop");
  const std::string file = dir.path() + "/a.txt";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("x", f);
  std::fclose(f);
  const nlohmann::json files = {{"items", nlohmann::json::array()}, {"files", {file}}, {"dragOperationsMask", 1}};
  drag("dragEnter", files);
  drag("dragOver", files);
  drag("drop", files);
  EXPECT_TRUE(Posted(s, R"({"t":"drop","x":50,"y":150})")) << driver_->Evaluate(s, "window.__posts").dump();
  // The dropped file must travel with the message as an attached object; the message text itself
  // holds only the position.
  EXPECT_EQ(driver_->Evaluate(s, "window.__attached"), 1);
}

TEST_F(BridgeBrowserTest, FindInPage) {
  // Only the three words in the paragraphs count as matches. The copies in the script, the hidden
  // element and the text area must be passed over.
  const std::string html = R"(<!doctype html><html><body><p>Alpha beta alpha</p><p>ALPHA</p>
<script>var alpha = 1;</script><div hidden>alpha</div><textarea>alpha</textarea></body></html>)";
  const std::string s = Open({Script(Cfg())}, html);
  ASSERT_TRUE(Posted(s, R"({"t":"dom-ready"})"));
  struct Case {
    const char* call;
    const char* want;
  };
  // The rows share one page and depend on their order: each "next" moves on from the match the row
  // before left active. After match 3 of 3 it wraps to 1, and one step backward from there wraps
  // to 3. The search for "a" has 7 matches, 5 in the first paragraph and 2 in the second, and
  // going backward it starts at the seventh.
  const Case kCases[] = {
      {"__vesk.find('alpha')", R"({"active":1,"matches":3})"},
      {"__vesk.find('alpha', {next: true})", R"({"active":2,"matches":3})"},
      {"__vesk.find('alpha', {next: true})", R"({"active":3,"matches":3})"},
      {"__vesk.find('alpha', {next: true})", R"({"active":1,"matches":3})"},
      {"__vesk.find('alpha', {next: true, backward: true})", R"({"active":3,"matches":3})"},
      // A new search: another case setting, then backward from the end.
      {"__vesk.find('alpha', {next: true, matchCase: true})", R"({"active":1,"matches":1})"},
      {"__vesk.find('a', {backward: true})", R"({"active":7,"matches":7})"},
      {"__vesk.find('gamma')", R"({"active":0,"matches":0})"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(driver_->Evaluate(s, c.call), nlohmann::json::parse(c.want)) << c.call;
  }
  driver_->Evaluate(s, "__vesk.find('beta')");
  // The word occurs once and both highlights hold one range, so the active match is also part of
  // the general highlight.
  EXPECT_EQ(driver_->Evaluate(s, "CSS.highlights.get('vesk-find').size"), 1);
  EXPECT_EQ(driver_->Evaluate(s, "CSS.highlights.get('vesk-find-active').size"), 1);
  driver_->Evaluate(s, "__vesk.stopFind()");
  EXPECT_EQ(driver_->Evaluate(s, "CSS.highlights.has('vesk-find')"), false);
}

// "İ" lowers to two code units: the matches after it must still cover the
// letters found, not ones shifted by the longer lower-case text.
TEST_F(BridgeBrowserTest, FindInPageAfterLettersThatLowerLonger) {
  const std::string html = "<!doctype html><html><body><p>İstanbul alpha İ ALPHA</p></body></html>";
  const std::string s = Open({Script(Cfg())}, html);
  ASSERT_TRUE(Posted(s, R"({"t":"dom-ready"})"));
  // Reads each highlighted range back as text, which shows exactly which letters it covers.
  const char kTexts[] = "Array.from(CSS.highlights.get('vesk-find')).map(function (r) { return r.toString(); })";
  struct Case {
    const char* call;
    const char* want;
  };
  // The letter "İ" lowers to "i" plus a combining dot, so searching for "i" matches part of it,
  // yet the range must cover the whole letter. "STAN" comes directly after the first "İ" and would
  // be off by one if positions in the lowered text were used unchanged.
  const Case kCases[] = {
      {"__vesk.find('alpha')", R"(["alpha","ALPHA"])"},
      {"__vesk.find('İ')", R"(["İ","İ"])"},
      {"__vesk.find('i')", R"(["İ","İ"])"},
      {"__vesk.find('STAN')", R"(["stan"])"},
  };
  for (const auto& c : kCases) {
    // The comma expression runs the search first and then yields the highlighted texts, all in one
    // evaluation.
    nlohmann::json got = driver_->Evaluate(s, std::string("(") + c.call + ", " + kTexts + ")");
    EXPECT_EQ(got, nlohmann::json::parse(c.want)) << c.call;
  }
}

// Leaving a page and coming back to it from the back-forward cache: the
// document keeps its runtime, so a call still pending when it was left must
// fail there, and the page announces itself again.
TEST_F(BridgeBrowserTest, BackForwardCacheReturn) {
  // Pages come from a real server because the back-forward cache keeps only pages loaded over HTTP
  // or HTTPS, not the data URLs that Open uses. That is also why the scripts are registered by
  // hand below.
  auto server = vesk::testing::FixtureServer::Start();
  server->On("GET", "/first").Body("<!doctype html><title>first</title><p>first</p>", "text/html; charset=utf-8");
  server->On("GET", "/second").Body("<!doctype html><title>second</title><p>second</p>", "text/html; charset=utf-8");
  ChromiumDriver& d = *driver_;
  const std::string s = d.OpenPage();
  d.Call("Page.enable", nlohmann::json::object(), s);
  d.Call("Page.addScriptToEvaluateOnNewDocument", {{"source", kStandIn}}, s);
  d.Call("Page.addScriptToEvaluateOnNewDocument", {{"source", Script(Cfg())}}, s);
  d.Call("Page.navigate", {{"url", server->Url("/first")}}, s);
  d.WaitEvent("Page.loadEventFired", s);
  ASSERT_TRUE(Posted(s, R"({"t":"dom-ready"})"));
  // A call the framework never answers.
  d.Evaluate(s, "window.__outcome = 'pending'; vesk.call('test:svc.Slow', 1).then("
                "() => { window.__outcome = 'resolved'; }, e => { window.__outcome = e.name + ': ' + e.message; }); 0");
  // The call must have left the page before the navigation, or it would not be pending when the
  // page is left.
  ASSERT_TRUE(d.WaitFor(s, "window.__posts.some(p => p.includes('\"m\":\"test:svc.Slow\"'))"));
  // Takes reports from earlier navigations out of the way, so that the check after the return sees
  // only those about the return.
  d.TakeEvents("Page.backForwardCacheNotUsed", s);

  d.Call("Page.navigate", {{"url", server->Url("/second")}}, s);
  d.WaitEvent("Page.loadEventFired", s);
  ASSERT_EQ(d.Evaluate(s, "document.title"), "second");
  auto history = d.Call("Page.getNavigationHistory", nlohmann::json::object(), s);
  // The entry just before the current one is "/first", the page to go back to.
  const int back = history["entries"][history["currentIndex"].get<int>() - 1]["id"].get<int>();
  // Clears the events of the forward navigations; otherwise the wait after going back could be
  // given one of those.
  d.TakeEvents("Page.frameNavigated", s);
  d.Call("Page.navigateToHistoryEntry", {{"entryId", back}}, s);
  auto restored = d.WaitEvent("Page.frameNavigated", s)["params"];
  auto refused = d.TakeEvents("Page.backForwardCacheNotUsed", s);
  // Fails with the browser's own reasons if the page was not kept. A plain reload would start a
  // new runtime and prove nothing about the pending call.
  ASSERT_TRUE(refused.empty()) << "the browser kept no page: " << refused.front().dump();
  EXPECT_EQ(restored["type"], "BackForwardCacheRestore") << restored.dump();
  ASSERT_TRUE(d.WaitFor(s, "document.title === 'first'"));

  // The same runtime as before: what it posted is still there, and the
  // page says it is ready a second time.
  EXPECT_TRUE(d.WaitFor(s, "window.__outcome !== 'pending'"));
  EXPECT_EQ(d.Evaluate(s, "window.__outcome"), "CallError: the page was left before the call returned");
  // The array of posts survives with the document, so it holds the first "dom-ready" and the one
  // sent on return. A reloaded page would have a fresh array and would stop at 1.
  EXPECT_TRUE(d.WaitFor(s, "window.__posts.filter(p => p === " +
                               nlohmann::json(std::string(kSecret) + R"({"t":"dom-ready"})").dump() +
                               ").length === 2"));
}

}  // namespace
}  // namespace vesk::bridge
