#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/player_state.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/themes.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/internal/platform/surface_event.h"
#include "framework/plugins/glass/blur.h"
#include "framework/ui/engine.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/testing/test_host.h"
#include "framework/ui/toast.h"
#include "framework/update_rollback.h"

namespace orvan::app {
namespace {

using testing::AppHarness;
using vesk::ui::nodeID;
namespace key = vesk::platform::key;

struct MainWin {
  AppHarness h{AppHarness::Options{"", false}};
  vesk::ui::testing::TestHost host;
  vesk::ui::engine e{&host};
  explicit MainWin(std::function<void(App&)> before = nullptr, float w = 1200, float hgt = 800) {
    e.width = w;
    e.height = hgt;
    if (before) before(h.app());
    e.mount([this] { h.app().View(); });
    Frame();
  }
  // The view made this engine the App's UI context; the engine goes before the
  // App, whose last background results must then reach the harness's engine.
  ~MainWin() { h.app().setMainUIContext(h.context()); }
  void Frame() {
    h.Step();
    e.frame(host.now());
  }
  void Walk(nodeID id, const std::function<void(nodeID)>& fn) {
    fn(id);
    for (nodeID k = e.n(id).first; k != 0; k = e.n(k).next) Walk(k, fn);
  }
  int Count(const std::string& text) {
    int n = 0;
    auto visit = [&](nodeID id) { n += id < e.texts.size() && e.texts[id] == text; };
    Walk(e.root, visit);
    for (const auto& l : e.layers) {
      if (l.root) Walk(l.root, visit);
    }
    return n;
  }
};

ItemPtr Library(std::string id, std::string name, std::string type) {
  auto it = std::make_shared<emby::BaseItem>();
  it->ID = std::move(id);
  it->Name = std::move(name);
  it->CollectionType = std::move(type);
  return it;
}

TEST(MainView, SignInPageUntilConnected) {
  MainWin w;
  EXPECT_EQ(w.Count("Sign In"), 1);
  EXPECT_EQ(w.Count("Home"), 0);
}

TEST(MainView, ShellWithSidebarLibrariesAndEscape) {
  MainWin w([](App& a) {
    a.connected.Set(true);
    a.homeLoading.Set(true);  // no workspace load from the view
    a.serverName.Set("   ");
    a.username.Set("ann");
    a.views.Set({Library("l1", "100% Films", "movies"), Library("__collections__", "Box Sets", "boxsets")});
  });
  App& a = w.h.app();
  EXPECT_EQ(w.Count("Orvan"), 1);  // a blank server name
  EXPECT_EQ(w.Count("Home"), 2);  // the entry and the top bar's title, hidden until scrolled
  EXPECT_EQ(w.Count("Libraries"), 1);
  EXPECT_EQ(w.Count("100% Films"), 1);
  EXPECT_EQ(w.Count("Collections"), 1);
  EXPECT_EQ(w.Count("Search Results"), 0);

  a.views.Set({});
  w.Frame();
  EXPECT_EQ(w.Count("Libraries"), 0);

  // The home page: the skeleton while loading, then the empty state.
  a.homeLoading.Set(false);
  a.homeShelves.Set({});
  w.Frame();
  EXPECT_EQ(w.Count("Nothing here yet"), 1);
  latestShelf shelf;
  shelf.LibraryID = "l1";
  shelf.LibraryName = "100%";
  shelf.Items = {Library("i1", "Alpha", "")};
  a.homeShelves.Set({shelf});
  w.Frame();
  EXPECT_EQ(w.Count("Latest in 100%"), 1);
  EXPECT_EQ(w.Count("Nothing here yet"), 0);

  a.serverMgrOpen.Set(true);
  w.Frame();
  EXPECT_EQ(w.Count("No saved servers yet."), 1);
  w.e.event(vesk::ui::testing::KeyDown(key::kEscape));
  w.e.event(vesk::ui::testing::KeyUp(key::kEscape));
  w.Frame();
  EXPECT_FALSE(a.serverMgrOpen.Peek());
}

TEST(MainView, RoutesShowTheirPages) {
  struct Case {
    route r;
    const char* text;  // shown on that page only
  };
  const Case kCases[] = {
      {{"search", "", "Search"}, "Search your library"},
      {{"genres", "", "Genres"}, "EXPLORE"},
      {{"genre_detail", "drama", ""}, "GENRE · 0 TITLES"},
      {{"home", "", "Home"}, "Nothing here yet"},
  };
  MainWin w([](App& a) {
    a.connected.Set(true);
    a.homeLoading.Set(false);
  });
  App& a = w.h.app();
  for (const Case& c : kCases) {
    a.currentRoute.Set(c.r);
    // Without a server the workspace load fails; the home page shows its
    // empty state once that is cleared.
    a.homeLoading.Set(false);
    a.homeErr.Set("");
    w.Frame();
    for (const Case& other : kCases) {
      EXPECT_EQ(w.Count(other.text), &other == &c ? 1 : 0) << c.r.Kind << " shows " << other.text;
    }
  }
}

TEST(MainView, HomeRowsAreShelvesWithSeeAllForALibrary) {
  MainWin w([](App& a) {
    a.connected.Set(true);
    a.homeLoading.Set(false);
    a.homeResume.Set({Library("r1", "Resumed", "")});
    latestShelf films, loose;
    films.LibraryID = "l1";
    films.LibraryName = "Films";
    films.Items = {Library("i1", "Alpha", "")};
    loose.LibraryName = "Loose";
    loose.Items = {Library("i2", "Beta", "")};
    a.homeShelves.Set({films, loose});
  });
  App& a = w.h.app();
  EXPECT_EQ(w.Count("Continue Watching"), 1);
  EXPECT_EQ(w.Count("Latest in Films"), 1);
  EXPECT_EQ(w.Count("Latest in Loose"), 1);
  // Only the shelf of a library with an id links to it.
  ASSERT_EQ(w.Count("See All"), 1);
  nodeID see_all = 0;
  w.Walk(w.e.root, [&](nodeID id) {
    if (!see_all && id < w.e.texts.size() && w.e.texts[id] == "See All") see_all = id;
  });
  while (see_all != 0 && !w.e.x(see_all).onClick) see_all = w.e.n(see_all).parent;
  ASSERT_NE(see_all, 0u);
  w.e.x(see_all).onClick();
  EXPECT_EQ(a.currentRoute.Peek(), (route{"library", "l1", "Films"}));
  EXPECT_EQ(a.history.Peek().back().Kind, "home");
}

// A server with nothing to show gets the empty state every page uses: the
// icon on its 64 tile, the title at 20 and the message kept within 400.
TEST(MainView, HomeWithNothingShowsTheKitsEmptyState) {
  for (const char* lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    MainWin w([lang](App& a) {
      a.SetLanguageMode(lang);
      a.connected.Set(true);
      a.homeLoading.Set(true);  // no workspace load from the view
    });
    w.h.app().homeLoading.Set(false);
    w.Frame();
    const bool zh = std::string(lang) == "zh";
    const std::string title = zh ? "暂无内容" : "Nothing here yet";
    const std::string hint =
        zh ? "请在 Emby 服务器中添加媒体文件夹后刷新。" : "Add media folders in your Emby server and refresh.";
    nodeID title_node = 0, hint_node = 0;
    w.Walk(w.e.root, [&](nodeID id) {
      if (id >= w.e.texts.size()) return;
      if (w.e.texts[id] == title) title_node = id;
      if (w.e.texts[id] == hint) hint_node = id;
    });
    ASSERT_NE(title_node, 0u);
    ASSERT_NE(hint_node, 0u);
    const nodeID block = w.e.n(title_node).parent;
    EXPECT_EQ(w.e.n(hint_node).parent, block);
    const nodeID tile = w.e.n(block).first;
    EXPECT_FLOAT_EQ(w.e.n(tile).w, 64);
    EXPECT_FLOAT_EQ(w.e.n(tile).h, 64);
    EXPECT_FLOAT_EQ(w.e.style(title_node).FontSize, 20);
    EXPECT_FLOAT_EQ(w.e.style(hint_node).FontSize, 13.5f);
    EXPECT_LE(w.e.n(hint_node).w, 400);
  }
}

// Switching the language back and forth rebuilds each page in place: after a
// round trip the window holds the same texts and no more nodes than before.
TEST(MainView, LanguageRoundTripsLeaveTheSameTree) {
  struct Case {
    const char* name;
    std::function<void(App&)> setup;
    const char* en;
    const char* zh;
  } cases[] = {
      {"sign-in", nullptr, "Sign In", "登录"},
      {"home",
       [](App& a) {
         a.connected.Set(true);
         a.homeLoading.Set(false);
         a.views.Set({Library("l1", "Films", "movies")});
         latestShelf films;
         films.LibraryID = "l1";
         films.LibraryName = "Films";
         films.Items = {Library("i1", "Alpha", "")};
         a.homeShelves.Set({films});
         a.sidebarID.Set("home");
       },
       "Latest in Films", "最新Films"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainWin w([&](App& a) {
      a.SetLanguageMode("en");
      if (c.setup) c.setup(a);
    });
    App& a = w.h.app();
    const auto tree = [&] {
      std::vector<std::string> texts;
      auto visit = [&](nodeID id) { texts.push_back(id < w.e.texts.size() ? w.e.texts[id] : std::string()); };
      w.Walk(w.e.root, visit);
      for (const auto& l : w.e.layers) {
        if (l.root) w.Walk(l.root, visit);
      }
      return texts;
    };
    const auto live = [&] { return w.e.nodes.size() - w.e.free.size(); };
    for (int i = 0; i < 3; ++i) w.Frame();
    const std::vector<std::string> english = tree();
    ASSERT_EQ(w.Count(c.en), 1);
    a.SetLanguageMode("zh");
    for (int i = 0; i < 3; ++i) w.Frame();
    EXPECT_EQ(w.Count(c.zh), 1);
    EXPECT_EQ(w.Count(c.en), 0);
    const std::vector<std::string> chinese = tree();
    const size_t nodes = live();
    for (int round = 0; round < 6; ++round) {
      a.SetLanguageMode("en");
      for (int i = 0; i < 3; ++i) w.Frame();
      EXPECT_EQ(tree(), english) << round;
      a.SetLanguageMode("zh");
      for (int i = 0; i < 3; ++i) w.Frame();
      EXPECT_EQ(tree(), chinese) << round;
    }
    EXPECT_LE(live(), nodes) << "nodes kept by earlier builds";
  }
}

// The sidebar and the home page's empty state, dark, at the minimum size.
TEST(MainView, ShellGolden) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  MainWin w(
      [](App& a) {
        // Tuesday 2026-03-10, 15:00 UTC: an afternoon.
        a.wallClock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1773154800)); };
        a.connected.Set(true);
        a.homeLoading.Set(false);
        a.serverName.Set("Living Room");
        a.username.Set("ann");
        a.views.Set({Library("l1", "Films", "movies"), Library("l2", "Series", "tvshows"),
                     Library("__collections__", "x", "boxsets")});
        a.sidebarID.Set("home");
      },
      900, 600);
  w.e.reduceMotion = true;
  w.Frame();
  w.Frame();
  EXPECT_TRUE(testing::MatchesGolden("shell_dark", testing::DrawLastFrame(w.e)));
}

