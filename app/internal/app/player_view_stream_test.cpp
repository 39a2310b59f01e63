// The overlay over real playbacks from the fixture server as Emby: a direct
// play whose stream route fails falls back to the server's transcode by
// itself, and a short clip plays through its queue into the next entry. The
// sessions open real libmpv players; the overlay runs on a test-host window
// whose virtual clock drives its countdown.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/internal/app/app.h"
#include "app/internal/app/player_view.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "app/internal/mpv/player.h"
#include "app/internal/mpv/test_media_test.h"
#include "framework/base/files.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/ui/testing/test_host.h"
#include "framework/ui/toast.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;
using testing::EmbyFixture;
using json = nlohmann::json;

// 2 s of 320x240 H.264/AAC.
std::string shortClip() { return mpv::testing::ColourClipOf(2); }

// The short clip as an HLS rendition of 1-s segments.
std::string shortRendition() { return mpv::testing::HLSRendition("short-hls", shortClip()); }


// Item |id| played directly from the clip (or from a route answering
// |direct_status|), or through the rendition.
void routeItem(EmbyFixture& emby, const std::string& id, int direct_status = 200) {
  json source = {{"Id", "src-" + id},
                 {"Container", "mkv"},
                 {"Bitrate", 1000000},
                 {"MediaStreams", json::array({{{"Type", "Video"}, {"Index", 0}, {"Codec", "h264"}, {"Width", 320},
                                                {"Height", 240}},
                                               {{"Type", "Audio"}, {"Index", 1}, {"Codec", "aac"}}})}};
  emby.server().On("POST", "/Items/" + id + "/PlaybackInfo").Json({{"MediaSources", json::array({source})},
                                                                    {"PlaySessionId", "ps-" + id}});
  if (direct_status == 200) {
    emby.server().On("GET", "/Videos/" + id + "/stream.mkv").ServeFile(shortClip(), "video/x-matroska");
  } else {
    // Held for a moment, so that the direct session is seen before its failure
    // replaces it: a fast start would otherwise fall back between two polls.
    emby.server()
        .On("GET", "/Videos/" + id + "/stream.mkv")
        .Status(direct_status)
        .Body("gone")
        .StallBeforeHeaders(1s);
  }
  const std::string dir = shortRendition();
  emby.server().On("GET", "/Videos/" + id + "/master.m3u8").ServeFile(dir + "/index.m3u8",
                                                                      "application/vnd.apple.mpegurl");
  emby.server().On("GET", "/Videos/" + id + "/seg*").Handle([dir](const vesk::testing::RecordedRequest& r) {
    const std::string name = r.path.substr(r.path.rfind('/') + 1);
    if (name.find("..") != std::string::npos || name.find('/') != std::string::npos) {
      return vesk::testing::Reply::Text(404, "");
    }
    vesk::testing::Reply reply = vesk::testing::Reply::Text(200, vesk::files::ReadFile(dir + "/" + name).value_or(""));
    reply.headers.Set("Content-Type", "video/mp2t");
    return reply;
  });
}

void routeReports(EmbyFixture& emby) {
  for (const char* path : {"/Sessions/Playing", "/Sessions/Playing/Progress", "/Sessions/Playing/Stopped"}) {
    emby.server().On("POST", path).Status(204).Body("");
  }
  emby.server().On("*", "/Videos/ActiveEncodings").Status(204).Body("");
}

emby::BaseItem item(const std::string& id) {
  emby::BaseItem it;
  it.ID = id;
  it.Name = "Clip " + id;
  it.Type = "Movie";
  return it;
}

// An App signed in to the fixture server with the player window's view on a
// test host of its own.
struct StreamOverlay {
  explicit StreamOverlay(EmbyFixture& emby) : h(testing::SignedInto(emby)), a(h.app()) {
    a.mpvAvailable = true;
    a.forceMPVForTesting = true;
    a.cacheDir = cache.path();
    e.width = 800;
    e.height = 600;
    e.mount([this] { a.PlayerWindowView(); });
    e.frame(th.now());
  }
  ~StreamOverlay() {
    a.stopPlayerSession(true, true);
    Run();
    EXPECT_TRUE(a.WaitShutdown(5s));
  }
  void Run() {
    h.Step();
    for (int i = 0; i < 100 && th.drain() + th.fireDue() > 0; i++) {
    }
    e.frame(th.now());
  }
  // Runs posted work until |done| holds, for at most |limit| of real time.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      Run();
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    Run();
    return done();
  }
  // The toasts of the main window, "title: body".
  std::vector<std::string> Toasts() {
    std::vector<std::string> out;
    vesk::ui::toaster* t = vesk::ui::toasterOf(h.engine());
    if (!t) return out;
    for (const auto& en : t->list.Peek()) out.push_back(en->t.Title + ": " + en->t.Description);
    return out;
  }
  bool Playing(const std::string& id) {
    auto s = a.player.Peek();
    return s && !s->Opening && s->MPV && s->Item.ID == id && a.mpvSnap.Peek().Ready;
  }

  vesk::testing::TempDir cache{"orvan-overlay-stream"};
  AppHarness h;
  App& a;
  vesk::ui::testing::TestHost th;
  vesk::ui::engine e{&th};
};

