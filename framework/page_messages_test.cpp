#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "framework/in_app_test.h"
#include "framework/internal/platform/headless/headless.h"
#include "framework/main_loop.h"
#include "framework/menu.h"
#include "framework/page_messages.h"
#include "framework/services.h"
#include "framework/window.h"

namespace vesk {
namespace {

using platform::headless::HeadlessWindow;
HeadlessWindow* Native(Window* w) { return dynamic_cast<HeadlessWindow*>(w->native()); }

constexpr char kAppURL[] = "vesk://localhost/index.html";
constexpr char kAppOrigin[] = "vesk://localhost";

std::shared_ptr<Window> OpenPage(bool untrusted = false, const char* url = kAppURL) {
  WindowOptions o;
  o.Hidden = true;
  o.Page.Untrusted = untrusted;
  auto w = NewWindow(o);
  onMain([&] { w->navigationCommitted(url); });
  return w;
}

struct Sender {
  const char* origin;
  bool main_frame;
};
constexpr Sender kApp{kAppOrigin, true};

// Posts |body| behind the window's secret, as the page's engine would.
void Post(const std::shared_ptr<Window>& w, const std::string& body, Sender from = kApp) {
  platform::PageMessage m;
  m.Text = w->secret() + body;
  m.Origin = from.origin;
  m.MainFrame = from.main_frame;
  onMain([&] { w->handleMessage(m); });
}

std::vector<std::string> Evals(const std::shared_ptr<Window>& w) {
  return onMainValue<std::vector<std::string>>([&] { return Native(w.get())->evals; });
}

// Everything the page received so far, in order, without the receive wrapper.
std::string Received(const std::shared_ptr<Window>& w) {
  std::string out;
  for (const std::string& e : Evals(w)) {
    std::string_view body(e);
    body.remove_prefix(std::string_view("__vesk.receive([").size());
    body.remove_suffix(2);
    if (!out.empty()) out.push_back(',');
    out.append(body);
  }
  return out;
}

// Waits (bounded) until the page has received a reply for call |id|.
std::string WaitForReply(const std::shared_ptr<Window>& w, int64_t id) {
  const std::string needle = "{\"t\":\"reply\",\"id\":" + std::to_string(id) + ",";
  for (int i = 0; i < 1000; ++i) {
    std::string got = Received(w);
    if (got.find(needle) != std::string::npos) return got;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return Received(w);
}

// Lets queued work settle when nothing should arrive.
std::string Settle(const std::shared_ptr<Window>& w) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  onMain([] {});
  return Received(w);
}

std::string Call(int64_t id, const std::string& method, const std::string& args = "[]", bool cancel = false) {
  return R"({"t":"call","id":)" + std::to_string(id) + R"(,"k":"pk","m":")" + method + R"(","a":)" + args +
         (cancel ? R"(,"cancel":true})" : "}");
}

struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void Reset() {
    std::lock_guard lock(mu);
    open = false;
  }
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return open; });
  }
};

Gate& started() {
  static auto* g = new Gate;
  return *g;
}

void BindPageService() {
  static std::once_flag once;
  std::call_once(once, [] {
    Status st = bindFuncs(
        "test:page",
        std::pair{std::string_view("Wait"),
                  [](const bridge::CallContext& c) {
                    started().Open();
                    bool ended = c.ctx.WaitFor(std::chrono::seconds(5));
                    return ended ? std::string("ended") : std::string("timed out");
                  }},
        std::pair{std::string_view("Nap"),
                  [](const bridge::CallContext& c, int ms) {
                    bool ended = c.ctx.WaitFor(std::chrono::milliseconds(ms));
                    return ended ? std::string("ended") : std::string("timed out");
                  }},
        std::pair{std::string_view("Stream"),
                  [](bridge::Channel<int> ch, int n) {
                    for (int i = 1; i <= n; ++i) {
                      if (!ch.Send(i)) return false;
                    }
                    return true;
                  }},
        std::pair{std::string_view("Held"),
                  [](const bridge::CallContext& c, bridge::Channel<int> ch) {
                    started().Open();
                    c.ctx.WaitFor(std::chrono::seconds(5));
                    return std::string(c.ctx.Done() ? "ended" : "timed out") + (ch.Send(1) ? " open" : " closed");
                  }});
    ASSERT_TRUE(st.has_value()) << st.error().Message();
  });
}

TEST(DecodePageMessage, Table) {
  struct Case {
    std::string body;
    bool ok;
    std::string t;
    int64_t c;
    double x;
  };
  const Case kCases[] = {
      {R"({"t":"chan-ack","c":3,"k":"pk","n":2,"extra":[1]})", true, "chan-ack", 3, 0},
      {R"({"t":"drop","x":-1.5,"y":2})", true, "drop", 0, -1.5},
      {R"({"T":"drop","X":4})", true, "", 0, 0},
      {R"({"t":null,"c":null})", true, "", 0, 0},
      {"{\"t\":\"a\xff\"}", true, "a\xEF\xBF\xBD", 0, 0},
      {R"({"t":"a\udc00","c":1})", true, "a\xEF\xBF\xBD", 1, 0},
      {R"({"t":"chan-ack","c":9223372036854775808})", false, "", 0, 0},
      {R"({"t":"chan-ack","c":1.5})", false, "", 0, 0},
      {R"({"t":"drop","x":"1"})", false, "", 0, 0},
      {R"({"t":"context-menu","e":1})", false, "", 0, 0},
      {R"({"t":"drop","t":"drag"})", false, "", 0, 0},
      {R"(["drop"])", false, "", 0, 0},
      {R"({"t":"drop"} x)", false, "", 0, 0},
      {"", false, "", 0, 0},
  };
  for (const auto& c : kCases) {
    std::optional<pageMessage> m = decodePageMessage(c.body);
    ASSERT_EQ(m.has_value(), c.ok) << c.body;
    if (!m) continue;
    EXPECT_EQ(m->T, c.t) << c.body;
    EXPECT_EQ(m->C, c.c) << c.body;
    EXPECT_EQ(m->X, c.x) << c.body;
  }
}

