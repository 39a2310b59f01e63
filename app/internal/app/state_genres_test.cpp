// The genre catalogue, the folding of raw genre names into cards and the genre
// loaders against an Emby server played by the fixture server.
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/state.h"
#include "app/internal/app/tables.h"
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

using testing::SignedInto;

// An empty backdrop or primary leaves that image unset, so the title counts as having no such
// picture instead of one with an empty tag.
emby::BaseItem Title(std::string id, strings genres, std::string backdrop = "", std::string primary = "") {
  emby::BaseItem it;
  it.ID = std::move(id);
  it.Genres = std::move(genres);
  if (!backdrop.empty()) it.BackdropImageTags = {backdrop};
  if (!primary.empty()) it.ImageTags["Primary"] = primary;
  return it;
}

emby::BaseItem Genre(std::string name) {
  emby::BaseItem it;
  it.Name = std::move(name);
  return it;
}

// Reduces the cards to their keys in list order, so a single comparison checks both which cards
// exist and how they are sorted.
strings keys(const std::vector<genreCardData>& cards) {
  strings out;
  for (const auto& c : cards) out.push_back(c.Key);
  return out;
}

// The wire form of a title for the fixture server. An empty backdrop adds no tag, which lets a
// test offer titles that cannot supply a picture.
json titleJSON(const std::string& id, strings genres, const std::string& backdrop) {
  json j = EmbyFixture::Item(id, "Title " + id);
  j["Genres"] = genres;
  if (!backdrop.empty()) j["BackdropImageTags"] = json::array({backdrop});
  return j;
}

// The count is taken before items is moved: the braces are evaluated left to right, so asking for
// the size after the move would read an emptied value.
json itemsPage(json items) {
  const int n = static_cast<int>(items.size());
  return {{"Items", std::move(items)}, {"TotalRecordCount", n}};
}

// Walks the rows and looks each key and alias up in the index, which must lead back to the same
// row number. A missing entry makes at() throw, which also fails the test. Adding or removing a
// catalogue row means changing the 24.
TEST(GenreCatalogue, IndexHoldsEveryKeyAndAliasOnce) {
  const appTables& t = tables();
  ASSERT_EQ(t.genres.size(), 24u);
  std::set<std::string> aliases;
  for (size_t i = 0; i < t.genres.size(); ++i) {
    EXPECT_EQ(t.genreIndex.at(t.genres[i].Key), i) << t.genres[i].Key;
    // Aliases of one row may normalize to the same key, which is allowed. Collecting them in a set
    // per row first means that a failed insert into the shared set below can only come from two
    // different rows claiming one key.
    std::set<std::string> own;
    for (const auto& a : t.genres[i].Aliases) {
      const std::string k = App::normalizeGenreKey(a);
      own.insert(k);
      EXPECT_EQ(t.genreIndex.at(k), i) << a;
    }
    for (const auto& k : own) EXPECT_TRUE(aliases.insert(k).second) << "alias in two rows: " << k;
  }
}

// A known spelling gives the catalogue row; any other name gives a made-up row whose key is
// "custom:" plus the trimmed, lowercased name, while both display names keep the trimmed original.
// The whole name has to match: "Anime" is an alias of animation, yet " Anime Film " becomes
// "custom:anime film". The Ümlaut row shows that lowercasing reaches beyond ASCII.
TEST(GenreCatalogue, LookupFoldsSpellingsAndMakesCustomGenres) {
  struct Case {
    std::string raw;
    std::string key, en, zh;
    bool found;
  };
  const Case kCases[] = {
      {"Science Fiction", "scifi", "Sci-Fi", "科幻", true},
      {"  SCI-FI ", "scifi", "Sci-Fi", "科幻", true},
      {"動畫", "animation", "Animation", "动画", true},
      {"Anime", "animation", "Animation", "动画", true},
      {"Action & Adventure", "action_adventure", "Action & Adventure", "动作冒险", true},
      {"action_adventure", "action_adventure", "Action & Adventure", "动作冒险", true},
      {"War & Politics", "war", "War", "战争", true},
      {" Anime Film ", "custom:anime film", "Anime Film", "Anime Film", false},
      {"Ümlaut Épique", "custom:ümlaut épique", "Ümlaut Épique", "Ümlaut Épique", false},
  };
  for (const Case& c : kCases) {
    auto [row, found] = lookupGenreSpec(c.raw);
    EXPECT_EQ(found, c.found) << c.raw;
    EXPECT_EQ(row.Key, c.key) << c.raw;
    EXPECT_EQ(row.NameEN, c.en) << c.raw;
    EXPECT_EQ(row.NameZH, c.zh) << c.raw;
  }
  // Bytes that are not UTF-8 still make a custom genre without failing.
  auto [bad, found] = lookupGenreSpec("X\xff\xfe");
  EXPECT_FALSE(found);
  // rfind from position 0 can match only at the start, so this is a prefix test. What the bad
  // bytes turn into after the prefix is left open.
  EXPECT_EQ(bad.Key.rfind("custom:", 0), 0u);
}

