// Stream negotiation: the bitrate cap and the media source chosen against the
// fixture server as Emby.
#include <chrono>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;
using testing::EmbyFixture;
using json = nlohmann::json;

TEST(StreamNegotiation, BitrateCap) {
  emby::NetworkProfile lan;
  lan.IsLAN = true;
  emby::NetworkProfile slow;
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
    EXPECT_EQ(App::resolveStreamBitrate(c.mode, c.max, c.src, c.profile), c.want) << c.name;
  }
}

json source(const char* id) { return {{"Id", id}, {"Container", "mkv"}, {"Bitrate", 1000}}; }

TEST(StreamNegotiation, SourceChoice) {
  struct Case {
    const char* name;
    int status;      // of the playback-information route; 0: stalls
    json reply;
    std::string requested;
    std::string want_source, want_session;
  };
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
    o.config_json = fmt::format(R"({{"active_server_id": "p1", "servers": [{}]}})", emby.profileJSON("p1"));
    AppHarness h(o);
    App& a = h.app();
    emby::BaseItem it;
    it.ID = "m1";
    emby::MediaSource own;
    own.ID = "own";
    it.MediaSources = {own};
    auto r = a.negotiatePlaybackSource(vesk::Context::Background(), a.client->CloneSession(), "auto", 0, true,
                                       emby::NetworkProfile{}, it, c.requested);
    EXPECT_TRUE(r.done) << c.name;
    ASSERT_TRUE(r.source) << c.name;
    EXPECT_EQ(r.source->ID, c.want_source) << c.name;
    EXPECT_EQ(r.playSessionID, c.want_session) << c.name;
    EXPECT_TRUE(r.profile.IsLAN) << c.name << ": a loopback server is on the LAN and is not measured";
    EXPECT_EQ(r.profile.MeasuredBps, 0) << c.name;
  }
}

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
  cancel();
  auto ended = a.negotiatePlaybackSource(ctx, a.client->CloneSession(), "auto", 0, false, emby::NetworkProfile{}, it, "");
  EXPECT_FALSE(ended.done);
  EXPECT_FALSE(ended.source);
  EXPECT_TRUE(ended.playSessionID.empty());
}

}  // namespace
}  // namespace orvan::app
