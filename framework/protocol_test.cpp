/*
 * Sends platform scheme requests to hidden windows and checks the answers through responders that
 * log what they receive. The usual path is to register a scoped handler, open a page, issue the
 * request through onMain and wait on the test thread for the closing event before comparing
 * status, headers and body. Handlers run off the UI thread, so state they share with a test is
 * atomic or guarded by a mutex the test must release while it waits for an answer. Later tests
 * serve a temporary frontend folder, named by an environment variable, or follow downloads through
 * window hooks. Test bodies must stay off the UI thread, because answers are delivered there.
 */
#include "framework/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "framework/base/testing/temp_dir.h"
#include "framework/in_app_test.h"
#include "framework/internal/platform/headless/headless.h"
#include "framework/internal/schemestream/pipe.h"
#include "framework/main_loop.h"
#include "framework/window.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using platform::headless::HeadlessWindow;

constexpr size_t KiB = 1024;

// Bounded wait for |done|, polled.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  // The deadline uses the steady clock, so a change of wall-clock time neither cuts the wait short
  // nor stretches it.
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  // One last check after the deadline: a condition that came true during the final sleep still
  // counts, and a limit of zero still tests it once.
  return done();
}

// Records what a request's answer went through, in order. Every call must
// come on the UI thread.
class RecordingResponder : public platform::SchemeResponder {
 public:
  // Stores the status and headers as well as the event, so tests can compare the order of calls
  // and the content separately. A status_ of 0 means no answer has begun, which PipeResponder
  // relies on to spot a body that comes too early.
  void Respond(int status, const platform::HeaderMap& header) override {
    std::lock_guard lock(mu_);
    checkThread();
    events_.push_back("respond " + std::to_string(status));
    status_ = status;
    header_ = header;
  }
  // Logs the size of each call instead of its bytes. That makes chunk boundaries visible in
  // events(), while body_ collects the joined content.
  void Write(std::string_view bytes) override {
    std::lock_guard lock(mu_);
    checkThread();
    events_.push_back("write " + std::to_string(bytes.size()));
    body_.append(bytes);
  }
  void Finish() override {
    std::lock_guard lock(mu_);
    checkThread();
    events_.push_back("finish");
  }
  void Fail(const Error& e) override {
    std::lock_guard lock(mu_);
    events_.push_back("fail " + e.Message());
  }

  // The answer is over once the last logged event is "finish" or starts with "fail". An empty log
  // counts as unfinished, and after the default five seconds the result is false instead of a
  // hang.
  bool WaitFinished() {
    return WaitUntil([this] {
      std::lock_guard lock(mu_);
      return !events_.empty() && (events_.back() == "finish" || events_.back().starts_with("fail"));
    });
  }
  // Returns a copy taken under the lock, so the caller can compare it while the UI thread may
  // still be adding events.
  std::vector<std::string> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  size_t writes() {
    std::lock_guard lock(mu_);
    return std::count_if(events_.begin(), events_.end(), [](const std::string& e) { return e.starts_with("write"); });
  }
  int status() {
    std::lock_guard lock(mu_);
    return status_;
  }
  // Gives the first value of a header. A missing header, one with no values and one with an empty
  // value all come back as "", so a test for absence has to use hasHeader.
  std::string header(const std::string& name) {
    std::lock_guard lock(mu_);
    auto it = header_.find(name);
    return it == header_.end() || it->second.empty() ? "" : it->second.front();
  }
  bool hasHeader(const std::string& name) {
    std::lock_guard lock(mu_);
    return header_.contains(name);
  }
  // Virtual because PipeResponder receives its bytes on another thread and has to wait for them
  // before it can return a body.
  virtual std::string body() {
    std::lock_guard lock(mu_);
    return body_;
  }
  bool offThread() const { return off_thread_.load(); }

 protected:
  // Only raises a flag, which Send checks once the answer is complete. The flag is atomic because
  // offThread reads it without taking mu_.
  void checkThread() {
    if (!isMainThread()) off_thread_ = true;
  }
  std::mutex mu_;
  std::vector<std::string> events_;
  int status_ = 0;
  platform::HeaderMap header_;
  std::string body_;
  std::atomic<bool> off_thread_{false};
};

// A responder that takes the body through the engine's bounded pipe, read by
// a thread of its own as the engine would.
class PipeResponder final : public RecordingResponder, public platform::SchemeBodyWriter {
 public:
  // The thread starts in the constructor body, when all members, including those declared after
  // reader_, are already initialised. The limit is how many bytes the pipe is created with room
  // for; tests pass 16 KiB to make it smaller than one chunk.
  explicit PipeResponder(int64_t limit = 64 * KiB) : pipe_(schemestream::Pipe::NewPipe(limit)) {
    reader_ = std::thread([this] {
      std::vector<uint8_t> buf(16 * KiB);
      while (true) {
        // Read runs without mu_, since it can block until data arrives and the other methods need
        // the lock meanwhile. The r.n bytes are appended before r.err is looked at, so data that
        // arrives together with the end is kept.
        schemestream::ReadResult r = pipe_->Read(buf, 0);
        std::lock_guard lock(mu_);
        read_.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(r.n));
        if (r.err) {
          done_reading_ = true;
          break;
        }
      }
    });
  }
  // Release has to come before join: it ends a Read that is still waiting, for example when the
  // request never reached Finish. The base class, and with it mu_, is destroyed only after this
  // body, so the reader can still take the lock on its way out.
  ~PipeResponder() override {
    pipe_->Release();
    reader_.join();
  }
  // Logs the end first and then closes the pipe, which lets the reader drain what is left and
  // stop. WaitFinished can therefore return before the last bytes are read, and body() has to wait
  // for them.
  void Finish() override {
    RecordingResponder::Finish();
    pipe_->Close();
  }
  // Logs nothing in the normal case, so a correct piped answer shows just "respond" and "finish".
  // A body that arrives before Respond adds an extra event, which makes the exact comparison of
  // the event list fail.
  Status WriteBody(std::span<const uint8_t> bytes) override {
    {
      std::lock_guard lock(mu_);
      if (status_ == 0) events_.push_back("body before respond");
    }
    // The lock is dropped before this call. Write can block until the reader makes room, and the
    // reader needs mu_ to store what it read, so holding the lock here would stop both.
    return pipe_->Write(bytes);
  }
  // Waits for the end of the stream or for the number of bytes set by expect(), whichever comes
  // first. Without a call to expect() the target is 0 and the method returns at once with what has
  // been read so far.
  std::string body() override {
    WaitUntil([this] {
      std::lock_guard lock(mu_);
      return done_reading_ || read_.size() >= expected_;
    });
    std::lock_guard lock(mu_);
    return read_;
  }
  void expect(size_t n) { expected_ = n; }
  // Plays a reader that goes away early: writes to the pipe then fail instead of waiting for room.
  void release() { pipe_->Release(); }

 private:
  std::shared_ptr<schemestream::Pipe> pipe_;
  std::thread reader_;
  std::string read_;
  size_t expected_ = 0;
  bool done_reading_ = false;
};

// Makes a hidden window and reports a committed navigation to it, so that the window has a page
// address without loading anything. The address matters to tests that depend on the page's origin,
// which is why MessageEndpoint passes its own.
std::shared_ptr<Window> OpenPage(const char* url = "vesk://localhost/index.html") {
  WindowOptions o;
  o.Hidden = true;
  auto w = NewWindow(o);
  onMain([&] { w->navigationCommitted(url); });
  return w;
}

// A body of nullopt means the request carries none, which differs from an empty string.
// HandlerSeesAStandardRequest uses this to have the declared Content-Length taken instead of a
// measured one.
platform::SchemeRequest Request(std::string method, std::string url, platform::HeaderMap header = {},
                                std::optional<std::string> body = std::nullopt) {
  platform::SchemeRequest r;
  r.Method = std::move(method);
  r.URL = std::move(url);
  r.Header = std::move(header);
  r.Body = std::move(body);
  return r;
}

// Sends |req| as the engine does, on the UI thread, and waits for the answer.
std::shared_ptr<RecordingResponder> Send(const std::shared_ptr<Window>& w, platform::SchemeRequest req,
                                         std::shared_ptr<RecordingResponder> rec = nullptr) {
  // A caller passes its own responder when it needs a pipe, or when the handler must reach the
  // same object while the request is running.
  if (!rec) rec = std::make_shared<RecordingResponder>();
  req.Responder = rec;
  // Just the start of the request runs on the UI thread. The wait below happens on the calling
  // thread, because waiting on the UI thread would block the thread that has to deliver the
  // answer.
  onMain([&] { schemeRequest(w, req); });
  EXPECT_TRUE(rec->WaitFinished()) << req.URL;
  EXPECT_FALSE(rec->offThread()) << req.URL;
  return rec;
}

