// Single instance: the first process of an application takes a lock file and
// listens on a local socket; a later one hands its command line, working folder
// and activation token over and ends. Also the launch-argument filters that turn
// arguments into open-URL and open-file events, and the package identity that
// names the lock.
//
// THREAD-SAFETY: everything may be called from any thread. Hand-offs are
// accepted on background threads and delivered on the UI thread once the
// application is ready.
#ifndef FRAMEWORK_SINGLE_INSTANCE_H_
#define FRAMEWORK_SINGLE_INSTANCE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/platform/types.h"
#include "framework/listeners.h"

namespace vesk {

// What the program was built with; set by its entry before Run.
struct buildSettings {
  std::string name, version, identifier;
  std::string extensions;  // comma-separated, as "mp4,mkv"
  std::string schemes;     // comma-separated URL schemes
};
buildSettings& build();

// The second-instance listeners (argument list, working folder), on the UI thread.
listeners<const std::vector<std::string>&, const std::string&>& secondInstanceListeners();
inline std::function<void()> OnSecondInstance(
    std::function<void(const std::vector<std::string>&, const std::string&)> fn) {
  return secondInstanceListeners().add(std::move(fn));
}

// True when this process is the first instance and goes on; false when it handed
// its command line to the running instance and should end.
bool RequestSingleInstanceLock();
// Replaces the accepted file extensions (trimmed, one leading "." dropped,
// lower-cased, empty entries dropped).
void SetOpenFileExtensions(const std::vector<std::string>& extensions);

// The package identity: the back end's, else the build's when it has an
// identifier.
std::optional<platform::PackageInfo> packageInfo();
// Fires open-URL and open-file events for the arguments that qualify.
void deliverArgs(const std::vector<std::string>& args, const std::string& working_dir);
// Closes the listeners; a socket file is removed only while it is still the one
// this process made.
void stopSecondInstances();

namespace internal {

struct handOff {
  std::vector<std::string> args;
  std::string workingDir;
  std::string activationToken;
};
std::string encodeHandOff(const handOff& h);
// One JSON object of the hand-off's shape; anything else is an error.
Result<handOff> decodeHandOff(std::string_view bytes);
// Takes a received hand-off: when |bytes| decode, its arguments are delivered
// once the application is ready (second-instance listeners, then URLs and
// files) and the answer is true, so the sender may be acknowledged.
bool receiveHandOff(std::string_view bytes);

// "vesk-<uid>-<12 hex digits>.sock" in the first absolute folder that gives a
// path shorter than 100 characters; empty and relative folders are passed over.
std::string socketName(int64_t uid, std::string_view identifier, std::string_view app_name);
std::string socketPath(const std::string& name, const std::vector<std::string>& folders);

bool handlesScheme(std::string_view scheme);
std::vector<std::string> urlArgs(const std::vector<std::string>& args);
std::vector<std::string> fileArgs(const std::vector<std::string>& args, const std::string& working_dir);

// Platform side (single_instance_linux.cpp).
enum class lockOutcome { kTaken, kHeld, kFailed };
// Opens (creating, mode 0600) and locks byte 0 of |path|; on kTaken |*fd| stays open.
lockOutcome takeLock(const std::string& path, int* fd);
// Connects (1 s), checks the listener's user, sends |message| and waits for the
// answer (2 s for the exchange). True when handed over.
bool forwardToFirstInstance(const std::string& path, const std::string& message);
int64_t processUserId();
// Resets the process-wide state, for tests that run both sides in one process.
void resetSingleInstanceForTesting();

}  // namespace internal
}  // namespace vesk

#endif  // FRAMEWORK_SINGLE_INSTANCE_H_
