/*
 * Runs the storage actions on a real App inside a harness and checks the toasts, the config file
 * and the published figures. Each test creates PrivateTmp before the harness, so the app sees only
 * the private temporary folder, and TMPDIR is restored after the app is gone. Results come back
 * through posted callbacks, so the tests step the harness until cacheBusy drops or the figures
 * change before checking them.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/ui/toast.h"

namespace orvan::app {
namespace {

using testing::AppHarness;

// Points the system temporary folder at a private one for the test's life.
class PrivateTmp {
 public:
  PrivateTmp() {
    // Copied into a string because the setenv that follows may invalidate the pointer getenv
    // returned.
    if (const char* old = ::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  ~PrivateTmp() {
    // A TMPDIR that was set but empty is treated like one that was not set, and is removed.
    if (old_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", old_.c_str(), 1);
    }
  }
  const std::string& path() const { return dir_.path(); }

 private:
  // Built before the constructor body, which needs its path, and destroyed after the destructor
  // body, so TMPDIR stops pointing at the folder before it goes away.
  vesk::testing::TempDir dir_{"orvan-tmp"};
  std::string old_;
};

std::vector<std::pair<std::string, std::string>> Toasts(AppHarness& h) {
  std::vector<std::pair<std::string, std::string>> out;
  vesk::ui::toaster* t = vesk::ui::toasterOf(*h.context().e);
  if (!t) return out;
  for (const auto& e : t->list.Get()) out.emplace_back(e->t.Title, e->t.Description);
  return out;
}

// Makes a folder holding one file of the given size, both dated 2001 and so far outside the
// 30-minute active window.
void OldFolder(const std::string& path, size_t bytes) {
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  std::ofstream(path + "/f", std::ios::binary) << std::string(bytes, 'x');
  timespec ts[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (path + "/f").c_str(), ts, 0), 0);
  // The folder's time is set last because creating the file inside it updates that time.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

std::string ReadConfig(AppHarness& h) {
  std::ifstream in(h.configPath());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(StorageActions, TempCleanupIsExclusiveAndReported) {
  PrivateTmp tmp;
  OldFolder(tmp.path() + "/vesk-emby-mpv-a", 0);
  OldFolder(tmp.path() + "/orvan-update-b", 0);
  AppHarness h;
  App& a = h.app();
  a.ClearTempCaches();
  EXPECT_TRUE(a.cacheBusy.Peek());
  a.ClearTempCaches();     // ignored while the first runs
  a.ClearMemoryCaches();   // so is this
  a.ClearImageDiskCache();
  ASSERT_TRUE(h.StepUntil([&] { return !a.cacheBusy.Peek(); }));
  h.Step();
  const auto toasts = Toasts(h);
  // One toast for four calls: the three refused ones report nothing.
  ASSERT_EQ(toasts.size(), 1u);
  // Empty folders free nothing, and no bytes read as the empty text.
  EXPECT_EQ(toasts[0].first, "Temp Files Cleared");
  EXPECT_EQ(toasts[0].second, fmt::format("Removed 2 items · freed {}", emby::FormatBytes(0)));
  EXPECT_EQ(a.cacheStats.Peek().TempItems, 0);
}

TEST(StorageActions, TempToastWording) {
  struct Case {
    bool old_folder, fresh_folder;
    std::string title;
  } cases[] = {
      {false, false, "No Temp Files"},
      {false, true, "Active Temp Files Skipped"},
      {true, true, "Temp Files Cleared"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    PrivateTmp tmp;
    if (c.old_folder) OldFolder(tmp.path() + "/orvan-update-old", 4096);
    if (c.fresh_folder) {
      // A new folder carries the current time, which is enough to count as active even though it
      // is empty.
      ASSERT_EQ(::mkdir((tmp.path() + "/orvan-update-new").c_str(), 0755), 0);
    }
    AppHarness h;
    h.app().ClearTempCaches();
    ASSERT_TRUE(h.StepUntil([&] { return !h.app().cacheBusy.Peek(); }));
    h.Step();
    const auto toasts = Toasts(h);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].first, c.title);
    // Only the old folder's 4096 bytes may appear as freed; the skipped one adds to the count of
    // active items alone.
    if (c.old_folder && c.fresh_folder) {
      EXPECT_EQ(toasts[0].second, fmt::format("Removed 1 items ({}) · skipped 1 active", emby::FormatBytes(4096)));
    }
  }
}

TEST(StorageActions, MemoryAndAllCaches) {
  PrivateTmp tmp;
  AppHarness h;
  App& a = h.app();
  a.ClearMemoryCaches();
  h.Step();
  a.ClearAllCaches();
  ASSERT_TRUE(h.StepUntil([&] { return !a.cacheBusy.Peek(); }));
  h.Step();
  const auto toasts = Toasts(h);
  ASSERT_EQ(toasts.size(), 2u);
  EXPECT_EQ(toasts[0], (std::pair<std::string, std::string>{"Memory Cache Empty", "No cached items in memory"}));
  EXPECT_EQ(toasts[1], (std::pair<std::string, std::string>{"All Caches Cleared",
                                                             "Memory cache cleared; disk cache was already empty"}));
}

TEST(StorageActions, LimitsAreStored) {
  PrivateTmp tmp;
  AppHarness h;
  App& a = h.app();
  a.SetImageCacheMaxMB(0);
  EXPECT_EQ(a.imageCacheMaxMB.Peek(), 0);
  // A setting of 0 is written to the file as -1, while the app itself keeps 0.
  EXPECT_NE(ReadConfig(h).find(R"("image_cache_max_mb": -1)"), std::string::npos) << ReadConfig(h);
  a.SetImageCacheMaxMB(-5);
  EXPECT_EQ(a.imageCacheMaxMB.Peek(), 0);
  // Read after the calls with 0 and -5, which start no prune, so the next call must raise it by
  // exactly one.
  const uint64_t gen = a.cacheStatsGen.load();
  a.SetImageCacheMaxMB(512);
  EXPECT_EQ(a.cacheStatsGen.load(), gen + 1) << "a quota prunes and refreshes";
  EXPECT_NE(ReadConfig(h).find(R"("image_cache_max_mb": 512)"), std::string::npos);
  // A huge quota saturates instead of overflowing into a negative limit.
  a.SetImageCacheMaxMB(std::numeric_limits<int64_t>::max());
  a.SetImageCacheDays(0);
  EXPECT_NE(ReadConfig(h).find(R"("image_cache_days": -1)"), std::string::npos) << ReadConfig(h);
  a.SetVideoBufferMB(99999);
  EXPECT_EQ(a.videoBufferMB.Peek(), 99999);
  EXPECT_NE(ReadConfig(h).find(R"("video_buffer_mb": 2048)"), std::string::npos) << ReadConfig(h);
  // These figures can only come from the background prunes started by the two positive quotas;
  // setting the days to 0 starts none.
  ASSERT_TRUE(h.StepUntil([&] { return a.cacheStats.Peek().MemCapacity == App::kImageMemoryCapacity; }));
}

TEST(StorageActions, OnlyTheNewestFiguresAreStored) {
  PrivateTmp tmp;
  OldFolder(tmp.path() + "/orvan-update-x", 0);
  AppHarness h;
  App& a = h.app();
  cacheStatistics marked = a.cacheStats.Peek();
  // No real measurement gives a negative size, so -7 shows whether the figures were replaced.
  marked.DiskBytes = -7;
  a.cacheStats.Set(marked);
  a.ClearTempCaches();
  // The action took number n and the counter now stands at n + 1, so its figures no longer match
  // when they arrive.
  a.cacheStatsGen.fetch_add(1);  // a newer request, still running
  ASSERT_TRUE(h.StepUntil([&] { return !a.cacheBusy.Peek(); }));
  h.Step();
  EXPECT_EQ(a.cacheStats.Peek(), marked) << "stale figures are dropped";
  EXPECT_EQ(Toasts(h).size(), 1u) << "the toast shows all the same";
  // Takes number n + 2, which is the newest, so these figures replace the marked ones. They also
  // show that the folder was removed although the action's own figures were dropped.
  a.refreshCacheStats();
  ASSERT_TRUE(h.StepUntil([&] { return a.cacheStats.Peek().DiskBytes != -7; }));
  EXPECT_EQ(a.cacheStats.Peek().TempItems, 0);
}

}  // namespace
}  // namespace orvan::app