// A scheme handler for one test, removed again at the end.
struct ScopedScheme {
  std::string name;
  // Registers under the name as given, and the destructor removes it under the same name.
  // Variables that a handler captures by reference are declared before the ScopedScheme in these
  // tests, so they are destroyed after the handler has been removed.
  ScopedScheme(std::string n, Handler h) : name(std::move(n)) { Protocol().setHandler(name, std::move(h)); }
  ~ScopedScheme() { Protocol().removeHandler(name); }
};

// Copies the scripts that the headless window recorded. The copy is made on the UI thread, so it
// cannot race with a reply that is being delivered there.
std::vector<std::string> Evals(const std::shared_ptr<Window>& w) {
  return onMainValue<std::vector<std::string>>(
      [&] { return dynamic_cast<HeadlessWindow*>(w->native())->evals; });
}

// Builds the JSON of one call that differs from others only by its id, so each reply can be
// matched to the message that caused it.
std::string Call(int64_t id) {
  return R"({"t":"call","id":)" + std::to_string(id) + R"(,"k":"pk","m":"vesk:window.IsMaximized","a":[]})";
}

// Joins all recorded scripts and counts the reply markers in the joined text, so it does not
// matter whether replies arrive in one script or several. It returns the whole text for the caller
// to pick the ids from, also when fewer replies than wanted came in time.
std::string Replies(const std::shared_ptr<Window>& w, size_t want) {
  auto joined = [&] {
    std::string out;
    for (const auto& e : Evals(w)) out += e;
    return out;
  };
  WaitUntil([&] {
    std::string all = joined();
    size_t n = 0;
    for (size_t at = all.find("\"t\":\"reply\""); at != std::string::npos; at = all.find("\"t\":\"reply\"", at + 1)) ++n;
    return n >= want;
  }, want == 0 ? 100ms : 5s);
  return joined();
}

TEST(ByteRange, Table) {
  using R = internal::byteRange;
  // Each wanted range is a start and a length, not a start and an end: "bytes=90-" of 100 bytes
  // gives {90, 10}. An empty list with bad set means the ranges cannot be met and leads to a 416;
  // an empty list with bad unset means the header is ignored and the whole file is sent.
  struct Case {
    const char* value;
    int64_t size;
    std::vector<R> want;
    bool bad;
  };
  std::string many = "bytes=0-0";
  // Adds single bytes at 2, 4, 6 and so on after the first 0-0. The gap of one byte keeps
  // neighbours from touching, so nothing is merged and the list holds exactly kMaxRanges ranges,
  // the largest number still accepted.
  for (size_t i = 1; i < internal::kMaxRanges; ++i) many += fmt::format(",{}-{}", i * 2, i * 2);
  // One range more than allowed. Byte 999 exists in the 1000 byte file used for this case, so the
  // list is dropped for its length and not because a range is unmet.
  const std::string too_many = many + ",999-999";
  const Case kCases[] = {
      {"bytes=0-9", 100, {R{0, 10}}, false},
      {"bytes=90-", 100, {R{90, 10}}, false},
      {"bytes=90-1000", 100, {R{90, 10}}, false},
      {"bytes=-10", 100, {R{90, 10}}, false},
      {"bytes=-1000", 100, {R{0, 100}}, false},
      {"bytes=100-", 100, {}, true},
      {"bytes=-0", 100, {}, true},
      {"bytes=0-", 0, {}, true},
      {"bytes=5-2", 100, {}, false},
      {"items=0-1", 100, {}, false},
      {"bytes=x-1", 100, {}, false},
      {"bytes=-", 100, {}, true},
      {"bytes=99999999999999999999-", 100, {}, false},
      {"bytes=0-99999999999999999999", 100, {}, false},
      // Several ranges keep the order asked when they are apart.
      {"bytes=0-1,5-6", 100, {R{0, 2}, R{5, 2}}, false},
      {"bytes=50-59, 0-9", 100, {R{50, 10}, R{0, 10}}, false},
      {"bytes=0-1,,5-6,", 100, {R{0, 2}, R{5, 2}}, false},
      {"bytes=-5,0-4", 100, {R{95, 5}, R{0, 5}}, false},
      // Overlapping or touching ones are merged, in file order.
      {"bytes=50-59,0-9,5-14", 100, {R{0, 15}, R{50, 10}}, false},
      {"bytes=0-9,10-19", 100, {R{0, 20}}, false},
      {"bytes=0-,-10", 100, {R{0, 100}}, false},
      {"bytes=0-9,0-9,0-9", 100, {R{0, 10}}, false},
      // Unmet ranges are dropped; only a list of nothing but those is refused.
      {"bytes=0-1,200-300", 100, {R{0, 2}}, false},
      {"bytes=200-300,-0", 100, {}, true},
      // One range that does not read drops the whole header.
      {"bytes=0-1,x-2", 100, {}, false},
      {"bytes=0-1,200-300,5-2", 100, {}, false},
      {many.c_str(), 1000, {}, false},
      {too_many.c_str(), 1000, {}, false},
  };
  for (const auto& c : kCases) {
    bool bad = false;
    auto got = internal::parseRanges(c.value, c.size, bad);
    // The row for the full list leaves its wanted ranges empty, so its result is compared by
    // count. The row that is one longer takes the other branch and must really come back empty.
    if (std::string_view(c.value) == many) {
      EXPECT_EQ(got.size(), internal::kMaxRanges);
    } else {
      EXPECT_EQ(got, c.want) << c.value;
    }
    EXPECT_EQ(bad, c.bad) << c.value;
  }
}

IN_APP_TEST(Protocol, MessageEndpoint) {
  std::atomic<int> served{0};
  ScopedScheme scheme("ipct", [&](ResponseWriter& rw, const ServerRequest&) {
    // Counts the requests that got past the message endpoint. A message that was taken leaves this
    // at 0, also when it was dropped because of its origin.
    ++served;
    rw.Write("served");
  });
  struct Case {
    const char* name;
    std::string method, url;
    std::optional<std::string> body;  // "$" stands for the window's secret
    std::string origin;
    bool handled;       // answered 204 without the handler
    std::string want;   // the reply ids the page gets, in order
  };
  // Two messages in one body are separated by a line break, and each carries the secret in front
  // of its JSON. The secret is checked per message, so one piece can be dropped while its
  // neighbour is answered.
  const std::string two = "$" + Call(1) + "\n$" + Call(2);
  const Case kCases[] = {
      {"two messages", "POST", "ipct://app/__vesk/ipc", two, "ipct://app", true, "1,2"},
      {"any scheme and host", "POST", "ipct://other/__vesk/ipc", "$" + Call(3), "ipct://app", true, "3"},
      {"origin in its web form", "POST", "ipct://app/__vesk/ipc", "$" + Call(4), "http://app.ipct.localhost", true, "4"},
      {"piece without the secret is dropped", "POST", "ipct://app/__vesk/ipc", "$" + Call(5) + "\n" + Call(6),
       "ipct://app", true, "5"},
      {"another site's page", "POST", "ipct://app/__vesk/ipc", "$" + Call(7), "https://evil.test", true, ""},
      {"no origin", "POST", "ipct://app/__vesk/ipc", "$" + Call(8), "", true, ""},
      {"wrong secret", "POST", "ipct://app/__vesk/ipc", "AAAA" + Call(9), "ipct://app", false, ""},
      {"GET", "GET", "ipct://app/__vesk/ipc", std::nullopt, "ipct://app", false, ""},
      {"other path", "POST", "ipct://app/__vesk/ipc/x", "$" + Call(10), "ipct://app", false, ""},
      {"method in other case", "post", "ipct://app/__vesk/ipc", "$" + Call(11), "ipct://app", false, ""},
  };
  for (const auto& c : kCases) {
    // Every case gets a fresh window, so its secret and its recorded replies cannot come from an
    // earlier case.
    auto w = OpenPage("ipct://app/index.html");
    served = 0;
    std::optional<std::string> body = c.body;
    if (body) {
      for (size_t at = body->find('$'); at != std::string::npos; at = body->find('$', at)) {
        body->replace(at, 1, w->secret());
        // Continues behind the inserted secret, so a "$" inside the secret itself would not be
        // replaced again.
        at += w->secret().size();
      }
    }
    platform::HeaderMap header;
    if (!c.origin.empty()) header["Origin"] = {c.origin};
    // A refused origin still gets the same 204 as a delivered message; the difference shows only
    // in the replies. A wrong secret, another method or another path goes to the scheme's handler
    // like any ordinary request.
    auto rec = Send(w, Request(c.method, c.url, header, body));
    if (c.handled) {
      EXPECT_EQ(rec->events(), (std::vector<std::string>{"respond 204", "finish"})) << c.name;
      EXPECT_EQ(served.load(), 0) << c.name;
    } else {
      EXPECT_EQ(rec->status(), 200) << c.name;
      EXPECT_EQ(rec->body(), "served") << c.name;
      EXPECT_EQ(served.load(), 1) << c.name;
    }
    // The number of replies to wait for comes from the commas in the wanted list: "1,2" has one
    // comma and gives 2. An empty list has to be told apart first, because it would otherwise
    // count as 1.
    std::string got = Replies(w, c.want.empty() ? 0 : std::count(c.want.begin(), c.want.end(), ',') + 1);
    // Calls run on the call pool, where a second worker joins a slow first one:
    // two calls may be answered in either order.
    std::vector<std::string> found;
    for (size_t at = got.find("\"t\":\"reply\",\"id\":"); at != std::string::npos;
         at = got.find("\"t\":\"reply\",\"id\":", at + 1)) {
      // Moves past the marker and takes the text up to the next comma, so a reply starting
      // "t":"reply","id":5, yields "5".
      size_t from = at + std::string_view("\"t\":\"reply\",\"id\":").size();
      found.push_back(got.substr(from, got.find(',', from) - from));
    }
    std::sort(found.begin(), found.end());
    std::string ids;
    for (const auto& id : found) ids += (ids.empty() ? "" : ",") + id;
    EXPECT_EQ(ids, c.want) << c.name << ": " << got;
    w->Destroy();
  }
}

