#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/settings_view.h"
#include "app/internal/app/testing/app_harness.h"

namespace orvan::app {
namespace {

using testing::PageWindow;

TEST(SettingsFrame, FormatMBQuota) {
  const std::pair<int64_t, std::string> cases[] = {
      {256, "256 MB"}, {1024, "1 GB"}, {1536, "1536 MB"}, {2048, "2 GB"}, {0, "0 MB"}, {-5, "-5 MB"},
  };
  for (const auto& [mb, want] : cases) EXPECT_EQ(formatMBQuota(mb), want) << mb;
}

// A card of two rows and a block that counts how often its builds run.
struct countingCard {
  int builds = 0;
  settingsCardFn fn() {
    return [this](const settingsRowFn& row, const settingsBlockFn& block) {
      row("Hardware Decoding", "Use the GPU when it can", [this] { ++builds; });
      row("Audio Passthrough", "", [this] { ++builds; });
      block("cache folder 缓存目录", [this] { ++builds; });
    };
  }
};

TEST(SettingsFrame, MatchingAndProbes) {
  EXPECT_EQ(settingsQueryKey("  HarDWARE \t"), "hardware");
  EXPECT_EQ(settingsQueryKey("   "), "");
  EXPECT_EQ(settingsQueryKey("ÄUDIO"), "äudio");
  struct Case {
    std::string query;
    bool match;
  } cases[] = {
      {"hardware", true}, {"gpu", true},  {"passthrough", true}, {"缓存", true},
      {"decoding use", false},  // never across a title and its subtitle
      {"nothing", false},
  };
  countingCard card;
  for (const Case& c : cases) {
    EXPECT_EQ(settingsCardMatches(card.fn(), settingsQueryKey(c.query)), c.match) << c.query;
  }
  EXPECT_EQ(card.builds, 0) << "probes never build";
  EXPECT_FALSE(settingsCardMatches([](const settingsRowFn&, const settingsBlockFn&) {}, "x"));
  EXPECT_TRUE(settingsSectionMatches("general", "General", nullptr, {}, "gen"));
  EXPECT_FALSE(settingsSectionMatches("general", "General", nullptr, {{card.fn()}}, "zzz"));
}

TEST(SettingsFrame, DrawingShowsOnlyMatchingRowsUnlessTheTitleMatches) {
  struct Case {
    std::string query;
    std::vector<std::string> shown, hidden;
  } cases[] = {
      {"", {"Hardware Decoding", "Audio Passthrough"}, {}},
      {"gpu", {"Hardware Decoding"}, {"Audio Passthrough"}},
      {"play", {"Hardware Decoding", "Audio Passthrough"}, {}},  // the section title
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    PageWindow w;
    countingCard card;
    std::vector<settingsCardSpec> cards = {{card.fn()}};
    w.Mount([&](App&) { drawSettingsSection("playback", "Playback", nullptr, cards, "", c.query); });
    for (const std::string& t : c.shown) EXPECT_EQ(w.CountText(t), 1) << t;
    for (const std::string& t : c.hidden) EXPECT_EQ(w.CountText(t), 0) << t;
  }
}

TEST(SettingsFrame, SwitchAsksAndNeverWrites) {
  PageWindow w;
  auto value = vesk::reactive::NewSignal(false);
  std::vector<bool> asked;
  w.Mount([&](App&) { settingsSwitch(value, "Auto Play", [&](bool v) { asked.push_back(v); }); });
  const auto ids = w.WithLabel("Auto Play");
  ASSERT_EQ(ids.size(), 1u);
  w.ClickNode(ids.front());
  w.Settle();
  EXPECT_EQ(asked, std::vector<bool>{true});
  EXPECT_FALSE(value.Peek());
  value.Set(true);
  w.Settle();
  w.ClickNode(ids.front());
  w.Settle();
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
}

TEST(SettingsDialog, OpenSearchSidebarAndClose) {
  PageWindow w;
  App& a = w.app();
  a.settingsQuery.Set("left over");
  w.Mount([](App& a) { a.settingsDialog(); });
  const uint64_t gen = a.cacheStatsGen.load();
  a.settingsOpen.Set(true);
  w.Settle();
  EXPECT_EQ(a.settingsQuery.Peek(), "") << "opening clears the search";
  EXPECT_EQ(a.cacheStatsGen.load(), gen + 1) << "and refreshes the storage figures";
  EXPECT_EQ(w.CountText("General"), 2);  // the sidebar entry and the heading

  struct Case {
    std::string query, heading;
    bool empty_state;
  } cases[] = {
      {"   ", "General", false},
      {"zzz", "Search Results", true},
      {"STOR", "Search Results", false},
      {"缓存", "Search Results", true},  // Chinese titles are not shown in English
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    a.settingsQuery.Set(c.query);
    w.Settle();
    EXPECT_EQ(w.CountText(c.heading), c.heading == "General" ? 2 : 1);
    EXPECT_EQ(w.CountText("No settings found"), c.empty_state ? 1 : 0);
  }
  // "STOR" matches the Storage title: its heading shows in the results.
  a.settingsQuery.Set("STOR");
  w.Settle();
  EXPECT_EQ(w.CountText("Storage"), 2);

  // A sidebar click leaves search mode; Storage refreshes the figures.
  const uint64_t before = a.cacheStatsGen.load();
  w.ClickNode(w.WithLabel("Storage").front());
  w.Settle();
  EXPECT_EQ(a.settingsTab.Peek(), "storage");
  EXPECT_EQ(a.settingsQuery.Peek(), "");
  EXPECT_EQ(a.cacheStatsGen.load(), before + 1);

  a.confirmResetOpen.Set(true);
  w.Settle();
  EXPECT_EQ(w.CountText("Confirm Reset"), 1);
  a.settingsOpen.Set(false);
  w.Settle();
  EXPECT_FALSE(a.confirmResetOpen.Peek()) << "closing closes the confirmation";
  a.settingsOpen.Set(true);
  w.Settle();
  EXPECT_EQ(a.settingsTab.Peek(), "storage") << "the section is kept";
  w.ClickNode(w.WithLabel("Close").front());
  w.Settle();
  EXPECT_FALSE(a.settingsOpen.Peek());
}

TEST(SettingsDialog, Chinese) {
  PageWindow w;
  w.SetLanguage("zh");
  w.Mount([](App& a) { a.settingsDialog(); });
  w.app().settingsOpen.Set(true);
  w.Settle();
  EXPECT_EQ(w.CountText("通用"), 2);
  w.app().settingsQuery.Set("缓存");
  w.Settle();
  EXPECT_EQ(w.CountText("搜索结果"), 1);
  EXPECT_EQ(w.CountText("缓存与存储"), 2);
}

}  // namespace
}  // namespace orvan::app
