// Cinema format badges: the rule tables, the key, the artwork table, real
// libmpv snapshots of tagged clips, and the banner's chips.
#include "app/internal/app/player_badges.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/mpv/player.h"
#include "app/internal/mpv/test_media_test.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;

// Checks the badge rules first with hand-built streams and snapshots, then with clips that libmpv
// really opens, and last through a mounted banner. The small builders fill only the fields that
// the rules read, and session() wraps the streams into a playback that is direct unless told
// otherwise. The table tests print the case name on failure, so a new rule usually needs just one
// more row. FromRealSnapshots guards the assumption behind the tables, namely the texts that
// libmpv reports.
emby::MediaStream audioStream(int64_t index, std::string codec, std::string title = "", int64_t channels = 0) {
  emby::MediaStream st;
  st.Type = "Audio";
  st.Index = index;
  st.Codec = std::move(codec);
  st.Title = std::move(title);
  st.Channels = channels;
  return st;
}

// The range text goes into VideoRangeType with the case given, as folding it is left to the
// detection.
emby::MediaStream videoStream(int64_t w, int64_t h, std::string range = "") {
  emby::MediaStream st;
  st.Type = "Video";
  st.Width = w;
  st.Height = h;
  st.VideoRangeType = std::move(range);
  return st;
}

// The source is shared and const, so the streams have to be complete before the session is built.
playerSession session(std::vector<emby::MediaStream> streams, std::string method = "DirectPlay") {
  playerSession s;
  s.PlayMethod = std::move(method);
  emby::MediaSource src;
  src.MediaStreams = std::move(streams);
  s.Source = std::make_shared<const emby::MediaSource>(std::move(src));
  return s;
}

// Reduces badges to their kinds, so one comparison covers number, order and choice.
std::vector<std::string> kinds(const std::vector<cinemaBadge>& badges) {
  std::vector<std::string> out;
  for (const auto& b : badges) out.push_back(b.Kind);
  return out;
}

using Kinds = std::vector<std::string>;

// Covers size and dynamic range. The cases carry no audio stream and no audio codec, so a sound
// badge would show up as an extra kind.
TEST(CinemaBadges, VideoRules) {
  struct Case {
    const char* name;
    std::vector<emby::MediaStream> streams;
    mpv::Snapshot snap;
    std::string method;
    Kinds want;
  };
  // The blanks and the mixed case make this pass only if the matrix name is trimmed and
  // lower-cased before the comparison.
  mpv::Snapshot dv;
  dv.VideoColorMatrix = " DolbyVision ";
  // 1600 lines are far below the height limit, so this snapshot earns "4k" by its width alone.
  mpv::Snapshot wide;
  wide.VideoW = 3840;
  wide.VideoH = 1600;
  // Lower-case on purpose: the colour space is upper-cased before the search for HLG.
  mpv::Snapshot hlg;
  hlg.ColorSpace = "BT.2020 · hlg";
  mpv::Snapshot pq;
  pq.ColorSpace = "BT.2020 · HDR10 (PQ)";
  // The rows pin the limits and the precedence. 3799x2099 misses both limits by one, and
  // "DOVIWithHDR10" has to give Dolby Vision alone although it contains HDR10. In the last row the
  // snapshot's 3840 replaces the stream's 1280, so the result is "4k".
  const Case kCases[] = {
      {"a wide 4K film by width", {}, wide, "DirectPlay", {"4k"}},
      {"a tall picture by height", {videoStream(1920, 2160)}, {}, "DirectPlay", {"4k"}},
      {"just below both limits", {videoStream(3799, 2099)}, {}, "DirectPlay", {}},
      {"a transcode gets nothing", {videoStream(3840, 2160, "HDR10")}, wide, "Transcode", {}},
      {"a direct stream gets nothing", {videoStream(3840, 2160, "HDR10")}, wide, "DirectStream", {}},
      {"DOVI beats HDR10", {videoStream(1920, 1080, "DOVIWithHDR10")}, {}, "DirectPlay", {"dolby_vision"}},
      {"HDR10+ is not HDR10", {videoStream(1920, 1080, "HDR10Plus")}, {}, "DirectPlay", {"hdr10_plus"}},
      {"HDR10+ with the plus", {videoStream(1920, 1080, "hdr10+")}, {}, "DirectPlay", {"hdr10_plus"}},
      {"a bare HDR range", {videoStream(1920, 1080, "HDR")}, {}, "DirectPlay", {"hdr10"}},
      {"SDR", {videoStream(1920, 1080, "SDR")}, {}, "DirectPlay", {}},
      {"libmpv's Dolby Vision matrix without metadata", {videoStream(1920, 1080)}, dv, "DirectPlay", {"dolby_vision"}},
      {"libmpv's HLG gamma", {videoStream(1920, 1080)}, hlg, "DirectPlay", {"hlg"}},
      {"libmpv's PQ with a 4K picture", {videoStream(3840, 2160)}, pq, "DirectPlay", {"4k", "hdr10"}},
      {"the snapshot's size wins over the stream's", {videoStream(1280, 720)}, wide, "DirectPlay", {"4k"}},
  };
  for (const auto& c : kCases) {
    playerSession s = session(c.streams, c.method);
    EXPECT_EQ(kinds(detectCinemaBadges(&s, c.snap)), c.want) << c.name;
  }
  // A null session is a valid input and gives no badges, even with a 4K snapshot.
  EXPECT_TRUE(detectCinemaBadges(nullptr, wide).empty());
  // No media source: only the snapshot and the item's size count.
  playerSession bare;
  // With no snapshot size and no video stream the item's own 4096x1716 is the last resort, and it
  // passes by width.
  bare.PlayMethod = "DirectPlay";
  bare.Item.Width = 4096;
  bare.Item.Height = 1716;
  EXPECT_EQ(kinds(detectCinemaBadges(&bare, {})), Kinds{"4k"});
}

