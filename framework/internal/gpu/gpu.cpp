/*
 * Turns a scene's list of ops into GPU instances and the batches that draw them, in painting
 * order. Build walks the ops with a stack of clips; an op becomes one or more instances, prepare
 * fits each to its transform and clip, and batchRun extends the last batch or opens a new one.
 * Large fills, rings and shadows may be drawn in pieces, each under its own scissor. The members
 * preparedMask, chroma, opaque, split and splitScissor carry state from those steps into batching,
 * so they must be set before an instance is batched and put back afterwards.
 */
#include "framework/internal/gpu/gpu.h"

#include <algorithm>
#include <cmath>

#include "framework/internal/scene/atlas.h"

namespace vesk::gpu {
namespace {

// -0 does not count: continuous corners of radius 0 carry the sign bit only.
bool Negative(const F4& v) { return v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0; }

}  // namespace

// Returns a bit set of the classes found in the batch. Joined holds the set after batches of
// different classes were merged; otherwise the set is the one bit of Class. A Class of 32 or more
// has no bit, and shifting by it would be undefined.
uint32_t Batch::Classes() const {
  if (Joined != 0) return Joined;
  if (Class >= 32) return 0;
  return uint32_t{1} << Class;
}

// Picks the narrowest class that can draw the instance, plus whether continuous corners are
// involved. Those are recognised by negative radii, so the sign must survive up to this point.
std::pair<Class, bool> classOf(const Instance& in) {
  if (in.Transform0[3] > 0.5f) return {kClassGeneral, false};
  // ClipRadii count only in clip mode 0; under the other modes their sign does not make the
  // instance continuous.
  const bool clip_continuous = in.Transform1[3] == 0 && Negative(in.ClipRadii);
  const float kind = in.Params[0];
  if (kind == kKindBox || kind == kKindShadow) {
    const bool cont = clip_continuous || Negative(in.Radii) || Negative(in.Inner);
    if (kind == kKindShadow) return {kClassShadow, cont};
    const bool bordered = in.UV[0] > 0 || in.UV[1] > 0 || in.UV[2] > 0 || in.UV[3] > 0;
    // Plain needs a solid paint, an opacity of exactly 1 and no border. The same box at opacity
    // 0.5 or with one border width above 0 becomes a fill.
    if (in.Params[2] < 0.5f && in.Params[3] == 1 && !bordered) return {kClassPlain, cont};
    return {kClassFill, cont};
  }
  if (kind == kKindGlyph) return {kClassGlyph, clip_continuous};
  if (kind == kKindColorGlyph) return {kClassImage, clip_continuous};
  if (kind == kKindImage) return {kClassImage, clip_continuous || Negative(in.Radii)};
  if (kind == kKindSubpixelGlyph) return {kClassSubpixel, clip_continuous};
  return {kClassGeneral, false};
}

// Applies the builder's switches on top of the free function: a class whose bit is set in
// GeneralClasses is drawn as general, and then the continuous flag is dropped too.
std::pair<Class, bool> Builder::classOf(const Instance& in) const {
  if (!Classes || NoClasses) return {kClassGeneral, false};
  const auto [c, cont] = gpu::classOf(in);
  if (c < 32 && (GeneralClasses & (uint32_t{1} << c)) != 0) return {kClassGeneral, false};
  return {c, cont};
}

// Gives the texture size for the stops in rows of 1024 texels, four floats to a texel. A stop
// takes 8 floats, so 600 stops are 1200 texels and need (1200 + 1023) / 1024 = 2 rows.
std::pair<int64_t, int64_t> Builder::StopsSize() const {
  const int64_t n = static_cast<int64_t>(Stops.size());
  if (n < 4) return {0, 0};
  const int64_t texels = n / 4;
  return {1024, (texels + 1023) / 1024};
}

// Takes the maximum of each dimension on its own, so the four numbers may come from different
// backdrops: areas of 300 x 20 and 50 x 400 give 300 and 400. Without backdrops all four are 0.
std::array<int64_t, 4> Builder::BackdropSize() const {
  std::array<int64_t, 4> out{};
  for (const scene::Backdrop& b : Backdrops) {
    const scene::IPoint s = b.Size();
    out[0] = std::max(out[0], b.Area.Dx());
    out[1] = std::max(out[1], b.Area.Dy());
    out[2] = std::max(out[2], s.X);
    out[3] = std::max(out[3], s.Y);
  }
  return out;
}

// Assigning a fresh builder also resets switches and hooks such as Wide, Chroma and BlurredImage,
// so a caller must set them again before the next Build.
void Builder::Release() { *this = Builder{}; }

}  // namespace vesk::gpu

// ---- Scene building ----

