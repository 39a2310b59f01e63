/*
 * Measures one frame between begin and end and turns the result into a log line. begin copies the
 * engine's running counters and the memory and layout readings, lap splits the time into phases,
 * and end subtracts the copies to get what this frame alone did. The calls must come in that
 * order, as lap and end do nothing unless begin has run. With uncapped set, end also feeds each
 * frame to rate, which keeps its own window across frames.
 */
#include "framework/ui/frame_stats.h"

#include <malloc.h>

#include <cstdlib>

#include "fmt/format.h"
#include "framework/base/log.h"
#include "framework/internal/pacing/pacing.h"
#include "framework/internal/text/system.h"
#include "framework/ui/engine.h"
#include "framework/ui/package.h"

namespace vesk::ui {

namespace {

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr std::chrono::milliseconds kRateGap{250};

// An engine without a text system of its own counts layouts in the shared one, so other users of
// that one show up in the count too.
text::System& textOf(const engine& e) {
  return e.textSystem ? *e.textSystem : text::System::Shared();
}

}  // namespace

memStats readMemStats() {
  memStats m;
#if defined(__GLIBC__)
  const struct mallinfo2 mi = mallinfo2();
  m.bytes = static_cast<int64_t>(mi.uordblks + mi.hblkhd);
#endif
  return m;
}

void frameStatistics::begin(const engine& e) {
  running_ = true;
  before_ = mem ? mem() : memStats{};
  layouts_ = layoutsMade ? layoutsMade() : textOf(e).LayoutsMade();
  measured_ = e.stats.Measured;
  arranged_ = e.stats.Arranged;
  shaped_ = e.stats.Shaped;
  painted_ = e.stats.Painted;
  reused_ = e.stats.Reused;
  moved_ = e.stats.Moved;
  // Laps are cleared here and not in end, so the last frame's can still be read afterwards.
  laps = {};
  start_ = last_ = clock();
}

void frameStatistics::lap(int index) {
  // A bad index leaves last_ alone, so that time goes to the next valid lap.
  if (!running_ || index < 0 || index >= kLaps) return;
  const Time t = clock();
  laps[index] += t - last_;
  last_ = t;
}

void frameStatistics::end(engine& e) {
  if (!running_) return;
  running_ = false;
  const Time end_at = clock();
  const auto total = end_at - start_;
  // Counted from the previous end, not from begin, so bindings that ran between frames are
  // included. It is updated before the threshold test, or a logged frame would also claim those of
  // the quiet frames before it.
  const int64_t bindings = e.stats.Bindings - bindings_;
  bindings_ = e.stats.Bindings;
  // Must precede the threshold return, since fast frames count towards the rate too.
  if (uncapped) rate(start_, end_at);
  if (ms(total) < threshold_) return;
  // Read before the strings below are built, so their memory is not charged to the frame.
  const memStats after = mem ? mem() : memStats{};
  auto other = total;
  for (const auto& l : laps) other -= l;
  std::string path;
  if (auto* p = dynamic_cast<framePathHost*>(e.h)) path = p->framePath();
  if (path.empty()) path = "not shown";
  if (uncapped) path += ", uncapped";
  const int64_t cycles = after.cycles - before_.cycles;
  const std::string gc = cycles > 0 ? fmt::format("GC: {} cycles ended", cycles) : "no GC";
  const uint64_t layouts_now = layoutsMade ? layoutsMade() : textOf(e).LayoutsMade();
  // A frame that freed more than it took reports 0, not a negative size.
  const int64_t bytes = after.bytes > before_.bytes ? after.bytes - before_.bytes : 0;
  lastLogged = fmt::format(
      "vesk: frame {} took {:.1f} ms: animation {:.1f}, layout {:.1f} ({} measured, {} arranged, {} "
      "shaped), paint {:.1f} ({} painted, {} reused, {} moved), present {:.1f} ({}), other {:.1f}; {} "
      "bindings ran since the frame before; meanwhile the process made {} allocations, {:.1f} KB, {} "
      "text layouts; {}",
      e.stats.Frames, ms(total), ms(laps[0]), ms(laps[1]), e.stats.Measured - measured_,
      e.stats.Arranged - arranged_, e.stats.Shaped - shaped_, ms(laps[2]), e.stats.Painted - painted_,
      e.stats.Reused - reused_, e.stats.Moved - moved_, ms(laps[3]), path, ms(other), bindings,
      after.allocs - before_.allocs, static_cast<double>(bytes) / 1024.0,
      layouts_now >= layouts_ ? layouts_now - layouts_ : 0, gc);
  log::Printf("{}", lastLogged);
}

void frameStatistics::rate(Time start, Time end_at) {
  // A frame this long is left out, and the window starts afresh at its end.
  if (end_at - start > kRateGap) {
    rateOpen_ = true;
    rateFrom_ = rateLast_ = end_at;
    rateFrames_ = 0;
    return;
  }
  // After an idle gap the window starts with this frame, so the pause does not lower the rate.
  if (!rateOpen_ || start - rateLast_ > kRateGap) {
    rateOpen_ = true;
    rateFrom_ = start;
    rateFrames_ = 0;
  }
  rateFrames_++;
  rateLast_ = end_at;
  const double secs = std::chrono::duration<double>(rateLast_ - rateFrom_).count();
  if (secs < 1) return;
  const double frames = static_cast<double>(rateFrames_);
  lastRate = fmt::format("vesk: {:.0f} frames a second, uncapped: {:.2f} ms a frame", frames / secs,
                         1000 * secs / frames);
  log::Printf("{}", lastRate);
  // The next window starts at this frame's end, so the wait before the next frame is counted in
  // it.
  rateFrom_ = rateLast_ = end_at;
  rateFrames_ = 0;
}

std::unique_ptr<frameStatistics> newFrameStats() {
  frameStats s = tables().stats;
  // A program may switch statistics on after the package read its tables.
  if (!s.on) {
    const char* v = std::getenv("VESK_FRAME_STATS");
    s = frameStatsSetting(v ? v : "");
  }
  if (!s.on) return nullptr;
  auto f = std::make_unique<frameStatistics>(s.thresholdMs);
  f->uncapped = pacing::Uncapped();
  return f;
}

}  // namespace vesk::ui
