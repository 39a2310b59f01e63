// The detail loader against an Emby server played by the fixture server, and
// the rules for the episode of a series to continue with.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/state.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;
using testing::EmbyFixture;
using json = nlohmann::json;
using vesk::testing::Reply;
using strings = std::vector<std::string>;

// An episode as the rules see it; |pos| in ticks, |pct| the played share.
struct ep {
  // Designated initializers must follow declaration order, so moving a field here breaks the case
  // tables below. A case that names only an id gets an unplayed episode of series s1 with no
  // position and no date.
  std::string id = "", series = "s1", date = "";
  int64_t pos = 0;
  bool played = false;
  // On a scale of 0 to 100. It is set apart from pos, so a case can have a share without a
  // position, as the row with pct 100 does.
  double pct = 0;
  std::string season = "";
  // The number of the season the episode sits in; seasonToOpen treats 0 as no number.
  int64_t parent_index = 0;
};

// Every call makes a new record, so two records are the same pointer only if the code under test
// handed one through. ExpectFresh depends on that.
ItemPtr Ep(const ep& e) {
  emby::BaseItem it;
  it.ID = e.id;
  it.Type = "Episode";
  it.SeriesID = e.series;
  it.SeasonID = e.season;
  it.ParentIndexNumber = e.parent_index;
  it.UserData.PlaybackPositionTicks = e.pos;
  it.UserData.Played = e.played;
  it.UserData.PlayedPercentage = e.pct;
  it.UserData.LastPlayedDate = e.date;
  return std::make_shared<const emby::BaseItem>(std::move(it));
}

// Keeps the order of the rows, which the rules use to settle ties.
ItemList Eps(const std::vector<ep>& list) {
  ItemList out;
  for (const auto& e : list) out.push_back(Ep(e));
  return out;
}

// Null reads as "", so a case whose want is empty expects no episode at all.
std::string idOf(const ItemPtr& it) { return it ? it->ID : ""; }

// The result is never one of the records passed in.
void ExpectFresh(const ItemPtr& got, const std::vector<const ItemList*>& inputs, const std::string& name) {
  // No result has nothing to compare; whether null was right is settled by the id check each
  // caller makes first.
  if (!got) return;
  for (const ItemList* l : inputs) {
    // Compares addresses, not contents: a copy with equal fields passes, the shared input record
    // itself fails.
    for (const auto& it : *l) EXPECT_NE(got.get(), it.get()) << name << ": returned an input record";
  }
}

// Text that can't be parsed gives the zero time, not an error. Blanks around the text are ignored,
// and the fraction may have one to nine digits in these cases but not none.
TEST(ContinueRules, ParseLastPlayed) {
  struct Case {
    const char* text;
    int64_t unix_sec;  // 0 with zero set
    int32_t nsec;
    bool zero;
  };
  // An offset is taken out to reach UTC: 20:15:03.5 at -01:30 is 21:45:03.5 UTC, 5400 seconds
  // after 1714594503, hence 1714599903 and 500000000 ns. A seven-digit fraction is padded to
  // nanoseconds, so .1234567 becomes 123456700.
  const Case kCases[] = {
      {"", 0, 0, true},
      {"   ", 0, 0, true},
      {"2024-05-01T20:15:03Z", 1714594503, 0, false},
      {"  2024-05-01T20:15:03Z\n", 1714594503, 0, false},
      {"2024-05-01T20:15:03.1234567Z", 1714594503, 123456700, false},
      {"2024-05-01T22:15:03.123456789+02:00", 1714594503, 123456789, false},
      {"2024-05-01T20:15:03.5-01:30", 1714599903, 500000000, false},
      {"yesterday", 0, 0, true},
      {"2024-13-01T20:15:03Z", 0, 0, true},
      {"2024-05-01 20:15:03", 0, 0, true},
      {"2024-05-01T20:15:03.Z", 0, 0, true},
  };
  for (const Case& c : kCases) {
    const config::Time t = App::parseLastPlayed(c.text);
    EXPECT_EQ(t.IsZero(), c.zero) << c.text;
    // The numbers in a row marked zero are fillers, so they aren't compared.
    if (c.zero) continue;
    EXPECT_EQ(t.UnixSeconds(), c.unix_sec) << c.text;
    EXPECT_EQ(t.Nanoseconds(), c.nsec) << c.text;
  }
}