// Repeated member names are looked for in every object of a message, which
// any document may send to a window that is not marked untrusted without a
// size bound: a search through a list of the names seen took the UI thread
// seconds for one message of a megabyte. The names are kept in a set now; a
// name repeated at the far end of such an object must still spoil it.
TEST(DecodePageMessage, ManyMembers) {
  std::string members;
  for (int i = 0; i < 100000; ++i) members += ",\"m" + std::to_string(i) + "\":0";
  const std::string kBodies[] = {
      R"({"t":"drop")" + members,
      R"({"t":"call","id":1,"a":[{"q":0)" + members,
      R"({"t":"call","id":1)" + members,
  };
  const std::string kCloses[] = {"}", "}]}", "}"};
  for (size_t k = 0; k < std::size(kBodies); ++k) {
    const bool call = kBodies[k].starts_with(R"({"t":"call")");
    auto decodes = [&](const std::string& body) {
      return call ? decodeCall(body).has_value() : decodePageMessage(body).has_value();
    };
    EXPECT_TRUE(decodes(kBodies[k] + kCloses[k])) << k;
    EXPECT_FALSE(decodes(kBodies[k] + ",\"m5\":1" + kCloses[k])) << k;
  }
}

// A list of millions of small objects, or an object of as many objects: the
// reader once searched the whole enclosing list or object again at the end of
// every object inside it, minutes for a message of a few megabytes.
TEST(DecodePageMessage, ManyObjects) {
  constexpr int kCount = 2'000'000;
  std::string list, members;
  list.reserve(kCount * 3);
  for (int i = 0; i < kCount; ++i) list += i ? ",{}" : "{}";
  for (int i = 0; i < kCount / 4; ++i) members += ",\"m" + std::to_string(i) + "\":{}";
  struct Case {
    std::string body;
    bool ok;
  };
  const Case kCases[] = {
      {R"({"t":"drop","x":2,"a":[)" + list + "]}", true},
      {R"({"t":"drop","x":2)" + members + "}", true},
      {R"({"t":"drop","x":2,"a":[)" + list + R"(,{"q":0,"q":1}]})", false},
      {R"({"t":"drop","x":2)" + members + R"(,"m7":{}})", false},
      {R"({"t":"drop","x":2,"a":[)" + list + "}", false},
  };
  for (size_t k = 0; k < std::size(kCases); ++k) {
    std::optional<pageMessage> m = decodePageMessage(kCases[k].body);
    ASSERT_EQ(m.has_value(), kCases[k].ok) << k;
    if (!m) continue;
    EXPECT_EQ(m->T, "drop") << k;
    EXPECT_EQ(m->X, 2) << k;
  }
  // Call arguments are read by the same reader.
  Result<json::Json> arg = internal::rawJson("[" + list + "]");
  ASSERT_TRUE(arg.has_value()) << arg.error().Message();
  EXPECT_EQ(arg->size(), size_t{kCount});
  EXPECT_EQ(internal::rawJson(R"([{"a":[{"b":1,"b":2}]},)" + list + "]").error().Message(), "json: repeated member name \"b\"");
  EXPECT_EQ(internal::rawJson(R"([{"b":1,"b":2},)" + list).error().Message(), "json: invalid JSON text");
}

constexpr char kNotAllowedReply[] = R"({"t":"reply","id":5,"k":"pk","ok":false,"e":"this page is not allowed)";

// Only the main frame of the committed document is heard, and trust follows
// that document: a frame, another origin or the previous document get nothing.
IN_APP_TEST(PageMessages, SenderDecidesWhatIsHeard) {
  struct Case {
    const char* name;
    Sender from;
    std::string body;
    std::string want;  // the start of what arrives; empty: nothing
  };
  const std::string is_max = Call(5, "vesk:window.IsMaximized");
  const Case kCases[] = {
      {"main frame", kApp, is_max, R"({"t":"reply","id":5,"k":"pk","ok":true,"v":false})"},
      {"same origin in other case", {"VESK://LOCALHOST", true}, is_max, R"({"t":"reply","id":5,"k":"pk","ok":true)"},
      {"subframe", {kAppOrigin, false}, is_max, ""},
      {"other origin", {"https://evil.test", true}, is_max, ""},
      {"no origin", {"", true}, is_max, ""},
      {"secret alone", kApp, "", ""},
      {"call prefix alone", kApp, R"({"t":"call",)", ""},
      {"kind not first", kApp, R"({"id":5,"t":"call","k":"pk","m":"vesk:window.IsMaximized"})", ""},
  };
  for (const auto& c : kCases) {
    auto w = OpenPage();
    Post(w, c.body, c.from);
    std::string got = c.want.empty() ? Settle(w) : WaitForReply(w, 5);
    EXPECT_TRUE(got.starts_with(c.want) && (!c.want.empty() || got.empty())) << c.name << ": " << got;
    w->Destroy();
  }

  // Without the secret nothing is heard.
  auto w = OpenPage();
  platform::PageMessage m;
  m.Text = "AAAAAAAAAAAAAAAAAAAAAAAAAA" + is_max;
  m.Origin = kAppOrigin;
  m.MainFrame = true;
  onMain([&] { w->handleMessage(m); });
  EXPECT_EQ(Settle(w), "");

  // After a navigation to an untrusted origin, a late message of the trusted
  // document is dropped and the new document's call is refused.
  onMain([&] { w->navigationCommitted("https://evil.test/"); });
  Post(w, is_max, {kAppOrigin, true});
  EXPECT_EQ(Settle(w), "");
  Post(w, is_max, {"https://evil.test", true});
  EXPECT_TRUE(WaitForReply(w, 5).starts_with(kNotAllowedReply)) << Received(w);
  w->Destroy();
}