// Covers kind and subtitle of the sound badge. An empty |want_kind| means that no badge may be
// found, and a |snap_channels| of 0 leaves the count to the stream.
TEST(CinemaBadges, AudioRules) {
  struct Case {
    const char* name;
    emby::MediaStream stream;
    std::string snap_codec;
    int snap_channels;
    std::string want_kind, want_subtitle;
  };
  // These two differ only in the last word: "MA" stands alone in the first, while in the second
  // the letters occur only inside "Cinema".
  emby::MediaStream ma_words = audioStream(1, "dts", "DTS HD MA");
  emby::MediaStream ma_inside = audioStream(1, "dts", "DTS HD Cinema");
  // Seven channels have no tag of their own, so the layout decides: "6.1" is not a known tag and
  // leaves "FLAC", while " 7.1 " is trimmed and gives "FLAC 7.1".
  emby::MediaStream seven = audioStream(1, "flac", "", 7);
  seven.ChannelLayout = "6.1";
  emby::MediaStream seven_known = seven;
  seven_known.ChannelLayout = " 7.1 ";
  // The title stays empty, so Atmos can be found only through the profile.
  emby::MediaStream profile = audioStream(1, "eac3");
  profile.Profile = "Dolby Digital Plus + Dolby Atmos";
  // Two rows set the snapshot against the stream: "mlp" and " FLAC " both override the stream's
  // "aac". The ALAC row goes the other way, with the stream's 6 channels giving "5.1" because the
  // snapshot has none.
  const Case kCases[] = {
      {"TrueHD Atmos", audioStream(1, "truehd", "TrueHD Atmos 7.1"), "", 8, "dolby_atmos", "TrueHD 7.1"},
      {"E-AC-3 Atmos", audioStream(1, "eac3", "Atmos"), "", 6, "dolby_atmos", "DD+ 5.1"},
      {"Atmos in the profile", profile, "", 6, "dolby_atmos", "DD+ 5.1"},
      {"Atmos of unknown base", audioStream(1, "opus", "Atmos"), "", 0, "dolby_atmos", ""},
      {"DTS:X", audioStream(1, "dts", "DTS:X 7.1"), "", 8, "dts_x", "7.1"},
      {"plain TrueHD", audioStream(1, "truehd"), "", 6, "truehd", "5.1"},
      {"MLP is TrueHD", audioStream(1, "aac"), "mlp", 2, "truehd", "2.0"},
      {"DTS-HD MA by title", audioStream(1, "dts", "DTS-HD MA 5.1"), "", 6, "dts_hd_ma", "5.1"},
      {"DTS HD MA by the word", ma_words, "", 6, "dts_hd_ma", "5.1"},
      {"ma inside a longer word", ma_inside, "", 6, "", ""},
      {"master audio with dca", audioStream(1, "dca", "DTS-HD Master Audio"), "", 0, "dts_hd_ma", ""},
      {"plain DTS 5.1", audioStream(1, "dts", "DTS 5.1"), "", 6, "", ""},
      {"24-bit PCM", audioStream(1, "pcm_s24le"), "", 2, "lossless", "LPCM 2.0"},
      {"ALAC", audioStream(1, "alac", "", 6), "", 0, "lossless", "ALAC 5.1"},
      {"seven channels, an unknown layout", seven, "", 0, "lossless", "FLAC"},
      {"seven channels, a known layout", seven_known, "", 0, "lossless", "FLAC 7.1"},
      {"the snapshot's codec wins", audioStream(1, "aac"), " FLAC ", 2, "lossless", "FLAC 2.0"},
      {"AAC", audioStream(1, "aac", "Stereo"), "", 2, "", ""},
      {"Dolby Digital", audioStream(1, "ac3", "DD 5.1"), "", 6, "", ""},
  };
  for (const auto& c : kCases) {
    mpv::Snapshot snap;
    snap.AudioCodec = c.snap_codec;
    snap.AudioChannels = c.snap_channels;
    auto [badge, ok] = detectAudioCinemaBadge(&c.stream, snap);
    EXPECT_EQ(ok, !c.want_kind.empty()) << c.name;
    EXPECT_EQ(badge.Kind, c.want_kind) << c.name;
    EXPECT_EQ(badge.Subtitle, c.want_subtitle) << c.name;
    // The snapshots here name no output format, so a set flag would be wrong for each row.
    EXPECT_FALSE(badge.Passthrough) << c.name;
  }
  // No stream and an empty snapshot leave neither codec nor description, which ends the detection
  // early.
  EXPECT_FALSE(detectAudioCinemaBadge(nullptr, {}).second);
  // Passthrough comes from libmpv's output format, here with the spdif prefix, and needs no server
  // stream.
  mpv::Snapshot pass;
  pass.AudioCodec = "truehd";
  pass.AudioOutFormat = "spdif-truehd";
  auto [badge, ok] = detectAudioCinemaBadge(nullptr, pass);
  ASSERT_TRUE(ok) << "the snapshot alone names the codec";
  EXPECT_TRUE(badge.Passthrough);
  EXPECT_EQ(badge.Title, "TrueHD");
}

