#include "app/internal/imgcache/cache.h"

#include <algorithm>
#include <deque>

#include <fmt/format.h>

#include "app/internal/imgcache/disk.h"
#include "framework/base/files.h"
#include "framework/base/redact.h"
#include "framework/base/sha256.h"
#include "framework/base/str_util.h"
#include "framework/base/url.h"
#include "framework/process.h"

namespace orvan::imgcache {
namespace internal {

// Bounded worker threads, made on demand. A task never waits for another task
// of this pool, so a task queued behind busy ones only waits for them to end.
class Workers {
 public:
  explicit Workers(int max) : max_(max) {}
  ~Workers() { Join(); }

  void Run(std::function<void()> fn) {
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(fn));
    // An idle worker counts as idle until it wakes, so tasks handed out in
    // quick succession must be weighed against the queue, not one at a time.
    if (static_cast<int>(queue_.size()) > idle_ && static_cast<int>(threads_.size()) < max_) {
      threads_.emplace_back([this] { loop(); });
    } else {
      cv_.notify_one();
    }
  }

  void Join() {
    {
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
  }

 private:
  void loop() {
    std::unique_lock lk(mu_);
    for (;;) {
      if (queue_.empty()) {
        if (stop_) return;
        ++idle_;
        cv_.wait(lk, [this] { return stop_ || !queue_.empty(); });
        --idle_;
        continue;
      }
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      lk.unlock();
      fn();
      lk.lock();
    }
  }

  const int max_;
  std::mutex mu_;
  std::condition_variable cv_;  // Paired with mu_.
  // Guarded by mu_.
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  int idle_ = 0;
  bool stop_ = false;
};

// A counting semaphore whose wait ends with the caller's scope.
class Slots {
 public:
  explicit Slots(int n) : free_(n) {}

  vesk::Status Acquire(const vesk::Context& ctx) {
    auto state = state_;
    auto unregister = ctx.AfterCancel([state] {
      { std::lock_guard lk(state->mu); }
      state->cv.notify_all();
    });
    std::unique_lock lk(state->mu);
    state->cv.wait(lk, [&] { return free_ > 0 || ctx.Done(); });
    const bool got = free_ > 0 && !ctx.Done();
    if (got) --free_;
    lk.unlock();
    unregister();
    if (!got) return std::unexpected(ctx.Err().value_or(vesk::CanceledError()));
    return {};
  }

