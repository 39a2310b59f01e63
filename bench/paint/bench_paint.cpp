// A 1920 × 1080 poster-grid window of 600 cards (a rounded box with a border
// and a shadow, an image placeholder and two labels) painted into a scene:
// cold (every node painted), after one label changed, and after a whole-pixel
// scroll of the grid; against cairo's recording surface recording the same
// boxes and glyph runs (through its toy font API) each frame.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "framework/internal/text/testing/fonts.h"
#include "framework/ui/engine.h"
#include "framework/ui/testing/test_host.h"

namespace {

using namespace vesk;

// 30 × 20 gives the 600 cards. The placement in window and the cairo loop both compute from these
// constants, so a change reaches both sides.
constexpr int kCols = 30, kRows = 20;
constexpr float kW = 1920, kH = 1080;
constexpr float kCardW = 60, kCardH = 50, kGap = 4;

// Raises the colour's set flag along with the channels, which plain assignments to them would
// leave as it was.
style::Color rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  style::Color c;
  c.R = r, c.G = g, c.B = b, c.A = a;
  c.set = true;
  return c;
}
style::Length px(float v) { return style::Length(v); }

// Both sides take their strings from here and from year(), so they draw the same text. Years
// repeat every 30 cards: card 45 gets 1990 + 15 = 2005.
std::string title(int i) { return fmt::format("Film {}", i); }
std::string year(int i) { return fmt::format("{}", 1990 + i % 30); }

// host stands before e because the engine is constructed with its address; it is also destroyed
// after it.
struct window {
  ui::testing::TestHost host;
  ui::engine e{&host};
  ui::nodeID grid = 0;
  // Holds the title labels only, so the index is the card's number. The year labels are not kept.
  std::vector<ui::nodeID> labels;

  // Builds the styles and the tree, runs one frame, overwrites the positions by hand and paints
  // again. A benchmark thus starts from a scene that is already painted.
  window() {
    e.width = kW;
    e.height = kH;
    ui::cstyle clip{};
    clip.Width = px(kW);
    clip.Height = px(kH);
    clip.Overflow = style::OverflowMode::Clip;
    ui::cstyle rows{};
    rows.Direction = style::Axis::Row;
    rows.Wrap = true;
    rows.Gap = kGap;
    rows.Width = px(kW);
    rows.Padding.Left = rows.Padding.Top = 8;
    rows.Padding.set = true;
    ui::cstyle card{};
    card.Width = px(kCardW);
    card.Height = px(kCardH);
    card.Background = rgb(255, 255, 255);
    card.Radius = 6;
    card.BorderWidth = 1;
    card.BorderColor = rgb(200, 204, 214);
    card.Shadow.Y = 2;
    card.Shadow.Blur = 4;
    card.Shadow.Color = rgb(0, 0, 0, 60);
    card.Padding.Left = card.Padding.Top = card.Padding.Right = 3;
    card.Padding.set = true;
    ui::cstyle image{};
    image.Width = px(kCardW - 8);
    image.Height = px(22);
    image.Background = rgb(90, 100, 130);
    image.Radius = 3;
    ui::cstyle label{};
    label.Font = "DejaVu Sans";
    label.MarkSet(95);
    label.FontSize = 9;
    label.MarkSet(96);
    label.TextColor = rgb(30, 30, 40);
    label.MarkSet(100);
    label.NoWrap = true;
    label.MarkSet(104);
    // Each style is interned once and nodes refer to it by number, so 600 cards share these five.
    const uint32_t sClip = e.styles.internp(clip), sRows = e.styles.internp(rows),
                   sCard = e.styles.internp(card), sImage = e.styles.internp(image),
                   sLabel = e.styles.internp(label);
    ui::nodeID scroller = add(e.root, ui::kBox, sClip);
    grid = add(scroller, ui::kBox, sRows);
    // The children go in as image, title, year. The placement loop below walks them in that order,
    // so both have to change together.
    for (int i = 0; i < kCols * kRows; i++) {
      ui::nodeID c = add(grid, ui::kBox, sCard);
      add(c, ui::kBox, sImage);
      labels.push_back(text(c, title(i), sLabel));
      text(c, year(i), sLabel);
    }
    e.frame(host.now());
    // Scrolled content is laid out by the general layout, which is not part of
    // this build (it keeps children where they are): place the grid by hand,
    // as it would lay it out.
    auto put = [&](ui::nodeID n, float x, float y, float w, float h) {
      ui::node& N = e.nodes[n];
      N.x = x, N.y = y, N.w = w, N.h = h;
    };
    // 8 + 20 × 54 = 1088 px, a little more than the window's 1080.
    put(grid, 0, 0, kW, 8 + kRows * (kCardH + kGap));
    int i = 0;
    // Node id 0 ends the chain of siblings. i counts along to give the card's place in the grid.
    for (ui::nodeID c = e.nodes[grid].first; c; c = e.nodes[c].next, i++) {
      // The remainder gives the column, the integer division the row. Card 31 is in column 1 of
      // row 1: x = 8 + 64 = 72, y = 8 + 54 = 62.
      put(c, 8 + (i % kCols) * (kCardW + kGap), 8 + (i / kCols) * (kCardH + kGap), kCardW, kCardH);
      ui::nodeID k = e.nodes[c].first;
      // Positions are relative to the parent, so the same numbers serve every card.
      put(k, 3, 3, kCardW - 8, 22);
      k = e.nodes[k].next;
      put(k, 3, 27, kCardW - 6, 11);
      k = e.nodes[k].next;
      put(k, 3, 38, kCardW - 6, 11);
    }
    // Asks for painting only, so that the frame uses the positions just set.
    e.mark(e.root, ui::kDirtyPaint);
    e.frame(host.now());
  }
  ui::nodeID add(ui::nodeID parent, uint8_t kind, uint32_t style) {
    ui::nodeID id = e.alloc(kind);
    e.insert(parent, id, 0);
    e.setStyle(id, style);
    return id;
  }
  // Writes the text straight into the engine's table, which is enough while the tree is being
  // built; a later change goes through setText.
  ui::nodeID text(ui::nodeID parent, const std::string& t, uint32_t style) {
    ui::nodeID id = add(parent, ui::kText, style);
    e.texts[id] = t;
    return id;
  }
  void frame() { e.frame(host.now()); }
};

