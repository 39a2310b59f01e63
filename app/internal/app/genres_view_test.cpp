// The genres page and the genre detail page through the page window: header
// texts in both languages, the states, the controls that write signals and
// reload through the loaders, the cards with their blurred backdrops, and
// goldens against an Emby server played by the fixture server.
#include "app/internal/app/genres_view.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/state.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "framework/ui/regions.h"

namespace orvan::app {
namespace {

using testing::EmbyFixture;
using testing::PageWindow;
using json = nlohmann::json;
using strings = std::vector<std::string>;

using testing::SignedInto;

// The size is taken before the items are moved into the reply; read afterwards it would come from
// an emptied value. The total equals the page, so a reply claims no further pages.
json itemsPage(json items) {
  const int n = static_cast<int>(items.size());
  return {{"Items", std::move(items)}, {"TotalRecordCount", n}};
}

// An empty backdrop adds no tag to the fixture's item, which is how a title without a backdrop is
// made.
json titleJSON(const std::string& id, strings genres, const std::string& backdrop) {
  json j = EmbyFixture::Item(id, "Title " + id);
  j["Genres"] = genres;
  if (!backdrop.empty()) j["BackdropImageTags"] = json::array({backdrop});
  return j;
}

// The English name is used twice, as the shown name and as the only raw name, so it is copied
// where the other texts are moved.
genreCardData Card(std::string key, std::string en, std::string zh, int64_t count, std::string url = "") {
  return genreCardData{std::move(key), en, std::move(zh), {en}, count, std::move(url)};
}

// Without a primary tag the item names no poster, so tests that count loaded pictures can use such
// items and still expect zero.
ItemPtr Item(std::string id, std::string name, std::string primary = "") {
  auto it = std::make_shared<emby::BaseItem>();
  it->ID = std::move(id);
  it->Name = std::move(name);
  it->Type = "Movie";
  if (!primary.empty()) it->ImageTags["Primary"] = primary;
  return it;
}

// The server is declared before the window because members are built in that order and the window
// signs in to it; on the way out the window goes first. The |before| step runs ahead of the mount,
// which matters for signals the pages read just once with Peek.
struct Page {
  EmbyFixture emby;
  PageWindow w;
  explicit Page(const std::string& lang = "en", const std::string& theme = "dark") : w(SignedInto(emby)) {
    testing::ServePictures(emby);
    w.SetLanguage(lang);
    w.SetTheme(theme);
  }
  App& a() { return w.app(); }
  void Genres(std::function<void(App&)> before = nullptr) {
    if (before) before(a());
    w.Mount([](App& app) { app.genresView(); });
  }
  void Detail(std::function<void(App&)> before = nullptr) {
    if (before) before(a());
    w.Mount([](App& app) { app.genreDetailView(); });
  }
  int Requests(const std::string& path) { return static_cast<int>(emby.server().RequestsTo(path).size()); }
  // Counts visible text and accessible labels alike, since the grids can be found only by their
  // label.
  bool Has(const std::string& t) { return w.CountText(t) + static_cast<int>(w.WithLabel(t).size()) > 0; }
};

// The shared server of the loaders: three genres over four titles, with
// backdrops on three of them.
void ServeGenres(EmbyFixture& emby) {
  // The English and the Chinese record for drama end up in one genre, so four records make three
  // cards.
  emby.server().On("GET", "/Genres").Json(itemsPage(json::array(
      {EmbyFixture::Item("g1", "Drama", "Genre"), EmbyFixture::Item("g2", "剧情", "Genre"),
       EmbyFixture::Item("g3", "Crime", "Genre"), EmbyFixture::Item("g4", "Sci-Fi", "Genre")})));
  // m4 has no backdrop tag, so the three cards take theirs from m1, m2 and m3, one each.
  emby.server().On("GET", "/Users/u1/Items").Json(itemsPage(json::array(
      {titleJSON("m1", {"Drama", "Crime"}, "b1"), titleJSON("m2", {"剧情", "Crime"}, "b2"),
       titleJSON("m3", {"Crime", "Sci-Fi"}, "b3"), titleJSON("m4", {"科幻"}, "")})));
}

// "movie" and "Episode" pin down that the match is exact: neither a different case nor another
// item type selects a segment.
TEST(GenresPageRules, MediaFilterIndex) {
  for (const auto& [filter, want] : std::vector<std::pair<std::string, int>>{
           {"Movie", 1}, {"Series", 2}, {"all", 0}, {"", 0}, {"movie", 0}, {"Episode", 0}}) {
    EXPECT_EQ(mediaFilterIndex(filter), want) << filter;
  }
}

TEST(GenresPage, EyebrowAndCardCountsInBothLanguages) {
  struct Case {
    const char* lang;
    size_t genres;
    int64_t count;
    const char* eyebrow;
    const char* count_text;  // empty: no count line
  };
  // Counts of 0 and -4 both expect no count line. The lone genre with one title checks the English
  // singular in the header and on the card.
  const Case kCases[] = {
      {"en", 1, 1, "EXPLORE · 1 GENRE", "1 title"},   {"en", 12, 0, "EXPLORE · 12 GENRES", ""},
      {"en", 2, -4, "EXPLORE · 2 GENRES", ""},        {"en", 3, 57, "EXPLORE · 3 GENRES", "57 titles"},
      {"zh", 1, 1, "按类型探索 · 共 1 个分类", "1 部"}, {"zh", 12, 300, "按类型探索 · 共 12 个分类", "300 部"},
  };
  for (const Case& c : kCases) {
    Page p(c.lang);
    p.Genres([&](App& a) {
      std::vector<genreCardData> cards;
      // The Chinese name is left empty, so a card keeps its English name in Chinese too and one
      // lookup for "Genre 0" serves both languages.
      for (size_t i = 0; i < c.genres; ++i) cards.push_back(Card(fmt::format("k{}", i), fmt::format("Genre {}", i), "", c.count));
      a.genresList.Set(cards);
    });
    EXPECT_EQ(p.w.CountText(c.eyebrow), 1) << c.eyebrow;
    EXPECT_EQ(p.w.CountText(c.lang == std::string("zh") ? "类型" : "Genres"), 1);
    if (*c.count_text) {
      // Each card gets the same count, so its text must appear once per genre.
      EXPECT_EQ(p.w.CountText(c.count_text), static_cast<int>(c.genres)) << c.count_text;
    }
    const auto card = p.w.WithLabel("Genre 0");
    ASSERT_EQ(card.size(), 1u);
    // Two texts are the name and the count, one is the name alone. This would also catch an empty
    // count line that takes up space.
    EXPECT_EQ(p.w.Texts(card[0]).size(), *c.count_text ? 2u : 1u) << c.eyebrow;
  }
}

// The first case sets loading, an error and two cards together, and the second an error with two
// cards, so the order in which the states win is tested and not just each state alone.
TEST(GenresPage, OneStateAtATime) {
  struct Case {
    const char* name;
    const char* lang;
    bool loading;
    const char* err;
    int cards;
    std::vector<std::string> want, absent;
  };
  const Case kCases[] = {
      {"loading", "en", true, "boom", 2, {"Loading genres…", "EXPLORE · 2 GENRES"}, {"boom", "Genres grid"}},
      {"error with retry", "en", false, "boom", 2, {"boom", "Retry"}, {"Genres grid"}},
      {"empty list", "en", false, "", 0,
       {"EXPLORE", "No genres found", "Genres will appear here once your media server indexes metadata."},
       {"Genres grid"}},
      {"empty list in Chinese", "zh", false, "", 0,
       {"探索分类", "暂无类型", "媒体服务器刮削影片元数据后，类型将自动显示在这里。"}, {"类型网格"}},
      {"grid", "en", false, "", 2, {"Genres grid", "Genre 0", "Genre 1"}, {"No genres found", "Retry"}},
  };
  for (const Case& c : kCases) {
    Page p(c.lang);
    p.Genres([&](App& a) {
      std::vector<genreCardData> cards;
      for (int i = 0; i < c.cards; ++i) cards.push_back(Card(fmt::format("k{}", i), fmt::format("Genre {}", i), "", 3));
      a.genresList.Set(cards);
      a.genresLoading.Set(c.loading);
      a.genresErr.Set(c.err);
    });
    for (const auto& t : c.want) EXPECT_TRUE(p.Has(t)) << c.name << ": " << t;
    for (const auto& t : c.absent) EXPECT_FALSE(p.Has(t)) << c.name << ": " << t;
    // The signals are set by hand and no loader is called, so a request here would mean that
    // mounting the page had started a load.
    EXPECT_EQ(p.Requests("/Genres"), 0) << c.name;
  }
}

TEST(GenresPage, SortToggleReordersWithoutAsking) {
  Page p;
  p.Genres([](App& a) {
    // The mode starts out empty to check that it is shown and toggled like "popular".
    a.genresSortMode.Set("");
    // By name the order is anime, crime, war; by count it is war 9, crime 5, anime 2. One is the
    // reverse of the other, so a toggle that does nothing cannot pass.
    a.genresList.Set({Card("war", "War", "战争", 9), Card("anime", "Anime", "动画", 2), Card("crime", "Crime", "犯罪", 5)});
  });
  App& a = p.a();
  auto order = [&] {
    strings out;
    for (const auto& c : a.genresList.Peek()) out.push_back(c.Key);
    return out;
  };
  EXPECT_EQ(p.w.CountText("Popular"), 1) << "anything but alpha reads as popular";
  p.w.ClickNode(p.w.WithLabel("Sort Genres").at(0));
  EXPECT_EQ(a.genresSortMode.Peek(), "alpha");
  EXPECT_EQ(order(), (strings{"anime", "crime", "war"}));
  p.w.Settle();
  EXPECT_EQ(p.w.CountText("A–Z"), 1);
  // The grid follows the list: the first card is now Anime.
  EXPECT_LT(p.w.Box(p.w.WithLabel("Anime").at(0)).X, p.w.Box(p.w.WithLabel("War").at(0)).X);
  p.w.ClickNode(p.w.WithLabel("Sort Genres").at(0));
  EXPECT_EQ(a.genresSortMode.Peek(), "popular");
  EXPECT_EQ(order(), (strings{"war", "crime", "anime"}));
  p.w.Settle();
  // Neither toggle may have reached the server, as sorting works on the list already held.
  EXPECT_EQ(p.Requests("/Genres") + p.Requests("/Users/u1/Items"), 0);
}

// The page is built again in the new language, over the same list: by name it
// must be ordered by the names it now shows.
TEST(GenresPage, ALanguageChangeReordersByTheNamesShown) {
  struct Case {
    const char* from;
    const char* to;
    const char* mode;
    strings want;  // keys in display order after the change
  };
  // The Chinese order by name is 冒险, 剧情, 动作, which follows their code points; by pinyin it would
  // be the other way round. The popular case goes by the counts 3, 2 and 1, which no language
  // changes.
  const Case kCases[] = {
      {"en", "zh", "alpha", {"adventure", "drama", "action"}},
      {"zh", "en", "alpha", {"action", "adventure", "drama"}},
      {"en", "zh", "popular", {"drama", "action", "adventure"}},
  };
  for (const Case& c : kCases) {
    Page p(c.from);
    App& a = p.a();
    const std::vector<genreCardData> cards = {Card("action", "Action", "动作", 2), Card("adventure", "Adventure", "冒险", 1),
                                              Card("drama", "Drama", "剧情", 3)};
    a.genresSortMode.Set(c.mode);
    // The list is sorted for the starting language first, so the wanted order can come only from
    // the change that follows.
    a.genresList.Set(sortGenreCards(cards, c.mode, a.isZHPeek()));
    // As in the main window, a language change builds the page again.
    p.w.Mount([](App& app) { vesk::ui::DynamicOn([&app] { return app.isZH(); }, [&app](bool) { app.genresView(); }); });
    a.SetLanguageMode(c.to);
    p.w.Settle();
    strings keys;
    for (const auto& card : a.genresList.Peek()) keys.push_back(card.Key);
    EXPECT_EQ(keys, c.want) << c.from << " → " << c.to << " " << c.mode;
    // The cards stand in that order, each under the name of the new language.
    const bool zh = std::string(c.to) == "zh";
    // Comparing X alone is enough because three cards fit in one row. Starting at -1 lets the
    // first card pass even at the left edge of the window.
    float last_x = -1;
    for (const std::string& key : c.want) {
      // The result is used without a check against end, so each key in |want| has to be among the
      // cards above.
      const genreCardData& card = *std::find_if(cards.begin(), cards.end(), [&](const auto& x) { return x.Key == key; });
      const auto shown = p.w.WithLabel(zh ? card.NameZH : card.NameEN);
      ASSERT_EQ(shown.size(), 1u) << key;
      const float x = p.w.Box(shown[0]).X;
      EXPECT_GT(x, last_x) << c.from << " → " << c.to << " " << c.mode << ": " << key;
      last_x = x;
    }
    EXPECT_EQ(p.Requests("/Genres") + p.Requests("/Users/u1/Items"), 0);
  }
}

TEST(GenresPage, GridColumnsKeepTheirWidth) {
  // 1280 wide less 2 × 40 of padding: (1200 + 16) / 240 gives 5 columns.
  Page p;
  // Two cards in five columns is the telling case: if the empty columns gave up their width, each
  // card would be (1200 - 16) / 2 = 592 wide.
  p.Genres([](App& a) { a.genresList.Set({Card("a", "Alpha", "", 1), Card("b", "Beta", "", 1)}); });
  const auto first = p.w.Box(p.w.WithLabel("Alpha").at(0));
  const auto second = p.w.Box(p.w.WithLabel("Beta").at(0));
  // The four gaps take 64, which leaves 1136 for five columns, or 227.2 each. The next card
  // therefore starts 243.2 further right.
  EXPECT_NEAR(first.W, (1200 - 4 * 16) / 5.0f, 0.5f);
  EXPECT_NEAR(second.X - first.X, first.W + 16, 0.5f);
  EXPECT_NEAR(first.H, 140, 0.01f);
}

TEST(GenresPage, MediaTypeAndRetryReloadThroughTheLoader) {
  Page p;
  ServeGenres(p.emby);
  // The empty filter differs from "all" as text but selects the same segment, which lets the first
  // click show that choosing the current segment does not even rewrite the filter.
  p.Genres([](App& a) { a.genresMediaFilter.Set(""); });
  App& a = p.a();
  // The empty filter selects All: choosing it again is no change.
  p.w.ClickNode(p.w.WithLabel("All").at(0));
  p.w.Settle();
  EXPECT_EQ(p.Requests("/Genres"), 0);
  EXPECT_EQ(a.genresMediaFilter.Peek(), "");

  p.w.ClickNode(p.w.WithLabel("Movies").at(0));
  EXPECT_EQ(a.genresMediaFilter.Peek(), "Movie");
  // The wait covers the loading flag and the list, so the next line reads a finished request.
  // Three cards are the four served genres after merging.
  ASSERT_TRUE(p.w.SettleUntil([&] { return !a.genresLoading.Peek() && a.genresList.Peek().size() == 3; }));
  EXPECT_EQ(p.emby.server().RequestsTo("/Genres").back().Query("IncludeItemTypes"), "Movie");

  // Back to a type seen before: from the cache, no request; Retry forces one.
  p.w.ClickNode(p.w.WithLabel("All").at(0));
  // A click that really changes the segment stores "all" rather than the empty text the test began
  // with.
  EXPECT_EQ(a.genresMediaFilter.Peek(), "all");
  // This type has not been loaded yet, so it costs the second request.
  ASSERT_TRUE(p.w.SettleUntil([&] { return p.Requests("/Genres") == 2 && !a.genresLoading.Peek(); }));
  // The signal and the loader are used directly here, past the control. "Movie" was fetched above,
  // so the number of requests stays at 2.
  a.genresMediaFilter.Set("Movie");
  a.loadGenres(false);
  p.w.Settle();
  EXPECT_EQ(p.Requests("/Genres"), 2);
  // Retry exists only while an error is set, so one is planted and the page settled before the
  // click. The filter is still the cached "Movie", which means the third request can come only
  // from the forced reload.
  a.genresErr.Set("boom");
  p.w.Settle();
  p.w.ClickNode(p.w.WithLabel("Retry").at(0));
  ASSERT_TRUE(p.w.SettleUntil([&] { return p.Requests("/Genres") == 3; }));
}

TEST(GenresPage, CardsShowBlurredBackdropsAndOpenTheirGenre) {
  Page p;
  ServeGenres(p.emby);
  // The page is mounted on an empty list and filled by the loader afterwards, so the cards also
  // have to appear through the signal.
  p.Genres();
  App& a = p.a();
  a.loadGenres(false);
  ASSERT_TRUE(p.w.SettleUntil([&] { return !a.genresLoading.Peek() && !a.genresList.Peek().empty(); }));
  const auto cards = a.genresList.Peek();
  ASSERT_EQ(cards.size(), 3u);
  // Every card with a backdrop asks for it once; the blurred rendition lands
  // in the cache's memory.
  ASSERT_TRUE(p.w.SettleUntil([&] { return p.a().images->Stats().MemImages >= 3; }));
  // Each comparison adds 1 or 0, so the sum is the number of cards that have a backdrop.
  int with_url = 0;
  for (const auto& c : cards) with_url += !c.BackdropURL.empty();
  EXPECT_EQ(with_url, 3);
  for (const char* id : {"m1", "m2", "m3"}) EXPECT_EQ(p.Requests(fmt::format("/Items/{}/Images/Backdrop", id)), 1) << id;
  // A re-sort rebuilds the cards from memory: no second download.
  p.w.ClickNode(p.w.WithLabel("Sort Genres").at(0));
  // The re-sort replaces all the cards and their picture regions. The counts checked after this
  // stay at 1 because the new regions find the blurred pictures in memory.
  p.w.Settle();
  for (const char* id : {"m1", "m2", "m3"}) EXPECT_EQ(p.Requests(fmt::format("/Items/{}/Images/Backdrop", id)), 1) << id;

  p.w.ClickNode(p.w.WithLabel("Drama").at(0));
  // The click goes through openGenre, which puts the card's key into the route as its ID.
  EXPECT_EQ(a.currentRoute.Peek().Kind, "genre_detail");
  EXPECT_EQ(a.currentRoute.Peek().ID, "drama");
  // Both server spellings travel with the opened genre, so the detail page still knows each name
  // that was merged into the card.
  EXPECT_EQ(a.genreDetailActive.Peek().RawNames, (strings{"Drama", "剧情"}));
}

TEST(GenresPage, ACardWithoutABackdropStartsNoLoad) {
  Page p;
  p.Genres([](App& a) { a.genresList.Set({Card("x", "Bare", "", 4)}); });
  p.w.Settle();
  // With an empty URL genreCinemaCard builds no picture region at all, so neither the cache nor
  // the server sees anything.
  EXPECT_EQ(p.a().images->Stats().MemImages, 0);
  EXPECT_EQ(p.emby.server().RequestsTo("/Items/*").size(), 0u);
  // Also fixes the order of the texts: the name first, then the count.
  EXPECT_EQ(p.w.Texts(p.w.WithLabel("Bare").at(0)), (strings{"Bare", "4 titles"}));
}

TEST(GenresPage, AHoveredCardRisesByThree) {
  // The light theme is needed for the contrast: the page is bright and the card's fallback fill
  // dark, so a threshold tells them apart.
  Page p("en", "light");
  p.Genres([](App& a) { a.genresList.Set({Card("x", "Bare", "", 4)}); });
  // Measured once, before hovering, so that each later drawing is sampled at the same place and a
  // moved card shows up as a shift.
  const auto box = p.w.Box(p.w.WithLabel("Bare").at(0));
  // The red channel of the column through the card's middle, from 4 above its
  // top edge to 4 below: the light page, then the card's dark fill.
  auto column = [&] {
    const auto img = p.w.Draw();
    std::vector<int> out;
    // The middle of the card stays clear of the rounded corners, where the edge would begin lower.
    const int64_t x = static_cast<int64_t>(box.X + box.W / 2);
    for (int64_t y = static_cast<int64_t>(box.Y) - 4; y < static_cast<int64_t>(box.Y) + 4; ++y) {
      // A pixel takes four bytes with red first, so row y and column x start at (y * w + x) * 4.
      // Values above 128 become 1 for page, the others 0 for card.
      out.push_back(img.pix[static_cast<size_t>((y * img.w + x) * 4)] > 128 ? 1 : 0);
    }
    return out;
  };
  // At rest the four rows above the edge are page and the four from the edge down are card.
  EXPECT_EQ(column(), (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0}));
  p.w.HoverNode(p.w.WithLabel("Bare").at(0));
  p.w.Settle();
  // Raised by 3, the card covers three of the four rows above its old edge, so a single page row
  // is left.
  EXPECT_EQ(column(), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0}));
  // Moves the pointer away from the card, which must bring it back down to where it was.
  p.w.Hover(5, 790);
  p.w.Settle();
  EXPECT_EQ(column(), (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0}));
}

