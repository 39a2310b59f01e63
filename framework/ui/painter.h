// The painter: the per-window state that carries painting down the node tree
// into one scene per frame, and the custom-paint interface that draw and
// drawOver callbacks receive. The engine owns exactly one Painter and hands it
// out by reference; a callback must not keep it past its own return.
//
// Geometry given to the public operations is in window dips; everything the
// painter appends to the scene is in device pixels (dips × scale), snapped by
// rounding both edges of each axis.
//
// THREAD-SAFETY: UI thread only, inside the engine's frame.
#ifndef FRAMEWORK_UI_PAINTER_H_
#define FRAMEWORK_UI_PAINTER_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "framework/internal/scene/scene.h"
#include "framework/internal/text/layout.h"
#include "framework/style/values.h"
#include "framework/ui/cstyle.h"
#include "framework/ui/host.h"
#include "framework/ui/image_source.h"
#include "framework/ui/layout.h"
#include "framework/ui/matrix.h"

namespace vesk::text {
class System;
}

namespace vesk::ui {

class engine;
using nodeID = uint32_t;
struct nodeExt;
struct effectState;
class Gradient;
class Path;
struct pathState;
struct pathSpill;
struct LinearGradient;
struct GradientStop;

// The unbounded rectangle: as a clip nothing is clipped, as an ink the painting
// cannot be bounded. Recognised only by exact equality of all four fields.
inline constexpr scene::Rect everywhere{-1e30f, -1e30f, 2e30f, 2e30f};
inline bool isEverywhere(const scene::Rect& r) {
  return r.X == everywhere.X && r.Y == everywhere.Y && r.W == everywhere.W && r.H == everywhere.H;
}
inline bool sameRect(const scene::Rect& a, const scene::Rect& b) {
  return a.X == b.X && a.Y == b.Y && a.W == b.W && a.H == b.H;
}
inline bool emptyRect(const scene::Rect& r) { return !(r.W > 0) || !(r.H > 0); }
// The bounding box of two rectangles; an empty one is ignored.
scene::Rect unionRect(const scene::Rect& a, const scene::Rect& b);
// The overlap, or the zero rectangle when it has no positive width or height.
scene::Rect intersectRect(const scene::Rect& a, const scene::Rect& b);

// A plain background painted on the way to the current node.
struct opaqueBox {
  scene::Rect r;
  size_t holes = 0;  // holes recorded before it; only later ones punch through it
  bool opaque = false;
};

// The raster-scale history of one node and use (text or layer).
struct scaleWatch {
  uint64_t paint = 0;
  float k = 0;
  float last = 0;
  std::array<float, 2> at{};
  std::array<float, 2> lastAt{};
  std::vector<float> offs;  // baseline offset per glyph run; NaN: none yet
  int64_t calls = 0;
  bool rest = false;
  bool calm = false;
  bool unsettled = false;
};
struct scaleWatches {
  scaleWatch text, layer;
};

class Painter;

// Where one glyph run is rasterised and placed.
struct glyphSpace {
  float scale = 1;
  float factor = 1;
  float offX = 0, offY = 0;
  bool direct = false;
  float baseScale = 0;
  float baseOff = 0;
  float baseShift = 0;
  scaleWatches* watches = nullptr;
  int64_t slot = 0;
  bool moving = false;

