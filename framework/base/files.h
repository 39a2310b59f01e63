// Whole-file reads and durable, atomic file replacement.
//
// WriteFileAtomic writes to a temporary sibling, flushes it to the disk, renames it
// over the target and flushes the folder, so that after a crash or power loss the
// target holds either its old bytes or the new ones, never a mix or nothing. A
// failure before the rename leaves the target untouched and removes the sibling.
//
// File operations that fail transiently are retried, up to kMaxAttempts attempts
// in all: on Windows a sharing violation, a lock violation or access denied (virus
// scanners and indexers hold files briefly); on Linux EBUSY and ETXTBSY, the
// failures that go away by themselves. Other failures are returned at once.
//
// THREAD-SAFETY: every function may be called from any thread. Two writers of the
// same target must not share one fixed temp_path at the same time.
#ifndef FRAMEWORK_BASE_FILES_H_
#define FRAMEWORK_BASE_FILES_H_

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "framework/base/error.h"

namespace vesk::files {

inline constexpr int kMaxAttempts = 10;

struct WriteOptions {
  // Permissions 0600 (only the owner may read or write) instead of 0644 less the
  // umask. Applied to the temporary file, which becomes the target.
  bool owner_only = false;
  // The temporary sibling to write; empty picks a fresh unique name beside the
  // target. A fixed name is overwritten, so a sibling left by a crash is reused
  // rather than piling up.
  std::string temp_path;
};

// Replaces |path| with |data| atomically and durably (see above). The folder must
// exist. Failures read "<operation> <file>: <reason>".
Status WriteFileAtomic(const std::string& path, std::string_view data, const WriteOptions& opts = {});

// The whole content of |path|; a missing file fails with category kNotFound.
Result<std::string> ReadFile(const std::string& path);

// Creates |path| and its missing parents (0755 where the file system keeps
// permissions). An existing folder is not an error.
Status MakeDirs(const std::string& path);

// True for the error numbers (errno on Linux, GetLastError on Windows) that the
// retry rule treats as transient.
bool IsTransientError(int err);

// Runs |op| until it returns 0 or a non-transient error, at most kMaxAttempts
// times, sleeping between attempts (|first_delay|, doubling, at most 100 ms).
// Returns the last result.
int RetryTransient(const std::function<int()>& op,
                   std::chrono::milliseconds first_delay = std::chrono::milliseconds(5));

}  // namespace vesk::files

#endif  // FRAMEWORK_BASE_FILES_H_
