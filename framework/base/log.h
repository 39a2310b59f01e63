// The standard logger: one line to standard error per call, prefixed with the
// local date and time as "2006/01/02 15:04:05 ". Safe from any thread; lines
// never interleave.
#ifndef FRAMEWORK_BASE_LOG_H_
#define FRAMEWORK_BASE_LOG_H_

#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vesk::log {

// Writes |line| (a trailing newline is added when missing).
void Print(std::string_view line);

template <typename... Args>
void Printf(fmt::format_string<Args...> f, Args&&... args) {
  Print(fmt::format(f, std::forward<Args>(args)...));
}

// Redirects output, for tests; pass nullptr to restore standard error. The sink
// receives whole lines, prefix and newline included.
void SetSinkForTesting(std::function<void(std::string_view)> sink);

// The prefix for the current local time.
std::string Timestamp();

}  // namespace vesk::log

#endif  // FRAMEWORK_BASE_LOG_H_