  // Eases the baseline of scaled text towards its snapped place.
  void settle(text::System& sys, float y);
  // Appends the glyph-run op over glyphs [first, end) of the painter's scene.
  void op(Painter& p, int32_t first, int32_t end) const;
};

// The largest stretch of |t| at (x, y), in the transform's own units.
float transformScale(const scene::Affine& t, float x, float y);
// Eight steps per octave, rounding up except just above a step.
float scaleBucket(float s);
bool unscaled(float s);

// A material drawn instead of a node's background.
class Material {
 public:
  virtual ~Material() = default;
  virtual void PaintMaterial(Painter& p, float x, float y, float w, float h,
                             const std::array<float, 4>& radii) = 0;
};
class Element;
// A material that makes its own instance for each element it is attached to.
class materialAttacher {
 public:
  virtual ~materialAttacher() = default;
  virtual std::shared_ptr<Material> AttachMaterial(const Element& el) = 0;
};
// A widget that draws its own focus ring.
class ringOwner {
 public:
  virtual ~ringOwner() = default;
  virtual bool ownRing() = 0;
};
// A widget that paints its text itself.
class textPainter {
 public:
  virtual ~textPainter() = default;
  virtual void paintText(Painter& p, const text::Layout& l, const textStyle& ts, float x,
                         float y) = 0;
};

// What the text effect hooks are given.
struct glyphLook {
  const textStyle* ts = nullptr;
  const void* tn = nullptr;  // the rich-text node, when there is one
  std::vector<style::Color> colors;
};
using glyphEffectHook =
    std::function<void(Painter&, const text::Layout&, const glyphLook&, float, float)>;
// Nothing in the framework fills these; an empty slot draws nothing.
extern glyphEffectHook paintTextShadows;
extern glyphEffectHook paintTextStrokes;

// One rich-text span's decoration, built by the rich-text node.
struct spanDeco {
  lineDeco d;
  style::Color c;
  bool under = false;
  bool strike = false;
  int64_t start = 0;
  bool fancy = false;
  bool on = false;
};
// The part of one span's glyphs on one line.
struct decoPiece {
  int r = 0;
  int64_t li = 0;
  int32_t i = 0, j = 0;
};
// One rich-text span as its backgrounds see it: its computed style, where it
// ends, and whether it is painted here (a node split into parts paints each
// span with its own part).
struct spanBackdrop {
  const cstyle* style = nullptr;
  int64_t end = 0;
  bool kept = true;
};
// Paints span highlights and span boxes behind a rich text's glyphs. |spanAt|
// maps a cluster to its span index (below 0: none).
void paintSpanBackgrounds(Painter& p, const text::Layout& l, std::span<const spanBackdrop> spans,
                          const std::function<int(int64_t)>& spanAt, float x, float y);

// A span's decoration style over |base|, from the span's computed style.
lineDeco spanLines(const cstyle& span, const lineDeco& base);

// The luminance class (0 to 3) glyphs of a text colour are rasterised for.
uint8_t textShade(const style::Color& c);
// A glyph's alpha byte for a colour alpha under the painter's opacity.
uint8_t textAlpha(uint8_t A, float opacity);

// A per-glyph colour: (cluster, glyph, raster scale, x, device baseline) →
// (use it, colour).
using glyphColorFn = std::function<std::pair<bool, style::Color>(
    int64_t, const text::Glyph&, float, float, float)>;

// The lengths of a painter's scene lists, and of the window scene's canvases:
// what is painted after a mark can be taken back.
struct sceneMark {
  int64_t ops = 0, glyphs = 0, stops = 0, effects = 0, words = 0, wide = 0, canvases = 0, windowCanvases = 0;
};

class Painter {
 public:
  Painter() = default;
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // ---- custom-paint interface (window dips) ----
  void Fill(float x, float y, float w, float h, float radius, style::Color color);
  // A rounded rectangle with a radius per corner (top-left, top-right,
  // bottom-right, bottom-left).
  void FillRadii(float x, float y, float w, float h, const std::array<float, 4>& radii,
                 style::Color color);
  // Whether the painted node or one of its descendants is pressed. Reading it
  // makes the node repaint when its interaction state changes.
  bool Pressed();
  void Border(float x, float y, float w, float h, float width, float radius, style::Color color);
  void Shadow(float x, float y, float w, float h, float radius, float offsetX, float offsetY,
              float blur, float spread, style::Color color);
  void Clip(float x, float y, float w, float h, float radius, const std::function<void()>& fn);
  // Cuts a rounded rectangle (radii per corner) out of the scene, so that what
  // lies behind the window's surface shows there.
  void Hole(float x, float y, float w, float h, float r0, float r1, float r2, float r3);
  // Whether the window's host places native glass views.
  bool NativeGlassSupported() const;
  // One scene effect over the rectangle, its backdrop blurred by |blur| device
  // pixels, with the corner radii (dips) and the program's parameters p0 to p4.
  void Effect(const std::shared_ptr<const scene::Effect>& effect, float x, float y, float w,
              float h, float blur, const std::array<float, 4>& radii,
              const std::array<std::array<float, 4>, 5>& params);

  // A vector path filled by its fill rule, and stroked |width| dips wide.
  void FillPath(const Path& path, style::Color color);
  void StrokePath(const Path& path, float width, style::Color color);
  // A vector path filled with a gradient.
  void FillPathGradient(const Path& path, const Gradient& g);
  // A rounded rectangle filled with a gradient; the radius is in dips.
  void FillGradient(const Gradient& g, float x, float y, float w, float h, float radius);

