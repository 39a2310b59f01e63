/*
 * Turns a sparse set of known heights into row offsets, and offsets back into rows. Heights enter
 * through setE(), which keeps ids and blocks in step, refreshes the block's sum and marks the
 * prefix sums dirty; set() and shift() go through it too. Averages and offsets are read after
 * index(), which does nothing while the sums are current. Unknown rows count at the average of the
 * known ones, so one new height can move offsets across the list, even above its own row.
 */
#include "framework/ui/row_heights.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace vesk::ui {

namespace {
constexpr uint32_t kNoGeneration = 0xFFFFFFFF;
}

double heights::total() const {
  double s = 0;
  for (int j = 0; j < 64; j++) {
    if (known >> j & 1) s += double(h[j]);
  }
  return s;
}

int rowHeights::block(int row) const {
  // Division rounds toward zero, so without this check row -5 would give -5 / 64 = 0 and be looked
  // up in block 0.
  if (row < 0) return -1;
  const int b = row / 64;
  auto it = std::lower_bound(ids.begin(), ids.end(), b);
  if (it == ids.end() || *it != b) return -1;
  return static_cast<int>(it - ids.begin());
}

void rowHeights::setE(int row, uint32_t generation, float height, float width) {
  if (row < 0 || row >= n) return;
  if (!std::isfinite(height) || height < 0) return;
  const int b = row / 64, j = row % 64;
  auto it = std::lower_bound(ids.begin(), ids.end(), b);
  // Kept as a number because the insert below invalidates the iterator; both vectors insert at k,
  // so blocks[k] stays the block numbered ids[k].
  const size_t k = static_cast<size_t>(it - ids.begin());
  if (it == ids.end() || *it != b) {
    ids.insert(it, b);
    blocks.insert(blocks.begin() + long(k), std::make_unique<heights>());
  }
  heights& hb = *blocks[k];
  const uint64_t bit = uint64_t{1} << j;
  if ((hb.known & bit) && hb.h[j] == height && hb.gen[j] == generation && hb.width[j] == width) return;
  hb.h[j] = height;
  hb.gen[j] = generation;
  hb.width[j] = width;
  hb.known |= bit;
  // Adding up afresh, not adjusting by the difference, keeps rounding errors from piling up over
  // repeated changes.
  hb.sum = hb.total();
  dirty = true;
}

void rowHeights::set(int row, float height) { setE(row, kNoGeneration, height, 0); }

std::pair<bool, double> rowHeights::knownHeight(int row, uint32_t generation, float width) const {
  const int k = block(row);
  if (k < 0 || row >= n) return {false, 0};
  const heights& hb = *blocks[size_t(k)];
  const int j = row % 64;
  if (!(hb.known >> j & 1) || hb.gen[j] != generation || hb.width[j] != width) return {false, 0};
  return {true, double(hb.h[j])};
}

double rowHeights::height(int row) {
  const int k = block(row);
  if (k >= 0 && row < n) {
    const heights& hb = *blocks[size_t(k)];
    if (hb.known >> (row % 64) & 1) return double(hb.h[row % 64]);
  }
  return estimate();
}

void rowHeights::index() {
  if (!dirty && psum.size() == blocks.size() + 1) return;
  psum.assign(blocks.size() + 1, 0);
  pcount.assign(blocks.size() + 1, 0);
  for (size_t k = 0; k < blocks.size(); k++) {
    psum[k + 1] = psum[k] + blocks[k]->sum;
    pcount[k + 1] = pcount[k] + std::popcount(blocks[k]->known);
  }
  dirty = false;
}

double rowHeights::estimate() {
  index();
  if (pcount.back() == 0) return def;
  return psum.back() / pcount.back();
}

double rowHeights::localEstimate(int row) {
  index();
  const int b = std::max(row, 0) / 64;
  const size_t from = static_cast<size_t>(std::lower_bound(ids.begin(), ids.end(), b - 16) - ids.begin());
  const size_t to = static_cast<size_t>(std::lower_bound(ids.begin(), ids.end(), b + 16) - ids.begin());
  const int count = pcount[to] - pcount[from];
  if (count == 0) return estimate();
  return (psum[to] - psum[from]) / count;
}

