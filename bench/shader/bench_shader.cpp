// CompileFragment of three UI shaders (a tint, a 9 x 9-tap blur, a wave)
// against glslang turning hand-written HLSL twins of the same shaders, with
// the prelude's helpers, into SPIR-V in process.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/internal/shader/fragment.h"
#include "bench/shader/ui_shaders.h"

namespace {

using namespace shader_bench;

// The prelude's bridge uniforms and helpers, written by hand in HLSL.
std::string HlslPrelude() {
  // This part is a plain raw string and not a format string, so its braces stand single. It has to
  // come first, because the helpers appended below use these textures, the Bridge buffer and
  // texelAt, and HLSL wants a name declared before its use.
  std::string s = R"(
Texture2D<float4> __t0 : register(t0);
Texture2D<float4> __t1 : register(t1);
Texture2D<float4> __t2 : register(t2);
Texture2D<float4> __t3 : register(t3);

cbuffer Bridge : register(b0) {
  float2 __imageSizes[4];
  float2 __rectSize;
  float __scale;
  float2 __layerInset;
  float3 __backdropRow0;
  float3 __backdropRow1;
  float4 __backdropArea;
  float4 __instance[5];
};

float4 texelAt(Texture2D<float4> t, float2 p) { return t.Load(int3(int2(floor(p)), 0)); }
)";
  // Emits the same three helpers for images 0 to 3. fmt turns {0} into the index and each doubled
  // brace into a single one, so a new HLSL brace in this text must be doubled as well.
  for (int i = 0; i < 4; ++i) {
    // The mask in the At helper is 1 inside the image and 0 outside: with a width of 512, x = 511
    // gives 1 - 0, x = 512 gives 1 - 1 and x = -1 gives 0 - 0. Sample blends four texels around p
    // - 0.5: x = 10.25 gives f = 9 and w = 0.75, a quarter of texel 9 and three quarters of texel
    // 10. At the border the clamp repeats the edge texel.
    s += fmt::format(R"(
float2 image{0}Size() {{ return __imageSizes[{0}]; }}
float4 image{0}At(float2 p) {{
  float2 inside = step(float2(0, 0), p) - step(__imageSizes[{0}], p);
  return texelAt(__t{0}, p) * (inside.x * inside.y);
}}
float4 image{0}Sample(float2 p) {{
  float2 q = p - 0.5;
  float2 f = floor(q);
  float2 w = q - f;
  float2 hi = __imageSizes[{0}] - 1;
  float4 a = texelAt(__t{0}, clamp(f, float2(0, 0), hi));
  float4 b = texelAt(__t{0}, clamp(f + float2(1, 0), float2(0, 0), hi));
  float4 c = texelAt(__t{0}, clamp(f + float2(0, 1), float2(0, 0), hi));
  float4 d = texelAt(__t{0}, clamp(f + float2(1, 1), float2(0, 0), hi));
  return lerp(lerp(a, b, w.x), lerp(c, d, w.x), w.y);
}}
)",
                     i);
  }
  // Comes after the loop because it calls the image2 and image3 helpers. instanceData(6) reads row
  // 1, component 2, and an index outside 0 to 15 gives 0, which keeps the fifth row for the index
  // and the rectangle size. layerSample masks the result itself, since image3Sample clamps to the
  // edge instead of returning zero.
  s += R"(
float2 rectSize() { return __instance[4].w > 0 ? __instance[4].yz : __rectSize; }
int instanceIndex() { return int(__instance[4].x); }
float instanceData(int i) {
  if (i < 0 || i >= 16) return 0;
  return __instance[i / 4][i % 4];
}
float pixelScale() { return __scale; }
float4 layerAt(float2 p) { return image3At(p * __scale + __layerInset); }
float4 layerSample(float2 p) {
  float2 q = p * __scale + __layerInset;
  float2 inside = step(float2(0, 0), q) - step(__imageSizes[3], q);
  return image3Sample(q) * (inside.x * inside.y);
}
float2 __backdropTexel(float2 p) {
  float2 q = float2(dot(__backdropRow0, float3(p, 1)), dot(__backdropRow1, float3(p, 1)));
  return (q - __backdropArea.xy) / __backdropArea.z;
}
float4 backdropAt(float2 p) { return image2At(__backdropTexel(p)); }
float4 backdropSample(float2 p) { return image2Sample(__backdropTexel(p)); }
)";
  return s;
}

// The user buffer sits at b1 because the prelude's Bridge holds b0. Mode 1 mixes towards the tint
// scaled by alpha, while other values multiply by it. Saturation 0 leaves the grey luma and 1
// leaves the colour as it was.
constexpr const char* kTintHlsl = R"(
cbuffer User : register(b1) {
  float4 Tint; float Amount; float Gamma; float Brightness; float Contrast; float Saturation;
  float2 Offset; float2 Center; float Radius; float Softness; float Time; int Mode;
};
float luma(float3 c) { return dot(c, float3(0.2126, 0.7152, 0.0722)); }
float3 adjust(float3 c) {
  c = (c - 0.5) * Contrast + 0.5 + Brightness;
  float l = luma(c);
  c = lerp(float3(l, l, l), c, Saturation);
  return pow(clamp(c, 0, 1), float3(Gamma, Gamma, Gamma));
}
float vignette(float2 p) {
  float d = distance(p, Center);
  return 1 - smoothstep(Radius, Radius + Softness, d);
}
float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
  float4 c = layerSample(uv + Offset);
  float3 rgb = adjust(c.rgb);
  if (Mode == 1) {
    rgb = lerp(rgb, Tint.rgb * c.a, Amount);
  } else {
    rgb *= lerp(float3(1, 1, 1), Tint.rgb, Amount);
  }
  rgb *= vignette(uv) * (0.9 + 0.1 * sin(Time));
  return float4(rgb, c.a);
}
)";

