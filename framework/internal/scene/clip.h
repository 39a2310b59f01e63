// Push-clip ops resolved into clip shapes, folding of simple clip transforms,
// the test for the transformed drawing path, and the stack of rounded-clip
// corner cut-outs. Values and pure functions; a ClipCorners stack belongs to
// the one walker that fills it.
#ifndef FRAMEWORK_INTERNAL_SCENE_CLIP_H_
#define FRAMEWORK_INTERNAL_SCENE_CLIP_H_

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "framework/internal/scene/scene.h"

namespace vesk::scene {

// A resolved push-clip op.
struct ClipShape {
  scene::Rect Rect;
  Quad Radii{};
  Affine Transform;
  bool Continuous = false;
  uint8_t Paint = 0;
  std::array<float, 4> Gradient{};
  scene::Color Color;
  scene::Color Color2;
  std::span<const Stop> Stops;  // Up to 32 stops of the scene.
  std::shared_ptr<Image> Mask;
  scene::Rect MaskSrc;
  uint64_t MaskVersion = 0;  // The mask's version when the shape was made.

  // Every field equal, floats numerically (0 == -0, NaN never), the mask by
  // identity, the stops by colour and position.
  bool Same(const ClipShape& o) const;
};

// Folds a push-clip op's simple transform (a translation, or a scale that keeps
// its corners round) into its geometry; any other op comes back unchanged.
Op MovedClipOp(const Op& op);

// The clip shape of a push-clip op; |stops| is the scene's stop list.
ClipShape ClipShapeOf(const Op& op, std::span<const Stop> stops);

// Whether |op| must be drawn through the transformed path.
bool Reshaped(const Scene& s, const Op& op);

struct cornerClip {
  scene::Rect area;  // Device area still visible inside this clip and all below.
  scene::Rect rect;  // The clip's own rectangle when untransformed.
  Quad reach{};      // How far each rounded corner cuts in along both edges.

  // Whether |r| overlaps any corner square with positive area.
  bool cuts(const scene::Rect& r) const;
};

// The stack of rounded-clip corner cut-outs; the owner pops by shortening open.
struct ClipCorners {
  std::vector<cornerClip> open;

  void Reset() { open.clear(); }
  // Pushes the clip of |op| and returns the index of the innermost clip below
  // whose corners cut the new visible area, or -1.
  int64_t Push(const Op& op);
};

}  // namespace vesk::scene

#endif  // FRAMEWORK_INTERNAL_SCENE_CLIP_H_
