// Stream negotiation: the bitrate cap and the media source chosen against the
// fixture server as Emby.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "app/internal/filesource/backend.h"
#include "app/internal/filesource/test_shares.h"
#include "app/internal/localfs/localfs.h"
#include "app/internal/mpv/player.h"
#include "app/internal/mpv/test_media_test.h"
#include "app/internal/plex/backend.h"
#include "framework/base/paths.h"
#include "framework/base/testing/fixture_server.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/base/url.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;
using testing::EmbyFixture;
using json = nlohmann::json;

// Checks the cap as a pure function of mode, maximum, source and network profile, without an App
// instance. A result of 0 means the stream is left uncapped; any other value is the bitrate in
// bits per second to ask the server for.
TEST(StreamNegotiation, BitrateCap) {
  emby::NetworkProfile lan;
  lan.IsLAN = true;
  emby::NetworkProfile slow;
  // The measured 10 Mbps yields a budget of 6 Mbps in the cases below. In auto mode the 30 Mbps
  // source exceeds it and is capped at 6,000,000, while the 2 Mbps source fits and stays uncapped.
  // With no source to compare, the budget itself is the cap.
  slow.MeasuredBps = 10'000'000;
  slow.MeasuredAt = std::chrono::system_clock::now();
  emby::MediaSource big;
  big.Bitrate = 30'000'000;
  emby::MediaSource small;
  small.Bitrate = 2'000'000;
  struct Case {
    const char* name;
    const char* mode;
    int64_t max;
    const emby::MediaSource* src;
    emby::NetworkProfile profile;
    int64_t want;
  };
  const Case kCases[] = {
      {"direct ignores the maximum", "direct", 8'000'000, &big, slow, 0},
      {"hls at 8 Mbps", "hls", 8'000'000, &big, slow, 8'000'000},
      {"auto on a LAN server", "auto", 0, &big, lan, 0},
      {"auto, source above the budget", "auto", 0, &big, slow, 6'000'000},
      {"auto, source within the budget", "auto", 0, &small, slow, 0},
      {"auto, no source, slow link", "auto", 0, nullptr, slow, 6'000'000},
      {"auto, never measured", "auto", 0, &big, emby::NetworkProfile{}, 0},
  };
  for (const auto& c : kCases) {
    // The case name is streamed into the failure text because one loop runs the whole table and
    // the line number alone would not tell which row failed.
    EXPECT_EQ(App::resolveStreamBitrate(c.mode, c.max, c.src, c.profile), c.want) << c.name;
  }
}

// A share whose address looks remote (or not) while its files are local: the
// measurement's probe is counted, and no real remote host is reached.
TEST(StreamNegotiation, RemoteMeasurementIsReusedForFiveMinutes) {
  // One reading of the clock serves the whole table, so ages are relative to the start of the
  // test. The 4 and 6 minute rows each sit a minute away from the five minute limit, which leaves
  // room for a slow run.
  const auto now = std::chrono::system_clock::now();
  // The measured time and rate are both the input and the expected output: a kept measurement and
  // a probe that yields nothing must each hand back the profile they were given.
  struct Case {
    const char* name;
    const char* address;
    std::chrono::system_clock::time_point measured_at;
    int64_t measured_bps;
    bool want_probe, want_lan;
  };
  const Case kCases[] = {
      {"remote, measured 4 minutes ago", "https://media.example.com/dav", now - 4min, 20'000'000, false, false},
      {"remote, measured 6 minutes ago", "https://media.example.com/dav", now - 6min, 20'000'000, true, false},
      {"remote, never measured", "https://media.example.com/dav", {}, 0, true, false},
      {"remote, a recent measurement of nothing", "https://media.example.com/dav", now - 1min, 0, true, false},
      {"remote, measured in the future (clock moved back)", "https://media.example.com/dav", now + 10min,
       20'000'000, true, false},
      {"LAN, never measured", "http://192.168.1.5/dav", {}, 0, false, true},
  };
  vesk::testing::TempDir dir("orvan-measure");
  for (const auto& c : kCases) {
    auto local = localfs::NewFS(dir.path(), "films");
    ASSERT_TRUE(local) << c.name;
    // The wrapper is held here as well as by the backend, since its call counter is read after the
    // profile has been requested. The address alone makes the share look remote or local; the
    // files come from the temporary directory.
    auto fs = std::make_shared<filesource::testing::NetworkLikeFS>(*local, "webdav", c.address);
    auto backend = filesource::NewBackend(fs, nullptr, "u", "", "");
    AppHarness h;
    App& a = h.app();
    emby::NetworkProfile given;
    given.IsLAN = !c.want_lan;  // stale: the backend's address decides
    given.MeasuredAt = c.measured_at;
    given.MeasuredBps = c.measured_bps;
    // Empties the App's stored profile first, so that a rate found there at the end of the case
    // could only have been stored by this call.
    a.netProfile.Set(emby::NetworkProfile{});
    const emby::NetworkProfile got = a.ensureNetworkProfile(vesk::Context::Background(), backend, given);
    // Only whether a probe ran is compared, not how many calls it made, so a probe may touch the
    // share more than once without failing the case.
    EXPECT_EQ(fs->calls.load() > 0, c.want_probe) << c.name;
    EXPECT_EQ(got.IsLAN, c.want_lan) << c.name;
    // A probe that measured nothing keeps the earlier measurement.
    EXPECT_EQ(got.MeasuredBps, c.measured_bps) << c.name;
    // The time is checked along with the rate: if a fruitless probe refreshed it, an old
    // measurement would pass for a recent one and the next opening would not probe again.
    EXPECT_EQ(got.MeasuredAt, c.measured_at) << c.name;
    // The condition never holds, so the loop runs to its limit. That gives an update posted by
    // mistake the chance to arrive before the stored profile is checked.
    h.StepUntil([] { return false; }, 10);
    EXPECT_EQ(a.netProfile.Peek().MeasuredBps, 0) << c.name << ": nothing measured, nothing stored";

    (void)backend->Close();
  }
}