// Resumable means a position above 0, played or not, or a partial percentage on an unplayed
// episode. That is why a played one at 40 percent is passed over, while a played one at position 5
// is taken.
TEST(ContinueRules, PickMostRecentResumable) {
  // The fraction in d2 sends a seven-digit date through the comparison; the day alone already
  // decides the order.
  const std::string d1 = "2024-05-01T10:00:00Z", d2 = "2024-05-02T10:00:00.0000001Z";
  struct Case {
    const char* name;
    std::vector<ep> items;
    // Compared without regard to case; an empty id switches the series filter off.
    std::string series;
    std::string want;
  };
  // The first match stays unless a later one has a strictly newer date. With a undated and b on
  // d1, b wins; with the two swapped, the dated one stays, because a missing or malformed date
  // never beats anything.
  const Case kCases[] = {
      {"nothing resumable", {{.id = "a"}, {.id = "b", .played = true, .pct = 40}}, "", ""},
      {"full percentage without position is not resumable", {{.id = "a", .pct = 100}}, "", ""},
      {"position counts even when played", {{.id = "a", .pos = 5, .played = true}}, "", "a"},
      {"partial percentage of an unplayed one", {{.id = "a"}, {.id = "b", .pct = 30}}, "", "b"},
      {"later date wins", {{.id = "a", .date = d1, .pos = 5}, {.id = "b", .date = d2, .pos = 5}}, "", "b"},
      {"earlier date after a later one loses",
       {{.id = "a", .date = d2, .pos = 5}, {.id = "b", .date = d1, .pos = 5}},
       "",
       "a"},
      {"equal dates keep the first", {{.id = "a", .date = d1, .pos = 5}, {.id = "b", .date = d1, .pos = 5}}, "", "a"},
      {"dateless never replaces", {{.id = "a", .date = d1, .pos = 5}, {.id = "b", .pos = 5}}, "", "a"},
      {"dated replaces a dateless first", {{.id = "a", .pos = 5}, {.id = "b", .date = d1, .pos = 5}}, "", "b"},
      {"malformed date counts as none",
       {{.id = "a", .date = "soon", .pos = 5}, {.id = "b", .date = d1, .pos = 5}},
       "",
       "b"},
      {"other series skipped, ignoring case",
       {{.id = "a", .series = "s2", .date = d2, .pos = 5}, {.id = "b", .series = "S1", .date = d1, .pos = 5}},
       "s1",
       "b"},
      {"empty series id takes any", {{.id = "a", .series = "x", .pos = 5}}, "", "a"},
  };
  for (const Case& c : kCases) {
    // Held in a named list because the check for a fresh record needs the same input pointers
    // after the call.
    const ItemList items = Eps(c.items);
    const ItemPtr got = App::pickMostRecentResumable(items, c.series);
    EXPECT_EQ(idOf(got), c.want) << c.name;
    ExpectFresh(got, {&items}, c.name);
  }
}

// The lists are tried in the order of the parameters, and the series list is asked twice: first
// for its most recent resumable episode, then for any episode of the series. Only when both fail
// do the next-up lists count.
TEST(ContinueRules, ResolveSeriesContinueEpisodeTakesTheFirstRuleThatYields) {
  const std::string d1 = "2024-05-01T10:00:00Z", d2 = "2024-05-03T10:00:00Z";
  struct Case {
    const char* name;
    std::string series;
    // Two resume lists, the series' own list, then two next-up lists, in falling priority.
    std::vector<ep> r1, r2, sr, n1, n2;
    std::string want;
  };
  // The resume lists need no position: in the first row r1 has position 0 and still beats sr at 5.
  // In the second, x belongs to s2 and is skipped, so r2 is taken, with "S1" matching "s1". An
  // empty series id matches nothing in the resume and next-up lists, which leaves only the
  // resumable rule.
  const Case kCases[] = {
      {"first resume list first", "s1", {{.id = "x", .series = "s2"}, {.id = "r1"}}, {{.id = "r2"}},
       {{.id = "sr", .pos = 5}}, {{.id = "n1"}}, {}, "r1"},
      {"second resume list next", "S1", {{.id = "x", .series = "s2"}}, {{.id = "r2"}}, {{.id = "sr", .pos = 5}},
       {}, {}, "r2"},
      {"most recent resumable of the series list", "s1", {}, {},
       {{.id = "old", .date = d1, .pos = 5}, {.id = "new", .date = d2, .pos = 5}}, {{.id = "n1"}}, {}, "new"},
      {"any of the series list when none is resumable", "s1", {}, {},
       {{.id = "x", .series = "s2"}, {.id = "sr"}}, {{.id = "n1"}}, {}, "sr"},
      {"first next-up list", "s1", {}, {}, {}, {{.id = "x", .series = "s2"}, {.id = "n1"}}, {{.id = "n2"}}, "n1"},
      {"second next-up list", "s1", {}, {}, {}, {{.id = "x", .series = "s2"}}, {{.id = "n2"}}, "n2"},
      {"nothing of the series", "s1", {{.id = "x", .series = "s2"}}, {}, {}, {}, {}, ""},
      {"empty series id: only the resumable rule", "", {{.id = "r1"}}, {}, {{.id = "sr", .series = "s9", .pos = 5}},
       {{.id = "n1"}}, {}, "sr"},
      {"empty series id and nothing resumable", "", {{.id = "r1"}}, {}, {{.id = "sr"}}, {{.id = "n1"}}, {}, ""},
  };
  for (const Case& c : kCases) {
    const ItemList r1 = Eps(c.r1), r2 = Eps(c.r2), sr = Eps(c.sr), n1 = Eps(c.n1), n2 = Eps(c.n2);
    const ItemPtr got = App::resolveSeriesContinueEpisode(c.series, r1, r2, sr, n1, n2);
    EXPECT_EQ(idOf(got), c.want) << c.name;
    ExpectFresh(got, {&r1, &r2, &sr, &n1, &n2}, c.name);
  }
}

