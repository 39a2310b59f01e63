// Stream reload against the fixture server as Emby, with real libmpv players:
// the entry points' guards and texts, the position carried into the HLS
// rendition after direct play, burn-in, two quick reloads and open errors.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "app/internal/mpv/player.h"
#include "app/internal/mpv/test_media_test.h"
#include "app/internal/plex/backend.h"
#include "framework/base/files.h"
#include "framework/base/testing/fixture_server.h"
#include "framework/base/testing/temp_dir.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;
using testing::EmbyFixture;
using json = nlohmann::json;

// Drives reloads from outside, through the App's entry points, and checks both halves of each one:
// the opening session published during the call and the settled session after the background open.
// Small builders describe a media source and route its direct file, HLS rendition and reports on a
// fixture server. Most tests start a real playback on top of that, and the Plex and guard tests
// set a hand-made session instead. UI work only advances when the harness is stepped, so waits go
// through StepUntil, and the player must be stopped before the fixtures go.
TEST(StreamReload, RateLabels) {
  struct Case {
    const char* label;
    double want;
  };
  // Labels are matched exactly: "2.0x" gives 2, but "2x", an empty label and the unlisted "3.0x"
  // fall back to normal speed.
  const Case kCases[] = {{"0.5x", 0.5},  {"0.75x", 0.75}, {"1.0x", 1},  {"1.25x", 1.25}, {"1.5x", 1.5},
                         {"1.75x", 1.75}, {"2.0x", 2},    {"2x", 1},    {"", 1},         {"3.0x", 1}};
  for (const auto& c : kCases) EXPECT_EQ(playerRateSpeed(c.label), c.want) << c.label;
}

// 8 s of 320x240 H.264/AAC, and the same as an HLS rendition of 1 s segments.
std::string reloadClip() { return mpv::testing::ColourClipOf(8); }

// Returns the directory of the rendition. The routes below read index.m3u8 and the segment files
// from it by name.
std::string hlsRendition() { return mpv::testing::HLSRendition("hls", reloadClip()); }


json stream(const char* type, int index, const char* codec, bool is_default = false) {
  json s = {{"Type", type}, {"Index", index}, {"Codec", codec}, {"IsDefault", is_default}, {"Language", "eng"}};
  // Only a video stream gets a picture size. Tests that need another size, or none, remove or
  // replace these two fields.
  if (std::string(type) == "Video") s.merge_patch({{"Width", 320}, {"Height", 240}});
  return s;
}

// Stream indexes are 0 for video, 1 for audio and 2 for the subtitle, and the tests ask for tracks
// by these numbers. The subtitle is an image format, so it is not offered as a file and a
// transcode has to burn it in.
json clipSource() {
  return {{"Id", "src1"},
          {"Container", "mkv"},
          {"Bitrate", 1000000},
          {"MediaStreams", json::array({stream("Video", 0, "h264"), stream("Audio", 1, "aac"),
                                        stream("Subtitle", 2, "pgssub")})}};
}

// The item m1 played directly from the file, or through the HLS rendition.
void routeItem(EmbyFixture& emby, int direct_status = 200, const json& source = clipSource()) {
  emby.server().On("POST", "/Items/m1/PlaybackInfo").Json({{"MediaSources", json::array({source})},
                                                            {"PlaySessionId", "ps1"}});
  // Another status breaks the direct file only. The HLS routes below work either way, so a
  // fallback has something to land on.
  if (direct_status == 200) {
    emby.server().On("GET", "/Videos/m1/stream.mkv").ServeFile(reloadClip(), "video/x-matroska");
  } else {
    emby.server().On("GET", "/Videos/m1/stream.mkv").Status(direct_status).Body("gone");
  }
  const std::string dir = hlsRendition();
  emby.server().On("GET", "/Videos/m1/master.m3u8").ServeFile(dir + "/index.m3u8", "application/vnd.apple.mpegurl");
  emby.server().On("GET", "/Videos/m1/seg*").Handle([dir](const vesk::testing::RecordedRequest& r) {
    const std::string name = r.path.substr(r.path.rfind('/') + 1);
    // Names with ".." are refused, so a request cannot read outside the rendition's directory. A
    // segment that does not exist is answered with 200 and an empty body.
    if (name.find("..") != std::string::npos) return vesk::testing::Reply::Text(404, "");
    vesk::testing::Reply reply = vesk::testing::Reply::Text(200, vesk::files::ReadFile(dir + "/" + name).value_or(""));
    reply.headers.Set("Content-Type", "video/mp2t");
    return reply;
  });
  for (const char* path : {"/Sessions/Playing", "/Sessions/Playing/Progress", "/Sessions/Playing/Stopped"}) {
    emby.server().On("POST", path).Status(204).Body("");
  }
  emby.server().On("*", "/Videos/ActiveEncodings").Status(204).Body("");
}

