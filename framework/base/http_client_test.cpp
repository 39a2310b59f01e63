#include "framework/base/http_client.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/base/testing/fixture_server.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using testing::FixtureServer;
using testing::Reply;
using ::testing::HasSubstr;

HttpClientOptions Direct() {
  HttpClientOptions o;
  o.proxy = nullptr;
  return o;
}

HttpRequest Req(std::string method, std::string url, Headers headers = {}, std::string body = "") {
  HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.body = std::move(body);
  return r;
}

TEST(HttpClient, GetReturnsStatusHeadersBodyAndFinalUrl) {
  auto server = FixtureServer::Start();
  server->On("GET", "/System/Info/Public")
      .Status(203)
      .Header("Set-Cookie", "a=1")
      .Header("Set-Cookie", "b=2")
      .Json({{"ServerName", "Den"}});
  HttpClient client(Direct());
  auto resp = client.Get(Context(), server->Url("/System/Info/Public?b=2&a=1&b=1"));
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->status, 203);
  EXPECT_EQ(resp->reason, "Non-Authoritative Information");
  EXPECT_EQ(resp->StatusLine(), "203 Non-Authoritative Information");
  EXPECT_EQ(resp->body, R"({"ServerName":"Den"})");
  EXPECT_EQ(resp->headers.Get("content-type"), "application/json");
  EXPECT_EQ(resp->headers.Values("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(resp->final_url, server->Url("/System/Info/Public?b=2&a=1&b=1"));

  auto rec = server->LastRequest();
  EXPECT_EQ(rec.method, "GET");
  EXPECT_EQ(rec.path, "/System/Info/Public");
  EXPECT_EQ(rec.raw_query, "b=2&a=1&b=1");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(rec.query, (Pairs{{"b", "2"}, {"a", "1"}, {"b", "1"}}));
  EXPECT_EQ(rec.Header("User-Agent"), "Vesk");
  // libcurl's own defaults must not leak into what servers see.
  EXPECT_FALSE(rec.headers.Has("Accept"));
  EXPECT_FALSE(rec.headers.Has("Expect"));
}

// A status of any value is a response, and an empty reason phrase stays empty
// for codes that have none.
TEST(HttpClient, AnyStatusIsAResponse) {
  auto server = FixtureServer::Start();
  struct Case {
    int status;
    const char* reason;
  };
  constexpr Case kCases[] = {{404, "Not Found"}, {502, "Bad Gateway"}, {204, "No Content"}, {500, "Internal Server Error"}};
  HttpClient client(Direct());
  for (const auto& c : kCases) {
    std::string path = fmt::format("/s{}", c.status);
    server->On("GET", path).Status(c.status).Body(c.status == 204 ? "" : "x");
    auto resp = client.Get(Context(), server->Url(path));
    ASSERT_TRUE(resp) << resp.error().Message();
    EXPECT_EQ(resp->status, c.status);
    EXPECT_EQ(resp->reason, c.reason);
  }
  EXPECT_EQ(HttpStatusText(599), "");
}

TEST(HttpClient, MethodsAndBodiesArriveAsSent) {
  auto server = FixtureServer::Start();
  server->On("*", "/echo").Body("ok");
  struct Case {
    const char* method;
    const char* body;
    const char* content_type;
  };
  constexpr Case kCases[] = {
      {"GET", "", ""},
      {"POST", R"({"Username":"u","Pw":"p"})", "application/json"},
      {"POST", "", ""},
      {"PUT", "data", "application/octet-stream"},
      {"DELETE", "", ""},
      {"PROPFIND", "<propfind/>", "application/xml; charset=utf-8"},
      {"OPTIONS", "", ""},
  };
  HttpClient client(Direct());
  for (const auto& c : kCases) {
    Headers h;
    if (*c.content_type) h.Set("Content-Type", c.content_type);
    auto resp = client.Do(Context(), Req(c.method, server->Url("/echo"), h, c.body));
    ASSERT_TRUE(resp) << c.method << ": " << resp.error().Message();
    auto rec = server->LastRequest();
    EXPECT_EQ(rec.method, c.method);
    EXPECT_EQ(rec.body, c.body) << c.method;
    EXPECT_EQ(rec.Header("Content-Type"), c.content_type) << c.method;
  }
  auto head = client.Do(Context(), Req("HEAD", server->Url("/echo")));
  ASSERT_TRUE(head) << head.error().Message();
  EXPECT_EQ(head->body, "");
  EXPECT_EQ(server->LastRequest().method, "HEAD");
}

TEST(HttpClient, RepeatedRequestHeadersKeepTheirOrder) {
  auto server = FixtureServer::Start();
  server->On("GET", "/h").Body("");
  HttpClient client(Direct());
  Headers h{{"X-A", "1"}, {"X-B", "2"}, {"X-A", "3"}, {"X-Empty", ""}};
  ASSERT_TRUE(client.Do(Context(), Req("GET", server->Url("/h"), h)));
  auto rec = server->LastRequest();
  EXPECT_EQ(rec.headers.Values("X-A"), (std::vector<std::string>{"1", "3"}));
  EXPECT_TRUE(rec.headers.Has("X-Empty"));
}

TEST(HttpClient, RejectsRequestsThatCouldInjectOrMisroute) {
  auto server = FixtureServer::Start();
  HttpClient client(Direct());
  struct Case {
    HttpRequest req;
    const char* want;
  };
  const Case kCases[] = {
      {Req("GET", server->Url("/x"), {{"X-A", "v\r\nX-Injected: 1"}}), "invalid header field value"},
      {Req("GET", server->Url("/x"), {{"Bad Name", "v"}}), "invalid header field name"},
      {Req("GE T", server->Url("/x")), "invalid method"},
      {Req("GET", "ftp://127.0.0.1/x"), "unsupported protocol scheme"},
      {Req("GET", "http:///x"), "no host"},
      {Req("GET", "http://[::1"), ""},
  };
  for (const auto& c : kCases) {
    auto resp = client.Do(Context(), c.req);
    ASSERT_FALSE(resp) << c.req.url;
    EXPECT_THAT(resp.error().Message(), HasSubstr(c.want));
  }
  EXPECT_EQ(server->RequestCount(), 0u);
}

// ---------------------------------------------------------------------------
// Redirects.

// Ten requests may be made: nine redirects are followed, the tenth is refused.
TEST(HttpClientRedirect, StopsOnceTenRequestsWereMade) {
  auto server = FixtureServer::Start();
  server->On("GET", "/final").Body("done");
  struct Case {
    int hops;
    bool ok;
  };
  constexpr Case kCases[] = {{1, true}, {9, true}, {10, false}, {12, false}};
  HttpClient client(Direct());
  for (const auto& c : kCases) {
    server->ClearRequests();
    std::string prefix = fmt::format("/chain{}", c.hops);
    server->RedirectChain(prefix, c.hops, "/final");
    auto resp = client.Get(Context(), server->Url(prefix + "/0"));
    if (c.ok) {
      ASSERT_TRUE(resp) << c.hops << ": " << resp.error().Message();
      EXPECT_EQ(resp->body, "done");
      EXPECT_EQ(resp->final_url, server->Url("/final"));
      EXPECT_EQ(server->RequestCount(), static_cast<size_t>(c.hops + 1));
    } else {
      ASSERT_FALSE(resp) << c.hops;
      EXPECT_THAT(resp.error().Message(), HasSubstr(": stopped after 10 redirects"));
      EXPECT_THAT(resp.error().Message(), HasSubstr("GET \"http://127.0.0.1"));
      EXPECT_EQ(server->RequestCount(), 10u) << c.hops;
    }
  }
}

TEST(HttpClientRedirect, StatusDecidesMethodAndBody) {
  auto server = FixtureServer::Start();
  server->On("*", "/target").Body("ok");
  struct Case {
    int status;
    const char* method;
    const char* want_method;
    bool body_kept;
  };
  constexpr Case kCases[] = {
      {301, "POST", "GET", false}, {302, "POST", "GET", false}, {303, "POST", "GET", false},
      {303, "PUT", "GET", false},  {302, "HEAD", "HEAD", false}, {307, "POST", "POST", true},
      {308, "PUT", "PUT", true},   {307, "GET", "GET", false},
  };
  HttpClient client(Direct());
  for (const auto& c : kCases) {
    std::string from = fmt::format("/from{}{}", c.status, c.method);
    server->On("*", from).Redirect(c.status, "/target");
    server->ClearRequests();
    std::string body = std::string(c.method) == "GET" || std::string(c.method) == "HEAD" ? "" : "payload";
    auto resp = client.Do(Context(), Req(c.method, server->Url(from), {{"Content-Type", "text/plain"}}, body));
    ASSERT_TRUE(resp) << from << ": " << resp.error().Message();
    auto reqs = server->Requests();
    ASSERT_EQ(reqs.size(), 2u) << from;
    EXPECT_EQ(reqs[1].method, c.want_method) << from;
    EXPECT_EQ(reqs[1].body, c.body_kept ? body : "") << from;
    EXPECT_EQ(reqs[1].headers.Has("Content-Type"), c.body_kept || body.empty()) << from;
  }
}

// 127.0.0.1 and localhost name one server but two origins, so one fixture serves
// both sides of a cross-origin hop.
TEST(HttpClientRedirect, CredentialHeadersLeaveOnlyWithTheOrigin) {
  auto server = FixtureServer::Start();
  server->On("GET", "/land").Body("ok");
  server->On("GET", "/same").Redirect(302, "/land");
  server->On("GET", "/cross").Redirect(302, server->LocalhostUrl("/land"));
  server->On("GET", "/away").Redirect(302, server->LocalhostUrl("/back"));
  server->On("GET", "/back").Redirect(302, server->Url("/land"));

  HttpClientOptions o = Direct();
  o.credential_headers = {"Authorization", "X-Emby-Authorization", "X-Emby-Token", "Referer"};
  HttpClient client(o);
  const Headers creds{{"Authorization", "MediaBrowser Token=\"t\""},
                      {"X-Emby-Authorization", "MediaBrowser Client=\"Orvan\""},
                      {"X-Emby-Token", "t"},
                      {"Referer", "http://127.0.0.1/"},
                      {"Accept", "application/json"}};
  struct Case {
    const char* path;
    bool creds_kept;
  };
  constexpr Case kCases[] = {{"/same", true}, {"/cross", false}, {"/away", false}};
  for (const auto& c : kCases) {
    server->ClearRequests();
    auto resp = client.Do(Context(), Req("GET", server->Url(c.path), creds));
    ASSERT_TRUE(resp) << c.path << ": " << resp.error().Message();
    auto last = server->LastRequest();
    EXPECT_EQ(last.path, "/land");
    for (const char* name : {"Authorization", "X-Emby-Authorization", "X-Emby-Token", "Referer"})
      EXPECT_EQ(last.headers.Has(name), c.creds_kept) << c.path << " " << name;
    EXPECT_EQ(last.Header("Accept"), "application/json") << c.path;
    // The first request always carried them.
    EXPECT_EQ(server->Requests().front().Header("X-Emby-Token"), "t");
  }
}

TEST(HttpClientRedirect, IdempotentPolicyRefusesCrossOriginWrites) {
  auto server = FixtureServer::Start();
  server->On("*", "/land").Body("ok");
  server->On("*", "/cross307").Redirect(307, server->LocalhostUrl("/land"));
  server->On("*", "/same307").Redirect(307, "/land");
  server->On("*", "/cross302").Redirect(302, server->LocalhostUrl("/land"));
  HttpClientOptions o = Direct();
  o.redirect_policy = IdempotentCrossOriginPolicy;
  HttpClient client(o);
  struct Case {
    const char* method;
    const char* path;
    bool ok;
  };
  constexpr Case kCases[] = {
      {"POST", "/cross307", false}, {"DELETE", "/cross307", false}, {"GET", "/cross307", true},
      {"HEAD", "/cross307", true},  {"POST", "/same307", true},
      // A 302 turns the POST into a GET, which may then leave the origin.
      {"POST", "/cross302", true},
  };
  for (const auto& c : kCases) {
    server->ClearRequests();
    auto resp = client.Do(Context(), Req(c.method, server->Url(c.path), {}, ""));
    if (c.ok) {
      ASSERT_TRUE(resp) << c.method << c.path << ": " << resp.error().Message();
      EXPECT_EQ(server->RequestCount(), 2u);
    } else {
      ASSERT_FALSE(resp) << c.method << c.path;
      EXPECT_THAT(resp.error().Message(), HasSubstr(": refused cross-origin redirect for non-idempotent request"));
      EXPECT_EQ(resp.error().Root().Message(), "refused cross-origin redirect for non-idempotent request");
      EXPECT_EQ(server->RequestCount(), 1u);
    }
  }
}

TEST(HttpClientRedirect, PolicyCanStopEditOrHandBackTheRedirect) {
  auto server = FixtureServer::Start();
  server->On("GET", "/land").Body("ok");
  server->On("GET", "/go").Redirect(301, server->LocalhostUrl("/land"));

  {  // handed back: the 301 is the answer
    HttpClientOptions o = Direct();
    o.redirect_policy = NoRedirectPolicy;
    HttpClient client(o);
    auto resp = client.Get(Context(), server->Url("/go"));
    ASSERT_TRUE(resp) << resp.error().Message();
    EXPECT_EQ(resp->status, 301);
    EXPECT_EQ(resp->headers.Get("Location"), server->LocalhostUrl("/land"));
    EXPECT_EQ(resp->final_url, server->Url("/go"));
  }
  {  // a policy that drops its own header against its own base address
    HttpClientOptions o = Direct();
    std::string base = server->Url();
    o.redirect_policy = [base](HttpRequest& next, std::span<const HttpRequest> via) -> Result<RedirectAction> {
      if (via.size() >= 10) return Failf("plex: stopped after 10 redirects");
      auto a = Url::Parse(base);
      auto b = Url::Parse(next.url);
      if (!a || !b || !SameOrigin(*a, *b)) next.headers.Del("X-Plex-Token");
      return RedirectAction::kFollow;
    };
    HttpClient client(o);
    auto resp = client.Do(Context(), Req("GET", server->Url("/go"), {{"X-Plex-Token", "secret"}}));
    ASSERT_TRUE(resp) << resp.error().Message();
    EXPECT_FALSE(server->LastRequest().headers.Has("X-Plex-Token"));
  }
  {  // a refusal carries the policy's own words
    HttpClientOptions o = Direct();
    o.redirect_policy = [](HttpRequest&, std::span<const HttpRequest>) -> Result<RedirectAction> {
      return Failf("webdav: stopped after 10 redirects");
    };
    HttpClient client(o);
    auto resp = client.Get(Context(), server->Url("/go"));
    ASSERT_FALSE(resp);
    EXPECT_THAT(resp.error().Message(), HasSubstr("webdav: stopped after 10 redirects"));
  }
}

TEST(HttpClientRedirect, BadLocationFails) {
  auto server = FixtureServer::Start();
  server->On("GET", "/bad").Redirect(302, "http://[::1");
  server->On("GET", "/nowhere").Status(302);  // no Location: the answer itself
  HttpClient client(Direct());
  auto bad = client.Get(Context(), server->Url("/bad"));
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().Message(), HasSubstr("Location"));
  auto nowhere = client.Get(Context(), server->Url("/nowhere"));
  ASSERT_TRUE(nowhere) << nowhere.error().Message();
  EXPECT_EQ(nowhere->status, 302);
}