TEST(MainView, ServerManagerGolden) {
  MainWin w(
      [](App& a) {
        auto profile = [](std::string id, std::string name, std::string kind, std::string user, std::string url) {
          config::ServerProfile p;
          p.ID = std::move(id);
          p.Name = std::move(name);
          p.ServerType = std::move(kind);
          p.Username = std::move(user);
          p.URL = std::move(url);
          return p;
        };
        a.servers.Set({profile("p1", "Living Room", "jellyfin", "ann", "http://nas.lan:8096"),
                       profile("p2", "Films Share", "smb", "", "smb://nas/films"),
                       profile("p3", "This Computer", "local", "", "/srv/videos")});
        a.serverMgrOpen.Set(true);
      },
      900, 600);
  w.e.reduceMotion = true;
  w.Frame();
  w.Frame();
  EXPECT_TRUE(testing::MatchesGolden("server_manager_dark", testing::DrawLastFrame(w.e)));
}

// A signed-in home with eight shelves: tall enough to scroll under the bar.
void scrollableHome(App& a) {
  a.connected.Set(true);
  a.homeLoading.Set(false);
  a.views.Set({Library("l1", "Films", "movies")});
  std::vector<latestShelf> shelves;
  for (int i = 0; i < 8; ++i) {
    latestShelf sh;
    sh.LibraryID = fmt::format("l{}", i);
    sh.LibraryName = fmt::format("Lib {}", i);
    sh.Items = {Library(fmt::format("i{}", i), "Item", "")};
    shelves.push_back(sh);
  }
  a.homeShelves.Set(shelves);
}

