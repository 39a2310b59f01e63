// The application's image cache: decoded bitmaps in memory, the downloaded
// bytes in a folder on disk, downloads over HTTP at most 12 at a time.
//
// Keys: an image is found by a 32-character hexadecimal key made from its URL
// (access tokens and query order left out) and the size asked for. The disk
// folder holds "<key>.img" files with the response bodies as received, and
// ".dl-*.tmp" files while a download is written.
//
// THREAD-SAFETY: every member may be called from any thread. Loads block the
// calling thread until the image is ready; views call Peek while they are built
// and run Load from a background task with a scope they cancel when they go
// away. The loaders run on the cache's own bounded workers: they look on disk
// first, and only a miss moves on to a worker of the download pool, where it
// may wait for one of the 12 download slots. Lock order: pruneMu_
// before mu_; no file or network work is done while mu_ is held, and no cancel
// function is called while it is held.
#ifndef APP_INTERNAL_IMGCACHE_CACHE_H_
#define APP_INTERNAL_IMGCACHE_CACHE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "framework/base/cancel_hook.h"
#include "framework/base/context.h"
#include "framework/base/error.h"
#include "framework/base/http_client.h"
#include "app/internal/imgcache/clean_result.h"
#include "app/internal/imgcache/logo.h"
#include "framework/ui/bitmap.h"

namespace orvan::imgcache {

using BitmapPtr = std::shared_ptr<vesk::ui::Bitmap>;

// Bodies longer than this are cut, and disk files longer than this are misses.
inline constexpr int64_t kMaxImageBytes = 16 << 20;
// The size a load without one uses.
inline constexpr int64_t kDefaultLoadSize = 480;
// The bytes of decoded pixels the memory list keeps by default.
inline constexpr int64_t kDefaultMemoryBudget = 64 << 20;

// The memory key of |url| at |size|.
std::string cacheKey(std::string_view url, int64_t size);
// The thumbnail id of a loopback file-share thumbnail URL.
std::optional<std::string> vthumbLoopbackID(std::string_view url);
// The disk key: one file for every size of a loopback thumbnail.
std::string diskCacheKey(std::string_view url, const std::string& memory_key);
// The key of a blurred variant (no loopback-thumbnail rule).
std::string blurredCacheKey(std::string_view url, int64_t size, int radius);
// The folder used when the owner names none; empty when the system reports no
// per-user cache folder.
std::string DefaultDiskDir();

struct StatsSnapshot {
  std::string DiskDir;
  int64_t DiskBytes = 0;
  int DiskFiles = 0;
  int MemImages = 0;
  int MemCapacity = 0;
  int64_t MaxDiskBytes = 0;
  int MaxAgeDays = 0;
};

namespace internal {
class Workers;
class Slots;
}  // namespace internal

class Cache {
 public:
  using SteadyClock = std::chrono::steady_clock;

  // A null client uses a default one. An empty |dir| means DefaultDiskDir().
  // A capacity below 1 means 420 images; a budget below 1 means no byte budget.
  static std::unique_ptr<Cache> New(std::shared_ptr<vesk::HttpClient> client, std::string dir, int capacity,
                                    int64_t memory_budget = kDefaultMemoryBudget);
  ~Cache();  // Closes.
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // Loads fail with the cancellation error from now on; waits for every loader
  // and prune task started before it. Safe to repeat.
  void Close();

  // Memory only; null on a miss. |size| is used unchanged.
  BitmapPtr Peek(std::string_view url, int64_t size);
  // Blocks until the image is ready, |ctx| ends or the cache closes.
  vesk::Result<BitmapPtr> Load(const vesk::Context& ctx, std::string_view url, int64_t size);

  // A box-blurred variant made from the bytes of the plain image of |size|.
  // A radius of 0 or less is the plain image.
  BitmapPtr PeekBlurred(std::string_view url, int64_t size, int radius);
  vesk::Result<BitmapPtr> LoadBlurred(const vesk::Context& ctx, std::string_view url, int64_t size, int radius);