// Takes 81 layer samples at offsets of -4 to 4 times Spread. Dividing by the summed weights keeps
// the brightness steady whatever Sigma is, though the kernel stops at nine taps a side.
constexpr const char* kBlurHlsl = R"(
cbuffer User : register(b1) {
  float Spread; float Sigma; float2 Direction; float Strength; float4 TintColor; float TintAmount;
  float Opacity; float Threshold; float Glow; float2 Center; float Zoom; float Time;
};
float weight(float x) { return exp(-(x * x) / (2 * Sigma * Sigma)); }
float4 blur(float2 uv) {
  float4 sum = float4(0, 0, 0, 0);
  float total = 0.0;
  for (int i = 0; i < 9; i++) {
    for (int j = 0; j < 9; j++) {
      float2 o = float2(float(i - 4), float(j - 4)) * Spread;
      float w = weight(o.x) * weight(o.y);
      sum += layerSample(uv + o) * w;
      total += w;
    }
  }
  return sum / total;
}
float4 glow(float4 c) {
  float l = dot(c.rgb, float3(0.333, 0.333, 0.333));
  return c * (1 + Glow * step(Threshold, l));
}
float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
  float2 p = (uv - Center) / Zoom + Center;
  float4 c = glow(blur(p));
  c = lerp(c, TintColor * c.a, TintAmount);
  return c * Opacity * Strength;
}
)";

// The added 0.0001 keeps normalize from getting a zero vector when the pixel lies exactly on
// Center or when the wave has not moved it.
constexpr const char* kWaveHlsl = R"(
cbuffer User : register(b1) {
  float Amplitude; float Frequency; float Speed; float Time; float2 Phase; float Damping; float2 Center;
  float Ripple; float4 Highlight; float HighlightAmount; float Shadow; float2 Size;
};
float2 wave(float2 p) {
  float2 d = p - Center;
  float r = length(d);
  float a = Amplitude * sin(r * Frequency - Time * Speed + Phase.x) * exp(-r * Damping);
  return p + normalize(d + float2(0.0001, 0.0001)) * a;
}
float shade(float2 p, float2 q) {
  return 1 + dot(normalize(q - p + float2(0.0001, 0.0001)), float2(0.7071, 0.7071)) * Shadow;
}
float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
  float2 q = wave(uv);
  q.y += Ripple * cos(uv.x * Frequency + Time);
  float4 c = layerSample(q);
  float s = shade(uv, q);
  c.rgb *= s;
  return lerp(c, Highlight * c.a, HighlightAmount * clamp(s - 1, 0, 1));
}
)";

// Returns false after printing glslang's log when parsing or linking fails. It relies on main
// having called InitializeProcess.
bool GlslangCompile(const std::string& hlsl, std::vector<unsigned>* spirv) {
  glslang::TShader shader(EShLangFragment);
  const char* text = hlsl.c_str();
  // The shader keeps pointers and not a copy of the text, so hlsl and text must stay alive until
  // parse is done.
  shader.setStrings(&text, 1);
  shader.setEnvInput(glslang::EShSourceHlsl, EShLangFragment, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  shader.setEntryPoint("main");
  auto messages = EShMessages(EShMsgDefault | EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules);
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    std::fprintf(stderr, "glslang: %s\n", shader.getInfoLog());
    return false;
  }
  // Declared after shader so that it is destroyed first, as it holds a pointer to the shader it
  // links.
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages)) {
    std::fprintf(stderr, "glslang link: %s\n", program.getInfoLog());
    return false;
  }
  // The caller reuses one vector for all iterations. Clearing it drops the old words but keeps the
  // capacity, and stale words would also defeat the emptiness check below.
  spirv->clear();
  glslang::GlslangToSpv(*program.getIntermediate(EShLangFragment), *spirv);
  return !spirv->empty();
}

void BM_CompileFragment(benchmark::State& state, const char* src) {
  for (auto _ : state) {
    // The result lives inside the loop body, so destroying it is timed along with the compile.
    auto r = vesk::shader::CompileFragment(src);
    if (!r) {
      state.SkipWithError(r.error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}

void BM_Glslang(benchmark::State& state, const char* user) {
  // The text is joined once, outside the timing, but glslang parses the whole prelude again in
  // each iteration.
  std::string hlsl = HlslPrelude() + user;
  std::vector<unsigned> spirv;
  for (auto _ : state) {
    if (!GlslangCompile(hlsl, &spirv)) {
      state.SkipWithError("glslang failed");
      return;
    }
    benchmark::DoNotOptimize(spirv.data());
  }
}

// Each shader is registered as a neighbouring pair, so the two times to compare come out next to
// each other.
BENCHMARK_CAPTURE(BM_CompileFragment, tint, kTint)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Glslang, tint, kTintHlsl)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CompileFragment, blur, kBlur)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Glslang, blur, kBlurHlsl)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CompileFragment, wave, kWave)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Glslang, wave, kWaveHlsl)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // glslang's process-wide state must exist before the first TShader and outlast the last one,
  // which is why this program has its own main.
  glslang::InitializeProcess();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  glslang::FinalizeProcess();
  return 0;
}
