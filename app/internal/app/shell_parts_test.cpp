/*
 * Checks the sidebar and home page rules against tables of cases. The free functions are called
 * directly with hand-built items and title bars, while the App methods run on an AppHarness whose
 * signals and language are set before each expectation. The update badge cases run once per
 * language on the same App, so they also show that the text follows the current mode.
 */
#include "app/internal/app/shell_parts.h"

#include <string>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"

namespace orvan::app {
namespace {

using testing::AppHarness;

TEST(Sidebar, LibraryIcons) {
  const appTables& t = tables();
  struct Case {
    const char* type;
    svgPtr want;
  };
  // The mixed-case entries pass only because the type is lowered first. ASCII lowering leaves "ö"
  // alone, so "mövies" matches nothing and gets the grid icon.
  const Case cases[] = {
      {"movies", t.iconMovies}, {"TVShows", t.iconTV},     {"music", t.iconMusic},
      {"BoxSets", t.iconLayers}, {"folders", t.iconFolder}, {"homevideos", t.iconFolder},
      {"", t.iconGrid},          {"playlists", t.iconGrid}, {"mövies", t.iconGrid},
  };
  for (const Case& c : cases) {
    emby::BaseItem lib;
    lib.CollectionType = c.type;
    EXPECT_EQ(libraryIcon(lib), c.want) << c.type;
  }
}

TEST(Sidebar, TopPaddingUnderTheTitleBar) {
  struct Case {
    vesk::ui::TitleBar bar;
    float want;
  };
  // The second value is Left and the fourth is Bottom. A bottom of 30 is raised to 46, giving 50,
  // while 60 exceeds 46 and gives 64.
  const Case cases[] = {
      {{28, 80, 0, 30, 0, 0}, 50},
      {{28, 80, 0, 60, 0, 0}, 64},
      {{32, 0, 138, 32, 0, 0}, 14},  // caption buttons on the right
      {{}, 14},
  };
  for (const Case& c : cases) EXPECT_EQ(sidebarTopPadding(c.bar), c.want) << c.bar.Left << " " << c.bar.Bottom;
}

TEST(Sidebar, LibraryNamesAndUpdateBadgeTexts) {
  AppHarness h;
  App& a = h.app();
  emby::BaseItem coll;
  coll.ID = "__collections__";
  coll.Name = "Box Sets";
  emby::BaseItem odd;
  odd.ID = "x";
  odd.Name = "100% Films";
  EXPECT_EQ(a.fmtLibraryName(coll), "Collections");
  EXPECT_EQ(a.fmtLibraryName(odd), "100% Films");

  struct Case {
    bool installed, downloading;
    int64_t done, total;
    const char* version;
    const char* en;
    const char* zh;
  };
  // The second row sets both flags and expects the installed text to win. In the fourth, 424 of
  // 1000 is 42.4, printed without decimals as 42.
  const Case cases[] = {
      {true, false, 0, 0, "1.4.0", "Restart for v1.4.0", "重启更新 v1.4.0"},
      {true, true, 5, 10, "", "Restart to Update", "重启以完成更新"},
      {false, true, 0, 0, "1.4.0", "Downloading…", "正在下载更新…"},
      {false, true, 424, 1000, "1.4.0", "Downloading 42%", "正在下载 42%"},
      {false, false, 0, 0, "", "", ""},
      {false, false, 0, 0, "2.0", "Update v2.0", "新版本 v2.0"},
      // A version holding a format directive prints as itself.
      {false, false, 0, 0, "%s%n", "Update v%s%n", "新版本 v%s%n"},
  };
  for (const char* lang : {"en", "zh"}) {
    a.SetLanguageMode(lang);
    // Each case sets all five signals, so nothing carries over from the row before.
    for (const Case& c : cases) {
      a.updateInstalled.Set(c.installed);
      a.updateDownloading.Set(c.downloading);
      a.updateDownloaded.Set(c.done);
      a.updateTotal.Set(c.total);
      a.updateAvailableVersion.Set(c.version);
      EXPECT_EQ(a.updateBadgeText(), std::string(lang) == "en" ? c.en : c.zh) << lang << " " << c.en;
    }
  }
  a.SetLanguageMode("en");
  EXPECT_EQ(a.fmtLibraryName(coll), "Collections");
}

TEST(HomePage, ShelfShapeByPrimaryTags) {
  auto items = [](int frames, int others, int untagged) {
    std::vector<std::shared_ptr<const emby::BaseItem>> out;
    for (int i = 0; i < frames; ++i) {
      auto it = std::make_shared<emby::BaseItem>();
      it->ImageTags["Primary"] = "vthumb:" + std::to_string(i);
      out.push_back(it);
    }
    for (int i = 0; i < others; ++i) {
      auto it = std::make_shared<emby::BaseItem>();
      it->ImageTags["Primary"] = "abc" + std::to_string(i);
      out.push_back(it);
    }
    for (int i = 0; i < untagged; ++i) {
      auto it = std::make_shared<emby::BaseItem>();
      // A frame-like tag under another key shows that only "Primary" is looked up.
      it->ImageTags["Thumb"] = "vthumb:x";
      out.push_back(it);
    }
    // Every list ends in a null item, which the rule has to skip.
    out.push_back(nullptr);
    return out;
  };
  struct Case {
    int frames, others, untagged;
    bool landscape;
  };
  // 3 against 4 loses, the 3 to 3 tie wins, and four untagged items fail for want of a single
  // frame.
  const Case cases[] = {
      {5, 0, 0, true}, {3, 4, 0, false}, {3, 3, 0, true}, {0, 0, 4, false}, {0, 0, 0, false}, {1, 0, 9, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(landscapeShelfFor(items(c.frames, c.others, c.untagged)), c.landscape)
        << c.frames << "/" << c.others << "/" << c.untagged;
  }
}

TEST(HomePage, GreetingWithTheUserName) {
  AppHarness h;
  App& a = h.app();
  // One instant serves every call, so the greeting cannot change midway through the test.
  const auto at = std::chrono::system_clock::now();
  const std::string bare = a.fmtGreeting(at);
  a.username.Set("  Ann  ");
  EXPECT_EQ(a.homeGreeting(at), bare + ", Ann");
  a.username.Set("   ");
  EXPECT_EQ(a.homeGreeting(at), bare);
  // Any white space, as a server or an input method writes it.
  a.username.Set("\tAnn\n");
  EXPECT_EQ(a.homeGreeting(at), bare + ", Ann");
  // This space is three bytes in UTF-8, so trimming ASCII blanks alone would leave it in the name.
  a.username.Set("\xe3\x80\x80");  // U+3000
  EXPECT_EQ(a.homeGreeting(at), bare);
  a.SetLanguageMode("zh");
  a.username.Set(" Ann");
  // The bare greeting is fetched again because the language has changed, and the separator is now
  // the full-width comma.
  EXPECT_EQ(a.homeGreeting(at), a.fmtGreeting(at) + "，Ann");
}

}  // namespace
}  // namespace orvan::app
