// Internals of the CPU renderer: the per-band drawing state (renderer), the
// drawer that splits a draw into runs and bands, clip masks of the clip stack,
// the backdrop reader and blurred images, and the sampling helpers the drawing
// routines share.
//
// THREAD-SAFETY: a drawer is used by one thread; during a draw each band worker
// owns one renderer and writes only the rows of its band. The scene, op bounds,
// blurred images, effect hook and backdrop are shared read-only.
#ifndef FRAMEWORK_INTERNAL_RASTER_BAND_H_
#define FRAMEWORK_INTERNAL_RASTER_BAND_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/internal/raster/paint.h"
#include "framework/internal/raster/raster.h"
#include "framework/internal/raster/shape.h"
#include "framework/internal/raster/team.h"
#include "framework/internal/scene/atlas.h"
#include "framework/internal/scene/clip.h"
#include "framework/internal/scene/effect.h"
#include "framework/internal/scene/scene.h"

namespace vesk::raster {

using scene::Affine;
using scene::IRect;

// w of a perspective transform at local point (u, v).
inline float PerspectiveW(const Affine& t, float u, float v) {
  return (t.Behind ? -1.0f : 1.0f) + t.G * u + t.H * v;
}
inline bool HasPerspective(const Affine& t) { return t.Set && (t.G != 0 || t.H != 0); }

// The mask of one clip shape: a gradient's alpha and/or an image's alpha.
struct clipMasking {
  painter paint;  // paint.paint 0: no gradient.
  bool painted = false;
  std::shared_ptr<scene::Image> img;
  scene::Rect src;
  scene::Rect dst;

  float at(float u, float v) const;
  // The value at device point (x, y) of a clip with transform t; |valid| says
  // whether t could be inverted.
  float atFrame(const Affine& t, const Affine& inverse, bool valid, float x, float y) const;
};
clipMasking newClipMasking(const scene::ClipShape& s);

// One entry of a band's clip stack.
struct clip {
  shape sh;
  Affine transform;
  Affine inverse;
  bool valid = true;
  bool round = false;
  bool masked = false;
  clipMasking mask;
  int64_t spans = -1;
  std::array<int64_t, 2> solidX{};
  float top = 0, bottom = 0;  // Rows fully covered by a plain rectangle clip.
};

// A later image op of the same run that covers part of a fill: an opaque
// picture that writes every pixel it fully covers without reading the target,
// under the fill's clips and the plain clips pushed in between.
struct cover {
  int32_t image = -1;  // The image op; -1 for none.
  std::array<int32_t, 4> clips{};  // The clip ops pushed after the fill, open at the image.
  int32_t nclips = 0;
};
// The covers of the fills of |s| drawn into |area| (bounds as for draw): empty
// when no fill has one, else one entry per op.
void findCovers(const scene::Scene& s, IRect area, std::span<const IRect> bounds, std::vector<cover>& out);

// The columns of each row that a cover's image writes whole, within |bounds|,
// as far as its own shape and the clips pushed after the fill decide.
struct coverSpans {
  coverSpans(const scene::Scene& s, const cover& c, IRect bounds);
  std::pair<int64_t, int64_t> at(int64_t y) const;

 private:
  struct clipShape {
    shape sh;
    bool round = false;
    std::array<int64_t, 2> solidX{};
    float top = 0, bottom = 0;
  };
  IRect bounds;
  shape image;
  std::array<clipShape, 4> clips{};
  int32_t nclips = 0;
};

struct blurredImage {
  std::shared_ptr<scene::Image> img;
  scene::Rect src;
};

// Coverage of the device pixel centred at (x, y) by shape s under t.
float transformedCoverage(const shape& s, const Affine& t, const Affine& inverse, float x,
                          float y);

struct transformedCover {
  const shape* s = nullptr;
  Affine transform;
  Affine inverse;
  scene::Rect solid;  // Local rectangle whose interior is fully covered.

