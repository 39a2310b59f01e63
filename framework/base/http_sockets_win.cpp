#include "framework/base/http_sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace vesk::internal {

// Windows sockets are not inherited unless asked for. INVALID_SOCKET (all
// bits set) comes out as -1.
std::intptr_t OpenSocket(int family, int socktype, int protocol) {
  return static_cast<std::intptr_t>(::socket(family, socktype, protocol));
}

int CloseSocket(std::intptr_t fd) { return ::closesocket(static_cast<SOCKET>(fd)); }

bool SocketHasPeer(std::intptr_t fd) {
  sockaddr_storage peer{};
  int len = sizeof peer;
  return getpeername(static_cast<SOCKET>(fd), reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

bool SocketReadable(std::intptr_t fd) {
  WSAPOLLFD p{};
  p.fd = static_cast<SOCKET>(fd);
  p.events = POLLRDNORM;
  return ::WSAPoll(&p, 1, 0) > 0 && (p.revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0;
}

}  // namespace vesk::internal