IN_APP_TEST(PageMessages, UntrustedWindows) {
  auto w = OpenPage(/*untrusted=*/true, "https://site.test/");
  const Sender site{"https://site.test", true};
  Post(w, Call(5, "vesk:window.IsMaximized"), site);
  std::string got = WaitForReply(w, 5);
  EXPECT_EQ(got, R"({"t":"reply","id":5,"k":"pk","ok":false,"e":)" + jsonString(std::string(kUntrustedCallText)) + "}");
  // A refusal needs its id and key in the prefix.
  Post(w, R"({"t":"call","id":12345678901234567,"k":"pk"})", site);
  Post(w, R"({"t":"call","id":6,"k":"p\\k"})", site);
  EXPECT_EQ(Settle(w), got);

  // 4096 bytes with the secret are read; one more is not.
  auto padded = [&](size_t total) {
    std::string body = R"({"t":"call","id":7,"k":"pk","m":"x","pad":")";
    body.append(total - w->secret().size() - body.size() - 2, 'p');
    return body + "\"}";
  };
  Post(w, padded(4097), site);
  EXPECT_EQ(Settle(w), got);
  Post(w, padded(4096), site);
  EXPECT_NE(WaitForReply(w, 7).find(R"({"t":"reply","id":7,"k":"pk","ok":false)"), std::string::npos);

  // Title-bar drags belong to trusted windows.
  Post(w, R"({"t":"drag"})", site);
  Post(w, R"({"t":"dblclick"})", site);
  EXPECT_EQ(onMainValue<int>([&] { return Native(w.get())->title_drags + Native(w.get())->title_double_clicks; }), 0);
  w->Destroy();

  auto t = OpenPage();
  Post(t, R"({"t":"drag"})");
  Post(t, R"({"t":"dblclick"})");
  Post(t, R"({"t":"dblclick","x":"wrong type"})");
  Post(t, R"({"t":"drag","t":"drag"})");
  EXPECT_EQ(onMainValue<int>([&] { return Native(t.get())->title_drags; }), 1);
  EXPECT_EQ(onMainValue<int>([&] { return Native(t.get())->title_double_clicks; }), 1);
  t->Destroy();
}

IN_APP_TEST(PageMessages, WindowControls) {
  auto w = OpenPage();
  w->SetTitle("before");
  // A missing argument is the zero value: an empty title.
  Post(w, Call(1, "vesk:window.SetTitle"));
  EXPECT_EQ(WaitForReply(w, 1), R"({"t":"reply","id":1,"k":"pk","ok":true,"v":null})");
  EXPECT_EQ(w->Title(), "");
  Post(w, Call(2, "vesk:window.SetTitle", R"(["after"])"));
  WaitForReply(w, 2);
  EXPECT_EQ(w->Title(), "after");
  Post(w, Call(3, "vesk:window.Maximize"));
  WaitForReply(w, 3);
  Post(w, Call(4, "vesk:window.IsMaximized"));
  EXPECT_NE(WaitForReply(w, 4).find(R"({"t":"reply","id":4,"k":"pk","ok":true,"v":true})"), std::string::npos);
  Post(w, Call(5, "vesk:window.Focus"));
  EXPECT_NE(WaitForReply(w, 5).find(jsonString(notBound("vesk:window.Focus").Message())), std::string::npos);
  bool closing = false;
  w->OnClose([&](CloseEvent* e) {
    closing = true;
    e->PreventDefault();
  });
  Post(w, Call(6, "vesk:window.Close"));
  WaitForReply(w, 6);
  EXPECT_TRUE(closing);
  EXPECT_FALSE(w->isDestroyed());
  w->Destroy();
}

