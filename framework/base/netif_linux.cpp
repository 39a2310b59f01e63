/*
 * Turns the flat getifaddrs list, where an interface with several addresses appears several times,
 * into one NetIface per name. A map from name to position in the result lets later entries add to
 * the record the first one made.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "framework/base/netif.h"

namespace vesk {

Result<std::vector<NetIface>> ListInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return Fail(Error::FromErrno(errno, "getifaddrs"));
  std::vector<NetIface> out;
  std::map<std::string, size_t> index;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_name == nullptr) continue;
    // An existing name keeps its position: if the first two names get 0 and 1, another entry for
    // the first finds 0 again and fresh is false.
    auto [it, fresh] = index.emplace(a->ifa_name, out.size());
    if (fresh) {
      unsigned flags = 0;
      if (a->ifa_flags & IFF_UP) flags |= kIfaceUp;
      if (a->ifa_flags & IFF_LOOPBACK) flags |= kIfaceLoopback;
      if (a->ifa_flags & IFF_BROADCAST) flags |= kIfaceBroadcast;
      if (a->ifa_flags & IFF_MULTICAST) flags |= kIfaceMulticast;
      out.push_back({a->ifa_name, static_cast<int>(if_nametoindex(a->ifa_name)), flags, {}});
    }
    // Checked after the record is made, so an interface without addresses is still listed.
    if (a->ifa_addr == nullptr || a->ifa_netmask == nullptr) continue;
    if (a->ifa_addr->sa_family == AF_INET) {
      uint32_t ip = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
      uint32_t mask = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
      out[it->second].addrs.push_back({ip, mask});
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
      if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
        uint32_t v;
        std::memcpy(&v, &in6->sin6_addr.s6_addr[12], 4);
        // A mapped address carries a 16-byte mask; its last four bytes are the IPv4 mask.
        uint32_t m;
        std::memcpy(&m, &reinterpret_cast<sockaddr_in6*>(a->ifa_netmask)->sin6_addr.s6_addr[12], 4);
        out[it->second].addrs.push_back({ntohl(v), ntohl(m)});
      }
    }
  }
  // The result holds copies of the names and addresses, so the list can go.
  freeifaddrs(list);
  return out;
}

}  // namespace vesk
