// The GPU batch builder: turns one frame's display list into instanced quads
// (Instance) and the draw calls over them (Batch). Plain logic over the scene,
// with no graphics interface of its own, so it builds and is tested anywhere;
// the Direct3D 11 back end copies Instances into its vertex buffer unchanged.
//
// THREAD-SAFETY: a Builder belongs to one renderer and is used only on the
// thread that renders that window; it takes no lock. SourceSum, ScalePixels
// and TextureSize are pure and callable from any thread.
#ifndef FRAMEWORK_INTERNAL_GPU_GPU_H_
#define FRAMEWORK_INTERNAL_GPU_GPU_H_

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/internal/scene/clip.h"
#include "framework/internal/scene/differ.h"
#include "framework/internal/scene/effect.h"
#include "framework/internal/scene/image.h"
#include "framework/internal/scene/scene.h"

namespace vesk::gpu {

using F4 = std::array<float, 4>;

// One quad, and the instance vertex-buffer format every vertex shader reads:
// fourteen float4 elements, stride 224, no padding. The field order is the
// buffer layout; do not reorder. Trivial, so that copies of whole runs are
// one memory move: make one with Instance{} to have it zeroed.
struct Instance {
  F4 Rect;        // x, y, width, height in local (pre-transform) pixels.
  F4 Radii;       // Corner radii; sign bit on all four marks continuous corners.
  F4 Inner;       // Inner-edge / casting-box / hole radii; glyphs: contrast, boost.
  F4 Color;       // Straight colour 0..1.
  F4 Color2;      // Second paint colour; stop paints: first stop, count.
  F4 Border;      // Border colour.
  F4 Grad;        // Gradient parameters in local pixels.
  F4 UV;          // Source rectangle, border widths, or casting box / hole.
  F4 Clip;        // By clip mode (Transform1 w).
  F4 ClipRadii;   // Mode 0: clip radii; mode 2: the mask's frame area.
  F4 Params;      // x kind, y and z by kind, w opacity.
  F4 Transform0;  // A, C, X; w = 1 when transformed.
  F4 Transform1;  // B, D, Y; w = the clip mode.
  F4 Transform2;  // G, H, 1 when Behind; w 0.
};
static_assert(sizeof(Instance) == 224);
static_assert(std::is_standard_layout_v<Instance> && std::is_trivial_v<Instance>);
static_assert(offsetof(Instance, Rect) == 0 && offsetof(Instance, Params) == 160 &&
              offsetof(Instance, Transform2) == 208);

// Instance kinds (Params x).
inline constexpr float kKindBox = 0;
inline constexpr float kKindShadow = 1;
inline constexpr float kKindGlyph = 2;
inline constexpr float kKindColorGlyph = 3;
inline constexpr float kKindImage = 4;
inline constexpr float kKindSubpixelGlyph = 5;
inline constexpr float kKindEffect = 6;

// Image mode of a video frame (Params y of an image): 2 + matrix code, + 8 grey.
inline constexpr float kImageYUV = 2;

// Which pixel shader can draw an instance.
using Class = uint8_t;
inline constexpr Class kClassGeneral = 0;
inline constexpr Class kClassPlain = 1;
inline constexpr Class kClassFill = 2;
inline constexpr Class kClassShadow = 3;
inline constexpr Class kClassGlyph = 4;
inline constexpr Class kClassSubpixel = 5;
inline constexpr Class kClassImage = 6;

// A pixel rectangle laid out like a Win32 RECT, right and bottom exclusive:
// the present's dirty rectangles point straight at these.
struct Scissor {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  friend bool operator==(const Scissor&, const Scissor&) = default;

