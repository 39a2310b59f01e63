// 10,000 tracks under the default spring (half four colour values, half fourteen
// pose values), retargeted every 30 frames and advanced for 600 frames of
// 16.67 ms: the per-frame cost of a busy window's motion. compare.sh runs the
// same shape under node against popmotion's spring generator.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "framework/ui/motion_track.h"

namespace {

using vesk::ui::Animation;
using vesk::ui::Time;
using vesk::ui::track;

constexpr int kTracks = 10000, kFrames = 600, kEvery = 30;
const auto kFrame = std::chrono::nanoseconds(16670000);

double Target(int v, int round) { return ((v * 7 + round * 13) % 100) / 100.0; }

void BM_Springs(benchmark::State& state) {
  const Animation spring{};
  std::vector<track> tracks;
  tracks.reserve(kTracks);
  double vals[14];
  for (auto _ : state) {
    state.PauseTiming();
    tracks.clear();
    const Time t0 = Time{} + std::chrono::hours(1);
    int v = 0;
    for (int i = 0; i < kTracks; i++) {
      const int n = i % 2 == 0 ? 4 : 14;
      const double zero[14] = {};
      tracks.push_back(track::make(std::span<const double>(zero, n), t0));
      for (int j = 0; j < n; j++) vals[j] = Target(v + j, 0);
      tracks.back().to(std::span<const double>(vals, n), t0, spring);
      v += n;
    }
    state.ResumeTiming();
    double sink = 0;
    for (int f = 1; f <= kFrames; f++) {
      const Time now = t0 + f * kFrame;
      if (f % kEvery == 0) {
        v = 0;
        for (auto& t : tracks) {
          for (int j = 0; j < t.n; j++) vals[j] = Target(v + j, f / kEvery);
          t.to(std::span<const double>(vals, t.n), now - kFrame, spring);
          v += t.n;
        }
      }
      for (auto& t : tracks) t.advance(now);
      sink += tracks[f % kTracks].value[0];
    }
    benchmark::DoNotOptimize(sink);
  }
}
BENCHMARK(BM_Springs)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
