/*
 * Starts a Server on loopback and checks, over plain sockets, its replies, stream endings,
 * reported client counts and start and stop behaviour. A Fixture joins the server to a
 * TestController that stands in for the application and to a ManualClock, so rate-limit windows
 * pass without sleeping. Requests go through Exchange where one reply is enough, and through
 * RawConn where the test must hold the connection, read events or send bytes in pieces. Tests that
 * care about the moment of starting or stopping build their own Server. In tests with streams, the
 * first event is read before anything else happens, because that shows the stream is established.
 */
#include "app/internal/remote/server.h"

#include <gtest/gtest.h>

#include <thread>

#include "framework/base/testing/raw_http.h"
#include "app/internal/remote/test_controller.h"
#include "framework/base/testing/descriptors.h"
#include "framework/base/testing/no_threads.h"

namespace orvan::remote {

// Reaches the attempt log, which HTTP alone cannot fill from 256 addresses.
struct ServerTestPeer {
  // A call that returns true also counts as an attempt, so callers use it both to fill the log and
  // to probe it. Fail takes no address: failures add up for the whole server.
  static bool Allow(Server& s, std::string_view addr) { return s.allowPINAttempt(addr); }
  static void Fail(Server& s) { s.recordPINFailure(); }
  // Takes the server's own mutex, since background shutdowns may still be finishing while a test
  // looks at the list.
  static size_t KeptShutdowns(Server& s) {
    std::lock_guard lock(s.shutdownMu_);
    return s.shutdowns_.size();
  }
};

namespace {

using vesk::testing::Exchange;
using vesk::testing::RawConn;
using testing::TestController;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The server is declared last and so is destroyed first. Its threads may still use the controller,
// the clock and the count callback until it is gone, so members they touch have to stay above it.
struct Fixture {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  TestController ctrl;
  std::vector<int> counts;
  // Guards counts, which the server's callback appends to while the test thread reads.
  std::mutex counts_mu;
  std::unique_ptr<Server> server;

