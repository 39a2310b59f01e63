// Showing CPU frames: 1920 × 1080 frames presented into a window under Xvfb,
//   GtkSurface  through the GTK back end's surface, one synchronous repaint
//               (FrameNow) per frame, waited for by a round trip to the server;
//   SDL2        through SDL2's window surface (SDL_UpdateWindowSurface, which
//               puts the image through MIT-SHM and syncs).
// Each run shows 600 frames; frames per second is the figure to compare.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/common/null_app_handler.h"
#include "framework/base/testing/x_server.h"
#include "framework/internal/gtk/gtk.h"
#include "framework/internal/gtk/surface_linux.h"

namespace {

// Both benchmarks alternate two solid-colour frames, so each new frame differs from the last over
// the whole window. The GTK one is driven by events: a repaint calls back into Presenter, which
// hands over the pixels, while the SDL one copies them into the window surface itself. The two
// share the window size and frame count, and main starts the X server before either toolkit
// connects to it.
constexpr int kW = 1920, kH = 1080, kFrames = 600;

std::string Frame(uint32_t argb) {
  std::string px(static_cast<size_t>(kW) * kH * 4, '\0');
  // Copies the colour in the machine's byte order: on a little-endian one 0xff204080 is stored as
  // 80 40 20 ff. A frame takes 1920 × 1080 × 4 = 8,294,400 bytes.
  for (size_t i = 0; i < px.size(); i += 4) std::memcpy(&px[i], &argb, 4);
  return px;
}

struct Presenter : vesk::platform::WindowHandler {
  bool SurfaceEvent(const vesk::platform::SurfaceEvent& e) override {
    // Events that arrive before GtkSurface has set the pointer are declined.
    if (e.Kind != 0 || !surface) return false;
    // Even counts pick b and odd ones a, so the first frame shown is b.
    const std::string& px = (n++ & 1) ? a : b;
    surface->PresentPixels(px, kW * 4, kW, kH);
    surface->FirstFrame();
    return true;
  }
  vesk::gtk::Surface* surface = nullptr;
  std::string a = Frame(0xff204080), b = Frame(0xff804020);
  int n = 0;
};

vesk::gtk::Backend* g_backend = nullptr;
vesk::bench::NullAppHandler g_app;

void GtkSurface(benchmark::State& state) {
  // Declared before the window, so the handler outlives it.
  Presenter p;
  vesk::platform::WindowOptions o;
  o.Width = kW;
  o.Height = kH;
  o.Frameless = true;
  o.Focusable = true;
  o.Surface = true;
  auto w = g_backend->NewWindow(o, &p);
  if (!w) {
    state.SkipWithError("no window");
    return;
  }
  auto* s = dynamic_cast<vesk::gtk::Surface*>((*w)->Surface());
  p.surface = s;
  (*w)->Show();
  s->RequestFrame();
  // Steps until the toplevel is mapped, 200 times at most; the 20 further steps let start-up
  // events through before timing begins.
  for (int i = 0; i < 200 && !gtk_widget_get_mapped(gtk_widget_get_toplevel(s->widget())); ++i) g_backend->Step();
  for (int i = 0; i < 20; ++i) g_backend->Step();
  GdkDisplay* d = gdk_display_get_default();
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f) {
      s->FrameNow();
      gdk_display_sync(d);
    }
  }
  // A rate counter is divided by the elapsed time: one iteration of 600 frames in 3 seconds gives
  // 200.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
  // Every repaint presented: a frame the draw did not get would not count.
  state.counters["presented"] = p.n;
  (*w)->Close();
}

void SDL2(benchmark::State& state) {
  SDL_Window* win = SDL_CreateWindow("sdl", 0, 0, kW, kH, SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
  if (!win) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_Surface* surf = SDL_GetWindowSurface(win);
  std::string a = Frame(0xff204080), b = Frame(0xff804020);
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
  }
  int n = 0;
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f) {
      const std::string& px = (n++ & 1) ? a : b;
      SDL_LockSurface(surf);
      for (int y = 0; y < kH; ++y) {
        // Copies row by row because the surface's pitch may exceed the 7,680 bytes of a packed
        // row.
        std::memcpy(static_cast<char*>(surf->pixels) + static_cast<size_t>(y) * surf->pitch,
                    px.data() + static_cast<size_t>(y) * kW * 4, static_cast<size_t>(kW) * 4);
      }
      SDL_UnlockSurface(surf);
      SDL_UpdateWindowSurface(win);
    }
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
  SDL_DestroyWindow(win);
}

// One iteration already holds 600 frames. Real time is used because the X server's share of the
// work happens in another process, which this one's CPU time would miss.
BENCHMARK(GtkSurface)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(SDL2)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  vesk::testing::XServer server;
  vesk::testing::XServerOptions opts;
  opts.screen = "1920x1080x24";
  server.Start(opts);
  g_backend = vesk::gtk::Backend::New().release();
  if (!g_backend->Init(&g_app, {})) return 1;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Both toolkits shut down before the server stops, while their connections still have a peer.
  SDL_Quit();
  g_backend->Exiting();
  server.Stop();
  return 0;
}