// Whole blocks before the row come from the prefix sums, the rest is counted row by row. With 1000
// rows, row 0 at 10 and row 1 at 30, the estimate is 20; top(100, 0) has b = 1 and k = 1, so 40 +
// 62 * 20 = 1280, then 36 * 20 more, 2000 in all.
double rowHeights::top(int row, double gap) {
  const int i = std::clamp(row, 0, n);
  // This also runs index(), so psum and pcount are current when read below.
  const double e = estimate();
  const int b = i / 64;
  const size_t k = static_cast<size_t>(std::lower_bound(ids.begin(), ids.end(), b) - ids.begin());
  double off = psum[k] + double(int64_t{64} * b - pcount[k]) * e;
  if (k < ids.size() && ids[k] == b) {
    const heights& hb = *blocks[k];
    for (int j = 0; j < i - 64 * b; j++) off += (hb.known >> j & 1) ? double(hb.h[j]) : e;
  } else {
    off += double(i - 64 * b) * e;
  }
  return off + double(i) * gap;
}

int rowHeights::rowAt(double y, double gap) {
  if (n == 0) return 0;
  int lo = 0, hi = (n - 1) / 64;
  while (lo < hi) {
    // Rounding up matters: with lo = 0 and hi = 1, rounding down would pick 0 and lo = mid would
    // loop forever.
    const int mid = lo + (hi - lo + 1) / 2;
    if (y >= top(64 * mid, gap)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  // The walk adds up the rows the way top() does, so a y taken from top(i)
  // lands in row i: summing height + gap row by row rounds differently from
  // top()'s product of the unknown rows and the estimate, and put a row's top
  // edge in the row above.
  const int s = 64 * lo, last = std::min(n, s + 64) - 1;
  const double e = estimate();
  const int k = block(s);
  const heights* hb = k >= 0 ? blocks[size_t(k)].get() : nullptr;
  const double from = top(s, 0);
  double off = from;
  for (int i = s; i < last; i++) {
    const int j = i - s;
    double next;
    if (hb) {
      off += (hb->known >> j & 1) ? double(hb->h[j]) : e;
      next = off + double(i + 1) * gap;
    } else {
      next = from + double(j + 1) * e + double(i + 1) * gap;
    }
    if (next > y) return i;
  }
  return last;
}

void rowHeights::resize(int count) {
  count = std::max(count, 0);
  const int B = count / 64 + (count % 64 != 0);
  const size_t k = static_cast<size_t>(std::lower_bound(ids.begin(), ids.end(), B) - ids.begin());
  ids.resize(k);
  blocks.resize(k);
  if (count % 64 != 0 && !ids.empty() && ids.back() == B - 1) {
    heights& hb = *blocks.back();
    // For count 70 the mask is (1 << 6) - 1, which keeps bits 0 to 5, rows 64 to 69. For a
    // multiple of 64 it would be 0 and wipe a full block, hence the test above.
    hb.known &= (uint64_t{1} << (count % 64)) - 1;
    hb.sum = hb.total();
  }
  n = count;
  dirty = true;
}

void rowHeights::shift(int d) {
  std::vector<int> old_ids;
  std::vector<std::unique_ptr<heights>> old;
  old_ids.swap(ids);
  old.swap(blocks);
  for (size_t k = 0; k < old.size(); k++) {
    const heights& hb = *old[k];
    for (int j = 0; j < 64; j++) {
      if (!(hb.known >> j & 1)) continue;
      // Worked out in 64 bits, so a large d cannot overflow before the range check.
      const int64_t r = int64_t{64} * old_ids[k] + j + d;
      if (r < 0 || r >= n) continue;
      setE(static_cast<int>(r), kNoGeneration, hb.h[j], 0);
    }
  }
  dirty = true;
}

void rowHeights::clear() {
  ids.clear();
  blocks.clear();
  dirty = true;
}

}  // namespace vesk::ui
