// One headless Chromium reached over the DevTools pipe: the browser is started
// with --remote-debugging-pipe, reads commands on descriptor 3 and writes
// answers and events on descriptor 4, one NUL-terminated JSON message each.
//
// THREAD-SAFETY: Send may be called from any thread (writes are serialised by
// a mutex); Read from one thread at a time. Close may be called from any
// thread and wakes a blocked Read, which then fails.
//
// The browser runs in a process group of its own; Close (or the destructor)
// closes the pipe, ends the group and reaps the browser, so no child is left.
#ifndef FRAMEWORK_INTERNAL_CDP_TRANSPORT_H_
#define FRAMEWORK_INTERNAL_CDP_TRANSPORT_H_

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/base/error.h"
#include "framework/internal/cdp/message_reader.h"

namespace vesk::cdp {

// The browser binary itself: the /usr/bin wrapper prints shell errors.
inline constexpr const char* kChromium = "/usr/lib/chromium/chromium";

struct LaunchOptions {
  std::string browser = kChromium;
  // The profile folder; required.
  std::string user_data_dir;
  // "--accept-lang": headless Chromium sets navigator.language from it, not
  // from --lang alone.
  std::string accept_lang;
  std::vector<std::string> extra_args;
};

// The stand-in's environment, by the same rules as WebView2's: the data
// folder, the first preferred language as Chromium names it, and the
// throttling and autoplay switches of the first page.
LaunchOptions PageLaunchOptions(std::string data_folder, const std::vector<std::string>& languages,
                                bool no_background_throttling, bool autoplay);

// The command line for |opts|: headless, the pipe, the profile, and
// --no-sandbox only when |as_root| (the sandbox refuses to start as root).
std::vector<std::string> LaunchArguments(const LaunchOptions& opts, bool as_root);

class Transport {
 public:
  static Result<std::unique_ptr<Transport>> Launch(const LaunchOptions& opts);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Sends {"id", "method", "params", "sessionId"} and answers the id used.
  Result<int64_t> Send(std::string_view method, const nlohmann::json& params = nlohmann::json::object(),
                       std::string_view session = {});
  // The next message from the browser; fails on a closed pipe, after
  // |deadline|, or when a message passes the size limit. Messages that are
  // not JSON objects are skipped.
  Result<nlohmann::json> Read(std::chrono::steady_clock::time_point deadline =
                                  std::chrono::steady_clock::time_point::max());
  void Close();
  pid_t pid() const { return pid_; }

 private:
  Transport() = default;

  pid_t pid_ = -1;
  std::atomic<int64_t> next_id_ = 1;
  std::mutex write_mu_;
  int to_ = -1;  // Guarded by write_mu_.
  int from_ = -1;
  // Written by Close to wake a Read blocked in poll.
  int wake_[2] = {-1, -1};
  std::mutex close_mu_;
  bool closed_ = false;  // Guarded by close_mu_.
  MessageReader reader_;
};

}  // namespace vesk::cdp

#endif  // FRAMEWORK_INTERNAL_CDP_TRANSPORT_H_
