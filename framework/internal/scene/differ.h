// Frame damage: compares a new frame's scene with the one remembered from the
// previous frame and tells a renderer which pixels to redraw, which ops are
// unchanged (and where they stood before) and the pixel bounds of every op.
//
// Per frame a renderer calls Diff, then as needed AddBackdrops, Bounds and
// Unchanged, draws, and calls Remember with the same scene.
//
// THREAD-SAFETY: a Differ belongs to one renderer and is used from one thread at
// a time; the scene must not change between Diff and Remember.
#ifndef FRAMEWORK_INTERNAL_SCENE_DIFFER_H_
#define FRAMEWORK_INTERNAL_SCENE_DIFFER_H_

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "framework/internal/scene/atlas.h"
#include "framework/internal/scene/clip.h"
#include "framework/internal/scene/scene.h"

namespace vesk::scene {

struct DiffResult {
  // The damage rectangles; valid until the next Diff. Empty with ok = false.
  std::span<const IRect> damage;
  // False asks for a full redraw.
  bool ok = false;
};

struct UnchangedResult {
  int64_t index = 0;  // Where the op stood in the remembered frame.
  bool ok = false;
};

class Differ {
 public:
  Differ() = default;
  Differ(const Differ&) = delete;
  Differ& operator=(const Differ&) = delete;

  // Pixels added on every side of each op's bounds for antialiasing (the CPU
  // renderer uses 1, the Direct3D 11 renderer 2). Set by the owner.
  float Reach = 0;
  // Remember and compare wide-colour records. Set by the owner.
  bool Wide = false;

  DiffResult Diff(const Scene& s);
  // Whether op i of the scene last passed to Diff is unchanged, and its index in
  // the remembered frame.
  UnchangedResult Unchanged(int64_t i) const;
  // Where op i of the scene last passed to Diff stood in the remembered frame,
  // changed or not; -1 when it has no counterpart there.
  int64_t Previous(int64_t i) const;
  // The clipped pixel bounds of every op of the scene last passed to Diff.
  std::span<const IRect> Bounds() const { return next_; }
  // |damage| widened for effects that read their backdrop.
  std::vector<IRect> AddBackdrops(const Scene& s, std::vector<IRect> damage) const;
  // Makes |s| the base of the next Diff; must follow a Diff of the same scene.
  void Remember(const Scene& s);
  // Forgets everything but Reach and Wide.
  void Release();
  // The next Diff returns a full redraw; what was remembered is kept.
  void Invalidate() { valid_ = false; }

  // Counts of Diff and Remember calls; they only grow.
  uint64_t Diffs() const { return diffs_; }
  uint64_t Remembers() const { return remembers_; }
  // Whether the last Diff ran in kept mode.
  bool KeptMode() const { return keptMode_; }

 private:
  struct atlasMark {
    std::shared_ptr<Atlas> atlas;
    uint64_t gen = 0;
    uint64_t version = 0;
  };

  void opBounds(const Scene& s);
  IRect rawBounds(const Scene& s, int64_t i) const;
  // The pixels |glyphs| may touch, drawn under the op transform |t|.
  IRect glyphBounds(std::span<const Glyph> glyphs, const Affine& t) const;
  void mapKept(const Scene& s);
  void diffKept(const Scene& s, std::span<const IRect> mask_changes,
                std::span<const IRect> color_changes);
  bool same(int64_t i, const Scene& s, int64_t j, std::span<const IRect> mask_changes,
            std::span<const IRect> color_changes) const;
  bool keptSame(const Scene& s, int64_t i, int64_t j, std::span<const IRect> mask_changes,
                std::span<const IRect> color_changes) const;
  static void addRect(std::vector<IRect>& list, const IRect& r);

  bool valid_ = false;
  int64_t w_ = 0;
  int64_t h_ = 0;
  Color clear_;
  TextParams text_;
  std::vector<Op> ops_;
  std::vector<Glyph> glyphs_;
  std::vector<Stop> stops_;
  std::vector<EffectOp> effects_;
  std::vector<WideColors> wide_;
  std::vector<uint32_t> words_;
  std::vector<IRect> bounds_;
  std::vector<IRect> next_;
  std::vector<uint8_t> encloses_;
  std::vector<uint8_t> encloses2_;
  // Per op of the remembered frame / of the frame last passed to Diff: the
  // innermost clip push it is drawn under (for a push, the one below its
  // own), -1 for none.
  std::vector<int32_t> under_;
  std::vector<int32_t> under2_;
  std::vector<int64_t> pushes_;
  ClipCorners corners_;
  std::vector<uint64_t> versions_;
  atlasMark mask_;
  atlasMark color_;
  std::vector<IRect> damage_;
  std::vector<IRect> clips_;
  int64_t pre_ = 0;
  int64_t suf_ = 0;
  int64_t n_ = 0;
  int64_t m_ = 0;
  std::vector<uint8_t> kept_;
  // The last Diff compared the scene op by op (n_ == m_ then, with kept_ set
  // for the ops between the equal prefix and suffix); cleared by Remember.
  bool compared_ = false;
  uint64_t diffs_ = 0;
  uint64_t remembers_ = 0;
  uint64_t frame_ = 0;
  int64_t count_ = 0;
  bool stored_ = false;
  std::vector<IRect> raw_;
  std::vector<IRect> rawNext_;
  bool keptMode_ = false;
  std::vector<int32_t> from_;
  std::vector<uint8_t> unchanged_;
  std::vector<uint8_t> used_;
  // Scratch lists of the current diff's atlas changes.
  std::vector<IRect> mask_changes_;
  std::vector<IRect> color_changes_;
};

}  // namespace vesk::scene

#endif  // FRAMEWORK_INTERNAL_SCENE_DIFFER_H_