TEST(MainView, TheTopBarFollowsThePageScroll) {
  MainWin w(scrollableHome);
  App& a = w.h.app();
  w.Frame();
  ASSERT_GT(a.pageScroll->MaxY(), 10);
  struct Case {
    float y;
    bool under;
  };
  for (const Case& c : {Case{0.5f, false}, Case{0.6f, true}, Case{0, false}, Case{40, true}}) {
    a.pageScroll->ScrollTo(0, c.y);
    w.Frame();
    EXPECT_EQ(a.underTop.Peek(), c.under) << c.y;
  }
}

// The bar's backdrop is the glass plug-in's hard scroll edge at the top of the
// page area, fading from the page colour, over the bar's whole width.
TEST(MainView, TheTopBarBackdropIsAHardScrollEdge) {
  MainWin w([](App& a) {
    a.connected.Set(true);
    a.homeLoading.Set(false);
  });
  int found = 0;
  w.Walk(w.e.root, [&](nodeID id) {
    if (id >= w.e.ext.size() || !w.e.ext[id] || !w.e.ext[id]->material) return;
    ++found;
    const auto* edge = dynamic_cast<const vesk::glass::ScrollEdge*>(w.e.ext[id]->material.get());
    ASSERT_NE(edge, nullptr);
    EXPECT_TRUE(edge->Hard);
    EXPECT_FALSE(edge->Bottom);
    EXPECT_EQ(edge->Background, appColors().bg);
    EXPECT_EQ(w.e.nodes[id].w, 1200 - 232);
    EXPECT_EQ(w.e.nodes[id].h, 46);
  });
  EXPECT_EQ(found, 1);
}