// ---------------------------------------------------------------------------
// Time limits and cancellation.

// A port nobody listens on: bound, never listening, so the kernel refuses.
TEST(HttpClient, RefusedConnectHasItsOwnCategory) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
  HttpClient client(Direct());
  auto refused = client.Do(Context(), Req("GET", url));
  close(fd);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().IsConnectionRefused()) << refused.error().Message();

  // Other failures keep their own categories: a stalled server is a deadline.
  auto server = FixtureServer::Start();
  server->On("GET", "/stall").Body("late").StallBeforeHeaders(10s);
  HttpClientOptions o = Direct();
  o.response_header_timeout = 100ms;
  HttpClient slow(o);
  auto stalled = slow.Do(Context(), Req("GET", server->Url("/stall")));
  ASSERT_FALSE(stalled);
  EXPECT_FALSE(stalled.error().IsConnectionRefused());
  EXPECT_TRUE(stalled.error().IsDeadline());
}

TEST(HttpClientLimits, ResponseHeaderTimeout) {
  auto server = FixtureServer::Start();
  server->On("GET", "/stall").Body("late").StallBeforeHeaders(10s);
  server->On("POST", "/stall").Body("late").StallBeforeHeaders(10s);
  server->On("GET", "/slow").Header("A", "1").Header("B", "2").Header("C", "3").Body("x").SlowHeaders(150ms);
  HttpClientOptions o = Direct();
  o.response_header_timeout = 200ms;
  HttpClient client(o);
  struct Case {
    const char* method;
    const char* path;
    std::string body;
  };
  const Case kCases[] = {{"GET", "/stall", ""}, {"POST", "/stall", std::string(100000, 'b')}, {"GET", "/slow", ""}};
  for (const auto& c : kCases) {
    auto resp = client.Do(Context(), Req(c.method, server->Url(c.path), {}, c.body));
    ASSERT_FALSE(resp) << c.method << c.path;
    EXPECT_TRUE(resp.error().IsDeadline()) << resp.error().Message();
    EXPECT_THAT(resp.error().Message(), HasSubstr("timed out awaiting response headers after 200ms"));
  }
}