IN_APP_TEST(PageMessages, Cancels) {
  BindPageService();
  auto w = OpenPage();
  // A cancel that overtakes its call still ends it.
  Post(w, R"({"t":"cancel","id":1,"k":"pk"})");
  Post(w, Call(1, "test:page.Wait", "[]", true));
  EXPECT_EQ(WaitForReply(w, 1), R"({"t":"reply","id":1,"k":"pk","ok":true,"v":"ended"})");
  // A cancel with another page key does nothing; the right one ends the call.
  started().Reset();
  Post(w, Call(2, "test:page.Wait", "[]", true));
  started().Wait();
  Post(w, R"({"t":"cancel","id":2,"k":"other"})");
  EXPECT_EQ(Settle(w).find(R"("id":2,)"), std::string::npos);
  Post(w, R"({"t":"cancel","id":2,"k":"pk"})");
  EXPECT_NE(WaitForReply(w, 2).find(R"({"t":"reply","id":2,"k":"pk","ok":true,"v":"ended"})"), std::string::npos);
  // A navigation ends a running call; its reply still goes out.
  started().Reset();
  Post(w, Call(3, "test:page.Wait"));
  started().Wait();
  onMain([&] { w->navigationCommitted(kAppURL); });
  EXPECT_NE(WaitForReply(w, 3).find(R"({"t":"reply","id":3,"k":"pk","ok":true,"v":"ended"})"), std::string::npos);

  // Ids start again with every document. A call of the old document that the
  // pool takes up only after the new document's call of the same id has
  // registered leaves that registration alone, so the new call stays
  // cancellable.
  pageContext old = onMainValue<pageContext>([&] { return w->currentPageContext(); });
  onMain([&] { w->navigationCommitted(kAppURL); });
  std::atomic<bool> cancelled = false;
  w->addCancel(4, "new", [&] { cancelled = true; });
  runCall(w.get(), &old, R"({"t":"call","id":4,"k":"old","m":"vesk:window.IsMaximized","cancel":true})");
  w->cancelCall(4, "new");
  EXPECT_TRUE(cancelled);
  w->Destroy();
}

IN_APP_TEST(PageMessages, Channels) {
  BindPageService();
  auto w = OpenPage();
  // Values, then the end, then the reply.
  Post(w, Call(1, "test:page.Stream", "[4,3]"));
  EXPECT_EQ(WaitForReply(w, 1),
            R"({"t":"chan","c":4,"k":"pk","p":1},{"t":"chan","c":4,"k":"pk","p":2},{"t":"chan","c":4,"k":"pk","p":3},)"
            R"({"t":"chan","c":4,"k":"pk","end":true},{"t":"reply","id":1,"k":"pk","ok":true,"v":true})");
  onMain([&] { Native(w.get())->evals.clear(); });

  // A close that overtakes the call closes the channel as soon as it is made,
  // and the call's context ends with it.
  Post(w, R"({"t":"chan-close","c":9,"k":"pk"})");
  Post(w, Call(2, "test:page.Held", "[9]"));
  EXPECT_EQ(WaitForReply(w, 2), R"({"t":"reply","id":2,"k":"pk","ok":true,"v":"ended closed"})");
  onMain([&] { Native(w.get())->evals.clear(); });

  // Of two early closes for one id, the later one's page key is kept: a stale
  // close under another key does not hide the page's own.
  Post(w, R"({"t":"chan-close","c":12,"k":"stale"})");
  Post(w, R"({"t":"chan-close","c":12,"k":"pk"})");
  Post(w, Call(5, "test:page.Held", "[12]"));
  EXPECT_EQ(WaitForReply(w, 5), R"({"t":"reply","id":5,"k":"pk","ok":true,"v":"ended closed"})");
  onMain([&] { Native(w.get())->evals.clear(); });

  // A close from the page while the call runs: no end message.
  started().Reset();
  Post(w, Call(3, "test:page.Held", "[10]"));
  started().Wait();
  Post(w, R"({"t":"chan-close","c":10,"k":"other"})");
  EXPECT_EQ(Settle(w), "");
  Post(w, R"({"t":"chan-close","c":10,"k":"pk"})");
  EXPECT_EQ(WaitForReply(w, 3), R"({"t":"reply","id":3,"k":"pk","ok":true,"v":"ended closed"})");
  onMain([&] { Native(w.get())->evals.clear(); });

  // A sender runs ahead of the page's acknowledgements only so far; every
  // value asking for one is acknowledged here as it arrives.
  const int n = static_cast<int>(channel::kWindow) * 3;
  Post(w, Call(4, "test:page.Stream", "[11," + std::to_string(n) + "]"));
  std::string got;
  for (int i = 0; i < 2000; ++i) {
    got = Received(w);
    for (int64_t seq = channel::kAskEvery; seq <= n; seq += channel::kAskEvery) {
      if (got.find(R"("a":1,"p":)" + std::to_string(seq) + "}") != std::string::npos) {
        Post(w, R"({"t":"chan-ack","c":11,"k":"pk","n":)" + std::to_string(seq) + "}");
      }
    }
    if (got.find(R"({"t":"reply","id":4,)") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(got.ends_with(R"({"t":"chan","c":11,"k":"pk","end":true},{"t":"reply","id":4,"k":"pk","ok":true,"v":true})"))
      << got.substr(got.size() > 200 ? got.size() - 200 : 0);
  EXPECT_NE(got.find(R"({"t":"chan","c":11,"k":"pk","a":1,"p":)" + std::to_string(n) + "}"), std::string::npos);
  w->Destroy();
}

IN_APP_TEST(PageMessages, ThemeColourAndContextTarget) {
  auto w = OpenPage();
  std::vector<themeColor> heard;
  w->onThemeColor.add([&](const themeColor& c) { heard.push_back(c); });
  for (const char* v : {"#ff000080", "#ff000080", "not a colour", "", "#00f"}) {
    Post(w, std::string(R"({"t":"theme-color","v":")") + v + "\"}");
  }
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0], (themeColor{255, 0, 0, 128, true}));
  EXPECT_EQ(heard[1], themeColor{});
  EXPECT_EQ(heard[2], (themeColor{0, 0, 255, 255, true}));

  // Recorded only while someone listens for context menus.
  const std::string menu = R"({"t":"context-menu","x":3.5,"y":4,"l":"https://x.test/","s":"sel","e":true})";
  Post(w, menu);
  EXPECT_FALSE(w->lastContextTarget().has_value());
  auto off = w->onContextMenu.add([](void*) {});
  Post(w, menu);
  auto target = w->lastContextTarget();
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->LinkURL, "https://x.test/");
  EXPECT_EQ(target->SelectionText, "sel");
  EXPECT_TRUE(target->Editable);
  EXPECT_EQ(target->X, 3.5);
  onMain([&] { w->navigationCommitted(kAppURL); });
  EXPECT_FALSE(w->lastContextTarget().has_value());
  off();
  w->Destroy();
}

