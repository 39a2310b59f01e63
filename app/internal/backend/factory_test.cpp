// The factory against real local folders and loopback servers scripted as
// Emby, Jellyfin and Plex answer.
#include "app/internal/backend/factory.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/internal/plex/backend.h"
#include "framework/base/testing/fixture_server.h"
#include "framework/base/testing/temp_dir.h"

namespace orvan::backend {
namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;
using vesk::testing::FixtureServer;
using vesk::testing::TempDir;

const vesk::Context kCtx = vesk::Context::Background();

std::unique_ptr<FixtureServer> EmbyServer(const char* product = "Emby Server") {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/System/Info/Public")
      .Json({{"ProductName", product}, {"ServerName", "Den"}, {"Version", "4.8.0"}, {"Id", "eid"}});
  srv->On("POST", "/Users/AuthenticateByName")
      .Json({{"AccessToken", "etok"}, {"ServerId", "eid"}, {"User", {{"Id", "u1"}, {"Name", "bob"}}}});
  return srv;
}

std::unique_ptr<FixtureServer> PlexServer() {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/identity").Json({{"MediaContainer", {{"machineIdentifier", "mid"}, {"version", "1.40"}}}});
  srv->On("GET", "/").Json({{"MediaContainer", {{"machineIdentifier", "mid"}, {"friendlyName", "Attic"}}}});
  srv->On("GET", "/library/sections").Json({{"MediaContainer", {{"size", 0}}}});
  return srv;
}

std::shared_ptr<config::Store> NewStore(const TempDir& dir) {
  return config::Store::Open(dir.path() + "/config.json").store;
}

// Restoring a profile touches no network, whatever its kind.
TEST(NewForProfile, RestoresSessionWithoutRequests) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() + "/Films");
  auto srv = FixtureServer::Start();
  struct Case {
    const char* stored_kind;
    std::string url;
    const char* want_kind;
  };
  const Case kCases[] = {
      {"emby", srv->Url("/"), "emby"},     {"jellyfin", srv->Url(), "jellyfin"},
      {"Plex", srv->Url(), "emby"},        {"whatever", srv->Url(), "emby"},
      {"plex", srv->Url(), "plex"},        {"local", dir.path() + "/Films", "local"},
  };
  auto store = NewStore(dir);
  for (const auto& c : kCases) {
    config::ServerProfile p;
    p.ServerType = c.stored_kind;
    p.URL = c.url;
    p.Name = "Den";
    p.Username = "bob";
    p.UserID = "u1";
    p.AccessToken = "secret";
    p.ServerID = "sid";
    p.DeviceID = "dev9";
    auto b = NewForProfile(store, p);
    ASSERT_TRUE(b) << c.stored_kind << ": " << b.error().Message();
    EXPECT_EQ((*b)->ServerType(), c.want_kind) << c.stored_kind;
    EXPECT_EQ((*b)->AccessToken(), "secret") << c.stored_kind;
    EXPECT_EQ((*b)->Username(), "bob") << c.stored_kind;
    EXPECT_EQ((*b)->DeviceID(), "dev9") << c.stored_kind;
    EXPECT_EQ((*b)->ServerName(), "Den") << c.stored_kind;
    EXPECT_TRUE((*b)->Authenticated()) << c.stored_kind;
    EXPECT_TRUE((*b)->Close());
  }
  EXPECT_EQ(srv->RequestCount(), 0u);
  EXPECT_EQ(srv->Connections(), 0);

  config::ServerProfile plex;
  plex.ServerType = "plex";
  plex.URL = "http://127.0.0.1:1";
  plex.UserID = "plex-bob";
  plex.AccessToken = "t";
  plex.ServerID = "mid";
  auto pb = NewForProfile(store, plex);
  ASSERT_TRUE(pb);
  EXPECT_NE(dynamic_cast<plex::Backend*>(pb->get()), nullptr);
  EXPECT_EQ((*pb)->UserID(), "plex-bob");
  EXPECT_EQ((*pb)->BaseURL(), "http://127.0.0.1:1");
}

TEST(NewForProfile, MissingFolderFails) {
  TempDir dir;
  config::ServerProfile p;
  p.ServerType = "local";
  p.URL = dir.path() + "/gone";
  auto b = NewForProfile(nullptr, p);
  ASSERT_FALSE(b);
  EXPECT_TRUE(b.error().IsNotFound()) << b.error().Message();
}

TEST(Connect, LocalFolders) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() + "/Films");
  const std::string folder = dir.path() + "/Films";
  for (const char* kind : {"", "emby", "local"}) {
    auto r = Connect(kCtx, kind, "  " + folder + "  ", "", "", NewStore(dir));
    ASSERT_FALSE(r.error) << kind << ": " << r.error->Message();
    ASSERT_TRUE(r.backend);
    EXPECT_EQ(r.backend->ServerType(), "local") << kind;
    EXPECT_EQ(r.auth->User.Name, "local") << kind;
    ASSERT_TRUE(r.info);
    EXPECT_EQ(r.info->ServerName, "Films") << kind;
    EXPECT_TRUE(r.backend->Close());
  }
  auto named = Connect(kCtx, "", folder, "Movies", "", nullptr);
  ASSERT_FALSE(named.error);
  EXPECT_EQ(named.info->ServerName, "Movies");
  EXPECT_TRUE(named.backend->Close());

  auto missing = Connect(kCtx, "", dir.path() + "/none", "", "", nullptr);
  ASSERT_TRUE(missing.error);
  EXPECT_FALSE(missing.backend);
  EXPECT_FALSE(missing.auth);
  EXPECT_TRUE(missing.error->IsNotFound()) << missing.error->Message();
}

