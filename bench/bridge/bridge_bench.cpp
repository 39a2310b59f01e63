// Calls of a bound svc.Add(int, int) -> int from the page's message text to the
// queued reply text: the secret and call-prefix checks of a page message, one
// call queued for the call pool, decoding, the call, the reply text and its queueing.
// The window's own queue needs a running application; the stand-in here holds
// the same lock and vector push that Window::enqueue does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/task_runner.h"
#include "framework/services.h"

namespace {

constexpr int kCalls = 1000000;
constexpr std::string_view kSecret = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kCallPrefix = R"({"t":"call",)";

int Add(int a, int b) { return a + b; }

struct Outbox {
  std::mutex mu;
  std::vector<vesk::message> queued;
};

const std::vector<std::string>& Texts() {
  static const auto* texts = [] {
    auto* t = new std::vector<std::string>;
    t->reserve(kCalls);
    for (int i = 1; i <= kCalls; ++i) {
      t->push_back(std::string(kSecret) + R"({"t":"call","id":)" + std::to_string(i) +
                   R"(,"k":"k7f3a9c2e1b","m":"svc.Add","a":[)" + std::to_string(i) + "," + std::to_string(i + 1) +
                   "]}");
    }
    return t;
  }();
  return *texts;
}

void BM_BridgeCalls(benchmark::State& state) {
  static const bool bound = [] {
    if (!vesk::bindFuncs("svc", std::pair{std::string_view("Add"), &Add})) std::abort();
    return true;
  }();
  (void)bound;
  const std::vector<std::string>& texts = Texts();
  for (auto _ : state) {
    Outbox out;
    out.queued.reserve(kCalls);
    for (const std::string& text : texts) {
      std::string_view msg(text);
      if (!msg.starts_with(kSecret)) std::abort();
      std::string_view body = msg.substr(kSecret.size());
      if (body.size() <= kCallPrefix.size() || !body.starts_with(kCallPrefix)) std::abort();
      vesk::internal::postCall([&out, body = std::string(body)] {
        std::optional<vesk::message> reply = vesk::runCall(nullptr, nullptr, body);
        std::lock_guard lock(out.mu);
        out.queued.push_back(std::move(*reply));
      });
    }
    // Every call has run once the pool is idle and no call waits.
    vesk::internal::callPool().Wait();
    if (out.queued.size() != static_cast<size_t>(kCalls)) std::abort();
    benchmark::DoNotOptimize(out.queued.data());
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_BridgeCalls)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

namespace {

// The same work on the calling thread alone, without the pool.
void BM_BridgeCallsInline(benchmark::State& state) {
  static const bool bound = [] {
    (void)vesk::bindFuncs("svc", std::pair{std::string_view("Add"), &Add});
    return true;
  }();
  (void)bound;
  const std::vector<std::string>& texts = Texts();
  size_t i = 0;
  for (auto _ : state) {
    std::string_view body = std::string_view(texts[i++ % texts.size()]).substr(kSecret.size());
    benchmark::DoNotOptimize(vesk::runCall(nullptr, nullptr, body));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BridgeCallsInline);

}  // namespace