TEST(GenrePages, AccessibleLabelsInBothLanguages) {
  struct Case {
    const char* lang;
    bool detail;
    std::vector<std::string> labels;
  };
  const Case kCases[] = {
      {"en", false, {"Media Type", "Sort Genres", "Genres grid", "Drama", "All", "Movies", "TV Shows"}},
      {"zh", false, {"媒体类型", "类型排序", "类型网格", "剧情", "全部", "电影", "剧集"}},
      {"en", true, {"Media Type", "Unplayed", "Favorites Filter", "Sort By", "Sort Order", "Genre titles grid"}},
      {"zh", true, {"媒体类型", "未观看", "仅看收藏", "排序方式", "排序方向", "类型影片网格"}},
  };
  for (const Case& c : kCases) {
    Page p(c.lang);
    // One setup fills the signals of both pages, so it serves either mount. The single title
    // matters for the detail page: with an empty list the empty state would replace the grid and
    // its label.
    auto setup = [](App& a) {
      a.genresList.Set({Card("drama", "Drama", "剧情", 2)});
      a.genreDetailActive.Set(Card("drama", "Drama", "剧情", 2));
      a.genreDetailItems.Set({Item("m1", "Heat")});
    };
    if (c.detail) {
      p.Detail(setup);
    } else {
      p.Genres(setup);
    }
    // Exactly one match is asked for, so a label that is missing fails and so does one given to
    // two controls.
    for (const auto& l : c.labels) EXPECT_EQ(p.w.WithLabel(l).size(), 1u) << c.lang << (c.detail ? " detail: " : ": ") << l;
  }
}

