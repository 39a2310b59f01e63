// Offscreen layers: a node and its subtree drawn into a canvas image of its own,
// kept between frames and placed with one image op, for blur (and group
// opacity). UI thread only, inside the frame paint.
#ifndef FRAMEWORK_UI_OFFSCREEN_H_
#define FRAMEWORK_UI_OFFSCREEN_H_

#include <array>
#include <cstdint>
#include <memory>

#include <functional>
#include <span>
#include <utility>

#include "framework/internal/scene/scene.h"
#include "framework/ui/cstyle.h"

namespace vesk::ui {

class engine;
struct Theme;
struct nodeExt;
struct Bitmap;
class Painter;
using nodeID = uint32_t;

// One per layered node and purpose.
struct effectState {
  // The layer picture: its Scene holds the node's drawing; W and H are the
  // drawn size rounded up to multiples of 64.
  std::shared_ptr<scene::Image> img;
  // The drawn size as a bitmap over img.
  std::shared_ptr<Bitmap> bmp;
  bool freeze = false;  // nothing sets it; stops the dirty-bit redraw
  float blur = 0;       // dips
  bool group = false;
  bool apart = false;
  float x0 = 0, y0 = 0;  // the box's corner inside the layer, layer pixels
  float scale = 0;       // layer pixels per dip
  cstyle look{};         // the style at the last drawing, less what placing applies
  bool ring = false;
  std::shared_ptr<const Theme> theme;
  bool drawn = false;
  std::array<uint64_t, 2> atlases{};

  // Drops the picture, breaking the cycle of a canvas scene that shows it.
  void release();
};

// How far the box shadows alone reach past the box.
float shadowReach(const cstyle& s);
// How far the node's own painting reaches past its box, with or without blur.
float layerReach(engine& e, nodeID id, bool withBlur);
// The margin a layer of the node needs so nothing of it or its visible
// descendants is cut.
float inkMargin(engine& e, nodeID id);
// Clears the painted flag of every descendant (not of the node itself).
void forgetPaint(engine& e, nodeID id);
// The state a layer step of |p| uses: the node's own, or while |p| paints the
// drag's copy the copy's, which keeps a picture of its own (dragdrop.cpp).
effectState& layerState(Painter& p, const std::shared_ptr<effectState>& live);
// A recycled node's group layer image is marked transient.
void letGoOfLayers(nodeExt& x);

// Group opacity's overlap test over painted ops (group_opacity.cpp).
scene::Rect glyphBounds(const scene::Scene& s, const scene::Op& op);
void eachPainted(const scene::Scene& s, std::span<const scene::Op> ops,
                 const std::function<bool(const scene::Rect&, bool)>& visit, const scene::Rect& clip);
// (overlap, backdrop): whether two painted areas overlap, and whether one
// samples the backdrop. More than 32 areas count as overlapping.
std::pair<bool, bool> overlapping(const scene::Scene& s, std::span<const scene::Op> ops, float x, float y,
                                  float w, float h);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_OFFSCREEN_H_
