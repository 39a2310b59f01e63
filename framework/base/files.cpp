/*
 * Repeats an operation while its failure is transient, pausing longer between attempts.
 */
#include "framework/base/files.h"

#include <algorithm>
#include <thread>

namespace vesk::files {

int RetryTransient(const std::function<int()>& op, std::chrono::milliseconds first_delay) {
  std::chrono::milliseconds delay = first_delay;
  int err = 0;
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    err = op();
    if (err == 0 || !IsTransientError(err) || attempt == kMaxAttempts) break;
    std::this_thread::sleep_for(delay);
    // From 5 ms: 5, 10, 20, 40, 80, then four pauses of 100.
    delay = std::min(delay * 2, std::chrono::milliseconds(100));
  }
  return err;
}

}  // namespace vesk::files