TEST(HttpClientLimits, WholeRequestTimeoutCoversTheBody) {
  auto server = FixtureServer::Start();
  server->On("GET", "/stall-body").Body(std::string(1000, 'z')).StallAfter(100, 10s);
  server->On("GET", "/stall-head").Body("x").StallBeforeHeaders(10s);
  HttpClientOptions o = Direct();
  o.timeout = 300ms;
  HttpClient client(o);
  struct Case {
    const char* path;
    const char* want;
  };
  constexpr Case kCases[] = {{"/stall-body", "request timed out after 300ms while reading the body"},
                             {"/stall-head", "request timed out after 300ms"}};
  for (const auto& c : kCases) {
    auto resp = client.Get(Context(), server->Url(c.path));
    ASSERT_FALSE(resp) << c.path;
    EXPECT_TRUE(resp.error().IsDeadline()) << resp.error().Message();
    EXPECT_THAT(resp.error().Message(), HasSubstr(c.want));
  }
}

TEST(HttpClientLimits, CancelMidBodyEndsTheRead) {
  auto server = FixtureServer::Start();
  server->On("GET", "/movie").Body(std::string(4096, 'm')).StallAfter(1000, 10s);
  HttpClient client(Direct());
  auto [ctx, cancel] = WithCancel(Context());
  auto stream = client.Open(ctx, Req("GET", server->Url("/movie")));
  ASSERT_TRUE(stream) << stream.error().Message();
  auto first = (*stream)->ReadUpTo(1000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 1000u);
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(50ms);
    cancel();
  });
  char buf[512];
  auto r = (*stream)->Read(buf, sizeof buf);
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().IsCancelled()) << r.error().Message();
  EXPECT_THAT(r.error().Message(), HasSubstr("GET \"" + server->Url("/movie") + "\": context canceled"));
  // Closed by the failure; later reads keep failing.
  EXPECT_FALSE((*stream)->Read(buf, sizeof buf));
}

TEST(HttpClientLimits, ContextDeadlineAndEarlyCancel) {
  auto server = FixtureServer::Start();
  server->On("GET", "/stall").Body("x").StallBeforeHeaders(10s);
  server->On("GET", "/x").Body("x");
  HttpClient client(Direct());
  {
    auto [ctx, cancel] = WithTimeout(Context(), 100ms);
    auto resp = client.Get(ctx, server->Url("/stall"));
    ASSERT_FALSE(resp);
    EXPECT_TRUE(resp.error().IsDeadline()) << resp.error().Message();
  }
  {
    auto [ctx, cancel] = WithCancel(Context());
    cancel();
    auto resp = client.Get(ctx, server->Url("/x"));
    ASSERT_FALSE(resp);
    EXPECT_TRUE(resp.error().IsCancelled());
    EXPECT_EQ(server->RequestsTo("/x").size(), 0u);
  }
}

// A socket listening on an ephemeral loopback port, which goes to |port|.
int ListenOnLoopback(int backlog, int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd, backlog);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// A listener that never accepts: with its queue full, a connect attempt hangs;
// with room, TCP connects but no TLS handshake ever answers.
class SilentListener {
 public:
  explicit SilentListener(int backlog) { fd_ = ListenOnLoopback(backlog, &port_); }
  ~SilentListener() {
    for (int fd : fillers_) ::close(fd);
    ::close(fd_);
  }
  // Fills the accept queue so further connects stall.
  void Fill(int n) {
    for (int i = 0; i < n; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(port_));
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers_.push_back(fd);
    }
    std::this_thread::sleep_for(50ms);
  }
  int port() const { return port_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// Answers the requests of each connection, in the order they come, with the
// next of its replies as raw bytes, and keeps the connection open: for framing
// the fixture server would never write. "|PAUSE|" in a reply holds the rest
// back for 50 ms, so that it reaches a connection the client holds idle.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
    listen_fd_ = ListenOnLoopback(16, &port_);
    accept_thread_ = std::thread([this] { AcceptLoop(); });
  }
  ~ScriptedServer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    accept_thread_.join();
    {
      std::lock_guard lock(mu_);
      for (int fd : conns_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : workers_) t.join();
    for (int fd : conns_) ::close(fd);
    ::close(listen_fd_);
  }
  std::string Url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }
  int Connections() {
    std::lock_guard lock(mu_);
    return static_cast<int>(conns_.size());
  }
  // Waits until |n| replies were written to their end.
  bool WaitForSent(size_t n) {
    std::unique_lock lock(mu_);
    return sent_cv_.wait_for(lock, 5s, [&] { return sent_ >= n; });
  }

 private:
  void AcceptLoop() {
    while (true) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mu_);
      conns_.push_back(fd);
      workers_.emplace_back([this, fd] { Serve(fd); });
    }
  }
  void Serve(int fd) {
    std::string in;
    char buf[4096];
    while (true) {
      size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        in.append(buf, static_cast<size_t>(n));
      }
      in.erase(0, end + 4);  // requests here carry no body
      std::string reply;
      {
        std::lock_guard lock(mu_);
        reply = replies_[std::min(next_++, replies_.size() - 1)];
      }
      std::string_view rest = reply;
      for (size_t cut; (cut = rest.find("|PAUSE|")) != std::string_view::npos; rest.remove_prefix(cut + 7)) {
        ::send(fd, rest.data(), cut, MSG_NOSIGNAL);
        std::this_thread::sleep_for(50ms);
      }
      ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      std::lock_guard lock(mu_);
      ++sent_;
      sent_cv_.notify_all();
    }
  }

  const std::vector<std::string> replies_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread accept_thread_;
  std::mutex mu_;
  std::condition_variable sent_cv_;  // Paired with mu_: a reply was written.
  // Guarded by mu_.
  std::vector<int> conns_;
  std::vector<std::thread> workers_;
  size_t next_ = 0;
  size_t sent_ = 0;
};

// A status code that is not three digits is no response: it must neither wrap
// around into another code (4294967496 is 200 in 32 bits) nor overflow.
TEST(HttpClient, MalformedStatusCodeIsAnError) {
  struct Case {
    const char* status_line;
    int status;  // 0: the request fails
  };
  constexpr Case kCases[] = {
      {"HTTP/2 204 No Content", 204},
      {"HTTP/1.1 203\tNon-Authoritative Information", 203},
      {"HTTP/2 4294967496 OK", 0},
      {"HTTP/2 99999999999999999999 OK", 0},
  };
  auto server = FixtureServer::Start();
  for (const auto& c : kCases) {
    server->On("GET", "/").Raw(fmt::format("{}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", c.status_line));
    HttpClient client(Direct());
    auto resp = client.Get(Context(), server->Url("/"));
    if (c.status == 0) {
      ASSERT_FALSE(resp) << c.status_line << " gave " << resp->status;
      EXPECT_THAT(resp.error().Message(), HasSubstr("malformed HTTP status line")) << c.status_line;
    } else {
      ASSERT_TRUE(resp) << c.status_line << ": " << resp.error().Message();
      EXPECT_EQ(resp->status, c.status) << c.status_line;
    }
  }
}

