// Every frame of a generated 1920 x 1080, 60 frames-a-second H.264 clip of 10 s
// from the decoder to the player's bitmap: the GStreamer engine with a
// VideoPlayer ticking as fast as frames come, against gst-launch-1.0's playbin
// decoding the same file into a fake sink. Both report the process CPU time
// they used (user + system, all threads) as cpu_s.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "framework/ui/testing/test_host.h"
#include "framework/ui/video/open.h"

namespace {

namespace fs = std::filesystem;

// The static is filled by a lambda, so the encode runs at most once per process, on the first
// call. The file stays in the temp folder and later runs use it as it is, so a change to the
// ffmpeg arguments shows only after the old hd60.mp4 is deleted or the name changes.
const std::string& Clip() {
  static const std::string path = [] {
    std::string dir = (fs::temp_directory_path() / "orvan-bench-frames").string();
    fs::create_directories(dir);
    std::string p = dir + "/hd60.mp4";
    if (!fs::exists(p)) {
      std::string cmd = fmt::format(
          "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=60:duration=10 "
          "-c:v libx264 -preset veryfast -pix_fmt yuv420p '{}'",
          p);
      if (std::system(cmd.c_str()) != 0) std::abort();
    }
    return p;
  }();
  return path;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// RUSAGE_SELF covers every thread of this process, while RUSAGE_CHILDREN covers only children that
// have ended and been waited for. Both totals grow for the life of the process, so callers
// subtract a reading taken before the work.
double CpuOf(int who) {
  rusage u{};
  getrusage(who, &u);
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

void BM_EnginePlayer(benchmark::State& state) {
  const std::string& clip = Clip();
  int64_t frames = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double before = CpuOf(RUSAGE_SELF);
    vesk::ui::video::engineOptions o;
    o.audioSink = "fakesink";
    o.unsynced = true;
    auto p = vesk::ui::video::open(clip, "", std::nullopt, o);
    if (!p) {
      state.SkipWithError(p.error().Message().c_str());
      return;
    }
    auto player = *p;
    vesk::ui::testing::TestHost host;
    vesk::ui::engine w(&host);
    w.width = w.height = 100;
    w.mount([] {});
    uint64_t lastImage = 0, lastVersion = 0;
    player->attach(&w);
    // The turn limit ends the loop even if the player never reports its end.
    for (int i = 0; i < 200000 && !player->Ended(); i++) {
      host.clock = std::chrono::steady_clock::now();
      // Timers fire only when nothing was queued. The 1 ms sleep keeps an idle loop from spinning,
      // which would add to the very CPU time being measured.
      if (host.drain() == 0) {
        host.fireDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      const auto& img = player->bmp->img;
      // A frame may come as a new image or as a new version of the same one, so both are compared:
      // going from ID 5, version 1 to ID 5, version 2 counts as one frame.
      if (img && (img->ID() != lastImage || img->Version() != lastVersion)) {
        lastImage = img->ID();
        lastVersion = img->Version();
        frames++;
      }
    }
    player->Close();
    // Read after Close(), so the cost of closing the player is part of the result.
    cpu += CpuOf(RUSAGE_SELF) - before;
  }
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EnginePlayer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_GstLaunchPeer(benchmark::State& state) {
  const std::string& clip = Clip();
  double cpu = 0;
  for (auto _ : state) {
    // The ffmpeg run in Clip() is also a child, but it has ended before this reading, so the
    // subtraction leaves it out.
    const double before = CpuOf(RUSAGE_CHILDREN);
    const std::string cmd = fmt::format(
        "gst-launch-1.0 -q playbin uri=file://{} video-sink='fakesink sync=false' audio-sink=fakesink", clip);
    // system() waits for the command to end, which is what makes its CPU time visible to the next
    // RUSAGE_CHILDREN reading.
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("gst-launch-1.0 failed");
    cpu += CpuOf(RUSAGE_CHILDREN) - before;
  }
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GstLaunchPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