// Scrolling under the bar fades its backdrop and the page title in on the
// frame clock; scrolling back to the top fades them out again.
TEST(MainView, TheTopBarFadesInUnderAScrolledPage) {
  MainWin w(scrollableHome);
  App& a = w.h.app();
  nodeID backdrop = 0;
  w.Walk(w.e.root, [&](nodeID id) {
    if (id < w.e.ext.size() && w.e.ext[id] && w.e.ext[id]->material) backdrop = id;
  });
  ASSERT_NE(backdrop, 0u);
  auto settle = [&] {
    for (int i = 0; i < 20; ++i) {
      w.host.advance(std::chrono::milliseconds(16));
      w.host.fireDue();
      w.Frame();
    }
  };
  settle();
  EXPECT_FLOAT_EQ(w.e.shownStyle(backdrop).Opacity.v, 0) << "at the top";
  for (float y : {40.0f, 0.0f, 40.0f}) {
    a.pageScroll->ScrollTo(0, y);
    w.Frame();
    settle();
    EXPECT_EQ(a.underTop.Peek(), y > 0) << y;
    EXPECT_FLOAT_EQ(w.e.shownStyle(backdrop).Opacity.v, y > 0 ? 1 : 0) << y;
  }
}

// Over the bar at the top of a page the backdrop shows, over its buttons too,
// while the title stays hidden until the page scrolls.
TEST(MainView, HoveringTheTopBarShowsItsBackdropButNotTheTitle) {
  testing::PageWindow w;
  w.Mount([](App& a) {
    a.connected.Set(true);
    a.homeLoading.Set(false);
    a.View();
  });
  vesk::ui::nodeID backdrop = 0;
  w.Walk([&](vesk::ui::nodeID id) {
    if (id < w.engine().ext.size() && w.engine().ext[id] && w.engine().ext[id]->material) backdrop = id;
  });
  ASSERT_NE(backdrop, 0u);
  // The top bar's title is the one "Home" that starts hidden.
  vesk::ui::nodeID title = 0;
  for (vesk::ui::nodeID id : w.WithText("Home")) {
    if (w.engine().shownStyle(id).Opacity.v == 0) title = id;
  }
  ASSERT_NE(title, 0u);
  const std::vector<vesk::ui::nodeID> refresh = w.WithLabel("Refresh");
  ASSERT_EQ(refresh.size(), 1u);
  struct Step {
    const char* where;
    std::function<void()> move;
    float backdrop;
  };
  const Step steps[] = {
      {"over the bar", [&] { w.Hover(232 + 400, 20); }, 1},
      {"over its refresh button", [&] { w.HoverNode(refresh[0]); }, 1},
      {"over the page", [&] { w.Hover(600, 400); }, 0},
  };
  for (const Step& s : steps) {
    s.move();
    w.Settle();
    EXPECT_FLOAT_EQ(w.engine().shownStyle(backdrop).Opacity.v, s.backdrop) << s.where;
    EXPECT_FLOAT_EQ(w.engine().shownStyle(title).Opacity.v, 0) << s.where;
  }
}

