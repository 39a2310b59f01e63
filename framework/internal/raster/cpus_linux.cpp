/*
 * Counts the processors the calling thread may run on, else those the hardware reports, and
 * returns at least 1.
 */
#include <sched.h>

#include <thread>

#include "framework/internal/raster/team.h"

namespace vesk::raster {

int64_t UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace vesk::raster
