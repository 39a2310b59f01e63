// Every program the renderer compiles, assembled as it assembles them and
// compiled by glslc to SPIR-V that spirv-val accepts.
#include <gtest/gtest.h>

#include "framework/internal/gpu/d3d11/shader.h"
#include "framework/internal/gpu/d3d11/testing/glslc.h"
#include "framework/ui/shader/shader.h"

namespace vesk::gpu::d3d11 {
namespace {

TEST(Programs, FixedProgramsCompile) {
  shaders out;
  const Status st = shaderCode(out, testing::GlslcCompile);
  ASSERT_TRUE(st) << st.error().Message();
  for (const Bytes* b : {&out.vs, &out.ps, &out.passVS, &out.down, &out.blur}) EXPECT_FALSE(b->empty());
}

TEST(Programs, ClassSetsCompile) {
  // The class table's sets, and one of every single class.
  for (uint32_t set : {0x02u, 0x40u, 0x08u, 0x0au, 0x10u, 0x20u, 0x12u, 0x22u, 0x04u, 0x7eu, 0x0cu, 0x50u}) {
    const auto r = compileClass(set, testing::GlslcCompile);
    EXPECT_TRUE(r) << set << ": " << (r ? "" : r.error().Message());
  }
}

TEST(Programs, EffectsCompileInsideHeadAndTail) {
  // Names effect sources written elsewhere call.
  const char* kSources[] = {
      "float4 effect(float2 p, Effect e) { return e.p1 * coverage(sdRoundRect(p, e.rect, e.radii)); }",
      "cbuffer U : register(b2) { float4 k; };\n"
      "Texture2D extra : register(t6);\n"
      "float4 effect(float2 p, Effect e) {\n"
      "  float3 b = sampleBackdrop(e, p) + backdropAt(e, int2(framePoint(e, p)));\n"
      "  return float4(b * k.rgb, 1) * rectCoverage(p, e.rect, e.radii) + extra.SampleLevel(samp, p, 0) * 0;\n"
      "}",
  };
  for (const char* src : kSources) {
    const Result<Bytes> r = testing::GlslcCompile(EffectSource(src), "effectps", "ps_4_0");
    EXPECT_TRUE(r) << (r ? "" : r.error().Message());
  }
  // Custom shaders of each kind, as the UI hands them to the renderer.
  const char* kCustom[] = {
      "package main\nfunc Fragment(pos vec4, uv vec2) vec4 {\n\treturn vec4(uv, 0, 1) * layerSample(uv)\n}\n",
      "package main\nfunc ColorEffect(p vec2, c vec4) vec4 {\n\treturn c * p.x\n}\n",
      "package main\nfunc DistortionEffect(p vec2) vec2 {\n\treturn p + vec2(instanceData(1), 0)\n}\n",
      "package main\nfunc LayerEffect(p vec2) vec4 {\n\treturn layerSample(p) + backdropAt(p)\n}\n",
  };
  for (const char* src : kCustom) {
    const Result<ui::shader::Shader> sh = ui::shader::Compile(src);
    ASSERT_TRUE(sh) << sh.error().Message();
    const Result<Bytes> r = testing::GlslcCompile(EffectSource(sh->fx->HLSL.Source), "effectps", "ps_4_0");
    EXPECT_TRUE(r) << (r ? "" : r.error().Message()) << "\n" << src;
  }
  // A broken effect is reported with the entry's name.
  const Result<Bytes> bad = testing::GlslcCompile(EffectSource("float4 effect("), "effectps", "ps_4_0");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message().rfind("d3d11: cannot compile the effectps shader: ", 0), 0u);
}

}  // namespace
}  // namespace vesk::gpu::d3d11