// One running playback on libmpv, with its own cache directory. The two flags set in the
// constructor must be in place before play, because they decide the engine.
struct Playback {
  explicit Playback(EmbyFixture& emby) : h(testing::SignedInto(emby)), a(h.app()) {
    a.mpvAvailable = true;
    a.forceMPVForTesting = true;
    a.cacheDir = cache.path();
  }
  ~Playback() {
    // Runs before the members are destroyed, so the player and the background tasks end while the
    // harness and the cache directory still exist.
    a.stopPlayerSession(true, true);
    EXPECT_TRUE(a.WaitShutdown(5s));
  }
  // Ticks are units of 100 ns, so 30,000,000 resumes at 3 s and 0 starts at the beginning.
  void play(int64_t resume_ticks = 0) {
    emby::BaseItem it;
    it.ID = "m1";
    it.Name = "Clip";
    it.Type = "Movie";
    it.UserData.PlaybackPositionTicks = resume_ticks;
    a.playItem(it);
  }
  // Until the published session is no longer opening.
  std::shared_ptr<playerSession> settled() {
    // Works right after a reload because Opening is already set when the reload call returns. A
    // failed open settles too, so callers check MPV afterwards.
    EXPECT_TRUE(h.StepUntil([&] { return a.player.Peek() && !a.player.Peek()->Opening; }, 5000));
    return a.player.Peek();
  }
  // Until the published player reports a position of at least |at|.
  bool playingPast(std::chrono::nanoseconds at) {
    const bool ok = h.StepUntil(
        [&] {
          auto s = a.player.Peek();
          const mpv::Snapshot snap = a.mpvSnap.Peek();
          // A reload replaces the snapshot with a fresh one at once, so a position reached by the
          // old player does not satisfy this wait. Both sides are nanoseconds.
          return s && s->MPV && !s->Opening && snap.Ready && snap.Position >= at.count();
        },
        8000);
    if (!ok) {
      auto s = a.player.Peek();
      const mpv::Snapshot snap = a.mpvSnap.Peek();
      ADD_FAILURE() << "not playing past " << at.count() << ": session " << (s ? "yes" : "no")
                    << (s && s->MPV ? " with a player" : "") << (s && s->Opening ? " opening" : "") << ", ready "
                    << snap.Ready << ", position " << snap.Position << ", error '" << snap.Err << "' / '"
                    << a.playerErr.Peek() << "', url " << (s ? s->StreamURL : "");
    }
    return ok;
  }
  // Members are destroyed in reverse order: the harness goes before the directory its App writes
  // to. h also has to stand before a, which refers into it.
  vesk::testing::TempDir cache{"orvan-reload"};
  AppHarness h;
  App& a;
};

TEST(StreamReload, FallbackAfterDirectPlayKeepsThePosition) {
  EmbyFixture emby;
  routeItem(emby);
  Playback p(emby);
  p.play();
  // Past 2 s: the player starts anything earlier from the beginning.
  ASSERT_TRUE(p.playingPast(2500ms)) << p.a.playerErr.Peek();
  auto direct = p.a.player.Peek();
  EXPECT_EQ(direct->PlayMethod, "DirectPlay");
  // Taken just before the fallback. The direct player runs on until the reload reads its own
  // snapshot, so the kept position may be later but not earlier.
  const int64_t at = p.a.mpvSnap.Peek().Position;

  p.a.fallbackToHLS(false);
  auto opening = p.a.player.Peek();
  // The opening session is a new object, published before the call returned, so no stepping is
  // needed to see it.
  ASSERT_NE(opening, direct);
  EXPECT_TRUE(opening->Opening);
  EXPECT_TRUE(opening->Reloaded);
  EXPECT_EQ(opening->StatusText, "Switching to transcode…");
  EXPECT_FALSE(opening->MPV);
  EXPECT_FALSE(opening->AutoFallbackDone) << "a fallback asked for by the user is not the automatic one";
  EXPECT_EQ(opening->SessionKey, p.a.playSeq.load());
  EXPECT_GE(opening->StartPosition.count(), at);
  EXPECT_EQ(opening->PlaySessionID, "ps1");

  auto rec = p.settled();
  ASSERT_TRUE(rec->MPV) << p.a.playerErr.Peek();
  EXPECT_EQ(rec->PlayMethod, "Transcode");
  EXPECT_NE(rec->StreamURL.find("/Videos/m1/master.m3u8"), std::string::npos) << rec->StreamURL;
  EXPECT_TRUE(rec->StatusText.empty());
  EXPECT_EQ(p.a.activeMPVForTesting(), rec->MPV);
  // The new player's first position already lies at the kept one.
  ASSERT_TRUE(p.h.StepUntil([&] { return p.a.mpvSnap.Peek().Ready && p.a.mpvSnap.Peek().Position > 0; }, 5000));
  // The new stream may begin up to 0.6 s early: from 2.5 s, a first position of 1.9 s still
  // passes. One that started over from the beginning would fail.
  EXPECT_GE(p.a.mpvSnap.Peek().Position, at - 600'000'000);
}

TEST(StreamReload, AutomaticFallbackAfterAFailedDirectStream) {
  EmbyFixture emby;
  routeItem(emby, 500);
  Playback p(emby);
  p.play(30'000'000);  // resume at 3 s
  auto direct = p.settled();
  // The open itself succeeds although the server answers 500. The failure arrives later, as an
  // error in the player's snapshot, which is why the next wait is needed.
  ASSERT_TRUE(direct->MPV);
  ASSERT_TRUE(p.h.StepUntil([&] { return !p.a.mpvSnap.Peek().Err.empty(); }, 1000)) << "the direct stream never failed";

  // Only an automatic fallback from direct play, and only once.
  p.a.fallbackToHLS(true);
  auto opening = p.a.player.Peek();
  ASSERT_NE(opening, direct);
  EXPECT_TRUE(opening->AutoFallbackDone);
  EXPECT_EQ(opening->StartPosition, 3s) << "a player that never answered keeps the start position";
  // The transcode has to reach the resume position itself, which shows that the start position
  // survived a player that never played.
  ASSERT_TRUE(p.playingPast(3s)) << p.a.playerErr.Peek();
  auto rec = p.a.player.Peek();
  EXPECT_EQ(rec->PlayMethod, "Transcode");
  EXPECT_TRUE(rec->AutoFallbackDone);

  struct Case {
    const char* name;
    const char* method;
    bool done, automatic, want_reload;
  };
  // Each refusal isolates one condition. The first has the right method, so only the earlier
  // fallback stops it. The next two have no earlier fallback, so only the method does. The last
  // would fail both tests, yet it reloads because the user asked.
  const Case kCases[] = {
      {"automatic after one automatic fallback", "DirectPlay", true, true, false},
      {"automatic from a transcode", "Transcode", false, true, false},
      {"automatic from a direct stream", "DirectStream", false, true, false},
      {"asked for from a transcode", "Transcode", true, false, true},
  };
  for (const auto& c : kCases) {
    auto s = p.a.player.Peek();
    // The published session is changed in place, so fallbackToHLS reads these values from the same
    // object. A refusal must leave both that object and playSeq as they were.
    s->PlayMethod = c.method;
    s->AutoFallbackDone = c.done;
    const uint64_t seq = p.a.playSeq.load();
    p.a.fallbackToHLS(c.automatic);
    EXPECT_EQ(p.a.player.Peek() != s, c.want_reload) << c.name;
    EXPECT_EQ(p.a.playSeq.load() != seq, c.want_reload) << c.name;
    p.settled();
  }
}

