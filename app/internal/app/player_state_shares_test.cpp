// Playback from network shares: a real smbd and `rclone serve webdav` on
// loopback, signed in to as the user would, the file played by libmpv through
// the file source's range proxy, and the watched state read back afterwards.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/mpv/player.h"
#include "app/internal/mpv/test_media_test.h"
#include "framework/base/testing/smbd_launcher.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/base/testing/webdav_launcher.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;
namespace fs = std::filesystem;

// A running share peer and how to sign in to it.
struct sharePeer {
  std::shared_ptr<void> process;
  std::string mode, address, user, password;
};

sharePeer smbShare(const std::string& dir) {
  std::shared_ptr<vesk::testing::SmbdLauncher> smbd =
      vesk::testing::SmbdLauncher::Start({{"Films", dir, vesk::testing::SmbdLauncher::kUserOnly}});
  if (!smbd) return {};
  return {smbd, "smb", fmt::format("smb://127.0.0.1:{}/Films", smbd->port()), smbd->User(), smbd->Password()};
}

sharePeer webdavShare(const std::string& dir) {
  std::shared_ptr<vesk::testing::WebdavLauncher> dav = vesk::testing::WebdavLauncher::Start(dir, {});
  if (!dav) return {};
  return {dav, "webdav", dav->Url(), dav->options().user, dav->options().password};
}

// Played to 95 % and stopped, a share's file counts as watched in the store;
// the player reads it from the loopback proxy, never from the share's address.
TEST(SharePlayback, PlaysThroughTheRangeProxyAndStoresTheWatchedState) {
  struct Case {
    const char* name;
    std::function<sharePeer(const std::string&)> start;
  };
  const Case kCases[] = {{"SMB", smbShare}, {"WebDAV", webdavShare}};
  for (const auto& c : kCases) {
    vesk::testing::TempDir share("orvan-share-play");
    fs::copy_file(mpv::testing::ColourClip(), share.path() + "/clip.mkv");
    const sharePeer peer = c.start(share.path());
    if (!peer.process) {
      ADD_FAILURE() << c.name << ": the share peer did not start";
      continue;
    }
    AppHarness h;
    App& a = h.app();
    a.mpvAvailable = true;
    a.forceMPVForTesting = true;
    a.langMode.Set("en");
    a.loginMode.Set(peer.mode);
    a.Connect(peer.address, peer.user, peer.password);
    ASSERT_TRUE(h.StepUntil([&] { return !a.loginBusy.Peek(); }, 20000)) << c.name;
    ASSERT_TRUE(a.connected.Peek()) << c.name << ": " << a.loginErr.Peek();
    ASSERT_TRUE(a.client) << c.name;

    auto item = a.client->GetItem(vesk::Context::Background(), "/clip.mkv");
    ASSERT_TRUE(item) << c.name << ": " << item.error().Message();
    EXPECT_FALSE(item->UserData.Played) << c.name;
    a.playItem(*item);

    auto playing = [&](int64_t at) {
      return h.StepUntil(
          [&] {
            auto s = a.player.Peek();
            const mpv::Snapshot snap = a.mpvSnap.Peek();
            return s && s->MPV && !s->Opening && snap.Ready && snap.Duration > 0 && snap.Position > at;
          },
          8000);
    };
    ASSERT_TRUE(playing(0)) << c.name << ": " << a.playerErr.Peek() << " / " << a.mpvSnap.Peek().Err;
    auto rec = a.player.Peek();
    EXPECT_EQ(rec->PlayMethod, "DirectPlay") << c.name;
    EXPECT_TRUE(rec->StreamURL.starts_with("http://127.0.0.1:")) << c.name << ": " << rec->StreamURL;
    EXPECT_EQ(rec->StreamURL.find(peer.address), std::string::npos) << c.name << ": " << rec->StreamURL;
    EXPECT_EQ(rec->StreamURL.find(peer.password), std::string::npos) << c.name << ": " << rec->StreamURL;

    const int64_t duration = a.mpvSnap.Peek().Duration;
    // Paused, so that the stop finds the player where the seek put it.
    rec->MPV->Pause();
    rec->MPV->Seek(duration * 95 / 100);
    ASSERT_TRUE(playing(duration * 9 / 10)) << c.name << ": the seek through the proxy did not land";
    a.stopPlayerSession(true, true);
    ASSERT_TRUE(h.StepUntil(
        [&] {
          auto back = a.client->GetItem(vesk::Context::Background(), "/clip.mkv");
          return back && back->UserData.Played;
        },
        3000))
        << c.name << ": the watched state was not stored";
    auto back = a.client->GetItem(vesk::Context::Background(), "/clip.mkv");
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(back->UserData.PlaybackPositionTicks, 0) << c.name << ": a watched file resumes from the start";
    ASSERT_TRUE(a.WaitShutdown(5s)) << c.name;
  }
}

}  // namespace
}  // namespace orvan::app