// Tries the resumable rule without a series filter, then the first unplayed episode, then the
// first of the list. So null comes back only for an empty list.
TEST(ContinueRules, PickNextEpisodeFallbacks) {
  struct Case {
    const char* name;
    std::vector<ep> eps;
    std::string want;
  };
  // In the second row a is unplayed and comes first, yet b at position 9 is resumable and wins.
  const Case kCases[] = {
      {"empty", {}, ""},
      {"resumable wins over an earlier unplayed", {{.id = "a"}, {.id = "b", .pos = 9}}, "b"},
      {"first unplayed", {{.id = "a", .played = true}, {.id = "b"}, {.id = "c"}}, "b"},
      {"all played: the first", {{.id = "a", .played = true}, {.id = "b", .played = true}}, "a"},
      {"other series count too", {{.id = "a", .series = "zz", .pos = 3}}, "a"},
  };
  for (const Case& c : kCases) {
    const ItemList eps = Eps(c.eps);
    const ItemPtr got = App::pickNextEpisode(eps);
    EXPECT_EQ(idOf(got), c.want) << c.name;
    ExpectFresh(got, {&eps}, c.name);
  }
}

// An index of 0 marks a season that the rules for numbered seasons pass over, even when it has
// unplayed episodes.
ItemPtr Season(std::string id, int64_t index, int64_t unplayed) {
  emby::BaseItem s;
  s.ID = std::move(id);
  s.Type = "Season";
  s.IndexNumber = index;
  s.UserData.UnplayedItemCount = unplayed;
  return std::make_shared<const emby::BaseItem>(std::move(s));
}

// The order of the rules is the season id of the continue episode, its season number, the first
// numbered season with something unplayed, the first numbered season, and at last the first season
// of the list.
TEST(ContinueRules, SeasonToOpen) {
  // Built so that the rules give different answers: "sp" has unplayed episodes but number 0, "a"
  // is numbered but fully played, and "b" is the first with both.
  const ItemList seasons = {Season("sp", 0, 3), Season("a", 1, 0), Season("b", 2, 4), Season("c", 3, 1)};
  struct Case {
    const char* name;
    ItemList seasons;
    // Left empty, it becomes a null episode, the state of a series with nothing to continue.
    std::optional<ep> next;
    std::string want;
  };
  // The id goes before the number: season "c" with number 1 opens "c", not "a". In the last row
  // number 2 finds a season whose id is empty and so can't be opened; the search falls back to
  // "a", the first numbered one with unplayed episodes. When all seasons have number 0, unplayed
  // counts are ignored and "x" wins over "y".
  const Case kCases[] = {
      {"no seasons", {}, ep{.id = "e", .season = "a"}, ""},
      {"by season id", seasons, ep{.id = "e", .season = "c", .parent_index = 1}, "c"},
      {"by number when the id names none", seasons, ep{.id = "e", .season = "gone", .parent_index = 1}, "a"},
      {"number 0: first numbered with unplayed", seasons, ep{.id = "e", .season = "gone"}, "b"},
      {"no continue episode", seasons, std::nullopt, "b"},
      {"nothing unplayed: first numbered", {Season("sp", 0, 2), Season("a", 1, 0), Season("b", 2, 0)}, std::nullopt,
       "a"},
      {"all numbered 0: the first", {Season("x", 0, 0), Season("y", 0, 5)}, ep{.id = "e", .parent_index = 4}, "x"},
      {"a found season without id falls back",
       {Season("", 2, 0), Season("a", 1, 1)},
       ep{.id = "e", .parent_index = 2},
       "a"},
  };
  for (const Case& c : kCases) {
    const ItemPtr next = c.next ? Ep(*c.next) : nullptr;
    EXPECT_EQ(idOf(seasonToOpen(c.seasons, next)), c.want) << c.name;
  }
}

