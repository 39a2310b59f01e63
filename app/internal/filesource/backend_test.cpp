/*
 * Runs the backend against a temporary folder that a local file system reads and a network-like
 * wrapper presents as a share. The tests build backends from these pieces with NewBackend, steer
 * the share through its fields, such as a ping error or an empty display name, and read its
 * counters to see what reached it. Watch state goes to the settings store when one is given and
 * stays in memory when the pointer is null, so the rules for it run both ways. Session values, the
 * state key and the stored flags are compared after each change, as the key decides whose state a
 * backend sees.
 */
#include "app/internal/filesource/backend.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/internal/filesource/test_shares.h"
#include "framework/base/testing/temp_dir.h"

namespace orvan::filesource {
namespace {

using testing::NetworkLikeFS;
using testing::WriteFile;

// dir_ is declared first and so destroyed last, after the file system and the store that were
// built on its path. The test library makes a new fixture for each test, so a changed share_ or
// store_ does not reach the next one.
class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last part of this path is the server name that a backend on local_ is expected to
    // report.
    root_ = dir_.path() + "/Media";
    WriteFile(root_ + "/a.mkv", 10);
    local_ = *localfs::NewFS(root_, "");
    share_ = std::make_shared<NetworkLikeFS>(local_, "smb", "smb://Nas/Media/");
    // The settings file lies beside root_, not under it, so it does not turn up in the share's
    // listings.
    store_ = config::Store::Open(dir_.path() + "/config.json").store;
  }

  vesk::testing::TempDir dir_{"filesource-backend"};
  std::string root_;
  std::shared_ptr<localfs::FS> local_;
  std::shared_ptr<NetworkLikeFS> share_;
  std::shared_ptr<config::Store> store_;
  vesk::Context ctx_;
};

TEST_F(BackendTest, SessionFieldsFromTheShare) {
  auto b = NewBackend(share_, nullptr, "", "pw", "dev1");
  EXPECT_EQ(b->ServerType(), "smb");
  EXPECT_EQ(b->ServerName(), "Share");
  EXPECT_EQ(b->BaseURL(), config::NormalizeServerURLForType("smb://Nas/Media/", "smb"));
  EXPECT_EQ(b->UserID(), "guest");
  EXPECT_EQ(b->Username(), "");
  EXPECT_EQ(b->AccessToken(), "pw");
  EXPECT_EQ(b->DeviceID(), "dev1");
  EXPECT_FALSE(b->IsJellyfin());
  EXPECT_TRUE(b->Authenticated());
  // The clone is the same object, not a copy: a session change made through one pointer shows
  // through the other.
  EXPECT_EQ(b->CloneSession().get(), b.get());
  // The key is made with the empty user name, not with the "guest" that UserID reports in its
  // place.
  EXPECT_EQ(b->stateKey(), config::LocalMediaNamespace("smb", "", b->BaseURL(), ""));

  // Without a display name the server type stands in, so the name is "smb" and not empty.
  share_->display_name = "";
  EXPECT_EQ(NewBackend(share_, nullptr, "", "", "")->ServerName(), "smb");

  // Files opened from disk.
  auto local = NewBackend(local_, store_, "local", "", "");
  EXPECT_EQ(local->UserID(), "local");
  EXPECT_EQ(local->AccessToken(), "");
  EXPECT_EQ(local->ServerName(), "Media");
  EXPECT_EQ(local->stateKey(), config::LocalMediaNamespace("local", "", local->BaseURL(), "local"));
}

TEST_F(BackendTest, SetSessionKeepsWhatIsNotGiven) {
  auto b = NewBackend(share_, nullptr, "bob", "pw", "");
  std::string ns = b->stateKey();
  std::string base = b->BaseURL();
  // Empty means two things here. The URL, the state key and the server name are kept, while the
  // user and the password are taken as given: bob becomes guest and "pw" is cleared. The key made
  // for bob stays even so.
  b->SetSession("", "ignored", "", "", "", "");
  EXPECT_EQ(b->BaseURL(), base);
  EXPECT_EQ(b->UserID(), "guest");
  EXPECT_EQ(b->AccessToken(), "");
  EXPECT_EQ(b->stateKey(), ns);
  EXPECT_EQ(b->ServerName(), "Share");

  b->SetSession("SMB://other/x/", "", "amy", "secret", "ns-1", "Other");
  EXPECT_EQ(b->BaseURL(), config::NormalizeServerURLForType("SMB://other/x/", "smb"));
  EXPECT_EQ(b->UserID(), "amy");
  EXPECT_EQ(b->AccessToken(), "secret");
  // A key that is given is used as it stands, not derived from the new URL and user.
  EXPECT_EQ(b->stateKey(), "ns-1");
  EXPECT_EQ(b->ServerName(), "Other");
}

