// The drawer's list tab: its page and chapter arithmetic, then the body in a
// stand-in of the drawer's body box on the page window, in both languages,
// with pictures from the Emby client against the fixture server.
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/player_drawer_tabs.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/drawer_body.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "app/internal/emby/client.h"
#include "framework/ui/bindings.h"
#include "framework/ui/image_element.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::DrawerBody;
using testing::EmbyFixture;
using testing::PageWindow;
using testing::SignedInto;
using vesk::ui::nodeID;

// Stands for the largest tick count, index and queue length in the tables below, where adding even
// one would overflow int64_t.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// The expected drawerPage lists the number of pages, the page holding the index, the page shown,
// and the shown range as a zero-based start and an end one past the last entry. The page shown
// comes from the requested page, clamped on its own, so the two page numbers can differ, as in {2,
// 1, 0, 0, 30}.
TEST(DrawerPage, ClampsAndNeverOverflows) {
  struct Case {
    const char* name;
    int64_t len, index, requested;
    drawerPage want;
  };
  // With 31 entries, index 30 gives 30 / 30 = page 1, which starts at 30 and ends at 31, not 60.
  // In the largest queue the last page holds 7 entries, so start + 30 would overflow, and so would
  // rounding the page count up by adding 29 first. An empty queue has zero pages, yet its page
  // numbers stay 0, not -1.
  const Case kCases[] = {
      {"empty queue", 0, 0, 0, {0, 0, 0, 0, 0}},
      {"30 entries are one page", 30, 0, 0, {1, 0, 0, 0, 30}},
      {"31 entries: the first page", 31, 0, 0, {2, 0, 0, 0, 30}},
      {"index 30 is on the second page", 31, 30, 1, {2, 1, 1, 30, 31}},
      {"a page past the end shows the last", 31, 30, 5, {2, 1, 1, 30, 31}},
      {"a page before the first shows the first", 31, 30, -3, {2, 1, 0, 0, 30}},
      {"an index past the end counts as the last page", 31, 99, 3, {2, 1, 1, 30, 31}},
      {"a negative index counts as the first page", 31, -45, 0, {2, 0, 0, 0, 30}},
      {"a middle page", 61, 45, 1, {3, 1, 1, 30, 60}},
      {"the largest queue", kMax, kMax, kMax, {kMax / 30 + 1, kMax / 30, kMax / 30, kMax / 30 * 30, kMax}},
  };
  for (const Case& c : kCases) EXPECT_EQ(drawerPageOf(c.len, c.index, c.requested), c.want) << c.name;
}

// Builds chapters from start ticks, keeping the order given so a case can pass an unsorted list.
// Every chapter has the same name and no picture tag or marker, since only the starts matter to
// the lookup.
std::vector<emby::Chapter> ChaptersAt(std::vector<int64_t> starts) {
  std::vector<emby::Chapter> out;
  for (int64_t t : starts) out.push_back(emby::Chapter{t, "c", "", ""});
  return out;
}

