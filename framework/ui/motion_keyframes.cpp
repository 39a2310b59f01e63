#include "framework/ui/motion_keyframes.h"

#include <algorithm>
#include <cstdint>

namespace vesk::ui {

float sequence::finalValue() const {
  if (frames.empty()) return from;
  const int r = options.Repeat;
  if (options.Alternate && r >= 0 && r % 2 == 1) return frames.front().Value;
  return frames.back().Value;
}

sequence::sample sequence::at(Time t) const {
  const int64_t e = (t - start).count();
  if (e < 0 || frames.empty()) return {from, false};
  const int64_t L = frames.back().At.count();
  int64_t P = 0;
  if (__builtin_add_overflow(L, options.RepeatDelay.count(), &P)) P = L;
  // A cycle of no length has nothing to play (and nothing to divide by): the
  // sequence shows its end from its start.
  if (P <= 0) return {finalValue(), true};
  const int64_t cycle = e / P, into = e % P;
  const int r = options.Repeat;
  if (r >= 0 && (cycle >= int64_t{r} + 1 || (cycle == r && into >= L))) return {finalValue(), true};
  int64_t pos = 0;
  if (e <= 0) {
    pos = 0;
  } else if (L <= 0) {
    pos = e;
  } else {
    pos = std::min(L, into);
    if (options.Alternate && cycle % 2 == 1) pos = L - pos;
  }
  for (size_t i = 1; i < frames.size(); i++) {
    const int64_t a0 = frames[i - 1].At.count(), a1 = frames[i].At.count();
    if (a1 < pos) continue;
    const float begin = (i == 1 && cycle == 0) ? from : frames[i - 1].Value;
    // A keyframe at the sequence start is reached at once; a zero-length
    // segment ends where it begins.
    float f = a1 > a0 ? static_cast<float>(pos - a0) / static_cast<float>(a1 - a0) : 1.0f;
    f = std::clamp(f, 0.0f, 1.0f);
    const Easing ease = frames[i].Ease ? frames[i].Ease : Linear;
    return {begin + ease(f) * (frames[i].Value - begin), false};
  }
  return {finalValue(), false};
}

}  // namespace vesk::ui