  bool Empty() const { return Left >= Right || Top >= Bottom; }
  int64_t Area() const {
    if (Empty()) return 0;
    return (int64_t{Right} - Left) * (int64_t{Bottom} - Top);
  }
  Scissor Intersect(const Scissor& o) const {
    return Scissor{std::max(Left, o.Left), std::max(Top, o.Top), std::min(Right, o.Right),
                   std::min(Bottom, o.Bottom)};
  }
};
static_assert(sizeof(Scissor) == 16 && std::is_standard_layout_v<Scissor>);

// One draw call over Instances[Start, Start + Count).
struct Batch {
  int64_t Start = 0;
  int64_t Count = 0;
  gpu::Scissor Scissor;
  uint64_t Image = 0;
  uint64_t Chroma = 0;
  uint64_t ClipMask = 0;
  const scene::Effect* Effect = nullptr;
  int64_t Backdrop = 0;  // Entry of Builder::Backdrops counted from 1; 0 none.
  const scene::EffectOp* Shader = nullptr;
  std::array<uint64_t, 4> Textures{};
  std::vector<uint32_t> Uniforms;
  bool Hole = false;
  bool Opaque = false;
  gpu::Class Class = kClassGeneral;
  bool Continuous = false;
  uint32_t Joined = 0;  // Class set of a batch joined from several classes.

  // The batch's class set: Joined, else 1 << Class (0 for a class of 32 or more).
  uint32_t Classes() const;
};

// The class an instance needs and whether it has continuous corners (its own
// or its clip's).
std::pair<Class, bool> classOf(const Instance& in);

// The digest of a shader source with CR LF taken as LF: 64 lower-case hex digits.
std::string SourceSum(std::string_view source);

// The size of the texture that shows a w x h image when no side may exceed
// |max_side|: the longer side shrinks to it and the other follows in proportion.
std::pair<int64_t, int64_t> TextureSize(int64_t w, int64_t h, int64_t max_side);

// Box-filtered shrink of sw x sh RGBA pixels to dw x dh (1 <= dw <= sw,
// 1 <= dh <= sh). Empty when the sizes or the buffer do not fit those bounds.
std::vector<uint8_t> ScalePixels(const std::vector<uint8_t>& pix, int64_t sw, int64_t sh,
                                 int64_t dw, int64_t dh);

// The image's pixels at w x h (restoring released pixels first), or none when
// the image holds no complete set of pixels.
std::optional<std::vector<uint8_t>> TexturePixels(scene::Image& image, int64_t w, int64_t h);

// A non-owning reference to a callable, for hooks held only while one call runs.
template <typename Sig>
class FunctionRef;
template <typename R, typename... A>
class FunctionRef<R(A...)> {
 public:
  FunctionRef() = default;
  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
  FunctionRef(F& f) : obj_(&f), call_([](void* o, A... a) -> R {
      return (*static_cast<F*>(o))(std::forward<A>(a)...);
    }) {}
  explicit operator bool() const { return call_ != nullptr; }
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_ = nullptr;
  R (*call_)(void*, A...) = nullptr;
};

using ImageHook = FunctionRef<uint64_t(const scene::Image&)>;

// One rendered clip mask kept across frames.
struct clipMaskSlot {
  // A deep copy of the shapes the mask was rendered from; their Stops point
  // into |stops|.
  std::vector<scene::ClipShape> shapes;
  std::vector<scene::Stop> stops;
  scene::IRect area;  // The frame pixels the image covers.
  std::shared_ptr<scene::Image> image;
  uint64_t frame = 0;  // The build that last used the slot.
  int64_t slot = 0;    // The maskSlot number of the clip that last used it.
};

// Whether |now| are |old| moved by whole pixels, and by how much.
struct shift {
  int64_t dx = 0;
  int64_t dy = 0;
  bool ok = false;
};
shift shiftedShapes(std::span<const scene::ClipShape> old, std::span<const scene::ClipShape> now);
// The pixel box all of |shapes| can cover when usable, else |sc|.
scene::IRect naturalMaskArea(std::span<const scene::ClipShape> shapes, const gpu::Scissor& sc,
                             const gpu::Scissor& frame);
// |area| widened to the size of |image| while that can still be reused.
scene::IRect maskArea(const scene::IRect& area, const scene::Image* image,
                      const gpu::Scissor& frame);

// One open clip of a build. Records are copied by value; the mask fields fill
// lazily while ops under the clip are prepared.
struct clip {
  scene::Rect rect;
  scene::Quad radii{};
  scene::Rect bounds;
  gpu::Scissor scissor;
  scene::ClipShape shape;
  bool moved = false;
  bool masks = false;
  bool masked = false;
  int64_t maskSlot = -1;
  uint64_t maskTexture = 0;
  scene::IRect maskArea;
  uint64_t gradientTexture = 0;
  F4 gradientArea{};
  bool gradientTried = false;
  scene::Affine scaled;
  scene::Rect scaledRect;
};

// The part of a clip that decides how an unmasked op is clipped.
struct clipCtx {
  scene::Rect rect;
  scene::Quad radii{};
  gpu::Scissor scissor;

