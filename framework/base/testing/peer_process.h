// Helpers shared by the launchers of real test peers (smbd, rclone): a free
// loopback port, a child process stopped by its pid, and a bounded wait for a
// port to accept connections.
#ifndef FRAMEWORK_BASE_TESTING_PEER_PROCESS_H_
#define FRAMEWORK_BASE_TESTING_PEER_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::testing {

// A port on 127.0.0.1 that was free a moment ago, outside the range the
// kernel picks from by itself when it can.
uint16_t FreeLoopbackPort();

// True once 127.0.0.1:|port| accepts a TCP connection, false after |limit|.
bool WaitForLoopbackPort(uint16_t port, std::chrono::milliseconds limit);

// The contents of a file under /proc; empty when it cannot be read, as when
// its process ended meanwhile (reading through a stream would throw then).
std::string ReadProcFile(const std::string& path);

// Waits until |pid| itself listens on 127.0.0.1:|port|. A bare connection test
// cannot tell our peer from another process that got the port first.
enum class ListenWait { kListening, kPortTaken, kEnded, kTimedOut };
ListenWait WaitForListener(pid_t pid, uint16_t port, std::chrono::milliseconds limit);

// A child process in a process group of its own; the group is stopped (SIGTERM,
// then SIGKILL after 5 s) and the child reaped by Stop() or the destructor. Output goes to |log_file| (empty: /dev/null).
class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess() { Stop(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Throws std::runtime_error when the program cannot be started.
  void Start(const std::vector<std::string>& argv, const std::string& log_file);
  void Stop();
  bool Running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Runs |argv| to its end with |input| on its standard input; its exit status.
int RunToEnd(const std::vector<std::string>& argv, const std::string& input);

}  // namespace vesk::testing

#endif  // FRAMEWORK_BASE_TESTING_PEER_PROCESS_H_
