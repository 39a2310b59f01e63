// The library and search loaders against an Emby server played by the fixture
// server: the queries they send, what reaches the signals and the cache, and
// the order of racing loads.
#include "app/internal/app/state.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "framework/ui/toast.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;
using testing::EmbyFixture;
using json = nlohmann::json;
using vesk::testing::Reply;

using testing::SignedInto;

// Reduces a list to its ids in order, so one comparison covers content and sorting.
std::vector<std::string> ids(const ItemList& items) {
  std::vector<std::string> out;
  for (const auto& it : items) out.push_back(it->ID);
  return out;
}

// A negative total means the number of ids given. An explicit one plays a server that has more
// than it sent: page({"a", "b"}, 7) is two items out of 7.
json page(std::initializer_list<const char*> item_ids, int total = -1) {
  json items = json::array();
  for (const char* id : item_ids) items.push_back(EmbyFixture::Item(id, std::string("Title ") + id));
  return {{"Items", items}, {"TotalRecordCount", total < 0 ? static_cast<int>(items.size()) : total}};
}

// Each toast becomes "title|description". Without a toaster the list is empty, so that case reads
// the same as no toast shown.
std::vector<std::string> toasts(AppHarness& h) {
  std::vector<std::string> out;
  vesk::ui::toaster* t = vesk::ui::toasterOf(*h.context().e);
  if (!t) return out;
  for (const auto& item : t->list.Peek()) out.push_back(item->t.Title + "|" + item->t.Description);
  return out;
}

// Also used below with an empty type as a plain item that is told apart by its id.
ItemPtr View(std::string id, std::string type) {
  auto it = std::make_shared<emby::BaseItem>();
  it->ID = std::move(id);
  it->CollectionType = std::move(type);
  return it;
}

// Checks the pure rules that the loaders build on. The key parts are the id, the favourites page
// flag, sort, order, unplayed and favourites only, joined by '|'. Empty parts keep their place, so
// "||" marks a missing sort and order.
TEST(LoaderRules, CacheKeyCollectionModeAndSearchTypes) {
  EXPECT_EQ(libCacheKey("abc", false, "SortName", "Ascending", false, false), "abc|false|SortName|Ascending|false|false");
  EXPECT_EQ(libCacheKey("", true, "DateCreated,SortName", "Descending", true, true),
            "|true|DateCreated,SortName|Descending|true|true");
  // Ids of any bytes are copied, never read as a format.
  EXPECT_EQ(libCacheKey("%s|%v", false, "", "", false, true), "%s|%v|false|||false|true");

  // Two views share the id m, the first with movies and the second with box sets. Since m must
  // count as a collection, the search may not stop at the first view with that id. "BoxSets" shows
  // that the type is compared ignoring case, while the special id "__collections__" has to match
  // exactly.
  const ItemList views = {View("m", "movies"), View("b", "BoxSets"), View("m", "boxsets")};
  struct Case {
    const char* id;
    bool want;
  };
  for (const Case& c : {Case{"__collections__", true}, Case{"b", true}, Case{"m", true}, Case{"x", false},
                        Case{"", false}, Case{"__COLLECTIONS__", false}}) {
    EXPECT_EQ(collectionMode(c.id, views), c.want) << c.id;
  }
  EXPECT_EQ(searchTypes(""), (std::vector<std::string>{"Movie", "Series", "Episode", "BoxSet"}));
  EXPECT_EQ(searchTypes("all"), searchTypes(""));
  EXPECT_EQ(searchTypes("Episode"), std::vector<std::string>{"Episode"});
}

