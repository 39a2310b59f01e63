// The glass and blur programs compile: the HLSL inside the Direct3D 11
// renderer's effect head and tail, through glslc's HLSL front end with
// spirv-val checking the output, and the GLSL inside a head declaring the
// names it uses, through glslangValidator.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "framework/base/testing/temp_dir.h"
#include "framework/internal/gpu/d3d11/shader.h"
#include "framework/internal/gpu/d3d11/testing/glslc.h"
#include "framework/plugins/glass/blur.h"
#include "framework/plugins/glass/glass.h"
#include "framework/plugins/glass/programs.h"

namespace vesk::glass {
namespace {

// Stands for a GLSL back end's effect head: the record and the helpers an
// effect calls, with bodies just sound enough to link, and an entry calling
// the effect.
constexpr const char* kGLSLHead = R"(#version 450
struct Effect {
  vec4 rect;
  vec4 radii;
  vec4 p0;
  vec4 p1;
  vec4 p2;
  vec4 p3;
  vec4 p4;
};
layout(set = 0, binding = 0) uniform sampler2D backdrop;
layout(set = 0, binding = 1) uniform Params { Effect fx; };
layout(location = 0) in vec2 local;
layout(location = 0) out vec4 color;
float sdRoundRect(vec2 p, vec4 rect, vec4 radii) {
  vec2 q = abs(p - rect.xy - rect.zw * 0.5) - rect.zw * 0.5 + radii.x;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radii.x;
}
vec4 sampleBackdropRGBA(Effect e, vec2 p) { return texture(backdrop, p / max(e.rect.zw, vec2(1.0))); }
vec3 sampleBackdrop(Effect e, vec2 p) { return sampleBackdropRGBA(e, p).rgb; }
vec4 effect(vec2 p, Effect e);
void main() { color = effect(local, fx); }
)";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Empty when the text compiles and validates, else the tools' output.
std::string CompileGLSL(const std::string& src) {
  vesk::testing::TempDir dir("vesk-glass-glsl");
  const std::string in = dir.path() + "/effect.frag", out = dir.path() + "/effect.spv",
                    log = dir.path() + "/log.txt";
  {
    std::ofstream f(in, std::ios::binary);
    f << kGLSLHead << src;
  }
  // Paths are the test's own temporary files.
  const std::string cmd = fmt::format("glslangValidator -V -S frag -o '{}' '{}' > '{}' 2>&1 && spirv-val '{}' >> '{}' 2>&1",
                                      out, in, log, out, log);
  if (std::system(cmd.c_str()) == 0) return "";
  const std::string text = ReadAll(log);
  return text.empty() ? "failed" : text;
}

// The text with the first |from| replaced by |to|: a program broken on purpose.
std::string Broken(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

struct program {
  const char* name;
  const std::shared_ptr<const scene::Effect>& effect;
  const std::string& hlsl;
  const std::string& glsl;
};

TEST(Programs, HLSLCompilesInsideTheRenderersEffectText) {
  const program kPrograms[] = {
      {"glass", glassEffect(), glassHLSL(), glassGLSL()},
      {"blur", blurEffect(), blurHLSL(), blurGLSL()},
  };
  for (const program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.effect->HLSL.Source, p.hlsl);
    EXPECT_TRUE(p.effect->HLSL.Compiled.Empty()) << "no bytecode is shipped";
    EXPECT_TRUE(p.effect->HLSL.Sum.empty());
    const auto ok = gpu::d3d11::testing::GlslcCompile(gpu::d3d11::EffectSource(p.hlsl), "effectps", "ps_4_0");
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().Message());
    // An unknown name is caught.
    const auto bad = gpu::d3d11::testing::GlslcCompile(
        gpu::d3d11::EffectSource(Broken(p.hlsl, "e.p1", "e.p9")), "effectps", "ps_4_0");
    EXPECT_FALSE(bad);
  }
}

TEST(Programs, MergedPaneShaderCompilesInsideTheRenderersEffectText) {
  const std::string& hlsl = mergedPaneShader().fx->HLSL.Source;
  const auto ok = gpu::d3d11::testing::GlslcCompile(gpu::d3d11::EffectSource(hlsl), "effectps", "ps_4_0");
  EXPECT_TRUE(ok) << (ok ? "" : ok.error().Message()) << "\n" << hlsl;
}

TEST(Programs, GLSLCompilesInsideAHeadOfTheSameNames) {
  const program kPrograms[] = {
      {"glass", glassEffect(), glassHLSL(), glassGLSL()},
      {"blur", blurEffect(), blurHLSL(), blurGLSL()},
  };
  for (const program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.effect->GLSL, p.glsl);
    EXPECT_EQ(p.effect->SPIRV.Source, p.glsl);
    EXPECT_EQ(CompileGLSL(p.glsl), "");
    EXPECT_NE(CompileGLSL(Broken(p.glsl, "e.p1", "e.p9")), "");
  }
}

}  // namespace
}  // namespace vesk::glass