  bool operator==(const clipCtx& o) const {
    return rect.X == o.rect.X && rect.Y == o.rect.Y && rect.W == o.rect.W && rect.H == o.rect.H &&
           radii == o.radii && scissor == o.scissor;
  }
};

// What culling knows of one op.
struct cullInfo {
  gpu::Scissor vis;
  gpu::Scissor occ;
  bool barrier = false;
};

// One horizontal band of a banded shape; the hole columns split it into two
// strips when holeR > holeL.
struct band {
  int32_t top = 0;
  int32_t bottom = 0;
  int32_t left = 0;
  int32_t right = 0;
  int32_t holeL = 0;
  int32_t holeR = 0;

  friend bool operator==(const band&, const band&) = default;

  // The band's strips, left before right; empty strips are left out.
  int strips(std::array<gpu::Scissor, 2>& out) const;
};

// A rounded rectangle with non-negative radii, the input of a band plan.
struct roundRect {
  float X = 0;
  float Y = 0;
  float W = 0;
  float H = 0;
  scene::Quad R{};

  struct spanResult {
    bool ok = false;
    float left = 0;
    float right = 0;
  };
  // The horizontal extent at row y of the shape grown by g.
  spanResult span(float y, float g) const;
  spanResult widest(float y0, float y1, float g) const;
  spanResult narrowest(float y0, float y1, float g) const;
};

// The cost of drawing |bands|: each non-empty strip's area plus 4,096.
int64_t bandsCost(const std::vector<band>& bands);

// The squares the curves of a clip's corners occupy, top-left first.
std::array<scene::Rect, 4> clipCornerBounds(const clip& c);
// The clip covers the whole area.
bool clipOpaqueWithin(const clip& c, float x, float y, float w, float h);
// The intersection of square rectangle r and rounded clip q when one rounded
// rectangle is exact.
std::pair<clip, bool> intersectAnalyticClip(const scene::Rect& r, const clip& q);

// The pixels an op of frame box r padded by pad can change within scissor.
gpu::Scissor visibleOf(const gpu::Scissor& scissor, const scene::Rect& r, float pad);
// The exact visible rectangle of a glyph run.
gpu::Scissor glyphsVisible(const scene::Scene& s, const scene::Op& op, const gpu::Scissor& vis);

// The interior of a ring clear of its corner curves (empty when there is none).
gpu::Scissor ringCore(bool continuous, const scene::Rect& r, const F4& radii, const F4& widths);
// A core worth splitting around: at least 4,096 pixels and a quarter of bounds.
bool worthSplitting(const gpu::Scissor& core, const gpu::Scissor& bounds);

namespace internal {
// Float to int32 that never overflows: NaN gives 0, out-of-range values clamp.
inline int32_t Sat32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}
// Floor and ceiling straight to saturated int32. Every instance rounds a few
// edges, and without SSE4.1 std::floor and std::ceil are library calls: in
// range, the truncation corrected by one is exact.
inline int32_t Floor32(double v) {
  if (v > -2147483648.0 && v < 2147483647.0) {
    const int32_t i = static_cast<int32_t>(v);
    return i - (static_cast<double>(i) > v);
  }
  return Sat32(v);
}
inline int32_t Ceil32(double v) {
  if (v > -2147483647.0 && v < 2147483647.0) {
    const int32_t i = static_cast<int32_t>(v);
    return i + (static_cast<double>(i) < v);
  }
  return Sat32(v);
}
// Nearest whole number, halves away from zero (std::round), without the call.
inline float RoundHalfAway(float v) {
  if (v > -8388608.0f && v < 8388608.0f) {
    const float t = static_cast<float>(static_cast<int32_t>(v));
    const float d = v - t;
    if (d >= 0.5f) return t + 1;
    if (d <= -0.5f) return t - 1;
    return std::copysign(t, v);
  }
  return v;  // Already whole, infinite or NaN.
}
// The pixel box of a float rectangle, floor of the near and ceiling of the far
// edges (or the other way round when |inward|); empty when any value is NaN.
inline gpu::Scissor PixelBox(double l, double t, double r, double b, bool inward = false) {
  if (!(l == l) || !(t == t) || !(r == r) || !(b == b)) return {};
  if (inward) return {Ceil32(l), Ceil32(t), Floor32(r), Floor32(b)};
  return {Floor32(l), Floor32(t), Ceil32(r), Ceil32(b)};
}
}  // namespace internal

