// The factory against real local folders and loopback servers scripted as
// Emby, Jellyfin and Plex answer.
#include "app/internal/backend/factory.h"

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/internal/plex/backend.h"
#include "framework/base/testing/fixture_server.h"
#include "framework/base/testing/smbd_launcher.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/base/testing/webdav_launcher.h"

namespace orvan::backend {
namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using vesk::testing::FixtureServer;
using vesk::testing::TempDir;

// Never cancelled itself; the cancellation test derives its own context from it.
const vesk::Context kCtx = vesk::Context::Background();

// One smbd and one rclone WebDAV server for the whole binary.
class SharesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    data_ = std::make_unique<TempDir>("factory-shares");
    const std::string& d = data_->path();
    for (const char* sub : {"/share", "/private", "/dav"}) {
      std::filesystem::create_directory(d + sub);
      std::ofstream(d + sub + "/a.mkv") << "x";
      // Group and others may read and enter the folders, which matters when a server handles
      // guests under another account.
      std::filesystem::permissions(d + sub, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                std::filesystem::perms::group_exec |
                                                std::filesystem::perms::others_read |
                                                std::filesystem::perms::others_exec);
    }
    // "Share" admits guests and "User" needs the login. The SMB tests below rely on both names and
    // on this difference.
    smbd_ = vesk::testing::SmbdLauncher::Start(
        {{"Share", d + "/share", vesk::testing::SmbdLauncher::kGuest},
         {"User", d + "/private", vesk::testing::SmbdLauncher::kUserOnly}});
    dav_ = vesk::testing::WebdavLauncher::Start(d + "/dav", {});
  }
  // The servers go before the folder they serve, so neither is left running over deleted files.
  void TearDown() override {
    smbd_.reset();
    dav_.reset();
    data_.reset();
  }
  // Null when the server could not be started, so a test must check the pointer and skip.
  static vesk::testing::SmbdLauncher* smbd() { return smbd_.get(); }
  static vesk::testing::WebdavLauncher* dav() { return dav_.get(); }

 private:
  // Static so that tests can reach the servers without holding the environment object, which
  // GoogleTest owns.
  static inline std::unique_ptr<vesk::testing::SmbdLauncher> smbd_;
  static inline std::unique_ptr<vesk::testing::WebdavLauncher> dav_;
  std::unique_ptr<TempDir> data_;
};
// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership and deletes the object.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new SharesEnvironment);

// The script does not look at the credentials: a sign-in succeeds with whatever password is sent
// until a test replaces the route.
std::unique_ptr<FixtureServer> EmbyServer(const char* product = "Emby Server") {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/System/Info/Public")
      .Json({{"ProductName", product}, {"ServerName", "Den"}, {"Version", "4.8.0"}, {"Id", "eid"}});
  srv->On("POST", "/Users/AuthenticateByName")
      .Json({{"AccessToken", "etok"}, {"ServerId", "eid"}, {"User", {{"Id", "u1"}, {"Name", "bob"}}}});
  return srv;
}

// Has no /System/Info/Public route, so detection fails its Emby ping here and moves on to Plex.
// /identity alone carries the ping, while sign-in also needs "/".
std::unique_ptr<FixtureServer> PlexServer() {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/identity").Json({{"MediaContainer", {{"machineIdentifier", "mid"}, {"version", "1.40"}}}});
  srv->On("GET", "/").Json({{"MediaContainer", {{"machineIdentifier", "mid"}, {"friendlyName", "Attic"}}}});
  srv->On("GET", "/library/sections").Json({{"MediaContainer", {{"size", 0}}}});
  return srv;
}