TEST(StreamReload, QualityAndTrackEntryPoints) {
  EmbyFixture emby;
  routeItem(emby);
  Playback p(emby);
  p.play();
  ASSERT_TRUE(p.playingPast(200ms)) << p.a.playerErr.Peek();
  struct Case {
    const char* name;
    std::function<void(App&)> act;
    const char* want_status;
    const char* want_method;
    std::optional<int64_t> want_burned;
  };
  // The cases share one playback, so each starts from the session the one before left behind.
  // Direct play after a burn-in must clear the burned index, and the last case must take out the
  // subtitle that the fourth put in.
  const Case kCases[] = {
      // With no subtitle files on offer, a transcode burns in the image subtitle.
      {"a cap in hls", [](App& a) { a.applyPlayerQuality("hls", 2'000'000); }, "Switching stream quality…",
       "Transcode", 2},
      {"direct without a cap", [](App& a) { a.applyPlayerQuality("direct", 0); }, "Switching to Direct Play…",
       "DirectPlay", std::nullopt},
      {"direct with a cap", [](App& a) { a.applyPlayerQuality("direct", 3'000'000); }, "Switching stream quality…",
       "DirectPlay", std::nullopt},
      {"an image subtitle is burned in", [](App& a) { a.switchPlayerTracks(1, 2); }, "Switching track…",
       "Transcode", 2},
      {"subtitles off: no burn-in", [](App& a) { a.switchPlayerTracks(1, -1); }, "Switching track…", "Transcode",
       std::nullopt},
  };
  for (const auto& c : kCases) {
    c.act(p.a);
    auto opening = p.a.player.Peek();
    // Read before settling, because the finished open clears the status text.
    EXPECT_EQ(opening->StatusText, c.want_status) << c.name;
    auto rec = p.settled();
    ASSERT_TRUE(rec->MPV) << c.name << ": " << p.a.playerErr.Peek();
    EXPECT_EQ(rec->PlayMethod, c.want_method) << c.name;
    EXPECT_EQ(rec->BurnedSubIndex, c.want_burned) << c.name;
    if (c.want_burned) {
      // The first case never names a subtitle, yet the reload records the burned one as the
      // session's choice, so the session agrees with the picture.
      EXPECT_EQ(rec->SubtitleIndex, c.want_burned) << c.name;
      EXPECT_NE(rec->StreamURL.find("SubtitleMethod=Encode"), std::string::npos) << c.name;
    }
    EXPECT_EQ(p.a.activeMPVForTesting(), rec->MPV) << c.name;
  }
  // The quality is the default of later playbacks too.
  EXPECT_EQ(p.a.playMode.Peek(), "direct");
  EXPECT_EQ(p.a.maxBitrate.Peek(), 3'000'000);
  // Opens the settings file afresh, so this checks what was written to disk and not the App's
  // memory.
  const config::Config saved = config::Store::Open(p.h.configPath()).store->Snapshot();
  EXPECT_EQ(saved.PlayMode, "direct");
}

// A quality or track chosen in the drawer while the stream is still being
// prepared (the playback information not yet answered): the playback still
// starts at its resume position, from the negotiated source, and reports its
// start and progress, in the mode asked for.
TEST(StreamReload, AChoiceWhileThePlaybackOpensKeepsItsStartAndReports) {
  struct Case {
    const char* name;
    std::function<void(App&)> act;
    const char* want_method;
    // The track switch brings no cap of its own, so the unlimited default, 0, must come through.
    int64_t want_cap;
    std::optional<int64_t> want_audio;
  };
  const Case kCases[] = {
      {"a capped quality", [](App& a) { a.applyPlayerQuality("hls", 2'000'000); }, "Transcode", 2'000'000,
       std::nullopt},
      {"an audio track", [](App& a) { a.switchPlayerTracks(1, -1); }, "Transcode", 0, 1},
  };
  for (const auto& c : kCases) {
    EmbyFixture emby;
    routeItem(emby);
    // The first answer waits until the choice is made; later ones come at once.
    auto asked = std::make_shared<std::atomic<int>>(0);
    auto go = std::make_shared<std::atomic<bool>>(false);
    emby.server().On("POST", "/Items/m1/PlaybackInfo").Handle([asked, go](const vesk::testing::RecordedRequest&) {
      // Only the first request waits. The choice restarts the opening, which asks again and is
      // answered at once. The 5 s limit lets the handler end even if the test stops before go is
      // set.
      if ((*asked)++ == 0) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!go->load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
      }
      return vesk::testing::Reply::Json({{"MediaSources", json::array({clipSource()})}, {"PlaySessionId", "ps1"}});
    });
    Playback p(emby);
    p.play(30'000'000);  // resume at 3 s
    // Makes sure the request is on its way and unanswered when the choice is made. Made earlier or
    // later, it would test another path.
    ASSERT_TRUE(p.h.StepUntil([&] { return asked->load() > 0; }, 2000)) << c.name;
    ASSERT_TRUE(p.a.player.Peek()->Opening) << c.name;
    c.act(p.a);
    go->store(true);
    // Below the 3 s resume point, so a start slightly early passes, while a start from zero would
    // have to play 2.5 s first. The exact start position is checked separately below.
    ASSERT_TRUE(p.playingPast(2500ms)) << c.name << ": " << p.a.playerErr.Peek();
    auto rec = p.a.player.Peek();
    EXPECT_EQ(rec->PlayMethod, c.want_method) << c.name;
    EXPECT_EQ(rec->EffectiveBitrate, c.want_cap) << c.name;
    EXPECT_EQ(rec->AudioIndex, c.want_audio) << c.name;
    EXPECT_EQ(rec->StartPosition, 3s) << c.name << ": the resume position was lost";
    // When the choice was made, the session had neither a source nor a play session. They can only
    // come from the restarted opening, not from a reload of the half-open session.
    ASSERT_TRUE(rec->Source) << c.name << ": opened without the negotiated source";
    EXPECT_EQ(rec->Source->ID, "src1") << c.name;
    EXPECT_EQ(rec->PlaySessionID, "ps1") << c.name;
    EXPECT_TRUE(p.h.StepUntil([&] { return !emby.server().RequestsTo("/Sessions/Playing").empty(); }, 1000))
        << c.name << ": no start report";
    // The first opening's finish starts these reports, so they also show that the restart went
    // through it.
    EXPECT_TRUE(p.a.progressReporterRunningForTesting()) << c.name;
  }
}

