// Language tests and the mapping of server stream indexes to libmpv tracks.
#include <gtest/gtest.h>

#include "app/internal/app/player_state.h"

namespace orvan::app {
namespace {

TEST(TrackChoice, LanguageTests) {
  struct Case {
    const char* lang;
    const char* title;
    bool zh, en, ja;
  };
  const Case kCases[] = {
      {" ZH-Hans ", "", true, false, false},
      {"yue", "", true, false, false},
      {"zhx", "", false, false, false},
      {"", "Disc description", true, false, false},  // "sc" inside a word counts
      {"", "简体", true, false, false},
      {"EN_us", "", false, true, false},
      {"", "English SDH", false, true, false},
      {"", "英文", false, true, false},
      {"jp", "", false, false, true},
      {"", "日本語", false, false, true},
      {"fre", "Français", false, false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(isChineseSubtitleMeta(c.lang, c.title), c.zh) << c.lang << "/" << c.title;
    EXPECT_EQ(matchesSubtitleLang(c.lang, c.title, "zh"), c.zh) << c.lang << "/" << c.title;
    EXPECT_EQ(matchesSubtitleLang(c.lang, c.title, "en"), c.en) << c.lang << "/" << c.title;
    EXPECT_EQ(matchesSubtitleLang(c.lang, c.title, "ja"), c.ja) << c.lang << "/" << c.title;
    EXPECT_FALSE(matchesSubtitleLang(c.lang, c.title, "")) << c.lang << "/" << c.title;
  }
}

emby::MediaStream stream(const char* type, int64_t index, bool external = false) {
  emby::MediaStream s;
  s.Type = type;
  s.Index = index;
  s.IsExternal = external;
  return s;
}

TEST(TrackChoice, ServerIndexesToTracks) {
  emby::MediaSource src;
  // Video 0, audio 1 and 2, an external subtitle first, then subtitles 4 and 5,
  // and a duplicate index.
  src.MediaStreams = {stream("Video", 0),    stream("Audio", 1),    stream("Audio", 2), stream("Subtitle", 3, true),
                      stream("Subtitle", 4), stream("Subtitle", 5), stream("Audio", 2)};
  struct Case {
    int64_t audio, sub;
    std::pair<int64_t, int64_t> want;
  };
  const Case kCases[] = {
      {1, 4, {1, 1}},   {2, 5, {2, 2}},  {-1, -1, {0, -1}}, {-5, -2, {0, 0}},
      {9, 3, {0, 0}},   // no such audio; the external subtitle has no track
      {0, -7, {0, 0}},  // the video's index is no audio
      {INT64_MAX, INT64_MIN, {0, 0}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(mapEmbyStreamsToMPV(&src, c.audio, c.sub), c.want) << c.audio << "/" << c.sub;
  }
  EXPECT_EQ(mapEmbyStreamsToMPV(nullptr, 1, 4), (std::pair<int64_t, int64_t>{0, 0}));

  src.DefaultAudioStreamIndex = 2;
  struct AudioCase {
    const char* method;
    int64_t requested;
    const char* lang;
    int64_t want;
  };
  const AudioCase kAudio[] = {
      {"DirectPlay", 1, "", 1},   {"DirectPlay", -1, "", 2},  {"DirectPlay", -1, "jpn", 0},
      {"DirectStream", 1, "", 0}, {"Transcode", -1, "", 0},   {"DirectPlay", 7, "", 0},
  };
  for (const auto& c : kAudio) {
    EXPECT_EQ(resolveMPVInitialAudioID(&src, c.method, c.requested, c.lang), c.want) << c.method << c.requested;
  }
  EXPECT_EQ(resolveMPVInitialAudioID(nullptr, "DirectPlay", 1, ""), 0);
}

}  // namespace
}  // namespace orvan::app