namespace vesk::gpu {
namespace {

constexpr int64_t kMaskBudget = 33554432;

// A NaN side compares false and so counts as empty.
bool NonEmpty(const scene::Rect& r) { return r.W > 0 && r.H > 0; }

F4 Straight(scene::Color c) { return {c.R / 255.0f, c.G / 255.0f, c.B / 255.0f, c.A / 255.0f}; }

// An op's Opacity of 0 reads as not set and gives 1.
float OpacityOf(const scene::Op& op) { return op.Opacity == 0 ? 1.0f : op.Opacity; }

// Fitted radii; continuous corners carry the sign bit, so a radius of 0 is -0.
F4 Corners(const scene::Rect& r, const scene::Quad& radii, bool continuous) {
  scene::Quad q = scene::FitRadii(r, radii);
  if (continuous) {
    // copysign marks a radius of 0 as well, as -0. Negative ignores -0, so a box with square
    // corners is not classed as continuous.
    for (float& v : q) v = std::copysign(v, -1.0f);
  }
  return q;
}

F4 RectF4(const scene::Rect& r) { return {r.X, r.Y, r.W, r.H}; }

}  // namespace



using internal::PixelBox;
using internal::Sat32;

namespace {

// The index counts from 1 and 0 means no wide colours, so index 1 reads element 0. Null is also
// returned when the builder is not in wide mode, and callers then fall back to the 8-bit colour.
const scene::WideColors* WideOf(const Builder& b, const scene::Scene& s, uint16_t index) {
  if (!b.Wide || index < 1 || index > s.Wide.size()) return nullptr;
  return &s.Wide[index - 1];
}

// The bits of Set are 1 for Color, 2 for Color2 and 4 for Border. Each colour falls back
// separately, so a record may widen just one of them.
F4 WideColor(const scene::WideColors* w, int bit, scene::Color c) {
  if (w != nullptr && (w->Set & bit) != 0) {
    if (bit == 1) return w->Color;
    if (bit == 2) return w->Color2;
    return w->Border;
  }
  return Straight(c);
}

// Makes the bottom entry of the clip stack. Its rect reaches a million pixels each way from the
// origin, so it does not cut ordinary content, while bounds and scissor are the frame itself.
// Later code reads the frame's scissor from stack.front(), so this entry has to stay in place.
clip SeedClip(const scene::Scene& s) {
  clip c;
  c.rect = {-1000000, -1000000, 2000000, 2000000};
  c.bounds = {0, 0, static_cast<float>(s.Width), static_cast<float>(s.Height)};
  c.scissor = {0, 0, Sat32(static_cast<double>(s.Width)), Sat32(static_cast<double>(s.Height))};
  c.maskSlot = -1;
  return c;
}

}  // namespace

clip Builder::pushed(const scene::Scene& s, const clip& enclosing, const scene::Op& op,
                     int64_t j) {
  // Works out the clip for push op j inside the enclosing one without touching the stack. It reads
  // cuts and encloses, so markEnclosing must have run for this scene; an index outside those lists
  // counts as unmarked.
  clip c;
  c.shape = scene::ClipShapeOf(op, s.Stops);
  const scene::ClipShape& sh = c.shape;
  // A transformed clip's far sides are its largest mapped corner: the mapped
  // box's corner plus its size falls tens of pixels short for a rectangle a
  // billion pixels long turned a quarter, and the scissor would cut off what
  // it clips before the end that lies on screen.
  const scene::Affine::Sides box = sh.Transform.SidesOf(sh.Rect);
  const scene::Rect& e = enclosing.bounds;
  const float x0 = std::max(box.L, e.X), y0 = std::max(box.T, e.Y);
  const float x1 = std::min(box.R, e.X + e.W), y1 = std::min(box.B, e.Y + e.H);
  // NaN compares false, so it lands in the empty case too.
  if (x0 < x1 && y0 < y1) {
    c.bounds = {x0, y0, x1 - x0, y1 - y0};
  } else {
    // With zero bounds the scissor below is not set and stays empty, and clips nested in this one
    // come out empty too.
    c.bounds = {x0, y0, 0, 0};
  }
  c.radii = Corners(sh.Rect, sh.Radii, sh.Continuous);
  c.rect = sh.Rect;
  c.maskSlot = -1;
  // The clip shape came back without a transform although the op had more than a translation, so
  // the op's own transform and rectangle are kept beside the resolved shape.
  if (!sh.Transform.Set && op.Transform.Set && !op.Transform.IsTranslation()) {
    c.scaled = op.Transform;
    c.scaledRect = op.Rect;
  }
  // Moved and masks are inherited: once an outer clip has a transform, a paint or a mask, the
  // clips inside it count as having one too.
  c.moved = enclosing.moved || sh.Transform.Set;
  c.masks = enclosing.masks || sh.Paint != 0 || sh.Mask != nullptr;
  const bool cut = j >= 0 && static_cast<size_t>(j) < cuts.size() && cuts[j];
  const bool enc = j >= 0 && static_cast<size_t>(j) < encloses.size() && encloses[j];
  const bool rounded = c.radii[0] != 0 || c.radii[1] != 0 || c.radii[2] != 0 || c.radii[3] != 0;
  // A clip takes a mask slot if it is moved, painted, masked or cut itself. One that merely
  // encloses such content takes a slot only when it is rounded or sits inside a masked clip.
  c.masked = c.moved || c.masks || cut || (enc && (enclosing.masked || rounded));
  // From the edges themselves: the origin plus the rounded size can land past
  // a whole-pixel far edge and widen the scissor by a pixel beyond it.
  if (c.bounds.W > 0 && c.bounds.H > 0) c.scissor = PixelBox(x0, y0, x1, y1);
  return c;
}

// Fills an instance for a glyph that carries its own transform. Glyphs without one take the
// template route in addGlyphs, which must write the same values field by field.
void Builder::glyphInstance(Instance& in, const scene::Scene& s, const scene::Op& op,
                            const scene::Glyph& g, bool painted, float kind, float contrast,
                            float boost, float atlas_w, float atlas_h, const F4& first,
                            const F4& second) {
  // Every field is written once, the transform and clip ones by the caller.
  in.Rect = {internal::RoundHalfAway(g.X), internal::RoundHalfAway(g.Y), static_cast<float>(g.UW),
             static_cast<float>(g.VH)};
  // A glyph has no corners, so Radii and Inner carry the text gamma ratios, the contrast and the
  // thin boost instead.
  in.Radii = s.Text.GammaRatios;
  in.Inner = {contrast, boost, 0, 0};
  const uint16_t u1 = static_cast<uint16_t>(g.U + g.UW);
  const uint16_t v1 = static_cast<uint16_t>(g.V + g.VH);
  in.UV = {g.U / atlas_w, g.V / atlas_h, u1 / atlas_w, v1 / atlas_h};
  in.Border = {};
  // The run's paint applies to single-colour glyphs; a coloured glyph keeps the colours of its
  // atlas cell and the default parameters.
  if (painted && !g.Colored) {
    in.Color = first;
    in.Color2 = second;
    in.Grad = op.Gradient;
    in.Params = {kind, 0, static_cast<float>(op.Paint), OpacityOf(op)};
    return;
  }
  const scene::WideColors* w = WideOf(*this, s, g.Wide);
  in.Color = w != nullptr ? w->Color : Straight(g.Color);
  in.Color2 = {};
  in.Grad = {};
  in.Params = {kind, 0, 0, 1};
}

namespace {

// Four lanes divided at once: each lane is the same IEEE division as the
// scalar one, so the results are bit for bit those of four divisions.
using V4 = float __attribute__((vector_size(16)));

F4 Quotients(V4 num, V4 den) {
  const V4 q = num / den;
  return {q[0], q[1], q[2], q[3]};
}

// Must give the same values as Straight, since both routes can colour glyphs of one run.
F4 StraightFast(scene::Color c) {
  return Quotients(V4{static_cast<float>(c.R), static_cast<float>(c.G), static_cast<float>(c.B),
                      static_cast<float>(c.A)},
                   V4{255.0f, 255.0f, 255.0f, 255.0f});
}

}  // namespace

// Draws a run of glyphs in order. A glyph with its own transform goes through add; the others are
// copied from a prepared template and patched, which skips prepare and most of the batch checks
// for each of them.
void Builder::addGlyphs(const scene::Scene& s, const scene::Op& op) {
  // An inconsistent run (a range outside Glyphs) draws nothing.
  const std::span<const scene::Glyph> glyphs = s.GlyphsOf(op);
  if (glyphs.empty()) return;
  const bool painted = op.Paint == 1 || op.Paint == 2 || scene::HasColorStops(op.Paint);
  F4 first{}, second{};
  if (painted) {
    const scene::WideColors* w = WideOf(*this, s, op.Wide);
    first = WideColor(w, 1, op.Color);
    // For paints with colour stops the second colour is not a colour but the stop range that
    // addStops returns. Stops are added once here and shared by the run.
    second = scene::HasColorStops(op.Paint) ? addStops(s, op) : WideColor(w, 2, op.Color2);
  }
  // The glyphs of a run share their transform and clip, so whatever depends
  // only on those is worked out at the run's first untransformed glyph: the
  // instance fields (two templates, plain and painted, patched per glyph),
  // whether the frame scissor may be shared, and the class of each kind.
  bool prepared = false, prepare_ok = false, share = false;
  Instance plain{}, paint{};
  Scissor kept_scissor;
  uint64_t kept_mask = 0;
  float class_kind = -1;
  std::pair<Class, bool> kind_class{};
  // The batch the last untransformed glyph went into; a glyph with the same
  // scissor and class extends it just as batchRun would.
  bool in_batch = false;
  Scissor batch_sc;
  Class batch_cls = kClassGeneral;
  const Scissor frame_sc = stack.front().scissor;
  for (const scene::Glyph& g : glyphs) {
    const scene::Atlas* atlas;
    float kind, contrast = s.Text.Contrast;
    if (g.Colored) {
      atlas = s.ColorAtlas.get();
      kind = kKindColorGlyph;
    } else if (g.Subpixel) {
      atlas = s.ColorAtlas.get();
      kind = kKindSubpixelGlyph;
      contrast = s.Text.SubpixelContrast;
    } else {
      atlas = s.MaskAtlas.get();
      kind = kKindGlyph;
    }
    // A missing or zero-sized atlas skips this glyph and not the run, as its neighbours may use
    // the other atlas.
    if (atlas == nullptr) continue;
    const float aw = static_cast<float>(atlas->W()), ah = static_cast<float>(atlas->H());
    if (!(aw > 0) || !(ah > 0)) continue;
    const float boost = g.Thin ? 0.5f : 0.0f;
    if (g.Transform.Set) {
      Instance in{};
      glyphInstance(in, s, op, g, painted, kind, contrast, boost, aw, ah, first, second);
      add(0, op.Transform.Mul(g.Transform), in);
      // add may have opened another batch, so the next untransformed glyph must go through the
      // full check again.
      in_batch = false;
      continue;
    }
    if (!prepared) {
      prepared = true;
      Instance tmpl{};
      // A rectangle of 1 x 1 stands in for the glyph so that prepare judges the transform and clip
      // and not an empty size. Real sizes are tested glyph by glyph further down.
      tmpl.Rect = {0, 0, 1, 1};
      prepare_ok = prepare(tmpl, op.Transform, stack.back());
      kept_scissor = batchScissor(stack.back());
      // prepare leaves the clip texture in preparedMask. It is kept here because a transformed
      // glyph later in the run overwrites that member through add.
      kept_mask = preparedMask;
      if (prepare_ok) {
        share = kept_scissor == frame_sc || shareable(tmpl, kept_scissor);
        tmpl.Rect = {};
        tmpl.Radii = s.Text.GammaRatios;
        plain = tmpl;
        plain.Params = {0, 0, 0, 1};
        paint = tmpl;
        paint.Color = first;
        paint.Color2 = second;
        paint.Grad = op.Gradient;
        paint.Params = {0, 0, static_cast<float>(op.Paint), OpacityOf(op)};
      }
    }
    if (!prepare_ok || g.UW == 0 || g.VH == 0) continue;
    const bool own_paint = painted && !g.Colored;
    // The template is copied into place and then patched. The reference stays valid because
    // nothing is pushed to Instances before the next glyph.
    Instances.push_back(own_paint ? paint : plain);
    Instance& in = Instances.back();
    in.Rect = {internal::RoundHalfAway(g.X), internal::RoundHalfAway(g.Y), static_cast<float>(g.UW),
               static_cast<float>(g.VH)};
    in.Inner = {contrast, boost, 0, 0};
    const uint16_t u1 = static_cast<uint16_t>(g.U + g.UW);
    const uint16_t v1 = static_cast<uint16_t>(g.V + g.VH);
    in.UV = Quotients(V4{static_cast<float>(g.U), static_cast<float>(g.V), static_cast<float>(u1),
                         static_cast<float>(v1)},
                      V4{aw, ah, aw, ah});
    in.Params[0] = kind;
    if (!own_paint) {
      const scene::WideColors* w = WideOf(*this, s, g.Wide);
      in.Color = w != nullptr ? w->Color : StraightFast(g.Color);
    }
    // Puts back the clip texture of the template, which batching and the recorded metadata read,
    // in case a transformed glyph changed it.
    preparedMask = kept_mask;
    // Transform and clip are the same for these glyphs, so the class depends on the kind alone and
    // is worked out again just when the kind changes.
    if (kind != class_kind) {
      class_kind = kind;
      kind_class = classOf(in);
    }
    const auto [cls, cont] = kind_class;
    Scissor sc = kept_scissor;
    if (share) {
      // As sharedScissor: an untransformed glyph's box needs no margin.
      if (!op.Transform.Set && (double{in.Rect[2]} + 2) * (double{in.Rect[3]} + 2) <= 4096) {
        // A 62 x 62 glyph gives 64 * 64 = 4096 and takes the frame's scissor at once; 63 x 62
        // gives 4160 and is measured by sharedScissor.
        sc = frame_sc;
      } else {
        sc = sharedScissor(in, op.Transform, kept_scissor);
      }
    }
    // Comparing scissor and class is enough here: image is 0, and opaque and the clip texture do
    // not change between these glyphs.
    if (in_batch && sc == batch_sc && cls == batch_cls) {
      if (rp.recording) {
        // Metadata is matched to instances by index. Holes and effects push instances without any,
        // so the list is first filled up to the one before this.
        rp.meta.resize(Instances.size() - 1);
        rp.meta.push_back(instMeta{0, chroma, preparedMask, sc, cls, cont, opaque});
      }
      Batch& b = Batches.back();
      if (cont) b.Continuous = true;
      b.Count++;
      continue;
    }
    batchLast(0, sc, cls, cont);
    in_batch = true;
    batch_sc = sc;
    batch_cls = cls;
  }
}

// Appends the op's stops and returns where they start, counted in stops, and how many there are.
// With 16 floats already stored the base is 16 / 8 = 2. A bad or empty range returns zeros, and
// stops past the 32nd are left out.
F4 Builder::addStops(const scene::Scene& s, const scene::Op& op) {
  const int64_t first = op.Stops[0], end = op.Stops[1];
  if (first < 0 || end > static_cast<int64_t>(s.Stops.size()) || first >= end) return {};
  const int64_t n = std::min<int64_t>(end - first, 32);
  const float base = static_cast<float>(Stops.size() / 8);
  for (int64_t i = 0; i < n; i++) {
    const scene::Stop& st = s.Stops[first + i];
    const std::array<float, 3> lab = scene::Oklab(st.Color);
    // Eight floats for each stop: the colour, its position and the same colour in Oklab. The
    // division by 8 above and the sum in StopsSize rely on this layout.
    Stops.insert(Stops.end(), {st.Color.R / 255.0f, st.Color.G / 255.0f, st.Color.B / 255.0f,
                               st.Color.A / 255.0f, st.At, lab[0], lab[1], lab[2]});
  }
  return {base, static_cast<float>(n), 0, 0};
}

// Returns the scene that was really walked, which is the folded one unless NoFold is set. Shader
// batches point into its Effects, so it has to stay alive and unmoved while the batches are used.
const scene::Scene& Builder::Build(const scene::Scene& in_scene, ImageHook image_texture) {
  const scene::Scene& s = NoFold ? in_scene : fold.Fold(in_scene);
  // Has to run before a clip is pushed, since pushed reads the marks it leaves for ops that come
  // later in the list.
  markEnclosing(s);
  imageTexture = image_texture;
  maskUsed = 0;
  if (!sharedMasks) frame++;
  clipShapes.clear();
  startReplay(s);
  Replayed = 0;
  OpaqueCores = 0;
  joinSmall = false;
  sizeScan = {};
  Instances.clear();
  Batches.clear();
  batchBounds.clear();
  Backdrops.clear();
  Stops.clear();
  stack.clear();
  stack.push_back(SeedClip(s));
  planClips.clear();
  planNext = 0;
  planCull(s);
  OpStart.clear();

  const int64_t n = static_cast<int64_t>(s.Ops.size());
  for (int64_t j = 0; j < n; j++) {
    if (rp.valid) {
      const int64_t run = replayRun(s, j);
      if (run > 0) {
        // The replayed ops are stepped over: with run = 3 at j = 5 the loop's own increment
        // continues at 8.
        j += run - 1;
        continue;
      }
    }
    // Written before an op can be skipped, so a culled op gets an empty range. The instances of op
    // k run from OpStart[k] up to OpStart[k + 1].
    OpStart.push_back(static_cast<int32_t>(Instances.size()));
    if (rp.recording) rp.ops.push_back(opRecord{false, {}, static_cast<int32_t>(OpaqueCores)});
    if (static_cast<size_t>(j) < culled.size() && culled[j]) continue;
    const scene::Op& op = s.Ops[j];
    if (rp.recording && recordOp(j, op, stack.back())) continue;
    switch (op.Kind) {
      case scene::kOpFill: {
        if (!NonEmpty(op.Rect)) break;
        const scene::WideColors* w = WideOf(*this, s, op.Wide);
        Instance in{};
        in.Rect = RectF4(op.Rect);
        in.Radii = Corners(op.Rect, op.Radii, op.Continuous);
        // A border with alpha 0 counts as no border, which lets the box still qualify for the
        // plain class.
        const F4 widths = op.BorderColor.A != 0 ? op.Border : F4{};
        in.UV = widths;
        if (widths[0] > 0 || widths[1] > 0 || widths[2] > 0 || widths[3] > 0) {
          in.Inner = scene::InnerRadii(op.Rect, in.Radii, widths).Radii;
        }
        in.Color = WideColor(w, 1, op.Color);
        in.Color2 = scene::HasColorStops(op.Paint) ? addStops(s, op) : WideColor(w, 2, op.Color2);
        in.Border = WideColor(w, 4, op.BorderColor);
        in.Grad = op.Gradient;
        // The second parameter packs two flags: 1 for dashed and 2 for a painted border, so both
        // together give 3.
        in.Params = {kKindBox, (op.Dashed ? 1.0f : 0.0f) + (op.BorderPaint ? 2.0f : 0.0f),
                     static_cast<float>(op.Paint), OpacityOf(op)};
        addFill(s, op, in);
        break;
      }
      case scene::kOpShadow: {
        float sigma = op.Blur * 0.5f;
        // A sigma below 0.5 or NaN becomes 0, a hard edge. Blur 0.8 gives 0.4 and so 0; Blur 8
        // gives 4.
        if (!(sigma >= 0.5f)) sigma = 0;
        const scene::WideColors* w = WideOf(*this, s, op.Wide);
        Instance in{};
        in.Color = WideColor(w, 1, op.Color);
        if (op.Inset) {
          if (!NonEmpty(op.Cast)) break;
          // The roles are swapped between the two kinds: an inset shadow covers Cast and passes
          // Rect as its second shape, while an outer one covers Rect and passes Cast.
          in.Rect = RectF4(op.Cast);
          in.Radii = Corners(op.Cast, op.CastRadii, op.Continuous);
          in.Params = {kKindShadow, 1, sigma, OpacityOf(op)};
          if (NonEmpty(op.Rect)) {
            in.UV = RectF4(op.Rect);
            in.Inner = Corners(op.Rect, op.Radii, op.Continuous);
          }
          add(0, op.Transform, in);
        } else {
          if (!NonEmpty(op.Rect)) break;
          in.Rect = RectF4(op.Rect);
          in.Radii = Corners(op.Rect, op.Radii, op.Continuous);
          in.Params = {kKindShadow, 0, sigma, OpacityOf(op)};
          if (NonEmpty(op.Cast)) {
            in.UV = RectF4(op.Cast);
            in.Inner = Corners(op.Cast, op.CastRadii, op.Continuous);
          }
          addShadow(op, sigma, in);
        }
        break;
      }
      case scene::kOpGlyphs:
        addGlyphs(s, op);
        break;
      case scene::kOpImage: {
        if (op.Image == nullptr || !NonEmpty(op.Rect) || op.Image->W == 0 || op.Image->H == 0) {
          break;
        }
        const scene::Image& img = *op.Image;
        const bool video = img.Surface != nullptr && img.Surface->Format == 0 && Chroma;
        uint64_t tex = 0;
        float tw, th;
        scene::Rect src;
        if (op.Blur > 0 && BlurredImage && !video) {
          // This call is used just for the sigma and the down factor that belong to the blur; the
          // area is replaced below.
          scene::Backdrop bd = scene::BackdropOf(0, 0, scene::Rect{}, op.Blur);
          // The blur reads only the image pixels the source covers, no margin.
          bd.Area = scene::ImageArea(img.W, img.H, op.Src);
          const scene::IPoint size = bd.Size();
          if (size.X < 1 || size.Y < 1) break;
          tex = BlurredImage(img, bd);
          tw = static_cast<float>(size.X);
          th = static_cast<float>(size.Y);
          const float down = static_cast<float>(bd.Down);
          // Moves the source into the blurred copy. With Src.X 100, an area starting at 80 and a
          // down factor of 2 it becomes (100 - 80) / 2 = 10.
          src = {(op.Src.X - bd.Area.Min.X) / down, (op.Src.Y - bd.Area.Min.Y) / down,
                 op.Src.W / down, op.Src.H / down};
        } else {
          tex = imageTexture ? imageTexture(img) : 0;
          tw = static_cast<float>(img.W);
          th = static_cast<float>(img.H);
          src = op.Src;
        }
        // A texture id of 0 means that none is available, and the image is left out.
        if (tex == 0) break;
        float mode = op.Grayscale ? 1.0f : 0.0f;
        chroma = 0;
        if (video) {
          chroma = Chroma(img);
          // If the hook gives no chroma texture the mode stays the ordinary one and the surface is
          // drawn like a normal image.
          if (chroma != 0) mode = kImageYUV + img.Surface->Matrix.m + (op.Grayscale ? 8.0f : 0.0f);
        }
        Instance in{};
        in.Rect = RectF4(op.Rect);
        in.Radii = Corners(op.Rect, op.Radii, op.Continuous);
        // A tint of all zeros reads as not set and becomes white, which leaves the image's colours
        // alone.
        in.Color = op.Color == scene::Color{} ? F4{1, 1, 1, 1} : Straight(op.Color);
        in.UV = {src.X / tw, src.Y / th, (src.X + src.W) / tw, (src.Y + src.H) / th};
        in.Params = {kKindImage, mode, op.Pixelated ? 1.0f : 0.0f, OpacityOf(op)};
        addCut(tex, op.Transform, in);
        // batchRun copies this member into the batch along with the image, so it must not stay set
        // for the ops that follow.
        chroma = 0;
        break;
      }
      case scene::kOpPushClip: {
        // A clip already worked out for this op is moved out of the plan, so it can be taken once.
        // Its mask slot is still given below, in push order.
        if (clip* planned = plannedPush(j)) {
          stack.push_back(std::move(*planned));
        } else {
          stack.push_back(pushed(s, stack.back(), op, j));
        }
        clip& rec = stack.back();
        if (rec.masked) rec.maskSlot = maskUsed++;
        clipShapes.push_back(rec.shape);
        break;
      }
      case scene::kOpPopClip:
        // The bottom clip is never popped, so a pop without a push is ignored. clipShapes has no
        // entry for that clip and stays one shorter than the stack.
        if (stack.size() > 1) {
          stack.pop_back();
          clipShapes.pop_back();
        }
        break;
      case scene::kOpEffect:
        if (NonEmpty(op.Rect) && s.EffectOf(op) != nullptr && s.EffectOf(op)->Effect != nullptr) {
          addEffect(s, op);
        }
        break;
      case scene::kOpHole:
        if (NonEmpty(op.Rect)) addHole(op);
        break;
      default:
        break;
    }
  }
  // The closing entry gives the last op an end, so the list is one longer than the ops.
  OpStart.push_back(static_cast<int32_t>(Instances.size()));
  if (rp.recording) {
    rp.ops.push_back(opRecord{false, {}, static_cast<int32_t>(OpaqueCores)});
    rp.meta.resize(Instances.size());
  }
  // Joining normally happens when the next batch opens; the final batch has no next one.
  joinLast();
  planClips.clear();
  if (!sharedMasks) dropIdleMasks(kMaskBudget);
  // The hook is kept for the length of one build, so the caller's function is not reached
  // afterwards.
  imageTexture = ImageHook{};
  return s;
}

// The cursor moves forward only, so calls must come with rising j. The pointer leads into
// planClips and ends with its clearing.
clip* Builder::plannedPush(int64_t j) {
  while (planNext < planClips.size() && planClips[planNext].op < j) planNext++;
  return planNext < planClips.size() && planClips[planNext].op == j ? &planClips[planNext].c
                                                                    : nullptr;
}

// ---- Batching ----

void Builder::add(uint64_t image, const scene::Affine& t, Instance in) {
  // The order matters: prepare sets the clip fields and preparedMask, markFill may then change the
  // border widths and the clip mode, and classOf and sharedScissor read the result.
  clip& top = stack.back();
  if (!prepare(in, t, top)) return;
  if (in.Params[0] == kKindBox) markFill(in, t.Set, top);
  const auto [cls, cont] = classOf(in);
  const Scissor sc = sharedScissor(in, t, batchScissor(top));
  Instances.push_back(in);
  batchLast(image, sc, cls, cont);
}

// Batches the instance at the end of Instances, so it must have been pushed already.
void Builder::batchLast(uint64_t image, const Scissor& sc, Class cls, bool cont) {
  if (rp.recording) {
    rp.meta.resize(Instances.size() - 1);
    rp.meta.push_back(instMeta{image, chroma, preparedMask, sc, cls, cont, opaque});
  }
  batchRun(static_cast<int64_t>(Instances.size()) - 1, 1, image, sc, cls, cont);
}

// Adds count instances to the last batch if its state matches, or opens a new one. A batch is one
// unbroken range and grows by its count alone, so start must be where the last batch ends.
void Builder::batchRun(int64_t start, int64_t count, uint64_t image, const Scissor& sc, Class cls,
                       bool cont) {
  Batch* last = Batches.empty() ? nullptr : &Batches.back();
  // Image 0 means the instances read no texture and fits beside any image; two different non-zero
  // images need separate batches.
  if (last != nullptr && last->Scissor == sc && last->Effect == nullptr && !last->Hole &&
      last->Opaque == opaque && last->ClipMask == preparedMask && last->Class == cls &&
      (image == 0 || last->Image == 0 || last->Image == image)) {
    // One continuous instance marks the batch for good.
    if (cont) last->Continuous = true;
  } else {
    // The last batch can no longer grow here, so this is when it may be joined to the one before.
    joinLast();
    Batch& b = Batches.emplace_back();
    b.Start = start;
    b.Scissor = sc;
    b.Image = image;
    b.ClipMask = preparedMask;
    b.Opaque = opaque;
    b.Class = cls;
    b.Continuous = cont;
    last = &b;
  }
  if (image != 0) {
    last->Image = image;
    last->Chroma = chroma;
  }
  last->Count += count;
}

// Merges the last batch into the previous one when both are small and share scissor, clip texture,
// opacity state and image. The previous batch's size verdict waits in joinSmall.
void Builder::joinLast() {
  if (Batches.empty() || !Classes || NoClasses || NoJoin) return;
  Batch& last = Batches.back();
  // Batches only grow at their end, so the sum over a batch's instances goes
  // on from where the last look at the same batch stopped; a long batch of
  // small instances is not walked again on every change of batch.
  const int64_t index = static_cast<int64_t>(Batches.size()) - 1;
  // After a join the next batch takes the index of the removed one, so the index alone could match
  // a stale scan; the start tells them apart.
  if (sizeScan.batch != index || sizeScan.start != last.Start || sizeScan.next > last.Start + last.Count) {
    sizeScan = {index, last.Start, last.Start, 0};
  }
  double sum = sizeScan.sum;
  int64_t i = sizeScan.next;
  for (; i < last.Start + last.Count && sum <= 16384; i++) {
    const Instance& in = Instances[i];
    // The size includes the soft edge: 3 sigma + 1 for shadows, else 1 on each side. A 100 x 100
    // box counts 102 * 102 = 10404 and is small; two of them make 20808 and are not.
    const float e = in.Params[0] == kKindShadow ? 3 * in.Params[2] + 1 : 1;
    sum += (double{in.Rect[2]} + 2 * e) * (double{in.Rect[3]} + 2 * e);
  }
  sizeScan.next = i;
  sizeScan.sum = sum;
  // NaN sizes are not small.
  const bool small = sum <= 16384;
  if (Batches.size() >= 2 && joinSmall && small) {
    Batch& prev = Batches[Batches.size() - 2];
    if (prev.Scissor == last.Scissor && prev.ClipMask == last.ClipMask &&
        prev.Opaque == last.Opaque && prev.Effect == nullptr && last.Effect == nullptr &&
        !prev.Hole && !last.Hole &&
        !(prev.Image != 0 && last.Image != 0 && prev.Image != last.Image)) {
      // With the bits 2 and 4 the set is 6: the batch becomes general and Joined remembers 6. If
      // bit 0 is in the set, Joined stays 0 and Class alone speaks for the batch.
      const uint32_t set = prev.Classes() | last.Classes();
      if (set != (prev.Class < 32 ? uint32_t{1} << prev.Class : 0)) {
        prev.Class = kClassGeneral;
        prev.Joined = (set & 1) != 0 ? 0 : set;
      }
      // The last batch's instances follow directly on the previous one's, so adding the counts
      // keeps both the range and the painting order.
      prev.Count += last.Count;
      prev.Continuous = prev.Continuous || last.Continuous;
      if (prev.Image == 0) prev.Image = last.Image;
      if (prev.Chroma == 0) prev.Chroma = last.Chroma;
      Batches.pop_back();
    }
  }
  joinSmall = small;
}

void Builder::scissorBatches(const Scissor& sc, bool on) {
  split = on;
  splitScissor = sc;
}

// While a draw is split, the piece's scissor replaces that of the clip.
Scissor Builder::batchScissor(const clip& c) const { return split ? splitScissor : c.scissor; }

// Tells whether the instance may be drawn under the frame's scissor instead of sc. That needs a
// simple clip rectangle in the instance itself, without a mask, a clip mode of 1 or 2 or
// continuous corners, and never applies to pieces, whose scissor is what shapes them.
bool Builder::shareable(const Instance& in, const Scissor& sc) const {
  const float mode = in.Transform1[3];
  const F4& cr = in.ClipRadii;
  if (split || NoShareClips || preparedMask != 0 || mode == 1 || mode == 2 || cr[0] < 0 ||
      cr[1] < 0 || cr[2] < 0 || cr[3] < 0 || !(in.Clip[2] > 0) || !(in.Clip[3] > 0)) {
    return false;
  }
  const double cx = in.Clip[0], cy = in.Clip[1];
  // The clip rectangle must lie within sc; if it reached further, the wider scissor would let
  // pixels through that sc cuts off.
  return !(cx < sc.Left || cy < sc.Top || cx + in.Clip[2] > sc.Right || cy + in.Clip[3] > sc.Bottom);
}

// Swaps a clip's scissor for the frame's where that costs few extra pixels. batchRun compares
// scissors, so instances under different clips can then share a batch.
Scissor Builder::sharedScissor(const Instance& in, const scene::Affine& t,
                               const Scissor& sc) const {
  const Scissor& fr = stack.front().scissor;
  if (sc == fr || !shareable(in, sc)) return sc;
  const float kind = in.Params[0];
  float e;
  if (kind < 0.5f) {
    e = 1;
  } else if (kind < 1.5f) {
    e = 3 * in.Params[2] + 1;
  } else if (kind <= 5.5f) {
    e = 0;
  } else {
    e = 1;
  }
  scene::Rect r{in.Rect[0] - e, in.Rect[1] - e, in.Rect[2] + 2 * e, in.Rect[3] + 2 * e};
  // The part outside |sc| is at most the whole pixel box, which reaches less
  // than one pixel past each edge: glyphs and small fills need no box.
  if (!t.Set && r.W >= 0 && r.H >= 0 && (double{r.W} + 2) * (double{r.H} + 2) <= 4096) return fr;
  if (t.Set) {
    r = t.Bounds(r);
    // Two more pixels on each side of a transformed box leave room for its soft edge.
    r = {r.X - 2, r.Y - 2, r.W + 4, r.H + 4};
  }
  const Scissor box = PixelBox(std::max(double{r.X}, -1e6), std::max(double{r.Y}, -1e6),
                               std::min(double{r.X} + r.W, 1e6), std::min(double{r.Y} + r.H, 1e6));
  const int64_t a = box.Intersect(fr).Area();
  const int64_t b = box.Intersect(fr).Intersect(sc).Area();
  // Counts the pixels drawn in vain outside sc. A 200 x 100 box half outside wastes 10000 and
  // keeps sc; one with 20 columns outside wastes 2000 and takes the frame's.
  return a - b <= 4096 ? fr : sc;
}

}  // namespace vesk::gpu