  // ---- animation hooks (anim_hooks.cpp, pacing_hooks.cpp) ----
  // Each repaint request does nothing outside an element's paint and while a
  // cached element is copied.
  // Paints the current element again in the next frame.
  void AnimationFrame();
  // Paints the current element again after |delay| (negative counts as 0); of
  // several requests for one element the earliest due time wins.
  void RepaintAfter(std::chrono::nanoseconds delay);
  // Paints the current element again at about |fps| frames a second, letting
  // the surface lower its rate while only such elements change.
  void AnimationFrameRate(float fps);
  // The time of the frame being painted; outside a frame, the host's clock.
  Time Now() const;
  // Runs |fn| with |m| applied on top of the current transform and the clip
  // expressed in the transformed space; both are restored however fn is left.
  void Transform(const Matrix& m, const std::function<void()>& fn);

  // ---- frame paint ----
  void node(nodeID id, bool parentPainted, float ox, float oy, std::array<int32_t, 3> prevBase,
            std::array<int32_t, 3> parentStart);
  void child(nodeID id, bool cull, bool parentPainted, float ox, float oy,
             std::array<int32_t, 3> prevBase, std::array<int32_t, 3> parentStart);
  // Answers false when the node's own paint stopped before anything of it was
  // painted.
  bool self(nodeID id, float x, float y, bool parentPainted, std::array<int32_t, 3> prevBase,
            std::array<int32_t, 3> parentStart);
  std::pair<int, int> flowVisible(flowIndex& f, float ox, float oy);
  // False (and nothing appended) when the ranges do not lie inside prev.
  bool copy(nodeID id, std::array<int32_t, 3> prevBase);
  bool copyMoved(nodeID id, float dx, float dy, std::array<int32_t, 3> prevBase);
  // Enters the effect records of the effect ops from |firstOp| on, copied from
  // the previous scene, into this one; |glyphShift| moves their glyph ranges.
  void copyEffects(size_t firstOp, int64_t glyphShift);
  void copiedHoles(int32_t first);
  bool covered(const scene::Rect& r) const;
  bool lcdAt(const scene::Rect& r) const;
  std::array<float, 4> snap(float x, float y, float w, float h) const;
  scene::Rect snapRect(float x, float y, float w, float h) const;
  void add(const scene::Op& op);
  void added(scene::Op& op) const;

  // ---- box painting ----
  bool paintSelf(nodeID id, float x, float y, bool parentPainted, int& pushed,
                 std::array<int32_t, 3> prevBase, std::array<int32_t, 3> parentStart);
  void fillRadii(float x, float y, float w, float h, float borderWidth,
                 const std::array<float, 4>& radii, style::Color fill, style::Color border);
  void fillStyled(const cstyle& s, float x, float y, float w, float h,
                  const std::array<float, 4>& radii, style::Color fill, style::Color border);
  void background(nodeID id, nodeExt* e, const cstyle& s, bool withBorder, float x, float y,
                  float w, float h, const std::array<float, 4>& R,
                  const std::array<float, 4>& Rp);
  void border(const cstyle& s, float x, float y, float w, float h,
              const std::array<float, 4>& radii, style::Color bc);
  void boxShadow(float x, float y, float w, float h, const std::array<float, 4>& R,
                 const std::array<float, 4>& Rp, const style::BoxShadow& sh);
  void insetShadow(float x, float y, float w, float h, const std::array<float, 4>& R,
                   const std::array<float, 4>& B, const style::BoxShadow& sh);
  void pushClipRadii(float x, float y, float w, float h, const std::array<float, 4>& radii);
  void popClip();
  void focusRing(nodeID id, const cstyle& s, float x, float y, float w, float h);
  // Services of the layers, effects and collections: each answers whether it
  // painted the node; the declining answers leave it to the ordinary path.
  bool paintBlur(nodeID id, float x, float y);
  // Paints the node through |st|'s offscreen layer at (x, y); false when no
  // layer was placed and the node must be painted directly (offscreen.cpp).
  bool paintLayer(nodeID id, effectState& st, float x, float y);
  // A colour prepared for an effect's parameters: (plain, wide), each R, G, B, A
  // in 0..1; a wide colour is also recorded in the scene's wide list.
  std::pair<std::array<float, 4>, std::array<float, 4>> EffectColor(style::Color c);
  // Group opacity (group_opacity.cpp).
  void checkGroup(nodeID id, float x, float y, const sceneMark& m);
  void dropGroup(nodeID id);
  sceneMark markScene();
  void takeBack(const sceneMark& from, const sceneMark& to);
  bool paintGroup(nodeID id, float x, float y);
  void scrollbars(nodeID id, float x, float y, float w, float h, float fade);
  // Dividers between children and debug outlines (dividers.cpp).
  void dividers(nodeID id, const cstyle& s, float x, float y, float w, float h, float width,
                style::Color color);
  void divider(bool vertical, float pos, float from, float to, float width, style::Color c);
  void debug(nodeID id, float x, float y);
  void scrollThumbFill(bool horizontal, bool grow, float x, float y, float w, float h, float radius,
                       style::Color c);
  // The scene's wide-colour index of a colour (and a second one); 0 for plain
  // sRGB colours.
  uint16_t wide(const style::Color& c, const style::Color* second = nullptr);
  // The same for a fill, a gradient's second colour and a border, each optional.
  uint16_t wide(const style::Color* fill, const style::Color* second, const style::Color* border);
  style::Color resolve(const style::Color& c) const;