// The file lives inside |dir|, so the directory has to outlive the store.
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
  // The stored kind is matched exactly: "Plex" with a capital and the unknown "whatever" both come
  // back as "emby", while "plex" gives a Plex backend.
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
    // A saved device ID has to come back as it was, not be replaced by a new one.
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
  // Counts over the whole loop. Checking connections as well as requests also catches a backend
  // that connects without sending anything.
  EXPECT_EQ(srv->RequestCount(), 0u);
  EXPECT_EQ(srv->Connections(), 0);

  config::ServerProfile plex;
  plex.ServerType = "plex";
  // An address where nothing is expected to answer, so a successful restore shows that the server
  // is not contacted.
  plex.URL = "http://127.0.0.1:1";
  plex.UserID = "plex-bob";
  plex.AccessToken = "t";
  plex.ServerID = "mid";
  auto pb = NewForProfile(store, plex);
  ASSERT_TRUE(pb);
  // Checks the concrete class as well, since ServerType() is only a string and SetServerType can
  // change it on an Emby client.
  EXPECT_NE(dynamic_cast<plex::Backend*>(pb->get()), nullptr);
  EXPECT_EQ((*pb)->UserID(), "plex-bob");
  EXPECT_EQ((*pb)->BaseURL(), "http://127.0.0.1:1");
}

TEST(NewForProfile, MissingFolderFails) {
  TempDir dir;
  config::ServerProfile p;
  p.ServerType = "local";
  p.URL = dir.path() + "/gone";
  // The store may be null here. The failure comes from making the file system, before a backend
  // exists.
  auto b = NewForProfile(nullptr, p);
  ASSERT_FALSE(b);
  EXPECT_TRUE(b.error().IsNotFound()) << b.error().Message();
}

TEST(Connect, LocalFolders) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() + "/Films");
  const std::string folder = dir.path() + "/Films";
  // The empty kind and "emby" must both be overridden by the path, and "local" is taken as given.
  // The spaces around the folder check the trim.
  for (const char* kind : {"", "emby", "local"}) {
    auto r = Connect(kCtx, kind, "  " + folder + "  ", "", "", NewStore(dir));
    ASSERT_FALSE(r.error) << kind << ": " << r.error->Message();
    ASSERT_TRUE(r.backend);
    EXPECT_EQ(r.backend->ServerType(), "local") << kind;
    // The fixed name that Connect signs in with, since the form's user field is the display name.
    EXPECT_EQ(r.auth->User.Name, "local") << kind;
    ASSERT_TRUE(r.info);
    // With no display name given, the library is called after its folder.
    EXPECT_EQ(r.info->ServerName, "Films") << kind;
    EXPECT_TRUE(r.backend->Close());
  }
  // The third text argument is the display name for a local folder, and it wins over "Films".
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

TEST(Connect, SMBShares) {
  auto* smbd = SharesEnvironment::smbd();
  if (smbd == nullptr) GTEST_SKIP() << "smbd unavailable";
  const std::string host = "127.0.0.1:" + std::to_string(smbd->port());
  struct Case {
    const char* kind;
    std::string address, user, password;
    const char* want_user;  // nullptr: sign-in fails
  };
  // In order: a guest share, the weak "emby" hint overridden by an upper-case scheme, credentials
  // inside the address, the same credentials as separate fields, and a wrong password.
  const Case kCases[] = {
      {"", "smb://" + host + "/Share", "", "", ""},
      {"emby", "CIFS://" + host + "/Share", "", "", ""},
      {"", "smb://" + smbd->User() + ":" + smbd->Password() + "@" + host + "/User", "", "", smbd->User().c_str()},
      {"smb", "smb://" + host + "/User", smbd->User(), smbd->Password(), smbd->User().c_str()},
      {"smb", "smb://" + host + "/User", smbd->User(), "wrong", nullptr},
  };
  for (const auto& c : kCases) {
    auto r = Connect(kCtx, c.kind, c.address, c.user, c.password, nullptr);
    if (c.want_user == nullptr) {
      ASSERT_TRUE(r.error) << c.address;
      EXPECT_FALSE(r.backend);
      continue;
    }
    ASSERT_FALSE(r.error) << c.address << ": " << r.error->Message();
    EXPECT_EQ(r.backend->ServerType(), "smb") << c.address;
    EXPECT_EQ(r.info->ProductName, "SMB");
    // Matters most for the row whose password arrives inside the address: it must move to the
    // session and disappear from the URL.
    EXPECT_THAT(r.backend->BaseURL(), Not(HasSubstr(smbd->Password()))) << "credentials leave the address";
    // Guest rows expect an empty name and have no password to compare.
    if (c.want_user[0] != '\0') {
      EXPECT_EQ(r.auth->AccessToken, smbd->Password()) << c.address;
    }
    EXPECT_TRUE(r.backend->Close());
  }
  // A UNC path is an SMB share too (nothing listens on the default port here).
  auto unc = Connect(kCtx, "", "\\\\127.0.0.1\\Share", "", "", nullptr);
  ASSERT_TRUE(unc.error);
  // The prefix shows that the path went to the SMB code and not through detection, which would
  // have ended with an Emby error.
  EXPECT_THAT(unc.error->Message(), StartsWith("smb"));
}

