#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "app/internal/remote/addresses.h"

namespace orvan::remote::internal {

std::vector<ifaceInfo> listIfaces() {
  std::vector<ifaceInfo> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  std::map<std::string, size_t> index;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_name == nullptr) continue;
    auto [it, fresh] = index.emplace(a->ifa_name, out.size());
    if (fresh) {
      unsigned flags = 0;
      if (a->ifa_flags & IFF_UP) flags |= kIfaceUp;
      if (a->ifa_flags & IFF_LOOPBACK) flags |= kIfaceLoopback;
      if (a->ifa_flags & IFF_BROADCAST) flags |= kIfaceBroadcast;
      if (a->ifa_flags & IFF_MULTICAST) flags |= kIfaceMulticast;
      out.push_back({a->ifa_name, flags, {}});
    }
    if (a->ifa_addr == nullptr || a->ifa_netmask == nullptr) continue;
    if (a->ifa_addr->sa_family == AF_INET) {
      out[it->second].ipv4s.push_back(ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr));
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
      if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
        uint32_t v;
        std::memcpy(&v, &in6->sin6_addr.s6_addr[12], 4);
        out[it->second].ipv4s.push_back(ntohl(v));
      }
    }
  }
  freeifaddrs(list);
  return out;
}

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
      uint32_t ip = ntohl(local.sin_addr.s_addr);
      if (!isFakeOrUnreachableIP(ip)) out = IPv4Text(ip);
    }
  }
  ::close(fd);
  return out;
}

}  // namespace orvan::remote::internal
