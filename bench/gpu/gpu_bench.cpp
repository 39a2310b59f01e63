// One 1920 x 1080 frame of 2,000 cards (a rounded fill, a clip, a 10-glyph
// label) built into instances and batches, against ImGui filling one draw
// list with the same rounded rectangles, clip rectangles and texts.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>

#include "framework/internal/gpu/gpu.h"
#include "framework/internal/scene/atlas.h"

namespace {

constexpr int kCards = 2000;
constexpr int kColumns = 40;
constexpr float kCardW = 46;
constexpr float kCardH = 20;

float CardX(int i) { return static_cast<float>(i % kColumns) * 48 + 1; }
float CardY(int i) { return static_cast<float>(i / kColumns) * 21 + 1; }

vesk::scene::Scene Cards() {
  using namespace vesk::scene;
  Scene s;
  s.Reset(1920, 1080, Color{});
  s.MaskAtlas = std::make_shared<Atlas>(1, 512, 512);
  for (int i = 0; i < kCards; i++) {
    const float x = CardX(i), y = CardY(i);
    Op fill;
    fill.Kind = kOpFill;
    fill.Rect = {x, y, kCardW, kCardH};
    fill.Radii = {4, 4, 4, 4};
    fill.Color = {240, 240, 240, 255};
    s.Ops.push_back(fill);
    Op push;
    push.Kind = kOpPushClip;
    push.Rect = {x + 2, y + 2, kCardW - 4, kCardH - 4};
    s.Ops.push_back(push);
    Op run;
    run.Kind = kOpGlyphs;
    run.Start = static_cast<int32_t>(s.Glyphs.size());
    for (int g = 0; g < 10; g++) {
      Glyph gl;
      gl.X = x + 3 + g * 4.2f;
      gl.Y = y + 5;
      gl.U = static_cast<uint16_t>((g * 7) % 500);
      gl.UW = 6;
      gl.VH = 10;
      gl.Color = {20, 20, 20, 255};
      s.Glyphs.push_back(gl);
    }
    run.End = static_cast<int32_t>(s.Glyphs.size());
    s.Ops.push_back(run);
    Op pop;
    pop.Kind = kOpPopClip;
    s.Ops.push_back(pop);
  }
  return s;
}

void BM_GpuBuild(benchmark::State& state) {
  const vesk::scene::Scene s = Cards();
  vesk::gpu::Builder b;
  b.Classes = true;
  for (auto _ : state) {
    b.Build(s, vesk::gpu::ImageHook{});
    benchmark::DoNotOptimize(b.Instances.data());
  }
  state.counters["instances"] = static_cast<double>(b.Instances.size());
  state.counters["batches"] = static_cast<double>(b.Batches.size());
  state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GpuBuild)->Unit(benchmark::kMillisecond);

void BM_ImGuiDrawList(benchmark::State& state) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1920, 1080);
  io.DeltaTime = 1.0f / 60;
  unsigned char* pixels;
  int w, h;
  io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  ImGui::NewFrame();
  ImDrawList dl(ImGui::GetDrawListSharedData());
  for (auto _ : state) {
    dl._ResetForNewFrame();
    dl.PushClipRectFullScreen();
    dl.PushTextureID(io.Fonts->TexID);
    for (int i = 0; i < kCards; i++) {
      const float x = CardX(i), y = CardY(i);
      dl.AddRectFilled(ImVec2(x, y), ImVec2(x + kCardW, y + kCardH), IM_COL32(240, 240, 240, 255),
                       4);
      dl.PushClipRect(ImVec2(x + 2, y + 2), ImVec2(x + kCardW - 2, y + kCardH - 2), true);
      dl.AddText(ImVec2(x + 3, y + 5), IM_COL32(20, 20, 20, 255), "Card label");
      dl.PopClipRect();
    }
    benchmark::DoNotOptimize(dl.VtxBuffer.Data);
  }
  state.counters["vertices"] = static_cast<double>(dl.VtxBuffer.Size);
  state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
  ImGui::EndFrame();
  ImGui::DestroyContext();
}
BENCHMARK(BM_ImGuiDrawList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
