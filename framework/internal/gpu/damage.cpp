/*
 * Reduces the changes of a frame to a short list of rectangles and decides whether to redraw only
 * those. Part::Set clips and merges the damage, lets an optional callback widen it until it
 * settles, then publishes Scissors. Pipelines::Damage hashes the keys of the batches that draw
 * each op and compares them with the hashes that Swap put aside for the previous frame.
 * Builder::BoundBatches makes the same walk from batches to ops to give each batch the union of
 * its ops' bounds.
 */
#include "framework/internal/gpu/damage.h"

#include <fmt/format.h>

#include <limits>

namespace vesk::gpu {

namespace {

constexpr int64_t kMerge = 8;
constexpr size_t kMaxRects = 8;
constexpr uint64_t kFnvPrime = 1099511628211ull;

int64_t Clamp32(int64_t v) {
  return std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                             std::numeric_limits<int32_t>::max());
}

// Frame rectangles are cut to 32 bits first, so areas of what is listed fit
// 64 bits; the sums of areas get 128.
__int128 AreaOf(const scene::IRect& r) {
  return static_cast<__int128>(r.Max.X - r.Min.X) * (r.Max.Y - r.Min.Y);
}

scene::IRect Grown(const scene::IRect& r, int64_t n) {
  return scene::IRect{{r.Min.X - n, r.Min.Y - n}, {r.Max.X + n, r.Max.Y + n}};
}

// The frame rectangle, ordered, and inside the 32-bit range of a Scissor.
scene::IRect FrameOf(int64_t w, int64_t h) {
  const scene::IRect f = scene::IRect::Sorted(0, 0, w, h);
  return scene::IRect::Of(Clamp32(f.Min.X), Clamp32(f.Min.Y), Clamp32(f.Max.X), Clamp32(f.Max.Y));
}

bool InsideAny(const scene::IRect& r, const std::vector<scene::IRect>& list) {
  for (const scene::IRect& o : list) {
    if (o.Contains(r)) return true;
  }
  return false;
}

// The forward-only op cursor over OpStart shared by Damage and BoundBatches.
int64_t Advance(const std::vector<int32_t>& op_start, int64_t j, int64_t n, int64_t start) {
  while (j < n && op_start[static_cast<size_t>(j + 1)] <= start) j++;
  return j;
}

bool HasInstances(const std::vector<int32_t>& op_start, int64_t l) {
  return op_start[static_cast<size_t>(l)] < op_start[static_cast<size_t>(l + 1)];
}

}  // namespace

namespace internal {
Scissor ScissorOf(const scene::IRect& r) {
  return Scissor{static_cast<int32_t>(Clamp32(r.Min.X)), static_cast<int32_t>(Clamp32(r.Min.Y)),
                 static_cast<int32_t>(Clamp32(r.Max.X)), static_cast<int32_t>(Clamp32(r.Max.Y))};
}
}  // namespace internal

void addRect(std::vector<scene::IRect>& list, scene::IRect r) {
  if (r.Empty()) return;
  for (;;) {
    for (size_t i = 0; i < list.size();) {
      // Growing the entry makes near neighbours merge too: one that ends at x = 100 reaches 108,
      // so a rectangle on the same rows starting at 105 joins it.
      if (r.Overlaps(Grown(list[i], kMerge))) {
        r = r.Union(list[i]);
        list.erase(list.begin() + static_cast<ptrdiff_t>(i));
        // The larger union may now reach entries already passed over, so the scan starts again.
        // Each merge shortens the list, which bounds the restarts.
        i = 0;
      } else {
        i++;
      }
    }
    list.push_back(r);
    if (list.size() <= kMaxRects) return;
    size_t bi = 0, bj = 1;
    __int128 best = 0;
    bool found = false;
    for (size_t i = 0; i < list.size(); i++) {
      for (size_t j = i + 1; j < list.size(); j++) {
        // Waste is what the union covers beyond the two areas: 10 by 10 squares at x = 0 and x =
        // 30 on the same rows give 400 - 100 - 100 = 200. On a tie the first pair found stays.
        const __int128 waste = AreaOf(list[i].Union(list[j])) - AreaOf(list[i]) - AreaOf(list[j]);
        if (!found || waste < best) {
          found = true;
          best = waste;
          bi = i;
          bj = j;
        }
      }
    }
    // The union goes through the merge scan again, as it may have come near other entries. Seven
    // are left at most, so adding it back ends the loop.
    r = list[bi].Union(list[bj]);
    // bj is greater than bi, so erasing it first leaves bi pointing at the right entry.
    list.erase(list.begin() + static_cast<ptrdiff_t>(bj));
    list.erase(list.begin() + static_cast<ptrdiff_t>(bi));
  }
}