// Episodes e0 to e2 are played, so with more than three episodes the season's own pick is e3. The
// cases tell a used target from a dropped one by that.
ItemList SeasonEpisodes(int n, const std::string& series = "s1") {
  std::vector<ep> list;
  for (int i = 0; i < n; ++i) list.push_back({.id = fmt::format("e{}", i), .series = series, .played = i < 3});
  return Eps(list);
}

// Pages hold 24 episodes and are counted from 0, so the page is the zero-based position divided by
// 24: e23 would be the last on page 0, e24 opens page 1, and 30 / 24 gives 1 as well.
TEST(ContinueRules, ChooseSeasonEpisodeAndPage) {
  struct Case {
    const char* name;
    ItemList eps;
    std::string series;
    std::optional<ep> target;
    std::string want;
    int64_t page;
  };
  // A target of the right series that isn't in the list is still the answer, but there is no
  // position to derive a page from, so it's page 0. A target of another series is dropped. Two
  // empty series ids don't count as a match, hence e3 and not e30.
  const Case kCases[] = {
      {"empty season", {}, "s1", ep{.id = "e1"}, "", 0},
      {"target at position 30 opens page 1", SeasonEpisodes(40), "s1", ep{.id = "e30", .series = "S1"}, "e30", 1},
      {"target at position 24 opens page 1", SeasonEpisodes(40), "s1", ep{.id = "e24"}, "e24", 1},
      {"target not in the list is kept on page 0", SeasonEpisodes(40), "s1", ep{.id = "elsewhere"}, "elsewhere", 0},
      {"target of another series: the season's next", SeasonEpisodes(40), "s1", ep{.id = "e30", .series = "s2"},
       "e3", 0},
      {"no target: the season's next", SeasonEpisodes(40), "s1", std::nullopt, "e3", 0},
      {"no series id: the season's next", SeasonEpisodes(40), "", ep{.id = "e30", .series = ""}, "e3", 0},
      {"all played: the first on page 0", Eps({{.id = "a", .played = true}, {.id = "b", .played = true}}), "s1",
       std::nullopt, "a", 0},
  };
  for (const Case& c : kCases) {
    const ItemPtr target = c.target ? Ep(*c.target) : nullptr;
    const episodeChoice got = chooseSeasonEpisode(c.eps, c.series, "season1", target);
    EXPECT_EQ(idOf(got.episode), c.want) << c.name;
    EXPECT_EQ(got.page, c.page) << c.name;
    // Only the season's list is checked here, not the target, so this says nothing about whether a
    // target outside the list is copied.
    ExpectFresh(got.episode, {&c.eps}, c.name);
  }

  // The list's record gains the missing ids; the target's user data replaces
  // the list's only when the list knows no position.
  ItemList eps = Eps({{.id = "a", .series = ""}, {.id = "b", .series = "", .pos = 7}});
  // Episode a has position 0 in the list, so the 99 and the date of this target must come through.
  const ItemPtr with_pos = Ep({.id = "a", .date = "2024-01-01T00:00:00Z", .pos = 99});
  episodeChoice got = chooseSeasonEpisode(eps, "s1", "season1", with_pos);
  // Fatal on purpose: the lines after it dereference the episode.
  ASSERT_TRUE(got.episode);
  EXPECT_EQ(got.episode->SeriesID, "s1");
  EXPECT_EQ(got.episode->SeasonID, "season1");
  EXPECT_EQ(got.episode->UserData.PlaybackPositionTicks, 99);
  EXPECT_EQ(got.episode->UserData.LastPlayedDate, "2024-01-01T00:00:00Z");
  // Episode b already has position 7 in the list, so the 99 of the target must be ignored.
  got = chooseSeasonEpisode(eps, "s1", "season1", Ep({.id = "b", .pos = 99}));
  ASSERT_TRUE(got.episode);
  EXPECT_EQ(got.episode->UserData.PlaybackPositionTicks, 7);
  // Without a target the season's pick gains the series id as well.
  got = chooseSeasonEpisode(eps, "s1", "season1", nullptr);
  ASSERT_TRUE(got.episode);
  // Position 7 makes b resumable, which beats the unplayed a before it. It also shows that the
  // first call left the list alone: with 99 and a date written into it, a would now win.
  EXPECT_EQ(got.episode->ID, "b");
  EXPECT_EQ(got.episode->SeriesID, "s1");
}

