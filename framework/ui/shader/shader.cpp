/*
 * Turns one shader source into a scene effect that can be drawn in two ways. kindOf picks the
 * entry point from the parse tree; Compile wraps an effect entry in a generated Fragment, compiles
 * the text and checks that the leading uniforms sit where the bridge table puts them. The same
 * program then yields the HLSL text, handed to the precompile hook, and an interpreter program
 * that pixels objects share. Begin prepares such an object for one op, and Color evaluates single
 * pixels from that state. The instance word layout is shared by the table, Begin and the HLSL
 * wrapper.
 */
#include "framework/ui/shader/shader.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <vector>

#include "framework/internal/shader/ast.h"
#include "framework/internal/shader/fragment.h"
#include "framework/internal/shader/parser.h"
#include "framework/internal/shaderir/hlsl/hlsl.h"

namespace vesk::ui::shader {
namespace {

namespace interp = shaderir::interp;

constexpr const char* kEntryNames[] = {"Fragment", "ColorEffect", "DistortionEffect", "LayerEffect"};
constexpr const char* kBodies[] = {"", "return ColorEffect(q, layerAt(q))", "return layerSample(DistortionEffect(q))",
                                   "return LayerEffect(q)"};

struct bridge {
  const char* name;
  int word;
};
// Uniforms in the order they must lead the program, with the word each starts at. Offsets are
// running sums: __rectSize starts at 8 and takes 2 words, so __scale is at 10.
constexpr bridge kBridge[] = {{"__imageSizes", 0},    {"__rectSize", 8},      {"__scale", 10},
                              {"__layerInset", 11},   {"__backdropRow0", 13}, {"__backdropRow1", 16},
                              {"__backdropArea", 19}, {"__instance", 23}};
constexpr int kInstanceWord = 23;
constexpr int kBridgeWords = 43;

// The three text patterns, built once before any compilation. std::regex's
// \b is ASCII: letters, digits and underscore make words.
struct patterns {
  // The word boundaries keep myimage3At and image3Atlas from matching. The search runs over raw
  // text, so a name inside a comment does match.
  std::regex image3{R"(\bimage3(At|Sample|Size)\b)"};
  std::regex image2{R"(\bimage2(At|Sample|Size)\b)"};
  std::regex backdrop{R"(\bbackdrop(At|Sample)\b)"};
};
const patterns& Patterns() {
  static const patterns kPatterns;
  return kPatterns;
}
[[maybe_unused]] const bool kPatternsReady = (Patterns(), true);

std::mutex hook_mu;
std::function<void(std::string_view)> precompile_hook;  // Guarded by hook_mu.

void PrecompileEffect(std::string_view text) {
  std::function<void(std::string_view)> hook;
  {
    // The hook is copied under the lock and called after its release, so a slow hook does not keep
    // other threads waiting for the mutex and may itself call SetPrecompileEffect without
    // deadlock.
    std::lock_guard<std::mutex> lock(hook_mu);
    hook = precompile_hook;
  }
  if (hook) hook(text);
}

// b / 255 for every byte, looked up rather than divided per texel.
const std::array<float, 256>& unitBytes() {
  static const std::array<float, 256> kTable = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; i++) t[static_cast<size_t>(i)] = static_cast<float>(i) / 255.0f;
    return t;
  }();
  return kTable;
}
[[maybe_unused]] const bool kUnitBytesReady = (unitBytes(), true);

class sceneImage : public interp::Image {
 public:
  explicit sceneImage(const scene::Image* img) : img_(img) {}
  std::array<float, 4> At(int x, int y) const override {
    // Four bytes per texel: in an image 2 wide, texel (1, 1) starts at byte (1 + 1 * 2) * 4 = 12.
    // There is no bounds check, so x and y must lie inside Size().
    const uint8_t* p = &img_->Pix[(static_cast<size_t>(x) + static_cast<size_t>(y) * img_->W) * 4];
    const std::array<float, 256>& u = unitBytes();
    return {u[p[0]], u[p[1]], u[p[2]], u[p[3]]};
  }
  std::pair<int, int> Size() const override { return {static_cast<int>(img_->W), static_cast<int>(img_->H)}; }