bool Part::Set(std::span<const scene::IRect> damage, int64_t width, int64_t height,
               const GrowFn& grow) {
  rects_.clear();
  const scene::IRect frame = FrameOf(width, height);
  for (const scene::IRect& r : damage) addRect(rects_, r.Intersect(frame));
  if (grow) {
    while (!rects_.empty()) {
      grown_.assign(rects_.begin(), rects_.end());
      grown_ = grow(std::move(grown_));
      next_.clear();
      for (const scene::IRect& r : grown_) addRect(next_, r.Intersect(frame));
      rects_.swap(next_);
      bool settled = true;
      for (const scene::IRect& r : rects_) {
        // After the swap next_ holds the list from before this pass. The list has settled once
        // each new rectangle lies within a single old one; being covered by several together does
        // not count.
        if (!InsideAny(r, next_)) {
          settled = false;
          break;
        }
      }
      if (settled) break;
    }
  }
  Rects.clear();
  __int128 total = 0;
  for (const scene::IRect& r : rects_) {
    Rects.push_back(internal::ScissorOf(r));
    total += AreaOf(r);
  }
  // True while the damage is under half the frame: of 100 by 100 pixels, 4,999 give true and 5,000
  // false. Rects is filled either way, and a frame without area gives false.
  return 2 * total < AreaOf(frame);
}

Scissor Part::Bounds() const {
  scene::IRect u;
  for (const Scissor& s : Rects) u = u.Union(scene::IRect::Sorted(s.Left, s.Top, s.Right, s.Bottom));
  return internal::ScissorOf(u);
}

std::string Part::String() const {
  const Scissor b = Bounds();
  std::string first = fmt::format("{}\u00d7{} at {},{}", int64_t{b.Right} - b.Left,
                                  int64_t{b.Bottom} - b.Top, b.Left, b.Top);
  if (Rects.size() < 2) return first;
  int64_t area = 0;
  for (const Scissor& s : Rects) area += (int64_t{s.Right} - s.Left) * (int64_t{s.Bottom} - s.Top);
  return fmt::format("{} rectangles of {} pixels in {}", Rects.size(), area, first);
}

std::vector<scene::IRect> Pipelines::Damage(const Builder& b, KeyFn key, const scene::Differ& d,
                                            std::vector<scene::IRect> damage, bool add) {
  const std::vector<int32_t>& op_start = b.OpStart;
  // Op l owns the instances from op_start[l] up to, not including, op_start[l + 1]. An empty table
  // makes n -1, and both loops are skipped.
  const int64_t n = static_cast<int64_t>(op_start.size()) - 1;
  keys.assign(static_cast<size_t>(std::max<int64_t>(n, 0)), 0);
  int64_t j = 0;
  for (size_t k = 0; k < b.Batches.size() && n > 0; k++) {
    const Batch& bt = b.Batches[k];
    // The cursor does not move back, so batches must come in ascending Start. With op_start {0, 4,
    // 4, 10}, a batch starting at 4 passes op 0 and the empty op 1 and lands on op 2.
    j = Advance(op_start, j, n, bt.Start);
    const uint64_t h = key(static_cast<int64_t>(k));
    for (int64_t l = j; l < n && op_start[static_cast<size_t>(l)] < bt.Start + bt.Count; l++) {
      // An op split over several batches mixes in each key in drawing order. Ops without instances
      // keep key 0.
      if (HasInstances(op_start, l)) keys[static_cast<size_t>(l)] = (keys[static_cast<size_t>(l)] ^ h) * kFnvPrime;
    }
  }
  if (!add) return damage;
  const std::span<const scene::IRect> bounds = d.Bounds();
  for (int64_t k = 0; k < n; k++) {
    const int64_t p = d.Previous(k);
    // Ops without a counterpart in the previous frame are passed over. While last is still empty,
    // nothing is added.
    if (p < 0 || p >= static_cast<int64_t>(last.size())) continue;
    if (keys[static_cast<size_t>(k)] != last[static_cast<size_t>(p)] &&
        k < static_cast<int64_t>(bounds.size())) {
      damage.push_back(bounds[static_cast<size_t>(k)]);
    }
  }
  return damage;
}

void Builder::BoundBatches(std::span<const scene::IRect> bounds) {
  batchBounds.clear();
  const int64_t n = static_cast<int64_t>(OpStart.size()) - 1;
  // Without exactly one rectangle per op, batchBounds stays empty.
  if (n < 0 || static_cast<int64_t>(bounds.size()) != n) return;
  int64_t j = 0;
  for (const Batch& bt : Batches) {
    j = Advance(OpStart, j, n, bt.Start);
    scene::IRect u;
    for (int64_t l = j; l < n && OpStart[static_cast<size_t>(l)] < bt.Start + bt.Count; l++) {
      // An op without instances draws nothing here, so its bounds must not widen the batch.
      if (HasInstances(OpStart, l)) u = u.Union(bounds[static_cast<size_t>(l)]);
    }
    // Added even when no op contributed, which keeps the entries in step with Batches.
    batchBounds.push_back(internal::ScissorOf(u));
  }
}

}  // namespace vesk::gpu