  float at(float x, float y, float u, float v) const;
};
transformedCover newTransformedCover(const shape& s, const Affine& t, const Affine& inverse);

// Premultiplied colour of an image op's image at source point (u, v), with fx,
// fy source texels per device pixel.
RGBA sampleOp(const scene::Op& op, float u, float v, float fx, float fy);
// Bilinear sample of a scene image's RGBA pixels limited to a source window.
RGBA sample(const scene::Image& img, float u, float v, float x, float y, float w, float h);
RGBA sampleNV12(const scene::Image& img, const scene::Surface& s, float u, float v, float x,
                float y, float w, float h);

// Atlas sampling of transformed glyphs and glyph-masked effects.
using atlasValue = std::array<float, 4>;
bool atlasEmpty(const scene::Atlas& a, int U, int V, int UW, int VH, float lu, float lv);
atlasValue atlasSample(const scene::Atlas& a, int U, int V, int UW, int VH, float lu, float lv);
atlasValue atlasArea(const scene::Atlas& a, int U, int V, int UW, int VH, float lu, float lv,
                     float sx, float sy);

// The state of one worker drawing one band.
struct renderer {
  Image* dst = nullptr;
  const scene::Scene* s = nullptr;
  std::vector<clip> clips;
  IRect area;
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::vector<float> profile;
  std::vector<float> rowBuf;  // Scratch of the outer shadow: one row's values.
  std::vector<int32_t> spanBuf;
  std::vector<RGBA> colBuf;  // Scratch of fill(): a gradient's colour per column.
  const std::vector<std::optional<blurredImage>>* blurred = nullptr;
  const std::vector<cover>* covers = nullptr;
  bool over = false;
  std::vector<uint8_t> ink;
  std::vector<int64_t> openAt;  // Scratch of render(): clips open at a run's start.

  void render(Image& target, const scene::Scene& sc, IRect band, int64_t from, int64_t to,
              std::span<const IRect> bounds, scene::EffectPixels* hook,
              const scene::BackdropImage* backdrop);

  uint8_t* row(int64_t y) const { return dst->Pix + y * dst->Stride; }
  uint8_t* px(int64_t x, int64_t y) const { return dst->Pix + y * dst->Stride + 4 * x; }

  // Clip stack.
  void pushClip(const scene::Op& op);
  void popClip();
  void updateBounds();
  std::pair<int64_t, int64_t> clipSolid(int64_t y);
  float clipCoverage(int64_t x, int64_t y) const;
  void clear(scene::Color c);
  bool fillsArea(const scene::Op& op, const IRect& bounds) const;

  // Drawing routines. A fill with a cover leaves the pixels that the cover's
  // image will write whole.
  void fill(const scene::Op& op, const coverSpans* covered = nullptr);
  void shadow(const scene::Op& op);
  void insetShadow(const scene::Op& op);
  void hole(const scene::Op& op);
  void glyphs(const scene::Op& op);
  void maskOpaque(const scene::Atlas& a, int64_t gx, int64_t gy, int64_t c0, int64_t r0,
                  int64_t c1, int64_t r1, const scene::Glyph& g, const RGBA& color);
  void maskAlpha(const scene::Atlas& a, int64_t gx, int64_t gy, int64_t c0, int64_t r0,
                 int64_t c1, int64_t r1, const float* table, const scene::Glyph& g,
                 const RGBA& color);
  void image(const scene::Op& op);
  bool plainBilinear(const scene::Op& op, const shape& sh, float s, int64_t xs, int64_t xe,
                     int64_t ys, int64_t ye);
  struct colSample {
    int64_t a, b;  // Byte offsets of the two texel columns.
    float f;       // Weight of the second.
  };
  std::vector<colSample> colScratch;
  std::vector<v4f> mixScratch;  // Two rows of horizontally filtered texels.
  bool imagePixels(const scene::Op& op, float opacity);
  void transformed(const scene::Op& op, scene::EffectPixels* hook,
                   const scene::BackdropImage* backdrop);
  void transformedGlyphs(const scene::Op& op);
  std::pair<const uint8_t*, int64_t> inkCells(const scene::Atlas& a, const scene::Glyph& g,
                                              const Affine& t, const Affine& inverse, int64_t c0,
                                              int64_t r0, int64_t c1, int64_t r1, float gx,
                                              float gy, float gw, float gh);
  void effect(const scene::Op& op, scene::EffectPixels* hook,
              const scene::BackdropImage* backdrop);
  void maskedEffect(const scene::Op& op, const scene::EffectOp& e, scene::EffectPixels* hook);

 private:
  void drawImageOp(const scene::Op& op);
};

// Band division of one run of ops.
struct bandPlan {
  int64_t workers = 1;
  int64_t bands = 1;
  int64_t rows = 64;
};
// The plan for drawing ops [from, to) of |s| into |area| on |procs| processors
// (already limited to 8); |hook| says whether an effect runs.
bandPlan planBands(const scene::Scene& s, IRect area, int64_t from, int64_t to, bool hook,
                   int64_t procs);
// An estimate of the pixels that large solid fills before op |to| cover.
int64_t fillWork(const scene::Scene& s, IRect area, int64_t to, int64_t rows, int64_t min_bands,
                 int64_t limit);

// The backdrop reader of effects.
class backdrop {
 public:
  scene::BackdropImage img;

