// The session and request core of the Plex backend against a loopback server
// scripted as a Plex Media Server answers.
#include "app/internal/plex/backend.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/internal/plex/api_error.h"
#include "framework/base/http_client.h"
#include "framework/base/testing/fixture_server.h"

namespace orvan::plex {
namespace {

using testing::HasSubstr;
using testing::Not;
using vesk::testing::FixtureServer;
using vesk::testing::Reply;

const vesk::Context kCtx = vesk::Context::Background();

// The versions differ, 1.40.0 here and 1.40.1 in kRoot, so the version Ping returns shows which of
// the two replies it was taken from.
const nlohmann::json kIdentity = {{"MediaContainer", {{"machineIdentifier", "mid1"}, {"version", "1.40.0"}}}};
const nlohmann::json kRoot = {
    {"MediaContainer", {{"machineIdentifier", "mid1"}, {"friendlyName", "Den"}, {"version", "1.40.1"}}}};

// Sets the session directly, so the server records no sign-in requests before a test's own. The
// null store keeps favourites in memory.
std::shared_ptr<Backend> SignedIn(const FixtureServer& srv, const char* token = "tok") {
  auto b = Backend::NewBackendWithStore(srv.Url(), "dev1", nullptr);
  b->SetSession(srv.Url(), "plex-bob", "bob", token, "mid1", "Den");
  return b;
}

// Covers what a backend knows before any request is made, so no server is started here.
TEST(PlexSession, DeviceIdAndNames) {
  auto fresh = Backend::NewBackendWithStore("http://nas:32400/", "", nullptr);
  // An empty device id is replaced by a generated one of 24 hex digits, and the next line shows
  // that two backends do not get the same one.
  EXPECT_TRUE(std::regex_match(fresh->DeviceID(), std::regex("[0-9a-f]{24}"))) << fresh->DeviceID();
  EXPECT_NE(fresh->DeviceID(), Backend::NewBackendWithStore("http://nas:32400", "", nullptr)->DeviceID());
  // A device id that is given is kept byte for byte, including its spaces, because it is the
  // identity the server sees.
  EXPECT_EQ(Backend::NewBackendWithStore("http://nas", " id ", nullptr)->DeviceID(), " id ");
  EXPECT_EQ(fresh->BaseURL(), "http://nas:32400");
  EXPECT_EQ(fresh->ServerType(), "plex");
  EXPECT_FALSE(fresh->IsJellyfin());
  EXPECT_FALSE(fresh->Authenticated());
  // Authenticated needs an address plus either a token or a user id. The address alone is not
  // enough (above), a token or a user id completes it, and without an address even both together
  // do not count.
  fresh->SetSession("http://nas:32400/", "", "", "t", "", "");
  EXPECT_TRUE(fresh->Authenticated());
  fresh->SetSession("http://nas:32400/", "plex-x", "", "", "", "");
  EXPECT_TRUE(fresh->Authenticated());
  fresh->SetSession("", "plex-x", "", "t", "", "");
  EXPECT_FALSE(fresh->Authenticated());
}

TEST(PlexSession, Headers) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/x").Status(204);
  struct Case {
    const char* token;
    const char* host;
    const char* device;
  };
  // The second case covers both fallbacks: with no host name the device is called "Orvan", and
  // with no token the header is left out.
  const Case kCases[] = {{"tok", "den-pc", "den-pc"}, {"", "", "Orvan"}};
  for (const auto& c : kCases) {
    // Static because the lambda below captures nothing, and a lambda without captures can still
    // read a static variable.
    static const char* host;
    host = c.host;
    internal::SetHostNameSourceForTesting([] { return std::string(host); });
    auto b = Backend::NewBackendWithStore(srv->Url(), "dev1", nullptr);
    // The source is reset before any request is sent, yet the expected device names still hold, so
    // the host name must be read while the backend is being built.
    internal::SetHostNameSourceForTesting(nullptr);
    b->SetSession(srv->Url(), "u", "bob", c.token, "", "");
    ASSERT_TRUE(b->doJSON(kCtx, "GET", "/x", nullptr));
    auto req = srv->LastRequest();
    EXPECT_EQ(req.Header("Accept"), "application/json");
    EXPECT_EQ(req.Header("X-Plex-Product"), "Orvan");
    EXPECT_EQ(req.Header("X-Plex-Version"), "1.11.0");
    EXPECT_EQ(req.Header("X-Plex-Client-Identifier"), "dev1");
    EXPECT_EQ(req.Header("X-Plex-Device"), c.device);
    EXPECT_EQ(req.Header("X-Plex-Device-Name"), c.device);
    EXPECT_EQ(req.Header("X-Plex-Platform"), "Windows");
    // Checked apart from the value: an empty token must send no header at all, and the value
    // comparison alone could not tell an empty header from an absent one.
    EXPECT_EQ(req.headers.Has("X-Plex-Token"), c.token[0] != '\0');
    EXPECT_EQ(req.Header("X-Plex-Token"), c.token);
    // Sending a header twice would go unnoticed by the value checks above, so the number of values
    // is checked too.
    for (const char* h : {"Accept", "X-Plex-Token", "X-Plex-Product"}) EXPECT_LE(req.headers.Values(h).size(), 1u);
  }
}

// Keys are sorted by byte value, so "B" (0x42) comes before "b" (0x62) although "b" was set first.
// The values are form-encoded: "&" becomes %26 and a space becomes "+".
TEST(PlexRequest, QueryJoinsPathInByteOrder) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/a").Status(204);
  auto b = SignedIn(*srv);
  vesk::QueryValues q;
  q.Set("b", "x y");
  q.Set("B", "&");
  ASSERT_TRUE(b->doJSON(kCtx, "GET", "/a", &q));
  EXPECT_EQ(srv->LastRequest().raw_query, "B=%26&b=x+y");
  // A path that already carries a query keeps it in front, and the sorted parameters follow after
  // "&" instead of a second "?".
  ASSERT_TRUE(b->doJSON(kCtx, "GET", "/a?k=1", &q));
  EXPECT_EQ(srv->LastRequest().raw_query, "k=1&B=%26&b=x+y");
  // An empty set of parameters must behave like a null one and leave no dangling "?" on the
  // target.
  vesk::QueryValues none;
  ASSERT_TRUE(b->doJSON(kCtx, "GET", "/a", &none));
  EXPECT_EQ(srv->LastRequest().target, "/a");
}

