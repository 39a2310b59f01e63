// Browse queries and favourites against a loopback server scripted as a Plex
// Media Server answers.
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/internal/plex/backend.h"
#include "framework/base/testing/fixture_server.h"
#include "framework/base/testing/temp_dir.h"

namespace orvan::plex {
namespace {

using nlohmann::json;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::UnorderedElementsAre;
using vesk::testing::FixtureServer;
using vesk::testing::TempDir;

// A background context is never cancelled, so a failure in a test that passes it comes from the
// reply or from the backend's own logic. The cancellation test makes a context of its own for the
// call it checks.
const vesk::Context kCtx = vesk::Context::Background();

// Wraps a payload in the "MediaContainer" object that surrounds the JSON replies scripted here.
json Envelope(json container) { return {{"MediaContainer", std::move(container)}}; }
// The array is filled element by element, so one item still gives a list of one and no items give
// an empty list. Nested braces would leave that choice to the JSON library's rules for telling
// arrays from objects.
json Items(std::initializer_list<json> metadata) {
  json arr = json::array();
  for (const auto& m : metadata) arr.push_back(m);
  return Envelope({{"Metadata", arr}});
}
// Builds the least an entry needs, with a title derived from the key: "7" becomes "T7". The extra
// fields are merged last, so a field named there also replaces a default one.
json Item(const char* key, const char* type, json extra = json::object()) {
  json m = {{"ratingKey", key}, {"type", type}, {"title", std::string("T") + key}};
  m.update(extra);
  return m;
}
// Sections shared by several tests. "Show" has a capital on purpose, so that matching the type
// must ignore letter case, and the music section is one that the list of views has to leave out.
const json kSections = Envelope({{"Directory",
                                  {{{"key", "1"}, {"title", "Films"}, {"type", "movie"}},
                                   {{"key", "2"}, {"title", "Shows"}, {"type", "Show"}},
                                   {{"key", "3"}, {"title", "Music"}, {"type", "artist"}}}}});

// Keeps the order of the items, so ElementsAre on the result also checks the order in which the
// backend returned them.
std::vector<std::string> Ids(const emby::ItemList& items) {
  std::vector<std::string> ids;
  for (const auto& i : items) ids.push_back(i.ID);
  return ids;
}

// Returns a backend that is already signed in, so no test has to script a login. The machine id
// "mid" and the user "bob" matter later: together they form the key "plex:mid|bob" under which
// favourites are stored. Without a store, the favourites stay in the backend object.
std::shared_ptr<Backend> For(const FixtureServer& srv, std::shared_ptr<config::Store> store = nullptr) {
  auto b = Backend::NewBackendWithStore(srv.Url(), "dev", std::move(store));
  b->SetSession(srv.Url(), "plex-bob", "bob", "tok", "mid", "Den");
  return b;
}

TEST(PlexLibrary, Views) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/library/sections").Json(kSections);
  auto views = For(*srv)->GetViews(kCtx);
  ASSERT_TRUE(views);
  // Three sections are listed and two views come back, because the "artist" section is dropped.
  ASSERT_EQ(views->size(), 2u);
  EXPECT_EQ((*views)[0].ID, "1");
  EXPECT_EQ((*views)[0].Name, "Films");
  EXPECT_EQ((*views)[0].Type, "CollectionFolder");
  EXPECT_EQ((*views)[0].CollectionType, "movies");
  EXPECT_EQ((*views)[1].CollectionType, "tvshows");
}

TEST(PlexLibrary, Lists) {
  auto srv = FixtureServer::Start();
  // Two hubs with one entry each: the resume list has to join the entries of all hubs in hub
  // order, giving "1" and then "2".
  srv->On("GET", "/hubs/continueWatching")
      .Json(Envelope({{"Hub", {{{"Metadata", {Item("1", "movie")}}}, {{"Metadata", {Item("2", "episode")}}}}}}));
  // Mixes a movie with episodes, one of them typed in capitals, so that the same reply can show
  // both the unfiltered resume fallback and the episode filter of GetNextUp.
  srv->On("GET", "/library/onDeck").Json(Items({Item("3", "episode"), Item("4", "movie"), Item("5", "EPISODE")}));
  srv->On("GET", "/library/recentlyAdded").Json(Items({Item("6", "movie")}));
  srv->On("GET", "/library/sections/1/recentlyAdded").Json(Items({Item("7", "movie")}));
  srv->On("GET", "/library/metadata/9/related").Json(Envelope({{"Hub", {{{"Metadata", {Item("8", "movie")}}}}}}));
  auto b = For(*srv);

  EXPECT_THAT(Ids(*b->GetResumeItems(kCtx, 0)), ElementsAre("1", "2"));
  auto req = srv->LastRequest();
  // A limit of 0 means the default page size, here 16. The whole query string is compared, so the
  // order of the parameters counts as well as their values.
  EXPECT_EQ(req.raw_query, "X-Plex-Container-Size=16&X-Plex-Container-Start=0&includeMarkers=1");
  // Scripting a route again replaces its earlier answer. With the hub route gone, GetResumeItems
  // falls back to the on-deck list and carries the caller's limit over to it.
  srv->On("GET", "/hubs/continueWatching").Status(404);
  EXPECT_THAT(Ids(*b->GetResumeItems(kCtx, 5)), ElementsAre("3", "4", "5"));
  EXPECT_EQ(srv->LastRequest().Query("X-Plex-Container-Size"), "5");
  EXPECT_EQ(srv->LastRequest().Query("includeMarkers"), "1");

  // Next up reads the same on-deck reply but keeps episodes only: movie "4" goes, while "5" stays
  // because "EPISODE" is matched without regard to case.
  EXPECT_THAT(Ids(*b->GetNextUp(kCtx, 0)), ElementsAre("3", "5"));
  // An empty parent id asks for the newest items of the whole server; an id, as in the call with
  // "1", asks that section alone.
  EXPECT_THAT(Ids(*b->GetLatest(kCtx, "", 0)), ElementsAre("6"));
  EXPECT_EQ(srv->LastRequest().Query("X-Plex-Container-Size"), "16");
  EXPECT_THAT(Ids(*b->GetLatest(kCtx, "1", 3)), ElementsAre("7"));
  EXPECT_THAT(Ids(*b->GetSimilar(kCtx, "9", 0)), ElementsAre("8"));
  // Similar items have a default of their own, 12, and send it as "count" instead of the container
  // size header names used by the other lists.
  EXPECT_EQ(srv->LastRequest().raw_query, "count=12");

  // The hub route still answers 404 from above, so now both sources fail and the caller gets the
  // error of the fallback.
  srv->On("GET", "/library/onDeck").Status(500);
  EXPECT_THAT(b->GetResumeItems(kCtx, 0).error().Message(), HasSubstr("plex HTTP 500"));
}

TEST(PlexLibrary, SeasonsEpisodesAndSeriesShortcuts) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/library/metadata/s1/children").Json(Items({Item("se1", "season")}));
  srv->On("GET", "/library/metadata/se1/children").Json(Items({Item("e1", "episode")}));
  // Covers the four states of an episode: e1 is watched, e2 is started, e3 is untouched, and e4
  // has an offset but also a view count. The view count wins, so e4 counts as played and not as
  // one to resume.
  srv->On("GET", "/library/metadata/s1/allLeaves")
      .Json(Items({Item("e1", "episode", {{"viewCount", 1}}), Item("e2", "episode", {{"viewOffset", 5000}}),
                   Item("e3", "episode"), Item("e4", "episode", {{"viewOffset", 10}, {"viewCount", 1}})}));
  // A series with every episode watched, for the case where nothing is next.
  srv->On("GET", "/library/metadata/done/allLeaves").Json(Items({Item("e9", "episode", {{"viewCount", 3}})}));
  auto b = For(*srv);
  EXPECT_THAT(Ids(*b->GetSeasons(kCtx, "s1")), ElementsAre("se1"));
  EXPECT_THAT(Ids(*b->GetEpisodes(kCtx, "s1", "se1")), ElementsAre("e1"));
  // Without a season id the episodes come from "allLeaves", which spans the whole series, instead
  // of from the children of one season.
  EXPECT_THAT(Ids(*b->GetEpisodes(kCtx, "s1", "")), ElementsAre("e1", "e2", "e3", "e4"));
  EXPECT_THAT(Ids(*b->GetSeriesResume(kCtx, "s1")), ElementsAre("e2"));
  // Next up is the first episode in series order without a view count. That is e2, since only e1
  // before it is watched; having been started does not rule it out.
  EXPECT_THAT(Ids(*b->GetSeriesNextUp(kCtx, "s1")), ElementsAre("e2"));
  auto none = b->GetSeriesNextUp(kCtx, "done");
  // Having nothing left to watch is a success with an empty list, not an error.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// Ids from callers go into the path as one segment and never change the route.
TEST(PlexLibrary, IdsAreOnePathSegment) {
  auto srv = FixtureServer::Start();
  // The wildcard answers whatever id is asked for, so GetItem succeeds in each case and the check
  // rests on the path the server recorded.
  srv->On("GET", "/library/metadata/*").Json(Items({Item("x", "movie")}));
  auto b = For(*srv);
  struct Case {
    const char* id;
    const char* path;
  };
  // An escaped slash keeps "../x" a single segment that is not a dot segment, so its dots may
  // stay. A bare ".." would be resolved as "one level up" by path normalisation, so there the dots
  // themselves are escaped. A "?" left as it is would start the query.
  constexpr Case kCases[] = {{"a/b", "/library/metadata/a%2Fb"},
                             {"../x", "/library/metadata/..%2Fx"},
                             {"..", "/library/metadata/%2E%2E"},
                             {"a b?c", "/library/metadata/a%20b%3Fc"}};
  for (const auto& c : kCases) {
    ASSERT_TRUE(b->GetItem(kCtx, c.id)) << c.id;
    EXPECT_EQ(srv->LastRequest().path, c.path) << c.id;
  }
}

TEST(PlexLibrary, ItemAndSegments) {
  auto srv = FixtureServer::Start();
  // Four markers, of which two survive. "Credits" is matched without regard to case and becomes an
  // outro, marker 3 is dropped because it starts and ends at 50 and so covers nothing, and
  // "commercial" has no segment type to map to.
  srv->On("GET", "/library/metadata/5")
      .Json(Items({Item("5", "episode",
                        {{"duration", 3600000},
                         {"Marker",
                          {{{"id", 1}, {"type", "intro"}, {"startTimeOffset", 1000}, {"endTimeOffset", 61000}},
                           {{"id", 2}, {"type", "Credits"}, {"startTimeOffset", 1200000}, {"endTimeOffset", 1260000}},
                           {{"id", 3}, {"type", "credits"}, {"startTimeOffset", 50}, {"endTimeOffset", 50}},
                           {{"id", 4}, {"type", "commercial"}, {"startTimeOffset", 1}, {"endTimeOffset", 9}}}}})}));
  // A successful reply whose container holds no "Metadata" at all, which is how an unknown id is
  // scripted here.
  srv->On("GET", "/library/metadata/none").Json(Envelope({{"size", 0}}));
  auto b = For(*srv);
  auto item = b->GetItem(kCtx, "5");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->Type, "Episode");
  EXPECT_EQ(srv->LastRequest().raw_query, "includeChapters=1&includeMarkers=1");
  // Fetching an item also remembers its duration, in the milliseconds of the reply and not in
  // ticks.
  EXPECT_EQ(b->CachedDuration("5"), 3600000);