TEST_F(BackendTest, PingAndSignIn) {
  auto b = NewBackend(share_, nullptr, "Bob", "pw", "");
  auto info = b->Ping(ctx_);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->ProductName, "SMB");
  EXPECT_EQ(info->ServerName, "Share");
  EXPECT_EQ(info->ID, b->stateKey());

  // An empty user name keeps the current one but still replaces the password.
  auto auth = b->AuthenticateByName(ctx_, "", "");
  ASSERT_TRUE(auth.has_value());
  EXPECT_EQ(auth->User.ID, "Bob");
  EXPECT_EQ(auth->User.Name, "Bob");
  EXPECT_EQ(auth->AccessToken, "");
  EXPECT_EQ(b->AccessToken(), "");
  EXPECT_EQ(auth->ServerID, config::LocalMediaNamespace("smb", "", b->BaseURL(), "Bob"));

  auth = b->AuthenticateByName(ctx_, "Amy", "new");
  ASSERT_TRUE(auth.has_value());
  // The key folds the case of the user name, though the user's ID keeps it: "Amy" has the key of
  // "amy".
  EXPECT_EQ(b->stateKey(), config::LocalMediaNamespace("smb", "", b->BaseURL(), "amy"));
  auto user = b->GetCurrentUser(ctx_);
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->ID, "Amy");

  // A refused share changes nothing.
  share_->ping_error = "smb: access denied";
  // Taken before the refused sign-in, so that the check below compares against Amy's key. Her
  // name, password and key must survive together; a mix of two users would file state under the
  // wrong one.
  std::string ns = b->stateKey();
  auto refused = b->AuthenticateByName(ctx_, "Eve", "x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().Is(vesk::ErrorCode::kPermissionDenied));
  EXPECT_EQ(b->Username(), "Amy");
  EXPECT_EQ(b->AccessToken(), "new");
  EXPECT_EQ(b->stateKey(), ns);
  // The session is intact, yet both calls fail, because they ask the share again and do not answer
  // from what is held.
  EXPECT_FALSE(b->Ping(ctx_).has_value());
  EXPECT_FALSE(b->GetCurrentUser(ctx_).has_value());
}

TEST_F(BackendTest, CloseOnceThenClosedError) {
  auto b = NewBackend(share_, nullptr, "bob", "pw", "");
  EXPECT_TRUE(b->Close().has_value());
  // A second close succeeds as well but does not reach the share, which counts one.
  EXPECT_TRUE(b->Close().has_value());
  EXPECT_EQ(share_->closes.load(), 1);
  EXPECT_FALSE(b->Authenticated());
  EXPECT_EQ(b->Username(), "bob");

  // Compared again after the calls below: a closed backend must refuse before it touches the
  // share, so the count may not move.
  int calls = share_->calls.load();
  auto ping = b->Ping(ctx_);
  ASSERT_FALSE(ping.has_value());
  EXPECT_EQ(ping.error().Message(), "use of closed network connection");
  EXPECT_TRUE(ping.error().Is(vesk::ErrorCode::kClosed));
  EXPECT_FALSE(b->AuthenticateByName(ctx_, "a", "b").has_value());
  EXPECT_FALSE(b->GetCurrentUser(ctx_).has_value());
  EXPECT_FALSE(b->GetViews(ctx_).has_value());
  EXPECT_FALSE(b->GetItems(ctx_, {}).has_value());
  EXPECT_FALSE(b->GetItem(ctx_, "/a.mkv").has_value());
  EXPECT_FALSE(b->ensureProxy().has_value());
  EXPECT_EQ(share_->calls.load(), calls);

  // Still recorded, and the empty lists stay empty.
  EXPECT_TRUE(b->SetFavorite(ctx_, "/a.mkv", true).has_value());
  // No store was given, so the flag lives in the backend's own memory, which Close has to leave
  // usable.
  EXPECT_TRUE(b->getLocalState("/a.mkv").IsFavorite);
  // These two give an empty list even when closed, not the closed error; the dereference relies on
  // that.
  EXPECT_TRUE(b->GetNextUp(ctx_, 5)->empty());
  EXPECT_TRUE(b->GetSimilar(ctx_, "/a.mkv", 5)->empty());
}