// The video window is made once per playback and its reloads keep it: a click
// on it after a quality change pauses the new player.
TEST(StreamReload, AClickOnTheVideoPausesTheReloadedPlayer) {
  EmbyFixture emby;
  routeItem(emby);
  Playback p(emby);
  p.play();
  auto cb = p.a.playerHostCallbacks(false);  // made with the playback, as its video window's
  ASSERT_TRUE(p.playingPast(200ms)) << p.a.playerErr.Peek();
  p.a.applyPlayerQuality("hls", 2'000'000);
  ASSERT_TRUE(p.settled()->MPV) << p.a.playerErr.Peek();
  ASSERT_TRUE(p.playingPast(200ms)) << p.a.playerErr.Peek();
  // Kept so that the check below asks this very player whether it paused. The callbacks were made
  // before it existed and must reach it through the App, not through the first player.
  auto reloaded = p.a.player.Peek()->MPV;
  cb.OnClick();
  p.h.Step();
  p.h.Step(211ms);
  EXPECT_TRUE(p.h.StepUntil([&] { return reloaded->Snapshot().Paused; }, 500)) << "the click did not pause";
}

// The Video tab's picture choices belong to the playback: after a reload the
// new player shows the picture as the tab still says.
TEST(StreamReload, AspectAndDeinterlaceCarryOverToTheNewPlayer) {
  struct Case {
    const char* aspect;
    bool deinterlace;
    const char *want_keepaspect, *want_panscan, *want_deinterlace;
  };
  // The second case turns around all three properties, so a value left over from the first would
  // show. The numbers are written as libmpv prints a floating-point property.
  const Case kCases[] = {
      {"cover", true, "yes", "1.000000", "yes"},
      {"stretch", false, "no", "0.000000", "no"},
  };
  EmbyFixture emby;
  routeItem(emby);
  Playback p(emby);
  p.play();
  ASSERT_TRUE(p.playingPast(200ms)) << p.a.playerErr.Peek();
  for (const auto& c : kCases) {
    // As the tab's pills and toggle do.
    auto before = p.a.player.Peek()->MPV;
    p.a.playerAspect.Set(c.aspect);
    // The choice goes to the running player as well as to the App's state, as in the tab. The old
    // player's settings end with it, so the new one must receive them again.
    before->SetAspectMode(c.aspect);
    p.a.playerDeinterlace.Set(c.deinterlace);
    before->SetDeinterlace(c.deinterlace);
    p.a.applyPlayerQuality("hls", 2'000'000);
    auto rec = p.settled();
    ASSERT_TRUE(rec->MPV) << c.aspect << ": " << p.a.playerErr.Peek();
    // Were this still the old player, the properties below would be right without any carrying
    // over.
    ASSERT_NE(rec->MPV, before) << c.aspect;
    EXPECT_EQ(rec->MPV->PropertyForTesting("keepaspect"), c.want_keepaspect) << c.aspect;
    EXPECT_EQ(rec->MPV->PropertyForTesting("panscan"), c.want_panscan) << c.aspect;
    EXPECT_EQ(rec->MPV->PropertyForTesting("deinterlace"), c.want_deinterlace) << c.aspect;
  }
}

// The decoder's thread count follows the picture size the server reports, on
// the first open and on a reload alike; "0" is libmpv's automatic count.
TEST(StreamReload, DecoderThreadsFollowTheSourcePictureSize) {
  struct Case {
    const char* name;
    json video;  // the source's video stream
    const char* want;
  };
  auto video = [](std::optional<int> w, std::optional<int> h) {
    json v = stream("Video", 0, "h264");
    // The default size is erased first, so an empty argument means the field is absent. A 0 is
    // sent as a real 0, which the last case uses for an unknown height.
    v.erase("Width");
    v.erase("Height");
    if (w) v["Width"] = *w;
    if (h) v["Height"] = *h;
    return v;
  };
  const Case kCases[] = {
      {"up to 1080p: four", video(320, 240), "4"},
      {"4K: automatic", video(3840, 2160), "0"},
      {"size unknown: automatic", video(std::nullopt, std::nullopt), "0"},
      {"height unknown: automatic", video(1920, 0), "0"},
  };
  for (const auto& c : kCases) {
    json source = clipSource();
    // Replaces only the video entry. Audio and subtitle stay, so the cases differ in nothing but
    // the reported size.
    source["MediaStreams"][0] = c.video;
    EmbyFixture emby;
    routeItem(emby, 200, source);
    Playback p(emby);
    p.play();
    ASSERT_TRUE(p.playingPast(200ms)) << c.name << ": " << p.a.playerErr.Peek();
    EXPECT_EQ(p.a.player.Peek()->MPV->PropertyForTesting("vd-lavc-threads"), c.want) << c.name << ": opening";
    // The reload plays the small HLS rendition while the session keeps the same source. A count of
    // "0" for 4K after it shows that the reported size is used, not that of the stream played.
    p.a.fallbackToHLS(false);
    auto rec = p.settled();
    ASSERT_TRUE(rec->MPV) << c.name << ": " << p.a.playerErr.Peek();
    EXPECT_EQ(rec->PlayMethod, "Transcode") << c.name;
    EXPECT_EQ(rec->MPV->PropertyForTesting("vd-lavc-threads"), c.want) << c.name << ": reload";
  }
}