  Fixture() {
    // The callback captures this, so a Fixture has to stay at the address where it was built.
    server = Server::NewServer(&ctrl, [this](int n) {
      std::lock_guard lock(counts_mu);
      counts.push_back(n);
    }, clock);
    // Port 0 lets the system pick a free port, so tests can run side by side; port() tells which
    // one it was. EXPECT is used because the fatal ASSERT macros cannot be used in a constructor.
    auto st = server->StartOnAddr("127.0.0.1:0");
    EXPECT_TRUE(st.has_value()) << st.error().Message();
  }
  int port() const { return server->Port(); }
  // Reads the secrets anew on every call. After RegenerateAuth this gives the new token, so a test
  // that needs the old one has to save it first.
  std::string token() const { return server->currentAuth().token; }
  std::string cookie() const { return std::string(kCookieName) + "=" + token(); }
  // Returns -1 when nothing was reported yet, which keeps that case apart from a reported count of
  // zero.
  int LastCount() {
    std::lock_guard lock(counts_mu);
    return counts.empty() ? -1 : counts.back();
  }
};

// The exact Set-Cookie value, so a lost attribute fails the comparison as much as a wrong token
// does. Max-Age counts seconds: 604800 is 7 times 86400, one week.
std::string CookieLine(std::string_view token) {
  return fmt::format("orvan_remote={}; Path=/; Max-Age=604800; HttpOnly; SameSite=Strict", token);
}

TEST(RemoteSecrets, Shapes) {
  // The argument counts random bytes, and each byte becomes two hex digits: 12 bytes give 24
  // characters. Two tokens drawn in a row must differ; with 96 random bits a chance match is not a
  // practical concern.
  std::string t = internal::randomToken(12);
  EXPECT_EQ(t.size(), 24u);
  EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
  EXPECT_NE(t, internal::randomToken(12));
  // The PIN is text, not a number, so it has six characters even when it begins with zeros.
  std::string pin = internal::randomPIN();
  ASSERT_EQ(pin.size(), 6u);
  EXPECT_EQ(pin.find_first_not_of("0123456789"), std::string::npos) << pin;

  struct Case {
    const char* a;
    const char* b;
    bool want;
  };
  // The third pair shares its first three characters but differs in length: a matching prefix must
  // not be enough.
  constexpr Case kCases[] = {{"abc", "abc", true}, {"abc", "abd", false}, {"abc", "abcd", false}, {"", "", true}};
  for (const auto& c : kCases) EXPECT_EQ(internal::SecretEqual(c.a, c.b), c.want) << c.a << " " << c.b;
}

TEST(RemoteMergeContext, EndsWithEitherAndUnhooks) {
  {
    auto [parent, cancel_parent] = vesk::WithCancel(vesk::Context::Background());
    auto [other, cancel_other] = vesk::WithCancel(vesk::Context::Background());
    auto [merged, cancel] = internal::mergeContext(parent, &other);
    EXPECT_FALSE(merged.Done());
    // The parent is still alive here, so the merged context can have ended only through the other
    // one.
    cancel_other();
    EXPECT_TRUE(merged.Done());
    cancel();
    cancel_parent();
  }
  {
    auto [parent, cancel_parent] = vesk::WithCancel(vesk::Context::Background());
    auto [other, cancel_other] = vesk::WithCancel(vesk::Context::Background());
    auto [merged, cancel] = internal::mergeContext(parent, &other);
    cancel_parent();
    EXPECT_TRUE(merged.Done());
    cancel();
    // The merged context was cancelled a line earlier. A hook still left on the other context
    // would run now, against state that is already finished.
    cancel_other();
  }
  {
    // Without a second context the parent alone is followed. Background does not end by itself, so
    // the merged context's own cancel is what ends it.
    auto [merged, cancel] = internal::mergeContext(vesk::Context::Background(), nullptr);
    EXPECT_FALSE(merged.Done());
    cancel();
    EXPECT_TRUE(merged.Done());
  }
}

// Every way in and out of pairing and the authorisation test, with exact status,
// headers and bodies.
TEST(RemotePairing, RouteTable) {
  Fixture f;
  const std::string tok = f.token();
  const std::string pin = f.server->PIN();
  const std::string host = fmt::format("127.0.0.1:{}", f.port());
  // The rows also fix how the checks combine. A foreign Host gets 403 even with the right token,
  // and so does an API call marked as cross-site or same-site. The same marks on a navigation to /
  // are let through. Of the token header and the cookie one correct value is enough, and a wrong
  // one beside it does no harm.
  struct Case {
    std::string what;
    std::string method;
    std::string target;
    // A list of pairs rather than a map, so that a row can send Cookie twice and in a chosen
    // order.
    Headers headers;
    std::string body;
    int status;
    std::string want_body;  // "*" for any
    Headers want_headers;   // value "" means: absent
  };
  // Correct JSON with the correct PIN, but the closing brace comes after 1100 spaces. The whole is
  // 15 + 1100 + 1 = 1116 bytes, so a reader that stops at 1024 sees an unfinished object and must
  // answer 400, not 200.
  const std::string padded_pin = R"({"pin":")" + pin + R"(")" + std::string(1100, ' ') + "}";
  // All rows go to one server from one address, and its clock stands still, so their PIN attempts
  // add up in a single window. Nine rows ask for /api/pair, counting the GET and the cross-origin
  // one, which stays below the limit of 12. Rows added past that limit would get 429 instead of
  // the status they expect.
  const Case kCases[] = {
      {"page", "GET", "/", {}, "", 200, "*",
       {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"}, {"Set-Cookie", ""}}},
      {"page any method", "POST", "/", {}, "", 200, "*", {}},
      {"other path", "GET", "/favicon.ico", {}, "", 404, "404 page not found\n",
       {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}}},
      {"unknown api path", "GET", "/api/nothing", {}, "", 404, "404 page not found\n", {}},
      {"token link", "GET", "/?t=" + tok, {}, "", 302, "", {{"Location", "/"}, {"Set-Cookie", CookieLine(tok)}}},
      {"token link trimmed", "GET", "/?t=%20" + tok + "%20", {}, "", 302, "", {{"Set-Cookie", CookieLine(tok)}}},
      {"wrong token", "GET", "/?t=0123", {}, "", 200, "*", {{"Set-Cookie", ""}}},
      {"state without auth", "GET", "/api/state", {}, "", 401, "unauthorized\n", {}},
      {"state by cookie", "GET", "/api/state", {{"Cookie", "a=b; orvan_remote=" + tok}}, "", 200, "*",
       {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}},
      {"quoted cookie", "GET", "/api/state", {{"Cookie", "orvan_remote=\"" + tok + "\""}}, "", 200, "*", {}},
      {"cookie value with spaces", "GET", "/api/state", {{"Cookie", "orvan_remote= " + tok + " x"}}, "", 401,
       "unauthorized\n", {}},
      {"first cookie counts", "GET", "/api/state",
       {{"Cookie", "orvan_remote=nope"}, {"Cookie", "orvan_remote=" + tok}}, "", 401, "unauthorized\n", {}},
      {"header token trimmed", "GET", "/api/state", {{"X-Orvan-Token", "  " + tok + "  "}}, "", 200, "*", {}},
      {"header beats wrong cookie", "GET", "/api/state",
       {{"X-Orvan-Token", tok}, {"Cookie", "orvan_remote=wrong"}}, "", 200, "*", {}},
      {"wrong header, right cookie", "GET", "/api/state",
       {{"X-Orvan-Token", "wrong"}, {"Cookie", "orvan_remote=" + tok}}, "", 200, "*", {}},
      {"token prefix", "GET", "/api/state", {{"X-Orvan-Token", tok.substr(0, 23)}}, "", 401, "unauthorized\n", {}},
      {"pair by GET", "GET", "/api/pair", {}, "", 405, "method not allowed\n", {}},
      {"pin", "POST", "/api/pair", {}, R"({"pin":" )" + pin + R"( "})", 200, R"({"ok":true})",
       {{"Content-Type", "application/json"}, {"Set-Cookie", CookieLine(tok)}}},
      {"pin key in other case", "POST", "/api/pair", {}, R"({"PIN":")" + pin + R"("})", 200, R"({"ok":true})", {}},
      {"wrong pin", "POST", "/api/pair", {}, R"({"pin":"x"})", 401, "invalid pin\n", {{"Set-Cookie", ""}}},
      {"empty pin", "POST", "/api/pair", {}, R"({"pin":""})", 401, "invalid pin\n", {}},
      {"pin not json", "POST", "/api/pair", {}, "pin=1", 400, "invalid body\n", {}},
      {"pin as number", "POST", "/api/pair", {}, R"({"pin":123456})", 400, "invalid body\n", {}},
      {"pin body past 1024 bytes", "POST", "/api/pair", {}, padded_pin, 400, "invalid body\n", {}},
      {"host of another site", "GET", "/api/state", {{"Host", "evil.example:" + std::to_string(f.port())},
                                                     {"X-Orvan-Token", tok}}, "", 403, "forbidden host\n", {}},
      {"host without port", "GET", "/", {{"Host", "127.0.0.1"}}, "", 403, "forbidden host\n", {}},
      {"host missing", "GET", "/", {{"Host", ""}}, "", 403, "forbidden host\n", {}},
      {"localhost on loopback", "GET", "/api/state", {{"Host", "LocalHost:" + std::to_string(f.port())},
                                                      {"X-Orvan-Token", tok}}, "", 200, "*", {}},
      {"cross-origin api", "POST", "/api/pair", {{"Origin", "http://evil.example"}}, R"({"pin":")" + pin + R"("})",
       403, "cross-origin request refused\n", {}},
      {"same-origin api", "GET", "/api/state", {{"Origin", "http://" + host}, {"X-Orvan-Token", tok}}, "", 200, "*", {}},
      {"cross-site fetch", "GET", "/api/state", {{"Sec-Fetch-Site", "cross-site"}, {"X-Orvan-Token", tok}}, "", 403,
       "cross-origin request refused\n", {}},
      {"same-site fetch", "GET", "/api/state", {{"Sec-Fetch-Site", "same-site"}, {"X-Orvan-Token", tok}}, "", 403,
       "cross-origin request refused\n", {}},
      {"navigation from anywhere", "GET", "/?t=" + tok, {{"Origin", "http://evil.example"},
                                                         {"Sec-Fetch-Site", "cross-site"}}, "", 302, "", {}},
  };
  for (const auto& c : kCases) {
    auto r = Exchange(f.port(), c.method, c.target, c.headers, c.body);
    // Has to be fatal: the lines below dereference the reply.
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    if (c.want_body != "*") {
      EXPECT_EQ(r->body, c.want_body) << c.what;
    }
    for (const auto& [k, v] : c.want_headers) {
      if (v.empty()) {
        EXPECT_FALSE(r->Has(k)) << c.what << ": " << k;
      } else {
        EXPECT_EQ(r->Header(k), v) << c.what << ": " << k;
      }
    }
  }
}

TEST(RemotePairing, NoSecretInAnyAnswer) {
  Fixture f;
  const std::string tok = f.token(), pin = f.server->PIN();
  // Makes the authorised state read fail, so that error answers are searched for the secrets as
  // well.
  f.ctrl.SetStateError(vesk::Error("state failed"));
  for (auto target : {"/api/state", "/api/cmd", "/api/pair", "/nothing"}) {
    // One request shape serves the four targets: the cookie and the X-Orvan-Remote header get it
    // past authorisation, action is meant for the command route and pin, which is wrong, for
    // pairing. Bodies alone are searched, because a successful pairing does hand out the token in
    // its Set-Cookie header.
    auto r = Exchange(f.port(), "POST", target, {{"Cookie", "orvan_remote=" + tok}, {"X-Orvan-Remote", "1"}},
                      R"({"action":"x","pin":"1"})");
    ASSERT_TRUE(r.has_value()) << target;
    EXPECT_EQ(r->body.find(tok), std::string::npos) << target;
    EXPECT_EQ(r->body.find(pin), std::string::npos) << target;
  }
}

TEST(RemotePairing, RateLimitPerAddressAndWindow) {
  Fixture f;
  int judged = 0, refused = 0;
  // Thirteen wrong PINs from one address: twelve are judged and answered 401, and one is refused
  // with 429 without being judged.
  for (int i = 0; i < 13; ++i) {
    auto r = Exchange(f.port(), "POST", "/api/pair", {}, R"({"pin":"nope"})");
    ASSERT_TRUE(r.has_value());
    if (r->status == 429) {
      ++refused;
      EXPECT_EQ(r->body, "too many attempts\n");
    } else {
      ++judged;
      EXPECT_EQ(r->status, 401);
    }
  }
  EXPECT_EQ(judged, 12);
  EXPECT_EQ(refused, 1);
  // Malformed and correct requests count too.
  auto r = Exchange(f.port(), "POST", "/api/pair", {}, R"({"pin":")" + f.server->PIN() + R"("})");
  // The right PIN is refused too while the address is over its limit; otherwise the 429 would not
  // stop a guess that happens to be correct.
  EXPECT_EQ(r->status, 429);
  // Moves the manual clock past the window, so the attempts above no longer count and the same
  // request is accepted.
  f.clock->Advance(std::chrono::seconds(61));
  r = Exchange(f.port(), "POST", "/api/pair", {}, R"({"pin":")" + f.server->PIN() + R"("})");
  EXPECT_EQ(r->status, 200);
}

// Neither many addresses nor a full log may reset anyone's count.
TEST(RemotePairing, RateLimitCannotBeWashedOut) {
  auto clock = std::make_shared<ManualClock>();
  {
    // This server is never started and has no controller or callback: the attempt log is exercised
    // directly through the peer.
    auto s = Server::NewServer(nullptr, nullptr, clock);
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(ServerTestPeer::Allow(*s, "10.0.0.1:5000"));
    EXPECT_FALSE(ServerTestPeer::Allow(*s, "10.0.0.1:6000")) << "the port must not count";
    for (int i = 2; i < 300; ++i) ServerTestPeer::Allow(*s, fmt::format("10.0.{}.{}:1", i / 250, i % 250));
    EXPECT_FALSE(ServerTestPeer::Allow(*s, "10.0.0.1:5000")) << "a full log must not clear the count";
    EXPECT_FALSE(ServerTestPeer::Allow(*s, "10.9.9.9:1")) << "new addresses wait while the log is full";
    // Ageing out is what frees the log: it makes room for a new address and also clears the first
    // address's own count.
    clock->Advance(std::chrono::seconds(61));
    EXPECT_TRUE(ServerTestPeer::Allow(*s, "10.9.9.9:1"));
    EXPECT_TRUE(ServerTestPeer::Allow(*s, "10.0.0.1:5000"));
  }
  {
    auto s = Server::NewServer(nullptr, nullptr, clock);
    // Sixty addresses with one attempt each stay far below both the 12 per address and the size of
    // the log. The refusal that follows can therefore come only from the sixty recorded failures.
    for (int i = 0; i < 60; ++i) {
      ASSERT_TRUE(ServerTestPeer::Allow(*s, fmt::format("192.168.1.{}:1", i)));
      ServerTestPeer::Fail(*s);
    }
    EXPECT_FALSE(ServerTestPeer::Allow(*s, "192.168.2.1:1")) << "failures are capped across addresses";
    clock->Advance(std::chrono::seconds(61));
    EXPECT_TRUE(ServerTestPeer::Allow(*s, "192.168.2.1:1"));
  }
}

TEST(RemoteLifecycle, TakenPortFallsBackOnSameHost) {
  // Hold a port on loopback, then ask for it.
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  // The port in the address is still zero, so the system picks a free one; getsockname below reads
  // it back into the same struct.
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
  int taken = ntohs(a.sin_port);

  TestController ctrl;
  auto s = Server::NewServer(&ctrl, nullptr);
  // A taken port is not an error: the start succeeds on some other port, which callers have to
  // learn from Port().
  ASSERT_TRUE(s->StartOnAddr(fmt::format("127.0.0.1:{}", taken)).has_value());
  EXPECT_NE(s->Port(), taken);
  EXPECT_GT(s->Port(), 0);
  // The fallback keeps the loopback host: nothing answers on the LAN side.
  auto r = Exchange(s->Port(), "GET", "/");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 200);
  // The addresses offered to the user must carry the port in use, not the one that was asked for.
  for (const auto& addr : s->Addresses()) EXPECT_TRUE(addr.BaseURL.ends_with(fmt::format(":{}", s->Port())));
  ::close(holder);

  auto again = Server::NewServer(&ctrl, nullptr);
  auto st = again->StartOnAddr("127.0.0.1:0");
  ASSERT_TRUE(st.has_value());
  auto bad = Server::NewServer(&ctrl, nullptr);
  // The fallback is for a port that is taken, not for one that cannot be parsed: that start fails
  // and leaves the server stopped.
  EXPECT_FALSE(bad->StartOnAddr("127.0.0.1:x").has_value());
  EXPECT_FALSE(bad->Running());
}

TEST(RemoteLifecycle, StartTwiceStopStart) {
  Fixture f;
  auto first = f.server->currentAuth();
  int port = f.port();
  // Starting a running server reports success and changes nothing. A new port or generation here
  // would cut off phones that are already connected.
  ASSERT_TRUE(f.server->StartOnAddr("127.0.0.1:0").has_value());
  EXPECT_EQ(f.port(), port) << "a second start must do nothing";
  EXPECT_EQ(f.server->currentAuth().gen, first.gen);

  RawConn stream(port);
  ASSERT_TRUE(stream.Send(vesk::testing::BuildRequest(port, "GET", "/api/events", {{"Cookie", f.cookie()}})));
  ASSERT_TRUE(stream.ReadHead().has_value());
  ASSERT_TRUE(stream.NextEvent().has_value());

  // After Close the server reports port 0 and no addresses, and the last count it reported is zero
  // even though a stream was open when it was called.
  ASSERT_TRUE(f.server->Close().has_value());
  EXPECT_FALSE(f.server->Running());
  EXPECT_EQ(f.server->Port(), 0);
  EXPECT_TRUE(f.server->Addresses().empty());
  EXPECT_TRUE(stream.WaitClosed()) << "the stream of the old run must end";
  EXPECT_EQ(f.LastCount(), 0);

  ASSERT_TRUE(f.server->StartOnAddr("127.0.0.1:0").has_value());
  auto second = f.server->currentAuth();
  // A restart keeps the token and the PIN but moves the generation on by one. Cookies therefore
  // stay valid, while work begun in the earlier run can be recognised as stale through
  // IsGenCurrent.
  EXPECT_EQ(second.token, first.token);
  EXPECT_EQ(second.pin, first.pin);
  EXPECT_EQ(second.gen, first.gen + 1);
  EXPECT_FALSE(f.server->IsGenCurrent(first.gen));
  EXPECT_TRUE(f.server->IsGenCurrent(second.gen));
  auto r = Exchange(f.port(), "GET", "/api/state", {{"Cookie", f.cookie()}});
  EXPECT_EQ(r->status, 200) << "a phone paired before the stop stays paired";
}

TEST(RemoteLifecycle, RegenerateEndsStreamsAndOldCookies) {
  Fixture f;
  // Saved now, because cookie() returns the new token once the secrets have changed.
  std::string old_cookie = f.cookie();
  RawConn stream(f.port());
  ASSERT_TRUE(stream.Send(vesk::testing::BuildRequest(f.port(), "GET", "/api/events", {{"Cookie", old_cookie}})));
  ASSERT_TRUE(stream.ReadHead().has_value());
  ASSERT_TRUE(stream.NextEvent().has_value());
  auto before = f.server->currentAuth();
  f.server->RegenerateAuth();
  auto after = f.server->currentAuth();
  EXPECT_NE(after.token, before.token);
  EXPECT_EQ(after.gen, before.gen + 1);
  // The earlier snapshot carries the context of its generation. Regenerating cancels it, so
  // anything bound to that context is told to stop.
  EXPECT_TRUE(before.ctx.Done());
  // Events sent before the change may still be on their way, so they are read off until the stream
  // gives no more.
  while (stream.NextEvent()) {
  }
  EXPECT_TRUE(stream.WaitClosed());
  auto r = Exchange(f.port(), "POST", "/api/cmd", {{"Cookie", old_cookie}, {"X-Orvan-Remote", "1"}},
                    R"({"action":"pause"})");
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(r->body, "unauthorized\n");
  // The server was not restarted: the new cookie works at once on the same port.
  r = Exchange(f.port(), "GET", "/api/state", {{"Cookie", f.cookie()}});
  EXPECT_EQ(r->status, 200);
}

// A command already running when the secrets change is refused, not answered
// as a failure of the application.
TEST(RemoteLifecycle, CommandInFlightAfterRegenerate) {
  Fixture f;
  // Long enough for the secrets to change while the command is still inside the controller.
  f.ctrl.SetCommandDelay(std::chrono::seconds(5));
  std::optional<vesk::testing::RawResponse> r;
  std::thread t([&] {
    r = Exchange(f.port(), "POST", "/api/cmd", {{"Cookie", f.cookie()}, {"X-Orvan-Remote", "1"}},
                 R"({"action":"pause"})");
  });
  while (f.ctrl.commands_started.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The loop above waits until the controller has begun the command, so the request has already
  // passed authorisation. Changing the secrets sooner could give a 401 at the door, which would
  // not test a command in flight.
  f.server->RegenerateAuth();
  // The thread writes r, so r may be read only after this join.
  t.join();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 401);
}

TEST(RemoteLifecycle, CloseWithOpenStreams) {
  Fixture f;
  std::vector<std::unique_ptr<RawConn>> streams;
  for (int i = 0; i < 3; ++i) {
    auto c = std::make_unique<RawConn>(f.port());
    ASSERT_TRUE(c->Send(vesk::testing::BuildRequest(f.port(), "GET", "/api/events", {{"Cookie", f.cookie()}})));
    ASSERT_TRUE(c->ReadHead().has_value());
    ASSERT_TRUE(c->NextEvent().has_value());
    streams.push_back(std::move(c));
  }
  // Each stream has delivered an event by now, so the three are registered and the count does not
  // depend on timing.
  EXPECT_EQ(f.server->Clients(), 3);
  EXPECT_EQ(f.LastCount(), 3);
  EXPECT_TRUE(f.server->Close().has_value());
  EXPECT_EQ(f.LastCount(), 0);
  for (auto& c : streams) EXPECT_TRUE(c->WaitClosed());
  EXPECT_EQ(f.server->Clients(), 0);
}

TEST(RemoteLifecycle, CloseAsyncReportsZeroAndStaysQuiet) {
  Fixture f;
  RawConn c(f.port());
  ASSERT_TRUE(c.Send(vesk::testing::BuildRequest(f.port(), "GET", "/api/events", {{"Cookie", f.cookie()}})));
  ASSERT_TRUE(c.ReadHead().has_value());
  ASSERT_TRUE(c.NextEvent().has_value());
  f.server->CloseAsync();
  EXPECT_FALSE(f.server->Running());
  size_t reports;
  {
    // The callback may run on another thread, so the lock is needed here. The zero must already be
    // the last entry, as CloseAsync has returned; the number of entries is kept to show that none
    // follow.
    std::lock_guard lock(f.counts_mu);
    reports = f.counts.size();
    EXPECT_EQ(f.counts.back(), 0);
  }
  EXPECT_TRUE(c.WaitClosed());
  f.server.reset();  // joins the background shutdown
  // Read without the lock: the server is gone and its threads are joined, so nothing can append
  // any more.
  EXPECT_EQ(f.counts.size(), reports) << "no count after CloseAsync returned";
}

// A stream of a switched-off run can still be finishing when the remote is on
// again: the count the new run reports is of its own phones only.
TEST(RemoteLifecycle, CountAfterRestartLeavesOutStreamsOfTheStoppedRun) {
  Fixture f;
  RawConn old_stream(f.port());
  ASSERT_TRUE(old_stream.Send(vesk::testing::BuildRequest(f.port(), "GET", "/api/events", {{"Cookie", f.cookie()}})));
  ASSERT_TRUE(old_stream.ReadHead().has_value());
  ASSERT_TRUE(old_stream.NextEvent().has_value());
  // The old stream is caught in its next state read while the run stops.
  f.ctrl.HoldState(true);
  f.server->NotifyStateChange();
  // State reads are counted from the start of the test. The first made the old stream's opening
  // event, the second is the one the notification caused and is now held, and the third, awaited
  // below, belongs to the new stream.
  ASSERT_TRUE(f.ctrl.AwaitStateCalls(2));
  f.server->CloseAsync();
  EXPECT_EQ(f.LastCount(), 0);

  ASSERT_TRUE(f.server->StartOnAddr("127.0.0.1:0").has_value());
  RawConn stream(f.port());
  ASSERT_TRUE(stream.Send(vesk::testing::BuildRequest(f.port(), "GET", "/api/events", {{"Cookie", f.cookie()}})));
  ASSERT_TRUE(f.ctrl.AwaitStateCalls(3));
  // Released only after the third read has begun, so the old and the new stream are alive
  // together. Both go on from here: the old one has to end and the new one gets its first event.
  f.ctrl.HoldState(false);
  ASSERT_TRUE(stream.ReadHead().has_value());
  ASSERT_TRUE(stream.NextEvent().has_value());
  EXPECT_TRUE(old_stream.WaitClosed());
  // The phone can see its connection closed a little before the server has dropped the stream from
  // its count, so this polls, for about 1000 times 5 ms, or five seconds.
  for (int i = 0; i < 1000 && f.server->Clients() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(f.server->Clients(), 1);
  EXPECT_EQ(f.LastCount(), 1) << "one phone is connected to the running server";
}

// The owner lets the controller go once Close returns, even when the run was
// already stopped by CloseAsync and its connections are still finishing.
TEST(RemoteLifecycle, CloseWaitsForConnectionsOfCloseAsync) {
  Fixture f;
  f.ctrl.HoldState(true);
  std::thread req([&] { (void)Exchange(f.port(), "GET", "/api/state", {{"Cookie", f.cookie()}}); });
  // Makes sure the request is inside the controller before the switch-off; otherwise Close would
  // have nothing to wait for.
  ASSERT_TRUE(f.ctrl.AwaitStateCalls(1));
  f.server->CloseAsync();
  // Close blocks this thread while the state read is held, so another thread has to release it.
  // The 300 ms let Close begin first, which makes its waiting visible.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    f.ctrl.HoldState(false);
  });
  EXPECT_TRUE(f.server->Close().has_value());
  // Checked before the joins: they would give the state read time to finish and hide a Close that
  // returned too early.
  EXPECT_EQ(f.ctrl.StateCallsRunning(), 0) << "the controller is still in use after Close";
  release.join();
  req.join();
}

// The remote switched off and on all session long: the threads of the earlier
// switch-offs are joined as they end, not kept until the program exits.
TEST(RemoteLifecycle, SwitchingOffAgainAndAgainKeepsNoEndedThreads) {
  TestController ctrl;
  auto s = Server::NewServer(&ctrl, nullptr);
  for (int i = 0; i < 300; ++i) {
    auto st = s->StartOnAddr("127.0.0.1:0");
    ASSERT_TRUE(st.has_value()) << st.error().Message();
    s->CloseAsync();
  }
  // A shutdown with no connection ends at once; a few more rounds give the
  // last ones the time to, within a bound.
  for (int i = 0; i < 500 && ServerTestPeer::KeptShutdowns(*s) > 2; ++i) {
    // Waiting alone would not shrink the list, since ended threads are joined by later
    // switch-offs. Each round therefore starts and stops once more, and 500 rounds of 10 ms bound
    // the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(s->StartOnAddr("127.0.0.1:0").has_value());
    s->CloseAsync();
  }
  // A couple of entries are allowed, as the latest shutdowns may still be finishing. Close leaves
  // none.
  EXPECT_LE(ServerTestPeer::KeptShutdowns(*s), 2u);
  EXPECT_TRUE(s->Close().has_value());
  EXPECT_EQ(ServerTestPeer::KeptShutdowns(*s), 0u);
}

// A start that cannot start the thread that accepts fails as a start that
// cannot listen does, leaving the server stopped; the next start works.
TEST(RemoteLifecycle, StartWithoutAThreadFails) {
  TestController ctrl;
  auto s = Server::NewServer(&ctrl, nullptr);
  {
    // Lives only to the end of this block, so the second start below can create its thread again.
    vesk::testing::NoNewThreads no_threads;
    if (!no_threads.active) GTEST_SKIP() << "the default thread attributes cannot be changed here";
    auto st = s->StartOnAddr("127.0.0.1:0");
    EXPECT_FALSE(st.has_value());
    EXPECT_FALSE(s->Running());
    EXPECT_EQ(s->Port(), 0);
  }
  ASSERT_TRUE(s->StartOnAddr("127.0.0.1:0").has_value());
  auto r = Exchange(s->Port(), "GET", "/");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(s->Close().has_value());
}

// A switch-off that cannot start the thread that finishes the connections
// finishes them itself: the remote is off and its phones are let go.
TEST(RemoteLifecycle, CloseAsyncWithoutAThreadFinishesTheConnections) {
  TestController ctrl;
  auto s = Server::NewServer(&ctrl, nullptr);
  ASSERT_TRUE(s->StartOnAddr("127.0.0.1:0").has_value());
  RawConn idle(s->Port());
  // Asks to keep the connection, so after the reply it sits idle with no request running. The
  // switch-off has to close such a connection itself, as nothing on it would come to an end.
  ASSERT_TRUE(idle.Send(vesk::testing::BuildRequest(s->Port(), "GET", "/", {}, {}, /*close=*/false)));
  ASSERT_TRUE(idle.ReadResponse().has_value());
  {
    vesk::testing::NoNewThreads no_threads;
    if (!no_threads.active) GTEST_SKIP() << "the default thread attributes cannot be changed here";
    s->CloseAsync();
    EXPECT_FALSE(s->Running());
    // Checked while new threads are still barred, so the closing cannot have been done by a thread
    // started later.
    EXPECT_TRUE(idle.WaitClosed()) << "the kept-alive connection is finished";
  }
  // Finishing on the calling thread must leave the server in a state from which it can start
  // again.
  ASSERT_TRUE(s->StartOnAddr("127.0.0.1:0").has_value());
  EXPECT_TRUE(s->Close().has_value());
}

// Start and Close on two threads at once: whichever wins, the run is stopped
// whole and nothing is left running.
TEST(RemoteLifecycle, StartRacingClose) {
  TestController ctrl;
  auto s = Server::NewServer(&ctrl, nullptr);
  for (int i = 0; i < 500; ++i) {
    std::atomic<bool> go{false};
    std::thread closer([&] {
      // Spins without sleeping so that Close falls as close as possible to the moment the server
      // first reports itself running, perhaps before StartOnAddr has returned.
      while (!go.load()) {
      }
      while (!s->Running()) {
      }
      (void)s->Close();
    });
    go = true;
    // The start still reports success, even when the other thread has already closed the run by
    // the time it returns.
    ASSERT_TRUE(s->StartOnAddr("127.0.0.1:0").has_value());
    // The thread uses go by reference, so it has to end before this round's variable does.
    closer.join();
    EXPECT_FALSE(s->Running());
  }
}

// Request heads past 8 KiB, connections past 64, and heads that trickle in.
TEST(RemoteConnections, BadInput) {
  Fixture f;
  {
    RawConn c(f.port());
    // The 9000 bytes of padding alone exceed the limit of 8 KiB, which is 8192 bytes.
    std::string big = vesk::testing::BuildRequest(f.port(), "GET", "/", {{"X-Pad", std::string(9000, 'a')}});
    // The result is not checked: the server may answer and close before it has taken the whole
    // request.
    c.Send(big);
    auto r = c.ReadResponse();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 431);
    EXPECT_TRUE(c.WaitClosed());
  }
  {
    std::vector<std::unique_ptr<RawConn>> held;
    // These connections send nothing; being open is enough to hold their places.
    for (int i = 0; i < 64; ++i) held.push_back(std::make_unique<RawConn>(f.port()));
    // Only once all 64 are being served does the next one find no room.
    auto r = Exchange(f.port(), "GET", "/");
    // No reply at all and a reply other than 200 both count as turned away.
    EXPECT_FALSE(r.has_value() && r->status == 200) << "the 65th connection must be closed";
    // Gives the places back, so that the next block can connect.
    held.clear();
  }
  {
    // A head that never completes is cut at its limit.
    RawConn c(f.port());
    // The blank line that ends a head is missing, so the server can only wait or give up. The
    // longer wait below leaves room for its own time limit to run out.
    c.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    EXPECT_TRUE(c.WaitClosed(15000));
  }
}