TEST(Connect, WebDAVFolders) {
  auto* dav = SharesEnvironment::dav();
  if (dav == nullptr) GTEST_SKIP() << "rclone unavailable";
  const auto& o = dav->options();
  // Emby and Plex pings fail, then the WebDAV attempt decides.
  auto r = Connect(kCtx, "", dav->Url(), o.user, o.password, nullptr);
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(r.backend->ServerType(), "webdav");
  EXPECT_TRUE(r.backend->Close());

  auto refused = Connect(kCtx, "", dav->Url(), o.user, "wrong", nullptr);
  ASSERT_TRUE(refused.error);
  // Detect looks for "authentication failed" in this message to stop there. If the wording
  // changed, the search would go on and report the final Emby attempt instead.
  EXPECT_EQ(refused.error->Message(), "webdav authentication failed (HTTP 401)");
  EXPECT_FALSE(refused.backend);

  auto scheme = Connect(kCtx, "", "dav://127.0.0.1:" + std::to_string(dav->port()) + o.base_path, o.user,
                        o.password, nullptr);
  ASSERT_FALSE(scheme.error) << scheme.error->Message();
  EXPECT_EQ(scheme.backend->ServerType(), "webdav");
  EXPECT_EQ(scheme.backend->BaseURL().rfind("http://", 0), 0u) << scheme.backend->BaseURL();
  EXPECT_TRUE(scheme.backend->Close());
}

// The saved secret of a share profile is its password: it reaches the file
// system, and nothing is sent before the first listing.
TEST(NewForProfile, SharePasswordReachesTheShare) {
  auto* smbd = SharesEnvironment::smbd();
  if (smbd == nullptr) GTEST_SKIP() << "smbd unavailable";
  config::ServerProfile p;
  p.ServerType = "smb";
  p.URL = "smb://127.0.0.1:" + std::to_string(smbd->port()) + "/User";
  p.Username = smbd->User();
  p.AccessToken = smbd->Password();
  p.Name = "NAS";
  auto b = NewForProfile(nullptr, p);
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_EQ((*b)->ServerType(), "smb");
  EXPECT_EQ((*b)->AccessToken(), smbd->Password());
  // The first contact with the server, so this is where a lost or altered password would show.
  EXPECT_TRUE((*b)->Ping(kCtx)) << "the share opens with the saved password";
  EXPECT_TRUE((*b)->Close());

  // Only the secret changes, which separates the two stages: the backend is still made, and the
  // ping is what fails.
  p.AccessToken = "wrong";
  auto denied = NewForProfile(nullptr, p);
  ASSERT_TRUE(denied) << "made without network access";
  EXPECT_FALSE((*denied)->Ping(kCtx));
  EXPECT_TRUE((*denied)->Close());

  p.URL = "smb://127.0.0.1:1/User";
  EXPECT_TRUE(NewForProfile(nullptr, p)) << "a closed port is not asked";
  // The kind stays SMB but the address has the wrong scheme. That can be told without a network,
  // so creation itself fails.
  p.URL = "http://not-smb/";
  EXPECT_FALSE(NewForProfile(nullptr, p));
}

