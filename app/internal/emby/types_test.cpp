/*
 * Pins how the media-server model types are read from and written to JSON, and what the helpers
 * that work on those types return. The inputs are built in the tests themselves, so no server or
 * shared fixture is involved and the tests can run in any order. Most tests loop over a table and
 * print the row's label or input on failure. Inside the loops EXPECT lets the remaining rows run,
 * while ASSERT stops the test where the next line would read a value that is not there.
 */
#include "app/internal/emby/types.h"

#include <limits>
#include <type_traits>

#include <gtest/gtest.h>

#include "app/internal/emby/backend.h"

namespace orvan::emby {
namespace {

using namespace std::chrono_literals;

// Checked at compile time: Backend must keep at least one pure virtual function, so that it can
// only be used through an implementation.
static_assert(std::is_abstract_v<Backend>);

// An id may arrive as a number, a string, null or not at all, and ends up as a string: 12345
// becomes "12345", null and a missing key become "". The key is also found when written in lower
// case.
TEST(Person, FlexibleIds) {
  struct Case {
    const char* in;
    const char* want;
  };
  constexpr Case kCases[] = {
      {R"({"Id":12345,"Name":"A"})", "12345"},
      {R"({"Id":null,"Name":"A"})", ""},
      {R"({"Id":"abc","Name":"A"})", "abc"},
      {R"({"id":"lower","Name":"A"})", "lower"},
      {R"({"Name":"A"})", ""},
  };
  for (const auto& c : kCases) {
    auto p = vesk::json::FromText<Person>(c.in);
    ASSERT_TRUE(p.has_value()) << c.in;
    EXPECT_EQ(p->ID, c.want) << c.in;
    EXPECT_EQ(p->Name, "A") << c.in;
    // The same text goes through the smaller type as well, since both must treat ids alike.
    auto s = vesk::json::FromText<NameIDPair>(c.in);
    ASSERT_TRUE(s.has_value()) << c.in;
    EXPECT_EQ(s->ID, c.want) << c.in;
  }
  // The leniency covers the id only: a number in Name fails the whole decode instead of leaving
  // the name empty.
  EXPECT_FALSE(vesk::json::FromText<Person>(R"({"Id":1,"Name":5})").has_value()) << "other fields stay strict";
  EXPECT_FALSE(vesk::json::FromText<Person>(R"({"Id":1,)").has_value());
}

// One reply mixes the awkward inputs: a lower-case key, numeric ids, an empty tag list beside a
// filled parent one, and an unknown nested object that has to be skipped without an error. The
// helpers are then run on the decoded item, so decoding and deriving are tested together.
TEST(BaseItem, DecodesServerReply) {
  const char* reply = R"({
    "Items": [{
      "Name": "Pilot", "ServerId": "s", "Id": "e1", "Type": "Episode", "RunTimeTicks": 26000000000,
      "ParentIndexNumber": 1, "IndexNumber": 2, "SeriesId": "ser", "seasonid": "sea",
      "People": [{"Name": "D", "Id": 77, "Type": "Director"}, {"Name": "A", "Id": "a1", "Type": "Actor"}],
      "Studios": [{"Name": "HBO", "Id": 9}],
      "ImageTags": {"Primary": "p1", "Thumb": "t1"},
      "BackdropImageTags": [],
      "ParentBackdropItemId": "ser", "ParentBackdropImageTags": ["b1"],
      "UserData": {"PlaybackPositionTicks": 13000000000, "Played": false, "IsFavorite": true},
      "MediaSources": [{"Id": "ms", "Container": "mkv,webm", "DefaultAudioStreamIndex": 1,
        "MediaStreams": [{"Type": "Video", "Codec": "hevc", "Width": 3840, "Height": 1600, "Index": 0},
                         {"Type": "Subtitle", "Codec": "PGSSUB", "Index": 2, "IsTextSubtitleStream": false}]}],
      "Chapters": [{"StartPositionTicks": 0, "Name": "Start", "ImageTag": "c0"}],
      "SomethingNew": {"deep": [1, 2, 3]}
    }],
    "TotalRecordCount": 120, "StartIndex": 100
  })";
  auto got = vesk::json::FromText<ItemsResponse>(reply);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->TotalRecordCount, 120);
  EXPECT_EQ(got->StartIndex, 100);
  // Guards the reference to the first item taken on the next line.
  ASSERT_EQ(got->Items.size(), 1u);
  const BaseItem& it = got->Items[0];
  EXPECT_EQ(it.SeasonID, "sea");
  EXPECT_EQ(it.People[0].ID, "77");
  EXPECT_EQ(it.Studios[0].ID, "9");
  EXPECT_EQ(it.ParentBackdropTags, std::vector<std::string>{"b1"});
  EXPECT_TRUE(it.UserData.IsFavorite);
  EXPECT_EQ(it.MediaSources[0].DefaultAudioStreamIndex, 1);
  // A missing index must stay unset and not turn into 0, because 0 is a real stream index, as the
  // video stream above shows.
  EXPECT_FALSE(it.MediaSources[0].DefaultSubtitleStreamIndex.has_value());
  // Compares the optional itself with false, so it passes only if the flag was present and false;
  // an unset flag would not be equal.
  EXPECT_EQ(it.MediaSources[0].MediaStreams[1].IsTextSubtitleStream, false);
  EXPECT_EQ(it.Chapters[0].ImageTag, "c0");
  EXPECT_EQ(EpisodeCode(it), "S01E02");
  EXPECT_EQ(Directors(it), std::vector<std::string>{"D"});
  EXPECT_EQ(BackdropImageInfo(it), (ImageRef{"ser", "b1"}));
  // The picture is 3840 by 1600, so the badge must not depend on a height of 2160.
  EXPECT_EQ(ResolutionBadge(it), "4K");
  EXPECT_EQ(StudioNames(it), std::vector<std::string>{"HBO"});
  // Ticks are 100 ns long, 10,000,000 to the second: 26,000,000,000 less 13,000,000,000 leaves
  // 13,000,000,000 ticks, or 1300 s.
  EXPECT_EQ(RemainingDuration(it), 1300s);
  EXPECT_DOUBLE_EQ(ProgressRatio(it), 0.5);
}