// Share addresses name their kind; until the SMB and WebDAV drivers are built
// in, those kinds fail with the driver's message rather than an Emby one.
TEST(Connect, ShareAddressesNameTheirKind) {
  struct Case {
    const char* kind;
    const char* address;
    const char* prefix;
  };
  constexpr Case kCases[] = {
      {"", "smb://nas/Media", "smb:"},      {"emby", "CIFS://NAS/Media", "smb:"}, {"", "\\\\nas\\Media", "smb:"},
      {"", "davs://nas/dav", "webdav:"},    {"", "dav://nas/dav", "webdav:"},     {"smb", "nas/Media", "smb:"},
      {"webdav", "https://nas/dav", "webdav:"},
  };
  for (const auto& c : kCases) {
    auto r = Connect(kCtx, c.kind, c.address, "bob", "pw", nullptr);
    ASSERT_TRUE(r.error) << c.address;
    EXPECT_THAT(r.error->Message(), StartsWith(c.prefix)) << c.address;
    EXPECT_FALSE(r.backend);
  }
}

TEST(Connect, EmbyAndJellyfin) {
  auto emby = EmbyServer();
  auto r = Connect(kCtx, "", emby->Url(), "bob", "pw", nullptr);
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(r.backend->ServerType(), "emby");
  EXPECT_EQ(r.info->ServerName, "Den");
  EXPECT_EQ(r.auth->AccessToken, "etok");
  EXPECT_TRUE(emby->RequestsTo("/identity").empty()) << "no other kind is tried after an Emby answer";
  EXPECT_TRUE(r.backend->Close());

  auto jf = EmbyServer("Jellyfin Server");
  auto j = Connect(kCtx, "jellyfin", jf->Url(), "bob", "pw", nullptr);
  ASSERT_FALSE(j.error);
  EXPECT_EQ(j.backend->ServerType(), "jellyfin");

  emby->On("POST", "/Users/AuthenticateByName").Status(401).Body("Invalid user or password");
  auto bad = Connect(kCtx, "", emby->Url(), "bob", "wrong", nullptr);
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->Message(), "emby HTTP 401: Invalid user or password");
  ASSERT_TRUE(bad.info) << "the public information survives a refused sign-in";
  EXPECT_EQ(bad.info->ServerName, "Den");
  EXPECT_FALSE(bad.backend);

  // An explicit kind signs in even when the ping fails.
  emby->On("GET", "/System/Info/Public").Status(500);
  emby->On("POST", "/Users/AuthenticateByName")
      .Json({{"AccessToken", "etok"}, {"User", {{"Id", "u1"}, {"Name", "bob"}}}});
  auto noping = Connect(kCtx, "emby", emby->Url(), "bob", "pw", nullptr);
  ASSERT_FALSE(noping.error) << noping.error->Message();
  EXPECT_FALSE(noping.info);
}

TEST(Connect, Plex) {
  TempDir dir;
  auto srv = PlexServer();
  auto r = Connect(kCtx, "", srv->Url(), "", "ptok", NewStore(dir));
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(r.backend->ServerType(), "plex");
  EXPECT_EQ(r.info->ServerName, "Attic");
  EXPECT_EQ(r.auth->AccessToken, "ptok");
  EXPECT_THAT(r.auth->User.Name, StartsWith("Plex-"));
  EXPECT_EQ(r.auth->ServerID, "mid");
  EXPECT_FALSE(srv->RequestsTo("/System/Info/Public").empty()) << "Emby is asked first";
  EXPECT_EQ(r.backend->DeviceID().size(), 24u);
  EXPECT_TRUE(r.backend->Close());

  srv->On("GET", "/").Status(401).Body("Unauthorized");
  auto bad = Connect(kCtx, "", srv->Url(), "", "wrong", nullptr);
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->Message(), "plex auth failed: plex HTTP 401: Unauthorized");
  ASSERT_TRUE(bad.info);
  EXPECT_EQ(bad.info->ProductName, "Plex Media Server");

  srv->On("GET", "/").Json({{"MediaContainer", {{"machineIdentifier", "mid"}}}});
  srv->On("GET", "/identity").Status(404);
  auto noping = Connect(kCtx, "plex", srv->Url(), "alice", "ptok", nullptr);
  ASSERT_FALSE(noping.error) << noping.error->Message();
  EXPECT_FALSE(noping.info);
  EXPECT_EQ(noping.auth->User.ID, "plex-alice");
}

TEST(Connect, NothingAnswers) {
  auto r = Connect(kCtx, "", "http://127.0.0.1:1", "bob", "pw", nullptr);
  ASSERT_TRUE(r.error);
  // The last attempt is an Emby sign-in, and its failure is the answer.
  EXPECT_THAT(r.error->Message(), StartsWith("POST \"http://127.0.0.1:1/Users/AuthenticateByName\""));
  EXPECT_FALSE(r.backend);
  EXPECT_FALSE(r.info);

  EXPECT_EQ(Connect(kCtx, "", "   ", "bob", "pw", nullptr).error->Message(), "server URL is required");
  EXPECT_EQ(Connect(kCtx, "plex", "", "", "", nullptr).error->Message(), "server URL is required");
}

TEST(Connect, CancelledContext) {
  auto srv = EmbyServer();
  auto [ctx, cancel] = vesk::WithCancel(kCtx);
  cancel();
  auto r = Connect(ctx, "", srv->Url(), "bob", "pw", nullptr);
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->IsCancelled()) << r.error->Message();
}

}  // namespace
}  // namespace orvan::backend