TEST(HttpClientLimits, TlsHandshakeTimeout) {
  SilentListener listener(16);
  HttpClientOptions o = Direct();
  o.tls_handshake_timeout = 200ms;
  HttpClient client(o);
  auto resp = client.Get(Context(), fmt::format("https://127.0.0.1:{}/", listener.port()));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().IsDeadline()) << resp.error().Message();
  EXPECT_THAT(resp.error().Message(), HasSubstr("TLS handshake timed out after 200ms"));
}

TEST(HttpClientLimits, ConnectTimeout) {
  SilentListener listener(0);
  listener.Fill(4);
  HttpClientOptions o = Direct();
  o.connect_timeout = 200ms;
  HttpClient client(o);
  auto resp = client.Get(Context(), fmt::format("http://127.0.0.1:{}/", listener.port()));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().IsDeadline()) << resp.error().Message();
  EXPECT_THAT(resp.error().Message(), HasSubstr("connect timed out after 200ms"));
}

TEST(HttpClientLimits, RefusedConnectionIsAnError) {
  int port = 0;
  {
    auto server = FixtureServer::Start();
    port = server->port();
  }
  HttpClient client(Direct());
  auto resp = client.Get(Context(), fmt::format("http://127.0.0.1:{}/", port));
  ASSERT_FALSE(resp);
  EXPECT_THAT(resp.error().Message(), HasSubstr(fmt::format("GET \"http://127.0.0.1:{}/\": ", port)));
}

// ---------------------------------------------------------------------------
// Bodies.

TEST(HttpClientBody, CapNamesTheLimit) {
  auto server = FixtureServer::Start();
  server->On("GET", "/sized").Body(std::string(2000, 'a'));
  server->On("GET", "/chunked").Body(std::string(2000, 'a')).Chunked();
  server->On("GET", "/exact").Body(std::string(1000, 'a')).Chunked();
  HttpClientOptions o = Direct();
  o.max_body_bytes = 1000;
  HttpClient client(o);
  struct Case {
    const char* path;
    std::optional<int64_t> override_cap;
    bool ok;
  };
  const Case kCases[] = {
      {"/sized", std::nullopt, false}, {"/chunked", std::nullopt, false}, {"/exact", std::nullopt, true},
      {"/sized", 4096, true},          {"/chunked", 0, true},
  };
  for (const auto& c : kCases) {
    HttpRequest req = Req("GET", server->Url(c.path));
    req.max_body_bytes = c.override_cap;
    auto resp = client.Do(Context(), req);
    if (c.ok) {
      ASSERT_TRUE(resp) << c.path << ": " << resp.error().Message();
    } else {
      ASSERT_FALSE(resp) << c.path;
      EXPECT_THAT(resp.error().Message(), HasSubstr("exceeds the limit of 1000 bytes"));
    }
  }
}

TEST(HttpClientBody, CutOffBodyIsAnErrorAfterItsBytes) {
  auto server = FixtureServer::Start();
  server->On("GET", "/cut").Body(std::string(5000, 'c')).CloseAfter(1200);
  HttpClient client(Direct());
  auto stream = client.Open(Context(), Req("GET", server->Url("/cut")));
  ASSERT_TRUE(stream) << stream.error().Message();
  EXPECT_EQ((*stream)->content_length(), 5000);
  std::string got;
  auto st = (*stream)->WriteTo([&](std::string_view piece) {
    got.append(piece);
    return Ok();
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(got, std::string(1200, 'c'));
  EXPECT_FALSE(client.Do(Context(), Req("GET", server->Url("/cut"))));
}

TEST(HttpClientBody, StreamsAThrottledBodyToASink) {
  auto server = FixtureServer::Start();
  std::string data;
  for (int i = 0; i < 40000; ++i) data.push_back(static_cast<char>('a' + i % 26));
  server->On("GET", "/media").ServeBytes(data).Throttle(400000);
  HttpClient client(Direct());
  auto stream = client.Open(Context(), Req("GET", server->Url("/media")));
  ASSERT_TRUE(stream) << stream.error().Message();
  std::string got;
  int pieces = 0;
  ASSERT_TRUE((*stream)->WriteTo([&](std::string_view piece) {
    got.append(piece);
    ++pieces;
    return Ok();
  }));
  EXPECT_EQ(got, data);
  EXPECT_GT(pieces, 1);
  // The end of the body was reached: reads now report the end, not an error.
  char c;
  auto r = (*stream)->Read(&c, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 0u);
}

TEST(HttpClientBody, SinkFailureStopsTheTransfer) {
  auto server = FixtureServer::Start();
  server->On("GET", "/big").Body(std::string(300000, 'b'));
  HttpClient client(Direct());
  auto stream = client.Open(Context(), Req("GET", server->Url("/big")));
  ASSERT_TRUE(stream);
  auto st = (*stream)->WriteTo([](std::string_view) { return Status(Fail(Error("disk full"))); });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "disk full");
}

TEST(HttpClientBody, RangeRequestsAreServedRaw) {
  auto server = FixtureServer::Start();
  server->On("GET", "/v.mkv").ServeBytes("0123456789");
  HttpClient client(Direct());
  auto resp = client.Do(Context(), Req("GET", server->Url("/v.mkv"), {{"Range", "bytes=2-5"}}));
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->status, 206);
  EXPECT_EQ(resp->body, "2345");
  EXPECT_EQ(resp->headers.Get("Content-Range"), "bytes 2-5/10");
  // A ranged request must not ask for a compressed body.
  EXPECT_FALSE(server->LastRequest().headers.Has("Accept-Encoding"));
}

// |window_bits| as zlib takes them: 15 for the zlib format (HTTP's deflate),
// 15 + 16 for gzip.
std::string Compress(std::string_view data, int window_bits) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string Gzip(std::string_view data) { return Compress(data, 15 + 16); }

// The body is handed out decoded, so the headers must not describe the
// compressed bytes; a caller that negotiates the encoding itself gets them raw.
TEST(HttpClientBody, GzipIsDecodedUnlessTheCallerNegotiates) {
  auto server = FixtureServer::Start();
  const std::string json = R"({"Items":[)" + std::string(5000, ' ') + "]}";
  server->On("GET", "/Items").Body(Gzip(json), "application/json").Header("Content-Encoding", "gzip");
  HttpClient client(Direct());
  auto resp = client.Get(Context(), server->Url("/Items"));
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->body, json);
  EXPECT_FALSE(resp->headers.Has("Content-Encoding"));
  EXPECT_FALSE(resp->headers.Has("Content-Length"));
  EXPECT_EQ(server->LastRequest().Header("Accept-Encoding"), "gzip");

  auto raw = client.Do(Context(), Req("GET", server->Url("/Items"), {{"Accept-Encoding", "gzip"}}));
  ASSERT_TRUE(raw) << raw.error().Message();
  EXPECT_EQ(raw->body, Gzip(json));
  EXPECT_EQ(raw->headers.Get("Content-Encoding"), "gzip");
}