// Every connection's event loop takes descriptors of its own: a server that
// runs out of them must wait until some are free again, not end the program.
TEST(RemoteConnections, RunningOutOfDescriptorsOnlyPausesIt) {
  if (!vesk::testing::kExhaustionTestable) GTEST_SKIP() << "needs descriptors the sanitizers would take";
  Fixture f;
  struct Case {
    const char* what;
    int left;  // Descriptors left free; the connecting side takes one.
  };
  // With one descriptor left, the connecting socket takes it and the accept has none. With two,
  // the accept gets the second and the event loop for that connection has none, so the shortage
  // strikes one step later.
  constexpr Case kCases[] = {
      {"the accept finds none", 1},
      {"the next connection's loop finds none", 2},
  };
  for (const auto& c : kCases) {
    // Created after the Fixture, whose server needs descriptors of its own to start.
    vesk::testing::ExhaustedDescriptors exhausted(c.left);
    ASSERT_TRUE(exhausted.ok()) << c.what;
    // The connect can succeed although the server cannot accept yet, because the system completes
    // the handshake and queues the connection.
    auto conn = std::make_unique<RawConn>(f.port());
    // Time for the server to run into the shortage before the descriptors come back.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(exhausted.Release());
    ASSERT_TRUE(conn->ok()) << c.what;

    ASSERT_TRUE(conn->Send(vesk::testing::BuildRequest(f.port(), "GET", "/"))) << c.what;
    auto r = conn->ReadResponse();
    ASSERT_TRUE(r.has_value()) << c.what << ": the waiting connection is served";
    EXPECT_EQ(r->status, 200) << c.what;
    auto later = Exchange(f.port(), "GET", "/");
    ASSERT_TRUE(later.has_value()) << c.what << ": and so are later ones";
    EXPECT_EQ(later->status, 200) << c.what;
  }
}