  // The dark- and light-theme variants of a clear logo; size 0 or less is 720.
  // Runs in the caller's task: concurrent loads of one logo are not joined.
  std::shared_ptr<const LogoSet> PeekLogo(std::string_view url, int64_t size);
  vesk::Result<std::shared_ptr<const LogoSet>> LoadLogo(const vesk::Context& ctx, std::string_view url, int64_t size);

  // The same loads for views: |done| gets the result instead of the caller
  // waiting for it, on the cache's worker or, for an answer from memory or a
  // failure found at once, on the calling thread; never under a cache lock. It
  // may call Close. The callback counts as a waiter of the load; when |ctx| ends
  // first it leaves the load and is not called.
  using LoadCallback = std::function<void(vesk::Result<BitmapPtr>)>;
  void LoadAsync(const vesk::Context& ctx, std::string_view url, int64_t size, LoadCallback done);
  void LoadBlurredAsync(const vesk::Context& ctx, std::string_view url, int64_t size, int radius, LoadCallback done);

  // Returns the number of images dropped.
  int ClearMemory();
  const std::string& DiskDir() const { return diskDir_; }

  void SetLimits(int64_t max_disk_bytes, int64_t max_age_days);
  CleanResult Prune();
  CleanResult ClearDisk();
  CleanResult ClearAll();
  StatsSnapshot Stats();

  // The decoded bytes the memory list and the logo map hold now.
  int64_t MemoryBytes();
  // For tests: how many callers wait for the load of |url| at |size|.
  int WaitersForTesting(std::string_view url, int64_t size);
  // For tests: the clock of the not-found marks.
  void SetClockForTesting(std::function<SteadyClock::time_point()> now);
  // For tests: runs in Prune, with the folder locked, before each file it
  // deletes; it gets the file's path.
  void SetBeforePruneRemoveForTesting(std::function<void(const std::string&)> hook);
  // For tests: runs in the prune task once it has found no prune asked for,
  // just before it ends.
  void SetPruneTaskEndingForTesting(std::function<void()> hook);

  struct Fetched {
    std::string bytes;
    std::string path;
  };
  // With |missed| given, a disk miss returns at once, empty, with *missed set:
  // no slot is waited for and no request sent.
  vesk::Result<Fetched> fetchRawBytes(const vesk::Context& ctx, const std::string& url, const std::string& memory_key,
                                      uint64_t disk_generation, bool* missed = nullptr);

 private:
  struct inflightCall {
    std::mutex m;
    std::condition_variable cv;  // Paired with m.
    bool done = false;           // Guarded by m.
    // Guarded by the cache's mu_.
    int waiters = 0;
    vesk::CancelFunc cancel;
    vesk::Context ctx;
    // Valid once done is set.
    vesk::Result<BitmapPtr> result{nullptr};
    // Guarded by the cache's mu_: the callback waiters, by id.
    struct callbackWaiter {
      uint64_t id;
      LoadCallback fn;
    };
    std::vector<callbackWaiter> callbacks;
    // Guarded by the cache's mu_: the callback waiters' cancel hooks, withdrawn by
    // the loader once it has delivered, so that none is still running (and
    // touching the cache) after Close returns.
    std::vector<vesk::CancelHook> hooks;
    bool finished = false;
  };
  struct cacheEntry {
    std::string key;
    BitmapPtr bmp;
    int64_t bytes = 0;
  };