// Runs the same watch-state rules with and without a settings store.
class WatchStateTest : public BackendTest, public ::testing::WithParamInterface<bool> {
 protected:
  std::shared_ptr<Backend> Make() { return NewBackend(share_, GetParam() ? store_ : nullptr, "bob", "", ""); }
};

// An entry lasts while it has something to say. Marking as played resets the position, so taking
// the mark away leaves nothing and the entry goes; the favourite flag behaves alike.
TEST_P(WatchStateTest, FlagsKeepOrDeleteEntries) {
  auto b = Make();
  ASSERT_TRUE(b->updateLocalState("/a.mkv", [](config::LocalMediaState& s) { s.PositionTicks = 500; }));
  // The missing leading slash is deliberate input: "a.mkv" and "/a.mkv" must reach the same entry.
  ASSERT_TRUE(b->SetPlayed(ctx_, "a.mkv", true));
  auto s = b->getLocalState("/a.mkv");
  EXPECT_TRUE(s.Played);
  EXPECT_EQ(s.PositionTicks, 0);
  ASSERT_TRUE(b->SetPlayed(ctx_, "/a.mkv", false));
  EXPECT_TRUE(b->listLocalStates().empty());

  // Backslashes are turned into slashes before the path becomes a key. The fixture never writes
  // this file, so a flag does not depend on the file being there.
  ASSERT_TRUE(b->SetFavorite(ctx_, "\\Films\\b.mkv", true));
  auto all = b->listLocalStates();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(all.at("/Films/b.mkv").IsFavorite);
  ASSERT_TRUE(b->SetFavorite(ctx_, "/Films/b.mkv", false));
  EXPECT_TRUE(b->listLocalStates().empty());
}

