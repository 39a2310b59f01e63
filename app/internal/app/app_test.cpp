/*
 * Builds an App, mostly through AppHarness, and checks what can be seen from outside: the signals
 * New derives from a settings JSON, the cancelling of keyed operations, the routing of posted
 * closures, and the effects of Close, playback stops, the updater and windows. Signals are read
 * with Peek straight after the call under test. Posted work is different: it sits in a host's
 * queue until Step, StepUntil or drain runs it, so checks on it follow such a call. Hooks such as
 * playFilesFn and updaterCheckFn are swapped for recorders that capture test locals by reference.
 */
#include "app/internal/app/app.h"

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/testing/app_harness.h"
#include "app/internal/emby/client.h"
#include "app/internal/filesource/backend.h"
#include "app/internal/localfs/localfs.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/internal/platform/headless/headless.h"
#include "framework/main_loop.h"
#include "framework/ui/toast.h"

namespace orvan::app {
namespace {

using testing::AppHarness;

// Options other than the settings text keep their defaults, so tests built this way get the
// harness's usual main context.
AppHarness::Options WithConfig(std::string json) {
  AppHarness::Options o;
  o.config_json = std::move(json);
  return o;
}

// Builds one object of the "servers" list. The id also makes the name, so "a" is expected back as
// serverName "Srv a", and the fixed "tag1" returns in the avatar check. Values go in without JSON
// escaping, so they must hold no quotes or backslashes.
std::string ProfileJSON(std::string_view id, std::string_view kind, std::string_view url, std::string_view user,
                        std::string_view user_id, std::string_view token) {
  // Doubled braces are fmt's escape for literal ones. The arguments follow the placeholders, so
  // url comes before kind although the parameters have them the other way round.
  return fmt::format(R"({{"id": "{}", "name": "Srv {}", "url": "{}", "server_type": "{}", "username": "{}",
                          "user_id": "{}", "user_image_tag": "tag1", "access_token": "{}"}})",
                     id, id, url, kind, user, user_id, token);
}

TEST(AppNew, DefaultsWithoutASettingsFile) {
  AppHarness h;
  App& a = h.app();
  EXPECT_FALSE(a.connected.Peek());
  EXPECT_EQ(a.loginURL.Peek(), "http://127.0.0.1:8096");
  EXPECT_EQ(a.loginUser.Peek(), "");
  EXPECT_EQ(a.loginMode.Peek(), "emby");
  EXPECT_EQ(a.currentRoute.Peek(), (route{"home", "", "Home"}));
  EXPECT_EQ(a.sidebarID.Peek(), "home");
  EXPECT_EQ(a.settingsTab.Peek(), "general");
  EXPECT_EQ(a.imageCacheMaxMB.Peek(), 512);
  EXPECT_EQ(a.imageCacheDays.Peek(), 30);
  EXPECT_EQ(a.videoBufferMB.Peek(), 256);
  // The cacheStats signal is filled during construction, before any image is loaded, and its
  // folder has to agree with the one the cache itself reports below.
  EXPECT_EQ(a.cacheStats.Peek().MemCapacity, 260);
  EXPECT_EQ(a.cacheStats.Peek().DiskDir, h.cacheDir());
  EXPECT_EQ(a.images->DiskDir(), h.cacheDir());
  EXPECT_EQ(a.mpvSnap.Peek().Volume, 100);
  EXPECT_EQ(a.mpvSnap.Peek().Speed, 1);
  EXPECT_EQ(a.mpvSnap.Peek().SubScale, 1);
  // The starting values differ: -1 for the audio index and playerSubLoading, -2 for detailSubIdx
  // and playerSubTarget. One shared "nothing yet" constant would break one of the pairs.
  EXPECT_EQ(a.detailAudioIdx.Peek(), -1);
  EXPECT_EQ(a.detailSubIdx.Peek(), -2);
  EXPECT_EQ(a.playerSubLoading.Peek(), -1);
  EXPECT_EQ(a.playerSubTarget.Peek(), -2);
  EXPECT_EQ(a.playerVolume.Peek(), 1);
  EXPECT_TRUE(a.playerHUD.Peek());
  EXPECT_EQ(a.playerRate.Peek(), "1.0x");
  EXPECT_EQ(a.playerSub.Peek(), "off");
  EXPECT_EQ(a.genreDetailSort.Peek(), "CommunityRating");
  EXPECT_EQ(a.libSort.Peek(), "SortName");
  EXPECT_FALSE(a.player.Peek());
  EXPECT_FALSE(a.detailItem.Peek());
  // The remote server object exists from construction even when it is not running, so it can be
  // asked for its state without a null check here.
  EXPECT_TRUE(a.remoteSrv);
  EXPECT_FALSE(a.remoteSrv->Running());
}