  Cache() = default;
  vesk::Result<BitmapPtr> fetchAndDecode(const vesk::Context& ctx, const std::string& url,
                                         const std::string& memory_key, int64_t size, uint64_t disk_generation,
                                         bool* missed);
  // |missed| as for fetchRawBytes; a miss gives a null bitmap.
  using LoadWork = std::function<vesk::Result<BitmapPtr>(const vesk::Context&, uint64_t disk_gen, bool* missed)>;
  // One loader per |key|; the not-found mark is read under |plain_key|.
  vesk::Result<BitmapPtr> loadKeyed(const vesk::Context& ctx, const std::string& key, const std::string& plain_key,
                                    LoadWork work);
  // With |done| set the caller does not wait: the result goes to |done|.
  vesk::Result<BitmapPtr> startOrJoin(const vesk::Context& ctx, const std::string& key, const std::string& plain_key,
                                      LoadWork work, std::shared_ptr<inflightCall>* call);
  void addCallbackWaiter(const vesk::Context& ctx, const std::string& key, const std::shared_ptr<inflightCall>& call,
                         LoadCallback done);
  void runLoader(const std::string& key, uint64_t mem_gen, uint64_t disk_gen, const std::shared_ptr<inflightCall>& call,
                 const LoadWork& work, bool downloading);
  vesk::Result<BitmapPtr> fetchAndDecodeBlurred(const vesk::Context& ctx, const std::string& url,
                                                const std::string& plain_key, int64_t size, int radius,
                                                uint64_t disk_generation, bool* missed);
  void putLocked(const std::string& key, BitmapPtr bmp);
  // With |keep_newest| the front of the memory list is not evicted.
  void evictLocked(bool keep_newest);
  void releaseWaiter(const std::string& key, const std::shared_ptr<inflightCall>& call);
  vesk::Result<BitmapPtr> wait(const vesk::Context& ctx, const std::string& key,
                               const std::shared_ptr<inflightCall>& call);
  std::string diskPath(const std::string& disk_key) const;
  void maybeSchedulePrune(int64_t bytes_written);
  void pruneTask();
  void startTask(std::function<void()> fn);
  void taskDone();
  SteadyClock::time_point now();

  // Immutable after New.
  std::shared_ptr<vesk::HttpClient> client_;
  std::string diskDir_;
  int capacity_ = 0;
  int64_t budget_ = 0;
  std::unique_ptr<internal::Slots> sem_;
  vesk::Context baseCtx_;
  vesk::CancelFunc baseCancel_;
  std::unique_ptr<internal::Workers> workers_;
  // The loaders whose image was not on disk, one download (or wait for a slot)
  // each.
  std::unique_ptr<internal::Workers> downloads_;

  // Counts running loader and prune tasks (the wait group); paired with wgMu_.
  std::mutex wgMu_;
  std::condition_variable wgCv_;
  int wg_ = 0;
  // Loader tasks whose callback is inside Close; guarded by wgMu_.
  int closersInCallback_ = 0;

  std::mutex pruneMu_;
  std::atomic<int64_t> writesSincePrune_{0};
  std::atomic<int64_t> bytesSincePrune_{0};
  std::atomic<bool> pruneRunning_{false};
  std::atomic<bool> prunePending_{false};
  std::atomic<uint64_t> memGen_{0};
  std::atomic<uint64_t> diskGen_{0};
  std::atomic<uint64_t> policyGen_{0};

  std::mutex mu_;
  // Guarded by mu_.
  bool closed_ = false;
  int64_t maxDiskBytes_ = 0;
  int maxAgeDays_ = 0;
  std::list<cacheEntry> lru_;
  std::unordered_map<std::string, std::list<cacheEntry>::iterator> entries_;
  int64_t memBytes_ = 0;
  std::unordered_map<std::string, std::shared_ptr<const LogoSet>> logos_;
  int64_t logoBytes_ = 0;
  std::unordered_map<std::string, std::shared_ptr<inflightCall>> inflight_;
  std::unordered_map<std::string, SteadyClock::time_point> missing_;
  std::function<SteadyClock::time_point()> now_;
  std::function<void(const std::string&)> beforePruneRemove_;
  std::function<void()> pruneTaskEnding_;
  uint64_t nextCallbackID_ = 0;
};

}  // namespace orvan::imgcache

#endif  // APP_INTERNAL_IMGCACHE_CACHE_H_