// The memo works in whole microseconds turned to ticks, one second ahead.
TEST(DrawerCurrentChapter, TicksOneSecondAhead) {
  const std::vector<emby::Chapter> three = ChaptersAt({50'000'000, 100'000'000, 300'000'000});  // 5 s, 10 s, 30 s
  struct Case {
    const char* name;
    std::vector<emby::Chapter> chapters;
    double seek;
    int64_t want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // At 3.9999999 s the position is cut to 3,999,999 µs; a second more makes 49,999,990 ticks, ten
  // short of the first start. At 4.0 s the sum is exactly 50,000,000, and a start equal to it
  // counts as reached. Infinity is treated as 0, while 1e300 is finite and saturates to the last
  // chapter, so the two must not share a branch. The result is -1 when no start has been reached.
  const Case kCases[] = {
      {"before the first start minus a second", three, 0, -1},
      {"just short: the nanoseconds are cut to microseconds", three, 3.9999999, -1},
      {"exactly a second ahead of the start", three, 4.0, 0},
      {"less than a second ahead is already current", three, 4.5, 0},
      {"second chapter", three, 9.5, 1},
      {"last chapter", three, 29.0, 2},
      {"far past the end", three, 1e6, 2},
      {"a huge position saturates", three, 1e300, 2},
      {"NaN counts as 0", three, nan, -1},
      {"infinity counts as 0", three, inf, -1},
      {"minus infinity counts as 0", three, -inf, -1},
      {"negative counts as 0", three, -50, -1},
      {"a negative start is current from the beginning", ChaptersAt({-100, 50'000'000}), 0, 0},
      {"the highest index wins in an unsorted list", ChaptersAt({50'000'000, 0}), 0, 1},
      {"the largest start never matches", ChaptersAt({0, kMax}), 1e300, 0},
      {"no chapters", {}, 10, -1},
  };
  // The result is the index in the list as given: for starts {50'000'000, 0} at position 0 only
  // the second is reached, hence 1.
  for (const Case& c : kCases) EXPECT_EQ(drawerCurrentChapter(c.chapters, c.seek), c.want) << c.name;
}

TEST(DrawerChapterStart, SaturatesAndFloorsToMicroseconds) {
  struct Case {
    int64_t ticks;
    int64_t want_ns;
  };
  // A tick is 100 ns, so 15 ticks are 1,500 ns and floor to 1,000, while 9 ticks are 900 ns and
  // floor to 0. Multiplying kMax by 100 would overflow, so the result stops at the largest
  // nanosecond count, which is itself not rounded down to a microsecond. Negative starts become 0,
  // as a seek before the beginning has no meaning.
  const Case kCases[] = {
      {0, 0},
      {-5, 0},
      {std::numeric_limits<int64_t>::min(), 0},
      {9, 0},
      {15, 1000},
      {10'000'000, 1'000'000'000},
      {kMax, kMax},
  };
  for (const Case& c : kCases) EXPECT_EQ(drawerChapterStart(c.ticks).count(), c.want_ns) << c.ticks;
}

TEST(DrawerEpisodeRules, CodeProgressAndMarker) {
  struct CodeCase {
    int64_t number, index;
    const char* want;
  };
  // A positive IndexNumber wins; otherwise the code is the zero-based place plus one, so {-3, 9}
  // gives E10. Two digits are the minimum, not a limit. At place kMax the plus one has to saturate
  // instead of wrapping to a negative number.
  const CodeCase kCodes[] = {
      {5, 0, "E05"}, {0, 4, "E05"}, {-3, 9, "E10"}, {123, 0, "E123"}, {0, kMax, "E9223372036854775807"},
  };
  for (const CodeCase& c : kCodes) {
    emby::BaseItem it;
    it.IndexNumber = c.number;
    EXPECT_EQ(drawerEpisodeCode(it, c.index), c.want) << c.number << " " << c.index;
  }

  struct ProgressCase {
    const char* name;
    double pct;
    int64_t pos, run;
    double want;
  };
  // A finite share above 0 is divided by 100 and wins even where the position says otherwise: 10 %
  // gives 0.1 although 90 of 100 ticks are played. Otherwise the position is divided by the
  // running time, 25 / 100 = 0.25. A running time of 0 gives 0 instead of a division by zero, and
  // results stay within 0 to 1.
  const ProgressCase kProgress[] = {
      {"played share", 50, 0, 0, 0.5},
      {"a share over 100 caps", 250, 0, 0, 1},
      {"a share wins over the position", 10, 90, 100, 0.1},
      {"position over running time", 0, 25, 100, 0.25},
      {"a negative share falls to the position", -5, 25, 100, 0.25},
      {"a NaN share falls to the position", std::numeric_limits<double>::quiet_NaN(), 25, 100, 0.25},
      {"an infinite share falls to the position", std::numeric_limits<double>::infinity(), 25, 100, 0.25},
      {"past the end caps", 0, 200, 100, 1},
      {"huge ticks", 0, kMax, kMax, 1},
      {"no running time", 0, 25, 0, 0},
      {"a negative position", 0, -25, 100, 0},
  };
  for (const ProgressCase& c : kProgress) {
    emby::BaseItem it;
    it.UserData.PlayedPercentage = c.pct;
    it.UserData.PlaybackPositionTicks = c.pos;
    it.RunTimeTicks = c.run;
    EXPECT_DOUBLE_EQ(drawerEpisodeProgress(it), c.want) << c.name;
  }

  struct MarkerCase {
    const char* in;
    bool zh;
    const char* want;
  };
  // Outer spaces and letter case are ignored, but a space inside the name is not, so "intro start"
  // has no label. Unknown markers, the empty string and bytes that are not valid UTF-8 give an
  // empty label.
  const MarkerCase kMarkers[] = {
      {" IntroStart ", false, "Intro"}, {"introstart", true, "片头"},   {"CREDITSSTART", false, "Credits"},
      {"CreditsStart", true, "片尾"},   {"IntroEnd", false, ""},       {"", false, ""},
      {"intro start", false, ""},       {"\xff\xfe", false, ""},
  };
  for (const MarkerCase& c : kMarkers) EXPECT_EQ(drawerMarkerLabel(c.in, c.zh), c.want) << c.in;
}

// ---- The body in the page window.

std::shared_ptr<emby::BaseItem> Ep(const std::string& id, int64_t number, const std::string& name = "") {
  auto it = std::make_shared<emby::BaseItem>();
  it->ID = id;
  // Without a name the entry is called after its number, which is how the tests find a row, for
  // instance "Episode 3".
  it->Name = name.empty() ? fmt::format("Episode {}", number) : name;
  it->Type = "Episode";
  it->IndexNumber = number;
  return it;
}

// The entry at index i has the ID e(i + 1) and the number i + 1, so "Episode 3" is e3 at queue
// index 2.
ItemList Queue(int n) {
  ItemList q;
  for (int i = 0; i < n; ++i) q.push_back(Ep(fmt::format("e{}", i + 1), i + 1));
  return q;
}

// Chapters are 600,000,000 ticks, one minute, apart and the first starts at 0, so "Scene 2" is at
// 60 s.
std::vector<emby::Chapter> NamedChapters(int n) {
  std::vector<emby::Chapter> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(emby::Chapter{int64_t{i} * 600'000'000, fmt::format("Scene {}", i + 1), "", ""});
  }
  return out;
}

// The item's ID m1 becomes part of the chapter picture path checked further down. The client is
// null by default, so tests that look only at layout need no server for the session.
std::shared_ptr<playerSession> Session(std::shared_ptr<emby::Backend> client = nullptr) {
  auto s = std::make_shared<playerSession>();
  s->Engine = "libmpv";
  s->Client = std::move(client);
  s->Item.ID = "m1";
  s->Item.Name = "Now";
  s->Item.Type = "Episode";
  return s;
}

// The list tab in the body box, with the frame's list mode and callbacks.
struct ListTab {
  PageWindow w;
  // The test owns the mode signal: it can set the mode before Mount and read afterwards what a
  // click on the switch wrote.
  vesk::reactive::Signal<std::string> mode = vesk::ui::NewSignal<std::string>("episodes");
  std::vector<std::chrono::nanoseconds> seeks;
  std::vector<std::string> messages;
  // Read only inside Mount, so a test that wants no message function must clear it before
  // mounting.
  bool with_osd = true;

  // The language is set in the constructor, before any test can mount the body, because many texts
  // are chosen while the body is being built.
  explicit ListTab(const std::string& lang = "en", testing::AppHarness::Options o = {}, float h = 800)
      : w(std::move(o), 1280, h) {
    w.SetLanguage(lang);
  }
  App& a() { return w.app(); }
  // Both callbacks only record what they receive, so a test can check a click's seek and message
  // without a player. With with_osd false the tab gets an empty function and has to check it
  // before calling.
  void Mount(std::shared_ptr<playerSession> s) {
    std::function<void(std::chrono::nanoseconds)> seek = [this](std::chrono::nanoseconds d) { seeks.push_back(d); };
    App::drawerOSD osd;
    if (with_osd) osd = [this](const std::string& t) { messages.push_back(t); };
    w.Mount([&](App& app) { DrawerBody([&] { app.drawerListTab(s, mode, seek, osd); }); });
  }
  // The tests depend on whole-text matches: "31" must count once even while "Episode 31" and "E31"
  // are on the same page.
  int Has(const std::string& t) { return w.CountText(t); }
  // Counts nodes by their label, which can differ from the text they show: the Chinese button
  // labelled 定位当前 shows only 当前.
  int Labelled(const std::string& t) { return static_cast<int>(w.WithLabel(t).size()); }
};

TEST(DrawerListTab, ShapePicksTheSection) {
  struct Case {
    const char* name;
    const char* lang;
    int queue, chapters;
    const char* mode;
    bool empty_text, segments, episodes;  // what shows
  };
  // The mode matters only when the queue has more than one entry and there are chapters too. A
  // queue of one is no list to choose from, so without chapters it gives the empty text, and with
  // chapters it leaves just the chapter section with no switch.
  const Case kCases[] = {
      {"one entry and no chapters", "en", 1, 0, "episodes", true, false, false},
      {"nothing at all", "zh", 0, 0, "episodes", true, false, false},
      {"one entry with chapters: chapters whatever the mode", "en", 1, 3, "episodes", false, false, false},
      {"a queue without chapters: episodes whatever the mode", "en", 3, 0, "chapters", false, false, true},
      {"both, episodes chosen", "en", 3, 2, "episodes", false, true, true},
      {"both, chapters chosen", "zh", 3, 2, "chapters", false, true, false},
  };
  for (const Case& c : kCases) {
    const bool zh = std::string(c.lang) == "zh";
    ListTab t(c.lang);
    t.a().playerQueue.Set(Queue(c.queue));
    t.a().playerChapters.Set(NamedChapters(c.chapters));
    // The mode is set before mounting, so these cases test the first build and not a later change.
    t.mode.Set(c.mode);
    t.Mount(Session());
    EXPECT_EQ(t.Has(zh ? "此影片暂无章节或剧集列表。" : "No chapters or episode queue available for this title."),
              c.empty_text ? 1 : 0)
        << c.name;
    EXPECT_EQ(t.Labelled(zh ? "本季剧集" : "This Season"), c.segments ? 1 : 0) << c.name;
    EXPECT_EQ(t.Labelled(zh ? "当前章节" : "Chapters"), c.segments ? 1 : 0) << c.name;
    const std::string episodes_header = zh ? fmt::format("本季 · 共 {} 集", c.queue)
                                           : fmt::format("This Season · {} EPISODES", c.queue);
    const std::string chapters_header =
        zh ? fmt::format("章节（{}）", c.chapters) : fmt::format("CHAPTERS ({})", c.chapters);
    // The table has no column for chapters: when there is a list and it is not the episodes, it
    // must be the chapters.
    const bool chapters = !c.empty_text && !c.episodes;
    EXPECT_EQ(t.Has(episodes_header), c.episodes ? 1 : 0) << c.name;
    EXPECT_EQ(t.Has(chapters_header), chapters ? 1 : 0) << c.name;
    if (c.segments) {
      EXPECT_EQ(t.Has(std::to_string(c.queue)), 1) << c.name << ": the queue's count pill";
    }
  }
}

TEST(DrawerListTab, SwitchRebuildsTheSectionAndAShapeChangeTheBody) {
  ListTab t;
  // 40 entries make two pages, and index 5 lies on the first, so the pager click below moves away
  // from the page the section would choose by itself.
  t.a().playerQueue.Set(Queue(40));
  t.a().playerQueueIdx.Set(5);
  t.a().playerChapters.Set(NamedChapters(2));
  t.Mount(Session());
  // Node IDs are kept to tell a rebuilt switch from one that stayed: the same label with the same
  // ID means the nodes survived.
  const std::vector<nodeID> seg = t.w.WithLabel("Chapters");
  ASSERT_EQ(seg.size(), 1u);
  EXPECT_EQ(t.Has("1–30"), 1);
  t.w.ClickNode(t.w.WithLabel("Next Drawer Episodes").at(0));
  EXPECT_EQ(t.Has("31–40"), 1);

  // The chosen segment is filled with the accent by the CPU renderer.
  auto fill = [&t](nodeID id) {
    // Reads one pixel at mid-height, 4 px in from the left edge, so that the fill is sampled and
    // not the centre of the button. The picture has four bytes per pixel, hence the factor 4; the
    // last one is left out of the result.
    const vesk::scene::Rect r = t.w.Box(id);
    const auto img = t.w.Draw();
    const size_t i = (size_t(r.Y + r.H / 2) * size_t(img.w) + size_t(r.X + 4)) * 4;
    return std::array<int, 3>{img.pix[i], img.pix[i + 1], img.pix[i + 2]};
  };
  const std::array<int, 3> accent = {244, 102, 79};
  EXPECT_EQ(fill(t.w.WithLabel("This Season").at(0)), accent);
  EXPECT_NE(fill(seg[0]), accent);
  t.w.ClickNode(seg[0]);
  t.w.Hover(1200, 700);  // off the segments, so no hover colour mixes in
  EXPECT_EQ(fill(seg[0]), accent);
  EXPECT_NE(fill(t.w.WithLabel("This Season").at(0)), accent);
  EXPECT_EQ(t.mode.Peek(), "chapters");
  EXPECT_EQ(t.Has("CHAPTERS (2)"), 1);
  EXPECT_EQ(t.Has("This Season · 40 EPISODES"), 0);
  // A mode change may replace only the section below the switch.
  EXPECT_EQ(t.w.WithLabel("Chapters"), seg) << "the switch was rebuilt by a mode change";
  t.w.ClickNode(t.w.WithLabel("This Season").at(0));
  EXPECT_EQ(t.mode.Peek(), "episodes");
  // The page reached with the pager, 31–40, is not kept across the switch: the rebuilt section
  // works out its page from index 5 again.
  EXPECT_EQ(t.Has("1–30"), 1) << "the section starts again at the current page";

  // The next entry starts: the whole body is built again at its page.
  t.a().playerQueueIdx.Set(35);
  // Changes to signals take effect in the tree only once the window has settled, so the checks
  // must come after this. Index 35 is on page 35 / 30 = 1, hence 31–40, and no Current button is
  // needed there.
  t.w.Settle();
  EXPECT_NE(t.w.WithLabel("Chapters"), seg) << "a shape change rebuilds the body";
  EXPECT_EQ(t.Has("31–40"), 1);
  EXPECT_EQ(t.Labelled("Current"), 0);
}

TEST(DrawerEpisodes, PagesOf30WithCurrent) {
  for (const char* lang : {"en", "zh"}) {
    const bool zh = std::string(lang) == "zh";
    const std::string current = zh ? "定位当前" : "Current";
    {
      // 30 entries are the most that fit on one page; this window is closed at the end of the
      // block, before the one with 31 entries opens.
      ListTab t(lang);
      t.a().playerQueue.Set(Queue(30));
      t.Mount(Session());
      EXPECT_EQ(t.Labelled("Prev Drawer Episodes"), 0) << lang << ": one page has no pager";
      EXPECT_EQ(t.Has(zh ? "本季 · 共 30 集" : "This Season · 30 EPISODES"), 1) << lang;
    }
    ListTab t(lang);
    t.a().playerQueue.Set(Queue(31));
    // Index 30 is the only entry on the second page, so its range is written "31" and not "31–31".
    t.a().playerQueueIdx.Set(30);
    t.Mount(Session());
    EXPECT_EQ(t.Has("31"), 1) << lang << ": the second page first";
    EXPECT_EQ(t.Labelled(current), 0) << lang;
    EXPECT_EQ(t.Has("Episode 31"), 1) << lang;
    t.w.ClickNode(t.w.WithLabel("Next Drawer Episodes").at(0));
    EXPECT_EQ(t.Has("31"), 1) << lang << ": next on the last page does nothing";
    // Leaving the page of the playing entry is what brings up the Current button; the clicks below
    // check that returning through it removes the button again.
    t.w.ClickNode(t.w.WithLabel("Prev Drawer Episodes").at(0));
    EXPECT_EQ(t.Has("1–30"), 1) << lang;
    ASSERT_EQ(t.Labelled(current), 1) << lang;
    EXPECT_EQ(t.Has(zh ? "当前" : "Current"), 1) << lang << ": the button's short text";
    t.w.ClickNode(t.w.WithLabel("Prev Drawer Episodes").at(0));
    EXPECT_EQ(t.Has("1–30"), 1) << lang << ": previous on the first page does nothing";
    t.w.ClickNode(t.w.WithLabel(current).at(0));
    EXPECT_EQ(t.Has("31"), 1) << lang;
    EXPECT_EQ(t.Labelled(current), 0) << lang;
  }
}

TEST(DrawerEpisodes, IndexOutsideTheQueue) {
  struct Case {
    int64_t index;
    const char* range;
  };
  // The list covers one past the end, far past it, the largest index, and two negative ones. The
  // page is clamped to the nearest end, but no row may be marked as playing, since no entry has
  // that index.
  const Case kCases[] = {{31, "31"}, {500, "31"}, {kMax, "31"}, {-1, "1–30"}, {-300, "1–30"}};
  for (const Case& c : kCases) {
    ListTab t;
    t.a().playerQueue.Set(Queue(31));
    t.a().playerQueueIdx.Set(c.index);
    t.Mount(Session());
    EXPECT_EQ(t.Has(c.range), 1) << c.index;
    EXPECT_EQ(t.Labelled("Current"), 0) << c.index << ": no button to a page that does not exist";
    EXPECT_EQ(t.Has("Playing"), 0) << c.index;
  }
}

TEST(DrawerEpisodes, TitleFromTheSession) {
  struct Case {
    const char* lang;
    bool session;
    const char* season_name;
    int64_t season;
    const char* want;
  };
  // The season's trimmed name comes first, then a season number above 0, then the general wording.
  // A name of only spaces counts as empty, so " " with season 2 gives "Season 2".
  const Case kCases[] = {
      {"en", true, "  Season Two ", 2, "Season Two · 3 EPISODES"},
      {"en", true, " ", 2, "Season 2 · 3 EPISODES"},
      {"zh", true, "", 2, "第 2 季 · 共 3 集"},
      {"en", true, "", 0, "This Season · 3 EPISODES"},
      {"zh", true, "", -1, "本季 · 共 3 集"},
      {"en", false, "", 0, "This Season · 3 EPISODES"},
  };
  for (const Case& c : kCases) {
    ListTab t(c.lang);
    t.a().playerQueue.Set(Queue(3));
    // The queue belongs to the App and not to the session, so the list must show its title and
    // count even with a null session.
    auto s = c.session ? Session() : nullptr;
    if (s) {
      s->Item.SeasonName = c.season_name;
      s->Item.ParentIndexNumber = c.season;
    }
    t.Mount(s);
    EXPECT_EQ(t.Has(c.want), 1) << c.want;
  }
}

// The thumbnail's children besides the picture: the code badge, then the
// watched mark and the progress bar when they show.
size_t ThumbKids(ListTab& t, const std::string& name) {
  // Returns 0 unless exactly one row has the name, so that a missing or doubled row fails the
  // comparison with the base count.
  const std::vector<nodeID> row = t.w.WithLabel(name);
  if (row.size() != 1) return 0;
  // Relies on the thumbnail being the row's first child; a new element placed before it would make
  // this count the wrong children.
  return t.w.Kids(t.w.Kids(row[0]).at(0)).size();
}

TEST(DrawerEpisodeRow, CodeMarksProgressAndPlaying) {
  struct Case {
    const char* name;
    int64_t number;  // IndexNumber
    bool played, current;
    double pct;
    int64_t run;
    const char* code;
    bool watched, bar;
  };
  // 45 minutes are 27,000,000,000 ticks, too many for 32 bits; the LL suffix makes the last
  // multiplication a 64-bit one.
  const int64_t min45 = 45 * 60 * 10'000'000LL;
  // The watched mark needs a played entry that is not the current one. The bar needs an entry not
  // yet played with more than 1 % progress, so the two never appear together here. With number 0
  // the code comes from index 1 and is still E02.
  const Case kCases[] = {
      {"plain", 2, false, false, 0, min45, "E02", false, false},
      {"no number: from its place", 0, false, false, 0, min45, "E02", false, false},
      {"played, not current: the mark, no bar", 2, true, false, 60, min45, "E02", true, false},
      {"played and current: no mark", 2, true, true, 60, min45, "E02", false, false},
      {"part watched: the bar", 2, false, false, 40, min45, "E02", false, true},
      {"1 % or less: no bar", 2, false, false, 1, min45, "E02", false, false},
      {"a wild share still caps", 2, false, false, 1e9, 0, "E02", false, true},
      {"current without a running time", 2, false, true, 0, 0, "E02", false, false},
  };
  size_t base = 0;
  {
    // Measures a row without mark or bar first, so the cases can expect base plus one for either
    // of them and need no fixed number of children. The check that it is above 0 guards against
    // the lookup itself having failed.
    ListTab t;
    t.a().playerQueue.Set({Ep("e1", 1), Ep("e2", 2, "Second")});
    t.Mount(Session());
    base = ThumbKids(t, "Second");
    ASSERT_GT(base, 0u);
  }
  for (const Case& c : kCases) {
    ListTab t;
    auto e = Ep("e2", c.number, "Second");
    e->UserData.Played = c.played;
    e->UserData.PlayedPercentage = c.pct;
    e->RunTimeTicks = c.run;
    t.a().playerQueue.Set({Ep("e1", 1), e});
    // One of the two rows is always the current one, so "Playing" must appear exactly once in
    // every case.
    t.a().playerQueueIdx.Set(c.current ? 1 : 0);
    t.Mount(Session());
    EXPECT_EQ(t.Has(c.code), 1) << c.name;
    EXPECT_EQ(t.Labelled("Watched"), c.watched ? 1 : 0) << c.name;
    EXPECT_EQ(ThumbKids(t, "Second"), base + (c.watched ? 1 : 0) + (c.bar ? 1 : 0)) << c.name;
    EXPECT_EQ(t.Has("Playing"), 1) << c.name << ": one of the two rows plays";
    const bool runtime = c.run > 0;
    // Only the second entry is ever given a running time, so one "45m" is expected at most. The
    // separating dot shows only when the row has both the playing text and a running time to
    // separate.
    EXPECT_EQ(t.Has("45m"), runtime ? 1 : 0) << c.name;
    EXPECT_EQ(t.Has("·"), c.current && runtime ? 1 : 0) << c.name;
  }
}

TEST(DrawerEpisodeRow, ClickPlaysAnotherEntryOnly) {
  EmbyFixture emby;
  // The fixture is declared before the window and so destroyed after it, which keeps the server
  // there for as long as the client may call it.
  ListTab t("en", SignedInto(emby));
  t.a().streamOpenings = false;  // the test looks at the new session record only
  t.a().playerQueue.Set(Queue(3));
  t.a().playerQueueIdx.Set(0);
  t.Mount(Session(t.a().client));
  t.w.ClickNode(t.w.WithLabel("Episode 1").at(0));
  EXPECT_FALSE(t.a().player.Peek()) << "the current row does nothing";
  t.w.ClickNode(t.w.WithLabel("Episode 3").at(0));
  ASSERT_TRUE(t.a().player.Peek());
  EXPECT_EQ(t.a().player.Peek()->Item.ID, "e3");
  // QueueIndex is zero-based: the third entry is 2.
  EXPECT_EQ(t.a().player.Peek()->QueueIndex, 2);
  // The click really started a session, so the test ends it before the window goes away.
  t.a().stopPlayerSession(true, true);
}

// Pictures come from the session's backend, else the App's; neither may exist.
TEST(DrawerEpisodeRow, PictureAddressAndNoBackend) {
  // Two servers make it visible which backend was asked: the App is signed into one and the
  // session's client points to the other.
  EmbyFixture app_server, session_server;
  testing::ServePictures(app_server);
  testing::ServePictures(session_server);
  struct Case {
    const char* name;
    const char* own, *series_id, *series_tag, *backdrop;
    const char* want_path;  // "" for no request
  };
  // Each case takes away the preferred picture of the one before: the entry's own poster, then the
  // series poster, then the entry's backdrop. In the third case the series ID is still there, but
  // without its tag the series poster is skipped.
  const Case kCases[] = {
      {"own poster", "p1", "s1", "st", "b1", "/Items/e2/Images/Primary"},
      {"series poster", "", "s1", "st", "b1", "/Items/s1/Images/Primary"},
      {"backdrop", "", "s1", "", "b1", "/Items/e2/Images/Backdrop"},
      {"nothing", "", "", "", "", ""},
  };
  auto session_client = emby::Client::NewClient(session_server.server().Url(""), "dev");
  for (const Case& c : kCases) {
    for (bool own_client : {true, false}) {
      // Both servers are shared by all cases, so requests left from an earlier one would satisfy
      // or break the checks of the next.
      app_server.server().ClearRequests();
      session_server.server().ClearRequests();
      ListTab t("en", SignedInto(app_server));
      auto e = Ep("e2", 2, "Second");
      if (*c.own) e->ImageTags["Primary"] = c.own;
      e->SeriesID = c.series_id;
      e->SeriesPrimaryImageTag = c.series_tag;
      if (*c.backdrop) e->BackdropImageTags = {c.backdrop};
      t.a().playerQueue.Set({Ep("e1", 1), e});
      t.Mount(Session(own_client ? session_client : nullptr));
      EmbyFixture& used = own_client ? session_server : app_server;
      EmbyFixture& unused = own_client ? app_server : session_server;
      if (*c.want_path) {
        // The picture is requested while the window settles, so the test waits for the request to
        // arrive instead of checking once.
        ASSERT_TRUE(t.w.SettleUntil([&] { return !used.server().RequestsTo(c.want_path).empty(); }))
            << c.name << " " << own_client;
        const auto r = used.server().RequestsTo(c.want_path).at(0);
        EXPECT_EQ(r.Query("maxWidth"), "220") << c.name;
        EXPECT_EQ(r.Query("maxHeight"), "124") << c.name;
      } else {
        t.w.Settle();
        EXPECT_TRUE(used.server().RequestsTo("/Items/e2/Images/Primary").empty()) << c.name;
      }
      // The other backend may receive other kinds of request, so only picture paths count as a
      // mistake here.
      for (const auto& r : unused.server().Requests()) {
        EXPECT_EQ(r.path.find("/Images/"), std::string::npos) << c.name << " " << own_client << ": " << r.path;
      }
    }
  }

  // A standalone playback without a backend of its own, after the App's was
  // closed: no backend anywhere.
  ListTab t;
  t.a().client = nullptr;
  auto e = Ep("e2", 2, "Second");
  // The entry does have a picture tag, so the missing backend is what leads to the placeholder.
  e->ImageTags["Primary"] = "p1";
  t.a().playerQueue.Set({Ep("e1", 1), e});
  auto s = Session();
  s->Standalone = true;
  t.Mount(s);
  const std::vector<nodeID> row = t.w.WithLabel("Second");
  ASSERT_EQ(row.size(), 1u);
  bool placeholder = false;
  t.w.Walk([&](nodeID id) {
    // The placeholder is recognised as an icon widget 30 wide; changing its size in the row means
    // changing this number too.
    placeholder |= dynamic_cast<vesk::ui::iconState*>(t.w.engine().x(id).widget.get()) != nullptr &&
                   t.w.Box(id).W == 30;
  });
  EXPECT_TRUE(placeholder) << "the placeholder icon shows";
}

TEST(DrawerChapters, RowsTextsAndClicks) {
  for (const char* lang : {"en", "zh"}) {
    const bool zh = std::string(lang) == "zh";
    EmbyFixture emby;
    testing::ServePictures(emby);
    ListTab t(lang, SignedInto(emby));
    // 650,000,000 ticks are 65 s, shown as 1:05, and 36,610,000,000 are 3,661 s, shown as 1:01:01.
    // The negative start is shown as 0:00, and the chapter without a name takes its one-based
    // place, Chapter 3. The queue stays empty, so the chapter section shows without a switch.
    t.a().playerChapters.Set({
        emby::Chapter{-50, "  Opening ", "", " IntroStart "},
        emby::Chapter{650'000'000, "Middle", "ct1", ""},
        emby::Chapter{36'610'000'000, "", "", "CreditsStart"},
    });
    t.Mount(Session(t.a().client));
    EXPECT_EQ(t.Has(zh ? "章节（3）" : "CHAPTERS (3)"), 1) << lang;
    for (const char* s : {"Opening", "Middle", "0:00", "1:05", "1:01:01"}) EXPECT_EQ(t.Has(s), 1) << lang << s;
    EXPECT_EQ(t.Has(zh ? "第 3 章" : "Chapter 3"), 1) << lang;
    EXPECT_EQ(t.Has(zh ? "片头" : "Intro"), 1) << lang;
    EXPECT_EQ(t.Has(zh ? "片尾" : "Credits"), 1) << lang;
    // The path holds the session item's ID and the chapter's zero-based index, so "Middle", the
    // second row, is asked for as 1.
    ASSERT_TRUE(t.w.SettleUntil([&] { return !emby.server().RequestsTo("/Items/m1/Images/Chapter/1").empty(); }))
        << lang;
    EXPECT_EQ(emby.server().RequestsTo("/Items/m1/Images/Chapter/1").at(0).Query("maxWidth"), "180");
    EXPECT_TRUE(emby.server().RequestsTo("/Items/m1/Images/Chapter/0").empty()) << "no tag, no picture";

    t.w.ClickNode(t.w.WithLabel("Middle").at(0));
    t.w.ClickNode(t.w.WithLabel("Opening").at(0));
    ASSERT_EQ(t.seeks.size(), 2u) << lang;
    EXPECT_EQ(t.seeks[0], 65s) << lang;
    EXPECT_EQ(t.seeks[1], 0s) << lang << ": a negative start seeks to 0";
    const std::vector<std::string> want = zh ? std::vector<std::string>{"章节：Middle", "章节：Opening"}
                                             : std::vector<std::string>{"Chapter: Middle", "Chapter: Opening"};
    EXPECT_EQ(t.messages, want) << lang;
  }
  // Without a message function a click still seeks.
  ListTab t;
  t.with_osd = false;
  t.a().playerChapters.Set(NamedChapters(2));
  t.Mount(Session());
  // The row still has to seek when there is nobody to tell: 600,000,000 ticks become 60 s.
  t.w.ClickNode(t.w.WithLabel("Scene 2").at(0));
  EXPECT_EQ(t.seeks, std::vector<std::chrono::nanoseconds>{60s});
}

// Reads the text colour from the node's style instead of drawing, and compares only red, green and
// blue, so alpha does not count.
bool IsAccent(PageWindow& w, nodeID id) {
  const vesk::style::Color c = w.engine().style(id).TextColor;
  return c.R == 244 && c.G == 102 && c.B == 79;
}

// playerSeek moves the highlight and the header's count, and rebuilds no row;
// a file with thousands of chapters is built once.
TEST(DrawerChapters, SeekMovesOnlyTheHighlight) {
  for (const char* lang : {"en", "zh"}) {
    const bool zh = std::string(lang) == "zh";
    ListTab t(lang, {}, 2400);
    const int n = 3000;
    std::vector<emby::Chapter> chapters;  // a minute apart from the first minute on
    for (int i = 0; i < n; ++i) {
      chapters.push_back(emby::Chapter{int64_t{i + 1} * 600'000'000, fmt::format("Scene {}", i + 1), "", ""});
    }
    t.a().playerChapters.Set(chapters);
    t.a().playerSeek.Set(0);
    t.Mount(Session());
    // These IDs are compared again after all the steps; if a seek rebuilt the rows, the nodes
    // found by the same text would have new IDs.
    const nodeID first = t.w.WithText("Scene 1").at(0);
    const nodeID second = t.w.WithText("Scene 2").at(0);
    const nodeID last = t.w.WithText("Scene 3000").at(0);

    struct Step {
      double seek;
      int current;  // 1-based; 0 none
    };
    // Chapter 1 starts at 60 s and is current from 59.0 on because of the second ahead; 58.5 gives
    // 59.5 and falls short. The repeated 59.0 sets an unchanged value. 1e9 lies far past the last
    // start at 180,000 s, and the steps after it check that the highlight also moves back, down to
    // none.
    const Step kSteps[] = {{0, 0}, {58.5, 0}, {59.0, 1}, {59.0, 1}, {119, 2}, {1e9, n}, {-3, 0},
                           {std::numeric_limits<double>::quiet_NaN(), 0}, {60, 1}};
    for (const Step& s : kSteps) {
      t.a().playerSeek.Set(s.seek);
      t.w.Settle();
      if (s.current > 0) {
        const std::string header =
            zh ? fmt::format("第 {} / {} 章", s.current, n) : fmt::format("{} / {}", s.current, n);
        EXPECT_EQ(t.Has(header), 1) << lang << " " << s.seek;
      } else {
        // With no current chapter the header must not claim the first one.
        EXPECT_EQ(t.Has(zh ? "第 1 / 3000 章" : "1 / 3000"), 0) << lang << " " << s.seek;
      }
      // Checking the first, second and last row at every step also catches a highlight left behind
      // on the row that was current before.
      EXPECT_EQ(IsAccent(t.w, first), s.current == 1) << lang << " " << s.seek;
      EXPECT_EQ(IsAccent(t.w, second), s.current == 2) << lang << " " << s.seek;
      EXPECT_EQ(IsAccent(t.w, last), s.current == n) << lang << " " << s.seek;
    }
    EXPECT_EQ(t.w.WithText("Scene 1").at(0), first) << "rows were rebuilt";
    EXPECT_EQ(t.w.WithText("Scene 3000").at(0), last) << "rows were rebuilt";
  }
}

}  // namespace
}  // namespace orvan::app
