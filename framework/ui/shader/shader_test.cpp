/*
 * Checks the shader compiler from classification to drawn pixels. The first tests feed small
 * sources to kindOf and Compile and look at the kind, error text, uniform offsets and emitted
 * HLSL. The HLSL of the three effect kinds is then compiled between a prelude and an entry
 * function. The Pixels tests drive Begin and Color by hand, with uniform words set at fixed
 * offsets. The last test passes whole scenes through the software renderer and compares pixels.
 * Offsets written here repeat the bridge layout, so a change to that layout has to be made here
 * too.
 */
#include "framework/ui/shader/shader.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "framework/internal/raster/raster.h"
#include "framework/internal/raster/raster_testutil.h"
#include "framework/internal/shaderir/testing/lavapipe.h"

namespace vesk::ui::shader {
namespace {

// Uniform words are uint32_t, so a float goes in as its bit pattern: 1.0f becomes 0x3F800000.
uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }

TEST(KindOf, Table) {
  struct Case { const char* src; int want; const char* err; };
  // A null err means success. Text that does not parse and text without an entry both give 0, so
  // those faults are left to Compile. The image3 rows show the text search: a comment naming
  // image3Size fails an effect, myimage3At and image3Atlas do not match, and a Fragment source may
  // name image3At.
  const Case kCases[] = {
      {"package main\nfunc Fragment(dst vec4, pos vec2) vec4 {\n\treturn dst\n}\n", 0, nullptr},
      {"package main\nfunc ColorEffect(p vec2, c vec4) vec4 {\n\treturn c\n}\n", 1, nullptr},
      {"package main\nfunc DistortionEffect(p vec2) vec2 {\n\treturn p\n}\n", 2, nullptr},
      {"package main\nfunc LayerEffect(p vec2) vec4 {\n\treturn layerAt(p)\n}\n", 3, nullptr},
      {"package main\nfunc helper() {\n}\n", 0, nullptr},
      {"package main\nfunc (", 0, nullptr},
      {"package main\nfunc Fragment(dst vec4, pos vec2) vec4 {\n\treturn dst\n}\n"
       "func ColorEffect(p vec2, c vec4) vec4 {\n\treturn c\n}\n",
       0, "shader: Fragment and ColorEffect: a shader has one entry point"},
      {"package main\n// image3Size\nfunc LayerEffect(p vec2) vec4 {\n\treturn layerAt(p)\n}\n", 0,
       "shader: an effect's shader reads image0 to image2: image3 is its content (layerAt, layerSample)"},
      {"package main\n// myimage3At image3Atlas\nfunc LayerEffect(p vec2) vec4 {\n\treturn layerAt(p)\n}\n", 3,
       nullptr},
      {"package main\n// image3At\nfunc Fragment(dst vec4, pos vec2) vec4 {\n\treturn dst\n}\n", 0, nullptr},
  };
  for (const Case& c : kCases) {
    auto r = kindOf(c.src);
    if (c.err) {
      ASSERT_FALSE(r) << c.src;
      EXPECT_EQ(r.error().Message(), c.err);
    } else {
      ASSERT_TRUE(r) << c.src << r.error().Message();
      EXPECT_EQ(*r, c.want) << c.src;
    }
  }
}

TEST(Compile, Failures) {
  struct Case { const char* src; const char* want; };
  // The first row passes kindOf as kind 0 and fails in the fragment compiler. The second names
  // image2At just in a comment, which is enough for the refusal.
  const Case kCases[] = {
      {"package main\nfunc helper() {\n}\n", "shader: no entry point Fragment"},
      {"package main\nfunc Fragment(dst vec4, pos vec2) vec4 {\n\t// image2At\n\treturn backdropSample(pos)\n}\n",
       "shader: a shader reading its backdrop reads image2 no more: it holds the backdrop (backdropAt, "
       "backdropSample)"},
  };
  for (const Case& c : kCases) {
    auto r = Compile(c.src);
    ASSERT_FALSE(r) << c.src;
    EXPECT_NE(r.error().Message().find(c.want), std::string::npos) << r.error().Message();
  }
  EXPECT_THROW(MustCompile("package main\n"), std::logic_error);
  // A name that only starts like a backdrop read is not one.
  auto r = Compile("package main\nfunc Fragment(dst vec4, pos vec2) vec4 {\n\t// backdropAtlas image2At\n"
                   "\treturn image2At(pos)\n}\n");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_FALSE(r->backdrop);
}

TEST(Compile, UniformsEffectAndHook) {
  std::vector<std::string> seen;
  // The hook stores copies, since the string_view it gets refers to text owned elsewhere.
  SetPrecompileEffect([&seen](std::string_view t) { seen.emplace_back(t); });
  auto r = Compile("package main\nvar Count int\nvar Rects [32]float\nvar Radii [8]float\n"
                   "var A, B, C, D, E, F, G, H, I float\nvar Tint vec4\nvar Light vec2\n\n"
                   "func Fragment(dst vec4, pos vec2) vec4 {\n"
                   "\treturn Tint * float(Count) + vec4(Rects[1] + Radii[2] + A + B + C + D + E + F + G + H + I, Light, 1)\n"
                   "}\n");
  // Removed before the first assertion: the hook refers to the local seen, and a failed ASSERT
  // returns from the test, which would leave a dangling reference in a global.
  SetPrecompileEffect(nullptr);
  ASSERT_TRUE(r) << r.error().Message();
  struct Want { const char* name; int word; int n; };
  // Words run on without padding after the 43 bridge words: Count takes 43, Rects 44 to 75, Radii
  // 76 to 83, A to I 84 to 92, Tint 93 to 96 and Light 97 to 98, which makes 99 in total.
  const Want kWant[] = {{"__instance", 23, 20}, {"Count", 43, 1}, {"Rects", 44, 32}, {"Radii", 76, 8},
                        {"A", 84, 1},          {"I", 92, 1},     {"Tint", 93, 4},   {"Light", 97, 2}};
  for (const Want& w : kWant) {
    ASSERT_TRUE(r->uniforms.count(w.name)) << w.name;
    EXPECT_EQ(r->uniforms.at(w.name).word, w.word) << w.name;
    EXPECT_EQ(r->uniforms.at(w.name).n, w.n) << w.name;
  }
  EXPECT_EQ(r->words, 99);
  EXPECT_EQ(r->fx->Name, "shader");
  // One compile runs the hook once, with the wrapper already appended.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], r->fx->HLSL.Source);
  EXPECT_NE(r->fx->HLSL.Source.find("static float4 shaderInstance[5];"), std::string::npos);
  EXPECT_NE(r->fx->HLSL.Source.find("float4 effect(float2 p, Effect e) {"), std::string::npos);
  ASSERT_TRUE(r->fx->Shader);
  EXPECT_EQ(static_cast<int>(r->fx->Shader->Lanes.size()), r->words);
  EXPECT_TRUE(r->fx->GLSL.empty());
}

// The effect text compiles as a pixel shader behind a stand-in for the
// renderer's effect prelude.
TEST(Compile, EffectTextCompiles) {
  const char* kPrelude =
      "struct Effect {\n\tfloat4 rect;\n\tfloat4 radii;\n\tfloat4 p0;\n\tfloat4 p1;\n\tfloat4 p2;\n\tfloat4 p3;\n"
      "\tfloat4 p4;\n\tfloat4 area;\n\tfloat4 down;\n\tfloat4 transform0;\n\tfloat4 transform1;\n"
      "\tfloat4 transform2;\n};\n";
  const char* kEntry =
      "\ncbuffer Instance : register(b3) { Effect inst; };\n"
      "float4 main(float4 pos : SV_Position) : SV_Target {\n\treturn effect(pos.xy, inst);\n}\n";
  // One source for each effect kind; the last also reads the backdrop, so layer and backdrop
  // appear together.
  const char* kSources[] = {
      "package main\nfunc ColorEffect(p vec2, c vec4) vec4 {\n\treturn c * p.x\n}\n",
      "package main\nfunc DistortionEffect(p vec2) vec2 {\n\treturn p + vec2(instanceData(1), 0)\n}\n",
      "package main\nfunc LayerEffect(p vec2) vec4 {\n\treturn layerSample(p) + backdropAt(p)\n}\n",
  };
  for (const char* src : kSources) {
    auto r = Compile(src);
    ASSERT_TRUE(r) << r.error().Message();
    // The prelude comes first because the emitted text uses Effect, and the entry last because it
    // calls effect().
    std::string text = std::string(kPrelude) + r->fx->HLSL.Source + kEntry;
    auto spirv = shaderir::testing::CompileHLSL(text, true);
    EXPECT_TRUE(spirv) << (spirv ? "" : spirv.error().Message()) << "\n" << text;
  }
}

scene::EffectOp Op(const std::vector<uint32_t>& words) {
  scene::EffectOp op;
  op.Uniforms = words;
  return op;
}

TEST(Pixels, PositionsAndScale) {
  auto s = MustCompile("package main\nfunc LayerEffect(p vec2) vec4 {\n\treturn vec4(p, 0, 1)\n}\n");
  std::vector<uint32_t> words(43, 0);
  words[10] = F(2.0f);
  auto px = s.fx->Pixels();
  px->Begin(Op(words), 10, 20, 50, 50, {});
  // Local position is (pixel - corner) / scale: (13 - 10) / 2 = 1.5 and (25 - 20) / 2 = 2.5.
  EXPECT_EQ(px->Color(nullptr, 13, 25), (std::array<float, 4>{1.5f, 2.5f, 0, 1}));
  // Too few words for the program: transparent.
  std::vector<uint32_t> few(12, 0);
  px->Begin(Op(few), 0, 0, 5, 5, {});
  EXPECT_EQ(px->Color(nullptr, 1, 1), (std::array<float, 4>{0, 0, 0, 0}));
}

TEST(Pixels, InstanceWords) {
  auto s = MustCompile("package main\nfunc Fragment(dst vec4, pos vec2) vec4 {\n"
                       "\treturn vec4(instanceData(0), instanceData(4), float(instanceIndex()), rectSize().x)\n}\n");
  // Filled with 9 so that a word Begin leaves alone shows up in the result.
  std::vector<uint32_t> words(43, F(9.0f));
  words[10] = F(1.0f);
  // The record is a rectangle of 4 words, 2 extra values and then the data 1, 2, 3, 4. The extras
  // give rectSize() for an instanced draw, hence 7 in the first case.
  std::vector<uint32_t> inst = {F(0), F(0), F(4), F(4), F(7), F(8), F(1), F(2), F(3), F(4)};
  struct Case { const char* name; int per; size_t uniforms; std::array<float, 4> want; };
  // Row one: instanceData(4) lies past the four data words and reads 0, and the index is
  // op.Instance, 5. Row two counts as no instance, so the 9s stay. Row three is one word under the
  // bridge size and draws nothing.
  const Case kCases[] = {
      {"one record of 10 words", 10, 43, {1, 0, 5, 7}},
      {"records below 6 words", 5, 43, {9, 9, 9, 9}},
      {"too few uniform words", 10, 42, {0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    std::vector<uint32_t> u(words.begin(), words.begin() + static_cast<long>(c.uniforms));
    scene::EffectOp op = Op(u);
    op.Instances = inst;
    op.InstanceWords = c.per;
    op.Instance = 5;
    auto px = s.fx->Pixels();
    px->Begin(op, 0, 0, 4, 4, {});
    EXPECT_EQ(px->Color(nullptr, 0.5f, 0.5f), c.want) << c.name;
  }
}

TEST(Pixels, BackdropAndImagesWithMissingTexels) {
  auto s = MustCompile("package main\nfunc Fragment(dst vec4, pos vec2) vec4 {\n"
                       "\treturn backdropAt(pos) + image0At(pos)\n}\n");
  ASSERT_TRUE(s.backdrop);
  EXPECT_TRUE(s.fx->Backdrop);
  std::vector<uint32_t> words(43, 0);
  words[10] = F(1.0f);
  words[13] = F(1.0f);  // backdrop row 0: x
  words[17] = F(1.0f);  // backdrop row 1: y
  words[21] = F(1.0f);  // backdrop area scale
  words[0] = F(2.0f);   // image 0 size
  words[1] = F(2.0f);
  words[4] = F(2.0f);  // image 2 (the backdrop) size
  words[5] = F(2.0f);
  scene::EffectOp op = Op(words);
  // Its 4 bytes fall short of the 2 * 2 * 4 = 16 the size asks for, so Begin leaves slot 0 empty.
  auto short_img = std::make_shared<scene::Image>();
  short_img->W = 2;
  short_img->H = 2;
  short_img->Pix = {255, 0, 0, 255};  // one pixel of four
  op.Images[0] = short_img;
  auto px = s.fx->Pixels();
  px->Begin(op, 0, 0, 2, 2, {});
  scene::BackdropImage b;
  b.W = 2;
  b.H = 2;
  b.Pix = {1, 1, 1, 1};  // one texel of four
  EXPECT_EQ(px->Color(&b, 1.5f, 1.5f), (std::array<float, 4>{0, 0, 0, 0}));
  // With 16 floats the backdrop is accepted without a new Begin, since Color checks it per call.
  // The image still adds zero.
  b.Pix.assign(16, 0.5f);
  EXPECT_EQ(px->Color(&b, 1.5f, 1.5f), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}));
  // Restore refills dropped pixels before the images are read.
  auto restored = std::make_shared<scene::Image>();
  restored->W = 2;
  restored->H = 2;
  restored->Restore = [] { return std::vector<uint8_t>(16, 255); };
  op.Images[0] = restored;
  // Images are picked up in Begin, so the new one needs another call. With a null backdrop the sum
  // is the image alone: 255 / 255 = 1.
  px->Begin(op, 0, 0, 2, 2, {});
  EXPECT_EQ(px->Color(nullptr, 1.5f, 1.5f), (std::array<float, 4>{1, 1, 1, 1}));
}

// Custom-shader ops drawn by the CPU renderer: a 40 x 40 scene, the op at
// (10, 10) 20 x 20 over a green fill on the left and black on the right, the
// pixels read back as B, G, R, A.
TEST(Render, CustomShaderOps) {
  using raster::testing::Px;
  // Pixels are sampled at their centres. For (25, 15) red is 25.5 / 40 * 255 = 163 and green is
  // (15.5 - 10) / 20 * 255 = 70; at scale 2 green halves to 35, while red stays because dst is in
  // target pixels.
  constexpr const char* kFragmentPos = "package main\nfunc Fragment(dst vec4, pos vec2) vec4 {\n"
                                       "\treturn vec4(dst.x/40, pos.y/20, 0, 1)\n}\n";
  // A 20 x 20 layer: red on its left half, blue on its right.
  std::vector<uint8_t> halves(20 * 20 * 4);
  for (int i = 0; i < 20 * 20; i++) {
    bool left = i % 20 < 10;
    halves[4 * i] = left ? 255 : 0;
    halves[4 * i + 2] = left ? 0 : 255;
    halves[4 * i + 3] = 255;
  }
  struct At { int x, y; Px want; };
  struct Case {
    const char* name;
    const char* src;
    float scale;
    std::vector<std::pair<const char*, std::vector<float>>> user;
    bool layer;
    size_t words;  // 0: as many as the shader reads
    std::vector<At> at;
  };
  // Two rows worth tracing. With Shift 5, pixel 12 samples the layer at 12.5 - 10 + 5 = 7.5, the
  // red half, pixel 16 at 11.5, the blue half, and pixel 27 at 22.5, outside the layer, so the
  // black beneath shows. Tint takes words 43 to 46, so 44 words cut it short and the op stays
  // transparent.
  const Case kCases[] = {
      {"a uniform colour fills the op, nothing outside",
       "package main\nvar Tint vec4\nfunc Fragment(dst vec4, pos vec2) vec4 {\n\treturn Tint\n}\n", 1,
       {{"Tint", {1, 0.5f, 0, 1}}}, false, 0,
       {{15, 15, {0, 128, 255, 255}}, {29, 29, {0, 128, 255, 255}}, {5, 15, {0, 255, 0, 255}}, {35, 15, {0, 0, 0, 255}}}},
      {"position in target pixels, coordinates from the op's corner", kFragmentPos, 1, {}, false, 0,
       {{25, 15, {0, 70, 163, 255}}, {10, 10, {0, 6, 67, 255}}}},
      {"the scale word maps pixels to DIPs", kFragmentPos, 2, {}, false, 0, {{25, 15, {0, 35, 163, 255}}}},
      {"discard keeps what lies beneath",
       "package main\nfunc Fragment(dst vec4, pos vec2) vec4 {\n\tif pos.x < 10 {\n\t\tdiscard()\n\t}\n"
       "\treturn vec4(0, 0, 1, 1)\n}\n",
       1, {}, false, 0, {{12, 15, {0, 255, 0, 255}}, {25, 15, {255, 0, 0, 255}}}},
      {"too few uniform words leave the op transparent",
       "package main\nvar Tint vec4\nfunc Fragment(dst vec4, pos vec2) vec4 {\n\treturn Tint\n}\n", 1,
       {{"Tint", {1, 1, 1, 1}}}, false, 44, {{12, 15, {0, 255, 0, 255}}, {25, 15, {0, 0, 0, 255}}}},
      {"a colour effect gets the layer's colour",
       "package main\nfunc ColorEffect(p vec2, c vec4) vec4 {\n\treturn vec4(c.b, c.g, c.r, c.a)\n}\n", 1, {},
       true, 0, {{12, 15, {255, 0, 0, 255}}, {25, 15, {0, 0, 255, 255}}}},
      {"a distortion effect moves where the layer is sampled",
       "package main\nvar Shift float\nfunc DistortionEffect(p vec2) vec2 {\n\treturn p + vec2(Shift, 0)\n}\n",
       1, {{"Shift", {5}}}, true, 0,
       {{12, 15, {0, 0, 255, 255}}, {16, 15, {255, 0, 0, 255}}, {27, 15, {0, 0, 0, 255}}}},
      {"a layer effect reads the layer where it likes",
       "package main\nfunc LayerEffect(p vec2) vec4 {\n\treturn layerAt(vec2(20-p.x, p.y))\n}\n", 1, {}, true,
       0, {{12, 15, {255, 0, 0, 255}}, {25, 15, {0, 0, 255, 255}}}},
      {"the backdrop is what the renderer drew beneath",
       "package main\nfunc Fragment(dst vec4, pos vec2) vec4 {\n\tc := backdropAt(pos)\n"
       "\treturn vec4(c.g, c.b, c.r, 1)\n}\n",
       1, {}, false, 0, {{12, 15, {0, 0, 255, 255}}, {25, 15, {0, 0, 0, 255}}}},
  };
  for (const Case& c : kCases) {
    auto sh = Compile(c.src);
    ASSERT_TRUE(sh) << c.name << ": " << sh.error().Message();
    // Zeroed words leave the layer inset at 0 and the instance part unused.
    std::vector<uint32_t> words(static_cast<size_t>(sh->words), 0);
    words[6] = F(20.0f);  // image 3 (the layer) size
    words[7] = F(20.0f);
    words[8] = F(20.0f);  // rectangle size
    words[9] = F(20.0f);
    words[10] = F(c.scale);
    // The backdrop: local points map to target pixels; its 20 x 20 texels
    // start at the op's corner, one per pixel.
    words[4] = F(20.0f);
    words[5] = F(20.0f);
    words[13] = F(1.0f);
    words[15] = F(10.0f);
    words[17] = F(1.0f);
    words[18] = F(10.0f);
    words[19] = F(10.0f);
    words[20] = F(10.0f);
    words[21] = F(1.0f);
    // Offsets come from the compiled shader; at() throws if a name or word is out of range.
    for (const auto& [name, v] : c.user)
      for (size_t i = 0; i < v.size(); i++) words.at(static_cast<size_t>(sh->uniforms.at(name).word) + i) = F(v[i]);
    // Cut after the uniforms are written, so writing them stays in range.
    if (c.words) words.resize(c.words);
    scene::Scene s;
    s.Width = 40;
    s.Height = 40;
    s.Clear = {0, 0, 0, 255};
    // The fill is pushed before the effect, so it is drawn first and the backdrop case can read
    // it.
    s.Ops.push_back(raster::testing::FillOp({0, 0, 20, 40}, {0, 255, 0, 255}));
    scene::EffectOp e;
    e.Effect = sh->fx;
    e.Uniforms = words;
    if (c.layer) e.Images[3] = scene::Image::Make(20, 20, std::vector<uint8_t>(halves));
    scene::Op op;
    op.Kind = scene::kOpEffect;
    op.Rect = {10, 10, 20, 20};
    op.Start = s.AddEffect(e);
    s.Ops.push_back(op);
    raster::Image img;
    img.Resize(40, 40);
    raster::Render(img, s);
    for (const At& a : c.at) {
      Px got = raster::testing::PxAt(img, a.x, a.y);
      for (int k = 0; k < 4; k++)
        EXPECT_NEAR(got[k], a.want[k], 1) << c.name << " at " << a.x << ", " << a.y << " channel " << k;
    }
  }
}

}  // namespace
}  // namespace vesk::ui::shader
