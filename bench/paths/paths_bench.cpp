// Path masks on the UI thread: 300 shapes (closed cubic blobs of 64 to 256
// pixels, half filled, half stroked 3 pixels wide with round joins, a third of
// the strokes dashed) in one 1920 × 1080 frame.
//   FirstFrame  every mask flattened, outlined and rasterised, against cairo
//               filling and stroking the same paths into A8 surfaces.
//   MovedFrame  every shape moved by whole pixels: the masks are found by key,
//               against cairo drawing them all again (the same work as above).
#include <benchmark/benchmark.h>
#include <cairo/cairo.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "framework/internal/text/system.h"
#include "framework/ui/paint_testing.h"
#include "framework/ui/path.h"

namespace {

using namespace vesk::ui;
namespace style = vesk::style;
namespace scene = vesk::scene;
namespace uit = vesk::ui::testing;

constexpr int kShapes = 300;
constexpr float kW = 1920, kH = 1080;

struct Blob {
  float x = 0, y = 0, size = 0;
  std::vector<std::array<float, 6>> curves;  // c1, c2, end around the centre
  float sx = 0, sy = 0;                      // the start point
  bool stroked = false, dashed = false;
};

const std::vector<Blob>& blobs() {
  static const std::vector<Blob> all = [] {
    std::vector<Blob> out;
    std::mt19937 rng(11);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    for (int i = 0; i < kShapes; i++) {
      Blob b;
      b.size = uni(64, 256);
      b.x = uni(0, kW - b.size);
      b.y = uni(0, kH - b.size);
      b.stroked = i % 2 == 1;
      b.dashed = b.stroked && i % 3 == 0;
      const int n = 4 + i % 3;
      const float r = b.size / 2 - 4;
      auto at = [&](float a, float rr) { return std::array<float, 2>{r + 2 + rr * std::cos(a), r + 2 + rr * std::sin(a)}; };
      std::vector<std::array<float, 2>> pts;
      for (int k = 0; k < n; k++) pts.push_back(at(6.2831853f * k / n, r * uni(0.6f, 1.0f)));
      b.sx = pts[0][0], b.sy = pts[0][1];
      for (int k = 0; k < n; k++) {
        const auto& p = pts[k];
        const auto& q = pts[(k + 1) % n];
        // Control points pushed outwards so the outline bulges.
        b.curves.push_back({p[0] + (q[1] - p[1]) * 0.3f + (q[0] - p[0]) * 0.3f,
                            p[1] - (q[0] - p[0]) * 0.3f + (q[1] - p[1]) * 0.3f,
                            q[0] + (q[1] - p[1]) * 0.3f - (q[0] - p[0]) * 0.3f,
                            q[1] - (q[0] - p[0]) * 0.3f - (q[1] - p[1]) * 0.3f, q[0], q[1]});
      }
      out.push_back(std::move(b));
    }
    return out;
  }();
  return all;
}

constexpr float kDash[] = {12, 6};

void drawOurs(Painter& p, float dx) {
  static Path path;
  const style::Color fill = uit::Rgb(40, 120, 220), line = uit::Rgb(230, 90, 30);
  for (const Blob& b : blobs()) {
    path.Reset();
    const float ox = b.x + dx, oy = b.y;
    path.MoveTo(ox + b.sx, oy + b.sy);
    for (const auto& c : b.curves) path.CubeTo(ox + c[0], oy + c[1], ox + c[2], oy + c[3], ox + c[4], oy + c[5]);
    path.Close();
    if (b.stroked) {
      path.Join(LineJoin::Round);
      if (b.dashed) path.Dash(kDash, 0);
      p.StrokePath(path, 3, line);
    } else {
      p.FillPath(path, fill);
    }
  }
}

// Each window draws through a text system of its own, so its masks start
// from an empty atlas: the shared one would keep them from an earlier window.
struct PathWindow {
  vesk::text::System text;
  uit::PaintWin w{kW, kH};
  float dx = 0;
  bool on = false;
  PathWindow() {
    w.e.textSystem = &text;
    nodeID n = w.Box(w.e.root, uit::Sized(kW, kH));
    w.X(n).draw = [this](Painter& p, const scene::Rect&) {
      if (on) drawOurs(p, dx);
    };
    w.Frame();  // the engine's own first frame, without shapes
    on = true;
  }
  void Frame() {
    w.e.mark(w.e.root, kDirtyPaint);
    w.FrameFresh();
  }
};

void FirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto win = std::make_unique<PathWindow>();
    state.ResumeTiming();
    win->Frame();
    state.PauseTiming();
    const bool drew = win->w.Painted().Glyphs.size() >= kShapes;
    win.reset();
    state.ResumeTiming();
    if (!drew) {
      state.SkipWithError("shapes were not drawn");
      break;
    }
  }
}
BENCHMARK(FirstFrame)->Unit(benchmark::kMillisecond);

void MovedFrame(benchmark::State& state) {
  PathWindow win;
  // A mask is kept once it is seen again; then moves are lookups.
  for (int i = 0; i < 3; i++) {
    win.dx += 1;
    win.Frame();
  }
  for (auto _ : state) {
    win.dx = win.dx >= 8 ? 1 : win.dx + 1;
    win.Frame();
  }
  if (win.w.Painted().Glyphs.size() < kShapes) state.SkipWithError("shapes were not drawn");
}
BENCHMARK(MovedFrame)->Unit(benchmark::kMicrosecond);

void CairoMasks(benchmark::State& state) {
  const double dash[] = {12, 6};
  for (auto _ : state) {
    for (const Blob& b : blobs()) {
      const int side = static_cast<int>(std::ceil(b.size)) + 4;
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, side, side);
      cairo_t* cr = cairo_create(s);
      cairo_move_to(cr, b.sx, b.sy);
      for (const auto& c : b.curves) cairo_curve_to(cr, c[0], c[1], c[2], c[3], c[4], c[5]);
      cairo_close_path(cr);
      if (b.stroked) {
        cairo_set_line_width(cr, 3);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        if (b.dashed) cairo_set_dash(cr, dash, 2, 0);
        cairo_stroke(cr);
      } else {
        cairo_fill(cr);
      }
      cairo_destroy(cr);
      cairo_surface_flush(s);
      benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
      cairo_surface_destroy(s);
    }
  }
}
BENCHMARK(CairoMasks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