// Checks the two text helpers at their edges.
TEST(CinemaBadges, ChannelTagsAndWords) {
  emby::MediaStream layout = audioStream(1, "flac");
  layout.ChannelLayout = "5.1";
  struct Tag {
    const emby::MediaStream* stream;
    int64_t channels;
    const char* want;
  };
  // Without a stream only the count speaks: 8, 12 and INT64_MAX all give "7.1", while 1, 0 and -5
  // give nothing. With the layout "5.1" a count of 3 falls back to the text, but a count of 2 wins
  // over it.
  const Tag kTags[] = {{nullptr, 8, "7.1"},  {nullptr, 12, "7.1"}, {nullptr, 6, "5.1"},    {nullptr, 2, "2.0"},
                       {nullptr, 1, ""},     {nullptr, 0, ""},     {nullptr, -5, ""},      {&layout, 0, "5.1"},
                       {&layout, 3, "5.1"},  {&layout, 2, "2.0"},  {nullptr, INT64_MAX, "7.1"}};
  for (const auto& t : kTags) {
    EXPECT_EQ(formatAudioChannelTag(t.stream, t.channels), t.want) << t.channels;
  }
  struct Word {
    const char* text;
    const char* word;
    bool want;
  };
  // The rows pin word edges at punctuation, at the ends of the text and before a byte outside
  // ASCII. An empty word never matches, and "MA" is not "ma".
  const Word kWords[] = {{"dts hd ma", "ma", true},     {"dts-hd.ma", "ma", true}, {"dts hd master", "ma", false},
                         {"ma", "ma", true},            {"", "ma", false},         {"dts ma", "", false},
                         {"dts  --ma--  x", "ma", true}, {"dts MA", "ma", false},   {"ma\xff", "ma", true}};
  for (const auto& w : kWords) EXPECT_EQ(hasWordToken(w.text, w.word), w.want) << w.text << " / " << w.word;
}

