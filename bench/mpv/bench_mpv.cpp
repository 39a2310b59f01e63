// One thumbnail of a generated 1080p clip: with a cold core (the pool emptied
// before each extraction), with a pooled core, and, for comparison, the ffmpeg
// command line writing a JPEG of the same size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "app/internal/mpv/thumbnail.h"

namespace {

namespace fs = std::filesystem;

const std::string& Clip() {
  static const std::string path = [] {
    std::string dir = (fs::temp_directory_path() / "orvan-bench-mpv").string();
    fs::create_directories(dir);
    std::string p = dir + "/hd.mkv";
    if (!fs::exists(p)) {
      std::string cmd = fmt::format(
          "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=20 "
          "-c:v libx264 -preset veryfast -g 50 '{}'",
          p);
      if (std::system(cmd.c_str()) != 0) std::abort();
    }
    return p;
  }();
  return path;
}

void BM_ExtractFrameColdCore(benchmark::State& state) {
  const std::string& clip = Clip();
  for (auto _ : state) {
    state.PauseTiming();
    orvan::mpv::DrainThumbPoolForTesting();
    state.ResumeTiming();
    auto jpeg = orvan::mpv::ExtractFrame(vesk::Context::Background(), clip, 640);
    if (!jpeg) state.SkipWithError(jpeg.error().Message().c_str());
    benchmark::DoNotOptimize(jpeg);
  }
}
BENCHMARK(BM_ExtractFrameColdCore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtractFramePooledCore(benchmark::State& state) {
  const std::string& clip = Clip();
  (void)orvan::mpv::ExtractFrame(vesk::Context::Background(), clip, 640);  // fills the pool
  for (auto _ : state) {
    auto jpeg = orvan::mpv::ExtractFrame(vesk::Context::Background(), clip, 640);
    if (!jpeg) state.SkipWithError(jpeg.error().Message().c_str());
    benchmark::DoNotOptimize(jpeg);
  }
}
BENCHMARK(BM_ExtractFramePooledCore)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame (10 % of 20 s) at the same size, through the ffmpeg command.
void BM_FfmpegCommand(benchmark::State& state) {
  const std::string& clip = Clip();
  std::string out = (fs::temp_directory_path() / "orvan-bench-mpv" / "ffmpeg.jpg").string();
  std::string cmd = fmt::format(
      "ffmpeg -nostdin -hide_banner -loglevel error -y -ss 2 -i '{}' -frames:v 1 -vf scale=640:360 -q:v 4 '{}'", clip,
      out);
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  }
}
BENCHMARK(BM_FfmpegCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
