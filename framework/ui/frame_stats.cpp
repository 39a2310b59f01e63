#include "framework/ui/frame_stats.h"

#include <cstdlib>

#include "fmt/format.h"
#include "framework/base/log.h"
#include "framework/ui/engine.h"
#include "framework/ui/package.h"

namespace vesk::ui {

namespace {

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

void frameStatistics::begin(const engine& e) {
  running_ = true;
  start_ = last_ = clock();
  laps = {};
  made_ = e.stats.Made;
  restyled_ = e.stats.Restyled;
  layers_ = e.stats.Layers;
}

void frameStatistics::lap(int index) {
  if (!running_ || index < 0 || index >= kLaps) return;
  const Time t = clock();
  laps[index] += t - last_;
  last_ = t;
}

void frameStatistics::end(engine& e) {
  if (!running_) return;
  running_ = false;
  const auto total = clock() - start_;
  if (ms(total) < threshold_) return;
  std::string path;
  if (auto* p = dynamic_cast<framePathHost*>(e.h)) path = ", " + p->framePath();
  lastLogged = fmt::format(
      "vesk: frame took {:.2f} ms{} (before layout {:.2f}, layout {:.2f}, paint {:.2f}, present {:.2f}; "
      "{} nodes made, {} restyled, {} layers merged)",
      ms(total), path, ms(laps[0]), ms(laps[1]), ms(laps[2]), ms(laps[3]), e.stats.Made - made_,
      e.stats.Restyled - restyled_, e.stats.Layers - layers_);
  log::Printf("{}", lastLogged);
}

std::unique_ptr<frameStatistics> newFrameStats() {
  frameStats s = tables().stats;
  // A program may switch statistics on after the package read its tables.
  if (!s.on) {
    const char* v = std::getenv("VESK_FRAME_STATS");
    s = frameStatsSetting(v ? v : "");
  }
  if (!s.on) return nullptr;
  return std::make_unique<frameStatistics>(s.thresholdMs);
}

}  // namespace vesk::ui