IN_APP_TEST(PageMessages, DropsAndReadiness) {
  auto w = OpenPage(/*untrusted=*/true, "https://site.test/");
  const Sender site{"https://site.test", true};
  std::vector<FileDropEvent> drops;
  w->OnFileDrop([&](const FileDropEvent& e) { drops.push_back(e); });
  onMain([&] { Native(w.get())->dropped_files = {"/tmp/a.mkv"}; });
  bool ready = false;
  w->onDOMReady.add([&] { ready = true; });
  Post(w, R"({"t":"dom-ready"})", site);
  EXPECT_TRUE(ready);
  Post(w, R"({"t":"drop","x":-2.7,"y":9.9})", site);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].X, -2);
  EXPECT_EQ(drops[0].Y, 9);
  // The untrusted document hears nothing of it.
  EXPECT_EQ(Settle(w).find("vesk:file-drop"), std::string::npos);
  // A position past what an integer holds is held at the range's ends.
  Post(w, R"({"t":"drop","x":1e300,"y":-1e300})", site);
  ASSERT_EQ(drops.size(), 2u);
  EXPECT_EQ(drops[1].X, 9'000'000'000'000'000'000);
  EXPECT_EQ(drops[1].Y, -9'000'000'000'000'000'000);
  w->Destroy();
}

// A burst far beyond the call pool's workers: calls queue, none is lost.
IN_APP_TEST(PageMessages, BurstOfCallsAllAnswered) {
  auto w = OpenPage();
  constexpr int kCalls = 100000;
  onMain([&] {
    platform::PageMessage m;
    m.Origin = kAppOrigin;
    m.MainFrame = true;
    for (int i = 1; i <= kCalls; ++i) {
      m.Text = w->secret() + Call(i, "vesk:window.SetTitle", R"(["t"])");
      w->handleMessage(m);
    }
  });
  size_t replies = 0;
  for (int round = 0; round < 3000 && replies < kCalls; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string got = Received(w);
    replies = 0;
    for (size_t at = got.find(R"({"t":"reply")"); at != std::string::npos; at = got.find(R"({"t":"reply")", at + 1))
      ++replies;
  }
  EXPECT_EQ(replies, static_cast<size_t>(kCalls));
  std::string got = Received(w);
  EXPECT_NE(got.find(R"({"t":"reply","id":100000,"k":"pk","ok":true,"v":null})"), std::string::npos);
  w->Destroy();
}

// Methods that block keep their workers; later calls still run on others.
IN_APP_TEST(PageMessages, BlockedCallsDoNotHoldUpOthers) {
  BindPageService();
  auto w = OpenPage();
  for (int id = 100; id < 108; ++id) Post(w, Call(id, "test:page.Wait", "[]", true));
  Post(w, Call(200, "vesk:window.IsMaximized"));
  std::string got = WaitForReply(w, 200);
  EXPECT_NE(got.find(R"({"t":"reply","id":200,"k":"pk","ok":true,"v":false})"), std::string::npos);
  EXPECT_EQ(got.find(R"("v":"timed out")"), std::string::npos);
  for (int id = 100; id < 108; ++id) Post(w, R"({"t":"cancel","id":)" + std::to_string(id) + R"(,"k":"pk"})");
  // Every blocked call ends with its cancel and is answered.
  for (int id = 100; id < 108; ++id) {
    EXPECT_NE(WaitForReply(w, id).find(R"({"t":"reply","id":)" + std::to_string(id) + R"(,"k":"pk","ok":true,"v":"ended"})"),
              std::string::npos);
  }
  w->Destroy();
}

