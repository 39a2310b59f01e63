/*
 * Thin wrappers over the POSIX socket calls, holding no state and narrowing the intptr_t back to
 * an int descriptor.
 */
#include "framework/base/http_sockets.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vesk::internal {

std::intptr_t OpenSocket(int family, int socktype, int protocol) {
  // Setting close-on-exec within socket() leaves no gap in which another thread's fork and exec
  // could inherit it.
  return ::socket(family, socktype | SOCK_CLOEXEC, protocol);
}

int CloseSocket(std::intptr_t fd) { return ::close(static_cast<int>(fd)); }

bool SocketHasPeer(std::intptr_t fd) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  return getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

bool SocketReadable(std::intptr_t fd) {
  pollfd p{};
  p.fd = static_cast<int>(fd);
  p.events = POLLIN;
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace vesk::internal
