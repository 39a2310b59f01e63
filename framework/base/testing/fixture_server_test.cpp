/*
 * Drives the scripted server over real loopback sockets. Each test starts its own server, scripts
 * routes on it, sends requests through an HttpClient, then checks what the client got and often
 * what the server recorded. Most go through Fetch and one client shared by the whole binary, while
 * tests that count connections or expect a request to fail build their own. Routes are set up
 * before the first request that needs them, since an unrouted path is answered with 404.
 */
#include "framework/base/testing/fixture_server.h"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/base/http_client.h"
#include "framework/base/testing/test_certs.h"

namespace vesk::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

HttpClientOptions ClientOptions() {
  HttpClientOptions o;
  o.proxy = nullptr;
  // Lets the same client verify the certificate of a server started with tls, so Fetch works for
  // both http and https URLs.
  o.extra_ca_file = TestCertificates().ca_file;
  return o;
}

HttpClient& Client() {
  // Built on first use and kept until the process exits, so its state carries over from one test
  // to the next.
  static HttpClient client(ClientOptions());
  return client;
}

HttpResponse Fetch(const std::string& url, Headers headers = {}, std::string method = "GET") {
  HttpRequest req;
  req.method = std::move(method);
  req.url = url;
  req.headers = std::move(headers);
  auto resp = Client().Do(Context(), req);
  // A transport error marks the test failed but does not stop it: the caller gets a default
  // HttpResponse and its own checks still run. An HTTP error status such as 404 is not a failure
  // here. A test that expects no response must call the client directly.
  if (!resp) ADD_FAILURE() << url << ": " << resp.error().Message();
  return resp.value_or(HttpResponse{});
}

TEST(FixtureServer, RoutesByMethodAndPathLaterRoutesWin) {
  auto server = FixtureServer::Start();
  // The order matters: GET /Items/7 matches both this prefix and the exact path below, and the
  // later route wins. Swapped, it would answer "any item". The /Items/8?x=1 case shows that the
  // query takes no part in matching.
  server->On("GET", "/Items/*").Body("any item");
  server->On("GET", "/Items/7").Body("item 7");
  server->On("POST", "/Items/7").Status(201).Body("made");
  server->On("*", "/any").Body("any method");
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* body;
  };
  constexpr Case kCases[] = {
      {"GET", "/Items/7", 200, "item 7"},     {"GET", "/Items/8?x=1", 200, "any item"},
      {"POST", "/Items/7", 201, "made"},      {"DELETE", "/any", 200, "any method"},
      {"GET", "/Other", 404, "no route for GET /Other"},
  };
  for (const auto& c : kCases) {
    auto resp = Fetch(server->Url(c.path), {}, c.method);
    EXPECT_EQ(resp.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(resp.body, c.body) << c.method << " " << c.path;
  }
}

TEST(FixtureServer, RecordsEveryRequest) {
  auto server = FixtureServer::Start();
  server->On("POST", "/Users/AuthenticateByName").Json({{"AccessToken", "t"}});
  HttpRequest req;
  req.method = "POST";
  // The repeated key and the escapes are deliberate: raw_query keeps them as sent, while the
  // decoded list turns "x+y" into "x y" and "%2F" into "/", keeps both "a" entries in order, and
  // Query("a") returns the first.
  req.url = server->Url("/Users/AuthenticateByName?z=1&a=x+y&a=%2F");
  req.headers.Add("X-Emby-Authorization", "MediaBrowser Client=\"Orvan\"");
  req.headers.Set("Content-Type", "application/json");
  req.body = R"({"Username":"me","Pw":"pw"})";
  ASSERT_TRUE(Client().Do(Context(), req));
  ASSERT_TRUE(server->WaitForRequests(1, 1s));
  auto rec = server->LastRequest();
  EXPECT_EQ(rec.method, "POST");
  EXPECT_EQ(rec.path, "/Users/AuthenticateByName");
  EXPECT_EQ(rec.raw_query, "z=1&a=x+y&a=%2F");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(rec.query, (Pairs{{"z", "1"}, {"a", "x y"}, {"a", "/"}}));
  EXPECT_EQ(rec.Query("a"), "x y");
  EXPECT_EQ(rec.Header("x-emby-authorization"), "MediaBrowser Client=\"Orvan\"");
  EXPECT_EQ(rec.JsonBody()["Username"], "me");
  EXPECT_EQ(server->RequestsTo("/Users/AuthenticateByName").size(), 1u);
  server->ClearRequests();
  EXPECT_EQ(server->RequestCount(), 0u);
  EXPECT_THROW(server->LastRequest(), std::runtime_error);
}