  // ---- gradients (gradient.cpp) ----
  // Radii in device pixels.
  void fillGradient(const Gradient& g, float x, float y, float w, float h,
                    const std::array<float, 4>& radii);
  // The paint fields of |op| for |g| over the op's rectangle.
  void linear(scene::Op& op, const LinearGradient& g);
  // Appends up to 32 stops to the scene; answers their first and end index.
  std::array<int32_t, 2> stops(std::span<const GradientStop> list);

  void fillPathWith(const Path& path, const Gradient& g, float width);

  // ---- vector paths (paint_path.cpp) ----
  pathState& paths();
  // Draws the flattened path of |ps| |width| scene pixels wide (0: a fill).
  void drawPath(pathState& ps, float width, style::Color color);
  // One mask of the path (or, with |full|, a fully covered one) at (x0, y0):
  // 1 placed in the atlas and a glyph added, 0 not drawn.
  int pathMask(uint64_t key, pathState& ps, int w, int h, bool full, float hw, float x0, float y0,
               const scene::Glyph& tint);
  // The CPU spill (path_spill.cpp). spillAll sends the current path to a
  // spill; spillMask draws the job's mask there (2) or not (0).
  bool spillAll();
  pathSpill* openSpill();
  int spillMask(bool already);
  bool spillPut(pathSpill& sp, std::span<const uint8_t> pix, int64_t stride, int w, int h, float x,
                float y);
  void closeSpillOp();
  void flushSpill(pathSpill& sp);
  void endSpill();
  // The path's mask as tiles, only those the clip shows; false when it cannot
  // be tiled.
  bool pathTiles(uint64_t key, pathState& ps, int w, int h, float hw, float x0, float y0,
                 const scene::Glyph& tint);
  // While set, paths take their paint from this gradient.
  const Gradient* pathPaint = nullptr;

  // ---- ink and self clipping ----
  void drawnInk(nodeID id, size_t first, uint64_t spillsBefore, bool reset, float x, float y,
                float w, float h);
  bool inkOutOfView(nodeID id, float x, float y);
  bool clipSelf(nodeID id, const cstyle& s, nodeExt* e, float x, float y, float w, float h);

  // ---- raster scale ----
  std::pair<bool, float> rasterScale(nodeID id, uint32_t bits, scaleWatch* w, float wanted,
                                     float limit, std::array<float, 2> at);
  glyphSpace glyphSpaceOf(const text::Layout* l, float x, float y);
  glyphSpace glyphSpaceAt(float cx, float cy, float size);
  std::pair<bool, float> layerScale(nodeID id, float x, float y, float w, float h, float side);
  void scaledLayerOp(bool snapIt, float f, scene::Op op);
  scaleWatches* watchesOf(nodeID id);