// Whichever task gets the lock first, the older one finds playSeq changed and gives up. The newer
// one has no old player in its session, so it has to find and close the running one through the
// active player.
TEST(StreamReload, OfTwoQuickReloadsOnlyTheNewerPublishes) {
  EmbyFixture emby;
  routeItem(emby);
  Playback p(emby);
  p.play();
  ASSERT_TRUE(p.playingPast(200ms)) << p.a.playerErr.Peek();
  {
    // Both reloads wait behind the lock, so the first finds itself superseded.
    auto hold = p.a.mpvOpLockForTesting();
    p.a.applyPlayerQuality("hls", 1'000'000);
    p.a.applyPlayerQuality("hls", 2'000'000);
  }
  const uint64_t newest = p.a.playSeq.load();
  auto rec = p.settled();
  ASSERT_TRUE(rec->MPV) << p.a.playerErr.Peek();
  EXPECT_EQ(rec->SessionKey, newest);
  EXPECT_EQ(rec->EffectiveBitrate, 2'000'000);
  // The condition is never true, so this steps up to its limit and gives a late result the chance
  // to arrive. The return value does not matter.
  p.h.StepUntil([] { return false; }, 30);
  EXPECT_EQ(p.a.player.Peek(), rec) << "a late result of the first reload replaced the second";
  EXPECT_EQ(p.a.activeMPVForTesting(), rec->MPV);
}

TEST(StreamReload, AFailedOpenEndsTheOpeningWithTheError) {
  EmbyFixture emby;
  routeItem(emby);
  Playback p(emby);
  p.play();
  ASSERT_TRUE(p.playingPast(200ms)) << p.a.playerErr.Peek();
  // A session whose item lost its id gets no stream URL.
  auto s = std::make_shared<playerSession>(*p.a.player.Peek());
  // Done on a copy that is then published, so the reload picks up the empty id as if it belonged
  // to the playback.
  s->Item.ID.clear();
  p.a.player.Set(s);
  // Pretends that a subtitle fetch is running. The reload has to reset this to -1 even though its
  // player never opens.
  p.a.playerSubLoading.Set(7);
  p.a.switchPlayerTracks(std::nullopt, std::nullopt);
  auto rec = p.settled();
  EXPECT_FALSE(rec->MPV);
  EXPECT_FALSE(rec->Opening);
  EXPECT_TRUE(rec->StatusText.empty());
  EXPECT_TRUE(rec->Reloaded);
  EXPECT_EQ(p.a.playerErr.Peek(), "mpv: empty URL");
  EXPECT_EQ(p.a.playerSubLoading.Peek(), -1);
  // The old player is closed before the new one is opened, so a failed open leaves no player at
  // all.
  EXPECT_EQ(p.a.activeMPVForTesting(), nullptr) << "the old player was closed";
}

TEST(StreamReload, NothingWithoutASession) {
  EmbyFixture emby;
  AppHarness h(testing::SignedInto(emby));
  App& a = h.app();
  const uint64_t seq = a.playSeq.load();
  a.fallbackToHLS(false);
  a.switchPlayerTracks(1, 2);
  // Called directly as well, because the entry points before it may return on their own and so
  // would not prove the reload's own check.
  a.reloadPlayerStream("hls", 1, 2, true, "x");
  a.applyPlayerQuality("hls", 4'000'000);
  // The reload returns before it takes a new number, so work already under way would not be made
  // stale by a call that does nothing.
  EXPECT_EQ(a.playSeq.load(), seq);
  EXPECT_FALSE(a.player.Peek());
  EXPECT_EQ(a.playMode.Peek(), "hls") << "the quality is stored even without a session";
  EXPECT_EQ(a.maxBitrate.Peek(), 4'000'000);
}

// The libmpv flags are not set here, so the App picks the system engine. There is no Playback
// object either, so the test stops the session and waits for the tasks itself at the end.
TEST(StreamReload, SystemEngineReopensTheStream) {
  EmbyFixture emby;
  routeItem(emby);
  AppHarness h(testing::SignedInto(emby));
  App& a = h.app();
  // A GStreamer sink that discards the sound, so the test needs no audio device.
  a.systemEngineOptions.audioSink = "fakesink";
  a.playMode.Set("direct");
  emby::BaseItem it;
  it.ID = "m1";
  it.Name = "Clip";
  it.UserData.PlaybackPositionTicks = 50'000'000;  // 5 s, never sought here
  a.playItem(it);
  ASSERT_TRUE(h.StepUntil([&] { return a.player.Peek() && a.player.Peek()->Player; }, 1000)) << a.playerErr.Peek();
  auto first = a.player.Peek();
  EXPECT_EQ(first->Engine, "system");
  // Set before the reload, so the new player is opened with a speed other than normal.
  a.playerRate.Set("1.5x");
  a.switchPlayerTracks(1, -1);
  auto opening = a.player.Peek();
  ASSERT_NE(opening, first);
  EXPECT_TRUE(opening->Opening);
  EXPECT_FALSE(opening->Player);
  // The first player never made its resume seek. Taking its own position here would lose the 5 s.
  EXPECT_EQ(opening->StartPosition, 5s) << "a resume seek not yet done keeps the start position";
  // The seek bar already stands at the kept position, in seconds, while the new player is still
  // opening.
  EXPECT_DOUBLE_EQ(a.playerSeek.Peek(), 5.0);
  EXPECT_EQ(opening->AudioIndex, 1);
  EXPECT_EQ(opening->SubtitleIndex, -1);
  ASSERT_TRUE(h.StepUntil([&] { return !a.player.Peek()->Opening; }, 1000));
  auto rec = a.player.Peek();
  ASSERT_TRUE(rec->Player) << a.playerErr.Peek();
  EXPECT_EQ(rec->PlayMethod, "Transcode");
  EXPECT_NE(rec->StreamURL.find("master.m3u8"), std::string::npos);
  // The copied session must not claim a seek that only concerned the old player. The new one still
  // has to go to the start position.
  EXPECT_FALSE(rec->ResumedSeekDone);
  a.stopPlayerSession(true, true);
  ASSERT_TRUE(a.WaitShutdown(5s));
}