// Each row gets a server and an app of its own, so no cached page of an earlier row can hide a
// request. The mode decides the parent and the item types; the two switches add filters, with
// IsUnplayed ahead of IsFavorite.
TEST(LibraryLoader, QueriesPerMode) {
  struct Case {
    const char* name;
    const char* id;
    bool favorites;
    bool only_fav, unplayed;
    const char* sort;
    const char* order;
    const char* want_parent;
    const char* want_types;
    const char* want_filters;
  };
  const Case kCases[] = {
      {"a library", "m", false, false, false, "SortName", "Ascending", "m", "Movie,Series,BoxSet,Video", ""},
      {"a library with both filters", "m", false, true, true, "DateCreated", "Descending", "m",
       "Movie,Series,BoxSet,Video", "IsUnplayed,IsFavorite"},
      {"favourites ignore the library filter", "", true, false, false, "SortName", "Ascending", "",
       "Movie,Series,Episode,BoxSet", "IsFavorite"},
      {"the collections entry has no parent", "__collections__", false, false, false, "SortName", "Ascending", "",
       "BoxSet", ""},
      {"a box set library", "b", false, false, false, "SortName", "Ascending", "b", "BoxSet", ""},
  };
  for (const Case& c : kCases) {
    EmbyFixture emby;
    // The page must not be empty: an empty box set library is asked for a second time without its
    // parent, and the count of one request below would fail for that row.
    emby.server().On("GET", "/Users/u1/Items").Json(page({"i1"}));
    AppHarness h(SignedInto(emby));
    App& a = h.app();
    // Only b is listed as a box set view, so m is treated as an ordinary library.
    a.views.Set({View("b", "boxsets")});
    a.libOnlyFav.Set(c.only_fav);
    a.libOnlyUnplayed.Set(c.unplayed);
    a.libSort.Set(c.sort);
    a.libSortOrder.Set(c.order);
    a.loadLibrary(c.id, c.favorites);
    EXPECT_TRUE(a.libLoading.Peek()) << c.name;
    ASSERT_TRUE(h.StepUntil([&] { return !a.libLoading.Peek(); })) << c.name;
    EXPECT_EQ(ids(a.libItems.Peek()), std::vector<std::string>{"i1"}) << c.name;
    const auto reqs = emby.server().RequestsTo("/Users/u1/Items");
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    const auto& r = reqs[0];
    EXPECT_EQ(r.Query("ParentId"), c.want_parent) << c.name;
    EXPECT_EQ(r.Query("IncludeItemTypes"), c.want_types) << c.name;
    EXPECT_EQ(r.Query("SortBy"), c.sort) << c.name;
    EXPECT_EQ(r.Query("SortOrder"), c.order) << c.name;
    EXPECT_EQ(r.Query("Filters"), c.want_filters) << c.name;
    EXPECT_EQ(r.Query("Limit"), "500") << c.name;
    // The favourites page always counts as favourites only, even with the switch off. Its row
    // therefore gives "|true|SortName|Ascending|false|true".
    const std::string key = libCacheKey(c.id, c.favorites, c.sort, c.order, c.unplayed, c.favorites || c.only_fav);
    EXPECT_EQ(a.libCache.count(key), 1u) << c.name << " " << key;
  }
}

// When a box set library comes back empty, the loader asks again without a parent and shows every
// box set. With a filter on, an empty page may simply mean that nothing matched, so it is shown as
// it is.
TEST(LibraryLoader, EmptyCollectionLibraryFallsBackToEveryBoxSetUnlessFiltered) {
  for (bool filtered : {false, true}) {
    EmbyFixture emby;
    // The reply depends on the parent: the library itself holds nothing, and the query without a
    // parent finds two.
    emby.server().On("GET", "/Users/u1/Items").Handle([](const vesk::testing::RecordedRequest& r) {
      return Reply::Json(r.Query("ParentId").empty() ? page({"all1", "all2"}) : page({}));
    });
    AppHarness h(SignedInto(emby));
    App& a = h.app();
    a.views.Set({View("b", "boxsets")});
    a.libOnlyUnplayed.Set(filtered);
    a.loadLibrary("b", false);
    ASSERT_TRUE(h.StepUntil([&] { return !a.libLoading.Peek(); }));
    const auto reqs = emby.server().RequestsTo("/Users/u1/Items");
    if (filtered) {
      EXPECT_EQ(reqs.size(), 1u);
      EXPECT_TRUE(a.libItems.Peek().empty());
    } else {
      ASSERT_EQ(reqs.size(), 2u);
      EXPECT_EQ(reqs[1].Query("ParentId"), "");
      EXPECT_EQ(ids(a.libItems.Peek()), (std::vector<std::string>{"all1", "all2"}));
    }
  }
}