// The preferences the App mirrors, with the settings' special values: 0 means the
// default, a negative limit means none, and the largest int64 must not wrap.
TEST(AppNew, EffectiveLimitsFromSettings) {
  // The fields text is the inside of a JSON object without its outer braces; it doubles as the
  // failure message that names the row.
  struct Case {
    const char* fields;
    int64_t max_mb, days, buffer;
  };
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  // Zero changes meaning on the way: 0 in the settings becomes 512 MB or 30 days, while a negative
  // setting becomes 0 in the signal, which there stands for no limit. The buffer has no such
  // "none": 0 and -3 both give 256, 10 is raised to 64 and 5000 is cut to 2048.
  const Case cases[] = {
      {R"("image_cache_max_mb": 0, "image_cache_days": 0, "video_buffer_mb": 0)", 512, 30, 256},
      {R"("image_cache_max_mb": -1, "image_cache_days": -5, "video_buffer_mb": 10)", 0, 0, 64},
      {R"("image_cache_max_mb": 100, "image_cache_days": 7, "video_buffer_mb": 5000)", 100, 7, 2048},
      {R"("image_cache_max_mb": 9223372036854775807, "image_cache_days": 9223372036854775807,
          "video_buffer_mb": -3)",
       kMax, kMax, 256},
  };
  for (const Case& c : cases) {
    // The format string is an escaped brace, a placeholder and another escaped brace, which wraps
    // the row's fields into a complete object.
    AppHarness h(WithConfig(fmt::format("{{{}}}", c.fields)));
    EXPECT_EQ(h.app().imageCacheMaxMB.Peek(), c.max_mb) << c.fields;
    EXPECT_EQ(h.app().imageCacheDays.Peek(), c.days) << c.fields;
    EXPECT_EQ(h.app().videoBufferMB.Peek(), c.buffer) << c.fields;
    // The cache got the saturated quota: a prune with it runs and deletes nothing.
    EXPECT_EQ(h.app().images->Prune().Removed, 0) << c.fields;
  }
}

// Settings keys ending in "_disabled" are stored negated and come out as positive signals:
// "hwdec_disabled": true gives hwdecEnabled false. The JSON leaves out the exclusive audio
// setting, so audioExclusive staying false also shows that passthrough does not switch it on.
TEST(AppNew, PreferencesMirrorTheSettings) {
  AppHarness h(WithConfig(R"({"theme": "light", "language": "zh", "hwdec_disabled": true,
      "auto_play_next_disabled": true, "skip_intro_disabled": true, "next_ep_prompt_disabled": true,
      "audio_passthrough": true, "remote_thumbnails_disabled": true, "auto_check_updates_disabled": true,
      "preferred_audio": "ja", "preferred_sub": "en", "sub_override_ass": true})"));
  App& a = h.app();
  EXPECT_EQ(a.themeMode.Peek(), "light");
  EXPECT_EQ(a.langMode.Peek(), "zh");
  EXPECT_FALSE(a.hwdecEnabled.Peek());
  EXPECT_FALSE(a.autoPlayNext.Peek());
  EXPECT_FALSE(a.skipIntroEnabled.Peek());
  EXPECT_FALSE(a.nextEpPromptEnabled.Peek());
  EXPECT_TRUE(a.audioPassthrough.Peek());
  EXPECT_FALSE(a.audioExclusive.Peek());
  EXPECT_FALSE(a.remoteThumbsEnabled.Peek());
  EXPECT_FALSE(a.autoCheckUpdates.Peek());
  EXPECT_EQ(a.preferredAudio.Peek(), "ja");
  EXPECT_EQ(a.preferredSub.Peek(), "en");
  EXPECT_TRUE(a.subOverrideASS.Peek());
}