IN_APP_TEST(Protocol, AnswersWithoutAHandler) {
  std::atomic<int> calls{0};
  // The handler leaves a header and a count behind, so a request that reached it by mistake would
  // show in both. The three malformed requests name this scheme and must be refused with 400
  // before the handler is called.
  ScopedScheme scheme("plain", [&](ResponseWriter& rw, const ServerRequest&) {
    ++calls;
    rw.Header().Set("X-Handler", "1");
    rw.Write("x");
  });
  struct Case {
    const char* name;
    std::string method, url;
    int status;
  };
  const Case kCases[] = {
      {"nobody serves the scheme", "GET", "nobody://h/a", 404},
      {"method is not a token", "GE T", "plain://h/a", 400},
      {"empty method", "", "plain://h/a", 400},
      {"url does not parse", "GET", "plain://h/%zz", 400},
  };
  auto w = OpenPage();
  for (const auto& c : kCases) {
    // The whole event list is compared, so these answers must consist of a status and an end,
    // without any write.
    auto rec = Send(w, Request(c.method, c.url));
    EXPECT_EQ(rec->events(), (std::vector<std::string>{"respond " + std::to_string(c.status), "finish"})) << c.name;
    EXPECT_EQ(rec->header("Content-Type"), "text/plain; charset=utf-8") << c.name;
    EXPECT_FALSE(rec->hasHeader("X-Handler")) << c.name;
  }
  EXPECT_EQ(calls.load(), 0);
  w->Destroy();
}

IN_APP_TEST(Protocol, HandlerSeesAStandardRequest) {
  std::mutex mu;
  ServerRequest seen;
  std::shared_ptr<Window> caller;
  // Registered with a capital letter on purpose. The checks below show that the name is stored in
  // lower case and that IsHandled ignores case, while isAppScheme expects the lower case form.
  ScopedScheme scheme("Files", [&](ResponseWriter& rw, const ServerRequest& r) {
    std::lock_guard lock(mu);
    seen = r;
    caller = CallerWindow(r);
    rw.Write("<!doctype html><html><body>hi</body></html>");
  });
  auto w = OpenPage();
  EXPECT_TRUE(Protocol().IsHandled("FILES"));
  EXPECT_TRUE(isAppScheme("files"));
  EXPECT_TRUE(isAppScheme("vesk"));
  EXPECT_FALSE(isAppScheme("VESK"));
  EXPECT_TRUE(w->isTrusted("files://docs/a"));
  std::vector<std::string> names = Protocol().schemes();
  EXPECT_NE(std::find(names.begin(), names.end(), "files"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "vesk"), names.end());

  // The URL tells the raw and the decoded form apart: request_uri keeps "%20" and the query, while
  // url.path holds "/a b". The header has two values, which must both arrive, in order and under a
  // name looked up in another case.
  auto rec = Send(w, Request("PUT", "FILES://docs/a%20b?x=1&y=2", {{"X-Thing", {"1", "2"}}}, std::string("body!")));
  EXPECT_EQ(rec->status(), 200);
  // No Content-Type set: sniffed from the first bytes.
  EXPECT_EQ(rec->header("Content-Type"), "text/html; charset=utf-8");
  std::unique_lock lock(mu);
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.request_uri, "/a%20b?x=1&y=2");
  EXPECT_EQ(seen.url.path, "/a b");
  EXPECT_EQ(seen.header.Values("x-thing"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(seen.body, "body!");
  // Taken from the body itself: "body!" has 5 bytes and no Content-Length header was sent.
  EXPECT_EQ(seen.content_length, 5);
  EXPECT_EQ(seen.remote_addr, "vesk:" + std::to_string(w->ID()));
  EXPECT_EQ(caller, w);

  // The handler locks mu as well, so the test has to let go before each Send. Otherwise the
  // handler would wait for the test and the test for the answer, until Send gives up.
  lock.unlock();
  // Without a body the declared length is taken; one that does not parse is 0.
  Send(w, Request("GET", "files://docs/", {{"Content-Length", {"12"}}}));
  lock.lock();
  EXPECT_EQ(seen.content_length, 12);
  lock.unlock();
  Send(w, Request("GET", "files://docs/", {{"Content-Length", {"twelve"}}}));
  lock.lock();
  EXPECT_EQ(seen.content_length, 0);
  lock.unlock();
  w->Destroy();
}

class NoContent : public Content {
 public:
  void AttachContent(const std::shared_ptr<surface::Conn>&) override {}
};

IN_APP_TEST(Protocol, EmbeddedViewsCallAsTheirHost) {
  std::mutex mu;
  std::shared_ptr<Window> caller, page;
  // An embedded view has a Window of its own. The request's page refers to that one, while
  // CallerWindow resolves to the window that hosts it. The page is held weakly in the request,
  // hence the lock() to get a usable pointer.
  ScopedScheme scheme("view", [&](ResponseWriter& rw, const ServerRequest& r) {
    std::lock_guard lock(mu);
    caller = CallerWindow(r);
    page = r.page.lock();
    rw.Write("ok");
  });
  WindowOptions o;
  o.Hidden = true;
  o.Content = std::make_shared<NoContent>();
  auto host = NewWindow(o);
  auto view = onMainValue<Result<WebView>>([&] { return host->newWebView({}); });
  // Has to stop the test here, since the next line reads the view out of the result.
  ASSERT_TRUE(view);
  std::shared_ptr<Window> w = view->window();
  Send(w, Request("GET", "view://h/"));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(caller, host);
    EXPECT_EQ(page, w);
    caller.reset();
    page.reset();
  }
  host->Destroy();
}

