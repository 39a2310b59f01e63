// The phone page in headless Chromium, served by the real server over loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "app/internal/remote/page.h"
#include "app/internal/remote/server.h"
#include "framework/base/testing/raw_http.h"
#include "app/internal/remote/test_controller.h"
#include "framework/base/base64.h"
#include "framework/base/testing/chromium_driver.h"
#include "framework/base/testing/chromium_test.h"
#include "framework/base/testing/fixture_server.h"
#include "framework/base/testing/temp_dir.h"

namespace orvan::remote {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::TestBrowser;
using vesk::testing::ChromiumDriver;
using vesk::testing::TempDir;

class PageTest : public vesk::testing::ChromiumTest {
 protected:
  void SetUp() override {
    ChromiumTest::SetUp();
    if (IsSkipped()) return;
    srv_ = Server::NewServer(&ctrl_, nullptr);
    ASSERT_TRUE(srv_->StartOnAddr("127.0.0.1:0"));
    origin_ = fmt::format("http://127.0.0.1:{}", srv_->Port());
  }
  void TearDown() override {
    if (!session_.empty()) {
      // Nothing the page did stays in the browser.
      EXPECT_EQ(d().Evaluate(session_, "localStorage.length + sessionStorage.length"), 0);
      EXPECT_EQ(d().Evaluate(session_, "indexedDB.databases().then(l => l.length)"), 0);
      // Every request went to the page's own origin.
      for (const json& ev : d().TakeEvents("Network.requestWillBeSent", session_)) {
        const std::string url = ev["params"]["request"].value("url", std::string());
        EXPECT_TRUE(url.starts_with(origin_ + "/") || url.starts_with("data:")) << url;
      }
      // Any exception of the page's script fails the test.
      for (const json& ev : d().TakeEvents("Runtime.exceptionThrown", session_))
        ADD_FAILURE() << "page exception: " << ev["params"].dump();
      d().Call("Target.closeTarget", {{"targetId", target_}});
    }
    if (srv_) (void)srv_->Close();
  }

  static ChromiumDriver& d() { return driver(); }
  // Opens |path| on a phone screen with the events the checks need.
  void open(const std::string& path) {
    target_ = d().Call("Target.createTarget", {{"url", "about:blank"}}).at("targetId").get<std::string>();
    session_ = d().Call("Target.attachToTarget", {{"targetId", target_}, {"flatten", true}})
                   .at("sessionId")
                   .get<std::string>();
    d().Call("Runtime.enable", json::object(), session_);
    d().Call("Network.enable", json::object(), session_);
    d().Call("Page.enable", json::object(), session_);
    d().Call("Network.clearBrowserCookies", json::object(), session_);
    d().Call("Emulation.setDeviceMetricsOverride",
             {{"width", 390}, {"height", 844}, {"deviceScaleFactor", 3}, {"mobile", true}}, session_);
    d().Call("Page.navigate", {{"url", origin_ + path}}, session_);
    d().WaitEvent("Page.loadEventFired", session_);
  }
  bool waitFor(const std::string& js, std::chrono::milliseconds limit = 10s) { return d().WaitFor(session_, js, limit); }
  json eval(const std::string& js) { return d().Evaluate(session_, js); }
  // Counts, in window.__handled, the replies whose handling has run to its
  // end (what follows a reply runs as microtasks, all before the timer
  // callback).
  void countHandledReplies() {
    eval(R"((() => {
      const json = Response.prototype.json;
      window.__handled = 0;
      Response.prototype.json = function () {
        const done = () => setTimeout(() => { window.__handled++; }, 0);
        const p = json.call(this);
        p.then(done, done);
        return p;
      };
    })())");
  }
  // Waits up to five seconds for the controller to have taken |n| commands.
  bool waitCommands(size_t n) {
    for (int i = 0; i < 500 && ctrl_.Commands().size() < n; ++i) std::this_thread::sleep_for(10ms);
    return ctrl_.Commands().size() >= n;
  }
  void click(const std::string& id) { eval("document.getElementById('" + id + "').click()"); }
  std::string text(const std::string& id) {
    return eval("document.getElementById('" + id + "').textContent").get<std::string>();
  }
  void pairByLink() {
    open("/?t=" + srv_->currentAuth().token);
    ASSERT_TRUE(waitFor("document.getElementById('dot').classList.contains('ok')")) << text("server");
  }

  // Puts the page's timers on a clock the test moves: window.__fake.advance(ms)
  // runs what falls due, window.__fake.timers maps handles to {fn, at, ms}.
  void fakeClock() {
    eval(R"((() => {
      const c = window.__orvanRemote.clock;
      const f = { t: 1e12, next: 1, timers: new Map() };
      c.now = () => f.t;
      c.set = (fn, ms) => { const id = f.next++; f.timers.set(id, { fn, at: f.t + ms, ms }); return id; };
      c.clear = (id) => { f.timers.delete(id); };
      f.advance = (ms) => {
        f.t += ms;
        for (;;) {
          let due = null;
          for (const [id, x] of f.timers) if (x.at <= f.t && (due === null || x.at < f.timers.get(due).at)) due = id;
          if (due === null) return;
          const x = f.timers.get(due);
          f.timers.delete(due);
          x.fn();
        }
      };
      window.__fake = f;
    })())");
  }
  // Serves the page from a scripted server instead of the real one; the
  // checks after the test hold it to that origin.
  void serveFromFixture(vesk::testing::FixtureServer& fx) {
    fx.On("GET", "/")
        .ServeBytes(std::string(kIndexPage), "text/html; charset=utf-8")
        .Header("Content-Security-Policy", PageContentSecurityPolicy());
    origin_ = fx.Url();
  }

  TestBrowser ctrl_;
  std::unique_ptr<Server> srv_;
  std::string origin_, session_, target_;
};

