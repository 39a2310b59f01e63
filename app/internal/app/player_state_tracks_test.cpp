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
  // Rows with an empty language show that the title alone can decide. "zhx" shows that a code
  // needs a separator after it, and " ZH-Hans " that spaces and case are ignored.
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
    // With "zh" wanted the general test must give the same answer as the Chinese test it hands
    // over to.
    EXPECT_EQ(matchesSubtitleLang(c.lang, c.title, "zh"), c.zh) << c.lang << "/" << c.title;
    EXPECT_EQ(matchesSubtitleLang(c.lang, c.title, "en"), c.en) << c.lang << "/" << c.title;
    EXPECT_EQ(matchesSubtitleLang(c.lang, c.title, "ja"), c.ja) << c.lang << "/" << c.title;
    // No wanted language matches nothing, whatever the stream says.
    EXPECT_FALSE(matchesSubtitleLang(c.lang, c.title, "")) << c.lang << "/" << c.title;
  }
}

// Builds a stream with only the fields the index mapping reads; language and default flag keep
// their initial values.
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
  // The external subtitle 3 is not counted, so index 5 is the second internal subtitle and gives
  // track 2. Audio index 2 gives track 2 although a later stream repeats the index. Of the
  // negative subtitle values only -1 means off; -2 and -7 give 0.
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
  // With no request the default index 2 leads to track 2, but a language preference turns that
  // into 0. An unknown explicit index 7 also gives 0 and does not fall back to the default, and
  // methods other than DirectPlay never name a track.
  const AudioCase kAudio[] = {
      {"DirectPlay", 1, "", 1},   {"DirectPlay", -1, "", 2},  {"DirectPlay", -1, "jpn", 0},
      {"DirectStream", 1, "", 0}, {"Transcode", -1, "", 0},   {"DirectPlay", 7, "", 0},
  };
  for (const auto& c : kAudio) {
    EXPECT_EQ(resolveMPVInitialAudioID(&src, c.method, c.requested, c.lang), c.want) << c.method << c.requested;
  }
  EXPECT_EQ(resolveMPVInitialAudioID(nullptr, "DirectPlay", 1, ""), 0);
}


emby::MediaStream sub(int64_t index, const char* lang, bool is_default = false, bool external = false) {
  emby::MediaStream s = stream("Subtitle", index, external);
  s.Language = lang;
  s.IsDefault = is_default;
  return s;
}

// The language code also serves as the title, and both are searched. The codes used here give the
// same answer either way.
mpv::ExternalSub entry(int index, const char* lang, bool is_default, bool embedded) {
  mpv::ExternalSub e;
  e.StreamIndex = index;
  e.URL = "http://srv/sub" + std::to_string(index) + ".srt";
  e.Title = lang;
  e.Language = lang;
  e.IsDefault = is_default;
  e.Embedded = embedded;
  return e;
}

