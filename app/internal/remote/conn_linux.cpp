#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "app/internal/remote/cut_socket.h"

namespace orvan::remote::internal {

void CutSocket(NativeSocket handle) { ::shutdown(handle, SHUT_RDWR); }

struct PeerWatch::State {
  int stop = -1;
  std::thread thread;
};

PeerWatch::PeerWatch(NativeSocket handle, std::function<void()> gone) {
  const int stop = ::eventfd(0, EFD_CLOEXEC);
  if (stop < 0) return;
  auto state = std::make_unique<State>();
  state->stop = stop;
  try {
    state->thread = std::thread([handle, stop, gone = std::move(gone)] {
      // Only the end of the peer's stream is asked for: bytes it sends (a body
      // not read yet, a pipelined request) leave the poll asleep.
      pollfd fds[2] = {{handle, POLLRDHUP, 0}, {stop, POLLIN, 0}};
      for (;;) {
        if (::poll(fds, 2, -1) < 0) {
          if (errno == EINTR) continue;
          return;
        }
        if (fds[1].revents != 0 || (fds[0].revents & POLLNVAL) != 0) return;
        if ((fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
          gone();
          return;
        }
      }
    });
  } catch (const std::system_error&) {
    ::close(stop);
    return;
  }
  state_ = std::move(state);
}

PeerWatch::~PeerWatch() {
  if (!state_) return;
  const uint64_t one = 1;
  (void)!::write(state_->stop, &one, sizeof one);
  state_->thread.join();
  ::close(state_->stop);
}

}  // namespace orvan::remote::internal