TEST(OverlayStream, FailedDirectPlayFallsBackOnceByItself) {
  EmbyFixture emby;
  routeItem(emby, "m1", 500);
  routeReports(emby);
  StreamOverlay w(emby);
  w.a.playItem(item("m1"));
  const uint64_t seq = w.a.playSeq.load();
  ASSERT_NE(seq, 0u);

  // The failing route gives an error, the overlay reloads as a transcode. The
  // error can come with the direct play's hand-over, so its record may be
  // replaced before a step looks: the server tells that it was tried.
  ASSERT_TRUE(w.RunUntil([&] {
    auto s = w.a.player.Peek();
    return s && s->PlayMethod == "Transcode" && !s->Opening && s->MPV && w.a.mpvSnap.Peek().Ready;
  })) << "error '" << w.a.mpvSnap.Peek().Err << "', toasts " << w.Toasts().size();
  EXPECT_FALSE(emby.server().RequestsTo("/Videos/m1/stream.mkv").empty()) << "no direct play was tried";
  auto rec = w.a.player.Peek();
  EXPECT_TRUE(rec->AutoFallbackDone);
  EXPECT_TRUE(rec->Reloaded);
  EXPECT_NE(rec->StreamURL.find("/Videos/m1/master.m3u8"), std::string::npos) << rec->StreamURL;
  EXPECT_EQ(w.a.playSeq.load(), seq + 1) << "one reload";
  EXPECT_EQ(w.Toasts(), (std::vector<std::string>{
                            "Switching to Transcode: Direct playback failed, retrying via server transcode"}));
  // Nothing more follows while the transcode plays.
  w.RunUntil([] { return false; }, 500ms);
  EXPECT_EQ(w.a.playSeq.load(), seq + 1);
  EXPECT_EQ(w.Toasts().size(), 1u);
}

TEST(OverlayStream, ShortClipPlaysThroughItsQueue) {
  EmbyFixture emby;
  routeItem(emby, "e1");
  routeItem(emby, "e2");
  routeReports(emby);
  StreamOverlay w(emby);
  w.a.autoPlayNext.Set(true);
  ItemList q = {std::make_shared<emby::BaseItem>(item("e1")), std::make_shared<emby::BaseItem>(item("e2"))};
  w.a.playQueueItem(q, 0);
  ASSERT_TRUE(w.RunUntil([&] { return w.Playing("e1"); })) << w.a.playerErr.Peek();
  auto first = w.a.player.Peek();
  // The clip plays to its end on its own.
  ASSERT_TRUE(w.RunUntil([&] { return w.a.mpvSnap.Peek().Ended; }, 15s)) << w.a.mpvSnap.Peek().Position;
  auto b = lastOverlayBuildForTesting();
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->upNextActive());

  // The card counts 8 to 1 on the UI clock, then the next entry starts.
  std::vector<int> counts;
  for (int i = 0; i < 10 && w.a.player.Peek() == first; i++) {
    counts.push_back(b->upNextCountdown.Peek());
    for (int step = 0; step < 10 && w.a.player.Peek() == first; step++) {
      w.th.advance(100ms);
      w.Run();
    }
  }
  EXPECT_EQ(counts, (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1}));
  ASSERT_NE(w.a.player.Peek(), first);
  EXPECT_EQ(w.a.playerQueueIdx.Peek(), 1);
  ASSERT_TRUE(w.RunUntil([&] { return w.Playing("e2"); })) << w.a.playerErr.Peek();
  EXPECT_FALSE(w.a.mpvSnap.Peek().Ended);
  // The last entry: its end counts nothing down.
  ASSERT_TRUE(w.RunUntil([&] { return w.a.mpvSnap.Peek().Ended; }, 15s));
  auto last = lastOverlayBuildForTesting();
  ASSERT_TRUE(last);
  EXPECT_FALSE(last->upNextActive());
  EXPECT_FALSE(last->upNextTimer);
}

}  // namespace
}  // namespace orvan::app