// Runs through the reply shapes doJSON has to tell apart: no body, a body that is not JSON, JSON
// of the wrong shape, and HTTP errors with and without text.
TEST(PlexRequest, Replies) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/empty").Status(204);
  srv->On("GET", "/blank").Body("", "application/json");
  srv->On("GET", "/html").Body("<html><title>x</title></html>", "text/html");
  srv->On("GET", "/shape").Json({{"MediaContainer", {{"size", "many"}}}});
  srv->On("GET", "/nullarr").Json({{"MediaContainer", {{"Metadata", nullptr}}}});
  srv->On("GET", "/denied").Status(401).Body("  bad token \n");
  srv->On("GET", "/gone").Status(404).Body("");
  srv->On("GET", "/huge").Status(500).Body(std::string(10000, 'e'));
  auto b = SignedIn(*srv);

  // Without an envelope to fill, an empty 204 is a success. The blank body below fails because
  // there the caller asked for a decoded value.
  EXPECT_TRUE(b->doJSON(kCtx, "GET", "/empty", nullptr));
  plexEnvelope env;
  EXPECT_THAT(b->doJSON(kCtx, "GET", "/blank", nullptr, &env).error().Message(), HasSubstr("json"));
  EXPECT_FALSE(b->doJSON(kCtx, "GET", "/html", nullptr, &env));
  // A value of the wrong type is reported with the path of its field, which tells a maintainer
  // where the reply departs from the expected shape.
  EXPECT_THAT(b->doJSON(kCtx, "GET", "/shape", nullptr, &env).error().Message(), HasSubstr("MediaContainer.size"));
  // A new envelope, since env has already been through failed decodes and could not prove that the
  // list is empty because of this reply.
  plexEnvelope fresh;
  ASSERT_TRUE(b->doJSON(kCtx, "GET", "/nullarr", nullptr, &fresh));
  EXPECT_TRUE(fresh.MediaContainer.Metadata.empty());

  auto denied = b->doJSON(kCtx, "GET", "/denied", nullptr, &env);
  // The reply's text is trimmed before it joins the message, so the spaces and the newline around
  // "bad token" are gone.
  EXPECT_EQ(denied.error().Message(), "plex HTTP 401: bad token");
  EXPECT_EQ(denied.error().Code(), vesk::ErrorCode::kPermissionDenied);
  auto gone = b->doJSON(kCtx, "GET", "/gone", nullptr);
  // With an empty body the message ends after the status, without a trailing colon.
  EXPECT_EQ(gone.error().Message(), "plex HTTP 404");
  EXPECT_TRUE(gone.error().IsNotFound());
  EXPECT_EQ(APIStatus(gone.error()), 404);
  auto huge = b->doJSON(kCtx, "GET", "/huge", nullptr);
  // The 10000-byte body is cut to kMaxErrorBody, so the message is exactly the prefix plus that
  // many bytes.
  EXPECT_EQ(huge.error().Message().size(), std::string("plex HTTP 500: ").size() + kMaxErrorBody);
  // The status must survive wrapping, because callers such as AuthenticateByName put their own
  // words in front of the error.
  EXPECT_EQ(APIStatus(vesk::Error::Wrap(huge.error(), "plex auth failed")), 500);
  // "4x" is not a status, so the result is empty and not a partly read 4.
  EXPECT_EQ(APIStatus(vesk::Error("plex HTTP 4x: no")), std::nullopt);

  auto unset = Backend::NewBackendWithStore("", "d", nullptr);
  // Clearing the record first makes the zero count below prove that a backend without an address
  // fails before it sends anything.
  srv->ClearRequests();
  EXPECT_EQ(unset->doJSON(kCtx, "GET", "/empty", nullptr).error().Message(), "plex: server URL not configured");
  EXPECT_EQ(srv->RequestCount(), 0u);
}

