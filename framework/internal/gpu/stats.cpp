/*
 * Formats a one-line text summary of the builder's current batches and counters without changing
 * the builder.
 */
#include <fmt/format.h>

#include "framework/internal/gpu/gpu.h"

namespace vesk::gpu {

std::string Builder::Summary() const {
  std::array<int64_t, 7> by_class{};
  int64_t opaque = 0;
  for (const Batch& b : Batches) {
    // A batch whose class is 7 or more is left out of the class totals but still counts as a
    // batch.
    if (b.Class < by_class.size()) by_class[b.Class]++;
    if (b.Opaque) opaque++;
  }
  return fmt::format(
      "{} instances in {} batches ({} opaque; by class general {}, plain {}, fill {}, shadow {}, "
      "glyph {}, subpixel {}, image {}), {} ops culled, {} opaque cores",
      Instances.size(), Batches.size(), opaque, by_class[0], by_class[1], by_class[2],
      by_class[3], by_class[4], by_class[5], by_class[6], Culled, OpaqueCores);
}

}  // namespace vesk::gpu
