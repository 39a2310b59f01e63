// Large PNG posters brought down to a 400-pixel limit: the streaming decoder
// against libpng's full decode followed by premultiplication and the box
// shrink, on a 4000 × 3000 RGBA file and an RGB one. Besides time, each case
// reports the peak heap it reached (every malloc of the process is counted,
// libpng's and zlib's included).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <random>

#include "framework/base/testing/image_encode.h"
#include "framework/internal/codec/codec.h"
#include "framework/internal/codec/png_stream.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {
std::atomic<int64_t> g_live{0}, g_peak{0};
void grew(void* p) {
  if (!p) return;
  const int64_t now = g_live.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                      static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
void shrank(void* p) {
  if (p) g_live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  grew(p);
  return p;
}
void* calloc(size_t a, size_t b) {
  void* p = __libc_calloc(a, b);
  grew(p);
  return p;
}
void* realloc(void* old, size_t n) {
  shrank(old);
  void* p = __libc_realloc(old, n);
  grew(p ? p : (n ? nullptr : nullptr));
  return p;
}
void free(void* p) {
  shrank(p);
  __libc_free(p);
}
void* memalign(size_t a, size_t n) {
  void* p = __libc_memalign(a, n);
  grew(p);
  return p;
}
void* aligned_alloc(size_t a, size_t n) { return memalign(a, n); }
int posix_memalign(void** out, size_t a, size_t n) {
  *out = memalign(a, n);
  return *out ? 0 : 12;
}
}

namespace {

using namespace vesk;

// A poster-like picture: smooth gradients with a little grain, so the file
// compresses the way photographs do rather than like noise or flat colour.
const std::vector<uint8_t>& poster(int color) {
  static std::vector<uint8_t> files[7];
  auto& f = files[color];
  if (!f.empty()) return f;
  testing::PNGDesc s;
  s.w = 4000;
  s.h = 3000;
  s.color = color;
  const int ch = color == 6 ? 4 : 3;
  s.samples.resize(static_cast<size_t>(s.w) * s.h * ch);
  std::mt19937 rng(5);
  size_t i = 0;
  for (int y = 0; y < s.h; y++) {
    for (int x = 0; x < s.w; x++) {
      const int grain = static_cast<int>(rng() % 9) - 4;
      s.samples[i++] = static_cast<uint8_t>((x / 16 + grain) & 0xff);
      s.samples[i++] = static_cast<uint8_t>((y / 12 + grain) & 0xff);
      s.samples[i++] = static_cast<uint8_t>(((x + y) / 28) & 0xff);
      if (ch == 4) s.samples[i++] = static_cast<uint8_t>(128 + ((x ^ y) >> 5) % 128);
    }
  }
  f = testing::EncodePNG(s);
  return f;
}

void report(benchmark::State& state, int64_t base) {
  state.counters["peak_heap_MB"] = static_cast<double>(g_peak.load() - base) / (1 << 20);
}

void BM_Streaming(benchmark::State& state) {
  const auto& file = poster(static_cast<int>(state.range(0)));
  const int64_t base = g_live.load();
  g_peak = base;
  for (auto _ : state) {
    auto img = codec::decodeBitmapScaledPNG(file, 400);
    if (!img || img->W != 400) state.SkipWithError("declined");
    benchmark::DoNotOptimize(img);
  }
  report(state, base);
}

void BM_LibPNGPremultiplyShrink(benchmark::State& state) {
  const auto& file = poster(static_cast<int>(state.range(0)));
  const int64_t base = g_live.load();
  g_peak = base;
  for (auto _ : state) {
    auto pic = codec::decodeImage(file);
    if (!pic) state.SkipWithError("decode failed");
    auto img = codec::shrinkImage(scene::NewImage(std::move(**pic)), 400);
    pic->reset();
    benchmark::DoNotOptimize(img);
  }
  report(state, base);
}

// 6: 8-bit RGBA, 2: 8-bit RGB.
BENCHMARK(BM_Streaming)->Arg(6)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibPNGPremultiplyShrink)->Arg(6)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
