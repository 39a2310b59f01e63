#include "app/internal/emby/chapters.h"

#include <limits>

#include <gtest/gtest.h>

namespace orvan::emby {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

constexpr int64_t Sec(int64_t s) { return s * kTicksPerSecond; }

Chapter Marker(int64_t sec, const char* marker) { return Chapter{Sec(sec), "", "", marker}; }
Chapter Named(int64_t sec, const char* name) { return Chapter{Sec(sec), name, "", ""}; }

TEST(DetectIntroAndCredits, IntroWindows) {
  struct Case {
    const char* what;
    std::vector<Chapter> chapters;
    nanoseconds duration;
    SegmentWindow want;
  };
  const Case kCases[] = {
      {"start and end markers", {Marker(60, "IntroStart"), Marker(150, "IntroEnd")}, 0s, {60s, 150s, true}},
      {"markers in any case and order, trimmed",
       {Marker(150, " introend "), Named(0, "x"), Marker(60, "INTROSTART")}, 0s, {60s, 150s, true}},
      {"next chapter too close: default length", {Marker(60, "IntroStart"), Named(70, "a")}, 0s, {60s, 150s, true}},
      {"default length clamped to the end margin", {Marker(60, "IntroStart"), Named(70, "a")}, 100s,
       {60s, 95s, true}},
      {"next chapter ends the intro", {Marker(60, "IntroStart"), Named(120, "a")}, 0s, {60s, 120s, true}},
      {"next chapter too far: default length", {Marker(60, "IntroStart"), Named(400, "a")}, 0s, {60s, 150s, true}},
      {"end marker before the start is ignored", {Marker(30, "IntroEnd"), Marker(60, "IntroStart")}, 0s,
       {60s, 150s, true}},
      {"clamp leaves less than 5 s: no intro", {Marker(60, "IntroStart")}, 66s, {}},
      {"clamp leaves a window under the start: no intro", {Marker(60, "IntroStart")}, 30s, {}},
      {"named opening", {Named(30, "Opening"), Named(120, "Part 1")}, 0s, {30s, 120s, true}},
      {"named opening after 15 minutes is not searched", {Named(1200, "Opening"), Named(1300, "Part 1")}, 0s, {}},
      {"op: prefix at 0", {Named(0, "op: Song"), Named(90, "A")}, 0s, {0s, 90s, true}},
      {"OP in capitals", {Named(10, "OP"), Named(100, "A")}, 0s, {10s, 100s, true}},
      {"Chinese name", {Named(5, "第一集片头"), Named(95, "正片")}, 0s, {5s, 95s, true}},
      {"name walk goes on past a bad gap", {Named(0, "Intro"), Named(5, "Intro 2"), Named(60, "A")}, 0s,
       {5s, 60s, true}},
      {"named intro as the last chapter", {Named(0, "A"), Named(30, "Intro")}, 0s, {}},
      {"no chapters", {}, 100s, {}},
      // A start marker at a length no file has must not wrap round into a window.
      {"start marker at the largest tick count",
       {Chapter{std::numeric_limits<int64_t>::max(), "", "", "IntroStart"}}, 0s, {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(DetectIntroAndCredits(c.chapters, c.duration).Intro, c.want) << c.what;
}

TEST(DetectIntroAndCredits, Credits) {
  struct Case {
    const char* what;
    std::vector<Chapter> chapters;
    nanoseconds duration;
    nanoseconds want_start;
    bool want_found;
  };
  const Case kCases[] = {
      {"marker", {Named(0, "A"), Marker(2500, "CreditsStart")}, 2700s, 2500s, true},
      {"marker at 0 is ignored, name still counts", {Marker(0, "CreditsStart"), Named(2520, "Credits")}, 2700s,
       2520s, true},
      {"name at 42 of 45 minutes", {Named(0, "A"), Named(42 * 60, "Credits")}, 45min, 42min, true},
      {"name at 10 of 45 minutes is too early", {Named(0, "A"), Named(10 * 60, "Credits")}, 45min, 0s, false},
      {"name at 10 minutes with unknown duration", {Named(0, "A"), Named(10 * 60, "Credits")}, 0s, 10min, true},
      {"at 65 percent", {Named(650, "Ending")}, 1000s, 650s, true},
      {"within 6 minutes of the end", {Named(3000, "ED")}, 3300s, 3000s, true},
      {"last qualifying chapter wins", {Named(2000, "End Credits"), Named(2600, "Preview")}, 2700s, 2600s, true},
      {"chinese", {Named(2600, "演职员表")}, 2700s, 2600s, true},
      {"a named chapter at 0 is skipped", {Named(0, "Credits")}, 0s, 0s, false},
  };
  for (const auto& c : kCases) {
    auto got = DetectIntroAndCredits(c.chapters, c.duration);
    EXPECT_EQ(got.CreditsStart, c.want_start) << c.what;
    EXPECT_EQ(got.CreditsFound, c.want_found) << c.what;
  }
}

TEST(DetectIntroAndCredits, TicksLoseTheirLastDigit) {
  auto got = DetectIntroAndCredits({Chapter{60 * kTicksPerSecond + 7, "", "", "IntroStart"},
                                    Chapter{150 * kTicksPerSecond + 19, "", "", "IntroEnd"}},
                                   0s);
  EXPECT_EQ(got.Intro.Start, 60s);
  EXPECT_EQ(got.Intro.End, 150s + 1us);
}

TEST(MergeMediaSegmentsIntoChapters, Table) {
  struct Case {
    const char* what;
    std::vector<Chapter> chapters;
    std::vector<MediaSegment> segments;
    std::vector<std::string> want_markers;  // MarkerType of every chapter, in order.
  };
  auto seg = [](const char* type, int64_t start, int64_t end) { return MediaSegment{"", "", type, start, end}; };
  const Case kCases[] = {
      {"no segments", {Named(0, "A")}, {}, {""}},
      {"intro and credits", {Named(0, "A")}, {seg("Intro", Sec(10), Sec(80)), seg(" Credits ", Sec(2500), Sec(2600))},
       {"", "IntroStart", "IntroEnd", "CreditsStart"}},
      {"an intro of 4 s adds nothing", {}, {seg("intro", Sec(10), Sec(14))}, {}},
      {"exactly 5 s is not enough", {}, {seg("intro", Sec(10), Sec(15))}, {}},
      {"only the first of two intros", {}, {seg("Introduction", Sec(10), Sec(40)), seg("Intro", Sec(100), Sec(130))},
       {"IntroStart", "IntroEnd"}},
      {"existing intro marker blocks a second, credits still added",
       {Marker(5, "introstart")}, {seg("Intro", Sec(10), Sec(80)), seg("Outro", Sec(2000), 0)},
       {"introstart", "CreditsStart"}},
      {"outro at 0 is ignored", {}, {seg("OUTRO", 0, Sec(10))}, {}},
      {"other kinds are skipped", {}, {seg("Recap", Sec(1), Sec(100)), seg("Commercial", Sec(1), Sec(100))}, {}},
  };
  for (const auto& c : kCases) {
    auto got = MergeMediaSegmentsIntoChapters(c.chapters, c.segments);
    std::vector<std::string> markers;
    for (const auto& ch : got) markers.push_back(ch.MarkerType);
    EXPECT_EQ(markers, c.want_markers) << c.what;
  }
  auto merged = MergeMediaSegmentsIntoChapters({}, {seg("Intro", Sec(10), Sec(80))});
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].Name, "Intro");
  EXPECT_EQ(merged[0].StartPositionTicks, Sec(10));
  EXPECT_EQ(merged[1].Name, "Intro End");
  EXPECT_EQ(merged[1].StartPositionTicks, Sec(80));
  auto intro = DetectIntroAndCredits(merged, 0s).Intro;
  EXPECT_EQ(intro, (SegmentWindow{10s, 80s, true}));
}

TEST(ChapterNames, Table) {
  struct Case {
    const char* name;
    bool intro;
    bool credits;
  };
  constexpr Case kCases[] = {
      {"OP", true, false},           {" Opening ", true, false},        {"op·1", true, false},
      {"Opening Song", true, false}, {"The Opening Credits", true, false}, {"Intro Part", true, false},
      {"operation", false, false},   {"主题曲", true, false},           {"ED", false, true},
      {"ed: song", false, true},     {"Ending Theme", false, true},     {"Credits Roll", false, true},
      {"Roll End Credits", false, true}, {"鸣谢", false, true},         {"第五集片尾", false, true},
      {"editing", false, false},     {"", false, false},                {"   ", false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsIntroChapterName(c.name), c.intro) << c.name;
    EXPECT_EQ(IsCreditsChapterName(c.name), c.credits) << c.name;
  }
}

}  // namespace
}  // namespace orvan::emby