  // ---- text ----
  void text(nodeID id, float x, float y);
  void paintText(nodeID id, const text::Layout& l, const textStyle& ts, float x, float y);
  void glyphs(const text::Layout* l, const glyphColorFn* fn, float x, float y, style::Color c);
  void styledText(const text::Layout& l, const textStyle& ts, float x, float y);
  void textBackground(const text::Layout& l, float x, float y, style::Color c);
  void glyphEffects(const text::Layout& l, const glyphLook& look, bool forceShadows,
                    bool forceStrokes, float x, float y);
  void decorateAs(const text::Layout* l, int64_t from, int64_t to, bool underline, bool strike,
                  const lineDeco* d, float x, float y, style::Color c);
  void wave(float x0, float x1, float c, float t, style::Color color);
  void dots(float x0, float x1, float b, float s, style::Color color);
  // |ends| holds where each span ends (in characters).
  void decoLines(const text::Layout& l, std::vector<spanDeco>& spans, std::span<const int64_t> ends,
                 const std::function<int(int64_t)>& spanAt, float x, float y);
  void decoPieces(const text::Layout& l, const spanDeco& d, std::span<const decoPiece> pieces,
                  float x, float y);

  // ---- images (paint_image.cpp) ----
  // A bitmap or SVG fitted into |box|.
  void Image(const ImageSource& src, const scene::Rect& box, Fit fit);
  // Part of a bitmap (|src| in its pixels; an empty one means all of it) into
  // |dst|; only the first option applies.
  void ImageRegion(const std::shared_ptr<Bitmap>& bitmap, scene::Rect src, const scene::Rect& dst,
                   std::initializer_list<ImageRegionOptions> options = {});
  // An SVG as a one-colour glyph in |color|.
  void Icon(const std::shared_ptr<const SVG>& svg, const scene::Rect& box, style::Color color);
  scene::Rect fitted(Fit fit, const scene::Rect& box, float iw, float ih) const;
  void image(const std::shared_ptr<scene::Image>& img, bool pixelated, const scene::Rect& box,
             const scene::Rect& f, float iw, float ih);
  bool outOfView(float x, float y, float w, float h);

  text::System& textSys() const;

  engine* e = nullptr;
  scene::Scene* s = nullptr;
  const scene::Scene* prev = nullptr;
  float scale = 1;
  float opacity = 1;
  std::array<float, 4> imageRadii{};
  bool imageGray = false;
  style::Color imageCurrent;
  std::array<float, 2> imagePos{};
  scene::Rect clip = everywhere;
  bool reuse = false;
  int64_t culls = 0;
  scene::Affine xf;
  bool copying = false;
  float stretch = 0;
  nodeID at = 0;
  textStyle ts;
  nodeID layerOf = 0;
  nodeID id = 0;
  nodeID lift = 0;
  bool opaque = false;
  scene::Affine pin;
  std::vector<opaqueBox> under;
  std::vector<scene::Rect> holes;
};

struct Context;
// A string shaped with one style attribute at a width, for custom painting: a
// cached layout shared through the text system.
std::shared_ptr<const text::Layout> ShapeText(const Context& c, const std::string& s,
                                              const styleattr::Attr& a, float width);

// The image scaled by the fit mode and centred in the box (the box itself for
// FitFill or an empty image).
scene::Rect fitIn(Fit fit, const scene::Rect& box, float iw, float ih);

// The rectangle a hole op covers, in window dips.
scene::Rect holeRect(float scale, const scene::Op& op);

// Publishes the window hosts' wide-colour step; called when the first wide
// colour is made or painted (window_host.h).
void enableWide();
// The scene's wide-colour index for up to three colours (fill, second,
// border): the scene's last record when it is the same, else a new one; 0 when
// none of them is wide or the list is full.
uint16_t wideColors(Painter& p, const style::Color* fill, const style::Color* second,
                    const style::Color* border);
// Enters the wide colours of the ops from |firstOp| on and of the last |glyphs|
// glyphs, copied from the previous scene, into the painter's scene.
void copyWide(Painter& p, size_t firstOp, size_t glyphs);
// The extended-sRGB components and alpha of a wide colour; false for a plain one.
bool wideRGBA(const style::Color& c, std::array<float, 4>& out);
// The clip expressed in the own coordinates of a node transformed by |m|.
scene::Rect posedClip(const scene::Rect& clip, const scene::Affine& m);
// The bounds of the scene's ops from |first| on, in scene pixels; false when
// some op cannot be bounded.
std::pair<bool, scene::Rect> opsInk(const scene::Scene& s, size_t first);
// Whether the point lies outside what the node's inset clip leaves visible.
bool insetHides(const cstyle& s, float x, float y, float w, float h, float px, float py);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_PAINTER_H_