// Runs the folding alone, without a client. Cards come out by falling title count, then by English
// name. Counts come from titles and not from the genre list, so the rows that pass genre names
// only expect zeros.
TEST(GenreCards, FoldCountAndOrder) {
  struct Case {
    const char* name;
    emby::ItemList genres, titles;
    strings keys;
    std::vector<strings> raw;
    std::vector<int64_t> counts;
  };
  // Raw names are stored trimmed, and a later one differing just in case is dropped: " Drama " and
  // "drama" leave {"Drama"}, while "Science Fiction", "sci-fi" and "科幻" all stay as separate
  // spellings of scifi. In the third row t1 has both "Drama" and "剧情" but adds one to drama, and
  // Crime is found in t1, t2 and t3, hence {3, 1}. Blank names, from either source, make no card.
  const Case kCases[] = {
      {"spellings fold in first-seen order",
       {Genre("Science Fiction"), Genre("sci-fi"), Genre(" Drama "), Genre("drama"), Genre("科幻")},
       {},
       {"drama", "scifi"},
       {{"Drama"}, {"Science Fiction", "sci-fi", "科幻"}},
       {0, 0}},
      {"combined and custom genres keep their own cards",
       {Genre("Action & Adventure"), Genre("Action"), Genre("Anime Film"), Genre("Anime"), Genre("  ")},
       {},
       {"action", "action_adventure", "animation", "custom:anime film"},
       {{"Action"}, {"Action & Adventure"}, {"Anime"}, {"Anime Film"}},
       {0, 0, 0, 0}},
      {"a title with two spellings counts once; more titles come first",
       {},
       {Title("t1", {"Drama", "剧情", "Crime"}), Title("t2", {"crime"}), Title("t3", {"Crime", ""})},
       {"crime", "drama"},
       {{"Crime"}, {"Drama", "剧情"}},
       {3, 1}},
      {"equal counts by English name ignoring case",
       {Genre("zeta"), Genre("Alpha"), Genre("beta")},
       {},
       {"custom:alpha", "custom:beta", "custom:zeta"},
       {{"Alpha"}, {"beta"}, {"zeta"}},
       {0, 0, 0}},
  };
  for (const Case& c : kCases) {
    auto cards = buildGenreCards(nullptr, c.genres, c.titles);
    EXPECT_EQ(keys(cards), c.keys) << c.name;
    // The key check above reports a wrong number of cards but does not stop the test, so the loop
    // is bounded by both lists. Each row must give as many counts as raw lists, since counts is
    // indexed with the same i.
    for (size_t i = 0; i < cards.size() && i < c.raw.size(); ++i) {
      EXPECT_EQ(cards[i].RawNames, c.raw[i]) << c.name << " " << cards[i].Key;
      EXPECT_EQ(cards[i].Count, c.counts[i]) << c.name << " " << cards[i].Key;
      // Without a client there is no server address to build a picture URL from, so it stays
      // empty.
      EXPECT_EQ(cards[i].BackdropURL, "") << c.name;
    }
  }
}