TEST(GenreDetailPage, EyebrowAndTitle) {
  struct Case {
    const char* lang;
    int64_t total;
    int items;
    const char* en;
    const char* zh;
    const char* eyebrow;
    const char* title;
  };
  // The rows cover the fallbacks: a total of 0 uses the 3 items, a total of 240 wins over 2 items,
  // an empty English name gives way to the Chinese one, and with no name at all the generic title
  // appears.
  const Case kCases[] = {
      {"en", 0, 3, "Drama", "剧情", "GENRE · 3 TITLES", "Drama"},
      {"en", 1, 1, "Drama", "剧情", "GENRE · 1 TITLE", "Drama"},
      {"en", 240, 2, "", "剧情", "GENRE · 240 TITLES", "剧情"},
      {"en", 0, 0, "", "", "GENRE · 0 TITLES", "Genre"},
      {"zh", 0, 2, "Drama", "剧情", "类型 · 共 2 项", "剧情"},
      {"zh", 0, 0, "", "", "类型 · 共 0 项", "类型"},
  };
  for (const Case& c : kCases) {
    Page p(c.lang);
    p.Detail([&](App& a) {
      a.genreDetailActive.Set(Card("k", c.en, c.zh, 3));
      ItemList items;
      for (int i = 0; i < c.items; ++i) items.push_back(Item(fmt::format("m{}", i), fmt::format("Title {}", i)));
      a.genreDetailItems.Set(items);
      a.genreDetailTotal.Set(c.total);
    });
    EXPECT_EQ(p.w.CountText(c.eyebrow), 1) << c.eyebrow;
    // In the last row the title equals the first word of the header line above it, so a count of 1
    // also shows that CountText matches whole texts.
    EXPECT_EQ(p.w.CountText(c.title), 1) << c.lang << " " << c.title;
  }
}