// ---- The loader against the fixture server.

// Lets the start-up workspace load finish and forgets its requests.
void Ready(AppHarness& h, EmbyFixture& emby) {
  // A failed ASSERT_TRUE ends only this helper, not the test that called it, and it needs a
  // function that returns void.
  ASSERT_TRUE(h.StepUntil([&] { return !h.app().homeLoading.Peek(); }));
  // The condition is never met, so the loop runs for its full allowance and handles whatever is
  // still queued; the result is meant to be ignored.
  h.StepUntil([] { return false; }, 10);
  // Must come last: the tests compare the complete request log, and a late start-up request would
  // count as one of the loader's.
  emby.server().ClearRequests();
}

using testing::SignedInto;

// The size is read before the move, since the moved-from value no longer holds the entries. The
// total thus equals the number of items sent, as if the server had nothing more.
json page(json items) {
  const size_t n = items.size();
  return {{"Items", std::move(items)}, {"TotalRecordCount", n}};
}

// The episode is always of series s1. Without a date the key is left out altogether, so the app
// sees an absent field, not an empty one.
json epJSON(const std::string& id, const std::string& season, int64_t pos = 0, const std::string& date = "") {
  json j = EmbyFixture::Item(id, "Episode " + id, "Episode");
  j["SeriesId"] = "s1";
  j["SeasonId"] = season;
  j["UserData"] = {{"PlaybackPositionTicks", pos}};
  if (!date.empty()) j["UserData"]["LastPlayedDate"] = date;
  return j;
}

// Ids carry the season, from "sa-e0" to "sa-e29" for 30 episodes, so a test can tell from an id
// which season's answer arrived.
json seasonEpisodes(const std::string& season, int n) {
  json eps = json::array();
  for (int i = 0; i < n; ++i) eps.push_back(epJSON(fmt::format("{}-e{}", season, i), season));
  return page(std::move(eps));
}

// A series with seasons "sa", "sb" and "sc" of 30, 24 and 1 episodes, the
// server's resume list and the series' own.
struct SeriesServer {
  // The server has to outlive the app signed into it, which is why the tests declare this before
  // the AppHarness.
  EmbyFixture emby;
  explicit SeriesServer(json resume_all = json::array(), json series_resume = json::array()) {
    auto& srv = emby.server();
    json series = EmbyFixture::Item("s1", "Show", "Series");
    srv.On("GET", "/Users/u1/Items/s1").Json(series);
    srv.On("GET", "/Items/s1/Similar").Json(page(json::array({EmbyFixture::Item("m7", "Other", "Series")})));
    json seasons = json::array();
    int i = 1;
    for (const char* id : {"sa", "sb", "sc"}) {
      json s = EmbyFixture::Item(id, fmt::format("Season {}", i), "Season");
      // The title above has used the number already, so "sa" is "Season 1" with index 1 and the
      // increment serves the next round.
      s["IndexNumber"] = i++;
      // Every season has something unplayed, so without a continue episode the first one, "sa", is
      // opened.
      s["UserData"] = {{"UnplayedItemCount", 1}};
      seasons.push_back(s);
    }
    srv.On("GET", "/Shows/s1/Seasons").Json(page(seasons));
    // One path serves both resume lists; only a ParentId of s1 tells the series' own from the
    // general one. The lists are captured by value because the handler runs after the
    // constructor's parameters are gone.
    srv.On("GET", "/Users/u1/Items/Resume").Handle([resume_all, series_resume](const vesk::testing::RecordedRequest& r) {
      return Reply::Json(page(r.Query("ParentId") == "s1" ? series_resume : resume_all));
    });
    srv.On("GET", "/Shows/s1/Episodes").Handle([](const vesk::testing::RecordedRequest& r) {
      const std::string s = r.Query("SeasonId");
      // With 24 episodes to a page, "sa" spills over onto page 1 and "sb" fills page 0 exactly.
      // Any other season id gets a single episode.
      return Reply::Json(seasonEpisodes(s, s == "sa" ? 30 : s == "sb" ? 24 : 1));
    });
  }
};

// Sorted because requests made side by side arrive in no fixed order. Repeats are kept, so asking
// the same path twice fails a comparison.
strings paths(EmbyFixture& emby) {
  strings out;
  for (const auto& r : emby.server().Requests()) out.push_back(r.path);
  std::sort(out.begin(), out.end());
  return out;
}

