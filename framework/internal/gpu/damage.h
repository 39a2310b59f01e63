// Frame damage of the GPU renderer: the changed part of a frame as at most
// eight pixel rectangles, the per-op pipeline identity that finds ops whose
// drawing changed although the scene did not, and the bounds of each batch.
//
// THREAD-SAFETY: a Part and a Pipelines belong to one renderer and are used on
// its drawing thread only.
#ifndef FRAMEWORK_INTERNAL_GPU_DAMAGE_H_
#define FRAMEWORK_INTERNAL_GPU_DAMAGE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "framework/internal/gpu/gpu.h"
#include "framework/internal/scene/differ.h"
#include "framework/internal/scene/types.h"

namespace vesk::gpu {

// Adds |r| to |list|, merging it with every entry it comes within 8 pixels of;
// a ninth rectangle merges the pair that wastes the fewest pixels.
void addRect(std::vector<scene::IRect>& list, scene::IRect r);

// The damaged part of one frame.
class Part {
 public:
  // The damaged rectangles, at most 8, in frame pixels.
  std::vector<Scissor> Rects;

  // Takes |damage| cut to the frame. |grow| (may be empty) widens a list, for
  // backdrop effects; it is applied until a pass adds nothing new. True:
  // present only Rects (none means nothing changed); false: redraw it all.
  using GrowFn = std::function<std::vector<scene::IRect>(std::vector<scene::IRect>)>;
  bool Set(std::span<const scene::IRect> damage, int64_t width, int64_t height,
           const GrowFn& grow = {});
  // The union of Rects; all zero when there are none.
  Scissor Bounds() const;
  // The renderer's diagnostic text for the part.
  std::string String() const;

 private:
  std::vector<scene::IRect> rects_;
  std::vector<scene::IRect> grown_;
  std::vector<scene::IRect> next_;
};

// Per op a hash of the pipelines that draw it, this frame and the last.
class Pipelines {
 public:
  std::vector<uint64_t> keys;
  std::vector<uint64_t> last;

  using KeyFn = FunctionRef<uint64_t(int64_t)>;
  // Fills keys from the last Build of |b| (|key| maps a batch index to its
  // pipeline key); with |add|, appends the bounds of every op whose key
  // changed since the previous frame to |damage|.
  std::vector<scene::IRect> Damage(const Builder& b, KeyFn key, const scene::Differ& d,
                                   std::vector<scene::IRect> damage, bool add);
  // After a frame was drawn or found unchanged.
  void Swap() { keys.swap(last); }
};

namespace internal {
// A 64-bit rectangle as a Scissor, each value saturated to 32 bits.
Scissor ScissorOf(const scene::IRect& r);
}  // namespace internal

}  // namespace vesk::gpu

#endif  // FRAMEWORK_INTERNAL_GPU_DAMAGE_H_
