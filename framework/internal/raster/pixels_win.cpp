#include <windows.h>

#include "framework/internal/raster/raster.h"

namespace vesk::raster::internal {

void* MapPages(size_t n) {
  // Committed and reserved read-write pages, zeroed by the system.
  return VirtualAlloc(nullptr, n, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void UnmapPages(void* p, size_t) { VirtualFree(p, 0, MEM_RELEASE); }

}  // namespace vesk::raster::internal