// Compares the complete text, so key order counts as much as content. Empty MediaSourceId,
// PlaySessionId, PlayMethod and EventName are left out and so are unset stream indexes, while
// ItemId, the numbers and the flags are written even when empty or zero.
TEST(PlaybackReport, KeyOrderAndOmissions) {
  struct Case {
    const char* what;
    PlaybackReport in;
    const char* want;
  };
  PlaybackReport full;
  full.ItemID = "i";
  full.MediaSourceID = "m";
  full.PlaySessionID = "p";
  full.PositionTicks = 5;
  full.IsPaused = true;
  full.VolumeLevel = 80;
  // Zero here and -1 below are set values of optional fields, so both must appear in the output;
  // omission depends on being unset, not on being zero.
  full.AudioStreamIndex = 0;
  full.SubtitleStreamIndex = -1;
  full.CanSeek = true;
  full.PlayMethod = "DirectPlay";
  full.EventName = "timeupdate";
  full.DurationTicks = 99;
  PlaybackReport bare;
  // Set in both reports and expected in neither text: the duration is for local use and must not
  // be sent, even when it is not zero.
  bare.DurationTicks = 99;
  const Case kCases[] = {
      {"everything", full,
       R"({"ItemId":"i","MediaSourceId":"m","PlaySessionId":"p","PositionTicks":5,"IsPaused":true,)"
       R"("IsMuted":false,"VolumeLevel":80,"AudioStreamIndex":0,"SubtitleStreamIndex":-1,"CanSeek":true,)"
       R"("PlayMethod":"DirectPlay","EventName":"timeupdate"})"},
      {"empty values", bare,
       R"({"ItemId":"","PositionTicks":0,"IsPaused":false,"IsMuted":false,"VolumeLevel":0,"CanSeek":false})"},
  };
  for (const auto& c : kCases) EXPECT_EQ(vesk::json::ToText(c.in), c.want) << c.what;
}