// libmpv's track numbers and the server's stream indexes are different counts, and this test keeps
// them from being mixed up.
TEST(CinemaBadges, ActiveAudioFollowsLibmpvsTrackNumbers) {
  emby::MediaStream ext = audioStream(2, "aac");
  ext.IsExternal = true;
  emby::MediaStream marked = audioStream(3, "flac");
  marked.IsDefault = true;
  // The audio streams have the indexes 1, 2 and 3, with 2 external. libmpv's track 2 is therefore
  // the second embedded one, index 3.
  playerSession s = session({videoStream(1920, 1080), audioStream(1, "truehd"), ext, marked});
  struct Case {
    const char* name;
    int aid;
    std::optional<int64_t> audio_index;
    int64_t want_index;
  };
  // Track 9 matches nothing and 42 is no stream's index, so both end at the stream marked as
  // default. A session choice of 2 does reach the external stream, as that path compares indexes
  // and not track numbers.
  const Case kCases[] = {
      {"track 2 skips the external stream", 2, std::nullopt, 3},
      {"track 1", 1, std::nullopt, 1},
      {"a track past the end falls back to the default", 9, std::nullopt, 3},
      {"no track: the session's choice", 0, 2, 2},
      {"no track, a choice naming none: the default", 0, 42, 3},
  };
  for (const auto& c : kCases) {
    s.AudioIndex = c.audio_index;
    mpv::Snapshot snap;
    snap.AudioID = c.aid;
    const emby::MediaStream* got = resolveActiveAudioStream(&s, snap);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->Index, c.want_index) << c.name;
  }
  // A source with only a picture gives null, and so does a null session.
  playerSession none = session({videoStream(1920, 1080)});
  EXPECT_EQ(resolveActiveAudioStream(&none, {}), nullptr);
  EXPECT_EQ(resolveActiveAudioStream(nullptr, {}), nullptr);
}

// Spells out the exact key once, including the empty subtitle between two colons, and then changes
// one thing at a time.
TEST(CinemaBadges, KeyTellsEveryFieldApart) {
  EXPECT_EQ(cinemaBadgeKey({}), "");
  const std::vector<cinemaBadge> base = {{"4k", "4K UHD", "", false}, {"truehd", "TrueHD", "7.1", false}};
  EXPECT_EQ(cinemaBadgeKey(base), "4k:4K UHD::false|truehd:TrueHD:7.1:false");
  // Four copies of the same pair, each altered in one respect: passthrough, subtitle, title and
  // the number of badges.
  std::vector<std::vector<cinemaBadge>> variants(4, base);
  variants[0][1].Passthrough = true;
  variants[1][1].Subtitle = "5.1";
  variants[2][1].Title = "TRUEHD";
  variants[3].pop_back();
  for (size_t i = 0; i < variants.size(); ++i) EXPECT_NE(cinemaBadgeKey(variants[i]), cinemaBadgeKey(base)) << i;
}