// Popular sorts by falling count and breaks ties by English name ignoring case, in either
// language. Alpha sorts by the name of the chosen language. The empty mode must give the order
// that popular and English alpha share for these cards.
TEST(GenreCards, SortModesCompareBytesAndKeepTheInput) {
  // The keys x and y are chosen unlike the names: sorting by key would give action, drama, x, y,
  // which no row expects. Card y has no Chinese name and leads the Chinese order; an empty string
  // and its English "beta" both sort before the E5 bytes of the others.
  auto card = [](const char* key, const char* en, const char* zh, int64_t n) {
    genreCardData c;
    c.Key = key;
    c.NameEN = en;
    c.NameZH = zh;
    c.Count = n;
    return c;
  };
  const std::vector<genreCardData> in = {card("drama", "Drama", "剧情", 2), card("action", "Action", "动作", 5),
                                         card("x", "comedy", "喜剧", 2), card("y", "beta", "", 2)};
  struct Case {
    const char* mode;
    bool zh;
    strings keys;
  };
  // In UTF-8 剧 (E5 89 ..) comes before 动 (E5 8A ..) and 喜 (E5 96 ..).
  const Case kCases[] = {
      {"popular", false, {"action", "y", "x", "drama"}},
      {"popular", true, {"action", "y", "x", "drama"}},
      {"alpha", false, {"action", "y", "x", "drama"}},
      {"alpha", true, {"y", "drama", "action", "x"}},
      {"", false, {"action", "y", "x", "drama"}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(keys(sortGenreCards(in, c.mode, c.zh)), c.keys) << c.mode << " zh=" << c.zh;
  }
  // The sort hands back a new list, so one set of cards can be shown in several orders.
  EXPECT_EQ(keys(in), (strings{"drama", "action", "x", "y"}));
}

// Three loads share one server: a first one that asks, one answered from the cache, and a forced
// one. The later parts depend on the cards and the sort mode left by the earlier ones.
TEST(GenreLoader, QueriesBuildsDistinctBackdropsAndCaches) {
  EmbyFixture emby;
  emby.server().On("GET", "/Genres").Json(itemsPage(json::array({EmbyFixture::Item("g1", "Drama", "Genre"),
                                                                 EmbyFixture::Item("g2", "剧情", "Genre"),
                                                                 EmbyFixture::Item("g3", "Crime", "Genre")})));
  // The route is kept by reference so that the forced load further down can be given a different
  // answer.
  auto& items = emby.server().On("GET", "/Users/u1/Items")
                    .Json(itemsPage(json::array({titleJSON("m1", {"Drama", "Crime"}, "b1"),
                                                 titleJSON("m2", {"drama", "Crime"}, "b2"),
                                                 titleJSON("m3", {"Crime"}, "")})));
  AppHarness h(SignedInto(emby));
  App& a = h.app();
  a.genresMediaFilter.Set("Movie");
  a.loadGenres(false);
  // Read before the harness has taken a step, so it shows that loadGenres raises the flag itself
  // and returns without waiting for the answers.
  EXPECT_TRUE(a.genresLoading.Peek());
  ASSERT_TRUE(h.StepUntil([&] { return !a.genresLoading.Peek(); }));
  const auto cards = a.genresList.Peek();
  ASSERT_EQ(keys(cards), (strings{"crime", "drama"}));
  EXPECT_EQ(cards[0].Count, 3);
  EXPECT_EQ(cards[1].Count, 2);
  // The names come from the genre list first and then from the titles. The "drama" of m2 adds
  // nothing because it differs from "Drama" only in case, but it still counts, giving drama m1 and
  // m2.
  EXPECT_EQ(cards[1].RawNames, (strings{"Drama", "剧情"}));
  // The more popular genre takes m1's backdrop; drama gets the one left.
  EXPECT_NE(cards[0].BackdropURL.find("/Items/m1/Images/Backdrop?"), std::string::npos) << cards[0].BackdropURL;
  // Crime, with 3 titles, picks first and takes m1. Drama also has m1 but may not show the same
  // picture, so it moves on to m2.
  EXPECT_NE(cards[1].BackdropURL.find("/Items/m2/Images/Backdrop?"), std::string::npos) << cards[1].BackdropURL;
  EXPECT_NE(cards[1].BackdropURL.find("maxWidth=640"), std::string::npos);

  auto genre_reqs = emby.server().RequestsTo("/Genres");
  ASSERT_EQ(genre_reqs.size(), 1u);
  EXPECT_EQ(genre_reqs[0].Query("IncludeItemTypes"), "Movie");
  EXPECT_EQ(genre_reqs[0].Query("ParentId"), "");
  auto item_reqs = emby.server().RequestsTo("/Users/u1/Items");
  // One query for titles serves both the counts and the backdrops; there is no request per genre.
  ASSERT_EQ(item_reqs.size(), 1u);
  EXPECT_EQ(item_reqs[0].Query("SortBy"), "CommunityRating,SortName");
  EXPECT_EQ(item_reqs[0].Query("SortOrder"), "Descending");
  EXPECT_EQ(item_reqs[0].Query("Limit"), "500");
  EXPECT_NE(item_reqs[0].Query("Fields").find("Genres"), std::string::npos);

  // Seen before: shown from the cache, sorted by the current mode, no request.
  a.genresList.Set({});
  a.genresSortMode.Set("alpha");
  a.loadGenres(false);
  // No step has run since loadGenres, so a cache hit must fill the list within the call.
  EXPECT_EQ(keys(a.genresList.Peek()), (strings{"crime", "drama"}));
  EXPECT_FALSE(a.genresLoading.Peek());
  // The condition never holds, so this keeps stepping up to the limit of 20 and gives a stray
  // request the chance to show up in the count below.
  h.StepUntil([] { return false; }, 20);
  EXPECT_EQ(emby.server().RequestsTo("/Genres").size(), 1u);

  // Forced: the shown cards stay until the new answer replaces them.
  items.StallBeforeHeaders(150ms).Json(itemsPage(json::array({titleJSON("m9", {"War"}, "")})));
  // The stall on the title query leaves a gap in which the old cards can be seen, so the next
  // check does not race the new answer.
  a.loadGenres(true);
  EXPECT_EQ(keys(a.genresList.Peek()), (strings{"crime", "drama"}));
  ASSERT_TRUE(h.StepUntil([&] { return keys(a.genresList.Peek()) != strings{"crime", "drama"}; }));
  // The genre list still names drama and crime, now without titles, and war has one. Popular order
  // would put war first, so this order shows that fresh cards also follow the alpha mode set
  // above.
  EXPECT_EQ(keys(a.genresList.Peek()), (strings{"crime", "drama", "war"}));
}

// Cards are built from the genre list and the titles, and either half alone is enough to show a
// page. The error appears only when both fail and there are no earlier cards to keep.
TEST(GenreLoader, PartialFailures) {
  struct Case {
    const char* name;
    bool genres_fail, titles_fail, cached;
    strings keys;
    bool error;
  };
  const Case kCases[] = {
      {"genre list failed, titles arrived", true, false, false, {"war"}, false},
      {"titles failed, genre list arrived", false, true, false, {"drama"}, false},
      {"both failed", true, true, false, {}, true},
      {"both failed over cached cards", true, true, true, {"history"}, false},
  };
  for (const Case& c : kCases) {
    EmbyFixture emby;
    auto& g = emby.server().On("GET", "/Genres");
    auto& t = emby.server().On("GET", "/Users/u1/Items");
    if (c.genres_fail) g.Status(500).Body("genres down"); else g.Json(itemsPage(json::array({EmbyFixture::Item("g", "Drama", "Genre")})));
    if (c.titles_fail) t.Status(500).Body("items down"); else t.Json(itemsPage(json::array({titleJSON("m", {"War"}, "")})));
    AppHarness h(SignedInto(emby));
    App& a = h.app();
    if (c.cached) {
      genreCardData old;
      old.Key = "history";
      // The media filter is left at its default here, and "all" is the cache key that goes with
      // it.
      a.genresCache["all"] = {old};
      a.genresList.Set({old});
      // The load has to be forced: otherwise the cached card would be shown without a request, and
      // the wait below would run out.
      a.loadGenres(true);
    } else {
      a.loadGenres(false);
    }
    // The request count is part of the condition so that the wait cannot end on a loading flag
    // read before the request has gone out.
    ASSERT_TRUE(h.StepUntil([&] { return !a.genresLoading.Peek() && emby.server().RequestsTo("/Genres").size() == 1; }))
        << c.name;
    // Gives answers still on their way time to land before the final state is read.
    h.StepUntil([] { return false; }, 20);
    EXPECT_EQ(keys(a.genresList.Peek()), c.keys) << c.name;
    EXPECT_EQ(!a.genresErr.Peek().empty(), c.error) << c.name << ": " << a.genresErr.Peek();
    if (!c.cached) {
      // A card from the genre list alone has no titles to count, so drama has 0; war comes from
      // its single title and has 1. Where both failed the list is empty and nothing is compared.
      for (const auto& card : a.genresList.Peek()) EXPECT_EQ(card.Count, c.titles_fail ? 0 : 1) << c.name;
    }
  }
}

// Opening a genre by name trims it, finds the catalogue row, moves to the detail route under the
// row's key and starts the load. The fixture returns both titles whatever is asked, so the query
// itself has to be checked.
TEST(GenreDetailLoader, QueriesEveryRawNameCachesAndTakesABackdrop) {
  EmbyFixture emby;
  emby.server().On("GET", "/Users/u1/Items").Json(itemsPage(json::array({titleJSON("a", {"Sci-Fi"}, ""),
                                                                       titleJSON("b", {"科幻"}, "bb")})));
  AppHarness h(SignedInto(emby));
  App& a = h.app();
  // Opened from a detail page chip with no genres page loaded: every name of
  // the catalogue row is asked for.
  a.openGenreByName(" Science Fiction ");
  EXPECT_EQ(a.currentRoute.Peek().Kind, "genre_detail");
  EXPECT_EQ(a.currentRoute.Peek().ID, "scifi");
  // The total is waited for as well, so a flag that is still down before the load has begun cannot
  // end the wait.
  ASSERT_TRUE(h.StepUntil([&] { return !a.genreDetailLoading.Peek() && a.genreDetailTotal.Peek() == 2; }));
  auto reqs = emby.server().RequestsTo("/Users/u1/Items");
  ASSERT_EQ(reqs.size(), 1u);
  // The names are joined with '|', which Emby reads as alternatives, so titles tagged with any
  // spelling of the genre are found.
  EXPECT_EQ(reqs[0].Query("Genres"), "Science Fiction|Sci-Fi|科幻|scifi");
  EXPECT_EQ(reqs[0].Query("Limit"), "500");
  EXPECT_EQ(reqs[0].Query("SortBy"), "CommunityRating");
  const genreCardData active = a.genreDetailActive.Peek();
  // Title a has no backdrop, so the card takes the picture of b, the first title that has one, at
  // a larger width than the 640 of the list cards.
  EXPECT_NE(active.BackdropURL.find("/Items/b/Images/Backdrop?"), std::string::npos) << active.BackdropURL;
  EXPECT_NE(active.BackdropURL.find("maxWidth=1280"), std::string::npos);
  // Everything that changes the answer is part of the key: genre, media filter, sort, order and
  // two flags. Leaving one out would show one view's titles under another.
  EXPECT_EQ(a.libCache.count(genreDetailCacheKey("scifi", "all", "CommunityRating", "Descending", false, false)), 1u);
  EXPECT_EQ(genreDetailCacheKey("k", "Movie", "SortName", "Ascending", true, false),
            "genre:k|Movie|SortName|Ascending|true|false");

  // Seen before: from the cache without a request; a new sort is a new key.
  a.genreDetailItems.Set({});
  a.loadGenreDetail(false);
  EXPECT_EQ(a.genreDetailItems.Peek().size(), 2u);
  a.genreDetailSort.Set("SortName");
  a.loadGenreDetail(false);
  ASSERT_TRUE(h.StepUntil([&] { return emby.server().RequestsTo("/Users/u1/Items").size() == 2; }));
  EXPECT_EQ(emby.server().RequestsTo("/Users/u1/Items")[1].Query("SortBy"), "SortName");
}

// A page served from the cache replaces the load that was still on its way for
// another filter or sort: that load's answer, coming later, must not cover it.
TEST(GenreLoaders, ACachedPageShownWhileAnOlderLoadRunsStays) {
  // Waits by sleeping, up to 2000 times 1 ms, and takes no harness step, so the app cannot handle
  // the answer before the second load starts. It returns false if no request came or if there was
  // more than one.
  auto waitForRequest = [](EmbyFixture& emby, const std::string& path) {
    for (int i = 0; i < 2000 && emby.server().RequestsTo(path).empty(); ++i) std::this_thread::sleep_for(1ms);
    return emby.server().RequestsTo(path).size() == 1;
  };
  {
    EmbyFixture emby;
    emby.server().On("GET", "/Genres").StallBeforeHeaders(200ms).Json(
        itemsPage(json::array({EmbyFixture::Item("g", "Drama", "Genre")})));
    emby.server().On("GET", "/Users/u1/Items").Json(itemsPage(json::array()));
    AppHarness h(SignedInto(emby));
    App& a = h.app();
    genreCardData war;
    war.Key = "war";
    war.RawNames = {"War"};
    // Movie is cached and Series is not, so the first load has to ask the server while the second
    // is answered at once.
    a.genresCache["Movie"] = {war};
    a.genresMediaFilter.Set("Series");
    a.loadGenres(false);
    // Without this wait the filter could change before the first request was sent, and there would
    // be no late answer to test.
    ASSERT_TRUE(waitForRequest(emby, "/Genres"));
    a.genresMediaFilter.Set("Movie");
    a.loadGenres(false);
    EXPECT_EQ(keys(a.genresList.Peek()), strings{"war"});
    // 300 ms outlasts the 200 ms stall, so the old answer has arrived by now. The steps that
    // follow let the app handle it, and it must be dropped.
    std::this_thread::sleep_for(300ms);
    h.StepUntil([] { return false; }, 50);
    EXPECT_EQ(keys(a.genresList.Peek()), strings{"war"}) << "the TV shows' cards landed under the movies chip";
    // The dropped load had raised the flag and will not lower it, so the load served from the
    // cache has to do so.
    EXPECT_FALSE(a.genresLoading.Peek());
  }
  {
    EmbyFixture emby;
    emby.server().On("GET", "/Users/u1/Items").StallBeforeHeaders(200ms).Json(
        itemsPage(json::array({titleJSON("slow", {"War"}, "")})));
    AppHarness h(SignedInto(emby));
    App& a = h.app();
    genreCardData war;
    war.Key = "war";
    war.RawNames = {"War"};
    a.genreDetailActive.Set(war);
    auto cached = std::make_shared<emby::BaseItem>();
    cached->ID = "cached";
    // Genre pages share libCache with the library pages; the "genre:" prefix marks their keys. The
    // 1 is the total stored with the page.
    a.libCache[genreDetailCacheKey("war", "all", "SortName", "Descending", false, false)] =
        libCacheEntry{ItemList{cached}, 1};
    // The sort is still the default, CommunityRating, which has no cached page, so this load goes
    // to the stalled server. Switching to SortName below hits the entry stored above.
    a.loadGenreDetail(false);
    ASSERT_TRUE(waitForRequest(emby, "/Users/u1/Items"));
    a.genreDetailSort.Set("SortName");
    a.loadGenreDetail(false);
    ASSERT_EQ(a.genreDetailItems.Peek().size(), 1u);
    std::this_thread::sleep_for(300ms);
    h.StepUntil([] { return false; }, 50);
    ASSERT_EQ(a.genreDetailItems.Peek().size(), 1u);
    EXPECT_EQ(a.genreDetailItems.Peek()[0]->ID, "cached") << "the titles of the other sort landed over the cached page";
    EXPECT_FALSE(a.genreDetailLoading.Peek());
  }
}

// With no server session nothing will answer, so no browsing page may stay on
// its skeleton: each ends as loaded and empty, with no error.
TEST(BrowseLoaders, NoSessionEndsTheLoadEmpty) {
  // Each row names a loader, the flag its page shows a skeleton for and the error its page shows,
  // so that one loop can check four loaders.
  struct Case {
    const char* name;
    std::function<void(App&)> load;
    std::function<bool(App&)> loading;
    std::function<bool(App&)> shows_error;  // None where failures are toasts.
  };
  const Case cases[] = {
      {"genres", [](App& a) { a.loadGenres(false); }, [](App& a) { return a.genresLoading.Peek(); },
       [](App& a) { return !a.genresErr.Peek().empty(); }},
      {"genre detail",
       [](App& a) {
         // The card needs a raw name: without one the loader stops early for a different reason,
         // and the missing session would go untested.
         a.genreDetailActive.Set(genreCardData{"drama", "Drama", "剧情", {"Drama"}, 0, ""});
         a.loadGenreDetail(false);
       },
       [](App& a) { return a.genreDetailLoading.Peek(); }, [](App& a) { return !a.genreDetailErr.Peek().empty(); }},
      {"library", [](App& a) { a.loadLibrary("lib1", false); }, [](App& a) { return a.libLoading.Peek(); },
       [](App& a) { return !a.libErr.Peek().empty(); }},
      {"search",
       [](App& a) {
         a.searchQuery.Set("dune");
         a.runSearch();
       },
       [](App& a) { return a.searchLoading.Peek(); }, nullptr},
  };
  for (const Case& c : cases) {
    AppHarness h;
    App& a = h.app();
    a.client = nullptr;
    c.load(a);
    // A single step has to be enough, as there is no reply to wait for.
    h.Step();
    EXPECT_FALSE(c.loading(a)) << c.name;
    // An empty std::function tests false, so the search row skips this check.
    if (c.shows_error) {
      EXPECT_FALSE(c.shows_error(a)) << c.name;
    }
  }
}

// The route names a genre by key and may carry a title. The active card is kept if its key
// matches; otherwise the card comes from the cache, or is rebuilt from the title. With neither to
// go by, the old card stays.
TEST(GenreDetailLoader, RouteRebuildsOrKeepsTheActiveCard) {
  struct Case {
    const char* name;
    route r;
    std::string key;
    strings raw;
  };
  // In the children row the title matches no alias, so the catalogue row has to be found through
  // the route's key. The rebuilt names are then the title as given, "Kids & Family", followed by
  // the row's "儿童"; keeping the title matters because it is what the server calls the genre.
  const Case kCases[] = {
      {"same key keeps the card", {"genre_detail", "old", ""}, "old", {"Old"}},
      {"an uncached catalogue genre from the title", {"genre_detail", "drama", "Drama"}, "drama", {"Drama", "剧情"}},
      {"an uncached custom genre", {"genre_detail", "custom:x", "X Files"}, "custom:x", {"X Files"}},
      {"an uncached catalogue genre titled by a name that is no alias",
       {"genre_detail", "children", "Kids & Family"},
       "children",
       {"Kids & Family", "儿童"}},
      {"cached card under the id", {"genre_detail", "war", ""}, "war", {"War", "戰爭"}},
      {"gone and untitled keeps the card", {"genre_detail", "gone", ""}, "old", {"Old"}},
  };
  for (const Case& c : kCases) {
    EmbyFixture emby;
    AppHarness h(SignedInto(emby));
    App& a = h.app();
    genreCardData old, war;
    old.Key = "old";
    old.RawNames = {"Old"};
    war.Key = "war";
    war.RawNames = {"War", "戰爭"};
    a.genresCache["all"] = {war};
    a.genreDetailActive.Set(old);
    a.loadGenreDetailFromRoute(c.r);
    EXPECT_EQ(a.genreDetailActive.Peek().Key, c.key) << c.name;
    EXPECT_EQ(a.genreDetailActive.Peek().RawNames, c.raw) << c.name;
    // Each row also starts a load. It is allowed to end before the harness and the server go away
    // with this iteration.
    ASSERT_TRUE(h.StepUntil([&] { return !a.genreDetailLoading.Peek(); })) << c.name;
  }
  // An active card without raw names loads nothing.
  EmbyFixture emby;
  AppHarness h(SignedInto(emby));
  App& a = h.app();
  a.genreDetailActive.Set(genreCardData{});
  // The load is forced, so a cached page cannot be the reason why no request is made.
  a.loadGenreDetail(true);
  h.StepUntil([] { return false; }, 20);
  EXPECT_TRUE(emby.server().RequestsTo("/Users/u1/Items").empty());
  EXPECT_FALSE(a.genreDetailLoading.Peek());
}

}  // namespace
}  // namespace orvan::app
