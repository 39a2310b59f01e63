// The account service client against a loopback HTTPS server scripted as the
// service answers, and the address probe against servers posing as Plex.
#include "app/internal/plex/oauth.h"

#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/base/http_client.h"
#include "framework/base/testing/fixture_server.h"

namespace orvan::plex {
namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::Not;
using vesk::testing::FixtureServer;
using vesk::testing::Reply;
using namespace std::chrono_literals;

// Exercises sign-in, server discovery and address probing end to end over real loopback
// connections. A test starts its own fixture server, scripts replies by method and path, makes the
// call, and then checks the returned value or error text and often the requests the server
// recorded. Scripting a route again replaces its earlier reply, so the order of On and call
// matters within a test. Sign-in runs as StartPIN, then CheckPIN until a token comes back, and
// that token feeds DiscoverServers. The probe tests use plain HTTP servers and fill in a
// DiscoveredServer by hand.
const vesk::Context kCtx = vesk::Context::Background();

// A new server per call keeps scripted replies and request counts from leaking between tests.
std::unique_ptr<FixtureServer> Service() { return FixtureServer::Start({.tls = true}); }
// The base ends in a slash that the client has to trim before it appends a path. The fixture's CA
// file lets the HTTP client verify the test server's certificate.
OAuthClient ClientOf(const FixtureServer& srv) {
  return OAuthClient(srv.Url("/"), OAuthClient::NewAccountHTTPClient(srv.Url(), srv.CaFile()));
}

// A blank base counts as missing and falls back to the default, and both trailing slashes go, not
// just one. The null HTTP client does no harm here because no request is made.
TEST(PlexAccount, Base) {
  EXPECT_EQ(OAuthClient().base(), "https://plex.tv");
  EXPECT_EQ(OAuthClient("  ", nullptr).base(), "https://plex.tv");
  EXPECT_EQ(OAuthClient("https://acct.example//", nullptr).base(), "https://acct.example");
}

TEST(PlexAccount, StartAndCheckPIN) {
  auto srv = Service();
  // The space in the code separates the raw from the encoded form: Code must stay "AB CD", while
  // AuthURL must carry "AB+CD".
  srv->On("POST", "/api/v2/pins").Json({{"id", 77}, {"code", "AB CD"}});
  // Two polls in order: a null token stands for a PIN not yet approved, and the second reply has
  // whitespace around the token that must be trimmed.
  srv->On("GET", "/api/v2/pins/77").Sequence({Reply::Json({{"authToken", nullptr}}), Reply::Json({{"authToken", " acct-tok \n"}})});
  auto client = ClientOf(*srv);
  auto pin = client.StartPIN(kCtx);
  ASSERT_TRUE(pin) << pin.error().Message();
  EXPECT_EQ(pin->ID, 77);
  EXPECT_EQ(pin->Code, "AB CD");
  // The identifier is made by the client, since the scripted reply holds no such field.
  EXPECT_TRUE(std::regex_match(pin->ClientID, std::regex("orvan-[0-9a-f]{16}"))) << pin->ClientID;
  // The parameters follow "#?", so they belong to the URL fragment and not to its query. The
  // brackets of context[device][product] must be percent-encoded.
  EXPECT_EQ(pin->AuthURL, "https://app.plex.tv/auth#?clientID=" + pin->ClientID +
                              "&code=AB+CD&context%5Bdevice%5D%5Bproduct%5D=Orvan");
  auto req = srv->LastRequest();
  EXPECT_TRUE(req.tls);
  EXPECT_EQ(req.raw_query, "strong=true");
  EXPECT_EQ(req.Header("X-Plex-Client-Identifier"), pin->ClientID);
  EXPECT_EQ(req.Header("X-Plex-Product"), "Orvan");
  EXPECT_EQ(req.Header("X-Plex-Platform"), "Windows");
  EXPECT_EQ(req.Header("Accept"), "application/json");
  // There is no account token before sign-in, so the header must be absent rather than empty.
  EXPECT_FALSE(req.headers.Has("X-Plex-Token"));
  EXPECT_FALSE(req.headers.Has("X-Plex-Device"));

  // The identifier belongs to the client object: a second PIN from the same client repeats it, and
  // a new client gets another.
  EXPECT_EQ(client.StartPIN(kCtx)->ClientID, pin->ClientID);
  auto other = ClientOf(*srv);
  EXPECT_NE(other.StartPIN(kCtx)->ClientID, pin->ClientID);

  // A pending PIN is a success with an empty string, not an error. A polling caller must tell the
  // two apart.
  EXPECT_EQ(*client.CheckPIN(kCtx, &*pin), "");
  EXPECT_EQ(*client.CheckPIN(kCtx, &*pin), "acct-tok");
  // The PIN has to be checked under the identifier it was created with.
  EXPECT_EQ(srv->LastRequest().Header("X-Plex-Client-Identifier"), pin->ClientID);
  EXPECT_FALSE(srv->LastRequest().headers.Has("X-Plex-Token"));

  // Clearing the record first makes the final count of zero cover just the two refused calls
  // below.
  srv->ClearRequests();
  // A default PIN has no usable ID, and it gets the same refusal as a null pointer, before
  // anything is sent.
  PINAuth zero;
  EXPECT_EQ(client.CheckPIN(kCtx, &zero).error().Message(), "invalid PIN");
  EXPECT_EQ(client.CheckPIN(kCtx, nullptr).error().Message(), "invalid PIN");
  EXPECT_EQ(srv->RequestCount(), 0u);
}

TEST(PlexAccount, Refusals) {
  auto srv = Service();
  auto client = ClientOf(*srv);
  // The body is 12 + 3000 = 3012 bytes, beyond the 2048 that an error message may quote.
  srv->On("POST", "/api/v2/pins").Status(429).Body(std::string("  slow down ") + std::string(3000, 'x'));
  auto e = client.StartPIN(kCtx);
  EXPECT_THAT(e.error().Message(), HasSubstr("127.0.0.1 StartPIN HTTP 429: slow down xxx"));
  // The body is cut to 2048 bytes first and trimmed afterwards, which removes the two leading
  // spaces and leaves 2046. Trimming first would leave the full 2048 and fail here.
  EXPECT_EQ(e.error().Message().size(), std::string("127.0.0.1 StartPIN HTTP 429: ").size() + 2048 - 2);
  // An ID of 0 counts as missing even with a code present. The next reply tests the reverse, a
  // good ID without a code.
  srv->On("POST", "/api/v2/pins").Json({{"id", 0}, {"code", "x"}});
  EXPECT_EQ(client.StartPIN(kCtx).error().Message(), "127.0.0.1 StartPIN returned empty id/code");
  srv->On("POST", "/api/v2/pins").Json({{"id", 5}});
  EXPECT_EQ(client.StartPIN(kCtx).error().Message(), "127.0.0.1 StartPIN returned empty id/code");
  // A page from something in between can arrive with a success status, so the decoder has to be
  // the one to reject it.
  srv->On("POST", "/api/v2/pins").Body("<html>proxy</html>", "text/html");
  EXPECT_THAT(client.StartPIN(kCtx).error().Message(), HasSubstr("json"));

  // A nonzero ID is enough to get the request sent; the two empty strings do not make the PIN
  // invalid.
  PINAuth pin{5, "c", "", ""};
  srv->On("GET", "/api/v2/pins/5").Status(404).Body("gone");
  EXPECT_EQ(client.CheckPIN(kCtx, &pin).error().Message(), "127.0.0.1 CheckPIN HTTP 404: gone");
  // The service's error body may echo a token. The status has to survive in the message while the
  // value after "token=" is removed.
  srv->On("GET", "/api/v2/resources").Status(401).Body("{\"error\":\"token=abc\"}");
  auto r = client.DiscoverServers(kCtx, "tok");
  EXPECT_THAT(r.error().Message(), HasSubstr("127.0.0.1 resources HTTP 401: "));
  EXPECT_THAT(r.error().Message(), Not(HasSubstr("abc")));
  // The token is judged after trimming, so blanks alone are refused like an empty one.
  EXPECT_EQ(client.DiscoverServers(kCtx, " \t").error().Message(), "empty plex account token");
}

TEST(PlexAccount, DiscoverServers) {
  auto srv = Service();
  // Four resources, two of which survive. "client,Server" and "SERVER" show that provides is a
  // list compared without regard to case. Phone is no server, and NoToken has a token that is
  // empty once trimmed.
  srv->On("GET", "/api/v2/resources")
      .Json(json::array(
          {{{"name", "Den"},
            {"provides", "client,Server"},
            {"clientIdentifier", "mid1"},
            {"accessToken", " st1 "},
            {"connections",
             {{{"uri", "https://relay:443"}, {"local", false}, {"relay", true}},
              {{"uri", "https://remote:32400"}, {"local", false}, {"relay", false}},
              {{"uri", ""}, {"local", true}},
              {{"uri", "http://lanrelay:32400"}, {"local", true}, {"relay", true}},
              {{"uri", "http://192.168.1.5:32400"}, {"local", true}, {"relay", false}}}}},
           {{"name", "Phone"}, {"provides", "player"}, {"accessToken", "p"}},
           {{"name", "NoToken"}, {"provides", "server"}, {"accessToken", "  "}},
           {{"name", "Bare"}, {"provides", "SERVER"}, {"accessToken", "b"}, {"connections", nullptr}}}));
  // The blank username is passed over and the title wins over the email, so the account user
  // becomes "Ann".
  srv->On("GET", "/api/v2/user").Json({{"username", " "}, {"title", " Ann "}, {"email", "a@x"}});
  auto client = ClientOf(*srv);
  auto servers = client.DiscoverServers(kCtx, "acct");
  ASSERT_TRUE(servers) << servers.error().Message();
  ASSERT_EQ(servers->size(), 2u);
  const auto& den = (*servers)[0];
  EXPECT_EQ(den.Name, "Den");
  EXPECT_EQ(den.AccountUser, "Ann");
  EXPECT_EQ(den.MachineID, "mid1");
  EXPECT_EQ(den.AccessToken, "st1");
  EXPECT_EQ(den.BestURL, "http://192.168.1.5:32400");
  // Direct local addresses come first, then direct remote ones, then relays. The relay flag
  // outweighs the local flag, which is why lanrelay ends up behind the remote address. The entry
  // with an empty URI is dropped.
  EXPECT_EQ(den.Connections, (std::vector<ServerConnection>{{"http://192.168.1.5:32400", true, false},
                                                            {"https://remote:32400", false, false},
                                                            {"https://relay:443", false, true},
                                                            {"http://lanrelay:32400", true, true}}));
  EXPECT_EQ((*servers)[1].Name, "Bare");
  // Null connections do not disqualify a server; it is listed with no best address.
  EXPECT_EQ((*servers)[1].BestURL, "");
  // Both the resource list and the user record are fetched with the account token, not with a
  // server's own.
  for (const auto& req : srv->Requests()) EXPECT_EQ(req.Header("X-Plex-Token"), "acct") << req.path;
  EXPECT_EQ(srv->RequestsTo("/api/v2/resources").at(0).raw_query, "includeHttps=1&includeRelay=1");

  struct Case {
    json user;
    const char* want;
  };
  // Username beats title, the email serves when it stands alone, and a record with none of them
  // gives an empty name.
  const Case kCases[] = {{{{"username", "u"}, {"title", "t"}}, "u"},
                         {{{"email", " e@x "}}, "e@x"},
                         {json::object(), ""}};
  for (const auto& c : kCases) {
    srv->On("GET", "/api/v2/user").Json(c.user);
    EXPECT_EQ(client.DiscoverServers(kCtx, "acct")->at(0).AccountUser, c.want) << c.user.dump();
  }
  // The name is a mere extra: when its lookup fails, the servers are still returned, with
  // AccountUser empty.
  srv->On("GET", "/api/v2/user").Status(500);
  EXPECT_EQ(client.DiscoverServers(kCtx, "acct")->at(0).AccountUser, "");
  // The cut leaves the JSON string unterminated, so the record fails to decode and the name is
  // empty.
  srv->On("GET", "/api/v2/user").Json({{"username", std::string(40000, 'u')}});
  EXPECT_EQ(client.DiscoverServers(kCtx, "acct")->at(0).AccountUser, "") << "past 32768 bytes the record is cut";

  // An empty array is a valid answer meaning no servers, whereas an object in its place is an
  // error.
  srv->On("GET", "/api/v2/resources").Json(json::array());
  EXPECT_TRUE(client.DiscoverServers(kCtx, "acct")->empty());
  srv->On("GET", "/api/v2/resources").Json({{"servers", 1}});
  EXPECT_THAT(client.DiscoverServers(kCtx, "acct").error().Message(), HasSubstr("want array"));
}

// Account replies carry the account's and the servers' tokens; one that does
// not decode must not put a piece of itself into the error text.
TEST(PlexAccount, UndecodableRepliesDoNotQuoteTheReply) {
  auto srv = Service();
  // Each of the three replies breaks just after the word "secret": a raw control character inside
  // a string, a body that ends early, and \x, which is no JSON escape. The parser's own messages
  // quote the last text read, so that is where a token would leak.
  srv->On("GET", "/api/v2/pins/5").Body("{\"authToken\":\"secret\x01\"}", "application/json");
  srv->On("GET", "/api/v2/resources")
      .Body("[{\"name\":\"Den\",\"provides\":\"server\",\"accessToken\":\"secret", "application/json");
  srv->On("POST", "/api/v2/pins").Body("{\"id\":5,\"code\":\"secret\\x\"}", "application/json");
  auto client = ClientOf(*srv);
  PINAuth pin{5, "c", "", ""};
  struct Case {
    const char* what;
    vesk::Status got;
  };
  // The three calls return different result types; reducing them to a Status lets one table hold
  // them.
  auto status = [](const auto& r) -> vesk::Status {
    if (!r) return vesk::Fail(r.error());
    return vesk::Ok();
  };
  // The calls run while this table is being built, so the loop below merely inspects stored
  // outcomes.
  const Case kCases[] = {
      {"pin check", status(client.CheckPIN(kCtx, &pin))},
      {"resources", status(client.DiscoverServers(kCtx, "acct"))},
      {"pin creation", status(client.StartPIN(kCtx))},
  };
  for (const auto& c : kCases) {
    ASSERT_FALSE(c.got) << c.what;
    // The prefix has to stay, so that a decoding failure can still be recognized without the
    // quoted text.
    EXPECT_THAT(c.got.error().Message(), HasSubstr("json: ")) << c.what;
    EXPECT_THAT(c.got.error().Message(), Not(HasSubstr("secret"))) << c.what;
  }
}

TEST(PlexAccount, SuccessBodiesAreCapped) {
  auto srv = Service();
  // One byte over the limit: 64 << 20 is 67108864. Spaces are legal JSON whitespace, so the size
  // has to cause the failure.
  srv->On("GET", "/api/v2/resources").ServeBytes(std::string((64 << 20) + 1, ' '), "application/json");
  auto client = ClientOf(*srv);
  auto r = client.DiscoverServers(kCtx, "acct");
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Message(), HasSubstr("exceeds the limit of 67108864 bytes"));
}

