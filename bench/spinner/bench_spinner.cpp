// A 1260 × 820 window whose only change per frame is a 16-pixel ring spinner
// at 30 frames a second: the frame (layout, the spinner's paint, the scene)
// and the CPU renderer's redraw of the damaged rectangle; against cairo
// drawing the same track and quarter arc (same radii, widths and round caps)
// into the ring's rectangle of a 1260 × 820 ARGB32 surface.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>

#include "framework/internal/raster/raster.h"
#include "framework/plugins/loading/loading.h"
#include "framework/style/options.h"
#include "framework/ui/engine.h"
#include "framework/ui/testing/test_host.h"

namespace {

using namespace vesk;

constexpr float kW = 1260, kH = 820, kSize = 16;
constexpr auto kStep = std::chrono::microseconds(34000);

// Fires the due wake-ups from the first one not yet done: the test host keeps
// every wake-up ever asked for, and scanning them all would be measured too.
void fireDue(ui::testing::TestHost& host, size_t& from) {
  auto& w = host.wakeUps;
  while (from < w.size() && (w[from].done || w[from].cancelled)) from++;
  for (size_t i = from; i < w.size(); i++)
    if (!w[i].done && !w[i].cancelled && w[i].at <= host.clock) host.fire(i);
}

void BM_VeskSpinnerFrame(benchmark::State& st) {
  ui::testing::TestHost host;
  ui::engine e{&host};
  e.width = kW;
  e.height = kH;
  e.mount([] {
    ui::Box().baseStyle({style::Width(kW), style::Height(kH)}).Children([] {
      loading::Ring(loading::Options{.Size = kSize, .FrameRate = 30});
    });
  });
  raster::Renderer r;
  e.frame(host.now());
  r.Render(e.prev);
  int64_t redrawn = 0;
  size_t from = 0;
  for (auto _ : st) {
    host.advance(kStep);
    fireDue(host, from);
    e.frame(host.now());
    for (const auto& d : r.Render(e.prev)) redrawn += (d.Max.X - d.Min.X) * (d.Max.Y - d.Min.Y);
  }
  st.counters["px_redrawn"] = static_cast<double>(redrawn) / static_cast<double>(st.iterations());
}

void BM_CairoRing(benchmark::State& st) {
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t* cr = cairo_create(surf);
  const double u = kSize / 24.0;
  double t = 0;
  for (auto _ : st) {
    t += 0.0416667;  // 33.3 ms of an 800 ms turn
    const double theta = 2 * M_PI * (t - std::floor(t));
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, kSize, kSize);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_line_width(cr, 2.5 * u);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, 0.2);
    cairo_new_path(cr);
    cairo_arc(cr, 12 * u, 12 * u, 10 * u, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, 1);
    cairo_new_path(cr);
    cairo_arc(cr, 12 * u, 12 * u, 10 * u, theta, theta + 1.6);
    cairo_stroke(cr);
    cairo_restore(cr);
    cairo_surface_flush(surf);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surf);
}

BENCHMARK(BM_VeskSpinnerFrame);
BENCHMARK(BM_CairoRing);

}  // namespace

BENCHMARK_MAIN();