TEST(Connect, EmbyAndJellyfin) {
  auto emby = EmbyServer();
  auto r = Connect(kCtx, "", emby->Url(), "bob", "pw", nullptr);
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(r.backend->ServerType(), "emby");
  EXPECT_EQ(r.info->ServerName, "Den");
  EXPECT_EQ(r.auth->AccessToken, "etok");
  // Detection must stop at the first ping that answers.
  EXPECT_TRUE(emby->RequestsTo("/identity").empty()) << "no other kind is tried after an Emby answer";
  EXPECT_TRUE(r.backend->Close());

  auto jf = EmbyServer("Jellyfin Server");
  auto j = Connect(kCtx, "jellyfin", jf->Url(), "bob", "pw", nullptr);
  ASSERT_FALSE(j.error);
  EXPECT_EQ(j.backend->ServerType(), "jellyfin");

  // Replaces the login route while the ping route still answers, so the result must carry both the
  // error and the server information.
  emby->On("POST", "/Users/AuthenticateByName").Status(401).Body("Invalid user or password");
  auto bad = Connect(kCtx, "", emby->Url(), "bob", "wrong", nullptr);
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->Message(), "emby HTTP 401: Invalid user or password");
  ASSERT_TRUE(bad.info) << "the public information survives a refused sign-in";
  EXPECT_EQ(bad.info->ServerName, "Den");
  EXPECT_FALSE(bad.backend);

  // An explicit kind signs in even when the ping fails.
  emby->On("GET", "/System/Info/Public").Status(500);
  // Puts back a working login after the 401 above, so that the failing ping is the one thing under
  // test.
  emby->On("POST", "/Users/AuthenticateByName")
      .Json({{"AccessToken", "etok"}, {"User", {{"Id", "u1"}, {"Name", "bob"}}}});
  // The kind has to be given here: with an empty one, the failed ping would send Connect through
  // the Plex and WebDAV probes first.
  auto noping = Connect(kCtx, "emby", emby->Url(), "bob", "pw", nullptr);
  ASSERT_FALSE(noping.error) << noping.error->Message();
  EXPECT_FALSE(noping.info);
}

TEST(Connect, Plex) {
  TempDir dir;
  auto srv = PlexServer();
  // The token travels in the password argument and the user name stays empty, as a Plex form may
  // leave it.
  auto r = Connect(kCtx, "", srv->Url(), "", "ptok", NewStore(dir));
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(r.backend->ServerType(), "plex");
  EXPECT_EQ(r.info->ServerName, "Attic");
  EXPECT_EQ(r.auth->AccessToken, "ptok");
  // No user name was given, so one is made up. With "alice" below, the user ID becomes
  // "plex-alice" instead.
  EXPECT_THAT(r.auth->User.Name, StartsWith("Plex-"));
  EXPECT_EQ(r.auth->ServerID, "mid");
  EXPECT_FALSE(srv->RequestsTo("/System/Info/Public").empty()) << "Emby is asked first";
  // Connect passes an empty device ID, so this one was generated by the backend or its store.
  EXPECT_EQ(r.backend->DeviceID().size(), 24u);
  EXPECT_TRUE(r.backend->Close());

  // /identity still answers, so the ping settles on Plex and the refusal is final: WebDAV is not
  // tried and the Plex error comes back.
  srv->On("GET", "/").Status(401).Body("Unauthorized");
  auto bad = Connect(kCtx, "", srv->Url(), "", "wrong", nullptr);
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->Message(), "plex auth failed: plex HTTP 401: Unauthorized");
  ASSERT_TRUE(bad.info);
  EXPECT_EQ(bad.info->ProductName, "Plex Media Server");

  // The reverse case: sign-in works and the ping fails. The explicit "plex" kind keeps Connect
  // away from detection, where a failed ping would rule Plex out.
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

  // Spaces are trimmed to nothing and rejected before a probe is made. The next line shows that an
  // explicit kind does not bypass the check.
  EXPECT_EQ(Connect(kCtx, "", "   ", "bob", "pw", nullptr).error->Message(), "server URL is required");
  EXPECT_EQ(Connect(kCtx, "plex", "", "", "", nullptr).error->Message(), "server URL is required");
}

TEST(Connect, CancelledContext) {
  auto srv = EmbyServer();
  auto [ctx, cancel] = vesk::WithCancel(kCtx);
  // Cancelled before Connect starts, although the server would accept the login. The error must
  // still read as a cancellation after detection has gone through its failed probes.
  cancel();
  auto r = Connect(ctx, "", srv->Url(), "bob", "pw", nullptr);
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->IsCancelled()) << r.error->Message();
}

}  // namespace
}  // namespace orvan::backend
