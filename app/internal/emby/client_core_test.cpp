// The request core and sign-in against a loopback server scripted as Emby and
// Jellyfin answer.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/emby/client.h"
#include "framework/base/http_client.h"
#include "framework/base/testing/fixture_server.h"

namespace orvan::emby {
namespace {

using vesk::testing::FixtureServer;
using vesk::testing::Reply;
using namespace std::chrono_literals;

// Calls that need neither a cancel nor a deadline share this root context. CancelAndDeadline
// derives its own contexts from it.
const vesk::Context kCtx = vesk::Context::Background();

// Builds a client pointed at |srv| with a fixed device id, which AuthValue below repeats. An empty
// first argument to SetSession keeps the address NewClient was given. An empty |token| also
// empties the user id, so ClientFor(srv, "emby", "") is a client that has not signed in.
std::shared_ptr<Client> ClientFor(const FixtureServer& srv, const char* kind = "emby", const char* token = "tok") {
  auto c = Client::NewClient(srv.Url(), "dev");
  c->SetServerType(kind);
  c->SetSession("", token[0] ? "u1" : "", "bob", token, "", "");
  return c;
}

// The exact authorization value expected on the wire. The device name is looked up, so the
// comparison holds on any machine, while the client name, device id and version are literals that
// must change together with what the client sends. The Token part is left out altogether when
// there is no token, rather than sent as an empty pair.
std::string AuthValue(const char* token) {
  const std::string host = DefaultDeviceName();
  std::string v = "MediaBrowser Client=\"Orvan\", Device=\"" + host + "\", DeviceId=\"dev\", Version=\"1.11.0\"";
  if (token[0]) v += std::string(", Token=\"") + token + "\"";
  return v;
}

// The headers of every JSON request, by server kind and sign-in state.
TEST(RequestCore, Headers) {
  struct Case {
    const char* kind;
    const char* token;
    const char* auth_header;
    const char* other_header;
  };
  // The server kind alone picks the header name; the token changes only the value. The rows
  // without a token check that the authorization header is still sent before sign-in, which a
  // sign-in request relies on to identify the device.
  constexpr Case kCases[] = {
      {"jellyfin", "tok", "Authorization", "X-Emby-Authorization"},
      {"emby", "tok", "X-Emby-Authorization", "Authorization"},
      {"jellyfin", "", "Authorization", "X-Emby-Authorization"},
      {"emby", "", "X-Emby-Authorization", "Authorization"},
  };
  auto srv = FixtureServer::Start();
  srv->On("*", "/x").Json({{"Id", "u1"}});
  for (const auto& c : kCases) {
    auto client = ClientFor(*srv, c.kind, c.token);
    UserInfo out;
    ASSERT_TRUE(client->doJSONWithFinalURL(kCtx, "GET", "/x", {}, std::nullopt, Client::Into(out)));
    auto req = srv->LastRequest();
    EXPECT_EQ(req.Header(c.auth_header), AuthValue(c.token)) << c.kind << c.token;
    EXPECT_FALSE(req.headers.Has(c.other_header)) << c.kind;
    EXPECT_EQ(req.Header("X-Emby-Token"), c.token) << c.kind;
    // Header() gives an empty string for a missing header too, so the comparison above cannot tell
    // an empty X-Emby-Token from none. This check does: without a token the header must be absent.
    EXPECT_EQ(req.headers.Has("X-Emby-Token"), c.token[0] != '\0');
    EXPECT_EQ(req.Header("Accept"), "application/json");
    EXPECT_FALSE(req.headers.Has("User-Agent"));
    EXPECT_FALSE(req.headers.Has("Content-Type")) << "no body, no content type";
    EXPECT_EQ(out.ID, "u1");
  }
  auto client = ClientFor(*srv);
  // A null decoder takes the path that drains the reply and returns as soon as the status is 2xx.
  // The content type appears here only because this call passes a body.
  ASSERT_TRUE(client->doJSONWithFinalURL(kCtx, "POST", "/x", {}, std::string("{\"a\":1}"), nullptr));
  EXPECT_EQ(srv->LastRequest().Header("Content-Type"), "application/json");
  EXPECT_EQ(srv->LastRequest().body, "{\"a\":1}");
}

// The path goes into the URL as given, so the caller escapes it: %2F must reach the server still
// escaped, or "b/c" would become two segments. The query is encoded and sorted by byte value, so B
// (0x42) comes before a (0x61) and b (0x62), whatever the order of the Set calls.
TEST(RequestCore, QueryAndPath) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/a/b%2Fc").Json({{"Id", "u1"}});
  auto client = ClientFor(*srv);
  vesk::QueryValues q;
  q.Set("b", "x y");
  q.Set("B", "2");
  q.Set("a", "&");
  UserInfo out;
  auto r = client->doJSONWithFinalURL(kCtx, "GET", "/a/b%2Fc", q, std::nullopt, Client::Into(out));
  ASSERT_TRUE(r) << r.error().error.Message();
  EXPECT_EQ(*r, srv->Url("/a/b%2Fc?B=2&a=%26&b=x+y"));
  EXPECT_EQ(srv->LastRequest().raw_query, "B=2&a=%26&b=x+y") << "keys in byte order";

