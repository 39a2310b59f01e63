// Box layout of the tree that bench/layout-js/tree.mjs writes (10,022 nodes of
// nested columns and rows with fixed leaves, padding, gaps and grow):
//   FirstLayout  the first layout of a freshly built tree;
//   Relayout     the layout after one leaf's width changes.
// Only layout is timed. compare.sh runs the yoga-layout and taffy-layout peers
// on the same tree and checks our boxes against yoga's.
//
// The tree is read from $VESK_LAYOUT_TREE, else made by running tree.mjs under
// node. With $VESK_LAYOUT_BOXES set, the boxes of the first layout are written
// there (preorder x, y, w, h relative to the parent's border box).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/common/layout_tree.h"
#include "framework/ui/engine.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

using json = nlohmann::json;

const json& tree() {
  static const json t = bench::LoadTree("VESK_LAYOUT_TREE", VESK_LAYOUT_PEER_DIR "/tree.mjs");
  return t;
}

struct window {
  testing::TestHost host;
  engine e{&host};
  nodeID top = 0;
  nodeID leaf = 0;  // the leaf whose width changes
  std::vector<nodeID> order;

  window() {
    const json& t = tree();
    e.width = t["w"].get<float>();
    e.height = t["h"].get<float>();
    top = build(t, e.root);
    // The first leaf of the last row's first column, as the peers choose it.
    nodeID row = e.n(e.n(top).last).prev;  // the last child is the spacer
    leaf = e.n(e.n(row).first).first;
  }
  nodeID build(const json& j, nodeID parent) {
    cstyle s{};
    if (j.value("dir", "") == "row") s.Direction = style::Axis::Row;
    if (j.contains("w")) s.Width = style::Length(j["w"].get<float>());
    if (j.contains("h")) s.Height = style::Length(j["h"].get<float>());
    if (j.contains("pad")) {
      const float p = j["pad"].get<float>();
      s.Padding = {p, p, p, p, true, false, {}};
    }
    if (j.contains("gap")) s.Gap = j["gap"].get<float>();
    if (j.contains("grow")) s.Grow = j["grow"].get<float>();
    nodeID id = e.alloc(kBox);
    e.insert(parent, id, 0);
    e.setStyle(id, e.styles.internp(s));
    order.push_back(id);
    if (j.contains("kids")) {
      for (const json& k : j["kids"]) build(k, id);
    }
    return id;
  }
  void dump(const char* path) const { bench::DumpBoxes(path, e, order); }
};

using clock_type = std::chrono::steady_clock;

void BM_FirstLayout(benchmark::State& state) {
  bool dumped = false;
  for (auto _ : state) {
    auto w = std::make_unique<window>();
    const auto t0 = clock_type::now();
    w->e.layout();
    const auto t1 = clock_type::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    if (!dumped) {
      if (const char* path = std::getenv("VESK_LAYOUT_BOXES")) w->dump(path);
      dumped = true;
    }
  }
}
BENCHMARK(BM_FirstLayout)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Relayout(benchmark::State& state) {
  window w;
  w.e.layout();
  cstyle a = w.e.style(w.leaf), b = a;
  b.Width = style::Length(a.Width.v + 7);
  const uint32_t ids[2] = {w.e.styles.internp(a), w.e.styles.internp(b)};
  int i = 0;
  for (auto _ : state) {
    w.e.setStyle(w.leaf, ids[++i % 2]);
    const auto t0 = clock_type::now();
    w.e.layout();
    const auto t1 = clock_type::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}
BENCHMARK(BM_Relayout)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vesk::ui

BENCHMARK_MAIN();
