/*
 * Finds the IPv4 address that the system would use as source for outside traffic, by connecting a
 * UDP socket and reading back its local end. Every failure gives an empty string, which
 * classifyInterfaceAddrs treats as no preferred address.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/internal/remote/addresses.h"

namespace orvan::remote::internal {

std::string primaryOutboundIPv4() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(80);
  // Connecting a datagram socket sends nothing: it only picks the route.
  inet_pton(AF_INET, "8.8.8.8", &dst.sin_addr);
  std::string out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET) {
      // The predicates and IPv4Text expect host byte order.
      uint32_t ip = ntohl(local.sin_addr.s_addr);
      if (!isFakeOrUnreachableIP(ip)) out = IPv4Text(ip);
    }
  }
  ::close(fd);
  return out;
}

}  // namespace orvan::remote::internal
