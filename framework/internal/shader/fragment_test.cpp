/*
 * Checks CompileFragment from outside: uniform layout, program shape, error text, helpers,
 * concurrent calls, and agreement with a compile that reuses nothing. IR is compared as text, by
 * block through testing::BlockText and by whole program through ProgramText.
 */
#include "framework/internal/shader/fragment.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/internal/shader/compiler.h"
#include "framework/internal/shader/testing/generator.h"
#include "framework/internal/shader/testing/ir_text.h"

namespace vesk::shader {
namespace {

constexpr const char* kMinimal = "package main\n\nfunc Fragment(pos vec4) vec4 {\n\treturn vec4(1, 0, 0, 1)\n}\n";

// The bridge uniforms lead every UI program, at fixed words.
TEST(CompileFragment, BridgeUniforms) {
  // Time and Tint stand before the prelude in the joined text, yet must come after its uniforms in
  // the program.
  auto r = CompileFragment("package main\nvar Time float\nvar Tint vec4\n\nfunc Fragment(pos vec4) vec4 {\n"
                           "\treturn Tint * Time\n}\n");
  ASSERT_TRUE(r) << r.error().Message();
  const shaderir::Program& p = **r;
  struct Want { const char* name; const char* type; int word; };
  // Offsets are running sums of 32-bit words without padding: [4]vec2 takes 8, so __rectSize is at
  // 8 and __scale at 10. __instance starts at 23 and takes 20, which puts Time at 43.
  const Want kWant[] = {
      {"__imageSizes", "[4]vec2", 0}, {"__rectSize", "vec2", 8},     {"__scale", "float", 10},
      {"__layerInset", "vec2", 11},   {"__backdropRow0", "vec3", 13}, {"__backdropRow1", "vec3", 16},
      {"__backdropArea", "vec4", 19}, {"__instance", "[5]vec4", 23},  {"Time", "float", 43},
      {"Tint", "vec4", 44},
  };
  // Fatal, because the loop below indexes the program's lists up to this size.
  ASSERT_EQ(p.UniformNames.size(), std::size(kWant));
  int word = 0;
  for (size_t i = 0; i < std::size(kWant); ++i) {
    EXPECT_EQ(p.UniformNames[i], kWant[i].name) << i;
    EXPECT_EQ(p.Uniforms[i].String(), kWant[i].type) << i;
    EXPECT_EQ(word, kWant[i].word) << i;
    word += p.Uniforms[i].DwordCount();
  }
}

TEST(CompileFragment, ProgramShape) {
  for (std::string src : {std::string(kMinimal), std::string(kMinimal).substr(0, std::string(kMinimal).size() - 1)}) {
    // A last line without a newline still leaves both directives whole.
    auto r = CompileFragment(src);
    ASSERT_TRUE(r) << r.error().Message();
    const shaderir::Program& p = **r;
    EXPECT_EQ(p.TextureCount, 4);
    ASSERT_EQ(p.Attributes.size(), 2u);
    EXPECT_EQ(p.Attributes[0].String(), "vec2");
    ASSERT_EQ(p.Varyings.size(), 1u);
    EXPECT_EQ(p.Varyings[0].String(), "vec2");
    EXPECT_EQ(std::string(p.FragmentSource.begin(), p.FragmentSource.end()), src);
    // The ID covers the joined text, unlike FragmentSource, so a change to the prelude changes the
    // ID of each UI shader.
    EXPECT_EQ(p.SourceID, shaderir::CalcSourceID(src + FragmentPrelude()));
    ASSERT_TRUE(p.FragmentFunc.Block);
    ASSERT_TRUE(p.VertexFunc.Block);
    // L0 and L1 are the attributes dst and pos, L2 is the position and L3 the varying, so further
    // locals would start at 4.
    EXPECT_EQ(testing::BlockText(*p.VertexFunc.Block), "{@4 [] L2 = vec4(L0, 0, 1); L3 = L1; return}");
    // The fragment entry gets the varying as an unnamed input.
    EXPECT_EQ(p.FragmentFunc.Block->LocalVarIndexOffset, 2);
  }
}

TEST(CompileFragment, Errors) {
  struct Case { const char* src; const char* want; };
  // Positions refer to the user's own lines. A clash with a prelude name is reported at the user's
  // declaration, even though the prelude's comes later in the text.
  const Case kCases[] = {
      {"package main\n", "shader: no entry point Fragment"},
      {"package main\nfunc rectSize() vec2 {\n\treturn vec2(0)\n}\n",
       "2:6: rectSize redeclared in this block: Vesk declares it for shaders"},
      {"package main\nvar __scale float\n", "2:5: __scale redeclared in this block: Vesk declares it for shaders"},
      {"package main\nfunc Fragment(pos vec4) vec4 {\n\treturn __texelAt(__t4, pos.xy)\n}\n",
       "3:19: texture index out of range: __t4"},
      {"package main\nfunc Fragment(pos vec4, uv vec3) vec4 {\n\treturn pos\n}\n",
       "2:25: fragment argument uv must be vec2 but was vec3"},
      {"package main\nfunc Fragment(pos vec4) vec3 {\n\treturn pos.xyz\n}\n",
       "2:1: fragment entry point must have one returning vec4 value for a color"},
  };
  for (const auto& c : kCases) {
    auto r = CompileFragment(c.src);
    ASSERT_FALSE(r) << c.src;
    EXPECT_EQ(r.error().Message(), c.want) << c.src;
  }
}

// Every helper the prelude offers can be called from a UI shader.
TEST(CompileFragment, HelpersAreCallable) {
  auto r = CompileFragment(R"(package main

func Fragment(pos vec4, uv vec2) vec4 {
	c := layerAt(uv) + layerSample(uv) + backdropAt(uv) + backdropSample(uv)
	c += image0At(uv) + image1Sample(uv) + image2At(image2Size()) + image3Sample(uv)
	s := rectSize() * pixelScale()
	c.x += instanceData(instanceIndex()) + s.x + __backdropTexel(uv).y
	if frontfacing() {
		discard()
	}
	return c
}
)");
  ASSERT_TRUE(r) << r.error().Message();
  // Nine general helpers plus three functions for each of four images make 21. The vertex entry is
  // not counted.
  EXPECT_GE((*r)->Funcs.size(), 21u);
}

TEST(CompileFragment, ConcurrentCallsAgree) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so no element moves while they run. Each thread writes only
  // its own element, which needs no lock.
  std::vector<std::string> texts(4);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&texts, i] {
      auto r = CompileFragment(kMinimal);
      texts[size_t(i)] = r ? testing::BlockText(*(*r)->FragmentFunc.Block) : r.error().Message();
    });
  }
  // All threads must have finished before the texts are read.
  for (auto& t : threads) t.join();
  for (const auto& t : texts) EXPECT_EQ(t, texts[0]);
}

}  // namespace
}  // namespace vesk::shader

