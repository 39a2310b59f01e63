#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

#include "app/internal/remote/addresses.h"

namespace orvan::remote::internal {
namespace {

struct WinsockSession {
  WinsockSession() { ok = WSAStartup(MAKEWORD(2, 2), &data) == 0; }
  ~WinsockSession() {
    if (ok) WSACleanup();
  }
  WSADATA data{};
  bool ok = false;
};

}  // namespace

std::string primaryOutboundIPv4() {
  WinsockSession ws;
  if (!ws.ok) return "";
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return "";
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(80);
  // Connecting a datagram socket sends nothing: it only picks the route.
  inet_pton(AF_INET, "8.8.8.8", &dst.sin_addr);
  std::string out;
  if (::connect(s, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0) {
    sockaddr_in local{};
    int len = sizeof local;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET) {
      uint32_t ip = ntohl(local.sin_addr.s_addr);
      if (!isFakeOrUnreachableIP(ip)) out = IPv4Text(ip);
    }
  }
  ::closesocket(s);
  return out;
}

}  // namespace orvan::remote::internal