IN_APP_TEST(Protocol, CrossOriginAnswers) {
  std::atomic<int> calls{0};
  ScopedScheme scheme("cors", [&](ResponseWriter& rw, const ServerRequest&) {
    ++calls;
    rw.Write("data");
  });
  // The handler field says whether the request must reach the registered handler. A preflight is
  // answered with 204 in its place only if the origin is trusted and the requested method is a
  // valid token; everything else gets the handler's 200, with or without the extra headers.
  struct Case {
    const char* name;
    std::string method;
    platform::HeaderMap header;
    bool handler;
    int status;
    std::map<std::string, std::string> want;  // "" for a header that must be missing
  };
  const std::string trusted = "http://app.cors.localhost";
  const Case kCases[] = {
      {"trusted preflight",
       "OPTIONS",
       {{"Origin", {trusted}}, {"Access-Control-Request-Method", {"PUT"}}, {"Access-Control-Request-Headers", {"x-a"}}},
       false,
       204,
       {{"Access-Control-Allow-Origin", trusted},
        {"Access-Control-Allow-Methods", "PUT"},
        {"Access-Control-Allow-Headers", "x-a"},
        {"Access-Control-Max-Age", "600"},
        {"Access-Control-Expose-Headers", "*"},
        {"Vary", "Origin"}}},
      {"untrusted preflight reaches the handler",
       "OPTIONS",
       {{"Origin", {"https://evil.test"}}, {"Access-Control-Request-Method", {"PUT"}}},
       true,
       200,
       {{"Access-Control-Allow-Origin", ""}, {"Access-Control-Allow-Methods", ""}, {"Vary", ""}}},
      {"trusted plain request keeps the web form",
       "GET",
       {{"Origin", {trusted}}},
       true,
       200,
       {{"Access-Control-Allow-Origin", trusted}, {"Access-Control-Allow-Methods", ""}, {"Vary", "Origin"}}},
      {"application form origin", "GET", {{"Origin", {"cors://app"}}}, true, 200,
       {{"Access-Control-Allow-Origin", "cors://app"}}},
      {"null origin", "GET", {{"Origin", {"null"}}}, true, 200, {{"Access-Control-Allow-Origin", ""}}},
      {"garbage origin", "GET", {{"Origin", {"::::%%"}}}, true, 200, {{"Access-Control-Allow-Origin", ""}}},
      {"no origin", "GET", {}, true, 200, {{"Access-Control-Allow-Origin", ""}}},
      {"OPTIONS without a requested method", "OPTIONS", {{"Origin", {trusted}}}, true, 200,
       {{"Access-Control-Allow-Origin", trusted}, {"Access-Control-Max-Age", ""}}},
      {"requested method that is no token is not echoed",
       "OPTIONS",
       {{"Origin", {trusted}}, {"Access-Control-Request-Method", {"PUT\r\nSet-Cookie: a=b"}}},
       true,
       200,
       {{"Access-Control-Allow-Methods", ""}, {"Set-Cookie", ""}}},
      {"requested headers with a line break are not echoed",
       "OPTIONS",
       {{"Origin", {trusted}}, {"Access-Control-Request-Method", {"GET"}},
        {"Access-Control-Request-Headers", {"x-a\r\nSet-Cookie: a=b"}}},
       false,
       204,
       {{"Access-Control-Allow-Methods", "GET"}, {"Access-Control-Allow-Headers", ""}}},
      {"origin with a line break", "GET", {{"Origin", {trusted + "\r\nX: y"}}}, true, 200,
       {{"Access-Control-Allow-Origin", ""}}},
  };
  auto w = OpenPage();
  for (const auto& c : kCases) {
    // Send returns after the answer has finished, so the handler's count for this request is
    // complete when it is read and can be reset for the next one.
    calls = 0;
    auto rec = Send(w, Request(c.method, "cors://app/data", c.header));
    EXPECT_EQ(calls.load(), c.handler ? 1 : 0) << c.name;
    EXPECT_EQ(rec->status(), c.status) << c.name;
    for (const auto& [name, value] : c.want) {
      // An empty value in the table asks for the header to be absent. header() would return "" for
      // a header that is present but empty too, so hasHeader decides.
      if (value.empty()) {
        EXPECT_FALSE(rec->hasHeader(name)) << c.name << ": " << name << "=" << rec->header(name);
      } else {
        EXPECT_EQ(rec->header(name), value) << c.name << ": " << name;
      }
    }
  }
  w->Destroy();
}

IN_APP_TEST(Protocol, BodiesPassOnInChunks) {
  // The handler checks, before it returns, that the first two chunks already
  // reached the responder.
  std::shared_ptr<RecordingResponder> current;
  std::mutex mu;
  std::atomic<size_t> seen_during{0};
  ScopedScheme scheme("big", [&](ResponseWriter& rw, const ServerRequest& r) {
    size_t n = 600 * KiB;
    if (r.url.path == "/small") n = 100 * KiB;
    std::string body(n, 'a');
    // A repeating alphabet makes lost or swapped chunks visible. A chunk of 262144 bytes is 12
    // letters longer than a multiple of 26, so the second chunk starts with "m" and not with "a".
    for (size_t i = 0; i < n; ++i) body[i] = static_cast<char>('a' + i % 26);
    rw.Header().Set("Content-Type", "application/octet-stream");
    EXPECT_FALSE(rw.Write(body).err);
    std::shared_ptr<RecordingResponder> rec;
    {
      // The lock covers only the copy of the pointer. The wait further down can take seconds and
      // must not keep the test from setting the next responder.
      std::lock_guard lock(mu);
      rec = current;
    }
    // With a pipe, body() would wait for the full length while the writer may still hold the tail,
    // which goes out when the handler returns. Asking for it from inside the handler would sit out
    // the whole time limit.
    if (dynamic_cast<PipeResponder*>(rec.get())) return;
    // Waits for the two full chunks, which have to arrive while the handler is still running. The
    // small body is below one chunk, so there is nothing to wait for and the value read next must
    // be 0.
    if (n > kSchemeChunk) WaitUntil([&] { return rec->body().size() >= 2 * kSchemeChunk; });
    seen_during = rec->body().size();
  });
  auto expected = [](size_t n) {
    std::string s(n, 'a');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
  };
  auto w = OpenPage();
  {
    auto rec = std::make_shared<RecordingResponder>();
    {
      std::lock_guard lock(mu);
      current = rec;
    }
    Send(w, Request("GET", "big://h/large"), rec);
    // 600 KiB are 614400 bytes: two chunks of 262144 leave 90112 for the last write.
    EXPECT_EQ(rec->events(), (std::vector<std::string>{"respond 200", "write 262144", "write 262144", "write 90112",
                                                       "finish"}));
    // Exactly two chunks, not more: the remaining 90112 bytes are held back until the handler has
    // returned.
    EXPECT_EQ(seen_during.load(), 2 * kSchemeChunk);
    EXPECT_TRUE(rec->body() == expected(600 * KiB));
  }
  {
    auto rec = std::make_shared<RecordingResponder>();
    {
      std::lock_guard lock(mu);
      current = rec;
    }
    Send(w, Request("GET", "big://h/small"), rec);
    // 100 KiB fit into one chunk, so they come as a single write after the handler has returned.
    EXPECT_EQ(rec->events(), (std::vector<std::string>{"respond 200", "write 102400", "finish"}));
    EXPECT_EQ(seen_during.load(), 0u);
  }
  // Through the engine's pipe the bytes come from the handler's thread, after
  // Respond; the pipe is smaller than a chunk, so writes wait for the reader.
  for (const char* path : {"/large", "/small"}) {
    auto rec = std::make_shared<PipeResponder>(16 * KiB);
    size_t n = std::string_view(path) == "/large" ? 600 * KiB : 100 * KiB;
    // Must be set before the request goes out, so that body() knows how much to wait for once the
    // answer has finished.
    rec->expect(n);
    {
      std::lock_guard lock(mu);
      current = rec;
    }
    Send(w, Request("GET", std::string("big://h") + path), rec);
    // The list has no write events because the bytes went through WriteBody. It would also contain
    // "body before respond" if the first bytes had overtaken the status.
    EXPECT_EQ(rec->events(), (std::vector<std::string>{"respond 200", "finish"})) << path;
    EXPECT_TRUE(rec->body() == expected(n)) << path << ": " << rec->body().size();
  }
  w->Destroy();
}