// A success body is read into memory: past the cap the request fails instead.
TEST(PlexRequest, SuccessBodiesAreCapped) {
  auto srv = FixtureServer::Start();
  // One byte past the cap is the smallest body that has to fail. The body is all spaces, which is
  // no JSON either, so the message about the limit shows that the size is judged before the text
  // is decoded.
  srv->On("GET", "/big").ServeBytes(std::string(kMaxResponseBody + 1, ' '), "application/json");
  plexEnvelope env;
  auto st = SignedIn(*srv)->doJSON(kCtx, "GET", "/big", nullptr, &env);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), HasSubstr("exceeds the limit of 67108864 bytes"));
}

// A token in a failing request's URL must not reach the error text.
TEST(PlexRequest, TransportErrorsAreRedacted) {
  // Relies on nothing listening on port 1 of the loopback address, so that the connection fails
  // and the error comes from the transport, not from an HTTP reply.
  auto b = Backend::NewBackendWithStore("http://127.0.0.1:1", "d", nullptr);
  vesk::QueryValues q;
  q.Set("X-Plex-Token", "supersecret");
  auto st = b->doJSON(kCtx, "GET", "/x", &q);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), Not(HasSubstr("supersecret")));
  // The address stays in the message: redaction takes out the secret but leaves enough to see
  // which server could not be reached.
  EXPECT_THAT(st.error().Message(), HasSubstr("127.0.0.1:1"));
}

// A reply that does not decode is told without the piece the parser quotes
// from it: a token inside would reach the screen with the error.
TEST(PlexRequest, UndecodableRepliesDoNotQuoteTheReply) {
  // Three ways for a parse to fail close to the secret: a raw control character inside a string, a
  // body that ends in the middle of a string, and an escape that JSON does not have.
  const char* kBodies[] = {
      "{\"MediaContainer\":{\"Metadata\":[{\"thumb\":\"/t?X-Plex-Token=secret\x01\"}]}}",
      "{\"MediaContainer\":{\"Metadata\":[{\"key\":\"/p/secret",
      "{\"MediaContainer\":{\"Metadata\":[{\"key\":\"/p/secret\\q\"}]}}",
  };
  auto srv = FixtureServer::Start();
  auto b = SignedIn(*srv);
  for (const char* body : kBodies) {
    srv->On("GET", "/library/metadata/1").Body(body, "application/json");
    auto item = b->GetItem(kCtx, "1");
    ASSERT_FALSE(item) << body;
    EXPECT_THAT(item.error().Message(), HasSubstr("json: ")) << body;
    EXPECT_THAT(item.error().Message(), Not(HasSubstr("secret"))) << body;
  }
}