// The delayed search itself is not run here: it needs a server.
TEST(MainView, SearchWatcherNavigatesAndDebounces) {
  MainWin w([](App& a) {
    a.connected.Set(true);
    a.homeLoading.Set(false);
  });
  App& a = w.h.app();
  const size_t before = w.e.timers.size();
  a.searchQuery.Set("a");
  w.Frame();
  EXPECT_EQ(a.currentRoute.Peek().Kind, "search");
  EXPECT_EQ(w.Count("Search Results"), 1);
  const size_t one = w.e.timers.size();
  EXPECT_GT(one, before);
  a.searchQuery.Set("ab");
  w.Frame();
  EXPECT_EQ(a.history.Peek().size(), 1u);  // navigated once
  EXPECT_EQ(w.e.timers.size(), one);    // the earlier delay was cancelled

  // Deleting the text on the search page stays there with empty results.
  a.searchLoading.Set(true);
  a.searchItems.Set({Library("x", "X", "")});
  a.searchQuery.Set("   ");
  w.Frame();
  EXPECT_EQ(a.currentRoute.Peek().Kind, "search");
  EXPECT_TRUE(a.searchItems.Peek().empty());
  EXPECT_FALSE(a.searchLoading.Peek());

  // A person search sets the query itself: no delayed search, the filter kept.
  a.searchPersonID.Set("p1");
  a.searchPersonName.Set("Ann Lee");
  a.searchSkipDeb = true;
  a.searchQuery.Set("Ann Lee");
  w.Frame();
  EXPECT_FALSE(a.searchSkipDeb);
  EXPECT_EQ(a.searchPersonID.Peek(), "p1");
  // Typing something else drops the person filter.
  a.searchQuery.Set("Ann");
  w.Frame();
  EXPECT_EQ(a.searchPersonID.Peek(), "");
  a.searchQuery.Set("");
  w.Frame();
}

TEST(MainView, ThousandsOfLibrariesAndAMinimumWindow) {
  MainWin w(
      [](App& a) {
        a.connected.Set(true);
        a.homeLoading.Set(true);
        ItemList libs;
        for (int i = 0; i < 3000; ++i) libs.push_back(Library(fmt::format("l{}", i), fmt::format("Lib {}", i), ""));
        // Server texts of every kind shape on one line without trouble.
        libs.push_back(Library("odd", "\x01\x1b[31m 😀 עברית mixed العربية " + std::string(400, 'W'), "TVShows"));
        a.views.Set(libs);
        a.serverName.Set(std::string(300, 'N') + " \t\r 🎬");
      },
      900, 600);
  EXPECT_EQ(w.Count("Lib 2999"), 1);
  // The sidebar keeps its width whatever the names.
  int sidebars = 0;
  w.Walk(w.e.root, [&](vesk::ui::nodeID id) { sidebars += w.e.n(id).w == 232 && w.e.n(id).h == 600; });
  EXPECT_EQ(sidebars, 1);
}

// The node of the text input labelled |label|.
vesk::ui::nodeID InputLabelled(testing::PageWindow& w, const std::string& label) {
  const auto all = w.WithLabel(label);
  return all.size() == 1 ? all.front() : 0;
}

vesk::ui::nodeID Focused(testing::PageWindow& w) { return w.engine().currentAccessKey().focused; }

