// The player against a loopback HTTP source that stalls and fails on purpose.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/mpv/player.h"
#include "app/internal/mpv/test_media_test.h"
#include "framework/base/testing/fixture_server.h"

namespace orvan::mpv {
namespace {

using namespace std::chrono_literals;

TEST(PlayerHttp, StalledSourceBuffersThenRecovers) {
  std::string clip = testing::ColourClip();
  auto size = std::filesystem::file_size(clip);
  auto server = vesk::testing::FixtureServer::Start();
  server->On("GET", "/Videos/1/stream.mkv").ServeFile(clip, "video/x-matroska").StallAfter(size / 3, 2500ms);

  std::mutex mu;
  bool saw_buffering = false, cleared_after = false;
  OpenOptions o;
  o.URL = server->Url("/Videos/1/stream.mkv?api_key=s3cret");
  o.Headers = {"X-Emby-Authorization: MediaBrowser Client=\"x\", Token=\"t\""};
  o.OnUpdate = [&](const Snapshot& s) {
    std::lock_guard lock(mu);
    if (s.Buffering) saw_buffering = true;
    else if (saw_buffering && s.Position > 0) cleared_after = true;
  };
  auto p = Player::Open(o);
  ASSERT_TRUE(p) << p.error().Message();
  bool done = false;
  for (int i = 0; i < 1000 && !done; ++i) {
    std::this_thread::sleep_for(20ms);
    std::lock_guard lock(mu);
    done = cleared_after;
  }
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(saw_buffering) << "the stall never showed as buffering";
    EXPECT_TRUE(cleared_after) << "buffering never cleared once data flowed again";
  }
  ASSERT_FALSE(server->RequestsTo("/Videos/1/stream.mkv").empty());
  // One header line holding commas arrives as one header.
  EXPECT_EQ(server->RequestsTo("/Videos/1/stream.mkv")[0].Header("X-Emby-Authorization"),
            "MediaBrowser Client=\"x\", Token=\"t\"");
  (*p)->Close();
}

// A header line holding a line break would reach the server as several
// header lines: one from a server's token could add headers of its choice.
TEST(PlayerHttp, HeaderLineWithALineBreakIsNotSent) {
  std::string clip = testing::ColourClip();
  auto server = vesk::testing::FixtureServer::Start();
  server->On("GET", "/Videos/2/stream.mkv").ServeFile(clip, "video/x-matroska");
  OpenOptions o;
  o.URL = server->Url("/Videos/2/stream.mkv");
  o.Headers = {"X-Emby-Token: t\r\nX-Injected: 1", "X-Emby-Authorization: MediaBrowser Client=\"x\""};
  auto p = Player::Open(o);
  ASSERT_TRUE(p) << p.error().Message();
  for (int i = 0; i < 750 && server->RequestsTo("/Videos/2/stream.mkv").empty(); ++i)
    std::this_thread::sleep_for(20ms);
  (*p)->Close();
  auto requests = server->RequestsTo("/Videos/2/stream.mkv");
  ASSERT_FALSE(requests.empty());
  for (const auto& r : requests) {
    EXPECT_EQ(r.Header("X-Injected"), "");
    EXPECT_EQ(r.Header("X-Emby-Token"), "");
    EXPECT_EQ(r.Header("X-Emby-Authorization"), "MediaBrowser Client=\"x\"") << "the well-formed line still goes";
  }
}

TEST(PlayerHttp, FailureTextsHideTheToken) {
  auto server = vesk::testing::FixtureServer::Start();
  server->On("GET", "/library/parts/*").Status(403).Body("forbidden");
  OpenOptions o;
  o.URL = server->Url("/library/parts/7/file.mkv?X-Plex-Token=plexsecret42");
  auto p = Player::Open(o);
  ASSERT_TRUE(p) << p.error().Message();
  bool failed = false;
  for (int i = 0; i < 750 && !failed; ++i) {
    std::this_thread::sleep_for(20ms);
    failed = !(*p)->Snapshot().Err.empty();
  }
  ASSERT_TRUE(failed);
  // Give late log lines a moment to arrive.
  std::this_thread::sleep_for(200ms);
  Snapshot s = (*p)->Snapshot();
  EXPECT_EQ(s.Err.find("plexsecret42"), std::string::npos) << s.Err;
  EXPECT_EQ(s.LastWarn.find("plexsecret42"), std::string::npos) << s.LastWarn;
  (*p)->Close();
}

// A sidecar subtitle without a title is named by libmpv after the last part of
// its URL, query and token included; that name is shown as the track's label.
TEST(PlayerHttp, UntitledSidecarTrackHidesTheToken) {
  auto server = vesk::testing::FixtureServer::Start();
  server->On("GET", "/Videos/3/Subtitles/1/Stream.srt").Body("1\n00:00:00,000 --> 00:00:03,000\nhello\n");
  const std::string sub_url = server->Url("/Videos/3/Subtitles/1/Stream.srt?api_key=subsecret42");
  OpenOptions o;
  o.URL = testing::ColourClip();
  o.ExternalSubs = {{0, sub_url, "", "", false, false, false}};
  auto p = Player::Open(o);
  ASSERT_TRUE(p) << p.error().Message();
  std::optional<Track> sub;
  for (int i = 0; i < 750 && !sub; ++i) {
    std::this_thread::sleep_for(20ms);
    for (const Track& t : (*p)->Snapshot().Tracks)
      if (t.Type == "sub" && t.External) sub = t;
  }
  (*p)->Close();
  ASSERT_TRUE(sub) << "the sidecar never became a track";
  EXPECT_EQ(sub->Title.find("subsecret42"), std::string::npos) << sub->Title;
  // The file name still matches the URL it was loaded from.
  EXPECT_EQ(sub->ExternalFilename, sub_url);
}

// A subtitle choice made while a selected sidecar is still downloading holds
// once it arrives: the download ends after the choice, and its "select" must
// not overrule it. Subtitles off before the file has loaded (the sidecar waits
// in the queue) and after, and another sidecar chosen meanwhile.
TEST(PlayerHttp, AChoiceMadeDuringASidecarDownloadHolds) {
  struct row {
    const char* name;
    bool loaded;      // the late sidecar is added after the file has loaded
    bool chooseOther; // else subtitles are turned off
  };
  const row rows[] = {
      {"off, queued before loading", false, false},
      {"off, added after loading", true, false},
      {"another sidecar chosen", true, true},
  };
  const std::string srt = "1\n00:00:00,000 --> 00:00:30,000\nhello\n";
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto server = vesk::testing::FixtureServer::Start();
    server->On("GET", "/Videos/4/Subtitles/1/Stream.srt").Body(srt);
    server->On("GET", "/Videos/4/Subtitles/2/Stream.srt").Body(srt).StallBeforeHeaders(800ms);
    OpenOptions o;
    o.URL = testing::ColourClip();
    auto p = Player::Open(o);
    ASSERT_TRUE(p) << p.error().Message();
    auto sidecars = [](const Snapshot& s) {
      std::vector<int> ids;
      for (const Track& t : s.Tracks) {
        if (t.Type == "sub" && t.External) ids.push_back(t.ID);
      }
      return ids;
    };
    int other = 0;
    if (r.loaded) {
      ASSERT_TRUE(testing::WaitFor(**p, [](const Snapshot& s) { return s.Ready && s.Duration > 0; }));
    }
    if (r.chooseOther) {
      (*p)->AddExternalSubtitle(server->Url("/Videos/4/Subtitles/1/Stream.srt"), "First", "eng", false);
      ASSERT_TRUE(testing::WaitFor(**p, [&](const Snapshot& s) { return sidecars(s).size() == 1; }));
      other = sidecars((*p)->Snapshot())[0];
    }
    (*p)->AddExternalSubtitle(server->Url("/Videos/4/Subtitles/2/Stream.srt"), "Late", "eng", true);
    (*p)->SetSubtitleTrack(other);
    ASSERT_TRUE(testing::WaitFor(**p, [&](const Snapshot& s) { return sidecars(s).size() == (r.chooseOther ? 2u : 1u); }))
        << "the late sidecar never became a track";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ((*p)->Snapshot().SubID, other);
    (*p)->Close();
  }
}