// The token is sent as given; a line break in it must not become a header.
TEST(PlexAccount, TokenWithLineBreakIsRefused) {
  auto srv = Service();
  srv->On("GET", "/api/v2/resources").Json(json::array());
  auto client = ClientOf(*srv);
  auto r = client.DiscoverServers(kCtx, "tok\r\nX-Injected: 1");
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Message(), HasSubstr("invalid header field value"));
  // The refusal must come before sending; a request that reached the server would already have
  // carried the extra line.
  EXPECT_EQ(srv->RequestCount(), 0u);
}

TEST(PlexAccount, Redirects) {
  auto srv = Service();
  // The target is the same server under another host name. That makes it a different host to the
  // client, so the account token must not travel along.
  srv->On("GET", "/api/v2/resources").Redirect(302, srv->LocalhostUrl("/moved"));
  srv->On("GET", "/moved").Json(json::array());
  srv->On("GET", "/api/v2/user").Json({{"username", "u"}});
  auto client = ClientOf(*srv);
  ASSERT_TRUE(client.DiscoverServers(kCtx, "acct"));
  EXPECT_FALSE(srv->RequestsTo("/moved").at(0).headers.Has("X-Plex-Token"));
  srv->RedirectChain("/api/v2/pins", 1, "/loop/0");
  // Twelve hops exceed the limit of ten, so the client gives up before it gets to /end.
  srv->RedirectChain("/loop", 12, "/end");
  srv->On("POST", "/api/v2/pins").Redirect(302, srv->Url("/loop/0"));
  EXPECT_THAT(client.StartPIN(kCtx).error().Message(), HasSubstr("127.0.0.1: stopped after 10 redirects"));
}