IN_APP_TEST(Protocol, AtMostFourChunksWaitForTheUIThread) {
  std::atomic<int> written{0};
  ScopedScheme scheme("slow", [&](ResponseWriter& rw, const ServerRequest&) {
    std::string chunk(kSchemeChunk, 'z');
    for (int i = 0; i < 7; ++i) {
      // The count goes up only after Write has returned, so a write that is blocked is not
      // included in it.
      if (rw.Write(chunk).err) return;
      ++written;
    }
  });
  auto w = OpenPage();
  auto rec = std::make_shared<RecordingResponder>();
  platform::SchemeRequest req = Request("GET", "slow://h/");
  req.Responder = rec;
  // The UI thread is held up while the handler writes.
  std::mutex mu;
  std::condition_variable cv;
  bool held = false, release = false;
  // Both steps happen in one turn of the UI thread. The blocking task is queued before the request
  // starts, so it runs ahead of any chunk the handler sends there.
  onMain([&] {
    // Queued ahead of everything the handler posts.
    postMain([&] {
      std::unique_lock lock(mu);
      held = true;
      cv.notify_all();
      // The wait has its own limit, so a test that fails before setting release cannot hold the UI
      // thread for good.
      cv.wait_for(lock, 10s, [&] { return release; });
    });
    schemeRequest(w, req);
  });
  {
    std::unique_lock lock(mu);
    cv.wait_for(lock, 5s, [&] { return held; });
  }
  EXPECT_TRUE(WaitUntil([&] { return written.load() >= 4; }));
  // Four writes alone would not show a limit, since a fifth might be on its way. The pause gives
  // it time to get through if nothing stops it.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(written.load(), 4);
  // The responder has seen nothing yet, so the four chunks counted above are waiting and not
  // delivered.
  EXPECT_EQ(rec->writes(), 0u);
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(rec->WaitFinished());
  EXPECT_EQ(written.load(), 7);
  // All seven chunks arrive once the UI thread is free: the blocked fifth write goes on and the
  // last two follow, so nothing is lost by the wait.
  EXPECT_EQ(rec->body().size(), 7 * kSchemeChunk);
  w->Destroy();
}

IN_APP_TEST(Protocol, HandlerFailures) {
  ScopedScheme scheme("boom", [](ResponseWriter& rw, const ServerRequest& r) {
    rw.Header().Set("X-Handler", "1");
    rw.Header().Set("Content-Type", "text/x-mine");
    if (r.url.path == "/after") {
      rw.WriteHeader(203);
      // 300 KiB are more than one chunk, so the status and the first 262144 bytes are on their way
      // when the exception is thrown.
      rw.Write(std::string(300 * KiB, 'q'));
    }
    throw std::runtime_error("handler broke");
  });
  auto w = OpenPage();
  {
    auto rec = Send(w, Request("GET", "boom://h/before"));
    // Nothing was written before the exception, so the answer can still become a 500. The headers
    // the handler had set are dropped with it, and the content type is that of the error text.
    EXPECT_EQ(rec->events(), (std::vector<std::string>{"respond 500", "finish"}));
    EXPECT_FALSE(rec->hasHeader("X-Handler"));
    EXPECT_EQ(rec->header("Content-Type"), "text/plain; charset=utf-8");
  }
  {
    auto rec = Send(w, Request("GET", "boom://h/after"));
    // The status can no longer change, so the answer keeps the handler's 203 and headers. The
    // buffered rest of 45056 bytes, which is 307200 less 262144, is still sent, and the answer
    // ends with "finish" and not with a failure.
    EXPECT_EQ(rec->events(), (std::vector<std::string>{"respond 203", "write 262144", "write 45056", "finish"}));
    EXPECT_EQ(rec->header("X-Handler"), "1");
    EXPECT_EQ(rec->header("Content-Type"), "text/x-mine");
  }
  w->Destroy();
}

IN_APP_TEST(Protocol, CancelledRequestsStopTheHandler) {
  std::mutex mu;
  std::optional<Error> stopped;
  std::atomic<bool> returned{false};
  ScopedScheme scheme("stream", [&](ResponseWriter& rw, const ServerRequest&) {
    std::string piece(64 * KiB, 's');
    // With a pause of 1 ms after each piece the loop would run for at least 100 seconds, far
    // beyond the waits in this test. A handler that returns in time was therefore stopped by the
    // failed write.
    for (int i = 0; i < 100000; ++i) {
      WriteResult res = rw.Write(piece);
      if (res.err) {
        std::lock_guard lock(mu);
        stopped = res.err;
        break;
      }
      std::this_thread::sleep_for(1ms);
    }
    // After the end no write gets through any more.
    EXPECT_TRUE(rw.Write("late").err);
    returned = true;
  });
  for (bool pipe : {false, true}) {
    auto w = OpenPage();
    std::shared_ptr<RecordingResponder> rec = pipe ? std::make_shared<PipeResponder>() : std::make_shared<RecordingResponder>();
    auto [ctx, cancel] = WithCancel(Context::Background());
    platform::SchemeRequest req = Request("GET", "stream://h/");
    req.Context = ctx;
    req.Responder = rec;
    returned = false;
    onMain([&] { schemeRequest(w, req); });
    // The answer has to be under way before it is cancelled. A plain responder logs the status and
    // a first write, while a pipe logs no writes, so the status alone has to do there.
    EXPECT_TRUE(WaitUntil([&] { return rec->events().size() >= (pipe ? 1u : 2u); })) << pipe;
    cancel();
    EXPECT_TRUE(rec->WaitFinished()) << pipe;
    EXPECT_TRUE(WaitUntil([&] { return returned.load(); })) << pipe;
    {
      std::lock_guard lock(mu);
      ASSERT_TRUE(stopped) << pipe;
      EXPECT_TRUE(stopped->IsCancelled()) << pipe << ": " << stopped->Message();
      // Cleared for the second round, so that the pipe case cannot pass on the error left by the
      // first one.
      stopped.reset();
    }
    // Finish came last and nothing follows it.
    std::vector<std::string> events = rec->events();
    // The pause and the round trip through the UI thread give a stray late event time to show up
    // before the log is compared again.
    std::this_thread::sleep_for(30ms);
    onMain([] {});
    EXPECT_EQ(rec->events(), events) << pipe;
    EXPECT_EQ(events.back(), "finish") << pipe;
    EXPECT_EQ(std::count(events.begin(), events.end(), "finish"), 1) << pipe;
    w->Destroy();
  }
}

IN_APP_TEST(Protocol, ReaderGoneStopsTheHandler) {
  std::atomic<int> writes{0};
  std::mutex mu;
  std::optional<Error> stopped;
  ScopedScheme scheme("gone", [&](ResponseWriter& rw, const ServerRequest&) {
    // The piece is a full chunk, so the first Write cannot just be buffered. It has to reach the
    // pipe and fail there, which is why no write at all may be counted below.
    std::string piece(kSchemeChunk, 'g');
    for (int i = 0; i < 1000; ++i) {
      WriteResult res = rw.Write(piece);
      if (res.err) {
        std::lock_guard lock(mu);
        stopped = res.err;
        return;
      }
      ++writes;
    }
  });
  auto w = OpenPage();
  auto rec = std::make_shared<PipeResponder>();
  rec->release();  // the engine stopped reading at once
  Send(w, Request("GET", "gone://h/"), rec);
  std::lock_guard lock(mu);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->Message(), schemestream::kReaderGone);
  EXPECT_EQ(writes.load(), 0);
  w->Destroy();
}

// A frontend folder with a file beside it that must never be served.
struct FrontendFixture {
  // Must stay ahead of dist, whose initial value is built from this path. The temporary folder is
  // also destroyed after the destructor body has removed the variable that points into it.
  testing::TempDir root{"vesk-frontend"};
  std::string dist = root.path() + "/dist";
  FrontendFixture() {
    namespace fs = std::filesystem;
    fs::create_directories(dist + "/sub");
    // Each stream is a temporary that is closed at the end of its statement, so the file is
    // complete on disk before the next line runs.
    std::ofstream(dist + "/index.html") << "<!doctype html><title>app</title>";
    std::ofstream(dist + "/app.js") << "console.log(1)";
    std::ofstream(dist + "/sub/page.html") << "<p>sub</p>";
    // The control bytes make the content look binary, so the type found by sniffing is
    // application/octet-stream. The space is needed as well: without it the "b" would be read as
    // part of the \x02 escape.
    std::ofstream(dist + "/noext") << "\x01\x02 binary";
    std::ofstream(root.path() + "/secret.txt") << "top secret";
    // The links cover three ways out of the folder: a linked file, a linked directory whose
    // entries lie outside, and a real directory whose index.html is a link to the file outside.
    fs::create_symlink(root.path() + "/secret.txt", dist + "/link.txt");
    fs::create_directory_symlink(root.path(), dist + "/up");
    fs::create_directories(dist + "/linked");
    fs::create_symlink(root.path() + "/secret.txt", dist + "/linked/index.html");
    // The variable applies to the whole process, so the destructor unsets it. Otherwise later
    // tests would still look for a frontend in a folder that is gone.
    setenv("VESK_FRONTEND_DIST", dist.c_str(), 1);
  }
  ~FrontendFixture() { unsetenv("VESK_FRONTEND_DIST"); }
};

