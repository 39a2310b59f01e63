// The clipboard's image conversions on a 3840 × 2160 straight-alpha picture:
// to CF_DIB and CF_DIBV5, and a 32-bit bit-field DIBV5 back to an image,
// against gdk-pixbuf saving the same picture as BMP and loading that BMP.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <random>

#include "framework/internal/windows/clipboard_formats.h"

namespace {

using vesk::windows::rgbaImage;

constexpr int kW = 3840, kH = 2160;

// Built on the first call and shared by the benchmarks. The fixed seed gives the same pixels in
// every run; they are tightly packed, four bytes each, 3840 * 2160 * 4 = 33,177,600 bytes.
const rgbaImage& picture() {
  static const rgbaImage img = [] {
    rgbaImage i;
    i.width = kW;
    i.height = kH;
    i.pix.resize(static_cast<size_t>(kW) * kH * 4);
    std::mt19937 rng(7);
    for (size_t p = 0; p < i.pix.size(); p += 4) {
      const uint32_t r = rng();
      i.pix[p] = static_cast<char>(r);
      i.pix[p + 1] = static_cast<char>(r >> 8);
      i.pix[p + 2] = static_cast<char>(r >> 16);
      // Setting the top bit keeps alpha within 128 to 255: a random 0x12 becomes 0x92, and no
      // pixel is fully transparent.
      i.pix[p + 3] = static_cast<char>((r >> 24) | 0x80);  // translucent and opaque
    }
    return i;
  }();
  return img;
}

// The same pixels as picture(), held for the life of the process; callers borrow the pointer and
// must not unref it.
GdkPixbuf* pixbuf() {
  static GdkPixbuf* pb = [] {
    const rgbaImage& img = picture();
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kW, kH);
    const int stride = gdk_pixbuf_get_rowstride(p);
    guchar* dst = gdk_pixbuf_get_pixels(p);
    // Copied row by row because the pixbuf's stride may exceed the packed row of 3840 * 4 = 15,360
    // bytes; a single copy would then shift every later row.
    for (int y = 0; y < kH; ++y) std::memcpy(dst + y * stride, img.pix.data() + static_cast<size_t>(y) * kW * 4, kW * 4);
    return p;
  }();
  return pb;
}

void ToDIB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vesk::windows::imageToDIB(picture()));
}
BENCHMARK(ToDIB)->Unit(benchmark::kMillisecond);

void ToDIBV5(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vesk::windows::imageToDIBV5(picture()));
}
BENCHMARK(ToDIBV5)->Unit(benchmark::kMillisecond);

void FromDIBV5(benchmark::State& state) {
  // The DIB is made once before the loop, so only the conversion back is timed.
  const std::string dib = vesk::windows::imageToDIBV5(picture());
  for (auto _ : state) {
    auto img = vesk::windows::dibToImage(dib);
    if (!img) state.SkipWithError("the DIBV5 was refused");
    benchmark::DoNotOptimize(img);
  }
}
BENCHMARK(FromDIBV5)->Unit(benchmark::kMillisecond);

void PixbufSaveBMP(benchmark::State& state) {
  GdkPixbuf* pb = pixbuf();
  for (auto _ : state) {
    // Reset each round, so a failed save leaves null for g_free, which ignores it.
    gchar* buf = nullptr;
    gsize n = 0;
    if (!gdk_pixbuf_save_to_buffer(pb, &buf, &n, "bmp", nullptr, nullptr)) state.SkipWithError("save failed");
    g_free(buf);
  }
}
BENCHMARK(PixbufSaveBMP)->Unit(benchmark::kMillisecond);

void PixbufLoadBMP(benchmark::State& state) {
  gchar* buf = nullptr;
  gsize n = 0;
  // The BMP is encoded once, outside the timing, and its buffer is reused by every load.
  gdk_pixbuf_save_to_buffer(pixbuf(), &buf, &n, "bmp", nullptr, nullptr);
  for (auto _ : state) {
    GdkPixbufLoader* l = gdk_pixbuf_loader_new_with_type("bmp", nullptr);
    gdk_pixbuf_loader_write(l, reinterpret_cast<const guchar*>(buf), n, nullptr);
    // A loader must be closed before its last reference goes; closing also ends the parse. The
    // pixbuf fetched next belongs to the loader, so unreferencing the loader is enough.
    gdk_pixbuf_loader_close(l, nullptr);
    if (!gdk_pixbuf_loader_get_pixbuf(l)) state.SkipWithError("load failed");
    g_object_unref(l);
  }
  g_free(buf);
}
BENCHMARK(PixbufLoadBMP)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
