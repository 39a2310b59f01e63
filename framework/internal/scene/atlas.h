// A shelf-packed glyph or mask texture with a generation, a version and a log of
// changed rectangles.
//
// THREAD-SAFETY: changed on the UI thread only, between frames or while a frame
// is painted; renderers read Pix and the change state after painting, when
// nothing changes them.
#ifndef FRAMEWORK_INTERNAL_SCENE_ATLAS_H_
#define FRAMEWORK_INTERNAL_SCENE_ATLAS_H_

#include <cstdint>
#include <span>
#include <vector>

#include "framework/internal/scene/types.h"

namespace vesk::scene {

// The largest atlas side.
inline constexpr int64_t kMaxAtlasSize = 4096;

struct AllocResult {
  int64_t x = 0;
  int64_t y = 0;
  bool ok = false;
};

struct AtlasChanges {
  std::vector<IRect> rects;  // Changed rectangles, or their union when many.
  bool all = false;          // Treat the whole atlas as new.
};

struct RepackResult {
  std::vector<IPoint> corners;  // New top-left corners, indexed like the input.
  bool ok = false;
};

// Persistent shelves stack downwards from the top edge, transient ones (for
// images of the current frame only) upwards from the bottom edge. Every slot is
// followed by one free column and at least one free row, kept at zero so that
// filtered sampling never picks up a neighbour.
class Atlas {
 public:
  // A zeroed atlas of |bpp| (1 or 4) bytes per pixel; sides are limited to
  // 1..4096.
  Atlas(int64_t bpp, int64_t w, int64_t h);

  int64_t BPP() const { return bpp_; }
  int64_t W() const { return w_; }
  int64_t H() const { return h_; }
  // W x H x BPP bytes, row stride W x BPP.
  const std::vector<uint8_t>& Pix() const { return pix_; }
  uint64_t Gen() const { return gen_; }
  uint64_t Version() const { return version_; }

  // A place for a w x h image on a persistent or a transient shelf.
  AllocResult alloc(bool transient, int64_t w, int64_t h);
  // Copies a w x h image (rows |stride| bytes apart in |pixels|) to (x, y),
  // clears the gap column and row after it, and logs the change. Refuses, and
  // changes nothing, when the image does not lie within the atlas or |pixels|
  // is too short.
  bool Put(int64_t x, int64_t y, int64_t w, int64_t h, std::span<const uint8_t> pixels,
           int64_t stride);
  // Doubles each side up to 4096, keeping the persistent shelves in place.
  // False at 4096 x 4096.
  bool Grow();
  // Grows as |doublings| calls of Grow would, in one step: a frame that needs
  // a much larger atlas clears and copies its pixels once. False when no side
  // can grow.
  bool Grow(int doublings);
  // Lays the rectangles still in use out afresh (tallest first) and moves their
  // pixels; unchanged and not ok when they do not fit or one lies outside.
  RepackResult Repack(std::span<const IRect> rects);
  // What changed since the caller saw generation |gen| and version |version|.
  AtlasChanges Changes(uint64_t gen, uint64_t version) const;
  // Empties the atlas.
  void Reset();
  // Drops the transient shelves; the text engine calls it at the start of a frame.
  void DropTransient();

 private:
  struct shelf {
    int64_t y = 0;
    int64_t h = 0;
    int64_t x = 0;
  };
  struct atlasChange {
    uint64_t version = 0;
    IRect r;
  };

  static AllocResult allocIn(std::vector<shelf>& list, bool transient, int64_t w, int64_t h,
                             int64_t W, int64_t H, int64_t& bottom, int64_t& top);

  int64_t bpp_;
  int64_t w_;
  int64_t h_;
  std::vector<uint8_t> pix_;
  uint64_t gen_ = 1;
  uint64_t version_ = 0;
  std::vector<atlasChange> log_;
  std::vector<shelf> shelves_;
  std::vector<shelf> transient_;
  int64_t bottom_ = 0;
  int64_t top_;
  // Rows [dirtyLo_, dirtyHi_) may hold non-zero pixels; the rest are zero, so
  // clearing touches only these.
  int64_t dirtyLo_ = 0;
  int64_t dirtyHi_ = 0;

  void clearDirty();
};

}  // namespace vesk::scene

#endif  // FRAMEWORK_INTERNAL_SCENE_ATLAS_H_