  void Release() {
    {
      std::lock_guard lk(state_->mu);
      ++free_;
    }
    state_->cv.notify_all();
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;  // Paired with mu.
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  int free_;  // Guarded by state_->mu.
};

}  // namespace internal

namespace {

// Set while a loader task delivers its callbacks.
thread_local const Cache* tlInCallback = nullptr;

constexpr int kDownloadSlots = 12;
constexpr int kWorkers = 16;
constexpr int kDefaultCapacity = 420;

constexpr auto kNotFoundFor = std::chrono::minutes(5);
constexpr auto kTouchAfter = std::chrono::hours(1);

std::string keyOf(std::string_view text) {
  const auto d = vesk::Sha256Sum(text);
  return vesk::HexDigest(d).substr(0, 32);
}

std::string trimmed(std::string_view s) { return std::string(vesk::TrimSpace(s)); }

bool isLoopbackName(const std::string& host) {
  const std::string h = vesk::AsciiLower(host);
  return h == "127.0.0.1" || h == "localhost" || h == "::1";
}

}  // namespace

std::optional<std::string> vthumbLoopbackID(std::string_view url) {
  auto u = vesk::Url::Parse(url);
  if (!u) return std::nullopt;
  const auto q = vesk::ParseQuery(u->raw_query).values;
  const auto& all = q.All();
  auto it = all.find("vthumb");
  if (it == all.end() || it->second.empty()) return std::nullopt;
  std::string id = trimmed(it->second.front());
  if (id.empty()) return std::nullopt;
  const std::string& path = u->path;
  if (path.size() < 6 || path.compare(path.size() - 6, 6, "/thumb") != 0) return std::nullopt;
  if (!isLoopbackName(u->Hostname())) return std::nullopt;
  return id;
}

namespace {

// Without its access tokens and with the query in canonical order, trimmed.
// A query with a pair that does not decode is kept as it is: the parse leaves
// such pairs out, and writing back the rest would give images that differ only
// there one key.
std::string normalisedURL(std::string_view url) {
  std::string text(url);
  auto u = vesk::Url::Parse(url);
  if (!u) return trimmed(text);
  auto parsed = vesk::ParseQuery(u->raw_query);
  if (!parsed.error) {
    auto& q = parsed.values;
    q.Del("api_key");
    u->raw_query = q.Encode();
    u->force_query = false;
    text = u->String();
  }
  return trimmed(text);
}

}  // namespace

std::string cacheKey(std::string_view url, int64_t size) {
  if (auto id = vthumbLoopbackID(url)) return keyOf(fmt::format("vthumb:{}#{}", *id, size));
  return keyOf(fmt::format("{}#{}", normalisedURL(url), size));
}

std::string blurredCacheKey(std::string_view url, int64_t size, int radius) {
  return keyOf(fmt::format("{}#{}#blur={}", normalisedURL(url), size, radius));
}

std::string diskCacheKey(std::string_view url, const std::string& memory_key) {
  if (auto id = vthumbLoopbackID(url)) return keyOf("vthumb-disk:" + *id);
  return memory_key;
}

std::string DefaultDiskDir() {
  auto base = vesk::userCacheDir();
  if (!base || base->empty()) return "";
  return *base + "/vesk-emby/images";
}

std::unique_ptr<Cache> Cache::New(std::shared_ptr<vesk::HttpClient> client, std::string dir, int capacity,
                                  int64_t memory_budget) {
  std::unique_ptr<Cache> c(new Cache());
  c->client_ = client ? std::move(client) : std::make_shared<vesk::HttpClient>();
  c->diskDir_ = dir.empty() ? DefaultDiskDir() : std::move(dir);
  // A failure leaves the disk operations to fail on their own.
  if (!c->diskDir_.empty()) (void)vesk::files::MakeDirs(c->diskDir_);
  c->capacity_ = capacity < 1 ? kDefaultCapacity : capacity;
  c->budget_ = memory_budget < 1 ? 0 : memory_budget;
  c->sem_ = std::make_unique<internal::Slots>(kDownloadSlots);
  auto [ctx, cancel] = vesk::WithCancel(vesk::Context::Background());
  c->baseCtx_ = ctx;
  c->baseCancel_ = cancel;
  c->workers_ = std::make_unique<internal::Workers>(kWorkers);
  c->downloads_ = std::make_unique<internal::Workers>(kDownloadSlots);
  c->entries_.reserve(static_cast<size_t>(c->capacity_));
  return c;
}

Cache::~Cache() {
  Close();
  workers_->Join();
  downloads_->Join();
}

void Cache::Close() {
  {
    std::lock_guard lk(mu_);
    closed_ = true;
  }
  baseCancel_();
  std::unique_lock lk(wgMu_);
  if (tlInCallback != this) {
    wgCv_.wait(lk, [this] { return wg_ <= 0; });
    return;
  }
  // A callback that closes does not wait for its own task, nor for another
  // task's callback that is closing too: each would wait for the other.
  ++closersInCallback_;
  wgCv_.notify_all();
  wgCv_.wait(lk, [this] { return wg_ <= closersInCallback_; });
  --closersInCallback_;
}

void Cache::startTask(std::function<void()> fn) { workers_->Run(std::move(fn)); }

void Cache::taskDone() {
  std::lock_guard lk(wgMu_);
  --wg_;
  wgCv_.notify_all();
}

Cache::SteadyClock::time_point Cache::now() {
  std::function<SteadyClock::time_point()> f;
  {
    std::lock_guard lk(mu_);
    f = now_;
  }
  return f ? f() : SteadyClock::now();
}

void Cache::SetClockForTesting(std::function<SteadyClock::time_point()> now) {
  std::lock_guard lk(mu_);
  now_ = std::move(now);
}

BitmapPtr Cache::Peek(std::string_view url, int64_t size) {
  if (url.empty()) return nullptr;
  const std::string key = cacheKey(url, size);
  std::lock_guard lk(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  lru_.splice(lru_.begin(), lru_, it->second);
  return it->second->bmp;
}

vesk::Result<BitmapPtr> Cache::Load(const vesk::Context& ctx, std::string_view url, int64_t size) {
  if (url.empty()) return vesk::Failf("empty image URL");
  if (size <= 0) size = kDefaultLoadSize;
  const std::string key = cacheKey(url, size);
  return loadKeyed(ctx, key, key,
                   [this, u = std::string(url), key, size](const vesk::Context& c, uint64_t disk_gen, bool* missed) {
                     return fetchAndDecode(c, u, key, size, disk_gen, missed);
                   });
}

vesk::Result<BitmapPtr> Cache::loadKeyed(const vesk::Context& ctx, const std::string& key,
                                         const std::string& plain_key, LoadWork work) {
  std::shared_ptr<inflightCall> call;
  auto r = startOrJoin(ctx, key, plain_key, std::move(work), &call);
  if (!call) return r;
  return wait(ctx, key, call);
}

void Cache::LoadAsync(const vesk::Context& ctx, std::string_view url, int64_t size, LoadCallback done) {
  if (url.empty()) return done(vesk::Failf("empty image URL"));
  if (size <= 0) size = kDefaultLoadSize;
  const std::string key = cacheKey(url, size);
  std::shared_ptr<inflightCall> call;
  auto work = [this, u = std::string(url), key, size](const vesk::Context& c, uint64_t disk_gen, bool* missed) {
    return fetchAndDecode(c, u, key, size, disk_gen, missed);
  };
  auto r = startOrJoin(ctx, key, key, std::move(work), &call);
  if (!call) return done(std::move(r));
  addCallbackWaiter(ctx, key, call, std::move(done));
}

void Cache::addCallbackWaiter(const vesk::Context& ctx, const std::string& key,
                              const std::shared_ptr<inflightCall>& call, LoadCallback done) {
  uint64_t id = 0;
  {
    std::unique_lock lk(mu_);
    if (call->finished) {
      lk.unlock();
      return done(call->result);
    }
    id = ++nextCallbackID_;
    call->callbacks.push_back({id, std::move(done)});
  }
  // Made outside mu_: a scope that has already ended runs the hook here.
  vesk::CancelHook hook(ctx, [this, key, call, id] {
    bool removed = false;
    {
      std::lock_guard lk(mu_);
      auto& cbs = call->callbacks;
      auto it = std::find_if(cbs.begin(), cbs.end(), [id](const auto& c) { return c.id == id; });
      if (it != cbs.end()) {
        cbs.erase(it);
        removed = true;
      }
    }
    if (removed) releaseWaiter(key, call);
  });
  {
    std::lock_guard lk(mu_);
    if (!call->finished) {
      call->hooks.push_back(std::move(hook));
      return;
    }
  }
  // The loader has delivered already; withdrawn here (outside mu_, which the
  // hook takes) so that a run in progress ends before the caller goes on.
  hook.Withdraw();
}

vesk::Result<BitmapPtr> Cache::startOrJoin(const vesk::Context& ctx, const std::string& key,
                                           const std::string& plain_key, LoadWork work,
                                           std::shared_ptr<inflightCall>* out) {
  (void)ctx;
  const auto t = now();
  std::shared_ptr<inflightCall> call;
  {
    std::lock_guard lk(mu_);
    if (closed_) return std::unexpected(vesk::CanceledError());
    if (auto it = entries_.find(key); it != entries_.end()) {
      lru_.splice(lru_.begin(), lru_, it->second);
      return it->second->bmp;
    }
    if (auto it = missing_.find(plain_key); it != missing_.end()) {
      if (t < it->second) return vesk::Failf("image not found (cached)");
      missing_.erase(it);
    }
    if (auto it = inflight_.find(key); it != inflight_.end()) {
      call = it->second;
      ++call->waiters;
    } else {
      const uint64_t mem_gen = memGen_.load();
      const uint64_t disk_gen = diskGen_.load();
      auto [load_ctx, cancel] = vesk::WithCancel(baseCtx_);
      call = std::make_shared<inflightCall>();
      call->waiters = 1;
      call->cancel = cancel;
      call->ctx = load_ctx;
      inflight_[key] = call;
      {
        std::lock_guard wl(wgMu_);
        ++wg_;
      }
      workers_->Run([this, key, mem_gen, disk_gen, call, work = std::move(work)] {
        runLoader(key, mem_gen, disk_gen, call, work, false);
      });
    }
  }
  *out = call;
  return nullptr;
}

vesk::Result<BitmapPtr> Cache::wait(const vesk::Context& ctx, const std::string& key,
                                    const std::shared_ptr<inflightCall>& call) {
  auto wake = [call] {
    { std::lock_guard lk(call->m); }
    call->cv.notify_all();
  };
  auto un_ctx = ctx.AfterCancel(wake);
  auto un_base = baseCtx_.AfterCancel(wake);
  bool done = false;
  {
    std::unique_lock lk(call->m);
    call->cv.wait(lk, [&] { return call->done || ctx.Done() || baseCtx_.Done(); });
    done = call->done;
  }
  un_ctx();
  un_base();
  if (done) return call->result;
  releaseWaiter(key, call);
  if (ctx.Done()) return std::unexpected(ctx.Err().value_or(vesk::CanceledError()));
  return std::unexpected(vesk::CanceledError());
}

void Cache::releaseWaiter(const std::string& key, const std::shared_ptr<inflightCall>& call) {
  bool last = false;
  vesk::CancelFunc cancel;
  {
    std::lock_guard lk(mu_);
    last = --call->waiters <= 0;
    if (last) {
      auto it = inflight_.find(key);
      if (it != inflight_.end() && it->second == call) inflight_.erase(it);
      cancel = call->cancel;
    }
  }
  if (last && cancel) cancel();
}

void Cache::runLoader(const std::string& key, uint64_t mem_gen, uint64_t disk_gen,
                      const std::shared_ptr<inflightCall>& call, const LoadWork& work, bool downloading) {
  bool missed = false;
  auto result = work(call->ctx, disk_gen, downloading ? nullptr : &missed);
  if (missed) {
    // A download may wait long for a slot; it does so on the download pool, so
    // that loads finding their image on disk never queue behind it. The task
    // stays counted until it ends there.
    downloads_->Run(
        [this, key, mem_gen, disk_gen, call, work] { runLoader(key, mem_gen, disk_gen, call, work, true); });
    return;
  }
  vesk::CancelFunc cancel;
  std::vector<inflightCall::callbackWaiter> callbacks;
  std::vector<vesk::CancelHook> hooks;
  {
    std::lock_guard lk(mu_);
    auto it = inflight_.find(key);
    if (it != inflight_.end() && it->second == call) inflight_.erase(it);
    if (result && *result && memGen_.load() == mem_gen) putLocked(key, *result);
    call->result = std::move(result);
    call->finished = true;
    callbacks = std::move(call->callbacks);
    call->callbacks.clear();
    hooks = std::move(call->hooks);
    call->hooks.clear();
    {
      std::lock_guard cl(call->m);
      call->done = true;
    }
    call->cv.notify_all();
    cancel = call->cancel;
  }
  cancel();
  // Delivered before the task counts out, so none runs after Close returns; a
  // callback that calls Close does not wait for its own task.
  tlInCallback = this;
  for (auto& c : callbacks) c.fn(call->result);
  // Outside mu_, which a hook still running takes; it finds nothing to remove.
  for (auto& h : hooks) h.Withdraw();
  tlInCallback = nullptr;
  taskDone();
}

void Cache::putLocked(const std::string& key, BitmapPtr bmp) {
  const int64_t bytes = bmp->w * bmp->h * 4;
  auto it = entries_.find(key);
  // A bitmap larger than the whole budget goes to its waiters only, and the
  // older one under its key goes too.
  if (budget_ > 0 && bytes > budget_) {
    if (it != entries_.end()) {
      memBytes_ -= it->second->bytes;
      lru_.erase(it->second);
      entries_.erase(it);
    }
    return;
  }
  if (it != entries_.end()) {
    memBytes_ += bytes - it->second->bytes;
    it->second->bmp = std::move(bmp);
    it->second->bytes = bytes;
    lru_.splice(lru_.begin(), lru_, it->second);
  } else {
    lru_.push_front(cacheEntry{key, std::move(bmp), bytes});
    entries_[key] = lru_.begin();
    memBytes_ += bytes;
  }
  evictLocked(true);
}

void Cache::evictLocked(bool keep_newest) {
  // The image just put in stays: with logos holding most of the budget it
  // would otherwise go with the rest of the list, and the logos stay.
  const size_t keep = keep_newest ? 1 : 0;
  while (lru_.size() > keep && (static_cast<int64_t>(lru_.size()) > capacity_ ||
                                (budget_ > 0 && memBytes_ + logoBytes_ > budget_))) {
    memBytes_ -= lru_.back().bytes;
    entries_.erase(lru_.back().key);
    lru_.pop_back();
  }
  // The logo map is emptied as a whole, never piece by piece.
  if (budget_ > 0 && memBytes_ + logoBytes_ > budget_) {
    logos_.clear();
    logoBytes_ = 0;
  }
}

int Cache::ClearMemory() {
  std::lock_guard lk(mu_);
  ++memGen_;
  const int n = static_cast<int>(lru_.size());
  lru_.clear();
  entries_.clear();
  missing_.clear();
  logos_.clear();
  memBytes_ = 0;
  logoBytes_ = 0;
  return n;
}

int Cache::WaitersForTesting(std::string_view url, int64_t size) {
  std::lock_guard lk(mu_);
  auto it = inflight_.find(cacheKey(url, size));
  return it == inflight_.end() ? 0 : it->second->waiters;
}

int64_t Cache::MemoryBytes() {
  std::lock_guard lk(mu_);
  return memBytes_ + logoBytes_;
}

std::string Cache::diskPath(const std::string& disk_key) const { return diskDir_ + "/" + disk_key + ".img"; }

vesk::Result<Cache::Fetched> Cache::fetchRawBytes(const vesk::Context& ctx, const std::string& url,
                                                  const std::string& memory_key, uint64_t disk_generation,
                                                  bool* missed) {
  Fetched out;
  if (!diskDir_.empty()) out.path = diskPath(diskCacheKey(url, memory_key));
  if (!out.path.empty()) {
    internal::FileTime mtime;
    auto bytes = internal::ReadCacheFile(out.path, kMaxImageBytes, &mtime);
    if (bytes && !bytes->empty()) {
      if (mtime < std::chrono::system_clock::now() - kTouchAfter) internal::TouchFile(out.path);
      out.bytes = std::move(*bytes);
      return out;
    }
  }
  if (missed) {
    *missed = true;
    return out;
  }

  if (auto s = sem_->Acquire(ctx); !s) return std::unexpected(s.error());
  struct SlotGuard {
    internal::Slots* s;
    ~SlotGuard() { s->Release(); }
  } guard{sem_.get()};

  vesk::HttpRequest req;
  req.url = url;
  req.headers.Set("Accept", "image/webp,image/jpeg,image/png,*/*;q=0.8");
  req.max_body_bytes = 0;
  auto stream = client_->Open(ctx, std::move(req));
  if (!stream) return std::unexpected(stream.error());
  char buf[64 * 1024];
  const int status = (*stream)->status();
  if (status < 200 || status > 299) {
    // Drained for the connection's sake, never kept: an error page is as
    // capped as an image, so a peer cannot make it grow without end.
    for (int64_t drained = 0; drained < kMaxImageBytes;) {
      auto n = (*stream)->Read(buf, std::min(sizeof buf, static_cast<size_t>(kMaxImageBytes - drained)));
      if (!n || *n == 0) break;
      drained += static_cast<int64_t>(*n);
    }
    (*stream)->Close();
    if (status == 404 || status == 410) {
      const auto until = now() + kNotFoundFor;
      std::lock_guard lk(mu_);
      missing_[memory_key] = until;
    }
    return vesk::Failf("image HTTP {}", status);
  }
  // Read in pieces: most images are far below the cap, which is not reserved.
  const int64_t declared = (*stream)->content_length();
  if (declared > 0) out.bytes.reserve(static_cast<size_t>(std::min(declared, kMaxImageBytes)));
  while (static_cast<int64_t>(out.bytes.size()) < kMaxImageBytes) {
    const size_t want = std::min(sizeof buf, static_cast<size_t>(kMaxImageBytes) - out.bytes.size());
    auto n = (*stream)->Read(buf, want);
    if (!n) return std::unexpected(vesk::RedactSecrets(n.error()));
    if (*n == 0) break;
    out.bytes.append(buf, *n);
  }
  (*stream)->Close();

  if (!out.path.empty() && !out.bytes.empty() && !ctx.Done() && diskGen_.load() == disk_generation) {
    if (auto tmp = internal::WriteTempFile(diskDir_, out.bytes)) {
      bool moved = false;
      {
        std::lock_guard lk(pruneMu_);
        if (diskGen_.load() == disk_generation) moved = internal::RenameFile(*tmp, out.path).has_value();
      }
      if (moved) {
        maybeSchedulePrune(static_cast<int64_t>(out.bytes.size()));
      } else {
        (void)internal::RemoveFile(*tmp);
      }
    }
  }
  return out;
}

vesk::Result<BitmapPtr> Cache::fetchAndDecode(const vesk::Context& ctx, const std::string& url,
                                              const std::string& memory_key, int64_t size,
                                              uint64_t disk_generation, bool* missed) {
  auto fetched = fetchRawBytes(ctx, url, memory_key, disk_generation, missed);
  if (!fetched) return std::unexpected(fetched.error());
  if (missed && *missed) return nullptr;
  auto data = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(fetched->bytes.data()), fetched->bytes.size());
  auto bmp = vesk::ui::DecodeBitmapScaled(data, size);
  if (!bmp) {
    if (!fetched->path.empty()) (void)internal::RemoveFile(fetched->path);
    return std::unexpected(bmp.error());
  }
  // Found once here, off the UI thread: the renderer skips what an opaque
  // picture covers.
  if ((*bmp)->img && !(*bmp)->img->Opaque()) (*bmp)->img->MarkOpaque();
  return *bmp;
}

}  // namespace orvan::imgcache