// Repeats the sizes and file names by hand, so an accidental edit of the table in the code fails
// here. The last two rows ask for an empty and an unlisted kind and expect the lossless artwork.
TEST(CinemaBadges, ArtworkTable) {
  struct Case {
    const char* kind;
    float w, h;
    const char* file;
  };
  const Case kCases[] = {
      {"4k", 38, 22, "4k_uhd.svg"},          {"dolby_vision", 129, 23, "dolby_vision.svg"},
      {"hdr10_plus", 67, 22, "hdr10_plus.svg"}, {"hdr10", 59, 22, "hdr10.svg"},
      {"hlg", 44, 22, "hlg.svg"},            {"dolby_atmos", 135, 23, "dolby_atmos.svg"},
      {"dts_x", 69, 21, "dts_x.svg"},        {"truehd", 84, 22, "dolby_truehd.svg"},
      {"dts_hd_ma", 72, 23, "dts_hd_ma.svg"}, {"lossless", 46, 23, "flac.svg"},
      {"", 46, 23, "flac.svg"},              {"opus", 46, 23, "flac.svg"},
  };
  for (const auto& c : kCases) {
    const badgeArt art = badgeSVGFor(c.kind);
    EXPECT_EQ(art.width, c.w) << c.kind;
    EXPECT_EQ(art.height, c.h) << c.kind;
    // Asserted before the comparison, so artwork that was not loaded is reported as such.
    ASSERT_TRUE(art.svg) << c.kind;
    EXPECT_EQ(art.svg, tables().badges.at(c.file)) << c.kind;
  }
}

// libmpv's own reports of tagged clips, with no video or audio device. A
// snapshot can be ready before the picture's or the sound's parameters are in,
// so it waits for those of the clip's kind (|video|: a picture and no sound).
mpv::Snapshot snapshotOf(const std::string& path, bool passthrough, bool video) {
  // Passthrough is only a request: the FLAC and PCM cases below ask for it and still expect
  // decoded output.
  mpv::OpenOptions o;
  o.URL = path;
  o.AudioPassthrough = passthrough;
  o.Muted = true;
  auto opened = mpv::Player::Open(std::move(o));
  EXPECT_TRUE(opened) << path;
  if (!opened) return {};
  mpv::Snapshot snap;
  // At most 300 rounds of 20 ms, about six seconds. On running out the last snapshot is returned
  // as it is, and the caller's check of Ready and of the badges reports the failure.
  for (int i = 0; i < 300; ++i) {
    snap = (*opened)->Snapshot();
    const bool video_known = snap.VideoW > 0 && !snap.ColorSpace.empty();
    const bool audio_known = !snap.AudioOutFormat.empty() && snap.AudioChannels > 0;
    if (snap.Ready && (video ? video_known : audio_known)) break;
    std::this_thread::sleep_for(20ms);
  }
  (*opened)->Close();
  return snap;
}

