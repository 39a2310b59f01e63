#include "framework/base/http_sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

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

bool ParseIp(const std::string& s, std::array<unsigned char, 16>* out, bool* v4) {
  in_addr a4{};
  if (inet_pton(AF_INET, s.c_str(), &a4) == 1) {
    out->fill(0);
    (*out)[10] = (*out)[11] = 0xff;
    std::memcpy(out->data() + 12, &a4, 4);
    *v4 = true;
    return true;
  }
  in6_addr a6{};
  if (inet_pton(AF_INET6, s.c_str(), &a6) == 1) {
    std::memcpy(out->data(), &a6, 16);
    *v4 = false;
    return true;
  }
  return false;
}

}  // namespace vesk::internal