  // An empty address leaves the base URL empty, and the call fails before any HTTP request is
  // built.
  auto unset = Client::NewClient("", "dev");
  auto f = unset->doJSONWithFinalURL(kCtx, "GET", "/x", {}, std::nullopt, nullptr);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().error.Message(), "media server URL is not configured");
}

TEST(RequestCore, Replies) {
  // The message folds each run of white space to one space and is then cut. The expected text is
  // 150 a's, one space and 69 b's, which makes 220 characters before the ellipsis.
  const std::string long_text = std::string(150, 'a') + " \n\t " + std::string(150, 'b');
  struct Case {
    const char* name;
    Reply reply;
    std::string want_error;  // "" for success
    // Mirrors CallError::html, which is set only when a 2xx reply that should be decoded turns out
    // to be a page. A 404 page is an ordinary HTTP error and leaves it false.
    bool html;
  };
  auto html = [](int status, std::string body, std::string type) {
    Reply r = Reply::Text(status, std::move(body));
    r.headers.Set("Content-Type", std::move(type));
    return r;
  };
  const std::string kHtmlError =
      "HTTP 200: server returned an HTML page instead of Emby/Jellyfin JSON API (check server URL or subpath)";
  // A page is recognised in two ways: by its content type in any letter case, even when the body
  // looks like JSON, or by a body whose first character after white space is "<". Error replies
  // take their text from the title or body and fall back to the standard reason phrase; 599 has
  // none, so its message ends at the number. In the row past the cap, the 4096 bytes read are all
  // spaces, so "tail" is never seen and the phrase is used.
  const Case kCases[] = {
      {"json", Reply::Json({{"Id", "u9"}}), "", false},
      {"html content type", html(200, "{\"Id\":\"x\"}", "Text/HTML; charset=utf-8"), kHtmlError, true},
      {"html body under json type", html(200, "\n  <html><body>login</body></html>", "application/json"), kHtmlError,
       true},
      {"404 html title", html(404, "<html><head><title>Not   Found</title></head></html>", "text/html"),
       "emby HTTP 404: Not Found (Not Found)", false},
      {"502 empty", Reply::Text(502, ""), "emby HTTP 502: Bad Gateway", false},
      {"599 empty", Reply::Text(599, ""), "emby HTTP 599", false},
      {"500 long text", Reply::Text(500, long_text),
       "emby HTTP 500: " + std::string(150, 'a') + " " + std::string(69, 'b') + "\u2026", false},
      // Only the first 4096 bytes of an error body are read.
      {"500 text past the cap", Reply::Text(500, std::string(5000, ' ') + "tail"),
       "emby HTTP 500: Internal Server Error", false},
      {"bad json", Reply::Json({{"Id", 5}}), "json: Id: want text, got number", false},
  };
  auto srv = FixtureServer::Start();
  auto client = ClientFor(*srv);
  for (const auto& c : kCases) {
    // Each row registers the same path again, and the newest reply is the one served. The handler
    // keeps its own copy of the reply.
    srv->On("GET", "/r").Handle([reply = c.reply](const auto&) { return reply; });
    UserInfo out;
    auto r = client->doJSONWithFinalURL(kCtx, "GET", "/r", {}, std::nullopt, Client::Into(out));
    if (c.want_error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().error.Message();
      EXPECT_EQ(out.ID, "u9");
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().error.Message(), c.want_error) << c.name;
    EXPECT_EQ(r.error().html, c.html) << c.name;
    // Once reply headers have arrived, every failure carries the address that answered. Ping
    // depends on this to work out where an HTML page came from.
    EXPECT_EQ(r.error().final_url, srv->Url("/r")) << c.name;
  }
}

// A 204 has no body, so it must skip the decoder even though one was passed; decoding the empty
// text would turn a success into a JSON error. The preset "kept" shows that the output was not
// touched.
TEST(RequestCore, NoContentLeavesOutputAlone) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/n").Status(204);
  auto client = ClientFor(*srv);
  UserInfo out;
  out.ID = "kept";
  ASSERT_TRUE(client->doJSONWithFinalURL(kCtx, "GET", "/n", {}, std::nullopt, Client::Into(out)));
  EXPECT_EQ(out.ID, "kept");
}