  // Fills img from |dst| for geometry |g|.
  void read(const Image& dst, const scene::Backdrop& g);
  // How many members the last pass used.
  int64_t lastMembers = 0;
  // Processors to plan with; 0 means UsableProcessors().
  int64_t procs = 0;

 private:
  void line(int64_t member, int64_t part);

  std::vector<float> tmp_;
  std::vector<float> weights_;
  int64_t radius_ = 0;  // Taps held in weights_ past the centre.
  float tail_ = 0;      // Summed weight of the taps past radius_.
  float total_ = 0;
  team lines_;
  const Image* dst_ = nullptr;
  int64_t pass_ = 0;
};

// Blurs n texels of one line of src into dst (edges fade to transparent).
void blurLine(float* dst, const float* src, const float* weights, int64_t nweights, float total,
              int64_t step, int64_t n);
// Blurs |lines| lines, in parallel when there is enough work; returns the
// number of tasks used.
int64_t blurLines(float* dst, const float* src, const float* weights, int64_t nweights,
                  float total, int64_t step, int64_t stride, int64_t n, int64_t lines,
                  int64_t procs = 0);
// A new blurred, downscaled copy of |img|'s |src| rectangle.
blurredImage blurImage(scene::Image& img, const scene::Rect& src, float blur);

struct blurKey {
  const scene::Image* img = nullptr;
  uint64_t version = 0;
  uint64_t pixVersion = 0;
  scene::Rect src;
  float blur = 0;

  bool operator==(const blurKey& o) const {
    return img == o.img && version == o.version && pixVersion == o.pixVersion &&
           src.X == o.src.X && src.Y == o.src.Y && src.W == o.src.W && src.H == o.src.H &&
           blur == o.blur;
  }
};
struct blurKeyHash {
  size_t operator()(const blurKey& k) const;
};

// What one draw of the worker team needs.
struct bandJob {
  Image* dst = nullptr;
  const scene::Scene* s = nullptr;
  IRect area;
  std::span<const IRect> bounds;
  int64_t from = 0, to = 0;
  int64_t rows = 64;
  scene::EffectPixels* px = nullptr;
  const scene::BackdropImage* b = nullptr;
};

// All state of drawing scenes into one target.
class drawer {
 public:
  drawer();
  drawer(const drawer&) = delete;
  drawer& operator=(const drawer&) = delete;

  std::vector<renderer> rs;
  team bands;
  bandJob job;
  backdrop bd;
  // Keyed by identity; the entry holds the effect so its address stays unique.
  struct effectImpl {
    std::shared_ptr<const scene::Effect> effect;
    std::unique_ptr<scene::EffectPixels> impl;
  };
  std::unordered_map<const scene::Effect*, effectImpl> fx;
  std::vector<std::optional<blurredImage>> blurred;
  std::vector<cover> covers;
  struct cached {
    blurredImage b;
    std::shared_ptr<scene::Image> src;  // Keeps the key's image alive.
    bool used = false;
  };
  std::unordered_map<blurKey, cached, blurKeyHash> blurCache;
  scene::TranslationFolder fold;
  bool over = false;
  // Processors to plan with; 0 means UsableProcessors() (tests set it).
  int64_t procs = 0;
  // The plan of the last run drawn (tests read it).
  bandPlan lastPlan;

  void draw(Image& target, const scene::Scene& s, IRect area, std::span<const IRect> bounds);
  scene::EffectPixels* pixels(const std::shared_ptr<const scene::Effect>& e);
  // The blurred images of the image ops of |area| (empty when none is needed).
  std::vector<std::optional<blurredImage>> blurImages(const scene::Scene& s, IRect area,
                                                      std::span<const IRect> bounds);

 private:
  void drawOps(Image& target, const scene::Scene& s, IRect area, int64_t from, int64_t to,
               std::span<const IRect> bounds, scene::EffectPixels* hook,
               const scene::BackdropImage* b);
  void band(int64_t member, int64_t part);
};

}  // namespace vesk::raster

#endif  // FRAMEWORK_INTERNAL_RASTER_BAND_H_
