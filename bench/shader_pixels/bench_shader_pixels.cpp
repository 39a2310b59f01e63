// The software draw of a custom shader: pixels::Color for every pixel of a
// 512 x 512 op, for the tint, blur and wave shaders of bench/shader, on one
// thread and on eight threads sharing one compiled program.
#include <benchmark/benchmark.h>

#include <bit>
#include <memory>
#include <thread>
#include <vector>

#include "framework/ui/shader/shader.h"
#include "bench/shader/ui_shaders.h"

namespace {

using namespace shader_bench;

constexpr int kSize = 512;

struct Setup {
  vesk::ui::shader::Shader shader;
  std::vector<uint32_t> words;
  vesk::scene::EffectOp op;
};

std::unique_ptr<Setup> Make(const char* src) {
  auto s = std::make_unique<Setup>();
  s->shader = vesk::ui::shader::MustCompile(src);
  s->words.assign(static_cast<size_t>(s->shader.words), std::bit_cast<uint32_t>(0.5f));
  for (int i = 0; i < 8; i++) s->words[static_cast<size_t>(i)] = std::bit_cast<uint32_t>(float(kSize));
  s->words[10] = std::bit_cast<uint32_t>(1.0f);
  for (int i = 11; i < 43; i++) s->words[static_cast<size_t>(i)] = 0;
  s->op.Uniforms = s->words;
  std::vector<uint8_t> pix(static_cast<size_t>(kSize) * kSize * 4);
  for (size_t i = 0; i < pix.size(); i++) pix[i] = static_cast<uint8_t>(i * 7);
  s->op.Images[3] = vesk::scene::Image::Make(kSize, kSize, std::move(pix));
  return s;
}

void Rows(const vesk::scene::EffectPixels& px, int from, int to) {
  for (int y = from; y < to; y++)
    for (int x = 0; x < kSize; x++) benchmark::DoNotOptimize(px.Color(nullptr, x + 0.5f, y + 0.5f));
}

void BM_Pixels(benchmark::State& state, const char* src) {
  auto s = Make(src);
  auto px = s->shader.fx->Pixels();
  px->Begin(s->op, 0, 0, kSize, kSize, {});
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (threads == 1) {
      Rows(*px, 0, kSize);
      continue;
    }
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
      workers.emplace_back([&px, t, threads] { Rows(*px, kSize * t / threads, kSize * (t + 1) / threads); });
    for (auto& w : workers) w.join();
  }
  state.counters["per_pixel"] = benchmark::Counter(
      double(kSize) * kSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Pixels, tint, kTint)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pixels, blur, kBlur)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pixels, wave, kWave)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
