// General flex layout of the tree that bench/layout-js/flex_tree.mjs writes
// (10,044 nodes: wrapping sections of fixed-size cards with baseline-aligned and
// reordered headers, bodies shrinking against minimum and maximum widths, auto
// margins and align-content on every container, so no fast row or column
// takes them):
//   FirstLayout  the first layout of a freshly built tree;
//   Relayout     the layout after one leaf inside a fixed-size card changes
//                width (the card is a tight boundary: only it is laid out).
// Only layout is timed. compare.sh runs the yoga-layout peer on the same tree
// and checks our boxes against yoga's.
//
// The tree is read from $VESK_FLEX_TREE, else made by running flex_tree.mjs
// under node. With $VESK_FLEX_BOXES set, the boxes of the first layout are
// written there (preorder x, y, w, h relative to the parent's border box).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/layout_tree.h"
#include "framework/ui/engine.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

using json = nlohmann::json;

const json& tree() {
  static const json t = bench::LoadTree("VESK_FLEX_TREE", VESK_LAYOUT_PEER_DIR "/flex_tree.mjs");
  return t;
}

style::Alignment alignOf(const std::string& a) {
  if (a == "start") return style::Alignment::Start;
  if (a == "center") return style::Alignment::Center;
  if (a == "end") return style::Alignment::End;
  if (a == "stretch") return style::Alignment::Stretch;
  if (a == "baseline") return style::Alignment::Baseline;
  if (a == "space-between") return style::Alignment::SpaceBetween;
  if (a == "space-around") return style::Alignment::SpaceAround;
  if (a == "space-evenly") return style::Alignment::SpaceEvenly;
  throw std::runtime_error("unknown alignment " + a);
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
    // The first body leaf of the last section's first card, as the peer picks it.
    const nodeID card = e.n(e.n(top).last).first;
    leaf = e.n(e.n(e.n(card).first).next).first;
  }
  nodeID build(const json& j, nodeID parent) {
    cstyle s{};
    s.Direction = j.value("dir", "") == "row" ? style::Axis::Row : style::Axis::Column;
    if (j.contains("w")) s.Width = style::Length(j["w"].get<float>());
    if (j.contains("h")) s.Height = style::Length(j["h"].get<float>());
    if (j.contains("pad")) {
      const float p = j["pad"].get<float>();
      s.Padding = {p, p, p, p, true, false, {}};
    }
    if (j.contains("gap")) s.Gap = j["gap"].get<float>();
    if (j.value("wrap", false)) s.Wrap = true;
    if (j.contains("align")) s.Align = alignOf(j["align"]);
    if (j.contains("alignContent")) s.AlignContent = alignOf(j["alignContent"]);
    if (j.contains("order")) s.Order = j["order"].get<int16_t>();
    if (j.contains("shrink")) {
      s.Shrink = j["shrink"].get<float>();
      s.MarkSet(26);
    }
    if (j.contains("minW")) s.MinWidth = style::Length(j["minW"].get<float>());
    if (j.contains("maxW")) s.MaxWidth = style::Length(j["maxW"].get<float>());
    if (j.value("marginLeftAuto", false)) s.Margin = {0, 0, 0, style::kAutoMargin, true, false, {}};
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
      if (const char* path = std::getenv("VESK_FLEX_BOXES")) w->dump(path);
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
  if (!w.e.tightDirty.empty()) state.SkipWithError("the card was not laid out");
}
BENCHMARK(BM_Relayout)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vesk::ui

BENCHMARK_MAIN();