  auto segs = b->GetMediaSegments(kCtx, "5");
  ASSERT_TRUE(segs);
  ASSERT_EQ(segs->size(), 2u);
  EXPECT_EQ((*segs)[0].Type, "Intro");
  EXPECT_EQ((*segs)[1].Type, "Outro");
  EXPECT_EQ((*segs)[1].ID, "2");
  EXPECT_EQ((*segs)[1].ItemID, "5");
  // Offsets arrive in milliseconds and leave in ticks of 100 ns, 10,000 to the millisecond:
  // 1,200,000 ms gives 12,000,000,000 ticks. The value does not fit in 32 bits.
  EXPECT_EQ((*segs)[1].StartTicks, 12'000'000'000);
  EXPECT_EQ((*segs)[1].EndTicks, 12'600'000'000);

  // HTTP success without an entry is turned into an error that names the id, and GetMediaSegments
  // fails for the same id instead of reporting an item without segments.
  auto missing = b->GetItem(kCtx, "none");
  EXPECT_EQ(missing.error().Message(), "plex: metadata \"none\" not found");
  EXPECT_FALSE(b->GetMediaSegments(kCtx, "none"));
}

// Plex spells every key exactly, and a detail reply lists the sources of its
// ratings under "Rating", also when it has no "rating" (only an audience
// rating): that list is another key and must not fail the reply.
TEST(PlexLibrary, RatingSourcesAreAnotherKey) {
  // The explicit json::array keeps this a list with one source in it.
  const json kSources = json::array({{{"image", "imdb://image.rating"}, {"value", 7.8}, {"type", "audience"}}});
  struct Case {
    const char* name;
    json extra;
    double rating;
  };
  // The expected value comes from "rating" when present, else from "audienceRating", else it is 0.
  // In the last two rows the sources also carry 7.8, which must not leak into the result: the
  // second stays at 0 and the third at 6.1.
  const Case kCases[] = {
      {"audience rating only", {{"audienceRating", 7.8}, {"Rating", kSources}}, 7.8},
      {"no rating but the sources", {{"Rating", kSources}}, 0},
      {"both ratings", {{"rating", 6.1}, {"Rating", kSources}}, 6.1},
  };
  for (const auto& c : kCases) {
    auto srv = FixtureServer::Start();
    const json m = Item("1", "movie", c.extra);
    srv->On("GET", "/library/metadata/1").Json(Items({m}));
    // The same entry is served as a detail reply and as part of a section listing, so both ways of
    // reading an item meet the "Rating" list.
    srv->On("GET", "/library/sections/1/all").Json(Items({m}));
    auto b = For(*srv);
    auto item = b->GetItem(kCtx, "1");
    ASSERT_TRUE(item) << c.name << ": " << item.error().Message();
    EXPECT_EQ(item->CommunityRating, c.rating) << c.name;
    emby::LibraryQuery q;
    q.ParentID = "1";
    auto page = b->GetItems(kCtx, q);
    ASSERT_TRUE(page) << c.name << ": " << page.error().Message();
    EXPECT_THAT(Ids(page->Items), ElementsAre("1")) << c.name;
  }
}

TEST(PlexLibrary, GenresAndPersons) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/library/sections").Json(kSections);
  // Titles are trimmed and blank ones dropped, so this section yields only "Drama" with id 10.
  // Genre "11" disappears.
  srv->On("GET", "/library/sections/1/genre")
      .Json(Envelope({{"Directory", {{{"key", "10"}, {"title", " Drama "}}, {{"key", "11"}, {"title", " "}}}}}));
  srv->On("GET", "/library/sections/2/genre")
      .Json(Envelope({{"Directory", {{{"key", "20"}, {"title", "drama"}}, {{"key", "21"}, {"title", "War"}}}}}));
  // People are found in the actor and director hubs, the latter matched despite its capital, and
  // the movie hub is ignored. The same person stands in both hubs to show that SearchPersons does
  // not merge duplicates.
  srv->On("GET", "/hubs/search")
      .Json(Envelope({{"Hub",
                       {{{"type", "actor"}, {"Metadata", {Item("p1", "person")}}},
                        {{"type", "movie"}, {"Metadata", {Item("m1", "movie")}}},
                        {{"type", "Director"}, {"Metadata", {Item("p1", "person")}}}}}}));
  auto b = For(*srv);
  auto genres = b->GetGenres(kCtx, "", {});
  ASSERT_TRUE(genres);
  // "drama" of the second section merges into the "Drama" already found, so the id of the first
  // section is kept and only "War" is added.
  EXPECT_THAT(Ids(*genres), ElementsAre("10", "21"));
  EXPECT_EQ((*genres)[0].Name, "Drama");
  EXPECT_EQ((*genres)[0].Type, "Genre");
  // A section that fails is skipped instead of failing the whole call. With "Drama" of section 1
  // gone, the entry with id 20 is now the first of its name and is kept.
  srv->On("GET", "/library/sections/1/genre").Status(500);
  EXPECT_THAT(Ids(*b->GetGenres(kCtx, "", {})), ElementsAre("20", "21"));
  EXPECT_THAT(Ids(*b->GetGenres(kCtx, "2", {})), ElementsAre("20", "21"));

  auto people = b->SearchPersons(kCtx, " ann ", 0);
  ASSERT_TRUE(people);
  EXPECT_THAT(Ids(*people), ElementsAre("p1", "p1"));
  EXPECT_EQ((*people)[0].Type, "Person");
  // The term is trimmed before it is sent, and a limit of 0 becomes 12.
  EXPECT_EQ(srv->LastRequest().raw_query, "limit=12&query=ann");
  // Recorded requests are cleared so that the count of 0 below speaks for the blank search alone,
  // which is answered with an empty list and no request.
  srv->ClearRequests();
  EXPECT_TRUE(b->SearchPersons(kCtx, "  ", 5)->empty());
  EXPECT_EQ(srv->RequestCount(), 0u);
}

// Genre titles of two libraries that differ only in letter case are one genre,
// also when the letters are not ASCII ones (libraries of other languages).
TEST(PlexLibrary, GenresMergeAcrossLetterCase) {
  struct Case {
    const char* first;
    const char* second;
    size_t want;
  };
  // The titles are spelled as UTF-8 bytes, so the test does not depend on the encoding of the
  // source file. When adding a row, mind that a \x escape swallows any hex digits after it:
  // "\xC3\x89p" is fine, but a title going on with a letter from a to f needs the literal split
  // there.
  constexpr Case kCases[] = {
      {"Drama", "DRAMA", 1},
      {"\xC3\x89pouvante", "\xC3\xA9pouvante", 1},  // Épouvante, épouvante
      {"\xC3\x84rzte", "\xC3\xA4RZTE", 1},          // Ärzte, äRZTE
      {"\xD0\x94\xD1\x80\xD0\xB0\xD0\xBC\xD0\xB0", "\xD0\xB4\xD1\x80\xD0\xB0\xD0\xBC\xD0\xB0", 1},  // Драма, драма
      {"\xC3\x96l", "Ol", 2},                         // Öl is not Ol
  };
  for (const auto& c : kCases) {
    auto srv = FixtureServer::Start();
    srv->On("GET", "/library/sections").Json(kSections);
    srv->On("GET", "/library/sections/1/genre").Json(Envelope({{"Directory", {{{"key", "10"}, {"title", c.first}}}}}));
    srv->On("GET", "/library/sections/2/genre").Json(Envelope({{"Directory", {{{"key", "20"}, {"title", c.second}}}}}));
    auto genres = For(*srv)->GetGenres(kCtx, "", {});
    ASSERT_TRUE(genres) << c.first;
    ASSERT_EQ(genres->size(), c.want) << c.first << " / " << c.second;
    // Whether or not the two titles merge, the first entry keeps the id and the spelling of the
    // library listed first.
    EXPECT_EQ((*genres)[0].ID, "10") << c.first;
    EXPECT_EQ((*genres)[0].Name, c.first);
  }
}

TEST(PlexLibrary, SortParam) {
  struct Case {
    const char* by;
    const char* order;
    const char* want;
  };
  // The field name is trimmed and matched in any letter case. Only "descending" gives "desc"; an
  // empty or unknown order such as "x" gives "asc". A field without a counterpart, or a list of
  // fields such as "DateCreated,SortName", gives an empty string, meaning that no sort is sent.
  constexpr Case kCases[] = {{"SortName", "", "titleSort:asc"},         {" name ", "Ascending", "titleSort:asc"},
                             {"DateCreated", "descending", "addedAt:desc"}, {"PremiereDate", "x", "originallyAvailableAt:asc"},
                             {"productionyear", "DESCENDING", "originallyAvailableAt:desc"},
                             {"CommunityRating", "", "audienceRating:asc"}, {"DateCreated,SortName", "", ""},
                             {"Random", "", ""}};
  for (const auto& c : kCases) EXPECT_EQ(plexSortParam(c.by, c.order), c.want) << c.by;
}

TEST(PlexLibrary, BrowsePath) {
  auto srv = FixtureServer::Start();
  // The total is larger than the two entries sent, as on one page of a longer listing, and one
  // entry is a collection to show that the type filter is not applied to it.
  srv->On("GET", "/library/sections/1/all")
      .Json(Envelope({{"totalSize", 40}, {"Metadata", {Item("a", "movie"), Item("b", "collection")}}}));
  srv->On("GET", "/library/sections/1/collections").Json(Items({Item("c", "collection")}));
  // Claims a total of 1 but carries two entries, for the check on the total further down.
  srv->On("GET", "/library/metadata/show9/children").Json(Envelope({{"totalSize", 1}, {"Metadata", {Item("s", "season"), Item("t", "season")}}}));
  auto b = For(*srv);

  emby::LibraryQuery q;
  q.ParentID = "1";
  q.SortBy = "DateCreated";
  q.SortOrder = "descending";
  q.OnlyUnplayed = true;
  q.Genres = {"g1", "g2"};
  q.PersonIDs = {"p1"};
  q.StartIndex = 40;
  q.IncludeTypes = {"Movie"};
  auto page = b->GetItems(kCtx, q);
  ASSERT_TRUE(page) << page.error().Message();
  EXPECT_THAT(Ids(page->Items), ElementsAre("a", "b")) << "no type filter on a browse";
  EXPECT_EQ(page->TotalRecordCount, 40);
  // No limit was set, so a page of 200 is requested. Both genres go into one parameter, joined by
  // a comma that is escaped as %2C, and the start index is passed on to the server.
  EXPECT_EQ(srv->LastRequest().raw_query,
            "X-Plex-Container-Size=200&X-Plex-Container-Start=40&actor=p1&genre=g1%2Cg2&sort=addedAt%3Adesc&unwatched=1");

  // The query is reset first, so that no filter of the previous case remains. Asking for "BoxSet"
  // switches from the section's items to its collections.
  q = {};
  q.ParentID = "1";
  q.SortBy = "Random";
  q.Limit = 7;
  q.IncludeTypes = {"BoxSet"};
  EXPECT_THAT(Ids(b->GetItems(kCtx, q)->Items), ElementsAre("c"));
  // "Random" has no counterpart in plexSortParam, so the parameter is left out instead of being
  // sent empty.
  EXPECT_FALSE(srv->LastRequest().raw_query.find("sort") != std::string::npos);
  EXPECT_EQ(srv->LastRequest().Query("X-Plex-Container-Size"), "7");

  // This parent is no section but a series, so its items come from the children of its metadata
  // entry.
  q = {};
  q.ParentID = "show9";
  page = b->GetItems(kCtx, q);
  ASSERT_TRUE(page);
  EXPECT_THAT(Ids(page->Items), ElementsAre("s", "t"));
  // A total below the number of entries received is raised to that number: 1 claimed, 2 received,
  // 2 reported.
  EXPECT_EQ(page->TotalRecordCount, 2);
  EXPECT_EQ(srv->LastRequest().path, "/library/metadata/show9/children");

  // When an id is neither a section nor an item with children, the error that reaches the caller
  // is the one of the section request.
  q.ParentID = "nothing";
  EXPECT_EQ(b->GetItems(kCtx, q).error().Message(), "plex HTTP 404: no route for GET /library/sections/nothing/all");
}

TEST(PlexLibrary, SearchPath) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/hubs/search")
      .Json(Envelope({{"Hub",
                       {{{"type", "movie"}, {"Metadata", {Item("m1", "movie")}}},
                        {{"type", "actor"}, {"Metadata", {Item("p1", "person")}}},
                        {{"type", "Show"}, {"Metadata", {Item("s1", "show")}}},
                        {{"type", "episode"}, {"Metadata", {Item("e1", "episode")}}}}}}));
  auto b = For(*srv);
  emby::LibraryQuery q;
  // A search term takes the query to the hub search, where the parent id and the start index set
  // below are not sent; the request consists of the trimmed term and a limit.
  q.SearchTerm = " dune ";
  q.ParentID = "1";
  q.StartIndex = 5;
  auto all = b->GetItems(kCtx, q);
  ASSERT_TRUE(all);
  // Person hubs are left out of an item search, and the total is the count of what remains, 3.
  EXPECT_THAT(Ids(all->Items), ElementsAre("m1", "s1", "e1"));
  EXPECT_EQ(all->TotalRecordCount, 3);
  EXPECT_EQ(srv->LastRequest().raw_query, "limit=200&query=dune");
  // The server gives the same reply as before, so the narrowing happens in the backend. "series"
  // matches Plex's "show", and letter case is ignored.
  q.IncludeTypes = {"series", "Movie"};
  EXPECT_THAT(Ids(b->GetItems(kCtx, q)->Items), ElementsAre("m1", "s1"));
}