TEST(GenreDetailPage, OneStateAtATime) {
  struct Case {
    const char* name;
    bool loading;
    const char* err;
    int items;
    std::vector<std::string> want, absent;
  };
  // The loading row also holds an error and two items, and the error row two items, so each must
  // hide what the later states would show.
  const Case kCases[] = {
      {"loading", true, "boom", 2, {"Loading titles…"}, {"boom", "Genre titles grid"}},
      {"error", false, "boom", 2, {"boom", "Retry"}, {"Genre titles grid"}},
      {"empty", false, "", 0, {"No titles in this genre", "Try switching media type or clearing filters."},
       {"Genre titles grid"}},
      {"grid", false, "", 2, {"Genre titles grid", "Title 0"}, {"Retry", "No titles in this genre"}},
  };
  for (const Case& c : kCases) {
    Page p;
    p.Detail([&](App& a) {
      ItemList items;
      for (int i = 0; i < c.items; ++i) items.push_back(Item(fmt::format("m{}", i), fmt::format("Title {}", i)));
      a.genreDetailItems.Set(items);
      a.genreDetailLoading.Set(c.loading);
      a.genreDetailErr.Set(c.err);
    });
    for (const auto& t : c.want) EXPECT_TRUE(p.Has(t)) << c.name << ": " << t;
    for (const auto& t : c.absent) EXPECT_FALSE(p.Has(t)) << c.name << ": " << t;
    // As on the genres page, mounting alone must not load; openers and controls do that.
    EXPECT_EQ(p.Requests("/Users/u1/Items"), 0) << c.name;
  }
}

