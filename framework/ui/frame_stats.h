// The slow-frame log: times the phases of each full frame and logs the frames
// that took at least a threshold, with the engine's work counters, how the
// window draws and what the process allocated meanwhile. When frames run
// uncapped it also reports the frame rate about once a second.
//
// THREAD-SAFETY: UI thread of its engine.
#ifndef FRAMEWORK_UI_FRAME_STATS_H_
#define FRAMEWORK_UI_FRAME_STATS_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/ui/host.h"

namespace vesk::ui {

class engine;

// What the process's allocator reports. glibc offers the bytes in use
// (mallinfo2), not a count of allocations, so |allocs| stays 0; C++ has no
// collector, so |cycles| does too.
struct memStats {
  int64_t allocs = 0;
  int64_t bytes = 0;
  int64_t cycles = 0;
};
memStats readMemStats();

class frameStatistics {
 public:
  // Lap indices: animation, layout, paint, present.
  static constexpr int kLaps = 4;

  explicit frameStatistics(double threshold_ms) : threshold_(threshold_ms) {}

  void begin(const engine& e);
  // Adds the time since the previous lap (or the frame start) to lap |index|.
  void lap(int index);
  // Logs the frame when it took at least the threshold.
  void end(engine& e);

  // Time and memory sources; tests replace them.
  std::function<Time()> clock = [] { return Clock::now(); };
  std::function<memStats()> mem = readMemStats;
  std::function<uint64_t()> layoutsMade;
  // Frames run uncapped: the rate report is kept and the line says so.
  bool uncapped = false;
  // The last frame's laps, kept until the next begin.
  std::array<std::chrono::nanoseconds, kLaps> laps{};
  // The text of the last logged frame and rate report, for tests.
  std::string lastLogged, lastRate;

 private:
  void rate(Time start, Time end);

  double threshold_;
  bool running_ = false;
  Time start_{}, last_{};
  memStats before_;
  uint64_t layouts_ = 0;
  int64_t measured_ = 0, arranged_ = 0, shaped_ = 0, painted_ = 0, reused_ = 0, moved_ = 0;
  int64_t bindings_ = 0;
  bool rateOpen_ = false;
  Time rateFrom_{}, rateLast_{};
  int64_t rateFrames_ = 0;
};

// Statistics for an engine when "VESK_FRAME_STATS" asks for them, else null.
std::unique_ptr<frameStatistics> newFrameStats();

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_FRAME_STATS_H_