TEST(FixtureServer, SequencesAndHandlers) {
  auto server = FixtureServer::Start();
  server->On("GET", "/busy").Sequence({Reply::Text(503, "busy"), Reply::Text(503, "busy"), Reply::Text(200, "ok")});
  server->On("GET", "/echo").Handle([](const RecordedRequest& r) { return Reply::Json({{"q", r.Query("q")}}); });
  std::vector<int> statuses;
  // One request more than there are replies, so the fourth shows the last reply repeating.
  for (int i = 0; i < 4; ++i) statuses.push_back(Fetch(server->Url("/busy")).status);
  EXPECT_EQ(statuses, (std::vector<int>{503, 503, 200, 200}));
  auto echo = Fetch(server->Url("/echo?q=hi"));
  EXPECT_EQ(echo.body, R"({"q":"hi"})");
  EXPECT_EQ(echo.headers.Get("Content-Type"), "application/json");
}

TEST(FixtureServer, ServesByteRanges) {
  auto server = FixtureServer::Start();
  server->On("GET", "/v").ServeBytes("0123456789", "video/x-matroska");
  // A route answers only its own method, so HEAD needs a second one with the same bytes.
  server->On("HEAD", "/v").ServeBytes("0123456789", "video/x-matroska");
  struct Case {
    const char* range;
    int status;
    const char* body;
    const char* content_range;
  };
  // The data has 10 bytes, so the last valid offset is 9. "8-20" is cut to 8-9, "-3" means the
  // last three bytes and starts at 10 - 3 = 7, and "10-" starts just past the end and gets 416.
  constexpr Case kCases[] = {
      {"", 200, "0123456789", ""},
      {"bytes=0-0", 206, "0", "bytes 0-0/10"},
      {"bytes=3-", 206, "3456789", "bytes 3-9/10"},
      {"bytes=8-20", 206, "89", "bytes 8-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=5-2", 416, "", "bytes */10"},
      {"bytes=0-1,4-5", 200, "0123456789", ""},  // several ranges: the whole file
      // Numbers too large for any offset: nothing of the file can be sent.
      {"bytes=99999999999999999999999-", 416, "", "bytes */10"},
      {"bytes=2-99999999999999999999999", 206, "23456789", "bytes 2-9/10"},
      {"bytes=-99999999999999999999999", 206, "0123456789", "bytes 0-9/10"},
  };
  for (const auto& c : kCases) {
    Headers h;
    // An empty string stands for a request without a Range header.
    if (*c.range) h.Set("Range", c.range);
    auto resp = Fetch(server->Url("/v"), h);
    EXPECT_EQ(resp.status, c.status) << c.range;
    EXPECT_EQ(resp.body, c.body) << c.range;
    EXPECT_EQ(resp.headers.Get("Content-Range"), c.content_range) << c.range;
  }
  auto head = Fetch(server->Url("/v"), {}, "HEAD");
  EXPECT_EQ(head.headers.Get("Content-Length"), "10");
  EXPECT_EQ(head.headers.Get("Accept-Ranges"), "bytes");
  EXPECT_EQ(head.body, "");
}

