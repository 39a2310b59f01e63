/*
 * Reserves places for images on shelves, copies their pixels in and records what changed for
 * readers that keep their own copy. alloc only hands out a place and Put only writes, without
 * checking its target against the shelves, so callers pair the two. Put raises the version and
 * logs a rectangle; Grow, Repack and Reset start a new generation and empty the log, which makes
 * Changes report everything to a reader of an older one.
 */
#include "framework/internal/scene/atlas.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace vesk::scene {
namespace {

// Trimming from 512 down to 256 entries, not by one, means the front of the vector is erased once
// in 257 puts instead of on each.
constexpr size_t kLogMax = 512;
constexpr size_t kLogKeep = 256;
constexpr size_t kMaxChangeRects = 32;

}  // namespace

// A bpp other than 4 becomes 1. The buffer size and top_ use the clamped members, which are
// declared, and so initialised, before them.
Atlas::Atlas(int64_t bpp, int64_t w, int64_t h)
    : bpp_(bpp == 4 ? 4 : 1),
      w_(std::clamp<int64_t>(w, 1, kMaxAtlasSize)),
      h_(std::clamp<int64_t>(h, 1, kMaxAtlasSize)),
      pix_(static_cast<size_t>(w_ * h_ * bpp_), 0),
      top_(h_) {}

AllocResult Atlas::allocIn(std::vector<shelf>& list, bool transient, int64_t w, int64_t h, int64_t W,
                           int64_t H, int64_t& bottom, int64_t& top) {
  if (w < 0 || h < 0 || W < w + 1 || H < h + 1) return {};
  // Limits how much height an image may waste: h = 10 accepts shelves of 11 to 15 rows, h = 3
  // those of 4 to 7. Among these the lowest shelf wins, and the first one on a tie.
  const int64_t max_h = h + (h + 1) / 4 + 3;
  shelf* best = nullptr;
  for (shelf& s : list) {
    if (s.h < h + 1 || s.h > max_h || W - s.x < w + 1) continue;
    if (best == nullptr || s.h < best->h) best = &s;
  }
  if (best == nullptr) {
    if (top - bottom < h + 1) return {};
    // Rounds h + 1 up to a multiple of q so that similar heights share a shelf: h = 10 gives q = 4
    // and 12 rows, h = 100 gives q = 12 and 108. The cap at the free band still leaves h + 1 rows,
    // as checked above.
    const int64_t q = std::max<int64_t>(4, (h + 1) / 8);
    const int64_t height = std::min(q * ((h + q) / q), top - bottom);
    shelf s;
    s.h = height;
    if (transient) {
      s.y = top - height;
      top = s.y;
    } else {
      s.y = bottom;
      bottom += height;
    }
    list.push_back(s);
    best = &list.back();
  }
  AllocResult r{best->x, best->y, true};
  best->x += w + 1;
  return r;
}

AllocResult Atlas::alloc(bool transient, int64_t w, int64_t h) {
  return allocIn(transient ? transient_ : shelves_, transient, w, h, w_, h_, bottom_, top_);
}

bool Atlas::Put(int64_t x, int64_t y, int64_t w, int64_t h, std::span<const uint8_t> pixels,
                int64_t stride) {
  if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > w_ || y + h > h_) return false;
  const int64_t row_bytes = w * bpp_;
  if (h > 0 && w > 0) {
    if (stride < row_bytes) return false;
    if (static_cast<int64_t>(pixels.size()) < (h - 1) * stride + row_bytes) return false;
  }
  const int64_t astride = w_ * bpp_;
  for (int64_t i = 0; i < h; i++) {
    uint8_t* dst = pix_.data() + (y + i) * astride + x * bpp_;
    if (row_bytes > 0) std::memcpy(dst, pixels.data() + i * stride, static_cast<size_t>(row_bytes));
    if (x + w < w_) std::memset(dst + row_bytes, 0, static_cast<size_t>(bpp_));
  }
  if (y + h < h_) {
    // Reaches one pixel past the image so that the gap's corner is cleared too.
    const int64_t x1 = std::min(w_, x + w + 1);
    std::memset(pix_.data() + (y + h) * astride + x * bpp_, 0, static_cast<size_t>((x1 - x) * bpp_));
  }
  if (h > 0) {
    const int64_t lo = y, hi = std::min(h_, y + h + 1);
    // An empty range is replaced, not widened, or its zero bounds would stretch it to the top row.
    if (dirtyHi_ <= dirtyLo_) {
      dirtyLo_ = lo;
      dirtyHi_ = hi;
    } else {
      dirtyLo_ = std::min(dirtyLo_, lo);
      dirtyHi_ = std::max(dirtyHi_, hi);
    }
  }
  // Raised before logging, so an entry carries the version it produced. Logged versions are
  // consecutive, since the other methods that raise the version clear the log; Changes relies on
  // this.
  version_++;
  log_.push_back({version_, IRect::Of(x, y, std::min(w_, x + w + 1), std::min(h_, y + h + 1))});
  if (log_.size() > kLogMax) log_.erase(log_.begin(), log_.end() - kLogKeep);
  return true;
}

bool Atlas::Grow() { return Grow(1); }