TEST(PlexAccount, ProbeReachableURL) {
  auto right = FixtureServer::Start();
  // The identifier differs from "mid1" in case and surrounding spaces, and it must still match.
  right->On("GET", "/identity").Json({{"MediaContainer", {{"machineIdentifier", " MID1 "}}}});
  auto other = FixtureServer::Start();
  other->On("GET", "/identity").Json({{"MediaContainer", {{"machineIdentifier", "mid2"}}}});
  auto redirect = FixtureServer::Start();
  // The target would give the right identifier, so accepting this address would mean that a
  // redirect had been followed.
  redirect->On("GET", "/identity").Redirect(302, right->Url("/identity"));
  auto stall = FixtureServer::Start();
  // This server has the right identifier but answers after five seconds, too late for its address
  // to be chosen.
  stall->On("GET", "/identity").Json({{"MediaContainer", {{"machineIdentifier", "mid1"}}}}).StallBeforeHeaders(5s);
  auto html = FixtureServer::Start();
  html->On("GET", "/identity").Body("<html></html>", "text/html");

  DiscoveredServer s;
  s.MachineID = "mid1";
  // The seven entries before the last fail in different ways: malformed, refused, stalled, wrong
  // identifier, redirect, no JSON, and empty. None of them may end the search.
  s.Connections = {{"::not a url", true, false},      {"http://127.0.0.1:1", true, false},
                   {stall->Url(), true, false},       {other->Url("/"), false, false},
                   {redirect->Url(), false, false},   {html->Url(), false, false},
                   {"", false, false},                {right->Url("//"), false, true}};
  // The address comes back exactly as listed, double slash included, although the request itself
  // went to /identity.
  EXPECT_EQ(s.ProbeReachableURL(kCtx), right->Url("//"));
  auto req = right->LastRequest();
  EXPECT_EQ(req.target, "/identity");
  EXPECT_EQ(req.Header("Accept"), "application/json");
  // The probe contacts addresses that have not yet proved to be the right server, so neither token
  // nor client identifier may be sent.
  EXPECT_FALSE(req.headers.Has("X-Plex-Token"));
  EXPECT_FALSE(req.headers.Has("X-Plex-Client-Identifier"));

  s.Connections = {{other->Url(), false, false}, {redirect->Url(), false, false}};
  EXPECT_EQ(s.ProbeReachableURL(kCtx), "");
  // With no identifier to compare, the first server that answers properly is accepted, here the
  // one rejected above.
  s.MachineID = "";
  EXPECT_EQ(s.ProbeReachableURL(kCtx), other->Url());
}

