/*
 * Drives the App's remote commands at several depths: direct calls to applyRemoteCommandOnUI,
 * RemoteCommand from a second thread, HTTP requests to the running server, and a page in Chromium.
 * The test thread acts as the UI thread, so a request made elsewhere is answered only while this
 * thread keeps stepping the harness; such calls therefore run in std::async beside a Step loop.
 * Some tests play a generated clip from a fake media server through libmpv, others put a hand-made
 * playerSession into the player signal. Results are read back from signals, player snapshots, the
 * built state and the counter remoteCmdSeq.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/internal/app/remote_adapter.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "app/internal/emby/client.h"
#include "app/internal/mpv/player.h"
#include "app/internal/mpv/test_media_test.h"
#include "framework/base/testing/raw_http.h"
#include "framework/base/testing/chromium_driver.h"
#include "framework/base/testing/temp_dir.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::AppHarness;
using testing::EmbyFixture;

// Mode "w" replaces earlier contents, so a second call of remoteClip rewrites its inputs instead
// of appending to them.
void writeFile(const std::string& path, const std::string& text) {
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
}

// 60 s with two audio tracks (eng, jpn titled), an SRT and an ASS subtitle
// (eng, chi) and two chapters; made once per test binary. Not "-shortest":
// each subtitle input is one packet, and ffmpeg would end the picture and
// sound with it after half a second, so the player paused at the end by itself.
std::string remoteClip() {
  const std::string dir = mpv::testing::MediaDir();
  writeFile(dir + "/r.srt", "1\n00:00:00,000 --> 00:01:00,000\ncue\n");
  writeFile(dir + "/r.ass",
            "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize\nStyle: "
            "Default,Sans,20\n\n[Events]\nFormat: Layer, Start, End, Style, Text\nDialogue: "
            "0,0:00:00.00,0:01:00.00,Default,cue\n");
  // With a time base of 1/1000 the chapter bounds are milliseconds: 8000 is 8 s and 60000 is the
  // end of the clip.
  writeFile(dir + "/r.meta",
            ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=8000\ntitle=Opening\n[CHAPTER]\nTIMEBASE=1/"
            "1000\nSTART=8000\nEND=60000\ntitle=Story\n");
  // Inputs are numbered in the order given: 0 picture, 1 and 2 sound, 3 SRT, 4 ASS, 5 chapters.
  // The -map options keep that order, which the stream indexes in routeClip and the track ids in
  // the tests rely on, so a new input has to go in without shifting the others.
  return mpv::testing::MakeClip(
      "remote60.mkv",
      fmt::format("-f lavfi -i testsrc2=size=160x90:rate=10:duration=60 -f lavfi -i sine=frequency=440:duration=60 "
                  "-f lavfi -i sine=frequency=660:duration=60 -i '{0}/r.srt' -i '{0}/r.ass' -i '{0}/r.meta' "
                  "-map 0 -map 1 -map 2 -map 3 -map 4 -map_chapters 5 -c:v libx264 -preset ultrafast -c:a aac "
                  "-c:s:0 srt -c:s:1 ass -metadata:s:a:0 language=eng -metadata:s:a:1 language=jpn "
                  "-metadata:s:a:1 title=Commentary -metadata:s:s:0 language=eng -metadata:s:s:1 language=chi",
                  dir));
}

json stream(const char* type, int index, const char* lang) {
  return {{"Type", type}, {"Index", index}, {"Language", lang}, {"Codec", type[0] == 'V' ? "h264" : "aac"}};
}

// The stream indexes run through the whole file, as the server counts them, while mpv counts from
// 1 within each track type: the Chinese subtitle is index 4 here and subtitle id 2 in the player.
void routeClip(EmbyFixture& emby) {
  json source = {{"Id", "src1"},
                 {"Container", "mkv"},
                 {"Bitrate", 500000},
                 {"MediaStreams", json::array({stream("Video", 0, ""), stream("Audio", 1, "eng"),
                                               stream("Audio", 2, "jpn"), stream("Subtitle", 3, "eng"),
                                               stream("Subtitle", 4, "chi")})}};
  emby.server().On("POST", "/Items/m1/PlaybackInfo").Json({{"MediaSources", json::array({source})},
                                                            {"PlaySessionId", "ps1"}});
  // The clip is made here, while the routes are set up, so encoding it does not eat into the wait
  // in playClip.
  emby.server().On("GET", "/Videos/m1/stream.mkv").ServeFile(remoteClip(), "video/x-matroska");
  for (const char* path : {"/Sessions/Playing", "/Sessions/Playing/Progress", "/Sessions/Playing/Stopped"})
    emby.server().On("POST", path).Status(204).Body("");
  emby.server().On("*", "/Videos/ActiveEncodings").Status(204).Body("");
}

// Doubled braces are fmt's escape for a literal brace. The id "p1" appears twice on purpose:
// active_server_id has to name the profile in the list. Callers declare the fixture before the
// harness, so that the server is still there while the App is torn down.
AppHarness::Options signedInto(const EmbyFixture& emby) {
  AppHarness::Options o;
  o.config_json = fmt::format(R"({{"active_server_id": "p1", "servers": [{}]}})", emby.profileJSON("p1"));
  return o;
}

// Plays m1 with libmpv until its tracks are listed.
bool playClip(AppHarness& h) {
  App& a = h.app();
  a.mpvAvailable = true;
  a.forceMPVForTesting = true;
  emby::BaseItem it;
  it.ID = "m1";
  it.Name = "Clip";
  it.Type = "Movie";
  a.playItem(it);
  return h.StepUntil(
      [&] {
        // A session appears before its player does, so both the end of Opening and a non-null MPV
        // are needed before the snapshot says anything about this clip.
        auto s = a.player.Peek();
        if (!s || s->Opening || !s->MPV) return false;
        const mpv::Snapshot snap = a.mpvSnap.Peek();
        // Five tracks are one picture, two sound and two subtitle tracks. The duration is awaited
        // too, because the last seek in the table below is compared with it.
        return snap.Ready && snap.Tracks.size() >= 5 && snap.Duration > 0;
      },
      1500);
}

// Every action on the real player, seen through its next snapshots.
TEST(RemoteCommands, ActOnTheLibmpvPlayer) {
  EmbyFixture emby;
  routeClip(emby);
  AppHarness h(signedInto(emby));
  App& a = h.app();
  ASSERT_TRUE(playClip(h)) << a.playerErr.Peek();
  // The play method decides which subtitle list buildRemoteStateOnUI gives: under DirectPlay it
  // lists mpv's own tracks with "0" for off, otherwise the server's streams with "-1". The ids
  // used below are valid for the first kind only.
  ASSERT_EQ(a.player.Peek()->PlayMethod, "DirectPlay");

  using check = std::function<bool(const mpv::Snapshot&, App&)>;
  // An action reads either value or id, and the other stays at 0 or "". The predicate done is
  // polled, since the player takes up a command some time after the call returns.
  struct Case {
    const char* action;
    double value;
    const char* id;
    check done;
  };
  // The rows run in order on one player and build on each other: toggle_mute needs the sound on,
  // and volume 40 shows that raising the volume from 0 also unmutes. Out-of-range values are
  // clamped: speed 3 becomes 2, speed 0.1 becomes 0.5, volume 150 becomes 100. The relative seek
  // starts near 12 s, so 12 - 30 = -18 ends at the start, within the first second (positions are
  // nanoseconds).
  const Case kCases[] = {
      {"pause", 0, "", [](const mpv::Snapshot& s, App&) { return s.Paused; }},
      {"play", 0, "", [](const mpv::Snapshot& s, App&) { return !s.Paused; }},
      {"set_speed", 3, "",
       [](const mpv::Snapshot& s, App& a) { return std::abs(s.Speed - 2) < 1e-6 && a.playerRate.Peek() == "2.0x"; }},
      {"set_speed", 0.1, "",
       [](const mpv::Snapshot& s, App& a) { return std::abs(s.Speed - 0.5) < 1e-6 && a.playerRate.Peek() == "0.5x"; }},
      {"set_speed", 1.3, "",
       [](const mpv::Snapshot& s, App& a) { return std::abs(s.Speed - 1.3) < 1e-6 && a.playerRate.Peek() == "1.3x"; }},
      {"set_volume", 150, "",
       [](const mpv::Snapshot& s, App& a) { return s.Volume == 100 && a.buildRemoteStateOnUI().Volume == 100; }},
      {"toggle_mute", 0, "", [](const mpv::Snapshot& s, App&) { return s.Muted; }},
      {"set_volume", 0, "", [](const mpv::Snapshot& s, App&) { return s.Muted && s.Volume == 0; }},
      {"set_volume", 40, "",
       [](const mpv::Snapshot& s, App& a) { return !s.Muted && s.Volume == 40 && !a.playerMuted.Peek(); }},
      {"select_audio", 0, "2", [](const mpv::Snapshot& s, App&) { return s.AudioID == 2; }},
      {"select_sub", 0, "2", [](const mpv::Snapshot& s, App&) { return s.SubID == 2; }},
      {"select_sub", 0, "0", [](const mpv::Snapshot& s, App&) { return s.SubID == 0; }},
      {"seek_abs", 12, "", [](const mpv::Snapshot& s, App&) { return std::abs(s.Position / 1e9 - 12) < 1; }},
      {"seek_rel", -30, "", [](const mpv::Snapshot& s, App&) { return s.Position < 1'000'000'000; }},
      {"seek_abs", 10000, "",
       [](const mpv::Snapshot& s, App& a) { return a.playerSeek.Peek() == s.Duration / 1e9 || s.Ended; }},
  };
  for (const auto& c : kCases) {
    const uint64_t before = a.remoteCmdSeq;
    auto st = a.applyRemoteCommandOnUI(c.action, c.id, 0, c.value);
    ASSERT_TRUE(st) << c.action << ": " << st.error().Message();
    // The counter moves by exactly one for an applied action, even where its value was clamped.
    EXPECT_EQ(a.remoteCmdSeq, before + 1) << c.action;
    EXPECT_TRUE(h.StepUntil([&] { return c.done(a.mpvSnap.Peek(), a); }, 1000)) << c.action << " " << c.value;
    // Without this the next row could start from the target of the last one instead of what the
    // player reports.
    a.clearPlaybackPendingState();
  }

  // The state lists the player's tracks with "0" for off, selected as chosen.
  a.applyRemoteCommandOnUI("select_sub", "1", 0, 0);
  // The state is built only after the snapshot shows track 1; built at once, it could still mark
  // the earlier choice as selected.
  ASSERT_TRUE(h.StepUntil([&] { return a.mpvSnap.Peek().SubID == 1; }, 1000));
  const remote::State st = a.buildRemoteStateOnUI();
  ASSERT_EQ(st.AudioTracks.size(), 2u);
  EXPECT_EQ(st.AudioTracks[1].ID, "2");
  // Audio track 2 is still the choice made by the table above.
  EXPECT_TRUE(st.AudioTracks[1].Selected);
  // Three entries for two subtitle tracks: the "off" entry comes first.
  ASSERT_EQ(st.SubTracks.size(), 3u);
  EXPECT_EQ(st.SubTracks[0].ID, "0");
  EXPECT_FALSE(st.SubTracks[0].Selected);
  EXPECT_TRUE(st.SubTracks[1].Selected);
  ASSERT_EQ(st.Chapters.size(), 0u) << "chapters come from the server's item, not the file";

  // Skip Intro: offered inside the intro window, and the command jumps to its end.
  auto chapter = [](int64_t sec, const char* name, const char* marker) {
    // The server's ticks are 100 ns long, ten million to the second, so 12 s is 120,000,000 ticks.
    emby::Chapter c;
    c.StartPositionTicks = sec * 10'000'000LL;
    c.Name = name;
    c.MarkerType = marker;
    return c;
  };
  // The markers put the intro between 1 s and 12 s. buildRemoteStateOnUI stops offering the skip
  // 1.5 s before the end, at 10.5 s, so the seek to 3 s falls inside the window and the jump to 12
  // s falls outside it.
  a.playerChapters.Set({chapter(0, "Cold open", ""), chapter(1, "Intro", "IntroStart"), chapter(12, "", "IntroEnd")});
  a.skipIntroEnabled.Set(true);
  a.applyRemoteCommandOnUI("seek_abs", "", 0, 3);
  EXPECT_TRUE(h.StepUntil([&] { return a.buildRemoteStateOnUI().CanSkipIntro; }, 1000));
  a.applyRemoteCommandOnUI("skip_intro", "", 0, 0);
  EXPECT_TRUE(h.StepUntil([&] { return std::abs(a.mpvSnap.Peek().Position / 1e9 - 12) < 1; }, 1000));
  EXPECT_FALSE(a.buildRemoteStateOnUI().CanSkipIntro);
  a.clearPlaybackPendingState();

  // Failures leave the counter alone.
  struct Bad {
    const char* action;
    const char* id;
    const char* want;
  };
  // The first long number does not fit 64 bits. 4294967297 is 2^32 + 1: it does fit, but cut to 32
  // bits it would become 1, a track that exists, so it has to be refused rather than narrowed. The
  // last row shows that a control character in an action name comes back escaped in the message.
  const Bad kBad[] = {{"select_sub", "abc", "invalid subtitle track id"},
                      {"select_sub", "99999999999999999999", "invalid subtitle track id"},
                      {"select_audio", "4294967297", "invalid audio track id"},
                      {"jump", "", "unknown action \"jump\""},
                      {"jump\n", "", "unknown action \"jump\\n\""}};
  for (const auto& b : kBad) {
    const uint64_t before = a.remoteCmdSeq;
    auto got = a.applyRemoteCommandOnUI(b.action, b.id, 0, 0);
    ASSERT_FALSE(got) << b.action;
    EXPECT_EQ(got.error().Message(), b.want);
    EXPECT_EQ(a.remoteCmdSeq, before);
  }

  a.stopPlayerSession(true, true);
  ASSERT_TRUE(a.WaitShutdown(5s));
  // Read again after the shutdown, so that the comparison below covers the one idle command alone.
  const uint64_t idle = a.remoteCmdSeq;
  EXPECT_TRUE(a.applyRemoteCommandOnUI("pause", "", 0, 0)) << "nothing plays: no effect, no error";
  EXPECT_EQ(a.remoteCmdSeq, idle);
}

TEST(RemoteCommands, PendingValuesMakeQuickRepeatsAdd) {
  AppHarness h;
  App& a = h.app();
  // The clock stands still unless the test moves now, so pending values, which effectiveSpeed for
  // one drops after two seconds, cannot expire on a slow machine.
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  a.steadyClock = [&] { return now; };
  // This session has neither MPV nor Player, so its length comes from the item's run time: 3600 s.
  auto s = std::make_shared<playerSession>();
  s->SessionKey = 3;
  s->Item.RunTimeTicks = 3600 * 10'000'000LL;
  a.player.Set(s);
  // Without a player the base is 0; a pending target is the next base.
  ASSERT_TRUE(a.applyRemoteCommandOnUI("seek_abs", "", 0, 100));
  ASSERT_TRUE(a.applyRemoteCommandOnUI("seek_rel", "", 0, 10));
  ASSERT_TRUE(a.applyRemoteCommandOnUI("seek_rel", "", 0, 10));
  // 100 + 10 + 10. Measured from the base of 0 each time, the two relative seeks would have left
  // 10.
  EXPECT_EQ(a.playerSeek.Peek(), 120);
  ASSERT_TRUE(a.applyRemoteCommandOnUI("seek_abs", "", 0, 10000));
  EXPECT_EQ(a.playerSeek.Peek(), 3600) << "clamped to the run time";
  // The value is finite but far beyond what a nanosecond integer can hold; the target still comes
  // out as 0.
  ASSERT_TRUE(a.applyRemoteCommandOnUI("seek_abs", "", 0, -1e308));
  EXPECT_EQ(a.playerSeek.Peek(), 0);
  a.clearPlaybackPendingState();
  ASSERT_TRUE(a.applyRemoteCommandOnUI("toggle_play", "", 0, 0));
  // The argument is the state the player reports. With false passed in, a true result can only
  // come from the pending value.
  EXPECT_TRUE(a.effectivePaused(false)) << "the first toggle pauses";
  ASSERT_TRUE(a.applyRemoteCommandOnUI("toggle_play", "", 0, 0));
  EXPECT_FALSE(a.effectivePaused(false)) << "the second reads the pending value and plays";
  EXPECT_EQ(formatPlaybackRateLabel(1.004), "1.0x");
  EXPECT_EQ(formatPlaybackRateLabel(0.8), "0.8x");
}

// A playback asked to start at 10:00 reports 0 until its first answer: a
// relative seek from the phone then goes from 10:00, or the resume position
// would be lost.
TEST(RemoteCommands, RelativeSeeksBeforeTheFirstPositionMeasureFromTheStart) {
  AppHarness h;
  App& a = h.app();
  // The player is opened directly, not through playItem. The session needs a real MPV for the App
  // to consult mpvSnap, but the snapshots themselves are written by hand below.
  mpv::OpenOptions o;
  o.URL = remoteClip();
  auto opened = mpv::Player::Open(o);
  ASSERT_TRUE(opened) << opened.error().Message();
  auto s = std::make_shared<playerSession>();
  s->SessionKey = 4;
  s->Engine = "libmpv";
  s->MPV = std::shared_ptr<mpv::Player>(std::move(*opened));
  s->StartPosition = 600s;
  a.player.Set(s);
  mpv::Snapshot opening;
  // Twenty minutes in nanoseconds. The clip lasts only 60 s, but the session's length is read from
  // the snapshot, so targets such as 730 s are not clamped.
  opening.Duration = 1200'000'000'000;
  mpv::Snapshot reported = opening;
  reported.Ready = true;
  reported.Position = 700'000'000'000;
  struct Case {
    const char* name;
    mpv::Snapshot snap;
    double offset;
    double seek;
  };
  // The first two rows count from the start position, 600 + 30 and 600 - 30. The last counts from
  // the reported one, 700 + 30, which shows that the start position stops mattering once the
  // snapshot is Ready.
  const Case kCases[] = {
      {"forward while opening", opening, 30, 630},
      {"back while opening", opening, -30, 570},
      {"forward once it reports", reported, 30, 730},
  };
  for (const auto& c : kCases) {
    // Otherwise the pending target of the row before would be the base: the second row would give
    // 630 - 30 = 600 instead of 570.
    a.clearPlaybackPendingState();
    a.mpvSnap.Set(c.snap);
    ASSERT_TRUE(a.applyRemoteCommandOnUI("seek_rel", "", 0, c.offset)) << c.name;
    EXPECT_DOUBLE_EQ(a.playerSeek.Peek(), c.seek) << c.name;
  }
  // The session leaves the App before its player is closed; the local pointer keeps the player
  // alive for Close.
  a.player.Set(nullptr);
  s->MPV->Close();
}

// Requests through the real server: status codes and texts, and a replaced code.
TEST(RemoteCommands, ThroughTheServer) {
  AppHarness h;
  App& a = h.app();
  // Port 0 lets the system pick a free port, which is read back on the next line, so parallel runs
  // do not collide.
  ASSERT_TRUE(a.remoteSrv->StartOnAddr("127.0.0.1:0"));
  const int port = a.remoteSrv->Port();
  // The token is copied now and kept on purpose: after the code is regenerated this same cookie
  // serves as the outdated one.
  const std::string cookie = fmt::format("orvan_remote={}", a.remoteSrv->currentAuth().token);
  auto post = [&](const std::string& body, const std::string& c) {
    // Exchange blocks until the reply arrives, and the reply needs this thread to step. Called
    // directly from here, the request would run into the UI timeout, as the 503 case below does
    // deliberately.
    auto f = std::async(std::launch::async, [&, body, c] {
      return vesk::testing::Exchange(port, "POST", "/api/cmd",
                                       {{"Cookie", c}, {"X-Orvan-Remote", "1"}, {"Content-Type", "application/json"}},
                                       body);
    });
    while (f.wait_for(2ms) != std::future_status::ready) h.Step();
    return f.get();
  };
  // A session without a player is enough for "pause" to count. With no session at all the command
  // succeeds but leaves the counter alone, and the cmdSeq of 1 expected below would not be
  // reached.
  auto s = std::make_shared<playerSession>();
  s->SessionKey = 1;
  a.player.Set(s);
  struct Case {
    const char* body;
    int status;
    const char* text;
  };
  // The accepted command comes first, so its reply carries 1. The App has no server configured,
  // hence "not signed in" for a well-formed item id, while a blank id is refused as missing.
  const Case kCases[] = {
      {R"({"action":"pause"})", 200, ""},
      {R"({"action":"select_sub","id":"abc"})", 400, "invalid subtitle track id"},
      {R"({"action":"jump"})", 400, "unknown action \"jump\""},
      {R"({"action":"play_item","id":"  "})", 400, "missing item id"},
      {R"({"action":"play_item","id":"x"})", 400, "not signed in"},
  };
  for (const auto& c : kCases) {
    auto r = post(c.body, cookie);
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->status, c.status) << c.body << " " << r->body;
    if (c.status != 200) {
      EXPECT_NE(r->body.find(c.text), std::string::npos) << r->body;
    } else {
      EXPECT_EQ(json::parse(r->body).value("cmdSeq", 0), 1) << r->body;
    }
  }
  // The UI thread does not take the call in time: 503, and the command never acts.
  a.remoteUITimeout = 200ms;
  const uint64_t before = a.remoteCmdSeq;
  // Sent from the test thread itself, so nothing steps while it waits and the call stays queued
  // until the 200 ms run out.
  auto late = vesk::testing::Exchange(port, "POST", "/api/cmd",
                                        {{"Cookie", cookie}, {"X-Orvan-Remote", "1"}}, R"({"action":"play"})");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 503);
  // The abandoned call is still in the queue. This step lets it run, and it has to notice that its
  // caller gave up and do nothing.
  h.Step();
  EXPECT_EQ(a.remoteCmdSeq, before);
  // Back to a longer limit, so that the requests below fail for the reason under test and not for
  // lack of time.
  a.remoteUITimeout = 1500ms;
  // A cookie from before a new code is refused and changes nothing.
  a.RegenerateRemoteCode();
  auto old = post(R"({"action":"play"})", cookie);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 401);
  EXPECT_EQ(a.remoteCmdSeq, before);
  // A command under a generation that was replaced meanwhile is refused on the UI thread.
  remote::Command stale{"play", 0, "", 1};
  auto f = std::async(std::launch::async, [&] { return a.RemoteCommand(vesk::Context::Background(), stale); });
  while (f.wait_for(2ms) != std::future_status::ready) h.Step();
  auto got = f.get();
  ASSERT_FALSE(got);
  // A cancellation, unlike the plain errors for bad ids or unknown actions, tells that the command
  // itself was not at fault.
  EXPECT_TRUE(got.error().IsCancelled()) << got.error().Message();
  EXPECT_EQ(a.remoteCmdSeq, before);
  (void)a.remoteSrv->Close();
}

// play_item of a series: the resumed episode with its season, else the next
// episode of the first season.
TEST(RemoteCommands, PlayItemPicksTheSeriesEpisode) {
  EmbyFixture emby;
  const std::string u = "/Users/" + emby.userID();
  emby.server().On("GET", u + "/Items/ser1").Json(EmbyFixture::Item("ser1", "Show", "Series"));
  emby.server().On("GET", u + "/Items/ser2").Json(EmbyFixture::Item("ser2", "Other", "Series"));
  emby.server().On("GET", u + "/Items/lib1").Json(EmbyFixture::Item("lib1", "Films", "CollectionFolder"));
  // For ser1 the resume answer supplies both episode and season, so no Seasons route is set up for
  // it; ser2 gets an empty resume list and has to go through its seasons.
  json resumed = EmbyFixture::Item("e5", "Five", "Episode");
  resumed["SeriesId"] = "ser1";
  resumed["SeasonId"] = "s2";
  emby.server().On("GET", u + "/Items/Resume").Handle([resumed](const vesk::testing::RecordedRequest& r) {
    json items = r.Query("ParentId") == "ser1" ? json::array({resumed}) : json::array();
    return vesk::testing::Reply::Json({{"Items", items}, {"TotalRecordCount", items.size()}});
  });
  emby.server().On("GET", "/Shows/ser2/Seasons")
      .Json({{"Items", json::array({EmbyFixture::Item("s1", "Season 1", "Season")})}, {"TotalRecordCount", 1}});
  auto ep = [](const char* id, const char* season, bool played) {
    json e = EmbyFixture::Item(id, id, "Episode");
    e["SeasonId"] = season;
    e["UserData"] = {{"Played", played}};
    return e;
  };
  emby.server().On("GET", "/Shows/ser1/Episodes")
      .Json({{"Items", json::array({ep("e4", "s2", true), ep("e5", "s2", false)})}, {"TotalRecordCount", 2}});
  // a1 is already played, so a2 is the next one to watch, while the queue still holds all three.
  emby.server().On("GET", "/Shows/ser2/Episodes")
      .Json({{"Items", json::array({ep("a1", "s1", true), ep("a2", "s1", false), ep("a3", "s1", false)})},
             {"TotalRecordCount", 3}});
  AppHarness h(signedInto(emby));
  App& a = h.app();
  a.streamOpenings = false;
  // Commands sent before the sign-in is complete would fail for that reason instead of the one in
  // the table.
  ASSERT_TRUE(h.StepUntil([&] { return a.client && a.client->Authenticated(); }));
  struct Case {
    const char* id;
    double value;
    const char* want_item;
    // Zero means the queue is not checked, not that it has to be empty.
    size_t want_queue;
    const char* want_err;
  };
  // Both ser2 rows pick the same episode, whatever the value. The id "nope" has no route on the
  // server, so its lookup fails.
  const Case kCases[] = {
      {"ser1", 0, "e5", 2, ""},
      {"ser2", 0, "a2", 3, ""},
      {"ser2", -1, "a2", 0, ""},
      {"lib1", 0, "", 0, "cannot play folder directly"},
      {"nope", 0, "", 0, "item not found"},
  };
  for (const auto& c : kCases) {
    // A session left from the row before could otherwise pass for this row's result.
    a.player.Set(nullptr);
    // RemoteCommand waits for the UI thread, so it runs beside the Step loop; called here it would
    // block the thread it waits for.
    auto f = std::async(std::launch::async, [&] {
      return a.RemoteCommand(vesk::Context::Background(), remote::Command{"play_item", c.value, c.id, 0});
    });
    while (f.wait_for(2ms) != std::future_status::ready) h.Step();
    auto got = f.get();
    if (*c.want_err) {
      ASSERT_FALSE(got) << c.id;
      EXPECT_NE(got.error().Message().find(c.want_err), std::string::npos) << got.error().Message();
      continue;
    }
    ASSERT_TRUE(got) << c.id << ": " << got.error().Message();
    h.Step();
    auto s = a.player.Peek();
    ASSERT_TRUE(s) << c.id;
    EXPECT_EQ(s->Item.ID, c.want_item) << c.id;
    if (c.want_queue) {
      EXPECT_EQ(a.playerQueue.Peek().size(), c.want_queue) << c.id;
    }
    a.stopPlayerSession(true, true);
  }
}

// An item looked up on one server is not played through the backend that took
// its place while the lookup ran: there its id means nothing, or another item.
TEST(RemoteCommands, PlayItemLookedUpBeforeAServerSwitchIsNotPlayed) {
  EmbyFixture emby;
  // Two gates fix the order: asked tells that the lookup has reached the server, switched lets the
  // server answer it. A promise takes its value once, so the route counts on a single lookup.
  std::promise<void> asked, switched;
  std::shared_future<void> switched_f = switched.get_future().share();
  emby.server().On("GET", "/Users/" + emby.userID() + "/Items/mv1").Handle([&](const vesk::testing::RecordedRequest&) {
    asked.set_value();
    // Holding the reply keeps the lookup in flight until the client has been replaced.
    switched_f.wait();
    return vesk::testing::Reply::Json(EmbyFixture::Item("mv1", "Film", "Movie"));
  });
  AppHarness h(signedInto(emby));
  App& a = h.app();
  a.streamOpenings = false;
  ASSERT_TRUE(h.StepUntil([&] { return a.client && a.client->Authenticated(); }));
  std::future<void> asked_f = asked.get_future();
  auto f = std::async(std::launch::async, [&] {
    return a.RemoteCommand(vesk::Context::Background(), remote::Command{"play_item", 0, "mv1", 0});
  });
  bool did_switch = false;
  while (f.wait_for(2ms) != std::future_status::ready) {
    h.Step();
    if (!did_switch && asked_f.wait_for(0s) == std::future_status::ready) {
      // The client is replaced on the thread that acts as the UI thread, and before switched is
      // set; released earlier, the reply could be handled while the old client was still in place.
      a.client = emby::Client::NewClient("http://127.0.0.1:9", "other");
      did_switch = true;
      switched.set_value();
    }
  }
  // If the command ended without asking the server, a handler reached later would otherwise wait
  // forever.
  if (!did_switch) switched.set_value();
  auto got = f.get();
  ASSERT_TRUE(did_switch);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Message().starts_with("item not found")) << got.error().Message();
  h.Step();
  EXPECT_EQ(a.player.Peek(), nullptr);
}

// The phone's page in Chromium, through the server and the App, to the libmpv
// player and back: pause on the phone, the player pauses, the page shows it.
TEST(RemoteEndToEnd, PauseOnThePhone) {
  const std::string browser = vesk::testing::ChromiumDriver::Find();
  if (browser.empty()) GTEST_SKIP() << "chromium is not installed";
  EmbyFixture emby;
  routeClip(emby);
  AppHarness h(signedInto(emby));
  App& a = h.app();
  ASSERT_TRUE(playClip(h)) << a.playerErr.Peek();
  a.remoteListenAddr = "127.0.0.1:0";
  a.SetRemoteEnabled(true);
  ASSERT_TRUE(a.remoteEnabled.Peek()) << a.remoteErr.Peek();
  // Declared before the driver and so destroyed after it: the profile directory outlasts the
  // browser that uses it.
  vesk::testing::TempDir profile("orvan-e2e");
  vesk::testing::ChromiumDriver d;
  d.Start(browser, profile.path());
  const std::string session = d.OpenPage();
  d.Call("Page.enable", json::object(), session);
  // The page is opened with the token in its query, since a fresh profile has no cookie yet.
  d.Call("Page.navigate",
         {{"url", fmt::format("http://127.0.0.1:{}/?t={}", a.remoteSrv->Port(), a.remoteSrv->currentAuth().token)}},
         session);
  // The test thread is the App's UI thread: it keeps stepping while the page waits.
  auto until = [&](const std::string& js) {
    // Up to 2000 rounds with a pause of 5 ms, so at least 10 s before it gives up.
    for (int i = 0; i < 2000; ++i) {
      h.Step();
      // The try block turns an exception, such as reading a property of an element that is not
      // there yet, into false, so a half-loaded page counts as "not yet".
      std::string check = "(() => { try { return !!(";
      check.append(js).append("); } catch (e) { return false; } })()");
      if (d.Evaluate(session, check) == true) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  };
  ASSERT_TRUE(until("document.getElementById('title').textContent === 'Clip'"));
  // Starts from a known playing state, seen by the page as well, so that the click can only mean
  // pause.
  a.applyRemoteCommandOnUI("play", "", 0, 0);
  ASSERT_TRUE(until("window.__orvanRemote.state.paused === false")) << "shown playing";
  d.Evaluate(session, "document.getElementById('pp').click()");
  ASSERT_TRUE(h.StepUntil([&] { return a.mpvSnap.Peek().Paused; }, 10000)) << "the player paused";
  ASSERT_TRUE(until("window.__orvanRemote.pauseLock === null && window.__orvanRemote.state.paused === true"))
      << "the page shows the confirmed state";
  // The browser goes first, so the page is no longer sending requests when the server and the
  // session are shut down.
  d.Stop();
  a.SetRemoteEnabled(false);
  a.stopPlayerSession(true, true);
  ASSERT_TRUE(a.WaitShutdown(5s));
}

}  // namespace
}  // namespace orvan::app