// The plan of one op kept for the next frame.
struct cullCache {
  bool ok = false;
  clipCtx clip;
  bool masked = false;
  cullInfo info;
  gpu::Scissor glyphs;
  bool glyphsOK = false;
};

// How one instance was batched; all zero for one not batched while recording.
struct instMeta {
  uint64_t image = 0;
  uint64_t chroma = 0;
  uint64_t mask = 0;
  gpu::Scissor sc;
  gpu::Class cls = kClassGeneral;
  bool continuous = false;
  bool opaque = false;

  friend bool operator==(const instMeta&, const instMeta&) = default;
};

// One op of a recorded build; the list ends with one entry more.
struct opRecord {
  bool ok = false;  // Eligible for replay, with its clip recorded.
  clipCtx clip;
  int32_t cores = 0;  // OpaqueCores when the op started.
};

// The frame-wide settings that shape instances: a change makes the recorded
// build unusable.
struct frameKey {
  bool classes = false, noClasses = false, opaque = false, noCull = false, generalFill = false,
       noClipSkip = false, clipSkip = false, noJoin = false, noFold = false, noShareClips = false,
       noShadowSplit = false, noRingSplit = false, noCornerSplit = false, splitCorners = false,
       contClips = false, wide = false;
  uint32_t generalClasses = 0;
  int64_t width = 0, height = 0;
  const scene::Atlas* mask = nullptr;
  const scene::Atlas* color = nullptr;
  int64_t maskW = 0, maskH = 0, colorW = 0, colorH = 0;
  std::array<float, 4> gammaRatios{};
  float contrast = 0, subpixelContrast = 0;

  friend bool operator==(const frameKey&, const frameKey&) = default;
};

// What a build records so the next one can copy the instances of unchanged
// ops.
struct replay {
  bool recording = false;
  bool valid = false;
  std::vector<Instance> last;
  std::vector<instMeta> meta, lastMeta;
  std::vector<opRecord> ops, lastOps;
  std::vector<int32_t> lastOpStart;
  frameKey key;
  uint64_t diffs = 0;
  uint64_t remembers = 0;
  bool builtWithDiffer = false;
  std::vector<cullCache> plan, lastPlan;
};

// The 64 bytes of the pass constant buffer (register b1) the backdrop and
// image blur passes read, in the order the programs declare them.
struct PassConstants {
  int32_t Origin[2] = {0, 0};  // downsample: first pixel of the area read
  int32_t Limit[2] = {0, 0};   // last pixel that may be read
  int32_t Shift[2] = {0, 0};   // downsample: subtracted to address the source
  int32_t Dir[2] = {0, 0};     // blur: (1, 0) rows, (0, 1) columns
  int32_t Down = 0;
  int32_t Radius = 0;
  float Sigma = 0;
  int32_t Mode = 0;  // kPassClear, or 0: the edge repeats
  // blur: the summed weight of the taps past Radius on one side. Radius stops
  // at the longest line, so those taps read a line's end texel (or nothing).
  float Tail = 0;
  int32_t Pad[3] = {0, 0, 0};
  bool operator==(const PassConstants&) const = default;
};
static_assert(sizeof(PassConstants) == 64 && std::is_standard_layout_v<PassConstants>);
// Outside the area, or past the texels, reads as transparent.
inline constexpr int32_t kPassClear = 1;

// The downsample of a backdrop out of the frame it was copied from, the
// downsample of an image area, and the blur passes over either result.
PassConstants DownPass(const scene::Backdrop& b);
PassConstants ImageDownPass(const scene::Backdrop& b);
PassConstants BlurPass(const scene::Backdrop& b, int32_t dx, int32_t dy);
PassConstants ImageBlurPass(const scene::Backdrop& b, int32_t dx, int32_t dy);

