// Wall-clock instants from counts that come from outside: file systems, servers
// and browsers may write any year. The system clock counts nanoseconds in 64
// bits, so it holds only the years 1678 to 2262, and converting a count beyond
// them overflows.
#ifndef FRAMEWORK_BASE_WALL_TIME_H_
#define FRAMEWORK_BASE_WALL_TIME_H_

#include <chrono>
#include <cstdint>
#include <optional>

namespace vesk {

// The instant |seconds| + |nanoseconds| after 1970-01-01T00:00:00Z; none when
// the clock cannot hold it. |nanoseconds| may be any value, negative included.
std::optional<std::chrono::system_clock::time_point> UnixTime(int64_t seconds, int64_t nanoseconds = 0);

// |seconds| after 1970 (fractions kept), clamped to the clock's first and last
// instants: for times such as expiries or the age of a file, where a year the
// clock cannot hold still means "later (or earlier) than any other". NaN
// counts as 0.
std::chrono::system_clock::time_point ClampedUnixTime(double seconds);
std::chrono::system_clock::time_point ClampedUnixTime(int64_t seconds, int64_t nanoseconds);

// A Windows file time, |ticks| of 100 ns since 1601, clamped as ClampedUnixTime.
std::chrono::system_clock::time_point ClampedFileTime(int64_t ticks);

}  // namespace vesk

#endif  // FRAMEWORK_BASE_WALL_TIME_H_
