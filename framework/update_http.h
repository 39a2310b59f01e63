// The updater's one fetch operation: an HTTPS GET with its own user agent, a
// response time limit, retries of busy servers, redirect rules and a stall watch
// on the body; and a reader that reports download progress at a steady pace.
//
// THREAD-SAFETY: httpGet and httpClient may be called from any background task
// at once; they block. A stalledBody is read by one task at a time; its timer
// only cancels the attempt's context and sets atomics. progressReader is used by
// one task; its callback runs on that task.
#ifndef FRAMEWORK_UPDATE_HTTP_H_
#define FRAMEWORK_UPDATE_HTTP_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/context.h"
#include "framework/base/error.h"
#include "framework/base/http_client.h"
#include "framework/base/timer.h"
#include "framework/internal/update/io.h"

namespace vesk {

// Every duration the updater's HTTP rules use, in one place so that tests can
// shrink them; the defaults are the real ones.
struct UpdaterHttpTimes {
  using Duration = std::chrono::steady_clock::duration;
  // From sending a request to having its response headers.
  Duration response_timeout = std::chrono::seconds(30);
  // One pause per retry: three attempts in all.
  std::vector<Duration> retry_pauses = {std::chrono::seconds(1), std::chrono::seconds(3)};
  // The most a Retry-After header may make a pause.
  Duration retry_after_cap = std::chrono::seconds(30);
  // Without a byte of the body for this long, the download has stalled; the
  // watch looks every quarter of it.
  Duration stall_limit = std::chrono::seconds(60);
  // Progress callbacks come at most this often (besides the first and last).
  Duration progress_interval = std::chrono::milliseconds(100);
};

inline constexpr std::string_view kUpdaterUserAgent = "vesk-updater";

// GETs |url| over HTTPS (plain HTTP only to a loopback host). On success the
// status was 200 and the caller must close the body.
Result<std::unique_ptr<update::Body>> httpGet(const Context& ctx, const std::string& url);

// The client every fetch shares, made on first use.
std::shared_ptr<HttpClient> httpClient();
std::shared_ptr<HttpClient> newHTTPClient();

// The client's redirect policy: https, or http to a loopback host, and at most
// ten requests in a chain.
Result<RedirectAction> checkRedirect(HttpRequest& next, std::span<const HttpRequest> via);

// A Retry-After value as a pause: a whole number of seconds of at least 1, at
// most the cap; zero for anything else (the date form included).
std::chrono::steady_clock::duration retryAfter(std::string_view value);

// "localhost" in lower case, or a loopback address literal; never looked up.
bool isLoopback(std::string_view host);

// The body httpGet hands out: reads stamp the time of the last byte, and a timer
// cancels the attempt once the stall limit passes without one.
class stalledBody : public update::Body {
 public:
  ~stalledBody() override;
  Result<size_t> Read(char* buf, size_t n) override;
  Status Close() override;

 private:
  friend std::unique_ptr<stalledBody> newStalledBody(std::unique_ptr<HttpStream> body, CancelFunc cancel);
  stalledBody(std::unique_ptr<HttpStream> body, CancelFunc cancel, std::chrono::steady_clock::duration limit);
  void check();
  void arm();
  static int64_t Now();

  // Immutable after construction.
  std::unique_ptr<HttpStream> body_;
  CancelFunc cancel_;
  std::chrono::steady_clock::duration limit_;

  std::atomic<int64_t> last_byte_;
  std::atomic<bool> stalled_{false};
  std::atomic<bool> done_{false};
  bool closed_ = false;  // Only the reading task touches it.
  std::mutex timer_mu_;
  // Guarded by timer_mu_.
  DelayedCall timer_;
};

std::unique_ptr<stalledBody> newStalledBody(std::unique_ptr<HttpStream> body, CancelFunc cancel);

// Counts what passes through and reports (bytes so far, total) to the callback:
// on the first read, whenever the interval has passed, when the total is
// reached and when a read fails or the stream ends.
class progressReader {
 public:
  using Callback = std::function<void(int64_t done, int64_t total)>;
  progressReader(update::ReadFunc reader, int64_t total, Callback callback);

  Result<size_t> Read(char* buf, size_t n);
  int64_t count() const { return count_; }

 private:
  update::ReadFunc reader_;
  int64_t count_ = 0;
  int64_t total_;
  Callback callback_;
  std::chrono::steady_clock::time_point last_{};
  bool reported_ = false;
  std::chrono::steady_clock::duration interval_;
};

namespace internal {

// Go's way of printing a duration ("30s", "1.5s", "200ms", "1m0s"), as the
// time-out message shows it.
std::string FormatDuration(std::chrono::steady_clock::duration d);

// For tests only: the durations to use from now on, and a CA the shared client
// trusts besides the system's (it is made again at its next use).
void SetUpdaterHttpTimesForTesting(UpdaterHttpTimes times);
void SetUpdaterTestCaForTesting(std::string ca_file);
UpdaterHttpTimes CurrentUpdaterHttpTimes();

}  // namespace internal
}  // namespace vesk

#endif  // FRAMEWORK_UPDATE_HTTP_H_
