// The drawer's stats tab: the live values of a snapshot, then the card in a
// stand-in of the drawer's body box, in both languages, with the live rows fed
// by the real libmpv player and the system engine's player.
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/player_drawer_tabs.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/drawer_body.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "app/internal/emby/client.h"
#include "app/internal/filesource/backend.h"
#include "app/internal/localfs/localfs.h"
#include "framework/base/testing/temp_dir.h"
#include "app/internal/mpv/player.h"
#include "app/internal/mpv/test_media_test.h"
#include "framework/ui/element.h"
#include "framework/ui/video/open.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::DrawerBody;
using testing::PageWindow;

// Tests the stats tab at two levels. The first test feeds hand-made snapshots to the text
// formatters; the others mount the tab through StatsTab over a session from Session() and count
// the texts and labels on the page. Live figures arrive by setting mpvSnap or netProfile on the
// app and then calling Settle, which has to come before the next count. Two tests open real
// players, one for the libmpv rows and one for the system engine's line.
TEST(StatValues, FromOneSnapshot) {
  struct Case {
    const char* name;
    mpv::Snapshot snap;
    bool zh;
    const char* video, *codec, *decoder, *audio, *buffer;
  };
  // Starts from a default snapshot and lets |fill| change it, so each case names only the fields
  // it is about.
  auto snap = [](auto fill) {
    mpv::Snapshot s;
    fill(s);
    return s;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The five expected texts follow the order of the formatters: video, codec, decoder, audio,
  // buffer. A default snapshot sets the base line: two dashes, software decoding, no audio text
  // and 0.0 seconds.
  const Case kCases[] = {
      {"nothing reported yet", {}, false, "—", "—", "Software", "", "0.0s ahead"},
      {"nothing reported yet, chinese", {}, true, "—", "—", "软件解码", "", "已缓冲 0.0 秒"},
      {"a full picture", snap([](mpv::Snapshot& s) {
         s.VideoW = 1920;
         s.VideoH = 1080;
         // Two decimals: 23.976 comes out as 23.98.
         s.FPS = 23.976;
         // Leading spaces and a profile behind the name: only "hevc" may reach the row.
         s.VideoCodec = "  hevc Main 10";
         s.Hwdec = "vaapi";
         s.AudioCodec = "eac3";
         s.AudioChannels = 6;
         s.AudioOutFormat = "spdif-eac3";
         // 12.34 seconds in nanoseconds, shown with one decimal as 12.3.
         s.CacheTime = 12'340'000'000;
       }),
       false, "1920x1080 @ 23.98 fps", "hevc", "vaapi", "EAC3 · 6ch · Passthrough", "12.3s ahead"},
      {"passthrough, chinese", snap([](mpv::Snapshot& s) {
         s.AudioCodec = "truehd";
         s.AudioChannels = 8;
         // Passthrough has to be recognised with a leading space and in capitals too.
         s.AudioOutFormat = " SPDIF-truehd";
       }),
       true, "—", "—", "软件解码", "TRUEHD · 8ch · 源码直通", "已缓冲 0.0 秒"},
      {"no channels, decoded", snap([](mpv::Snapshot& s) {
         // The channel count stays 0, so the text is the codec alone, with no "0ch".
         s.AudioCodec = "aac";
         s.AudioOutFormat = "floatp";
         // The player's word for no hardware decoder has to read the same as an empty name.
         s.Hwdec = "no";
       }),
       false, "—", "—", "Software", "AAC", "0.0s ahead"},
      {"no rate, one side missing", snap([](mpv::Snapshot& s) {
         s.VideoW = 320;
         s.VideoH = 0;
       }),
       false, "—", "—", "Software", "", "0.0s ahead"},
      {"no rate", snap([](mpv::Snapshot& s) {
         s.VideoW = 320;
         s.VideoH = 240;
       }),
       false, "320x240", "—", "Software", "", "0.0s ahead"},
      {"a rate that is not a number", snap([nan](mpv::Snapshot& s) {
         s.VideoW = 320;
         s.VideoH = 240;
         s.FPS = nan;
       }),
       false, "320x240", "—", "Software", "", "0.0s ahead"},
      {"an infinite rate", snap([](mpv::Snapshot& s) {
         s.VideoW = 320;
         s.VideoH = 240;
         // Infinity is greater than 0, so this case fails if the rate is tested by its sign alone.
         s.FPS = std::numeric_limits<double>::infinity();
       }),
       false, "320x240", "—", "Software", "", "0.0s ahead"},
      {"buffering", snap([](mpv::Snapshot& s) {
         s.Buffering = true;
         s.CachePct = 40;
       }),
       false, "—", "—", "Software", "", "Buffering 40%"},
      {"buffering, chinese, a wild percentage", snap([](mpv::Snapshot& s) {
         s.Buffering = true;
         // Out of range on purpose: the text has to stop at 100%.
         s.CachePct = 900;
       }),
       true, "—", "—", "软件解码", "", "正在缓冲 100%"},
      {"a negative cache", snap([](mpv::Snapshot& s) { s.CacheTime = -5'000'000'000; }), false, "—", "—",
       "Software", "", "0.0s ahead"},
  };
  // Every formatter runs on every case, so a field meant for one row cannot change another
  // unnoticed.
  for (const Case& c : kCases) {
    EXPECT_EQ(statVideoText(c.snap), c.video) << c.name;
    EXPECT_EQ(statCodecText(c.snap), c.codec) << c.name;
    EXPECT_EQ(statDecoderText(c.snap, c.zh), c.decoder) << c.name;
    EXPECT_EQ(statAudioText(c.snap, c.zh), c.audio) << c.name;
    EXPECT_EQ(statBufferText(c.snap, c.zh), c.buffer) << c.name;
  }
}

// A page window with the stats tab inside a drawer body. The language is set in the constructor,
// before Mount, because the tab translates its labels while it is built.
struct StatsTab {
  PageWindow w;
  explicit StatsTab(const std::string& lang = "en") { w.SetLanguage(lang); }
  App& a() { return w.app(); }
  void Mount(std::shared_ptr<playerSession> s) {
    const vesk::ui::Context ctx = w.engine().ctx;
    w.Mount([&](App& app) { DrawerBody([&] { app.drawerStatsTab(s, ctx); }); });
  }
  // Adds texts and accessible labels, so a button that carries its words as both counts more than
  // once. Checks for presence therefore ask for at least 1, and exact counts are kept for plain
  // rows.
  int Has(const std::string& t) { return w.CountText(t) + static_cast<int>(w.WithLabel(t).size()); }
};

// The two local kinds reach the tab's local branch by different ways: kStandalone through the flag
// with no client, kLocalServer through a client over a folder. kServer is neither.
enum class Kind { kStandalone, kLocalServer, kServer };

// Makes a session without starting playback: neither MPV nor Player is set, so live rows show only
// what a test puts in mpvSnap.
std::shared_ptr<playerSession> Session(Kind kind, const char* engine, const char* method, const char* url) {
  auto s = std::make_shared<playerSession>();
  s->Engine = engine;
  s->PlayMethod = method;
  s->StreamURL = url;
  s->Standalone = kind == Kind::kStandalone;
  if (kind == Kind::kServer) s->Client = emby::Client::NewClient("http://127.0.0.1:1", "dev");
  if (kind == Kind::kLocalServer) {
    // Static, so the folder is made once and outlives every session whose backend points into it.
    static vesk::testing::TempDir dir("orvan-stats-local");
    auto folder = localfs::NewFS(dir.path(), "films");
    EXPECT_TRUE(folder);
    // EXPECT_TRUE records a failure but goes on, so the result is tested again before it is
    // dereferenced.
    if (folder) s->Client = filesource::NewBackend(*folder, nullptr, "local", "", "");
  }
  auto src = std::make_shared<emby::MediaSource>();
  // These three show on the card as "MKV", "8.0 Mbps" and "2.00 GB"; the table below expects those
  // texts.
  src->Container = "mkv";
  src->Bitrate = 8'000'000;
  src->Size = 2LL * 1073741824;
  s->Source = src;
  return s;
}

// Runs the tab over each kind of session and checks which rows and buttons are there and which are
// not. The absent lists matter as much: a local source must not show network rows, and a session
// without an address must not offer to copy one.
TEST(DrawerStatsTab, RowsAndActionsBySession) {
  struct Case {
    const char* name;
    const char* lang;
    Kind kind;
    const char* engine, *method, *url;
    std::vector<std::string> present, absent;
  };
  const Case kCases[] = {
      {"a local file on libmpv", "en", Kind::kStandalone, "libmpv", "DirectPlay", "/media/a.mkv",
       {"PLAYBACK DIAGNOSTICS", "Source", "Local File", "Video", "Video Codec", "Decoder", "Dropped Frames",
        "Container", "MKV", "Switch to Transcode", "Copy Stream URL"},
       {"Play Method", "Network", "Buffer"}},
      {"a local folder server", "zh", Kind::kLocalServer, "libmpv", "DirectPlay", "",
       {"播放诊断信息", "播放源", "本地文件", "视频", "丢帧数", "切换为转码播放"},
       {"播放方式", "网络状态", "缓冲", "复制串流地址"}},
      {"a server direct play", "en", Kind::kServer, "libmpv", "DirectPlay", "http://s/v.mkv",
       {"Play Method", "Direct Play", "Network", "LAN · 85.0 Mbps", "Bitrate", "8.0 Mbps", "File Size", "2.00 GB",
        "Buffer", "0.0s ahead", "Switch to Transcode", "Copy Stream URL"},
       {"Source", "Color / HDR", "Audio"}},
      {"a transcode: no switch", "en", Kind::kServer, "libmpv", "Transcode", "http://s/v.m3u8",
       {"Transcode", "Copy Stream URL"}, {"Switch to Transcode"}},
      {"a direct stream without an address: no actions", "zh", Kind::kServer, "libmpv", "DirectStream", "",
       {"播放方式", "直接串流", "局域网 · 85.0 Mbps", "缓冲"}, {"切换为转码播放", "复制串流地址"}},
      {"the system engine: no live rows", "en", Kind::kServer, "system", "DirectPlay", "http://s/v.mkv",
       {"Play Method", "Network", "Container"}, {"Video", "Video Codec", "Decoder", "Dropped Frames", "Buffer"}},
  };
  for (const Case& c : kCases) {
    StatsTab t(c.lang);
    // Set before the mount, so the first build already reads it: 85,000,000 bits per second on the
    // local network gives "LAN · 85.0 Mbps".
    t.a().netProfile.Set(emby::NetworkProfile{true, 85'000'000, {}, {}});
    t.Mount(Session(c.kind, c.engine, c.method, c.url));
    for (const std::string& s : c.present) EXPECT_GE(t.Has(s), 1) << c.name << ": " << s;
    for (const std::string& s : c.absent) EXPECT_EQ(t.Has(s), 0) << c.name << ": " << s;
  }
}

TEST(DrawerStatsTab, NetworkRowFollowsTheProfile) {
  StatsTab t;
  // A speed of 0 means not measured and must leave no separator behind the word.
  t.a().netProfile.Set(emby::NetworkProfile{true, 0, {}, {}});
  t.Mount(Session(Kind::kServer, "libmpv", "DirectPlay", ""));
  EXPECT_EQ(t.Has("LAN"), 1) << "no measurement: LAN alone";
  // Changes both parts after the mount: the place turns to "Remote" and 850,000 prints as "850
  // Kbps". The old text has to be gone, which shows the row was replaced and not added to.
  t.a().netProfile.Set(emby::NetworkProfile{false, 850'000, {}, {}});
  t.w.Settle();
  EXPECT_EQ(t.Has("Remote · 850 Kbps"), 1);
  EXPECT_EQ(t.Has("LAN"), 0);
}

// The live rows follow the snapshots of the real player on a clip, and the
// conditional rows leave with their conditions.
TEST(DrawerStatsTab, LiveRowsFromTheRealPlayer) {
  for (const char* lang : {"en", "zh"}) {
    const bool zh = std::string(lang) == "zh";
    StatsTab t(lang);
    t.Mount(Session(Kind::kServer, "libmpv", "DirectPlay", "http://s/v.mkv"));
    // The audio row is conditional, so its label must be missing while no codec is known.
    EXPECT_EQ(t.Has(zh ? "音频" : "Audio"), 0) << lang;
    EXPECT_EQ(t.Has("—"), 2) << lang << ": size and codec before the first report";

    mpv::OpenOptions o;
    // Tagged, so that the player names its colours.
    o.URL = mpv::testing::MakeClip(
        "stats.mkv",
        "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi -i sine=frequency=440:duration=4 "
        "-c:v libx264 -preset ultrafast -g 25 -color_primaries bt709 -color_trc bt709 -colorspace bt709 -c:a aac "
        "-shortest");
    // Muted so that the clip's sine tone is not heard during the test.
    o.Muted = true;
    auto opened = mpv::Player::Open(std::move(o));
    ASSERT_TRUE(opened) << opened.error().Message();
    mpv::Snapshot snap;
    bool seen = false;
    // At most 400 rounds with 20 ms between them, so a player that never reports ends the wait
    // after 8 seconds of sleep.
    for (int i = 0; i < 400 && !seen; ++i) {
      snap = (*opened)->Snapshot();
      // The test does the publishing: it copies each snapshot of the player into the signal the
      // rows read.
      t.a().mpvSnap.Set(snap);
      t.w.Settle();
      // Size, audio codec and colour space may arrive in different snapshots, so the loop waits
      // for one that has all three; the checks below use that same snapshot.
      seen = t.Has("320x240 @ 25.00 fps") == 1 && !snap.AudioCodec.empty() && !snap.ColorSpace.empty();
      if (!seen) std::this_thread::sleep_for(20ms);
    }
    (*opened)->Close();
    // Asserted after Close, so the player is shut down even when the clip was never reported.
    ASSERT_TRUE(seen) << lang << ": the player never reported the clip";
    EXPECT_EQ(t.Has("h264"), 1) << lang;
    EXPECT_EQ(t.Has(zh ? "音频" : "Audio"), 1) << lang;
    EXPECT_EQ(t.Has(statAudioText(snap, zh)), 1) << lang;
    EXPECT_EQ(t.Has(zh ? "色彩 / HDR" : "Color / HDR"), 1) << lang;
    EXPECT_EQ(t.Has(snap.ColorSpace), 1) << lang;
    EXPECT_EQ(t.Has("—"), 0) << lang;

    // A new stream: nothing reported yet, and a warning naming the stream.
    mpv::Snapshot fresh;
    // The warning carries a key in its query, to prove that the log row hides it.
    fresh.LastWarn = "open http://s/v.mkv?api_key=SECRET9 failed";
    t.a().mpvSnap.Set(fresh);
    t.w.Settle();
    EXPECT_EQ(t.Has(zh ? "音频" : "Audio"), 0) << lang;
    EXPECT_EQ(t.Has(zh ? "色彩 / HDR" : "Color / HDR"), 0) << lang;
    EXPECT_EQ(t.Has("—"), 2) << lang;
    // The dropped frames row is always present and prints a bare 0, which counts as a text of its
    // own.
    EXPECT_EQ(t.Has("0"), 1) << lang << ": dropped frames";
    // Counting the log rows keeps the check on the key honest: without a row the loop would find
    // nothing and pass.
    int logs = 0;
    for (const std::string& s : t.w.Texts(t.w.engine().root)) {
      if (s.starts_with(zh ? "日志：" : "Log: ")) {
        ++logs;
        EXPECT_EQ(s.find("SECRET9"), std::string::npos) << s;
      }
    }
    EXPECT_EQ(logs, 1) << lang;
    // An empty warning has to take the log row away again.
    t.a().mpvSnap.Set(mpv::Snapshot{});
    t.w.Settle();
    EXPECT_EQ(t.Has(zh ? "日志：" : "Log: "), 0) << lang;
  }
}

TEST(DrawerStatsTab, SystemEngineLine) {
  for (const char* lang : {"en", "zh"}) {
    const bool zh = std::string(lang) == "zh";
    vesk::ui::video::engineOptions eo;
    // fakesink is GStreamer's element that discards what it receives, so the test needs no sound
    // device.
    eo.audioSink = "fakesink";
    auto opened = vesk::ui::video::open("colour", mpv::testing::ColourClip(), std::nullopt, eo);
    ASSERT_TRUE(opened) << opened.error().Message();
    StatsTab t(lang);
    auto s = Session(Kind::kServer, "system", "DirectPlay", "");
    // The frame line depends on this pointer: a system session without a player shows neither it
    // nor the libmpv rows.
    s->Player = *opened;
    t.Mount(s);
    // fmt prints a bool as a word, so "false" stays English in the Chinese line as well.
    EXPECT_EQ(t.Has(zh ? "画面：0x0 · 就绪=false" : "Frame: 0x0 · Ready=false"), 1) << lang;
    (*opened)->Close();
  }
}

TEST(DrawerStatsTab, CopyWritesTheClipboardAndToastsInTheMainWindow) {
  for (const char* lang : {"en", "zh"}) {
    const bool zh = std::string(lang) == "zh";
    StatsTab t(lang);
    // A transcode offers no switch button, so copying is the only action in the row.
    t.Mount(Session(Kind::kServer, "libmpv", "Transcode", "http://s/v.m3u8?api_key=k"));
    t.w.ClickNode(t.w.WithLabel(zh ? "复制串流地址" : "Copy Stream URL").at(0));
    t.w.Settle();
    // The clipboard gets the address unchanged, query included, because the copied link has to
    // open the same stream.
    EXPECT_EQ(t.w.host().clipText, "http://s/v.m3u8?api_key=k") << lang;
    EXPECT_EQ(t.w.CountText(zh ? "已复制" : "Copied"), 1) << lang;
    EXPECT_EQ(t.w.CountText(zh ? "串流地址已复制到剪贴板" : "Stream URL copied to clipboard"), 1) << lang;
  }
}

}  // namespace
}  // namespace orvan::app