// A compressed body is whole only when its compressed stream ends: a reply that
// ends with its connection, or whose length counts only what was sent, may stop
// partway through the stream and must not read as the complete body.
TEST(HttpClientBody, CompressedBodyCutShortIsAnError) {
  const std::string text = "<x>" + std::string(30000, 'r') + std::string(30000, 'q') + "</x>";
  const std::string gz = Gzip(text);
  const std::string zl = Compress(text, 15);
  struct Case {
    const char* name;
    const char* coding;
    std::string body;
    bool with_length;
    const char* want_error;  // nullptr: the text arrives whole
  };
  const Case kCases[] = {
      {"gzip cut where the connection ends", "gzip", gz.substr(0, gz.size() / 2), false, "ends early"},
      {"gzip cut, length of what was sent", "gzip", gz.substr(0, gz.size() - 4), true, "ends early"},
      {"deflate cut", "deflate", zl.substr(0, zl.size() / 3), false, "ends early"},
      {"gzip without its last byte", "x-gzip", gz.substr(0, gz.size() - 1), true, "ends early"},
      {"whole gzip where the connection ends", "gzip", gz, false, nullptr},
      {"bare deflate stream", "deflate", Compress(text, -15), true, nullptr},
      {"two gzip members", "gzip", Gzip(text.substr(0, 100)) + Gzip(text.substr(100)), true, nullptr},
      {"bytes after a deflate stream", "deflate", zl + "xyz", true, "after the end"},
      {"garbage", "gzip", std::string(200, 'g'), true, "decoding the response body"},
      {"a coding not asked for", "compress", "abc", true, "unsupported content coding"},
  };
  auto server = FixtureServer::Start();
  HttpClient client(Direct());
  for (const auto& c : kCases) {
    std::string head = fmt::format("HTTP/1.1 200 OK\r\nContent-Encoding: {}\r\n", c.coding);
    head += c.with_length ? fmt::format("Content-Length: {}\r\n", c.body.size()) : "Connection: close\r\n";
    server->On("GET", "/z").Raw(head + "\r\n" + c.body);
    auto resp = client.Get(Context(), server->Url("/z"));
    if (c.want_error == nullptr) {
      ASSERT_TRUE(resp) << c.name << ": " << resp.error().Message();
      EXPECT_EQ(resp->body, text) << c.name;
      continue;
    }
    ASSERT_FALSE(resp) << c.name << ": " << resp->body.size() << " bytes read as a whole body";
    EXPECT_THAT(resp.error().Message(), HasSubstr(c.want_error)) << c.name;
  }
}

// Every coding the client knows is undone, not only the gzip it asked for; the
// headers of any such body must not describe the coded bytes (a WebDAV file
// would take the compressed length for its size).
TEST(HttpClientBody, EveryDecodedCodingLeavesTheHeaders) {
  struct Case {
    const char* coding;
    int window_bits;  // 0: sent as it is
    bool decoded;
  };
  constexpr Case kCases[] = {
      {"x-gzip", 15 + 16, true},
      {"deflate", 15, true},
      {"GZip", 15 + 16, true},
      {"identity", 0, false},
  };
  const std::string text = "<multistatus>" + std::string(3000, 'r') + "</multistatus>";
  auto server = FixtureServer::Start();
  HttpClient client(Direct());
  for (const auto& c : kCases) {
    std::string sent = c.window_bits != 0 ? Compress(text, c.window_bits) : text;
    server->On("GET", "/f").Body(sent).Header("Content-Encoding", c.coding);
    auto stream = client.Open(Context(), Req("GET", server->Url("/f")));
    ASSERT_TRUE(stream) << c.coding << ": " << stream.error().Message();
    EXPECT_EQ((*stream)->headers().Has("Content-Encoding"), !c.decoded) << c.coding;
    EXPECT_EQ((*stream)->content_length(), c.decoded ? -1 : static_cast<int64_t>(sent.size())) << c.coding;
    auto body = (*stream)->ReadAll();
    ASSERT_TRUE(body) << c.coding << ": " << body.error().Message();
    EXPECT_EQ(*body, text) << c.coding;
  }
}

// A length that disagrees with itself leaves no way to tell where the body ends,
// so the answer is refused; a length beside a transfer coding describes nothing
// and is not handed on.
TEST(HttpClientBody, LengthsThatDisagreeWithTheFraming) {
  struct Case {
    const char* name;
    const char* head;  // up to the blank line
    const char* body;
    const char* want_body;  // nullptr: the request fails
    int64_t want_length;
    bool length_kept = true;
  };
  constexpr Case kCases[] = {
      {"two lengths", "Content-Length: 3\r\nContent-Length: 7", "abcdefg", nullptr, 0},
      {"a list of two", "Content-Length: 3, 7", "abcdefg", nullptr, 0},
      {"the same twice", "Content-Length: 3\r\nContent-Length: 3", "abc", "abc", 3},
      {"a list of one value", "Content-Length: 3, 3", "abc", "abc", -1},
      {"length and chunked", "Content-Length: 5\r\nTransfer-Encoding: chunked", "3\r\nabc\r\n0\r\n\r\n", "abc", -1,
       false},
  };
  for (const auto& c : kCases) {
    ScriptedServer server({fmt::format("HTTP/1.1 200 OK\r\n{}\r\n\r\n{}", c.head, c.body)});
    HttpClient client(Direct());
    auto stream = client.Open(Context(), Req("GET", server.Url("/a")));
    if (c.want_body == nullptr) {
      ASSERT_FALSE(stream) << c.name;
      EXPECT_THAT(stream.error().Message(), HasSubstr("conflicting Content-Length values")) << c.name;
      continue;
    }
    ASSERT_TRUE(stream) << c.name << ": " << stream.error().Message();
    EXPECT_EQ((*stream)->content_length(), c.want_length) << c.name;
    EXPECT_EQ((*stream)->headers().Has("Content-Length"), c.length_kept) << c.name;
    auto body = (*stream)->ReadAll();
    ASSERT_TRUE(body) << c.name << ": " << body.error().Message();
    EXPECT_EQ(*body, c.want_body) << c.name;
  }
}