TEST(FixtureServer, RedirectChainLeadsToTheFinalLocation) {
  auto server = FixtureServer::Start();
  server->On("GET", "/end").Body("end");
  server->RedirectChain("/hop", 3, "/end", 307);
  // One Fetch makes four requests, because the client follows the three redirects itself.
  auto resp = Fetch(server->Url("/hop/0"));
  EXPECT_EQ(resp.body, "end");
  std::vector<std::string> paths;
  for (const auto& r : server->Requests()) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/hop/0", "/hop/1", "/hop/2", "/end"}));
}

TEST(FixtureServer, ClosesConnectionsWhenAsked) {
  auto server = FixtureServer::Start();
  server->On("GET", "/once").Body("x").CloseConnection();
  // A client of its own, so that the idle count below covers only connections made here.
  HttpClient client(ClientOptions());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(client.Get(Context(), server->Url("/once")));
  EXPECT_EQ(server->Connections(), 2);
  // The client keeps no connection the server said it closes.
  EXPECT_EQ(client.IdleConnections(), 0u);
}

// Stopping must not wait out a stall: the destructor cuts it short and the
// client sees the connection end.
TEST(FixtureServer, StopEndsStalledReplies) {
  auto server = FixtureServer::Start();
  server->On("GET", "/stall").Body("late").StallBeforeHeaders(std::chrono::minutes(5));
  // Stop has to come from another thread because this one blocks in Get. Waiting for the recorded
  // request first makes Stop land once the request has arrived, not before the client connects.
  std::thread stopper([&] {
    server->WaitForRequests(1, 5s);
    server->Stop();
  });
  HttpClientOptions o;
  o.proxy = nullptr;
  HttpClient client(o);
  auto resp = client.Get(Context(), server->Url("/stall"));
  // Joined before the ASSERT, which returns from the test on failure: destroying a thread that is
  // still joinable terminates the process.
  stopper.join();
  ASSERT_FALSE(resp);
  EXPECT_THAT(resp.error().Message(), HasSubstr("GET \"" + server->Url("/stall") + "\""));
}

TEST(FixtureServer, TlsRecordsTheScheme) {
  auto server = FixtureServer::Start({.tls = true});
  server->On("GET", "/s").Body("s");
  EXPECT_EQ(server->CaFile(), TestCertificates().ca_file);
  EXPECT_THAT(server->Url("/s"), ::testing::StartsWith("https://127.0.0.1:"));
  EXPECT_EQ(Fetch(server->Url("/s")).body, "s");
  EXPECT_TRUE(server->LastRequest().tls);
  EXPECT_THAT(TestCertificates().ca_pem, HasSubstr("BEGIN CERTIFICATE"));
}

// A fixed port stands in for a server's well-known one; taking it twice fails.
TEST(FixtureServer, ListensOnAskedAddressAndPort) {
  auto first = FixtureServer::Start();
  uint16_t port = static_cast<uint16_t>(first->port());
  // The first server only finds a free port. It must be gone before the next Start, which would
  // otherwise throw because the port is taken.
  first.reset();
  auto fixed = FixtureServer::Start({.listen_address = "127.0.0.1", .port = port});
  EXPECT_EQ(fixed->port(), port);
  EXPECT_EQ(fixed->Url("/x"), "http://127.0.0.1:" + std::to_string(port) + "/x");
  fixed->On("GET", "/x").Body("ok");
  EXPECT_EQ(Fetch(fixed->Url("/x")).body, "ok");
  // Throws because |fixed| is still listening on this port.
  EXPECT_THROW(FixtureServer::Start({.port = port}), std::runtime_error);
  // The listen address must be a numeric IPv4 address; a host name is not resolved.
  EXPECT_THROW(FixtureServer::Start({.listen_address = "localhost"}), std::runtime_error);
  auto other = FixtureServer::Start({.listen_address = "127.0.0.2"});
  EXPECT_THAT(other->Url(), HasSubstr("http://127.0.0.2:"));
}

}  // namespace
}  // namespace vesk::testing