// A success reply whose body breaks off fails only the calls that decode it: a
// call that wants no output has had its answer once the status is in.
TEST(RequestCore, BodyCutAfterASuccessStatus) {
  auto srv = FixtureServer::Start();
  // The JSON is over 4000 bytes long and the connection closes after 100, so the status and
  // headers arrive intact and only the body is short.
  srv->On("POST", "/cut").Json({{"Id", "u9"}, {"Name", std::string(4000, 'n')}}).CloseAfter(100);
  auto client = ClientFor(*srv);
  struct Case {
    const char* name;
    bool decode;
    bool ok;
  };
  constexpr Case kCases[] = {
      {"no output", false, true},
      {"decoded output", true, false},
  };
  for (const auto& c : kCases) {
    UserInfo out;
    // A default-constructed Decoder is empty and tests false, which sends the call down the path
    // that ignores read errors. With Into(out) the same broken body makes ReadAll fail.
    auto r = client->doJSONWithFinalURL(kCtx, "POST", "/cut", {}, std::string("{}"),
                                        c.decode ? Client::Into(out) : Client::Decoder());
    EXPECT_EQ(r.has_value(), c.ok) << c.name << ": " << (r ? std::string() : r.error().error.Message());
    EXPECT_EQ(r ? *r : r.error().final_url, srv->Url("/cut")) << c.name;
  }
}

// A success body bigger than the cap fails instead of filling memory.
TEST(RequestCore, BodyCap) {
  auto srv = FixtureServer::Start();
  // One byte over the limit is enough to fail. The chunked reply below announces no total length,
  // so there the limit has to be noticed while the pieces are being read.
  srv->On("GET", "/big").Body(std::string(kMaxResponseBody + 1, ' '), "application/json");
  Reply chunked = Reply::Text(200, std::string(kMaxResponseBody + 10, ' '));
  chunked.chunked = true;
  srv->On("GET", "/big-chunked").Handle([chunked](const auto&) { return chunked; });
  auto client = ClientFor(*srv);
  for (const char* path : {"/big", "/big-chunked"}) {
    UserInfo out;
    auto r = client->doJSONWithFinalURL(kCtx, "GET", path, {}, std::nullopt, Client::Into(out));
    ASSERT_FALSE(r) << path;
    // A body of nothing but spaces would fail to decode anyway, so failure alone proves nothing;
    // the text shows that the cap stopped it. The number is 64 MiB spelled out, and it has to
    // follow any change to kMaxResponseBody.
    EXPECT_NE(r.error().error.Message().find("exceeds the limit of 67108864 bytes"), std::string::npos)
        << r.error().error.Message();
  }
}

TEST(RequestCore, Redirects) {
  auto srv = FixtureServer::Start();
  srv->On("*", "/final").Json({{"Id", "u1"}});
  // 127.0.0.1 and localhost are two origins.
  srv->On("*", "/cross").Redirect(302, srv->LocalhostUrl("/final"));
  srv->On("*", "/cross307").Redirect(307, srv->LocalhostUrl("/final"));
  srv->On("*", "/same307").Redirect(307, srv->Url("/final"));
  // These two chains sit on either side of the redirect limit: nine hops still reach /final, and
  // the tenth ends the request with an error.
  srv->RedirectChain("/nine", 9, srv->Url("/final"));
  srv->RedirectChain("/ten", 10, srv->Url("/final"));
  auto client = ClientFor(*srv, "jellyfin");

  struct Case {
    const char* method;
    const char* path;
    std::string want_error;  // a part of the failure text; "" for success
    // Read only for rows that succeed; the failing rows leave the loop before the header checks.
    bool credentials_arrive;
  };
  // A GET may cross to another origin but loses its credential headers on the way, while inside
  // one origin they travel along. A 307 repeats the method, so following /cross307 would send a
  // POST to a different origin, and the HTTP client refuses it.
  const Case kCases[] = {
      {"GET", "/cross", "", false},
      {"GET", "/same307", "", true},
      {"POST", "/same307", "", true},
      {"POST", "/cross307", "refused cross-origin redirect for non-idempotent request", false},
      {"GET", "/nine/0", "", true},
      {"GET", "/ten/0", "stopped after 10 redirects", false},
  };
  for (const auto& c : kCases) {
    // Each row counts the requests that reached /final, so those of the row before must be gone.
    srv->ClearRequests();
    auto r = client->doJSONWithFinalURL(kCtx, c.method, c.path, {}, std::nullopt, nullptr);
    if (!c.want_error.empty()) {
      ASSERT_FALSE(r) << c.path;
      EXPECT_NE(r.error().error.Message().find(c.want_error), std::string::npos) << r.error().error.Message();
      // A redirect that is refused, or one too many, makes Open itself fail. No reply exists then,
      // and CallError is built without a final address.
      EXPECT_EQ(r.error().final_url, "");
      EXPECT_EQ(srv->RequestsTo("/final").size(), 0u) << c.path;
      continue;
    }
    ASSERT_TRUE(r) << c.path << ": " << r.error().error.Message();
    auto finals = srv->RequestsTo("/final");
    ASSERT_EQ(finals.size(), 1u) << c.path;
    const auto& got = finals[0];
    EXPECT_EQ(got.method, c.method) << c.path;
    for (const char* h : {"Authorization", "X-Emby-Token"})
      EXPECT_EQ(got.headers.Has(h), c.credentials_arrive) << c.path << " " << h;
    EXPECT_FALSE(got.headers.Has("X-Emby-Authorization"));
    EXPECT_EQ(got.Header("Accept"), "application/json") << "other headers follow";
  }
  // The same for Emby's header name.
  auto emby = ClientFor(*srv, "emby");
  srv->ClearRequests();
  ASSERT_TRUE(emby->doJSONWithFinalURL(kCtx, "GET", "/cross", {}, std::nullopt, nullptr));
  EXPECT_FALSE(srv->RequestsTo("/final").at(0).headers.Has("X-Emby-Authorization"));
}