bool Atlas::Grow(int doublings) {
  if (w_ >= kMaxAtlasSize && h_ >= kMaxAtlasSize) return false;
  int64_t nw = w_, nh = h_;
  for (int i = 0; i < doublings && (nw < kMaxAtlasSize || nh < kMaxAtlasSize); i++) {
    nw = std::min(2 * nw, kMaxAtlasSize);
    nh = std::min(2 * nh, kMaxAtlasSize);
  }
  std::vector<uint8_t> pix(static_cast<size_t>(nw * nh * bpp_), 0);
  const int64_t old_stride = w_ * bpp_, new_stride = nw * bpp_;
  // Rows from bottom_ down are not carried over, which is why the transient shelves are dropped
  // and the dirty range ends at bottom_.
  for (int64_t r = 0; r < bottom_; r++) {
    std::memcpy(pix.data() + r * new_stride, pix_.data() + r * old_stride, static_cast<size_t>(old_stride));
  }
  w_ = nw;
  h_ = nh;
  pix_ = std::move(pix);
  dirtyLo_ = 0;
  dirtyHi_ = bottom_;
  transient_.clear();
  top_ = h_;
  gen_++;
  version_++;
  log_.clear();
  return true;
}

void Atlas::clearDirty() {
  if (dirtyHi_ > dirtyLo_) {
    const int64_t stride = w_ * bpp_;
    std::fill(pix_.begin() + dirtyLo_ * stride, pix_.begin() + dirtyHi_ * stride, 0);
  }
  dirtyLo_ = dirtyHi_ = 0;
}

RepackResult Atlas::Repack(std::span<const IRect> rects) {
  for (const IRect& r : rects) {
    if (r.Min.X < 0 || r.Min.Y < 0 || r.Max.X > w_ || r.Max.Y > h_ || r.Dx() < 0 || r.Dy() < 0) {
      return {};
    }
  }
  std::vector<size_t> order(rects.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (rects[a].Dy() != rects[b].Dy()) return rects[a].Dy() > rects[b].Dy();
    return rects[a].Dx() > rects[b].Dx();
  });
  // The trial layout lives in locals, so a block that does not fit returns with the atlas
  // untouched.
  std::vector<shelf> layout;
  int64_t bottom = 0, top = h_;
  std::vector<IPoint> corners(rects.size());
  for (size_t idx : order) {
    const AllocResult a = allocIn(layout, false, rects[idx].Dx(), rects[idx].Dy(), w_, h_, bottom, top);
    if (!a.ok) return {};
    corners[idx] = {a.x, a.y};
  }
  // Take every block out before clearing, since new places may overlap old ones.
  std::vector<std::vector<uint8_t>> blocks(rects.size());
  const int64_t stride = w_ * bpp_;
  for (size_t i = 0; i < rects.size(); i++) {
    const int64_t rb = rects[i].Dx() * bpp_;
    blocks[i].resize(static_cast<size_t>(rb * rects[i].Dy()));
    for (int64_t r = 0; r < rects[i].Dy(); r++) {
      if (rb == 0) break;
      std::memcpy(blocks[i].data() + r * rb, pix_.data() + (rects[i].Min.Y + r) * stride + rects[i].Min.X * bpp_,
                  static_cast<size_t>(rb));
    }
  }
  clearDirty();
  for (size_t i = 0; i < rects.size(); i++) {
    const int64_t rb = rects[i].Dx() * bpp_;
    if (rb > 0 && rects[i].Dy() > 0) {
      const int64_t lo = corners[i].Y, hi = corners[i].Y + rects[i].Dy();
      // Tests for an empty range against the old dirtyHi_, so it must run before the next line.
      dirtyLo_ = dirtyHi_ <= dirtyLo_ ? lo : std::min(dirtyLo_, lo);
      dirtyHi_ = std::max(dirtyHi_, hi);
    }
    for (int64_t r = 0; r < rects[i].Dy(); r++) {
      if (rb == 0) break;
      std::memcpy(pix_.data() + (corners[i].Y + r) * stride + corners[i].X * bpp_, blocks[i].data() + r * rb,
                  static_cast<size_t>(rb));
    }
  }
  shelves_ = std::move(layout);
  bottom_ = bottom;
  transient_.clear();
  top_ = h_;
  gen_++;
  version_++;
  log_.clear();
  return {std::move(corners), true};
}

AtlasChanges Atlas::Changes(uint64_t gen, uint64_t version) const {
  AtlasChanges c;
  if (gen != gen_) {
    c.all = true;
    return c;
  }
  if (version == version_) return c;
  // The entry for version + 1 must still be logged, or changes would be missed. After 600 puts the
  // log starts at 258, so a reader at version 0 gets everything.
  if (log_.empty() || log_.front().version > version + 1) {
    c.all = true;
    return c;
  }
  IRect u;
  for (const atlasChange& e : log_) {
    if (e.version <= version) continue;
    c.rects.push_back(e.r);
    u = u.Union(e.r);
  }
  // The union may also cover unchanged pixels; it trades a larger copy for a short list.
  if (c.rects.size() > kMaxChangeRects) {
    c.rects.assign(1, u);
  }
  return c;
}

void Atlas::Reset() {
  clearDirty();
  shelves_.clear();
  transient_.clear();
  bottom_ = 0;
  top_ = h_;
  gen_++;
  version_++;
  log_.clear();
}

// Frees the rows only: the old pixels stay until overwritten or cleared, and generation, version
// and log do not move, so persistent places remain valid.
void Atlas::DropTransient() {
  transient_.clear();
  top_ = h_;
}

}  // namespace vesk::scene
