// The interpreter against the emitted HLSL drawn by lavapipe, pixel by pixel.
// Sources avoid what the two back ends define differently on purpose:
// derivatives, integer division by zero, NaN in min/max/clamp, and loops
// past the interpreter's pass cap.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/internal/shader/fragment.h"
#include "framework/internal/shader/testing/generator.h"
#include "framework/internal/shaderir/hlsl/hlsl.h"
#include "framework/internal/shaderir/interp/interp.h"
#include "framework/internal/shaderir/testing/lavapipe.h"

namespace vesk::shaderir::interp {
namespace {

constexpr int kW = 8, kH = 6;
// Clear colour of the draw. A discarded pixel keeps it, so Compare expects this value wherever the
// interpreter reports that nothing was drawn.
constexpr std::array<float, 4> kDiscarded = {-7, -7, -7, -7};

// Lets the interpreter read the same pixels the GPU draw gets. It keeps a reference, so the image
// must outlive it.
class Texels : public Image {
 public:
  explicit Texels(const testing::RGBA32FImage& img) : img_(img) {}
  std::array<float, 4> At(int x, int y) const override {
    // Rows are stored one after another with four floats per pixel: in an image 5 wide, (1, 2)
    // starts at (2*5 + 1) * 4 = 44. Coordinates are not checked, so they must lie within Size().
    const float* p = &img_.pix[(static_cast<size_t>(y) * img_.w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  std::pair<int, int> Size() const override { return {img_.w, img_.h}; }

 private:
  const testing::RGBA32FImage& img_;
};

// The nesting order y, x, channel must match the indexing in Texels::At. fmod keeps the values
// below 1.
testing::RGBA32FImage Pattern(int w, int h, float seed) {
  testing::RGBA32FImage img{w, h, {}};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int c = 0; c < 4; c++) img.pix.push_back(std::fmod(seed + 0.13f * x + 0.29f * y + 0.07f * c, 1.0f));
  return img;
}

// Small, mostly fractional uniform values of each uniform's own kind.
std::vector<uint32_t> UniformValues(const shaderir::Program& p) {
  std::vector<uint32_t> words;
  // Runs on across uniforms instead of restarting, so neighbouring words tend to differ and a
  // misplaced one shows up in the pixels.
  int k = 0;
  for (const Type& t : p.Uniforms) {
    Type el = t.Main == Array ? t.Sub[0] : t;
    BasicType s = el.Scalar();
    int n = lanes(t);
    for (int i = 0; i < n; i++, k++) {
      switch (s) {
        // Multiples of 1/8 from 0.25 to 2.5, which a float holds exactly.
        case Float: words.push_back(std::bit_cast<uint32_t>(0.25f + 0.375f * static_cast<float>(k % 7))); break;
        // Integers start at 1, so a source that divides by a uniform does not divide by zero.
        case Int: words.push_back(static_cast<uint32_t>(k % 5 + 1)); break;
        case Uint: words.push_back(static_cast<uint32_t>(k % 4 + 1)); break;
        case Bool: words.push_back(static_cast<uint32_t>(k % 2)); break;
        default: words.push_back(0);
      }
    }
  }
  return words;
}

class Differential : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#if defined(__SANITIZE_ADDRESS__)
    // The lavapipe driver leaves 240 bytes behind after a full teardown, in
    // code unloaded by then, so no suppression can name it: these cases run
    // in the Release build only.
    return;
#endif
    auto r = testing::Lavapipe::Open();
    // If opening fails, gpu_ stays null and the tests skip themselves. Otherwise the fixture owns
    // the raw pointer until TearDownTestSuite deletes it.
    if (r) gpu_ = std::move(*r).release();
  }
  static void TearDownTestSuite() {
    delete gpu_;
    gpu_ = nullptr;
  }

