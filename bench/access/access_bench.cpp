// The accessibility tree of a window of 10,000 exposed nodes: a grid of 2,500
// rows, each a button, a text and a slider. The whole build, and the update
// after one label changed with subtree reuse on. Target: the update at least
// 10 times faster than the whole build, and the whole build at least 50 times
// faster than headless Chromium's full accessibility tree of the same page
// (Accessibility.getFullAXTree over the DevTools pipe).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/base/testing/chromium_driver.h"
#include "framework/base/testing/temp_dir.h"

#include "framework/ui/access.h"
#include "framework/ui/input_testing.h"

namespace {

using namespace vesk;
using namespace vesk::ui;
namespace p = vesk::platform;

// A surface that takes each tree and keeps nothing, as a provider that copies
// only what changed would.
struct quietHost : ui::testing::TestHost {
  void updateAccessibility(const AccessTree& tree) override { benchmark::DoNotOptimize(tree.Nodes.data()); }
};

struct gridWindow : ui::testing::InputWin {
  std::vector<nodeID> buttons;
  quietHost quiet;
  gridWindow() : InputWin(1200, 800) {
    e.h = &quiet;
    e.access = true;
    cstyle sc{};
    sc.Overflow = style::OverflowMode::ScrollY;
    nodeID grid = At(e.root, 0, 0, 1200, 800, sc);
    e.x(grid).role = p::RoleGrid;
    e.x(grid).label = "Library";
    for (int i = 0; i < 2500; i++) {
      nodeID row = At(grid, 0, float(i) * 24, 1180, 24);
      e.x(row).role = p::RoleRow;
      nodeID b = Button(row, 0, 0, 80, 24);
      e.x(b).role = p::RoleButton;
      e.x(b).label = "Play " + std::to_string(i);
      buttons.push_back(b);
      nodeID t = At(row, 90, 0, 300, 24);
      Text(t, "Episode " + std::to_string(i) + " of the long running series");
      nodeID s = At(row, 400, 0, 200, 24);
      e.x(s).role = p::RoleSlider;
      e.x(s).label = "Rating";
      e.x(s).max = 10;
      e.x(s).now = double(i % 10);
      e.n(s).flags |= kFocusable;
    }
    Lay();
    e.tellAccess();
  }
};

void BM_WholeBuild(benchmark::State& state) {
  gridWindow w;
  AccessTree t;
  for (auto _ : state) {
    w.e.accessTreeIn(t, false);
    benchmark::DoNotOptimize(t.Nodes.data());
  }
  state.counters["nodes"] = double(t.Nodes.size());
}
BENCHMARK(BM_WholeBuild)->Unit(benchmark::kMillisecond);

void BM_OneLabelUpdate(benchmark::State& state) {
  gridWindow w;
  int turn = 0;
  for (auto _ : state) {
    nodeID b = w.buttons[1250];
    w.e.x(b).label = (turn++ % 2) ? std::string("Play now") : std::string("Play 1250");
    w.e.mark(b, kDirtyAccess);
    w.e.tellAccess();
  }
  state.counters["nodes"] = double(w.e.accessTold.Nodes.size());
}
BENCHMARK(BM_OneLabelUpdate)->Unit(benchmark::kMillisecond);

// The same window as a page: a grid of rows of a button, a text and a slider.
std::string gridPage() {
  std::string html = "<!doctype html><html><body><div role=grid aria-label=Library>";
  for (int i = 0; i < 2500; i++) {
    html += "<div role=row><button>Play " + std::to_string(i) + "</button><span>Episode " + std::to_string(i) +
            " of the long running series</span><input type=range aria-label=Rating min=0 max=10 value=" +
            std::to_string(i % 10) + "></div>";
  }
  html += "</div></body></html>";
  return html;
}

void BM_ChromiumFullAXTree(benchmark::State& state) {
  const std::string browser = vesk::testing::ChromiumDriver::Find();
  if (browser.empty()) {
    state.SkipWithError("chromium is not installed");
    return;
  }
  vesk::testing::TempDir profile;
  vesk::testing::ChromiumDriver d;
  d.Start(browser, profile.path());
  const std::string s = d.OpenPage();
  d.Call("Page.enable", nlohmann::json::object(), s);
  const auto tree = d.Call("Page.getFrameTree", nlohmann::json::object(), s);
  d.Call("Page.setDocumentContent", {{"frameId", tree["frameTree"]["frame"]["id"]}, {"html", gridPage()}}, s);
  d.Call("Accessibility.enable", nlohmann::json::object(), s);
  size_t nodes = 0;
  for (auto _ : state) {
    const auto ax = d.Call("Accessibility.getFullAXTree", nlohmann::json::object(), s);
    nodes = ax["nodes"].size();
  }
  state.counters["nodes"] = double(nodes);
  d.Stop();
}
BENCHMARK(BM_ChromiumFullAXTree)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