// Each connection is served by a thread of its own: one that arrives when no
// thread can start is turned away, and the server goes on serving.
TEST(RemoteConnections, NoThreadForAConnectionTurnsItAway) {
  Fixture f;
  {
    vesk::testing::NoNewThreads no_threads;
    if (!no_threads.active) GTEST_SKIP() << "the default thread attributes cannot be changed here";
    // The accepting thread was started with the Fixture, so the connection is still taken; what
    // cannot start is the thread to serve it.
    RawConn turned_away(f.port());
    ASSERT_TRUE(turned_away.ok());
    EXPECT_TRUE(turned_away.WaitClosed()) << "closed, as nothing can serve it";
  }
  auto later = Exchange(f.port(), "GET", "/");
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->status, 200);
}

// A peer that asks and never reads must not hold its connection (one of the
// 64) for good: a reply that stops moving is cut.
TEST(RemoteConnections, StalledReplyIsCut) {
  Fixture f;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A small receive buffer, set before connecting so that the advertised window is small from the
  // beginning. The server's replies then back up sooner.
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(f.port()));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Far more replies than the socket buffers on both sides can hold.
  constexpr int kAsked = 400;
  // The last request asks to close. A server that did wait for the reader would send all 400 pages
  // and then end the connection, so the loop below would finish and the count would show it.
  std::string asks;
  for (int i = 0; i < kAsked; ++i)
    asks += vesk::testing::BuildRequest(f.port(), "GET", "/", {}, {}, /*close=*/i + 1 == kAsked);
  ASSERT_EQ(::send(fd, asks.data(), asks.size(), MSG_NOSIGNAL), static_cast<ssize_t>(asks.size()));
  // Nothing is read during this time, so it has to be longer than the server lets a reply stand
  // still.
  std::this_thread::sleep_for(std::chrono::seconds(7));
  // Now read all there is: a cut reply leaves fewer pages than were asked for.
  std::string got;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // Bounds each wait, so a connection that is neither cut nor served ends the loop instead of
    // hanging the test.
    if (::poll(&p, 1, 10000) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // A cut can show up as an orderly end or as a reset; both stop the reading, and the bytes
    // gathered so far are kept.
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  int pages = 0;
  for (size_t at = got.find("HTTP/1.1 200"); at != std::string::npos; at = got.find("HTTP/1.1 200", at + 1)) ++pages;
  // Some pages must have arrived, or a server that answers nothing would pass the check below.
  EXPECT_GT(pages, 0);
  EXPECT_LT(pages, kAsked) << "the server waited for the reader for good";
}