// The address found is one the backend reaches, and the backend connects
// directly: a proxy of the process's variables, which cannot see the LAN, takes
// no part in the probe.
TEST(PlexAccount, ProbeReachableURLConnectsDirectly) {
  auto server = FixtureServer::Start();
  server->On("GET", "/identity").Json({{"MediaContainer", {{"machineIdentifier", "mid1"}}}});
  auto proxy = FixtureServer::Start();
  // The proxy would answer with 502, so using it would show up twice: as a failed probe and as a
  // counted request.
  proxy->On("*", "*").Status(502);
  DiscoveredServer s;
  s.MachineID = "mid1";
  // A .localhost name is this machine without a name lookup, but no loopback
  // literal that would pass by a proxy anyway.
  const std::string url = "http://plex.localhost:" + std::to_string(server->port());
  s.Connections = {{url, true, false}};
  // The variable applies to the whole process. It is set just around the probe and removed before
  // the checks, so later tests do not inherit it.
  setenv("HTTP_PROXY", proxy->Url().c_str(), 1);
  const std::string got = s.ProbeReachableURL(kCtx);
  unsetenv("HTTP_PROXY");
  EXPECT_EQ(got, url);
  EXPECT_EQ(proxy->RequestCount(), 0u);
}

}  // namespace
}  // namespace orvan::plex