TEST(PlexLibrary, AllLibrariesPath) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/library/sections").Json(kSections);
  srv->On("GET", "/library/sections/1/all").Json(Items({Item("m1", "movie"), Item("c1", "collection")}));
  srv->On("GET", "/library/sections/2/all").Json(Items({Item("s1", "show")}));
  auto b = For(*srv);
  emby::LibraryQuery q;
  // Without a parent id each video library is queried in turn. The start index and the limit are
  // handed to every library as they are, not spread over the combined list.
  q.StartIndex = 3;
  q.Limit = 10;
  auto all = b->GetItems(kCtx, q);
  ASSERT_TRUE(all);
  EXPECT_THAT(Ids(all->Items), ElementsAre("m1", "c1", "s1"));
  // These replies carry no total, so the entries are counted: 2 from the first library and 1 from
  // the second.
  EXPECT_EQ(all->TotalRecordCount, 3);
  for (const auto& r : srv->RequestsTo("/library/sections/2/all")) {
    EXPECT_EQ(r.Query("X-Plex-Container-Start"), "3");
    EXPECT_EQ(r.Query("X-Plex-Container-Size"), "10");
  }

  // Clearing the record lets the check below see only the filtered query. Asking for movies skips
  // the show library altogether and also drops collection "c1" from the movie library.
  srv->ClearRequests();
  q.IncludeTypes = {"Movie"};
  EXPECT_THAT(Ids(b->GetItems(kCtx, q)->Items), ElementsAre("m1"));
  EXPECT_TRUE(srv->RequestsTo("/library/sections/2/all").empty());

  // One failing view is skipped; when every view fails, the last error is returned.
  srv->On("GET", "/library/sections/1/all").Status(500).Body("one");
  // The type filter is lifted again, since with it the show library would not be asked and could
  // not stand in for the failing one.
  q.IncludeTypes = {};
  EXPECT_THAT(Ids(b->GetItems(kCtx, q)->Items), ElementsAre("s1"));
  srv->On("GET", "/library/sections/2/all").Status(500).Body("two");
  EXPECT_EQ(b->GetItems(kCtx, q).error().Message(), "plex HTTP 500: two");
}

