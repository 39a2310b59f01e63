// Cross-thread hand-off to the UI thread: 4 threads post 1,000,000 closures in
// all while the UI thread drains them, through the framework's main queue on the
// headless back end and through GLib's default main context (g_idle_add from the
// threads, g_main_context_iteration on the main thread).
#include <benchmark/benchmark.h>
#include <glib.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/internal/platform/headless/headless.h"
#include "framework/main_loop.h"

namespace vesk {
namespace {

constexpr int kThreads = 4;
constexpr int kClosures = 1'000'000;

class DrainHandler : public platform::AppHandler {
 public:
  void Ready() override {}
  void Dispatch() override { theMainLoop().drain(); }
  void Terminating() override {}
  void MenuItemClicked(int64_t) override {}
  void ThemeChanged() override {}
  void DisplaysChanged() override {}
  void LocaleChanged() override {}
  void PowerEvent(const std::string&) override {}
  void HotkeyPressed(int64_t) override {}
  void NotificationClicked(const std::string&) override {}
  void NetworkChanged(platform::NetworkStatus) override {}
};

template <typename Post, typename Pump>
void RunWorkload(benchmark::State& state, Post post, Pump pump, std::atomic<int>& ran) {
  for (auto _ : state) {
    ran = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&] {
        for (int i = 0; i < kClosures / kThreads; ++i) post();
      });
    }
    while (ran.load(std::memory_order_relaxed) < kClosures) pump();
    for (auto& t : posters) t.join();
  }
  state.SetItemsProcessed(state.iterations() * kClosures);
}

std::atomic<int> g_ran{0};

void BM_PostMainHeadless(benchmark::State& state) {
  static DrainHandler handler;
  static bool init = [] {
    // Headless whatever the desktop: the figure is the queue's, not a display's.
    SetBackendForTesting(platform::headless::Backend::New());
    return static_cast<bool>(backend().Init(&handler, {}));
  }();
  if (!init) {
    state.SkipWithError("headless Init failed");
    return;
  }
  RunWorkload(
      state, [] { postMain([] { g_ran.fetch_add(1, std::memory_order_relaxed); }); }, [] { backend().Step(); },
      g_ran);
}
BENCHMARK(BM_PostMainHeadless)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

gboolean CountIdle(gpointer) {
  g_ran.fetch_add(1, std::memory_order_relaxed);
  return G_SOURCE_REMOVE;
}

void BM_GLibIdleAdd(benchmark::State& state) {
  RunWorkload(
      state, [] { g_idle_add(CountIdle, nullptr); }, [] { g_main_context_iteration(nullptr, TRUE); }, g_ran);
}
BENCHMARK(BM_GLibIdleAdd)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace vesk