// Cancels that overtake their calls are remembered up to a bound: a storm
// of them cannot grow the window's tables without limit.
IN_APP_TEST(PageMessages, CancelStormIsBounded) {
  BindPageService();
  auto w = OpenPage();
  onMain([&] {
    platform::PageMessage m;
    m.Origin = kAppOrigin;
    m.MainFrame = true;
    for (int id = 1; id <= 5000; ++id) {
      m.Text = w->secret() + R"({"t":"cancel","id":)" + std::to_string(id) + R"(,"k":"pk"})";
      w->handleMessage(m);
    }
  });
  Post(w, Call(1, "test:page.Nap", "[5000]", true));
  EXPECT_EQ(WaitForReply(w, 1), R"({"t":"reply","id":1,"k":"pk","ok":true,"v":"ended"})");
  onMain([&] { Native(w.get())->evals.clear(); });
  Post(w, Call(4000, "test:page.Nap", "[50]", true));
  EXPECT_EQ(WaitForReply(w, 4000), R"({"t":"reply","id":4000,"k":"pk","ok":true,"v":"timed out"})");
  w->Destroy();
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

std::shared_ptr<Window> OpenWith(WindowOptions o) {
  o.Hidden = true;
  auto w = NewWindow(o);
  onMain([&] { w->navigationCommitted(kAppURL); });
  return w;
}

TEST(EncodeEvent, TextsAndFailures) {
  struct Unwritable {
    std::string MarshalJSON() const { return "{"; }
  };
  Result<message> m = encodeEvent("vesk:window-active", false);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->text(), R"({"t":"event","n":"vesk:window-active","p":false})");
  // The payload stands apart, to be shared by every window's copy.
  EXPECT_EQ(m->value, "false");
  m = encodeEvent("a\"b", std::vector<std::string>{"\u2028"});
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->text(), R"({"t":"event","n":"a\"b","p":["\u2028"]})");
  m = encodeEvent("vesk:title-bar", bridge::TitleBar{30, 0, 138, 30, 0, 138.5});
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->value, R"({"height":30,"left":0,"right":138,"bottom":30,"controlsLeft":0,"controlsRight":138.5})");
  m = encodeEvent("x", Unwritable{});
  ASSERT_FALSE(m.has_value());
  EXPECT_TRUE(m.error().Message().starts_with(R"(vesk: cannot encode event "x": json: )")) << m.error().Message();
  // A number without a JSON form is not sent as null.
  m = encodeEvent("vesk:fit-content", bridge::FitContent{0, std::nan(""), 0, 0});
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().Message(), R"(vesk: cannot encode event "vesk:fit-content": json: unsupported value: NaN)");
}

IN_APP_TEST(PageMessages, PageScriptsInOrder) {
  struct Case {
    const char* name;
    std::string preload;
    bool all_frames;
    size_t count;
  };
  const Case kCases[] = {
      {"no preload", "", false, 2},
      {"preload in the main frame", "window.p=1", false, 3},
      {"preload in all frames", "window.p=2", true, 3},
  };
  for (const auto& c : kCases) {
    WindowOptions o;
    o.Page.PreloadScript = c.preload;
    o.Page.PreloadAllFrames = c.all_frames;
    auto w = OpenWith(o);
    std::vector<platform::UserScript> s =
        onMainValue<std::vector<platform::UserScript>>([&] { return Native(w.get())->options().UserScripts; });
    ASSERT_EQ(s.size(), c.count) << c.name;
    EXPECT_TRUE(s[0].Source.starts_with("(function(__VESK_CONFIG__){\n")) << c.name;
    EXPECT_NE(s[0].Source.find(R"("secret":")" + w->secret() + "\""), std::string::npos) << c.name;
    EXPECT_NE(s[0].Source.find(R"("windowId":)" + std::to_string(w->ID()) + ","), std::string::npos) << c.name;
    EXPECT_TRUE(s[1].Source.starts_with(
        R"(window.__vesk&&window.__vesk.receive({"t":"event","n":"vesk:preferences","p":{"accent":)"))
        << c.name;
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_FALSE(s[i].AllFrames) << c.name;
      EXPECT_FALSE(s[i].AtDocumentEnd) << c.name;
    }
    if (c.count == 3) {
      EXPECT_EQ(s[2].Source, c.preload) << c.name;
      EXPECT_EQ(s[2].AllFrames, c.all_frames) << c.name;
    }
    w->Destroy();
  }
}

// What a page hears when it reports ready: events held before it in order,
// then the title bar (own-caption windows only), the locale, and the active
// state only when it is not the assumed "active".
IN_APP_TEST(PageMessages, DomReadyDeliversHeldThenCurrentState) {
  const std::string locale = App.Locale();
  const std::string locale_event = R"({"t":"event","n":"vesk:locale","p":{"locale":")" + locale + R"(","dir":"ltr"}})";
  struct Case {
    const char* name;
    bool hidden_title_bar;
    bool active;
    std::string want;
  };
  const Case kCases[] = {
      {"plain active window", false, true, locale_event},
      // The change itself was held for the document, then dom-ready says it
      // again; the page ignores a state it already has.
      {"inactive window", false, false,
       R"({"t":"event","n":"vesk:window-active","p":false},)" + locale_event +
           R"(,{"t":"event","n":"vesk:window-active","p":false})"},
      {"own caption", true, true,
       R"({"t":"event","n":"vesk:title-bar","p":{"height":16,"left":0,"right":69,"bottom":16,"controlsLeft":4,"controlsRight":69}},)" +
           locale_event},
  };
  for (const auto& c : kCases) {
    WindowOptions o;
    if (c.hidden_title_bar) o.TitleBarStyle = "hidden";
    auto w = OpenWith(o);
    onMain([&] {
      Native(w.get())->title_bar = {32, 0, 138, 32, 8, 138};
      Native(w.get())->SetZoom(2);
      if (!c.active) w->setActive(false);
      Native(w.get())->evals.clear();
    });
    // Nothing reaches a document that is not ready yet.
    EXPECT_EQ(Settle(w), "") << c.name;
    Post(w, R"({"t":"dom-ready"})");
    std::string got = Settle(w);
    EXPECT_EQ(got, c.want) << c.name;
    // All of it in one script.
    EXPECT_EQ(Evals(w).size(), 1u) << c.name;
    w->Destroy();
  }

  // Held events come first, in order; past 1024 the oldest go.
  auto w = OpenWith({});
  onMain([&] {
    for (int i = 0; i < 1030; ++i) w->queueEvent(R"({"t":"event","n":"n","p":)", std::to_string(i), "}");
  });
  Post(w, R"({"t":"dom-ready"})");
  std::string got = Settle(w);
  EXPECT_TRUE(got.starts_with(R"({"t":"event","n":"n","p":6},{"t":"event","n":"n","p":7},)")) << got.substr(0, 80);
  EXPECT_TRUE(got.ends_with(R"({"t":"event","n":"n","p":1029},)" + locale_event)) << got.substr(got.size() - 120);
  w->Destroy();
}

