/*
 * Holds the storage side of a display list and the arithmetic for drawing it. Ops refer to glyphs,
 * stops, effects and wide colours by index into lists owned by the scene; the accessors check
 * those indexes and return an empty or null result when they do not fit. Effect records also view
 * words in a shared buffer, so adding a record may have to repoint the earlier ones. The free
 * functions work out corner radii, text coverage and a colour conversion from their arguments
 * alone.
 */
#include "framework/internal/scene/scene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <unordered_set>

#include "framework/internal/scene/atlas.h"
#include "framework/internal/scene/compare.h"

namespace vesk::scene {
namespace {

// A present but empty word view points here, so it stays distinguishable from
// an absent one (null data).
constexpr uint32_t kNoWords[1] = {0};

// Null until a function is installed. The release store and acquire load make whatever was written
// before installing it visible to the thread that calls it.
std::atomic<TranslationFolder::FoldFunc> g_fold{nullptr};

// Row n belongs to gamma 1.0 + n / 10, up to 2.2. The zeros in row 0 remove the contrast
// correction altogether.
constexpr float kGammaRows[13][4] = {
    {0, 0, 0, 0},
    {0.0166f, -0.0807f, 0.2227f, -0.0751f},
    {0.0350f, -0.1760f, 0.4325f, -0.1370f},
    {0.0543f, -0.2821f, 0.6302f, -0.1876f},
    {0.0739f, -0.3963f, 0.8167f, -0.2287f},
    {0.0933f, -0.5161f, 0.9926f, -0.2616f},
    {0.1121f, -0.6395f, 1.1588f, -0.2877f},
    {0.1300f, -0.7649f, 1.3159f, -0.3080f},
    {0.1469f, -0.8911f, 1.4644f, -0.3234f},
    {0.1627f, -1.0170f, 1.6051f, -0.3347f},
    {0.1773f, -1.1420f, 1.7385f, -0.3426f},
    {0.1908f, -1.2652f, 1.8650f, -0.3476f},
    {0.2031f, -1.3864f, 1.9851f, -0.3501f},
};

}  // namespace

bool WideColors::Equal(const WideColors& o) const {
  using internal::SameFloats;
  return SameFloats(Color, o.Color) && SameFloats(Color2, o.Color2) && SameFloats(Border, o.Border) &&
         Set == o.Set;
}

// Empties the lists but keeps their capacity, so a scene reused for the next frame seldom
// allocates. Spans, pointers and indexes obtained earlier no longer hold.
void Scene::Reset(int64_t width, int64_t height, scene::Color clear) {
  Width = width;
  Height = height;
  Clear = clear;
  Drawn = {};
  for (Op& op : Ops) op.Image.reset();
  Ops.clear();
  Glyphs.clear();
  Stops.clear();
  for (EffectOp& e : Effects) e = EffectOp{};
  Effects.clear();
  Wide.clear();
  Words.clear();
  for (auto& c : Canvases) c.reset();
  Canvases.clear();
  Frame = 0;
  KeptFrom = 0;
  Kept.clear();
}

// Copies the words that the op's views show into Words and stores the record with views of that
// copy, so the caller's buffers may go away afterwards. Returns the record's index, which an
// effect op carries in Start.
int32_t Scene::AddEffect(EffectOp op) {
  const uint32_t* old_base = Words.data();
  const size_t old_size = Words.size();
  const size_t extra = op.Uniforms.size() + op.WideUniforms.size() + op.Instances.size();
  // Offsets of the three stretches, or SIZE_MAX for an absent view.
  size_t at[3];
  std::span<const uint32_t>* views[3] = {&op.Uniforms, &op.WideUniforms, &op.Instances};
  // Copy through a temporary: the caller's views may point into Words itself.
  std::vector<uint32_t> tmp;
  tmp.reserve(extra);
  for (int k = 0; k < 3; k++) {
    if (views[k]->data() == nullptr) {
      at[k] = SIZE_MAX;
      continue;
    }
    at[k] = old_size + tmp.size();
    tmp.insert(tmp.end(), views[k]->begin(), views[k]->end());
  }
  if (Words.capacity() < old_size + tmp.size()) {
    // The storage will move: note where the earlier records' views start, grow,
    // and point them at the new buffer.
    std::vector<size_t> offs;
    offs.reserve(Effects.size() * 3);
    for (EffectOp& e : Effects) {
      for (std::span<const uint32_t>* v : {&e.Uniforms, &e.WideUniforms, &e.Instances}) {
        // The std comparison objects order unrelated pointers, which the built-in operators do not
        // promise. Views outside the buffer, such as those at kNoWords, are marked SIZE_MAX and
        // left alone.
        const bool inside = v->data() != nullptr && std::less_equal<>()(old_base, v->data()) &&
                            std::less_equal<>()(v->data(), old_base + old_size);
        offs.push_back(inside ? static_cast<size_t>(v->data() - old_base) : SIZE_MAX);
      }
    }
    // Reserving before the insert means the data moves here and not later, after the views were
    // repointed. Doubling keeps moves rare: with capacity 100 and 104 words needed, it becomes
    // 200.
    Words.reserve(std::max(old_size + tmp.size(), 2 * Words.capacity()));
    size_t k = 0;
    for (EffectOp& e : Effects) {
      for (std::span<const uint32_t>* v : {&e.Uniforms, &e.WideUniforms, &e.Instances}) {
        if (offs[k] != SIZE_MAX) *v = std::span<const uint32_t>(Words.data() + offs[k], v->size());
        k++;
      }
    }
  }
  Words.insert(Words.end(), tmp.begin(), tmp.end());
  for (int k = 0; k < 3; k++) {
    if (at[k] == SIZE_MAX) continue;
    if (views[k]->empty()) {
      *views[k] = std::span<const uint32_t>(kNoWords, 0);
    } else {
      *views[k] = std::span<const uint32_t>(Words.data() + at[k], views[k]->size());
    }
  }
  Effects.push_back(std::move(op));
  return static_cast<int32_t>(Effects.size() - 1);
}

// Returns a 1-based index, leaving 0 for no record; 0 is also the answer once 65535 records exist.
// Only the last record is checked for a repeat, so equal colours that are not added in a row take
// separate entries.
uint16_t Scene::AddWide(const WideColors& w) {
  if (!Wide.empty() && Wide.back().Equal(w)) return static_cast<uint16_t>(Wide.size());
  if (Wide.size() >= 65535) return 0;
  Wide.push_back(w);
  return static_cast<uint16_t>(Wide.size());
}

// Empty for a reversed, empty or out-of-range pair, and cut to the first kMaxStops stops when the
// range is longer.
std::span<const Stop> Scene::StopsOf(const Op& op) const {
  const int64_t s = op.Stops[0], e = op.Stops[1];
  if (s < 0 || s >= e || e > static_cast<int64_t>(Stops.size())) return {};
  const int64_t end = std::min(s + kMaxStops, e);
  return std::span<const Stop>(Stops.data() + s, static_cast<size_t>(end - s));
}

// The range comes from the op for glyph ops and from the effect record for effect ops; other kinds
// have no glyphs, whatever their Start and End hold.
std::span<const Glyph> Scene::GlyphsOf(const Op& op) const {
  int64_t s = 0, e = 0;
  if (op.Kind == kOpGlyphs) {
    s = op.Start;
    e = op.End;
  } else if (op.Kind == kOpEffect) {
    const EffectOp* rec = EffectOf(op);
    if (rec == nullptr) return {};
    s = rec->Glyphs[0];
    e = rec->Glyphs[1];
  } else {
    return {};
  }
  if (s < 0 || e < s || e > static_cast<int64_t>(Glyphs.size())) return {};
  return std::span<const Glyph>(Glyphs.data() + s, static_cast<size_t>(e - s));
}

const EffectOp* Scene::EffectOf(const Op& op) const {
  if (op.Kind != kOpEffect || op.Start < 0 || op.Start >= static_cast<int64_t>(Effects.size())) {
    return nullptr;
  }
  return &Effects[static_cast<size_t>(op.Start)];
}

// Calls f once for each canvas reachable from this scene, after the canvases shown inside it, so
// an inner canvas can be drawn before the outer one that needs it.
void Scene::EachCanvas(const std::function<void(const std::shared_ptr<scene::Image>&)>& f) const {
  std::unordered_set<const scene::Image*> seen;
  std::function<void(const std::shared_ptr<scene::Image>&)> visit;
  auto each_shown = [&](const Scene& s) {
    for (const Op& op : s.Ops) {
      if (op.Kind == kOpImage) visit(op.Image);
    }
    for (const EffectOp& e : s.Effects) {
      for (const auto& img : e.Images) visit(img);
    }
  };
  visit = [&](const std::shared_ptr<scene::Image>& img) {
    // Marked as seen before going deeper, so a canvas that shows itself, directly or through
    // another, ends the recursion.
    if (!img || !img->Scene || !seen.insert(img.get()).second) return;
    each_shown(*img->Scene);
    f(img);
  };
  for (const auto& c : Canvases) visit(c);
  each_shown(*this);
}

Backdrop Scene::BackdropOf(const scene::Rect& area, float blur, int64_t width, int64_t height) const {
  // A zero Drawn, as Reset leaves it, sets no limit. Otherwise the smaller size counts: a target
  // of 800 x 600 with Drawn 400 x 300 gives 400 x 300.
  if (Drawn.X != 0 || Drawn.Y != 0) {
    width = std::min(width, Drawn.X);
    height = std::min(height, Drawn.Y);
  }
  return scene::BackdropOf(width, height, area, blur);
}

// Shrinks all four radii by one common factor until the two on each side fit its length. In a 100
// x 40 rectangle with radii of 30, the vertical sums are 60, so the factor is 40 / 60 and each
// radius becomes 20.
Quad FitRadii(const Rect& r, const Quad& radii) {
  // Both renderers draw the fitted radii as they are, and a NaN corner comes
  // out differently in each: a radius that is not a number is a square corner.
  Quad in;
  for (int i = 0; i < 4; i++) in[i] = std::isnan(radii[i]) ? 0.0f : radii[i];
  float s = 1;
  const float sums[4] = {in[0] + in[1], in[2] + in[3], in[0] + in[3], in[1] + in[2]};
  const float lens[4] = {r.W, r.W, r.H, r.H};
  for (int i = 0; i < 4; i++) {
    // A negative side length makes the factor negative; the clamp below then turns the radii into
    // 0.
    if (sums[i] > lens[i] && sums[i] > 0) s = std::min(s, lens[i] / sums[i]);
  }
  Quad out;
  for (int i = 0; i < 4; i++) {
    // An infinite radius scaled to nothing is NaN as well.
    const float v = in[i] * s;
    out[i] = std::isnan(v) ? 0.0f : std::max(v, 0.0f);
  }
  return out;
}

// Each inner radius is the outer one less the wider of its two adjoining borders: radius 12 with
// top 2 and left 5 leaves 7. A negative radius is a mark, not a size, so magnitudes are used and,
// if any corner was marked, all four results are negated.
InnerShape InnerRadii(const Rect& r, const Quad& radii, const Quad& border) {
  const float bt = border[0], br = border[1], bb = border[2], bl = border[3];
  InnerShape in;
  in.Rect = {r.X + bl, r.Y + bt, r.W - br - bl, r.H - bt - bb};
  bool marked = false;
  for (float v : radii) marked = marked || v < 0;
  const Quad inner = {
      std::max(std::fabs(radii[0]) - std::max(bt, bl), 0.0f),
      std::max(std::fabs(radii[1]) - std::max(bt, br), 0.0f),
      std::max(std::fabs(radii[2]) - std::max(bb, br), 0.0f),
      std::max(std::fabs(radii[3]) - std::max(bb, bl), 0.0f),
  };
  in.Radii = FitRadii(in.Rect, inner);
  if (marked) {
    for (float& v : in.Radii) v = -v;
  }
  return in;
}

std::array<float, 4> GammaRatios(float gamma) {
  // Adding 0.5 rounds to the nearest tenth: 1.8 gives 18.5, hence 18 and row 8. Values outside 1.0
  // to 2.2 use the nearest end row.
  const float v = 10 * gamma + 0.5f;
  int i;
  if (!(v >= 10)) {
    i = 10;  // Also NaN.
  } else if (v >= 22) {
    i = 22;
  } else {
    i = static_cast<int>(v);
  }
  const float* row = kGammaRows[i - 10];
  return {row[0] * 4.031434f * 0.25f, row[1] * 4.0156865f * 0.25f, row[2] * 4.031434f * 0.25f,
          row[3] * 4.0156865f * 0.25f};
}

float TextCoverage(float a, float k1, float k0, const std::array<float, 3>& c,
                   const std::array<float, 4>& g) {
  const float lum = 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
  // 1 for dark text (luminance up to 0.5), falling to 0 at 0.75, so the k1 share of the contrast
  // boost fades out for light text.
  const float s = std::clamp(3 - 4 * lum, 0.0f, 1.0f);
  const float k = k0 + k1 * s;
  const float e = (k + 1) * a / (k * a + 1);
  const float i = 0.25f * c[0] + 0.5f * c[1] + 0.25f * c[2];
  // The factor e * (1 - e) leaves coverage 0 and 1 unchanged; only partly covered edges are
  // corrected.
  return std::clamp(e + e * (1 - e) * ((g[0] * i + g[1]) * e + (g[2] * i + g[3])), 0.0f, 1.0f);
}

// Same curve as TextCoverage, but each channel has its own coverage and uses its own colour value
// in the correction. The boost k still comes from the whole colour, so it is equal for all three.
std::array<float, 3> SubpixelCoverage(float k1, float k0, const std::array<float, 3>& a,
                                      const std::array<float, 3>& c, const std::array<float, 4>& g) {
  const float lum = 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
  const float s = std::clamp(3 - 4 * lum, 0.0f, 1.0f);
  const float k = k0 + k1 * s;
  std::array<float, 3> out;
  for (int j = 0; j < 3; j++) {
    const float e = (k + 1) * a[j] / (k * a[j] + 1);
    out[j] = std::clamp(e + e * (1 - e) * ((g[0] * c[j] + g[1]) * e + (g[2] * c[j] + g[3])), 0.0f, 1.0f);
  }
  return out;
}

// Undoes the sRGB curve, mixes the linear channels into three responses, takes cube roots and
// mixes again into lightness and two colour axes. Alpha is ignored; greys come out with both axes
// close to 0.
std::array<float, 3> Oklab(scene::Color c) {
  auto lin = [](uint8_t v) {
    const double x = v / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  const double r = lin(c.R), g = lin(c.G), b = lin(c.B);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {static_cast<float>(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s),
          static_cast<float>(1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s),
          static_cast<float>(0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s)};
}

void TranslationFolder::SetFoldFunc(FoldFunc f) { g_fold.store(f, std::memory_order_release); }

// With no function installed the caller gets its own scene back by reference, not a copy, so the
// result must not outlive the argument.
const Scene& TranslationFolder::Fold(const Scene& scene) {
  const FoldFunc f = g_fold.load(std::memory_order_acquire);
  if (f == nullptr) return scene;
  return f(*this, scene);
}

}  // namespace vesk::scene