// The token follows a redirect only within the same origin, while headers that are not secret go
// along to any target.
TEST(PlexRequest, Redirects) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/final").Status(204);
  srv->On("GET", "/same").Redirect(302, srv->Url("/final"));
  // Reaches the same server under another host name. That already counts as a different origin, so
  // the token has to be dropped even though the same process answers.
  srv->On("GET", "/other").Redirect(302, srv->LocalhostUrl("/final"));
  // Twelve hops are more than the ten the client follows, so the request ends with the redirect
  // error and never gets to /final.
  srv->RedirectChain("/chain", 12, srv->Url("/final"));
  auto b = SignedIn(*srv);
  ASSERT_TRUE(b->doJSON(kCtx, "GET", "/same", nullptr));
  EXPECT_EQ(srv->LastRequest().Header("X-Plex-Token"), "tok");
  ASSERT_TRUE(b->doJSON(kCtx, "GET", "/other", nullptr));
  EXPECT_FALSE(srv->LastRequest().headers.Has("X-Plex-Token"));
  EXPECT_EQ(srv->LastRequest().Header("X-Plex-Client-Identifier"), "dev1");
  auto chain = b->doJSON(kCtx, "GET", "/chain/0", nullptr);
  EXPECT_THAT(chain.error().Message(), HasSubstr("plex: stopped after 10 redirects"));
}

// Ping needs /identity to succeed, while "/" only adds the friendly name and a version that takes
// precedence.
TEST(PlexSession, Ping) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/identity").Json(kIdentity);
  srv->On("GET", "/").Json(kRoot);
  auto b = Backend::NewBackendWithStore(srv->Url(), "d", nullptr);
  auto info = b->Ping(kCtx);
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_EQ(info->ProductName, "Plex Media Server");
  EXPECT_EQ(info->ServerName, "Den");
  EXPECT_EQ(info->Version, "1.40.1");
  EXPECT_EQ(info->ID, "mid1");
  EXPECT_EQ(b->ServerName(), "Den");
  EXPECT_EQ(b->ServerID(), "mid1");

  // When "/" fails, Ping still succeeds: the name falls back to "Plex" and the version to the
  // 1.40.0 from /identity.
  srv->On("GET", "/").Status(500);
  info = b->Ping(kCtx);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->ServerName, "Plex");
  EXPECT_EQ(info->Version, "1.40.0");

  // A reply with neither an identifier nor a version is not accepted as a Plex server. The version
  // alone, as in the next reply, is enough.
  srv->On("GET", "/identity").Json({{"MediaContainer", {{"size", 0}}}});
  EXPECT_EQ(b->Ping(kCtx).error().Message(), "plex: unexpected /identity response");
  srv->On("GET", "/identity").Json({{"MediaContainer", {{"version", "1.2"}}}});
  EXPECT_TRUE(b->Ping(kCtx));
}

// The name is only a label here and the second argument is the token. Signing in means that "/"
// and then /library/sections answer with that token.
TEST(PlexSession, AuthenticateByName) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/").Json(kRoot);
  srv->On("GET", "/library/sections").Json({{"MediaContainer", {{"size", 0}}}});
  auto b = Backend::NewBackendWithStore(srv->Url(), "d", nullptr);

  // Both arguments are trimmed, and the user id is the name behind "plex-", so " alice " gives
  // "plex-alice".
  auto r = b->AuthenticateByName(kCtx, " alice ", " tok ");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->User.ID, "plex-alice");
  EXPECT_EQ(r->User.Name, "alice");
  EXPECT_EQ(r->AccessToken, "tok");
  EXPECT_EQ(r->ServerID, "mid1");
  EXPECT_EQ(b->UserID(), "plex-alice");
  EXPECT_EQ(b->ServerName(), "Den");
  EXPECT_EQ(srv->LastRequest().Header("X-Plex-Token"), "tok");

  // Without a name, one is derived from the token: the same token always gives the same name, and
  // a different token gives another. Favourites are filed under the user name, so a random name
  // would lose them at the next sign-in.
  auto anon = b->AuthenticateByName(kCtx, "", "tok");
  ASSERT_TRUE(anon);
  EXPECT_TRUE(std::regex_match(anon->User.Name, std::regex("Plex-[0-9a-f]{8}"))) << anon->User.Name;
  EXPECT_EQ(b->AuthenticateByName(kCtx, "  ", "tok")->User.Name, anon->User.Name);
  EXPECT_NE(b->AuthenticateByName(kCtx, "", "tok2")->User.Name, anon->User.Name);

  // With no name and no token the sign-in still works if the server lets it through. The record is
  // cleared so that the loop below sees only these requests.
  srv->ClearRequests();
  auto none = b->AuthenticateByName(kCtx, "", "");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->User.Name, "Plex");
  EXPECT_EQ(b->UserID(), "plex-Plex");
  for (const auto& req : srv->Requests()) EXPECT_FALSE(req.headers.Has("X-Plex-Token"));

  srv->On("GET", "/").Status(401).Body("Unauthorized");
  auto wrong = b->AuthenticateByName(kCtx, "bob", "bad");
  EXPECT_EQ(wrong.error().Message(), "plex auth failed: plex HTTP 401: Unauthorized");
  EXPECT_EQ(APIStatus(wrong.error()), 401);
  EXPECT_EQ(wrong.error().Code(), vesk::ErrorCode::kPermissionDenied);
  // The session takes the new token before the server is asked, and a refused sign-in leaves it in
  // place.
  EXPECT_EQ(b->AccessToken(), "bad");

  // "/" succeeds now, so the 403 from the sections has to show up under its own prefix. The reply
  // has an empty name and no identifier, which leads to the defaults checked at the end.
  srv->On("GET", "/").Json({{"MediaContainer", {{"friendlyName", ""}}}});
  srv->On("GET", "/library/sections").Status(403);
  EXPECT_EQ(b->AuthenticateByName(kCtx, "bob", "t").error().Message(),
            "plex library access failed: plex HTTP 403");
  srv->On("GET", "/library/sections").Status(200).Json({{"MediaContainer", {{"size", 0}}}});
  ASSERT_TRUE(b->AuthenticateByName(kCtx, "bob", "t"));
  EXPECT_EQ(b->ServerName(), "Plex");
  EXPECT_EQ(b->ServerID(), "");
}