// Item and similar titles are asked for each of these types, the children only for BoxSet and
// Folder. The complete path lists also prove that no seasons or episodes are requested.
TEST(DetailLoader, CallsPerItemType) {
  struct Case {
    const char* type;
    // Must be written in sorted order, to match paths().
    strings want;
  };
  const Case kCases[] = {
      {"Movie", {"/Items/x1/Similar", "/Users/u1/Items/x1"}},
      {"Episode", {"/Items/x1/Similar", "/Users/u1/Items/x1"}},
      {"BoxSet", {"/Items/x1/Similar", "/Users/u1/Items", "/Users/u1/Items/x1"}},
      {"Folder", {"/Items/x1/Similar", "/Users/u1/Items", "/Users/u1/Items/x1"}},
  };
  for (const Case& c : kCases) {
    EmbyFixture emby;
    json item = EmbyFixture::Item("x1", "Thing", c.type);
    // Two sources, so that the check for "src1" shows the first one being selected.
    item["MediaSources"] = json::array({{{"Id", "src1"}}, {{"Id", "src2"}}});
    emby.server().On("GET", "/Users/u1/Items/x1").Json(item);
    emby.server().On("GET", "/Items/x1/Similar").Json(page(json::array({EmbyFixture::Item("m2", "Like")})));
    // Registered for every type: a Movie that wrongly asked for children would get a normal
    // answer, and the path comparison would expose it.
    emby.server().On("GET", "/Users/u1/Items").Json(page(json::array({EmbyFixture::Item("k1", "Kid")})));
    AppHarness h(SignedInto(emby));
    App& a = h.app();
    Ready(h, emby);
    a.loadDetail("x1");
    // Read before the loop has run again, so the flag has to be set within loadDetail itself.
    EXPECT_TRUE(a.detailLoading.Peek());
    const bool children = std::string(c.type) == "BoxSet" || std::string(c.type) == "Folder";
    // Waits for the results themselves, so it doesn't matter in which order the item, the similar
    // titles and the children land.
    ASSERT_TRUE(h.StepUntil([&] {
      return a.detailItem.Peek() && a.detailSimilar.Peek().size() == 1 &&
             (!children || a.detailCollectionItems.Peek().size() == 1);
    })) << c.type;
    // Gives a surplus request time to reach the log before the paths are compared.
    h.StepUntil([] { return false; }, 20);
    EXPECT_FALSE(a.detailLoading.Peek());
    EXPECT_EQ(a.detailSourceID.Peek(), "src1") << c.type;
    EXPECT_FALSE(a.detailEpisodesLoading.Peek());
    EXPECT_EQ(paths(emby), c.want) << c.type;
    EXPECT_EQ(emby.server().RequestsTo("/Items/x1/Similar").at(0).Query("Limit"), "12");
    if (children) {
      auto q = emby.server().RequestsTo("/Users/u1/Items").at(0);
      EXPECT_EQ(q.Query("ParentId"), "x1");
      EXPECT_EQ(q.Query("Recursive"), "false");
      EXPECT_EQ(q.Query("Limit"), "200");
      EXPECT_EQ(q.Query("SortBy"), "PremiereDate,ProductionYear,SortName");
      EXPECT_EQ(q.Query("SortOrder"), "Ascending");
    } else {
      EXPECT_TRUE(a.detailCollectionItems.Peek().empty());
    }
  }
}