State playing(const std::string& title) {
  State st;
  st.Active = true;
  st.ServerName = "Den";
  st.Title = title;
  st.Subtitle = "2020";
  st.Position = 100;
  st.Duration = 3600;
  st.Volume = 40;
  st.Speed = 1;
  st.SkipFwdSec = 30;
  st.SkipBackSec = 10;
  return st;
}

TEST_F(PageTest, ServedWithItsPolicy) {
  auto r = vesk::testing::Exchange(srv_->Port(), "GET", "/", {}, "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, kIndexPage) << "the page is the embedded file, unchanged";
  const std::string csp = r->Header("Content-Security-Policy");
  EXPECT_NE(csp.find("script-src 'sha256-"), std::string::npos) << csp;
  EXPECT_NE(csp.find("connect-src 'self'"), std::string::npos) << csp;
  EXPECT_NE(csp.find("style-src 'unsafe-inline'"), std::string::npos) << csp;
  EXPECT_EQ(csp.find("script-src 'unsafe-inline'"), std::string::npos) << "scripts only by hash";
  EXPECT_GT(kIndexPage.size(), 20000u);
}

TEST_F(PageTest, PairingByPin) {
  open("/");
  ASSERT_TRUE(waitFor("document.getElementById('pair').classList.contains('on')")) << "no cookie: pairing screen";
  const std::string pin = srv_->PIN();
  const std::string wrong = pin == "111111" ? "222222" : "111111";
  eval("document.getElementById('pin').value = '" + wrong + "'");
  click("pairBtn");
  ASSERT_TRUE(waitFor("document.getElementById('pairErr').textContent !== ''"));
  EXPECT_EQ(text("pairErr"), "Incorrect PIN.");
  ctrl_.SetState(playing("Film"));
  eval("document.getElementById('pin').value = ' " + pin + " '");
  click("pairBtn");
  ASSERT_TRUE(waitFor("!document.getElementById('pair').classList.contains('on')"));
  ASSERT_TRUE(waitFor("document.getElementById('title').textContent === 'Film'"));
  EXPECT_EQ(text("server"), "Den");
  EXPECT_EQ(eval("document.cookie"), "") << "the pairing cookie is not readable by the page";
}

TEST_F(PageTest, TheThirteenthTryIsRefused) {
  open("/");
  ASSERT_TRUE(waitFor("document.getElementById('pair').classList.contains('on')"));
  const std::string wrong = srv_->PIN() == "111111" ? "222222" : "111111";
  eval("document.getElementById('pin').value = '" + wrong + "'");
  for (int i = 0; i < 12; ++i) {
    eval("document.getElementById('pairErr').textContent = 'x'");
    click("pairBtn");
    ASSERT_TRUE(waitFor("document.getElementById('pairErr').textContent !== 'x' && "
                        "document.getElementById('pairErr').textContent !== ''"));
    ASSERT_EQ(text("pairErr"), "Incorrect PIN.") << i;
  }
  eval("document.getElementById('pin').value = '" + srv_->PIN() + "'");
  click("pairBtn");
  ASSERT_TRUE(waitFor("document.getElementById('pairErr').textContent !== ''"));
  EXPECT_EQ(text("pairErr"), "Too many attempts, try again later.");
}

TEST_F(PageTest, LiveStateLocksAndCommands) {
  const std::string evil = "<img src=x onerror=\"window.__pwned=1\">";
  State st = playing(evil);
  st.Chapters = {{"", 0}, {"Part <b>B</b>", 3725}};
  st.AudioTracks = {{"1", "English", "", true}, {"2", "Japanese", "", false}};
  ctrl_.SetState(st);
  pairByLink();
  ASSERT_TRUE(waitFor("document.getElementById('playing').style.display === 'flex'"));
  EXPECT_EQ(text("title"), evil) << "names show as text";
  EXPECT_EQ(text("tPos"), "1:40");
  EXPECT_EQ(text("tRem"), "-58:20");
  EXPECT_EQ(text("volPct"), "40%");
  EXPECT_EQ(eval("typeof window.__pwned"), "undefined");

  // Play/pause: the shown value flips at once and holds against a stale state.
  EXPECT_EQ(eval("document.getElementById('pp').click(); [window.__orvanRemote.pauseLock.v, "
                 "document.getElementById('ppIcon').innerHTML.indexOf('M8 5') >= 0]"),
            json::array({true, true}))
      << "locked and shown paused at once";
  ASSERT_TRUE(waitCommands(1));
  auto cmds = ctrl_.Commands();
  ASSERT_FALSE(cmds.empty());
  EXPECT_EQ(cmds.back().Action, "pause");

  // Seeking: three skips while the first is unanswered end at +90.
  ctrl_.SetCommandDelay(400ms);
  click("fwdSkip");
  click("fwdSkip");
  click("fwdSkip");
  EXPECT_EQ(text("tPos"), "3:10") << "the newest target shows at once";
  ASSERT_TRUE(waitCommands(3));
  ASSERT_TRUE(waitFor("!window.__orvanRemote.seekBusy", 5s));
  ctrl_.SetCommandDelay(0ms);
  cmds = ctrl_.Commands();
  ASSERT_GE(cmds.size(), 3u);
  EXPECT_EQ(cmds[cmds.size() - 2].Action, "seek_abs");
  EXPECT_EQ(cmds[cmds.size() - 2].Value, 130);
  EXPECT_EQ(cmds.back().Value, 190) << "the +60 target waiting in the queue was replaced";

  // A stale state is dropped; a new run's instance is taken even with a low seq.
  eval("window.__orvanRemote.seekLock = null");
  const auto seq = eval("window.__orvanRemote.seq").get<int64_t>();
  ASSERT_GT(seq, 0);

  // Chapters list names as text and unnamed ones by their start.
  click("chapChip");
  ASSERT_TRUE(waitFor("document.getElementById('sheet').classList.contains('on')"));
  EXPECT_EQ(eval("[...document.querySelectorAll('#sheetBody .row .l')].map(e => e.textContent).join('|')"),
            "0:00|Part <b>B</b>");
  EXPECT_EQ(eval("[...document.querySelectorAll('#sheetBody .row .r')].map(e => e.textContent).join('|')"),
            "0:00|1:02:05");
  click("scrim");
  EXPECT_EQ(eval("document.getElementById('sheet').classList.contains('on')"), false);
}

TEST_F(PageTest, StaleStatesAreDroppedAndANewRunIsTaken) {
  State st = playing("First");
  st.InstanceID = "run1";
  st.Seq = 100;
  st.HasNext = true;
  ctrl_.SetState(st);
  pairByLink();
  ASSERT_TRUE(waitFor("document.getElementById('title').textContent === 'First'"));
  // A command's answer with a lower seq is older than what the page shows.
  st.Title = "Stale";
  st.Seq = 5;
  ctrl_.SetState(st);
  click("nextBtn");
  ASSERT_TRUE(waitCommands(1));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(text("title"), "First");
  // The desktop program started anew: its low seq counts.
  st.Title = "Second";
  st.InstanceID = "run2";
  st.Seq = 1;
  ctrl_.SetState(st);
  click("nextBtn");
  ASSERT_TRUE(waitFor("document.getElementById('title').textContent === 'Second'"));
  EXPECT_EQ(eval("window.__orvanRemote.seq"), 1);
}

TEST_F(PageTest, VolumeDragIsPacedAndEndsWithTheLastValue) {
  ctrl_.SetState(playing("Film"));
  pairByLink();
  ASSERT_TRUE(waitFor("document.getElementById('playing').style.display === 'flex'"));
  const json r = eval("(() => { const b = document.getElementById('vol').getBoundingClientRect(); "
                      "return [b.left, b.top + b.height / 2, b.width]; })()");
  const double x0 = r[0], y = r[1], w = r[2];
  auto mouse = [&](const char* type, double x) {
    d().Call("Input.dispatchMouseEvent",
             {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"buttons", 1}, {"clickCount", 1}}, session_);
  };
  // The drag lasts 300 ms of the page's clock, whatever the machine's pace.
  fakeClock();
  mouse("mousePressed", x0 + 1);
  for (int i = 1; i <= 30; ++i) {
    mouse("mouseMoved", x0 + w * i / 30.0);
    eval("window.__fake.advance(10)");
    // Lets the replies come back, so that a send is not held only by the last one.
    std::this_thread::sleep_for(10ms);
  }
  mouse("mouseReleased", x0 + w + 5);
  ASSERT_TRUE(waitFor("!window.__orvanRemote.volBusy && window.__orvanRemote.volQueued === null"));
  std::this_thread::sleep_for(200ms);
  std::vector<double> sent;
  for (const auto& c : ctrl_.Commands())
    if (c.Action == "set_volume") sent.push_back(c.Value);
  ASSERT_GE(sent.size(), 2u) << "intermediate values while the finger moves";
  EXPECT_LE(sent.size(), size_t{300 / 90 + 2}) << "no more than one command each 90 ms, the first and the final one";
  EXPECT_EQ(sent.back(), 100) << "the drag ends with exactly its last value";
}

