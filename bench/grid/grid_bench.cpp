// Layout of long content:
//   CardsFirst     the first layout of 2,000 cards 100 high in a vertically
//                  scrolling grid of repeat(auto-fill, minmax(224, 1fr)) columns
//                  with gap 16, 1000 wide;
//   CardsRelayout  the same grid re-laid after the window width changes between
//                  1000 and 1300;
//   StreamFirst    the first layout of the vertically scrolling column that
//                  bench/layout-js/stream_tree.mjs writes (10,000 boxes of fixed
//                  and content heights).
// Only layout is timed. compare.sh runs the taffy-layout and yoga-layout peers
// on the same shapes and checks the card boxes against taffy's.
//
// The stream tree is read from $VESK_STREAM_TREE, else made by running
// stream_tree.mjs under node. With $VESK_GRID_BOXES set, the card boxes of the
// first layout are written there (x, y, w, h relative to the grid); with
// $VESK_STREAM_BOXES, the stream column's boxes (preorder below the column,
// relative to the parent).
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
using clock_type = std::chrono::steady_clock;

const json& streamTree() {
  static const json t = bench::LoadTree("VESK_STREAM_TREE", VESK_LAYOUT_PEER_DIR "/stream_tree.mjs");
  return t;
}

struct cardWindow {
  testing::TestHost host;
  engine e{&host};
  style::TrackList cols = style::makeTrackList(
      style::TrackRepeat::AutoFill, {style::Track{style::TrackKind::Fraction, false, 1, 224, 0}});
  nodeID grid = 0;
  std::vector<nodeID> cards;

  cardWindow() {
    e.width = 1000;
    e.height = 800;
    cstyle g{};
    g.Columns = cols.data();
    g.Gap = 16;
    g.Height = style::Length(800);
    g.Overflow = style::OverflowMode::ScrollY;
    grid = add(e.root, g);
    cstyle card{};
    card.Height = style::Length(100);
    for (int i = 0; i < 2000; i++) cards.push_back(add(grid, card));
  }
  nodeID add(nodeID parent, cstyle s) {
    nodeID id = e.alloc(kBox);
    e.insert(parent, id, 0);
    e.setStyle(id, e.styles.internp(s));
    return id;
  }
  void dump(const char* path) const { bench::DumpBoxes(path, e, cards); }
};

void BM_CardsFirst(benchmark::State& state) {
  bool dumped = false;
  for (auto _ : state) {
    auto w = std::make_unique<cardWindow>();
    const auto t0 = clock_type::now();
    w->e.layout();
    const auto t1 = clock_type::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    if (!dumped) {
      if (const char* path = std::getenv("VESK_GRID_BOXES")) w->dump(path);
      dumped = true;
    }
  }
}
BENCHMARK(BM_CardsFirst)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CardsRelayout(benchmark::State& state) {
  cardWindow w;
  w.e.layout();
  int i = 0;
  for (auto _ : state) {
    w.e.width = (++i % 2) ? 1300 : 1000;
    const auto t0 = clock_type::now();
    w.e.layout();
    const auto t1 = clock_type::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  if (w.e.n(w.cards[4]).y != (i % 2 ? 0 : 116)) state.SkipWithError("the cards were not re-laid");
}
BENCHMARK(BM_CardsRelayout)->UseManualTime()->Unit(benchmark::kMicrosecond);

struct streamWindow {
  testing::TestHost host;
  engine e{&host};

  streamWindow() {
    const json& t = streamTree();
    e.width = t["w"].get<float>();
    e.height = 600;
    cstyle s{};
    s.Width = style::Length(t["w"].get<float>());
    s.Height = style::Length(600);
    s.Overflow = style::OverflowMode::ScrollY;
    s.Gap = t["gap"].get<float>();
    col = add(e.root, s);
    for (const json& k : t["kids"]) build(k, col);
  }
  nodeID col = 0;
  std::vector<nodeID> order;
  // Children of a row past the view are only sized by the first layout; the
  // peers lay out everything, so the rows are realised before they are compared.
  void dump(const char* path) {
    for (nodeID id : order) e.realize(id);
    bench::DumpBoxes(path, e, order);
  }
  nodeID add(nodeID parent, cstyle s) {
    nodeID id = e.alloc(kBox);
    e.insert(parent, id, 0);
    e.setStyle(id, e.styles.internp(s));
    return id;
  }
  void build(const json& j, nodeID parent) {
    cstyle s{};
    if (j.contains("w")) s.Width = style::Length(j["w"].get<float>());
    if (j.contains("h")) s.Height = style::Length(j["h"].get<float>());
    if (j.contains("pad")) {
      const float p = j["pad"].get<float>();
      s.Padding = {p, p, p, p, true, false, {}};
    }
    nodeID id = add(parent, s);
    order.push_back(id);
    if (j.contains("kids")) {
      for (const json& k : j["kids"]) build(k, id);
    }
  }
};

void BM_StreamFirst(benchmark::State& state) {
  bool dumped = false;
  for (auto _ : state) {
    auto w = std::make_unique<streamWindow>();
    const auto t0 = clock_type::now();
    w->e.layout();
    const auto t1 = clock_type::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    if (!dumped) {
      if (const char* path = std::getenv("VESK_STREAM_BOXES")) w->dump(path);
      dumped = true;
    }
  }
}
BENCHMARK(BM_StreamFirst)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vesk::ui

BENCHMARK_MAIN();