// A reply to HEAD must end with its head: a body would be read as the reply to
// the next request on the connection, and an event stream would never end.
TEST(RemoteConnections, HeadRepliesEndWithTheirHead) {
  Fixture f;
  const Headers auth = {{"Cookie", f.cookie()}};
  struct Case {
    const char* target;
    int status;
  };
  constexpr Case kCases[] = {{"/", 200}, {"/api/state", 200}, {"/nothing", 404}, {"/api/cmd", 405}};
  for (const auto& c : kCases) {
    RawConn conn(f.port());
    // Both requests go out together on one connection. Bytes sent after the head of the HEAD reply
    // would be taken as the start of the second reply, whose status and opening brace are checked.
    ASSERT_TRUE(conn.Send(vesk::testing::BuildRequest(f.port(), "HEAD", c.target, auth, {}, /*close=*/false) +
                          vesk::testing::BuildRequest(f.port(), "GET", "/api/state", auth)));
    // Only the head is read: the length it announces is that of a body which does not follow, so
    // waiting for one would swallow the next reply.
    auto head = conn.ReadHead();
    ASSERT_TRUE(head.has_value()) << c.target;
    EXPECT_EQ(head->status, c.status) << c.target;
    EXPECT_NE(head->Header("Content-Length"), "0") << c.target << ": the head tells the body's length";
    auto next = conn.ReadResponse();
    ASSERT_TRUE(next.has_value()) << c.target;
    EXPECT_EQ(next->status, 200) << c.target;
    EXPECT_TRUE(next->body.starts_with("{")) << c.target << ": " << next->body;
  }
  RawConn conn(f.port());
  ASSERT_TRUE(conn.Send(vesk::testing::BuildRequest(f.port(), "HEAD", "/api/events", auth, {}, /*close=*/false)));
  auto head = conn.ReadHead();
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->status, 200);
  // The connection ends although the request asked to keep it, and the phone is not counted as a
  // client.
  EXPECT_TRUE(conn.WaitClosed()) << "the stream went on after its head";
  EXPECT_EQ(f.server->Clients(), 0);
}