TEST_F(PageTest, RenewedPairingDropsToThePinScreen) {
  ctrl_.SetState(playing("Film"));
  pairByLink();
  srv_->RegenerateAuth();
  ASSERT_TRUE(waitFor("document.getElementById('pair').classList.contains('on')", 15s));
}

TEST_F(PageTest, LibraryTabShowsTextAndLoadsMore) {
  HomeData home;
  home.Authenticated = true;
  home.ServerName = "Den";
  MediaItem lib;
  lib.ID = "l1";
  lib.Name = "<i>Films</i>";
  lib.Type = "CollectionFolder";
  home.Libraries = {lib};
  MediaShelf shelf;
  shelf.LibraryID = "l1";
  shelf.LibraryName = "Films";
  MediaItem m;
  m.ID = "m1";
  m.Name = "<img src=x onerror=\"window.__pwned=2\">";
  m.Type = "Movie";
  m.Progress = 0.5;
  m.Playable = true;
  shelf.Items = {m};
  home.Latest = {shelf};
  ctrl_.SetHome(home);
  ListResponse list;
  for (int i = 0; i < 60; ++i) {
    MediaItem it;
    it.ID = fmt::format("i{}", i);
    it.Name = fmt::format("Item {}", i);
    it.Type = "Movie";
    list.Items.push_back(it);
  }
  list.Total = 130;
  ctrl_.SetList(list);
  ctrl_.SetState(State{});
  pairByLink();
  click("navBrowse");
  ASSERT_TRUE(waitFor("document.querySelectorAll('#lib .lpill').length === 1"));
  EXPECT_EQ(eval("document.querySelector('#lib .lpill').textContent"), "<i>Films</i>");
  EXPECT_EQ(eval("document.querySelector('#lib .cname').textContent"), m.Name);
  EXPECT_EQ(eval("document.querySelectorAll('#lib .prog').length"), 0) << "0.5 % shows no bar";
  // The movie opens its sheet with only the play button.
  eval("document.querySelector('#lib .shelf .card').click()");
  ASSERT_TRUE(waitFor("document.getElementById('sheet').classList.contains('on')"));
  EXPECT_EQ(eval("document.querySelectorAll('#sheetBody .alt').length"), 0) << "no Restart";
  click("sheetClose");
  // A library of 130: 60, then 120, then 130 and no button.
  eval("document.querySelector('#lib .lpill').click()");
  ASSERT_TRUE(waitFor("document.querySelectorAll('#lib .grid .card').length === 60"));
  EXPECT_EQ(text("backTitle"), "<i>Films</i>");
  eval("document.querySelector('#lib .more').click()");
  ASSERT_TRUE(waitFor("document.querySelectorAll('#lib .grid .card').length === 120"));
  list.Items.resize(10);
  ctrl_.SetList(list);
  eval("document.querySelector('#lib .more').click()");
  ASSERT_TRUE(waitFor("document.querySelectorAll('#lib .grid .card').length === 130"));
  EXPECT_EQ(eval("document.querySelectorAll('#lib .more').length"), 0);
  const auto calls = ctrl_.ListCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].start, 60);
  EXPECT_EQ(calls[2].start, 120);
  EXPECT_EQ(calls[0].parent, "l1");
  // Typing quickly sends one search; emptying the field returns home.
  eval("const q = document.getElementById('q'); for (const v of ['a','ab','abc']) { q.value = v; "
       "q.dispatchEvent(new Event('input')); }");
  ASSERT_TRUE(waitFor("document.getElementById('backTitle').textContent === 'Search: abc'"));
  std::this_thread::sleep_for(500ms);
  int searches = 0;
  for (const auto& c : ctrl_.ListCalls()) searches += c.query.empty() ? 0 : 1;
  EXPECT_EQ(searches, 1);
  click("backBtn");
  ASSERT_TRUE(waitFor("document.getElementById('backTitle').textContent === '<i>Films</i>'"));
  EXPECT_EQ(eval("typeof window.__pwned"), "undefined");
}

