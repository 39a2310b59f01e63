/*
 * Adds blurred variants to the image cache, each with its own memory entry and flight under a key
 * that includes the radius. The downloaded bytes and the record of images not found stay under the
 * plain image's key, so both kinds share one file on disk. A load runs fetchAndDecodeBlurred on
 * the cache's workers through startOrJoin.
 */
#include "app/internal/imgcache/cache.h"
#include "app/internal/imgcache/disk.h"
#include "app/internal/imgcache/nrgba.h"
#include "framework/internal/codec/codec.h"

namespace orvan::imgcache {

BitmapPtr Cache::PeekBlurred(std::string_view url, int64_t size, int radius) {
  if (url.empty()) return nullptr;
  // Settled before the key is made, so that 0 and the default size find the same entry.
  if (size <= 0) size = kDefaultLoadSize;
  if (radius <= 0) return Peek(url, size);
  const std::string key = blurredCacheKey(url, size, radius);
  std::lock_guard lk(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  lru_.splice(lru_.begin(), lru_, it->second);
  return it->second->bmp;
}

vesk::Result<BitmapPtr> Cache::LoadBlurred(const vesk::Context& ctx, std::string_view url, int64_t size,
                                           int radius) {
  if (url.empty()) return vesk::Failf("empty image URL");
  if (size <= 0) size = kDefaultLoadSize;
  if (radius <= 0) return Load(ctx, url, size);
  const std::string key = blurredCacheKey(url, size, radius);
  const std::string plain = cacheKey(url, size);
  // The work may outlive the caller's string view, so it takes its own copy of the URL.
  auto work = [this, u = std::string(url), plain, size, radius](const vesk::Context& c, uint64_t disk_gen,
                                                                bool* missed) {
    return fetchAndDecodeBlurred(c, u, plain, size, radius, disk_gen, missed);
  };
  return loadKeyed(ctx, key, plain, std::move(work));
}

void Cache::LoadBlurredAsync(const vesk::Context& ctx, std::string_view url, int64_t size, int radius,
                             LoadCallback done) {
  if (url.empty()) return done(vesk::Failf("empty image URL"));
  if (size <= 0) size = kDefaultLoadSize;
  if (radius <= 0) return LoadAsync(ctx, url, size, std::move(done));
  const std::string key = blurredCacheKey(url, size, radius);
  const std::string plain = cacheKey(url, size);
  std::shared_ptr<inflightCall> call;
  auto work = [this, u = std::string(url), plain, size, radius](const vesk::Context& c, uint64_t disk_gen,
                                                                bool* missed) {
    return fetchAndDecodeBlurred(c, u, plain, size, radius, disk_gen, missed);
  };
  auto r = startOrJoin(ctx, key, plain, std::move(work), &call);
  // No call means the answer is already known: a memory hit, a remembered 404 or a closed cache.
  // done then runs on the caller's thread before this returns.
  if (!call) return done(std::move(r));
  // If ctx ends first, the callback is dropped without being called.
  addCallbackWaiter(ctx, key, call, std::move(done));
}

vesk::Result<BitmapPtr> Cache::fetchAndDecodeBlurred(const vesk::Context& ctx, const std::string& url,
                                                     const std::string& plain_key, int64_t size, int radius,
                                                     uint64_t disk_generation, bool* missed) {
  auto fetched = fetchRawBytes(ctx, url, plain_key, disk_generation, missed);
  if (!fetched) return std::unexpected(fetched.error());
  // Nothing was on disk. runLoader ignores this null and runs the work again on the download pool,
  // with missed null.
  if (missed && *missed) return nullptr;
  auto data = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(fetched->bytes.data()), fetched->bytes.size());
  // As stored: the variant is a soft backdrop, no orientation is applied.
  auto pic = vesk::codec::decodeImage(data);
  if (!pic) {
    // Bytes that do not decode are removed from disk, so a later load downloads them afresh.
    if (!fetched->path.empty()) (void)internal::RemoveFile(fetched->path);
    return std::unexpected(pic.error());
  }
  // Scaled before blurring, so the radius counts pixels of the scaled picture and the blur has no
  // more than those to process.
  NRGBA img = scaleToNRGBA(**pic, size);
  pic->reset();
  blurNRGBAEdgeClamped(&img, radius);
  return vesk::ui::NewBitmap(std::make_shared<vesk::scene::Picture>(toPicture(std::move(img))));
}

}  // namespace orvan::imgcache
