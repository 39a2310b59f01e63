// Interning compiled styles: a stream of 100,000 records, 90 % repeats drawn from
// 2,000 distinct records built from realistic option lists and 10 % new ones,
// through the style table's internp against an absl::flat_hash_map keyed by the
// same record bytes.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "framework/style/options.h"
#include "framework/ui/style_table.h"

namespace {

namespace s = vesk::style;
using vesk::ui::cstyle;
using vesk::ui::styleTable;

constexpr int kStream = 100000;
constexpr int kDistinct = 2000;
constexpr int kNew = kStream / 10;

struct Workload {
  std::vector<cstyle> pool;  // kDistinct repeated records, then kNew new ones
  std::vector<uint32_t> stream;
  std::vector<s::Attr> keep;  // what the records' pointers refer to
};

// One record from a list of options like those a card, a button, a row or a
// label carries. Each kind takes every fourth |i|; within a kind, k = i / 4
// sets two sizes (j mod 100 and j div 100 steps), so no two records are equal
// and the stream has exactly its 2,000 repeated and 10,000 new records.
cstyle makeRecord(int i, std::mt19937& rng, Workload& w) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  const s::Color palette[] = {s::Hex("#101418"), s::Hex("#1f2630"), s::Hex("#e8eaed"),
                              s::Hex("#3b82f6"), s::Hex("#ffffff80"), s::Hex("#f59e0b")};
  const int k = i / 4, lo = k % 100, hi = k / 100;
  std::vector<s::Attr> a;
  switch (i % 4) {
    case 0:  // a card
      a = {s::Width(120 + lo), s::Height(180 + hi), s::Radius(8 + pick(4)),
           s::Background(palette[pick(6)]), s::Direction(s::Axis::Column), s::Gap(pick(3) * 4)};
      break;
    case 1:  // a button
      a = {s::Padding(6 + pick(3), 12 + lo * 0.5), s::MinWidth(64 + hi), s::Radius(6),
           s::Background(palette[pick(6)]), s::Align(s::Alignment::Center),
           s::Justify(s::Alignment::Center), s::Cursor(s::CursorShape{3}),
           s::Hover(s::Background(palette[pick(6)])), s::Pressed(s::Opacity(0.8))};
      break;
    case 2:  // a row
      a = {s::Direction(s::Axis::Row), s::Gap(4 + lo * 0.25), s::Padding(2 + hi),
           s::Align(s::Alignment::Center), s::Grow(1)};
      break;
    default:  // a label
      a = {s::FontSize(11 + lo * 0.25), s::FontWeight(500 + 100 * pick(3)),
           s::TextColor(palette[pick(6)]), s::MaxLines(1 + pick(2)), s::LineHeight(1 + hi * 0.02)};
  }
  const s::Attr bundle = s::Of(std::span<const s::Attr>(a));
  w.keep.push_back(bundle);
  cstyle r{};
  std::vector<std::unique_ptr<vesk::styleattr::Compiled>> joined;
  vesk::styleattr::FreshJoiner j(&joined);
  s::decodeStatic(raw(r), bundle, "", j);
  return r;
}

Workload& workload() {
  static Workload w = [] {
    Workload w;
    std::mt19937 rng(7);
    for (int i = 0; i < kDistinct + kNew; ++i) w.pool.push_back(makeRecord(i, rng, w));
    int next_new = kDistinct;
    for (int i = 0; i < kStream; ++i) {
      w.stream.push_back(i % 10 == 9 ? next_new++ : rng() % kDistinct);
    }
    return w;
  }();
  return w;
}

bool hasStates(const cstyle& r) {
  return (r.set[2] & vesk::styleattr::kJoinedUnits[2]) != 0;
}

void BM_InternpStyleTable(benchmark::State& state) {
  Workload& w = workload();
  for (auto _ : state) {
    styleTable t;
    uint64_t sum = 0;
    for (uint32_t i : w.stream) {
      // internp makes the states of its argument canonical in place, pointing them
      // at this table's records; a record without states is left as it is.
      if (hasStates(w.pool[i])) {
        cstyle rec = w.pool[i];
        sum += t.internp(rec);
      } else {
        sum += t.internp(w.pool[i]);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kStream);
}
BENCHMARK(BM_InternpStyleTable)->Unit(benchmark::kMillisecond);

void BM_InternAbslFlatHashMap(benchmark::State& state) {
  const Workload& w = workload();
  for (auto _ : state) {
    absl::flat_hash_map<std::string, uint32_t> m;
    uint32_t next = 0;
    uint64_t sum = 0;
    for (uint32_t i : w.stream) {
      const absl::string_view key(reinterpret_cast<const char*>(&w.pool[i]), sizeof(cstyle));
      auto it = m.find(key);
      if (it == m.end()) it = m.emplace(std::string(key), next++).first;
      sum += it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kStream);
}
BENCHMARK(BM_InternAbslFlatHashMap)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The same stream with each record first built in a scratch record, as the engine
// does before interning: the input is hot in cache for both sides.
void BM_InternpStyleTableHot(benchmark::State& state) {
  const Workload& w = workload();
  for (auto _ : state) {
    styleTable t;
    uint64_t sum = 0;
    cstyle& rec = t.take();
    for (uint32_t i : w.stream) {
      rec = w.pool[i];
      sum += t.internp(rec);
    }
    t.give();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kStream);
}
BENCHMARK(BM_InternpStyleTableHot)->Unit(benchmark::kMillisecond);

void BM_InternAbslFlatHashMapHot(benchmark::State& state) {
  const Workload& w = workload();
  for (auto _ : state) {
    absl::flat_hash_map<std::string, uint32_t> m;
    uint32_t next = 0;
    uint64_t sum = 0;
    cstyle rec;
    for (uint32_t i : w.stream) {
      rec = w.pool[i];
      const absl::string_view key(reinterpret_cast<const char*>(&rec), sizeof(cstyle));
      auto it = m.find(key);
      if (it == m.end()) it = m.emplace(std::string(key), next++).first;
      sum += it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kStream);
}
BENCHMARK(BM_InternAbslFlatHashMapHot)->Unit(benchmark::kMillisecond);

}  // namespace