TEST_P(WatchStateTest, ReportsMoveThePosition) {
  auto b = Make();
  struct Step {
    const char* what;
    int64_t position, duration;
    bool stopped;
    int64_t want_position;
    bool want_played;
  };
  // The rows run in order on one backend, each starting from the state the last one left. 8,999 of
  // 10,000 is just under 90 % and 9,000 just reaches it. The fifth row sends no duration, so 9,500
  // is measured against the 10,000 kept from before. Position 0 is ignored in a progress report
  // but clears the position in a stop.
  constexpr Step kSteps[] = {
      {"progress stores the position", 8'999, 10'000, false, 8'999, false},
      {"start at 0 keeps it", 0, 0, false, 8'999, false},
      {"90 % marks played", 9'000, 10'000, false, 0, true},
      {"a later position clears played", 100, 0, false, 100, false},
      {"stored duration still counts", 9'500, 0, false, 0, true},
      {"resume again", 300, 0, false, 300, false},
      {"stop at 0 clears the position", 0, 0, true, 0, false},
  };
  for (const auto& step : kSteps) {
    emby::PlaybackReport r;
    r.ItemID = "a.mkv";
    r.PositionTicks = step.position;
    r.DurationTicks = step.duration;
    auto st = step.stopped ? b->ReportPlaybackStopped(ctx_, r) : b->ReportPlaybackProgress(ctx_, r);
    ASSERT_TRUE(st.has_value()) << step.what;
    auto s = b->getLocalState("/a.mkv");
    EXPECT_EQ(s.PositionTicks, step.want_position) << step.what;
    EXPECT_EQ(s.Played, step.want_played) << step.what;
  }
}

// A 90 % test done by plain 64-bit products would go wrong here: INT64_MAX times 90 wraps to -90,
// and position 1 times 100 would lie above that and count as played.
TEST_P(WatchStateTest, HugeDurationsDoNotWrap) {
  auto b = Make();
  emby::PlaybackReport r;
  r.ItemID = "/a.mkv";
  r.PositionTicks = 1;
  r.DurationTicks = INT64_MAX;
  ASSERT_TRUE(b->ReportPlaybackProgress(ctx_, r));
  auto s = b->getLocalState("/a.mkv");
  EXPECT_FALSE(s.Played);
  EXPECT_EQ(s.PositionTicks, 1);
}

INSTANTIATE_TEST_SUITE_P(StoreOrMemory, WatchStateTest, ::testing::Bool());

TEST_F(BackendTest, StoredStateSurvivesANewBackend) {
  auto first = NewBackend(share_, store_, "Bob", "", "");
  ASSERT_TRUE(first->SetFavorite(ctx_, "/a.mkv", true));
  // Opened anew from the path, so the flag must have reached the file and not just the first store
  // object.
  auto reopened = config::Store::Open(store_->Path()).store;
  // Blanks around the name and its case do not count: " bob " must find what "Bob" stored.
  auto second = NewBackend(share_, reopened, " bob ", "", "");
  EXPECT_TRUE(second->getLocalState("/a.mkv").IsFavorite);
}

// Users of one share keep apart, whatever their names hold: a name with "|"
// once shared keys with a shorter name.
TEST_F(BackendTest, UsersOfOneShareKeepTheirOwnState) {
  struct Case {
    const char* what;
    const char* user;
    const char* path;
    const char* other;
    const char* other_path;
  };
  // Joined with a plain "|", both halves of the first row give "bob|/x|/a.mkv". In the second,
  // "bob|x|/a.mkv" begins with "bob|", so a listing by prefix would hand it to bob.
  constexpr Case kCases[] = {
      {"one key for both", "bob", "/x|/a.mkv", "bob|/x", "/a.mkv"},
      {"a name that begins the other's keys", "bob|x", "/a.mkv", "bob", "/a.mkv"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    // A file for each case, so the second does not start with the first one's entries.
    auto store = config::Store::Open(dir_.path() + "/users" + std::to_string(n++) + ".json").store;
    auto b = NewBackend(share_, store, c.user, "", "");
    ASSERT_TRUE(b->updateLocalState(c.path, [](config::LocalMediaState& s) { s.IsFavorite = true; })) << c.what;
    auto other = NewBackend(share_, store, c.other, "", "");
    EXPECT_FALSE(other->getLocalState(c.other_path).IsFavorite) << c.what;
    EXPECT_TRUE(other->listLocalStates().empty()) << c.what;
    // Shows that the state was stored at all; without this the two checks above would pass on an
    // empty store.
    EXPECT_TRUE(b->getLocalState(c.path).IsFavorite) << c.what;
  }
}

// Thumbnails are on without a store and by default with one. The remote setting turns them off for
// the share but not for local files, and the "ftp" type has them off even where no store says so.
TEST_F(BackendTest, VideoThumbnailRule) {
  EXPECT_TRUE(NewBackend(share_, nullptr, "", "", "")->videoThumbnailsEnabled());
  EXPECT_TRUE(NewBackend(share_, store_, "", "", "")->videoThumbnailsEnabled());
  ASSERT_TRUE(store_->SetRemoteThumbnailsEnabled(false));
  EXPECT_FALSE(NewBackend(share_, store_, "", "", "")->videoThumbnailsEnabled());
  EXPECT_TRUE(NewBackend(local_, store_, "", "", "")->videoThumbnailsEnabled());
  auto odd = std::make_shared<NetworkLikeFS>(local_, "ftp", "ftp://x");
  EXPECT_FALSE(NewBackend(odd, nullptr, "", "", "")->videoThumbnailsEnabled());
}

TEST_F(BackendTest, ProbeNetwork) {
  auto lan = std::make_shared<NetworkLikeFS>(local_, "smb", "smb://127.0.0.1/Media");
  auto b = NewBackend(lan, nullptr, "", "", "");
  auto p = b->ProbeNetwork(ctx_);
  EXPECT_TRUE(p.IsLAN);
  // The exact round figure is what a LAN share that answers is given; a timed transfer would not
  // hit it on each run.
  EXPECT_EQ(p.MeasuredBps, 1'000'000'000);
  EXPECT_GT(p.Latency.count(), 0);
  // The same backend is probed again, so a result kept from the first probe would show here.
  lan->ping_error = "down";
  p = b->ProbeNetwork(ctx_);
  EXPECT_EQ(p.MeasuredBps, 0);
  EXPECT_EQ(p.Latency.count(), 0);
}

}  // namespace
}  // namespace orvan::filesource