// The settings page's speed test measures the server signed in to; without one
// there is nothing to measure, and the last measurement stays.
TEST(StreamNegotiation, TheSpeedTestMeasuresOnlyAServer) {
  EmbyFixture emby;
  // The body has a real size so that the transfer yields a rate above zero, which is what the
  // signed-in case looks for.
  emby.server().On("GET", "/Playback/BitrateTest").Body(std::string(500'000, 'x'));
  struct Case {
    const char* name;
    bool signed_in;
    bool want_measured;
  };
  const Case kCases[] = {{"signed in", true, true}, {"no server", false, false}};
  for (const auto& c : kCases) {
    AppHarness h(c.signed_in ? testing::SignedInto(emby) : AppHarness::Options{});
    App& a = h.app();
    // Waits for any probe already under way to end. Otherwise its result could overwrite the
    // emptied profile below, or its flag could be taken for that of the probe started here.
    h.StepUntil([&] { return !a.netProbing.Peek(); }, 500);
    // The profile is replaced by one with no rate and no time, keeping only the LAN flag. Whatever
    // measurement is found afterwards must then come from the probe under test.
    emby::NetworkProfile before;
    before.IsLAN = a.netProfile.Peek().IsLAN;
    a.netProfile.Set(before);
    // Forgets requests made so far, so the final check on the bitrate route counts this probe
    // only.
    emby.server().ClearRequests();
    a.probeNetworkAsync();
    // The flag is read before the loop steps again, so it must be raised within the call itself.
    // Without a server it must stay down, as no probe is started.
    EXPECT_EQ(a.netProbing.Peek(), c.want_measured) << c.name;
    h.StepUntil([&] { return !a.netProbing.Peek(); }, 500);
    EXPECT_FALSE(a.netProbing.Peek()) << c.name;
    const emby::NetworkProfile after = a.netProfile.Peek();
    EXPECT_EQ(after.MeasuredBps > 0, c.want_measured) << c.name;
    EXPECT_EQ(after.MeasuredAt != std::chrono::system_clock::time_point{}, c.want_measured) << c.name;
    // The request log confirms the result from the server's side: signed in, the route was asked;
    // without a server, it was not.
    EXPECT_EQ(emby.server().RequestsTo("/Playback/BitrateTest").empty(), !c.want_measured) << c.name;
  }
}

json source(const char* id) { return {{"Id", id}, {"Container", "mkv"}, {"Bitrate", 1000}}; }

// The order of choice is the requested source if the answer contains it, else the first of the
// answer, else the item's own. The play session id is taken only along with a source of the
// answer: the empty answer carries "x", yet the result has no session id.
TEST(StreamNegotiation, SourceChoice) {
  struct Case {
    const char* name;
    int status;      // of the playback-information route; 0: stalls
    json reply;
    std::string requested;
    std::string want_source, want_session;
  };
  // Two sources are the least that can tell a requested source from the default one: asking for
  // "b" must give "b", while "" and "zz" both give "a".
  const json two = {{"MediaSources", json::array({source("a"), source("b")})}, {"PlaySessionId", "ps1"}};
  const Case kCases[] = {
      {"first of the answer", 200, two, "", "a", "ps1"},
      {"the requested one", 200, two, "b", "b", "ps1"},
      {"a requested id naming none", 200, two, "zz", "a", "ps1"},
      {"a failed request: the item's own", 500, json::object(), "", "own", ""},
      {"an empty answer: the item's own", 200, {{"MediaSources", json::array()}, {"PlaySessionId", "x"}}, "", "own", ""},
  };
  for (const auto& c : kCases) {
    EmbyFixture emby;
    emby.server().On("POST", "/Items/m1/PlaybackInfo").Status(c.status).Json(c.reply);
    AppHarness::Options o;
    // Doubled braces are literal braces to fmt, and the single pair takes the server's profile.
    // The active id has to match the id given to that profile, or the App would start without the
    // client that is used below.
    o.config_json = fmt::format(R"({{"active_server_id": "p1", "servers": [{}]}})", emby.profileJSON("p1"));
    AppHarness h(o);
    App& a = h.app();
    emby::BaseItem it;
    it.ID = "m1";
    emby::MediaSource own;
    // This source is unknown to the server's answers, so its id in the result proves the fallback
    // to the item.
    own.ID = "own";
    it.MediaSources = {own};
    auto r = a.negotiatePlaybackSource(vesk::Context::Background(), a.client->CloneSession(), "auto", 0, true,
                                       emby::NetworkProfile{}, it, c.requested);
    // Done reports that the negotiation ran to its end, not that the server answered well: the 500
    // reply gives true too. Only an ended context gives false, as the next test shows.
    EXPECT_TRUE(r.done) << c.name;
    // This stops the test rather than just recording a failure, because the source is dereferenced
    // next.
    ASSERT_TRUE(r.source) << c.name;
    EXPECT_EQ(r.source->ID, c.want_source) << c.name;
    EXPECT_EQ(r.playSessionID, c.want_session) << c.name;
    EXPECT_TRUE(r.profile.IsLAN) << c.name << ": a loopback server is on the LAN and is not measured";
    EXPECT_EQ(r.profile.MeasuredBps, 0) << c.name;
  }
}

// Two results without a source must stay distinguishable. An item with nothing to play gives done
// with no source, while a context that has ended gives not done, so a caller can tell a failure
// worth reporting from an opening that was abandoned.
TEST(StreamNegotiation, EndedContextAndNoSources) {
  EmbyFixture emby;
  emby.server().On("POST", "/Items/m1/PlaybackInfo").Json({{"MediaSources", json::array()}});
  AppHarness::Options o;
  o.config_json = fmt::format(R"({{"active_server_id": "p1", "servers": [{}]}})", emby.profileJSON("p1"));
  AppHarness h(o);
  App& a = h.app();
  emby::BaseItem it;
  it.ID = "m1";
  auto none = a.negotiatePlaybackSource(vesk::Context::Background(), a.client->CloneSession(), "direct", 0, false,
                                        emby::NetworkProfile{}, it, "");
  EXPECT_TRUE(none.done);
  EXPECT_FALSE(none.source);
  auto [ctx, cancel] = vesk::WithCancel(vesk::Context::Background());
  // The context is cancelled before the call, so the outcome does not depend on timing. Mode and
  // context are what differ from the call above; server, item and answer are the same.
  cancel();
  auto ended = a.negotiatePlaybackSource(ctx, a.client->CloneSession(), "auto", 0, false, emby::NetworkProfile{}, it, "");
  EXPECT_FALSE(ended.done);
  EXPECT_FALSE(ended.source);
  EXPECT_TRUE(ended.playSessionID.empty());
}

// A share that looks remote and whose reachability check stays open until the
// test lets it go: the measurement of a playback's opening in flight.
class HeldPingFS final : public filesource::RemoteFS {
 public:
  // The future is shared because more than one Ping may wait on it; the test keeps the promise and
  // thereby decides when they go on.
  HeldPingFS(std::shared_ptr<localfs::FS> local, std::shared_future<void> released)
      : local_(std::move(local)), released_(std::move(released)) {}
  vesk::Status Close() override { return vesk::Ok(); }
  std::string DisplayName() const override { return "Share"; }
  config::ServerType Kind() const override { return "webdav"; }
  vesk::Result<filesource::OpenedRange> OpenRange(const vesk::Context& ctx, std::string_view path,
                                                  int64_t offset) override {
    return local_->OpenRange(ctx, path, offset);
  }
  vesk::Status Ping(const vesk::Context& ctx) override {
    // The exchange lets only the first Ping fulfil the promise. A second set_value on the same
    // promise would throw std::future_error.
    if (!pinged_.exchange(true)) entered.set_value();
    // Blocks the calling worker until the test releases it. The context is not consulted during
    // the wait, so cancelling does not shorten it.
    released_.wait();
    return local_->Ping(ctx);
  }
  vesk::Result<std::vector<filesource::Entry>> ReadDir(const vesk::Context& ctx, std::string_view path) override {
    return local_->ReadDir(ctx, path);
  }
  // A remote address is required here: a share on the LAN is not probed, and Ping would then never
  // be entered.
  std::string RootURL() const override { return "https://media.example.com/dav"; }
  vesk::Result<filesource::Entry> Stat(const vesk::Context& ctx, std::string_view path) override {
    return local_->Stat(ctx, path);
  }

  // Public so that the test can take its future before the backend is put to work; get_future may
  // be called only once on a promise.
  std::promise<void> entered;

 private:
  std::shared_ptr<localfs::FS> local_;
  std::shared_future<void> released_;
  // Atomic because Ping runs on the App's worker threads and may be entered by more than one of
  // them.
  std::atomic<bool> pinged_{false};
};

// The last owner may let go of the App while an opening measures the network:
// the App then ends on that owner's thread, after the measurement's task,
// never on the worker that measures, which its destructor waits for.
TEST(StreamNegotiation, AMeasurementInFlightHoldsNoReferenceToTheApp) {
  vesk::testing::TempDir dir("orvan-measure-drop");
  std::ofstream(dir.path() + "/a.mp4") << "x";
  auto local = localfs::NewFS(dir.path(), "films");
  ASSERT_TRUE(local);
  std::promise<void> release;
  auto fs = std::make_shared<HeldPingFS>(*local, release.get_future().share());
  // Taken before any task runs, so the test can wait for the ping to begin instead of guessing
  // with a delay.
  std::future<void> entered = fs->entered.get_future();
  auto backend = filesource::NewBackend(fs, nullptr, "u", "", "");
  // The App is created directly instead of through the harness, so that this pointer is the one
  // owner the test lets go of.
  std::shared_ptr<App> a = App::New(nullptr, dir.path() + "/images");
  emby::BaseItem it;
  it.ID = "/a.mp4";
  // As an opening does: on one of the App's workers, with no reference held.
  App* raw = a.get();
  // The task copies the backend and the item, which keeps them alive for as long as it runs, but
  // holds the App by raw pointer. A captured shared pointer could become the last owner, and the
  // App would then be destroyed on the worker it has to wait for.
  a->runTask([raw, backend, it] {
    (void)raw->negotiatePlaybackSource(vesk::Context::Background(), backend, "auto", 0, true,
                                       emby::NetworkProfile{}, it, "");
  });
  // Once the ping has been entered the measurement is known to be in flight. Without this wait the
  // App could be dropped before the task had begun, and the case would prove nothing.
  ASSERT_EQ(entered.wait_for(5s), std::future_status::ready);
  // The ping is still held when this call begins. The promise is passed along because the task,
  // and with it the end of the App, cannot finish until it is fulfilled.
  EXPECT_TRUE(testing::DropEndsTheAppHere(a, release));
  (void)backend->Close();
}

// 3 s of 320x240 with two AAC tracks (eng, jpn) and two SubRip streams (chi,
// eng; the second marked default), made once per test binary. Not
// "-shortest", which ends every stream with the one-packet subtitle inputs.
std::string twoTrackClip() {
  // This one file is both subtitle inputs of the clip. The track mapping test loads it again as an
  // external subtitle, so its name and place are shared between the two.
  const std::string srt = mpv::testing::MediaDir() + "/cue.srt";
  if (FILE* f = std::fopen(srt.c_str(), "w")) {
    // The single cue spans all three seconds of the clip, so each subtitle stream holds exactly
    // one packet.
    std::fputs("1\n00:00:00,000 --> 00:00:03,000\ncue\n", f);
    std::fclose(f);
  }
  // The order of the -map options fixes the order of the streams: video 0, audio 1 and 2,
  // subtitles 3 and 4. clipSource describes the same order and languages, and the two must be
  // changed together. The dispositions are set explicitly so that the second subtitle, not the
  // first, is the file's default.
  return mpv::testing::MakeClip(
      "twotracks.mkv",
      fmt::format("-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i sine=frequency=440:duration=3 "
                  "-f lavfi -i sine=frequency=660:duration=3 -i '{0}' -i '{0}' -map 0 -map 1 -map 2 -map 3 -map 4 "
                  "-c:v libx264 -preset ultrafast -c:a aac -c:s srt -metadata:s:a:0 language=eng "
                  "-metadata:s:a:1 language=jpn -metadata:s:s:0 language=chi -metadata:s:s:1 language=eng "
                  "-disposition:s:0 0 -disposition:s:1 default",
                  srt));
}

json stream(const char* type, int index, const char* lang, bool is_default = false) {
  // The subtitle codec is the starting value; video and audio replace it below. Callers that need
  // another codec, such as an image subtitle, overwrite it in the returned object.
  json s = {{"Type", type}, {"Index", index}, {"Language", lang}, {"IsDefault", is_default}, {"Codec", "srt"}};
  if (std::string(type) == "Video") s.merge_patch({{"Width", 320}, {"Height", 240}, {"Codec", "h264"}});
  if (std::string(type) == "Audio") s["Codec"] = "aac";
  return s;
}

// The server's streams of the clip: video 0, audio 1 and 2, subtitles 3 and 4.
json clipSource() {
  // Server indexes count through all streams, while libmpv numbers each type from 1. Index 2 is
  // therefore audio track 2, index 3 is subtitle track 1 and index 4 is subtitle track 2, the
  // default.
  return {{"Id", "src1"},
          {"Container", "mkv"},
          {"Bitrate", 1000000},
          {"MediaStreams", json::array({stream("Video", 0, ""), stream("Audio", 1, "eng"), stream("Audio", 2, "jpn"),
                                        stream("Subtitle", 3, "chi"), stream("Subtitle", 4, "eng", true)})}};
}

// The record and the snapshot are read together once the opening has settled. The snapshot is a
// copy and does not follow later changes of the player.
struct openedPlayback {
  std::shared_ptr<playerSession> rec;
  mpv::Snapshot snap;
};

// Plays m1 from the fixture server with libmpv until the snapshot lists its
// tracks, after |prepare| set the requested indexes.
openedPlayback playClip(AppHarness& h, const std::function<void(App&)>& prepare, const std::string& id = "m1") {
  App& a = h.app();
  // Both switches must be set before the item is played, since the opening picks its engine from
  // them.
  a.mpvAvailable = true;
  a.forceMPVForTesting = true;
  emby::BaseItem it;
  it.ID = id;
  it.Name = "Clip";
  it.Type = "Movie";
  // Runs before playItem because the opening reads the choices made on the detail page; set
  // afterwards they would come too late for it.
  prepare(a);
  a.playItem(it);
  openedPlayback out;
  const bool ready = h.StepUntil(
      [&] {
        auto s = a.player.Peek();
        if (!s || s->Opening) return false;
        // An opening that has ended without libmpv will never list tracks. Stopping here lets the
        // failure test look at the record at once instead of running into the step limit.
        if (!s->MPV) return true;
        const mpv::Snapshot snap = a.mpvSnap.Peek();
        // Ready alone is not enough, as the mapping checks need the whole list: one video, two
        // audio and two subtitle tracks make five.
        return snap.Ready && snap.Tracks.size() >= 5;
      },
      1000);
  // A non-fatal check is used because the fatal ones return without a value, which a function
  // returning a result cannot do. Callers check the record themselves before using it.
  EXPECT_TRUE(ready) << "the opening did not finish: " << a.playerErr.Peek();
  out.rec = a.player.Peek();
  out.snap = a.mpvSnap.Peek();
  return out;
}

void routeClip(EmbyFixture& emby) {
  emby.server().On("POST", "/Items/m1/PlaybackInfo").Json({{"MediaSources", json::array({clipSource()})},
                                                            {"PlaySessionId", "ps1"}});
  emby.server().On("GET", "/Videos/m1/stream.mkv").ServeFile(twoTrackClip(), "video/x-matroska");
  // The playback reports get an empty 204 answer so that starting, progress and stopping do not
  // fail for want of a route. Tests read the start report back from the request log.
  for (const char* path : {"/Sessions/Playing", "/Sessions/Playing/Progress", "/Sessions/Playing/Stopped"}) {
    emby.server().On("POST", path).Status(204).Body("");
  }
  emby.server().On("*", "/Videos/ActiveEncodings").Status(204).Body("");
}

AppHarness::Options signedInto(const EmbyFixture& emby) {
  AppHarness::Options o;
  o.config_json = fmt::format(R"({{"active_server_id": "p1", "servers": [{}]}})", emby.profileJSON("p1"));
  return o;
}

// The k-th libmpv track of a type is the k-th non-external server stream of
// that type, checked on libmpv's own track list of a real file.
TEST(StreamOpening, DirectPlayWithLibmpvFollowsTheTrackRule) {
  EmbyFixture emby;
  routeClip(emby);
  // The same clip from a server that writes "no default subtitle" as -1.
  json no_default = clipSource();
  no_default["DefaultSubtitleStreamIndex"] = -1;
  // The second item differs from the first only in its declared default subtitle and serves the
  // same file, so a different outcome can come only from that field.
  emby.server().On("POST", "/Items/m2/PlaybackInfo").Json({{"MediaSources", json::array({no_default})},
                                                            {"PlaySessionId", "ps1"}});
  emby.server().On("GET", "/Videos/m2/stream.mkv").ServeFile(twoTrackClip(), "video/x-matroska");
  // For audio, -1 means no choice was made. For subtitles -1 is a choice, namely off, and -2 means
  // none was made. A wanted subtitle id of 0 is libmpv showing no subtitle.
  struct Case {
    const char* name;
    int64_t audio, sub;         // requested through the detail page (-1/-2: none)
    int want_aid, want_sid;     // libmpv's selection
    std::optional<int64_t> want_audio_index, want_sub_index;
    const char* item = "m1";
  };
  // In the first row, server audio 2 is the second audio stream and gives track 2, and server
  // subtitle 3 is the first subtitle and gives track 1. Without a choice libmpv follows the file's
  // flags to subtitle track 2, while both recorded indexes stay unset.
  const Case kCases[] = {
      {"second audio, first subtitle", 2, 3, 2, 1, 2, 3},
      {"first audio, subtitles off", 1, -1, 1, 0, 1, -1},
      {"no choice: the file's default subtitle", -1, -2, 1, 2, std::nullopt, std::nullopt},
      // The subtitle shown must not be recorded as switched off, or the next
      // reload would turn it off.
      {"no choice, server default -1", -1, -2, 1, 2, std::nullopt, std::nullopt, "m2"},
  };
  for (const auto& c : kCases) {
    AppHarness h(signedInto(emby));
    auto [rec, snap] = playClip(
        h,
        [&](App& a) {
          emby::BaseItem shown;
          // The detail page shows the very item that is played, so the choices set here belong to
          // it.
          shown.ID = c.item;
          a.detailItem.Set(std::make_shared<const emby::BaseItem>(shown));
          a.detailAudioIdx.Set(c.audio);
          a.detailSubIdx.Set(c.sub);
        },
        c.item);
    ASSERT_TRUE(rec && rec->MPV) << c.name << ": " << h.app().playerErr.Peek();
    EXPECT_EQ(rec->Engine, "libmpv") << c.name;
    EXPECT_EQ(rec->PlayMethod, "DirectPlay") << c.name;
    EXPECT_EQ(rec->PlaySessionID, "ps1") << c.name;
    ASSERT_TRUE(rec->Source) << c.name;
    EXPECT_EQ(rec->Source->ID, "src1") << c.name;
    EXPECT_EQ(rec->AudioIndex, c.want_audio_index) << c.name;
    EXPECT_EQ(rec->SubtitleIndex, c.want_sub_index) << c.name;
    EXPECT_EQ(h.app().activeMPVForTesting(), rec->MPV) << c.name;
    EXPECT_EQ(snap.AudioID, c.want_aid) << c.name;
    EXPECT_EQ(snap.SubID, c.want_sid) << c.name;
    // Every server stream maps onto the libmpv track of the same language.
    for (const auto& st : rec->Source->MediaStreams) {
      if (st.Type == "Video") continue;
      // One stream is mapped at a time: the other type gets its value for no choice, -1 for audio
      // or -2 for subtitles, and its half of the result is ignored.
      const auto [aid, sid] = mapEmbyStreamsToMPV(rec->Source.get(), st.Type == "Audio" ? st.Index : -1,
                                                  st.Type == "Subtitle" ? st.Index : -2);
      const int64_t id = st.Type == "Audio" ? aid : sid;
      const char* type = st.Type == "Audio" ? "audio" : "sub";
      bool found = false;
      for (const auto& t : snap.Tracks) {
        // The type must match as well as the id, because ids start again for each type: audio 1
        // and subtitle 1 both exist. The languages differ within a type, so comparing them exposes
        // a swapped pair.
        if (t.Type == type && t.ID == id) {
          found = true;
          EXPECT_EQ(t.Lang, st.Language) << c.name << " " << type << " " << id;
        }
      }
      EXPECT_TRUE(found) << c.name << ": no libmpv " << type << " track " << id;
    }
    EXPECT_TRUE(h.StepUntil([&] { return !emby.server().RequestsTo("/Sessions/Playing").empty(); }, 500))
        << c.name << ": no start report";
    // The log is emptied once the start report is in, so that the next case cannot be satisfied by
    // this one's report.
    emby.server().ClearRequests();
    h.app().stopPlayerSession(true, true);
    // Waits for the background work of the stop to finish before the harness goes away and the
    // next case uses the same server.
    ASSERT_TRUE(h.app().WaitShutdown(5s));
  }
}

// libmpv's track ids back to server indexes, on libmpv's own list with an
// added subtitle file; and the audio choice remembered for the series.
TEST(StreamOpening, TracksMapBackAndTheAudioChoiceIsRemembered) {
  EmbyFixture emby;
  routeClip(emby);
  AppHarness h(signedInto(emby));
  App& a = h.app();
  auto [rec, snap] = playClip(h, [](App&) {});
  ASSERT_TRUE(rec && rec->MPV) << a.playerErr.Peek();
  // The published record is left alone; a copy is altered and then set as the session, which is
  // how the App's other readers come to see the change.
  auto s = std::make_shared<playerSession>(*rec);
  emby::ExternalSubtitle file;
  file.StreamIndex = 9;
  file.URL = "http://srv/Videos/m1/src1/Subtitles/9/Stream.srt";
  s->ExternalSubtitles = {file};
  // A fresh table keeps the copy from sharing loaded paths with the original record.
  s->loadedSubPaths = std::make_shared<syncedSubPaths>();
  const std::string local = mpv::testing::MediaDir() + "/cue.srt";
  // Ties server index 9 to the local file. The same path is given to libmpv below, and that path
  // is what leads from the added track back to the index.
  s->setLoadedSubPath(9, local);
  a.player.Set(s);
  s->MPV->AddExternalSubtitle(local, "Loaded", "fre", false);
  // The file is added asynchronously, so the third subtitle track has to be waited for; each
  // matching track adds one to the sum.
  ASSERT_TRUE(h.StepUntil(
      [&] {
        int subs = 0;
        for (const auto& t : a.mpvSnap.Peek().Tracks) subs += t.Type == "sub";
        return subs == 3;
      },
      500));
  int64_t external_id = 0;
  for (const auto& t : a.mpvSnap.Peek().Tracks) {
    if (t.Type == "sub" && t.External) external_id = t.ID;
  }
  // The two embedded subtitles hold ids 1 and 2, so the added file becomes 3, the id the table
  // below relies on.
  EXPECT_EQ(external_id, 3);
  struct Case {
    int64_t track;
    std::pair<int64_t, bool> want;
  };
  // Tracks 1 and 2 are the first and second embedded subtitles, server indexes 3 and 4. Track 3 is
  // external and gives 9. Track 4 does not exist and 0 means off; both give false, and the index
  // beside it carries no meaning.
  const Case kCases[] = {{1, {3, true}}, {2, {4, true}}, {3, {9, true}}, {4, {0, false}}, {0, {0, false}}};
  for (const auto& c : kCases) EXPECT_EQ(a.resolveMPVTrackEmbySubIndex(s, c.track), c.want) << c.track;
  // The calls build on one another: track 2 sets index 4, the unknown track 7 must leave that 4 in
  // place, and 0 then records off as -1.
  a.rememberMPVSubtitleSelection(s, 2);
  EXPECT_EQ(s->SubtitleIndex, 4);
  a.rememberMPVSubtitleSelection(s, 7);
  EXPECT_EQ(s->SubtitleIndex, 4) << "a track naming no stream leaves the session";
  a.rememberMPVSubtitleSelection(s, 0);
  EXPECT_EQ(s->SubtitleIndex, -1);

  // The choice is remembered for a series, so the clip is turned into an episode of one. Another
  // episode with the same series id must then get the choice back.
  s->Item.Type = "Episode";
  s->Item.SeriesID = "show";
  a.rememberMPVAudioSelection(s, 2);
  // Track and index are both 2 only because a single video stream, index 0, comes before the audio
  // streams.
  EXPECT_EQ(s->AudioIndex, 2);
  emby::BaseItem next;
  next.ID = "e2";
  next.Type = "Episode";
  next.SeriesID = "show";
  EXPECT_EQ(a.rememberedAudioFor(next), 2);
  a.rememberMPVAudioSelection(s, 5);  // no third audio track
  EXPECT_EQ(a.rememberedAudioFor(next), 2);
  // An item without id or series has nothing to look up and gives -1, the value for no remembered
  // choice.
  EXPECT_EQ(a.rememberedAudioFor(emby::BaseItem{}), -1);
  a.stopPlayerSession(true, true);
  ASSERT_TRUE(a.WaitShutdown(5s));
}

// The audio choice remembered for a series is a stream index of the episode it
// was made on. The next episode asks the server for it only when its own file
// has that stream: otherwise the transcode would name an audio stream that does
// not exist (a Plex stream id never names one of another file).
TEST(StreamOpening, ARememberedAudioChoiceAsksOnlyForAStreamOfTheSource) {
  EmbyFixture emby;
  routeClip(emby);
  struct Case {
    const char* name;
    int64_t remembered;
    std::optional<int64_t> want_audio;
  };
  const Case kCases[] = {
      {"a stream the episode has", 2, 2},
      {"a stream of another file", 7, std::nullopt},
  };
  for (const auto& c : kCases) {
    AppHarness h(signedInto(emby));
    App& a = h.app();
    a.mpvAvailable = true;
    a.forceMPVForTesting = true;
    // A transcode is forced because the audio stream is then named in the URL, where a wrong index
    // can be seen.
    a.playMode.Set("hls");
    a.rememberedAudio["series:show"] = c.remembered;  // no task runs yet
    emby::BaseItem it;
    it.ID = "m1";
    it.Name = "Clip";
    it.Type = "Episode";
    it.SeriesID = "show";
    a.playItem(it);
    ASSERT_TRUE(h.StepUntil([&] { return a.player.Peek() && !a.player.Peek()->Opening; }, 1000)) << c.name;
    auto rec = a.player.Peek();
    // From here only the record and its URL are checked; routeClip serves no rendition, so whether
    // the stream plays has no bearing on this test.
    EXPECT_EQ(rec->PlayMethod, "Transcode") << c.name;
    EXPECT_EQ(rec->AudioIndex, c.want_audio) << c.name;
    auto url = vesk::Url::Parse(rec->StreamURL);
    ASSERT_TRUE(url) << c.name << ": " << rec->StreamURL;
    const vesk::QueryValues q = url->Query();
    // Absence is checked apart from the value, because a missing parameter and an empty one both
    // read back as an empty string.
    EXPECT_EQ(q.Has("AudioStreamIndex"), c.want_audio.has_value()) << c.name << ": " << rec->StreamURL;
    EXPECT_EQ(q.Get("AudioStreamIndex"), c.want_audio ? std::to_string(*c.want_audio) : "") << c.name;
    a.stopPlayerSession(true, true);
    ASSERT_TRUE(a.WaitShutdown(5s)) << c.name;
  }
}

// A transcode carries one audio track, the one the server was asked for or
// chose; its track 1 is not the source's first audio stream, and choosing it
// again must neither change the session's audio nor remember another one.
TEST(StreamOpening, TheAudioTrackOfATranscodeMapsToNoSourceStream) {
  struct Case {
    const char* method;
    int64_t track;
    std::optional<int64_t> want_audio;
    int64_t want_remembered;
  };
  // The session starts with audio index 2. Direct play of track 1 changes it to 1 and remembers 1.
  // Track 1 of the transcode leaves the 2 and remembers nothing, hence -1; mapped like a direct
  // play it would have given 1.
  const Case kCases[] = {
      {"DirectPlay", 1, 1, 1},
      {"DirectPlay", 2, 2, 2},
      {"Transcode", 1, 2, -1},
  };
  for (const auto& c : kCases) {
    AppHarness h;
    App& a = h.app();
    // The session is put together by hand and no player runs, as the mapping needs only the item,
    // the play method and the source's streams.
    auto s = std::make_shared<playerSession>();
    s->Item.ID = "e1";
    s->Item.Type = "Episode";
    s->Item.SeriesID = "show";
    s->PlayMethod = c.method;
    s->AudioIndex = 2;
    auto source = std::make_shared<emby::MediaSource>();
    // The first element fixes the type of the list, which the bare braces after it then take.
    for (auto [type, index] : {std::pair{"Video", 0}, {"Audio", 1}, {"Audio", 2}}) {
      emby::MediaStream st;
      st.Type = type;
      st.Index = index;
      source->MediaStreams.push_back(st);
    }
    s->Source = source;
    a.rememberMPVAudioSelection(s, c.track);
    EXPECT_EQ(s->AudioIndex, c.want_audio) << c.method << " track " << c.track;
    EXPECT_EQ(a.rememberedAudioFor(s->Item), c.want_remembered) << c.method << " track " << c.track;
  }
}

// A transcode: an image subtitle asked for is burned in; a text one is
// fetched after the start and reaches the session once it is cached.
TEST(StreamOpening, TranscodeBurnsInOrFetchesTheSubtitle) {
  EmbyFixture emby;
  routeClip(emby);
  json source = clipSource();
  // Takes the place of text subtitle 4 under the same index. The codec is what makes it an image
  // subtitle, which has to be burned into the picture.
  json image = stream("Subtitle", 4, "eng");
  image["Codec"] = "pgssub";
  source["MediaStreams"] = json::array({stream("Video", 0, ""), stream("Audio", 1, "eng"), stream("Subtitle", 3, "chi"),
                                        image});
  emby.server().On("POST", "/Items/m1/PlaybackInfo").Json({{"MediaSources", json::array({source})},
                                                            {"PlaySessionId", "ps1"}});
  emby.server().On("GET", "/Videos/m1/src1/Subtitles/3/*").Body("1\n00:00:00,000 --> 00:00:02,000\nzh\n");
  struct Case {
    const char* name;
    int64_t sub;
    std::optional<int64_t> want_burned;
    bool want_burn_param;
  };
  // The burned index is set only for the image subtitle. The text subtitle leaves it unset and is
  // fetched as a file of its own.
  const Case kCases[] = {{"image subtitle burned in", 4, 4, true}, {"text subtitle fetched", 3, std::nullopt, false}};
  for (const auto& c : kCases) {
    // Each case gets an empty cache, so the text subtitle must really come from the server and not
    // from an earlier run.
    vesk::testing::TempDir cache("orvan-open");
    AppHarness h(signedInto(emby));
    App& a = h.app();
    a.mpvAvailable = true;
    a.forceMPVForTesting = true;
    a.cacheDir = cache.path();
    a.playMode.Set("hls");
    emby::BaseItem shown;
    shown.ID = "m1";
    a.detailItem.Set(std::make_shared<const emby::BaseItem>(shown));
    a.detailSubIdx.Set(c.sub);
    emby::BaseItem it;
    it.ID = "m1";
    a.playItem(it);
    ASSERT_TRUE(h.StepUntil([&] { return a.player.Peek() && !a.player.Peek()->Opening; }, 1000)) << c.name;
    auto rec = a.player.Peek();
    ASSERT_TRUE(rec->MPV) << c.name << ": " << a.playerErr.Peek();
    EXPECT_EQ(rec->PlayMethod, "Transcode") << c.name;
    EXPECT_EQ(rec->BurnedSubIndex, c.want_burned) << c.name;
    // The chosen subtitle is recorded alike in both cases; only the burned index and the URL
    // parameter tell how it reaches the screen.
    EXPECT_EQ(rec->SubtitleIndex, c.sub) << c.name;
    EXPECT_EQ(rec->StreamURL.find("SubtitleMethod=Encode") != std::string::npos, c.want_burn_param) << c.name;
    if (!c.want_burned) {
      // The download starts after the opening has finished, so the path is empty at first and has
      // to be waited for.
      ASSERT_TRUE(h.StepUntil([&] { return !rec->loadedSubPath(3).empty(); }, 500)) << c.name;
      // Searching backwards from position 0 can match only at the start, so this checks that the
      // file lies under the cache's subs directory.
      EXPECT_EQ(rec->loadedSubPath(3).rfind(vesk::JoinPath(cache.path(), "subs"), 0), 0u) << rec->loadedSubPath(3);
      // Once loaded, stream 3 is still the subtitle wanted, and -1 shows that no load is pending.
      EXPECT_EQ(a.playerSubTarget.Peek(), 3);
      EXPECT_EQ(a.playerSubLoading.Peek(), -1);
    }
    a.stopPlayerSession(true, true);
    ASSERT_TRUE(a.WaitShutdown(5s));
  }
}

// 4 s of colour bars as an HLS rendition of 1 s segments, made once per test
// binary.
std::string colourRendition() { return mpv::testing::HLSRendition("colour-hls", mpv::testing::ColourClip()); }

// Mode "hls" opens the server's rendition: libmpv plays it to ready from the
// item's resume position, and the start report names the transcode.
TEST(StreamOpening, ARealRenditionPlaysThroughTheOpening) {
  EmbyFixture emby;
  routeClip(emby);
  const std::string dir = colourRendition();
  emby.server().On("GET", "/Videos/m1/master.m3u8").ServeFile(dir + "/index.m3u8", "application/vnd.apple.mpegurl");
  // Serves the segments by name from the rendition's directory, which is captured by value because
  // the handler runs long after it is registered.
  emby.server().On("GET", "/Videos/m1/seg*").Handle([dir](const vesk::testing::RecordedRequest& r) {
    const std::string name = r.path.substr(r.path.rfind('/') + 1);
    if (name.find("..") != std::string::npos || name.find('/') != std::string::npos) {
      return vesk::testing::Reply::Text(404, "");
    }
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Stream buffer iterators do not set the stream's end flag, so the stream still tests true
    // after the whole file is read and false only if it could not be opened. A missing segment
    // thus gives 404 with an empty body.
    vesk::testing::Reply reply = vesk::testing::Reply::Text(in ? 200 : 404, body);
    reply.headers.Set("Content-Type", "video/mp2t");
    return reply;
  });
  struct Case {
    const char* name;
    int64_t resume_ticks;
    int64_t want_at_least_ns;
  };
  // Resume positions are in ticks of 100 ns, player positions in nanoseconds: 20,000,000 ticks are
  // 2 s, or 2,000,000,000 ns. The first row asks for at least 1 ns, which means that playback has
  // moved off zero.
  const Case kCases[] = {{"from the start", 0, 1}, {"resumed at 2 s", 20'000'000, 2'000'000'000}};
  for (const auto& c : kCases) {
    emby.server().ClearRequests();
    AppHarness h(signedInto(emby));
    App& a = h.app();
    a.mpvAvailable = true;
    a.forceMPVForTesting = true;
    a.playMode.Set("hls");
    emby::BaseItem it;
    it.ID = "m1";
    it.Name = "Clip";
    it.Type = "Movie";
    it.UserData.PlaybackPositionTicks = c.resume_ticks;
    a.playItem(it);
    const bool ready = h.StepUntil(
        [&] {
          auto s = a.player.Peek();
          const mpv::Snapshot snap = a.mpvSnap.Peek();
          // The position is part of the condition because a player can be ready before its clock
          // moves. For the resumed case it also shows that the start offset was applied.
          return s && s->MPV && !s->Opening && snap.Ready && snap.Position >= c.want_at_least_ns;
        },
        8000);
    auto rec = a.player.Peek();
    ASSERT_TRUE(ready) << c.name << ": " << a.playerErr.Peek() << " / " << a.mpvSnap.Peek().Err << ", position "
                       << a.mpvSnap.Peek().Position;
    EXPECT_EQ(rec->PlayMethod, "Transcode") << c.name;
    EXPECT_NE(rec->StreamURL.find("/Videos/m1/master.m3u8"), std::string::npos) << c.name << ": " << rec->StreamURL;
    EXPECT_EQ(rec->PlaySessionID, "ps1") << c.name;
    // The requests for all four one-second segments are added up, since the resumed case need not
    // fetch the early ones.
    size_t segments = 0;
    for (const char* seg : {"/Videos/m1/seg0.ts", "/Videos/m1/seg1.ts", "/Videos/m1/seg2.ts", "/Videos/m1/seg3.ts"}) {
      segments += emby.server().RequestsTo(seg).size();
    }
    EXPECT_GT(segments, 0u) << c.name << ": no segment was fetched";
    EXPECT_TRUE(emby.server().RequestsTo("/Videos/m1/stream.mkv").empty()) << c.name << ": the file was played instead";
    ASSERT_TRUE(h.StepUntil([&] { return !emby.server().RequestsTo("/Sessions/Playing").empty(); }, 500)) << c.name;
    // Parsing with exceptions turned off gives a discarded value for a malformed body, so the next
    // line reports it as a test failure instead of the parser throwing.
    const json start = json::parse(emby.server().RequestsTo("/Sessions/Playing").at(0).body, nullptr, false);
    ASSERT_TRUE(start.is_object()) << c.name;
    EXPECT_EQ(start.value("PlayMethod", ""), "Transcode") << c.name;
    a.stopPlayerSession(true, true);
    ASSERT_TRUE(a.WaitShutdown(5s)) << c.name;
  }
}

// A Plex transcode selects its part's streams before the player opens; a stop
// that comes meanwhile ends the opening there: it starts no download of the
// subtitle it would have shown, whose load would cancel and outnumber the
// subtitle load of whatever plays next.
TEST(StreamOpening, AnOpeningStoppedDuringThePartSelectionFetchesNoSubtitle) {
  auto srv = vesk::testing::FixtureServer::Start();
  // Subtitle 301 is the default and has a key of its own, so an opening that ran on would have
  // something to download. Without it the test would pass for the wrong reason.
  const json part = {{"id", 55},
                     {"key", "/library/parts/55/f.mkv"},
                     {"Stream", json::array({{{"id", 1}, {"streamType", 1}, {"codec", "h264"}},
                                             {{"id", 201}, {"streamType", 2}, {"codec", "aac"}},
                                             {{"id", 301},
                                              {"streamType", 3},
                                              {"codec", "srt"},
                                              {"languageCode", "eng"},
                                              {"default", true},
                                              {"key", "/library/streams/301"}}})}};
  srv->On("GET", "/library/metadata/9")
      .Json({{"MediaContainer",
              {{"Metadata", json::array({{{"ratingKey", "9"},
                                          {"type", "movie"},
                                          {"title", "Nine"},
                                          {"duration", 4000},
                                          {"Media", json::array({{{"bitrate", 4000}, {"Part", json::array({part})}}})}}})}}}});
  // Holding back the answer for three seconds keeps the opening inside the part selection long
  // enough for the stop to arrive there.
  srv->On("PUT", "/library/parts/55").Json(json::object()).StallBeforeHeaders(std::chrono::milliseconds(3000));
  srv->On("GET", "/library/streams/301").Body("1\n00:00:00,000 --> 00:00:03,000\ncue\n");
  auto plex = plex::Backend::NewBackendWithStore(srv->Url(), "dev", nullptr);
  plex->SetSession(srv->Url(), "plex-bob", "bob", "tok", "mid", "Den");

  vesk::testing::TempDir cache("orvan-open-stop");
  AppHarness h;
  App& a = h.app();
  a.mpvAvailable = true;
  a.forceMPVForTesting = true;
  a.cacheDir = cache.path();
  a.playMode.Set("hls");
  a.rememberedAudio["item:9"] = 201;  // an audio choice makes the part selection
  emby::BaseItem it;
  it.ID = "9";
  it.Name = "Nine";
  it.Type = "Movie";
  a.playItemWithBackend(plex, true, false, "", 0, it, {});
  // The request in the log is the sign that the opening has reached the selection; a stop sent
  // earlier would end it at another point.
  ASSERT_TRUE(h.StepUntil([&] { return !srv->RequestsTo("/library/parts/55").empty(); }, 2000))
      << "the opening never selected the part's streams";
  a.stopPlayerSession(true, false);
  // Absence can be shown only by watching for a while: the loop ends at the first subtitle request
  // or after 1.5 s of real time. The App is stepped throughout so that a posted follow-up would be
  // carried out.
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  while (srv->RequestsTo("/library/streams/301").empty() && std::chrono::steady_clock::now() < until) {
    h.Step();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(srv->RequestsTo("/library/streams/301").empty()) << "the stopped opening downloaded its subtitle";
  (void)plex->Close();
}

TEST(StreamOpening, AFailedOpenKeepsTheRecordWithTheError) {
  EmbyFixture emby;
  routeClip(emby);
  // An item without an id has no stream URL: libmpv is given nothing to open.
  AppHarness h(signedInto(emby));
  // The empty id goes through the same helper, which returns as soon as the opening has ended
  // without a player.
  auto [rec, snap] = playClip(h, [](App&) {}, "");
  ASSERT_TRUE(rec);
  // The record stays in place after the failure, no longer opening and without a player, so the
  // page can still show the item beside its error.
  EXPECT_FALSE(rec->Opening);
  EXPECT_FALSE(rec->MPV);
  EXPECT_EQ(h.app().playerErr.Peek(), "mpv: empty URL");
  // Runs the loop to its limit so that a start report sent late would be in the log before it is
  // checked.
  h.StepUntil([] { return false; }, 20);
  EXPECT_TRUE(emby.server().RequestsTo("/Sessions/Playing").empty()) << "no start report after a failure";
}

TEST(StreamOpening, SystemEngineOpensTheStreamURL) {
  EmbyFixture emby;
  routeClip(emby);
  // A source with no audio stream and its own id, for the case where there is no audio index to
  // fall back on.
  json silent = clipSource();
  silent["Id"] = "src2";
  silent["MediaStreams"] = json::array({stream("Video", 0, ""), stream("Subtitle", 3, "chi")});
  struct Case {
    const char* name;
    json source;
    int64_t audio, sub;
    const char* want_audio;
    const char* want_sub;
  };
  // The page's selections are held as text: an index, "off" for subtitles, or an empty string when
  // there is no audio. Without a choice the first audio, 1, is taken and subtitles stay off,
  // although stream 4 is marked default; libmpv shows that one in the direct play test.
  const Case kCases[] = {
      {"chosen audio and subtitle", clipSource(), 2, 3, "2", "3"},
      {"no audio stream, subtitles off", silent, -1, -1, "", "off"},
      {"no choice: the first audio", clipSource(), -1, -2, "1", "off"},
  };
  for (const auto& c : kCases) {
    // The route is set anew for each case, as the sources differ from row to row.
    emby.server().On("POST", "/Items/m1/PlaybackInfo").Json({{"MediaSources", json::array({c.source})},
                                                              {"PlaySessionId", "ps1"}});
    AppHarness h(signedInto(emby));
    App& a = h.app();
    // GStreamer's fakesink discards the sound, so the test needs no audio device.
    a.systemEngineOptions.audioSink = "fakesink";
    a.playMode.Set("direct");  // the server's own file, not a transcode it would have to make
    emby::BaseItem shown;
    shown.ID = "m1";
    a.detailItem.Set(std::make_shared<const emby::BaseItem>(shown));
    a.detailAudioIdx.Set(c.audio);
    a.detailSubIdx.Set(c.sub);
    emby::BaseItem it;
    it.ID = "m1";
    it.Name = "Clip";
    a.playItem(it);
    ASSERT_TRUE(h.StepUntil([&] { return a.player.Peek() && !a.player.Peek()->Opening; }, 1000)) << c.name;
    auto rec = a.player.Peek();
    EXPECT_EQ(rec->Engine, "system") << c.name;
    ASSERT_TRUE(rec->Player) << c.name << ": " << a.playerErr.Peek();
    // The player object exists before it has asked for any data, so the request is waited for and
    // not expected at once.
    EXPECT_TRUE(h.StepUntil([&] { return emby.server().RequestsTo("/Videos/m1/stream.mkv").size() > 0; }, 500))
        << c.name << ": the system engine never asked for the stream";
    EXPECT_FALSE(rec->MPV) << c.name;
    EXPECT_EQ(rec->PlayMethod, "DirectPlay") << c.name;
    EXPECT_NE(rec->StreamURL.find("/Videos/m1/stream.mkv"), std::string::npos) << c.name;
    EXPECT_EQ(a.playerAudio.Peek(), c.want_audio) << c.name;
    EXPECT_EQ(a.playerSub.Peek(), c.want_sub) << c.name;
    EXPECT_TRUE(h.StepUntil([&] { return !emby.server().RequestsTo("/Sessions/Playing").empty(); }, 500))
        << c.name << ": no start report";
    // Emptied so that the stream request and start report of this case cannot answer the waits of
    // the next.
    emby.server().ClearRequests();
    a.stopPlayerSession(true, true);
    ASSERT_TRUE(a.WaitShutdown(5s));
  }
}

}  // namespace
}  // namespace orvan::app
