// Playback requests and network probes against a scripted server.
#include <gtest/gtest.h>

#include "app/internal/emby/bitrate.h"
#include "app/internal/emby/client.h"
#include "framework/base/testing/fixture_server.h"

namespace orvan::emby {
namespace {

using vesk::testing::FixtureServer;
using vesk::testing::Reply;

// Drives a real Client over HTTP against a FixtureServer on loopback, then checks both the request
// the server recorded and the result the client returned. Servers are started per test or per
// case, get their routes first, and are then called through a signed-in client from ClientFor. The
// playback tests pin down exact paths, query strings and JSON bodies; the probe tests script fast,
// slow, failing and stalled bitrate samples. LastRequest moves on with every call, so assertions
// on a request have to come before the next one.
const vesk::Context kCtx = vesk::Context::Background();

// Signs in as user u1 with token tok, the values that the expected queries, bodies and headers
// below repeat.
std::shared_ptr<Client> ClientFor(const FixtureServer& srv, const char* kind = "emby") {
  auto c = Client::NewClient(srv.Url(), "dev");
  c->SetServerType(kind);
  c->SetSession("", "u1", "bob", "tok", "", "");
  return c;
}

TEST(PlaybackInfo, QueryBodyAndProfile) {
  struct Case {
    int64_t limit;
    bool libmpv;
    const char* want_query;
    int64_t want_rate;
    size_t want_subtitle_profiles;
  };
  // With limit 0 the query has no MaxStreamingBitrate, yet the body still carries 120'000'000; a
  // limit of 8'000'000 shows up in both. The libmpv profile lists 7 external and 2 embedded
  // subtitle formats, hence 9.
  constexpr Case kCases[] = {
      {0, true, "AutoOpenLiveStream=true&IsPlayback=true&UserId=u1", 120'000'000, 9},
      {8'000'000, false, "AutoOpenLiveStream=true&IsPlayback=true&MaxStreamingBitrate=8000000&UserId=u1", 8'000'000,
       7},
  };
  auto srv = FixtureServer::Start();
  // The space in item id "i 1" must arrive as %20 in the path, or this route does not match.
  srv->On("POST", "/Items/i%201/PlaybackInfo")
      .Json({{"PlaySessionId", "ps1"}, {"MediaSources", {{{"Id", "ms1"}, {"SupportsDirectPlay", true}}}}});
  auto c = ClientFor(*srv);
  for (const auto& t : kCases) {
    auto info = c->GetPlaybackInfoWithProfile(kCtx, "i 1", t.limit, t.libmpv);
    ASSERT_TRUE(info) << info.error().Message();
    EXPECT_EQ(info->PlaySessionID, "ps1");
    ASSERT_EQ(info->MediaSources.size(), 1u);
    auto req = srv->LastRequest();
    // Keys are expected in sorted order, not in the order the client sets them.
    EXPECT_EQ(req.raw_query, t.want_query);
    EXPECT_EQ(req.Header("Content-Type"), "application/json");
    auto body = req.JsonBody();
    EXPECT_EQ(body["UserId"], "u1");
    EXPECT_EQ(body["MaxStreamingBitrate"], t.want_rate);
    EXPECT_EQ(body["IsPlayback"], true);
    EXPECT_EQ(body["AutoOpenLiveStream"], true);
    const auto& p = body["DeviceProfile"];
    EXPECT_EQ(p["Name"], "Orvan");
    EXPECT_EQ(p["MaxStreamingBitrate"], t.want_rate);
    EXPECT_EQ(p["MaxStaticBitrate"], t.want_rate);
    EXPECT_EQ(p["SubtitleProfiles"].size(), t.want_subtitle_profiles);
    EXPECT_EQ(p["DirectPlayProfiles"][0]["Container"],
              t.libmpv ? "mkv,mp4,m4v,mov,webm,ts,m2ts,avi,flv,mpg,mpeg" : "mp4,m4v,mov");
    EXPECT_EQ(p["DirectPlayProfiles"][0]["Type"], "Video");
    const auto& tc = p["TranscodingProfiles"][0];
    EXPECT_EQ(tc["Protocol"], "hls");
    EXPECT_EQ(tc["MaxAudioChannels"], "2") << "a string, as servers expect";
    EXPECT_EQ(tc["MinSegments"], 2);
    EXPECT_EQ(tc["BreakOnNonKeyFrames"], true);
    EXPECT_EQ(tc["EnableSubtitlesInManifest"], false);
  }
  // The last request stems from the second case, with libmpv off, where the sixth subtitle format
  // is pgssub and its method is Encode instead of Embed.
  auto body = srv->LastRequest().JsonBody();
  EXPECT_EQ(body["DeviceProfile"]["SubtitleProfiles"][5],
            (nlohmann::json{{"Format", "pgssub"}, {"Method", "Encode"}}));

  // Without SetSession there is no user id, so the call fails before it sends a request.
  auto signed_out = Client::NewClient(srv->Url(), "dev");
  auto f = signed_out->GetPlaybackInfoWithProfile(kCtx, "i1", 0, true);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Message(), "not authenticated");
}

TEST(PlaybackReports, PathsAndBodies) {
  auto srv = FixtureServer::Start();
  // An empty 204 reply has to count as success, as these calls decode no body.
  srv->On("*", "/*").Status(204);
  auto c = ClientFor(*srv);
  PlaybackReport r;
  r.ItemID = "i1";
  r.PositionTicks = 50;
  r.VolumeLevel = 80;
  r.SubtitleStreamIndex = 0;
  r.DurationTicks = 999;
  ASSERT_TRUE(c->ReportPlaybackStart(kCtx, r));
  EXPECT_EQ(srv->LastRequest().path, "/Sessions/Playing");
  // The exact text fixes the key order and the fields written: false flags and subtitle index 0
  // are kept, while DurationTicks is not sent although it is set.
  EXPECT_EQ(srv->LastRequest().body,
            R"({"ItemId":"i1","PositionTicks":50,"IsPaused":false,"IsMuted":false,"VolumeLevel":80,)"
            R"("SubtitleStreamIndex":0,"CanSeek":false})");
  ASSERT_TRUE(c->ReportPlaybackProgress(kCtx, r));
  EXPECT_EQ(srv->LastRequest().path, "/Sessions/Playing/Progress");
  ASSERT_TRUE(c->ReportPlaybackStopped(kCtx, r));
  EXPECT_EQ(srv->LastRequest().path, "/Sessions/Playing/Stopped");
  EXPECT_EQ(srv->LastRequest().method, "POST");

  ASSERT_TRUE(c->StopActiveEncodings(kCtx, "ps 1"));
  EXPECT_EQ(srv->LastRequest().method, "DELETE");
  EXPECT_EQ(srv->LastRequest().path, "/Videos/ActiveEncodings");
  // A space in a query value becomes +, unlike the %20 in a path.
  EXPECT_EQ(srv->LastRequest().raw_query, "DeviceId=dev&PlaySessionId=ps+1");
  ASSERT_TRUE(c->StopActiveEncodings(kCtx, ""));
  EXPECT_EQ(srv->LastRequest().raw_query, "DeviceId=dev");

  // Added after the catch-all, this specific route has to win, so that its status and body reach
  // the error text.
  srv->On("POST", "/Sessions/Playing/Stopped").Status(500).Body("boom");
  auto f = c->ReportPlaybackStopped(kCtx, r);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Message(), "emby HTTP 500: boom");
}

