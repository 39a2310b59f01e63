// Pairing the glyphs of an old text with the clusters of a new one, the work of
// every text change of a morphing label: two 256-character texts that differ in
// half their characters (the longest-common-subsequence pass) and two
// 1,000-character texts with scattered edits (the nearest-position pass).
// compare.sh runs diff-match-patch's diff_main on the same strings under node.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/morph/texts.h"
#include "framework/internal/text/system.h"
#include "framework/internal/text/testing/fonts.h"
#include "framework/ui/motion_morph.h"

namespace {

std::shared_ptr<const vesk::text::Layout> Lay(const std::string& t) {
  vesk::text::Params p;
  p.Text = t;
  p.Style.Family = "Vesk Mono";
  p.Style.Size = 10;
  return vesk::text::System::Shared().Layout(p);
}

void Pair(benchmark::State& state, const std::pair<std::string, std::string>& texts, bool table) {
  const auto from = Lay(texts.first), to = Lay(texts.second);
  vesk::ui::morphPairs m;
  vesk::ui::glyphsOf(from.get(), [](int64_t) { return vesk::style::Color{}; }, m.from, 0, 0);
  for (auto _ : state) {
    // A new layout object each time, as a text change brings one.
    m.cur.reset();
    m.pair(to);
    benchmark::DoNotOptimize(m.pairs.data());
  }
  if (table != !m.lcs.empty()) state.SkipWithError("the shape did not take the intended pass");
}

void BM_PairHalfChanged(benchmark::State& state) { Pair(state, morphbench::halfChanged(), true); }
void BM_PairScattered(benchmark::State& state) { Pair(state, morphbench::scattered(), false); }

BENCHMARK(BM_PairHalfChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PairScattered)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  vesk::text::testing::UseHermeticFonts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