TEST(PlexSession, CurrentUserAndNamespace) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/").Json(kRoot);
  auto b = Backend::NewBackendWithStore(srv->Url(), "d", nullptr);
  b->SetSession(srv->Url(), "", "", "tok", "", "");
  auto u = b->GetCurrentUser(kCtx);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->ID, "plex-user");
  EXPECT_EQ(u->Name, "Plex");
  b->SetSession(srv->Url(), "plex-Bob", "Bob", "tok", " mid1 ", "");
  EXPECT_EQ(b->GetCurrentUser(kCtx)->Name, "Bob");
  // The namespace is built from the trimmed server id and the lower-cased user name, so " mid1 "
  // with "Bob" gives "plex:mid1|bob".
  EXPECT_EQ(b->favNamespace(), "plex:mid1|bob");
  // A blank server id is replaced by the address without its trailing slash, which keeps the
  // favourites of two unidentified servers apart.
  b->SetSession("http://nas:32400/", "plex-Bob", " Bob ", "tok", " ", "");
  EXPECT_EQ(b->favNamespace(), "plex:http://nas:32400|bob");
  srv->On("GET", "/").Status(500);
  b->SetSession(srv->Url(), "", "", "", "", "");
  EXPECT_FALSE(b->GetCurrentUser(kCtx));
}

// A clone starts with a copy of the session and shares the HTTP client. Changing the session of
// the clone must leave the original as it was.
TEST(PlexSession, CloneSharesClientNotSession) {
  auto b = Backend::NewBackendWithStore("http://nas:32400", "d", nullptr);
  b->SetSession("http://nas:32400", "plex-bob", "bob", "tok", "mid", "Den");
  auto clone = std::dynamic_pointer_cast<Backend>(b->CloneSession());
  ASSERT_TRUE(clone);
  EXPECT_NE(clone.get(), b.get());
  EXPECT_EQ(clone->HTTPClient(), b->HTTPClient());
  EXPECT_EQ(clone->AccessToken(), "tok");
  EXPECT_EQ(clone->DeviceID(), "d");
  clone->SetSession("http://other", "", "", "", "", "");
  EXPECT_EQ(b->BaseURL(), "http://nas:32400");
  EXPECT_TRUE(b->Close());
}

// A request in flight holds no lock: the session changes meanwhile, and only
// later requests see the change.
TEST(PlexSession, NoLockAcrossARequest) {
  auto srv = FixtureServer::Start();
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, release = false;
  // The handler parks the request until the test releases it. The ten-second limits here and below
  // turn a deadlock into a failed check where the test would otherwise hang.
  srv->On("GET", "/slow").Handle([&](const vesk::testing::RecordedRequest&) {
    std::unique_lock lock(mu);
    entered = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    return Reply::Text(204, "");
  });
  srv->On("GET", "/after").Status(204);
  auto b = SignedIn(*srv);
  std::thread t([&] { EXPECT_TRUE(b->doJSON(kCtx, "GET", "/slow", nullptr)); });
  {
    // Waits until the server has the request, so the session change below is certain to happen
    // while it is in flight.
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
  }
  b->SetSession(srv->Url(), "plex-amy", "amy", "tok2", "mid1", "Den");
  // With no store, SetFavorite takes the backend's lock for writing, so it would block here if the
  // request held that lock.
  ASSERT_TRUE(b->SetFavorite(kCtx, "f", true));
  EXPECT_EQ(b->Username(), "amy");
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  t.join();
  // The request was sent before the session changed and so carries the old token, while the one
  // that follows carries the new one.
  EXPECT_EQ(srv->RequestsTo("/slow").at(0).Header("X-Plex-Token"), "tok");
  ASSERT_TRUE(b->doJSON(kCtx, "GET", "/after", nullptr));
  EXPECT_EQ(srv->LastRequest().Header("X-Plex-Token"), "tok2");
}

