// The driver of headless Chromium for tests and benchmarks, over the DevTools
// transport of framework/internal/cdp: it waits for the answer of each
// command, attaches to pages as flat sessions and keeps the events it reads
// meanwhile.
//
// THREAD-SAFETY: one thread at a time. The browser runs in a process group of
// its own, stopped and reaped by Stop() or the destructor.
#ifndef FRAMEWORK_BASE_TESTING_CHROMIUM_DRIVER_H_
#define FRAMEWORK_BASE_TESTING_CHROMIUM_DRIVER_H_

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/internal/cdp/transport.h"

namespace vesk::testing {

class ChromiumDriver {
 public:
  ChromiumDriver() = default;
  ~ChromiumDriver() { Stop(); }
  ChromiumDriver(const ChromiumDriver&) = delete;
  ChromiumDriver& operator=(const ChromiumDriver&) = delete;

  // The browser's path, or empty when none is installed.
  static std::string Find();
  // Starts |browser| headless with a fresh profile under |profile_dir|.
  // Throws std::runtime_error when it cannot be started.
  void Start(const std::string& browser, const std::string& profile_dir, const std::string& accept_lang = "");
  void Stop();
  bool Running() const { return transport_ != nullptr; }

  // Sends one command and waits for its answer; events read meanwhile are
  // kept. Answers the "result" member; throws std::runtime_error with the
  // protocol's message on an error answer, on a closed pipe or after |limit|.
  nlohmann::json Call(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
                      const std::string& session = "",
                      std::chrono::milliseconds limit = std::chrono::seconds(60));
  // The first kept or arriving event named |method| (of |session| when given),
  // removed from the kept ones.
  nlohmann::json WaitEvent(const std::string& method, const std::string& session = "",
                           std::chrono::milliseconds limit = std::chrono::seconds(60));
  // A new page target attached as a flat session; answers the session id.
  std::string OpenPage(const std::string& url = "about:blank");
  // The value of |expression| in the page of |session|, promises awaited;
  // throws std::runtime_error with the exception's text when it throws.
  nlohmann::json Evaluate(const std::string& session, const std::string& expression);
  // Polls |expression| until it is true or |limit| has passed; answers whether it held.
  bool WaitFor(const std::string& session, const std::string& expression,
               std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The events named |method| of |session| read so far (and any waiting now),
  // removed from the kept ones.
  std::vector<nlohmann::json> TakeEvents(const std::string& method, const std::string& session = "");

 private:
  // One message, or throws after |deadline|.
  nlohmann::json read(std::chrono::steady_clock::time_point deadline);

  std::unique_ptr<cdp::Transport> transport_;
  std::deque<nlohmann::json> events_;
};

}  // namespace vesk::testing

#endif  // FRAMEWORK_BASE_TESTING_CHROMIUM_DRIVER_H_