TEST(RequestCore, CancelAndDeadline) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/slow").Json({{"Id", "u1"}}).StallBeforeHeaders(10s);
  auto client = ClientFor(*srv);

  auto [ctx, cancel] = vesk::WithCancel(kCtx);
  // Cancelling only after the server has seen the request makes sure that a call in flight is
  // interrupted, not one that has yet to start.
  std::thread canceller([&, cancel = cancel] {
    srv->WaitForRequests(1, 5s);
    cancel();
  });
  auto r = client->doJSONWithFinalURL(ctx, "GET", "/slow", {}, std::nullopt, nullptr);
  // The join has to come before the ASSERT below: a failed ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the whole process.
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().error.IsCancelled()) << r.error().error.Message();

  // 200 ms is far below both the server's 10 s stall and the client's own 15 s wait for headers,
  // so the caller's deadline is the one that fires.
  auto [dctx, dcancel] = vesk::WithTimeout(kCtx, 200ms);
  auto d = client->doJSONWithFinalURL(dctx, "GET", "/slow", {}, std::nullopt, nullptr);
  dcancel();
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().error.IsDeadline()) << d.error().error.Message();
}

// The limits a request runs under; a wrong one lets a dead server hang a page.
TEST(RequestCore, ClientLimits) {
  // Nothing is sent to this address; the test only reads the options that NewHTTPClient filled in.
  // The durations are written out as literals so that an accidental edit there shows up here.
  auto c = Client::NewClient("http://h", "d");
  const auto& o = c->HTTPClient()->options();
  EXPECT_EQ(o.connect_timeout, 8s);
  EXPECT_EQ(o.tls_handshake_timeout, 8s);
  EXPECT_EQ(o.response_header_timeout, 15s);
  EXPECT_EQ(o.timeout, 25s);
  EXPECT_EQ(o.max_idle_conns, 96);
  EXPECT_EQ(o.max_idle_conns_per_host, 32);
  EXPECT_EQ(o.max_body_bytes, kMaxResponseBody);
  EXPECT_FALSE(o.proxy);
  EXPECT_EQ(o.user_agent, "");
  // These are the names the redirect policy strips when a request leaves its origin. Both
  // authorization names are needed because the server kind decides which one is sent.
  for (const char* h : {"Authorization", "X-Emby-Authorization", "X-Emby-Token", "Referer"}) {
    EXPECT_NE(std::find(o.credential_headers.begin(), o.credential_headers.end(), h), o.credential_headers.end())
        << h;
  }
}