// The HLS rendition served as a server's transcode under |prefix| (the
// playlist at |playlist|, the segments beside it).
void routeRendition(vesk::testing::FixtureServer& srv, const std::string& playlist, const std::string& prefix) {
  const std::string dir = hlsRendition();
  srv.On("GET", playlist).ServeFile(dir + "/index.m3u8", "application/vnd.apple.mpegurl");
  // The playlist names its segments relative to itself, so the player asks for them under the
  // prefix, which must be the playlist's own directory.
  srv.On("GET", prefix + "seg*").Handle([dir](const vesk::testing::RecordedRequest& r) {
    const std::string name = r.path.substr(r.path.rfind('/') + 1);
    if (name.find("..") != std::string::npos) return vesk::testing::Reply::Text(404, "");
    vesk::testing::Reply reply = vesk::testing::Reply::Text(200, vesk::files::ReadFile(dir + "/" + name).value_or(""));
    reply.headers.Set("Content-Type", "video/mp2t");
    return reply;
  });
}

// Plex picks a transcode's audio and subtitle on the media part: a reload to
// a transcode selects them before the player opens, a part selection that
// stalls is given up after its limit without holding the playback back, and
// direct play selects nothing.
TEST(StreamReload, PlexPartStreamsBeforeTheTranscodeOpens) {
  struct Case {
    const char* name;
    std::function<void(App&)> reload;
    bool stall;
    const char* want_query;  // nullptr: no selection
    const char* want_method;
  };
  // A subtitle index of -1 is sent as stream 0, which turns it off on the part. Leaving the
  // parameter out would not change an earlier selection. Direct play expects no request, because
  // the player reads the file itself.
  const Case kCases[] = {
      {"audio and a burned-in subtitle", [](App& a) { a.switchPlayerTracks(201, 7); }, false,
       "allParts=1&audioStreamID=201&subtitleStreamID=7", "Transcode"},
      {"audio alone, the subtitle off", [](App& a) { a.switchPlayerTracks(201, -1); }, false,
       "allParts=1&audioStreamID=201&subtitleStreamID=0", "Transcode"},
      {"a stalled selection", [](App& a) { a.switchPlayerTracks(201, 7); }, true,
       "allParts=1&audioStreamID=201&subtitleStreamID=7", "Transcode"},
      {"direct play", [](App& a) { a.applyPlayerQuality("direct", 0); }, false, nullptr, "DirectPlay"},
  };
  for (const auto& c : kCases) {
    auto srv = vesk::testing::FixtureServer::Start();
    routeRendition(*srv, "/video/:/transcode/universal/start.m3u8", "/video/:/transcode/universal/");
    srv->On("GET", "/library/parts/55/f.mkv").ServeFile(reloadClip(), "video/x-matroska");
    auto& part = srv->On("PUT", "/library/parts/55").Status(200).Json(json::object());
    // Long past the hang guard below: the open can only end by giving up on it.
    if (c.stall) part.StallBeforeHeaders(std::chrono::minutes(5));
    srv->On("GET", "/:/timeline").Status(200).Json(json::object());
    srv->On("GET", "/video/:/transcode/universal/stop").Status(200).Json(json::object());
    auto plex = plex::Backend::NewBackendWithStore(srv->Url(), "dev", nullptr);
    plex->SetSession(srv->Url(), "plex-bob", "bob", "tok", "mid", "Den");

    AppHarness h;
    App& a = h.app();
    a.mpvAvailable = true;
    a.forceMPVForTesting = true;
    // The session is built by hand and not through playItem, so just the reload talks to the
    // server. Opening is not set, so the call takes the full reload path and not the restart of a
    // first opening.
    auto rec = std::make_shared<playerSession>();
    // Takes a current number, so the session counts as the latest playback before the reload
    // raises it again.
    rec->SessionKey = ++a.playSeq;
    rec->Engine = "libmpv";
    rec->Client = plex;
    rec->Standalone = true;
    rec->Item.ID = "9";
    rec->Item.Name = "Nine";
    emby::MediaSource src;
    // The last piece, 55, is the number of the media part, the one the selection request is sent
    // to.
    src.ID = "0:0:55";
    src.Container = "mkv";
    src.DirectStreamUrl = "/library/parts/55/f.mkv";
    struct streamRow {
      const char* type;
      int64_t index;
      const char* codec;
    };
    for (const streamRow& r : {streamRow{"Video", 0, "h264"}, streamRow{"Audio", 201, "aac"},
                               streamRow{"Subtitle", 7, "pgs"}}) {
      emby::MediaStream st;
      st.Type = r.type;
      st.Index = r.index;
      st.Codec = r.codec;
      src.MediaStreams.push_back(st);
    }
    rec->Source = std::make_shared<const emby::MediaSource>(src);
    rec->PlaySessionID = "ps9";
    rec->PlayMethod = "DirectPlay";
    a.player.Set(rec);

    c.reload(a);
    // The limit lies far below the 5 minute stall, so the stalled case passes only if the reload
    // stops waiting by itself.
    ASSERT_TRUE(h.StepUntil([&] { return a.player.Peek() && !a.player.Peek()->Opening; }, 30000))
        << c.name << (c.stall ? ": the stalled selection held the open" : "");
    auto done = a.player.Peek();
    ASSERT_TRUE(done->MPV) << c.name << ": " << a.playerErr.Peek();
    EXPECT_EQ(done->PlayMethod, c.want_method) << c.name;
    const auto puts = srv->RequestsTo("/library/parts/55");
    if (c.want_query == nullptr) {
      EXPECT_TRUE(puts.empty()) << c.name;
    } else {
      // Exactly one request: the selection must not be repeated, either after the stall or once
      // the player is open.
      ASSERT_EQ(puts.size(), 1u) << c.name;
      EXPECT_EQ(puts[0].method, "PUT") << c.name;
      EXPECT_EQ(puts[0].raw_query, c.want_query) << c.name;
      EXPECT_EQ(puts[0].headers.Get("X-Plex-Token"), "tok") << c.name;
    }
    // The stream the player was given plays, whichever kind it is.
    EXPECT_TRUE(h.StepUntil(
        [&] {
          const mpv::Snapshot snap = a.mpvSnap.Peek();
          return snap.Ready && snap.Position > 0;
        },
        8000))
        << c.name << ": " << a.mpvSnap.Peek().Err << " " << done->StreamURL;
    a.stopPlayerSession(true, true);
    ASSERT_TRUE(a.WaitShutdown(5s)) << c.name;
  }
}