// Streams 3 and 5 are the only burnable ones when file 4 is on offer. Stream 6 is external, so it
// stays out of the burn choice even though it is Chinese.
TEST(TrackChoice, BurnInDecision) {
  emby::MediaSource src;
  // 3 and 5 are image subtitles the plan leaves out; 4 is offered as a file.
  src.MediaStreams = {stream("Video", 0), sub(3, "chi", true), sub(4, "eng"), sub(5, "jpn"),
                      sub(6, "chi", false, true)};
  const std::vector<mpv::ExternalSub> offered = {entry(4, "eng", false, true)};
  const std::vector<mpv::ExternalSub> none;
  struct Case {
    const char* name;
    const std::vector<mpv::ExternalSub>* subs;
    const char* method;
    int64_t requested;
    const char* mode;
    const char* lang;
    std::optional<int64_t> def;
    std::optional<int64_t> want;
  };
  // "ja" burns 5 because no file matches, while "en" burns nothing because file 4 does. "ko" finds
  // neither, and the default stream 3 is not used as a substitute. With no preference and no
  // source default, stream 3 is burned for its default flag even though file 4 is on offer.
  const Case kCases[] = {
      {"direct play never burns", &none, "DirectPlay", 3, "default", "", {}, {}},
      {"off", &none, "Transcode", -1, "default", "", {}, {}},
      {"automatic with mode none", &none, "Transcode", -2, "none", "", {}, {}},
      {"explicit burnable", &offered, "Transcode", 5, "none", "", {}, 5},
      {"explicit offered as file", &offered, "Transcode", 4, "default", "", {}, {}},
      {"explicit external", &offered, "Transcode", 6, "default", "", {}, {}},
      {"explicit unknown", &offered, "Transcode", 99, "default", "", {}, {}},
      {"preferred matched by a file", &offered, "Transcode", -2, "default", "en", {}, {}},
      {"preferred matched by a burnable", &offered, "Transcode", -2, "default", "ja", {}, 5},
      {"preferred default wins", &offered, "Transcode", -2, "default", "zh", {}, 3},
      {"preferred without match", &offered, "Transcode", -2, "default", "ko", {}, {}},
      {"source default burnable", &offered, "Transcode", -2, "default", "", 5, 5},
      {"source default offered", &offered, "Transcode", -2, "default", "", 4, {}},
      {"image default, no plan default", &offered, "Transcode", -2, "default", "", {}, 3},
      {"image default, no files", &none, "Transcode", -2, "always", "", {}, 3},
  };
  for (const auto& c : kCases) {
    // The source is shared by all rows, so the default has to be set for each one; an empty value
    // clears what the row before left.
    src.DefaultSubtitleStreamIndex = c.def;
    EXPECT_EQ(resolveHLSBurnSubtitle(&src, *c.subs, c.method, c.requested, c.mode, c.lang), c.want) << c.name;
  }
  EXPECT_EQ(resolveHLSBurnSubtitle(nullptr, none, "Transcode", 3, "default", ""), std::nullopt);

  // The plan marks a file default: nothing is burned.
  src.DefaultSubtitleStreamIndex.reset();
  // Stream 3 still has its default flag here, so only the flag on file 4 keeps it from being
  // burned.
  const std::vector<mpv::ExternalSub> plan_default = {entry(4, "eng", true, true)};
  EXPECT_EQ(resolveHLSBurnSubtitle(&src, plan_default, "Transcode", -2, "default", ""), std::nullopt);

  // No files, no default: the first Chinese one, else the first burnable.
  src.MediaStreams = {sub(1, "eng"), sub(2, "chi"), sub(3, "zho")};
  // Streams 2 and 3 are both Chinese and neither is default, so the first of them wins over the
  // earlier English stream 1.
  EXPECT_EQ(resolveHLSBurnSubtitle(&src, none, "Transcode", -2, "default", ""), 2);
  src.MediaStreams = {sub(1, "eng"), sub(2, "fre")};
  EXPECT_EQ(resolveHLSBurnSubtitle(&src, none, "Transcode", -2, "default", ""), 1);
  // An external stream is not burnable even when it is the only subtitle and Chinese.
  src.MediaStreams = {sub(1, "chi", false, true)};
  EXPECT_EQ(resolveHLSBurnSubtitle(&src, none, "Transcode", -2, "default", ""), std::nullopt);
}

// "index:selected" of each entry, in order.
std::string listOf(const std::vector<mpv::ExternalSub>& subs) {
  std::string out;
  // A star marks a selected entry and each entry ends in a space, so "3* 2 " shows both the order
  // and the selection.
  for (const auto& e : subs) out += std::to_string(e.StreamIndex) + (e.Select ? "* " : " ");
  return out;
}