 private:
  const scene::Image* img_;
};

class backdropTexels : public interp::Image {
 public:
  explicit backdropTexels(const scene::BackdropImage* b) : b_(b) {}
  std::array<float, 4> At(int x, int y) const override {
    const float* p = &b_->Pix[(static_cast<size_t>(x) + static_cast<size_t>(y) * b_->W) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  std::pair<int, int> Size() const override { return {static_cast<int>(b_->W), static_cast<int>(b_->H)}; }

 private:
  const scene::BackdropImage* b_;
};

// Whether a w x h image with `have` elements of four per texel is whole and
// small enough for the interpreter's int sizes.
bool whole(int64_t w, int64_t h, size_t have) {
  constexpr int64_t kMax = std::numeric_limits<int>::max();
  if (w <= 0 || h <= 0 || w > kMax || h > kMax) return false;
  // Dividing first keeps w * h * 4 from overflowing int64_t in the line below. A 2 x 2 image needs
  // 16 elements, so one holding 4 is refused.
  if (w > std::numeric_limits<int64_t>::max() / 4 / h) return false;
  return static_cast<uint64_t>(w * h * 4) <= have;
}

// Software drawing state for one op. images_ points into adapters_, and uniforms_ may point into
// words_, so a copied object would still refer to the first one's storage.
class pixels : public scene::EffectPixels {
 public:
  pixels(std::shared_ptr<const interp::Program> prog, bool backdrop) : prog_(std::move(prog)), backdrop_(backdrop) {}

  void Begin(const scene::EffectOp& op, float x, float y, float w, float h, scene::Quad) override {
    rect_ = {x, y, w, h};
    // This is a view, so the words behind op.Uniforms must outlive the Color calls that follow.
    uniforms_ = op.Uniforms;
    for (size_t i = 0; i < 4; i++) {
      images_[i] = nullptr;
      scene::Image* img = op.Images[i].get();
      if (!img) continue;
      // Restoring here puts the pixels in place before workers call Color. The size check has to
      // come after it, since dropped pixels would fail; an image that fails leaves a null slot.
      if (img->Pix.empty() && img->Restore) img->Pix = img->Restore();
      if (!whole(img->W, img->H, img->Pix.size())) continue;
      adapters_[i] = sceneImage(img);
      images_[i] = &adapters_[i];
    }
    scale_ = 1;
    if (op.Uniforms.size() > 10) scale_ = std::bit_cast<float>(op.Uniforms[10]);
    // Instanced draws use a private copy of the words with the instance part replaced. Below 43
    // words that part does not fit, and the op's words stay as they are.
    if (op.InstanceCount() > 0 && op.Uniforms.size() >= kBridgeWords) {
      words_.assign(op.Uniforms.begin(), op.Uniforms.end());
      // Clearing first gives zeros for data a short record lacks: a record with 4 data words fills
      // 23 to 26 and leaves 27 to 38 at zero.
      std::fill(words_.begin() + kInstanceWord, words_.begin() + kBridgeWords, 0u);
      auto data = op.InstanceData(0);
      size_t n = std::min<size_t>(data.size(), 16);
      std::copy_n(data.begin(), n, words_.begin() + kInstanceWord);
      auto r = op.InstanceRect(0);
      std::array<float, 2> extra = r ? r->Extra : std::array<float, 2>{};
      words_[39] = std::bit_cast<uint32_t>(static_cast<float>(op.Instance));
      words_[40] = std::bit_cast<uint32_t>(extra[0]);
      words_[41] = std::bit_cast<uint32_t>(extra[1]);
      words_[42] = std::bit_cast<uint32_t>(1.0f);
      uniforms_ = words_;
    }
  }

  // Writes nothing shared: workers call it at once for different pixels, so
  // the backdrop goes into a table of this call's own.
  std::array<float, 4> Color(const scene::BackdropImage* b, float x, float y) const override {
    std::array<const interp::Image*, 4> table = images_;
    backdropTexels bd(b);
    // The backdrop takes image slot 2. If it is null or too short for its size, the slot keeps
    // what Begin put there.
    if (backdrop_ && b && whole(b->W, b->H, b->Pix.size())) table[2] = &bd;
    interp::Inputs in{uniforms_, table};
    // Target pixels become local units: with the op at x = 10 and scale 2, pixel 13 gives 1.5.
    const float p[2] = {(x - rect_.X) / scale_, (y - rect_.Y) / scale_};
    auto c = prog_->Color(in, p, {x, y, 0, 1});
    if (!c.drawn) return {0, 0, 0, 0};
    return c.rgba;
  }

 private:
  std::shared_ptr<const interp::Program> prog_;
  bool backdrop_;
  scene::Rect rect_{};
  float scale_ = 1;
  std::span<const uint32_t> uniforms_;
  std::vector<uint32_t> words_;
  std::array<sceneImage, 4> adapters_{sceneImage(nullptr), sceneImage(nullptr), sceneImage(nullptr),
                                      sceneImage(nullptr)};
  std::array<const interp::Image*, 4> images_{};
};

// shaderInstance[4] has to match words 39 to 42 as Begin fills them, or the two renderers would
// read different instance values.
constexpr const char* kEffectWrapper =
    "\n"
    "// The renderer's effect pixel shader calls this with the pixel position and\n"
    "// the instance record; instanced draws carry their data in p0 to p4.\n"
    "float4 effect(float2 p, Effect e) {\n"
    "\tbool many = e.p4.z > 1.5;\n"
    "\tshaderInstance[0] = many ? e.p0 : float4(0, 0, 0, 0);\n"
    "\tshaderInstance[1] = many ? e.p1 : float4(0, 0, 0, 0);\n"
    "\tshaderInstance[2] = many ? e.p2 : float4(0, 0, 0, 0);\n"
    "\tshaderInstance[3] = many ? e.p3 : float4(0, 0, 0, 0);\n"
    "\tshaderInstance[4] = many ? float4(e.p4.w, e.p4.xy, 1) : float4(0, 0, 0, 0);\n"
    "\tfloat2 o = (e.p4.z > 0.5 && !many) ? e.p4.xy : e.rect.xy;\n"
    "\treturn shaderFragment(float4(p, 0, 1), (p - o) / U2);\n"
    "}\n";

shaderir::hlsl::Lanes code(const std::shared_ptr<const shaderir::Program>& p, scene::Effect* fx) {
  fx->HLSL.Source = shaderir::hlsl::Fragment(p, "shaderFragment", 2, 6, "__instance") + kEffectWrapper;
  PrecompileEffect(fx->HLSL.Source);
  return shaderir::hlsl::UniformLanes(*p);
}

std::string names(const std::vector<std::string>& list) {
  std::string s = "[";
  for (size_t i = 0; i < list.size(); i++) s += (i ? " " : "") + list[i];
  return s + "]";
}

}  // namespace

void SetPrecompileEffect(std::function<void(std::string_view)> hook) {
  std::lock_guard<std::mutex> lock(hook_mu);
  precompile_hook = std::move(hook);
}

Result<kind> kindOf(std::string_view src) {
  auto file = vesk::shader::ParseFile(std::string(src));
  // Unparsable text counts as kind 0, which leaves the error to the fragment compiler that Compile
  // calls.
  if (!file) return 0;
  std::vector<std::pair<kind, std::string>> found;
  const vesk::shader::Node* root = (*file)->root();
  for (size_t i = 1; root && i < root->kids.size(); i++) {
    const vesk::shader::Node* d = root->kids[i];
    if (!d || d->kind != vesk::shader::NodeKind::kFuncDecl || d->kids.size() < 2 || d->kids[0] || !d->kids[1])
      continue;
    for (int k = 0; k < 4; k++)
      if (d->kids[1]->text == kEntryNames[k]) found.emplace_back(k, std::string(d->kids[1]->text));
  }
  if (found.empty()) return 0;
  if (found.size() > 1)
    return Failf("shader: {} and {}: a shader has one entry point", found[0].second, found[1].second);
  kind k = found[0].first;
  // Image 3 carries the layer for the three effect kinds, so naming it is an error there; a
  // Fragment source may use it.
  if (k != 0 && std::regex_search(src.begin(), src.end(), Patterns().image3))
    return Failf("shader: an effect's shader reads image0 to image{}: image{} is its content (layerAt, layerSample)",
                 2, 3);
  return k;
}

Result<Shader> Compile(std::string_view src) {
  ASSIGN_OR_RETURN(kind k, kindOf(src));
  std::string text(src);
  // The effect entry is called from a generated Fragment. pos is already divided by the scale, so
  // the inset is too: with pixelScale() at 2, an inset of 6 moves q by 3.
  if (k != 0)
    text += fmt::format("\nfunc Fragment(dst vec4, pos vec2) vec4 {{\n\tq := pos - __layerInset/pixelScale()\n\t{}\n}}\n",
                        kBodies[k]);
  ASSIGN_OR_RETURN(std::shared_ptr<shaderir::Program> prog, vesk::shader::CompileFragment(text));
  std::vector<std::string> want;
  for (const bridge& b : kBridge) want.push_back(b.name);
  bool ok = prog->UniformNames.size() >= 8;
  for (size_t i = 0; ok && i < 8; i++) ok = prog->UniformNames[i] == want[i];
  if (!ok) return Failf("shader: the uniforms start with {}, not {}", names(prog->UniformNames), names(want));
  bool backdrop = std::regex_search(src.begin(), src.end(), Patterns().backdrop);
  // Slot 2 cannot hold both an image and the backdrop, so a source naming both is refused.
  if (backdrop && std::regex_search(src.begin(), src.end(), Patterns().image2))
    return Failf("shader: a shader reading its backdrop reads image{} no more: it holds the backdrop "
                 "(backdropAt, backdropSample)",
                 2);
  ASSIGN_OR_RETURN(std::unique_ptr<interp::Program> ip, interp::New(prog));
  Shader s;
  s.prog = std::shared_ptr<const interp::Program>(std::move(ip));
  s.kind = k;
  s.backdrop = backdrop;
  std::vector<int> counts = interp::UniformWords(*prog);
  // s.words runs as the offset of the next uniform. The first eight must land on their table
  // offsets, because Begin writes to fixed words; later ones follow from word 43 without gaps.
  for (size_t j = 0; j < counts.size(); j++) {
    if (j < 8 && s.words != kBridge[j].word)
      return Failf("shader: the bridge's {} at word {}, not {}", prog->UniformNames[j], s.words, kBridge[j].word);
    s.uniforms[prog->UniformNames.at(j)] = uniform{prog->Uniforms[j], s.words, counts[j]};
    s.words += counts[j];
  }
  auto fx = std::make_shared<scene::Effect>();
  fx->Name = "shader";
  fx->Backdrop = backdrop;
  // The effect shares the program, while each Pixels() call makes a new object, so ops drawn with
  // separate objects do not share Begin's state.
  std::shared_ptr<const interp::Program> shared = s.prog;
  fx->Pixels = [shared, backdrop]() -> std::unique_ptr<scene::EffectPixels> {
    return std::make_unique<pixels>(shared, backdrop);
  };
  shaderir::hlsl::Lanes lanes = code(prog, fx.get());
  auto layout = std::make_shared<scene::ShaderLayout>();
  layout->Lanes.assign(lanes.lanes.begin(), lanes.lanes.end());
  layout->Size = lanes.size;
  fx->Shader = std::move(layout);
  s.fx = std::move(fx);
  return s;
}

Shader MustCompile(std::string_view src) {
  auto r = Compile(src);
  if (!r) throw std::logic_error(r.error().Message());
  return std::move(*r);
}

}  // namespace vesk::ui::shader
