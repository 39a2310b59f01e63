/*
 * Counts the processors in the process affinity mask, else those the system reports, and returns
 * at least 1.
 */
#include <windows.h>

#include "framework/internal/raster/team.h"

namespace vesk::raster {

int64_t UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int64_t n = 0;
    // Each step clears the lowest set bit.
    for (DWORD_PTR m = process; m != 0; m &= m - 1) n++;
    return n;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

}  // namespace vesk::raster