// A fit-content window between 200 and 600 wide and at most 900 high, its
// document ready and what it was sent at dom-ready taken.
std::shared_ptr<Window> OpenFitContent() {
  WindowOptions o;
  o.FitContent = true;
  o.MinWidth = 200;
  o.MaxWidth = 600;
  o.MaxHeight = 900;
  auto f = OpenWith(o);
  Post(f, R"({"t":"dom-ready"})");
  Settle(f);
  return f;
}

IN_APP_TEST(PageMessages, ZoomPreferencesAndLocale) {
  // A zoom change in a window without its own caption or fit sends nothing.
  auto w = OpenWith({});
  Post(w, R"({"t":"dom-ready"})");
  Settle(w);
  onMain([&] {
    Native(w.get())->evals.clear();
    Native(w.get())->SetZoom(1.5);
    w->zoomChanged();
  });
  EXPECT_EQ(Settle(w), "");

  // A window whose preferences script is the current one hears nothing.
  onMain([&] {
    Native(w.get())->user_scripts = Native(w.get())->options().UserScripts;
    sendPreferences();
  });
  EXPECT_EQ(Settle(w), "");

  // The preferences script is swapped, once, and the page told.
  onMain([&] {
    Native(w.get())->user_scripts = Native(w.get())->options().UserScripts;
    w->sendPreferences(R"({"textScale":2})", "new script");
    w->sendPreferences(R"({"textScale":2})", "new script");
  });
  EXPECT_EQ(Settle(w), R"({"t":"event","n":"vesk:preferences","p":{"textScale":2}})");
  std::vector<platform::UserScript> s =
      onMainValue<std::vector<platform::UserScript>>([&] { return Native(w.get())->user_scripts; });
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].Source, "new script");
  EXPECT_TRUE(s[0].Source.starts_with("(function(__VESK_CONFIG__){\n"));

  // A new locale: later documents get it in their configuration, this one
  // as an event.
  onMain([&] {
    Native(w.get())->evals.clear();
    pagesLocaleChanged("fr-CA");
  });
  EXPECT_EQ(Settle(w), R"({"t":"event","n":"vesk:locale","p":{"locale":"fr-CA","dir":"ltr"}})");
  s = onMainValue<std::vector<platform::UserScript>>([&] { return Native(w.get())->user_scripts; });
  ASSERT_EQ(s.size(), 2u);
  // The rebuild takes the application's locale, which the test left alone.
  EXPECT_NE(s[0].Source.find(R"("locale":")" + App.Locale() + "\""), std::string::npos);
  w->Destroy();

  // A fit-content window hears its new limits in page pixels.
  auto f = OpenFitContent();
  onMain([&] {
    Native(f.get())->evals.clear();
    Native(f.get())->SetZoom(2);
    f->zoomChanged();
  });
  EXPECT_EQ(Settle(f),
            R"({"t":"event","n":"vesk:fit-content","p":{"minWidth":100,"minHeight":0,"maxWidth":300,"maxHeight":450}})");
  s = onMainValue<std::vector<platform::UserScript>>([&] { return Native(f.get())->user_scripts; });
  ASSERT_FALSE(s.empty());
  EXPECT_NE(s[0].Source.find(R"("fit":{"minWidth":100,"minHeight":0,"maxWidth":300,"maxHeight":450})"),
            std::string::npos);
  f->Destroy();
}

// The zoom menu roles change the zoom themselves, which the native window does
// not report back: the page still has to hear its new fit limits.
IN_APP_TEST(PageMessages, ZoomRolesSendTheNewFitLimits) {
  auto f = OpenFitContent();
  struct Case {
    const char* role;
    double from;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"zoomIn", 1.75, R"({"t":"event","n":"vesk:fit-content","p":{"minWidth":100,"minHeight":0,"maxWidth":300,"maxHeight":450}})"},
      {"zoomOut", 0.6, R"({"t":"event","n":"vesk:fit-content","p":{"minWidth":400,"minHeight":0,"maxWidth":1200,"maxHeight":1800}})"},
      {"resetZoom", 2, R"({"t":"event","n":"vesk:fit-content","p":{"minWidth":200,"minHeight":0,"maxWidth":600,"maxHeight":900}})"},
  };
  for (const auto& c : kCases) {
    onMain([&] {
      Native(f.get())->SetZoom(c.from);
      Native(f.get())->evals.clear();
      performRole(c.role, f.get());
    });
    EXPECT_EQ(Settle(f), c.want) << c.role;
  }
  f->Destroy();
}