TEST(ModelOutput, OmitsOnlyTheMarkedEmptyFields) {
  // Chapter has no omitted fields, so its empty strings are written out.
  EXPECT_EQ(vesk::json::ToText(Chapter{}), R"({"StartPositionTicks":0,"Name":"","ImageTag":""})");
  std::string ud = vesk::json::ToText(UserData{});
  EXPECT_EQ(ud.find("LastPlayedDate"), std::string::npos);
  std::string ms = vesk::json::ToText(MediaStream{});
  EXPECT_EQ(ms.find("Profile"), std::string::npos);
  EXPECT_EQ(ms.find("IsTextSubtitleStream"), std::string::npos);
  // An explicit false must survive encoding, otherwise the reader could not tell "not text" from
  // "not stated".
  MediaStream s;
  s.IsTextSubtitleStream = false;
  EXPECT_NE(vesk::json::ToText(s).find(R"("IsTextSubtitleStream":false)"), std::string::npos);
}

// The rows fix the order of the rules. The type must be exactly "Subtitle"; then a known codec,
// trimmed and in either case, decides against any flag; only for an unknown or empty codec do the
// flag and the external mark count. Without a flag, an empty codec passes as text but an unknown
// embedded one does not.
TEST(IsTextSubtitle, Table) {
  struct Case {
    const char* what;
    MediaStream s;
    bool want;
  };
  // The default flag is unset, meaning the server said nothing, which is a different case from
  // false.
  auto sub = [](const char* codec, std::optional<bool> flag = std::nullopt, bool external = false) {
    MediaStream s;
    s.Type = "Subtitle";
    s.Codec = codec;
    s.IsTextSubtitleStream = flag;
    s.IsExternal = external;
    return s;
  };
  // The codec alone would make this one and the audio stream below text, so only the type can turn
  // the answer to false.
  MediaStream lower = sub("srt");
  lower.Type = "subtitle";
  MediaStream audio = sub("srt");
  audio.Type = "Audio";
  const Case kCases[] = {
      {"image codec in capitals with spaces", sub(" PGSSUB "), false},
      {"image codec wins over the flag", sub("dvdsub", true), false},
      {"text codec in capitals", sub("SRT"), true},
      {"text codec wins over the flag", sub("ass", false), true},
      {"unknown codec, external", sub("foo", std::nullopt, true), true},
      {"unknown codec, embedded", sub("foo"), false},
      {"unknown codec, server says text", sub("foo", true), true},
      {"empty codec, no flag", sub(""), true},
      {"empty codec, server says image", sub("", false), false},
      {"type in lower case", lower, false},
      {"audio stream", audio, false},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsTextSubtitle(c.s), c.want) << c.what;
}

// A display title that is not blank wins and is returned with its spaces. Otherwise the language,
// title, codec and channel layout that are present are joined by a middle dot, and the index
// serves only when none of them is there.
TEST(Label, Table) {
  struct Case {
    const char* what;
    MediaStream s;
    const char* want;
  };
  MediaStream eng;
  eng.Language = "eng";
  eng.Codec = "aac";
  MediaStream idx;
  idx.Index = 3;
  MediaStream blank_title = eng;
  blank_title.DisplayTitle = "   ";
  MediaStream titled;
  titled.DisplayTitle = " English - AAC ";
  titled.Language = "eng";
  MediaStream full;
  // Both language fields are set, yet only "English" may show; the code "eng" is the fallback and
  // is then upper-cased.
  full.DisplayLanguage = "English";
  full.Language = "eng";
  full.Title = "Commentary";
  full.Codec = "ac3";
  full.ChannelLayout = "5.1";
  const Case kCases[] = {
      {"language and codec", eng, "ENG \u00b7 AAC"},
      {"nothing but the index", idx, "Track 3"},
      {"blank display title is ignored", blank_title, "ENG \u00b7 AAC"},
      {"display title as it stands", titled, " English - AAC "},
      {"all parts", full, "English \u00b7 Commentary \u00b7 AC3 \u00b7 5.1"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Label(c.s), c.want) << c.what;
}

// Numbers are padded to two digits but not cut, so episode 105 keeps all three. Season 0 drops the
// season part, episode 0 gives no code at all, and the type is matched with its exact case.
TEST(EpisodeCode, Table) {
  struct Case {
    const char* type;
    int64_t season;
    int64_t episode;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"Episode", 0, 7, "E07"},    {"Episode", 2, 10, "S02E10"}, {"Episode", 1, 0, ""},
      {"Episode", 12, 105, "S12E105"}, {"Movie", 1, 2, ""},      {"episode", 1, 2, ""},
  };
  for (const auto& c : kCases) {
    BaseItem it;
    it.Type = c.type;
    it.ParentIndexNumber = c.season;
    it.IndexNumber = c.episode;
    EXPECT_EQ(EpisodeCode(it), c.want) << c.type << " " << c.season << " " << c.episode;
  }
}