// The session token rides in query strings (bitrate test, stream and image
// addresses) and servers echo requests in error bodies: neither may reach an
// error text.
TEST(RequestCore, ErrorsCarryNoToken) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/echo").Status(500).Body("bad request /Items?api_key=SEKRIT9 from token=SEKRIT9");
  // Echoes that are no key=value pair: a proxy listing the request's headers, a
  // JSON dump of the session, a page title.
  srv->On("GET", "/echo-header").Status(400).Body("GET /x\nX-Emby-Token: SEKRIT9\nAccept: */*");
  srv->On("GET", "/echo-json").Status(401).Body("{\"AccessToken\":\"SEKRIT9\",\"User\":null}");
  srv->On("GET", "/echo-title")
      .Status(403)
      .Body("<html><head><title>Session SEKRIT9 expired</title></head></html>", "text/html");
  // Where the message is cut to length, not even a piece of the token is left.
  srv->On("GET", "/echo-long").Status(500).Body(std::string(215, 'a') + " SEKRIT9 and more");
  // Only the head of an error body is read; a token that the cut splits leaves
  // its first half at the end, and the white space before it folds away.
  srv->On("GET", "/echo-cut").Status(500).Body("echo:" + std::string(4087, ' ') + "SEKRIT9 and more");
  // The bracket in the host is never closed, so the redirect target cannot be parsed. The failure
  // comes out of Open and bypasses WithoutToken, so the HTTP client itself has to keep the query
  // out of its error.
  srv->On("GET", "/moved").Redirect(302, "http://[::1/?api_key=SEKRIT9");
  srv->On("GET", "/Playback/BitrateTest").Body(std::string(1 << 16, 'x')).CloseAfter(10);
  // How the two cuts fall: in /echo-long, 215 a's and a space put the token at offset 216, so a
  // cut at 220 characters would leave "SEKR" unless the token is replaced first. In /echo-cut, 5 +
  // 4087 = 4092 bytes come before the token, so the 4096 bytes read end in "SEKR". No whole copy
  // is there to find, and scrub_tail matches the four-character prefix at the end instead.
  auto client = ClientFor(*srv, "emby", "SEKRIT9");
  std::vector<std::string> texts;
  UserInfo out;
  for (const char* path : {"/echo", "/echo-header", "/echo-json", "/echo-title", "/echo-long", "/echo-cut", "/moved"}) {
    auto r = client->doJSONWithFinalURL(kCtx, "GET", path, {}, std::nullopt, Client::Into(out));
    ASSERT_FALSE(r) << path;
    texts.push_back(r.error().error.Message());
  }
  // The request URL carries the token as api_key, and the body stops after 10 bytes of a 200
  // reply, so this covers the error raised while reading rather than the one for a bad status.
  auto sample = client->runBitrateSample(kCtx, 1 << 16);
  ASSERT_FALSE(sample);
  texts.push_back(sample.error().Message());
  // Looks for the first four characters rather than the whole token, so a leftover piece fails the
  // test as well.
  for (const auto& t : texts) EXPECT_EQ(t.find("SEKR"), std::string::npos) << t;
}

// doUserJSON tries the new layout first, and a 404 or 405 there makes it repeat the call on the
// legacy path. Only when that second call succeeds does it set jellyfin_legacy, which sends later
// calls straight to the legacy path.
TEST(UserJSON, JellyfinLegacyFallback) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/UserViews").Status(404).Body("");
  srv->On("GET", "/Users/u1/Views").Json({{"Items", {{{"Id", "v1"}, {"Name", "Films"}}}}});
  auto client = ClientFor(*srv, "jellyfin");

  auto views = client->GetViews(kCtx);
  ASSERT_TRUE(views) << views.error().Message();
  ASSERT_EQ(views->size(), 1u);
  EXPECT_EQ((*views)[0].Name, "Films");
  auto reqs = srv->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/UserViews");
  EXPECT_EQ(reqs[0].raw_query, "userId=u1");
  EXPECT_EQ(reqs[1].path, "/Users/u1/Views");
  // The user id is added to a copy of the query, so the legacy request, which has the user in its
  // path, goes out without it.
  EXPECT_EQ(reqs[1].raw_query, "");
  EXPECT_TRUE(client->JellyfinLegacy());

  // Remembered: the next user-scoped call goes straight to the legacy layout.
  srv->ClearRequests();
  srv->On("GET", "/Users/u1/Items/Resume").Json({{"Items", nlohmann::json::array()}});
  ASSERT_TRUE(client->GetResumeItems(kCtx, 0));
  ASSERT_EQ(srv->RequestCount(), 1u);
  EXPECT_EQ(srv->LastRequest().path, "/Users/u1/Items/Resume");
  EXPECT_FALSE(srv->LastRequest().raw_query.find("userId") != std::string::npos);

  // Clones keep it; a change of kind forgets it.
  auto clone = std::dynamic_pointer_cast<Client>(client->CloneSession());
  EXPECT_TRUE(clone->JellyfinLegacy());
  // Going to Emby and back ends at the same kind, yet the flag is gone: it is dropped by the
  // change itself, and the new layout will be tried again.
  client->SetServerType("emby");
  client->SetServerType("jellyfin");
  EXPECT_FALSE(client->JellyfinLegacy());
}

