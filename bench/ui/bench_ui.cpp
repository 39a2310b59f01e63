// A keyed For of 1,000 rows (a Row with a styled label box and two styled
// children): build, replace all, swap two, reverse, remove one, clear. No frames.
// After the C++ figures it runs the solid-js peer in bench/ui-js (when its
// node_modules are installed: npm ci there) and prints both side by side.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/ui/testing/test_host.h"

namespace {

using namespace vesk;

// Mounts a fresh host, engine and keyed list for each iteration, lets a setup step fill the items
// signal, and times only the step that sets it again. Setting the signal is what drives the list's
// update. Run stores the mean of each operation in measured under a name, and once the benchmarks
// are done RunPeer looks up the names the peer prints to show both figures in one row.
struct Item {
  int id;
  std::string label;
  friend bool operator==(const Item&, const Item&) = default;
};

// Never reset, so ids are unique across calls: the rows ReplaceAll sets share no key with those
// they replace.
int next_id = 1;
std::vector<Item> Rows(int n) {
  std::vector<Item> out;
  out.reserve(n);
  for (int i = 0; i < n; i++, next_id++) out.push_back({next_id, "row " + std::to_string(next_id)});
  return out;
}

std::map<std::string, double> measured;

// setup runs untimed and op between the two clock reads, so mounting and tearing down do not
// count.
template <typename Setup, typename Op>
void Run(benchmark::State& state, const char* name, Setup setup, Op op) {
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    ui::testing::TestHost host;
    ui::engine e{&host};
    auto items = reactive::NewSignal(std::vector<Item>{});
    e.mount([&] {
      ui::For(items, [](const Item& it) { return it.id; }, [](const Item& it) {
        ui::Row().Children([&] {
          ui::Box().Style({style::Width(100), style::Padding(4)}).Label(it.label);
          ui::Box().Style({style::Width(20)});
          ui::Box().Style({style::Height(10)});
        });
      });
    });
    setup(items);
    auto t0 = std::chrono::steady_clock::now();
    op(items);
    auto t1 = std::chrono::steady_clock::now();
    double s = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(s);
    total += s;
    n++;
  }
  // Seconds to nanoseconds per iteration: 0.1 s over 50 iterations gives 2,000,000.
  measured[name] = total / n * 1e9;
}

using Items = reactive::Signal<std::vector<Item>>;
void none(Items&) {}
void filled(Items& s) { s.Set(Rows(1000)); }

// Making the 1,000 items is part of the timed step here and in ReplaceAll.
void Build(benchmark::State& st) { Run(st, "build", none, [](Items& s) { s.Set(Rows(1000)); }); }
void ReplaceAll(benchmark::State& st) { Run(st, "replace_all", filled, [](Items& s) { s.Set(Rows(1000)); }); }
void SwapTwo(benchmark::State& st) {
  Run(st, "swap_two", filled, [](Items& s) {
    // auto makes v a vector of its own, so the signal's value stays untouched until Set; this copy
    // is timed too.
    auto v = s.Peek();
    std::swap(v[1], v[998]);
    s.Set(std::move(v));
  });
}
void Reverse(benchmark::State& st) {
  Run(st, "reverse", filled, [](Items& s) {
    auto v = s.Peek();
    std::reverse(v.begin(), v.end());
    s.Set(std::move(v));
  });
}
void RemoveOne(benchmark::State& st) {
  Run(st, "remove_one", filled, [](Items& s) {
    auto v = s.Peek();
    v.erase(v.begin() + 500);
    s.Set(std::move(v));
  });
}
void Clear(benchmark::State& st) { Run(st, "clear", filled, [](Items& s) { s.Set({}); }); }

// Manual time makes the library use the figure from SetIterationTime.
BENCHMARK(Build)->UseManualTime()->Iterations(50);
BENCHMARK(ReplaceAll)->UseManualTime()->Iterations(50);
BENCHMARK(SwapTwo)->UseManualTime()->Iterations(50);
BENCHMARK(Reverse)->UseManualTime()->Iterations(50);
BENCHMARK(RemoveOne)->UseManualTime()->Iterations(50);
BENCHMARK(Clear)->UseManualTime()->Iterations(50);

void RunPeer() {
  // && ends the command with no output when node_modules is absent, which leaves any false.
  std::string cmd = std::string("cd ") + VESK_UI_PEER_DIR +
                    " && test -d node_modules && node --conditions=browser peer.mjs 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return;
  char name[64];
  double ns;
  std::printf("\n%-12s %14s %14s %8s\n", "operation", "vesk ns", "solid-js ns", "ratio");
  bool any = false;
  while (std::fscanf(p, "%63s %lf", name, &ns) == 2) {
    any = true;
    // A name that was not measured reads as 0 here, and its ratio prints as 0. A peer time of
    // 3,000 ns against our 1,500 prints 2.00x.
    double ours = measured[name];
    std::printf("%-12s %14.0f %14.0f %7.2fx\n", name, ours, ns, ours > 0 ? ns / ours : 0);
  }
  pclose(p);
  if (!any) std::printf("solid-js peer not run: npm ci in %s\n", VESK_UI_PEER_DIR);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RunPeer();
  return 0;
}
