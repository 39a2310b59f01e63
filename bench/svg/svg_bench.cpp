// Parse plus Draw of each icon at 24 and 48 px, and Draw alone at 256 px, over
// the files in icons/. bench/svg-js times the same files and sizes with
// @resvg/resvg-js; compare.sh runs both and prints the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/internal/svg/svg.h"

namespace {

// Reads every .svg file in the icon directory into memory once, then registers three timings per
// icon while statics are initialised, before main runs. Two of them parse and draw in each
// iteration; the third parses once ahead of the loop and times drawing only. A failed parse marks
// that benchmark as skipped with an error instead of ending the run.
struct IconFile {
  std::string name;
  std::string text;
};

std::vector<IconFile> loadIcons() {
  std::vector<IconFile> out;
  for (const auto& e : std::filesystem::directory_iterator(SVG_BENCH_ICONS)) {
    if (e.path().extension() != ".svg") continue;
    std::ifstream in(e.path());
    std::stringstream ss;
    ss << in.rdbuf();
    out.push_back({e.path().stem().string(), ss.str()});
  }
  // Directory order is unspecified, so sorting by name keeps the order of the results the same
  // from run to run.
  std::sort(out.begin(), out.end(), [](const IconFile& a, const IconFile& b) { return a.name < b.name; });
  return out;
}

void parseDraw(benchmark::State& state, const std::string& text, int size) {
  // Four bytes a pixel: at size 24 that is 2,304 bytes with a stride of 96.
  std::vector<uint8_t> pix(static_cast<size_t>(size) * size * 4);
  for (auto _ : state) {
    auto doc = vesk::svg::Parse(text);
    if (!doc) {
      state.SkipWithError("parse failed");
      return;
    }
    std::fill(pix.begin(), pix.end(), 0);
    doc->Draw({pix, size * 4, {0, 0, size, size}}, {});
    benchmark::DoNotOptimize(pix.data());
  }
}

void drawOnly(benchmark::State& state, const std::string& text, int size) {
  auto doc = vesk::svg::Parse(text);
  if (!doc) {
    state.SkipWithError("parse failed");
    return;
  }
  std::vector<uint8_t> pix(static_cast<size_t>(size) * size * 4);
  for (auto _ : state) {
    std::fill(pix.begin(), pix.end(), 0);
    doc->Draw({pix, size * 4, {0, 0, size, size}}, {});
    benchmark::DoNotOptimize(pix.data());
  }
}

const bool kRegistered = [] {
  // The registered lambdas hold references into this vector, so it is static and must not change
  // after the loop.
  static const std::vector<IconFile> icons = loadIcons();
  for (const auto& icon : icons) {
    for (int size : {24, 48}) {
      benchmark::RegisterBenchmark(("parse_draw/" + icon.name + "/" + std::to_string(size)).c_str(),
                                   [&icon, size](benchmark::State& s) { parseDraw(s, icon.text, size); });
    }
    benchmark::RegisterBenchmark(("draw/" + icon.name + "/256").c_str(),
                                 [&icon](benchmark::State& s) { drawOnly(s, icon.text, 256); });
  }
  return true;
}();

}  // namespace