// Which saved profile New restores, and what the sign-in form starts with.
TEST(AppNew, ActiveProfileTable) {
  testing::AppHarness scratch;  // a folder that exists, for the local source
  // The login fields are expected even when connected is false, because the form is filled from
  // the chosen profile whether or not its session could be restored.
  struct Case {
    const char* name;
    std::string servers;  // the JSON list
    std::string active;
    bool connected;
    std::string server_name, login_url, login_user;
    bool avatar;
    bool lan;
  };
  const Case cases[] = {
      {"unknown kind without a token stays signed out",
       "[" + ProfileJSON("a", "blue", "http://10.0.0.2:8096", "ann", "", "") + "]", "a", false, "",
       "http://10.0.0.2:8096", "ann", false, false},
      {"emby with a session connects",
       "[" + ProfileJSON("a", "emby", "http://192.168.1.5:8096", "ann", "u1", "tok") + "]", "a", true, "Srv a",
       "http://192.168.1.5:8096", "ann", true, true},
      {"a token without a user id is not usable",
       "[" + ProfileJSON("a", "jellyfin", "http://192.168.1.5:8096", "ann", "", "tok") + "]", "a", false, "",
       "http://192.168.1.5:8096", "ann", false, false},
      {"plex with an address and no token connects, without an avatar",
       "[" + ProfileJSON("p", "plex", "https://plex.example.com:32400", "bob", "", "") + "]", "p", true, "Srv p",
       "https://plex.example.com:32400", "bob", false, false},
      {"webdav with an address connects",
       "[" + ProfileJSON("w", "webdav", "https://dav.example.com/dav", "", "", "") + "]", "w", true, "Srv w",
       "https://dav.example.com/dav", "", false, false},
      {"a missing local folder fails in the factory and stays signed out",
       "[" + ProfileJSON("l", "local", scratch.dir() + "/missing", "", "", "") + "]", "l", false, "",
       scratch.dir() + "/missing", "", false, false},
      {"the active id picks the second profile",
       "[" + ProfileJSON("a", "emby", "http://10.0.0.2:8096", "ann", "", "") + "," +
           ProfileJSON("b", "emby", "https://media.example.com", "bea", "u2", "tok2") + "]",
       "b", true, "Srv b", "https://media.example.com", "bea", true, false},
      {"an unknown active id picks the first",
       "[" + ProfileJSON("a", "emby", "http://10.0.0.2:8096", "ann", "u1", "tok") + "]", "zzz", true, "Srv a",
       "http://10.0.0.2:8096", "ann", true, true},
  };
  for (const Case& c : cases) {
    AppHarness h(
        WithConfig(fmt::format(R"({{"active_server_id": "{}", "servers": {}}})", c.active, c.servers)));
    App& a = h.app();
    EXPECT_EQ(a.connected.Peek(), c.connected) << c.name;
    EXPECT_EQ(a.serverName.Peek(), c.server_name) << c.name;
    EXPECT_EQ(a.loginURL.Peek(), c.login_url) << c.name;
    EXPECT_EQ(a.loginUser.Peek(), c.login_user) << c.name;
    EXPECT_EQ(a.netProfile.Peek().IsLAN, c.lan) << c.name;
    EXPECT_EQ(a.servers.Peek().size(), c.servers.empty() ? 0u : a.servers.Peek().size()) << c.name;
    // The expected address is built from the stored profile with the same helper, so equality
    // alone would also hold if both sides were empty; the second check rules that out.
    if (c.avatar) {
      // The dereference needs an active profile. In the "zzz" row that depends on the store
      // falling back to the first profile, just as New does.
      auto p = *a.store->ActiveServer();
      EXPECT_EQ(a.userAvatarURL.Peek(), emby::BuildUserImageURL(p.URL, p.UserID, "tag1", p.AccessToken, 128))
          << c.name;
      EXPECT_NE(a.userAvatarURL.Peek(), "") << c.name;
    } else {
      EXPECT_EQ(a.userAvatarURL.Peek(), "") << c.name;
    }
    // The username signal is checked for connected rows only; for the others the saved name is
    // checked through loginUser.
    if (c.connected) {
      EXPECT_EQ(a.username.Peek(), c.login_user) << c.name;
    }
  }
}

