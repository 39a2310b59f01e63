// The library page through the page window: its states, header texts in both
// languages, the controls that write signals and reload through the loader,
// and pictures served by an Emby server played by the fixture server.
#include "app/internal/app/library_view.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "framework/base/testing/image_encode.h"
#include "framework/ui/input_testing.h"

namespace orvan::app {
namespace {

using testing::EmbyFixture;
using testing::PageWindow;
using testing::ServePictures;
using json = nlohmann::json;

using testing::SignedInto;

// An empty primary leaves ImageTags without a "Primary" entry rather than storing an empty tag, so
// "" in the tests below means an item with no picture at all.
ItemPtr Movie(std::string id, std::string name, std::string primary = "", std::string type = "Movie") {
  auto it = std::make_shared<emby::BaseItem>();
  it->ID = std::move(id);
  it->Name = std::move(name);
  it->Type = std::move(type);
  if (!primary.empty()) it->ImageTags["Primary"] = primary;
  return it;
}

// One signed-in page over its own fixture server. The emby member must stay declared before w: the
// window is built from it, and members are destroyed in reverse order, so the server outlives the
// window that talks to it.
struct Page {
  EmbyFixture emby;
  PageWindow w;
  explicit Page(const std::string& lang = "en", const std::string& theme = "dark") : w(SignedInto(emby)) {
    ServePictures(emby);
    w.SetLanguage(lang);
    w.SetTheme(theme);
  }
  App& a() { return w.app(); }
  // Puts the page into a known state without the loader: the route is set first, then the before
  // callback seeds signals, and only then is the page mounted, so its first build already sees
  // those values. Seeding after the mount would test an update instead.
  void Show(const route& r, std::function<void(App&)> before = nullptr) {
    a().currentRoute.Set(r);
    if (before) before(a());
    // The favourites page takes its title from the current language and ignores the route's own
    // Title; a library shows the route's Title as it stands.
    const bool fav = r.Kind == "favorites";
    w.Mount([fav, title = r.Title](App& app) { app.libraryView(fav ? app.tr("Favorites", "收藏") : title, fav); });
  }
  // Counts list requests since the fixture started, so tests expect running totals (1, 2, 3, 4),
  // not the number since the last click. Picture requests use other paths and do not add to it.
  int Requests() { return static_cast<int>(emby.server().RequestsTo("/Users/u1/Items").size()); }
};

// Fields to labels, then labels to fields. The two mappings are not inverses: "ProductionYear"
// shows as "Release Year", but choosing "Release Year" gives "PremiereDate".
TEST(LibraryPageRules, SortLabelsBothWays) {
  struct Case {
    const char* field;
    const char* en;
    const char* zh;
  };
  // Field names that must fold together are listed next to each other: an empty field and the
  // lower-case "sortname" both read as Title, and the two date-of-release fields share one label.
  const Case kCases[] = {{"SortName", "Title", "标题"},          {"", "Title", "标题"},
                         {"sortname", "Title", "标题"},          {"DateCreated", "Date Added", "添加日期"},
                         {"PremiereDate", "Release Year", "发行年份"}, {"ProductionYear", "Release Year", "发行年份"},
                         {"CommunityRating", "Rating", "评分"},  {"Runtime", "Runtime", "时长"}};
  // One harness serves the whole loop. The last language set is "zh", which is why the list of
  // options after the loop is expected in Chinese.
  testing::AppHarness h;
  for (const Case& c : kCases) {
    h.app().SetLanguageMode("en");
    EXPECT_EQ(h.app().sortFieldToLabel(c.field), c.en) << c.field;
    h.app().SetLanguageMode("zh");
    EXPECT_EQ(h.app().sortFieldToLabel(c.field), c.zh) << c.field;
  }
  EXPECT_EQ(h.app().sortFieldOptions(), (std::vector<std::string>{"标题", "添加日期", "发行年份", "评分", "时长"}));

  struct Choice {
    const char* label;
    const char* field;
    const char* order;
  };
  // Labels of both languages are accepted whatever the app's language is. Matching is exact:
  // "runtime" in lower case is no known label and falls back to SortName, Ascending, as the empty
  // text does.
  for (const Choice& c : {Choice{"Release Year", "PremiereDate", "Descending"},
                          Choice{"发行年份", "PremiereDate", "Descending"}, Choice{"标题", "SortName", "Ascending"},
                          Choice{"Date Added", "DateCreated", "Descending"}, Choice{"评分", "CommunityRating", "Descending"},
                          Choice{"Runtime", "Runtime", "Descending"}, Choice{"runtime", "SortName", "Ascending"},
                          Choice{"", "SortName", "Ascending"}}) {
    EXPECT_EQ(sortForLabel(c.label), std::make_pair(std::string(c.field), std::string(c.order))) << c.label;
  }
}

TEST(LibraryPageRules, LandscapeWhenFramesAreAtLeastHalf) {
  struct Case {
    const char* name;
    std::vector<const char*> tags;  // "" for no primary tag
    bool want;
  };
  // A tag counts as a frame only with the exact prefix "vthumb:"; "vthumb" without the colon and
  // "VTHUMB:x" count as other pictures. The long cases change their answer near the end of the
  // list: after p1, p2, p3, vthumb:a, vthumb:b it is 2 frames to 3 posters, and the last frame
  // makes it 3 to 3, so a decision taken too early fails here.
  const Case kCases[] = {
      {"all frames", {"vthumb:a", "vthumb:b"}, true},
      {"three and three", {"vthumb:a", "vthumb:b", "vthumb:c", "p1", "p2", "p3"}, true},
      {"two and three", {"vthumb:a", "vthumb:b", "p1", "p2", "p3"}, false},
      {"no primary tags", {"", ""}, false},
      {"untagged items count neither way", {"vthumb:a", "", "", ""}, true},
      {"nothing", {}, false},
      {"a prefix that is not exact", {"vthumb", "VTHUMB:x"}, false},
      {"posters first, frames tie at the end", {"p1", "p2", "p3", "vthumb:a", "vthumb:b", "vthumb:c"}, true},
      {"frames first, posters pass them at the end", {"vthumb:a", "vthumb:b", "vthumb:c", "p1", "p2", "p3", "p4"},
       false},
      {"posters first, one frame short", {"p1", "p2", "p3", "vthumb:a", "vthumb:b", ""}, false},
  };
  for (const Case& c : kCases) {
    ItemList items;
    for (const char* t : c.tags) items.push_back(Movie("i", "n", t));
    // Each list also ends in a null item, which must be skipped. Counted as an ordinary picture,
    // it would turn "three and three" into 3 against 4 and the answer to false.
    items.push_back(nullptr);
    EXPECT_EQ(landscapeLibrary(items), c.want) << c.name;
  }
}

// Seeds loading, error and items together to pin their precedence: loading hides the other two, an
// error hides the items, and the empty text appears only when neither is set.
TEST(LibraryPage, OneStateAtATime) {
  struct Case {
    const char* name;
    bool fav, loading;
    const char* err;
    int items;
    std::vector<std::string> want, absent;
  };
  const Case kCases[] = {
      {"loading hides the error and the items", false, true, "boom", 3, {}, {"boom", "Retry", "Movies grid"}},
      {"error with retry", false, false, "boom", 3, {"boom", "Retry"}, {"Movies grid", "No items found"}},
      {"empty library", false, false, "", 0,
       {"No items found", "Try clearing filters or refreshing this library."}, {"Movies grid"}},
      {"empty favourites", true, false, "", 0,
       {"No favorites yet", "Mark movies or shows with the heart button to see them here."}, {"No items found"}},
      {"grid", false, false, "", 3, {"Movies grid", "Title 0", "Title 2"}, {"No items found", "Retry"}},
      {"favourites grid", true, false, "", 1, {"Favorites grid"}, {"Favorites Filter"}},
  };
  for (const Case& c : kCases) {
    // A new page for each case, so no signal or request count carries over from the one before.
    Page p;
    p.Show(c.fav ? route{"favorites", "", "Favorites"} : route{"library", "m", "Movies"}, [&](App& a) {
      ItemList items;
      for (int i = 0; i < c.items; ++i) items.push_back(Movie(fmt::format("m{}", i), fmt::format("Title {}", i)));
      a.libItems.Set(items);
      a.libLoading.Set(c.loading);
      a.libErr.Set(c.err);
    });
    for (const auto& t : c.want) {
      // A wanted string may be drawn text or a node's label, so both counts are added and one hit
      // is enough; an absent string must be found in neither.
      EXPECT_GE(p.w.CountText(t) + static_cast<int>(p.w.WithLabel(t).size()), 1) << c.name << ": " << t;
    }
    for (const auto& t : c.absent) {
      EXPECT_EQ(p.w.CountText(t) + static_cast<int>(p.w.WithLabel(t).size()), 0) << c.name << ": " << t;
    }
    if (c.loading) {
      EXPECT_EQ(p.w.WithLabel("Loading Movies…").size(), 1u) << c.name;
    }
    // The page itself never asks the server.
    EXPECT_EQ(p.Requests(), 0) << c.name;
  }
}

// The server's total wins when it is above zero, otherwise the loaded items are counted: total 812
// with 3 items reads "812 TITLES", total 0 with 3 items reads "3 TITLES". English has a singular
// for 1; the Chinese form does not change.
TEST(LibraryPage, EyebrowCountsInBothLanguages) {
  struct Case {
    const char* lang;
    int total, items;
    const char* want;
  };
  const Case kCases[] = {
      {"en", 0, 3, "3 TITLES"}, {"en", 0, 0, "0 TITLES"}, {"en", 1, 1, "1 TITLE"},
      {"en", 812, 3, "812 TITLES"}, {"zh", 1, 1, "共 1 项"}, {"zh", 0, 2, "共 2 项"},
  };
  for (const Case& c : kCases) {
    Page p(c.lang);
    p.Show({"library", "m", "Movies"}, [&](App& a) {
      ItemList items;
      for (int i = 0; i < c.items; ++i) items.push_back(Movie(fmt::format("m{}", i), "x"));
      a.libItems.Set(items);
      a.libTotal.Set(c.total);
    });
    EXPECT_EQ(p.w.CountText(c.want), 1) << c.lang << " " << c.total << " " << c.items;
  }
}

// Each step builds on the state left by the one before: the filters stay on, and the request count
// keeps growing. Reordering the clicks changes the expected totals and the final query.
TEST(LibraryPage, ControlsWriteSignalsAndReloadThroughTheLoader) {
  Page p;
  p.emby.server().On("GET", "/Users/u1/Items").Json({{"Items", json::array()}, {"TotalRecordCount", 0}});
  // "ProductionYear" is chosen because its label maps back to a different field, "PremiereDate".
  // Picking the same label again further down can then be seen to leave the field alone.
  p.Show({"library", "m", "Movies"}, [](App& a) { a.libSort.Set("ProductionYear"); });
  App& a = p.a();
  // The select shows the label of the field as the page was built.
  EXPECT_EQ(p.w.CountText("Release Year"), 1);

  p.w.ClickNode(p.w.WithLabel("Unplayed").at(0));
  EXPECT_TRUE(a.libOnlyUnplayed.Peek());
  // The request arrives some time after the click, so the test waits for it; ASSERT stops the test
  // here rather than letting the next line index an empty list.
  ASSERT_TRUE(p.w.SettleUntil([&] { return p.Requests() == 1; }));
  EXPECT_EQ(p.emby.server().RequestsTo("/Users/u1/Items")[0].Query("Filters"), "IsUnplayed");

  p.w.ClickNode(p.w.WithLabel("Favorites Filter").at(0));
  EXPECT_TRUE(a.libOnlyFav.Peek());
  ASSERT_TRUE(p.w.SettleUntil([&] { return p.Requests() == 2; }));

  // Anything but "Descending" reads as ascending; a click sets "Descending".
  a.libSortOrder.Set("");
  p.w.Settle();
  p.w.ClickNode(p.w.WithLabel("Sort Order").at(0));
  EXPECT_EQ(a.libSortOrder.Peek(), "Descending");
  ASSERT_TRUE(p.w.SettleUntil([&] { return p.Requests() == 3; }));

  // Choosing the label already shown does nothing.
  p.w.ClickNode(p.w.WithLabel("Sort By").at(0));
  // The "Rating" option being present shows that the list is open before an option is clicked.
  ASSERT_EQ(p.w.WithLabel("Rating").size(), 1u);
  // The select itself shows this text too, so the last match is taken to reach the option in the
  // open list.
  p.w.ClickNode(p.w.WithLabel("Release Year").back());
  // The condition is never true, so this waits out its whole limit and gives an unwanted reload
  // time to reach the server before the count is checked.
  p.w.SettleUntil([] { return false; }, 30);
  EXPECT_EQ(p.Requests(), 3);
  EXPECT_EQ(a.libSort.Peek(), "ProductionYear");

  // Another field resets the direction to that field's.
  p.w.ClickNode(p.w.WithLabel("Sort By").at(0));
  p.w.ClickNode(p.w.WithLabel("Title").back());
  // The direction was "Descending" after the earlier click, so "Ascending" here can only come from
  // the new field's default.
  EXPECT_EQ(a.libSort.Peek(), "SortName");
  EXPECT_EQ(a.libSortOrder.Peek(), "Ascending");
  ASSERT_TRUE(p.w.SettleUntil([&] { return p.Requests() == 4; }));
  const auto last = p.emby.server().RequestsTo("/Users/u1/Items").back();
  EXPECT_EQ(last.Query("SortBy"), "SortName");
  EXPECT_EQ(last.Query("SortOrder"), "Ascending");
  // Both pills are still on, so the reload after a sort change must carry both filters, joined by
  // a comma.
  EXPECT_EQ(last.Query("Filters"), "IsUnplayed,IsFavorite");
}

TEST(LibraryPage, RetryReloadsAndTheErrorNeverShowsTheToken) {
  Page p;
  // The error body repeats a request address with the session's token in its query, so the text
  // shown to the user has to be cleaned of it.
  p.emby.server().On("GET", "/Users/u1/Items").Status(500).Body("upstream refused " + p.emby.url() + "/Items?api_key=tok-u1");
  p.Show({"library", "m", "Movies"});
  App& a = p.a();
  // The page does not load by itself, so the test starts the first request; Retry then makes the
  // second, which is the total of 2 awaited at the end.
  a.loadLibrary("m", false);
  ASSERT_TRUE(p.w.SettleUntil([&] { return !a.libErr.Peek().empty(); }));
  ASSERT_EQ(p.w.CountText("Retry"), 1);
  p.w.Walk([&](vesk::ui::nodeID id) {
    const auto& texts = p.w.engine().texts;
    // Node ids index the engine's texts, but the walk may yield an id beyond the end of that list,
    // so the bound is checked first.
    if (id < texts.size()) {
      EXPECT_EQ(texts[id].find("tok-u1"), std::string::npos) << texts[id];
    }
  });
  p.w.ClickNode(p.w.WithLabel("Retry").at(0));
  ASSERT_TRUE(p.w.SettleUntil([&] { return p.Requests() == 2; }));
}

TEST(LibraryPage, ActivationOpensFoldersAsLibrariesAndItemsAsDetails) {
  Page p;
  p.emby.server().On("GET", "/Users/u1/Items").Json({{"Items", json::array()}, {"TotalRecordCount", 0}});
  p.Show({"library", "m", "Movies"}, [](App& a) {
    a.libItems.Set({Movie("f1", "Old Films", "", "Folder"), Movie("", "No Id"), Movie("m1", "Heat")});
  });
  App& a = p.a();
  // The item without an ID is clicked first, while the library route is still current: it must not
  // navigate. The folder click afterwards replaces the route and pushes the old one onto the
  // history.
  p.w.ClickNode(p.w.WithLabel("No Id").at(0));
  EXPECT_EQ(a.currentRoute.Peek().Kind, "library");
  p.w.ClickNode(p.w.WithLabel("Old Films").at(0));
  EXPECT_EQ(a.currentRoute.Peek(), (route{"library", "f1", "Old Films"}));
  EXPECT_EQ(a.history.Peek().back(), (route{"library", "m", "Movies"}));
}

TEST(LibraryPage, GridBuildsOnlyRowsNearTheViewAndScrolls) {
  Page p;
  p.Show({"library", "m", "Movies"}, [](App& a) {
    ItemList items;
    for (int i = 0; i < 500; ++i) items.push_back(Movie(fmt::format("m{}", i), fmt::format("Title {}", i)));
    a.libItems.Set(items);
  });
  EXPECT_EQ(p.w.CountText("Title 0"), 1);
  EXPECT_EQ(p.w.CountText("Title 400"), 0);
  int cards = 0;
  // Adds 1 for each node whose label starts with "Title ", so this counts the cards built, not the
  // 500 items held.
  p.w.Walk([&](vesk::ui::nodeID id) { cards += p.w.Label(id).starts_with("Title "); });
  EXPECT_LT(cards, 60);
  // Tries one wheel direction, then the other, so the test does not depend on which sign scrolls
  // down. At the top the wrong direction leaves "Title 0" in place; once it is gone, neither loop
  // sends another event.
  for (int i = 0; i < 12 && p.w.CountText("Title 0") == 1; ++i) p.w.Event(vesk::ui::testing::Wheel(640, 500, 0, -300, true));
  for (int i = 0; i < 12 && p.w.CountText("Title 0") == 1; ++i) p.w.Event(vesk::ui::testing::Wheel(640, 500, 0, 300, true));
  EXPECT_EQ(p.w.CountText("Title 0"), 0);
  // The header stays in place.
  EXPECT_EQ(p.w.CountText("500 TITLES"), 1);
}

TEST(LibraryPage, PostersGoldenInEnglish) {
  Page p("en", "dark");
  ItemList items;
  const char* names[] = {"Heat", "Ran", "Alien", "Brazil", "Persona", "Solaris", "Stalker", "Vertigo", "Ikiru",
                         "Le Samouraï", "Paris, Texas", "Three Colours: Blue", "Yi Yi", "Playtime"};
  for (int i = 0; i < 14; ++i) {
    // Movie returns a shared item that is not edited in place, so a copy is made to set the
    // remaining fields.
    auto it = std::make_shared<emby::BaseItem>(*Movie(fmt::format("m{}", i), names[i], fmt::format("t{}", i)));
    it->ProductionYear = 1960 + 3 * i;
    // Every third film, from i = 0, has rating 0; the others rise from 6.7 at i = 1 to 9.1 at i =
    // 13, so the picture covers cards of both kinds.
    it->CommunityRating = i % 3 == 0 ? 0 : 6.5 + 0.2 * i;
    if (i == 1) it->UserData.Played = true;
    if (i == 2) it->UserData.IsFavorite = true;
    if (i == 3) {
      // 30 of 100 ticks puts this film at 30% watched.
      it->UserData.PlaybackPositionTicks = 30;
      it->RunTimeTicks = 100;
    }
    items.push_back(it);
  }
  p.Show({"library", "m", "Movies"}, [&](App& a) {
    a.libItems.Set(items);
    a.libTotal.Set(14);
  });
  // The drawing is compared only after all 14 pictures are in memory; otherwise the result would
  // depend on how fast they load.
  ASSERT_TRUE(p.w.SettleUntil([&] { return p.a().images->Stats().MemImages >= 14; }));
  p.w.Settle();
  EXPECT_EQ(p.emby.server().RequestsTo("/Items/m9/Images/Primary").size(), 1u);
  EXPECT_TRUE(testing::MatchesGolden("library_posters_en_dark", p.w.Draw()));
}

// All six primary tags start with "vthumb:", so frames lead 6 to 0 and the library takes landscape
// cards. No total is set, so the header's count of 6 comes from the items.
TEST(LibraryPage, LandscapeGoldenInChinese) {
  Page p("zh", "light");
  ItemList items;
  for (int i = 0; i < 6; ++i) {
    auto it = std::make_shared<emby::BaseItem>(*Movie(fmt::format("v{}", i), fmt::format("家庭录像 {}", i + 1),
                                                      fmt::format("vthumb:{}", i), "Video"));
    it->ProductionYear = 2010 + i;
    items.push_back(it);
  }
  p.Show({"library", "home", "家庭视频"}, [&](App& a) { a.libItems.Set(items); });
  ASSERT_TRUE(p.w.SettleUntil([&] { return p.a().images->Stats().MemImages >= 6; }));
  // A picture in the cache reaches its card through a post that may still be
  // on its way: wait until all six are drawn.
  auto covers_drawn = [&] {
    int n = 0;
    // Only images at least 100 wide count as covers, so smaller images in the drawing cannot end
    // the wait early.
    for (const auto& op : p.w.engine().prev.Ops) n += op.Kind == vesk::scene::kOpImage && op.Rect.W >= 100;
    return n;
  };
  ASSERT_TRUE(p.w.SettleUntil([&] { return covers_drawn() >= 6; }));
  EXPECT_EQ(p.w.CountText("共 6 项"), 1);
  EXPECT_EQ(p.w.WithLabel("家庭视频 grid").size(), 1u);
  EXPECT_TRUE(testing::MatchesGolden("library_landscape_zh_light", p.w.Draw()));
}

// The error text is seeded as it stands, while the title and the retry button must come out in
// Chinese from the page. The favourites-only filter is absent, since this page already lists
// nothing else.
TEST(LibraryPage, ErrorGoldenInChinese) {
  Page p("zh", "dark");
  p.Show({"favorites", "", "Favorites"}, [](App& a) { a.libErr.Set("服务器错误 (500)"); });
  EXPECT_EQ(p.w.CountText("重试"), 1);
  EXPECT_EQ(p.w.CountText("仅看收藏"), 0);
  EXPECT_TRUE(testing::MatchesGolden("library_error_zh_dark", p.w.Draw()));
}

}  // namespace
}  // namespace orvan::app
