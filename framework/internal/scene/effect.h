// The effect model shared by every back end: effect programs, their uses in a
// scene, the CPU implementation interface and the geometry of backdrop reads.
// All free functions and methods here are pure or read only their receiver and
// may be called from any thread.
#ifndef FRAMEWORK_INTERNAL_SCENE_EFFECT_H_
#define FRAMEWORK_INTERNAL_SCENE_EFFECT_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/internal/scene/affine.h"
#include "framework/internal/scene/image.h"
#include "framework/internal/scene/types.h"

namespace vesk::scene {

// Ready-made program bytes that are part of this executable. Only a reference
// to an array can make one, and the bytes are never copied or owned, so data
// read from files, peers or users cannot pass for a trusted compiled program.
class EmbeddedCode {
 public:
  constexpr EmbeddedCode() = default;
  template <size_t N>
  static constexpr EmbeddedCode Of(const uint8_t (&bytes)[N]) {
    return EmbeddedCode(bytes, N);
  }
  constexpr std::span<const uint8_t> Bytes() const { return {data_, size_}; }
  constexpr bool Empty() const { return size_ == 0; }

 private:
  constexpr EmbeddedCode(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// One back end's program: its source, and optionally a compiled form built from
// the source whose digest is Sum.
struct EffectCode {
  std::string Source;
  EmbeddedCode Compiled;
  std::string Sum;

  // The compiled bytes when they may stand in for compiling Source: only when
  // there are any, Sum is not empty and |source_digest| (the digest of the
  // source the back end would compile) equals Sum. Empty otherwise.
  std::span<const uint8_t> CompiledFor(std::string_view source_digest) const;
};

// Where uniform words go in a GPU constant buffer.
struct ShaderLayout {
  std::vector<int32_t> Lanes;  // Byte offset of each word.
  int32_t Size = 0;            // Buffer size in bytes.

  // A zeroed buffer of Size bytes with word i stored little-endian at Lanes[i]
  // for every i below both lengths; bytes at or past Size are dropped, and so
  // are words with a negative offset.
  std::vector<uint8_t> Pack(std::span<const uint32_t> words) const;
};

struct EffectOp;
struct BackdropImage;

// A CPU implementation of an effect. Begin is called once before an effect op is
// drawn; Color then for many pixels, from several worker threads at once, and
// must not change the implementation's state.
class EffectPixels {
 public:
  virtual ~EffectPixels() = default;
  // |x|, |y|: the origin (the record's Origin for glyph-masked effects, else the
  // op rectangle's corner); |w|, |h|: the op rectangle's size; |radii|: its
  // corner radii after FitRadii.
  virtual void Begin(const EffectOp& op, float x, float y, float w, float h, Quad radii) = 0;
  // The premultiplied colour (r, g, b, a in 0..1) at local point (x, y). |b| is
  // the backdrop when the effect reads one, else null.
  virtual std::array<float, 4> Color(const BackdropImage* b, float x, float y) const = 0;
};

// One effect program, shared by every op that uses it and compared by identity.
// Only HLSL is used on this platform; the other back ends' code is carried.
struct Effect {
  std::string Name;
  bool Backdrop = false;  // The program reads the backdrop beneath it.
  EffectCode Metal;
  EffectCode HLSL;
  std::string GLSL;
  EffectCode SPIRV;
  // Makes a new CPU implementation; empty when the effect has none.
  std::function<std::unique_ptr<EffectPixels>()> Pixels;
  std::shared_ptr<const ShaderLayout> Shader;
};

// Instance i's rectangle and the two floats stored beside it.
struct InstanceRectResult {
  scene::Rect Rect;
  std::array<float, 2> Extra{};
};

// One use of an effect, referenced from an effect op's Start. Uniforms,
// WideUniforms and Instances view words in the owning scene's Words (or in a
// Differ's copy); a view whose data pointer is null is absent.
struct EffectOp {
  std::shared_ptr<const scene::Effect> Effect;
  float Blur = 0;  // Blur radius of the backdrop the program reads.
  std::array<std::array<float, 4>, 5> Params{};
  std::span<const uint32_t> Uniforms;
  std::array<std::shared_ptr<Image>, 4> Images;
  std::span<const uint32_t> WideUniforms;
  // Glyphs (start, end) of the scene whose mask coverage the effect fills; an
  // empty range fills the op's rounded rectangle.
  std::array<int32_t, 2> Glyphs{};
  std::array<float, 2> Origin{};
  std::span<const uint32_t> Instances;
  int32_t InstanceWords = 0;  // Instancing is in use from 6 words per instance.
  int32_t Instance = 0;

  // The number of whole instance records: 0 below 6 words per record.
  int64_t InstanceCount() const;
  // Record i's own words (6 to InstanceWords - 1); empty when the record does
  // not lie within Instances.
  std::span<const uint32_t> InstanceData(int64_t i) const;
  // Instance i's rectangle and words 4 and 5, or nullopt when its six words do
  // not lie within Instances.
  std::optional<InstanceRectResult> InstanceRect(int64_t i) const;
  // Whether two records draw the same thing. Never true when either references
  // an image, since image contents cannot be compared here.
  bool Same(const EffectOp& o) const;
};

// The geometry of a downscaled, blurred read of target pixels.
struct Backdrop {
  IRect Area;         // The target pixels read.
  int64_t Down = 1;   // Each texel averages a Down x Down square: 1, 2, 4 or 8.
  float Sigma = 0;    // Gaussian deviation in texels still to apply.
  int64_t Radius = 0; // Half-width of that blur's kernel in texels.

  // Area's width and height divided by Down, rounded up.
  IPoint Size() const;
};

// A backdrop as read, handed to CPU effect implementations.
struct BackdropImage : Backdrop {
  // Maps the op's local points into target pixels.
  Affine Transform;
  int64_t W = 0;
  int64_t H = 0;
  // 4 floats per texel (premultiplied r, g, b, a), row after row.
  std::vector<float> Pix;

  // The premultiplied r, g, b at local point (x, y), bilinearly filtered with
  // edge texels repeated. Zeros when the texels are missing.
  std::array<float, 3> Sample(float x, float y) const;
};

// The geometry for reading the backdrop of |r| blurred by |blur| within a w x h
// target.
Backdrop BackdropOf(int64_t w, int64_t h, const Rect& r, float blur);
// The pixels of a w x h image that |r| touches (negative sizes mirror).
IRect ImageArea(int64_t w, int64_t h, const Rect& r);
// The Gaussian weight of tap i: 1 when sigma <= 0, else exp(-i^2 / (2 sigma^2)).
float BlurWeight(int64_t i, float sigma);

// How a blur kernel of |radius| taps each side and deviation |sigma| is walked
// over lines at most |longest| (>= 1) texels long, as both renderers walk it.
// Taps at or past the longest line's length lie beyond both ends of every line,
// so their weights are only summed. Summing stops once the total passes
// |faint|: the taps within the lines then carry a negligible share, and an
// absurd kernel is neither held nor walked to its end.
struct BlurSpan {
  int64_t Radius = 0;  // Taps walked past the centre: at most longest - 1.
  float Tail = 0;      // Summed weight of one side's taps past Radius.
  float Total = 0;     // Summed weight of both sides and the centre.
  bool Faint = false;  // The total passed |faint|.
};
// |weights|, when given, gets the weights of taps 0 to Radius (unless Faint).
BlurSpan BlurSpanOf(int64_t radius, float sigma, int64_t longest, float faint,
                    std::vector<float>* weights = nullptr);
// The signed distance from (x, y) to the rounded rectangle |r|: negative inside.
// Radii are used as given.
float SDRoundRect(const Rect& r, float x, float y, const Quad& radii);

}  // namespace vesk::scene

#endif  // FRAMEWORK_INTERNAL_SCENE_EFFECT_H_