// An HTTP/1.0 phone knows no chunked bodies: its event stream comes as plain
// frames and ends with the connection, even when it asked to keep it.
TEST(RemoteConnections, EventStreamToHttp10IsNotChunked) {
  Fixture f;
  struct Case {
    const char* what;
    const char* extra;
  };
  constexpr Case kCases[] = {{"plain", ""}, {"keep-alive asked", "Connection: keep-alive\r\n"}};
  for (const auto& c : kCases) {
    RawConn conn(f.port());
    // Written out by hand to get an HTTP/1.0 request line; the extra header goes just before the
    // blank line.
    ASSERT_TRUE(conn.Send(fmt::format("GET /api/events HTTP/1.0\r\nHost: 127.0.0.1:{}\r\nCookie: {}\r\n{}\r\n",
                                      f.port(), f.cookie(), c.extra)))
        << c.what;
    auto head = conn.ReadHead();
    ASSERT_TRUE(head.has_value()) << c.what;
    EXPECT_EQ(head->status, 200) << c.what;
    EXPECT_FALSE(head->Has("Transfer-Encoding")) << c.what;
    EXPECT_FALSE(head->Has("Content-Length")) << c.what;
    EXPECT_FALSE(vesk::EqualFoldAscii(head->Header("Connection"), "keep-alive")) << c.what;
    // The first frame comes on connecting and the second after the notification, so the plain form
    // is checked beyond the opening frame.
    for (int frame = 0; frame < 2; ++frame) {
      // Reads the bytes as they come, without undoing any framing. A chunk size line would stand
      // before the data and fail the check that follows.
      auto raw = conn.ReadRawThrough("\n\n");
      ASSERT_TRUE(raw.has_value()) << c.what << " frame " << frame;
      EXPECT_TRUE(raw->starts_with("data: {")) << c.what << " frame " << frame << ": " << *raw;
      f.server->NotifyStateChange();
    }
  }
}

