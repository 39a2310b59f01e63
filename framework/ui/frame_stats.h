// The slow-frame log: times the phases of each full frame and logs the frames
// that took at least a threshold, with what they made and restyled and how the
// window draws.
//
// THREAD-SAFETY: UI thread of its engine.
#ifndef FRAMEWORK_UI_FRAME_STATS_H_
#define FRAMEWORK_UI_FRAME_STATS_H_

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "framework/ui/host.h"

namespace vesk::ui {

class engine;
struct Stats;

class frameStatistics {
 public:
  // Lap indices: before layout, layout, paint, present.
  static constexpr int kLaps = 4;

  explicit frameStatistics(double threshold_ms) : threshold_(threshold_ms) {}

  void begin(const engine& e);
  // Adds the time since the previous lap (or the frame start) to lap |index|.
  void lap(int index);
  // Logs the frame when it took at least the threshold.
  void end(engine& e);

  // The time source; tests replace it.
  std::function<Time()> clock = [] { return Clock::now(); };
  // The last frame's laps, kept until the next begin.
  std::array<std::chrono::nanoseconds, kLaps> laps{};
  // The text of the last logged frame, for tests; empty when none was logged.
  std::string lastLogged;

 private:
  double threshold_;
  bool running_ = false;
  Time start_{}, last_{};
  int64_t made_ = 0, restyled_ = 0, layers_ = 0;
};

// Statistics for an engine when "VESK_FRAME_STATS" asks for them, else null.
std::unique_ptr<frameStatistics> newFrameStats();

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_FRAME_STATS_H_
