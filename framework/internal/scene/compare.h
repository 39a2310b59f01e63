// Record comparisons shared by kept runs and frame damage. Floats compare by
// value, so a NaN never matches and every op holding one counts as changed.
#ifndef FRAMEWORK_INTERNAL_SCENE_COMPARE_H_
#define FRAMEWORK_INTERNAL_SCENE_COMPARE_H_

#include <cstdint>
#include <span>

#include "framework/internal/scene/scene.h"

namespace vesk::scene::internal {

// All fields but Start, End, Stops and Wide; Image by identity.
bool SameOpFields(const Op& a, const Op& b);
// All fields but Wide.
bool SameGlyphFields(const Glyph& a, const Glyph& b);
// Two stop ranges hold the same stops: equal lengths, an empty range matches, a
// range outside its list or with a negative start does not.
bool SameStops(std::span<const Stop> a, const std::array<int32_t, 2>& ar, std::span<const Stop> b,
               const std::array<int32_t, 2>& br);
// The record a 1-based wide index names, or null when it is 0 or out of range.
const WideColors* WideAt(std::span<const WideColors> list, uint16_t index);
// [start, end) lies within a list of |n| records.
inline bool ValidRange(int64_t start, int64_t end, int64_t n) {
  return start >= 0 && start <= end && end <= n;
}

}  // namespace vesk::scene::internal

#endif  // FRAMEWORK_INTERNAL_SCENE_COMPARE_H_