IN_APP_TEST(Protocol, FrontendServesOnlyItsFolder) {
  FrontendFixture fx;
  struct Case {
    const char* name;
    std::string path;
    platform::HeaderMap header;
    int status;
    std::string type, body;
  };
  const std::string index = "<!doctype html><title>app</title>";
  const std::string missing = "404 page not found";
  // A path without an extension that matches nothing is taken as a route and gets index.html,
  // while a missing name with an extension gets 404. The paths aiming at secret.txt thus expect
  // 404 both when they are refused and when they are reduced to a name that is not in the folder.
  // A directory that exists is not a route, so "/sub" is 404 too.
  const Case kCases[] = {
      {"root", "/", {}, 200, "text/html; charset=utf-8", index},
      {"file", "/app.js", {}, 200, "text/javascript; charset=utf-8", "console.log(1)"},
      {"file below", "/sub/page.html", {}, 200, "text/html; charset=utf-8", "<p>sub</p>"},
      {"directory", "/sub", {}, 404, "text/plain; charset=utf-8", missing},
      {"route without extension", "/settings/profile", {}, 200, "text/html; charset=utf-8", index},
      {"missing file with extension", "/missing.png", {}, 404, "text/plain; charset=utf-8", missing},
      {"sniffed type", "/noext", {}, 200, "application/octet-stream", "\x01\x02 binary"},
      {"range", "/app.js", {{"Range", {"bytes=0-6"}}}, 206, "text/javascript; charset=utf-8", "console"},
      {"suffix range", "/app.js", {{"Range", {"bytes=-3"}}}, 206, "text/javascript; charset=utf-8", "(1)"},
      {"range past the end", "/app.js", {{"Range", {"bytes=99-"}}}, 416, "text/plain; charset=utf-8",
       "invalid range: failed to overlap"},
      {"dot segments", "/../secret.txt", {}, 404, "text/plain; charset=utf-8", missing},
      {"escaped dot segments", "/%2e%2e/secret.txt", {}, 404, "text/plain; charset=utf-8", missing},
      {"escaped slashes", "/sub/..%2f..%2fsecret.txt", {}, 404, "text/plain; charset=utf-8", missing},
      {"doubled slashes", "//..//..//secret.txt", {}, 404, "text/plain; charset=utf-8", missing},
      {"backslashes", "/..%5csecret.txt", {}, 404, "text/plain; charset=utf-8", missing},
      {"link out of the folder", "/link.txt", {}, 404, "text/plain; charset=utf-8", missing},
      {"folder link out of the folder", "/up/secret.txt", {}, 404, "text/plain; charset=utf-8", missing},
      {"folder index linking out", "/linked", {}, 404, "text/plain; charset=utf-8", missing},
      {"folder index linking out, slash", "/linked/", {}, 404, "text/plain; charset=utf-8", missing},
      {"dot segments to the index", "/sub/../index.html", {}, 200, "text/html; charset=utf-8", index},
  };
  auto w = OpenPage();
  for (const auto& c : kCases) {
    auto rec = Send(w, Request("GET", "vesk://localhost" + c.path, c.header));
    EXPECT_EQ(rec->status(), c.status) << c.name;
    EXPECT_EQ(rec->header("Content-Type"), c.type) << c.name;
    EXPECT_EQ(rec->body(), c.body) << c.name;
  }
  // HEAD: the headers without the body.
  auto head = Send(w, Request("HEAD", "vesk://localhost/app.js"));
  // The length of "console.log(1)", which a GET would send. HEAD reports it although no body
  // follows.
  EXPECT_EQ(head->header("Content-Length"), "14");
  EXPECT_EQ(head->body(), "");

  // Without index.html, routes are not found either.
  std::filesystem::remove(fx.dist + "/index.html");
  auto route = Send(w, Request("GET", "vesk://localhost/settings"));
  EXPECT_EQ(route->status(), 404);
  EXPECT_EQ(route->body(), missing);

  // A registered handler for "vesk" comes first.
  {
    // Lives only in this block, after which requests for "vesk" go back to the frontend folder.
    ScopedScheme own("vesk", [](ResponseWriter& rw, const ServerRequest&) { rw.Write("own"); });
    EXPECT_EQ(Send(w, Request("GET", "vesk://localhost/app.js"))->body(), "own");
  }
  w->Destroy();
}

// The file's change time, set to a known second and a half.
void SetChanged(const std::string& path, int64_t unix_seconds) {
  // The half second is deliberate. HTTP dates have whole seconds, so 08:49:37.5 is reported as
  // 08:49:37, and a page that sends this date back must be told that nothing changed. Comparing
  // the exact file time would find it newer and answer 200.
  auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds)) + 500ms;
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(sys));
}

IN_APP_TEST(Protocol, FrontendConditionalRequests) {
  FrontendFixture fx;
  SetChanged(fx.dist + "/app.js", 784111777);
  const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
  const std::string before = "Sun, 06 Nov 1994 08:49:36 GMT";
  const std::string after = "Sun, 06 Nov 1994 08:49:38 GMT";
  const std::string body = "console.log(1)";
  auto w = OpenPage();
  auto plain = Send(w, Request("GET", "vesk://localhost/app.js"));
  ASSERT_EQ(plain->status(), 200);
  EXPECT_EQ(plain->header("Last-Modified"), date);
  const std::string etag = plain->header("Etag");
  // The tag must be quoted and not empty, because the cases below strip its quotes or put a W/ in
  // front to build other forms of it.
  ASSERT_TRUE(etag.size() > 2 && etag.front() == '"' && etag.back() == '"') << etag;
  const std::string weak = "W/" + etag;

  struct Case {
    const char* name;
    std::string method;
    platform::HeaderMap header;
    int status;
    std::string body;
  };
  // If-None-Match accepts the weak form of a tag, while If-Match and If-Range need the strong one.
  // A match gives 304 for GET and HEAD but 412 for POST. When If-Range does not hold, the Range
  // header is ignored, so even an unmet range gets the whole file with 200 and not a 416. A date
  // in If-Range has to be the exact one; a later date does not count.
  const Case kCases[] = {
      {"same tag", "GET", {{"If-None-Match", {etag}}}, 304, ""},
      {"weak form of the tag", "GET", {{"If-None-Match", {weak}}}, 304, ""},
      {"tag in a list", "GET", {{"If-None-Match", {"\"x\", " + etag}}}, 304, ""},
      {"any tag", "GET", {{"If-None-Match", {"*"}}}, 304, ""},
      {"other tag", "GET", {{"If-None-Match", {"\"x\""}}}, 200, body},
      {"broken list", "GET", {{"If-None-Match", {"\"x\" junk " + etag}}}, 200, body},
      {"tag without quotes", "GET", {{"If-None-Match", {etag.substr(1, etag.size() - 2)}}}, 200, body},
      {"head with the same tag", "HEAD", {{"If-None-Match", {etag}}}, 304, ""},
      {"post with the same tag", "POST", {{"If-None-Match", {etag}}}, 412, ""},
      {"not changed since", "GET", {{"If-Modified-Since", {date}}}, 304, ""},
      {"not changed since, later date", "GET", {{"If-Modified-Since", {after}}}, 304, ""},
      {"changed since", "GET", {{"If-Modified-Since", {before}}}, 200, body},
      {"date that does not read", "GET", {{"If-Modified-Since", {"yesterday"}}}, 200, body},
      {"dates matter only to reads", "POST", {{"If-Modified-Since", {date}}}, 200, body},
      // A tag says more than a date: it decides when both are there.
      {"other tag, old date", "GET", {{"If-None-Match", {"\"x\""}}, {"If-Modified-Since", {after}}}, 200, body},
      {"same tag, new date", "GET", {{"If-None-Match", {etag}}, {"If-Modified-Since", {before}}}, 304, ""},
      {"must match", "GET", {{"If-Match", {etag}}}, 200, body},
      {"must match, any", "GET", {{"If-Match", {"*"}}}, 200, body},
      {"must match, other", "PUT", {{"If-Match", {"\"x\""}}}, 412, ""},
      {"must match strongly", "GET", {{"If-Match", {weak}}}, 412, ""},
      {"unmodified since", "GET", {{"If-Unmodified-Since", {date}}}, 200, body},
      {"modified since", "GET", {{"If-Unmodified-Since", {before}}}, 412, ""},
      {"range", "GET", {{"Range", {"bytes=0-6"}}}, 206, "console"},
      {"range under the same tag", "GET", {{"Range", {"bytes=0-6"}}, {"If-Range", {etag}}}, 206, "console"},
      {"range under another tag", "GET", {{"Range", {"bytes=0-6"}}, {"If-Range", {"\"x\""}}}, 200, body},
      {"range under a weak tag", "GET", {{"Range", {"bytes=0-6"}}, {"If-Range", {weak}}}, 200, body},
      {"range under the date", "GET", {{"Range", {"bytes=0-6"}}, {"If-Range", {date}}}, 206, "console"},
      {"range under a later date", "GET", {{"Range", {"bytes=0-6"}}, {"If-Range", {after}}}, 200, body},
      {"unmet range under another tag", "GET", {{"Range", {"bytes=99-"}}, {"If-Range", {"\"x\""}}}, 200, body},
  };
  for (const auto& c : kCases) {
    auto rec = Send(w, Request(c.method, "vesk://localhost/app.js", c.header));
    EXPECT_EQ(rec->status(), c.status) << c.name;
    EXPECT_EQ(rec->body(), c.body) << c.name;
    if (c.status == 304) {
      // The validators stay, the description of a body does not.
      EXPECT_EQ(rec->header("Etag"), etag) << c.name;
      EXPECT_EQ(rec->header("Last-Modified"), date) << c.name;
      EXPECT_FALSE(rec->hasHeader("Content-Type")) << c.name;
      EXPECT_FALSE(rec->hasHeader("Content-Length")) << c.name;
    }
  }

  // A changed file answers with new validators, whatever the page kept.
  std::ofstream(fx.dist + "/app.js") << "console.log(22)";
  SetChanged(fx.dist + "/app.js", 784111777 + 60);
  auto changed = Send(w, Request("GET", "vesk://localhost/app.js", {{"If-None-Match", {etag}}}));
  EXPECT_EQ(changed->status(), 200);
  EXPECT_NE(changed->header("Etag"), etag);
  EXPECT_EQ(changed->body(), "console.log(22)");
  // Routes answer index.html with its validators too.
  auto route = Send(w, Request("GET", "vesk://localhost/settings"));
  // Uses the tag of the previous answer for the same route. A 304 shows that it belongs to
  // index.html and stays the same between requests.
  auto again = Send(w, Request("GET", "vesk://localhost/settings", {{"If-None-Match", {route->header("Etag")}}}));
  EXPECT_EQ(again->status(), 304);
  w->Destroy();
}