TEST_F(PageTest, ReconnectsWithGrowingDelayAfterTheServerStops) {
  ctrl_.SetState(playing("Film"));
  pairByLink();
  const int port = srv_->Port();
  // The open stream may outlast the shutdown's grace on a loaded machine and be
  // cut: the server is stopped all the same, which is all this needs.
  (void)srv_->Close();
  // Read together: a state the stream had sent before it broke may still land
  // between two separate reads.
  ASSERT_TRUE(waitFor("document.getElementById('server').textContent === 'Reconnecting…' && "
                      "!document.getElementById('dot').classList.contains('ok')"));
  ASSERT_TRUE(waitFor("window.__orvanRemote.retryDelay > 2000", 8s)) << "the delay grows by 1.6 after each failure";
  ASSERT_TRUE(srv_->StartOnAddr(fmt::format("127.0.0.1:{}", port)));
  ASSERT_TRUE(waitFor("document.getElementById('dot').classList.contains('ok')", 15s)) << "a stop keeps the pairing";
  EXPECT_EQ(text("title"), "Film");
  ASSERT_TRUE(waitFor("window.__orvanRemote.retryDelay === 1200")) << "a message resets the delay";
}

// Connects that overlap (a page restored from the browser's page cache hears
// pageshow and visibilitychange at once) leave one live event stream: the
// other one was neither used nor closed, and reconnected on its own for as
// long as the page stayed open, holding a stream of the server.
TEST_F(PageTest, OverlappingConnectsLeaveOneStream) {
  ctrl_.SetState(playing("Film"));
  pairByLink();
  // Every stream the page opens from here on, and a count of state replies.
  eval(R"((() => {
    const Real = window.EventSource;
    window.__streams = [];
    window.EventSource = function (url) { const es = new Real(url); window.__streams.push(es); return es; };
  })())");
  countHandledReplies();
  struct Case {
    const char* name;
    const char* events;
  };
  const Case cases[] = {
      {"restored from the page cache",
       "window.dispatchEvent(new PageTransitionEvent('pageshow', {persisted: true}));"
       "document.dispatchEvent(new Event('visibilitychange'));"},
      {"restored twice in a row",
       "window.dispatchEvent(new PageTransitionEvent('pageshow', {persisted: true}));"
       "window.dispatchEvent(new PageTransitionEvent('pageshow', {persisted: true}));"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    eval("window.__handled = 0");
    eval(c.events);
    ASSERT_TRUE(waitFor("window.__handled === 2")) << "both connects read the state";
    EXPECT_EQ(eval("window.__streams.filter(es => es.readyState !== 2).length"), 1);
    EXPECT_TRUE(eval("window.__streams.includes(window.__orvanRemote.es)").get<bool>());
    ASSERT_TRUE(waitFor("document.getElementById('dot').classList.contains('ok')"));
  }
}

