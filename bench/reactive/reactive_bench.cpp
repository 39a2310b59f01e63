// The standard shapes of reactive-library benchmarks. bench/reactive-js runs the
// same shapes against JavaScript libraries; compare.sh prints the ratios.
// Each iteration is one write (or, for creation, one build and disposal) and the
// propagation it causes.
#include <benchmark/benchmark.h>

#include <vector>

#include "framework/internal/reactive/reactive.h"

namespace vesk::reactive {
namespace {

// One write of |s| per iteration; |sink| is what the graph's effect wrote.
void WriteLoop(benchmark::State& state, const Signal<int>& s, const int& sink) {
  int i = 0;
  for (auto _ : state) {
    s.Set(++i);
    benchmark::DoNotOptimize(sink);
  }
}

// A memo summing |memos|.
Memo<int> SumOf(std::vector<Memo<int>> memos) {
  return NewMemo([memos = std::move(memos)] {
    int t = 0;
    for (const auto& m : memos) t += m.Get();
    return t;
  });
}

// 1 signal -> 1,000 memos in a chain -> 1 effect.
void BM_DeepChain(benchmark::State& state) {
  auto root = NewRoot();
  auto s = NewSignal(0);
  int sink = 0;
  root.Run([&] {
    Memo<int> prev = NewMemo([s] { return s.Get(); });
    for (int i = 1; i < 1000; ++i) prev = NewMemo([prev] { return prev.Get() + 1; });
    NewEffect([prev, &sink] { sink = prev.Get(); });
  });
  WriteLoop(state, s, sink);
  root.Dispose();
}
BENCHMARK(BM_DeepChain);

// 1 signal -> 1,000 effects.
void BM_BroadFanout(benchmark::State& state) {
  auto root = NewRoot();
  auto s = NewSignal(0);
  int sink = 0;
  root.Run([&] {
    for (int i = 0; i < 1000; ++i) NewEffect([s, &sink] { sink += s.Get(); });
  });
  WriteLoop(state, s, sink);
  root.Dispose();
}
BENCHMARK(BM_BroadFanout);

// 1 signal -> 5 memos -> 1 summing memo -> 1 effect.
void BM_Diamond(benchmark::State& state) {
  auto root = NewRoot();
  auto s = NewSignal(0);
  int sink = 0;
  root.Run([&] {
    std::vector<Memo<int>> mids;
    for (int i = 0; i < 5; ++i) mids.push_back(NewMemo([s, i] { return s.Get() + i; }));
    auto sum = SumOf(mids);
    NewEffect([sum, &sink] { sink = sum.Get(); });
  });
  WriteLoop(state, s, sink);
  root.Dispose();
}
BENCHMARK(BM_Diamond);

// 1 signal -> a chain of 10 memos, and 1 memo summing all of them -> 1 effect.
void BM_Triangle(benchmark::State& state) {
  auto root = NewRoot();
  auto s = NewSignal(0);
  int sink = 0;
  root.Run([&] {
    std::vector<Memo<int>> chain;
    Memo<int> prev = NewMemo([s] { return s.Get(); });
    chain.push_back(prev);
    for (int i = 1; i < 10; ++i) {
      prev = NewMemo([prev] { return prev.Get() + 1; });
      chain.push_back(prev);
    }
    auto sum = SumOf(chain);
    NewEffect([sum, &sink] { sink = sum.Get(); });
  });
  WriteLoop(state, s, sink);
  root.Dispose();
}
BENCHMARK(BM_Triangle);

// 100 signals -> 1 memo of all values -> 100 memos each taking one -> 100 effects.
void BM_Mux(benchmark::State& state) {
  auto root = NewRoot();
  std::vector<Signal<int>> sources;
  for (int i = 0; i < 100; ++i) sources.push_back(NewSignal(i));
  int sink = 0;
  root.Run([&] {
    auto mux = NewMemo([sources] {
      std::vector<int> all;
      all.reserve(sources.size());
      for (const auto& s : sources) all.push_back(s.Get());
      return all;
    });
    for (size_t i = 0; i < sources.size(); ++i) {
      auto one = NewMemo([mux, i] { return mux.Get()[i]; });
      NewEffect([one, &sink] { sink += one.Get(); });
    }
  });
  int i = 0;
  for (auto _ : state) {
    ++i;
    sources[static_cast<size_t>(i % 100)].Set(i);
    benchmark::DoNotOptimize(sink);
  }
  root.Dispose();
}
BENCHMARK(BM_Mux);

// 1 signal read 30 times by 1 memo -> 1 effect.
void BM_RepeatedObservers(benchmark::State& state) {
  auto root = NewRoot();
  auto s = NewSignal(0);
  int sink = 0;
  root.Run([&] {
    auto m = NewMemo([s] {
      int t = 0;
      for (int k = 0; k < 30; ++k) t += s.Get();
      return t;
    });
    NewEffect([m, &sink] { sink = m.Get(); });
  });
  WriteLoop(state, s, sink);
  root.Dispose();
}
BENCHMARK(BM_RepeatedObservers);

// 100 signals feeding a grid of 10 x 100 memo cells; each cell reads two cells of
// the row above (wrapping), the last row has effects. One write per iteration.
void BM_Grid(benchmark::State& state) {
  constexpr int kCols = 100;
  constexpr int kRows = 10;
  auto root = NewRoot();
  std::vector<Signal<int>> sources;
  for (int c = 0; c < kCols; ++c) sources.push_back(NewSignal(c));
  int sink = 0;
  root.Run([&] {
    std::vector<Memo<int>> row;
    for (int c = 0; c < kCols; ++c) {
      auto a = sources[static_cast<size_t>(c)];
      auto b = sources[static_cast<size_t>((c + 1) % kCols)];
      row.push_back(NewMemo([a, b] { return a.Get() + b.Get(); }));
    }
    for (int r = 1; r < kRows; ++r) {
      std::vector<Memo<int>> next;
      for (int c = 0; c < kCols; ++c) {
        auto a = row[static_cast<size_t>(c)];
        auto b = row[static_cast<size_t>((c + 1) % kCols)];
        next.push_back(NewMemo([a, b] { return (a.Get() + b.Get()) % 1000003; }));
      }
      row = std::move(next);
    }
    for (const auto& cell : row) NewEffect([cell, &sink] { sink += cell.Get(); });
  });
  int i = 0;
  for (auto _ : state) {
    ++i;
    sources[static_cast<size_t>(i % kCols)].Set(i);
    benchmark::DoNotOptimize(sink);
  }
  root.Dispose();
}
BENCHMARK(BM_Grid);

// 10,000 signals and 10,000 effects each reading one, made and disposed.
void BM_Create(benchmark::State& state) {
  int sink = 0;
  for (auto _ : state) {
    auto root = NewRoot();
    root.Run([&] {
      for (int i = 0; i < 10000; ++i) {
        auto s = NewSignal(i);
        NewEffect([s, &sink] { sink += s.Get(); });
      }
    });
    root.Dispose();
    benchmark::DoNotOptimize(sink);
  }
}
BENCHMARK(BM_Create);

}  // namespace
}  // namespace vesk::reactive