TEST(ProbeNetwork, Samples) {
  auto srv = FixtureServer::Start();
  // Replies with as many bytes as Size asks for, so one handler serves both the small and the
  // large sample.
  srv->On("GET", "/Playback/BitrateTest").Handle([](const vesk::testing::RecordedRequest& r) {
    return Reply::Text(200, std::string(std::stoul(r.Query("Size")), 'x'));
  });
  auto c = ClientFor(*srv, "jellyfin");
  NetworkProfile p = c->ProbeNetwork(kCtx);
  EXPECT_TRUE(p.IsLAN) << "a loopback server is local";
  EXPECT_GT(p.MeasuredBps, 0);
  EXPECT_GT(p.Latency.count(), 0);
  auto reqs = srv->Requests();
  ASSERT_GE(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].raw_query, "Size=500000&api_key=tok");
  EXPECT_FALSE(reqs[0].headers.Has("Accept"));
  EXPECT_EQ(reqs[0].Header("X-Emby-Token"), "tok");
  EXPECT_TRUE(reqs[0].headers.Has("Authorization"));
  // Loopback is faster than 12 Mbit/s, so the larger sample follows.
  if (reqs.size() == 2) {
    EXPECT_EQ(reqs[1].Query("Size"), "2000000");
  }
}

// A link slower than 12 Mbit/s is measured with the small sample only.
TEST(ProbeNetwork, SlowLinkTakesOneSample) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/Playback/BitrateTest").Body(std::string(500'000, 'x')).Throttle(500'000);
  auto c = ClientFor(*srv);
  NetworkProfile p = c->ProbeNetwork(kCtx);
  EXPECT_GT(p.MeasuredBps, 0);
  // A second request would mean that the measured rate had crossed the 12'000'000 threshold.
  EXPECT_EQ(srv->RequestCount(), 1u);
}

