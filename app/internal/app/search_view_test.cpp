// The search page through the page window: its header and states per kind of
// search in both languages, the people row and its chips, the type filter that
// reruns the search, and goldens against an Emby server played by the fixture
// server.
#include "app/internal/app/search_view.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"

namespace orvan::app {
namespace {

using testing::EmbyFixture;
using testing::PageWindow;
using json = nlohmann::json;

using testing::SignedInto;

// Builds an item as the App holds it; EmbyFixture::Item is the counterpart for the server's JSON
// replies. The picture tag is entered only when one is given, so that an item without a picture
// has no "Primary" key at all.
ItemPtr Item(std::string id, std::string name, std::string primary = "", std::string type = "Movie") {
  auto it = std::make_shared<emby::BaseItem>();
  it->ID = std::move(id);
  it->Name = std::move(name);
  it->Type = std::move(type);
  if (!primary.empty()) it->ImageTags["Primary"] = primary;
  return it;
}

// The running number keeps the IDs distinct, which the grid needs because it uses them as keys.
ItemList Titles(int n) {
  ItemList out;
  for (int i = 0; i < n; ++i) out.push_back(Item(fmt::format("m{}", i), fmt::format("Title {}", i)));
  return out;
}

// A signed-in window on a fixture server of its own. The order of the members matters: the window
// is built from the server and must be destroyed before it.
struct Page {
  EmbyFixture emby;
  PageWindow w;
  explicit Page(const std::string& lang = "en", const std::string& theme = "dark") : w(SignedInto(emby)) {
    testing::ServePictures(emby);
    w.SetLanguage(lang);
    w.SetTheme(theme);
  }
  App& a() { return w.app(); }
  // The signals are filled before mounting, so the page is built with the wanted state and no
  // search has to run to reach it.
  void Show(std::function<void(App&)> before = nullptr) {
    if (before) before(a());
    w.Mount([](App& app) { app.searchView(); });
  }
  // Counts only the item queries, which are what a search sends; picture requests go to other
  // paths and do not disturb the number.
  int Requests() { return static_cast<int>(emby.server().RequestsTo("/Users/u1/Items").size()); }
  // Looks for visible text and for accessible labels alike, because some parts, such as the result
  // grid, are known only by their label.
  bool Has(const std::string& t) { return w.CountText(t) + static_cast<int>(w.WithLabel(t).size()) > 0; }
};

TEST(SearchPageRules, PersonInitials) {
  struct Case {
    const char* name;
    const char* want;
  };
  // The initial is a whole character, not a byte: "élodie" starts with two bytes that become "É"
  // together. The lone byte 0xff is not valid UTF-8 and gives the replacement character.
  const Case kCases[] = {{"", "?"}, {"  \t", "?"}, {"ann", "A"}, {" 周迅", "周"}, {"élodie", "É"}, {"\xff", "\uFFFD"}};
  for (const Case& c : kCases) EXPECT_EQ(personInitial(c.name), c.want) << c.name;
}

TEST(SearchPage, HeaderAndStatePerKindOfSearch) {
  struct Case {
    const char* name;
    const char* lang;
    const char* query;
    const char* person;
    bool loading;
    int titles, people;
    const char* eyebrow;
    const char* title;
    std::vector<std::string> want, absent;
  };
  // In the want and absent lists "Search results" stands for the grid itself, whose label it is.
  // The counts in the header come from the stored titles even while loading, hence "3 RESULTS"
  // over a skeleton.
  const Case kCases[] = {
      {"spaces only is no search", "en", "   ", "", false, 0, 0, "SEARCH", "Search",
       {"Search your library", "Type in the sidebar search box or press Cmd/Ctrl+F from anywhere."},
       {"No matches found", "Search results"}},
      {"prompt in Chinese", "zh", "", "", false, 0, 0, "搜索", "搜索",
       {"搜索媒体库", "在左侧搜索框输入关键词，或随时按 Cmd/Ctrl+F 快速搜索。"}, {"未找到匹配结果"}},
      {"one title", "en", " heat ", "", false, 1, 0, "1 RESULT", "Results for “heat”", {"Search results", "Title 0"},
       {"People", "No matches found"}},
      {"no matches", "en", "zzz", "", false, 0, 0, "0 RESULTS", "Results for “zzz”",
       {"No matches found", "Try a different title or clear the category filter."}, {"Search results"}},
      {"no matches in Chinese", "zh", "zzz", "", false, 0, 0, "共 0 个结果", "“zzz”的搜索结果",
       {"未找到匹配结果", "请尝试其他关键词或切换分类筛选。"}, {}},
      {"people but no titles: an empty grid", "en", "ann", "", false, 0, 2, "0 RESULTS", "Results for “ann”",
       {"People", "Search results", "Person 0"}, {"No matches found"}},
      {"loading hides the people and the grid", "en", "ann", "", true, 3, 2, "3 RESULTS", "Results for “ann”",
       {"Searching…"}, {"People", "Person 0", "Search results", "No matches found"}},
      {"person search", "en", "Ann Hui", "Ann Hui", false, 12, 0, "CAST & CREW · 12 RESULTS",
       "Results for “Ann Hui”", {"Search results"}, {"People"}},
      {"person search in Chinese", "zh", "许鞍华", "许鞍华", false, 1, 0, "演职人员 · 共 1 个结果", "“许鞍华”的搜索结果",
       {"搜索结果"}, {}},
      {"a query is shown literally", "en", "%s {0} \"x\" 100%", "", false, 0, 0, "0 RESULTS",
       "Results for “%s {0} \"x\" 100%”", {}, {}},
  };
  for (const Case& c : kCases) {
    // Every case gets a new window and server, so neither signals nor counted requests carry over
    // from the one before.
    Page p(c.lang);
    p.Show([&](App& a) {
      a.searchQuery.Set(c.query);
      a.searchPersonName.Set(c.person);
      a.searchItems.Set(Titles(c.titles));
      ItemList people;
      for (int i = 0; i < c.people; ++i) people.push_back(Item(fmt::format("p{}", i), fmt::format("Person {}", i)));
      a.searchPeople.Set(people);
      a.searchLoading.Set(c.loading);
    });
    // The Chinese eyebrow and title of the prompt are the same word.
    const int same = std::string(c.eyebrow) == c.title ? 2 : 1;
    // Where both words are equal, each of the two checks finds the eyebrow and the title and must
    // count 2.
    EXPECT_EQ(p.w.CountText(c.eyebrow), same) << c.name;
    EXPECT_EQ(p.w.CountText(c.title), same) << c.name;
    for (const auto& t : c.want) EXPECT_TRUE(p.Has(t)) << c.name << ": " << t;
    for (const auto& t : c.absent) EXPECT_FALSE(p.Has(t)) << c.name << ": " << t;
    EXPECT_EQ(p.Requests(), 0) << c.name << ": the page itself never asks";
  }
}

TEST(SearchPage, AccessibleLabelsInBothLanguages) {
  struct Case {
    const char* lang;
    std::vector<std::string> labels;
  };
  const Case kCases[] = {
      {"en", {"Search filter", "All", "Movies", "TV Shows", "Episodes", "Search results", "Ann Hui"}},
      {"zh", {"搜索筛选", "全部", "电影", "剧集", "单集", "搜索结果", "Ann Hui"}},
  };
  for (const Case& c : kCases) {
    Page p(c.lang);
    p.Show([](App& a) {
      a.searchQuery.Set("ann");
      a.searchItems.Set(Titles(1));
      a.searchPeople.Set({Item("p1", "Ann Hui")});
    });
    // Exactly one: a missing translation gives 0, and a label used on two nodes gives more.
    for (const auto& l : c.labels) EXPECT_EQ(p.w.WithLabel(l).size(), 1u) << c.lang << ": " << l;
    // The heading is plain text without a label, so it is counted separately. Wrapping one side in
    // std::string makes this compare the characters and not two pointers.
    EXPECT_EQ(p.w.CountText(c.lang == std::string("zh") ? "演职人员" : "People"), 1) << c.lang;
  }
}

TEST(SearchPage, PersonChipsShowPhotoOrInitialAndStartAPersonSearch) {
  Page p;
  // The reference is kept so that the reply can be exchanged later in the test.
  auto& items = p.emby.server().On("GET", "/Users/u1/Items").Json({{"Items", json::array()}, {"TotalRecordCount", 0}});
  p.Show([](App& a) {
    a.searchQuery.Set("an");
    a.searchItems.Set(Titles(1));
    // The four people cover the ways a chip can look: nothing known, a name without a tag, a tag
    // without an id, and both id and tag.
    a.searchPeople.Set({Item("", "", ""), Item("p2", "ann lee", ""), Item("", "Bo Yu", "tagB"), Item("p4", "Cy Twombly", "tagC")});
  });
  App& a = p.a();
  // Blank and nameless: "?"; lower case: upper-cased; a tag without an id: the initial.
  for (const char* t : {"?", "A", "B"}) EXPECT_EQ(p.w.CountText(t), 1) << t;
  EXPECT_EQ(p.w.CountText("C"), 0) << "a person with an id and a tag shows the picture";
  // The picture is fetched in the background, so the request has to be waited for before it can be
  // inspected.
  ASSERT_TRUE(p.w.SettleUntil([&] { return !p.emby.server().RequestsTo("/Items/p4/Images/Primary").empty(); }));
  const auto pic = p.emby.server().RequestsTo("/Items/p4/Images/Primary")[0];
  EXPECT_EQ(pic.Query("tag"), "tagC");
  EXPECT_EQ(pic.Query("maxWidth"), "96");
  // This is the path the person with a tag but no id would produce if the chip did not check the
  // id.
  EXPECT_TRUE(p.emby.server().RequestsTo("/Items//Images/Primary").empty());

  // The new reply must be in place before the click, because the click itself starts the search.
  items.Json({{"Items", json::array({EmbyFixture::Item("m7", "A Simple Life"), EmbyFixture::Item("m8", "Boat People")})},
              {"TotalRecordCount", 2}});
  p.w.ClickNode(p.w.WithLabel("ann lee").at(0));
  EXPECT_EQ(a.searchPersonID.Peek(), "p2");
  EXPECT_EQ(a.searchQuery.Peek(), "ann lee");
  EXPECT_EQ(a.currentRoute.Peek().Kind, "search");
  ASSERT_TRUE(p.w.SettleUntil([&] { return a.searchItems.Peek().size() == 2; }));
  // The wait above watches the signal only; settling lets the page draw the new titles before its
  // texts are counted.
  p.w.Settle();
  EXPECT_EQ(p.emby.server().RequestsTo("/Users/u1/Items").back().Query("PersonIds"), "p2");
  EXPECT_EQ(p.w.CountText("CAST & CREW · 2 RESULTS"), 1);
  EXPECT_EQ(p.w.CountText("Results for “ann lee”"), 1);
  EXPECT_EQ(p.w.CountText("People"), 0) << "a person search has no people row";
  EXPECT_EQ(p.w.CountText("A Simple Life"), 1);
}

TEST(SearchPage, TypeFilterWritesTheFilterAndRerunsOnlyOnAChange) {
  struct Case {
    const char* built_with;
    const char* click;
    const char* want;  // empty: no change, no search
  };
  // "bogus" is shown as All, so clicking All there changes nothing and the unknown filter stays as
  // it was. Clicking the segment already shown is likewise no choice, as in the first case.
  const Case kCases[] = {
      {"Episode", "Episodes", ""},  {"Episode", "All", "all"},   {"", "All", ""},
      {"bogus", "All", ""},         {"Movie", "TV Shows", "Series"}, {"all", "Movies", "Movie"},
      {"Series", "Episodes", "Episode"},
  };
  for (const Case& c : kCases) {
    Page p;
    p.emby.server().On("GET", "/Users/u1/Items").Json({{"Items", json::array()}, {"TotalRecordCount", 0}});
    p.Show([&](App& a) {
      a.searchQuery.Set("heat");
      a.searchFilter.Set(c.built_with);
    });
    ASSERT_EQ(p.w.WithLabel("Search filter").size(), 1u);
    p.w.ClickNode(p.w.WithLabel(c.click).at(0));
    p.w.Settle();
    // No wait is possible for something that must not happen, so the page is settled first and
    // then the filter and the request count are both checked.
    if (std::string(c.want).empty()) {
      EXPECT_EQ(p.a().searchFilter.Peek(), c.built_with) << c.built_with << " → " << c.click;
      EXPECT_EQ(p.Requests(), 0) << c.built_with << " → " << c.click;
      continue;
    }
    EXPECT_EQ(p.a().searchFilter.Peek(), c.want) << c.built_with << " → " << c.click;
    ASSERT_TRUE(p.w.SettleUntil([&] { return p.Requests() >= 1; })) << c.built_with << " → " << c.click;
    const std::string types = p.emby.server().RequestsTo("/Users/u1/Items").back().Query("IncludeItemTypes");
    // Only the single types are passed on as they are; "all" is sent as a list of types, which the
    // next test checks.
    if (std::string(c.want) != "all") {
      EXPECT_EQ(types, c.want);
    }
  }
}

// A person search started from the page searches every type: the filter shows
// "All" then, and choosing the type it showed before searches that type again.
TEST(SearchPage, PersonChipResetsTheShownFilter) {
  struct Case {
    const char* built_with;
    const char* then_click;
    const char* want_types;
  };
  const Case kCases[] = {
      {"Movie", "Movies", "Movie"},
      {"Episode", "Episodes", "Episode"},
      {"Series", "TV Shows", "Series"},
  };
  for (const Case& c : kCases) {
    Page p;
    p.emby.server()
        .On("GET", "/Users/u1/Items")
        .Json({{"Items", json::array({EmbyFixture::Item("m7", "A Simple Life")})}, {"TotalRecordCount", 1}});
    p.Show([&](App& a) {
      a.searchQuery.Set("ann");
      a.searchFilter.Set(c.built_with);
      a.searchItems.Set(Titles(1));
      a.searchPeople.Set({Item("p2", "Ann Lee")});
    });
    App& a = p.a();
    p.w.ClickNode(p.w.WithLabel("Ann Lee").at(0));
    // Waiting for loading to end as well makes sure that the person search is complete. Settling
    // afterwards gives a second search, set off by the filter or the changed query, the chance to
    // show up in the count.
    ASSERT_TRUE(p.w.SettleUntil([&] { return p.Requests() >= 1 && !a.searchLoading.Peek(); })) << c.built_with;
    p.w.Settle();
    EXPECT_EQ(a.searchFilter.Peek(), "all") << c.built_with;
    EXPECT_EQ(p.Requests(), 1) << c.built_with << ": one person search, not one more for the filter";
    EXPECT_EQ(p.emby.server().RequestsTo("/Users/u1/Items").back().Query("IncludeItemTypes"),
              "Movie,Series,Episode,BoxSet")
        << c.built_with;

    // For "Movie" the chip has moved the control from 1 to 0, so this click is a change from "all"
    // to "Movie" and sends request two. Had the control stayed on Movies, the click would do
    // nothing and the wait below would fail.
    p.w.ClickNode(p.w.WithLabel(c.then_click).at(0));
    ASSERT_TRUE(p.w.SettleUntil([&] { return p.Requests() >= 2; })) << c.built_with << ": no search for " << c.then_click;
    EXPECT_EQ(a.searchFilter.Peek(), c.want_types) << c.built_with;
    const auto last = p.emby.server().RequestsTo("/Users/u1/Items").back();
    EXPECT_EQ(last.Query("IncludeItemTypes"), c.want_types) << c.built_with;
    // Changing the type reruns the search with the person still set, so the filter narrows the
    // person's titles and does not fall back to a text search for the name.
    EXPECT_EQ(last.Query("PersonIds"), "p2") << c.built_with << ": still the person's titles";
  }
}

TEST(SearchPage, ActivationOpensTheItem) {
  Page p;
  p.Show([](App& a) {
    a.searchQuery.Set("heat");
    a.searchItems.Set({Item("m1", "Heat"), Item("s1", "Heat Wave", "", "Series")});
  });
  // The second item is clicked, not the first, so that opening the wrong cell would be noticed. It
  // is a series, and openItem sends everything but a folder to the detail page.
  p.w.ClickNode(p.w.WithLabel("Heat Wave").at(0));
  EXPECT_EQ(p.a().currentRoute.Peek().Kind, "detail");
  EXPECT_EQ(p.a().currentRoute.Peek().ID, "s1");
}

TEST(SearchPage, Goldens) {
  {
    Page p("en", "dark");
    // Called without a setup function, so the page shows what a freshly signed-in App holds.
    p.Show();
    EXPECT_TRUE(testing::MatchesGolden("search_prompt_en_dark", p.w.Draw()));
  }
  {
    Page p("en", "light");
    ItemList titles;
    const char* names[] = {"Heat", "Heat Wave", "The Heat", "Heatwave", "In the Heat of the Night", "Body Heat"};
    for (int i = 0; i < 6; ++i) titles.push_back(Item(fmt::format("m{}", i), names[i], fmt::format("t{}", i)));
    p.Show([&](App& a) {
      a.searchQuery.Set("heat");
      a.searchItems.Set(titles);
      // One person has a picture, one only a lower-case name and one nothing, so the image shows a
      // photo, the initial "R" and a "?" side by side.
      a.searchPeople.Set({Item("p1", "Al Pacino", "pa"), Item("p2", "robert De Niro", ""), Item("p3", "", "")});
    });
    // Seven pictures are expected: six posters and the photo of the one person with a tag. Drawing
    // before they are in memory would make the image depend on how fast they load.
    ASSERT_TRUE(p.w.SettleUntil([&] { return p.a().images->Stats().MemImages >= 7; }));
    p.w.Settle();
    EXPECT_TRUE(testing::MatchesGolden("search_results_en_light", p.w.Draw()));
  }
  {
    Page p("zh", "dark");
    p.Show([](App& a) { a.searchQuery.Set("不存在的片名"); });
    // Checking the text first tells a page in the wrong state apart from one that merely looks
    // different from the stored image.
    EXPECT_EQ(p.w.CountText("未找到匹配结果"), 1);
    EXPECT_TRUE(testing::MatchesGolden("search_no_matches_zh_dark", p.w.Draw()));
  }
}

}  // namespace
}  // namespace orvan::app