// Two selected sidecars downloading at once: the one asked for last shows,
// whichever download ends first.
TEST(PlayerHttp, TheSidecarSelectedLastShows) {
  struct row {
    const char* name;
    bool lastIsSlow;  // else the first one asked for arrives last
  };
  const row rows[] = {
      {"the first asked for arrives last", false},
      {"the last asked for arrives last", true},
  };
  const std::string srt = "1\n00:00:00,000 --> 00:00:30,000\nhello\n";
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto server = vesk::testing::FixtureServer::Start();
    auto& first = server->On("GET", "/Videos/5/Subtitles/1/Stream.srt").Body(srt);
    auto& last = server->On("GET", "/Videos/5/Subtitles/2/Stream.srt").Body(srt);
    (r.lastIsSlow ? last : first).StallBeforeHeaders(800ms);
    const std::string last_url = server->Url("/Videos/5/Subtitles/2/Stream.srt");
    OpenOptions o;
    o.URL = testing::LongColourClip();
    auto p = Player::Open(o);
    ASSERT_TRUE(p) << p.error().Message();
    ASSERT_TRUE(testing::WaitFor(**p, [](const Snapshot& s) { return s.Ready && s.Duration > 0; }));
    (*p)->AddExternalSubtitle(server->Url("/Videos/5/Subtitles/1/Stream.srt"), "First", "eng", true);
    (*p)->AddExternalSubtitle(last_url, "Last", "eng", true);
    int sidecars = 0, last_id = 0;
    ASSERT_TRUE(testing::WaitFor(**p, [&](const Snapshot& s) {
      sidecars = 0;
      for (const Track& t : s.Tracks) {
        if (t.Type != "sub" || !t.External) continue;
        ++sidecars;
        if (t.ExternalFilename == last_url) last_id = t.ID;
      }
      return sidecars == 2;
    })) << "both sidecars never became tracks";
    // libmpv's own choice, read live: the snapshot may not have caught up.
    EXPECT_TRUE(testing::WaitFor(**p, [&](const Snapshot& s) {
      return s.SubID == last_id && (*p)->PropertyForTesting("sid") == std::to_string(last_id);
    })) << "sid " << (*p)->PropertyForTesting("sid") << ", the last asked for is " << last_id;
    (*p)->Close();
  }
}