TEST(GenreDetailPage, ControlsWriteSignalsAndReloadThroughTheLoader) {
  Page p;
  // The server gives the same reply to any query, so what the controls do is judged by the number
  // of requests and by the query of the last one.
  p.emby.server().On("GET", "/Users/u1/Items").Json(itemsPage(json::array({titleJSON("m1", {"Drama"}, "")})));
  p.Detail([](App& a) {
    a.genreDetailActive.Set(Card("drama", "Drama", "剧情", 1));
    // The filter and the order are left empty on purpose, to see that the controls treat them as
    // All and as not descending.
    a.genreDetailFilter.Set("");
    a.genreDetailSort.Set("PremiereDate");
    a.genreDetailOrder.Set("");
  });
  App& a = p.a();
  auto requests = [&] { return p.Requests("/Users/u1/Items"); };
  EXPECT_EQ(p.w.CountText("Release Year"), 1);
  // Anything but "Descending" shows the ascending tooltip; a click sets it.
  EXPECT_EQ(p.w.CountText("Ascending (click for Descending)"), 0);
  p.w.HoverNode(p.w.WithLabel("Sort Order").at(0));
  // The tooltip comes up with a delay after the pointer arrives, so the test polls for it and
  // leaves the verdict to the next line.
  p.w.SettleUntil([&] { return p.w.CountText("Ascending (click for Descending)") == 1; }, 200);
  EXPECT_EQ(p.w.CountText("Ascending (click for Descending)"), 1);
  p.w.ClickNode(p.w.WithLabel("Sort Order").at(0));
  EXPECT_EQ(a.genreDetailOrder.Peek(), "Descending");
  ASSERT_TRUE(p.w.SettleUntil([&] { return requests() == 1; }));
  // The query shows that the order was stored before the reload started; the other way round the
  // request would still carry the old value.
  EXPECT_EQ(p.emby.server().RequestsTo("/Users/u1/Items").back().Query("SortOrder"), "Descending");

  p.w.ClickNode(p.w.WithLabel("Unplayed").at(0));
  EXPECT_TRUE(a.genreDetailUnplay.Peek());
  ASSERT_TRUE(p.w.SettleUntil([&] { return requests() == 2; }));
  p.w.ClickNode(p.w.WithLabel("Favorites Filter").at(0));
  EXPECT_TRUE(a.genreDetailFav.Peek());
  ASSERT_TRUE(p.w.SettleUntil([&] { return requests() == 3; }));
  // The first filter stays on while the second is added, so the request must name both.
  EXPECT_EQ(p.emby.server().RequestsTo("/Users/u1/Items").back().Query("Filters"), "IsUnplayed,IsFavorite");

  // The empty filter selects All: choosing it is no change.
  p.w.ClickNode(p.w.WithLabel("All").at(0));
  // The condition is never met, so this waits out its whole budget and gives a wrongly sent
  // request time to arrive before the count is checked.
  p.w.SettleUntil([] { return false; }, 20);
  EXPECT_EQ(requests(), 3);
  p.w.ClickNode(p.w.WithLabel("TV Shows").at(0));
  EXPECT_EQ(a.genreDetailFilter.Peek(), "Series");
  ASSERT_TRUE(p.w.SettleUntil([&] { return requests() == 4; }));
  EXPECT_EQ(p.emby.server().RequestsTo("/Users/u1/Items").back().Query("IncludeItemTypes"), "Series");

  // The label already shown triggers nothing; another field takes its own order.
  p.w.ClickNode(p.w.WithLabel("Sort By").at(0));
  // The label is also the one the select currently shows, so the last match is taken to hit the
  // entry in the opened list.
  p.w.ClickNode(p.w.WithLabel("Release Year").back());
  p.w.SettleUntil([] { return false; }, 20);
  EXPECT_EQ(requests(), 4);
  p.w.ClickNode(p.w.WithLabel("Sort By").at(0));
  p.w.ClickNode(p.w.WithLabel("Title").back());
  EXPECT_EQ(a.genreDetailSort.Peek(), "SortName");
  // The order button had set Descending, so Ascending here proves that a new field brings its own
  // order along.
  EXPECT_EQ(a.genreDetailOrder.Peek(), "Ascending");
  // The watcher sets two signals, field and order, yet one choice may cost just one request.
  ASSERT_TRUE(p.w.SettleUntil([&] { return requests() == 5; }));
  p.w.ClickNode(p.w.WithLabel("Sort By").at(0));
  p.w.ClickNode(p.w.WithLabel("Rating").back());
  EXPECT_EQ(a.genreDetailSort.Peek(), "CommunityRating");
  EXPECT_EQ(a.genreDetailOrder.Peek(), "Descending");
  ASSERT_TRUE(p.w.SettleUntil([&] { return requests() == 6; }));

  // Retry forces past the cache.
  ASSERT_TRUE(p.w.SettleUntil([&] { return !a.genreDetailLoading.Peek(); }));
  // The error is planted only after the load has ended, because Retry is not on the page while
  // genreDetailLoading is true.
  a.genreDetailErr.Set("boom");
  p.w.Settle();
  p.w.ClickNode(p.w.WithLabel("Retry").at(0));
  // Nothing in the query has changed since the sixth request, so a seventh means that the cache
  // was passed over.
  ASSERT_TRUE(p.w.SettleUntil([&] { return requests() == 7; }));
}