// A client that sends "Expect: 100-continue" may wait for the go-ahead before
// its body; the PIN then arrives and is judged as any other.
TEST(RemoteConnections, BodyAfterContinue) {
  Fixture f;
  struct Case {
    const char* what;
    const char* framing;
    std::string body;
    int status;
  };
  const std::string pin_body = R"({"pin":")" + f.server->currentAuth().pin + R"("})";
  // The chunked row gives its size in hex: a PIN body such as {"pin":"123456"} has 16 bytes, so
  // its size line reads 10, and a chunk of size 0 ends the body.
  const Case kCases[] = {
      {"length", "Content-Length", pin_body, 200},
      {"chunked", "Transfer-Encoding", fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", pin_body.size(), pin_body), 200},
      {"wrong pin", "Content-Length", R"({"pin":"x"})", 401},
  };
  for (const auto& c : kCases) {
    RawConn conn(f.port());
    const bool chunked = std::string_view(c.framing) == "Transfer-Encoding";
    const size_t length = std::string_view(c.body).size();
    // The unusual capitals are deliberate: header names and the 100-continue expectation are
    // matched without regard to case.
    ASSERT_TRUE(conn.Send(fmt::format("POST /api/pair HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nexpect: 100-Continue\r\n"
                                      "{}: {}\r\nConnection: close\r\n\r\n",
                                      f.port(), c.framing, chunked ? std::string("chunked") : fmt::format("{}", length))))
        << c.what;
    // The body is held back until this interim reply arrives, as a waiting client would do. A
    // server that read the body first would leave both sides waiting.
    auto interim = conn.ReadHead();
    ASSERT_TRUE(interim.has_value()) << c.what << ": no answer before the body";
    EXPECT_EQ(interim->status, 100) << c.what;
    ASSERT_TRUE(conn.Send(c.body)) << c.what;
    auto res = conn.ReadResponse();
    ASSERT_TRUE(res.has_value()) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what << ": " << res->body;
  }
}

// A body that stops short is judged on what came within its time and answered;
// the phone must hear why, not find the connection gone.
TEST(RemoteConnections, BodyThatStopsShortIsAnswered) {
  Fixture f;
  struct Case {
    const char* what;
    const char* route;
    const char* extra;  // more header lines
    // The longest of these has 10 bytes, so at least 40 of the announced 50 stay missing.
    const char* body;   // sent in full; the length says 50
    const char* want;
  };
  // The table keeps a bare pointer into this string, so it has to outlive the table.
  const std::string cmd_headers = fmt::format("Cookie: {}\r\nX-Orvan-Remote: 1\r\n", f.cookie());
  const Case kCases[] = {
      {"pin", "/api/pair", "", R"({"pin":")", "invalid body\n"},
      {"pin after continue", "/api/pair", "Expect: 100-continue\r\n", "", "invalid body\n"},
      {"command", "/api/cmd", cmd_headers.c_str(), R"({"action":)", "invalid command\n"},
  };
  // All at once, so that their read limits run out together.
  std::vector<std::unique_ptr<RawConn>> conns;
  for (const auto& c : kCases) {
    conns.push_back(std::make_unique<RawConn>(f.port()));
    ASSERT_TRUE(conns.back()->Send(fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}"
                                               "Content-Length: 50\r\n\r\n{}",
                                               c.route, f.port(), c.extra, c.body)))
        << c.what;
  }
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    auto r = conns[i]->ReadResponse();
    // The request with Expect gets an interim 100 first; the reply that judges the body is the one
    // after it.
    if (r && r->status == 100) r = conns[i]->ReadResponse();
    ASSERT_TRUE(r.has_value()) << c.what << ": no answer";
    EXPECT_EQ(r->status, 400) << c.what;
    EXPECT_EQ(r->body, c.want) << c.what;
    EXPECT_TRUE(conns[i]->WaitClosed()) << c.what << ": the rest of the body is not waited for";
  }
  // The command that was cut short must not have reached the controller.
  EXPECT_EQ(f.ctrl.Commands().size(), 0u);
}

