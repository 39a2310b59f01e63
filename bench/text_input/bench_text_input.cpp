// Typing into a focused single-line text input that holds 2,000 characters:
// each keystroke is a key down and a text event through the engine's event,
// then a frame whose scene the CPU renderer draws. Keystrokes go at the end of
// the text or in its middle. The peer re-lays and draws the same line per
// keystroke with Pango and cairo into an ARGB32 image of the input's size, in
// the same font.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <memory>
#include <string>

#include "framework/internal/platform/surface_event.h"
#include "framework/internal/raster/raster.h"
#include "framework/internal/text/testing/fonts.h"
#include "framework/style/options.h"
#include "framework/ui/engine.h"
#include "framework/ui/testing/test_host.h"
#include "framework/ui/text_input.h"

namespace {

namespace ek = vesk::platform::event_kind;

// Times one keystroke at a time against a text that grows by a character per iteration. On the
// Vesk side world owns a host, an engine and a mounted input; a keystroke sends two events and
// then runs a frame, whose scene reaches the host's present and is rendered there. The Pango side
// edits a plain string, sets it again on one layout and paints it. Both start from the same 2,000
// characters and type the same letters.
constexpr const char* kFamily = "DejaVu Sans";
constexpr float kSize = 14;
constexpr int kW = 400, kH = 24;
constexpr int kKeystrokes = 5000;

std::string startText() {
  static const char* words[] = {"the", "long", "night", "return", "of", "river", "quiet", "harbour"};
  std::string s;
  for (int i = 0; s.size() < 2000; i++) {
    if (!s.empty()) s += ' ';
    s += words[i % 8];
  }
  // The loop can overshoot, so the text is cut to exactly 2,000. It is pure ASCII, so a byte is a
  // character and the cut splits none.
  s.resize(2000);
  return s;
}

// A window whose presented scenes the CPU renderer draws.
class drawingHost : public vesk::ui::testing::TestHost {
 public:
  void present(const vesk::scene::Scene& s) override {
    TestHost::present(s);
    benchmark::DoNotOptimize(r.Render(s).size());
  }
  vesk::raster::Renderer r;
};

// The engine is given the host's address, so host is declared first and destroyed last.
struct world {
  drawingHost host;
  vesk::ui::engine e{&host};
  vesk::reactive::Signal<std::string> value = vesk::reactive::NewSignal(startText());
  vesk::ui::TextInputElement in;

  // The theme is a copy with the font changed and goes in before mount. The frames here run before
  // timing starts, and an empty selection at 1000 puts the caret in the middle.
  explicit world(bool middle) {
    auto t = std::make_shared<vesk::ui::Theme>(e.theme ? *e.theme : vesk::ui::Theme{});
    t->Font = kFamily;
    t->FontSize = kSize;
    e.theme = t;
    e.width = 800;
    e.height = 100;
    e.mount([&] {
      in = vesk::ui::TextInputBase(value);
      in.Style({vesk::style::Width(kW), vesk::style::Height(kH)});
    });
    frame();
    e.setFocus(in.id);
    if (middle) in.ed->select(1000, 1000);
    frame();
  }
  void frame() {
    host.advance(std::chrono::milliseconds(16));
    e.frame(host.now());
  }
  // Both events come before the single frame, so a keystroke costs one frame, not two.
  void keystroke(char c) {
    vesk::platform::SurfaceEvent down;
    down.Kind = ek::kKeyDown;
    down.Key = vesk::platform::key::Letter(c);
    down.PhysicalKey = down.Key;
    e.event(down);
    vesk::platform::SurfaceEvent text;
    text.Kind = ek::kTextInput;
    text.Text = std::string(1, c);
    e.event(text);
    frame();
  }
};

void typeInto(benchmark::State& st, bool middle) {
  world w(middle);
  int i = 0;
  // % binds before +, so the letters run from a to z and start over at i = 26.
  for (auto _ : st) w.keystroke(static_cast<char>('a' + i++ % 26));
  st.counters["chars"] = static_cast<double>(w.value.Peek().size());
  st.counters["frames"] = static_cast<double>(w.e.stats.Frames);
}
void BM_TextInput_AtEnd_Vesk(benchmark::State& st) { typeInto(st, false); }
void BM_TextInput_InMiddle_Vesk(benchmark::State& st) { typeInto(st, true); }
// The count is fixed because the text grows with each keystroke: a different count would mean a
// different average length.
BENCHMARK(BM_TextInput_AtEnd_Vesk)->Unit(benchmark::kMicrosecond)->Iterations(kKeystrokes);
BENCHMARK(BM_TextInput_InMiddle_Vesk)->Unit(benchmark::kMicrosecond)->Iterations(kKeystrokes);

void typePango(benchmark::State& st, bool middle) {
  std::string text = startText();
  size_t at = middle ? 1000 : text.size();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* pl = pango_cairo_create_layout(cr);
  PangoFontDescription* d = pango_font_description_from_string(fmt::format("{} {}px", kFamily, kSize).c_str());
  pango_layout_set_font_description(pl, d);
  pango_layout_set_text(pl, text.c_str(), -1);
  int i = 0;
  for (auto _ : st) {
    // at moves past the new letter, so typing in the middle goes from 1,000 to 6,000 and the
    // letters stay in order.
    text.insert(at++, 1, static_cast<char>('a' + i++ % 26));
    pango_layout_set_text(pl, text.c_str(), -1);
    // White covers the previous line before the new one is drawn.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, pl);
    // Cairo wants pending drawing flushed before the pixels are read directly.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  st.counters["chars"] = static_cast<double>(text.size());
  pango_font_description_free(d);
  g_object_unref(pl);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
void BM_TextInput_AtEnd_PangoCairo(benchmark::State& st) { typePango(st, false); }
void BM_TextInput_InMiddle_PangoCairo(benchmark::State& st) { typePango(st, true); }
BENCHMARK(BM_TextInput_AtEnd_PangoCairo)->Unit(benchmark::kMicrosecond)->Iterations(kKeystrokes);
BENCHMARK(BM_TextInput_InMiddle_PangoCairo)->Unit(benchmark::kMicrosecond)->Iterations(kKeystrokes);

}  // namespace

int main(int argc, char** argv) {
  vesk::text::testing::UseHermeticFonts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
