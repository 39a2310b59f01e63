// The image cache's blurred backdrop from its disk file, against Pillow in the
// same run: read, decode a 1920 × 1080 JPEG, scale to 560 wide with
// Catmull-Rom, three box-blur rounds of radius 4, make the bitmap. Pillow does
// open, convert to RGBA, bicubic resize (Catmull-Rom) and three BoxBlur(4).
// Also a memory hit of Peek (key and list move).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "app/internal/imgcache/cache.h"
#include "app/internal/imgcache/nrgba.h"
#include "framework/internal/codec/codec.h"
#include "framework/base/http_client.h"
#include "framework/base/testing/image_encode.h"
#include "framework/base/testing/temp_dir.h"

namespace {

constexpr const char* kURL = "http://192.168.1.5:8096/emby/Items/abc/Images/Backdrop/0?tag=t1&maxWidth=1920&api_key=k";
constexpr int kW = 1920, kH = 1080;

// A photo-like backdrop: smooth gradients with noise, so the JPEG is of a
// realistic size (not a flat colour).
std::vector<uint8_t> Backdrop() {
  std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-12, 12);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * kW + x) * 3];
      p[0] = static_cast<uint8_t>(std::clamp(x * 255 / kW + noise(rng), 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(y * 255 / kH + noise(rng), 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp((x + y) * 128 / (kW + kH) + 64 + noise(rng), 0, 255));
    }
  }
  return vesk::testing::EncodeJPEG(kW, kH, rgb, TJPF_RGB, 90, TJSAMP_420);
}

struct Fixture {
  vesk::testing::TempDir dir{"bench-imgcache"};
  std::string jpeg_path;
  std::unique_ptr<orvan::imgcache::Cache> cache;
  Fixture() {
    auto bytes = Backdrop();
    cache = orvan::imgcache::Cache::New(std::make_shared<vesk::HttpClient>(), dir.path() + "/images", 260);
    const std::string plain = orvan::imgcache::cacheKey(kURL, 560);
    const std::string file = dir.path() + "/images/" + orvan::imgcache::diskCacheKey(kURL, plain) + ".img";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    jpeg_path = dir.path() + "/backdrop.jpg";
    std::ofstream(jpeg_path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
};

Fixture& F() {
  static Fixture* f = new Fixture();
  return *f;
}

double g_ours_ms = 0;

void DiskHitLoadBlurred(benchmark::State& state) {
  Fixture& f = F();
  vesk::Context ctx;
  for (auto _ : state) {
    state.PauseTiming();
    f.cache->ClearMemory();
    state.ResumeTiming();
    auto got = f.cache->LoadBlurred(ctx, kURL, 560, 4);
    if (!got || !*got) {
      state.SkipWithError("load failed");
      return;
    }
    benchmark::DoNotOptimize(*got);
  }
}
BENCHMARK(DiskHitLoadBlurred)->Unit(benchmark::kMillisecond)->Iterations(30);

void MemoryHitPeek(benchmark::State& state) {
  Fixture& f = F();
  vesk::Context ctx;
  if (!f.cache->Load(ctx, kURL, 560)) {
    state.SkipWithError("load failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(f.cache->Peek(kURL, 560));
}
BENCHMARK(MemoryHitPeek);

// Keeps the mean time of DiskHitLoadBlurred for the comparison with Pillow.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.benchmark_name() == "DiskHitLoadBlurred/iterations:30" && r.iterations > 0) {
        g_ours_ms = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void RunPeer() {
  const std::string cmd = std::string("/usr/bin/python3 ") + ORVAN_IMGCACHE_PEER + " " + F().jpeg_path + " 30";
  FILE* p = popen(cmd.c_str(), "r");
  double pillow_ms = 0;
  if (p) {
    if (std::fscanf(p, "pillow_blurred_ms %lf", &pillow_ms) != 1) pillow_ms = 0;
    pclose(p);
  }
  if (pillow_ms <= 0) {
    std::printf("\nPillow peer not run: install python3-pil\n");
    return;
  }
  std::printf("\n%-22s %10s %10s %8s\n", "blurred backdrop", "ours ms", "Pillow ms", "ratio");
  std::printf("%-22s %10.2f %10.2f %7.2fx\n", "disk hit, 560, r4", g_ours_ms, pillow_ms,
              g_ours_ms > 0 ? g_ours_ms / pillow_ms : 0);
}

}  // namespace

// The steps of the disk hit alone, on the calling thread: where the time goes.
namespace {
std::vector<uint8_t> JpegBytes() {
  std::ifstream in(F().jpeg_path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
void PartDecode(benchmark::State& state) {
  auto b = JpegBytes();
  for (auto _ : state) benchmark::DoNotOptimize(vesk::codec::decodeImage(b));
}
BENCHMARK(PartDecode)->Unit(benchmark::kMillisecond);
void PartScale(benchmark::State& state) {
  auto b = JpegBytes();
  auto pic = vesk::codec::decodeImage(b);
  for (auto _ : state) benchmark::DoNotOptimize(orvan::imgcache::scaleToNRGBA(**pic, 560));
}
BENCHMARK(PartScale)->Unit(benchmark::kMillisecond);
void PartBlur(benchmark::State& state) {
  auto b = JpegBytes();
  auto pic = vesk::codec::decodeImage(b);
  auto img = orvan::imgcache::scaleToNRGBA(**pic, 560);
  for (auto _ : state) {
    auto c = img;
    orvan::imgcache::blurNRGBAEdgeClamped(&c, 4);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(PartBlur)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  RunPeer();
  return 0;
}