// A section the server lists without a key is no library to browse, and never
// the all-libraries query again.
TEST(PlexLibrary, AllLibrariesSkipSectionWithoutKey) {
  auto srv = FixtureServer::Start();
  // An entry without a key would lead to an empty parent id, which means "all libraries" and would
  // start the same listing over again.
  srv->On("GET", "/library/sections")
      .Json(Envelope({{"Directory",
                       {{{"title", "Broken"}, {"type", "movie"}},
                        {{"key", "1"}, {"title", "Films"}, {"type", "movie"}}}}}));
  srv->On("GET", "/library/sections/1/all").Json(Items({Item("m1", "movie")}));
  auto all = For(*srv)->GetItems(kCtx, emby::LibraryQuery{});
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_THAT(Ids(all->Items), ElementsAre("m1"));
  // RequestsTo compares the whole path, so the request for the items of section 1 is not counted.
  // A second listing here would show that the query had called itself.
  EXPECT_EQ(srv->RequestsTo("/library/sections").size(), 1u);
}

// A query of several requests that is cancelled while one of them is answered
// ends with the cancel, not with what the earlier requests found passed off as
// the whole answer (genres or libraries short of a section, favourites cut
// short), and asks the server nothing more.
TEST(PlexLibrary, CancelPartWayEndsWithTheCancel) {
  struct Case {
    const char* name;
    const char* cancelling_path;  // the request during which the cancel comes
    // The queries return different result types, so each call is reduced to a plain status; only
    // whether and how it failed matters here.
    std::function<vesk::Status(Backend&, const vesk::Context&)> call;
  };
  // Each cancelling request comes after another one that already brought results, or may do so,
  // which makes a partial answer possible. In the favourites case it is one of three items to
  // fetch.
  const Case kCases[] = {
      {"genres of every library", "/library/sections/2/genre",
       [](Backend& b, const vesk::Context& c) -> vesk::Status {
         RETURN_IF_ERROR(b.GetGenres(c, "", {}));
         return vesk::Ok();
       }},
      {"items of every library", "/library/sections/2/all",
       [](Backend& b, const vesk::Context& c) -> vesk::Status {
         RETURN_IF_ERROR(b.GetItems(c, emby::LibraryQuery{}));
         return vesk::Ok();
       }},
      {"favourites", "/library/metadata/f2",
       [](Backend& b, const vesk::Context& c) -> vesk::Status {
         emby::LibraryQuery q;
         q.OnlyFavorites = true;
         RETURN_IF_ERROR(b.GetItems(c, q));
         return vesk::Ok();
       }},
  };
  for (const Case& c : kCases) {
    auto srv = FixtureServer::Start();
    // Each case needs a fresh context, because a cancelled one stays cancelled and would end the
    // next query before its first request.
    auto [ctx, cancel] = vesk::WithCancel(vesk::Context::Background());
    srv->On("GET", "/library/sections").Json(kSections);
    for (const char* section : {"1", "2"}) {
      const std::string base = std::string("/library/sections/") + section;
      srv->On("GET", base + "/genre")
          .Json(Envelope({{"Directory", {{{"key", std::string("g") + section}, {"title", section}}}}}));
      srv->On("GET", base + "/all").Json(Items({Item(section, "movie")}));
    }
    for (const char* id : {"f1", "f2", "f3"})
      srv->On("GET", std::string("/library/metadata/") + id).Json(Items({Item(id, "movie")}));
    // Scripted after the general routes, so it replaces the plain answer for this one path. The
    // reply after the cancel is still well formed: the query must end because of the context, not
    // because a request failed. The init-capture is there because a structured binding cannot be
    // captured directly before C++20.
    srv->On("GET", c.cancelling_path).Handle([cancel = cancel](const vesk::testing::RecordedRequest&) {
      cancel();
      return vesk::testing::Reply::Json(Items({Item("late", "movie")}));
    });
    auto b = For(*srv);
    // Uses the context that is not cancelled, so the setup does not depend on the one under test.
    for (const char* id : {"f1", "f2", "f3"}) ASSERT_TRUE(b->SetFavorite(kCtx, id, true));

    vesk::Status got = c.call(*b, ctx);
    // Proves that the cancelling request was reached at all; otherwise the checks below would
    // judge a query that was not interrupted.
    ASSERT_TRUE(ctx.Done()) << c.name << ": " << srv->RequestCount() << " requests";
    EXPECT_FALSE(got) << c.name;
    if (!got) {
      EXPECT_TRUE(got.error().IsCancelled()) << c.name << ": " << got.error().Message();
    }
    const std::vector<vesk::testing::RecordedRequest> seen = srv->Requests();
    ASSERT_FALSE(seen.empty()) << c.name;
    // The last request seen must be the one that cancelled. This holds in whatever order the
    // favourites are fetched.
    EXPECT_EQ(seen.back().path, c.cancelling_path) << c.name << ": asked after the cancel";
  }
}