// A cached page is shown within the call, and a request still goes out to replace it. This differs
// from the genre pages, where a cache hit sends nothing.
TEST(LibraryLoader, CacheHitShowsAtOnceAndRefreshesBehind) {
  EmbyFixture emby;
  // The total of 7 with two items shows that libTotal is the server's figure and not the length of
  // the page.
  auto& route = emby.server().On("GET", "/Users/u1/Items").Json(page({"a", "b"}, 7));
  AppHarness h(SignedInto(emby));
  App& a = h.app();
  a.loadLibrary("m", false);
  ASSERT_TRUE(h.StepUntil([&] { return !a.libLoading.Peek(); }));
  EXPECT_EQ(a.libTotal.Peek(), 7);
  // Emptied so that the items seen after the next call can only have come from the cache.
  a.libItems.Set({});
  route.Json(page({"c"}));
  a.loadLibrary("m", false);
  // The cached page, before any reply.
  EXPECT_FALSE(a.libLoading.Peek());
  EXPECT_EQ(ids(a.libItems.Peek()), (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(h.StepUntil([&] { return ids(a.libItems.Peek()) == std::vector<std::string>{"c"}; }));
  // The refresh replaces the total together with the items: 7 becomes 1.
  EXPECT_EQ(a.libTotal.Peek(), 1);

  // A failed refresh of a cached page is silent.
  route.Status(500).Body("boom");
  a.loadLibrary("m", false);
  // The three requests are the first load, the refresh behind the cached page and the one that
  // fails now.
  ASSERT_TRUE(h.StepUntil([&] { return emby.server().RequestsTo("/Users/u1/Items").size() == 3; }));
  // The request having been sent says nothing about its answer, so the app is stepped further
  // until the failure has had time to be handled.
  h.StepUntil([] { return false; }, 100);
  EXPECT_EQ(a.libErr.Peek(), "");
  EXPECT_EQ(ids(a.libItems.Peek()), (std::vector<std::string>{"c"}));
}

// A failed first load reports an error, leaves the shown items alone and stores nothing. Both
// kinds of failure are covered: an error status, and a reply that breaks off before its JSON is
// complete.
TEST(LibraryLoader, FailureShowsRedactedErrorAndKeepsItems) {
  struct Case {
    const char* name;
    // The fault is given the server's address so that the error body can repeat a whole request
    // URL, key included.
    std::function<void(vesk::testing::Route&, const std::string& url)> fault;
  };
  const Case kCases[] = {
      {"a server error echoing a secret",
       [](vesk::testing::Route& r, const std::string& url) {
         r.Status(500).Body("cannot serve " + url + "/Items?api_key=tok-u1");
       }},
      {"a reply cut mid-body", [](vesk::testing::Route& r, const std::string&) { r.Json(page({"a", "b", "c"})).CloseAfter(12); }},
  };
  for (const Case& c : kCases) {
    EmbyFixture emby;
    c.fault(emby.server().On("GET", "/Users/u1/Items"), emby.url());
    AppHarness h(SignedInto(emby));
    App& a = h.app();
    // Something has to be on the page beforehand, or keeping the items could not be told from
    // clearing them.
    ItemList before = {View("keep", "")};
    a.libItems.Set(before);
    a.loadLibrary("m", false);
    ASSERT_TRUE(h.StepUntil([&] { return !a.libLoading.Peek(); })) << c.name;
    EXPECT_FALSE(a.libErr.Peek().empty()) << c.name;
    // The error text is shown to the user, so the key from the URL must have been removed from it.
    EXPECT_EQ(a.libErr.Peek().find("tok-u1"), std::string::npos) << a.libErr.Peek();
    EXPECT_EQ(ids(a.libItems.Peek()), std::vector<std::string>{"keep"}) << c.name;
    // Had the failure been cached, the next visit would show an empty page as a hit.
    EXPECT_TRUE(a.libCache.empty()) << c.name;
  }
}

// Two loads of one library overlap, and the older one answers last. The last load started decides
// what is shown, not the last answer to arrive.
TEST(LibraryLoader, NewerLoadSupersedesAStalledOne) {
  EmbyFixture emby;
  // Ascending is the default order, so the first load is the slow one: it takes 300 ms, while the
  // descending one is answered at once.
  emby.server().On("GET", "/Users/u1/Items").Handle([](const vesk::testing::RecordedRequest& r) {
    if (r.Query("SortOrder") == "Ascending") std::this_thread::sleep_for(300ms);
    return Reply::Json(r.Query("SortOrder") == "Ascending" ? page({"old"}) : page({"new"}));
  });
  AppHarness h(SignedInto(emby));
  App& a = h.app();
  a.loadLibrary("m", false);
  // The first request must have reached the server before the order changes, or the two would not
  // overlap.
  ASSERT_TRUE(h.StepUntil([&] { return emby.server().RequestsTo("/Users/u1/Items").size() == 1; }));
  a.libSortOrder.Set("Descending");
  a.loadLibrary("m", false);
  ASSERT_TRUE(h.StepUntil([&] { return !a.libLoading.Peek(); }));
  // Let the stalled answer arrive and be dropped.
  h.StepUntil([] { return false; }, 400);
  EXPECT_EQ(ids(a.libItems.Peek()), std::vector<std::string>{"new"});
  // The dropped answer is not cached either, not even under its own key.
  EXPECT_EQ(a.libCache.count(libCacheKey("m", false, "SortName", "Ascending", false, false)), 0u);
  EXPECT_EQ(a.libCache.count(libCacheKey("m", false, "SortName", "Descending", false, false)), 1u);
}

// Clearing the cache does not cancel the load. Its answer is still the newest for the page and is
// shown, but it was asked for before the clear and so may not fill the cache again.
TEST(LibraryLoader, ClearedCacheDuringLoadShowsButDoesNotStore) {
  EmbyFixture emby;
  emby.server().On("GET", "/Users/u1/Items").StallBeforeHeaders(150ms).Json(page({"x"}));
  AppHarness h(SignedInto(emby));
  App& a = h.app();
  a.loadLibrary("m", false);
  // Called while the reply is held back for 150 ms, so the load is sure to be under way.
  a.clearLibCache();
  ASSERT_TRUE(h.StepUntil([&] { return !a.libLoading.Peek(); }));
  EXPECT_EQ(ids(a.libItems.Peek()), std::vector<std::string>{"x"});
  EXPECT_TRUE(a.libCache.empty());
}

// The reload takes its target from the current route: home has no library and starts nothing,
// while favorites runs the favourites query.
TEST(LibraryLoader, ReloadFollowsTheRoute) {
  EmbyFixture emby;
  AppHarness h(SignedInto(emby));
  App& a = h.app();
  a.currentRoute.Set({"home", "", "Home"});
  a.reloadActiveLibrary();
  EXPECT_FALSE(a.libLoading.Peek());
  a.currentRoute.Set({"favorites", "", "Favorites"});
  a.reloadActiveLibrary();
  ASSERT_TRUE(h.StepUntil([&] { return emby.server().RequestsTo("/Users/u1/Items").size() == 1; }));
  EXPECT_EQ(emby.server().RequestsTo("/Users/u1/Items")[0].Query("Filters"), "IsFavorite");
  // The result does not matter here; the load is only given time to end before the app is torn
  // down.
  h.StepUntil([&] { return !a.libLoading.Peek(); });
}

// A person name of blanks counts as none, so the first search goes by text. A blank query then
// cancels it: the flag drops and the items are emptied within the call, without waiting for the
// held reply.
TEST(SearchLoader, BlankInputsCancelAndEmpty) {
  EmbyFixture emby;
  emby.server().On("GET", "/Users/u1/Items").StallBeforeHeaders(200ms).Json(page({"late"}));
  AppHarness h(SignedInto(emby));
  App& a = h.app();
  a.searchPersonName.Set("   ");
  a.searchQuery.Set("dune");
  a.runSearch();
  EXPECT_TRUE(a.searchLoading.Peek());
  // Puts an item on the page so that the blank search has something to remove.
  a.searchItems.Set({View("old", "")});
  a.searchQuery.Set(" \t ");
  a.runSearch();
  EXPECT_FALSE(a.searchLoading.Peek());
  EXPECT_TRUE(a.searchItems.Peek().empty());
  EXPECT_TRUE(a.searchPeople.Peek().empty());
  // 300 outlasts the 200 ms stall, so the answer "late" comes in during these steps and must be
  // ignored.
  h.StepUntil([] { return false; }, 300);
  EXPECT_TRUE(a.searchItems.Peek().empty());
}

// With an id and a name, the search goes by id first and, if that finds nothing, once more by name
// without the id: PersonIds is "p9" and then "", Person is "" and then "Ann Lee". An id alone has
// no second try and ends empty; a name alone is used at once.
TEST(SearchLoader, PersonSearchRetriesByNameOnlyWithBoth) {
  struct Case {
    const char* id;
    const char* name;
    std::vector<std::string> want_person_ids, want_person;
    std::vector<std::string> want_items;
  };
  const Case kCases[] = {
      {"p9", "Ann Lee", {"p9", ""}, {"", "Ann Lee"}, {"byname"}},
      {"p9", "", {"p9"}, {""}, {}},
      {"", "Ann Lee", {""}, {"Ann Lee"}, {"byname"}},
  };
  for (const Case& c : kCases) {
    EmbyFixture emby;
    // A query by id finds nothing, which is what brings on the second try.
    emby.server().On("GET", "/Users/u1/Items").Handle([](const vesk::testing::RecordedRequest& r) {
      return Reply::Json(r.Query("PersonIds").empty() ? page({"byname"}) : page({}));
    });
    AppHarness h(SignedInto(emby));
    App& a = h.app();
    // People left from an earlier text search must go, as a person search lists titles only.
    a.searchPeople.Set({View("stale", "")});
    a.searchPersonID.Set(c.id);
    a.searchPersonName.Set(c.name);
    a.searchFilter.Set("Episode");
    a.runSearch();
    ASSERT_TRUE(h.StepUntil([&] { return !a.searchLoading.Peek(); })) << c.id << c.name;
    const auto reqs = emby.server().RequestsTo("/Users/u1/Items");
    // Must stop the test on a mismatch, because the loop below uses the request number as an index
    // into the expected lists.
    ASSERT_EQ(reqs.size(), c.want_person_ids.size()) << c.id << c.name;
    for (size_t i = 0; i < reqs.size(); ++i) {
      EXPECT_EQ(reqs[i].Query("PersonIds"), c.want_person_ids[i]);
      EXPECT_EQ(reqs[i].Query("Person"), c.want_person[i]);
      EXPECT_EQ(reqs[i].Query("IncludeItemTypes"), "Episode");
      EXPECT_EQ(reqs[i].Query("SortBy"), "ProductionYear,SortName");
      EXPECT_EQ(reqs[i].Query("SortOrder"), "Descending");
      EXPECT_EQ(reqs[i].Query("Limit"), "200");
    }
    EXPECT_TRUE(emby.server().RequestsTo("/Persons").empty());
    EXPECT_EQ(ids(a.searchItems.Peek()), c.want_items);
    EXPECT_TRUE(a.searchPeople.Peek().empty());
  }
}

// An empty id is allowed and counts towards the total, which plays a server entry that cannot be
// searched by.
json people(std::initializer_list<const char*> person_ids) {
  json items = json::array();
  for (const char* id : person_ids) items.push_back({{"Id", id}, {"Name", std::string("P") + id}});
  return {{"Items", items}, {"TotalRecordCount", items.size()}};
}

// A text search asks for titles and for people. With few title hits it also asks for the titles of
// the first people and adds those that are new at the end.
TEST(SearchLoader, TextSearchMergesTitlesOfPeople) {
  struct Case {
    const char* name;
    int title_hits;
    std::vector<std::string> want_tail;  // after the title hits
    const char* want_person_ids;         // of the third query; empty: none made
  };
  const Case kCases[] = {
      {"few titles: people's titles after them, duplicates once", 2, {"x", "y"}, "a,b,c"},
      {"twelve titles: no people query", 12, {}, ""},
  };
  for (const Case& c : kCases) {
    EmbyFixture emby;
    emby.server().On("GET", "/Persons").Json(people({"a", "", "b", "c", "d"}));
    // For two title hits the list starts as t0, t1. The people's titles t0, x, x, y, t1 then add x
    // and y only: t0 and t1 are there already and the second x is a repeat.
    emby.server().On("GET", "/Users/u1/Items").Handle([&](const vesk::testing::RecordedRequest& r) {
      if (!r.Query("PersonIds").empty()) return Reply::Json(page({"t0", "x", "x", "y", "t1"}));
      json items = json::array();
      for (int i = 0; i < c.title_hits; ++i) items.push_back(EmbyFixture::Item(fmt::format("t{}", i), "t"));
      return Reply::Json({{"Items", items}, {"TotalRecordCount", items.size()}});
    });
    AppHarness h(SignedInto(emby));
    App& a = h.app();
    a.searchQuery.Set("  dune ");
    a.runSearch();
    ASSERT_TRUE(h.StepUntil([&] { return !a.searchLoading.Peek(); })) << c.name;
    std::vector<std::string> want;
    for (int i = 0; i < c.title_hits; ++i) want.push_back(fmt::format("t{}", i));
    want.insert(want.end(), c.want_tail.begin(), c.want_tail.end());
    EXPECT_EQ(ids(a.searchItems.Peek()), want) << c.name;
    // All five people are kept for display, though only a, b and c are used in the query: the
    // blank id is skipped and d is beyond the first three.
    EXPECT_EQ(a.searchPeople.Peek().size(), 5u) << c.name;
    const auto persons = emby.server().RequestsTo("/Persons");
    ASSERT_EQ(persons.size(), 1u);
    EXPECT_EQ(persons[0].Query("SearchTerm"), "dune");
    const auto reqs = emby.server().RequestsTo("/Users/u1/Items");
    EXPECT_EQ(reqs[0].Query("SearchTerm"), "dune") << c.name;
    EXPECT_EQ(reqs[0].Query("Limit"), "120") << c.name;
    EXPECT_EQ(reqs[0].Query("SortBy"), "SortName") << c.name;
    // Tests the first character, so an empty string means that no people query is expected.
    if (*c.want_person_ids) {
      ASSERT_EQ(reqs.size(), 2u) << c.name;
      EXPECT_EQ(reqs[1].Query("PersonIds"), c.want_person_ids) << c.name;
      EXPECT_EQ(reqs[1].Query("Limit"), "80") << c.name;
    } else {
      EXPECT_EQ(reqs.size(), 1u) << c.name;
    }
    EXPECT_TRUE(toasts(h).empty()) << c.name;
  }
}

// The title query fails in both runs. If people were found, their titles fill the page and the
// failure stays silent; if not, the earlier results remain and one toast tells of it.
TEST(SearchLoader, FailuresToastUnlessPeopleWereFound) {
  for (bool with_people : {false, true}) {
    EmbyFixture emby;
    emby.server().On("GET", "/Persons").Json(with_people ? people({"a"}) : people({}));
    emby.server().On("GET", "/Users/u1/Items").Handle([](const vesk::testing::RecordedRequest& r) {
      if (!r.Query("PersonIds").empty()) return Reply::Json(page({"pa"}));
      return Reply::Text(500, "down");
    });
    AppHarness h(SignedInto(emby));
    App& a = h.app();
    a.searchItems.Set({View("prev", "")});
    a.searchQuery.Set("x");
    a.runSearch();
    ASSERT_TRUE(h.StepUntil([&] { return !a.searchLoading.Peek(); }));
    if (with_people) {
      EXPECT_EQ(ids(a.searchItems.Peek()), std::vector<std::string>{"pa"});
      EXPECT_TRUE(toasts(h).empty());
    } else {
      EXPECT_EQ(ids(a.searchItems.Peek()), std::vector<std::string>{"prev"});
      const auto t = toasts(h);
      ASSERT_EQ(t.size(), 1u);
      // "Search failed|" is 14 characters long, so this pins the title and the end of it, and
      // leaves the wording of the description free.
      EXPECT_EQ(t[0].substr(0, 14), "Search failed|");
      EXPECT_EQ(t[0].find("tok-u1"), std::string::npos) << t[0];
    }
  }
}

}  // namespace
}  // namespace orvan::app