// A 204 or 304 carries no body; a Content-Length beside it describes the
// resource, and must not be taken for the length of a body to come.
TEST(HttpClientBody, StatusesWithoutBodyHaveNoLength) {
  struct Case {
    const char* reply;
    int64_t want_length;
  };
  constexpr Case kCases[] = {
      {"HTTP/1.1 304 Not Modified\r\nContent-Length: 30\r\n\r\n", 0},
      {"HTTP/1.1 204 No Content\r\nContent-Length: 30\r\n\r\n", 0},
      {"HTTP/1.1 304 Not Modified\r\nContent-Encoding: gzip\r\nContent-Length: 30\r\n\r\n", 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", 3},
  };
  for (const auto& c : kCases) {
    ScriptedServer server({c.reply});
    HttpClient client(Direct());
    auto stream = client.Open(Context(), Req("GET", server.Url("/a")));
    ASSERT_TRUE(stream) << c.reply << ": " << stream.error().Message();
    EXPECT_EQ((*stream)->content_length(), c.want_length) << c.reply;
    auto body = (*stream)->ReadAll();
    ASSERT_TRUE(body) << c.reply << ": " << body.error().Message();
    EXPECT_EQ(static_cast<int64_t>(body->size()), c.want_length) << c.reply;
  }
}

// Bodies larger than the read-ahead pause the transfer until the reader catches
// up; nothing may be lost or repeated across a pause.
TEST(HttpClientBody, LargeBodyReadInSmallPieces) {
  auto server = FixtureServer::Start();
  std::string data(3 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 8);
  server->On("GET", "/big").ServeBytes(data);
  HttpClient client(Direct());
  auto stream = client.Open(Context(), Req("GET", server->Url("/big")));
  ASSERT_TRUE(stream) << stream.error().Message();
  std::string got;
  char buf[1500];
  for (int guard = 0; guard < 100000; ++guard) {
    auto n = (*stream)->Read(buf, sizeof buf);
    ASSERT_TRUE(n) << n.error().Message();
    if (*n == 0) break;
    got.append(buf, *n);
  }
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
  EXPECT_EQ(client.IdleConnections(), 1u);
}

// A caller whose buffer is full may ask for nothing; that must neither end the
// body nor drop the rest of it.
TEST(HttpClientBody, AnEmptyReadIsNoEndOfBody) {
  auto server = FixtureServer::Start();
  const std::string data(300 * 1024, 'b');
  server->On("GET", "/a").ServeBytes(data);
  HttpClient client(Direct());
  auto stream = client.Open(Context(), Req("GET", server->Url("/a")));
  ASSERT_TRUE(stream) << stream.error().Message();
  char buf[1000];
  auto none = (*stream)->Read(buf, 0);
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_EQ(*none, 0u);
  auto head = (*stream)->ReadUpTo(sizeof buf);
  ASSERT_TRUE(head) << head.error().Message();
  none = (*stream)->Read(buf, 0);
  ASSERT_TRUE(none) << none.error().Message();
  auto rest = (*stream)->ReadAll();
  ASSERT_TRUE(rest) << rest.error().Message();
  EXPECT_EQ(head->size() + rest->size(), data.size());
  EXPECT_EQ(client.IdleConnections(), 1u);
}

// ---------------------------------------------------------------------------
// Connections, TLS and proxies.

// A WebDAV driver sends PROPFIND through a client that hands redirects back and
// GET through one that follows them, over one set of connections.
TEST(HttpClientConnections, DerivedClientSharesConnections) {
  auto server = FixtureServer::Start();
  server->On("*", "/dav").Redirect(301, "/dav/");
  server->On("*", "/dav/").Body("listing");
  HttpClient follow(Direct());
  HttpClientOptions o = Direct();
  o.redirect_policy = NoRedirectPolicy;
  auto manual = follow.SharingConnections(o);
  auto handed_back = manual->Do(Context(), Req("PROPFIND", server->Url("/dav")));
  ASSERT_TRUE(handed_back) << handed_back.error().Message();
  EXPECT_EQ(handed_back->status, 301);
  auto followed = follow.Get(Context(), server->Url("/dav"));
  ASSERT_TRUE(followed) << followed.error().Message();
  EXPECT_EQ(followed->body, "listing");
  EXPECT_EQ(server->Connections(), 1);
  EXPECT_EQ(manual->IdleConnections(), 1u);
  manual->CloseIdleConnections();
  EXPECT_EQ(follow.IdleConnections(), 0u);
}

// A redirect's short body is read and dropped so that its connection serves the
// next hop, compressed or not, and however it arrives.
TEST(HttpClientConnections, RedirectBodyKeepsTheConnection) {
  const std::string gz = Gzip("<html><body>" + std::string(400, 'm') + "</body></html>");
  struct Case {
    const char* name;
    std::string redirect;
  };
  const Case kCases[] = {
      {"plain", "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 5\r\n\r\nmo|PAUSE|ved"},
      {"gzip in two pieces",
       fmt::format("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Encoding: gzip\r\nContent-Length: {}\r\n\r\n{}|PAUSE|{}",
                   gz.size(), gz.substr(0, gz.size() / 2), gz.substr(gz.size() / 2))},
  };
  for (const auto& c : kCases) {
    ScriptedServer server({c.redirect, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    HttpClient client(Direct());
    auto resp = client.Get(Context(), server.Url("/a"));
    ASSERT_TRUE(resp) << c.name << ": " << resp.error().Message();
    EXPECT_EQ(resp->body, "ok") << c.name;
    EXPECT_EQ(server.Connections(), 1) << c.name;
  }
}

// An error body read only in part (as clients read at most 4 KiB of one) still
// leaves a reusable connection once it has fully arrived.
TEST(HttpClientConnections, PartlyReadSmallBodyKeepsTheConnection) {
  auto server = FixtureServer::Start();
  server->On("GET", "/err").Status(500).Body(std::string(300, 'e'));
  HttpClient client(Direct());
  for (int i = 0; i < 2; ++i) {
    auto stream = client.Open(Context(), Req("GET", server->Url("/err")));
    ASSERT_TRUE(stream) << stream.error().Message();
    auto some = (*stream)->ReadUpTo(100);
    ASSERT_TRUE(some);
    EXPECT_EQ(some->size(), 100u);
  }
  EXPECT_EQ(server->Connections(), 1);
}

// The limit is an upper bound, not a size to make room for: a limit far past
// what memory holds still reads a small body, and a large one comes whole.
TEST(HttpClientLimits, ReadUpToTakesOnlyWhatTheBodyHolds) {
  auto server = FixtureServer::Start();
  const std::string big(100'000, 'b');
  server->On("GET", "/small").Body("tiny");
  server->On("GET", "/big").Body(big);
  HttpClient client(Direct());
  struct Case {
    const char* path;
    size_t limit;
    std::string want;
  };
  const Case kCases[] = {
      {"/small", std::numeric_limits<size_t>::max() / 4, "tiny"},
      {"/big", std::numeric_limits<size_t>::max() / 4, big},
      {"/big", 40'000, big.substr(0, 40'000)},
  };
  for (const Case& c : kCases) {
    auto stream = client.Open(Context(), Req("GET", server->Url(c.path)));
    ASSERT_TRUE(stream) << stream.error().Message();
    auto body = (*stream)->ReadUpTo(c.limit);
    ASSERT_TRUE(body) << c.path << ": " << body.error().Message();
    EXPECT_EQ(*body, c.want) << c.path << " up to " << c.limit;
  }
}

TEST(HttpClientConnections, IdleConnectionsExpire) {
  auto server = FixtureServer::Start();
  server->On("GET", "/a").Body("a");
  HttpClientOptions o = Direct();
  o.idle_conn_timeout = 100ms;
  HttpClient client(o);
  ASSERT_TRUE(client.Get(Context(), server->Url("/a")));
  std::this_thread::sleep_for(250ms);
  ASSERT_TRUE(client.Get(Context(), server->Url("/a")));
  EXPECT_EQ(server->LastRequest().connection, 2);
}

TEST(HttpClientConnections, StreamOutlivesItsClient) {
  auto server = FixtureServer::Start();
  server->On("GET", "/a").Body(std::string(10000, 'a'));
  std::unique_ptr<HttpStream> stream;
  {
    HttpClient client(Direct());
    auto s = client.Open(Context(), Req("GET", server->Url("/a")));
    ASSERT_TRUE(s) << s.error().Message();
    stream = std::move(*s);
  }
  auto body = stream->ReadAll();
  ASSERT_TRUE(body) << body.error().Message();
  EXPECT_EQ(body->size(), 10000u);
}

TEST(HttpClientConnections, ReusesIdleConnections) {
  auto server = FixtureServer::Start();
  server->On("GET", "/a").Body("a");
  server->On("GET", "/r").Redirect(302, "/a");
  HttpClient client(Direct());
  for (const char* path : {"/a", "/a", "/r", "/a"}) ASSERT_TRUE(client.Get(Context(), server->Url(path)));
  EXPECT_EQ(server->Connections(), 1);
  for (const auto& r : server->Requests()) EXPECT_EQ(r.connection, 1);
  EXPECT_EQ(client.IdleConnections(), 1u);

  client.CloseIdleConnections();
  EXPECT_EQ(client.IdleConnections(), 0u);
  ASSERT_TRUE(client.Get(Context(), server->Url("/a")));
  EXPECT_EQ(server->LastRequest().connection, 2);
}

// libcurl 7.88 keeps a pointer into freed header state on a reused transfer
// handle, and a reply whose first header line is folded touches it (ASan shows a
// heap-use-after-free). A fresh handle per request, the connection still reused.
TEST(HttpClientConnections, FoldedFirstHeaderOnAReusedConnection) {
  auto server = FixtureServer::Start();
  server->On("GET", "/a").Body("a");
  server->On("GET", "/folded").Raw("HTTP/1.1 200 OK\r\n folded: x\r\n\r\n");
  HttpClient client(Direct());
  for (int round = 0; round < 3; ++round) {
    auto first = client.Get(Context(), server->Url("/a"));
    ASSERT_TRUE(first) << first.error().Message();
    auto folded = client.Get(Context(), server->Url("/folded"));
    if (folded) {
      EXPECT_EQ(folded->status, 200);
    }
  }
  auto reqs = server->Requests();
  ASSERT_GE(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].connection, reqs[0].connection);  // the folded reply came on the reused one
}

// Bytes that reach a connection while it waits in the pool answer no request
// the client made; sent on it, the next request would take them for its answer.
TEST(HttpClientConnections, BytesOnAnIdleConnectionAreNoAnswer) {
  struct Case {
    const char* name;
    const char* method;
    const char* first;
  };
  constexpr Case kCases[] = {
      {"a late 408", "GET",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc|PAUSE|HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\n\r\n"},
      {"a reply to nothing", "GET",
       "HTTP/1.1 204 No Content\r\n\r\n|PAUSE|HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nEVIL"},
      {"a body after a HEAD answer", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n|PAUSE|EVIL"},
  };
  for (const auto& c : kCases) {
    ScriptedServer server({c.first, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond"});
    HttpClient client(Direct());
    auto first = client.Do(Context(), Req(c.method, server.Url("/a")));
    ASSERT_TRUE(first) << c.name << ": " << first.error().Message();
    ASSERT_TRUE(server.WaitForSent(1)) << c.name;
    std::this_thread::sleep_for(20ms);  // for the last bytes to cross loopback
    auto second = client.Get(Context(), server.Url("/b"));
    ASSERT_TRUE(second) << c.name << ": " << second.error().Message();
    EXPECT_EQ(second->status, 200) << c.name;
    EXPECT_EQ(second->body, "second") << c.name;
    EXPECT_EQ(server.Connections(), 2) << c.name;
  }
  // A connection nothing came on is still reused.
  ScriptedServer quiet({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
  HttpClient client(Direct());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.Get(Context(), quiet.Url("/q")));
  EXPECT_EQ(quiet.Connections(), 1);
}

TEST(HttpClientConnections, IdlePoolKeepsItsLimits) {
  auto server = FixtureServer::Start();
  server->On("GET", "/a").Body("a");
  struct Case {
    int per_host;
    int total;
    size_t want_idle;
  };
  constexpr Case kCases[] = {{2, 10, 2}, {4, 3, 3}, {4, 10, 4}};
  for (const auto& c : kCases) {
    HttpClientOptions o = Direct();
    o.max_idle_conns_per_host = c.per_host;
    o.max_idle_conns = c.total;
    HttpClient client(o);
    // Five at once need five connections; only the pool's share stays.
    std::vector<std::unique_ptr<HttpStream>> open;
    for (int i = 0; i < 5; ++i) {
      auto s = client.Open(Context(), Req("GET", server->Url("/a")));
      ASSERT_TRUE(s) << s.error().Message();
      open.push_back(std::move(*s));
    }
    for (auto& s : open) ASSERT_TRUE(s->ReadAll());
    EXPECT_EQ(client.IdleConnections(), c.want_idle) << c.per_host << "/" << c.total;
  }
}

TEST(HttpClientConnections, ConcurrentRequestsFromManyThreads) {
  for (bool tls : {false, true}) {
    auto server = FixtureServer::Start({.tls = tls});
    server->On("GET", "/n").Handle([](const testing::RecordedRequest& r) { return Reply::Text(200, r.Query("i")); });
    HttpClientOptions o = Direct();
    o.extra_ca_file = server->CaFile();
    // Eight TLS handshakes at once under the sanitizers on a busy machine can
    // outlast the default limit; this test is about sharing the pool, not time.
    o.tls_handshake_timeout = std::chrono::milliseconds(120000);
    HttpClient client(o);
    std::atomic<int> good{0};
    std::mutex mu;
    std::string first_failure;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 10; ++i) {
          std::string want = std::to_string(t * 100 + i);
          auto resp = client.Get(Context(), server->Url("/n?i=" + want));
          if (resp && resp->body == want) {
            ++good;
            continue;
          }
          std::lock_guard lock(mu);
          if (first_failure.empty())
            first_failure = resp ? "body " + resp->body + " for " + want : resp.error().Message();
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 80) << (tls ? "https" : "http") << ": " << first_failure;
  }
}

// Tokens travel in query strings and userinfo; a failed request must not put
// them in its error text, whichever way it fails.
TEST(HttpClientErrors, NoSecretSurvivesInErrorTexts) {
  auto server = FixtureServer::Start();
  server->On("GET", "/big").Body(std::string(4096, 'x'));
  server->On("GET", "/bad-location").Redirect(302, "http://[::1/?api_key=SEKRIT9");
  server->On("GET", "/cut").Body(std::string(4096, 'x')).CloseAfter(10);
  const std::string live = server->Url();
  auto gone = FixtureServer::Start();
  const std::string dead = gone->Url();
  gone.reset();  // refuses connections from here on

  struct Case {
    std::string url;
    int64_t cap = 0;
  };
  const Case kCases[] = {
      {dead + "/Items?api_key=SEKRIT9"},
      {dead + "/library?X-Plex-Token=SEKRIT9"},
      {dead + "/x?ACCESS_TOKEN=SEKRIT9&y=1"},
      {"http://bob:SEKRIT9@" + dead.substr(7) + "/dav/"},
      {"http://bob:SEKRIT9@127.0.0.1:99999999/dav/"},
      {"http://bob:SEK/RIT9@[::1/dav/"},
      {"http://h/%zz?api_key=SEKRIT9"},
      {"ftp://bob:SEKRIT9@h/?token=SEKRIT9"},
      {live + "/bad-location?api_key=SEKRIT9"},
      {live + "/big?api_key=SEKRIT9", 100},
      {live + "/cut?api_key=SEKRIT9"},
  };
  HttpClient client(Direct());
  for (const auto& c : kCases) {
    HttpRequest req = Req("GET", c.url);
    if (c.cap > 0) req.max_body_bytes = c.cap;
    std::string text;
    auto stream = client.Open(Context(), req);
    if (!stream) {
      text = stream.error().Message();
      for (const Error* e = &stream.error(); e != nullptr; e = e->Cause())
        EXPECT_THAT(e->Message(), ::testing::Not(HasSubstr("SEKRIT9"))) << c.url;
    } else {
      auto body = (*stream)->ReadAll();
      ASSERT_FALSE(body) << c.url;
      text = body.error().Message();
    }
    EXPECT_THAT(text, ::testing::Not(HasSubstr("SEKRIT9"))) << text;
    EXPECT_THAT(text, HasSubstr("REDACTED")) << text;
  }
}

TEST(HttpClientTls, TrustsTheExtraCaOnly) {
  auto server = FixtureServer::Start({.tls = true});
  server->On("GET", "/secure").Body("sealed");
  {
    HttpClientOptions o = Direct();
    o.extra_ca_file = server->CaFile();
    HttpClient client(o);
    for (const auto& url : {server->Url("/secure"), server->LocalhostUrl("/secure"), server->Url("/secure")}) {
      auto resp = client.Get(Context(), url);
      ASSERT_TRUE(resp) << url << ": " << resp.error().Message();
      EXPECT_EQ(resp->body, "sealed");
    }
    EXPECT_TRUE(server->LastRequest().tls);
    EXPECT_EQ(server->Connections(), 2);  // one per origin, the third reused
  }
  {
    HttpClient client(Direct());
    auto resp = client.Get(Context(), server->Url("/secure"));
    ASSERT_FALSE(resp);
    EXPECT_THAT(resp.error().Message(), HasSubstr("certificate"));
  }
  {
    HttpClientOptions o = Direct();
    o.extra_ca_file = "/nonexistent/ca.pem";
    HttpClient client(o);
    auto resp = client.Get(Context(), server->Url("/secure"));
    ASSERT_FALSE(resp);
    EXPECT_THAT(resp.error().Message(), HasSubstr("/nonexistent/ca.pem"));
  }
}

TEST(HttpClientTls, RedirectFromHttpsToHttpChangesOrigin) {
  auto tls = FixtureServer::Start({.tls = true});
  auto plain = FixtureServer::Start();
  plain->On("GET", "/land").Body("plain");
  tls->On("GET", "/down").Redirect(302, plain->Url("/land"));
  HttpClientOptions o = Direct();
  o.extra_ca_file = tls->CaFile();
  HttpClient client(o);
  auto resp = client.Do(Context(), Req("GET", tls->Url("/down"), {{"Authorization", "Basic eDp5"}}));
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->body, "plain");
  EXPECT_FALSE(plain->LastRequest().headers.Has("Authorization"));
}

TEST(HttpClientProxy, RequestsGoThroughTheChosenProxy) {
  auto proxy = FixtureServer::Start();
  proxy->On("GET", "/library").Body("via proxy");
  HttpClientOptions o;
  std::atomic<int> asked{0};
  o.proxy = [&](const Url&) -> Result<std::string> {
    ++asked;
    return proxy->Url();
  };
  HttpClient client(o);
  // The name is never resolved here: the proxy receives the whole URL.
  auto resp = client.Get(Context(), "http://media.invalid/library?x=1");
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->body, "via proxy");
  auto rec = proxy->LastRequest();
  EXPECT_EQ(rec.target, "http://media.invalid/library?x=1");
  EXPECT_EQ(rec.Query("x"), "1");
  EXPECT_EQ(asked.load(), 1);

  // Loopback destinations never ask the proxy.
  auto direct = FixtureServer::Start();
  direct->On("GET", "/here").Body("direct");
  auto local = client.Get(Context(), direct->Url("/here"));
  ASSERT_TRUE(local) << local.error().Message();
  EXPECT_EQ(asked.load(), 1);
}

// A proxy named without a port ("HTTP_PROXY=proxy.lan", a bare entry of the
// desktop's list) is an HTTP proxy on port 80, not on SOCKS's 1080.
TEST(HttpClientProxy, ProxyWithoutPortIsOnPort80) {
  std::unique_ptr<FixtureServer> proxy;
  try {
    proxy = FixtureServer::Start({.listen_address = "127.0.80.1", .port = 80});
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << "port 80 cannot be bound here: " << e.what();
  }
  proxy->On("GET", "/x").Body("on port 80");
  ProxyEnvironment env{.http_proxy = "127.0.80.1", .https_proxy = "", .no_proxy = ""};
  for (const char* chosen : {"http://127.0.80.1", "HTTP://127.0.80.1/", "127.0.80.1", "env"}) {
    HttpClientOptions o;
    o.proxy = [&](const Url& url) -> Result<std::string> {
      if (std::string_view(chosen) == "env") return env.ProxyFor(url);
      return std::string(chosen);
    };
    HttpClient client(o);
    auto resp = client.Get(Context(), "http://media.invalid/x");
    ASSERT_TRUE(resp) << chosen << ": " << resp.error().Message();
    EXPECT_EQ(resp->body, "on port 80") << chosen;
    EXPECT_EQ(proxy->LastRequest().target, "http://media.invalid/x") << chosen;
  }
}

// The proxy function alone decides: a NO_PROXY of the process that the function
// did not apply (as in ".domain", which its rules read as subdomains only) does
// not send the request around the proxy it chose.
TEST(HttpClientProxy, ChosenProxyHoldsWhateverNoProxySays) {
  auto proxy = FixtureServer::Start();
  proxy->On("GET", "/x").Body("via proxy");
  auto origin = FixtureServer::Start();
  origin->On("GET", "/x").Body("direct");
  HttpClientOptions o;
  o.proxy = [&](const Url&) -> Result<std::string> { return proxy->Url(); };
  HttpClient client(o);
  // A .localhost name reaches this machine without a name lookup.
  const std::string url = "http://media.localhost:" + std::to_string(origin->port()) + "/x";
  for (const char* no_proxy : {"media.localhost", ".media.localhost", "localhost", "*"}) {
    setenv("NO_PROXY", no_proxy, 1);
    setenv("no_proxy", no_proxy, 1);
    auto resp = client.Get(Context(), url);
    ASSERT_TRUE(resp) << no_proxy << ": " << resp.error().Message();
    EXPECT_EQ(resp->body, "via proxy") << no_proxy;
  }
  unsetenv("NO_PROXY");
  unsetenv("no_proxy");
  EXPECT_EQ(origin->RequestCount(), 0u);
}

TEST(ProxyEnvironment, ChoosesByScheme) {
  ProxyEnvironment env{.http_proxy = "proxy:3128",
                       .https_proxy = "http://secure-proxy:8443",
                       .no_proxy = "nas.lan, .corp.example ,10.0.0.0/8, media:8096,[fd00::1]"};
  struct Case {
    const char* url;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"http://films.example/x", "http://proxy:3128"},
      {"https://films.example/x", "http://secure-proxy:8443"},
      {"http://nas.lan/x", ""},
      {"http://sub.nas.lan/x", ""},
      {"http://xnas.lan/x", "http://proxy:3128"},
      {"http://a.corp.example/", ""},
      {"http://corp.example/", "http://proxy:3128"},
      {"http://10.1.2.3/", ""},
      {"http://11.1.2.3/", "http://proxy:3128"},
      {"http://media:8096/", ""},
      {"http://media:8920/", "http://proxy:3128"},
      {"http://[fd00::1]:8096/", ""},
      {"http://127.0.0.1:8096/", ""},
      {"http://localhost/", ""},
      {"http://[::1]/", ""},
  };
  for (const auto& c : kCases) {
    auto u = Url::Parse(c.url);
    ASSERT_TRUE(u) << c.url;
    auto got = env.ProxyFor(*u);
    ASSERT_TRUE(got) << c.url << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.url;
  }
  ProxyEnvironment all{.http_proxy = "proxy:1", .https_proxy = "", .no_proxy = "*"};
  EXPECT_EQ(*all.ProxyFor(*Url::Parse("http://x.example/")), "");
  ProxyEnvironment bad{.http_proxy = "http://[bad", .https_proxy = "", .no_proxy = ""};
  EXPECT_FALSE(bad.ProxyFor(*Url::Parse("http://x.example/")));
}

// Entries that name no host (only a port, or empty brackets) match nothing,
// rather than every host that ends in a dot; a range without its prefix length
// matches nothing, rather than every address.
TEST(ProxyEnvironment, MalformedEntriesMatchNothing) {
  struct Case {
    const char* no_proxy;
    const char* url;
  };
  constexpr Case kCases[] = {
      {":8096", "http://films.example.:8096/"},
      {"[]", "http://films.example./"},
      {"[]:80", "http://films.example./"},
      {"10.0.0.0/", "http://11.1.2.3/"},
      {"::/", "http://[fd00::1]/"},
  };
  for (const auto& c : kCases) {
    ProxyEnvironment env{.http_proxy = "proxy:3128", .https_proxy = "", .no_proxy = c.no_proxy};
    auto u = Url::Parse(c.url);
    ASSERT_TRUE(u) << c.url;
    auto got = env.ProxyFor(*u);
    ASSERT_TRUE(got) << c.url << ": " << got.error().Message();
    EXPECT_EQ(*got, "http://proxy:3128") << c.no_proxy << " " << c.url;
  }
}

// A proxy address carries its password in userinfo; a bad one is reported
// without it, written with its scheme or without.
TEST(ProxyEnvironment, BadProxyAddressHidesItsPassword) {
  for (const char* proxy : {"http://bob:SEKRIT9@[::1", "ftp://bob:SEKRIT9@proxy:21", "http://bob:SEKRIT9@proxy:8o",
                            "bob:SEKRIT9@proxy:8o", "bob:SEKRIT9@[::1"}) {
    ProxyEnvironment env{.http_proxy = proxy, .https_proxy = "", .no_proxy = ""};
    auto got = env.ProxyFor(*Url::Parse("http://films.example/"));
    ASSERT_FALSE(got) << proxy;
    EXPECT_THAT(got.error().Message(), HasSubstr("invalid proxy address")) << proxy;
    EXPECT_THAT(got.error().Message(), ::testing::Not(HasSubstr("SEKRIT9"))) << got.error().Message();
  }
}

TEST(ProxyEnvironment, UpperCaseNamesWin) {
  struct Case {
    const char* upper;
    const char* lower;
    const char* want;
  };
  constexpr Case kCases[] = {{"http://upper:1", "http://lower:2", "http://upper:1"},
                             {"", "http://lower:2", "http://lower:2"},
                             {"", "", ""}};
  for (const auto& c : kCases) {
    setenv("HTTP_PROXY", c.upper, 1);
    setenv("http_proxy", c.lower, 1);
    EXPECT_EQ(ProxyEnvironment::FromProcess().http_proxy, c.want) << c.upper << "|" << c.lower;
    EXPECT_EQ(ProxyFromEnvironment() == nullptr, *c.want == '\0');
  }
  unsetenv("HTTP_PROXY");
  unsetenv("http_proxy");
}

TEST(IsLoopbackHost, Table) {
  struct Case {
    const char* host;
    bool want;
  };
  constexpr Case kCases[] = {{"localhost", true},  {"127.0.0.1", true}, {"127.3.4.5", true},
                             {"::1", true},        {"[::1]", true},     {"LOCALHOST", false},
                             {"128.0.0.1", false}, {"10.0.0.1", false}, {"localhost.example", false},
                             {"", false}};
  for (const auto& c : kCases) EXPECT_EQ(IsLoopbackHost(c.host), c.want) << c.host;
}

}  // namespace
}  // namespace vesk
