// The player overlay of a playing session at 1920 × 1080 with the HUD up (the
// top bar; the bottom bar with 40 chapter ticks, a buffered range and the tool
// cluster), one frame per playerSeek change as an engine report brings it:
//   Overlay/SeekFrame  the change, layout, paint with reuse and the CPU
//                      renderer's redraw of the damaged rectangles
//   Cairo/BottomBar    cairo drawing the same bottom bar in full into a
//                      1920 × 1080 ARGB32 surface: the card gradient, the track,
//                      the ticks and the knob, the round buttons and the two
//                      time labels with cairo's toy text API; shadows as plain
//                      offset fills, since cairo has no blur
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/internal/app/app.h"
#include "app/internal/app/player_view.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/mpv/player.h"
#include "framework/internal/raster/raster.h"
#include "framework/internal/text/testing/fonts.h"
#include "framework/style/options.h"
#include "framework/ui/bindings.h"
#include "framework/ui/engine.h"

namespace {

using namespace std::chrono_literals;
using orvan::app::App;
using orvan::app::overlayBuild;
using orvan::app::testing::PageWindow;
// Both benchmarks use this size, for the window in one and the ARGB32 surface in the other, so
// their pixel areas match.
constexpr float kW = 1920, kH = 1080;
// In seconds. The 40 chapters stand 170 s apart, so the last, at 6800 s, still falls inside the
// duration.
constexpr double kDuration = 7200;

// The clip is written to the temp directory once and found there by later runs. The result is null
// when ffmpeg exits with an error or the player can't open the clip, and the caller must check for
// it.
std::shared_ptr<orvan::mpv::Player> openClip() {
  const std::string clip = (std::filesystem::temp_directory_path() / "orvan-bench-overlay.mkv").string();
  if (!std::filesystem::exists(clip)) {
    const std::string cmd = fmt::format(
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=160x90:rate=25:duration=2 "
        "-c:v libx264 -preset ultrafast '{}'",
        clip);
    if (std::system(cmd.c_str()) != 0) return nullptr;
  }
  orvan::mpv::OpenOptions o;
  o.URL = clip;
  auto p = orvan::mpv::Player::Open(std::move(o));
  // The opened player is moved out of the result into shared ownership, because the session built
  // below keeps a reference of its own.
  return p ? std::shared_ptr<orvan::mpv::Player>(std::move(*p)) : nullptr;
}

// The overlay build of a playing libmpv session with the HUD up.
std::shared_ptr<overlayBuild> playingBuild(App& a, std::shared_ptr<orvan::mpv::Player> mpv) {
  namespace r = vesk::reactive;
  auto s = std::make_shared<orvan::app::playerSession>();
  s->Item.Type = "Episode";
  s->Item.Name = "The Long Night";
  s->Item.SeriesName = "A Series";
  s->Item.ParentIndexNumber = 3;
  s->Item.IndexNumber = 4;
  s->PlayMethod = "DirectPlay";
  s->Engine = "libmpv";
  s->MPV = std::move(mpv);
  auto b = std::make_shared<overlayBuild>();
  b->app = &a;
  b->session = s;
  b->isLibmpv = true;
  // These signals get a fixed starting value and the bench doesn't write them again, so the frame
  // loop drives the overlay through playerSeek alone.
  b->hudHovered = r::NewSignal(false);
  b->scrubbing = r::NewSignal(false);
  b->osdVisible = r::NewSignal(false);
  b->osdText = r::NewSignal(std::string());
  b->osdIcon = r::NewSignal<orvan::app::svgPtr>(nullptr);
  b->osdProgress = r::NewSignal(-1.0);
  b->introSkipped = r::NewSignal(false);
  b->upNextDismissed = r::NewSignal(false);
  b->upNextCountdown = r::NewSignal(0);
  b->waitingForStream = r::NewSignal(false);
  b->bufferingShown = r::NewSignal(false);
  b->transferSpeed = r::NewSignal<int64_t>(0);
  b->badgeBannerOn = r::NewSignal(false);
  // Neither memo reads a signal, so a seek change gives them nothing to follow.
  b->promptKind = r::NewMemo([] { return std::string(); });
  b->badgeKey = r::NewMemo([] { return std::string(); });
  // Constant answers keep the HUD up although the loop moves the clock on by 1000 × 16 ms = 16 s
  // without any pointer input.
  b->hudVisible = [] { return true; };
  b->hudVisibleNow = [] { return true; };
  b->pausedIndicatorVisible = [] { return false; };
  b->badgeBannerPresent = [] { return false; };
  b->streamLoading = [] { return false; };
  b->upNextActive = [] { return false; };
  // The overlay is told two hours, not the 2 s of the clip that is really open, so that positions
  // from 600 s upwards lie inside the track.
  b->durationSec = [] { return kDuration; };
  b->durationSecNow = [] { return kDuration; };
  // The bench sends no input, so the actions do nothing.
  b->togglePause = [] {};
  b->stepVolume = [](double) {};
  b->skipIntro = [] {};
  b->seekTo = [](std::chrono::nanoseconds) {};
  b->skipBy = [](std::chrono::nanoseconds) {};
  b->toggleMute = [] {};
  b->showHUD = [] {};
  b->syncVideoRegions = [] {};
  b->titleBar = [] { return vesk::ui::TitleBar{}; };
  return b;
}

// Everything up to the loop is untimed setup: session, window, mount and one first render. Each
// iteration then sets a new position, runs one engine frame and redraws what that frame damaged.
void BM_OverlaySeekFrame(benchmark::State& st) {
  auto mpv = openClip();
  if (!mpv) {
    st.SkipWithError("no libmpv player");
    return;
  }
  PageWindow w(orvan::app::testing::AppHarness::Options{}, kW, kH);
  App& a = w.app();
  std::vector<orvan::emby::Chapter> chapters;
  // Chapter starts count 10,000,000 units to the second, so the first is 1,700,000,000 for 170 s.
  // The cast to int64_t comes first because the last, 68,000,000,000, doesn't fit in 32 bits.
  for (int i = 0; i < 40; ++i) chapters.push_back({int64_t(i + 1) * 170 * 10'000'000, fmt::format("Chapter {}", i + 1), "", ""});
  a.playerChapters.Set(chapters);
  a.playerVolume.Set(0.7);
  // The snapshot is copied, changed and set back, which leaves its other fields as they were.
  // CacheTime is in nanoseconds: 60 s ahead, the same buffered range the cairo version draws.
  auto snap = a.mpvSnap.Peek();
  snap.CacheTime = int64_t(60) * 1'000'000'000;
  snap.Ready = true;
  a.mpvSnap.Set(snap);
  a.playerSeek.Set(600);
  auto b = playingBuild(a, mpv);
  // The callback fills in b->ctx before overlayView gets b. It captures b by reference, and b
  // lives until the benchmark returns.
  w.Mount([&](App& app) {
    b->ctx = vesk::ui::Current();
    vesk::ui::Box()
        .Style({vesk::style::Width(vesk::style::Percent(100)), vesk::style::Height(vesk::style::Percent(100))})
        .Children([&] { orvan::app::overlayView(app, b); });
  });
  // The same renderer serves all frames. Its first render happens here, untimed, so the loop
  // measures redraws of damage and not the initial full picture.
  vesk::raster::Renderer r;
  r.Render(w.engine().prev);
  double seek = 600;
  int64_t redrawn = 0;
  for (auto _ : st) {
    // Steps of 0.2 s from 600 s reach 800 s after the 1000 registered iterations. The wrap at 7190
    // s matters only if that count is raised above about 32,950.
    seek += 0.2;
    if (seek > kDuration - 10) seek = 600;
    a.playerSeek.Set(seek);
    // The host's clock moves only by this call, so each frame sees exactly 16 ms pass, however
    // long the drawing took.
    w.host().advance(16ms);
    w.engine().frame(w.host().now());
    for (const auto& d : r.Render(w.engine().prev)) redrawn += (d.Max.X - d.Min.X) * (d.Max.Y - d.Min.Y);
  }
  // The summed areas of the damaged rectangles, averaged per frame. A rise here points to more
  // damage rather than slower drawing.
  st.counters["px_redrawn"] = static_cast<double>(redrawn) / static_cast<double>(st.iterations());
  st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}

// Adds a closed rounded rectangle to the current path without painting it; the caller fills or
// strokes. The four arcs run clockwise from the top right, and cairo_arc itself draws the straight
// edges between them.
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // A radius above half a side would make the arcs overlap: a 2 pixel wide bar asked for radius
  // 1.75 gets 1.
  r = std::min({r, w / 2, h / 2});
  // Without a new sub-path, the first arc would be joined by a line to a current point left by
  // earlier drawing.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// The surface, context and font are set up once outside the loop, so only drawing is timed.
void BM_CairoBottomBar(benchmark::State& st) {
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kW), int(kH));
  cairo_t* cr = cairo_create(surf);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  double seek = 600;
  // The card's top left corner comes to (590, 946), and the coordinates below are offsets from it.
  const double cw = 740, ch = 112, cx = (kW - cw) / 2, cy = kH - 22 - ch;
  for (auto _ : st) {
    seek += 0.2;
    if (seek > kDuration - 10) seek = 600;
    // Only the bar's own rectangle (with its shadow) is cleared, as a damage
    // redraw would.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // With the SOURCE operator a transparent colour replaces the pixels. Under OVER it would
    // change nothing, and the translucent layers would build up from frame to frame.
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_rectangle(cr, cx - 8, cy - 8, cw + 16, ch + 40);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Shadow, then the card's gradient and border.
    cairo_set_source_rgba(cr, 0, 0, 0, 133 / 255.0);
    roundRect(cr, cx + 6, cy + 14 + 6, cw - 12, ch - 12, 20);
    cairo_fill(cr);
    // Gradient coordinates are those of the surface, not of the shape, so they run from the card's
    // top at 946 to its bottom at 1058.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, cy, 0, cy + ch);
    cairo_pattern_add_color_stop_rgba(g, 0, 14 / 255.0, 14 / 255.0, 17 / 255.0, 117 / 255.0);
    cairo_pattern_add_color_stop_rgba(g, 1, 9 / 255.0, 9 / 255.0, 11 / 255.0, 143 / 255.0);
    cairo_set_source(cr, g);
    roundRect(cr, cx, cy, cw, ch, 20);
    // The path is kept for the border stroke below. The context holds its own reference to the
    // pattern, so ours can be dropped at once.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgba(cr, 1, 1, 1, 33 / 255.0);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
    // Track, buffered range, progress, ticks and knob.
    const double tx = cx + 20 + 44 + 12, tw = cw - 40 - 44 - 48 - 24, ty = cy + 12 + 10 - 1.75;
    // At 600 s, p is 0.083 and bf 0.092; on the 584 pixel track that is about 49 and 54 pixels.
    const double p = seek / kDuration, bf = (seek + 60) / kDuration;
    cairo_set_source_rgba(cr, 1, 1, 1, 56 / 255.0);
    roundRect(cr, tx, ty, tw, 3.5, 1.75);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 87 / 255.0);
    roundRect(cr, tx, ty, tw * bf, 3.5, 1.75);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    // The minimum width equals the bar's height, so near position 0 it shrinks to a round dot and
    // no further.
    roundRect(cr, tx, ty, std::max(tw * p, 3.5), 3.5, 1.75);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 14 / 255.0, 14 / 255.0, 16 / 255.0, 191 / 255.0);
    for (int i = 0; i < 40; ++i) {
      // The ticks gather in one path and are filled together after the loop. Subtracting 0.75
      // centres each on its chapter: the first, at 170 s, lies 13.8 pixels into the track.
      cairo_rectangle(cr, tx + (i + 1) * 170 / kDuration * tw - 0.75, ty, 1.5, 3.5);
    }
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 115 / 255.0);
    cairo_arc(cr, tx + tw * p, ty + 1.75 + 2, 6, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_arc(cr, tx + tw * p, ty + 1.75, 6, 0, 2 * M_PI);
    cairo_fill(cr);
    // Time labels.
    cairo_set_font_size(cr, 11.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 194 / 255.0);
    const std::string elapsed = fmt::format("{}:{:02d}:{:02d}", int(seek) / 3600, int(seek) / 60 % 60, int(seek) % 60);
    // Both labels drop fractions: at 600.2 s they read 0:10:00 and -1:49:59, the latter from
    // 6599.8 cut to 6599.
    const int left = int(kDuration - seek);
    const std::string rest = fmt::format("-{}:{:02d}:{:02d}", left / 3600, left / 60 % 60, left % 60);
    cairo_move_to(cr, cx + 20, cy + 26);
    cairo_show_text(cr, elapsed.c_str());
    cairo_move_to(cr, cx + cw - 20 - 48, cy + 26);
    cairo_show_text(cr, rest.c_str());
    // Volume bar and the round buttons of the three clusters.
    const double row = cy + 12 + 20 + 8 + 20;
    cairo_set_source_rgba(cr, 1, 1, 1, 51 / 255.0);
    roundRect(cr, cx + 20 + 40, row - 2, 70, 4, 2);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    // 49 of 70 pixels is the volume of 0.7 that the overlay benchmark sets.
    roundRect(cr, cx + 20 + 40, row - 2, 49, 4, 2);
    cairo_fill(cr);
    // Centres of the ten small buttons. The larger one in the middle, at cw / 2, is drawn after
    // the loop.
    const double buttons[] = {cx + 36,        cx + cw / 2 - 86, cx + cw / 2 - 46, cx + cw / 2 + 46,
                              cx + cw / 2 + 86, cx + cw - 196,  cx + cw - 160,    cx + cw - 124,
                              cx + cw - 88,   cx + cw - 52};
    for (double bx : buttons) {
      cairo_set_source_rgba(cr, 1, 1, 1, 38 / 255.0);
      cairo_arc(cr, bx, row, 16, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_set_source_rgba(cr, 1, 1, 1, 219 / 255.0);
      cairo_arc(cr, bx, row, 6, 0, 2 * M_PI);
      cairo_fill(cr);
    }
    cairo_set_source_rgba(cr, 0, 0, 0, 92 / 255.0);
    cairo_arc(cr, cx + cw / 2, row + 4, 20, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 41 / 255.0);
    cairo_arc(cr, cx + cw / 2, row, 20, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_surface_flush(surf);
  }
  st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  cairo_destroy(cr);
  cairo_surface_destroy(surf);
}

// The equal fixed count takes both benchmarks through the same positions.
BENCHMARK(BM_OverlaySeekFrame)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoBottomBar)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

// Written out instead of using BENCHMARK_MAIN because the test fonts have to be chosen before a
// benchmark lays out text.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vesk::text::testing::UseHermeticFonts();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
