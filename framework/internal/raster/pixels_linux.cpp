/*
 * Maps zeroed private pages with mmap, reports failure as null, and unmaps them given their size.
 */
#include <sys/mman.h>

#include "framework/internal/raster/raster.h"

namespace vesk::raster::internal {

void* MapPages(size_t n) {
  void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void UnmapPages(void* p, size_t n) { munmap(p, n); }

}  // namespace vesk::raster::internal