// What a request learned about one server's layout is not kept for another: an
// address change while the legacy request is in flight leaves the flag clear.
TEST(UserJSON, LegacyLearnedBeforeAMoveIsForgotten) {
  auto srv = FixtureServer::Start();
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  srv->On("GET", "/UserViews").Status(404).Body("");
  // Holds the legacy reply back until the address has changed. The wait is bounded, so a test that
  // goes wrong ends instead of hanging.
  srv->On("GET", "/Users/u1/Views").Handle([&](const auto&) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, 10s, [&] { return release; });
    return Reply::Json({{"Items", nlohmann::json::array()}});
  });
  auto client = ClientFor(*srv, "jellyfin");
  std::thread views([&] { EXPECT_TRUE(client->GetViews(kCtx)); });
  // The second request is the legacy one. Once it has arrived, doUserJSON has already noted the
  // old base URL and is waiting for the reply, which is the moment the move has to happen.
  ASSERT_TRUE(srv->WaitForRequests(2, 5s));
  client->SetSession(srv->LocalhostUrl(), "u1", "bob", "tok", "", "");
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  views.join();
  EXPECT_FALSE(client->JellyfinLegacy()) << "the new address was never asked";
}

TEST(UserJSON, NoFallback) {
  struct Case {
    const char* name;
    int new_status;
    int legacy_status;
    std::string want;  // the failure text
    size_t requests;
  };
  // A 500 says nothing about the layout, so no second request is made. When both layouts fail, the
  // first error is reported: the 405 of the new path, not the 403 of the legacy one.
  const Case kCases[] = {
      {"500 on the new layout", 500, 200, "emby HTTP 500: Internal Server Error", 1},
      {"both fail", 405, 403, "emby HTTP 405: Method Not Allowed", 2},
  };
  for (const auto& c : kCases) {
    auto srv = FixtureServer::Start();
    srv->On("GET", "/UserViews").Status(c.new_status).Body("");
    srv->On("GET", "/Users/u1/Views").Status(c.legacy_status).Json({{"Items", nlohmann::json::array()}});
    auto client = ClientFor(*srv, "jellyfin");
    auto views = client->GetViews(kCtx);
    ASSERT_FALSE(views) << c.name;
    EXPECT_EQ(views.error().Message(), c.want) << c.name;
    EXPECT_EQ(srv->RequestCount(), c.requests) << c.name;
    EXPECT_FALSE(client->JellyfinLegacy()) << c.name;
  }
  // Emby never tries the new layout.
  auto srv = FixtureServer::Start();
  // /UserViews has no route here, and the single request counted below shows that it was not asked
  // for.
  srv->On("GET", "/Users/u1/Views").Json({{"Items", nlohmann::json::array()}});
  ASSERT_TRUE(ClientFor(*srv, "emby")->GetViews(kCtx));
  EXPECT_EQ(srv->RequestCount(), 1u);
}

TEST(Ping, KindNameAndId) {
  struct Case {
    nlohmann::json reply;
    const char* want_kind;
  };
  const Case kCases[] = {
      {{{"ProductName", "Jellyfin Server"}, {"ServerName", "Den"}, {"Id", "sid"}, {"Version", "10.9.11"}},
       "jellyfin"},
      {{{"ProductName", ""}, {"ServerName", "Den"}, {"Id", "sid"}, {"Version", "4.8.10.0"}}, "emby"},
  };
  for (const auto& c : kCases) {
    auto srv = FixtureServer::Start();
    srv->On("GET", "/System/Info/Public").Json(c.reply);
    auto client = Client::NewClient(srv->Url(), "dev");
    // Starts from the opposite kind, so the expected one can only come from the reply.
    client->SetServerType(c.want_kind == std::string("emby") ? "jellyfin" : "emby");
    auto info = client->Ping(kCtx);
    ASSERT_TRUE(info) << info.error().Message();
    EXPECT_EQ(client->ServerType(), c.want_kind);
    EXPECT_EQ(client->ServerName(), "Den");
    EXPECT_EQ(client->ServerID(), "sid");
    EXPECT_EQ(client->BaseURL(), srv->Url()) << "an answer in place moves nothing";
    EXPECT_FALSE(srv->LastRequest().headers.Has("X-Emby-Token"));
  }
}

TEST(Ping, FollowsTheServerWithinItsOrigin) {
  auto srv = FixtureServer::Start();
  auto other = FixtureServer::Start();
  const nlohmann::json info = {{"ProductName", "Emby Server"}, {"ServerName", "Den"}, {"Id", "sid"}};
  // After this redirect the final address is /emby/System/Info/Public. Taking the known path off
  // its end leaves /emby as the new base, which is adopted because the origin is unchanged.
  srv->On("GET", "/System/Info/Public").Redirect(301, srv->Url("/emby/System/Info/Public"));
  srv->On("GET", "/emby/System/Info/Public").Json(info);
  srv->On("GET", "/away/System/Info/Public").Redirect(302, other->Url("/emby/System/Info/Public"));
  other->On("GET", "/emby/System/Info/Public").Json(info);

  auto moved = Client::NewClient(srv->Url(), "dev");
  ASSERT_TRUE(moved->Ping(kCtx));
  EXPECT_EQ(moved->BaseURL(), srv->Url("/emby"));

  // Another port is another origin: the answer is taken, the address kept.
  auto stays = Client::NewClient(srv->Url("/away"), "dev");
  ASSERT_TRUE(stays->Ping(kCtx));
  EXPECT_EQ(stays->BaseURL(), srv->Url("/away"));
}