// Makes small clips, opens them in libmpv and feeds the snapshots to the same detection as above,
// so a change in libmpv's wording shows up here.
TEST(CinemaBadges, FromRealSnapshots) {
  // The picture is 3840 wide and tagged with the PQ transfer, so this one clip has to give both
  // "4k" and "hdr10".
  const std::string hdr = mpv::testing::MakeClip(
      "hdr10.mkv",
      "-f lavfi -i testsrc2=size=3840x1600:rate=5:duration=1 -c:v libx264 -preset ultrafast -color_primaries bt2020 "
      "-color_trc smpte2084 -colorspace bt2020nc");
  // Only 320x240, so the range badge has to stand alone.
  const std::string hlg = mpv::testing::MakeClip(
      "hlg.mkv",
      "-f lavfi -i testsrc2=size=320x240:rate=5:duration=1 -c:v libx264 -preset ultrafast -color_primaries bt2020 "
      "-color_trc arib-std-b67 -colorspace bt2020nc");
  // A six-channel tone of two seconds in the given codec. "-strict -2" lets ffmpeg use encoders
  // that it marks as experimental.
  auto audio = [](const char* name, const char* codec) {
    return mpv::testing::MakeClip(
        name, fmt::format("-f lavfi -i sine=frequency=440:duration=2 -ac 6 -ar 48000 -c:a {} -strict -2", codec));
  };
  struct Case {
    const char* name;
    std::string path;
    bool passthrough;
    emby::MediaStream stream;
    Kinds want;
    std::string want_out_prefix;
    bool want_passthrough;
  };
  // The picture cases carry no server stream; the sound cases one audio stream.
  const Case kCases[] = {
      {"HDR10 by libmpv's PQ", hdr, false, {}, {"4k", "hdr10"}, "", false},
      {"HLG by libmpv's gamma", hlg, false, {}, {"hlg"}, "", false},
      {"E-AC-3 Atmos passed through", audio("eac3.mka", "eac3"), true, audioStream(0, "eac3", "Atmos"),
       {"dolby_atmos"}, "spdif-eac3", true},
      {"TrueHD passed through", audio("truehd.mka", "truehd"), true, audioStream(0, "truehd"), {"truehd"},
       "spdif-truehd", true},
      {"DTS-HD MA passed through", audio("dts.mka", "dca"), true, audioStream(0, "dts", "DTS-HD MA"), {"dts_hd_ma"},
       "spdif-dts", true},
      {"FLAC stays decoded", audio("flac.mka", "flac"), true, audioStream(0, "flac"), {"lossless"}, "", false},
      {"PCM stays decoded", audio("pcm.mka", "pcm_s24le"), true, audioStream(0, "pcm_s24le"), {"lossless"}, "",
       false},
  };
  for (const auto& c : kCases) {
    // A case without a stream type is a picture case, which tells snapshotOf whose parameters to
    // wait for.
    const mpv::Snapshot snap = snapshotOf(c.path, c.passthrough, c.stream.Type.empty());
    ASSERT_TRUE(snap.Ready) << c.name << ": " << snap.Err;
    std::vector<emby::MediaStream> streams;
    // The picture cases add no stream, so size and range can come only from libmpv's snapshot.
    if (!c.stream.Type.empty()) streams.push_back(c.stream);
    playerSession s = session(streams);
    const std::vector<cinemaBadge> got = detectCinemaBadges(&s, snap);
    EXPECT_EQ(kinds(got), c.want) << c.name << " (" << snap.ColorSpace << ", " << snap.AudioCodec << ", "
                                  << snap.AudioOutFormat << ")";
    // The name is compared whole, not as a prefix; an empty entry skips the comparison.
    if (!c.want_out_prefix.empty()) {
      EXPECT_EQ(snap.AudioOutFormat, c.want_out_prefix) << c.name;
    }
    EXPECT_EQ(snap.AudioPassthroughActive(), c.want_passthrough) << c.name << ": " << snap.AudioOutFormat;
    // The sound badge is the last one in the list, so back() is the badge that carries the flag.
    if (!got.empty() && !c.stream.Type.empty()) {
      EXPECT_EQ(got.back().Passthrough, c.want_passthrough) << c.name;
    }
  }
}

// Mounts the banner in a window and checks the chips, the tag, the paint hook and the resting
// place.
TEST(CinemaBadges, BannerChips) {
  testing::PageWindow w;
  const std::vector<cinemaBadge> badges = {{"4k", "4K UHD", "", false}, {"truehd", "TrueHD", "7.1", true}};
  vesk::ui::Element ref;
  int painted = 0;
  w.Mount([&](App& a) {
    // Fade 1 and HUD 0 are the resting pose with no offset and full scale, so the box below can be
    // compared with the plain margins.
    vesk::ui::Animated fade = vesk::ui::NewAnimated(1, {});
    vesk::ui::Animated hud = vesk::ui::NewAnimated(0, {});
    a.renderCinemaFormatBanner(badges, &ref, fade, hud, [&] { ++painted; });
    // An empty list has to add nothing and must cope with a null reference and no hook.
    a.renderCinemaFormatBanner({}, nullptr, fade, hud, nullptr);
  });
  ASSERT_TRUE(ref.node());
  ASSERT_EQ(w.WithLabel("4K UHD").size(), 1u);
  ASSERT_EQ(w.WithLabel("TrueHD").size(), 1u);
  EXPECT_EQ(w.CountText("DIRECT"), 1) << "only the passed-through badge carries the tag";
  // One child for each badge; the second banner left no trace in this row.
  EXPECT_EQ(w.Kids(ref.id).size(), 2u);
  EXPECT_GT(painted, 0);
  const auto box = w.Box(ref.id);
  // The right edge lies 28 inside the window's width of 1280, at 1252, and the top edge at 26.
  EXPECT_NEAR(box.X + box.W, 1280 - 28, 1);
  EXPECT_NEAR(box.Y, 26, 1);
}

}  // namespace
}  // namespace orvan::app