// Turns frames into instances and batches. The zero value is ready; a
// renderer keeps one for its whole life and every list keeps its capacity
// from frame to frame, so a steady UI builds frames without allocating.
class Builder {
 public:
  // Outputs of the last build.
  std::vector<Instance> Instances;
  std::vector<Batch> Batches;
  std::vector<scene::Backdrop> Backdrops;
  std::vector<float> Stops;  // Eight values a stop: sRGB r, g, b, a, At, Oklab L, a, b.
  std::vector<int32_t> OpStart;

  // Hooks set by the renderer around each build; 0 means the image is left out.
  std::function<uint64_t(const scene::Image&, const scene::Backdrop&)> BlurredImage;
  std::function<uint64_t(const scene::Image&)> Chroma;

  // Options.
  bool Classes = false;
  bool NoClasses = false;
  uint32_t GeneralClasses = 0;
  bool NoJoin = false;
  bool NoShareClips = false;
  bool NoFold = false;
  bool NoReplay = false;
  // The renderer's differ, set for its own builder: with it, unchanged ops
  // are copied from the last build.
  const scene::Differ* Differ = nullptr;
  bool NoCull = false;
  bool Wide = false;
  bool Opaque = false;
  bool GeneralFill = false;
  bool ClipSkip = false;
  bool NoClipSkip = false;
  bool NoRingSplit = false;
  bool NoShadowSplit = false;
  bool NoCornerSplit = false;

  // Statistics of the last build.
  int64_t Culled = 0;
  int64_t OpaqueCores = 0;
  int64_t Replayed = 0;

  // classOf when classes are on and the class is not sent to the general
  // shader by GeneralClasses; (0, false) otherwise.
  std::pair<Class, bool> classOf(const Instance& in) const;

  // One line on the last build for the renderer's frame information.
  std::string Summary() const;

  // Texels of the stop texture: 1,024 wide, as many rows as the table needs.
  std::pair<int64_t, int64_t> StopsSize() const;
  // The largest backdrop area (width, height) and shrunk size (width, height).
  std::array<int64_t, 4> BackdropSize() const;

  // Back to the zero value, dropping every list, hook and reference.
  void Release();

  // Builds one frame; returns the scene it worked on. |image_texture| is held
  // only while Build runs.
  const scene::Scene& Build(const scene::Scene& s, ImageHook image_texture);

  // Working pieces of a build, called by Build and by each other. Only the
  // package's own sources and tests use them.
  clip pushed(const scene::Scene& s, const clip& enclosing, const scene::Op& op, int64_t j);
  void glyphInstance(Instance& in, const scene::Scene& s, const scene::Op& op,
                     const scene::Glyph& g, bool painted, float kind, float contrast, float boost,
                     float atlas_w, float atlas_h, const F4& first, const F4& second);
  F4 addStops(const scene::Scene& s, const scene::Op& op);
  void addGlyphs(const scene::Scene& s, const scene::Op& op);

  bool prepare(Instance& in, const scene::Affine& t, clip& c);
  std::pair<clip, bool> analyticClip() const;

  void add(uint64_t image, const scene::Affine& t, Instance in);
  void batchLast(uint64_t image, const gpu::Scissor& sc, Class cls, bool cont);
  void batchRun(int64_t start, int64_t count, uint64_t image, const gpu::Scissor& sc, Class cls,
                bool cont);
  void joinLast();
  void scissorBatches(const gpu::Scissor& sc, bool on);
  gpu::Scissor batchScissor(const clip& c) const;
  gpu::Scissor sharedScissor(const Instance& in, const scene::Affine& t,
                             const gpu::Scissor& sc) const;
  // sharedScissor's checks that depend only on the clip fields of |in|.
  bool shareable(const Instance& in, const gpu::Scissor& sc) const;

