/*
 * Builds the cache folder's path from XDG_CACHE_HOME, else HOME, taking only values that start
 * with a slash; without one the empty result turns disk caching off.
 */
#include <cstdlib>

#include "framework/base/paths.h"
#include "framework/internal/gpu/d3d11/effectcache.h"

namespace vesk::gpu::d3d11 {

std::string effectCacheDir() {
  std::string base;
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x != nullptr && x[0] == '/') {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
    base = JoinPath(h, ".cache");
  } else {
    return {};
  }
  return JoinPath(JoinPath(base, "Vesk"), "ShaderCache");
}

}  // namespace vesk::gpu::d3d11