// Every request and every URL with a token pairs the address and the token of
// one session, also while another thread moves the backend between two servers:
// a token must never reach the other server.
TEST(PlexSession, AddressAndTokenOfOneSession) {
  std::unique_ptr<FixtureServer> servers[2] = {FixtureServer::Start(), FixtureServer::Start()};
  const std::string tokens[2] = {"tokA", "tokB"};
  std::string bases[2];
  auto b = Backend::NewBackendWithStore(servers[0]->Url(), "dev1", nullptr);
  // Visits server 1 first so that the session ends on server 0. The slash appended to each base
  // makes the prefix check exact: without it, port 5000 would also match a URL on port 50001.
  for (int i : {1, 0}) {
    servers[i]->On("GET", "/x").Status(204);
    b->SetSession(servers[i]->Url(), "plex-bob", "bob", tokens[i], "mid1", "Den");
    bases[i] = b->BaseURL() + "/";
  }
  std::atomic<bool> done{false};
  std::thread mover([&] {
    // Starts at 1 because the session is on server 0, so the very first step is already a change.
    for (int i = 1; !done && i < 100'000'000; ++i) {
      b->SetSession(servers[i % 2]->Url(), "plex-bob", "bob", tokens[i % 2], "mid1", "Den");
    }
  });

  for (int i = 0; i < 400; ++i) ASSERT_TRUE(b->doJSON(kCtx, "GET", "/x", nullptr));

  struct Builder {
    const char* name;
    std::function<std::string()> build;
  };
  // The builders assemble their URLs in different ways, so each could mix two sessions on its own:
  // one appends the token to a path, the others build a whole query.
  const Builder kBuilders[] = {
      {"server path", [&] { return b->plexURLWithToken("/library/parts/1/file.mkv"); }},
      {"scaled image", [&] { return b->ImageURL("", "Primary", "/library/metadata/1/thumb/9", 300, 0); }},
      {"transcode", [&] { return b->buildHLSURL("7", "sess", nullptr, {}, {}, 0); }},
  };
  for (const auto& c : kBuilders) {
    std::string mismatch;
    for (int i = 0; i < 20'000 && mismatch.empty(); ++i) {
      const std::string url = c.build();
      // A URL that does not start with the first base is taken for the second, and the condition
      // below then checks that it really starts with that one.
      const int at = url.starts_with(bases[0]) ? 0 : 1;
      // The value begins 13 bytes further on, the length of "X-Plex-Token=". If no "&" follows,
      // the computed length is huge and substr stops at the end of the string.
      const size_t token = url.find("X-Plex-Token=");
      if (!url.starts_with(bases[at]) || token == std::string::npos ||
          url.substr(token + 13, url.find('&', token) - token - 13) != tokens[at]) {
        mismatch = url;
      }
    }
    EXPECT_EQ(mismatch, "") << c.name;
  }
  done = true;
  mover.join();

  // The servers' own records are read only after the mover has stopped. Each request must carry
  // the token of the server it arrived at.
  for (int i : {0, 1}) {
    for (const auto& req : servers[i]->RequestsTo("/x")) {
      ASSERT_EQ(req.Header("X-Plex-Token"), tokens[i]) << "a request to server " << i;
    }
  }
}

TEST(RandomHex, Digits) {
  // The argument counts bytes and each byte gives two digits, so 8 yields 16 and 0 yields an empty
  // string.
  EXPECT_TRUE(std::regex_match(randomHex(8), std::regex("[0-9a-f]{16}")));
  EXPECT_EQ(randomHex(0), "");
  EXPECT_NE(randomHex(12), randomHex(12));
}

}  // namespace
}  // namespace orvan::plex