// The source and a sidecar subtitle on a server whose certificate nothing
// here trusts: libmpv must refuse the connection, not hand it the token.
TEST(PlayerHttp, UntrustedCertificateIsRefused) {
  struct Case {
    const char* name;
    bool sidecar;  // the https address is a sidecar subtitle, the film is local
  };
  constexpr Case kCases[] = {
      {"film", false},
      {"sidecar subtitle", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto server = vesk::testing::FixtureServer::Start({.tls = true});
    server->On("GET", "/Videos/4/stream.mkv").ServeFile(testing::ColourClip(), "video/x-matroska");
    server->On("GET", "/Videos/4/Subtitles/1/Stream.srt").Body("1\n00:00:00,000 --> 00:00:03,000\nhello\n");
    OpenOptions o;
    o.Headers = {"X-Emby-Token: tlssecret42"};
    if (c.sidecar) {
      o.URL = testing::ColourClip();
      o.ExternalSubs = {{0, server->Url("/Videos/4/Subtitles/1/Stream.srt?api_key=tlssecret42"), "", "", false,
                         false, false}};
    } else {
      o.URL = server->Url("/Videos/4/stream.mkv?api_key=tlssecret42");
    }
    auto p = Player::Open(o);
    ASSERT_TRUE(p) << p.error().Message();
    // Until the server sees a request or the player reports the address it
    // could not open.
    bool settled = false;
    for (int i = 0; i < 750 && !settled; ++i) {
      std::this_thread::sleep_for(20ms);
      Snapshot s = (*p)->Snapshot();
      settled = !server->Requests().empty() || !(c.sidecar ? s.LastWarn : s.Err).empty();
    }
    (*p)->Close();
    EXPECT_TRUE(settled);
    EXPECT_TRUE(server->Requests().empty()) << "a request reached a server whose certificate does not verify";
  }
}

}  // namespace
}  // namespace orvan::mpv