IN_APP_TEST(PageMessages, TrustedDocumentHearsOfDroppedFiles) {
  auto w = OpenWith({});
  Post(w, R"({"t":"dom-ready"})");
  Settle(w);
  onMain([&] {
    Native(w.get())->evals.clear();
    Native(w.get())->dropped_files = {"/tmp/a \"b\".mkv"};
  });
  Post(w, R"({"t":"drop","x":3.9,"y":-1.5})");
  EXPECT_EQ(Settle(w), R"({"t":"event","n":"vesk:file-drop","p":{"paths":["/tmp/a \"b\".mkv"],"x":3,"y":-1}})");
  w->Destroy();
}

// A listener that closes its window, which nothing else holds, while the
// page's message is being handled: the handling goes on with a window that
// must still be there.
IN_APP_TEST(PageMessages, ListenersMayCloseTheWindow) {
  const std::string kMessages[] = {R"({"t":"dom-ready"})", R"({"t":"drop","x":1,"y":1})"};
  for (const std::string& body : kMessages) {
    auto w = OpenWith({});
    std::weak_ptr<Window> weak = w;
    auto close = [weak] {
      if (auto s = weak.lock()) s->Destroy();
    };
    w->onDOMReady.add(close);
    w->OnFileDrop([close](const FileDropEvent&) { close(); });
    // Readiness comes after the document's listeners, which closed the window.
    int ready = 0;
    w->onReadyToShow.add([&] { ready++; });
    onMain([&] { Native(w.get())->dropped_files = {"/a.mkv"}; });
    platform::PageMessage m;
    m.Text = w->secret() + body;
    m.Origin = kAppOrigin;
    m.MainFrame = true;
    Window* raw = w.get();
    w.reset();
    onMain([&] { raw->handleMessage(m); });
    EXPECT_TRUE(weak.expired()) << body;
    EXPECT_EQ(ready, 0) << body;
  }
}

// Events carry no page key: what was queued for a document and not yet
// delivered when the page went elsewhere must not reach the next document,
// which would read the dropped file paths as its own.
IN_APP_TEST(PageMessages, NextDocumentGetsNothingQueuedForTheLastOne) {
  struct Case {
    const char* name;
    bool ready;  // the document had sent dom-ready: the event waits for a flush, else for dom-ready
  };
  const Case kCases[] = {{"held for the document", false}, {"waiting for the flush", true}};
  for (const auto& c : kCases) {
    auto w = OpenWith({});
    if (c.ready) Post(w, R"({"t":"dom-ready"})");
    Settle(w);
    onMain([&] {
      Native(w.get())->evals.clear();
      Native(w.get())->dropped_files = {"/home/me/private.mkv"};
    });
    // The drop and the next commit before the queue reaches the page.
    onMain([&] {
      platform::PageMessage m;
      m.Text = w->secret() + R"({"t":"drop","x":1,"y":1})";
      m.Origin = kAppOrigin;
      m.MainFrame = true;
      w->handleMessage(m);
      w->navigationCommitted("https://elsewhere.test/");
    });
    Post(w, R"({"t":"dom-ready"})", {"https://elsewhere.test", true});
    std::string got = Settle(w);
    EXPECT_EQ(got.find("private.mkv"), std::string::npos) << c.name << ": " << got;
    EXPECT_NE(got.find(R"("n":"vesk:locale")"), std::string::npos) << c.name << ": " << got;
    w->Destroy();
  }
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Frontend, DevelopmentAddressResolutionAndOrigin) {
  struct Case {
    const char* env;      // VESK_ENV
    const char* dev_url;  // VESK_DEV_URL
    std::string want_dev;
    std::string relative;  // resolveURL("ui/index.html")
    bool dev_origin;       // isDevOrigin("HTTP://LOCALHOST:5173")
  };
  const Case kCases[] = {
      {nullptr, "http://localhost:5173/app/", "http://localhost:5173/app/", "http://localhost:5173/app/ui/index.html",
       true},
      {"development", "http://localhost:5173", "http://localhost:5173", "http://localhost:5173/ui/index.html", true},
      // A production run ignores the development address.
      {"production", "http://localhost:5173/", "", "vesk://localhost/ui/index.html", false},
      {nullptr, nullptr, "", "vesk://localhost/ui/index.html", false},
      {nullptr, "", "", "vesk://localhost/ui/index.html", false},
      {nullptr, "http://other.test:5173/", "http://other.test:5173/", "http://other.test:5173/ui/index.html", false},
  };
  for (const auto& c : kCases) {
    ScopedEnv env("VESK_ENV", c.env);
    ScopedEnv dev("VESK_DEV_URL", c.dev_url);
    EXPECT_EQ(devURL(), c.want_dev) << c.dev_url;
    Result<std::string> r = resolveURL("ui/index.html");
    ASSERT_TRUE(r.has_value()) << c.dev_url;
    EXPECT_EQ(*r, c.relative) << c.dev_url;
    // An address with a scheme is returned as it is.
    EXPECT_EQ(resolveURL("https://site.test/a?b#c").value_or(""), "https://site.test/a?b#c");
    EXPECT_EQ(isDevOrigin("HTTP://LOCALHOST:5173"), c.dev_origin) << c.dev_url;
    EXPECT_FALSE(isDevOrigin("http://localhost")) << c.dev_url;
  }
  EXPECT_FALSE(resolveURL("%zz").has_value());
}

}  // namespace
}  // namespace vesk