// Covers the track id and the list together, since a choice may show up in either: direct play of
// stream 7 gives id 2 and no mark, while a chosen file gives id 0 and a mark.
TEST(TrackChoice, StartupSubtitleList) {
  emby::MediaSource src;
  // These indexes are kept apart from the plan's 1 to 3, so a request for 7 finds no list entry
  // and has to be mapped to the second internal subtitle.
  src.MediaStreams = {stream("Video", 0), sub(5, "eng"), sub(7, "chi"), sub(8, "eng")};
  // Embedded Chinese, external Chinese default, external English.
  const std::vector<mpv::ExternalSub> plan = {entry(1, "chi", false, true), entry(2, "chi", true, false),
                                              entry(3, "eng", false, false)};
  const std::vector<mpv::ExternalSub> all_embedded = {entry(1, "fre", false, true), entry(2, "ger", false, true)};
  struct Case {
    const char* name;
    const std::vector<mpv::ExternalSub>* subs;
    const char* method;
    int64_t requested;
    const char* mode;
    const char* lang;
    std::optional<int64_t> def;
    int64_t want_sid;
    const char* want_list;
  };
  const std::vector<mpv::ExternalSub> empty;
  // For the automatic Chinese choice in a transcode, entry 1 scores 0 and entry 2 scores 4 + 2 =
  // 6, so 2 goes to the front, 3 follows and the embedded 1 is dropped. In the list with only
  // embedded entries nothing matches "en" and nothing is default, so the first entry is taken and
  // the other is dropped.
  const Case kCases[] = {
      {"direct off keeps list", &plan, "DirectPlay", -1, "default", "", {}, -1, "1 2 3 "},
      {"transcode off drops embedded", &plan, "Transcode", -2, "none", "", {}, -1, "2 3 "},
      {"explicit beats mode none", &plan, "Transcode", 3, "none", "", {}, 0, "3* 2 "},
      {"direct explicit entry", &plan, "DirectPlay", 3, "default", "", {}, 0, "1 2 3* "},
      {"direct embedded track by number", &plan, "DirectPlay", 7, "default", "", {}, 2, "1 2 3 "},
      {"transcode automatic zh", &plan, "Transcode", -2, "default", "zh", {}, 0, "2* 3 "},
      {"transcode automatic uses zh", &plan, "Transcode", -2, "default", "", {}, 0, "2* 3 "},
      {"source default as request", &plan, "Transcode", -2, "default", "", 3, 0, "3* 2 "},
      {"no match, no default, all embedded", &all_embedded, "Transcode", -2, "default", "en", {}, 0, "1* "},
      {"transcode empty list", &empty, "Transcode", -2, "default", "", {}, 0, ""},
      {"direct automatic, embedded zh exists", &plan, "DirectPlay", -2, "default", "", {}, 0, "1 2 3 "},
      {"direct automatic, en preferred", &plan, "DirectPlay", -2, "default", "en", {}, 0, "1 2 3 "},
  };
  for (const auto& c : kCases) {
    src.DefaultSubtitleStreamIndex = c.def;
    // The copy is taken before the call so that a mark set in the caller's own list would show up
    // as a difference.
    const std::vector<mpv::ExternalSub> before = *c.subs;
    auto [sid, list] = resolveMPVInitialSubtitles(&src, *c.subs, c.method, c.requested, c.mode, c.lang);
    EXPECT_EQ(sid, c.want_sid) << c.name;
    EXPECT_EQ(listOf(list), c.want_list) << c.name;
    EXPECT_EQ(listOf(*c.subs), listOf(before)) << c.name << ": the caller's list changed";
  }
  // Direct play without an embedded Chinese subtitle marks the last Chinese default file.
  src.MediaStreams = {stream("Video", 0), sub(5, "eng")};
  src.DefaultSubtitleStreamIndex.reset();
  // Without stream 7 the container has no Chinese subtitle, so the default file 2 is marked in
  // place. Entry 1 comes first and is Chinese too, but it is not default.
  auto [sid, list] = resolveMPVInitialSubtitles(&src, plan, "DirectPlay", -2, "default", "");
  EXPECT_EQ(sid, 0);
  EXPECT_EQ(listOf(list), "1 2* 3 ");
}

// Guards the set lookup and the single passes in the two subtitle resolvers. A nested search would
// not change any result, only the running time, so no other test here would notice it.
TEST(TrackChoice, RulesStayLinearOnHugeSources) {
  emby::MediaSource src;
  std::vector<mpv::ExternalSub> subs;
  for (int i = 0; i < 10000; ++i) {
    // Even positions get negative indexes and odd ones positive, all different from the entries'
    // 20000 and up, so every stream stays burnable.
    src.MediaStreams.push_back(sub(i % 2 ? i : -i, i % 3 ? "eng" : "chi", i % 7 == 0));
    subs.push_back(entry(20000 + i, "chi", false, true));
  }
  // The requested index sits on the last stream and on no list entry, so looking for it in the
  // list goes through all 10,000 entries.
  src.MediaStreams.push_back(sub(INT64_MAX, "chi"));
  // Quadratic work over 10,000 × 10,000 entries would stall the test run.
  for (int i = 0; i < 20; ++i) {
    // Nothing is Japanese, so every entry and every stream is tested before the answer is empty.
    EXPECT_TRUE(resolveHLSBurnSubtitle(&src, subs, "Transcode", -2, "default", "ja") == std::nullopt);
    // The request finds no entry, so the second pass scores the whole list as well. In a transcode
    // the choice is carried by the list, hence the id 0.
    EXPECT_EQ(resolveMPVInitialSubtitles(&src, subs, "Transcode", INT64_MAX, "default", "").first, 0);
  }
}

}  // namespace
}  // namespace orvan::app