// The parts of a multipart/byteranges body, built the way a reader expects
// them: each part's type and range, then its bytes.
std::string Multipart(const std::string& boundary, const std::string& type, const std::string& file,
                      const std::vector<std::pair<size_t, size_t>>& ranges) {
  // The pairs give the first and the last byte, both included, as in the Content-Range line. {0,
  // 4} is written as "bytes 0-4" and takes 4 - 0 + 1 = 5 bytes. The line break before a boundary
  // belongs to the delimiter and not to the part before it, so the first boundary goes without
  // one.
  std::string out;
  for (size_t i = 0; i < ranges.size(); ++i) {
    auto [start, end] = ranges[i];
    out += fmt::format("{}--{}\r\nContent-Type: {}\r\nContent-Range: bytes {}-{}/{}\r\n\r\n", i == 0 ? "" : "\r\n",
                       boundary, type, start, end, file.size());
    out += file.substr(start, end - start + 1);
  }
  return out + "\r\n--" + boundary + "--\r\n";
}

IN_APP_TEST(Protocol, FrontendSeveralRanges) {
  FrontendFixture fx;
  // Larger than two chunks, so parts cross the writer's chunk edges.
  std::string file(600 * KiB, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>('a' + i % 23);
  std::ofstream(fx.dist + "/big.txt", std::ios::binary) << file;
  const std::string type = "text/plain; charset=utf-8";
  // The last valid position, 614399 for this file. "bytes=-3" therefore stands for 614397 to
  // 614399, and the range starting at 900000 lies past the end and is dropped.
  const size_t last = file.size() - 1;
  auto w = OpenPage();

  struct Case {
    const char* name;
    std::string range;
    std::vector<std::pair<size_t, size_t>> parts;
  };
  const Case kCases[] = {
      {"two small ranges", "bytes=0-4,10-14", {{0, 4}, {10, 14}}},
      {"asked order kept", "bytes=-3,0-2", {{last - 2, last}, {0, 2}}},
      {"across chunk edges", "bytes=100-300000,400000-", {{100, 300000}, {400000, last}}},
      {"unmet range dropped", "bytes=0-1,7-9,900000-", {{0, 1}, {7, 9}}},
  };
  for (const auto& c : kCases) {
    auto rec = Send(w, Request("GET", "vesk://localhost/big.txt", {{"Range", {c.range}}}));
    EXPECT_EQ(rec->status(), 206) << c.name;
    std::string ct = rec->header("Content-Type");
    const std::string prefix = "multipart/byteranges; boundary=";
    ASSERT_TRUE(ct.starts_with(prefix)) << c.name << ": " << ct;
    // The boundary is chosen by the server, so it is read from the header and used to build the
    // expected body. That way the body can be compared byte for byte without knowing the boundary
    // beforehand.
    std::string boundary = ct.substr(prefix.size());
    EXPECT_GE(boundary.size(), 16u) << c.name;
    // With several parts each one carries its own Content-Range, so the answer as a whole must
    // have none.
    EXPECT_FALSE(rec->hasHeader("Content-Range")) << c.name;
    std::string want = Multipart(boundary, type, file, c.parts);
    // The announced length covers the boundaries and part headers as well as the file bytes, so it
    // is compared with the size of the whole built body.
    EXPECT_EQ(rec->header("Content-Length"), std::to_string(want.size())) << c.name;
    EXPECT_TRUE(rec->body() == want) << c.name << ": " << rec->body().size() << " bytes, want " << want.size();
  }

  // Overlapping ranges come back as one.
  auto merged = Send(w, Request("GET", "vesk://localhost/big.txt", {{"Range", {"bytes=5-14,0-9"}}}));
  EXPECT_EQ(merged->status(), 206);
  EXPECT_EQ(merged->header("Content-Type"), type);
  // 5-14 and 0-9 overlap and become 0-14, which is 15 bytes. With a single range left the answer
  // is an ordinary partial one, with the file's own type and not multipart.
  EXPECT_EQ(merged->header("Content-Range"), fmt::format("bytes 0-14/{}", file.size()));
  EXPECT_EQ(merged->body(), file.substr(0, 15));

  // A list past the limit is answered with the whole file.
  std::string many = "bytes=0-0";
  // The loop includes kMaxRanges, and together with the leading 0-0 this makes one range more than
  // the limit.
  for (size_t i = 1; i <= internal::kMaxRanges; ++i) many += fmt::format(",{}-{}", i * 2, i * 2);
  auto whole = Send(w, Request("GET", "vesk://localhost/big.txt", {{"Range", {many}}}));
  EXPECT_EQ(whole->status(), 200);
  EXPECT_EQ(whole->body().size(), file.size());

  // HEAD: the length of the parts without them.
  auto head = Send(w, Request("HEAD", "vesk://localhost/big.txt", {{"Range", {"bytes=0-4,10-14"}}}));
  EXPECT_EQ(head->status(), 206);
  std::string boundary = head->header("Content-Type").substr(std::string("multipart/byteranges; boundary=").size());
  // The expected length is computed with the boundary of this very answer, since the boundary's
  // own length is part of the total.
  EXPECT_EQ(head->header("Content-Length"), std::to_string(Multipart(boundary, type, file, {{0, 4}, {10, 14}}).size()));
  EXPECT_EQ(head->body(), "");
  w->Destroy();
}

IN_APP_TEST(Protocol, NoFrontendPage) {
  // The folder is looked up through this variable, so it is cleared in case the environment of the
  // test run has it set.
  unsetenv("VESK_FRONTEND_DIST");
  auto w = OpenPage();
  auto rec = Send(w, Request("GET", "vesk://localhost/"));
  EXPECT_EQ(rec->status(), 404);
  EXPECT_EQ(rec->header("Content-Type"), "text/html; charset=utf-8");
  std::string body = rec->body();
  // The size and the number of line breaks pin the built-in page as a whole, so any change to its
  // text has to be made here as well.
  EXPECT_EQ(body.size(), 366u);
  EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 7);
  EXPECT_NE(body.find("<title>No frontend</title>"), std::string::npos);
  EXPECT_NE(body.find("<h1>No frontend</h1>\n"), std::string::npos);
  w->Destroy();
}