TEST(GenreDetailPage, BackdropOnlyWithAURLAndActivationNeedsAnID) {
  Page p;
  p.Detail([&](App& a) {
    a.genreDetailActive.Set(Card("drama", "Drama", "", 2));
    // One item lacks an ID and the other has one. Neither has a poster tag, so the next check for
    // zero pictures in memory is not disturbed by the cards.
    a.genreDetailItems.Set({Item("", "No Id"), Item("m2", "Heat")});
  });
  App& a = p.a();
  p.w.Settle();
  EXPECT_EQ(a.images->Stats().MemImages, 0);
  const std::string url = a.client->ImageURL("m9", "Backdrop", "bk", 1280, 0);
  // The URL is set after the mount, so the backdrop must be built by its own region reacting to
  // the signal.
  a.genreDetailActive.Set(Card("drama", "Drama", "", 2, url));
  ASSERT_TRUE(p.w.SettleUntil([&] { return p.Requests("/Items/m9/Images/Backdrop") == 1 && a.images->Stats().MemImages >= 1; }));

  const route before = a.currentRoute.Peek();
  const auto none = p.w.Box(p.w.WithLabel("No Id").at(0));
  // The same kind of click is used on both items. Since it opens Heat below, the unchanged route
  // here is due to the missing ID and not to a click without effect.
  p.w.Click(none.X + none.W / 2, none.Y + none.H / 2, 0, 2);
  EXPECT_EQ(a.currentRoute.Peek(), before);
  const auto heat = p.w.Box(p.w.WithLabel("Heat").at(0));
  p.w.Click(heat.X + heat.W / 2, heat.Y + heat.H / 2, 0, 2);
  EXPECT_EQ(a.currentRoute.Peek().Kind, "detail");
  EXPECT_EQ(a.currentRoute.Peek().ID, "m2");
}

