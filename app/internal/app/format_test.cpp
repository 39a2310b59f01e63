/*
 * Checks the application's display formatters against tables of inputs and the exact text expected
 * in each language. Nearly every test walks its table, switches the language through the fixture
 * and calls the formatter once for English and once for Chinese. The language is state held by the
 * application and stays until the next switch, so the order of en(), zh() and the expectations
 * matters. Dates and greetings start from local wall-clock readings, since the formatters convert
 * back to local time. The rows sit mostly on boundaries, fallbacks and malformed values.
 */
#include <time.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"

namespace orvan::app {
namespace {

// Ten million ticks make a second, so one tick is 100 ns. Multiplying by this constant also keeps
// the tables' products in 64 bits.
constexpr int64_t kSec = 10'000'000;  // ticks

// Each case is checked in English and in Chinese.
class FormatTest : public ::testing::Test {
 protected:
  App& app() { return h_.app(); }
  // The language holds until zh() is called, so each expectation needs the right switch before it.
  void en() { app().langMode.Set("en"); }
  void zh() { app().langMode.Set("zh"); }
  // Owns the application under test. gtest builds a new fixture, and with it a new harness, for
  // each TEST_F.
  testing::AppHarness h_;
};

// The local instant of a wall-clock reading, so the test holds in any zone.
std::chrono::system_clock::time_point localAt(int year, int month, int day, int hour, int minute) {
  // Zeroed first, so the seconds are 0 and no field reaches mktime uninitialised.
  struct tm t {};
  // struct tm counts years from 1900 and months from 0: December 2026 is stored as 126 and 11.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  // A negative value lets mktime work out whether daylight saving applies. With 0, a June reading
  // could come back an hour later in some zones and break the greeting boundaries.
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(mktime(&t));
}

// Covers the blank results, the switch from seconds to minutes, the dropped zero halves and the
// saturation at the top of the range.
TEST_F(FormatTest, Runtime) {
  struct Case {
    int64_t ticks;
    const char *en, *zh;
  };
  // 599,999,999 is one tick short of a minute and must read "59s", not "1m". In the last two rows,
  // int64 nanoseconds end at about 9,223,372,036 s, which is 153,722,867 minutes or 2562047h 47m.
  // The last row is the largest tick count that fits without saturating, so both rows give the
  // same text.
  const Case kCases[] = {
      {0, "", ""},
      {-5, "", ""},
      {std::numeric_limits<int64_t>::min(), "", ""},
      {5, "0s", "0秒"},
      {599'999'999, "59s", "59秒"},
      {600'000'000, "1m", "1分钟"},
      {45 * 60 * kSec, "45m", "45分钟"},
      {36'000'000'000, "1h", "1小时"},
      {54'000'000'000, "1h 30m", "1小时30分钟"},
      // Far beyond any real title: saturates instead of overflowing.
      {std::numeric_limits<int64_t>::max(), "2562047h 47m", "2562047小时47分钟"},
      {92'233'720'368'547'758, "2562047h 47m", "2562047小时47分钟"},
  };
  // EXPECT_EQ lets the loop go on after a failure, and the streamed tick count tells which row
  // failed.
  for (const auto& c : kCases) {
    en();
    EXPECT_EQ(app().fmtRuntime(c.ticks), c.en) << c.ticks;
    zh();
    EXPECT_EQ(app().fmtRuntime(c.ticks), c.zh) << c.ticks;
  }
}

// Pins the one-minute threshold from both sides, along with positions that are zero, negative or
// past the end.
TEST_F(FormatTest, Remaining) {
  struct Case {
    int64_t total, pos;
    const char *en, *zh;
  };
  // With 60 s of 120 s played, 60 s are left and the text is blank; with 60 s of 121 s played, 61
  // s are left and it reads "1m left". In the last row the subtraction takes one tick off the
  // maximum, and what is left still saturates.
  const Case kCases[] = {
      {120 * kSec, 60 * kSec, "", ""},  // exactly 60 s left
      {120 * kSec, 0, "", ""},
      {120 * kSec, -kSec, "", ""},
      {0, 10 * kSec, "", ""},
      {121 * kSec, 60 * kSec, "1m left", "剩余 1分钟"},
      {7200 * kSec, 1800 * kSec, "1h 30m left", "剩余 1小时30分钟"},
      {120 * kSec, 200 * kSec, "", ""},  // position past the end
      {std::numeric_limits<int64_t>::max(), 1, "2562047h 47m left", "剩余 2562047小时47分钟"},
  };
  for (const auto& c : kCases) {
    emby::BaseItem item;
    item.RunTimeTicks = c.total;
    item.UserData.PlaybackPositionTicks = c.pos;
    en();
    EXPECT_EQ(app().fmtRemaining(item), c.en) << c.total << " " << c.pos;
    zh();
    EXPECT_EQ(app().fmtRemaining(item), c.zh) << c.total << " " << c.pos;
  }
}

// Each refused date is there for a particular check in fmtPremiere, while the accepted ones show
// that a suffix after the day changes nothing.
TEST_F(FormatTest, Premiere) {
  struct Case {
    const char* date;
    const char *en, *zh;
  };
  // "2021-3-5" is too short. The full-width digit takes three bytes in UTF-8, so the byte at index
  // 4 is no dash. "2021-02-30", "2023-02-29" and "1900-02-29" have the right shape but name no
  // real day, the last because 1900 was no leap year. "0000-01-01" fails only on the year, which
  // must be at least 1.
  const Case kCases[] = {
      {"2021-03-05T00:00:00.0000000Z", "Mar 5, 2021", "2021年3月5日"},
      {"2021-03-05", "Mar 5, 2021", "2021年3月5日"},
      {"1999-12-31+08:00", "Dec 31, 1999", "1999年12月31日"},
      {"2024-02-29", "Feb 29, 2024", "2024年2月29日"},
      {"2021-3-5", "", ""},
      {"", "", ""},
      {"2021-02-30", "", ""},
      {"2023-02-29", "", ""},
      {"1900-02-29", "", ""},
      {"2021-13-01", "", ""},
      {"2021-00-10", "", ""},
      {"2021/03/05", "", ""},
      {"20２1-03-05", "", ""},
      {"-021-03-05", "", ""},
      {"2021-0a-05T", "", ""},
      {"0000-01-01", "", ""},
  };
  for (const auto& c : kCases) {
    emby::BaseItem item;
    // The item keeps its own copy of the text, so it stays valid for both calls below.
    item.PremiereDate = c.date;
    en();
    EXPECT_EQ(app().fmtPremiere(item), c.en) << c.date;
    zh();
    EXPECT_EQ(app().fmtPremiere(item), c.zh) << c.date;
  }
}

// Episodes and other types take different parts, so each has its own builder; the row's name is
// streamed to identify a failure.
TEST_F(FormatTest, SubtitleLine) {
  struct Case {
    const char* name;
    emby::BaseItem item;
    const char *en, *zh;
  };
  // Sets a production year on every episode, and the rows pass a rating in all cases, to show that
  // neither reaches an episode's line.
  auto episode = [](int64_t season, int64_t number, const char* series, int64_t ticks, const char* rating) {
    emby::BaseItem it;
    it.Type = "Episode";
    it.ParentIndexNumber = season;
    it.IndexNumber = number;
    it.SeriesName = series;
    it.RunTimeTicks = ticks;
    it.OfficialRating = rating;
    it.ProductionYear = 2020;
    return it;
  };
  // Leaves the series and the numbering unset, as the branch for other types doesn't read them.
  auto movie = [](int64_t year, int64_t ticks, const char* rating) {
    emby::BaseItem it;
    it.Type = "Movie";
    it.ProductionYear = year;
    it.RunTimeTicks = ticks;
    it.OfficialRating = rating;
    return it;
  };
  // Season 0 drops out of the code, giving "E03", while season 2 gives "S02E11". The bare episode
  // has a year and a rating yet reads blank. For the movie, 136 minutes are 2 × 60 + 16. In
  // "rating only" the negative year and running time vanish without leaving a separator.
  const Case kCases[] = {
      {"episode without season", episode(0, 3, "X", 45 * 60 * kSec, "TV-14"), "E03 \u00b7 X \u00b7 45m",
       "E03 \u00b7 X \u00b7 45分钟"},
      {"full episode", episode(2, 11, "Show", 0, "TV-MA"), "S02E11 \u00b7 Show", "S02E11 \u00b7 Show"},
      {"bare episode", episode(0, 0, "", 0, "PG"), "", ""},
      {"movie", movie(1999, 136 * 60 * kSec, "R"), "1999 \u00b7 2h 16m \u00b7 R", "1999 \u00b7 2小时16分钟 \u00b7 R"},
      {"empty movie", movie(0, 0, ""), "", ""},
      {"rating only", movie(-4, -1, "PG-13"), "PG-13", "PG-13"},
  };
  for (const auto& c : kCases) {
    en();
    EXPECT_EQ(app().fmtSubtitleLine(c.item), c.en) << c.name;
    zh();
    EXPECT_EQ(app().fmtSubtitleLine(c.item), c.zh) << c.name;
  }
}

// Both formatters read local time, so both get their instants from localAt.
TEST_F(FormatTest, HomeDateAndGreeting) {
  struct DateCase {
    int y, m, d;
    const char *en, *zh;
  };
  // The rows reach both ends of the month table, January and December, and the start of the
  // weekday table, Sunday. 2024 adds a leap day. The year picks the weekday but isn't printed.
  const DateCase kDates[] = {
      {2026, 12, 18, "Friday, December 18", "12月18日 星期五"},
      {2026, 12, 20, "Sunday, December 20", "12月20日 星期日"},
      {2024, 2, 29, "Thursday, February 29", "2月29日 星期四"},
      {2027, 1, 4, "Monday, January 4", "1月4日 星期一"},
  };
  for (const auto& c : kDates) {
    // Noon keeps the reading well away from a change of date.
    auto t = localAt(c.y, c.m, c.d, 12, 0);
    en();
    EXPECT_EQ(app().fmtHomeDate(t), c.en);
    zh();
    EXPECT_EQ(app().fmtHomeDate(t), c.zh);
  }
  struct GreetCase {
    int h, min;
    const char *en, *zh;
  };
  // The pairs stand on both sides of the bounds at 5, 12 and 18 o'clock, and the first and last
  // rows mark the ends of the day.
  const GreetCase kGreetings[] = {
      {0, 0, "Late Night Cinema", "深夜影院"},   {4, 59, "Late Night Cinema", "深夜影院"},
      {5, 0, "Good Morning", "早上好"},          {11, 59, "Good Morning", "早上好"},
      {12, 0, "Good Afternoon", "下午好"},       {17, 59, "Good Afternoon", "下午好"},
      {18, 0, "Good Evening", "晚上好"},         {23, 59, "Good Evening", "晚上好"},
  };
  for (const auto& c : kGreetings) {
    auto t = localAt(2026, 6, 15, c.h, c.min);
    en();
    EXPECT_EQ(app().fmtGreeting(t), c.en) << c.h << ":" << c.min;
    zh();
    EXPECT_EQ(app().fmtGreeting(t), c.zh) << c.h << ":" << c.min;
  }
}

// The table covers kinds decided by the route alone; the genre page follows separately because it
// also depends on genreDetailActive.
TEST_F(FormatTest, RouteTitle) {
  struct Case {
    route r;
    const char *en, *zh;
  };
  // "Whatever" and "Boxes" must lose to the fixed names, while "lib1", also a library, keeps its
  // own title. "%s%n" must come out unchanged, which shows that a title isn't used as a format
  // string.
  const Case kCases[] = {
      {{"home", "", "Whatever"}, "Home", "首页"},
      {{"genres", "", ""}, "Genres", "类型"},
      {{"search", "", "Search"}, "Search", "搜索"},
      {{"library", "__collections__", "Boxes"}, "Collections", "合集"},
      {{"library", "lib1", "Movies"}, "Movies", "Movies"},
      {{"favorites", "", ""}, "Favorites", "收藏"},
      {{"detail", "x", "Alien"}, "Alien", "Alien"},
      {{"weird", "", "%s%n"}, "%s%n", "%s%n"},
  };
  for (const auto& c : kCases) {
    en();
    EXPECT_EQ(app().fmtRouteTitle(c.r), c.en) << c.r.Kind;
    zh();
    EXPECT_EQ(app().fmtRouteTitle(c.r), c.zh) << c.r.Kind;
  }
  // The open genre names a genre page; without a key the route's title stands.
  route g{"genre_detail", "sci-fi", "Route title"};
  // No genre has been set yet, so its key is empty and the route's title is expected.
  en();
  EXPECT_EQ(app().fmtRouteTitle(g), "Route title");
  auto genre = [](const char* key, const char* en_name, const char* zh_name) {
    genreCardData c;
    c.Key = key;
    c.NameEN = en_name;
    c.NameZH = zh_name;
    return c;
  };
  // From here on the same route is used and only the active genre changes. The formatter doesn't
  // compare the genre's key with the route's ID, so "anime" and "x" below still supply the name.
  app().genreDetailActive.Set(genre("sci-fi", "Science Fiction", "科幻"));
  EXPECT_EQ(app().fmtRouteTitle(g), "Science Fiction");
  zh();
  EXPECT_EQ(app().fmtRouteTitle(g), "科幻");
  app().genreDetailActive.Set(genre("anime", "Anime", ""));
  EXPECT_EQ(app().fmtRouteTitle(g), "Anime");  // no Chinese name: the other one
  // The mirror case: English is active, but only a Chinese name exists.
  en();
  app().genreDetailActive.Set(genre("x", "", "纪录片"));
  EXPECT_EQ(app().fmtRouteTitle(g), "纪录片");
}

// Runs both count formatters over the same numbers, since they share the singular rule.
TEST_F(FormatTest, Counts) {
  struct Case {
    int64_t n;
    const char *titlesEN, *titlesZH, *resultsEN, *resultsZH;
  };
  // Only 1 is singular, and only in English. 12345678901 is above 4,294,967,295, so cutting it to
  // 32 bits anywhere on the way would change the text.
  const Case kCases[] = {
      {0, "0 TITLES", "共 0 项", "0 RESULTS", "共 0 个结果"},
      {1, "1 TITLE", "共 1 项", "1 RESULT", "共 1 个结果"},
      {2, "2 TITLES", "共 2 项", "2 RESULTS", "共 2 个结果"},
      {12345678901, "12345678901 TITLES", "共 12345678901 项", "12345678901 RESULTS", "共 12345678901 个结果"},
  };
  for (const auto& c : kCases) {
    en();
    EXPECT_EQ(app().fmtTitleCount(c.n), c.titlesEN);
    EXPECT_EQ(app().fmtResultCount(c.n), c.resultsEN);
    zh();
    EXPECT_EQ(app().fmtTitleCount(c.n), c.titlesZH);
    EXPECT_EQ(app().fmtResultCount(c.n), c.resultsZH);
  }
}

// These three formatters share a rule: a value they don't know comes back as it was given.
TEST_F(FormatTest, PersonRoleItemTypeAndPlayMethod) {
  struct RoleCase {
    const char *role, *type, *en, *zh;
  };
  // " Ripley " keeps its spaces, but a role of two spaces counts as absent and the type is shown.
  // " WRITER " stays as sent in English and still finds its translation in Chinese. "Lyricist"
  // isn't in the table, so both languages show it unchanged.
  const RoleCase kRoles[] = {
      {"Ripley", "Actor", "Ripley", "Ripley"},
      {" Ripley ", "Actor", " Ripley ", " Ripley "},  // the role untrimmed
      {"  ", "Actor", "Actor", "演员"},
      {"", " WRITER ", " WRITER ", "编剧"},
      {"", "Composer", "Composer", "配乐"},
      {"", "director", "director", "导演"},
      {"", "Producer", "Producer", "制片人"},
      {"", "GuestStar", "GuestStar", "客串"},
      {"", "Lyricist", "Lyricist", "Lyricist"},
      {"", "", "", ""},
  };
  for (const auto& c : kRoles) {
    emby::Person p;
    p.Role = c.role;
    p.Type = c.type;
    en();
    EXPECT_EQ(app().fmtPersonRole(p), c.en) << c.type;
    zh();
    EXPECT_EQ(app().fmtPersonRole(p), c.zh) << c.type;
  }
  struct TypeCase {
    const char *type, *zh;
  };
  // There is no English column because English returns the type itself. "movie" shows that case
  // matters here, unlike for a person's type.
  const TypeCase kTypes[] = {{"Movie", "电影"},   {"Video", "视频"},     {"Season", "季"},
                             {"Series", "剧集"},  {"BoxSet", "合集"},    {"Folder", "文件夹"},
                             {"Episode", "单集"}, {"MusicAlbum", "专辑"}, {"movie", "movie"},
                             {"Trailer", "Trailer"}, {"", ""}};
  for (const auto& c : kTypes) {
    en();
    EXPECT_EQ(app().fmtItemType(c.type), c.type);
    zh();
    EXPECT_EQ(app().fmtItemType(c.type), c.zh);
  }
  struct MethodCase {
    const char *method, *en, *zh;
  };
  // "directplay" differs from a known method only in case and must pass through untranslated.
  const MethodCase kMethods[] = {{"Transcode", "Transcode", "转码播放"},
                                 {"DirectPlay", "Direct Play", "直接播放"},
                                 {"DirectStream", "Direct Stream", "直接串流"},
                                 {"directplay", "directplay", "directplay"},
                                 {"", "", ""}};
  for (const auto& c : kMethods) {
    en();
    EXPECT_EQ(app().fmtPlayMethod(c.method), c.en);
    zh();
    EXPECT_EQ(app().fmtPlayMethod(c.method), c.zh);
  }
}

// Follows the label's three sources in turn: the display title, the label built from the stream's
// fields, and the numbered fallback.
TEST_F(FormatTest, StreamLabel) {
  struct Case {
    emby::MediaStream s;
    const char *en, *zh;
  };
  // Takes all the fields that decide between those sources, so a row shows at a glance which are
  // empty.
  auto stream = [](const char* display, const char* dlang, const char* lang, const char* title, const char* codec,
                   const char* layout, int64_t index) {
    emby::MediaStream s;
    s.DisplayTitle = display;
    s.DisplayLanguage = dlang;
    s.Language = lang;
    s.Title = title;
    s.Codec = codec;
    s.ChannelLayout = layout;
    s.Index = index;
    return s;
  };
  // The first display title is only spaces, so the label is built from "jpn" and "aac". "Track 7"
  // appears because every text field is empty. In the last row a title alone is enough to avoid
  // the fallback, and its "%s" must survive.
  const Case kCases[] = {
      {stream("  ", "", "jpn", "", "aac", "", 1), "JPN \u00b7 AAC", "JPN \u00b7 AAC"},
      {stream(" English - AC3 5.1 ", "English", "eng", "", "ac3", "5.1", 2), "English - AC3 5.1",
       "English - AC3 5.1"},
      {stream("", "Japanese", "jpn", "Commentary", "dts", "5.1(side)", 3),
       "Japanese \u00b7 Commentary \u00b7 DTS \u00b7 5.1(side)", "Japanese \u00b7 Commentary \u00b7 DTS \u00b7 5.1(side)"},
      {stream("", "", "", "", "", "", 7), "Track 7", "轨道 7"},
      {stream("", "", "", "100%s", "", "", 0), "100%s", "100%s"},
  };
  for (const auto& c : kCases) {
    en();
    EXPECT_EQ(app().fmtStreamLabel(c.s), c.en);
    zh();
    EXPECT_EQ(app().fmtStreamLabel(c.s), c.zh);
  }
}

// Checks which parts a player track shows and when the numbered fallback takes over.
TEST_F(FormatTest, MPVTrackLabel) {
  struct Case {
    mpv::Track t;
    const char *en, *zh;
  };
  auto track = [](int id, const char* type, const char* title, const char* lang, const char* codec, bool external,
                  bool def) {
    mpv::Track t;
    t.ID = id;
    t.Type = type;
    t.Title = title;
    t.Lang = lang;
    t.Codec = codec;
    t.External = external;
    t.Default = def;
    return t;
  };
  // "Commentary" lacks "ENG", so the language is added; "English Stereo" contains it, so it isn't.
  // The video row has a codec, but video codecs are left out and nothing else remains, hence
  // "Track #1". The first track 3 has both flags and shows only the external one. Track 4 has its
  // language trimmed before it is put in upper case.
  const Case kCases[] = {
      {track(2, "audio", "Commentary", "eng", "", false, false), "Commentary \u00b7 ENG", "Commentary \u00b7 ENG"},
      {track(2, "audio", "English Stereo", "eng", "", false, false), "English Stereo", "English Stereo"},
      {track(1, "video", "", "", "h264", false, false), "Track #1", "轨道 #1"},
      {track(3, "sub", "", "", "", true, true), "External", "外挂"},
      {track(3, "sub", "", "", "", false, true), "Default", "默认"},
      {track(4, "audio", "  ", " chi ", "aac", false, false), "CHI \u00b7 AAC", "CHI \u00b7 AAC"},
      {track(5, "sub", "Signs", "eng", "ass", false, true), "Signs \u00b7 ENG \u00b7 ASS \u00b7 Default",
       "Signs \u00b7 ENG \u00b7 ASS \u00b7 默认"},
  };
  for (const auto& c : kCases) {
    en();
    EXPECT_EQ(app().fmtMPVTrackLabel(c.t), c.en) << c.t.ID;
    zh();
    EXPECT_EQ(app().fmtMPVTrackLabel(c.t), c.zh) << c.t.ID;
  }
}

// Checks the full list first, then how a stored mode and bitrate map back to one of its entries.
TEST_F(FormatTest, QualityChoices) {
  en();
  // Comparing whole vectors pins the order as well as the texts. The extra parentheses keep the
  // macro from splitting its arguments at the commas inside the braces.
  EXPECT_EQ(app().qualityChoices(),
            (std::vector<std::string>{"Auto (Match Speed)", "Original (Direct Play)", "4K \u00b7 40 Mbps",
                                      "1080p \u00b7 15 Mbps", "1080p \u00b7 8 Mbps", "720p \u00b7 4 Mbps"}));
  zh();
  EXPECT_EQ(app().qualityChoices(),
            (std::vector<std::string>{"自动（按网速匹配）", "原画直连", "4K \u00b7 40 Mbps", "1080p \u00b7 15 Mbps",
                                      "1080p \u00b7 8 Mbps", "720p \u00b7 4 Mbps"}));
  struct Case {
    const char* mode;
    int64_t bitrate;
    const char *en, *zh;
  };
  // Direct mode wins even with 8,000,000, a bitrate that has its own row. 6,000,000 and -4,000,000
  // match no row and read as automatic. "auto" and the empty mode still pick a row by bitrate, so
  // only "direct" is treated specially.
  const Case kCases[] = {
      {"direct", 8'000'000, "Original (Direct Play)", "原画直连"},
      {"direct", 0, "Original (Direct Play)", "原画直连"},
      {"hls", 6'000'000, "Auto (Match Speed)", "自动（按网速匹配）"},
      {"auto", 0, "Auto (Match Speed)", "自动（按网速匹配）"},
      {"hls", 40'000'000, "4K \u00b7 40 Mbps", "4K \u00b7 40 Mbps"},
      {"auto", 15'000'000, "1080p \u00b7 15 Mbps", "1080p \u00b7 15 Mbps"},
      {"hls", 8'000'000, "1080p \u00b7 8 Mbps", "1080p \u00b7 8 Mbps"},
      {"", 4'000'000, "720p \u00b7 4 Mbps", "720p \u00b7 4 Mbps"},
      {"hls", -4'000'000, "Auto (Match Speed)", "自动（按网速匹配）"},
  };
  for (const auto& c : kCases) {
    en();
    EXPECT_EQ(app().fmtQualityChoice(c.mode, c.bitrate), c.en) << c.mode << " " << c.bitrate;
    zh();
    EXPECT_EQ(app().fmtQualityChoice(c.mode, c.bitrate), c.zh) << c.mode << " " << c.bitrate;
  }
}

// Crosses local and remote networks with a known and an unknown speed, as each of the four has its
// own wording.
TEST_F(FormatTest, NetworkSummary) {
  struct Case {
    bool lan;
    int64_t bps;
    const char *en, *zh;
  };
  // A measured speed of 0 stands for no measurement yet; 250,000 bits per second are shown as "250
  // Kbps".
  const Case kCases[] = {
      {true, 250'000, "LAN \u00b7 250 Kbps (Direct Play preferred)", "局域网 \u00b7 250 Kbps（优先直连）"},
      {true, 0, "LAN \u00b7 Direct Play preferred", "局域网 \u00b7 优先直连"},
      {false, 0, "Remote \u00b7 Measuring speed\u2026", "远程网络 \u00b7 待测速"},
      {false, 250'000, "Remote \u00b7 250 Kbps", "远程网络 \u00b7 250 Kbps"},
  };
  for (const auto& c : kCases) {
    emby::NetworkProfile p;
    p.IsLAN = c.lan;
    p.MeasuredBps = c.bps;
    // Set to a value other than zero although no expected text mentions it: the summary must not
    // depend on latency.
    p.Latency = std::chrono::milliseconds(12);
    en();
    EXPECT_EQ(app().fmtNetworkSummary(p), c.en);
    zh();
    EXPECT_EQ(app().fmtNetworkSummary(p), c.zh);
  }
}

}  // namespace
}  // namespace orvan::app
