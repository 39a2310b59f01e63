// What a clean-up of cached or leftover files did. Kept apart from the cache so
// that code counting its own clean-ups needs none of the cache's dependencies.
#ifndef APP_INTERNAL_IMGCACHE_CLEAN_RESULT_H_
#define APP_INTERNAL_IMGCACHE_CLEAN_RESULT_H_

#include <cstdint>
#include <optional>

#include "framework/base/error.h"

namespace orvan::imgcache {

struct CleanResult {
  int Removed = 0;
  int Skipped = 0;
  int Failed = 0;
  int64_t Freed = 0;
  std::optional<vesk::Error> Err;
};

}  // namespace orvan::imgcache

#endif  // APP_INTERNAL_IMGCACHE_CLEAN_RESULT_H_
