#include "framework/base/wall_time.h"

#include <cmath>

namespace vesk {
namespace {

using std::chrono::system_clock;
using clockDuration = system_clock::duration;

// Whole seconds on either side of the epoch that the clock holds with a second
// to spare for the fraction.
constexpr int64_t kLastSecond = std::chrono::duration_cast<std::chrono::seconds>(clockDuration::max()).count() - 1;
constexpr int64_t kFirstSecond = std::chrono::duration_cast<std::chrono::seconds>(clockDuration::min()).count() + 1;
constexpr int64_t kBillion = 1000000000;

}  // namespace

std::optional<system_clock::time_point> UnixTime(int64_t seconds, int64_t nanoseconds) {
  // Fold the nanoseconds into [0, 1e9) first; the carry is at most ±10 s, so
  // checking the seconds against the bounds before adding cannot overflow.
  int64_t carry = nanoseconds / kBillion, rest = nanoseconds % kBillion;
  if (rest < 0) {
    rest += kBillion;
    --carry;
  }
  if (seconds > kLastSecond || seconds < kFirstSecond) return std::nullopt;
  seconds += carry;
  if (seconds > kLastSecond || seconds < kFirstSecond) return std::nullopt;
  return system_clock::time_point(std::chrono::duration_cast<clockDuration>(std::chrono::seconds(seconds)) +
                                  std::chrono::duration_cast<clockDuration>(std::chrono::nanoseconds(rest)));
}

system_clock::time_point ClampedUnixTime(int64_t seconds, int64_t nanoseconds) {
  if (auto t = UnixTime(seconds, nanoseconds)) return *t;
  return *UnixTime(seconds < 0 ? kFirstSecond : kLastSecond);
}

system_clock::time_point ClampedFileTime(int64_t ticks) {
  constexpr int64_t kTicksPerSecond = 10'000'000, kSecondsTo1970 = 11'644'473'600;
  return ClampedUnixTime(ticks / kTicksPerSecond - kSecondsTo1970, ticks % kTicksPerSecond * 100);
}

system_clock::time_point ClampedUnixTime(double seconds) {
  if (std::isnan(seconds)) seconds = 0;
  if (seconds >= static_cast<double>(kLastSecond)) return *UnixTime(kLastSecond);
  if (seconds <= static_cast<double>(kFirstSecond)) return *UnixTime(kFirstSecond);
  const double whole = std::floor(seconds);
  return *UnixTime(static_cast<int64_t>(whole), static_cast<int64_t>(std::llround((seconds - whole) * 1e9)));
}

}  // namespace vesk
