// A private X server for the tests that need a display: Xvfb on a display number
// it picks itself (-displayfd), so parallel test binaries never share one, with
// an optional window manager (openbox) for the tests of window states and close
// requests. One per test binary: start it in SetUpTestSuite or a global
// environment.
#ifndef FRAMEWORK_BASE_TESTING_X_SERVER_H_
#define FRAMEWORK_BASE_TESTING_X_SERVER_H_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "framework/base/testing/peer_process.h"

namespace vesk::testing {

struct XServerOptions {
  std::string screen = "1024x768x24";
  // Start openbox and wait until it manages the screen.
  bool window_manager = false;
};

class XServer {
 public:
  XServer() = default;
  ~XServer() { Stop(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // Starts the server and sets DISPLAY for this process (and the children it
  // starts). Throws std::runtime_error when the server or the manager does not
  // come up.
  void Start(const XServerOptions& opts = {});
  void Stop();
  // ":N", empty before Start.
  const std::string& display() const { return display_; }

 private:
  PeerProcess server_, manager_;
  std::string display_;
};

// Runs |argv| (a program found on PATH) to its end, at most |limit|, with
// |input| on its standard input; what it wrote to standard output. The
// program is killed when it outlives the limit.
struct ProgramResult {
  int status = -1;  // exit status; -1 when it did not end by itself
  std::string out;
};
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& input = "",
                         std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace vesk::testing

#endif  // FRAMEWORK_BASE_TESTING_X_SERVER_H_