// A request target in absolute form names the same routes as its path.
TEST(RemoteConnections, AbsoluteFormTargets) {
  Fixture f;
  const Headers auth = {{"Cookie", f.cookie()}};
  struct Case {
    std::string target;
    int status;
    const char* body_start;
  };
  const std::string origin = fmt::format("127.0.0.1:{}", f.port());
  // A scheme in capitals and a query after the path must not change the route. An empty body_start
  // matches whatever body comes, which leaves the status as the check for those rows.
  const Case kCases[] = {
      {"http://" + origin + "/api/state", 200, "{"},
      {"HTTP://" + origin + "/api/state?x=1", 200, "{"},
      {"http://" + origin + "/nothing", 404, ""},
      {"http://" + origin + "/", 200, ""},
  };
  for (const auto& c : kCases) {
    auto r = Exchange(f.port(), "GET", c.target, auth);
    ASSERT_TRUE(r.has_value()) << c.target;
    EXPECT_EQ(r->status, c.status) << c.target << ": " << r->body;
    EXPECT_TRUE(r->body.starts_with(c.body_start)) << c.target << ": " << r->body;
  }
}

// A chunked body whose chunk line or trailer never ends must not be buffered
// whole: the PIN route reads bodies before anyone is paired.
TEST(RemoteConnections, EndlessChunkFramingIsCut) {
  Fixture f;
  struct Case {
    const char* what;
    std::string start;
  };
  // Each start opens a line that is not finished. The first is a one-byte chunk whose extension
  // goes on, the second a final chunk whose trailer line goes on. Neither adds to the decoded
  // body, so a limit on the body's size alone would not stop them.
  const Case kCases[] = {
      {"chunk extension", "1;"},
      {"trailer", "0\r\nX-Pad: "},
  };
  // 32 << 20 is 33554432 bytes, or 32 MiB, meant to be far more than the socket buffers hold.
  // Sending it all would need a server that keeps reading.
  const std::string pad(32 << 20, 'a');
  for (const auto& c : kCases) {
    RawConn conn(f.port());
    ASSERT_TRUE(conn.Send(fmt::format("POST /api/pair HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
                                      "Transfer-Encoding: chunked\r\n\r\n{}",
                                      f.port(), c.start)))
        << c.what;
    // A failed send is the wanted result: the server closed the connection while the line was
    // still running on.
    EXPECT_FALSE(conn.Send(pad)) << c.what << ": the server read it all";
  }
}

}  // namespace
}  // namespace orvan::remote
