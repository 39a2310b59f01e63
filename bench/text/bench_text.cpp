// Laying text out against Pango on the same fonts and sizes: 500 cold labels,
// and one long synopsis re-wrapped at 100 widths.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <pango/pangoft2.h>

#include <string>
#include <vector>

#include "framework/internal/text/system.h"
#include "framework/internal/text/testing/fonts.h"

namespace {

using vesk::text::Params;
using vesk::text::System;

// Builds the same texts for both engines and times the layout work on each side, sinking line
// counts or sizes so that the work is not dropped. The cold and the hyphenated Vesk cases
// construct a System inside the timed loop, so no layout carries over between iterations, while
// the re-wrap case keeps one System and hands each layout to the next call. On the Pango side the
// font map, context and descriptions are made before the loop and released after it.
struct label {
  std::string text;
  float size;
};

std::vector<label> labels() {
  static const char* en[] = {"The Long Night", "Return of the River", "A Quiet Harbour",
                             "Winter Lights", "The Last Orchard"};
  static const char* zh[] = {"\u6f2b\u957f\u7684\u591c", "\u6cb3\u6d41\u7684\u5f52\u6765",
                             "\u5b89\u9759\u7684\u6e2f\u53e3", "\u51ac\u65e5\u706f\u706b",
                             "\u6700\u540e\u7684\u679c\u56ed"};
  std::vector<label> out;
  for (int i = 0; i < 500; ++i) {
    std::string t = i % 2 ? zh[i % 5] : en[i % 5];
    // Four cases alternate: i = 0 is English at 14, 1 Chinese at 14, 2 English at 16, 3 Chinese at
    // 16. The appended number makes each of the 500 texts different.
    out.push_back({fmt::format("{} {}", t, i), i % 4 < 2 ? 14.f : 16.f});
  }
  return out;
}

std::string synopsis() {
  static const char* words[] = {"a",     "family", "returns", "to",      "the",   "old",
                                "house", "where",  "winter",  "secrets", "wait",  "for",
                                "them",  "beside", "river",   "quietly", "and",   "light"};
  std::string s;
  for (int i = 0; i < 2000; ++i) {
    if (i) s += ' ';
    // Steps of 7 with a shift every third word: i = 0 to 3 pick 0, 7, 14 and 22 % 18 = 4, giving
    // "a where river the". The order repeats after 54 words.
    s += words[(i * 7 + i / 3) % 18];
  }
  return s;
}

void BM_ColdLabels_Vesk(benchmark::State& st) {
  const auto ls = labels();
  for (auto _ : st) {
    System sys;
    for (const auto& l : ls) {
      Params p;
      p.Text = l.text;
      p.Style.Family = "DejaVu Sans";
      p.Style.Size = l.size;
      benchmark::DoNotOptimize(sys.Layout(p));
    }
  }
}
BENCHMARK(BM_ColdLabels_Vesk)->Unit(benchmark::kMillisecond);

void BM_ColdLabels_Pango(benchmark::State& st) {
  const auto ls = labels();
  PangoFontMap* fm = pango_ft2_font_map_new();
  PangoContext* ctx = pango_font_map_create_context(fm);
  PangoFontDescription* d14 = pango_font_description_from_string("DejaVu Sans 14px");
  PangoFontDescription* d16 = pango_font_description_from_string("DejaVu Sans 16px");
  for (auto _ : st) {
    for (const auto& l : ls) {
      PangoLayout* pl = pango_layout_new(ctx);
      // 14 and 16 are exact as floats, so comparing with == picks the right description.
      pango_layout_set_font_description(pl, l.size == 14 ? d14 : d16);
      pango_layout_set_text(pl, l.text.c_str(), -1);
      int w = 0, h = 0;
      // Asking for the size is what makes Pango lay the text out; setting the text alone does not.
      pango_layout_get_pixel_size(pl, &w, &h);
      benchmark::DoNotOptimize(w);
      g_object_unref(pl);
    }
  }
  pango_font_description_free(d14);
  pango_font_description_free(d16);
  g_object_unref(ctx);
  g_object_unref(fm);
}
BENCHMARK(BM_ColdLabels_Pango)->Unit(benchmark::kMillisecond);

void BM_Rewrap_Vesk(benchmark::State& st) {
  System sys;
  Params p;
  p.Text = synopsis();
  p.Style.Family = "DejaVu Sans";
  p.Style.Size = 14;
  std::shared_ptr<const vesk::text::Layout> prev;
  int64_t lines = 0;
  for (auto _ : st) {
    for (int i = 0; i < 100; ++i) {
      p.Width = 200 + 10 * static_cast<float>(i);
      // prev is null on the first call. Later the old layout stays alive until the call returns,
      // since prev is assigned only afterwards.
      prev = sys.LayoutFrom(prev.get(), p);
      lines += static_cast<int64_t>(prev->Lines.size());
    }
    sys.EndFrame();
  }
  benchmark::DoNotOptimize(lines);
}
BENCHMARK(BM_Rewrap_Vesk)->Unit(benchmark::kMillisecond);

void BM_Rewrap_Pango(benchmark::State& st) {
  PangoFontMap* fm = pango_ft2_font_map_new();
  PangoContext* ctx = pango_font_map_create_context(fm);
  PangoFontDescription* d = pango_font_description_from_string("DejaVu Sans 14px");
  PangoLayout* pl = pango_layout_new(ctx);
  pango_layout_set_font_description(pl, d);
  const std::string text = synopsis();
  pango_layout_set_text(pl, text.c_str(), -1);
  int64_t lines = 0;
  for (auto _ : st) {
    for (int i = 0; i < 100; ++i) {
      // Widths are in Pango units, 1,024 to a pixel, so 200 px is 204,800. Asking for the line
      // count then forces the re-wrap.
      pango_layout_set_width(pl, (200 + 10 * i) * PANGO_SCALE);
      lines += pango_layout_get_line_count(pl);
    }
  }
  benchmark::DoNotOptimize(lines);
  g_object_unref(pl);
  pango_font_description_free(d);
  g_object_unref(ctx);
  g_object_unref(fm);
}
BENCHMARK(BM_Rewrap_Pango)->Unit(benchmark::kMillisecond);

// A long paragraph of hyphenated German words among Hebrew ones and the
// neutrals between them, laid out afresh: its lines break in batches at its
// soft hyphens.
std::string mixedHyphenated() {
  const std::string german = "Donau\u00ADdampf\u00ADschiff\u00ADfahrt ";
  const std::string hebrew = "\u05e9\u05dc\u05d5\u05dd ";
  std::string s;
  for (int i = 0; i < 260; ++i) s += german + hebrew + "* * (12) " + hebrew + german;  // 18k runes.
  return s;
}

void BM_MixedHyphenatedParagraph_Vesk(benchmark::State& st) {
  Params p;
  p.Text = mixedHyphenated();
  p.Style.Family = "Vesk Para";
  p.Style.Size = 10;
  p.Width = 83;
  int64_t lines = 0;
  for (auto _ : st) {
    System sys;
    lines += static_cast<int64_t>(sys.Layout(p)->Lines.size());
  }
  benchmark::DoNotOptimize(lines);
}
BENCHMARK(BM_MixedHyphenatedParagraph_Vesk)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vesk::text::testing::UseHermeticFonts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
