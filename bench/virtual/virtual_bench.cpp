// Frames of long collections on the UI thread (arrange plus paint, no
// rasterisation): a 100,000-row list of text rows of one to four lines with
// measured heights, one wheel-glide frame and one jump of more than four
// viewports; a 10,000-item grid view of 164 × 294 cells at 1920 × 1080, one
// scroll frame and one column-count change. Budgets: 0.5 ms, 1 ms, 1 ms, 3 ms.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "framework/internal/text/testing/fonts.h"
#include "framework/style/options.h"
#include "framework/ui/grid_view.h"
#include "framework/ui/scrolling.h"
#include "framework/ui/testing/test_host.h"
#include "framework/ui/virtual_list.h"

namespace {

using namespace vesk;
using namespace vesk::ui;

struct Line {
  std::string key;
  std::string text;
  friend bool operator==(const Line&, const Line&) = default;
};

// Row i has 1 + i % 4 lines, so heights differ between neighbours. For i = 7, 7 % 4 = 3 extra
// lines are added, numbered 2 to 4 by k + 2; i = 8 gets the title alone.
std::vector<Line> lines(int n) {
  std::vector<Line> out;
  out.reserve(size_t(n));
  for (int i = 0; i < n; i++) {
    std::string t = fmt::format("Episode {} of the long running series", i);
    for (int k = 0; k < i % 4; k++) t += fmt::format("\nline {} of the synopsis", k + 2);
    out.push_back({fmt::format("e{}", i), t});
  }
  return out;
}

// host is declared before e because e is built with its address, and it is destroyed after e for
// the same reason. The callbacks capture this, so a listWindow must stay where it was constructed.
struct listWindow {
  testing::TestHost host;
  engine e{&host};
  std::vector<Line> items = lines(100000);
  std::shared_ptr<virtualList<Line, std::string>> v;
  Element list;

  listWindow() {
    e.width = 800;
    e.height = 1000;
    e.mount([&] {
      auto made = newVirtual<Line, std::string>(style::Height(1000.0f), [](const Line& l) { return l.key; });
      v = made.first;
      list = made.second;
      // Both hooks are installed before setItems gives the row count, so the list can fetch and
      // build rows as soon as it has any.
      v->at = [this](int i) { return items[size_t(i)]; };
      v->mount = [this](virtualList<Line, std::string>::row_t& r) {
        Element t = add(kText, "bench");
        e.setText(t.id, r.item.text);
      };
      v->setItems(int(items.size()));
    });
    // The first frame runs here, so the benchmarks do not time the initial build.
    frame();
  }
  // Time moves by hand, 16 ms a frame, so an animation takes the same steps however long a frame
  // really takes.
  void frame() {
    host.advance(std::chrono::milliseconds(16));
    e.frame(host.now());
  }
};

void BM_ListWheelGlideFrame(benchmark::State& st) {
  listWindow w;
  scrollSystem& S = scrolls(w.e);
  for (auto _ : st) {
    st.PauseTiming();
    // Input is sent outside the timed part and only while S.wheels is empty, so a running glide
    // continues instead of new wheel steps piling up on it.
    if (S.wheels.empty()) S.wheelScroll(w.list.id, 0, 120);
    st.ResumeTiming();
    w.frame();
  }
}
BENCHMARK(BM_ListWheelGlideFrame)->Unit(benchmark::kMillisecond);

void BM_ListJumpFrame(benchmark::State& st) {
  listWindow w;
  double dir = 1;
  for (auto _ : st) {
    st.PauseTiming();
    // The direction turns 10,000 rows short of either end, which leaves room for whole jumps. A
    // jump is 5 * 1000 + 37 = 5037 down or -5000 + 37 = -4963 up, both beyond four viewports of
    // 1000; a pair does not cancel out, so the way back meets other offsets.
    if (w.v->anchor > 90000) dir = -1;
    if (w.v->anchor < 10000) dir = 1;
    w.v->scrollBy(dir * 5 * 1000 + 37);
    st.ResumeTiming();
    w.frame();
  }
}
BENCHMARK(BM_ListJumpFrame)->Unit(benchmark::kMillisecond);

struct Media {
  std::string id;
  std::string title;
  friend bool operator==(const Media&, const Media&) = default;
};

// Follows the same rules as listWindow: host outlives e, and the object must not move. g points to
// the element GridView returned and owns nothing.
struct gridWindow {
  testing::TestHost host;
  engine e{&host};
  reactive::Signal<std::vector<Media>> items = reactive::NewSignal(std::vector<Media>{});
  GridElement<Media, std::string>* g = nullptr;

  gridWindow() {
    e.width = 1920;
    e.height = 1080;
    std::vector<Media> all;
    for (int i = 0; i < 10000; i++) all.push_back({fmt::format("item-{}", i), fmt::format("Film {}", i)});
    // The signal is filled before mounting, so the grid starts with all 10,000 items.
    items.Set(all);
    e.mount([&] {
      g = &GridView(items, [](const Media& m) { return m.id; }, [this](ListRow, const Media& m) {
        Element poster = Box();
        poster.baseStyle({style::Height(240.0f), style::Background(roleColor(4))});
        Element t = add(kText, "bench");
        e.setText(t.id, m.title);
      });
      g->CellSize(164, 294);
      g->Style({style::Height(1080.0f)});
    });
    frame();
  }
  void frame() {
    host.advance(std::chrono::milliseconds(16));
    e.frame(host.now());
  }
};

void BM_GridScrollFrame(benchmark::State& st) {
  gridWindow w;
  double dir = 1;
  for (auto _ : st) {
    st.PauseTiming();
    // Scrolling bounces between the two ends. A step of 37 is about an eighth of the 294 cell
    // height, so successive frames move through a row gradually.
    if (w.g->v->atEnd) dir = -1;
    if (w.g->v->anchor == 0 && w.g->v->off == 0) dir = 1;
    w.g->v->scrollBy(dir * 37);
    st.ResumeTiming();
    w.frame();
  }
}
BENCHMARK(BM_GridScrollFrame)->Unit(benchmark::kMillisecond);

void BM_GridColumnChangeFrame(benchmark::State& st) {
  gridWindow w;
  // Moves away from the top first, so the relayout has rows above the viewport to account for; the
  // extra frame keeps this scroll out of the timing.
  w.g->v->scrollBy(20000);
  w.frame();
  bool wide = false;
  for (auto _ : st) {
    st.PauseTiming();
    wide = !wide;
    // Counting cells of 164 alone, 1920 holds 11 (1804) and 1600 holds 9 (1476), so going from one
    // width to the other changes the column count.
    w.e.width = wide ? 1920 : 1600;
    w.e.mark(w.e.root, kDirtyLayout);
    st.ResumeTiming();
    w.frame();
  }
}
BENCHMARK(BM_GridColumnChangeFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before any benchmark runs, because the measured row heights depend on the fonts.
  vesk::text::testing::UseHermeticFonts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