// Neither the general resume list nor an earlier rule has an episode of s1, so the series' own
// resume list decides. March beats January, giving sa-e29; its season is "sa" and its page is 29 /
// 24 = 1.
TEST(DetailLoader, SeriesOpensTheContinueEpisodesSeasonAndPage) {
  json resume_all = json::array();
  // None of these belongs to s1, and 20 is more than the 12 the home shelf is expected to keep.
  for (int i = 0; i < 20; ++i) resume_all.push_back(EmbyFixture::Item(fmt::format("r{}", i), "Other"));
  // Season one's 30th episode was played last; an older one loses.
  SeriesServer s(resume_all, json::array({epJSON("sa-e2", "sa", 50, "2024-01-01T00:00:00Z"),
                                          epJSON("sa-e29", "sa", 70, "2024-03-01T00:00:00.25Z")}));
  AppHarness h(SignedInto(s.emby));
  App& a = h.app();
  Ready(h, s.emby);
  a.loadDetail("s1");
  // The loading flag alone could be false before the episode request has begun; a filled list
  // rules that out.
  ASSERT_TRUE(h.StepUntil([&] { return !a.detailEpisodesLoading.Peek() && !a.detailEpisodes.Peek().empty(); }));
  EXPECT_EQ(a.detailSeasons.Peek().size(), 3u);
  EXPECT_EQ(a.detailSeasonID.Peek(), "sa");
  EXPECT_EQ(a.detailEpisodes.Peek().size(), 30u);
  EXPECT_EQ(idOf(a.detailNextEp.Peek()), "sa-e29");
  EXPECT_EQ(a.detailEpPage.Peek(), 1);
  EXPECT_EQ(a.homeResume.Peek().size(), 12u);
  EXPECT_EQ(s.emby.server().RequestsTo("/Shows/s1/Episodes").at(0).Query("SeasonId"), "sa");
  EXPECT_EQ(s.emby.server().RequestsTo("/Shows/NextUp").at(0).Query("SeriesId"), "s1");
  strings limits;
  for (const auto& r : s.emby.server().RequestsTo("/Users/u1/Items/Resume")) {
    // Leaves out the series' own query, which has a ParentId. Comparing the whole list also proves
    // that the general one is asked just once, with room for 24 entries although the shelf shows
    // 12.
    if (r.Query("ParentId").empty()) limits.push_back(r.Query("Limit"));
  }
  EXPECT_EQ(limits, strings{"24"});

  // Another season chip: the continue episode is not there, so it stays and
  // the list opens on page 0.
  const ItemPtr kept = a.detailNextEp.Peek();
  a.selectSeasonWithTarget("s1", "sb", kept);
  // Emptied at once, not when the answer comes, so the episodes of "sa" are never shown under
  // "sb".
  EXPECT_TRUE(a.detailEpisodes.Peek().empty());
  // Season "sa" has 30 episodes, so a count of 24 can only be the new answer.
  ASSERT_TRUE(h.StepUntil([&] { return a.detailEpisodes.Peek().size() == 24; }));
  EXPECT_EQ(a.detailNextEp.Peek()->ID, "sa-e29");
  EXPECT_EQ(a.detailEpPage.Peek(), 0);

  // Without a continue episode the season's own pick becomes it.
  a.detailNextEp.Set(nullptr);
  a.selectSeasonWithTarget("s1", "sc", nullptr);
  ASSERT_TRUE(h.StepUntil([&] { return a.detailEpisodes.Peek().size() == 1; }));
  EXPECT_EQ(idOf(a.detailNextEp.Peek()), "sc-e0");
}

// Each block has its own server and app, so no cache or signal carries over from one failure to
// the next.
TEST(DetailLoader, SilentFailuresAndFallbacks) {
  // The resume list fails: the home shelf's copy takes its place and stays.
  {
    SeriesServer s;
    // Set after the constructor has registered its handler for the same path, and expected to take
    // its place for both resume queries.
    s.emby.server().On("GET", "/Users/u1/Items/Resume").Status(500).Body("down");
    AppHarness h(SignedInto(s.emby));
    App& a = h.app();
    Ready(h, s.emby);
    emby::BaseItem from_home;
    from_home.ID = "sb-e5";
    from_home.SeriesID = "s1";
    from_home.SeasonID = "sb";
    const ItemList home = {std::make_shared<const emby::BaseItem>(from_home)};
    // Set after the start-up load is over, which would otherwise write the shelf itself.
    a.homeResume.Set(home);
    a.loadDetail("s1");
    ASSERT_TRUE(h.StepUntil([&] { return !a.detailEpisodes.Peek().empty(); }));
    EXPECT_EQ(a.detailSeasonID.Peek(), "sb");
    EXPECT_EQ(idOf(a.detailNextEp.Peek()), "sb-e5");
    // The records are shared pointers and compare by address, so the shelf must still hold the
    // very same ones.
    EXPECT_EQ(a.homeResume.Peek(), home);
    EXPECT_TRUE(a.detailErr.Peek().empty());
  }
  // The seasons fail: nothing more, no message.
  {
    SeriesServer s;
    s.emby.server().On("GET", "/Shows/s1/Seasons").Status(500).Body("down");
    AppHarness h(SignedInto(s.emby));
    App& a = h.app();
    Ready(h, s.emby);
    a.loadDetail("s1");
    ASSERT_TRUE(h.StepUntil([&] { return a.detailItem.Peek() && !a.detailEpisodesLoading.Peek(); }));
    // The failed seasons could still be followed by an episode request; these turns let it show
    // before the log is checked.
    h.StepUntil([] { return false; }, 20);
    EXPECT_TRUE(a.detailSeasons.Peek().empty());
    EXPECT_TRUE(a.detailEpisodes.Peek().empty());
    EXPECT_FALSE(a.detailNextEp.Peek());
    EXPECT_TRUE(a.detailErr.Peek().empty());
    EXPECT_TRUE(s.emby.server().RequestsTo("/Shows/s1/Episodes").empty());
  }
  // The episodes fail: the list stays empty and the continue episode stays.
  {
    SeriesServer s(json::array(), json::array({epJSON("sb-e3", "sb", 10)}));
    s.emby.server().On("GET", "/Shows/s1/Episodes").Status(500).Body("down");
    AppHarness h(SignedInto(s.emby));
    App& a = h.app();
    Ready(h, s.emby);
    a.loadDetail("s1");
    // Waits for the request first: a check of the flag alone could pass before the episode load
    // had started.
    ASSERT_TRUE(h.StepUntil([&] { return !s.emby.server().RequestsTo("/Shows/s1/Episodes").empty(); }));
    ASSERT_TRUE(h.StepUntil([&] { return !a.detailEpisodesLoading.Peek(); }));
    EXPECT_TRUE(a.detailEpisodes.Peek().empty());
    // The continue episode comes from the resume list, so it's known before the episodes are asked
    // for and doesn't depend on their answer.
    EXPECT_EQ(idOf(a.detailNextEp.Peek()), "sb-e3");
    EXPECT_EQ(a.detailSeasonID.Peek(), "sb");
  }
  // The item fails: the error text, redacted, and nothing else is asked.
  {
    EmbyFixture emby;
    // The body holds a key and its value, and the value must not reach the text shown to the user.
    emby.server().On("GET", "/Users/u1/Items/x1").Status(500).Body("broken api_key=hunter2");
    AppHarness h(SignedInto(emby));
    App& a = h.app();
    Ready(h, emby);
    a.loadDetail("x1");
    // The flag is raised inside loadDetail, so this wait can't end before the load has.
    ASSERT_TRUE(h.StepUntil([&] { return !a.detailLoading.Peek(); }));
    h.StepUntil([] { return false; }, 20);
    EXPECT_FALSE(a.detailErr.Peek().empty());
    EXPECT_EQ(a.detailErr.Peek().find("hunter2"), std::string::npos) << a.detailErr.Peek();
    EXPECT_FALSE(a.detailItem.Peek());
    EXPECT_TRUE(emby.server().RequestsTo("/Items/x1/Similar").empty());
  }
}