// Each item lacks what the one before it was matched on, which walks the fallback: own backdrop,
// parent backdrop, own thumb, own primary image, series poster, nothing. The id returned must
// belong to the owner of the tag, or the image address would mix two items.
TEST(BackdropImageInfo, Table) {
  struct Case {
    const char* what;
    BaseItem item;
    ImageRef want;
  };
  BaseItem own;
  own.ID = "i";
  own.BackdropImageTags = {"b"};
  own.ParentBackdropItemID = "p";
  own.ParentBackdropTags = {"pb"};
  BaseItem empty_own = own;
  // A list holding one empty string counts as having no backdrop.
  empty_own.BackdropImageTags = {""};
  BaseItem thumb;
  thumb.ID = "i";
  thumb.ParentBackdropItemID = "p";
  thumb.ImageTags = {{"Thumb", "t"}, {"Primary", "pr"}};
  BaseItem primary;
  primary.ID = "i";
  primary.ImageTags = {{"Thumb", ""}, {"Primary", "pr"}};
  BaseItem series;
  series.ID = "i";
  series.SeriesID = "s";
  series.SeriesPrimaryImageTag = "sp";
  // A series id without a tag must give an empty reference, not one with only the id filled in.
  BaseItem none;
  none.ID = "i";
  none.SeriesID = "s";
  const Case kCases[] = {
      {"own backdrop", own, {"i", "b"}},
      {"empty own tag falls to the parent", empty_own, {"p", "pb"}},
      {"parent id without tags falls to the thumb", thumb, {"i", "t"}},
      {"empty thumb falls to the primary", primary, {"i", "pr"}},
      {"series poster", series, {"s", "sp"}},
      {"nothing", none, {"", ""}},
  };
  for (const auto& c : kCases) EXPECT_EQ(BackdropImageInfo(c.item), c.want) << c.what;
}

TEST(Directors, KeepsOrderAndSkipsBlankNames) {
  BaseItem it;
  // The braces fill the fields by position, with the type fourth, so reordering the struct changes
  // what this test means. The type is matched in any case here, unlike in EpisodeCode.
  it.People = {{"1", "A", "", "director", ""}, {"2", "B", "", "Actor", ""}, {"3", "  ", "", "Director", ""},
               {"4", "C", "", "DIRECTOR", ""}};
  EXPECT_EQ(Directors(it), (std::vector<std::string>{"A", "C"}));
  auto people = DirectorPeople(it);
  ASSERT_EQ(people.size(), 2u);
  // The second match is the fourth person, which shows that the full entries are kept and not just
  // the names.
  EXPECT_EQ(people[1].ID, "4");
}