// The last owner may let go of the App while a reload is between its players
// (here: a Plex part selection that has not answered yet): the App then ends on
// that owner's thread, after the reload's task, never on the task's worker,
// which its destructor waits for.
TEST(StreamReload, AReloadInFlightHoldsNoReferenceToTheApp) {
  auto srv = vesk::testing::FixtureServer::Start();
  // Long enough for the owner to let go while the worker still waits for this answer, and short
  // enough that the destructor's wait stays brief.
  srv->On("PUT", "/library/parts/55").Json(json::object()).StallBeforeHeaders(std::chrono::milliseconds(300));
  auto plex = plex::Backend::NewBackendWithStore(srv->Url(), "dev", nullptr);
  plex->SetSession(srv->Url(), "plex-bob", "bob", "tok", "mid", "Den");
  vesk::testing::TempDir dir("orvan-reload-drop");
  // Made directly and not through the harness, which would keep a reference of its own and spoil
  // the check at the end.
  std::shared_ptr<App> a = App::New(nullptr, dir.path() + "/images");
  a->mpvAvailable = true;
  a->forceMPVForTesting = true;
  auto rec = std::make_shared<playerSession>();
  rec->SessionKey = ++a->playSeq;
  rec->Engine = "libmpv";
  rec->Client = plex;
  rec->Standalone = true;
  rec->Item.ID = "9";
  emby::MediaSource src;
  src.ID = "0:0:55";
  src.Container = "mkv";
  for (const auto& [type, index] : {std::pair{"Video", 0}, std::pair{"Audio", 201}, std::pair{"Subtitle", 7}}) {
    emby::MediaStream st;
    st.Type = type;
    st.Index = index;
    src.MediaStreams.push_back(st);
  }
  rec->Source = std::make_shared<const emby::MediaSource>(src);
  rec->PlaySessionID = "ps9";
  rec->PlayMethod = "DirectPlay";
  a->player.Set(rec);
  a->switchPlayerTracks(201, 7);
  // From here the worker is known to be inside its task, between the old player and the new one.
  ASSERT_TRUE(srv->WaitForRequests(1, 5s)) << "the reload never selected the part's streams";
  const std::weak_ptr<App> weak = a;
  a.reset();
  // The destructor waits for the task, so reset returns only after it. A strong reference held by
  // the task would leave the App alive at this point, and weak would still find it.
  EXPECT_TRUE(weak.expired()) << "the App outlived its last owner's drop, so a worker would end it";
  (void)plex->Close();
}

