/*
 * Stamps a line with the local time, then passes it under one mutex to the sink if one is set, or
 * else to standard error.
 */
#include "framework/base/log.h"

#include <time.h>

#include <chrono>
#include <mutex>

namespace vesk::log {
namespace internal {
// The local broken-down time of |t| (log_linux.cpp, log_win.cpp).
void LocalTime(time_t t, struct tm* out);
// Writes all of |text| to standard error, unbuffered.
void WriteStandardError(std::string_view text);
}  // namespace internal

namespace {

std::mutex& Mu() {
  // Allocated once and never freed, so a Print during static destruction still finds a live mutex.
  static auto* mu = new std::mutex;
  return *mu;
}
// Guarded by Mu().
std::function<void(std::string_view)>& Sink() {
  static auto* sink = new std::function<void(std::string_view)>;
  return *sink;
}

}  // namespace

std::string Timestamp() {
  const time_t now = time(nullptr);
  struct tm tm_local;
  internal::LocalTime(now, &tm_local);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024/01.
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", tm_local.tm_year + 1900, tm_local.tm_mon + 1,
                     tm_local.tm_mday, tm_local.tm_hour, tm_local.tm_min, tm_local.tm_sec);
}

void Print(std::string_view line) {
  std::string out = Timestamp();
  out.append(line);
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  // Held through the output so lines stay whole. The mutex is not recursive: a sink must not call
  // Print.
  std::lock_guard lock(Mu());
  if (Sink()) {
    Sink()(out);
    return;
  }
  internal::WriteStandardError(out);
}

void SetSinkForTesting(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(Mu());
  Sink() = std::move(sink);
}

}  // namespace vesk::log