// ---- Fills, rings, holes and shadows ----

namespace vesk::gpu {
namespace {

bool AnyPositive(const F4& v) { return v[0] > 0 || v[1] > 0 || v[2] > 0 || v[3] > 0; }

// Clears split and splitScissor on every way out of a piecewise draw.
struct SplitGuard {
  Builder& b;
  ~SplitGuard() {
    b.split = false;
    b.splitScissor = {};
  }
};

Scissor Clamp(const Scissor& box, const Scissor& sc) {
  return {std::max(box.Left, sc.Left), std::max(box.Top, sc.Top), std::min(box.Right, sc.Right),
          std::min(box.Bottom, sc.Bottom)};
}

roundRect Round(const scene::Rect& r, const F4& radii) {
  roundRect out{r.X, r.Y, r.W, r.H, {}};
  for (int i = 0; i < 4; i++) out.R[i] = std::max(radii[i], 0.0f);
  return out;
}

}  // namespace

// Finds the box in the middle of a ring that neither its border nor its corners reach, so it can
// be left undrawn. The largest radius is applied at all four corners: radius 10 without continuous
// corners keeps 10 + 2 = 12 pixels away from each outer edge, and continuous ones reach 1.7 times
// as far.
Scissor ringCore(bool continuous, const scene::Rect& r, const F4& radii, const F4& widths) {
  const scene::InnerShape inner = scene::InnerRadii(r, radii, widths);
  // Borders that fill the whole box leave no middle, and the empty result keeps the ring in one
  // piece.
  if (!(inner.Rect.W > 0) || !(inner.Rect.H > 0)) return {};
  auto core = [continuous](const scene::Rect& rr, const F4& q) {
    float m = 0;
    for (float v : q) m = std::max(m, std::fabs(v));
    const float reach = m * (continuous ? 1.7f : 1.0f) + 2;
    return PixelBox(double{rr.X} + reach, double{rr.Y} + reach, double{rr.X} + rr.W - reach,
                    double{rr.Y} + rr.H - reach, true);
  };
  return core(r, radii).Intersect(core(inner.Rect, inner.Radii));
}

// Splitting makes more instances, so the core must hold at least 4096 pixels and a quarter of the
// bounds: 100 x 100 inside 200 x 200 just passes with 4 * 10000 = 40000.
bool worthSplitting(const Scissor& core, const Scissor& bounds) {
  // Four times the area of a frame billions of pixels wide passes 64 bits.
  const __int128 area = core.Intersect(bounds).Area();
  return area >= 4096 && 4 * area >= bounds.Area();
}

// Marks, ahead of the build, the clips that cut and the clips that have cutting clips or reshaped
// ops inside them. A push cannot know this when it is reached, because those ops come later.
void Builder::markEnclosing(const scene::Scene& s) {
  const size_t n = s.Ops.size();
  encloses.assign(n, false);
  cuts.assign(n, false);
  pushes.clear();
  corners.Reset();
  auto enclose_out = [this] {
    for (size_t k = pushes.size(); k-- > 0;) {
      // Marks are set from the innermost push outwards, so if one is already marked, the ones
      // around it are too and the walk can stop.
      if (encloses[pushes[k]]) break;
      encloses[pushes[k]] = true;
    }
  };
  for (size_t i = 0; i < n; i++) {
    const scene::Op& op = s.Ops[i];
    if (op.Kind == scene::kOpPopClip) {
      if (!pushes.empty()) pushes.pop_back();
      // Both stacks are popped together and each is tested, so a pop without a push changes
      // nothing.
      if (!corners.open.empty()) corners.open.pop_back();
      continue;
    }
    if (!pushes.empty() && !encloses[pushes.back()] && scene::Reshaped(s, op)) enclose_out();
    if (op.Kind == scene::kOpPushClip) {
      if (corners.Push(op) >= 0) {
        cuts[i] = true;
        enclose_out();
      }
      // Added after the marking, so a push that cuts marks the clips around it and not itself as
      // enclosing.
      pushes.push_back(static_cast<int64_t>(i));
    }
  }
}

void Builder::markFill(Instance& in, bool transformed, const clip& c) const {
  if (transformed) return;
  // UV holds the border widths of a box. A tiny positive width makes classOf see a border, which
  // moves the box from the plain class to the fill class.
  if (GeneralFill && in.Params[2] == 0 && in.UV == F4{}) in.UV = {0.000001f, 0, 0, 0};
  // Mode 3 is set when a square, unmasked clip surrounds the fill with 3 pixels to spare. A fill
  // from 10 to 50 needs a clip from 7 or less to 53 or more.
  if (ClipSkip && !NoClipSkip && in.Transform1[3] == 0 && !c.masked && c.radii == F4{0, 0, 0, 0} &&
      c.rect.X <= in.Rect[0] - 3 && c.rect.Y <= in.Rect[1] - 3 &&
      c.rect.X + c.rect.W >= in.Rect[0] + in.Rect[2] + 3 &&
      c.rect.Y + c.rect.H >= in.Rect[1] + in.Rect[3] + 3) {
    in.Transform1[3] = 3;
  }
}

// Chooses between three ways to draw a box: an opaque core with the rest around it, a ring without
// its empty middle, or one piece through addCut.
void Builder::addFill(const scene::Scene& s, const scene::Op& op, const Instance& in) {
  const clip& top = stack.back();
  const Scissor& sc = top.scissor;
  const bool sized = op.Rect.W > 0 && op.Rect.H > 0;
  const scene::Rect& r = op.Rect;
  auto bounds = [&] {
    return Clamp(PixelBox(double{r.X} - 1, double{r.Y} - 1, double{r.X} + r.W + 1,
                          double{r.Y} + r.H + 1),
                 sc);
  };
  if (Opaque && in.Color[3] == 1 && sized && !sc.Empty()) {
    const Scissor core = occluderOf(s, op, top);
    const int64_t area = core.Area();
    // The core must have at least 16384 pixels, such as 128 x 128, and cover half of the visible
    // bounds; otherwise the extra pieces are not made.
    if (area > 16383 && 2 * area >= bounds().Area()) {
      addOpaque(op.Transform, core, in);
      return;
    }
  }
  // With a transparent solid fill only the border shows, so the middle can be skipped. A
  // transformed ring stays whole, because the pieces are upright boxes in frame pixels.
  if (!NoRingSplit && !op.Transform.Set && op.Paint == 0 && in.Color[3] == 0 && AnyPositive(in.UV) &&
      sized && !sc.Empty()) {
    const Scissor b = bounds();
    if (op.Continuous) {
      const Scissor core = ringCore(true, r, in.Radii, in.UV);
      if (worthSplitting(core, b)) {
        addAround(op.Transform, core, in);
      } else {
        addCut(0, op.Transform, in);
      }
    } else {
      const scene::InnerShape inner = scene::InnerRadii(r, in.Radii, in.UV);
      const roundRect outer = Round(r, in.Radii);
      const std::array<roundRect, 2> shapes{outer, Round(inner.Rect, inner.Radii)};
      // planBands leaves its plan in the builder for addBands, so the two calls belong together.
      if (planBands(b.Left, b.Top, b.Right, b.Bottom, &outer, shapes)) {
        addBands(op.Transform, in);
      } else {
        addCut(0, op.Transform, in);
      }
    }
    return;
  }
  addCut(0, op.Transform, in);
}

void Builder::addOpaque(const scene::Affine& t, const Scissor& core, const Instance& in) {
  {
    SplitGuard guard{*this};
    split = true;
    splitScissor = core;
    opaque = true;
    addCut(0, t, in);
    // The guard resets only the split, so opaque is cleared by hand. It must be off before
    // addAround, whose pieces include the soft edges.
    opaque = false;
  }
  OpaqueCores++;
  addAround(t, core, in);
}

void Builder::addAround(const scene::Affine& t, const Scissor& core, const Instance& in) {
  SplitGuard guard{*this};
  const Scissor sc = stack.back().scissor;
  const int32_t top = std::max(core.Top, sc.Top);
  const int32_t bottom = std::min(core.Bottom, sc.Bottom);
  // The strips above and below take the full width, and the two at the sides fill the rows
  // between. With a scissor of 0 to 100 both ways and a core from 20,30 to 80,60 the sides are 0
  // to 20 and 80 to 100 in rows 30 to 60. No pixel is drawn twice, which matters for translucent
  // ones.
  const std::array<Scissor, 4> pieces{
      Scissor{sc.Left, sc.Top, sc.Right, top},
      Scissor{sc.Left, bottom, sc.Right, sc.Bottom},
      Scissor{sc.Left, top, std::max(core.Left, sc.Left), bottom},
      Scissor{std::min(core.Right, sc.Right), top, sc.Right, bottom},
  };
  for (const Scissor& p : pieces) {
    if (p.Empty()) continue;
    split = true;
    splitScissor = p;
    addCut(0, t, in);
  }
}

void Builder::addHole(const scene::Op& op) {
  Instance in{};
  in.Rect = RectF4(op.Rect);
  in.Radii = Corners(op.Rect, op.Radii, op.Continuous);
  in.Color = {0, 0, 0, 1};
  in.Params = {kKindBox, 0, 0, OpacityOf(op)};
  clip& top = stack.back();
  if (!prepare(in, op.Transform, top)) return;
  const auto [cls, cont] = classOf(in);
  // Holes join only other holes with the same scissor and clip texture. batchRun in turn refuses
  // to extend a hole batch, so the two sorts do not mix.
  if (!Batches.empty() && Batches.back().Hole && Batches.back().Scissor == top.scissor &&
      Batches.back().ClipMask == preparedMask) {
    Batch& b = Batches.back();
    if (b.Class != cls) b.Class = kClassGeneral;
    b.Continuous = b.Continuous || cont;
  } else {
    Batch& b = Batches.emplace_back();
    b.Hole = true;
    // Read before the instance is pushed, so it is that instance's index.
    b.Start = static_cast<int64_t>(Instances.size());
    b.Scissor = top.scissor;
    b.ClipMask = preparedMask;
    b.Class = cls;
    b.Continuous = cont;
  }
  Instances.push_back(in);
  Batches.back().Count++;
}

// Draws an outer shadow but leaves out the area under the casting box where that saves enough.
// Transformed shadows and those without a cast box are drawn whole.
void Builder::addShadow(const scene::Op& op, float sigma, const Instance& in) {
  const Scissor& sc = stack.back().scissor;
  if (NoShadowSplit || !NonEmpty(op.Cast) || op.Transform.Set || sc.Empty()) {
    addCut(0, op.Transform, in);
    return;
  }
  // The blur is taken to end after three sigmas, plus a pixel: sigma 4 widens the box by 13 on
  // each side.
  const double e = 1 + 3 * double{sigma};
  const scene::Rect& r = op.Rect;
  const Scissor bounds =
      Clamp(PixelBox(r.X - e, r.Y - e, double{r.X} + r.W + e, double{r.Y} + r.H + e), sc);
  const scene::Rect& c = op.Cast;
  if (op.Continuous) {
    float m = 0;
    for (float v : in.Inner) m = std::max(m, std::fabs(v));
    const double reach = double{m * 1.7f} + 2;
    const Scissor core = PixelBox(c.X + reach, c.Y + reach, double{c.X} + c.W - reach,
                                  double{c.Y} + c.H - reach, true);
    if (worthSplitting(core, bounds)) {
      addAround(op.Transform, core, in);
    } else {
      addCut(0, op.Transform, in);
    }
    return;
  }
  const std::array<roundRect, 1> holes{Round(c, in.Inner)};
  if (planBands(bounds.Left, bounds.Top, bounds.Right, bounds.Bottom, nullptr, holes)) {
    addBands(op.Transform, in);
  } else {
    addCut(0, op.Transform, in);
  }
}

namespace {

// The uniforms and textures of a custom shader effect's batch.
void ShaderData(Batch& b, const scene::EffectOp& e, bool wide, ImageHook image_texture) {
  b.Shader = &e;
  // In wide mode an effect without wide uniforms still gets its ordinary ones.
  const std::span<const uint32_t> words =
      wide && e.WideUniforms.data() != nullptr ? e.WideUniforms : e.Uniforms;
  b.Uniforms.assign(words.begin(), words.end());
  for (size_t i = 0; i < e.Images.size(); i++) {
    const scene::Image* img = e.Images[i].get();
    b.Textures[i] = img != nullptr && img->W > 0 && img->H > 0 && image_texture
                        ? image_texture(*img)
                        : 0;
  }
}

}  // namespace

// Gives an effect a batch of its own, which batchRun never extends because Effect is set. Nothing
// is stored until the last check has passed, so an early return leaves the lists unchanged.
void Builder::addEffect(const scene::Scene& s, const scene::Op& op) {
  clip& top = stack.back();
  if (top.scissor.Empty()) return;
  const scene::EffectOp* e = s.EffectOf(op);
  if (e == nullptr || e->Effect == nullptr) return;
  if (e->Glyphs[0] < e->Glyphs[1]) {
    addMaskedEffect(s, op, *e, top);
    return;
  }
  // An op with at least one whole instance of data is not drawn here. The test for 6 comes first
  // and keeps a zero from reaching the division.
  if (e->InstanceWords >= 6 &&
      static_cast<int64_t>(e->Instances.size()) / e->InstanceWords >= 1) {
    return;
  }
  Instance in{};
  in.Rect = RectF4(op.Rect);
  in.Radii = Corners(op.Rect, op.Radii, op.Continuous);
  in.Inner = e->Params[0];
  in.Color = e->Params[1];
  in.Color2 = e->Params[2];
  in.Border = e->Params[3];
  in.Grad = e->Params[4];
  in.Params = {kKindEffect, 0, 1, OpacityOf(op)};
  // Comes before the batch is filled, because it sets the preparedMask stored there.
  if (!prepare(in, op.Transform, top)) return;
  Batch b;
  b.Start = static_cast<int64_t>(Instances.size());
  b.Count = 1;
  b.Scissor = top.scissor;
  b.ClipMask = preparedMask;
  b.Effect = e->Effect.get();
  if (e->Effect->Shader != nullptr) ShaderData(b, *e, Wide, imageTexture);
  if (e->Effect->Backdrop) {
    const scene::Rect bounds = op.Transform.Set ? op.Transform.Bounds(op.Rect) : op.Rect;
    // A NaN blur from outside reads as no blur rather than poisoning the
    // backdrop's sizes.
    const float blur = e->Blur == e->Blur ? e->Blur : 0.0f;
    const scene::Backdrop bd = s.BackdropOf(bounds, blur, s.Width, s.Height);
    if (bd.Area.Empty()) return;
    Backdrops.push_back(bd);
    // Read after the push, so the first backdrop is number 1 and 0 is left for none.
    b.Backdrop = static_cast<int64_t>(Backdrops.size());
    const scene::IPoint size = bd.Size();
    in.UV = {static_cast<float>(bd.Area.Min.X), static_cast<float>(bd.Area.Min.Y),
             static_cast<float>(size.X), static_cast<float>(size.Y)};
    in.Params[2] = static_cast<float>(bd.Down);
  }
  Batches.push_back(std::move(b));
  Instances.push_back(in);
}

// Draws a glyph run through the effect's shader, with an instance for each mask glyph that prepare
// accepts. Coloured and subpixel glyphs are skipped, since their cells lie in the other atlas.
void Builder::addMaskedEffect(const scene::Scene& s, const scene::Op& op,
                              const scene::EffectOp& e, clip& c) {
  const scene::Atlas* atlas = s.MaskAtlas.get();
  if (atlas == nullptr || e.Effect->Shader == nullptr || e.Effect->Backdrop) return;
  const float aw = static_cast<float>(atlas->W()), ah = static_cast<float>(atlas->H());
  if (!(aw > 0) || !(ah > 0)) return;
  // Indices from outside: a range beyond the scene's glyphs draws nothing.
  const std::span<const scene::Glyph> glyphs = s.GlyphsOf(op);
  if (glyphs.empty()) return;
  Batch b;
  b.Start = static_cast<int64_t>(Instances.size());
  b.Scissor = c.scissor;
  b.Effect = e.Effect.get();
  ShaderData(b, e, Wide, imageTexture);
  const float opacity = OpacityOf(op);
  for (const scene::Glyph& g : glyphs) {
    if (g.Colored || g.Subpixel) continue;
    Instance in{};
    in.Rect = {internal::RoundHalfAway(g.X), internal::RoundHalfAway(g.Y), static_cast<float>(g.UW),
               static_cast<float>(g.VH)};
    in.Radii = s.Text.GammaRatios;
    in.Inner = {s.Text.Contrast, g.Thin ? 0.5f : 0.0f, 0, 0};
    in.Grad = {e.Origin[0], e.Origin[1], 1, 0};
    in.UV = {g.U / aw, g.V / ah, (g.U + g.UW) / aw, (g.V + g.VH) / ah};
    in.Params = {kKindEffect, 1, 0, opacity};
    if (!prepare(in, op.Transform.Mul(g.Transform), c)) continue;
    // A batch binds one clip texture, but glyphs of one run may need two: a
    // scaled glyph misses the gradient strip its neighbours are clipped by
    // and takes the clip's full mask. The run goes on in a batch of its own.
    if (b.Count > 0 && preparedMask != b.ClipMask) {
      // The copy keeps the shader, uniforms and textures, so the image hook is not asked again;
      // only the range starts afresh at the current glyph.
      Batch next = b;
      Batches.push_back(std::move(b));
      b = std::move(next);
      b.Start = static_cast<int64_t>(Instances.size());
      b.Count = 0;
    }
    if (b.Count == 0) b.ClipMask = preparedMask;
    Instances.push_back(in);
    b.Count++;
  }
  // A run whose glyphs were all skipped or refused leaves no batch behind.
  if (b.Count >= 1) Batches.push_back(std::move(b));
}

}  // namespace vesk::gpu