// On a fake clock: each failed connect waits 1.6 times longer, up to 10 s,
// nothing retries before its time or without the clock, and
// the first message after a reconnect puts the delay back to 1.2 s.
TEST_F(PageTest, BackOffOnAFakeClock) {
  ctrl_.SetState(playing("Film"));
  pairByLink();
  fakeClock();
  const int port = srv_->Port();
  // On a loaded machine the open stream may outlast the shutdown's grace and
  // be cut: the server is stopped all the same, which is all this needs.
  (void)srv_->Close();
  ASSERT_TRUE(waitFor("window.__orvanRemote.retryTimer !== null"));
  const double kWant[] = {1200, 1920, 3072, 4915.2, 7864.32, 10000, 10000};
  for (double want : kWant) {
    SCOPED_TRACE(want);
    ASSERT_TRUE(waitFor("window.__orvanRemote.retryTimer !== null && "
                        "window.__fake.timers.has(window.__orvanRemote.retryTimer)"));
    EXPECT_NEAR(eval("window.__fake.timers.get(window.__orvanRemote.retryTimer).ms").get<double>(), want, 0.01);
    EXPECT_EQ(text("server"), "Reconnecting…");
    // Advancing just short of the delay does not connect.
    const auto before = eval("window.__orvanRemote.retryTimer");
    eval(fmt::format("window.__fake.advance({})", want - 1));
    EXPECT_EQ(eval("window.__orvanRemote.retryTimer"), before);
    eval("window.__fake.advance(1)");
    // The connect fails against the closed port and schedules the next one.
    ASSERT_TRUE(waitFor(fmt::format("window.__orvanRemote.retryTimer !== null && "
                                    "window.__orvanRemote.retryTimer !== {}",
                                    before.dump())));
  }
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(eval("window.__fake.timers.has(window.__orvanRemote.retryTimer)").get<bool>())
      << "no real timer ran the retry";
  ASSERT_TRUE(srv_->StartOnAddr(fmt::format("127.0.0.1:{}", port)));
  eval("window.__fake.advance(10000)");
  ASSERT_TRUE(waitFor("document.getElementById('dot').classList.contains('ok')")) << text("server");
  EXPECT_EQ(text("server"), "Den");
  ASSERT_TRUE(waitFor("window.__orvanRemote.retryDelay === 1200")) << "a message resets the delay";
}

// Frames that are not a JSON object are skipped; the stream stays and the
// next good frame shows.
TEST_F(PageTest, StreamFramesThatAreNotJSONAreIgnored) {
  auto fx = vesk::testing::FixtureServer::Start();
  serveFromFixture(*fx);
  fx->On("GET", "/api/state").Json({{"active", true}, {"title", "Before"}, {"serverName", "Den"}, {"seq", 1},
                                    {"duration", 600}, {"position", 10}});
  const std::string frames =
      "data: not json\n\n"
      "data: {\"title\": \"Cut\n\n"
      "data: null\n\n"
      "data: 42\n\n"
      "data: {\"active\": true, \"title\": \"After\", \"serverName\": \"Den\", \"seq\": 2, \"duration\": 600}\n\n";
  // The stream stays open after the frames: the tail is never sent.
  fx->On("GET", "/api/events").Body(frames + ": tail\n\n", "text/event-stream").Chunked().StallAfter(frames.size(), 20s);
  open("/");
  ASSERT_TRUE(waitFor("document.getElementById('title').textContent === 'After'")) << text("title");
  EXPECT_TRUE(eval("document.getElementById('dot').classList.contains('ok')").get<bool>());
  EXPECT_EQ(eval("window.__orvanRemote.seq"), 2);
  EXPECT_EQ(eval("window.__orvanRemote.retryTimer"), nullptr) << "a bad frame is no stream failure";
  EXPECT_EQ(fx->RequestsTo("/api/events").size(), 1u);
  fx->Stop();
}

// A server that never answers a command: the request is given up when the
// seek lock would run out, the queued target is still sent, and once that
// one is given up too no lock or in-flight flag is left over.
TEST_F(PageTest, StalledCommandsLeaveNoLockBehind) {
  auto fx = vesk::testing::FixtureServer::Start();
  serveFromFixture(*fx);
  const json state = {{"active", true}, {"title", "Film"}, {"serverName", "Den"}, {"seq", 1}, {"duration", 3600},
                      {"position", 100}, {"skipFwdSec", 30}, {"paused", false}, {"volume", 40}, {"speed", 1}};
  fx->On("GET", "/api/state").Json(state);
  const std::string frame = "data: " + state.dump() + "\n\n";
  fx->On("GET", "/api/events").Body(frame + ": tail\n\n", "text/event-stream").Chunked().StallAfter(frame.size(), 20s);
  fx->On("POST", "/api/cmd").Json(state).StallBeforeHeaders(20s);
  open("/");
  ASSERT_TRUE(waitFor("document.getElementById('title').textContent === 'Film'"));
  fakeClock();
  click("fwdSkip");
  click("fwdSkip");
  EXPECT_EQ(text("tPos"), "2:40");
  ASSERT_TRUE(waitFor("window.__orvanRemote.seekBusy && window.__orvanRemote.seekQueued === 160"));
  // Each command is given up only once the server holds it.
  auto arrived = [&](size_t n) {
    for (int i = 0; i < 1000 && fx->RequestsTo("/api/cmd").size() < n; ++i) std::this_thread::sleep_for(10ms);
    return fx->RequestsTo("/api/cmd").size() >= n;
  };
  ASSERT_TRUE(arrived(1));
  eval("window.__fake.advance(5000)");
  ASSERT_TRUE(waitFor("window.__orvanRemote.seekQueued === null && window.__orvanRemote.seekBusy"))
      << "the queued target goes out after the first is given up";
  ASSERT_TRUE(arrived(2));
  eval("window.__fake.advance(5000)");
  ASSERT_TRUE(waitFor("!window.__orvanRemote.seekBusy && window.__orvanRemote.seekLock === null"));
  EXPECT_EQ(text("tPos"), "1:40") << "the last state shows again";
  EXPECT_EQ(fx->RequestsTo("/api/cmd").size(), 2u);
  fx->Stop();
}