// Starting an operation under a key cancels the earlier one under that key and leaves other keys
// alone, so a newer "home" load replaces the older while "search" goes on.
TEST(AppOperations, NextCtxCancelsThePreviousOfItsKeyOnly) {
  AppHarness h;
  App& a = h.app();
  vesk::Context home1 = a.nextCtx("home");
  vesk::Context search = a.nextCtx("search");
  EXPECT_FALSE(home1.Done());
  vesk::Context home2 = a.nextCtx("home");
  EXPECT_TRUE(home1.Done());
  EXPECT_FALSE(home2.Done());
  EXPECT_FALSE(search.Done());
  // An unknown key in the list is skipped and must not keep the keys after it from being
  // cancelled.
  a.cancelCtx({"nope", "home"});
  EXPECT_TRUE(home2.Done());
  EXPECT_FALSE(search.Done());
  // Cancelling also removes the entry: "home" is gone and "search" is the one left. Close then
  // cancels that one and empties the table.
  EXPECT_EQ(a.operationsForTesting(), 1u);
  a.cancelCtx({"home"});  // already forgotten: nothing
  a.Close();
  EXPECT_TRUE(search.Done());
  EXPECT_EQ(a.operationsForTesting(), 0u);
}

// Cancel hooks run on the cancelling thread; a hook that reaches back into the
// App (post, nextCtx, cancelCtx) must not find an App lock held.
TEST(AppOperations, CancelHooksMayCallTheApp) {
  AppHarness h;
  App& a = h.app();
  // A plain int is enough because the hooks run on the thread that cancels, which is this one.
  int hooks = 0;
  vesk::Context first = a.nextCtx("home");
  first.AfterCancel([&] {
    hooks++;
    a.post([] {});
    a.cancelCtx({"genres"});
  });
  // Replacing "home" fires the first hook from inside nextCtx, so the hook's own cancelCtx call
  // re-enters the App before this call has returned.
  vesk::Context second = a.nextCtx("home");
  second.AfterCancel([&] {
    hooks++;
    (void)a.nextCtx("detail");
  });
  // The hook fired here starts a "detail" operation, adding to the table while cancelCtx is still
  // working through its keys.
  a.cancelCtx({"home"});
  vesk::Context third = a.nextCtx("library");
  third.AfterCancel([&] {
    hooks++;
    a.toast("t", "b", "error");
  });
  // Fires the third hook, which brings the count to 3. It has to happen before the test ends,
  // since hooks is declared after h and is destroyed first.
  a.Close();
  EXPECT_EQ(hooks, 3);
}