  // Returns a description of the first differing pixel, or "".
  static std::string Compare(const std::shared_ptr<shaderir::Program>& ir) {
    auto prog = New(ir);
    if (!prog) return "New: " + prog.error().Message();
    std::vector<uint32_t> words = UniformValues(*ir);
    // The interpreter takes the words in order, while the GPU needs the same words at their byte
    // offsets in the buffer; padding stays zero.
    hlsl::Lanes lanes = hlsl::UniformLanes(*ir);
    std::vector<uint8_t> cbuffer(static_cast<size_t>(lanes.size), 0);
    for (size_t i = 0; i < words.size() && i < lanes.lanes.size(); i++)
      std::memcpy(&cbuffer[static_cast<size_t>(lanes.lanes[i])], &words[i], 4);
    // Sizes and seeds all differ, so reading the wrong image or swapping width and height changes
    // the result.
    testing::RGBA32FImage imgs[4] = {Pattern(5, 4, 0.1f), Pattern(3, 7, 0.4f), Pattern(4, 4, 0.7f),
                                     Pattern(6, 5, 0.2f)};
    testing::DrawRequest req;
    // Without an instance name no uniform leaves the constant buffer, where the words were just
    // copied.
    req.library = hlsl::Fragment(ir, "shaderFragment", 2, 6, "");
    req.entry = "shaderFragment";
    req.uniforms = cbuffer;
    for (int i = 0; i < 4; i++) req.images[i] = &imgs[i];
    req.w = kW;
    req.h = kH;
    req.clear = kDiscarded;
    auto gpu = gpu_->Draw(req);
    if (!gpu) return "draw: " + gpu.error().Message() + "\n" + req.library;
    Texels t0(imgs[0]), t1(imgs[1]), t2(imgs[2]), t3(imgs[3]);
    const Image* images[] = {&t0, &t1, &t2, &t3};
    Inputs in{words, images};
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        // Pixel centres, as the rasterizer gives them: pixel (0, 0) is sampled at (0.5, 0.5).
        float cx = x + 0.5f, cy = y + 0.5f;
        const float v[] = {cx, cy};
        auto c = (*prog)->Color(in, v, {cx, cy, 0, 1});
        const float* g = &(*gpu)[(static_cast<size_t>(y) * kW + x) * 4];
        std::array<float, 4> want = c.drawn ? c.rgba : kDiscarded;
        for (int i = 0; i < 4; i++) {
          float a = want[i], b = g[i];
          // The equality test is needed for equal infinities, whose difference is NaN. The
          // tolerance is absolute up to magnitude 1 and relative above it: at 200 it allows 0.02.
          bool same = (std::isnan(a) && std::isnan(b)) || a == b ||
                      std::fabs(a - b) <= 1e-4f * std::max({1.0f, std::fabs(a), std::fabs(b)});
          if (!same)
            return fmt::format("pixel {},{} lane {}: interpreter {} ({}), lavapipe {}", x, y, i, a,
                               c.drawn ? "drawn" : "discarded", b);
        }
      }
    return "";
  }

  static testing::Lavapipe* gpu_;
};
testing::Lavapipe* Differential::gpu_ = nullptr;

TEST_F(Differential, Sources) {
  if (!gpu_) GTEST_SKIP() << "no lavapipe device, or a sanitizer build";
  // In the integer source N is 1 and U is 2 by UniformValues, and i runs from -3 to 4. At i = -3
  // the quotient and remainder by 2 are both -1 while i >> 1 is -2, so truncation and arithmetic
  // shift are told apart. The discard source drops 9 of the 48 pixels.
  const char* kSources[] = {
      "package main\n\nvar M mat2\nvar V vec2\n\nfunc Fragment(pos vec4, uv vec2) vec4 {\n"
      "\treturn vec4(M * V, V * M)\n}\n",
      "package main\n\nvar K float\n\nfunc Fragment(pos vec4, uv vec2) vec4 {\n\ts := 0.0\n"
      "\tfor i := 0; i < 8; i++ {\n\t\ts += sin(uv.x * K + float(i)) * cos(uv.y) + fract(s * 1.5)\n\t}\n"
      "\treturn vec4(s, sqrt(uv.x), exp2(uv.y * 0.25), 1)\n}\n",
      "package main\n\nvar N int\nvar U uint\n\nfunc Fragment(pos vec4, uv vec2) vec4 {\n"
      "\ti := int(floor(uv.x)) - 3\n\tq := i / (N + 1)\n\tr := i % (N + 1)\n\tu := uint(floor(uv.y)) << U\n"
      "\treturn vec4(float(q), float(r), float(u >> 1), float(i >> 1))\n}\n",
      "package main\n\nfunc Fragment(pos vec4, uv vec2) vec4 {\n\tif uv.x > 5 && uv.y < 3 {\n\t\tdiscard()\n\t}\n"
      "\treturn image1At(uv) + image0At(uv - 1.0) * 0.5\n}\n",
      "package main\n\nvar P vec3\n\nfunc Fragment(pos vec4, uv vec2) vec4 {\n"
      "\tn := normalize(vec3(uv, 1))\n\tr := reflect(n, normalize(P))\n\tc := cross(n, P)\n"
      "\treturn vec4(dot(r, c), length(c), distance(n, P), smoothstep(0.0, 8.0, uv.x))\n}\n",
      "package main\n\nvar A [3]vec2\n\nfunc Fragment(pos vec4, uv vec2) vec4 {\n\tk := int(uv.x) - 2\n"
      "\ta := [4]float{1, 2, 3, 4}\n\ta[k&3] = uv.y\n\treturn vec4(A[1], a[1] + a[2], mod(uv.x, 3.0))\n}\n",
  };
  for (const char* src : kSources) {
    auto ir = shader::CompileFragment(src);
    ASSERT_TRUE(ir) << ir.error().Message() << "\n" << src;
    EXPECT_EQ(Compare(*ir), "") << src;
  }
}

TEST_F(Differential, GeneratedPrograms) {
  if (!gpu_) GTEST_SKIP() << "no lavapipe device, or a sanitizer build";
  for (uint64_t seed = 1; seed <= 30; seed++) {
    auto ir = shader::CompileFragment(shader::testing::RandomProgram(seed));
    ASSERT_TRUE(ir) << seed;
    // The message generates the source a second time, relying on RandomProgram giving the same
    // text for the same seed.
    EXPECT_EQ(Compare(*ir), "") << "seed " << seed << "\n" << shader::testing::RandomProgram(seed);
  }
}

}  // namespace
}  // namespace vesk::shaderir::interp