// The audio, subtitle and speed sheets: rows as text with the selection
// marked, and a pick sends its command with the track id or value.
TEST_F(PageTest, TrackAndSpeedPickers) {
  State st = playing("Film");
  st.AudioTracks = {{"1", "English", "", true}, {"2", "<b>Japanese</b>", "5.1", false}};
  st.SubTracks = {{"0", "Off", "", false}, {"7", "Chinese", "", true}};
  st.Speed = 1.5;
  ctrl_.SetState(st);
  pairByLink();
  ASSERT_TRUE(waitFor("document.getElementById('playing').style.display === 'flex'"));
  EXPECT_EQ(text("speedChip"), "1.5×");
  struct Case {
    const char* chip;
    const char* labels;
    const char* rights;
    int pick;
    const char* action;
    const char* id;
    double value;
  } cases[] = {
      {"audioChip", "English|<b>Japanese</b>", "✓|5.1", 1, "select_audio", "2", 0},
      {"subChip", "Off|Chinese", "|✓", 0, "select_sub", "0", 0},
      {"speedChip", "0.5×|0.75×|1× (Normal)|1.25×|1.5×|1.75×|2×", "||||✓||", 6, "set_speed", "", 2},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    click(c.chip);
    ASSERT_TRUE(waitFor("document.getElementById('sheet').classList.contains('on')"));
    EXPECT_EQ(eval("[...document.querySelectorAll('#sheetBody .row .l')].map(e => e.textContent).join('|')"),
              c.labels);
    EXPECT_EQ(eval("[...document.querySelectorAll('#sheetBody .row')].map(e => { const r = e.querySelector('.r'); "
                   "return r ? r.textContent : ''; }).join('|')"),
              c.rights);
    // The chip is read in the same turn as the pick: the server's answer may
    // confirm the lock before the next evaluation.
    const json after = eval(fmt::format(
        "document.querySelectorAll('#sheetBody .row')[{}].click(); "
        "[document.getElementById('sheet').classList.contains('on'), document.getElementById('speedChip').textContent]",
        c.pick));
    EXPECT_EQ(after[0], false) << "a pick closes";
    EXPECT_EQ(after[1], c.value != 0 ? "2×" : "1.5×") << "a picked speed shows at once";
    ASSERT_TRUE(waitCommands(++sent));
    const Command got = ctrl_.Commands().back();
    EXPECT_EQ(got.Action, c.action);
    EXPECT_EQ(got.ID, c.id);
    EXPECT_EQ(got.Value, c.value);
  }
}

// Answers that arrive after the user moved on never draw over the page they
// left: Back during a slow folder, and a second folder opened before the
// first answered.
TEST_F(PageTest, LateLibraryAnswersAreDropped) {
  HomeData home;
  home.Authenticated = true;
  home.ServerName = "Den";
  for (const char* id : {"slow", "fast"}) {
    MediaItem lib;
    lib.ID = id;
    lib.Name = id;
    lib.Type = "CollectionFolder";
    home.Libraries.push_back(lib);
  }
  ctrl_.SetHome(home);
  ListResponse fast;
  MediaItem it;
  it.ID = "f0";
  it.Name = "fast 0";
  it.Type = "Movie";
  fast.Items = {it};
  fast.Total = 1;
  ctrl_.SetList(fast);
  ctrl_.SetSlowList("slow", 700ms);
  ctrl_.SetState(State{});
  pairByLink();
  click("navBrowse");
  ASSERT_TRUE(waitFor("document.querySelectorAll('#lib .lpill').length === 2"));
  auto pill = [&](const char* name) {
    eval(fmt::format("[...document.querySelectorAll('#lib .lpill')].find(e => e.textContent === '{}').click()", name));
  };

  // Back while the folder loads: home stays.
  pill("slow");
  EXPECT_EQ(text("backTitle"), "slow");
  click("backBtn");
  ASSERT_TRUE(waitFor("document.querySelectorAll('#lib .lpill').length === 2"));
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(eval("document.querySelectorAll('#lib .grid .card').length"), 0);
  EXPECT_EQ(eval("document.querySelectorAll('#lib .lpill').length"), 2) << "the late folder did not replace home";
  EXPECT_EQ(eval("document.getElementById('backRow').style.display"), "none");

  // A second folder before the first answered: only the second shows.
  pill("slow");
  click("backBtn");
  ASSERT_TRUE(waitFor("document.querySelectorAll('#lib .lpill').length === 2"));
  pill("fast");
  ASSERT_TRUE(waitFor("document.querySelectorAll('#lib .grid .card').length === 1"));
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(eval("[...document.querySelectorAll('#lib .grid .cname')].map(e => e.textContent).join('|')"), "fast 0");
  EXPECT_EQ(text("backTitle"), "fast");
  int slow_calls = 0;
  for (const auto& c : ctrl_.ListCalls()) slow_calls += c.parent == "slow" ? 1 : 0;
  EXPECT_EQ(slow_calls, 2);
}