// The subtitle switch of a transcode, step by step on one playback: tracks the
// player has, files being fetched, cached files, and the reloads that burn an
// image subtitle in and take it out again.
TEST(StreamReload, SubtitleSwitchDuringATranscode) {
  EmbyFixture emby;
  routeItem(emby);
  json source = clipSource();
  json srt3 = stream("Subtitle", 3, "srt");
  srt3["Title"] = "Three";
  json srt4 = stream("Subtitle", 4, "srt");
  srt4["Title"] = "Four";
  json srt5 = stream("Subtitle", 5, "srt");
  srt5["Title"] = "Five";
  // The three text subtitles are offered as files, unlike the image subtitle at index 2. They land
  // at positions 0, 1 and 2 of ExternalSubtitles, for the stream indexes 3, 4 and 5.
  source["MediaStreams"].push_back(srt3);
  source["MediaStreams"].push_back(srt4);
  source["MediaStreams"].push_back(srt5);
  emby.server().On("POST", "/Items/m1/PlaybackInfo").Json({{"MediaSources", json::array({source})},
                                                            {"PlaySessionId", "ps1"}});
  const std::string cue = "1\n00:00:00,000 --> 00:00:08,000\ncue\n";
  emby.server().On("GET", "/Videos/m1/src1/Subtitles/3/*").Body(cue);
  // The delay keeps the fetch of subtitle 4 running while it is asked for a second time.
  emby.server().On("GET", "/Videos/m1/src1/Subtitles/4/*").Body(cue).StallBeforeHeaders(400ms);
  emby.server().On("GET", "/Videos/m1/src1/Subtitles/5/*").Body(cue);
  Playback p(emby);
  App& a = p.a;
  a.playMode.Set("hls");
  p.play();
  std::vector<std::string> said;
  auto message = [&said](const std::string& m) { said.push_back(m); };
  // Gives the player's track id for a file, or 0 when the player does not have it. Track ids start
  // at 1, so 0 cannot be mistaken for a track.
  auto externalTrack = [&a](const std::string& path) {
    for (const auto& t : a.mpvSnap.Peek().Tracks) {
      if (t.Type == "sub" && t.External && t.ExternalFilename == path) return t.ID;
    }
    return 0;
  };

  // The first file on offer was fetched after the start and added.
  auto s = p.settled();
  ASSERT_TRUE(s->MPV) << a.playerErr.Peek();
  ASSERT_EQ(s->ExternalSubtitles.size(), 3u);
  // Both conditions are needed: the path alone does not show that the player has taken the file
  // in, and the switch below looks for the player's track.
  ASSERT_TRUE(p.h.StepUntil([&] { return !s->loadedSubPath(3).empty() && externalTrack(s->loadedSubPath(3)) > 0; },
                            5000));
  const std::string three = s->loadedSubPath(3);

  // A file the player has: a track switch, no reload.
  a.selectHLSMPVSubtitle(3, message);
  // The same session object means that no reload took place. The index is written into it
  // directly.
  EXPECT_EQ(a.player.Peek(), s);
  EXPECT_EQ(s->SubtitleIndex, 3);
  EXPECT_EQ(a.playerSubTarget.Peek(), 3);
  EXPECT_EQ(said.back(), "Subtitles: " + s->ExternalSubtitles[0].Title);
  EXPECT_TRUE(p.h.StepUntil([&] { return a.mpvSnap.Peek().SubID == externalTrack(three); }, 15000));

  // Off with nothing burned in: the player's track goes off.
  a.selectHLSMPVSubtitle(-1, message);
  EXPECT_EQ(a.player.Peek(), s);
  EXPECT_EQ(s->SubtitleIndex, -1);
  EXPECT_EQ(a.playerSubTarget.Peek(), -1);
  EXPECT_EQ(said.back(), "Subtitles: Off");
  EXPECT_TRUE(p.h.StepUntil([&] { return a.mpvSnap.Peek().SubID == 0; }, 15000));

  // Not cached: fetched once, however often it is asked for meanwhile.
  a.selectHLSMPVSubtitle(4, message);
  EXPECT_EQ(said.back(), "Loading subtitle…");
  EXPECT_EQ(a.playerSubLoading.Peek(), 4);
  // In English the first and the repeated request give the same text. The Chinese texts differ, so
  // the language is switched for a moment to show that the second call took the branch for a fetch
  // already running.
  a.SetLanguageMode("zh");
  a.selectHLSMPVSubtitle(4, message);
  EXPECT_EQ(said.back(), "正在加载字幕，请稍候…");
  a.SetLanguageMode("en");
  ASSERT_TRUE(p.h.StepUntil([&] { return !s->loadedSubPath(4).empty(); }, 15000));
  EXPECT_EQ(said.back(), "Subtitles: " + s->ExternalSubtitles[1].Title);
  // Two requests for the same subtitle led to a single download.
  EXPECT_EQ(emby.server().RequestsTo("/Videos/m1/src1/Subtitles/4/0/Stream.srt").size(), 1u);
  EXPECT_EQ(a.playerSubLoading.Peek(), -1);

  // Cached since the start (by another playback): added without a request.
  const std::string url5 = s->ExternalSubtitles[2].URL;
  const std::string cached = subtitleCachePath(a.subtitleCacheDir(), url5);
  {
    // Put in the cache by hand under the name the App would use for this URL. The selection then
    // finds it and never asks the server.
    std::ofstream out(cached, std::ios::binary);
    out << cue;
  }
  a.selectHLSMPVSubtitle(5, message);
  EXPECT_EQ(s->loadedSubPath(5), cached);
  EXPECT_EQ(said.back(), "Subtitles: " + s->ExternalSubtitles[2].Title);
  EXPECT_TRUE(p.h.StepUntil([&] { return externalTrack(cached) > 0; }, 15000));
  EXPECT_TRUE(emby.server().RequestsTo("/Videos/m1/src1/Subtitles/5/0/Stream.srt").empty());

  // An image subtitle is not on offer as a file: burned into a new stream.
  struct Step {
    const char* name;
    int64_t index;
    const char* want_status;
    std::optional<int64_t> want_burned, want_sub;
  };
  // The order sets up each step: the second needs the burned subtitle of the first, and the third
  // burns it in again so that the last has something to take out. Together they cover the three
  // branches that reload.
  const Step kSteps[] = {
      {"burn the image subtitle in", 2, "Loading subtitle…", 2, 2},
      {"a file while one is burned in", 3, "Switching subtitles…", std::nullopt, 3},
      {"burn it in again", 2, "Loading subtitle…", 2, 2},
      {"off while one is burned in", -1, "Disabling subtitles…", std::nullopt, -1},
  };
  for (const auto& st : kSteps) {
    auto before = a.player.Peek();
    a.selectHLSMPVSubtitle(st.index, message);
    auto opening = a.player.Peek();
    ASSERT_NE(opening, before) << st.name;
    // Read while the new stream opens, since settling clears it. The text tells which of the
    // branches started the reload.
    EXPECT_EQ(opening->StatusText, st.want_status) << st.name;
    auto rec = p.settled();
    ASSERT_TRUE(rec->MPV) << st.name << ": " << a.playerErr.Peek();
    EXPECT_EQ(rec->BurnedSubIndex, st.want_burned) << st.name;
    EXPECT_EQ(rec->SubtitleIndex, st.want_sub) << st.name;
    // The address is checked in both directions: it asks for encoding when a subtitle is burned
    // in, and must no longer do so after a file or off was chosen.
    EXPECT_EQ(rec->StreamURL.find("SubtitleMethod=Encode") != std::string::npos, st.want_burned.has_value())
        << st.name;
  }
}

TEST(StreamReload, SubtitleSwitchWithoutAPlayerDoesNothing) {
  EmbyFixture emby;
  AppHarness h(testing::SignedInto(emby));
  App& a = h.app();
  int said = 0;
  // The first call finds no session at all. The second, below, finds one whose player is not there
  // yet.
  a.selectHLSMPVSubtitle(3, [&](const std::string&) { ++said; });
  auto s = std::make_shared<playerSession>();
  s->Engine = "libmpv";
  a.player.Set(s);
  const uint64_t seq = a.playSeq.load();
  a.selectHLSMPVSubtitle(-1, [&](const std::string&) { ++said; });
  EXPECT_EQ(said, 0);
  EXPECT_EQ(a.player.Peek(), s);
  EXPECT_EQ(a.playSeq.load(), seq);
  // The call returns before it writes anything, so even a request for subtitles off leaves no
  // trace in the session.
  EXPECT_FALSE(s->SubtitleIndex);
  // The hand-made session is taken away before the harness ends, so the teardown does not meet a
  // playback that was never started.
  a.player.Set(nullptr);
}

}  // namespace
}  // namespace orvan::app