// ProbeNetwork replaces the first rate when the second sample succeeds with a rate above 0. The
// 503 therefore leaves the first figure in place.
TEST(ProbeNetwork, FailedSecondSampleKeepsTheFirst) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/Playback/BitrateTest")
      .Sequence({Reply::Text(200, std::string(500'000, 'x')), Reply::Text(503, "busy")});
  auto c = ClientFor(*srv);
  NetworkProfile p = c->ProbeNetwork(kCtx);
  EXPECT_GT(p.MeasuredBps, 0);
}

TEST(ProbeNetwork, Failures) {
  struct Case {
    const char* name;
    Reply reply;
    std::string want;
  };
  const Case kCases[] = {
      {"404", Reply::Text(404, "no"), "bitrate test HTTP 404"},
      {"empty body", Reply::Text(200, ""), "bitrate test read failed: empty body"},
  };
  for (const auto& t : kCases) {
    auto srv = FixtureServer::Start();
    // The reply is captured by value and served twice: to the direct sample and to the probe.
    srv->On("GET", "/Playback/BitrateTest").Handle([reply = t.reply](const auto&) { return reply; });
    auto c = ClientFor(*srv);
    auto sample = c->runBitrateSample(kCtx, 500'000);
    ASSERT_FALSE(sample) << t.name;
    EXPECT_EQ(sample.error().Message(), t.want) << t.name;
    // The probe returns no error, so a failed first sample shows as zero rate and latency. IsLAN
    // is still set because it is worked out from the URL beforehand.
    NetworkProfile p = c->ProbeNetwork(kCtx);
    EXPECT_EQ(p.MeasuredBps, 0) << t.name;
    EXPECT_EQ(p.Latency.count(), 0) << t.name;
    EXPECT_TRUE(p.IsLAN);
  }
  auto unset = Client::NewClient("", "dev");
  EXPECT_EQ(unset->runBitrateSample(kCtx, 1).error().Message(), "emby: server URL not configured");
  // With no server URL the probe returns before it samples.
  NetworkProfile p = unset->ProbeNetwork(kCtx);
  EXPECT_EQ(p.MeasuredBps, 0);
  EXPECT_FALSE(p.IsLAN);
}

// A sample that stalls is cut off after its own time limit, not the request's.
TEST(ProbeNetwork, StalledSampleEnds) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/Playback/BitrateTest").Body(std::string(500'000, 'x')).StallAfter(1000);
  auto c = ClientFor(*srv);
  auto sample = c->runBitrateSample(kCtx, 500'000);
  ASSERT_FALSE(sample);
  EXPECT_TRUE(sample.error().IsDeadline()) << sample.error().Message();
  EXPECT_TRUE(sample.error().Message().starts_with("bitrate test read failed: ")) << sample.error().Message();
}

}  // namespace
}  // namespace orvan::emby
