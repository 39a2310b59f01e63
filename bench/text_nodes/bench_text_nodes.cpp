// Text nodes as layout measures them, against Pango on the same fonts: 2,000
// labels (English and Chinese, 5 to 40 characters) each asked at 50 widths from
// 120 to 480 px (shape, height, widest run), and one label whose text changes
// every frame.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <pango/pangoft2.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/internal/text/testing/fonts.h"
#include "framework/ui/engine.h"
#include "framework/ui/testing/test_host.h"

namespace {

using vesk::ui::engine;
using vesk::ui::nodeID;

// Times measuring, not drawing: both sides keep their 2,000 labels alive across iterations and ask
// each for its size at a sweep of widths, then change one further text 50 times. The Vesk side
// calls the engine's measuring methods directly on text nodes in its tree, without running a
// frame. The Pango side keeps one PangoLayout per label. One iteration is 2,000 × 50 = 100,000
// label and width pairs plus the 50 changes.
constexpr const char* kFamily = "DejaVu Sans, WenQuanYi Micro Hei";
constexpr float kSize = 14;

std::vector<std::string> labels() {
  static const char* en[] = {"the", "long", "night", "return", "of", "river", "quiet", "harbour", "winter", "lights"};
  static const char* zh[] = {"\u6f2b", "\u957f", "\u7684", "\u591c", "\u6cb3", "\u6d41", "\u5f52", "\u6765",
                             "\u5b89", "\u9759"};
  std::vector<std::string> out;
  uint32_t seed = 7;
  // A linear congruential generator with a fixed seed, so both sides get the same labels in every
  // run. The comma returns upper bits of the new seed: the first draw is 19,564.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int i = 0; i < 2000; ++i) {
    // 5 to 40 characters; the first draw gives 5 + 19,564 % 36 = 21.
    const size_t want = 5 + next() % 36;
    std::string s;
    if (i % 2 == 0) {
      while (s.size() < want) {
        if (!s.empty()) s += ' ';
        s += en[next() % 10];
      }
      s.resize(want);
    } else {
      // Counts characters, since each of these takes three bytes in UTF-8 and s.size() would stop
      // too early.
      for (size_t k = 0; k < want; k++) s += zh[next() % 10];
    }
    out.push_back(s);
  }
  return out;
}

// The engine is given the host's address, so host must be declared before it. The changing node
// stays out of ids, so the width sweep does not ask about it.
struct world {
  vesk::ui::testing::TestHost host;
  engine e{&host};
  std::vector<nodeID> ids;
  nodeID changing = 0;
  world() {
    auto t = std::make_shared<vesk::ui::Theme>(e.theme ? *e.theme : vesk::ui::Theme{});
    t->Font = kFamily;
    t->FontSize = kSize;
    e.theme = t;
    e.width = 800;
    e.height = 600;
    for (const std::string& s : labels()) {
      nodeID id = e.alloc(vesk::ui::kText);
      // Set before the node joins the tree; later changes go through setText.
      e.texts[id] = s;
      e.insert(e.root, id, 0);
      ids.push_back(id);
    }
    changing = e.alloc(vesk::ui::kText);
    e.texts[changing] = "frame 0";
    e.insert(e.root, changing, 0);
  }
};

void BM_TextNodes_Vesk(benchmark::State& st) {
  world w;
  int frame = 0;
  for (auto _ : st) {
    for (nodeID id : w.ids) {
      for (int k = 0; k < 50; k++) {
        // 50 widths with both ends included: k = 0 gives 120, 1 about 127.35 and 49 gives 480.
        const float width = 120 + k * (360.0f / 49);
        benchmark::DoNotOptimize(w.e.shape(id, width).Height);
        benchmark::DoNotOptimize(w.e.textHeight(id, width));
        benchmark::DoNotOptimize(w.e.textWidest(id));
      }
    }
    for (int k = 0; k < 50; k++) {
      // frame counts on across iterations, so no text comes back.
      w.e.setText(w.changing, fmt::format("frame {}", ++frame));
      benchmark::DoNotOptimize(w.e.shape(w.changing, 300).Width);
    }
  }
  st.counters["shaped"] = static_cast<double>(w.e.stats.Shaped);
}
BENCHMARK(BM_TextNodes_Vesk)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TextNodes_Pango(benchmark::State& st) {
  const auto ls = labels();
  PangoFontMap* fm = pango_ft2_font_map_new();
  PangoContext* ctx = pango_font_map_create_context(fm);
  PangoFontDescription* d = pango_font_description_from_string(fmt::format("{} {}px", kFamily, kSize).c_str());
  std::vector<PangoLayout*> layouts;
  for (const auto& s : ls) {
    PangoLayout* pl = pango_layout_new(ctx);
    pango_layout_set_font_description(pl, d);
    pango_layout_set_text(pl, s.c_str(), -1);
    layouts.push_back(pl);
  }
  PangoLayout* changing = pango_layout_new(ctx);
  pango_layout_set_font_description(changing, d);
  int frame = 0;
  for (auto _ : st) {
    for (PangoLayout* pl : layouts) {
      for (int k = 0; k < 50; k++) {
        const float width = 120 + k * (360.0f / 49);
        pango_layout_set_width(pl, static_cast<int>(width * PANGO_SCALE));
        int w = 0, h = 0;
        // This call does the wrapping for the new width and gives both measures at once.
        pango_layout_get_pixel_size(pl, &w, &h);
        benchmark::DoNotOptimize(h);
      }
    }
    for (int k = 0; k < 50; k++) {
      const std::string t = fmt::format("frame {}", ++frame);
      pango_layout_set_text(changing, t.c_str(), -1);
      pango_layout_set_width(changing, 300 * PANGO_SCALE);
      int w = 0, h = 0;
      pango_layout_get_pixel_size(changing, &w, &h);
      benchmark::DoNotOptimize(w);
    }
  }
  for (PangoLayout* pl : layouts) g_object_unref(pl);
  g_object_unref(changing);
  pango_font_description_free(d);
  g_object_unref(ctx);
  g_object_unref(fm);
}
BENCHMARK(BM_TextNodes_Pango)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  vesk::text::testing::UseHermeticFonts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