IN_APP_TEST(Protocol, Downloads) {
  testing::TempDir dir("vesk-downloads");
  ScopedScheme scheme("dl", [](ResponseWriter& rw, const ServerRequest& r) {
    const std::string& p = r.url.path;
    if (p == "/report") rw.Header().Set("Content-Disposition", "attachment; filename=report.pdf");
    if (p == "/fancy") rw.Header().Set("Content-Disposition", "attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf");
    if (p == "/climb") rw.Header().Set("Content-Disposition", "attachment; filename=\"../../etc/passwd\"");
    if (p == "/empty-name") rw.Header().Set("Content-Disposition", "attachment; filename=\"\"");
    if (p == "/missing") {
      rw.WriteHeader(404);
      rw.Write("gone");
      return;
    }
    // Announces 100 bytes while "PDF bytes" has only 9, so the download has to be reported as
    // incomplete. "/exact" announces the true length and must succeed.
    if (p == "/short") rw.Header().Set("Content-Length", "100");
    if (p == "/exact") rw.Header().Set("Content-Length", "9");
    rw.Write("PDF bytes");
    // Thrown after the body has been written, so the download has already been offered under a
    // name when it fails. In the 404 case the window is never asked for a place to save.
    if (p == "/broken") throw std::runtime_error("disk on fire");
    if (p == "/leaky") throw std::runtime_error("GET http://media/Items?api_key=k1: refused");
  });
  struct Case {
    const char* name;
    std::string url;
    std::string suggested;  // "" when no file is offered
    std::string err;        // "" for success
  };
  // The name comes from the Content-Disposition header or, if that gives none, from the last part
  // of the path, where a trailing slash is ignored. The error text quotes the handler's exception,
  // but the value of api_key in it must be replaced before it reaches the page's window.
  const Case kCases[] = {
      {"named by the header", "dl://h/report", "report.pdf", ""},
      {"extended name", "dl://h/fancy", "r\xC3\xA9sum\xC3\xA9.pdf", ""},
      {"named by the path", "dl://h/files/report.pdf/", "report.pdf", ""},
      {"empty header name falls back to the path", "dl://h/empty-name", "empty-name", ""},
      {"not found", "dl://h/missing", "", "vesk: downloading dl://h/missing: 404 Not Found"},
      {"handler fails", "dl://h/broken", "broken", "vesk: downloading dl://h/broken: panic: disk on fire"},
      {"handler fails naming a token", "dl://h/leaky", "leaky",
       "vesk: downloading dl://h/leaky: panic: GET http://media/Items?api_key=REDACTED: refused"},
      {"nobody serves it", "nobody://h/x", "", "vesk: cannot download nobody://h/x"},
      {"body shorter than announced", "dl://h/short", "short",
       "vesk: downloading dl://h/short: the body ended after 9 of 100 bytes"},
      {"body as long as announced", "dl://h/exact", "exact", ""},
  };
  auto w = OpenPage();
  std::mutex mu;
  std::vector<DownloadEvent> started;
  std::vector<Download> done;
  int n = 0;
  auto off_start = onMainValue<std::function<void()>>([&] {
    return w->onWillDownload.add([&](DownloadEvent* e) {
      std::lock_guard lock(mu);
      // Copied before Path is filled in, so the record shows the event as the window first
      // received it.
      started.push_back(*e);
      // Each offered download gets a file of its own, so a file left over from one case cannot be
      // taken for the result of the next.
      e->Path = dir.path() + "/file" + std::to_string(++n);
    });
  });
  auto off_done = onMainValue<std::function<void()>>([&] {
    return w->onDownloadDone.add([&](const Download& d) {
      std::lock_guard lock(mu);
      done.push_back(d);
    });
  });
  for (const auto& c : kCases) {
    {
      std::lock_guard lock(mu);
      started.clear();
      done.clear();
    }
    onMain([&] { schemeDownload(w, c.url); });
    // The done notice is the last event of a download, whether it succeeded or failed, so the
    // started list is complete when it arrives.
    EXPECT_TRUE(WaitUntil([&] {
      std::lock_guard lock(mu);
      return !done.empty();
    })) << c.name;
    std::lock_guard lock(mu);
    if (c.suggested.empty()) {
      EXPECT_TRUE(started.empty()) << c.name;
    } else {
      ASSERT_EQ(started.size(), 1u) << c.name;
      EXPECT_EQ(started[0].SuggestedName, c.suggested) << c.name;
      EXPECT_EQ(started[0].URL, c.url) << c.name;
    }
    ASSERT_EQ(done.size(), 1u) << c.name;
    EXPECT_EQ(done[0].URL, c.url) << c.name;
    EXPECT_EQ(done[0].Err ? done[0].Err->Message() : "", c.err) << c.name;
    if (c.err.empty()) {
      std::ifstream in(done[0].Path);
      std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(got, "PDF bytes") << c.name;
    } else if (!done[0].Path.empty()) {
      EXPECT_FALSE(std::filesystem::exists(done[0].Path)) << c.name << ": a failed download's file stays";
    }
  }
  // A name that climbs out of the folder is offered as a plain name.
  {
    std::lock_guard lock(mu);
    started.clear();
    done.clear();
  }
  onMain([&] { schemeDownload(w, "dl://h/climb"); });
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return !done.empty();
  }));
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(started.size(), 1u);
    // The exact replacement name is left open here. What counts is that it has no slash and is not
    // "..", so that joining it to a folder cannot lead out of that folder.
    EXPECT_EQ(started[0].SuggestedName.find('/'), std::string::npos) << started[0].SuggestedName;
    EXPECT_NE(started[0].SuggestedName, "..");
  }
  // A refused download makes no file and no notice.
  onMain([&] { off_start(); });
  auto refuse = onMainValue<std::function<void()>>([&] {
    return w->onWillDownload.add([](DownloadEvent* e) { e->PreventDefault(); });
  });
  {
    std::lock_guard lock(mu);
    done.clear();
  }
  onMain([&] { schemeDownload(w, "dl://h/report"); });
  // A refused download sends no notice that could be waited for, so the test allows a fixed time
  // in which a wrong one would show up.
  std::this_thread::sleep_for(100ms);
  onMain([] {});
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(done.empty());
  }
  // Both hooks are removed on the UI thread, where they were added and are called. off_done
  // belongs to a callback that refers to local variables of this test, so it must not outlive
  // them.
  onMain([&] {
    refuse();
    off_done();
  });
  w->Destroy();
}

// A window closed while the handler of its download is still answering is
// not asked where to save, gets no file made in its name and hears nothing.
IN_APP_TEST(Protocol, DownloadOfAClosedWindow) {
  std::mutex mu;
  std::condition_variable cv;
  bool asked = false, closed = false, returned = false;
  ScopedScheme scheme("late", [&](ResponseWriter& rw, const ServerRequest&) {
    // The two threads take turns: the handler reports that it was asked and waits, the test closes
    // the window and says so, and only then does the handler answer. This ensures that the window
    // is gone before the file name is known.
    std::unique_lock lock(mu);
    asked = true;
    cv.notify_all();
    cv.wait_for(lock, 5s, [&] { return closed; });
    // The lock is released while writing, because Write can block and the test needs mu to go on.
    lock.unlock();
    rw.Header().Set("Content-Disposition", "attachment; filename=late.pdf");
    rw.Write("PDF bytes");
    lock.lock();
    returned = true;
    cv.notify_all();
  });
  testing::TempDir dir("vesk-downloads");
  auto w = OpenPage();
  // These two have no mutex: the hooks fill them on the UI thread, and the checks at the end are
  // made there through onMain as well.
  std::vector<std::string> started, done;
  onMain([&] {
    w->onWillDownload.add([&](DownloadEvent* e) {
      started.push_back(e->SuggestedName);
      e->Path = dir.path() + "/late.pdf";
    });
    w->onDownloadDone.add([&](const Download& d) { done.push_back(d.Path); });
    schemeDownload(w, "late://h/file");
  });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return asked; }));
  }
  w->Destroy();
  {
    std::unique_lock lock(mu);
    closed = true;
    cv.notify_all();
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return returned; }));
  }
  // The handler has returned, but work it caused may still be waiting for the UI thread. This
  // round trip gives it a chance to run before the lists are checked.
  onMain([] {});
  onMain([&] {
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(done.empty());
  });
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/late.pdf"));
}

}  // namespace
}  // namespace vesk