TEST(Ping, HTMLPageAtAnotherPrefix) {
  auto srv = FixtureServer::Start();
  // A reverse proxy sends the old address to the web app under a new prefix.
  srv->On("GET", "/System/Info/Public").Redirect(302, srv->Url("/media/web/index.html"));
  srv->On("GET", "/media/web/index.html").Body("<!doctype html><title>Emby</title>", "text/html");
  srv->On("GET", "/media/System/Info/Public").Json({{"ServerName", "Den"}, {"Version", "10.8.0"}});
  auto client = Client::NewClient(srv->Url(), "dev");
  // The first request ends on an HTML page at /media/web/index.html, and the error carries that
  // address. Ping derives the base /media from it, asks again there and gets JSON. With no
  // ProductName in that reply, version 10.8.0 still yields Jellyfin.
  auto info = client->Ping(kCtx);
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_EQ(client->BaseURL(), srv->Url("/media"));
  EXPECT_EQ(client->ServerType(), "jellyfin");

  // A page whose address normalises to the current base is a plain failure.
  auto page = FixtureServer::Start();
  page->On("GET", "/System/Info/Public").Redirect(302, page->Url("/web/index.html"));
  page->On("GET", "/web/index.html").Body("<html></html>", "text/html");
  auto stuck = Client::NewClient(page->Url(), "dev");
  auto f = stuck->Ping(kCtx);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Message(),
            "HTTP 200: server returned an HTML page instead of Emby/Jellyfin JSON API (check server URL or subpath)");
  // The page at /web/index.html leads back to the base already in use, so asking again would only
  // fetch the same page. Ping stops after one request and reports the HTML error.
  EXPECT_EQ(page->RequestsTo("/System/Info/Public").size(), 1u);
}

TEST(SignIn, AuthenticateAndCurrentUser) {
  auto srv = FixtureServer::Start();
  srv->On("POST", "/Users/AuthenticateByName")
      .Json({{"AccessToken", "tok2"}, {"ServerId", "sid"}, {"User", {{"Id", "u 7"}, {"Name", "Bob"}}}});
  // The id "u 7" contains a space on purpose: it has to be escaped as %20 when it becomes part of
  // the path.
  srv->On("GET", "/Users/u%207").Json({{"Id", "u 7"}, {"Name", "Bob"}, {"PrimaryImageTag", "pt"}});
  auto client = Client::NewClient(srv->Url(), "dev");

  // Without a session the call fails locally, as the request count of zero confirms.
  auto unauth = client->GetCurrentUser(kCtx);
  ASSERT_FALSE(unauth);
  EXPECT_EQ(unauth.error().Message(), "not authenticated");
  EXPECT_EQ(srv->RequestCount(), 0u);

  // The quote in the password checks that the body is built as JSON, with escaping, and not by
  // joining strings.
  auto res = client->AuthenticateByName(kCtx, "Bob", "p\"w");
  ASSERT_TRUE(res) << res.error().Message();
  auto sent = srv->LastRequest();
  EXPECT_EQ(sent.JsonBody(), (nlohmann::json{{"Username", "Bob"}, {"Pw", "p\"w"}}));
  EXPECT_EQ(sent.Header("X-Emby-Authorization"), AuthValue("")) << "a fresh client has no token to send";
  EXPECT_TRUE(client->Authenticated());
  EXPECT_EQ(client->UserID(), "u 7");
  EXPECT_EQ(client->Username(), "Bob");
  EXPECT_EQ(client->AccessToken(), "tok2");
  EXPECT_EQ(client->ServerID(), "sid");

  auto me = client->GetCurrentUser(kCtx);
  ASSERT_TRUE(me) << me.error().Message();
  EXPECT_EQ(me->PrimaryImageTag, "pt");
  EXPECT_EQ(srv->LastRequest().Header("X-Emby-Authorization"), AuthValue("tok2"));
  EXPECT_EQ(srv->LastRequest().Header("X-Emby-Token"), "tok2");

  // Replaces the successful reply from above, so the client is still signed in when this attempt
  // fails.
  srv->On("POST", "/Users/AuthenticateByName").Status(401).Body("Invalid user or password");
  auto bad = client->AuthenticateByName(kCtx, "Bob", "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "emby HTTP 401: Invalid user or password");
  EXPECT_EQ(client->AccessToken(), "tok2") << "a failed sign-in changes nothing";
}

TEST(SignIn, AnswerWithoutTokenOrUserIsAFailure) {
  // A 200 with well-formed JSON is not enough to sign in: both a non-empty token and a user id are
  // needed. Accepting half an answer would leave the client with a session it cannot use.
  const std::vector<std::pair<const char*, nlohmann::json>> cases = {
      {"empty object", nlohmann::json::object()},
      {"no token", {{"User", {{"Id", "u1"}, {"Name", "Bob"}}}}},
      {"empty token", {{"AccessToken", ""}, {"User", {{"Id", "u1"}}}}},
      {"no user", {{"AccessToken", "tok"}}},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    auto srv = FixtureServer::Start();
    srv->On("POST", "/Users/AuthenticateByName").Json(body);
    auto client = Client::NewClient(srv->Url(), "dev");
    auto res = client->AuthenticateByName(kCtx, "Bob", "pw");
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().Message(), "emby: sign-in answer has no access token or user id");
    EXPECT_FALSE(client->Authenticated());
    EXPECT_EQ(client->AccessToken(), "");
  }
}

