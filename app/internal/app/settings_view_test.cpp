/*
 * Checks the settings dialog from its small helpers up to the whole window. The value tests call
 * the formatting, matching and mapping functions directly, with tables of inputs that include
 * values the controls do not offer. The dialog tests mount the App's dialog in a PageWindow,
 * change signals or click nodes, call Settle, and then compare the visible texts, the signals and
 * the saved config file. Checking both signals and file matters, since some values are stored in
 * another form than they are held, and merely showing a value must store nothing.
 */
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/settings_view.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/emby/types.h"
#include "framework/base/paths.h"

namespace orvan::app {
namespace {

using testing::PageWindow;

TEST(SettingsFrame, FormatMBQuota) {
  // 1536 is more than a gigabyte but not a whole number of them. Zero matters because it is a
  // multiple of 1024 and still must read as megabytes.
  const std::pair<int64_t, std::string> cases[] = {
      {256, "256 MB"}, {1024, "1 GB"}, {1536, "1536 MB"}, {2048, "2 GB"}, {0, "0 MB"}, {-5, "-5 MB"},
  };
  for (const auto& [mb, want] : cases) EXPECT_EQ(formatMBQuota(mb), want) << mb;
}

// A card of two rows and a block that counts how often its builds run.
struct countingCard {
  int builds = 0;
  // The returned function and its builds point back at this object, so it must outlive them.
  // Copies of the function add to the same count.
  settingsCardFn fn() {
    return [this](const settingsRowFn& row, const settingsBlockFn& block) {
      row("Hardware Decoding", "Use the GPU when it can", [this] { ++builds; });
      row("Audio Passthrough", "", [this] { ++builds; });
      // Keywords in both languages let the block be found whichever one the dialog is shown in.
      block("cache folder 缓存目录", [this] { ++builds; });
    };
  }
};

TEST(SettingsFrame, MatchingAndProbes) {
  EXPECT_EQ(settingsQueryKey("  HarDWARE \t"), "hardware");
  EXPECT_EQ(settingsQueryKey("   "), "");
  // Letters outside ASCII are lowered too.
  EXPECT_EQ(settingsQueryKey("ÄUDIO"), "äudio");
  struct Case {
    std::string query;
    bool match;
  } cases[] = {
      {"hardware", true}, {"gpu", true},  {"passthrough", true}, {"缓存", true},
      {"decoding use", false},  // never across a title and its subtitle
      {"nothing", false},
  };
  // One card serves all the cases, so the zero checked after the loop covers each probe made in
  // it.
  countingCard card;
  for (const Case& c : cases) {
    EXPECT_EQ(settingsCardMatches(card.fn(), settingsQueryKey(c.query)), c.match) << c.query;
  }
  EXPECT_EQ(card.builds, 0) << "probes never build";
  // With no row or block there is no text to find, so the card cannot match.
  EXPECT_FALSE(settingsCardMatches([](const settingsRowFn&, const settingsBlockFn&) {}, "x"));
  // The title alone is enough: the section has no cards here.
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
  // "gpu" occurs in the subtitle of the first row and nowhere else, so the second row must go.
  // "play" occurs in no row, only in the title, and that brings back both.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // A new window for each case, so texts drawn for one query are not counted for the next.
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
  // The callback records the request and leaves the signal alone, standing for an owner that does
  // not accept the change.
  w.Mount([&](App&) { settingsSwitch(value, "Auto Play", [&](bool v) { asked.push_back(v); }); });
  const auto ids = w.WithLabel("Auto Play");
  // An assertion and not an expectation, because front() on an empty list would be undefined.
  ASSERT_EQ(ids.size(), 1u);
  w.ClickNode(ids.front());
  w.Settle();
  EXPECT_EQ(asked, std::vector<bool>{true});
  // The click asked for true, yet the value is still false: changing it is up to the callback.
  EXPECT_FALSE(value.Peek());
  // Changed from outside, after which the same node is clicked again. The request is now false,
  // which shows that the click reads the current value and that the switch was not replaced.
  value.Set(true);
  w.Settle();
  w.ClickNode(ids.front());
  w.Settle();
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
}

TEST(SettingsDialog, OpenSearchSidebarAndClose) {
  PageWindow w;
  App& a = w.app();
  // Set before the dialog is mounted, so the check below shows that opening clears text left from
  // earlier.
  a.settingsQuery.Set("left over");
  w.Mount([](App& a) { a.settingsDialog(); });
  // The counter is compared with its value here and not with a fixed number, since starting the
  // app may already have moved it.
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
  // Blanks alone are not a search, so "General" stays both in the sidebar and as the heading,
  // which makes two. In search mode the heading gives "Search Results" once, and the empty notice
  // appears only when no section matches.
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
  // Once in the sidebar and once above its cards in the results.
  EXPECT_EQ(w.CountText("Storage"), 2);

  // A sidebar click leaves search mode; Storage refreshes the figures.
  const uint64_t before = a.cacheStatsGen.load();
  // The click comes while "STOR" is still in the field, so it has to set the tab and clear the
  // query as well.
  w.ClickNode(w.WithLabel("Storage").front());
  w.Settle();
  EXPECT_EQ(a.settingsTab.Peek(), "storage");
  EXPECT_EQ(a.settingsQuery.Peek(), "");
  EXPECT_EQ(a.cacheStatsGen.load(), before + 1);

  // Opened through its signal, so the test does not depend on where the reset row is.
  a.confirmResetOpen.Set(true);
  w.Settle();
  EXPECT_EQ(w.CountText("Confirm Reset"), 1);
  a.settingsOpen.Set(false);
  w.Settle();
  EXPECT_FALSE(a.confirmResetOpen.Peek()) << "closing closes the confirmation";
  a.settingsOpen.Set(true);
  w.Settle();
  EXPECT_EQ(a.settingsTab.Peek(), "storage") << "the section is kept";
  // Closes through the button this time, where the step before set the signal directly.
  w.ClickNode(w.WithLabel("Close").front());
  w.Settle();
  EXPECT_FALSE(a.settingsOpen.Peek());
}

TEST(SettingsDialog, Chinese) {
  PageWindow w;
  // Set before mounting, so the dialog's first build is already in Chinese.
  w.SetLanguage("zh");
  w.Mount([](App& a) { a.settingsDialog(); });
  w.app().settingsOpen.Set(true);
  w.Settle();
  EXPECT_EQ(w.CountText("通用"), 2);
  // The word that finds nothing in the English dialog is part of the Storage title here, so that
  // section is drawn under its heading. With the sidebar entry its title shows twice.
  w.app().settingsQuery.Set("缓存");
  w.Settle();
  EXPECT_EQ(w.CountText("搜索结果"), 1);
  EXPECT_EQ(w.CountText("缓存与存储"), 2);
}

// The language is switched from inside the settings dialog, so the open
// panels must be named in the new language too, not only their contents.
TEST(SettingsDialog, OpenPanelsAreNamedInTheLanguageSwitchedTo) {
  struct Case {
    const char* name;
    vesk::reactive::Signal<bool> App::*open;
    std::vector<std::string> en, zh;  // panel labels, bottom layer first
  } cases[] = {
      {"settings", &App::settingsOpen, {"Settings"}, {"设置"}},
      {"reset confirmation", &App::confirmResetOpen, {"Settings", "Reset to Defaults?"}, {"设置", "恢复默认设置？"}},
      {"servers", &App::serverMgrOpen, {"Servers"}, {"服务器"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageWindow w;
    App& a = w.app();
    w.SetLanguage("en");
    w.Mount([](App& a) {
      a.settingsDialog();
      a.serverManagerDialog();
    });
    // The confirmation belongs above the settings, so those are opened first. This gives the two
    // layers in the order the expected labels name them.
    if (c.open == &App::confirmResetOpen) a.settingsOpen.Set(true);
    (a.*c.open).Set(true);
    w.Settle();
    // Reads the labels from the engine at each call, so a panel that kept the name it was opened
    // with would be caught.
    const auto labels = [&] {
      std::vector<std::string> out;
      for (const auto& l : w.engine().layers) out.push_back(w.engine().x(l.panel).label);
      return out;
    };
    EXPECT_EQ(labels(), c.en);
    // Goes there, back and there again: a label that updated once and then stuck would pass a
    // single switch.
    for (const char* mode : {"zh", "en", "zh"}) {
      a.SetLanguageMode(mode);
      w.Settle();
      EXPECT_EQ(labels(), std::string(mode) == "zh" ? c.zh : c.en) << mode;
    }
  }
}

}  // namespace
}  // namespace orvan::app

namespace orvan::app {
namespace {

TEST(SettingsValues, MapsBothWays) {
  struct IntCase {
    const char* name;
    int (*to)(int64_t);
    int64_t (*from)(int);
    std::vector<std::pair<int64_t, int>> stored;  // stored value → index
    std::vector<std::pair<int, int64_t>> picked;  // index → stored value
  } cases[] = {
      {"quota", cacheQuotaToIndex, indexToCacheQuota,
       {{256, 0}, {512, 1}, {1024, 2}, {2048, 3}, {0, 4}, {300, 1}, {1536, 1}, {-1, 1}},
       {{0, 256}, {1, 512}, {2, 1024}, {3, 2048}, {4, 0}, {9, 0}, {-1, 0}}},
      {"days", cacheDaysToIndex, indexToCacheDays,
       {{7, 0}, {30, 1}, {90, 2}, {0, 3}, {14, 1}},
       {{0, 7}, {1, 30}, {2, 90}, {3, 0}, {7, 0}}},
      {"buffer", videoBufToIndex, indexToVideoBuf,
       {{128, 0}, {256, 1}, {512, 2}, {1024, 3}, {64, 1}, {2048, 1}},
       {{0, 128}, {1, 256}, {2, 512}, {3, 1024}, {4, 256}, {-2, 256}}},
      {"position", [](int64_t v) { return subPosToIndex(v); }, indexToSubPos,
       {{100, 0}, {98, 0}, {97, 1}, {95, 1}, {93, 1}, {92, 2}, {80, 2}},
       {{0, 100}, {1, 95}, {2, 90}, {5, 100}}},
  };
  // Both directions are checked apart because they are not exact inverses. A stored quota of 300
  // shows at index 1, and index 1 stores 512. Positions fall into bands: 98 and up give 0, 93 to
  // 97 give 1 and 92 or less give 2. An index outside the control has its own fallback, such as 0
  // for the quota and 256 for the buffer.
  for (const IntCase& c : cases) {
    for (const auto& [v, i] : c.stored) EXPECT_EQ(c.to(v), i) << c.name << " " << v;
    for (const auto& [i, v] : c.picked) EXPECT_EQ(c.from(i), v) << c.name << " " << i;
  }
  // Scales go to the position whose range holds them: 0.89 still shows at 0 and 9 at the last one.
  // A stored 1.25 shows at index 2, although picking that index stores 1.2.
  const std::pair<double, int> scales[] = {{0.8, 0}, {0.89, 0}, {1.0, 1}, {1.25, 2}, {1.4, 3}, {9, 3}};
  for (const auto& [v, i] : scales) EXPECT_EQ(subScaleToIndex(v), i) << v;
  const std::pair<int, double> picked_scales[] = {{0, 0.8}, {1, 1.0}, {2, 1.2}, {3, 1.4}, {7, 1.0}};
  for (const auto& [i, v] : picked_scales) EXPECT_EQ(indexToSubScale(i), v) << i;
  // Modes are compared exactly, so "ALWAYS" is unknown and gives the default, as an empty value
  // does.
  const std::pair<std::string, int> modes[] = {{"default", 0}, {"always", 1}, {"none", 2}, {"ALWAYS", 0}, {"", 0}};
  for (const auto& [m, i] : modes) EXPECT_EQ(subModeToIndex(m), i) << m;
  EXPECT_EQ(indexToSubMode(1), "always");
  EXPECT_EQ(indexToSubMode(2), "none");
  EXPECT_EQ(indexToSubMode(3), "default");
  // The labels come from the control in either language, so both forms must lead to one code. An
  // unknown label gives the same empty code as Auto.
  const std::pair<std::string, std::string> langs[] = {
      {"Chinese", "zh"}, {"中文优先", "zh"}, {"English", "en"}, {"日语优先", "ja"}, {"Auto (ZH / EN)", ""}, {"x", ""}};
  for (const auto& [label, code] : langs) EXPECT_EQ(labelToSubLang(label), code) << label;
}

// Reads the file on disk, so it shows what was really saved and not what the App holds in memory.
// A file that cannot be opened gives an empty string.
std::string Config(PageWindow& w) {
  std::ifstream in(w.harness().configPath());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Counts the times a file is put in place in a folder: every save of the store
// ends in a rename onto config.json.
class SaveCounter {
 public:
  // Non-blocking, so that Take can empty the queue and return instead of waiting for a further
  // event.
  explicit SaveCounter(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // The folder is watched and not the file, because a rename puts a new file under the name, and
    // a watch on the old file would stay with that one.
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~SaveCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns the descriptor; a copy would close it a second time.
  SaveCounter(const SaveCounter&) = delete;
  SaveCounter& operator=(const SaveCounter&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Renames onto |name| seen since the last call.
  int Take(const std::string& name) {
    int n = 0;
    // Aligned because the bytes are read in place as inotify_event. One event needs at most its
    // header and a name, so the buffer has room for many.
    alignas(inotify_event) char buf[8192];
    for (;;) {
      const ssize_t got = ::read(fd_, buf, sizeof buf);
      // Once the queue is empty the non-blocking read returns -1, which ends the count.
      if (got <= 0) return n;
      for (ssize_t off = 0; off < got;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        // Events carry a name only when len is above zero. The name is padded with zero bytes, and
        // the comparison stops at the first of them.
        if ((ev->mask & IN_MOVED_TO) && ev->len > 0 && name == ev->name) ++n;
        // Events vary in size: each is a fixed header followed by len bytes, so the next one
        // starts after both.
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
  }

 private:
  int fd_;
};

TEST(SettingsDialog, StorageCardsFollowTheFiguresAndStore) {
  PageWindow w(testing::AppHarness::Options{R"({"language": "en", "image_cache_max_mb": 2048, "sub_pos": 80})", true});
  App& a = w.app();
  w.Mount([](App& a) { a.settingsDialog(); });
  a.settingsTab.Set("storage");
  cacheStatistics marked = a.cacheStats.Peek();
  // A size no refresh would report, used as a mark: once it is gone, the refresh started by
  // opening has delivered its result.
  marked.DiskBytes = -1;
  a.cacheStats.Set(marked);
  a.settingsOpen.Set(true);  // refreshes the figures
  ASSERT_TRUE(w.SettleUntil([&] { return a.cacheStats.Peek().DiskBytes != -1; }));
  // The known figures go in only after that refresh has ended; set earlier, they could be
  // overwritten by its result. One shifted by 30 is 1073741824 bytes, and the configured 2048 MB
  // reads as "2 GB".
  cacheStatistics st = a.cacheStats.Peek();
  st.DiskBytes = int64_t{1} << 30;
  st.DiskFiles = 3;
  a.cacheStats.Set(st);
  w.Settle();
  EXPECT_EQ(w.CountText(fmt::format("Posters {} / 2 GB · 3 files", emby::FormatBytes(int64_t{1} << 30))), 1);
  EXPECT_EQ(w.WithLabel("Disk cache usage").size(), 1u);

  // "None" lifts the quota: stored as -1, the bar goes.
  w.ClickNode(w.WithText("None").front());
  w.Settle();
  // In memory no quota is 0, and only the file holds -1. Code that reads one must not expect the
  // other's value.
  EXPECT_EQ(a.imageCacheMaxMB.Peek(), 0);
  EXPECT_NE(Config(w).find(R"("image_cache_max_mb": -1)"), std::string::npos);
  EXPECT_EQ(w.WithLabel("Disk cache usage").size(), 0u);
  EXPECT_EQ(w.CountText(fmt::format("Posters {} (unlimited) · 3 files", emby::FormatBytes(int64_t{1} << 30))), 1);

  // Buffer "1G" stores 1024; the reset row only asks.
  a.settingsQuery.Set("buffer");
  w.Settle();
  // The search leaves the buffer row in view, so "1G" must be found exactly once and the click
  // cannot land on another control.
  ASSERT_EQ(w.WithText("1G").size(), 1u);
  w.ClickNode(w.WithText("1G").front());
  w.Settle();
  EXPECT_NE(Config(w).find(R"("video_buffer_mb": 1024)"), std::string::npos);
  a.settingsQuery.Set("reset");
  w.Settle();
  w.ClickNode(w.WithLabel("Reset Defaults").front());
  w.Settle();
  EXPECT_TRUE(a.confirmResetOpen.Peek());
  // Still the value picked above, not the default of 256: asking for the reset has changed nothing
  // yet.
  EXPECT_EQ(a.videoBufferMB.Peek(), 1024);
}

TEST(SettingsDialog, SubtitleCards) {
  PageWindow w(testing::AppHarness::Options{R"({"language": "en", "sub_pos": 80, "sub_scale": 1.25})", true});
  App& a = w.app();
  w.Mount([](App& a) { a.settingsDialog(); });
  a.settingsTab.Set("subtitles");
  a.settingsOpen.Set(true);
  w.Settle();
  // The stored 1.25 is not one of the offered sizes. Picking XL replaces it with the offered 1.4
  // in the signal and in the file.
  w.ClickNode(w.WithText("XL").front());
  w.Settle();
  EXPECT_EQ(a.subScale.Peek(), 1.4);
  EXPECT_NE(Config(w).find(R"("sub_scale": 1.4)"), std::string::npos) << Config(w);
  // 80 is not offered either, as the control stores 100, 95 or 90. Drawing the row must not round
  // the stored value to the nearest of them.
  EXPECT_EQ(a.subPos.Peek(), 80) << "showing a value stores nothing";
  // Search by a subtitle shows only that row.
  a.settingsQuery.Set("ass/ssa");
  w.Settle();
  // The title has "ASS" but not the whole query, so the row is found through its subtitle.
  EXPECT_EQ(w.CountText("Override ASS Styling"), 1);
  EXPECT_EQ(w.CountText("Default Size"), 0);
}

}  // namespace
}  // namespace orvan::app

namespace orvan::app {
namespace {

TEST(SettingsValues, GeneralAndPlaybackMaps) {
  // Names are compared exactly, so "Light" is unknown and, like an empty value, falls back to dark
  // at index 0.
  const std::pair<std::string, int> themes[] = {{"dark", 0}, {"light", 1}, {"system", 2}, {"", 0}, {"Light", 0}};
  for (const auto& [m, i] : themes) EXPECT_EQ(themeToIndex(m), i) << m;
  EXPECT_EQ(indexToTheme(1), "light");
  EXPECT_EQ(indexToTheme(2), "system");
  EXPECT_EQ(indexToTheme(7), "dark");
  struct Q {
    std::string label, mode;
    int64_t bitrate;
  } qualities[] = {
      {"Original (Direct Play)", "direct", 0}, {"原画直连", "direct", 0},   {"4K · 40 Mbps", "hls", 40'000'000},
      {"1080p · 15 Mbps", "hls", 15'000'000},  {"720p · 4 Mbps", "hls", 4'000'000}, {"Auto (Match Speed)", "auto", 0},
      {"whatever", "auto", 0},
  };
  // The rate in a label becomes bits per second, so "15 Mbps" gives 15000000. Direct and auto
  // carry a rate of 0, and a label that is not known counts as auto.
  for (const Q& q : qualities) {
    const qualityChoice got = choiceToQuality(q.label);
    EXPECT_EQ(got.mode, q.mode) << q.label;
    EXPECT_EQ(got.bitrate, q.bitrate) << q.label;
  }
  const std::tuple<std::string, int64_t, int64_t> skips[] = {
      {"10s", 30, 10}, {"10 秒", 30, 10}, {"  15s", 30, 15}, {"0s", 30, 30}, {"-5s", 10, 10},
      {"s", 10, 10},   {"", 30, 30},      {"99999999999999999999s", 10, 10},
  };
  // Leading blanks are skipped and the number is read up to the unit, so "  15s" gives 15. Zero,
  // negative, missing and overflowing numbers give the fallback: "0s" with 30 gives 30, and "-5s"
  // with 10 gives 10.
  for (const auto& [label, fallback, want] : skips) EXPECT_EQ(parseSkipSec(label, fallback), want) << label;
  // Audio has a choice that subtitles lack in these tables: following the file is stored as
  // "orig", distinct from the empty code for Auto.
  const std::pair<std::string, std::string> langs[] = {
      {"File Default", "orig"}, {"跟随文件默认", "orig"}, {"Japanese", "ja"}, {"Auto", ""}, {"自动（智能）", ""}};
  for (const auto& [label, code] : langs) EXPECT_EQ(labelToAudioLang(label), code) << label;
}

TEST(SettingsDialog, ResetRestoresDefaultsAndKeepsTheRest) {
  // Starts with values away from the defaults, both those the reset covers and two it must leave
  // alone, the theme and the update check.
  PageWindow w(testing::AppHarness::Options{
      R"({"language": "en", "theme": "light", "play_mode": "hls", "max_bitrate": 8000000, "skip_back_sec": 15,
          "sub_scale": 1.4, "image_cache_max_mb": 2048, "video_buffer_mb": 1024, "remote_thumbnails_disabled": true,
          "auto_check_updates_disabled": true})",
      true});
  App& a = w.app();
  w.Mount([](App& a) { a.settingsDialog(); });
  a.settingsTab.Set("storage");
  a.settingsOpen.Set(true);
  w.Settle();
  a.confirmResetOpen.Set(true);
  w.Settle();
  const int64_t gen = a.settingsResetGen.Peek();
  // Created after the dialogs are open, so saves made during setup are not counted.
  SaveCounter saves(vesk::DirName(w.harness().configPath()));
  ASSERT_TRUE(saves.ok());
  w.ClickNode(w.WithText("Confirm Reset").front());
  w.Settle();
  EXPECT_EQ(saves.Take("config.json"), 1) << "the whole reset is one save";
  EXPECT_FALSE(a.confirmResetOpen.Peek());
  EXPECT_TRUE(a.settingsOpen.Peek());
  // This change gives the open section a new content key, so its controls are rebuilt with the
  // restored values.
  EXPECT_EQ(a.settingsResetGen.Peek(), gen + 1);
  EXPECT_EQ(a.playMode.Peek(), "auto");
  EXPECT_EQ(a.maxBitrate.Peek(), 0);
  EXPECT_EQ(a.skipBackSec.Peek(), 10);
  EXPECT_EQ(a.subScale.Peek(), 1.0);
  EXPECT_EQ(a.imageCacheMaxMB.Peek(), 512);
  EXPECT_EQ(a.videoBufferMB.Peek(), 256);
  // The file stores the opposite, a disabled flag, so the default of enabled means that the flag
  // is no longer true there.
  EXPECT_TRUE(a.remoteThumbsEnabled.Peek());
  EXPECT_EQ(a.themeMode.Peek(), "light") << "theme untouched";
  EXPECT_FALSE(a.autoCheckUpdates.Peek()) << "update checks untouched";
  const std::string cfg = Config(w);
  for (const char* want : {R"("theme": "light")", R"("image_cache_max_mb": 512)", R"("video_buffer_mb": 256)",
                           R"("auto_check_updates_disabled": true)"}) {
    EXPECT_NE(cfg.find(want), std::string::npos) << want << "\n" << cfg;
  }
  // Either form of the default passes, a key that is left out or one written as false.
  EXPECT_EQ(cfg.find("remote_thumbnails_disabled\": true"), std::string::npos) << cfg;
  EXPECT_EQ(w.CountText("Defaults Restored"), 1);
}

// The Remote card's switch goes through SetRemoteEnabled, so a failed start
// shows its reason and stores nothing, and the pairing card below follows.
TEST(SettingsDialog, RemoteCardSwitchesTheServerAndShowsThePairingCard) {
  PageWindow w(testing::AppHarness::Options{R"({"language": "en"})", true});
  App& a = w.app();
  w.Mount([](App& a) { a.settingsDialog(); });
  a.settingsTab.Set("remote");
  a.settingsOpen.Set(true);
  w.Settle();
  EXPECT_EQ(w.CountText("Phone Web Remote"), 1);
  EXPECT_EQ(w.CountText("Phone Remote is off"), 1);
  const auto toggle = w.WithLabel("Phone Web Remote");
  ASSERT_EQ(toggle.size(), 1u);

  // The .invalid domain is reserved and never resolves, so the start fails without relying on a
  // port being taken.
  a.remoteListenAddr = "no-such-host.invalid:1";
  w.ClickNode(toggle.front());
  w.Settle();
  EXPECT_FALSE(a.remoteEnabled.Peek());
  ASSERT_FALSE(a.remoteErr.Peek().empty());
  EXPECT_EQ(w.CountText(a.remoteErr.Peek()), 1) << "the card shows why it did not start";
  // The key must be missing altogether, so a failed start does not even write false.
  EXPECT_EQ(Config(w).find("remote_enabled"), std::string::npos) << Config(w);

  // Port 0 lets the system pick a free one, so tests running side by side do not collide.
  a.remoteListenAddr = "127.0.0.1:0";
  // The node is looked up again because the card may have been rebuilt to show the error.
  w.ClickNode(w.WithLabel("Phone Web Remote").front());
  w.Settle();
  ASSERT_TRUE(a.remoteEnabled.Peek()) << a.remoteErr.Peek();
  EXPECT_NE(Config(w).find(R"("remote_enabled": true)"), std::string::npos) << Config(w);
  EXPECT_EQ(w.CountText("Ready to scan"), 1);
  EXPECT_EQ(w.CountText("Manual PIN: " + a.remotePIN.Peek()), 1);
  EXPECT_EQ(w.CountText("Turn Off"), 0) << "the dialog's card leaves turning off to the switch";

  // Search: a word only the pairing block carries keeps the card.
  a.settingsQuery.Set("pairing");
  w.Settle();
  // Still there under the search, so the block is kept by its keywords and is drawn with its
  // contents.
  EXPECT_EQ(w.CountText("Ready to scan"), 1);
  a.settingsQuery.Set("");
  w.Settle();

  w.ClickNode(w.WithLabel("Phone Web Remote").front());
  w.Settle();
  EXPECT_FALSE(a.remoteEnabled.Peek());
  // Checks that true is gone and leaves open whether the key is removed or set to false.
  EXPECT_EQ(Config(w).find(R"("remote_enabled": true)"), std::string::npos) << Config(w);
  EXPECT_EQ(w.CountText("Phone Remote is off"), 1);
}

TEST(SettingsDialog, DefaultQualityFollowsChangesMadeElsewhere) {
  PageWindow w(testing::AppHarness::Options{R"({"language": "en", "play_mode": "hls", "max_bitrate": 20000000})", true});
  App& a = w.app();
  // 20000000 is not among the offered rates. Both this and the file's text are taken before the
  // dialog is mounted, so a write made while building it would show up too.
  const int64_t bitrate = a.maxBitrate.Peek();
  const std::string stored = Config(w);
  w.Mount([](App& a) { a.settingsDialog(); });
  a.settingsTab.Set("playback");
  a.settingsOpen.Set(true);
  w.Settle();
  EXPECT_GE(w.CountText("Auto (Match Speed)"), 1) << "a bitrate not offered shows Auto";
  EXPECT_EQ(a.maxBitrate.Peek(), bitrate) << "nothing stored by showing it";
  EXPECT_EQ(Config(w), stored);
  // Sets the signal alone, without a save, as a change from another part of the app would reach
  // the dialog. The row must follow it, and the file must stay as it was, since a save here could
  // only come from the dialog.
  a.playMode.Set("direct");
  w.Settle();
  EXPECT_GE(w.CountText("Original (Direct Play)"), 1);
  EXPECT_EQ(Config(w), stored) << "following stores nothing";
}

}  // namespace
}  // namespace orvan::app