TEST(DetailLoader, ANewLoadDropsTheOldResults) {
  SeriesServer s;
  auto& srv = s.emby.server();
  // The delay keeps the answer for the episodes on its way while the test moves on to another
  // item.
  srv.On("GET", "/Shows/s1/Episodes").StallBeforeHeaders(300ms).Json(seasonEpisodes("sa", 30));
  json movie = EmbyFixture::Item("m1", "Film");
  srv.On("GET", "/Users/u1/Items/m1").Json(movie);
  srv.On("GET", "/Items/m1/Similar").Json(page(json::array()));
  AppHarness h(SignedInto(s.emby));
  App& a = h.app();
  Ready(h, s.emby);
  a.loadDetail("s1");
  // The old load must have reached its last request, or there would be no late answer to drop.
  ASSERT_TRUE(h.StepUntil([&] { return !srv.RequestsTo("/Shows/s1/Episodes").empty(); }));
  a.loadDetail("m1");
  ASSERT_TRUE(h.StepUntil([&] { return a.detailItem.Peek() && a.detailItem.Peek()->ID == "m1"; }));
  // Longer than the 300 ms stall, so the old answer has arrived by now; the loop then gets a
  // chance to deliver it.
  std::this_thread::sleep_for(400ms);
  h.StepUntil([] { return false; }, 30);
  EXPECT_TRUE(a.detailEpisodes.Peek().empty());
  EXPECT_TRUE(a.detailSeasons.Peek().empty());
  EXPECT_TRUE(a.detailSeasonID.Peek().empty());
  EXPECT_FALSE(a.detailNextEp.Peek());

  // A season answer lands only while its season is the one shown.
  a.loadDetail("s1");
  ASSERT_TRUE(h.StepUntil([&] { return a.detailSeasonID.Peek() == "sa"; }));
  // Writes the signal directly and starts no new load, so nothing cancels the request and only the
  // comparison of season ids can reject its answer.
  a.detailSeasonID.Set("elsewhere");
  std::this_thread::sleep_for(400ms);
  h.StepUntil([] { return false; }, 30);
  EXPECT_TRUE(a.detailEpisodes.Peek().empty());
  // A rejected answer leaves the flag alone too: it belongs to the season now shown, whose own
  // load would lower it.
  EXPECT_TRUE(a.detailEpisodesLoading.Peek());
}

}  // namespace
}  // namespace orvan::app
