#include "framework/base/http_sockets.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vesk::internal {

std::intptr_t OpenSocket(int family, int socktype, int protocol) {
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
