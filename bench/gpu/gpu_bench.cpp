// One 1920 x 1080 frame of 2,000 cards (a rounded fill, a clip, a 10-glyph
// label) built into instances and batches, against ImGui filling one draw
// list with the same rounded rectangles, clip rectangles and texts.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>

#include "framework/internal/gpu/damage.h"
#include "framework/internal/gpu/gpu.h"
#include "framework/internal/scene/differ.h"
#include "framework/internal/scene/atlas.h"

namespace {

constexpr int kCards = 2000;
// 40 columns at a pitch of 48 fill the 1920 width, and the resulting 50 rows at a pitch of 21 take
// 1050 of the 1080 height.
constexpr int kColumns = 40;
constexpr float kCardW = 46;
constexpr float kCardH = 20;

// Card 41 is in column 1, row 1, so it sits at x = 49, y = 22. The pitches leave gaps of 2 across
// and 1 down between cards.
float CardX(int i) { return static_cast<float>(i % kColumns) * 48 + 1; }
float CardY(int i) { return static_cast<float>(i / kColumns) * 21 + 1; }

// Each card adds four ops in a fixed order: fill, push clip, glyph run, pop clip. The push and pop
// must stay paired, or one card's clip would reach into the next. The ten glyphs per card are also
// a rule: BM_GpuReplay finds a card's glyphs by index alone.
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
    // Start and End mark a half-open range in the shared Glyphs list, taken before and after the
    // pushes. Card 3 gets 30 to 40.
    run.Start = static_cast<int32_t>(s.Glyphs.size());
    for (int g = 0; g < 10; g++) {
      Glyph gl;
      gl.X = x + 3 + g * 4.2f;
      gl.Y = y + 5;
      // The steps of 7 leave a column between the 6-wide glyph cells. The last one starts at 63,
      // so the modulo does not take effect for ten glyphs.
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
  // The value 1 is multiplied by the iteration count and divided by the elapsed time, so 1000
  // builds in 0.5 s report 2000.
  state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GpuBuild)->Unit(benchmark::kMillisecond);

// The renderer's steady path: one label changes per frame, the differ finds
// it, the build copies every other op from the last frame, and the damage is
// the changed card.
void BM_GpuReplay(benchmark::State& state) {
  vesk::scene::Scene s = Cards();
  vesk::scene::Differ differ;
  differ.Reach = 2;
  vesk::gpu::Builder b;
  b.Classes = true;
  b.Differ = &differ;
  vesk::gpu::Part part;
  vesk::gpu::Pipelines pipelines;
  std::vector<vesk::scene::IRect> damage;
  // The class goes in the high 32 bits and Joined is OR-ed in below: class 2 with Joined 5 gives
  // 0x200000005. It captures b by reference, so it reads the batches of the latest Build.
  auto key = [&](int64_t i) -> uint64_t {
    const vesk::gpu::Batch& bt = b.Batches[static_cast<size_t>(i)];
    return (uint64_t{bt.Class} << 32) | bt.Joined;
  };
  int64_t frame = 0;
  int64_t replayed = 0, rects = 0;
  for (auto _ : state) {
    const int card = static_cast<int>(frame % kCards);
    // The shade flips after each full pass over the cards: frames 0 to 1999 write 90, frames 2000
    // to 3999 write 20. Cards() starts at 20, so each frame really changes its card; a constant
    // shade would leave nothing to find from the second pass on.
    const uint8_t shade = static_cast<uint8_t>((frame / kCards) % 2 == 0 ? 90 : 20);
    for (int g = 0; g < 10; g++) s.Glyphs[static_cast<size_t>(card * 10 + g)].Color = {shade, 20, 20, 255};
    // The comparison is with the scene given to Remember() at the end of the previous turn, so
    // Remember() must come after the diff and before the next edit of s.
    const vesk::scene::DiffResult diff = differ.Diff(s);
    b.Build(s, vesk::gpu::ImageHook{});
    damage.assign(diff.damage.begin(), diff.damage.end());
    damage = pipelines.Damage(b, vesk::gpu::Pipelines::KeyFn(key), differ, std::move(damage), diff.ok);
    // The short circuit means part.Set() is not called when the diff is not ok, and batches are
    // bounded only when there are rectangles to use.
    if (diff.ok && part.Set(damage, s.Width, s.Height) && !part.Rects.empty()) {
      b.BoundBatches(differ.Bounds());
    }
    pipelines.Swap();
    differ.Remember(s);
    // Overwritten each turn, so the counters describe the last frame and not a sum or a mean.
    replayed = b.Replayed;
    rects = static_cast<int64_t>(part.Rects.size());
    benchmark::DoNotOptimize(b.Instances.data());
    frame++;
  }
  state.counters["replayed"] = static_cast<double>(replayed);
  state.counters["rects"] = static_cast<double>(rects);
  state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GpuReplay)->Unit(benchmark::kMillisecond);

void BM_ImGuiDrawList(benchmark::State& state) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the peer leaves no imgui.ini in the working folder
  io.DisplaySize = ImVec2(1920, 1080);
  io.DeltaTime = 1.0f / 60;
  unsigned char* pixels;
  int w, h;
  // Called for its side effect: it builds the font atlas, which must exist before NewFrame(). The
  // pixels and sizes are not used.
  io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  ImGui::NewFrame();
  ImDrawList dl(ImGui::GetDrawListSharedData());
  for (auto _ : state) {
    // The reset empties the list's clip and texture stacks as well as its buffers, so both pushes
    // below must be repeated each turn before anything is drawn.
    dl._ResetForNewFrame();
    dl.PushClipRectFullScreen();
    dl.PushTextureID(io.Fonts->TexID);
    for (int i = 0; i < kCards; i++) {
      const float x = CardX(i), y = CardY(i);
      dl.AddRectFilled(ImVec2(x, y), ImVec2(x + kCardW, y + kCardH), IM_COL32(240, 240, 240, 255),
                       4);
      // ImGui takes two corners where the scene's op takes a size: x + 2 to x + kCardW - 2 is the
      // same 42 wide clip.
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