  void markEnclosing(const scene::Scene& s);
  void markFill(Instance& in, bool transformed, const clip& c) const;
  void addFill(const scene::Scene& s, const scene::Op& op, const Instance& in);
  void addOpaque(const scene::Affine& t, const gpu::Scissor& core, const Instance& in);
  void addAround(const scene::Affine& t, const gpu::Scissor& core, const Instance& in);
  void addHole(const scene::Op& op);
  void addShadow(const scene::Op& op, float sigma, const Instance& in);
  void addEffect(const scene::Scene& s, const scene::Op& op);
  void addMaskedEffect(const scene::Scene& s, const scene::Op& op, const scene::EffectOp& e,
                       clip& c);

  void planCull(const scene::Scene& s);
  void planOp(const scene::Scene& s, const scene::Op& op, const clip& c, cullInfo& out) const;
  gpu::Scissor occluderOf(const scene::Scene& s, const scene::Op& op, const clip& c) const;

  bool planBands(int32_t left, int32_t top, int32_t right, int32_t bottom,
                 const roundRect* outer, std::span<const roundRect> shapes);
  void addBands(const scene::Affine& t, const Instance& in);
  void addCut(uint64_t image, const scene::Affine& t, const Instance& in);

  // Clip masks, replay and effects: the seams their renderers fill.
  uint64_t clipTexture(clip& c, std::span<const scene::ClipShape> shapes);
  bool prepareLinearClip(Instance& in, const scene::Affine& t, clip& c);
  void linearClipTexture(clip& c);
  void dropIdleMasks(int64_t budget);
  // Fills batchBounds with each batch's share of |bounds| (one per op of the
  // last build); leaves it empty when the counts disagree.
  void BoundBatches(std::span<const scene::IRect> bounds);
  void startReplay(const scene::Scene& s);
  int64_t replayRun(const scene::Scene& s, int64_t j);
  bool recordOp(int64_t j, const scene::Op& op, const clip& top);
  gpu::frameKey frameKey(const scene::Scene& s) const;
  std::pair<cullCache, bool> cachedPlan(int64_t j, const clip& c) const;
  gpu::Scissor glyphsVisibleCached(const scene::Scene& s, int64_t j, const scene::Op& op,
                                   const gpu::Scissor& vis);
  void replayBatches(int64_t s, int64_t e, int64_t base);

  // The band plan of the last planBands.
  const std::vector<band>& Bands() const { return bands; }

  using CutHook = std::function<void(Builder&, uint64_t, const scene::Affine&, const Instance&)>;
  CutHook cutCorners;

  // Working state.
  std::vector<clip> stack;
  std::vector<scene::ClipShape> clipShapes;
  std::vector<clipMaskSlot> maskSlots;
  std::vector<scene::ClipShape> maskShapes;
  uint64_t preparedMask = 0;
  int64_t maskUsed = 0;
  uint64_t frame = 0;
  std::vector<bool> encloses;
  std::vector<bool> cuts;
  std::vector<int64_t> pushes;
  scene::ClipCorners corners;
  bool opaque = false;
  std::vector<bool> culled;
  // The clip of each op of the run being replayed.
  std::vector<clipCtx> runClips;
  std::vector<cullInfo> plan;
  // The open clips of the cull plan, as indices into planClips.
  std::vector<size_t> planStack;
  // The clip records the cull plan made for push op |op|, in op order; the
  // build moves them onto its stack.
  struct plannedClip {
    int64_t op = 0;
    clip c;
  };
  std::vector<plannedClip> planClips;
  size_t planNext = 0;
  // The cull plan's record of push op |j| to move onto the stack, or null
  // when the plan made none.
  clip* plannedPush(int64_t j);
  std::vector<band> bands;
  std::vector<band> bandsTry;
  bool split = false;
  gpu::Scissor splitScissor;
  std::vector<gpu::Scissor> batchBounds;
  scene::TranslationFolder fold;
  bool joinSmall = false;
  // How far joinLast has summed the sizes of batch |batch| (from |start|).
  struct sizeSum {
    int64_t batch = -1, start = 0, next = 0;
    double sum = 0;
  } sizeScan;
  uint64_t chroma = 0;
  ImageHook imageTexture;
  replay rp;
  bool contClips = false;
  bool sharedMasks = false;
};

}  // namespace vesk::gpu

#endif  // FRAMEWORK_INTERNAL_GPU_GPU_H_
