// Stream plans, the transcoder URL and timeline reports of the Plex backend.
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/internal/plex/backend.h"
#include "framework/base/testing/fixture_server.h"
#include "framework/base/url.h"

namespace orvan::plex {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using vesk::testing::FixtureServer;

// Checks the playback half of Backend in two ways. URL and plan tests need no server: they build a
// backend for a made-up address and take the resulting query apart. Call tests point the same
// helper at a fixture server and compare the requests it recorded, including cases where none may
// be sent. Many tests are tables whose rows sit on both sides of a rule, so a change of behavior
// should show up as one failing row.
const vesk::Context kCtx = vesk::Context::Background();

// The device ID is "dev" and there is no store. An empty url gives a backend without a server, and
// an empty token one that has not signed in.
std::shared_ptr<Backend> For(std::string_view url, const char* token = "tok") {
  auto b = Backend::NewBackendWithStore(url, "dev", nullptr);
  b->SetSession(url, "plex-bob", "bob", token, "mid", "Den");
  return b;
}

// A URL that does not parse is recorded as a failure, but the test goes on with an empty query
// instead of reading a missing value.
vesk::QueryValues QueryOf(const std::string& url) {
  auto u = vesk::Url::Parse(url);
  EXPECT_TRUE(u) << url;
  return u ? u->Query() : vesk::QueryValues{};
}

// A bitrate of 0 stands for unknown, and an empty key makes a source that cannot be played
// directly.
emby::MediaSource Source(const char* id, int64_t bitrate, const char* key = "/library/parts/5/file.mkv") {
  emby::MediaSource s;
  s.ID = id;
  s.Bitrate = bitrate;
  s.DirectStreamUrl = key;
  return s;
}

TEST(PlexPlayback, PartIndices) {
  struct Case {
    const char* id;
    const char* media;
    const char* part;
    const char* part_id;
  };
  // Indices and part ID fail separately: "a:2:3" loses just its media index, and "0:0:x" just its
  // part ID. Two or four pieces lose everything.
  constexpr Case kCases[] = {{"1:2:345", "1", "2", "345"}, {"a:2:3", "0", "2", "3"}, {"1:2", "0", "0", ""},
                             {"0:0:", "0", "0", ""},       {"0:0:x", "0", "0", ""}, {"1:2:3:4", "0", "0", ""}};
  for (const auto& c : kCases) {
    emby::MediaSource s = Source(c.id, 0);
    auto [m, p] = plexMediaPartIndices(&s);
    EXPECT_EQ(m, c.media) << c.id;
    EXPECT_EQ(p, c.part) << c.id;
    EXPECT_EQ(plexMediaPartID(&s), c.part_id) << c.id;
  }
  EXPECT_EQ(plexMediaPartIndices(nullptr), (std::pair<std::string, std::string>{"0", "0"}));
}

TEST(PlexPlayback, TranscodeURL) {
  auto b = For("http://192.168.1.5:32400");
  emby::MediaSource s = Source("1:2:345", 0);
  struct Case {
    int64_t max_bitrate;
    const char* kbps;
  };
  // The rows cover a plain conversion, the lower bound, a division that drops the remainder, and
  // no limit.
  constexpr Case kCases[] = {{8'000'000, "8000"}, {300'000, "500"}, {1'234'567, "1234"}, {0, "20000"}};
  for (const auto& c : kCases) {
    auto q = QueryOf(b->buildHLSURL("77", "sess", &s, std::nullopt, std::nullopt, c.max_bitrate));
    EXPECT_EQ(q.Get("maxVideoBitrate"), c.kbps) << c.max_bitrate;
  }
  const std::string url = b->buildHLSURL("77", "sess", &s, 201, 7, 0);
  // With a start position of 0, rfind returns 0 exactly when the URL begins with this text.
  EXPECT_EQ(url.rfind("http://192.168.1.5:32400/video/:/transcode/universal/start.m3u8?", 0), 0u) << url;
  auto q = QueryOf(url);
  EXPECT_EQ(q.Get("path"), "/library/metadata/77");
  EXPECT_EQ(q.Get("mediaIndex"), "1");
  EXPECT_EQ(q.Get("partIndex"), "2");
  EXPECT_EQ(q.Get("location"), "lan");
  EXPECT_EQ(q.Get("protocol"), "hls");
  EXPECT_EQ(q.Get("directPlay"), "0");
  EXPECT_EQ(q.Get("directStream"), "1");
  EXPECT_EQ(q.Get("session"), "sess");
  EXPECT_EQ(q.Get("X-Plex-Session-Identifier"), "sess");
  EXPECT_EQ(q.Get("X-Plex-Client-Identifier"), "dev");
  EXPECT_EQ(q.Get("X-Plex-Product"), "Orvan");
  EXPECT_EQ(q.Get("X-Plex-Platform"), "Chrome");
  EXPECT_EQ(q.Get("X-Plex-Token"), "tok");
  EXPECT_EQ(q.Get("audioStreamID"), "201");
  EXPECT_EQ(q.Get("subtitles"), "burn");
  EXPECT_EQ(q.Get("subtitleStreamID"), "7");

  // An absent subtitle and index 0 have to give the same URL. The stream parameters must be
  // missing altogether, since an empty value would still be sent.
  for (std::optional<int64_t> sub : {std::optional<int64_t>(), std::optional<int64_t>(0)}) {
    auto none = QueryOf(b->buildHLSURL("77", "sess", &s, 0, sub, 0));
    EXPECT_EQ(none.Get("subtitles"), "none");
    EXPECT_FALSE(none.Has("subtitleStreamID"));
    EXPECT_FALSE(none.Has("audioStreamID"));
  }
  // An empty session is replaced by eight random bytes, written as 16 hex digits, and both session
  // parameters must carry the same value.
  auto fresh = QueryOf(For("https://plex.example.com")->buildHLSURL("77", "", nullptr, {}, {}, 0));
  EXPECT_TRUE(std::regex_match(fresh.Get("session"), std::regex("[0-9a-f]{16}")));
  EXPECT_EQ(fresh.Get("X-Plex-Session-Identifier"), fresh.Get("session"));
  EXPECT_EQ(fresh.Get("location"), "wan");
  EXPECT_EQ(fresh.Get("mediaIndex"), "0");
  // Without a token the parameter is left out rather than sent empty.
  EXPECT_FALSE(QueryOf(For("http://nas", "")->buildHLSURL("1", "s", nullptr, {}, {}, 0)).Has("X-Plex-Token"));
  EXPECT_EQ(b->buildHLSURL("", "s", &s, {}, {}, 0), "");
  EXPECT_EQ(For("")->buildHLSURL("1", "s", &s, {}, {}, 0), "");
}

TEST(PlexPlayback, StreamURLAndPlanDecideDifferently) {
  auto b = For("http://nas:32400");
  // Against the limit of 4'000'000 used below, one source is over, one under and one unknown. The
  // last has no direct address at all.
  const emby::MediaSource fast = Source("0:0:5", 10'000'000);
  const emby::MediaSource slow = Source("0:0:5", 3'000'000);
  const emby::MediaSource unknown = Source("0:0:5", 0);
  const emby::MediaSource no_direct = Source("0:0:5", 0, "");
  struct Case {
    const char* mode;
    const emby::MediaSource* source;
    int64_t limit;
    const char* stream_url_method;
    const char* plan_method;
  };
  // The columns part in two rows. In direct mode the plan ignores the limit that StreamURL obeys
  // for the fast source. In auto mode the unknown bitrate fits for StreamURL but counts as too
  // high for the plan.
  const Case kCases[] = {
      {"direct", &fast, 4'000'000, "Transcode", "DirectPlay"},
      {"direct", &unknown, 4'000'000, "DirectPlay", "DirectPlay"},
      {"direct", &slow, 4'000'000, "DirectPlay", "DirectPlay"},
      {"auto", &fast, 4'000'000, "Transcode", "Transcode"},
      {"auto", &unknown, 4'000'000, "DirectPlay", "Transcode"},
      {"auto", &slow, 4'000'000, "DirectPlay", "DirectPlay"},
      {"auto", &fast, 0, "DirectPlay", "DirectPlay"},
      {"hls", &slow, 4'000'000, "Transcode", "Transcode"},
      {"hls", &slow, 0, "Transcode", "Transcode"},
      {"auto", &no_direct, 0, "Transcode", "Transcode"},
      {"direct", &no_direct, 0, "Transcode", "Transcode"},
      {"auto", nullptr, 0, "Transcode", "Transcode"},
  };
  for (const auto& c : kCases) {
    auto target = b->StreamURL("9", c.source, "ps", c.mode, std::nullopt, std::nullopt, c.limit);
    auto plan = b->PlanMPVStreamWithAudio("9", c.source, "ps", c.mode, c.limit, std::nullopt);
    // The -1 in the message marks the row without a source.
    EXPECT_EQ(target.PlayMethod, c.stream_url_method) << c.mode << " " << c.limit << " " << (c.source ? c.source->Bitrate : -1);
    EXPECT_EQ(plan.PlayMethod, c.plan_method) << c.mode << " " << c.limit << " " << (c.source ? c.source->Bitrate : -1);
  }
  auto direct = b->StreamURL("9", &slow, "ps", "auto", {}, {}, 0);
  EXPECT_EQ(direct.URL, "http://nas:32400/library/parts/5/file.mkv?X-Plex-Token=tok");
  // The same HLS mode shows the other difference: StreamURL passes its subtitle on to the
  // transcoder, while the plan has no parameter for one.
  auto burned = b->StreamURL("9", &slow, "ps", "hls", 3, 7, 0);
  EXPECT_EQ(QueryOf(burned.URL).Get("subtitles"), "burn");
  auto plan = b->PlanMPVStreamWithAudio("9", &slow, "ps", "hls", 0, 3);
  EXPECT_EQ(QueryOf(plan.URL).Get("subtitles"), "none") << "the plan never burns subtitles in";
  EXPECT_EQ(QueryOf(plan.URL).Get("audioStreamID"), "3");
  // Without a server the method may still say Transcode, so an empty URL is the sign that nothing
  // can be played.
  EXPECT_EQ(For("")->StreamURL("9", nullptr, "", "hls", {}, {}, 0).URL, "");
}

TEST(PlexPlayback, PlanHeadersAndSubtitles) {
  auto b = For("http://nas:32400");
  emby::MediaSource s = Source("0:0:5", 0);
  emby::MediaStream sub;
  sub.Type = "Subtitle";
  sub.IsExternal = true;
  sub.DeliveryUrl = "/library/streams/301";
  sub.Index = 301;
  sub.Language = "eng";
  sub.IsDefault = true;
  s.MediaStreams.push_back(sub);
  // Copied from the first subtitle, so it differs in title and index alone. The embedded one below
  // differs just in its flag, which must be what excludes it.
  emby::MediaStream titled = sub;
  titled.Title = "Forced";
  titled.Index = 302;
  s.MediaStreams.push_back(titled);
  emby::MediaStream embedded = sub;
  embedded.IsExternal = false;
  s.MediaStreams.push_back(embedded);

  auto plan = b->PlanMPVStreamWithAudio("9", &s, "ps", "auto", 0, std::nullopt);
  for (const auto& h : plan.Headers) {
    // The token must not be a header, because libmpv could repeat it to another host; the subtitle
    // URLs below carry it instead.
    EXPECT_THAT(h, Not(HasSubstr("X-Plex-Token")));
    EXPECT_THAT(h, Not(HasSubstr("Accept")));
    EXPECT_THAT(h, Not(HasSubstr("X-Plex-Platform")));
  }
  EXPECT_THAT(plan.Headers, Contains("X-Plex-Client-Identifier: dev"));
  EXPECT_THAT(plan.Headers, Contains("X-Plex-Product: Orvan"));
  // The exact count means that a header added to plexHeaders has to be considered here as well.
  EXPECT_EQ(plan.Headers.size(), 5u);
  ASSERT_EQ(plan.ExternalSubtitles.size(), 2u);
  // Neither title is set on this stream, so the language in capitals takes its place.
  EXPECT_EQ(plan.ExternalSubtitles[0].Title, "ENG");
  EXPECT_EQ(plan.ExternalSubtitles[0].StreamIndex, 301);
  EXPECT_EQ(plan.ExternalSubtitles[0].URL, "http://nas:32400/library/streams/301?X-Plex-Token=tok");
  EXPECT_TRUE(plan.ExternalSubtitles[0].IsDefault);
  EXPECT_FALSE(plan.ExternalSubtitles[0].Embedded);
  EXPECT_EQ(plan.ExternalSubtitles[1].Title, "Forced");
  // Headers and external subtitles do not depend on the mode; a transcoded plan needs them just
  // the same.
  auto hls = b->PlanMPVStreamWithAudio("9", &s, "ps", "hls", 0, std::nullopt);
  EXPECT_EQ(hls.ExternalSubtitles.size(), 2u);
  EXPECT_EQ(hls.Headers.size(), 5u);

  // The whole plan must equal a default one, so headers and subtitles may not be filled in before
  // the check.
  EXPECT_EQ(For("")->PlanMPVStreamWithAudio("9", &s, "ps", "auto", 0, {}), emby::MPVStreamPlan{});
  EXPECT_EQ(b->PlanMPVStreamWithAudio("", &s, "ps", "auto", 0, {}), emby::MPVStreamPlan{});
}

TEST(PlexPlayback, ServerCalls) {
  auto srv = FixtureServer::Start();
  // The catch-all answers the calls whose reply does not matter here. The metadata route below has
  // to win over it for item 9.
  srv->On("*", "/*").Status(200).Body("");
  srv->On("GET", "/library/metadata/9")
      .Json({{"MediaContainer",
              {{"Metadata",
                {{{"ratingKey", "9"},
                  {"duration", 5000},
                  {"Media", {{{"bitrate", 4000}, {"Part", {{{"id", 55}, {"key", "/library/parts/55/f.mkv"}}}}}}}}}}}}});
  auto b = For(srv->Url());

  auto info = b->GetPlaybackInfoWithProfile(kCtx, "9", 0, true);
  ASSERT_TRUE(info) << info.error().Message();
  ASSERT_EQ(info->MediaSources.size(), 1u);
  // First media, first part, and the part's own ID from the scripted reply.
  EXPECT_EQ(info->MediaSources[0].ID, "0:0:55");
  EXPECT_TRUE(std::regex_match(info->PlaySessionID, std::regex("[0-9a-f]{24}")));

  struct Case {
    std::optional<int64_t> audio, subtitle;
    const char* query;  // nullptr: no request
  };
  // Subtitle 0 is sent since it turns subtitles off, whereas audio 0 on its own sends nothing. The
  // -3 arrives as 0.
  const Case kCases[] = {
      {std::nullopt, 0, "allParts=1&subtitleStreamID=0"},
      {std::nullopt, std::nullopt, nullptr},
      {0, std::nullopt, nullptr},
      {201, std::nullopt, "allParts=1&audioStreamID=201"},
      {201, 7, "allParts=1&audioStreamID=201&subtitleStreamID=7"},
      {201, -3, "allParts=1&audioStreamID=201&subtitleStreamID=0"},
  };
  for (const auto& c : kCases) {
    // Clearing per row keeps LastRequest and the count from showing the row before.
    srv->ClearRequests();
    ASSERT_TRUE(b->SelectPartStreams(kCtx, info->MediaSources[0], c.audio, c.subtitle));
    if (c.query == nullptr) {
      EXPECT_EQ(srv->RequestCount(), 0u);
      continue;
    }
    auto req = srv->LastRequest();
    EXPECT_EQ(req.method, "PUT");
    EXPECT_EQ(req.path, "/library/parts/55");
    EXPECT_EQ(req.raw_query, c.query);
  }
  srv->ClearRequests();
  // An ID of two pieces holds no part ID, so even valid stream choices lead to no request.
  ASSERT_TRUE(b->SelectPartStreams(kCtx, Source("1:2", 0), 5, 5));
  EXPECT_EQ(srv->RequestCount(), 0u);

  ASSERT_TRUE(b->StopActiveEncodings(kCtx, ""));
  EXPECT_EQ(srv->RequestCount(), 0u);
  // The space must arrive encoded, or it would break the request line.
  ASSERT_TRUE(b->StopActiveEncodings(kCtx, "ps 1"));
  EXPECT_EQ(srv->LastRequest().target, "/video/:/transcode/universal/stop?session=ps+1");
}

TEST(PlexPlayback, TimelineReports) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/:/timeline").Status(200).Body("");
  srv->On("GET", "/library/metadata/9").Json({{"MediaContainer", {{"Metadata", {{{"ratingKey", "9"}, {"duration", 5000}}}}}}});
  srv->On("GET", "/library/metadata/8").Status(500);
  auto b = For(srv->Url());

  emby::PlaybackReport r;
  r.ItemID = "9";
  // The position does not divide evenly: 12345.6789 ms is sent as 12345. The duration of
  // 70'000'000 ticks becomes 7000.
  r.PositionTicks = 123'456'789;
  r.IsPaused = true;
  r.DurationTicks = 70'000'000;
  ASSERT_TRUE(b->ReportPlaybackProgress(kCtx, r));
  // The parameters come out sorted by name, not in the order they were set, and the slashes in key
  // are encoded.
  EXPECT_EQ(srv->LastRequest().raw_query,
            "duration=7000&key=%2Flibrary%2Fmetadata%2F9&ratingKey=9&state=paused&time=12345");
  r.IsPaused = false;
  ASSERT_TRUE(b->ReportPlaybackProgress(kCtx, r));
  EXPECT_EQ(srv->LastRequest().Query("state"), "playing");
  ASSERT_TRUE(b->ReportPlaybackStart(kCtx, r));
  EXPECT_EQ(srv->LastRequest().Query("state"), "playing");

  // Without a duration the metadata is asked once, then the cache answers.
  r.DurationTicks = 0;
  // Reports with a duration went out before, yet the metadata must not have been requested, so the
  // count below starts at zero.
  srv->ClearRequests();
  ASSERT_TRUE(b->ReportPlaybackStopped(kCtx, r));
  EXPECT_EQ(srv->LastRequest().Query("state"), "stopped");
  EXPECT_EQ(srv->LastRequest().Query("duration"), "5000");
  EXPECT_EQ(srv->RequestsTo("/library/metadata/9").size(), 1u);
  ASSERT_TRUE(b->ReportPlaybackStopped(kCtx, r));
  // Still one request after two reports, which proves that the second took its duration from the
  // cache.
  EXPECT_EQ(srv->RequestsTo("/library/metadata/9").size(), 1u);

  // The metadata of item 8 fails with 500. The report must succeed regardless and just lack the
  // duration.
  r.ItemID = "8";
  ASSERT_TRUE(b->ReportPlaybackStart(kCtx, r));
  EXPECT_FALSE(srv->LastRequest().raw_query.find("duration") != std::string::npos);
  srv->ClearRequests();
  r.ItemID = "";
  ASSERT_TRUE(b->ReportPlaybackStart(kCtx, r));
  EXPECT_EQ(srv->RequestCount(), 0u);
  // An error of the timeline call itself does reach the caller, in contrast to the failed metadata
  // lookup.
  srv->On("GET", "/:/timeline").Status(401);
  r.ItemID = "9";
  EXPECT_EQ(b->ReportPlaybackStart(kCtx, r).error().Message(), "plex HTTP 401");
}

TEST(PlexPlayback, ProbeNetwork) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/identity").Json({{"MediaContainer", {{"machineIdentifier", "m"}}}});
  auto p = For(srv->Url())->ProbeNetwork(kCtx);
  EXPECT_TRUE(p.IsLAN);
  EXPECT_GT(p.Latency.count(), 0);
  EXPECT_EQ(p.MeasuredBps, 1'000'000'000);
  EXPECT_NE(p.MeasuredAt.time_since_epoch().count(), 0);
  // Nothing is expected to listen on port 1. LAN is decided from the address alone and holds even
  // when the server is down, while the measured fields stay zero.
  auto down = For("http://127.0.0.1:1")->ProbeNetwork(kCtx);
  EXPECT_TRUE(down.IsLAN);
  EXPECT_EQ(down.MeasuredBps, 0);
  EXPECT_EQ(down.Latency.count(), 0);
  // An empty address is not local, and no latency is recorded for it.
  auto none = For("")->ProbeNetwork(kCtx);
  EXPECT_FALSE(none.IsLAN);
  EXPECT_EQ(none.Latency.count(), 0);
}

}  // namespace
}  // namespace orvan::plex
