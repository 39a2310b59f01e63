// Any bytes as an image URL from a server: the keys must come out, 32
// lower-case hexadecimal characters, and the same each time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/internal/imgcache/cache.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckKey(const std::string& k) {
  Check(k.size() == 32);
  for (char c : k) Check((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const std::string key = orvan::imgcache::cacheKey(url, 480);
  CheckKey(key);
  Check(key == orvan::imgcache::cacheKey(url, 480));
  CheckKey(orvan::imgcache::diskCacheKey(url, key));
  CheckKey(orvan::imgcache::blurredCacheKey(url, 560, 4));
  if (auto id = orvan::imgcache::vthumbLoopbackID(url)) Check(!id->empty());
  return 0;
}