// Averages per iteration, taken from the growth since before: 3000 more painted nodes over 1000
// iterations read as 3. ops is no average but the number of operations in the last scene.
void counters(benchmark::State& st, const window& w, const ui::Stats& before) {
  const double n = static_cast<double>(st.iterations());
  st.counters["painted"] = (w.e.stats.Painted - before.Painted) / n;
  st.counters["reused"] = (w.e.stats.Reused - before.Reused) / n;
  st.counters["moved"] = (w.e.stats.Moved - before.Moved) / n;
  st.counters["ops"] = static_cast<double>(w.e.prev.Ops.size());
}

void BM_VeskCold(benchmark::State& st) {
  window w;
  // A copy taken after construction, so the constructor's own frames are not counted.
  const ui::Stats before = w.e.stats;
  for (auto _ : st) {
    w.e.theme0 = nullptr;  // no reuse: every node painted
    w.e.mark(w.e.root, ui::kDirtyPaint);
    w.frame();
  }
  counters(st, w, before);
}

void BM_VeskOneLabel(benchmark::State& st) {
  window w;
  const ui::Stats before = w.e.stats;
  int i = 0;
  for (auto _ : st) {
    // The first pass writes Film 73 over the Film 37 set at construction, so the text changes in
    // every iteration, the first included.
    w.e.setText(w.labels[37], i++ % 2 ? "Film 37" : "Film 73");
    w.frame();
  }
  counters(st, w, before);
}

void BM_VeskScroll(benchmark::State& st) {
  window w;
  const ui::nodeID scroller = w.e.nodes[w.grid].parent;
  const ui::Stats before = w.e.stats;
  int i = 0;
  for (auto _ : st) {
    // Switches between 0 and 1, always a whole pixel. The field is written directly, so the mark
    // below has to tell the engine that the scroller needs painting.
    w.e.x(scroller).scrollY = static_cast<float>(i++ % 2);
    w.e.mark(scroller, ui::kDirtyPaint);
    w.frame();
  }
  counters(st, w, before);
}

// Leaves a closed path for the caller to fill or stroke. Only the corners are given: cairo_arc
// draws a line from the current point to its start, which makes the straight sides. The new
// sub-path prevents such a line from an earlier point. Angles grow clockwise as y points down, so
// the first arc, from -90° to 0, is the top right corner.
void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -1.5708, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, 1.5708);
  cairo_arc(cr, x + r, y + h - r, r, 1.5708, 3.14159);
  cairo_arc(cr, x + r, y + r, r, 3.14159, 4.71239);
  cairo_close_path(cr);
}

// The same boxes and glyph runs, recorded: per card a shadow (a blurred box
// stands in as one more rounded fill), the bordered box, the image
// placeholder and two text runs.
void BM_CairoRecording(benchmark::State& st) {
  // Made before the loop, so formatting the strings is not timed.
  std::vector<std::string> titles, years;
  for (int i = 0; i < kCols * kRows; i++) titles.push_back(title(i)), years.push_back(year(i));
  const cairo_rectangle_t extents{0, 0, kW, kH};
  for (auto _ : st) {
    // A new surface per iteration, so each one records the whole window from nothing. The drawing
    // calls are stored, not turned into pixels.
    cairo_surface_t* s = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    cairo_t* cr = cairo_create(s);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 9);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (int i = 0; i < kCols * kRows; i++) {
      const double x = 8 + (i % kCols) * (kCardW + kGap), y = 8 + (i / kCols) * (kCardH + kGap);
      // 0.24 is about the 60 / 255 of the cards' shadow colour, and the 2 px added to y below are
      // its offset.
      cairo_set_source_rgba(cr, 0, 0, 0, 0.24);
      rounded(cr, x, y + 2, kCardW, kCardH, 6);
      cairo_fill(cr);
      rounded(cr, x, y, kCardW, kCardH, 6);
      cairo_set_source_rgb(cr, 1, 1, 1);
      // Keeps the path, so the border can be stroked along it without tracing the box again.
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0.78, 0.8, 0.84);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      rounded(cr, x + 3, y + 3, kCardW - 8, 22, 3);
      cairo_set_source_rgb(cr, 0.35, 0.39, 0.51);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0.12, 0.12, 0.16);
      // Cairo places text by its baseline, not its top: 35 is 8 px below the title label's top at
      // 27, and 46 is 8 px below the year's at 38.
      cairo_move_to(cr, x + 3, y + 35);
      cairo_show_text(cr, titles[i].c_str());
      cairo_move_to(cr, x + 3, y + 46);
      cairo_show_text(cr, years[i].c_str());
    }
    // The context holds a reference to the surface, so the recording is freed only when both are
    // released.
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
}

BENCHMARK(BM_VeskCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VeskOneLabel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VeskScroll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoRecording)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Comes before any benchmark builds a window, since the constructor's first frame already deals
  // with text.
  vesk::text::testing::UseHermeticFonts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