TEST(MainView, SignInFormTabOrderAndEnter) {
  testing::PageWindow w;
  App& a = w.app();
  a.loginURL.Set("");  // no address filled in
  w.Mount([](App& a) { a.View(); });
  const vesk::ui::nodeID address = InputLabelled(w, "Server URL");
  const vesk::ui::nodeID user = InputLabelled(w, "Username");
  const vesk::ui::nodeID pass = InputLabelled(w, "Password");
  ASSERT_NE(address, 0u);
  ASSERT_NE(user, 0u);
  ASSERT_NE(pass, 0u);
  EXPECT_EQ(Focused(w), address);  // the address first, without a click
  w.Type("  ");
  EXPECT_EQ(a.loginURL.Peek(), "  ");

  // Tab walks address, user, password, then the Sign In button.
  for (vesk::ui::nodeID want : {user, pass}) {
    w.Key(key::kTab);
    w.Settle();
    EXPECT_EQ(Focused(w), want);
  }
  w.Type("pw");
  EXPECT_EQ(a.loginPass.Peek(), "pw");
  w.Key(key::kTab);
  w.Settle();
  ASSERT_NE(Focused(w), 0u);
  EXPECT_EQ(w.Label(Focused(w)), "Sign In");

  // Enter in a field connects; a blank address stops at the first check and
  // the error shows on the page.
  w.ClickNode(user);
  w.Key(key::kEnter);
  w.Settle();
  EXPECT_EQ(a.loginErr.Peek(), "Please enter a server or share URL.");
  EXPECT_EQ(w.CountText("Please enter a server or share URL."), 1);
  EXPECT_FALSE(a.loginBusy.Peek());
  a.loginURL.Set("http://127.0.0.1:9");
  w.ClickNode(pass);
  w.Key(key::kEnter);
  w.Settle();
  EXPECT_EQ(a.loginErr.Peek(), "Please enter a username.");
}

TEST(MainView, SearchShortcutsFocusTheSidebarField) {
  struct Case {
    char letter;
    bool playing;
    bool focused;
  };
  for (const Case& c : {Case{'K', false, true}, Case{'F', false, true}, Case{'K', true, false}}) {
    SCOPED_TRACE(::testing::Message() << c.letter << " playing=" << c.playing);
    testing::PageWindow w;
    w.Mount([](App& a) {
      a.connected.Set(true);
      a.homeLoading.Set(true);
      a.View();
    });
    App& a = w.app();
    const vesk::ui::nodeID field = InputLabelled(w, "Search library");
    ASSERT_NE(field, 0u);
    EXPECT_NE(Focused(w), field);
    if (c.playing) a.player.Set(std::make_shared<playerSession>());
    w.Event(vesk::ui::testing::KeyDown(key::Letter(c.letter), vesk::platform::modifier::kCtrl));
    w.Event(vesk::ui::testing::KeyUp(key::Letter(c.letter), vesk::platform::modifier::kCtrl));
    w.Settle();
    EXPECT_EQ(Focused(w) == field, c.focused);
    a.player.Set(nullptr);
  }
}

TEST(MainView, SidebarSearchFieldSubmitAndClear) {
  testing::PageWindow w;
  w.Mount([](App& a) {
    a.connected.Set(true);
    a.homeLoading.Set(true);
    a.View();
  });
  App& a = w.app();
  const vesk::ui::nodeID field = InputLabelled(w, "Search library");
  ASSERT_NE(field, 0u);
  w.ClickNode(field);
  w.Type("ab");
  w.Settle();
  EXPECT_EQ(a.searchQuery.Peek(), "ab");
  EXPECT_EQ(a.currentRoute.Peek().Kind, "search");

  // The clear button on the search page empties the query and the results,
  // and goes home.
  a.searchItems.Set({Library("m1", "Alpha", "")});
  a.searchPeople.Set({Library("p1", "Ann", "")});
  ASSERT_EQ(w.WithLabel("Clear Search").size(), 1u);
  w.ClickNode(w.WithLabel("Clear Search").at(0));
  w.Settle();
  EXPECT_EQ(a.searchQuery.Peek(), "");
  EXPECT_EQ(a.currentRoute.Peek().Kind, "home");
  EXPECT_TRUE(a.searchItems.Peek().empty());
  EXPECT_TRUE(a.searchPeople.Peek().empty());

  // Elsewhere it only empties the query.
  a.searchSkipDeb = true;  // the query set by hand starts no navigation
  a.searchQuery.Set("x");
  a.navigate("favorites", "", "Favorites", true);
  w.Settle();
  ASSERT_EQ(w.WithLabel("Clear Search").size(), 1u);
  w.ClickNode(w.WithLabel("Clear Search").at(0));
  w.Settle();
  EXPECT_EQ(a.searchQuery.Peek(), "");
  EXPECT_EQ(a.currentRoute.Peek().Kind, "favorites");

  // Enter opens the search page for what the field holds.
  w.ClickNode(InputLabelled(w, "Search library"));
  a.searchSkipDeb = true;
  a.searchQuery.Set("z");
  w.Settle();
  EXPECT_EQ(a.currentRoute.Peek().Kind, "favorites");
  w.Key(key::kEnter);
  w.Settle();
  EXPECT_EQ(a.currentRoute.Peek().Kind, "search");
}