// A state read still under way when another route finds the phone unpaired
// leaves the pairing screen alone: no stream is opened behind it and the dot
// stays amber.
TEST_F(PageTest, PairingScreenOutranksAConnectUnderWay) {
  auto fx = vesk::testing::FixtureServer::Start();
  serveFromFixture(*fx);
  const json state = {{"active", false}, {"serverName", "Den"}, {"seq", 1}};
  fx->On("GET", "/api/state").Json(state).StallBeforeHeaders(3s);
  const std::string frame = "data: " + state.dump() + "\n\n";
  fx->On("GET", "/api/events").Body(frame + ": tail\n\n", "text/event-stream").Chunked().StallAfter(frame.size(), 20s);
  fx->On("GET", "/api/home").Status(401).Body("unauthorized");
  open("/");
  countHandledReplies();
  click("navBrowse");
  ASSERT_TRUE(waitFor("document.getElementById('pair').classList.contains('on')"));
  ASSERT_EQ(eval("window.__handled"), 0) << "the state read was to be still under way";
  ASSERT_TRUE(waitFor("window.__handled === 1"));
  EXPECT_EQ(eval("[window.__orvanRemote.es === null, document.getElementById('dot').classList.contains('ok')]"),
            json::array({true, false}));
  EXPECT_TRUE(fx->RequestsTo("/api/events").empty());
  fx->Stop();
}