TEST(PlexFavourites, InStore) {
  // Declared before the store, so the directory is removed only after the local store handle and
  // the backend have been destroyed.
  TempDir dir;
  auto opened = config::Store::Open(dir.path() + "/config.json");
  auto store = opened.store;
  auto srv = FixtureServer::Start();
  // The three items differ in how they relate to parent "1": f1 lies in section 1, f2 lies in
  // section 2 but has "1" as its parent key, and f3 has no link to it. Only f2 has been watched.
  srv->On("GET", "/library/metadata/f1").Json(Items({Item("f1", "movie", {{"librarySectionID", 1}})}));
  srv->On("GET", "/library/metadata/f2")
      .Json(Items({Item("f2", "episode", {{"librarySectionID", 2}, {"parentRatingKey", "1"}, {"viewCount", 1}})}));
  srv->On("GET", "/library/metadata/f3").Json(Items({Item("f3", "movie", {{"librarySectionID", 2}})}));
  srv->On("GET", "/library/sections/1/all").Json(Items({Item("f1", "movie"), Item("n1", "movie")}));
  auto b = For(*srv, store);
  // "gone" has no route, so fetching it later gives 404. It is accepted as a favourite all the
  // same, and the listing below leaves it out instead of failing.
  for (const char* id : {"f1", "f2", "f3", "gone"}) ASSERT_TRUE(b->SetFavorite(kCtx, id, true));
  ASSERT_TRUE(b->SetFavorite(kCtx, "", true));
  EXPECT_EQ(srv->RequestCount(), 0u) << "favourites never reach the server";
  EXPECT_TRUE(store->GetLocalMediaState("plex:mid|bob", "f1").IsFavorite);

  emby::LibraryQuery q;
  q.OnlyFavorites = true;
  auto favs = b->GetItems(kCtx, q);
  ASSERT_TRUE(favs);
  EXPECT_THAT(Ids(favs->Items), UnorderedElementsAre("f1", "f2", "f3"));
  EXPECT_TRUE(std::all_of(favs->Items.begin(), favs->Items.end(), [](auto& i) { return i.UserData.IsFavorite; }));
  q.ParentID = "1";
  // A parent id matches either the section or the parent item, which is why f2 is kept along with
  // f1 while f3 falls out.
  EXPECT_THAT(Ids(b->GetItems(kCtx, q)->Items), UnorderedElementsAre("f1", "f2"));
  q.OnlyUnplayed = true;
  EXPECT_THAT(Ids(b->GetItems(kCtx, q)->Items), ElementsAre("f1"));

  emby::LibraryQuery browse;
  browse.ParentID = "1";
  // The server knows nothing of favourites, so the flag on browsed items is filled in from the
  // local state: set for f1, clear for n1.
  auto page = b->GetItems(kCtx, browse);
  ASSERT_EQ(page->Items.size(), 2u);
  EXPECT_TRUE(page->Items[0].UserData.IsFavorite);
  EXPECT_FALSE(page->Items[1].UserData.IsFavorite);

  ASSERT_TRUE(b->SetFavorite(kCtx, "f1", false));
  EXPECT_EQ(store->ListLocalMediaStates("plex:mid|bob").count("f1"), 0u) << "an empty entry is removed";
  // A clone shares the store and so the favourites.
  auto clone = std::dynamic_pointer_cast<Backend>(b->CloneSession());
  EXPECT_TRUE(clone->isFavorite("f2"));
}