// The sidebar's update badge opens the dialog as the settings page does: an
// install that failed earlier is not shown again as if it had just failed.
TEST(MainView, UpdateBadgeOpensTheDialogWithoutAnOldError) {
  testing::PageWindow w;
  App& a = w.app();
  a.updaterEnabledFn = [] { return true; };
  a.updaterCheckFn = [](const vesk::Context&) -> vesk::Result<std::optional<updateRelease>> {
    updateRelease r;
    r.Version = "2.0.0";
    r.Install = [](const vesk::Context&, const std::function<void(int64_t, int64_t)>&) -> vesk::Status {
      return vesk::Fail(vesk::Error("disk full"));
    };
    return std::optional<updateRelease>(std::move(r));
  };
  w.Mount([](App& a) {
    a.connected.Set(true);
    a.homeLoading.Set(true);
    a.View();
  });
  a.checkForUpdatesAsync(false);
  ASSERT_TRUE(w.SettleUntil([&] { return !a.updateChecking.Peek() && !a.updateAvailableVersion.Peek().empty(); }));
  a.StartUpdateDownload();
  ASSERT_TRUE(w.SettleUntil([&] { return !a.updateErr.Peek().empty(); }));
  w.Settle();
  EXPECT_EQ(w.CountText("disk full"), 1);
  ASSERT_EQ(w.WithLabel("Later").size(), 1u);
  w.ClickNode(w.WithLabel("Later").at(0));
  w.Settle();
  ASSERT_FALSE(a.updateDialogOpen.Peek());

  ASSERT_EQ(w.WithLabel("Software Update").size(), 1u);
  w.ClickNode(w.WithLabel("Software Update").at(0));
  w.Settle();
  EXPECT_TRUE(a.updateDialogOpen.Peek());
  EXPECT_EQ(w.CountText("Download & Install"), 1);
  EXPECT_EQ(w.CountText("disk full"), 0);
  EXPECT_EQ(a.updateErr.Peek(), "");
}

// The window's first build tells of a rolled-back update before it opens the
// files handed over while no window existed: the notice is already up when
// playback of those files begins.
TEST(MainView, TheRollbackNoticeComesBeforeTheQueuedFiles) {
  vesk::testing::TempDir tmp{"orvan-rolled-back"};
  const std::string record = tmp.path() + "/vesk-rolled-back";
  std::ofstream(record) << "1.2.0\n";
  auto saved = vesk::rolledBackFile();
  vesk::rolledBackFile() = [record]() -> vesk::Result<std::string> { return record; };
  std::vector<size_t> toasts_at_open;
  {
    AppHarness h{AppHarness::Options{"", false}};
    vesk::ui::testing::TestHost host;
    vesk::ui::engine e{&host};
    App& a = h.app();
    a.updaterEnabledFn = [] { return false; };
    a.BindUpdater();
    a.HandleOpenFiles({"/v/a.mkv"});
    a.playFilesFn = [&](const std::vector<std::string>&) {
      const vesk::ui::toaster* t = vesk::ui::toasterOf(e);
      toasts_at_open.push_back(t ? t->list.Peek().size() : 0);
    };
    e.mount([&] { a.View(); });
    for (int i = 0; i < 3 && host.pending() > 0; ++i) host.drain();
    a.setMainUIContext(h.context());
  }
  vesk::rolledBackFile() = saved;
  EXPECT_EQ(toasts_at_open, std::vector<size_t>{1});
}

}  // namespace
}  // namespace orvan::app