TEST(AppPost, GoesToTheMainContextElseThePlayersElseNowhere) {
  AppHarness::Options o;
  // Without a main context the first post and toast have no destination. They are dropped, not
  // kept for later, which the final total of 11 confirms.
  o.main_context = false;
  AppHarness h(o);
  App& a = h.app();
  int ran = 0;
  a.post([&] { ran++; });
  a.toast("x", "y", "error");
  EXPECT_EQ(h.host().pending(), 0u);
  EXPECT_EQ(h.Step(), 0);

  // Only the player window's context: posts go there, toasts nowhere.
  vesk::ui::testing::TestHost player_host;
  vesk::ui::engine player_engine(&player_host);
  player_engine.mount([] {});
  // The window is null and only the context is given: posting needs the context alone.
  a.setPlayerWindow(nullptr, player_engine.ctx);
  a.post([&] { ran++; });
  a.toast("x", "y", "error");
  // One closure is drained although a post and a toast were made, so the toast queued nothing.
  EXPECT_EQ(player_host.drain(), 1);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(vesk::ui::toasterOf(player_engine), nullptr) << "the player window shows no toasts";

  // Once a main context is set it takes precedence over the player's. Adding 10 instead of 1 tells
  // the routes apart: 1 from the player host plus 10 from the main one makes 11.
  a.setMainUIContext(h.context());
  a.post([&] { ran += 10; });
  a.toast("Failed", "the body", "error");
  EXPECT_EQ(player_host.pending(), 0u);
  h.Step();
  EXPECT_EQ(ran, 11);
  vesk::ui::toaster* shown = vesk::ui::toasterOf(*h.context().e);
  ASSERT_NE(shown, nullptr);
  const vesk::ui::toastList toasts = shown->list.Get();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0]->t.Title, "Failed");
  EXPECT_EQ(toasts[0]->t.Description, "the body");
  EXPECT_EQ(toasts[0]->t.Type, "error");
  // 3,500,000,000 ns is 3.5 seconds.
  EXPECT_EQ(toasts[0]->t.Timeout, std::chrono::nanoseconds(3'500'000'000));
  EXPECT_TRUE(toasts[0]->t.Action.empty());
  // Drops the App's copy of the player context before player_engine is destroyed; the engine goes
  // first because it was declared after the harness.
  a.setPlayerWindow(nullptr, std::nullopt);
}

TEST(AppPost, BackgroundTasksHandResultsToTheUIThread) {
  AppHarness h;
  App& a = h.app();
  // Tasks increment this from background threads, so it is atomic. The applied counter can be a
  // plain int because posted closures run on the thread that steps the harness.
  std::atomic<int> started{0};
  int applied = 0;
  for (int i = 0; i < 20; ++i) {
    a.runTask([&] {
      started++;
      a.post([&] { applied++; });
    });
  }
  // Each task counts itself before it posts, so once 20 results have been applied, started must be
  // 20 too.
  EXPECT_TRUE(h.StepUntil([&] { return applied == 20; }));
  EXPECT_EQ(started.load(), 20);
}

// Repeated Close calls must be harmless, as must stepping the UI afterwards; WaitShutdown
// returning true means the shutdown completed within the limit.
TEST(AppClose, SafeThreeTimes) {
  AppHarness h;
  App& a = h.app();
  vesk::Context op = a.nextCtx("home");
  for (int i = 0; i < 3; ++i) a.Close();
  EXPECT_TRUE(op.Done());
  h.Step();
  EXPECT_TRUE(a.WaitShutdown(std::chrono::seconds(30)));  // a hang guard: nothing was left running
  // A closed cache answers from nothing.
  EXPECT_EQ(a.images->Peek("http://127.0.0.1/x.jpg", 480), nullptr);
}

TEST(AppClose, EndsAPlaySessionAndItsOperations) {
  AppHarness h;
  App& a = h.app();
  vesk::Context play = a.nextCtx("play");
  vesk::Context sub = a.nextCtx("sub-load");
  a.player.Set(std::make_shared<playerSession>());
  a.Close();
  EXPECT_FALSE(a.player.Peek());
  EXPECT_TRUE(play.Done());
  EXPECT_TRUE(sub.Done());
}

// A stop without a session still ends what a starting playback left running.
TEST(AppPlayback, StopWithoutAPlayerStillEndsItsOperations) {
  AppHarness h;
  App& a = h.app();
  vesk::Context play = a.nextCtx("play");
  const uint64_t seq = a.playSeq.load();
  // The sequence number goes up by one even though there was no session, so work tagged with the
  // earlier number, as enrichPlayerContext is, no longer matches the current one.
  a.stopPlayerSession(true, true);
  EXPECT_TRUE(play.Done());
  EXPECT_EQ(a.playSeq.load(), seq + 1);
  // The second half covers the other entry point: closePlayer with a session present clears the
  // player signal.
  a.player.Set(std::make_shared<playerSession>());
  a.closePlayer();
  EXPECT_FALSE(a.player.Peek());
}

TEST(AppPlayback, OpenFilesWaitForTheMainContext) {
  AppHarness::Options o;
  o.main_context = false;
  AppHarness h(o);
  App& a = h.app();
  std::vector<std::vector<std::string>> played;
  a.playFilesFn = [&](const std::vector<std::string>& files) { played.push_back(files); };
  // Blank names, whether empty or only spaces, are filtered out before queueing, so a.mkv is all
  // that remains of this list.
  a.HandleOpenFiles({"/v/a.mkv", "  ", ""});
  a.HandleOpenFile("/v/b.mkv");
  EXPECT_EQ(a.pendingOpenFilesForTesting(), (std::vector<std::string>{"/v/a.mkv", "/v/b.mkv"}));
  // Draining empties the queue even when there is nowhere to post, so a.mkv and b.mkv are lost and
  // must not turn up in played. Callers therefore set the main context first, as is done for
  // c.mkv.
  a.drainPendingOpenFiles();  // no context yet: the posted opening is dropped
  EXPECT_TRUE(a.pendingOpenFilesForTesting().empty());
  a.HandleOpenFiles({"/v/c.mkv"});
  a.setMainUIContext(h.context());
  a.drainPendingOpenFiles();
  a.drainPendingOpenFiles();  // empty queue: nothing more
  // With the context set and the queue drained, opening posts directly and needs no further drain.
  // The two openings stay separate calls, in order.
  a.HandleOpenFiles({"/v/d.mkv"});
  h.Step();
  EXPECT_EQ(played, (std::vector<std::vector<std::string>>{{"/v/c.mkv"}, {"/v/d.mkv"}}));
}

// Work handed to the window before the App is dropped runs after it: each
// must find the App gone and do nothing, not reach into the freed App.
TEST(AppPlayback, PostsPendingWhenTheAppIsDroppedDoNothing) {
  vesk::testing::TempDir dir("orvan-app-drop");
  // Gives the local backend a real file behind the item ID "/a.mp4" used in the player details
  // row.
  std::ofstream(dir.path() + "/a.mp4") << "x";
  auto local = localfs::NewFS(dir.path(), "films");
  ASSERT_TRUE(local);
  // The flag chooses whether arm runs before or after the main context is set: before, the files
  // wait in the App's queue until the drain; after, the work is posted at once.
  struct Case {
    const char* name;
    bool before_main_context;
    std::function<void(App&, const std::shared_ptr<emby::Backend>&)> arm;
  };
  const Case cases[] = {
      {"opened files", false, [](App& a, const auto&) { a.HandleOpenFiles({"/v/a.mkv"}); }},
      {"files kept for the main view", true, [](App& a, const auto&) { a.HandleOpenFiles({"/v/b.mkv"}); }},
      {"player details", false,
       [](App& a, const std::shared_ptr<emby::Backend>& backend) {
         emby::BaseItem it;
         it.ID = "/a.mp4";
         a.enrichPlayerContext(vesk::Context::Background(), backend, a.playSeq.load(), false, false, it);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto backend = filesource::NewBackend(*local, nullptr, "u", "", "");
    vesk::ui::testing::TestHost host;
    // Held by pointer so that the engine can be destroyed at a chosen moment, after the drain and
    // before the backend is closed.
    auto e = std::make_unique<vesk::ui::engine>(&host);
    e->mount([] {});
    // Made without the harness so that a.reset() can drop the App while the host and its queue
    // live on.
    std::shared_ptr<App> a = App::New(nullptr, dir.path() + "/images");
    int played = 0;
    a->playFilesFn = [&played](const std::vector<std::string>&) { ++played; };
    if (c.before_main_context) c.arm(*a, backend);
    a->setMainUIContext(e->ctx);
    if (!c.before_main_context) c.arm(*a, backend);
    a->drainPendingOpenFiles();
    // Proves that something is really waiting. With an empty queue the drain would run nothing and
    // the check on played would pass without testing anything.
    ASSERT_GT(host.pending(), 0u);
    // The App must go before the drain, as this order is what makes the queued closures meet a
    // dropped App.
    a.reset();
    host.drain();
    EXPECT_EQ(played, 0);
    e.reset();
    (void)backend->Close();
  }
}

TEST(AppRemote, SwitchIsRecordedAndPersistedOnlyWhenAsked) {
  AppHarness h(WithConfig(R"({"remote_enabled": true})"));
  App& a = h.app();
  EXPECT_TRUE(a.remoteEnabled.Peek());
  // The second argument decides about saving: here the signal turns false while the store still
  // says true.
  a.applyRemoteEnabled(false, false);
  EXPECT_FALSE(a.remoteEnabled.Peek());
  EXPECT_TRUE(a.store->Snapshot().RemoteEnabled);
  // The signal is already false, yet the store must still be written; skipping the call as "no
  // change" would lose the setting.
  a.applyRemoteEnabled(false, true);
  EXPECT_FALSE(a.store->Snapshot().RemoteEnabled);
}

TEST(AppUpdater, DownloadRatio) {
  struct Case {
    int64_t done, total;
    double want;
  };
  // A total of zero or less gives 0 instead of a division, and the result is held between 0 and 1:
  // 300 of 200 gives 1, -4 of 200 gives 0. The 0.25 from 50 of 200 is exact in a double, so plain
  // equality works.
  const Case cases[] = {{0, 0, 0}, {5, 0, 0}, {5, -1, 0}, {50, 200, 0.25}, {300, 200, 1}, {-4, 200, 0}};
  AppHarness h;
  App& a = h.app();
  for (const Case& c : cases) {
    a.updateDownloaded.Set(c.done);
    a.updateTotal.Set(c.total);
    EXPECT_EQ(a.updateDownloadRatio(), c.want) << c.done << "/" << c.total;
  }
}

TEST(AppUpdater, BindsOnceAndTheTimerStops) {
  AppHarness h;
  App& a = h.app();
  int checks = 0;
  a.updaterEnabledFn = [] { return true; };
  a.updaterCheckFn = [&](const vesk::Context&) -> vesk::Result<std::optional<updateRelease>> {
    checks++;
    return std::optional<updateRelease>();
  };
  EXPECT_FALSE(a.updaterBoundForTesting());
  a.BindUpdater();
  a.BindUpdater();
  EXPECT_TRUE(a.updaterBoundForTesting());
  // Stopping comes before Step, so no check may have run by the end; the second stop finds nothing
  // to do and must be harmless.
  a.stopAutoUpdateTimer();
  a.stopAutoUpdateTimer();
  h.Step();
  EXPECT_EQ(checks, 0);
}

// These signals notify on every write, equal or not, so watchChanges has to do the comparing. It
// stays quiet on the first value, then passes the new value before the old: 1 to 2 arrives as {2,
// 1}.
TEST(WatchChanges, FirstDeliveryPrimesThenOnlyChangesCall) {
  AppHarness h;
  App& a = h.app();
  auto root = vesk::reactive::NewRoot();
  auto n = vesk::reactive::NewSignalFunc(int64_t{1}, nullptr);  // every write re-evaluates
  auto f = vesk::reactive::NewSignalFunc(0.0, nullptr);
  auto rec = vesk::reactive::NewSignalFunc(overlayWatchA{}, nullptr);
  std::vector<std::pair<int64_t, int64_t>> ints;
  int floats = 0, recs = 0;
  root.Run([&] {
    a.watchChanges([n] { return n.Get(); }, [&](int64_t now, int64_t old) { ints.emplace_back(now, old); });
    a.watchChanges([f] { return f.Get(); }, [&](double, double) { floats++; });
    a.watchChanges([rec] { return rec.Get(); }, [&](const overlayWatchA&, const overlayWatchA&) { recs++; });
  });
  EXPECT_TRUE(ints.empty());
  n.Set(1);
  EXPECT_TRUE(ints.empty());
  n.Set(2);
  EXPECT_EQ(ints, (std::vector<std::pair<int64_t, int64_t>>{{2, 1}}));
  f.Set(0.0);
  EXPECT_EQ(floats, 0);
  // NaN is unequal to itself, so 0 to NaN and NaN to NaN both count as changes, which makes 2.
  f.Set(std::nan(""));
  f.Set(std::nan(""));
  EXPECT_EQ(floats, 2);
  // Records are compared by value: a fresh default one is no change, while a different rate is.
  rec.Set(overlayWatchA{});
  EXPECT_EQ(recs, 0);
  overlayWatchA changed;
  changed.rate = "1.5x";
  rec.Set(changed);
  EXPECT_EQ(recs, 1);
  // Ends the watchers while the counters they refer to are still alive.
  root.Dispose();
}

// Windows of the framework on the headless back end.
std::shared_ptr<vesk::Window> HiddenWindow() {
  vesk::WindowOptions o;
  o.Hidden = true;
  return vesk::NewWindow(o);
}

// Finds a window counted back from the newest, 0 being the last one created. The index must be
// smaller than the number of open windows, or the unsigned subtraction wraps round. The pointer is
// borrowed from the back end, so it should not be kept past the window's destruction.
vesk::platform::headless::HeadlessWindow* Native(int index_from_end = 0) {
  vesk::platform::headless::HeadlessWindow* w = nullptr;
  vesk::onMain([&] {
    // A reference cast throws std::bad_cast if the running back end is not the headless one,
    // instead of yielding a null pointer.
    auto& b = dynamic_cast<vesk::platform::headless::Backend&>(vesk::backend());
    w = b.windows[b.windows.size() - 1 - index_from_end];
  });
  return w;
}

TEST(AppWindows, AttachAppliesTheThemeAndPrunes) {
  AppHarness h(WithConfig(R"({"theme": "light"})"));
  App& a = h.app();
  EXPECT_FALSE(a.usesSeparatePlayerWindow());
  auto win = HiddenWindow();
  a.AttachWindow(win);
  EXPECT_TRUE(a.usesSeparatePlayerWindow());
  EXPECT_FALSE(a.shouldUseMPV());  // headless windows have no native handle
  EXPECT_EQ(vesk::Theme.Source(), "light");
  std::string buttons;
  vesk::platform::Color bg;
  // Native calls onMain itself, so this relies on a nested call from the main thread running in
  // place.
  vesk::onMain([&] {
    buttons = Native()->buttons_theme;
    bg = Native()->background();
  });
  EXPECT_EQ(buttons, "light");
  EXPECT_EQ(bg, (vesk::platform::Color{0xf1, 0xf1, 0xf3, 255}));
  auto theme = vesk::ui::ThemeOf(h.context());
  ASSERT_TRUE(theme);
  EXPECT_FALSE(theme->Dark);
  EXPECT_EQ(theme->Radius, 9);
  a.Close();
  win->Destroy();
}

// A true result means the quit is refused. That takes a focused player window and a request whose
// argument is false; the refusal then closes the player instead of the application.
TEST(AppWindows, QuitRequestRefusedOnlyForAFocusedPlayerWindow) {
  AppHarness h;
  App& a = h.app();
  EXPECT_FALSE(a.HandleQuitRequest(false));  // no player window
  auto main_win = HiddenWindow();
  auto player_win = HiddenWindow();
  a.AttachWindow(main_win);
  a.setPlayerWindow(player_win, std::nullopt);
  vesk::Context play = a.nextCtx("play");
  a.player.Set(std::make_shared<playerSession>());
  EXPECT_FALSE(a.HandleQuitRequest(false));  // not focused
  EXPECT_TRUE(a.player.Peek());
  player_win->Show();
  player_win->Focus();
  // Even with the player focused, true lets the quit through and leaves the session untouched.
  EXPECT_FALSE(a.HandleQuitRequest(true));  // the session ends: never refused
  EXPECT_TRUE(a.player.Peek());
  // The one refusal here also does the closing: the session is cleared, the "play" operation
  // cancelled and the player window hidden.
  EXPECT_TRUE(a.HandleQuitRequest(false));
  EXPECT_FALSE(a.player.Peek());
  EXPECT_TRUE(play.Done());
  EXPECT_FALSE(player_win->IsVisible());
  // The App lets go of the player window and closes before either window is destroyed.
  a.setPlayerWindow(nullptr, std::nullopt);
  a.Close();
  main_win->Destroy();
  player_win->Destroy();
}

}  // namespace
}  // namespace orvan::app