TEST(PlexFavourites, InMemoryAndClones) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/library/metadata/d1").Json(Items({Item("d1", "movie", {{"duration", 1000}})}));
  auto b = For(*srv);
  ASSERT_TRUE(b->SetFavorite(kCtx, "m1", true));
  // Fetched before the clone is made, so that the remembered duration is there to be copied.
  ASSERT_TRUE(b->GetItem(kCtx, "d1"));
  auto clone = std::dynamic_pointer_cast<Backend>(b->CloneSession());
  EXPECT_TRUE(clone->isFavorite("m1"));
  EXPECT_EQ(clone->CachedDuration("d1"), 1000);
  // Without a store the clone has a copy of its own. From here each side changes separately: the
  // clone ends with m1 and m2, while the original, having dropped m1, ends with none.
  ASSERT_TRUE(clone->SetFavorite(kCtx, "m2", true));
  ASSERT_TRUE(b->SetFavorite(kCtx, "m1", false));
  EXPECT_TRUE(clone->isFavorite("m1"));
  EXPECT_FALSE(b->isFavorite("m2"));
  EXPECT_THAT(clone->listFavoriteIDs(), UnorderedElementsAre("m1", "m2"));
  EXPECT_TRUE(b->listFavoriteIDs().empty());
}

TEST(PlexLibrary, SetPlayed) {
  auto srv = FixtureServer::Start();
  // The reply has an empty body, so success must rest on the HTTP status and not on parsing JSON.
  srv->On("GET", "/:/scrobble").Status(200).Body("");
  srv->On("GET", "/:/unscrobble").Status(200).Body("");
  auto b = For(*srv);
  ASSERT_TRUE(b->SetPlayed(kCtx, "a b&1", true));
  // In the query a space is written as "+", unlike the %20 used for ids in a path. The "&" must be
  // escaped, or the key would end at "a b" and a further parameter would begin.
  EXPECT_EQ(srv->LastRequest().target, "/:/scrobble?identifier=com.plexapp.plugins.library&key=a+b%261");
  ASSERT_TRUE(b->SetPlayed(kCtx, "7", false));
  EXPECT_EQ(srv->LastRequest().path, "/:/unscrobble");
}

}  // namespace
}  // namespace orvan::plex
