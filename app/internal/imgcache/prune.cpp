/*
 * Keeps the cache folder within its size and age limits, and empties or measures it on request.
 * Writers report their bytes to maybeSchedulePrune, which past a threshold hands the work to a
 * background pruneTask that calls Prune. Prune and ClearDisk hold pruneMu_ from listing to last
 * deletion, so they never work on the folder together. Limits are guarded by mu_, taken after
 * pruneMu_, and policyGen_ tells a running Prune that they have changed.
 */
#include <algorithm>
#include <climits>

#include "app/internal/imgcache/cache.h"
#include "app/internal/imgcache/disk.h"

namespace orvan::imgcache {
namespace {

constexpr int64_t kPruneAfterFiles = 64;
constexpr int64_t kPruneAfterBytes = 16 << 20;
constexpr auto kTempGrace = std::chrono::minutes(5);

bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// True when the file is gone afterwards: deleted here, or already deleted by
// someone else since the folder was listed (a loader dropping an undecodable
// file, for one). Either way its bytes no longer count against the quota.
bool removeFile(const std::string& path, int64_t size, CleanResult& r) {
  auto st = internal::RemoveFile(path);
  if (st) {
    ++r.Removed;
    r.Freed += size;
    return true;
  }
  // True without touching Removed or Freed, which count only deletions made here.
  if (st.error().IsNotFound()) return true;
  ++r.Failed;
  return false;
}

// |now| minus |days| days, saturating instead of overflowing.
internal::FileTime ageCutoff(internal::FileTime now, int days) {
  using namespace std::chrono;
  // Compared in whole hours before subtracting, since INT_MAX days is about 51 billion hours. A
  // span reaching the epoch gives min(), and no file is older than that, so nothing expires.
  const auto since_epoch = duration_cast<hours>(now.time_since_epoch()).count();
  const int64_t span = static_cast<int64_t>(days) * 24;
  if (span >= since_epoch) return internal::FileTime::min();
  return now - hours(span);
}

}  // namespace

// Negative limits become 0, which switches that limit off. The generation rises under the same
// lock as the limits, so Prune copies a matching set.
void Cache::SetLimits(int64_t max_disk_bytes, int64_t max_age_days) {
  std::lock_guard lk(mu_);
  maxDiskBytes_ = std::max<int64_t>(max_disk_bytes, 0);
  maxAgeDays_ = static_cast<int>(std::clamp<int64_t>(max_age_days, 0, INT_MAX));
  ++policyGen_;
}

void Cache::maybeSchedulePrune(int64_t bytes_written) {
  // Either threshold is enough: 64 tiny files, or a single write of 16 MiB.
  const int64_t files = ++writesSincePrune_;
  const int64_t bytes = bytesSincePrune_ += bytes_written;
  if (files < kPruneAfterFiles && bytes < kPruneAfterBytes) return;
  {
    std::lock_guard lk(mu_);
    if (closed_ || (maxDiskBytes_ <= 0 && maxAgeDays_ <= 0)) return;
  }
  // Set before trying to claim pruneRunning_: if another task holds it, that task finds the
  // request. The other order could lose it.
  prunePending_ = true;
  bool expected = false;
  if (!pruneRunning_.compare_exchange_strong(expected, true)) return;
  {
    // The lock was released since the first check, so closed_ is read again in the same hold of
    // mu_ that raises wg_.
    std::lock_guard lk(mu_);
    if (closed_) {
      pruneRunning_ = false;
      return;
    }
    std::lock_guard wl(wgMu_);
    ++wg_;
  }
  startTask([this] { pruneTask(); });
}

void Cache::pruneTask() {
  for (;;) {
    bool closed = false;
    // The flag is cleared before pruning, so a request arriving during Prune causes another round.
    while (prunePending_.exchange(false)) {
      {
        std::lock_guard lk(mu_);
        closed = closed_;
      }
      if (closed) break;
      Prune();
    }
    std::function<void()> ending;
    {
      std::lock_guard lk(mu_);
      ending = pruneTaskEnding_;
    }
    if (ending) ending();
    pruneRunning_ = false;
    // A prune asked for between the last look at the flag and here found this
    // task still running and left the work to it; take the task back for it,
    // unless a new task has taken it already.
    if (closed || !prunePending_.load()) break;
    bool expected = false;
    if (!pruneRunning_.compare_exchange_strong(expected, true)) break;
  }
  taskDone();
}

void Cache::SetPruneTaskEndingForTesting(std::function<void()> hook) {
  std::lock_guard lk(mu_);
  pruneTaskEnding_ = std::move(hook);
}

void Cache::SetBeforePruneRemoveForTesting(std::function<void(const std::string&)> hook) {
  std::lock_guard lk(mu_);
  beforePruneRemove_ = std::move(hook);
}

CleanResult Cache::Prune() {
  CleanResult r;
  if (diskDir_.empty()) return r;
  std::lock_guard plk(pruneMu_);
  int64_t max_bytes = 0;
  int max_days = 0;
  uint64_t gen = 0;
  std::function<void(const std::string&)> before_remove;
  {
    std::lock_guard lk(mu_);
    max_bytes = maxDiskBytes_;
    max_days = maxAgeDays_;
    gen = policyGen_.load();
    before_remove = beforePruneRemove_;
  }
  const auto remove = [&](const std::string& path, int64_t size) {
    if (before_remove) before_remove(path);
    return removeFile(path, size, r);
  };
  // Reset before listing, so that files written meanwhile count towards the next prune.
  writesSincePrune_ = 0;
  bytesSincePrune_ = 0;
  auto list = internal::ListDir(diskDir_);
  if (!list) {
    if (!list.error().IsNotFound()) r.Err = list.error();
    return r;
  }
  const auto t = std::chrono::system_clock::now();
  const bool has_age = max_days > 0;
  const auto age_cut = has_age ? ageCutoff(t, max_days) : internal::FileTime::min();
  const auto tmp_cut = t - kTempGrace;
  struct diskFile {
    std::string path;
    int64_t size;
    internal::FileTime modTime;
  };
  std::vector<diskFile> work;
  int64_t total = 0;
  for (const auto& e : *list) {
    if (e.is_dir) continue;
    const bool tmp = endsWith(e.name, ".tmp");
    if (!tmp && !endsWith(e.name, ".img")) continue;
    if (!e.has_info) continue;
    // Temporary files stay out of work and total; those younger than kTempGrace may still be being
    // written.
    if (tmp) {
      if (e.mtime < tmp_cut) remove(e.path, e.size);
      continue;
    }
    if (has_age && e.mtime < age_cut) {
      if (policyGen_.load() != gen) return r;
      // An expired file that could not be deleted stays in the list, still counts, and may be
      // tried again for size.
      if (remove(e.path, e.size)) continue;
    }
    work.push_back({e.path, e.size, e.mtime});
    total += e.size;
  }
  if (max_bytes > 0 && total > max_bytes) {
    std::sort(work.begin(), work.end(), [](const diskFile& a, const diskFile& b) { return a.modTime < b.modTime; });
    // Nine tenths of the limit, divided first so that large limits don't overflow: 1005 gives 900
    // + 4 = 904. A limit of 1 would give 0, hence the fallback.
    int64_t target = max_bytes / 10 * 9 + (max_bytes % 10) * 9 / 10;
    if (target <= 0) target = max_bytes;
    for (const auto& f : work) {
      if (total <= target || policyGen_.load() != gen) break;
      // A failed deletion leaves total unchanged, so the loop goes on to newer files.
      if (remove(f.path, f.size)) total -= f.size;
    }
  }
  return r;
}

CleanResult Cache::ClearDisk() {
  CleanResult r;
  if (diskDir_.empty()) return r;
  std::lock_guard plk(pruneMu_);
  ++diskGen_;
  writesSincePrune_ = 0;
  bytesSincePrune_ = 0;
  auto list = internal::ListDir(diskDir_);
  if (!list) {
    if (!list.error().IsNotFound()) r.Err = list.error();
    return r;
  }
  const auto tmp_cut = std::chrono::system_clock::now() - kTempGrace;
  for (const auto& e : *list) {
    if (e.is_dir) continue;
    const bool tmp = endsWith(e.name, ".tmp");
    if (!tmp && !endsWith(e.name, ".img")) continue;
    // Unlike Prune, an .img without file information is deleted too, adding 0 to Freed; such a
    // .tmp is skipped because its age is unknown.
    if (tmp && (!e.has_info || !(e.mtime < tmp_cut))) {
      ++r.Skipped;
      continue;
    }
    removeFile(e.path, e.has_info ? e.size : 0, r);
  }
  return r;
}

CleanResult Cache::ClearAll() {
  ClearMemory();
  return ClearDisk();
}

StatsSnapshot Cache::Stats() {
  StatsSnapshot s;
  {
    std::lock_guard lk(mu_);
    s.DiskDir = diskDir_;
    s.MemImages = static_cast<int>(lru_.size());
    s.MemCapacity = capacity_;
    s.MaxDiskBytes = maxDiskBytes_;
    s.MaxAgeDays = maxAgeDays_;
  }
  // The folder is listed without mu_, so a slow disk doesn't hold up other users of the lock.
  // Temporary files count here, so DiskBytes can exceed the total Prune compares with the limit.
  if (s.DiskDir.empty()) return s;
  auto list = internal::ListDir(s.DiskDir);
  if (!list) return s;
  for (const auto& e : *list) {
    if (e.is_dir || !e.has_info) continue;
    if (!endsWith(e.name, ".img") && !endsWith(e.name, ".tmp")) continue;
    s.DiskBytes += e.size;
    ++s.DiskFiles;
  }
  return s;
}

}  // namespace orvan::imgcache