// Pairs English with dark and Chinese with light, so two images per page cover both languages and
// both themes.
TEST(GenrePages, Goldens) {
  struct Case {
    const char* lang;
    const char* theme;
  };
  for (const Case& c : {Case{"en", "dark"}, Case{"zh", "light"}}) {
    Page p(c.lang, c.theme);
    ServeGenres(p.emby);
    p.Genres();
    App& a = p.a();
    a.loadGenres(false);
    ASSERT_TRUE(p.w.SettleUntil([&] {
      if (a.genresLoading.Peek() || a.genresList.Peek().size() != 3) return false;
      for (const auto& card : a.genresList.Peek()) {
        // The size and radius must equal those in genreCinemaCard. With another pair the lookup
        // would not find the cards' pictures and the wait would fail.
        if (!a.images->PeekBlurred(card.BackdropURL, 560, 4)) return false;
      }
      return true;
    }));
    // The covers' loads post their pictures after the cache holds them.
    p.w.SettleUntil([] { return false; }, 30);
    // The name is made of page, language and theme, as in genres_en_dark.
    EXPECT_TRUE(testing::MatchesGolden(fmt::format("genres_{}_{}", c.lang, c.theme), p.w.Draw()));
  }
  for (const Case& c : {Case{"en", "dark"}, Case{"zh", "light"}}) {
    Page p(c.lang, c.theme);
    ItemList items;
    const char* names[] = {"Heat", "Ran", "Alien", "Brazil", "Persona", "Solaris", "Stalker", "Vertigo"};
    // Each item gets a primary tag of its own, t0 to t7, so the eight posters count as separate
    // pictures.
    for (int i = 0; i < 8; ++i) items.push_back(Item(fmt::format("m{}", i), names[i], fmt::format("t{}", i)));
    p.Detail([&](App& a) {
      // The signals are filled directly instead of through the loader; only the pictures come from
      // the server.
      a.genreDetailActive.Set(Card("drama", "Drama", "剧情", 8, a.client->ImageURL("m1", "Backdrop", "b1", 1280, 0)));
      a.genreDetailItems.Set(items);
      a.genreDetailTotal.Set(8);
    });
    ASSERT_TRUE(p.w.SettleUntil([&] {
      // Nine is eight posters plus the header's backdrop. The backdrop is looked up by itself as
      // well, with the pair genreHeroBackdrop uses, because the number alone does not say which
      // pictures have arrived.
      return p.a().images->Stats().MemImages >= 9 &&
             p.a().images->PeekBlurred(p.a().genreDetailActive.Peek().BackdropURL, 1280, 5) != nullptr;
    }));
    // Gives the last pictures time to be posted to the page, for being in the cache does not yet
    // mean being drawn.
    p.w.SettleUntil([] { return false; }, 30);
    EXPECT_TRUE(testing::MatchesGolden(fmt::format("genre_detail_{}_{}", c.lang, c.theme), p.w.Draw()));
  }
}

}  // namespace
}  // namespace orvan::app
