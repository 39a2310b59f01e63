// The CPU renderer of compiled render trees: flattening, stroking, coverage
// through the vector rasterizer, solid and gradient paint with source-over,
// isolated layers for group opacity, clip paths and masks.
//
// THREAD-SAFETY: none. A renderer and its layers belong to one draw at a time;
// concurrent draws take different renderers from the document pool.
#ifndef FRAMEWORK_INTERNAL_SVG_RENDER_H_
#define FRAMEWORK_INTERNAL_SVG_RENDER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/internal/svg/compile.h"
#include "framework/internal/svg/geom.h"
#include "framework/internal/svg/stroke.h"
#include "framework/internal/vec/rasterizer.h"

namespace vesk::svg {

class Fonts;

// Isolated layers alive at once in one draw, mask layers and the document's own
// layer included. Every nesting level of opacity, clip or mask holds a
// full-size layer, so a node that would need one more is left out.
inline constexpr int kMaxLayers = 32;
// Nodes nested deeper than this are not drawn: shared definitions can stack
// render-tree depth beyond what one compile produced.
inline constexpr int kMaxDrawDepth = 1024;
// Pixels of free layers a renderer keeps between draws, so one large draw does
// not pin its memory in the pool for ever.
inline constexpr size_t kIdleLayerPixels = 4 * 1024 * 1024;
// The work of one draw. Marker contents are drawn once per vertex and mask
// contents once per masked node, and either may hold further markers and
// masks, so a few kilobytes of document can ask for billions of draws that the
// compile budget never sees. A draw visits at most kMaxDrawNodes nodes (a text
// run counts as one), and covers, strokes, passes through layers and walks
// gradient stops at most kMaxDrawAreas target areas of pixels, points and
// stops on top of kDrawWorkAllowance; what comes after is left out.
inline constexpr int64_t kMaxDrawNodes = int64_t{1} << 20;
inline constexpr int64_t kMaxDrawAreas = 1024;
inline constexpr int64_t kDrawWorkAllowance = int64_t{1} << 24;

// A half-open pixel rectangle; x0 >= x1 or y0 >= y1 is empty.
struct irect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  irect unite(const irect& o) const;
  irect intersect(const irect& o) const;
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  friend bool operator==(const irect&, const irect&) = default;
};

// w x h premultiplied RGBA pixels; every byte outside dirty is zero.
struct layer {
  std::vector<uint8_t> pix;
  irect dirty;
};

// x * f / 255 rounded to nearest, for bytes x and f.
inline uint8_t scale8(uint32_t x, uint32_t f) {
  uint32_t t = x * f;
  return static_cast<uint8_t>((t + ((t + 128) >> 8) + 128) >> 8);
}

// Premultiplied source-over of one pixel.
inline void over(uint8_t* p, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  uint32_t k = 255u - a;
  p[0] = static_cast<uint8_t>(r + scale8(p[0], k));
  p[1] = static_cast<uint8_t>(g + scale8(p[1], k));
  p[2] = static_cast<uint8_t>(b + scale8(p[2], k));
  p[3] = static_cast<uint8_t>(a + scale8(p[3], k));
}

// The premultiplied bytes of a colour with an extra opacity.
void premul(double r, double g, double b, double a, double opacity, uint8_t out[4]);

// The laid-out place of one text run, in user units.
struct textBox {
  point pen;  // where the run's baseline starts, after anchoring
  double advance = 0, ascent = 0, depth = 0;
};

struct renderer {
  int w = 0, h = 0;
  rgba current;
  vec::Rasterizer z;
  std::vector<uint8_t> cov;
  polys flat, dashed, outline;
  svg::stroker stroker;
  std::vector<std::unique_ptr<layer>> free;
  Fonts* fonts = nullptr;
  const extras* ext = nullptr;
  std::vector<textBox> boxes;  // text layout scratch
  int live = 0;   // layers taken and not yet released
  int depth = 0;  // node nesting of the draw in progress
  // What the draw in progress may still do; resize starts a new allowance.
  allowance nodes{kMaxDrawNodes};
  allowance work{kDrawWorkAllowance};

  void node(const svg::node& n, layer& dst, double opacity, const matrix& m);
  void content(const svg::node& n, layer& dst, double opacity, const matrix& m);
  void fill(const shape& s, layer& dst, double opacity, const box& bbox, const matrix& m);
  void stroke(const shape& s, layer& dst, double opacity, const box& bbox, const matrix& m);
  // Rasterises pixel-space polygons into cov; nullopt when nothing is covered.
  std::optional<irect> cover(const polys& p, bool even_odd);
  void paint(layer& dst, const irect& r, uint8_t kind, const gradient* g, const rgba& color, double opacity,
             const box& bbox, const matrix& m);
  void composite(layer& dst, const layer& src, double opacity);

  // A zero w x h layer, or nullptr when kMaxLayers are in use.
  std::unique_ptr<layer> take();
  void release(std::unique_ptr<layer> l);
  // Sets the target size for a new draw; layers of another size are dropped.
  void resize(int width, int height);
  // Prepares the renderer for the pool: no reference to a document or a
  // provider, and at most kIdleLayerPixels of free layers.
  void idle();

  void clip(layer& l, const clipDef& c, bool has_box, const box& bbox, const matrix& m);
  std::vector<uint8_t> clipMask(const clipDef& c, bool has_box, const irect& r, const box& bbox, const matrix& m,
                                int nest);
  void clipNode(const svg::node& n, const irect& r, std::vector<uint8_t>& mask, const matrix& m, int nest);
  void mask(layer& l, const maskDef& d, bool has_box, const box& bbox, const matrix& m);
  void scale(layer& l, const uint8_t* mask);
};

}  // namespace vesk::svg

#endif  // FRAMEWORK_INTERNAL_SVG_RENDER_H_