namespace vesk::shader {
namespace {

// Renders the parts that both ways of compiling must agree on: uniforms, attributes, varyings,
// function signatures and bodies, and the entries. FragmentSource, which CompileFragment sets
// itself, is left out.
std::string ProgramText(const shaderir::Program& p) {
  std::string out;
  for (size_t i = 0; i < p.UniformNames.size(); ++i) out += p.UniformNames[i] + ":" + p.Uniforms[i].String() + " ";
  for (const auto& t : p.Attributes) out += "a:" + t.String() + " ";
  for (const auto& t : p.Varyings) out += "v:" + t.String() + " ";
  for (const auto& f : p.Funcs) {
    out += "\nfunc " + std::to_string(f.Index) + " (";
    for (const auto& t : f.InParams) out += t.String() + " ";
    out += ") (";
    for (const auto& t : f.OutParams) out += t.String() + " ";
    out += ") " + f.Return.String() + " " + testing::BlockText(*f.Block);
  }
  if (p.VertexFunc.Block) out += "\nvertex " + testing::BlockText(*p.VertexFunc.Block);
  if (p.FragmentFunc.Block) out += "\nfragment " + testing::BlockText(*p.FragmentFunc.Block);
  return out;
}

// The prelude's bodies compiled once and reused give the same program, and
// the same errors, as compiling the whole text every time.
TEST(CompileFragment, ReusedPreludeMatchesFullCompile) {
  std::vector<std::string> sources;
  // The seeds are fixed, and a mismatch prints the source concerned.
  for (uint64_t seed = 1; seed <= 60; ++seed) sources.push_back(testing::RandomProgram(seed));
  // The prelude's sampling functions call floor with a vec2. This user function takes a float and
  // hides the built-in, so the stored bodies no longer apply.
  sources.push_back("package main\nfunc floor(x float) float {\n\treturn x\n}\n"
                    "func Fragment(pos vec4) vec4 {\n\treturn pos * floor(1)\n}\n");
  // The prelude uses p and a only as names of its own parameters and locals; here they are
  // globals, and a also calls itself.
  sources.push_back("package main\nconst p = 2\nvar In vec4\nfunc a() {\n\ta()\n}\n"
                    "func Fragment(pos vec4) vec4 {\n\treturn pos * p\n}\n");
  // User functions that call each other, next to a prelude helper: function numbers inside reused
  // bodies must come out as in the full compile.
  sources.push_back("package main\nfunc h() float {\n\treturn 1\n}\nfunc g() float {\n\treturn h()\n}\n"
                    "func Fragment(pos vec4) vec4 {\n\treturn layerSample(pos.xy) * g()\n}\n");
  // Fails in the user's own code, to compare the error messages.
  sources.push_back("package main\nfunc Fragment(pos vec4) vec4 {\n\tvar x int = 1.5\n\treturn pos\n}\n");
  for (const std::string& src : sources) {
    auto reused = CompileFragment(src);
    auto full = Compile(src + FragmentPrelude(), "__vertex", "Fragment", kUITextureCount);
    // Fatal, since below error() is read from both results or the program from both.
    ASSERT_EQ(reused.has_value(), full.has_value()) << src;
    if (!full) {
      EXPECT_EQ(reused.error().Message(), full.error().Message()) << src;
      continue;
    }
    EXPECT_EQ(ProgramText(**reused), ProgramText(**full)) << src;
  }
}

}  // namespace
}  // namespace vesk::shader