// Once the pairing screen is up the page is unpaired: a command sent before
// it and answered after it leaves the dot amber.
TEST_F(PageTest, ACommandAnsweredBehindThePairingScreenLeavesTheDotAmber) {
  auto fx = vesk::testing::FixtureServer::Start();
  serveFromFixture(*fx);
  const json state = {{"active", true}, {"title", "Film"}, {"serverName", "Den"}, {"seq", 1}, {"duration", 3600},
                      {"position", 100}, {"skipFwdSec", 30}, {"paused", false}, {"volume", 40}, {"speed", 1}};
  fx->On("GET", "/api/state").Json(state);
  const std::string frame = "data: " + state.dump() + "\n\n";
  fx->On("GET", "/api/events").Body(frame + ": tail\n\n", "text/event-stream").Chunked().StallAfter(frame.size(), 20s);
  json later = state;
  later["seq"] = 2;
  fx->On("POST", "/api/cmd").Json(later).StallBeforeHeaders(1500ms);
  fx->On("GET", "/api/home").Status(401).Body("unauthorized");
  open("/");
  ASSERT_TRUE(waitFor("document.getElementById('dot').classList.contains('ok')"));
  countHandledReplies();
  click("fwdSkip");
  for (int i = 0; i < 500 && fx->RequestsTo("/api/cmd").empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(fx->RequestsTo("/api/cmd").size(), 1u);
  click("navBrowse");
  ASSERT_TRUE(waitFor("document.getElementById('pair').classList.contains('on')"));
  ASSERT_EQ(eval("window.__handled"), 0) << "the command was to be still under way";
  ASSERT_TRUE(waitFor("window.__handled === 1"));
  EXPECT_EQ(eval("[document.getElementById('pair').classList.contains('on'), "
                 "document.getElementById('dot').classList.contains('ok')]"),
            json::array({true, false}));
  fx->Stop();
}

// The state read of a page coming back into view, answered after another
// route found the phone unpaired, leaves the dot amber behind the pairing
// screen.
TEST_F(PageTest, AStateReadOnShowingAnsweredBehindThePairingScreenLeavesTheDotAmber) {
  auto fx = vesk::testing::FixtureServer::Start();
  serveFromFixture(*fx);
  const json state = {{"active", false}, {"serverName", "Den"}, {"seq", 1}};
  json later = state;
  later["seq"] = 2;
  vesk::testing::Reply slow = vesk::testing::Reply::Json(later);
  slow.faults.stall_before_headers = 1500ms;
  fx->On("GET", "/api/state").Sequence({vesk::testing::Reply::Json(state), slow});
  const std::string frame = "data: " + state.dump() + "\n\n";
  fx->On("GET", "/api/events").Body(frame + ": tail\n\n", "text/event-stream").Chunked().StallAfter(frame.size(), 20s);
  fx->On("GET", "/api/home").Status(401).Body("unauthorized");
  open("/");
  ASSERT_TRUE(waitFor("window.__orvanRemote.es !== null && window.__orvanRemote.es.readyState === 1"));
  ASSERT_TRUE(waitFor("document.getElementById('dot').classList.contains('ok')"));
  countHandledReplies();
  eval("document.dispatchEvent(new Event('visibilitychange'))");
  for (int i = 0; i < 500 && fx->RequestsTo("/api/state").size() < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(fx->RequestsTo("/api/state").size(), 2u) << "the page in view reads the state once";
  click("navBrowse");
  ASSERT_TRUE(waitFor("document.getElementById('pair').classList.contains('on')"));
  ASSERT_EQ(eval("window.__handled"), 0) << "the state read was to be still under way";
  ASSERT_TRUE(waitFor("window.__handled === 1"));
  EXPECT_EQ(eval("[document.getElementById('pair').classList.contains('on'), "
                 "document.getElementById('dot').classList.contains('ok')]"),
            json::array({true, false}));
  fx->Stop();
}

// Back leaves the screen it returns to in place: a search still waiting out
// its delay when Back is tapped never runs.
TEST_F(PageTest, BackCancelsAWaitingSearch) {
  HomeData home;
  home.Authenticated = true;
  home.ServerName = "Den";
  MediaItem lib;
  lib.ID = "l1";
  lib.Name = "Films";
  lib.Type = "CollectionFolder";
  home.Libraries = {lib};
  ctrl_.SetHome(home);
  ListResponse list;
  MediaItem it;
  it.ID = "i1";
  it.Name = "Item";
  it.Type = "Movie";
  list.Items = {it};
  list.Total = 1;
  ctrl_.SetList(list);
  ctrl_.SetState(State{});
  pairByLink();
  click("navBrowse");
  ASSERT_TRUE(waitFor("document.querySelectorAll('#lib .lpill').length === 1"));
  fakeClock();
  eval("document.querySelector('#lib .lpill').click()");
  ASSERT_TRUE(waitFor("document.querySelectorAll('#lib .grid .card').length === 1"));
  auto type = [&](const std::string& v) {
    eval("(() => { const q = document.getElementById('q'); q.value = '" + v +
         "'; q.dispatchEvent(new Event('input')); })()");
  };
  type("a");
  eval("window.__fake.advance(320)");
  ASSERT_EQ(text("backTitle"), "Search: a");
  ASSERT_TRUE(waitFor("document.querySelectorAll('#lib .grid .card').length === 1"));
  type("ab");
  click("backBtn");
  ASSERT_EQ(text("backTitle"), "Films");
  ASSERT_TRUE(waitFor("document.querySelectorAll('#lib .grid .card').length === 1"));
  eval("window.__fake.advance(1000)");
  EXPECT_EQ(text("backTitle"), "Films");
  std::vector<std::string> queries;
  for (const auto& c : ctrl_.ListCalls()) {
    if (!c.query.empty()) queries.push_back(c.query);
  }
  EXPECT_EQ(queries, std::vector<std::string>{"a"});
}

// The backdrop and the mini bar show the picture of what plays or none at
// all: a picture that fails to load leaves no earlier item's picture behind,
// and a screen that never had one shows the placeholder.
TEST_F(PageTest, PicturesNeverOutliveTheirItem) {
  // A 4 × 1 picture: wider than tall, so it takes the wide frame.
  const Image wide{*vesk::Base64Decode("iVBORw0KGgoAAAANSUhEUgAAAAQAAAABCAIAAAB2XpiaAAAADUlEQVR4nGP4kuYPRwAtywale/XgGgAAAABJRU5ErkJggg=="),
                   "image/png"};
  const Image broken{std::string("\x89PNG\r\n\x1a\n", 8) + "not a picture", "image/png"};
  struct Case {
    const char* title;
    const char* rev;  // empty: no picture
    const Image* poster;
    bool shown;  // the frame, the backdrop and the mini bar show the picture
  };
  const Case kCases[] = {
      {"no picture from the start", "", nullptr, false},
      {"a wide picture", "a", &wide, true},
      {"the next item with a broken picture", "b", &broken, false},
      {"a picture again", "c", &wide, true},
  };
  bool paired = false;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    State st = playing(c.title);
    st.HasPoster = c.rev[0] != 0;
    st.PosterRev = c.rev;
    if (c.poster) ctrl_.SetPoster(*c.poster);
    ctrl_.SetState(st);
    if (!paired) {
      pairByLink();
      paired = true;
    } else {
      click("fsBtn");  // the command's answer brings the new state
    }
    ASSERT_TRUE(waitFor(fmt::format("document.getElementById('title').textContent === '{}'", c.title)));
    const std::string look =
        "[document.getElementById('frame').classList.contains('has'), "
        "document.getElementById('frame').classList.contains('wide'), "
        "document.getElementById('ambient').classList.contains('on'), "
        "document.getElementById('ambient').style.backgroundImage !== '', "
        "!!document.querySelector('#miniPic img'), !!document.querySelector('#miniPic svg')]";
    const json want = json::array({c.shown, c.shown, c.shown, c.shown, c.shown, !c.shown});
    // The picture's load or failure lands after the state.
    waitFor("JSON.stringify(" + look + ") === '" + want.dump() + "'", 5s);
    EXPECT_EQ(eval(look), want) << "frame, wide, backdrop, its image, mini picture, mini placeholder";
  }
}

// The page speaks Chinese when the browser does; names stay as they are.
TEST(PageLanguage, ChineseLabelsAndPairingTexts) {
  const std::string browser = ChromiumDriver::Find();
  if (browser.empty()) GTEST_SKIP() << "chromium is not installed";
  TestBrowser ctrl;
  auto srv = Server::NewServer(&ctrl, nullptr);
  ASSERT_TRUE(srv->StartOnAddr("127.0.0.1:0"));
  TempDir profile("orvan-page-zh");
  ChromiumDriver d;
  d.Start(browser, profile.path(), "zh-CN");
  const std::string s = d.OpenPage();
  d.Call("Page.enable", json::object(), s);
  d.Call("Page.navigate", {{"url", fmt::format("http://127.0.0.1:{}/", srv->Port())}}, s);
  d.WaitEvent("Page.loadEventFired", s);
  ASSERT_TRUE(d.WaitFor(s, "document.getElementById('pair').classList.contains('on')"));
  EXPECT_EQ(d.Evaluate(s, "navigator.language"), "zh-CN");
  EXPECT_EQ(d.Evaluate(s, "document.getElementById('pairBtn').textContent"), "连接");
  EXPECT_EQ(d.Evaluate(s, "document.querySelector('#navBrowse span').textContent"), "片库");
  EXPECT_EQ(d.Evaluate(s, "document.querySelector('.brand b').textContent"), "Orvan Remote");
  const std::string wrong = srv->PIN() == "111111" ? "222222" : "111111";
  d.Evaluate(s, "document.getElementById('pin').value = '" + wrong + "'; document.getElementById('pairBtn').click()");
  ASSERT_TRUE(d.WaitFor(s, "document.getElementById('pairErr').textContent !== ''"));
  EXPECT_EQ(d.Evaluate(s, "document.getElementById('pairErr').textContent"), "配对码错误，请重试。");
  d.Stop();
  (void)srv->Close();
}

}  // namespace
}  // namespace orvan::remote
