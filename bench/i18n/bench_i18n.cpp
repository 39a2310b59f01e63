// Format of a plural message with one argument, through a catalog, beside ICU's
// MessageFormat formatting the same message, single-threaded and from 8 threads.
#include <benchmark/benchmark.h>
#include <unicode/msgfmt.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

#include "framework/i18n/catalog.h"

namespace {

constexpr const char* kMessage = "{n, plural, one {# item} other {# items}}";

const vesk::i18n::Catalog& BenchCatalog() {
  static auto catalog = *vesk::i18n::newCatalog(
      vesk::i18n::MemTree({{"en.json", std::string(R"({"items": ")") + kMessage + "\"}"},
                           {"de.json", std::string(R"({"items": "{n, plural, one {# Ding} other {# Dinge}}"})")}}),
      "en");
  return *catalog;
}

void BM_VeskFormat(benchmark::State& state) {
  const auto& catalog = BenchCatalog();
  vesk::i18n::Args args{{"n", 1234}};
  for (auto _ : state) {
    std::string s = catalog.Format("en-US", "items", args);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_VeskFormat)->Threads(1)->Threads(8)->UseRealTime();

void BM_IcuMessageFormat(benchmark::State& state) {
  UErrorCode err = U_ZERO_ERROR;
  // One formatter per thread, as ICU formatters are not shared across threads.
  icu::MessageFormat fmt(icu::UnicodeString::fromUTF8(kMessage), icu::Locale("en", "US"), err);
  if (U_FAILURE(err)) {
    state.SkipWithError("MessageFormat");
    return;
  }
  icu::UnicodeString names[] = {"n"};
  icu::Formattable args[] = {icu::Formattable(static_cast<int32_t>(1234))};
  for (auto _ : state) {
    icu::UnicodeString out;
    fmt.format(names, args, 1, out, err);
    std::string s;
    out.toUTF8String(s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_IcuMessageFormat)->Threads(1)->Threads(8)->UseRealTime();

// Work that shares nothing between threads, to show how far this machine scales to 8
// threads at all (a shared, loaded machine rarely gives 8x).
void BM_MachineScaling(benchmark::State& state) {
  uint64_t x = 88172645463325252ULL;
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
    }
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_MachineScaling)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
