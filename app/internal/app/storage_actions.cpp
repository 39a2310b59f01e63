// The storage figures and the actions behind the Storage settings: clearing
// and pruning the image cache, dropping memory caches, removing leftover
// temporary folders, the cache limits and opening the cache folder.
//
// Figures are published with a generation number: each request takes the next
// number and only the result carrying the newest one is stored, so a slow old
// walk never overwrites a newer one. The four background actions are exclusive
// through cacheBusy.
#include <filesystem>
#include <limits>
#include <string>

#include "app/internal/app/app.h"
#include "app/internal/app/post_live.h"
#include "app/internal/app/storage.h"
#include "app/internal/emby/types.h"
#include "framework/base/paths.h"
#include "framework/modules.h"

namespace orvan::app {

namespace {

constexpr std::string_view kErrorKind = "error";

// |mb| megabytes in bytes, saturating instead of overflowing.
int64_t megabytes(int64_t mb) {
  constexpr int64_t kPerMB = 1'048'576;
  // Dividing the limit first keeps the test itself from overflowing: 8,796,093,022,207 MB still
  // multiplies, and one more returns the maximum. Only the upper end is bounded, so a negative
  // value passes through as negative bytes.
  if (mb > std::numeric_limits<int64_t>::max() / kPerMB) return std::numeric_limits<int64_t>::max();
  return mb * kPerMB;
}

}  // namespace

// Walks the temporary folders on disk, so refreshCacheStats, runCacheAction and pruneAndPublish
// call it inside a background task. With no image cache the disk and memory image fields keep
// their defaults.
cacheStatistics App::collectCacheStats() {
  cacheStatistics st;
  if (images) {
    const imgcache::StatsSnapshot snap = images->Stats();
    st.DiskDir = snap.DiskDir;
    st.DiskBytes = snap.DiskBytes;
    st.DiskFiles = snap.DiskFiles;
    st.MemImages = snap.MemImages;
    st.MemCapacity = snap.MemCapacity;
  }
  {
    // The lock has a block of its own so that mu_ is released before the slow temporary-folder
    // walk below.
    std::lock_guard lock(mu_);
    st.LibEntries = static_cast<int64_t>(libCache.size());
  }
  const auto [bytes, folders] = scanOrvanTempDirs();
  st.TempBytes = bytes;
  st.TempItems = folders;
  return st;
}

void App::refreshCacheStats() {
  // fetch_add returns the old value, so with the counter at 4 this request is number 5. The number
  // is taken before the task is queued, so it follows the order of requests and not the order in
  // which walks finish.
  const uint64_t gen = cacheStatsGen.fetch_add(1) + 1;
  runTask([this, gen] {
    cacheStatistics st = collectCacheStats();
    postAlive(*this, [gen, st = std::move(st)](App& a) {
      // If another request moved the counter to 6 meanwhile, result 5 is dropped here and the
      // later request publishes its own.
      if (a.cacheStatsGen.load() == gen) a.cacheStats.Set(st);
    });
  });
}

namespace {

// One run of a background action: its work's results and the figures after.
template <typename Work, typename Report>
void runCacheAction(App& a, Work work, Report report) {
  // The flag goes up before the task is queued, so a second action started while the first is
  // still waiting or running returns here, with no work done and no toast.
  if (a.cacheBusy.Peek()) return;
  a.cacheBusy.Set(true);
  const uint64_t gen = a.cacheStatsGen.fetch_add(1) + 1;
  a.runTask([&a, gen, work, report] {
    auto result = work(a);
    // Measured after the work, so the figures already reflect what was removed.
    cacheStatistics st = a.collectCacheStats();
    postAlive(a, [gen, st = std::move(st), result = std::move(result), report](App& app) {
      // Only the figures depend on the generation. The flag and the report are handled either way:
      // a newer refresh must not leave cacheBusy set, which would block every later action, nor
      // swallow the user's toast.
      if (app.cacheStatsGen.load() == gen) app.cacheStats.Set(st);
      app.cacheBusy.Set(false);
      report(app, result);
    });
  });
}

}  // namespace

// The first matching case wins: an error hides the counts, and a failure outranks removals, so 3
// removed with 1 failed gives the partial toast in the error style. The last case means nothing
// was removed and nothing failed.
void App::toastDiskCleanResult(const imgcache::CleanResult& r, std::string_view done_title,
                               std::string_view empty_title, std::string_view empty_body) {
  if (r.Err) {
    toast(tr("Cache Cleanup Failed", "缓存清理失败"), r.Err->what(), std::string(kErrorKind));
  } else if (r.Failed > 0) {
    toast(tr("Cache Cleanup Partial", "部分缓存未能清理"),
          trf("Removed %d files (%s), %d failed", "已删除 %d 个文件（%s），%d 个因占用未能删除", r.Removed,
              emby::FormatBytes(r.Freed), r.Failed),
          std::string(kErrorKind));
  } else if (r.Removed != 0) {
    toast(std::string(done_title),
          trf("Removed %d files · freed %s", "已删除 %d 个文件 · 释放 %s", r.Removed, emby::FormatBytes(r.Freed)), "");
  } else {
    toast(std::string(empty_title), std::string(empty_body), "");
  }
}

// Without an image cache the work yields an empty result, which ends in the "Disk Cache Empty"
// toast.
void App::ClearImageDiskCache() {
  runCacheAction(
      *this, [](App& a) { return a.images ? a.images->ClearDisk() : imgcache::CleanResult{}; },
      [](App& a, const imgcache::CleanResult& r) {
        a.toastDiskCleanResult(r, a.tr("Poster Cache Cleared", "已清理本地海报缓存"),
                               a.tr("Disk Cache Empty", "磁盘缓存已为空"),
                               a.tr("No cached poster files on disk", "本地没有可清理的海报缓存文件"));
      });
}

// Skipped counts our folders left in place because they changed within kTempDirActiveWindow or
// could not be walked completely. The branches therefore tell "nothing there" from "something
// there but kept": 0 removed with 2 skipped must not read as "No Temp Files".
void App::ClearTempCaches() {
  runCacheAction(
      *this, [](App&) { return cleanOrvanTempDirs(); },
      [](App& a, const imgcache::CleanResult& r) {
        const std::string freed = emby::FormatBytes(r.Freed);
        if (r.Err) {
          a.toast(a.tr("Temp Cleanup Failed", "临时文件清理失败"), r.Err->what(), std::string(kErrorKind));
        } else if (r.Failed > 0) {
          a.toast(a.tr("Temp Cleanup Partial", "临时文件部分清理失败"),
                  a.trf("Removed %d items (%s), %d failed", "已清理 %d 项（%s），%d 项因占用未能删除", r.Removed,
                        freed, r.Failed),
                  std::string(kErrorKind));
        } else if (r.Removed == 0 && r.Skipped > 0) {
          a.toast(a.tr("Active Temp Files Skipped", "已跳过近期活跃临时文件"),
                  a.trf("Skipped %d recent temp folders to protect active downloads",
                        "跳过 %d 个近期修改的临时目录，避免影响正在进行的下载", r.Skipped),
                  "");
        } else if (r.Removed == 0) {
          a.toast(a.tr("No Temp Files", "暂无临时文件"),
                  a.tr("Temporary storage is already clean", "没有发现遗留的下载临时文件"), "");
        } else if (r.Skipped > 0) {
          // Reached only with Removed above 0, since both zero cases are handled before it.
          a.toast(a.tr("Temp Files Cleared", "已清理临时文件"),
                  a.trf("Removed %d items (%s) · skipped %d active", "已清理 %d 项（%s）· 跳过 %d 个活跃项",
                        r.Removed, freed, r.Skipped),
                  "");
        } else {
          a.toast(a.tr("Temp Files Cleared", "已清理临时文件"),
                  a.trf("Removed %d items · freed %s", "已清理 %d 项 · 释放 %s", r.Removed, freed), "");
        }
      });
}

// The user's explicit prune, which reports its outcome; the prune that follows a limit change goes
// through pruneAndPublish and stays silent.
void App::PruneImageCacheNow() {
  runCacheAction(
      *this, [](App& a) { return a.images ? a.images->Prune() : imgcache::CleanResult{}; },
      [](App& a, const imgcache::CleanResult& r) {
        const std::string freed = emby::FormatBytes(r.Freed);
        if (r.Err) {
          a.toast(a.tr("Cache Prune Failed", "缓存整理失败"), r.Err->what(), std::string(kErrorKind));
        } else if (r.Failed > 0) {
          a.toast(a.tr("Cache Prune Partial", "缓存部分整理失败"),
                  a.trf("Pruned %d files (%s), %d failed", "已整理 %d 个文件（%s），%d 个因占用未能删除", r.Removed,
                        freed, r.Failed),
                  std::string(kErrorKind));
        } else if (r.Removed != 0) {
          a.toast(a.tr("Cache Pruned", "已完成智能整理"),
                  a.trf("Pruned %d old files · freed %s", "已整理 %d 个过期/超额文件 · 释放 %s", r.Removed, freed),
                  "");
        } else {
          a.toast(a.tr("Cache Within Limits", "缓存未超出策略"),
                  a.tr("No expired or over-quota files needed removal", "当前缓存未超过容量上限与有效期"), "");
        }
      });
}

void App::ClearAllCaches() {
  using pair = std::pair<imgcache::CleanResult, imgcache::CleanResult>;
  runCacheAction(
      *this,
      [](App& a) {
        pair p;
        // The steps do not depend on each other's outcome: an error in the image result still lets
        // the library cache and the temporary folders be cleared. The number of library entries
        // dropped is not kept, so the totals below cover only the two clean results.
        if (a.images) p.first = a.images->ClearAll();
        a.clearLibCache();
        p.second = cleanOrvanTempDirs();
        return p;
      },
      [](App& a, const pair& p) {
        const int removed = p.first.Removed + p.second.Removed;
        const int failed = p.first.Failed + p.second.Failed;
        const int skipped = p.first.Skipped + p.second.Skipped;
        const std::string freed = emby::FormatBytes(p.first.Freed + p.second.Freed);
        // An error from either half selects this wording even if no single item failed; the
        // error's own text is not shown.
        if (p.first.Err || p.second.Err || failed > 0) {
          a.toast(a.tr("Cache Cleanup Partial", "部分缓存未能清理"),
                  a.trf("Removed %d items (%s), %d failed", "已清理 %d 项（%s），%d 项因权限或占用失败", removed, freed,
                        failed),
                  std::string(kErrorKind));
        } else if (removed == 0 && skipped > 0) {
          // Nothing left the disk, but the memory caches were dropped before this report, so the
          // title speaks of memory.
          a.toast(a.tr("Memory Cleared", "已释放内存缓存"),
                  a.trf("Skipped %d active temp items", "已跳过 %d 个活跃临时项", skipped), "");
        } else if (removed == 0) {
          a.toast(a.tr("All Caches Cleared", "已清理全部缓存"),
                  a.tr("Memory cache cleared; disk cache was already empty", "已释放内存与索引缓存，磁盘缓存原为空"),
                  "");
        } else if (skipped > 0) {
          a.toast(a.tr("All Caches Cleared", "已清理全部缓存"),
                  a.trf("Removed %d items (%s) · skipped %d active", "共清理 %d 项（%s）· 跳过 %d 个活跃项", removed,
                        freed, skipped),
                  "");
        } else {
          a.toast(a.tr("All Caches Cleared", "已清理全部缓存"),
                  a.trf("Removed %d items · freed %s", "共清理 %d 项 · 释放 %s", removed, freed), "");
        }
      });
}

// Clears on the calling thread and never raises cacheBusy; it only gives way to an action in
// progress. The refresh comes after both clears so that its figures show the emptied caches.
void App::ClearMemoryCaches() {
  if (cacheBusy.Peek()) return;
  const int bitmaps = images ? images->ClearMemory() : 0;
  const int pages = clearLibCache();
  refreshCacheStats();
  if (bitmaps != 0 || pages != 0) {
    toast(tr("Memory Released", "已释放内存缓存"),
          trf("Cleared %d bitmaps and %d library views", "已释放 %d 张解码图片与 %d 条媒体库索引", bitmaps, pages), "");
  } else {
    toast(tr("Memory Cache Empty", "内存缓存已为空"), tr("No cached items in memory", "当前没有可释放的内存缓存"), "");
  }
}

namespace {

// Prunes to the new limits in the background and publishes the figures.
void pruneAndPublish(App& a) {
  // Neither tests nor raises cacheBusy, so a limit change is never refused. When several changes
  // follow quickly, each one prunes, but only the last number's figures are stored.
  const uint64_t gen = a.cacheStatsGen.fetch_add(1) + 1;
  a.runTask([&a, gen] {
    if (a.images) a.images->Prune();
    cacheStatistics st = a.collectCacheStats();
    postAlive(a, [gen, st = std::move(st)](App& app) {
      if (app.cacheStatsGen.load() == gen) app.cacheStats.Set(st);
    });
  });
}

}  // namespace

// Negative input becomes 0 everywhere: -5 stores 0. An input of 512 hands the image cache
// 536,870,912 bytes.
void App::SetImageCacheMaxMB(int64_t mb) {
  const int64_t value = mb < 0 ? 0 : mb;
  imageCacheMaxMB.Set(value);
  if (store) (void)store->SetImageCacheMaxMB(value);
  // SetLimits takes both limits together, so the one not being changed is read back from its
  // current setting. It must run before the prune below, which would otherwise work to the old
  // limits.
  if (images) images->SetLimits(megabytes(value), imageCacheDays.Peek());
  // A value of 0 or less starts no prune and no refresh of the figures.
  if (mb > 0) pruneAndPublish(*this);
}

void App::SetImageCacheDays(int64_t days) {
  const int64_t value = days < 0 ? 0 : days;
  imageCacheDays.Set(value);
  if (store) (void)store->SetImageCacheDays(value);
  // The size limit is converted again from megabytes here, so it saturates the same way as in
  // SetImageCacheMaxMB.
  if (images) images->SetLimits(megabytes(imageCacheMaxMB.Peek()), value);
  if (days > 0) pruneAndPublish(*this);
}

// The setting keeps the number as given, while the store may write a different one: 99999 stays
// 99999 here but reaches the config file as 2048.
void App::SetVideoBufferMB(int64_t mb) {
  videoBufferMB.Set(mb);
  if (store) (void)store->SetVideoBufferMB(mb);
}

void App::OpenCacheDir() {
  const std::string dir = images ? images->DiskDir() : std::string();
  if (dir.empty()) return;
  std::error_code ec;
  // Creates the folder first, so that it can be opened even if nothing has been cached yet. The
  // error code is ignored because a folder that is still absent shows up as a failure of OpenPath
  // below.
  std::filesystem::create_directories(vesk::PathFromUtf8(dir), ec);
  if (auto st = vesk::Shell.OpenPath(dir); !st) {
    toast(tr("Cannot Open Folder", "无法打开目录"), st.error().what(), std::string(kErrorKind));
  }
}

}  // namespace orvan::app
