#include "app/internal/imgcache/cache.h"
#include "app/internal/imgcache/disk.h"
#include "framework/base/cancel_hook.h"
#include "framework/internal/codec/codec.h"

namespace orvan::imgcache {
namespace {

constexpr int64_t kDefaultLogoSize = 720;
constexpr size_t kMaxLogoSets = 64;

int64_t bytesOf(const vesk::ui::Bitmap* b) { return b ? b->w * b->h * 4 : 0; }

}  // namespace

std::shared_ptr<const LogoSet> Cache::PeekLogo(std::string_view url, int64_t size) {
  if (url.empty()) return nullptr;
  if (size <= 0) size = kDefaultLogoSize;
  const std::string key = cacheKey(url, size);
  std::lock_guard lk(mu_);
  auto it = logos_.find(key);
  return it == logos_.end() ? nullptr : it->second;
}

vesk::Result<std::shared_ptr<const LogoSet>> Cache::LoadLogo(const vesk::Context& ctx, std::string_view url,
                                                             int64_t size) {
  if (url.empty()) return vesk::Failf("empty logo URL");
  if (size <= 0) size = kDefaultLogoSize;
  const std::string key = cacheKey(url, size);
  uint64_t mem_gen = 0, disk_gen = 0;
  {
    std::lock_guard lk(mu_);
    if (closed_) return std::unexpected(vesk::CanceledError());
    if (auto it = logos_.find(key); it != logos_.end()) return it->second;
    mem_gen = memGen_.load();
    disk_gen = diskGen_.load();
  }
  // Not a task of the cache, so Close does not wait for it: it ends it instead,
  // as it ends the cache's own loads.
  auto [load_ctx, cancel] = vesk::WithCancel(ctx);
  struct CancelOnExit {
    vesk::CancelFunc& f;
    ~CancelOnExit() { f(); }
  } cancel_on_exit{cancel};
  vesk::CancelHook on_close(baseCtx_, cancel);
  auto fetched = fetchRawBytes(load_ctx, std::string(url), key, disk_gen);
  if (!fetched) return std::unexpected(fetched.error());
  auto data = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(fetched->bytes.data()), fetched->bytes.size());
  auto pic = vesk::codec::decodeImage(data);
  if (!pic) {
    if (!fetched->path.empty()) (void)internal::RemoveFile(fetched->path);
    return std::unexpected(pic.error());
  }
  auto set = BuildLogoSet(pic->get(), size);
  if (!set) return vesk::Failf("failed to build logo bitmaps");
  const int64_t bytes = bytesOf(set->Dark.get()) + bytesOf(set->Light.get());
  {
    std::lock_guard lk(mu_);
    if (closed_) return std::unexpected(vesk::CanceledError());
    if (memGen_.load() == mem_gen && (budget_ <= 0 || bytes <= budget_)) {
      // Logos that would fill the budget on their own are emptied as a whole
      // now: left to the eviction below, they would first push out every
      // plain image and then go anyway, the new set with them.
      if (logos_.size() >= kMaxLogoSets || (budget_ > 0 && logoBytes_ + bytes > budget_)) {
        logos_.clear();
        logoBytes_ = 0;
      }
      if (auto it = logos_.find(key); it != logos_.end()) {
        logoBytes_ -= bytesOf(it->second->Dark.get()) + bytesOf(it->second->Light.get());
      }
      logos_[key] = set;
      logoBytes_ += bytes;
      evictLocked(false);
    }
  }
  return set;
}

}  // namespace orvan::imgcache