// A reply the parser gives up on is told without the excerpt it quotes: a
// sign-in reply broken after its token would otherwise show the token.
TEST(SignIn, UndecodableAnswersDoNotQuoteTheReply) {
  // Three ways to break the JSON right at the token: a raw control character inside the string,
  // input that ends before the closing quote, and an escape that JSON does not have. In each, the
  // text near the error is the token itself.
  const char* kBodies[] = {
      "{\"AccessToken\":\"SEKRIT9\x01\",\"User\":{\"Id\":\"u1\"}}",
      "{\"AccessToken\":\"SEKRIT9",
      "{\"User\":{\"Id\":\"u1\"},\"AccessToken\":\"SEKRIT9\\q\"}",
  };
  auto srv = FixtureServer::Start();
  auto client = Client::NewClient(srv->Url(), "dev");
  for (const char* body : kBodies) {
    SCOPED_TRACE(body);
    srv->On("POST", "/Users/AuthenticateByName").Body(body, "application/json");
    auto res = client->AuthenticateByName(kCtx, "Bob", "pw");
    ASSERT_FALSE(res);
    // Shows that the failure came from the parser, so the check for the token below is made on the
    // right kind of message.
    EXPECT_NE(res.error().Message().find("json: "), std::string::npos) << res.error().Message();
    EXPECT_EQ(res.error().Message().find("SEKR"), std::string::npos) << res.error().Message();
  }
}

// A request in flight holds no lock: the session can change meanwhile, and only
// later requests see the change.
TEST(RequestCore, SessionChangesDuringARequest) {
  auto srv = FixtureServer::Start();
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  // Written on the server's thread and read by the test, hence atomic.
  std::atomic<bool> released_in_time{false};
  srv->On("GET", "/slow").Handle([&](const auto&) {
    std::unique_lock lock(mu);
    // Times out only when SetSession below waits for this request to end.
    released_in_time = cv.wait_for(lock, 10s, [&] { return release; });
    return Reply::Json({{"Id", "u1"}});
  });
  srv->On("GET", "/fast").Json({{"Id", "u1"}});
  auto client = ClientFor(*srv, "emby", "old");
  std::thread slow([&] { EXPECT_TRUE(client->doJSONWithFinalURL(kCtx, "GET", "/slow", {}, std::nullopt, nullptr)); });
  // By the time the server sees the request, its session snapshot has been taken. Changing the
  // session earlier could let /slow go out with the new token.
  ASSERT_TRUE(srv->WaitForRequests(1, 5s));
  client->SetSession("", "u2", "amy", "new", "", "");
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  slow.join();
  EXPECT_TRUE(released_in_time) << "SetSession waited for the request to end";
  EXPECT_EQ(srv->RequestsTo("/slow").at(0).Header("X-Emby-Token"), "old");
  ASSERT_TRUE(client->doJSONWithFinalURL(kCtx, "GET", "/fast", {}, std::nullopt, nullptr));
  EXPECT_EQ(srv->LastRequest().Header("X-Emby-Token"), "new");
}

TEST(Close, KeepsTheClientUsable) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/System/Info/Public").Json({{"ServerName", "Den"}});
  auto client = Client::NewClient(srv->Url(), "dev");
  ASSERT_TRUE(client->Ping(kCtx));
  EXPECT_TRUE(client->Close());
  // Close drops only the idle connections and leaves the client working, so the Ping below simply
  // opens a new one.
  EXPECT_EQ(client->HTTPClient()->IdleConnections(), 0u);
  EXPECT_TRUE(client->Ping(kCtx));
}

}  // namespace
}  // namespace orvan::emby