TEST(Formatting, EdgeValues) {
  struct ClockCase {
    std::chrono::nanoseconds d;
    const char* want;
  };
  // Rounds to the nearest second before splitting: 59.5 s becomes 60 s and so "1:00", while 59.499
  // s stays "0:59". Negative times show as zero, and hours run past 24 without turning into days.
  const ClockCase kClock[] = {
      {-5s, "0:00"},  {0s, "0:00"},        {59500ms, "1:00"},     {59499ms, "0:59"},
      {3599500ms, "1:00:00"}, {2h + 3min + 4s, "2:03:04"}, {100h, "100:00:00"},
  };
  for (const auto& c : kClock) EXPECT_EQ(FormatClock(c.d), c.want) << c.d.count();

  struct NumCase {
    int64_t v;
    const char* want;
  };
  // The unit is chosen before rounding, so one byte short of a gigabyte reads "1024 MB". Zero and
  // negative sizes give an empty text.
  constexpr NumCase kBytes[] = {
      {0, ""}, {-1, ""}, {1048576, "1 MB"}, {1073741823, "1024 MB"}, {1073741824, "1.00 GB"}, {5368709120, "5.00 GB"},
  };
  for (const auto& c : kBytes) EXPECT_EQ(FormatBytes(c.v), c.want) << c.v;
  // Kilobits are cut, not rounded: 999 gives 0 and 999999 gives 999.
  constexpr NumCase kRates[] = {
      {0, ""}, {-5, ""}, {999, "0 kbps"}, {999999, "999 kbps"}, {1000000, "1.0 Mbps"}, {25450000, "25.4 Mbps"},
  };
  for (const auto& c : kRates) EXPECT_EQ(FormatBitrate(c.v), c.want) << c.v;
}

// One stream is changed step by step, so the order of the lines matters: the last check relies on
// VideoRange still holding its first value. A type of blanks counts as unset.
TEST(EffectiveVideoRange, PrefersTheTypeWhenSet) {
  MediaStream s;
  s.VideoRange = " HDR ";
  EXPECT_EQ(EffectiveVideoRange(s), "HDR");
  s.VideoRangeType = " DOVI ";
  EXPECT_EQ(EffectiveVideoRange(s), "DOVI");
  s.VideoRangeType = "  ";
  EXPECT_EQ(EffectiveVideoRange(s), "HDR");
}

TEST(TicksToDuration, EdgeInputs) {
  using std::chrono::nanoseconds;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t ticks;
    nanoseconds want;
  };
  // Results are cut to whole microseconds: 12,345,678 ticks are 1,234,567,800 ns and lose the last
  // 800. The last row adds 10 ticks, one microsecond, because a smaller step could be cut away
  // again and still fit; with 10 the result passes the 64-bit limit and must stop at the maximum.
  const Case kCases[] = {
      {0, nanoseconds(0)},
      {-1, nanoseconds(0)},
      {kMin, nanoseconds(0)},
      {9, nanoseconds(0)},  // below a microsecond
      {10, nanoseconds(1000)},
      {12'345'678, nanoseconds(1'234'567'000)},
      // A server's garbage length must not wrap round to a negative time.
      {kMax, nanoseconds::max()},
      {kMax / 100 + 10, nanoseconds::max()},
  };
  for (const auto& c : kCases) EXPECT_EQ(TicksToDuration(c.ticks), c.want) << c.ticks;
}

TEST(RemainingDuration, EdgeInputs) {
  using namespace std::chrono_literals;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t run, pos;
    std::chrono::nanoseconds want;
  };
  // 100,000,000 ticks are 10 s. A negative position counts as 0, and one past the end leaves 0 s.
  // The rows with the smallest integer need the run time checked before the subtraction, since
  // kMin - 1 overflows.
  const Case kCases[] = {
      {100'000'000, 40'000'000, 6s},
      {100'000'000, -5, 10s},
      {100'000'000, 200'000'000, 0s},
      {kMin, 1, 0s},
      {kMin, kMin, 0s},
  };
  for (const auto& c : kCases) {
    BaseItem it;
    it.RunTimeTicks = c.run;
    it.UserData.PlaybackPositionTicks = c.pos;
    EXPECT_EQ(RemainingDuration(it), c.want) << c.run << " " << c.pos;
  }
}

}  // namespace
}  // namespace orvan::emby
