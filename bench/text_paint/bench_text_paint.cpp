// One poster-grid frame of text into 1920 × 1080 pixels: 500 labels of two
// lines (English and Chinese titles at 14 and 16 px) from warm layouts,
// turned into glyph quads and drawn by the CPU renderer, against Pango and
// cairo showing the same laid-out PangoLayouts on an image surface.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/internal/raster/raster.h"
#include "framework/internal/text/system.h"
#include "framework/internal/text/testing/fonts.h"

namespace {

// Lays the labels out once before timing, then per iteration turns them into glyph quads in a
// scene and renders it, or does mainly one of these, as the bits of parts say. The scene, the text
// system and the renderer live across iterations. A built frame has a fixed order: BeginFrame,
// glyphs and ops, atlases, drawing if asked for, EndFrame. The cairo side paints kept PangoLayouts
// at the same places.
constexpr int kW = 1920, kH = 1080, kCols = 25;

struct label {
  std::string text;
  float size;
  float x, y;
};

std::vector<label> labels() {
  static const char* en[] = {"The Long Night", "Return of the River", "A Quiet Harbour",
                             "Winter Lights", "The Last Orchard"};
  static const char* zh[] = {"\u6f2b\u957f\u7684\u591c", "\u6cb3\u6d41\u7684\u5f52\u6765",
                             "\u5b89\u9759\u7684\u6e2f\u53e3", "\u51ac\u65e5\u706f\u706b",
                             "\u6700\u540e\u7684\u679c\u56ed"};
  std::vector<label> out;
  for (int i = 0; i < 500; ++i) {
    const std::string title = i % 2 ? zh[i % 5] : en[i % 5];
    // 25 columns by 20 rows; the divisions are whole, so a cell is 76 by 54 px. Label 26 lands at
    // x = 76, y = 54, and the last row starts at 1,026.
    out.push_back({fmt::format("{}\n{} \u00b7 {}", title, 1990 + i % 30, i), i % 4 < 2 ? 14.f : 16.f,
                   static_cast<float>(i % kCols * (kW / kCols)),
                   static_cast<float>(i / kCols * (kH / 20))});
  }
  return out;
}

// Which parts to time: 3 both, 1 the glyph quads alone, 2 the drawing alone.
void posterGrid(benchmark::State& st, int parts) {
  const auto ls = labels();
  vesk::text::System sys;
  std::vector<std::shared_ptr<const vesk::text::Layout>> layouts;
  for (const auto& l : ls) {
    vesk::text::Params p;
    p.Text = l.text;
    p.Style.Family = "DejaVu Sans";
    p.Style.Size = l.size;
    layouts.push_back(sys.Layout(p));
  }
  // Declared outside the loop because mode 2 draws the scene of the first iteration again and
  // again.
  vesk::scene::Scene s;
  // A window's renderer, made to redraw the whole frame each time.
  vesk::raster::Renderer r;
  auto drawFrame = [&] {
    r.Invalidate();
    benchmark::DoNotOptimize(r.Render(s).size());
  };
  int64_t glyphs = 0;
  bool made = false;
  for (auto _ : st) {
    // Bit 1 is clear only in mode 2: its first iteration still builds the scene, and later ones go
    // straight to drawing.
    if ((parts & 1) == 0 && made) {
      drawFrame();
      continue;
    }
    made = true;
    s.Reset(kW, kH, vesk::scene::Color{255, 255, 255, 255});
    sys.BeginFrame();
    s.Text = sys.TextParams();
    // When the system reports itself full after a pass, room is made and the quads are built again
    // from nothing, in at most three passes. Glyphs and Ops are cleared together because the ops
    // index into the glyphs.
    for (int pass = 0; pass < 3; ++pass) {
      s.Glyphs.clear();
      s.Ops.clear();
      for (size_t i = 0; i < ls.size(); ++i) {
        vesk::scene::Op op;
        op.Kind = vesk::scene::kOpGlyphs;
        // Start and End form a half-open range: with 20 quads present and 12 added, the op covers
        // 20 up to 32.
        op.Start = static_cast<int32_t>(s.Glyphs.size());
        sys.AppendGlyphs(s.Glyphs, *layouts[i], 0, false, true, 0, ls[i].x, ls[i].y, 1, 0, 0, 0,
                         kH, 0xFF202020u);
        op.End = static_cast<int32_t>(s.Glyphs.size());
        s.Ops.push_back(op);
      }
      if (!sys.Full()) break;
      sys.MakeRoom();
    }
    // Taken after the passes, since appending or making room may change the atlases.
    s.MaskAtlas = sys.MaskAtlas();
    s.ColorAtlas = sys.ColorAtlas();
    if (parts & 2) drawFrame();
    sys.EndFrame();
    glyphs += static_cast<int64_t>(s.Glyphs.size());
  }
  // The glyphs of one frame, whatever the iteration count; the running sum only keeps the work
  // from being dropped.
  st.counters["glyphs"] = static_cast<double>(s.Glyphs.size());
  benchmark::DoNotOptimize(glyphs);
}
void BM_PosterGrid_Vesk(benchmark::State& st) { posterGrid(st, 3); }
void BM_PosterGrid_VeskQuadsOnly(benchmark::State& st) { posterGrid(st, 1); }
void BM_PosterGrid_VeskDrawOnly(benchmark::State& st) { posterGrid(st, 2); }
BENCHMARK(BM_PosterGrid_Vesk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PosterGrid_VeskQuadsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PosterGrid_VeskDrawOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PosterGrid_PangoCairo(benchmark::State& st) {
  const auto ls = labels();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t* cr = cairo_create(surface);
  PangoFontDescription* d14 = pango_font_description_from_string("DejaVu Sans 14px");
  PangoFontDescription* d16 = pango_font_description_from_string("DejaVu Sans 16px");
  std::vector<PangoLayout*> layouts;
  for (const auto& l : ls) {
    PangoLayout* pl = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(pl, l.size == 14 ? d14 : d16);
    pango_layout_set_text(pl, l.text.c_str(), -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(pl, &w, &h);  // Laid out before timing.
    layouts.push_back(pl);
  }
  for (auto _ : st) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The three channels of 0x20 match the 0xFF202020 passed to AppendGlyphs.
    cairo_set_source_rgb(cr, 0x20 / 255.0, 0x20 / 255.0, 0x20 / 255.0);
    for (size_t i = 0; i < ls.size(); ++i) {
      cairo_move_to(cr, ls[i].x, ls[i].y);
      pango_cairo_show_layout(cr, layouts[i]);
    }
    // Finishes pending drawing before the pixels are read.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  for (PangoLayout* pl : layouts) g_object_unref(pl);
  pango_font_description_free(d14);
  pango_font_description_free(d16);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_PosterGrid_PangoCairo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  vesk::text::testing::UseHermeticFonts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
